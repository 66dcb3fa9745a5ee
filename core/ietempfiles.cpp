// Temporary folder setting and temporary file creation.
#include "core/ietempfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <vector>

namespace {

// Names tried before giving up; a clash is already unlikely with 2^31 names to draw from.
constexpr int kMaxNameAttempts = 1000;
// Largest number drawn for a name: 2^31 - 2.
constexpr uint32_t kMaxNameNumber = 0x7FFFFFFE;

std::mutex& SettingMutex() {
  static std::mutex m;
  return m;
}

std::string& Setting() {
  static std::string folder;
  return folder;
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// Name of a private folder: the prefix, the process id, "-" and mkdtemp's six characters.
constexpr const char* kPrivatePrefix = "kestrava-";

// The folders a private folder may go to, in order of preference.
std::vector<std::string> TempRoots() {
  std::vector<std::string> roots;
  const char* env = std::getenv("TMPDIR");
  if (env != nullptr && env[0] == '/') roots.emplace_back(env);
  roots.emplace_back("/tmp");
  roots.emplace_back("/var/tmp");
  return roots;
}

// The process id in a private folder's name, or -1 when the name is not one.
int64_t PidOfPrivateFolder(const std::string& name) {
  const std::string prefix = kPrivatePrefix;
  if (name.rfind(prefix, 0) != 0) return -1;
  const size_t dash = name.find('-', prefix.size());
  if (dash == std::string::npos || dash == prefix.size() || name.size() - dash != 7) return -1;
  const std::string digits = name.substr(prefix.size(), dash - prefix.size());
  if (digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoll(digits);
}

// Deletes the folder when it holds nothing but plain files, none of them a backup copy.
bool RemoveStaleFolder(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  std::vector<std::string> files;
  bool removable = true;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    const std::string path = folder + "/" + name;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        (name.size() >= 4 && name.compare(name.size() - 4, 4, ".bak") == 0)) {
      removable = false;
      break;
    }
    files.push_back(path);
  }
  ::closedir(dir);
  if (!removable) return false;
  for (const std::string& file : files) ::unlink(file.c_str());
  return ::rmdir(folder.c_str()) == 0;
}

std::string PrivateFolder() {
  static const std::string folder = [] {
    for (const std::string& root : TempRoots()) IERemoveStaleTempFolders(root);
    const std::string made = IECreatePrivateTempFolder();
    if (made.empty()) return WithSlash(TempRoots().front());
    static std::string toRemove = made;
    // Files still in the folder at exit were left on purpose; only an empty folder goes.
    std::atexit([] { ::rmdir(toRemove.c_str()); });
    return made;
  }();
  return folder;
}

std::string RandomName(const std::string& prefix, const std::string& folder) {
  static std::mutex m;
  static std::mt19937 engine{std::random_device{}()};
  std::uniform_int_distribution<uint32_t> draw(0, kMaxNameNumber);
  uint32_t number;
  {
    std::lock_guard lock(m);
    number = draw(engine);
  }
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", number);
  return folder + prefix + "-" + hex + ".tmp";
}

bool NameTaken(const std::string& name) {
  struct stat st {};
  return ::lstat(name.c_str(), &st) == 0;
}

}  // namespace

bool IEProcessAlive(int64_t pid) {
  if (pid <= 0 || pid > INT32_MAX) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string IECreatePrivateTempFolder() {
  for (const std::string& root : TempRoots()) {
    std::string pattern = WithSlash(root) + kPrivatePrefix + std::to_string(::getpid()) + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) != nullptr) return WithSlash(buffer.data());
  }
  return {};
}

int32_t IERemoveStaleTempFolders(const std::string& root) {
  DIR* dir = ::opendir(root.c_str());
  if (dir == nullptr) return 0;
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(dir)) {
    const int64_t pid = PidOfPrivateFolder(entry->d_name);
    if (pid < 0 || IEProcessAlive(pid)) continue;
    const std::string path = WithSlash(root) + entry->d_name;
    struct stat st {};
    // Only this user's own folders, never one reached through a link.
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) stale.push_back(path);
  }
  ::closedir(dir);
  int32_t removed = 0;
  for (const std::string& folder : stale) removed += RemoveStaleFolder(folder) ? 1 : 0;
  return removed;
}

std::string IETempFolder() {
  std::lock_guard lock(SettingMutex());
  return Setting();
}

void IESetTempFolder(const std::string& folder) {
  std::lock_guard lock(SettingMutex());
  Setting() = folder;
}

std::string IETempPath() {
  const std::string setting = IETempFolder();
  return setting.empty() ? PrivateFolder() : WithSlash(setting);
}

std::string IEMakeTempFileName(const std::string& prefix, const std::string& folder) {
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    std::string name = RandomName(prefix, folder);
    if (!NameTaken(name)) return name;
  }
  return {};
}

std::string IECreateTempFile(const std::string& prefix, const std::string& folder,
                             const std::string& extension) {
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    std::string name = RandomName(prefix, folder);
    if (!extension.empty()) name += "." + extension;
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) return {};
  }
  return {};
}

std::string IEGetTempFileName(const std::string& extension) {
  return IECreateTempFile("ietemp", IETempPath(), extension);
}
