// A small RTF reader: one pass over the text with an explicit stack of group states, writing
// runs of text with their character and paragraph formats through a QTextCursor.
#include "annotations/iertf.h"

#include <QColor>
#include <QFont>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <array>
#include <cmath>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ansicodepage.h"

namespace {

// Groups nested deeper than this are read as part of the innermost kept group.
constexpr size_t kMaxGroupDepth = 256;
// Numeric parameters are cut to this many digits (enough for every int32).
constexpr int kMaxDigits = 10;
// Twips per pixel at 96 dots per inch.
constexpr double kTwipsPerPixel = 15.0;
// Destinations whose content is not text of the document.
constexpr std::array<std::string_view, 19> kSkippedDestinations = {
    "stylesheet", "info",    "pict",   "object",     "header",    "headerl",
    "headerr",    "headerf", "footer", "footerl",    "footerr",   "footerf",
    "footnote",   "xe",      "tc",     "nonshppict", "themedata", "colorschememapping",
    "listtable"};

// Says what becomes of the characters in a group. Nested groups inherit it, so skipping covers
// what lies inside them too.
enum class Destination : uint8_t { Text, FontTable, ColorTable, Skip };

// The formats and destination in force within one group. An opening brace copies the enclosing
// state and a closing brace drops the copy, which is how formats end with their group.
struct GroupState {
  Destination destination = Destination::Text;
  // No font is stored under -1, so the lookup in Flush fails and the base font's face stays.
  int32_t font = -1;
  double points = 0;  // 0: the base font's size
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  int32_t color = 0;       // colour table entry; 0 the automatic colour
  int32_t background = 0;  // 0 none
  int32_t unicodeSkip = 1;
  Qt::Alignment alignment = Qt::AlignLeft;
  int32_t leftIndent = 0;  // twips
  int32_t rightIndent = 0;
  int32_t firstIndent = 0;
  int32_t spaceBefore = 0;
  int32_t spaceAfter = 0;
};

// Characters collect in text_ until Flush writes them with the formats of the top state, so
// whatever changes those formats or pops the stack has to flush first. The table groups fill
// fonts_ and colors_, which Flush looks up at the moment of writing; a table therefore has to come
// before the text that uses it.
class RtfReader {
 public:
  RtfReader(std::string_view rtf, QTextDocument& document, const QFont& baseFont,
            const QColor& baseColor)
      : rtf_(rtf), cursor_(&document), baseFont_(baseFont), baseColor_(baseColor) {}

  void Read() {
    // This bottom state is never popped, so State() stays valid even when closing braces outnumber
    // opening ones.
    stack_.push_back(GroupState{});
    while (pos_ < rtf_.size()) {
      const char c = rtf_[pos_++];
      switch (c) {
        case '{':
          OpenGroup();
          break;
        case '}':
          CloseGroup();
          break;
        case '\\':
          ControlWord();
          break;
        // Bare line ends only lay out the RTF source; paragraphs come from \par or from a
        // backslash before the line end.
        case '\r':
        case '\n':
          break;
        default:
          Character(std::string(1, c));
          break;
      }
    }
    // Writes what is still collected when the input ends without its closing brace.
    Flush();
  }

 private:
  GroupState& State() { return stack_.back(); }

  void OpenGroup() {
    Flush();
    // A group too deep is only counted, so that its closing brace lowers the count instead of
    // popping a kept state. With the bottom state included, 255 nested groups are kept and the
    // 256th is the first one counted.
    if (stack_.size() >= kMaxGroupDepth) {
      ++overflow_;
      return;
    }
    stack_.push_back(State());
  }

  void CloseGroup() {
    // Must come before the pop, since the collected text belongs to the formats of the closing
    // group.
    Flush();
    if (overflow_ > 0) {
      --overflow_;
      return;
    }
    const Destination closing = State().destination;
    // Keeps a font name that ends at the brace without its semicolon.
    if (closing == Destination::FontTable && pendingFont_ >= 0) EndFontName();
    if (stack_.size() > 1) stack_.pop_back();
  }

  // Reads the word (or symbol) after a backslash and acts on it.
  void ControlWord() {
    if (pos_ >= rtf_.size()) return;
    const char first = rtf_[pos_];
    // A symbol is a single character: it takes no number, and a space after it stays text.
    if (!std::isalpha(static_cast<unsigned char>(first))) {
      ++pos_;
      Symbol(first);
      return;
    }
    const size_t start = pos_;
    while (pos_ < rtf_.size() && std::isalpha(static_cast<unsigned char>(rtf_[pos_]))) ++pos_;
    const std::string_view word = rtf_.substr(start, pos_ - start);
    bool hasValue = false;
    int64_t value = 0;
    bool negative = false;
    if (pos_ < rtf_.size() && rtf_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    int digits = 0;
    while (pos_ < rtf_.size() && std::isdigit(static_cast<unsigned char>(rtf_[pos_]))) {
      // Digits beyond the limit are consumed but not added. Ten digits reach at most 9999999999,
      // which fits int64_t, and the clamp below brings that into the int32_t range.
      if (digits++ < kMaxDigits) value = value * 10 + (rtf_[pos_] - '0');
      hasValue = true;
      ++pos_;
    }
    value = std::clamp<int64_t>(negative ? -value : value, INT32_MIN, INT32_MAX);
    // One space only ends the word and is not text; a second space would be.
    if (pos_ < rtf_.size() && rtf_[pos_] == ' ') ++pos_;
    Word(word, hasValue, static_cast<int32_t>(value));
  }

  void Symbol(char c) {
    switch (c) {
      case '\\':
      case '{':
      case '}':
        Character(std::string(1, c));
        break;
      case '~':
        Character("\u00A0");
        break;
      case '_':
        Character("\u2011");
        break;
      case '-':
        break;  // an optional hyphen
      case '*':
        State().destination = Destination::Skip;
        break;
      case '\'':
        Hex();
        break;
      case '\r':
      case '\n':
        // With a CR LF pair the CR makes the paragraph, and Read then ignores the LF, so there is
        // only one.
        Paragraph();
        break;
      default:
        break;
    }
  }

  void Hex() {
    int value = 0;
    // Takes up to two hex digits and leaves the first other character in the input. For \'e9 the
    // value is 14 * 16 + 9 = 233, which is é in Windows-1252.
    for (int i = 0; i < 2 && pos_ < rtf_.size(); ++i) {
      const char h = rtf_[pos_];
      if (!std::isxdigit(static_cast<unsigned char>(h))) break;
      value = value * 16 +
              (std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : std::tolower(h) - 'a' + 10);
      ++pos_;
    }
    const char byte = static_cast<char>(value);
    Character(AnsiToUtf8(std::string_view(&byte, 1)));
  }

  void Word(std::string_view word, bool hasValue, int32_t value) {
    GroupState& s = State();
    // \b and \b1 switch on, \b0 switches off.
    const bool on = !hasValue || value != 0;
    if (word == "fonttbl") {
      s.destination = Destination::FontTable;
    } else if (word == "colortbl") {
      s.destination = Destination::ColorTable;
      // A later colour table replaces the earlier one instead of adding to it.
      colors_.clear();
      pendingColor_ = {0, 0, 0, false};
    } else if (std::find(kSkippedDestinations.begin(), kSkippedDestinations.end(), word) !=
               kSkippedDestinations.end()) {
      s.destination = Destination::Skip;
    } else if (s.destination == Destination::FontTable) {
      // Other words in the font table, such as \fnil, are ignored; only \f starts a new entry.
      if (word == "f") {
        pendingFont_ = value;
        fontName_.clear();
      }
    } else if (s.destination == Destination::ColorTable) {
      if (word == "red") pendingColor_.r = value;
      if (word == "green") pendingColor_.g = value;
      if (word == "blue") pendingColor_.b = value;
      // An entry without any word before its semicolon stays unset. That is how the leading ";"
      // becomes the automatic colour.
      pendingColor_.set = true;
    } else if (s.destination == Destination::Text) {
      TextWord(s, word, hasValue, value, on);
    }
  }

  void TextWord(GroupState& s, std::string_view word, bool hasValue, int32_t value, bool on) {
    // Text before the word keeps the formats it was written with.
    Flush();
    if (word == "par") {
      Paragraph();
    } else if (word == "line") {
      Character("\u2028");
    } else if (word == "tab") {
      Character("\t");
    } else if (word == "u" && hasValue) {
      // A character beyond 16 bits comes as its two UTF-16 halves.
      auto code = static_cast<char32_t>(value < 0 ? value + 65536 : value);
      const bool high = code >= 0xD800 && code < 0xDC00;
      const bool low = code >= 0xDC00 && code < 0xE000;
      if (low && highSurrogate_ != 0) code = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (code - 0xDC00);
      // A high half is not written yet, and a low half without a held high half is dropped.
      if (!high && !(low && highSurrogate_ == 0)) Character(QString::fromUcs4(&code, 1).toStdString());
      highSurrogate_ = high ? code : 0;
      // The return below matters: falling through to the end of the method would already use up
      // one of the substitutes just announced.
      skipChars_ = s.unicodeSkip;
      return;
    } else if (word == "uc") {
      s.unicodeSkip = std::max(value, 0);
    } else if (word == "plain") {
      const GroupState fresh;
      s.font = fresh.font;
      s.points = fresh.points;
      s.bold = s.italic = s.underline = s.strike = false;
      s.color = s.background = 0;
    } else if (word == "pard") {
      const GroupState fresh;
      s.alignment = fresh.alignment;
      s.leftIndent = s.rightIndent = s.firstIndent = s.spaceBefore = s.spaceAfter = 0;
    } else if (word == "b") {
      s.bold = on;
    } else if (word == "i") {
      s.italic = on;
    } else if (word == "ul") {
      s.underline = on;
    } else if (word == "ulnone") {
      s.underline = false;
    } else if (word == "strike") {
      s.strike = on;
    } else if (word == "f") {
      s.font = value;
    } else if (word == "fs") {
      // The value is in half points, so \fs24 gives 12 points. Zero or less goes back to the base
      // font's size.
      s.points = value > 0 ? value / 2.0 : 0;
    } else if (word == "cf") {
      s.color = value;
    } else if (word == "highlight" || word == "cb") {
      s.background = value;
    } else if (word == "ql") {
      s.alignment = Qt::AlignLeft;
    } else if (word == "qr") {
      s.alignment = Qt::AlignRight;
    } else if (word == "qc") {
      s.alignment = Qt::AlignHCenter;
    } else if (word == "qj") {
      s.alignment = Qt::AlignJustify;
    } else if (word == "li") {
      s.leftIndent = value;
    } else if (word == "ri") {
      s.rightIndent = value;
    } else if (word == "fi") {
      s.firstIndent = value;
    } else if (word == "sb") {
      s.spaceBefore = value;
    } else if (word == "sa") {
      s.spaceAfter = value;
    }
    // Any control word stands for one substitute character of a preceding \u.
    if (skipChars_ > 0) --skipChars_;
  }

  void Character(const std::string& utf8) {
    // Each call stands for one character however many bytes it has, so a \'hh escape uses up one
    // substitute just like a plain letter. The test comes before the destination, so substitutes
    // are dropped everywhere.
    if (skipChars_ > 0) {
      --skipChars_;
      return;
    }
    GroupState& s = State();
    switch (s.destination) {
      case Destination::Text:
        text_ += utf8;
        break;
      case Destination::FontTable:
        if (utf8 == ";") {
          EndFontName();
        } else {
          fontName_ += utf8;
        }
        break;
      case Destination::ColorTable:
        if (utf8 == ";") {
          // Each semicolon closes an entry, so the position in colors_ is the number that \cf and
          // \highlight use.
          colors_.push_back(pendingColor_);
          pendingColor_ = {0, 0, 0, false};
        }
        break;
      case Destination::Skip:
        break;
    }
  }

  void EndFontName() {
    // Text outside an entry has no font number and is thrown away by the clear below.
    if (pendingFont_ >= 0) fonts_[pendingFont_] = fontName_;
    pendingFont_ = -1;
    fontName_.clear();
  }

  // Flush returns early when no text is waiting, so the block format is applied here as well; an
  // empty paragraph would otherwise miss its alignment and spacing. insertBlock then starts the
  // paragraph that later text goes into.
  void Paragraph() {
    if (State().destination != Destination::Text) return;
    Flush();
    ApplyBlockFormat();
    cursor_.insertBlock();
  }

  void ApplyBlockFormat() {
    const GroupState& s = State();
    // Starts from an empty format that replaces the block's own, so nothing carries over from the
    // previous paragraph. An indent of 720 twips becomes 720 / 15 = 48 pixels.
    QTextBlockFormat block;
    block.setAlignment(s.alignment);
    block.setLeftMargin(s.leftIndent / kTwipsPerPixel);
    block.setRightMargin(s.rightIndent / kTwipsPerPixel);
    block.setTextIndent(s.firstIndent / kTwipsPerPixel);
    block.setTopMargin(s.spaceBefore / kTwipsPerPixel);
    block.setBottomMargin(s.spaceAfter / kTwipsPerPixel);
    cursor_.setBlockFormat(block);
  }

  // Writes the collected text with the current formats.
  void Flush() {
    if (text_.empty()) return;
    const GroupState& s = State();
    QTextCharFormat format;
    // The base font fills in first, and the face and size replace it only where the text gives its
    // own. Weight, italic, underline and strike-out are always set from the group.
    format.setFont(baseFont_);
    const auto face = fonts_.find(s.font);
    if (face != fonts_.end() && !face->second.empty()) {
      format.setFontFamilies({QString::fromStdString(face->second)});
    }
    if (s.points > 0) format.setFontPointSize(s.points);
    format.setFontWeight(s.bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(s.italic);
    format.setFontUnderline(s.underline);
    format.setFontStrikeOut(s.strike);
    format.setForeground(TableColor(s.color).value_or(baseColor_));
    if (const std::optional<QColor> back = TableColor(s.background); back && s.background != 0) {
      format.setBackground(*back);
    }
    ApplyBlockFormat();
    cursor_.insertText(QString::fromStdString(text_), format);
    text_.clear();
  }

  // Entry i of the colour table; nothing for the automatic entry or one outside the table.
  std::optional<QColor> TableColor(int32_t i) const {
    // An entry the table lacks counts as automatic: the text takes the base colour and the
    // background is left out.
    if (i <= 0 || i >= static_cast<int32_t>(colors_.size()) || !colors_[static_cast<size_t>(i)].set)
      return std::nullopt;
    const TableEntry& e = colors_[static_cast<size_t>(i)];
    // The components come from the text as any int32_t, while QColor accepts only 0 to 255.
    return QColor(std::clamp(e.r, 0, 255), std::clamp(e.g, 0, 255), std::clamp(e.b, 0, 255));
  }

  struct TableEntry {
    int32_t r, g, b;
    bool set;
  };

  // Only a view, like the reference to the base font below: the caller's text and font must
  // outlive the reader.
  std::string_view rtf_;
  size_t pos_ = 0;
  QTextCursor cursor_;
  const QFont& baseFont_;
  QColor baseColor_;
  std::vector<GroupState> stack_;
  size_t overflow_ = 0;
  std::string text_;
  std::map<int32_t, std::string> fonts_;
  int32_t pendingFont_ = -1;
  std::string fontName_;
  std::vector<TableEntry> colors_;
  TableEntry pendingColor_{0, 0, 0, false};
  int32_t skipChars_ = 0;
  // The first UTF-16 half of a character, waiting for its second; 0 when none is held.
  char32_t highSurrogate_ = 0;
};

}  // namespace

// Finds the mark anywhere, while IEReadRtf wants it first after blanks, so a true result does not
// promise that reading succeeds.
bool IEIsRichText(std::string_view text) { return text.find("{\\rtf") != std::string_view::npos; }

bool IEReadRtf(std::string_view rtf, QTextDocument& document, const QFont& baseFont,
               const QColor& baseColor) {
  // Happens before the check, so a refused text still leaves an empty document with the base font.
  document.clear();
  document.setDefaultFont(baseFont);
  const size_t start = rtf.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos || rtf.substr(start, 5) != "{\\rtf") return false;
  RtfReader(rtf.substr(start), document, baseFont, baseColor).Read();
  return true;
}

namespace {

// Collects the fonts and colours a document uses, in the order they first appear.
class RtfTables {
 public:
  int32_t Font(const QString& family) {
    // The index in fonts_ is the number written after \f, and Header numbers the table in the same
    // order.
    const auto at = std::find(fonts_.begin(), fonts_.end(), family);
    if (at != fonts_.end()) return static_cast<int32_t>(at - fonts_.begin());
    fonts_.push_back(family);
    return static_cast<int32_t>(fonts_.size()) - 1;
  }
  // Entries from 1: entry 0 is the automatic colour.
  int32_t Color(const QColor& color) {
    // rgb() leaves out the transparency, so colours that differ only in alpha share one entry.
    const QRgb rgb = color.rgb();
    const auto at = std::find(colors_.begin(), colors_.end(), rgb);
    if (at != colors_.end()) return static_cast<int32_t>(at - colors_.begin()) + 1;
    colors_.push_back(rgb);
    return static_cast<int32_t>(colors_.size());
  }
  std::string Header() const {
    std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl";
    for (size_t i = 0; i < fonts_.size(); ++i) {
      out += "{\\f" + std::to_string(i) + "\\fnil\\fcharset0 " + Escaped(fonts_[i]) + ";}";
    }
    out += "}{\\colortbl ;";
    for (const QRgb rgb : colors_) {
      out += "\\red" + std::to_string(qRed(rgb)) + "\\green" + std::to_string(qGreen(rgb)) + "\\blue" +
             std::to_string(qBlue(rgb)) + ";";
    }
    return out + "}\n";
  }

  // Text as RTF: the characters that mean something to RTF escaped, the rest of ASCII as it is,
  // Windows-1252 characters as \'hh and every other character as \u.
  static std::string Escaped(const QString& text) {
    std::string out;
    // Goes by whole code points, so that a character beyond 16 bits is not split before it is
    // converted.
    for (const char32_t c : text.toUcs4()) {
      if (c == '\\' || c == '{' || c == '}') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c == '\t') {
        // The space ends the control word and is consumed on reading; without it, a following "le"
        // would turn \tab into \table.
        out += "\\tab ";
      } else if (c == 0x2028 || c == '\n') {
        out += "\\line ";
      } else if (c >= 0x20 && c < 0x7F) {
        out += static_cast<char>(c);
      } else {
        const std::string utf8 = QString::fromUcs4(&c, 1).toStdString();
        const std::string ansi = Utf8ToAnsi(utf8);
        // The byte is used only if it converts back to the same character, which rules out a "?"
        // or a lookalike standing in for it.
        if (ansi.size() == 1 && ansi != "?" && AnsiToUtf8(ansi) == utf8) {
          static constexpr char kHex[] = "0123456789abcdef";
          const auto byte = static_cast<uint8_t>(ansi[0]);
          out += "\\'";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          // \u takes a signed 16-bit value: characters beyond it go as their UTF-16 halves.
          for (const QChar unit : QString::fromUcs4(&c, 1)) {
            out += "\\u" + std::to_string(static_cast<int16_t>(unit.unicode())) + "?";
          }
        }
      }
    }
    return out;
  }

 private:
  std::vector<QString> fonts_;
  std::vector<QRgb> colors_;
};

std::string Twips(const char* word, double pixels) {
  // 48 pixels give \li720. A value that rounds to zero is left out, since \pard has already reset
  // it.
  const auto twips = static_cast<int32_t>(std::lround(pixels * kTwipsPerPixel));
  return twips == 0 ? std::string() : std::string("\\") + word + std::to_string(twips);
}

}  // namespace

std::string IEWriteRtf(const QTextDocument& document) {
  RtfTables tables;
  std::string body;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    // Written between paragraphs and not after the last, so reading back adds no empty paragraph
    // at the end.
    if (block != document.begin()) body += "\\par\n";
    const QTextBlockFormat format = block.blockFormat();
    // The reader carries paragraph formats on past \par, so each paragraph starts from a reset.
    body += "\\pard";
    // Without the mask, a vertical flag would make the comparisons below fail.
    const Qt::Alignment align = format.alignment() & Qt::AlignHorizontal_Mask;
    body += align == Qt::AlignRight ? "\\qr" : align == Qt::AlignHCenter ? "\\qc" : align == Qt::AlignJustify ? "\\qj" : "\\ql";
    body += Twips("li", format.leftMargin()) + Twips("ri", format.rightMargin()) + Twips("fi", format.textIndent()) +
            Twips("sb", format.topMargin()) + Twips("sa", format.bottomMargin()) + " ";
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.isValid()) continue;
      const QTextCharFormat chars = fragment.charFormat();
      const QFont font = chars.font();
      const QStringList families = chars.fontFamilies().toStringList();
      const QString family = families.isEmpty() ? font.family() : families.front();
      // Each run is a group of its own, so its styles end at the brace and need no words to switch
      // them off.
      body += "{\\f" + std::to_string(tables.Font(family));
      const double points = chars.fontPointSize() > 0 ? chars.fontPointSize() : font.pointSizeF();
      // In half points: 10.5 points are written as \fs21.
      if (points > 0) body += "\\fs" + std::to_string(std::lround(points * 2));
      if (font.bold()) body += "\\b";
      if (font.italic()) body += "\\i";
      if (font.underline()) body += "\\ul";
      if (font.strikeOut()) body += "\\strike";
      // A run without a colour of its own gets no \cf and so takes the base colour when read.
      if (chars.hasProperty(QTextFormat::ForegroundBrush)) {
        body += "\\cf" + std::to_string(tables.Color(chars.foreground().color()));
      }
      if (chars.hasProperty(QTextFormat::BackgroundBrush) && chars.background().style() != Qt::NoBrush) {
        body += "\\highlight" + std::to_string(tables.Color(chars.background().color()));
      }
      body += " " + RtfTables::Escaped(fragment.text()) + "}";
    }
  }
  // The header comes first in the text but is built last, after the loop has registered the fonts
  // and colours.
  return tables.Header() + body + "\n}\n";
}

std::string IEPlainTextToRtf(std::string_view text) {
  std::string body;
  const QStringList lines = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).split('\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (i > 0) body += "\\par\n";
    QString line = lines[i];
    // Lines ended by CR LF keep the CR after the split, and Escaped would write it as a character
    // of the text.
    if (line.endsWith('\r')) line.chop(1);
    body += RtfTables::Escaped(line);
  }
  return "{\\rtf1\\ansi\\pard " + body + "\n}\n";
}
