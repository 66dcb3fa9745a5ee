// Regular files opened without following links or waiting on FIFOs (see regular_file.h).
#include "app/model/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/tstream.h"

std::unique_ptr<TSourceFileStream> OpenRegularFile(const std::string& name, TFileIdentity* identity) {
  // Non-blocking, so that a FIFO planted under the name cannot hold the open; the flag is
  // dropped again once the file is known to be a regular one.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
    ::close(fd);
    return nullptr;
  }
  if (identity != nullptr) *identity = TFileIdentity{info.st_dev, info.st_ino};
  return std::make_unique<TSourceFileStream>(fd, name);
}

bool ReadRegularFile(const std::string& name, int64_t maxBytes, std::string& bytes) {
  const std::unique_ptr<THandleStream> file = OpenRegularFile(name);
  if (file == nullptr) return false;
  const int64_t size = file->Size();
  if (size < 0 || size > maxBytes) return false;
  std::string read(static_cast<size_t>(size), '\0');
  if (size > 0 && file->Read(read.data(), size) != size) return false;
  bytes = std::move(read);
  return true;
}

std::string ReopenName(const THandleStream& file, const std::string& fallback) {
  const std::string name = "/proc/self/fd/" + std::to_string(file.Handle());
  return ::access(name.c_str(), R_OK) == 0 ? name : fallback;
}

bool IdentityOfName(const std::string& name, TFileIdentity& identity, bool& isLink) {
  struct stat info {};
  if (::lstat(name.c_str(), &info) != 0) return false;
  identity = TFileIdentity{info.st_dev, info.st_ino};
  isLink = S_ISLNK(info.st_mode);
  return true;
}
