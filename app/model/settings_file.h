// The program's settings store: named keys (a path such as "Software/Orlenby/Kestrava/2.9"),
// each holding named values that are either text or a 32-bit integer, kept in an INI file
// under the user's XDG config folder. A value is read as the type asked for: a missing value
// and one stored with another type are told apart, because the settings rules give different
// defaults for the two.
//
// File layout, one section per key:
//   [Software/Orlenby/Kestrava/2.9]
//   LastDir="/home/ann/Documents/TIFF_files"
//   W=int:988
// Texts are quoted with C escapes (\\ \" \xHH for control characters); integers carry "int:".
// Several running windows share the file: every change is a locked read-modify-write, and the
// file is replaced in one rename, so a reader never sees half a file.
//
// A file that cannot be read whole is never written over, since the user's settings would be
// lost in it: a damaged one (a line that is none of the above, or a file larger than
// kMaxFileSize) is kept beside under a free name "<name>.bad", "<name>.2.bad" ... before a
// change writes a new file; one that cannot be read at all (no permission, not a regular file)
// is left where it is and not written.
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
  WrongType,  // stored as the other type
};

// How the settings file was found when it was read.
enum class TSettingsFileState : uint8_t {
  Read,        // read whole, or there is no file yet
  Damaged,     // larger than kMaxFileSize, or holding a line that cannot be read
  Unreadable,  // there, but not a regular file, not readable by the user, or a read failed
};

class TSettingsKey {
 public:
  TSettingRead ReadString(std::string_view name, std::string& value) const;
  TSettingRead ReadInteger(std::string_view name, int32_t& value) const;
  // An integer; any value other than 0 reads as true.
  TSettingRead ReadBool(std::string_view name, bool& value) const;

  // Names are 1 to kMaxNameLength characters without '=', '[', ']' and control characters,
  // not starting or ending with a blank; a write under any other name, and a text longer than
  // TSettingsFile::kMaxTextLength (which a read would refuse), is ignored.
  void WriteString(std::string_view name, std::string_view value);
  void WriteInteger(std::string_view name, int32_t value);
  void WriteBool(std::string_view name, bool value) { WriteInteger(name, value ? 1 : 0); }
  void DeleteValue(std::string_view name);
  bool ValueExists(std::string_view name) const;

  static bool ValidName(std::string_view name);
  static constexpr size_t kMaxNameLength = 255;

 private:
  friend class TSettingsFile;
  enum class TKind : uint8_t { Text, Integer };
  struct TValue {
    TKind Kind = TKind::Text;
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

  // Replaces the keys in memory by the file's. A missing file gives no keys and counts as
  // read; a damaged or unreadable file gives no keys either.
  TSettingsFileState Load();
  // The key of that path; nullptr when it does not exist and create is false.
  TSettingsKey* OpenKey(std::string_view path, bool create);
  const TSettingsKey* FindKey(std::string_view path) const;

  // Writes every key to the file (folder made with mode 0700, file with mode 0600), replacing
  // it in one rename. False when it cannot be written (also when it would be larger than
  // kMaxFileSize); the old file then stays.
  bool Save() const;

  // Under the file's lock: Load, then change, then Save when change returns true. A damaged
  // file is first kept beside (Problem() names where); a file that cannot be read, or a damaged
  // one that cannot be kept, is not written. The result is false when the change returned false
  // or the file was not written (the change has still run on what could be read).
  bool Update(const std::function<bool(TSettingsFile&)>& change);

  // What the last Update found wrong with the file: State Read when nothing; KeptAs the name
  // the damaged file now has, empty when it could not be kept (it then stays unwritten); Error
  // why an unreadable file could not be read: the system's error number, 0 when it is not a
  // regular file.
  struct TProblem {
    TSettingsFileState State = TSettingsFileState::Read;
    std::filesystem::path KeptAs;
    int Error = 0;
    bool operator==(const TProblem&) const = default;
  };
  const TProblem& Problem() const { return LastProblem; }

  // Limits on what is taken from the file.
  static constexpr uintmax_t kMaxFileSize = 1 << 20;
  static constexpr size_t kMaxTextLength = 32 * 1024;
  // Names tried for a damaged file kept beside ("<name>.bad", then "<name>.2.bad" ...); with
  // every one taken the damaged file stays where it is, unwritten.
  static constexpr int kMaxKeptFiles = 100;

  std::string Serialize() const;
  // Replaces the keys by those of text; false when a line could not be read (the keys then
  // hold the lines that could).
  bool Parse(std::string_view text);

 private:
  std::filesystem::path File;
  std::map<std::string, TSettingsKey, std::less<>> Keys;
  TProblem LastProblem;
  int ReadError = 0;  // the last Load's reason for an unreadable file (as TProblem::Error)
};
