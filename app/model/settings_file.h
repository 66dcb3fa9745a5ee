// The program's settings store: named keys (a path such as "Software/Orlenby/Kestrava/2.9"),
// each holding named values that are either text or a 32-bit integer, kept in an INI file
// under the user's XDG config folder. A value is read as the type asked for: a missing value
// and one stored with another type (or one that cannot be read as any type) are told apart,
// because the settings rules give different defaults for the two.
//
// File layout, one section per key:
//   [Software/Orlenby/Kestrava/2.9]
//   LastDir="/home/ann/Documents/TIFF_files"
//   W=int:988
// Texts are quoted with C escapes (\\ \" \xHH for control characters); integers carry "int:".
// Several running windows share the file: every change is a locked read-modify-write, and the
// file is replaced in one rename, so a reader never sees half a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The key every setting of the program lives in.
inline constexpr std::string_view kSettingsKeyPath = "Software/Orlenby/Kestrava/2.9";

enum class TSettingRead : uint8_t {
  Ok,
  Missing,    // no value of that name
  WrongType,  // stored as the other type, or not readable as either
};

class TSettingsKey {
 public:
  TSettingRead ReadString(std::string_view name, std::string& value) const;
  TSettingRead ReadInteger(std::string_view name, int32_t& value) const;
  // An integer; any value other than 0 reads as true.
  TSettingRead ReadBool(std::string_view name, bool& value) const;

  // Names are 1 to kMaxNameLength characters without '=', '[', ']' and control characters,
  // not starting or ending with a blank; a write under any other name is ignored.
  void WriteString(std::string_view name, std::string_view value);
  void WriteInteger(std::string_view name, int32_t value);
  void WriteBool(std::string_view name, bool value) { WriteInteger(name, value ? 1 : 0); }
  void DeleteValue(std::string_view name);
  bool ValueExists(std::string_view name) const;

  static bool ValidName(std::string_view name);
  static constexpr size_t kMaxNameLength = 255;

 private:
  friend class TSettingsFile;
  enum class TKind : uint8_t { Text, Integer, Unreadable };
  struct TValue {
    TKind Kind = TKind::Unreadable;
    std::string Text;
    int32_t Number = 0;
  };
  const TValue* Find(std::string_view name) const;
  void Put(std::string_view name, TValue value);

  // In the order the values were first written or read, so the file keeps its order.
  std::vector<std::pair<std::string, TValue>> Values;
};

class TSettingsFile {
 public:
  explicit TSettingsFile(std::filesystem::path file);

  // The settings file of this user: $XDG_CONFIG_HOME (or ~/.config) + "/Orlenby/Kestrava.ini".
  static std::filesystem::path DefaultPath();
  // The system-wide settings file, read only: the first "Orlenby/Kestrava.ini" found in the
  // folders of $XDG_CONFIG_DIRS (default /etc/xdg); empty when there is none.
  static std::filesystem::path SystemPath();

  const std::filesystem::path& Path() const { return File; }

  // Replaces the keys in memory by the file's. A missing file gives no keys; a file larger
  // than kMaxFileSize is not read (no keys); lines that cannot be read are skipped. False
  // only when the file exists but cannot be read.
  bool Load();
  // The key of that path; nullptr when it does not exist and create is false.
  TSettingsKey* OpenKey(std::string_view path, bool create);
  const TSettingsKey* FindKey(std::string_view path) const;

  // Writes every key to the file (folder made with mode 0700, file with mode 0600), replacing
  // it in one rename. False when it cannot be written; the old file then stays.
  bool Save() const;

  // Under the file's lock: Load, then change, then Save when change returns true. The result
  // is false when the change returned false or the file could not be written (the change has
  // still run on what could be read).
  bool Update(const std::function<bool(TSettingsFile&)>& change);

  // Limits on what is taken from the file.
  static constexpr uintmax_t kMaxFileSize = 1 << 20;
  static constexpr size_t kMaxTextLength = 32 * 1024;

  std::string Serialize() const;
  void Parse(std::string_view text);

 private:
  std::filesystem::path File;
  std::map<std::string, TSettingsKey, std::less<>> Keys;
};
