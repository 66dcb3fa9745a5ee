// Tests of the RTF reader and writer of memo texts: the formats of runs and paragraphs, the
// character escapes, skipped destinations, input that nests or ends where it should not, and
// what the writer makes read back by the reader and by unrtf.
#include "annotations/iertf.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextCursor>
#include <QTextFragment>
#include <fstream>

#include <string>
#include <vector>

#include "tests/support/qt_app.h"
#include "tests/support/test_support.h"

namespace {

class RtfTest : public ::testing::Test {
 protected:
  void SetUp() override { kestrava::test::EnsureQtApplication<QApplication>(); }
  // Reads rtf with a 10-point Arial base font in blue.
  bool Read(const std::string& rtf) {
    QFont base("Arial");
    base.setPointSize(10);
    return IEReadRtf(rtf, document, base, QColor(0, 0, 255));
  }
  // Every run of text with its format, in order.
  std::vector<QTextFragment> Runs() {
    std::vector<QTextFragment> runs;
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
      for (auto it = b.begin(); !it.atEnd(); ++it) runs.push_back(it.fragment());
    }
    return runs;
  }
  QTextDocument document;
};

// As a rich edit control writes a formatted note.
const char* const kNote =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fnil\\fcharset0 "
    "Arial;}{\\f1\\fswiss\\fcharset0 "
    "Courier New;}}\r\n{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green128\\blue0;}\r\n"
    "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n\\pard\\cf1\\b\\f0\\fs28 "
    "Caf\\'e9\\cf0\\b0 "
    "\\i plain\\i0\\par\r\n\\pard\\qc\\cf2\\ul\\f1\\fs20 centred\\ulnone  \\strike euro "
    "\\u8364?\\strike0\\par\r\n}\r\n";

TEST_F(RtfTest, RunsKeepTheirFormats) {
  ASSERT_TRUE(Read(kNote));
  // The blank after a control word only ends the word.
  EXPECT_EQ(document.toPlainText().toStdString(), "Caf\u00E9plain\ncentred euro \u20AC\n");
  const std::vector<QTextFragment> runs = Runs();
  ASSERT_GE(runs.size(), 4u);
  const QTextCharFormat cafe = runs[0].charFormat();
  EXPECT_EQ(runs[0].text().toStdString(), "Caf\u00E9");
  EXPECT_EQ(cafe.fontWeight(), QFont::Bold);
  EXPECT_EQ(cafe.fontPointSize(), 14.0);
  EXPECT_EQ(cafe.foreground().color(), QColor(255, 0, 0));
  EXPECT_EQ(cafe.fontFamilies().toStringList().value(0).toStdString(), "Arial");
  // Italics on, bold off, and the automatic colour is the base colour.
  EXPECT_EQ(runs[1].text().toStdString(), "plain");
  EXPECT_TRUE(runs[1].charFormat().fontItalic());
  EXPECT_EQ(runs[1].charFormat().fontWeight(), QFont::Normal);
  EXPECT_EQ(runs[1].charFormat().foreground().color(), QColor(0, 0, 255));
  const QTextBlock second = document.begin().next();
  EXPECT_EQ(second.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  EXPECT_EQ(document.begin().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
  const QTextCharFormat centred = second.begin().fragment().charFormat();
  EXPECT_TRUE(centred.fontUnderline());
  EXPECT_EQ(centred.fontPointSize(), 10.0);
  EXPECT_EQ(centred.foreground().color(), QColor(0, 128, 0));
  EXPECT_EQ(centred.fontFamilies().toStringList().value(0).toStdString(), "Courier New");
}

TEST_F(RtfTest, EscapesAndGroupsScopeFormats) {
  struct Case {
    const char* name;
    const char* rtf;
    const char* text;
  };
  const Case cases[] = {
      {"EscapedBraces", "{\\rtf1 a\\{b\\}c\\\\d}", "a{b}c\\d"},
      {"GroupEndsBold", "{\\rtf1 {\\b bold} normal}", "bold normal"},
      {"UnicodeWithTwoSubstitutes", "{\\rtf1\\uc2 x\\u945 ??y}", "x\u03B1y"},
      {"UnicodeSubstituteAsHexByte", "{\\rtf1 \\u8212\\'97z}", "\u2014z"},
      {"NegativeUnicode", "{\\rtf1 \\u-3913?}", "\uF0B7"},
      {"SkippedDestinations", "{\\rtf1{\\info{\\title T}}{\\*\\unknown x}{\\stylesheet{s}}visible}",
       "visible"},
      {"LineAndTab", "{\\rtf1 a\\line b\\tab c}", "a\u2028b\tc"},
      {"NonBreakingSpace", "{\\rtf1 a\\~b}", "a\u00A0b"},
      {"LeadingBlanks", "  \r\n{\\rtf1 ok}", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Read(c.rtf));
    // The raw text, in which line separators and non-breaking spaces stay what they are.
    EXPECT_EQ(document.toRawText().toStdString(), c.text);
  }
  ASSERT_TRUE(Read("{\\rtf1 {\\b bold} normal}"));
  const std::vector<QTextFragment> runs = Runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].charFormat().fontWeight(), QFont::Bold);
  EXPECT_EQ(runs[1].charFormat().fontWeight(), QFont::Normal);
}

TEST_F(RtfTest, PlainTextIsNotRichText) {
  EXPECT_FALSE(IEIsRichText("plain {text}"));
  EXPECT_TRUE(IEIsRichText("=$Note-1$={\\rtf1 x}"));
  EXPECT_FALSE(Read("plain"));
  EXPECT_TRUE(document.isEmpty());
}

TEST_F(RtfTest, MalformedInputEndsCleanly) {
  const std::string deep =
      "{\\rtf1 " + std::string(100000, '{') + "deep" + std::string(100000, '}') + "}";
  const std::string cases[] = {
      deep,
      "{\\rtf1 unclosed {\\b group",
      "{\\rtf1 }}}}} after",
      "{\\rtf1 \\",
      "{\\rtf1 \\'",
      "{\\rtf1 \\'zz\\u",
      "{\\rtf1 \\fs99999999999999999999 big \\u99999999999 \\uc-5 x}",
      "{\\rtf1{\\fonttbl{\\f1 never ends",
      "{\\rtf1{\\colortbl;\\red999\\green-4;}\\cf1 colour \\cf77 past the table}",
  };
  for (const std::string& rtf : cases) {
    SCOPED_TRACE(rtf.substr(0, 40));
    EXPECT_TRUE(Read(rtf));
  }
  ASSERT_TRUE(Read(deep));
  EXPECT_EQ(document.toPlainText().toStdString(), "deep");
}

// A memo of every format the writer keeps: faces, sizes, styles, colours, a background,
// alignments, indents and spacing, with accents, Cyrillic, the euro sign, a character beyond
// 16 bits, a tab, a line break and the characters RTF escapes.
void FillMemo(QTextDocument& document) {
  QTextCursor cursor(&document);
  const auto run = [&](const QString& text, const char* family, double points, bool bold, bool italic,
                       bool underline, bool strike, QColor color, QColor background = QColor()) {
    QTextCharFormat format;
    format.setFontFamilies({QString(family)});
    format.setFontPointSize(points);
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(italic);
    format.setFontUnderline(underline);
    format.setFontStrikeOut(strike);
    format.setForeground(color);
    if (background.isValid()) format.setBackground(background);
    cursor.insertText(text, format);
  };
  QTextBlockFormat first;
  first.setAlignment(Qt::AlignLeft);
  cursor.setBlockFormat(first);
  run("Plain ", "Arial", 10, false, false, false, false, Qt::black);
  run("bold", "Arial", 10, true, false, false, false, QColor(255, 0, 0));
  run(" slanted", "Courier New", 14, false, true, false, false, QColor(0, 128, 0));
  run(" under", "Arial", 12, false, false, true, false, Qt::black);
  run(" struck", "Arial", 12, false, false, false, true, Qt::black);
  QTextBlockFormat second;
  second.setAlignment(Qt::AlignHCenter);
  second.setLeftMargin(20);
  second.setRightMargin(10);
  second.setTextIndent(6);
  second.setTopMargin(4);
  second.setBottomMargin(2);
  cursor.insertBlock(second);
  run(QString::fromUtf8("caf\u00e9 na\u00efve \u20ac \u041f\u0440\u0438\u0432\u0435\u0442"), "Times New Roman", 11,
      true, true, false, false, QColor(0, 0, 200));
  QTextBlockFormat third;
  third.setAlignment(Qt::AlignRight);
  cursor.insertBlock(third);
  run(QString::fromUtf8("{x}\\\t\u2028\U0001F600 marked"), "Arial", 9, false, false, false, false, Qt::black,
      QColor(255, 255, 0));
}

// Each run of text with what the writer keeps of its format, and each paragraph's format.
std::vector<std::string> Described(const QTextDocument& document) {
  std::vector<std::string> out;
  for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
    const QTextBlockFormat f = b.blockFormat();
    out.push_back("paragraph " + std::to_string(int(f.alignment() & Qt::AlignHorizontal_Mask)) + " " +
                  std::to_string(f.leftMargin()) + " " + std::to_string(f.rightMargin()) + " " +
                  std::to_string(f.textIndent()) + " " + std::to_string(f.topMargin()) + " " +
                  std::to_string(f.bottomMargin()));
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat c = it.fragment().charFormat();
      const QFont font = c.font();
      out.push_back(it.fragment().text().toStdString() + " | " + c.fontFamilies().toStringList().join(",").toStdString() +
                    " " + std::to_string(c.fontPointSize()) + (font.bold() ? " bold" : "") +
                    (font.italic() ? " italic" : "") + (font.underline() ? " under" : "") +
                    (font.strikeOut() ? " struck" : "") + " " + c.foreground().color().name().toStdString() +
                    (c.background().style() != Qt::NoBrush ? " on " + c.background().color().name().toStdString() : ""));
    }
  }
  return out;
}

TEST_F(RtfTest, WhatTheWriterMakesReadsBackTheSame) {
  QTextDocument memo;
  FillMemo(memo);
  const std::string rtf = IEWriteRtf(memo);
  // Plain ASCII: everything else is escaped.
  for (const char c : rtf) ASSERT_TRUE(static_cast<unsigned char>(c) < 0x80) << rtf;
  EXPECT_NE(rtf.find("caf\\'e9"), std::string::npos);
  EXPECT_NE(rtf.find("\\'80"), std::string::npos);  // the euro sign is in Windows-1252
  EXPECT_NE(rtf.find("\\u1055?"), std::string::npos);
  ASSERT_TRUE(Read(rtf));
  EXPECT_EQ(Described(document), Described(memo));
  // An empty memo too.
  QTextDocument empty;
  ASSERT_TRUE(Read(IEWriteRtf(empty)));
  EXPECT_EQ(document.toPlainText(), "");
}

TEST_F(RtfTest, UnrtfSeesTheSameTextAndStyles) {
  if (!kestrava::test::HaveTool("unrtf")) GTEST_SKIP() << "unrtf is missing";
  QTextDocument memo;
  FillMemo(memo);
  kestrava::test::TempDir dir;
  const std::string file = (dir.path() / "memo.rtf").string();
  std::ofstream(file, std::ios::binary) << IEWriteRtf(memo);
  std::string html;
  ASSERT_EQ(kestrava::test::RunTool({"unrtf", "--html", file}, &html), 0);
  QTextDocument seen;
  seen.setHtml(QString::fromStdString(html));
  // unrtf writes a tab as spaces and a character beyond 16 bits as its two halves; every other
  // character comes through.
  const QString text = seen.toPlainText();
  for (const char* piece : {"Plain bold slanted under struck", "caf\u00e9 na\u00efve \u20ac \u041f\u0440\u0438\u0432\u0435\u0442",
                            "{x}\\", "marked"}) {
    EXPECT_TRUE(text.contains(QString::fromUtf8(piece))) << piece << " in " << text.toStdString();
  }
  // The run that holds each piece has the same styles, colour and face as ours.
  const auto format = [](const QTextDocument& d, const QString& piece) {
    for (QTextBlock b = d.begin(); b.isValid(); b = b.next()) {
      for (auto it = b.begin(); !it.atEnd(); ++it) {
        if (it.fragment().text().contains(piece)) return std::make_pair(it.fragment().charFormat(), b.blockFormat());
      }
    }
    ADD_FAILURE() << piece.toStdString() << " not found";
    return std::make_pair(QTextCharFormat(), QTextBlockFormat());
  };
  for (const char* piece : {"Plain", "bold", "slanted", "under", "struck", "na\u00efve", "\u041f\u0440\u0438"}) {
    SCOPED_TRACE(piece);
    const auto [ours, ourBlock] = format(memo, QString::fromUtf8(piece));
    const auto [theirs, theirBlock] = format(seen, QString::fromUtf8(piece));
    EXPECT_EQ(theirs.font().bold(), ours.font().bold());
    EXPECT_EQ(theirs.font().italic(), ours.font().italic());
    EXPECT_EQ(theirs.font().underline(), ours.font().underline());
    EXPECT_EQ(theirs.font().strikeOut(), ours.font().strikeOut());
    EXPECT_EQ(theirs.foreground().color().name(), ours.foreground().color().name());
    EXPECT_EQ(theirs.fontFamilies().toStringList().value(0), ours.fontFamilies().toStringList().value(0));
    EXPECT_EQ(theirBlock.alignment() & Qt::AlignHorizontal_Mask, ourBlock.alignment() & Qt::AlignHorizontal_Mask);
  }
}

}  // namespace
