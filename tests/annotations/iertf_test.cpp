// Tests of the RTF reader of memo texts: the formats of runs and paragraphs, the character
// escapes, skipped destinations, and input that nests or ends where it should not.
#include "annotations/iertf.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <string>
#include <vector>

#include "tests/support/qt_app.h"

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

}  // namespace
