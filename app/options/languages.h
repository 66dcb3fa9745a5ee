// The program's languages: the built-in English texts (identifier 1033) and the language files
// found beside the program, the current language, how the start language is chosen, the
// locale record a switch sets, and the help and about pages that depend on them. Nothing here
// needs a window; window_translation.h applies a language to windows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/options/language_file.h"

class TSettingsKey;

inline constexpr int32_t kEnglishLanguage = 1033;

// One row of the language list.
struct TLanguageEntry {
  std::string Name;
  int32_t Id = 0;
  std::string FileName;  // empty for the built-in language
};

class TLanguageManager {
 public:
  // Built-in English first, then the files of folder; a file of identifier 1033 carries the
  // English texts in place of the built-in ones (and gives the English row its file).
  void Scan(const std::filesystem::path& folder);
  std::vector<TLanguageEntry> Entries() const;
  int32_t CurrentId() const { return Current; }
  // The file of the current language; nullptr for the built-in texts.
  const TLanguageFile* CurrentFile() const;
  // Makes id current (an identifier without a language gives the built-in English) and puts
  // its messages into the program's message table.
  void SetCurrent(int32_t id);

 private:
  std::vector<TLanguageFile> Files;
  int32_t Current = kEnglishLanguage;
};

// The program's language manager.
TLanguageManager& Languages();

// The start language: "Language" of the user's key when it is there; else the system-wide
// key's "StrLanguage", whose characters 4 to 7 (counted from 1) give the identifier (then also
// written to the user's "Language"); else 1033. A value of the wrong type, or an
// "StrLanguage" too short or not a number there, gives 0 (English, nothing written).
struct TStartLanguage {
  int32_t Id = kEnglishLanguage;
  bool WriteLanguage = false;
};
TStartLanguage StartLanguage(const TSettingsKey* user, const TSettingsKey* system);

// The locale record set by a language switch: 1033, 9, 1 for English and 0; otherwise the
// identifier, and when its low 16 bits are not 0 its primary language (low 10 bits) and
// sub-language (the next 6 bits).
struct TLocaleRecord {
  int32_t Lcid = kEnglishLanguage;
  int32_t Primary = 9;
  int32_t Sub = 1;
  bool operator==(const TLocaleRecord&) const = default;
};
TLocaleRecord LocaleFor(int32_t id);

// Texts of the main window that a language leaves alone: data and captions the program sets
// itself (file filters, the copies of the OCR items, the extraction items, the conversion
// items ...).
bool IsFixedMainWindowText(std::string_view objectName);
// Texts of any window that a language leaves alone: the main window's above, and the data of
// the other windows (the barcode stamp's symbology names and code).
bool IsFixedText(std::string_view windowName, std::string_view objectName);

// --- Help ---

// The help page of a help context (0 or unknown: the contents), a file name in the folder
// "help" beside the program.
std::string HelpTopicFile(int32_t helpContext);
// The page of the help contents for a primary language ("index-de.html" for 7, German), and
// "index.html" for a language without one of its own.
std::string HomePageName(int32_t primaryLanguage);
// The ISO 639-1 code of a primary language (the part of a Windows language identifier), by
// which the toolkit's own translations are named ("de" for 7); empty for English and for
// languages without one here.
std::string LanguageCode(int32_t primaryLanguage);
// The about box's home-page link: that page in the program's help folder when it is there,
// else the English contents.
std::filesystem::path AboutHomePage(const std::filesystem::path& programFolder, int32_t primaryLanguage);
// The version the about box shows.
inline constexpr std::string_view kProgramVersion = "2.9.5.742";
