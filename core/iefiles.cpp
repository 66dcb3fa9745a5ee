// File helpers over POSIX calls.
#include "core/iefiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace {

// Highest value of the sharing field (bits 4-7) that names a sharing mode.
constexpr int kMaxShareMode = 4;

// Both separators are single ASCII bytes, so the byte search cannot land inside a multi-byte UTF-8
// character. The result is npos when the name has no folder part.
size_t LastSeparator(const std::string& name) { return name.find_last_of("/\\"); }

}  // namespace

int IEFileCreateW(const std::string& name) {
  return ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

int IEFileOpenW(const std::string& name, uint16_t mode) {
  const int access = mode & 0x03;
  const int share = (mode >> 4) & 0x0F;
  // The creation mode fmCreate (0xFFFF) decodes to access 3 and sharing 15, so it is refused here;
  // creating goes through IEFileCreateW.
  if (access == 3 || share > kMaxShareMode) {
    errno = EINVAL;
    return -1;
  }
  const int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
  const int fd = ::open(name.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  // A read-only open succeeds on a directory too, so the type has to be checked on the open
  // descriptor.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    // The error is saved first because close may overwrite errno.
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

bool IEFileExists(const std::string& name) {
  struct stat st {};
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IEDirectoryExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IEForceDirectories(const std::string& path) {
  if (path.empty()) throw std::runtime_error("Cannot Create Directory");
  std::string dir = path;
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (IEDirectoryExists(dir)) return true;
  const size_t cut = dir.find_last_of('/');
  // Parents are made before the child. The recursion ends at an existing folder, at a name without
  // "/" or at the root, where cut is 0.
  if (cut != std::string::npos && cut > 0) IEForceDirectories(dir.substr(0, cut));
  ::mkdir(dir.c_str(), 0777);
  // The result of mkdir is not needed: a folder that another process made in the meantime also
  // counts as success.
  return IEDirectoryExists(dir);
}

uint64_t IEGetFileSize(const std::string& name) {
  struct stat st {};
  if (name.empty() || ::stat(name.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return kIEInvalidFileSize;
  return static_cast<uint64_t>(st.st_size);
}

std::string IEExtractFilePathW(const std::string& name) {
  const size_t cut = LastSeparator(name);
  return cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
}

std::string IEExtractFileNameW(const std::string& name) {
  const size_t cut = LastSeparator(name);
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

std::string IEExtractFileExtLower(const std::string& name, bool keepDot) {
  const size_t dot = name.find_last_of('.');
  const size_t cut = LastSeparator(name);
  // A dot before the last separator belongs to a folder: "a.b/c" has its dot at 1 and its
  // separator at 3, so the extension is empty.
  if (dot == std::string::npos || (cut != std::string::npos && dot < cut)) return {};
  std::string ext = name.substr(keepDot ? dot : dot + 1);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}
