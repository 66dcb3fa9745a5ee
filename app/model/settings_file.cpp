// Settings store over an INI file (see settings_file.h).
#include "app/model/settings_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "io/iefilereplace.h"
#include "platform/tstream.h"

namespace {

// Marks an integer in the file. Quoted texts begin with '"', so the first characters of a raw
// value decide its type, and W=int:988 and W="988" stay different kinds after a reload.
constexpr std::string_view kIntegerPrefix = "int:";
constexpr std::string_view kFileHeader = "; Kestrava settings\n";

// Takes an unsigned char because bytes of 0x80 and above, as in UTF-8 text, would be negative in a
// signed char and count as below 0x20.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // '\r' is dropped at the end only, so a file with CRLF line ends parses like one with plain
  // '\n'.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text of a quoted value; false when the quotes or an escape are broken or the text is
// too long.
bool UnquoteText(std::string_view quoted, std::string& text) {
  // The size test comes first so that a lone '"' is not taken as both the opening and the closing
  // quote.
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return false;
  quoted = quoted.substr(1, quoted.size() - 2);
  text.clear();
  for (size_t i = 0; i < quoted.size(); ++i) {
    char c = quoted[i];
    // QuoteText escapes every inner quote, so a bare one here means the line was broken or edited
    // wrongly.
    if (c == '"') return false;
    if (c == '\\') {
      // A backslash as the last character has nothing to escape; this is also how "abc\" fails,
      // whose final quote was meant as an escaped one.
      if (++i >= quoted.size()) return false;
      switch (quoted[i]) {
        case '\\': c = '\\'; break;
        case '"': c = '"'; break;
        case 'x': {
          if (i + 2 >= quoted.size()) return false;
          const int high = HexDigit(quoted[i + 1]);
          const int low = HexDigit(quoted[i + 2]);
          if (high < 0 || low < 0) return false;
          // For \x0A, high is 0 and low is 10, which gives byte 10, a newline.
          c = static_cast<char>(high * 16 + low);
          i += 2;
          break;
        }
        default:
          return false;
      }
    }
    text += c;
    // The limit counts decoded bytes, so a text of exactly kMaxTextLength control characters still
    // reads back although it takes four times that in the file.
    if (text.size() > TSettingsFile::kMaxTextLength) return false;
  }
  return true;
}

// The inverse of UnquoteText. Control characters must be escaped because Parse splits the file at
// '\n' before it looks at quotes; a raw newline in a text would cut its line in two and make the
// file count as damaged.
std::string QuoteText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      quoted += '\\';
      quoted += c;
    } else if (IsControl(byte)) {
      quoted += "\\x";
      // Two digits are written in every case, as UnquoteText expects: a tab (9) becomes \x09. The
      // unsigned byte keeps both table indexes within 0 to 15.
      quoted += kHex[byte >> 4];
      quoted += kHex[byte & 15];
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// Creates the folder (0700) and an empty file (0600) when missing, so that the replacing
// write keeps these permissions.
bool PrepareFile(const std::filesystem::path& file) {
  std::error_code ec;
  const std::filesystem::path folder = file.parent_path();
  // Only a folder made here gets its mode set; one that already exists keeps the permissions the
  // user gave it.
  if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    if (ec) return false;
    ::chmod(folder.c_str(), 0700);
  }
  // O_EXCL makes the call fail when the name exists, so an existing file keeps its content and
  // mode.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) ::close(fd);
  return true;
}

// Holds an exclusive lock on the lock file beside the settings file for its lifetime.
class TFileLock {
 public:
  explicit TFileLock(const std::filesystem::path& file) {
    // The lock has a file of its own, ".Kestrava.ini.lock" for "Kestrava.ini". Save replaces the
    // settings file by a rename, so a lock on that file would stay with the old one while another
    // process locked the new.
    const std::filesystem::path lock = file.parent_path() / ("." + file.filename().string() + ".lock");
    fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // Blocks until the other holder is done.
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~TFileLock() {
    // Closing the descriptor releases the flock; the lock file itself stays for the next user.
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time and end the lock early.
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

 private:
  int fd_ = -1;
};

// Reads the whole file into text: Read (also for no file), Damaged when it is larger than the
// settings may be, Unreadable when it cannot be read, with error set to the system's error
// number of the call that failed (0 for a file that is not a regular file).
TSettingsFileState ReadSettingsText(const std::filesystem::path& file, std::string& text, int& error) {
  text.clear();
  error = 0;
  // With O_NONBLOCK, opening a FIFO under this name returns at once instead of waiting for a
  // writer; the S_ISREG test then turns it away.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return TSettingsFileState::Read;
    error = errno;
    return TSettingsFileState::Unreadable;
  }
  TSettingsFileState state = TSettingsFileState::Read;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = errno;
    state = TSettingsFileState::Unreadable;
  } else if (!S_ISREG(st.st_mode)) {
    state = TSettingsFileState::Unreadable;
  } else {
    // Read to its end, but not beyond one block past the limit: a larger file is damaged.
    char buffer[64 * 1024];
    while (state == TSettingsFileState::Read) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got == 0) break;
      if (got < 0) {
        // An interrupted read leaves state at Read, so the loop tries again; any other error
        // changes state and so ends the loop.
        if (errno != EINTR) {
          error = errno;
          state = TSettingsFileState::Unreadable;
        }
        continue;
      }
      text.append(buffer, static_cast<size_t>(got));
      // A file of exactly kMaxFileSize bytes (1048576) passes; one byte more is damaged.
      if (text.size() > TSettingsFile::kMaxFileSize) state = TSettingsFileState::Damaged;
    }
  }
  ::close(fd);
  // Callers never get the part that was read before a failure.
  if (state != TSettingsFileState::Read) text.clear();
  return state;
}

// Renames the damaged file to the first free name of "<name>.bad", "<name>.2.bad" ...; the
// new name, or empty when none could be given. A name in use is never replaced.
std::filesystem::path KeepAside(const std::filesystem::path& file) {
  for (int n = 1; n <= TSettingsFile::kMaxKeptFiles; ++n) {
    std::filesystem::path kept = file;
    // For "Kestrava.ini" the names are "Kestrava.ini.bad", "Kestrava.ini.2.bad",
    // "Kestrava.ini.3.bad" and so on.
    kept += n == 1 ? std::string(".bad") : "." + std::to_string(n) + ".bad";
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0) return kept;
    if (errno == EINVAL || errno == ENOSYS) {
      // A file system (NFS) or kernel without that rename: a new link cannot replace a name
      // either.
      if (::link(file.c_str(), kept.c_str()) == 0) {
        // The file has both names until this unlink. If the old name cannot be removed, the new
        // one is taken back, so the result is either a full move or none.
        if (::unlink(file.c_str()) == 0) return kept;
        ::unlink(kept.c_str());
        return {};
      }
    }
    // errno comes from the link when that was tried, otherwise from the rename. Only a name in use
    // is worth another number; other errors would not go away with the next name.
    if (errno != EEXIST) return {};
  }
  return {};
}

}  // namespace

// --- TSettingsKey ---

bool TSettingsKey::ValidName(std::string_view name) {
  // Used for value names and for key paths alike, which is why brackets are refused too: they
  // delimit the section line.
  if (name.empty() || name.size() > kMaxNameLength) return false;
  // Parse trims names, so a blank at either end would be lost and the value would come back under
  // another name.
  if (name.front() == ' ' || name.back() == ' ') return false;
  for (const char c : name) {
    if (c == '=' || c == '[' || c == ']' || IsControl(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The pointer goes into Values and holds only until the next Put or DeleteValue.
const TSettingsKey::TValue* TSettingsKey::Find(std::string_view name) const {
  for (const auto& [n, v] : Values) {
    if (n == name) return &v;
  }
  return nullptr;
}

// Replaces the kind along with the content, so writing an integer over a text changes the type;
// the value keeps its place in the file.
void TSettingsKey::Put(std::string_view name, TValue value) {
  for (auto& [n, v] : Values) {
    if (n == name) {
      v = std::move(value);
      return;
    }
  }
  Values.emplace_back(std::string(name), std::move(value));
}

// value is assigned only on Ok, so a caller can preset a default and keep it when the value is
// missing or of the other type. The other readers do the same.
TSettingRead TSettingsKey::ReadString(std::string_view name, std::string& value) const {
  const TValue* v = Find(name);
  if (v == nullptr) return TSettingRead::Missing;
  if (v->Kind != TKind::Text) return TSettingRead::WrongType;
  value = v->Text;
  return TSettingRead::Ok;
}

TSettingRead TSettingsKey::ReadInteger(std::string_view name, int32_t& value) const {
  const TValue* v = Find(name);
  if (v == nullptr) return TSettingRead::Missing;
  if (v->Kind != TKind::Integer) return TSettingRead::WrongType;
  value = v->Number;
  return TSettingRead::Ok;
}

TSettingRead TSettingsKey::ReadBool(std::string_view name, bool& value) const {
  int32_t number = 0;
  const TSettingRead result = ReadInteger(name, number);
  if (result == TSettingRead::Ok) value = number != 0;
  return result;
}

void TSettingsKey::WriteString(std::string_view name, std::string_view value) {
  if (!ValidName(name) || value.size() > TSettingsFile::kMaxTextLength) return;
  Put(name, TValue{TKind::Text, std::string(value), 0});
}

void TSettingsKey::WriteInteger(std::string_view name, int32_t value) {
  if (!ValidName(name)) return;
  Put(name, TValue{TKind::Integer, {}, value});
}

void TSettingsKey::DeleteValue(std::string_view name) {
  std::erase_if(Values, [&](const auto& entry) { return entry.first == name; });
}

bool TSettingsKey::ValueExists(std::string_view name) const { return Find(name) != nullptr; }

// --- TSettingsFile ---

TSettingsFile::TSettingsFile(std::filesystem::path file) : File(std::move(file)) {}

std::filesystem::path TSettingsFile::DefaultPath() {
  std::filesystem::path config;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as the XDG specification asks.
  if (xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else {
    const char* home = std::getenv("HOME");
    config = std::filesystem::path(home != nullptr ? home : "") / ".config";
  }
  return config / "Orlenby" / "Kestrava.ini";
}

std::filesystem::path TSettingsFile::SystemPath() {
  const char* dirs = std::getenv("XDG_CONFIG_DIRS");
  std::string_view list = dirs != nullptr && dirs[0] != '\0' ? dirs : "/etc/xdg";
  while (!list.empty()) {
    // Without a further colon find gives npos, cut here to the list's length. For "/a:/b" the
    // first round takes "/a" and leaves "/b", the second takes "/b" and leaves nothing.
    const size_t colon = std::min(list.find(':'), list.size());
    const std::filesystem::path folder(list.substr(0, colon));
    list.remove_prefix(std::min(colon + 1, list.size()));
    std::error_code ec;
    if (folder.is_absolute() && std::filesystem::is_regular_file(folder / "Orlenby" / "Kestrava.ini", ec))
      return folder / "Orlenby" / "Kestrava.ini";
  }
  return {};
}

bool TSettingsFile::Parse(std::string_view text) {
  // An integer after "int:" that fits 32 bits, or a quoted text; nothing else is a value.
  const auto parseValue = [](std::string_view raw) -> std::optional<TSettingsKey::TValue> {
    TSettingsKey::TValue value;
    if (raw.starts_with(kIntegerPrefix)) {
      const std::string_view digits = raw.substr(kIntegerPrefix.size());
      const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value.Number);
      // from_chars stops at the first character that is no digit, so the end is compared as well:
      // "int:12x" fails here, and "int:3000000000" fails with an out-of-range error.
      if (ec != std::errc() || ptr != digits.data() + digits.size() || digits.empty()) return std::nullopt;
      value.Kind = TSettingsKey::TKind::Integer;
      return value;
    }
    if (!UnquoteText(raw, value.Text)) return std::nullopt;
    return value;
  };
  Keys.clear();
  bool whole = true;
  // Stays valid while sections are added, since a std::map does not move its elements.
  TSettingsKey* key = nullptr;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      // Cleared before the name is checked, so the lines below a broken section heading are
      // refused rather than put into the key before it.
      key = nullptr;
      const std::string_view path = line.back() == ']' ? Trim(line.substr(1, line.size() - 2)) : std::string_view();
      if (TSettingsKey::ValidName(path)) {
        // A section that appears twice continues the same key, and a repeated name takes the later
        // value.
        key = &Keys[std::string(path)];
      } else {
        whole = false;
      }
      continue;
    }
    // Splits at the first '='. Names cannot hold one, while a quoted text may.
    const size_t equals = line.find('=');
    const std::string_view name = Trim(line.substr(0, equals));
    std::optional<TSettingsKey::TValue> value;
    if (key != nullptr && equals != std::string_view::npos && TSettingsKey::ValidName(name))
      value = parseValue(Trim(line.substr(equals + 1)));
    if (value) {
      key->Put(name, std::move(*value));
    } else {
      whole = false;
    }
  }
  return whole;
}

// Sections come out sorted by path, values in the order of Values. Comment lines of the file are
// not kept in memory, so a Save drops them.
std::string TSettingsFile::Serialize() const {
  std::string text(kFileHeader);
  for (const auto& [path, key] : Keys) {
    text += "\n[" + path + "]\n";
    for (const auto& [name, value] : key.Values) {
      switch (value.Kind) {
        case TSettingsKey::TKind::Text:
          text += name + "=" + QuoteText(value.Text) + "\n";
          break;
        case TSettingsKey::TKind::Integer:
          text += name + "=" + std::string(kIntegerPrefix) + std::to_string(value.Number) + "\n";
          break;
      }
    }
  }
  return text;
}

TSettingsFileState TSettingsFile::Load() {
  Keys.clear();
  std::string text;
  const TSettingsFileState state = ReadSettingsText(File, text, ReadError);
  if (state != TSettingsFileState::Read) return state;
  if (!Parse(text)) {
    // Parse keeps the lines it could read; they are discarded here so that a damaged file does not
    // yield half of the settings.
    Keys.clear();
    return TSettingsFileState::Damaged;
  }
  return state;
}

// The pointer belongs to this object and ends with the next Load, Parse or Update, which clear the
// keys. Inside Update, the change has to open its key anew.
TSettingsKey* TSettingsFile::OpenKey(std::string_view path, bool create) {
  const auto it = Keys.find(path);
  if (it != Keys.end()) return &it->second;
  if (!create || !TSettingsKey::ValidName(path)) return nullptr;
  return &Keys[std::string(path)];
}

const TSettingsKey* TSettingsFile::FindKey(std::string_view path) const {
  const auto it = Keys.find(path);
  return it == Keys.end() ? nullptr : &it->second;
}

bool TSettingsFile::Save() const {
  const std::string text = Serialize();
  // A file the next Load would refuse is not written.
  if (text.size() > kMaxFileSize || !PrepareFile(File)) return false;
  try {
    return IEWriteFileReplacing(File.string(), [&](TStream& stream) {
      stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
      return true;
    });
  } catch (const EStreamError&) {
    return false;
  }
}

bool TSettingsFile::Update(const std::function<bool(TSettingsFile&)>& change) {
  // The change runs even when the file cannot be written, so that reading still happens.
  const bool prepared = PrepareFile(File);
  // Held until return, so that Load, change and Save are one step for other processes that use
  // Update. The change must not call Update on the same file: flock would wait for the lock held
  // here.
  TFileLock lock(File);
  LastProblem = {Load(), {}, 0};
  if (LastProblem.State == TSettingsFileState::Unreadable) LastProblem.Error = ReadError;
  // Happens before the change runs, so the damaged file is moved even when the change then returns
  // false.
  if (LastProblem.State == TSettingsFileState::Damaged) LastProblem.KeptAs = KeepAside(File);
  const bool writable = LastProblem.State == TSettingsFileState::Read || !LastProblem.KeptAs.empty();
  // The change sees no keys after a damaged or unreadable file, and what it sets then lives in
  // memory only unless the file could be written.
  if (!change(*this)) return false;
  return writable && prepared && Save();
}
