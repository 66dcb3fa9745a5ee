// Temporary folder setting and temporary file creation.
#include "core/ietempfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

std::string SystemTempDir() {
  const char* env = std::getenv("TMPDIR");
  if (env != nullptr && env[0] == '/') return env;
  return "/tmp";
}

std::string PrivateFolder() {
  static const std::string folder = [] {
    std::string pattern = WithSlash(SystemTempDir()) + "kestrava-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) return WithSlash(SystemTempDir());
    std::string made(buffer.data());
    static std::string toRemove = made;
    // Files still in the folder at exit were left on purpose; only an empty folder goes.
    std::atexit([] { ::rmdir(toRemove.c_str()); });
    return WithSlash(made);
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
