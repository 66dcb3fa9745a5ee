// Reading and writing the program's settings by their classes (see settings.h).
#include "app/model/settings.h"

#include <sys/statfs.h>

#include <filesystem>
#include <functional>
#include <variant>

#include "app/model/secret_store.h"
#include "app/model/settings_file.h"

namespace {

// How a value is read, and what a missing or unreadable value gives.
enum class TClass : uint8_t {
  Text,          // missing, unreadable or empty: the default
  Own,           // missing or unreadable: the default
  ToolbarBlock,  // one unreadable tool-bar value shows every tool bar
  Main,          // one unreadable value resets the main block and the first-start set
  MainOwn,       // inside the main block, but read as Own
};

using TField = std::variant<std::function<std::string&(TSettings&)>, std::function<int32_t&(TSettings&)>,
                            std::function<bool&(TSettings&)>, std::function<std::optional<int32_t>&(TSettings&)>,
                            std::function<std::optional<bool>&(TSettings&)>>;

struct TEntry {
  std::string Name;
  TClass Class;
  bool FirstRun;  // part of the first-start set
  TField Field;
};

template <class F>
TEntry Entry(std::string name, F field, TClass cls, bool firstRun) {
  using T = std::remove_reference_t<decltype(field(std::declval<TSettings&>()))>;
  return TEntry{std::move(name), cls, firstRun, std::function<T&(TSettings&)>(field)};
}

#define FIELD(member) #member, [](TSettings& s) -> auto& { return s.member; }

// Every value in reading order. "MailPassword" is not here: it never goes into the key.
const std::vector<TEntry>& Entries() {
  using enum TClass;
  static const std::vector<TEntry> entries = [] {
    std::vector<TEntry> e = {
        Entry(FIELD(LastDir), Text, false),          Entry(FIELD(LastSaveAsFolder), Text, false),
        Entry(FIELD(ScanName), Text, false),         Entry(FIELD(OutputFolder), Text, false),
        Entry(FIELD(StampFolder), Text, false),      Entry(FIELD(St_File), Text, false),
        Entry(FIELD(FNMask), Text, false),           Entry(FIELD(FNMask2), Text, false),
        Entry(FIELD(MailPort), Text, false),         Entry(FIELD(MailHost), Text, false),
        Entry(FIELD(MailUser), Text, false),         Entry(FIELD(MailFrom), Text, false),
        Entry(FIELD(MailReplyTo), Text, false),      Entry(FIELD(TxtInit), Text, false),
        Entry(FIELD(MdiConverter), Text, false),
        Entry(FIELD(Splitter2), Own, false),         Entry(FIELD(FPanel1), Own, true),
        Entry(FIELD(FPanel2), Own, true),            Entry(FIELD(FPanel_Merge), Own, true),
    };
    for (int i = 0; i < kToolbarCount; ++i)
      e.push_back(Entry("TB" + std::to_string(i + 1), [i](TSettings& s) -> bool& { return s.TB[i]; },
                        ToolbarBlock, true));
    const std::vector<TEntry> middle = {
        Entry(FIELD(SendToExtMail), Own, true),      Entry(FIELD(BMPPath), Text, true),
        Entry(FIELD(UseSaveAsPath), Own, true),      Entry(FIELD(SaveAsPath), Text, true),
        Entry(FIELD(Pr_TopMargin), Text, true),      Entry(FIELD(Pr_LeftMargin), Text, true),
        Entry(FIELD(Pr_RightMargin), Text, true),    Entry(FIELD(Pr_BottomMargin), Text, true),
        Entry(FIELD(Pr_Width), Text, true),          Entry(FIELD(Pr_Height), Text, true),
        Entry(FIELD(Pr_Gamma), Text, true),          Entry(FIELD(DPI_idx), Own, true),
        Entry(FIELD(St_TopMargin), Text, true),      Entry(FIELD(St_LeftMargin), Text, true),
        Entry(FIELD(St_SWidth), Text, true),         Entry(FIELD(St_SHeight), Text, true),
        Entry(FIELD(St_Position), Own, true),        Entry(FIELD(St_Mode), Own, true),
        Entry(FIELD(St_Mode2), Own, true),           Entry(FIELD(BC_TopMargin), Text, true),
        Entry(FIELD(BC_LeftMargin), Text, true),     Entry(FIELD(BC_SWidth), Text, true),
        Entry(FIELD(BC_SHeight), Text, true),        Entry(FIELD(BC_Position), Own, true),
        Entry(FIELD(BC_Mode), Own, true),            Entry(FIELD(BC_Mode2), Own, true),
        Entry(FIELD(BC_Code), Text, true),           Entry(FIELD(BC_Type), Own, true),
        Entry(FIELD(Pr_Position), Main, true),       Entry(FIELD(Pr_Size), Main, true),
        Entry(FIELD(Pr_Units), Main, true),          Entry(FIELD(Pr_Collate), Main, true),
        Entry(FIELD(Pr_Annotations), Main, true),    Entry(FIELD(Pr_PrintAndClose), MainOwn, true),
        Entry(FIELD(CopyAnnotations), MainOwn, true), Entry(FIELD(RemoveAnnotations), MainOwn, true),
        Entry(FIELD(BC_SSL), MainOwn, true),         Entry(FIELD(ShowFP), Main, true),
        Entry(FIELD(W), Main, true),                 Entry(FIELD(H), Main, true),
        Entry(FIELD(L), Main, true),                 Entry(FIELD(T), Main, true),
        Entry(FIELD(Splitter), MainOwn, true),       Entry(FIELD(Maximized), Main, true),
        Entry(FIELD(MainBackgr), Main, true),        Entry(FIELD(ThBackgr), Main, true),
        Entry(FIELD(FNBackgr), Main, true),          Entry(FIELD(FNText), Main, true),
    };
    e.insert(e.end(), middle.begin(), middle.end());
    for (int i = 0; i < kAnnotationColorCount; ++i)
      e.push_back(Entry("colA" + std::to_string(i + 1), [i](TSettings& s) -> int32_t& { return s.colA[i]; },
                        Main, true));
    const std::vector<TEntry> rest = {
        Entry(FIELD(DefColorCompression), Main, true), Entry(FIELD(DefGrayCompression), Main, true),
        Entry(FIELD(DefBWCompression), Main, true),  Entry(FIELD(ScanType), Main, true),
        Entry(FIELD(ScanDPI), Main, true),           Entry(FIELD(ScanDialog), Main, true),
        Entry(FIELD(DefCompression), Main, true),    Entry(FIELD(DefPhotometry), Main, true),
        Entry(FIELD(ScanInsertBefore), MainOwn, true), Entry(FIELD(szA1), Main, true),
        Entry(FIELD(szA2), Main, true),              Entry(FIELD(szA4), Main, true),
        Entry(FIELD(szA5), Main, true),              Entry(FIELD(szA6), Main, true),
        Entry(FIELD(ThBorder), Main, true),          Entry(FIELD(InfoText), Main, true),
        Entry(FIELD(ThSize), Main, true),            Entry(FIELD(Exclusive), Main, true),
        Entry(FIELD(ReadOnlyForUsers), Main, true),  Entry(FIELD(OneInstance), Main, true),
        Entry(FIELD(NetFolder), Main, true),         Entry(FIELD(WarningRO), Main, true),
        Entry(FIELD(WarningNew), Main, true),        Entry(FIELD(Backup), Main, true),
        Entry(FIELD(ForceCompression), Main, true),  Entry(FIELD(DPI), Main, true),
        Entry(FIELD(PageConvert), Main, true),       Entry(FIELD(ExtBMP), Main, true),
        Entry(FIELD(ZoomFilter), Main, true),        Entry(FIELD(AutoFit), Main, true),
        Entry(FIELD(Zoom), Main, true),              Entry(FIELD(Language), Own, false),
    };
    e.insert(e.end(), rest.begin(), rest.end());
    return e;
  }();
  return entries;
}

#undef FIELD

// Blanks and control characters off both ends.
std::string TrimText(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

void MakeFolder(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
}

// The first-start set: the table defaults with the values that differ at a first start.
TSettings FirstRunSettings(const TSettingsEnvironment& env) {
  TSettings s = DefaultSettings(env);
  s.BC_TopMargin = "-20";
  s.BC_LeftMargin = "20";
  s.BMPPath = env.FirstRunPaintProgram;
  return s;
}

// Reads one value by its class. Returns false when it fails the main block.
struct TReader {
  const TSettingsKey& Key;
  TSettings& Defaults;
  TSettings& Settings;
  const TEntry& E;
  bool& ToolbarFailed;

  bool Failed(TSettingRead result) {
    if (result == TSettingRead::Ok) return false;
    if (E.Class == TClass::ToolbarBlock) ToolbarFailed = true;
    return E.Class == TClass::Main;
  }
  bool operator()(const std::function<std::string&(TSettings&)>& f) {
    std::string value;
    if (Key.ReadString(E.Name, value) != TSettingRead::Ok || value.empty())
      value = f(Defaults);
    f(Settings) = std::move(value);
    return true;
  }
  template <class T>
  TSettingRead ReadValue(T& value) {
    if constexpr (std::is_same_v<T, bool>) {
      return Key.ReadBool(E.Name, value);
    } else {
      return Key.ReadInteger(E.Name, value);
    }
  }
  template <class T>
  bool ReadNumber(const std::function<T&(TSettings&)>& f) {
    T value{};
    const TSettingRead result = ReadValue(value);
    f(Settings) = result == TSettingRead::Ok ? value : f(Defaults);
    return !Failed(result);
  }
  bool operator()(const std::function<int32_t&(TSettings&)>& f) { return ReadNumber(f); }
  bool operator()(const std::function<bool&(TSettings&)>& f) { return ReadNumber(f); }
  template <class T>
  bool ReadOptional(const std::function<std::optional<T>&(TSettings&)>& f) {
    T value{};
    const TSettingRead result = ReadValue(value);
    if (result == TSettingRead::Ok) f(Settings) = value;
    return !Failed(result);
  }
  bool operator()(const std::function<std::optional<int32_t>&(TSettings&)>& f) { return ReadOptional(f); }
  bool operator()(const std::function<std::optional<bool>&(TSettings&)>& f) { return ReadOptional(f); }
};

// Copies the field of one entry from source to target.
void CopyField(const TEntry& e, TSettings& source, TSettings& target) {
  std::visit([&](const auto& f) { f(target) = f(source); }, e.Field);
}

bool TextEntryTrimmedOnWrite(const std::string& name) {
  static const char* const kTrimmed[] = {"FNMask", "FNMask2", "MailPort", "MailHost",
                                         "MailUser", "MailFrom", "MailReplyTo", "TxtInit"};
  for (const char* n : kTrimmed) {
    if (name == n) return true;
  }
  return false;
}

struct TWriter {
  TSettingsKey& Key;
  const TSettingsEnvironment& Env;
  TSettings& Settings;
  const TEntry& E;

  void operator()(const std::function<std::string&(TSettings&)>& f) {
    std::string value = f(Settings);
    if (E.Name == "LastDir") {
      if (value.empty()) return;
      if (!Settings.NetFolder && IsNetworkFolder(value)) value = Env.DocsFolder + "TIFF_files";
    } else if ((E.Name == "OutputFolder" || E.Name == "StampFolder") && value.empty()) {
      return;
    } else if (TextEntryTrimmedOnWrite(E.Name)) {
      value = TrimText(value);
    }
    Key.WriteString(E.Name, value);
  }
  void operator()(const std::function<int32_t&(TSettings&)>& f) { Key.WriteInteger(E.Name, f(Settings)); }
  void operator()(const std::function<bool&(TSettings&)>& f) { Key.WriteBool(E.Name, f(Settings)); }
  void operator()(const std::function<std::optional<int32_t>&(TSettings&)>& f) {
    if (const auto& v = f(Settings)) Key.WriteInteger(E.Name, *v);
  }
  void operator()(const std::function<std::optional<bool>&(TSettings&)>& f) {
    if (const auto& v = f(Settings)) Key.WriteBool(E.Name, *v);
  }
};

}  // namespace

TSettings DefaultSettings(const TSettingsEnvironment& env) {
  TSettings s;
  const std::string& docs = env.DocsFolder;
  s.LastDir = docs + "TIFF_files";
  s.OutputFolder = docs + "Kestrava_Output";
  s.StampFolder = docs + "TIFF_stamps";
  const std::string stamp = docs + "TIFF_stamps/stamp_sample.bmp";
  std::error_code ec;
  s.St_File = std::filesystem::exists(stamp, ec) ? stamp : docs + "TIFF_stamps";
  s.SendToExtMail = env.MailProgramFound;
  s.L = env.PrimaryWorkArea.Left;
  s.T = env.PrimaryWorkArea.Top;
  return s;
}

TSettingsReadResult ReadSettings(const TSettingsKey& key, const TSettingsEnvironment& env, TSettings& settings) {
  TSettings defaults = DefaultSettings(env);
  bool mainFailed = false, toolbarFailed = false;
  for (const TEntry& e : Entries()) {
    if (!std::visit(TReader{key, defaults, settings, e, toolbarFailed}, e.Field)) mainFailed = true;
  }
  if (toolbarFailed) settings.TB.fill(true);
  // Black behind both the strip and the thumbnails is taken as a damaged pair: "A" holds the
  // strip's background then.
  if (!mainFailed && settings.MainBackgr == 0 && settings.ThBackgr == 0) {
    int32_t a = 0;
    if (key.ReadInteger("A", a) == TSettingRead::Ok) {
      settings.MainBackgr = a;
    } else {
      mainFailed = true;
    }
  }
  if (mainFailed) {
    TSettings firstRun = FirstRunSettings(env);
    for (const TEntry& e : Entries()) {
      if (e.FirstRun || e.Class == TClass::Main || e.Class == TClass::MainOwn) CopyField(e, firstRun, settings);
    }
  }

  std::string code;
  if (key.ReadString("BC_Code", code) != TSettingRead::Ok || code.empty()) settings.BC_Type = 1;
  if (!IsFolder(settings.LastDir)) {
    settings.LastDir = defaults.LastDir;
    MakeFolder(settings.LastDir);
  }
  if (settings.OutputFolder == defaults.OutputFolder) MakeFolder(settings.OutputFolder);
  if (settings.StampFolder == defaults.StampFolder) MakeFolder(settings.StampFolder);
  if (settings.FNMask.find('#') == std::string::npos) settings.FNMask += "-##";
  settings.MailPassword.clear();
  if (env.Secrets != nullptr) settings.MailPassword = env.Secrets->Lookup("MailPassword").value_or("");
  if (!env.MailProgramFound) settings.SendToExtMail = false;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(settings.BMPPath, ec)) settings.ExtBMP = false;
  return TSettingsReadResult{mainFailed};
}

void WriteSettings(TSettingsKey& key, const TSettingsEnvironment& env, const TSettings& settings) {
  TSettings copy = settings;
  for (const TEntry& e : Entries()) std::visit(TWriter{key, env, copy, e}, e.Field);
  key.DeleteValue("MailPassword");
  if (env.Secrets != nullptr && env.Secrets->Available())
    env.Secrets->Store("MailPassword", TrimText(settings.MailPassword));
}

bool IsModeSwitch(std::string_view argument) {
  return argument == "/r" || argument == "/R" || argument == "/l" || argument == "/L";
}

TDocMode DocModeFromArguments(const std::vector<std::string>& arguments, bool readOnlyForUsers, bool userIsAdmin) {
  TDocMode mode = readOnlyForUsers && !userIsAdmin ? dmReadOnly : dmNormal;
  const auto among = [&](const char* lower, const char* upper) {
    for (size_t i = 0; i < arguments.size() && i < 2; ++i) {
      if (arguments[i] == lower || arguments[i] == upper) return true;
    }
    return false;
  };
  if (among("/r", "/R")) mode = dmReadOnly;
  if (among("/l", "/L")) mode = dmViewOnly;
  return mode;
}

std::string TitleSuffixFor(TDocMode mode) { return mode == dmNormal ? std::string() : " (ReadOnly)"; }

namespace {

std::string RecentName(int n) { return "MRUD" + std::to_string(n); }

}  // namespace

std::array<std::string, kRecentFileCount> RecentFiles(const TSettingsKey& key) {
  std::array<std::string, kRecentFileCount> files;
  for (int n = 1; n <= kRecentFileCount; ++n) {
    if (key.ReadString(RecentName(n), files[n - 1]) != TSettingRead::Ok) files[n - 1].clear();
  }
  return files;
}

void AddRecentFile(TSettingsKey& key, const std::string& file) {
  const auto files = RecentFiles(key);
  for (const std::string& f : files) {
    if (f == file) return;
  }
  for (int n = kRecentFileCount - 1; n >= 1; --n) key.WriteString(RecentName(n + 1), files[n - 1]);
  key.WriteString(RecentName(1), file);
}

void ClearRecentFiles(TSettingsKey& key) {
  for (int n = 1; n <= kRecentFileCount; ++n) key.WriteString(RecentName(n), "");
}

bool IsNetworkFolder(const std::string& folder) {
  struct statfs fs {};
  if (::statfs(folder.c_str(), &fs) != 0) return false;
  // File-system magic numbers of the network file systems (linux/magic.h).
  static constexpr unsigned long kNetworkTypes[] = {
      0x6969,      // NFS
      0x517B,      // SMB
      0xFF534D42,  // CIFS
      0xFE534D42,  // SMB2
      0x5346414F,  // AFS
      0x73757245,  // Coda
      0x00C36400,  // Ceph
  };
  for (const unsigned long type : kNetworkTypes) {
    if (static_cast<unsigned long>(fs.f_type) == type) return true;
  }
  return false;
}
