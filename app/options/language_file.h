// Language files ("*.lng" in the program's folder): the texts of one language for the message
// table and for the windows. A file is UTF-8 text of sections and "name=value" lines:
//
//   # comment (also ';')
//   [Language]
//   Name=Deutsch
//   ID=1031
//   [Messages]
//   MsgReady=Bereit
//   [frmMain]
//   mnuOpen.Caption=&Öffnen...
//   btnOpen.Hint=Öffnen|Öffnet ein Dokument
//   CB_ScanType.Items=S/W\nGraustufen\nFarbe
//
// The header section "Language" comes first and names the language and its numeric language
// identifier. "Messages" replaces message texts by constant name; every other section is a
// window (its object name) whose lines name an object of the window, a dot and a property
// ("Caption", "Hint", "Items"). Values take the escapes \n, \t and \\. A file is taken whole
// or not at all: one line that cannot be read, bytes that are not UTF-8, or a file beyond the
// limits below is damaged and skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Limits on what a language file may hold; the largest real file is far below each.
inline constexpr uintmax_t kMaxLanguageFileSize = 2 << 20;   // whole file
inline constexpr size_t kMaxLanguageLineLength = 16 * 1024;  // one line, escapes included
inline constexpr size_t kMaxLanguageEntries = 20000;         // name=value lines
inline constexpr size_t kMaxLanguageFiles = 64;              // files taken from one folder

// The properties a window line may set.
enum class TLanguageProperty : uint8_t { Caption, Hint, Items };

struct TLanguageText {
  std::string Object;
  TLanguageProperty Property = TLanguageProperty::Caption;
  std::string Text;
};

struct TLanguageFile {
  std::string Name;
  int32_t Id = 0;        // a locale identifier, 1 or above
  std::string FileName;  // the file's name without its folder
  std::map<std::string, std::string> Messages;
  // Window object name -> its texts, in file order.
  std::map<std::string, std::vector<TLanguageText>> Windows;
};

// Reads a language file's text; nothing when it is damaged (error says why).
std::optional<TLanguageFile> ParseLanguageFile(std::string_view text, std::string* error = nullptr);
// Reads a language file from disk (a regular file within the size limit).
std::optional<TLanguageFile> LoadLanguageFile(const std::filesystem::path& file, std::string* error = nullptr);
// Every readable "*.lng" file directly in folder (not its subfolders), ordered by file name;
// of files with one identifier the first is taken.
std::vector<TLanguageFile> ScanLanguageFiles(const std::filesystem::path& folder);
