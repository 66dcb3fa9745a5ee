// The message table: every text the program builds for the user is looked up by a constant
// name ("MsgReady", "IE_Width", "IPTC_Author" ...) in the active language; names are compared
// without regard to the case of ASCII letters ("IE_DPI" finds "IE_dpi"). The built-in English
// texts are the defaults; a language may replace any of them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>

struct TMessage {
  std::string_view Name;
  std::string_view Text;
};

// Every built-in message, each name once (ignoring case).
std::span<const TMessage> BuiltInMessages();

class TMessageTable {
 public:
  // The text of name in the active language; the built-in English text when the language has
  // none; the name itself when no such message exists.
  std::string Text(std::string_view name) const;
  // Texts that replace the built-in ones (name, text); empty for English.
  void SetTranslations(std::map<std::string, std::string> translations);

 private:
  std::map<std::string, std::string> Translations;  // keys in lower case
};

// The program's table.
TMessageTable& Messages();
// Messages().Text(name).
std::string MsgText(std::string_view name);

// text with every occurrence of placeholder replaced by value (placeholders such as "%f1",
// "%n"; a longer placeholder must be replaced before a shorter one it starts with).
std::string ReplaceAll(std::string text, std::string_view placeholder, std::string_view value);

// Pages for a message: the 0-based pages as 1-based numbers, joined by ", " ("1, 3, 4").
std::string PageNumberList(std::span<const int32_t> pages);

struct TPlaceholder {
  std::string_view Name;  // "%f1"
  std::string_view Value;
};
// text with its placeholders filled in one pass: a value put in is not searched again (a file
// name holding "%f2" stays as it is), and where two placeholders start at the same place the
// longer one is taken ("%f1" before "%f").
std::string FillPlaceholders(std::string_view text, std::initializer_list<TPlaceholder> values);

// "MsgTempDiskFull": the temporary folder (IETempPath) has no room for page (0-based), which
// needs bytes there; the room is given in whole MB, rounded up, at least 1.
std::string TempDiskFullText(int32_t page, int64_t bytes);
