// The language list, the start language and the pages that follow the language (see
// languages.h).
#include "app/options/languages.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "app/model/messages.h"
#include "app/model/settings_file.h"

void TLanguageManager::Scan(const std::filesystem::path& folder) {
  Files = ScanLanguageFiles(folder);
  SetCurrent(Current);
}

std::vector<TLanguageEntry> TLanguageManager::Entries() const {
  std::vector<TLanguageEntry> entries{{"English", kEnglishLanguage, ""}};
  for (const TLanguageFile& file : Files) {
    if (file.Id == kEnglishLanguage) {
      entries.front() = TLanguageEntry{file.Name, file.Id, file.FileName};
    } else {
      entries.push_back(TLanguageEntry{file.Name, file.Id, file.FileName});
    }
  }
  return entries;
}

const TLanguageFile* TLanguageManager::CurrentFile() const {
  const auto found = std::find_if(Files.begin(), Files.end(), [this](const TLanguageFile& f) { return f.Id == Current; });
  return found != Files.end() ? &*found : nullptr;
}

void TLanguageManager::SetCurrent(int32_t id) {
  Current = id;
  const TLanguageFile* file = CurrentFile();
  if (file == nullptr) Current = kEnglishLanguage;
  Messages().SetTranslations(file != nullptr ? file->Messages : std::map<std::string, std::string>{});
}

TLanguageManager& Languages() {
  static TLanguageManager manager;
  return manager;
}

TStartLanguage StartLanguage(const TSettingsKey* user, const TSettingsKey* system) {
  TStartLanguage start;
  if (user == nullptr) return start;
  int32_t stored = 0;
  switch (user->ReadInteger("Language", stored)) {
    case TSettingRead::Ok:
      start.Id = stored;
      return start;
    case TSettingRead::WrongType:
      start.Id = 0;
      return start;
    case TSettingRead::Missing:
      break;
  }
  std::string text;
  const TSettingRead read = system != nullptr ? system->ReadString("StrLanguage", text) : TSettingRead::Missing;
  if (read == TSettingRead::Missing) return start;
  start.Id = 0;
  if (read == TSettingRead::WrongType || text.size() < 7) return start;
  const std::string_view digits = std::string_view(text).substr(3, 4);
  int32_t id = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (ec != std::errc() || end != digits.data() + digits.size() || id <= 0) return start;
  start.Id = id;
  start.WriteLanguage = true;
  return start;
}

TLocaleRecord LocaleFor(int32_t id) {
  TLocaleRecord locale;
  if (id == 0) return locale;
  locale.Lcid = id;
  if ((id & 0xFFFF) != 0) {
    locale.Primary = id & 0x3FF;
    locale.Sub = (id >> 10) & 0x3F;
  }
  return locale;
}

bool IsFixedMainWindowText(std::string_view name) {
  static constexpr std::array<std::string_view, 11> kFixed = {
      "popLoad", "mnuToEPS", "mnuToPDF", "annSetPassword", "annSetPasswordM", "L_FindText",
      "CH_IPTC", "CH_DICOM", "Filter1",  "mnuOCR_pg",      "mnuOCR_ann"};
  if (std::find(kFixed.begin(), kFixed.end(), name) != kFixed.end()) return true;
  for (std::string_view prefix : {"ss_", "sp_", "mp_"}) {
    if (name.starts_with(prefix)) return true;
  }
  return name.starts_with("mnuOCR_") && (name.ends_with("_ann") || name.ends_with("_pg"));
}

bool IsFixedText(std::string_view window, std::string_view name) {
  if (window == "frmMain") return IsFixedMainWindowText(name);
  if (window == "frmBarStamp") return name == "EanCB" || name == "E_BC";
  return false;
}

std::string HelpTopicFile(int32_t helpContext) {
  switch (helpContext) {
    case 2: return "annotations.html";
    case 3: return "pdf-import.html";
    case 4: return "email.html";
    case 5: return "general.html";
    case 6: return "stamps.html";
    case 7: return "bitmap-editor.html";
    case 8: return "barcode-stamps.html";
    case 9: return "saving.html";
    default: return "index.html";
  }
}

std::string HomePageName(int32_t primaryLanguage) {
  struct TPage {
    int32_t Primary;
    std::string_view Suffix;
  };
  static constexpr TPage kPages[] = {{16, "it"}, {7, "de"},  {10, "es"}, {12, "fr"}, {22, "pt"}, {25, "ru"},
                                     {19, "nl"}, {29, "se"}, {21, "pl"}, {17, "jp"}, {5, "cz"}};
  for (const TPage& page : kPages) {
    if (page.Primary == primaryLanguage) return "index-" + std::string(page.Suffix) + ".html";
  }
  return "index.html";
}

std::string LanguageCode(int32_t primaryLanguage) {
  struct TCode {
    int32_t Primary;
    std::string_view Code;
  };
  static constexpr TCode kCodes[] = {{16, "it"}, {7, "de"},  {10, "es"}, {12, "fr"}, {22, "pt"}, {25, "ru"},
                                     {19, "nl"}, {29, "sv"}, {21, "pl"}, {17, "ja"}, {5, "cs"}};
  for (const TCode& code : kCodes) {
    if (code.Primary == primaryLanguage) return std::string(code.Code);
  }
  return {};
}

std::filesystem::path AboutHomePage(const std::filesystem::path& programFolder, int32_t primaryLanguage) {
  const std::filesystem::path help = programFolder / "help";
  const std::filesystem::path own = help / HomePageName(primaryLanguage);
  std::error_code ec;
  return std::filesystem::is_regular_file(own, ec) ? own : help / "index.html";
}
