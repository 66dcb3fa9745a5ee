// Safe replacement of a document file (see iefilereplace.h).
#include "io/iefilereplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/tstream.h"

namespace {

// Random names tried for the new file before giving up (a clash is already unlikely).
constexpr int kNameAttempts = 64;

// The file a rename must replace: the file at the end of a chain of symbolic links (or the
// one a dangling link names), else the name itself.
std::filesystem::path ReplacedPath(const std::string& fileName) {
  std::error_code ec;
  const std::filesystem::path path(fileName);
  if (std::filesystem::is_symlink(path, ec)) {
    const std::filesystem::path resolved = std::filesystem::canonical(path, ec);
    if (!ec) return resolved;
    const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
    if (!ec) return target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

std::string RandomSuffix() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
  return text;
}

// Creates the new file exclusively; returns its descriptor, or -1 with errno set.
int CreateSibling(const std::filesystem::path& target, std::string& name) {
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  const mode_t mode = exists ? (st.st_mode & 07777) : 0666;
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    name = (folder / ("." + target.filename().string() + "." + RandomSuffix() + ".tmp")).string();
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) {
      // The umask must not narrow the permissions an existing document had.
      if (exists) ::fchmod(fd, mode);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

std::string SystemMessage(int error) { return std::strerror(error); }

}  // namespace

bool IEWriteFileReplacing(const std::string& fileName, const std::function<bool(TStream&)>& write) {
  const std::filesystem::path target = ReplacedPath(fileName);
  std::string tempName;
  const int fd = CreateSibling(target, tempName);
  if (fd < 0)
    throw EFCreateError("Cannot create file \"" + fileName + "\". " + SystemMessage(errno));

  bool written = false;
  try {
    THandleStream stream(fd, true);
    written = write(stream);
    if (written && ::fsync(fd) != 0)
      throw EWriteError("Cannot write file \"" + fileName + "\". " + SystemMessage(errno));
  } catch (...) {
    ::unlink(tempName.c_str());
    throw;
  }
  if (!written) {
    ::unlink(tempName.c_str());
    return false;
  }
  if (::rename(tempName.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(tempName.c_str());
    throw EWriteError("Cannot write file \"" + fileName + "\". " + SystemMessage(error));
  }
  return true;
}
