// Safe replacement of a document file (see iefilereplace.h).
#include "io/iefilereplace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "core/ietempfiles.h"
#include "platform/tstream.h"

namespace fs = std::filesystem;

namespace {

// Random names tried for a helper file before giving up (a clash is already unlikely).
constexpr int kNameAttempts = 64;
// Longest chain of symbolic links followed, as the kernel allows.
constexpr int kMaxLinks = 40;
// Contents are copied between files through a block of this size.
constexpr size_t kCopyBlock = size_t(1) << 20;
// What helper files are called after ".<name>.": the marker, then "<pid>-<hex>" and a suffix.
constexpr const char* kHelperMarker = "kestrava-";
constexpr const char* kNewSuffix = ".tmp";
constexpr const char* kBackupSuffix = ".bak";

std::string SystemMessage(int error) { return std::strerror(error); }

// The system's error number of the first file write that failed on this thread since it was
// last taken (IETakeFileWriteError).
thread_local int FirstWriteError = 0;

void NoteWriteError(int error) {
  if (FirstWriteError == 0) FirstWriteError = error;
}

// error: the system's error number of the failure, noted for IETakeFileWriteError; 0 when the
// words say why.
[[noreturn]] void FailCreate(const std::string& fileName, const std::string& why, int error = 0) {
  NoteWriteError(error);
  throw EFCreateError("Cannot create file \"" + fileName + "\". " + why);
}

[[noreturn]] void FailWrite(const std::string& fileName, const std::string& why, int error = 0) {
  NoteWriteError(error);
  throw EWriteError("Cannot write file \"" + fileName + "\". " + why);
}

// The stream a writer is given over a new file: the file's own, noting the system's reason for
// a write that falls short (a full disk, a file-size limit), which writers do not pass on.
class TNotingStream final : public TStream {
 public:
  explicit TNotingStream(THandleStream& file) : File(file) {}
  int64_t Read(void* buffer, int64_t count) override { return File.Read(buffer, count); }
  int64_t Write(const void* buffer, int64_t count) override {
    errno = 0;
    const int64_t written = File.Write(buffer, count);
    if (written < count) NoteWriteError(errno);
    return written;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return File.Seek(offset, origin); }
  int64_t Size() override { return File.Size(); }
  void SetSize(int64_t newSize) override { File.SetSize(newSize); }

 private:
  THandleStream& File;
};

fs::path FolderOf(const fs::path& file) { return file.has_parent_path() ? file.parent_path() : fs::path("."); }

// The file the name stands for: the end of its chain of symbolic links (for a dangling chain,
// the name its last link gives), or the name itself.
fs::path ResolveLinks(const std::string& fileName) {
  fs::path path(fileName);
  for (int links = 0;; ++links) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    if (links == kMaxLinks) FailCreate(fileName, SystemMessage(ELOOP));
    const fs::path folder = FolderOf(path);
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0) FailCreate(fileName, SystemMessage(errno), errno);
    const bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
    if (shared && link.st_uid != ::geteuid() && link.st_uid != dir.st_uid) {
      FailCreate(fileName, "The symbolic link \"" + path.string() +
                               "\" belongs to another user in a folder everyone may write; it is not followed.");
    }
    std::error_code ec;
    const fs::path target = fs::read_symlink(path, ec);
    if (ec) FailCreate(fileName, ec.message());
    path = target.is_absolute() ? target : folder / target;
  }
}

std::string RandomHex() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
  return text;
}

// The start of every helper file name of the document.
// Appended in place: GCC 12 warns falsely (-Wrestrict) on a literal added to a temporary string.
std::string HelperPrefix(const fs::path& target) {
  std::string prefix = ".";
  prefix += target.filename().string();
  prefix += '.';
  prefix += kHelperMarker;
  return prefix;
}

// Deletes the new-contents files that saves of this document by processes now gone left in
// the folder (only plain files of this user).
// The names in a folder (none when it cannot be read).
std::vector<std::string> FolderNames(const fs::path& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  return names;
}

// The same among the names of the folder's entries given.
void RemoveStaleHelpersAmong(const fs::path& folder, const fs::path& target, const std::vector<std::string>& names) {
  const std::string prefix = HelperPrefix(target);
  const std::string suffix = kNewSuffix;
  std::vector<fs::path> stale;
  for (const std::string& name : names) {
    if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    const std::string rest = name.substr(prefix.size());
    const size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || rest.substr(0, dash).find_first_not_of("0123456789") != std::string::npos ||
        dash > 10 || IEProcessAlive(std::stoll(rest.substr(0, dash)))) {
      continue;
    }
    struct stat st {};
    const fs::path path = folder / name;
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) stale.push_back(path);
  }
  for (const fs::path& path : stale) ::unlink(path.c_str());
}

void RemoveStaleHelpers(const fs::path& folder, const fs::path& target) {
  RemoveStaleHelpersAmong(folder, target, FolderNames(folder));
}

// A helper file, created exclusively in folder; its descriptor, or -1 with errno set.
int CreateHelper(const fs::path& folder, const fs::path& target, const char* suffix, mode_t mode, std::string& name) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    name = (folder / (HelperPrefix(target) + std::to_string(::getpid()) + "-" + RandomHex() + suffix)).string();
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// The new file gets the document's owner and group where the user may give them (a user may
// give a group of their own), then its permission bits, which a change of owner can clear.
void TakeOwnerAndMode(int fd, const struct stat& document) {
  if (::fchown(fd, document.st_uid, document.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), document.st_gid) != 0) {
    // Neither could be given: the file stays the user's, as any new file would.
  }
  ::fchmod(fd, document.st_mode & 07777);
}

// Copies the whole of in over out from its start and cuts out to that size; false with errno.
bool CopyContents(int in, int out) {
  std::vector<uint8_t> block(kCopyBlock);
  off_t at = 0;
  for (;;) {
    const ssize_t got = ::pread(in, block.data(), block.size(), at);
    if (got < 0) return false;
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::pwrite(out, block.data() + done, size_t(got - done), at + done);
      if (put < 0) return false;
      done += put;
    }
    at += got;
  }
  return ::ftruncate(out, at) == 0 && ::fsync(out) == 0;
}

// Flushes the folder's entries, so that a rename in it survives a crash. Best effort: the
// document is already in place when this runs.
void FlushFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Deletes a file when it goes out of scope, unless kept.
class HelperFile {
 public:
  HelperFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~HelperFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!keep_) ::unlink(name_.c_str());
  }
  HelperFile(const HelperFile&) = delete;
  HelperFile& operator=(const HelperFile&) = delete;
  int Fd() const { return fd_; }
  const std::string& Name() const { return name_; }
  void Keep() { keep_ = true; }

 private:
  int fd_;
  std::string name_;
  bool keep_ = false;
};

// Copies the new contents over the document in place, after a backup copy of it in folder.
void WriteInPlace(const std::string& fileName, const fs::path& target, const fs::path& folder, int contents) {
  std::string backupName;
  const int backupFd = CreateHelper(folder, target, kBackupSuffix, 0600, backupName);
  if (backupFd < 0) FailCreate(fileName, "No backup copy can be made: " + SystemMessage(errno), errno);
  HelperFile backup(backupFd, backupName);
  const int document = ::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (document < 0) FailCreate(fileName, SystemMessage(errno), errno);
  THandleStream closer(document, true);
  if (!CopyContents(document, backup.Fd())) FailWrite(fileName, "No backup copy can be made: " + SystemMessage(errno), errno);
  if (CopyContents(contents, document)) return;
  const int error = errno;
  if (CopyContents(backup.Fd(), document)) FailWrite(fileName, SystemMessage(error) + ". The file was left as it was.", error);
  backup.Keep();
  FailWrite(fileName, SystemMessage(error) + ". A copy of the file as it was is kept in \"" + backup.Name() + "\".");
}

// IEWriteFileReplacing and IEWriteFileReplacingByName: write gets the new file's stream and name.
bool WriteFileReplacing(const std::string& fileName,
                        const std::function<bool(TStream& stream, const std::string& newName)>& write) {
  const fs::path target = ResolveLinks(fileName);
  const fs::path folder = FolderOf(target);
  struct stat document {};
  const bool exists = ::stat(target.c_str(), &document) == 0;
  const bool folderWritable = ::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0;
  // Several names for one file, or a folder where no new file can be made: written in place.
  const bool inPlace = exists && (document.st_nlink > 1 || !folderWritable);
  if (folderWritable) RemoveStaleHelpers(folder, target);
  const fs::path helperFolder = inPlace && !folderWritable ? fs::path(IETempPath()) : folder;

  std::string newName;
  const int fd = CreateHelper(helperFolder, target, kNewSuffix, exists ? (document.st_mode & 07777) : 0666, newName);
  if (fd < 0) FailCreate(fileName, SystemMessage(errno), errno);
  // The stream owns the descriptor from here; the helper only deletes the file.
  HelperFile contents(-1, newName);
  THandleStream file(fd, true);
  TNotingStream stream(file);
  // The umask must not narrow the permissions an existing document had.
  if (exists) TakeOwnerAndMode(fd, document);
  if (!write(stream, newName)) return false;
  if (::fsync(fd) != 0) FailWrite(fileName, SystemMessage(errno), errno);
  if (inPlace) {
    WriteInPlace(fileName, target, helperFolder, fd);
    return true;
  }
  if (::rename(newName.c_str(), target.c_str()) != 0) FailWrite(fileName, SystemMessage(errno), errno);
  contents.Keep();  // it is the document now
  FlushFolder(folder);
  return true;
}

}  // namespace

int IETakeFileWriteError() { return std::exchange(FirstWriteError, 0); }

bool IEWriteFileReplacing(const std::string& fileName, const std::function<bool(TStream&)>& write) {
  return WriteFileReplacing(fileName, [&](TStream& stream, const std::string&) { return write(stream); });
}

bool IEWriteFileReplacingByName(const std::string& fileName,
                                const std::function<bool(const std::string& newName, TStream& written)>& write) {
  return WriteFileReplacing(fileName, [&](TStream& stream, const std::string& newName) { return write(newName, stream); });
}

bool TIEFileReplaceBatch::Write(const std::string& fileName, const std::function<bool(TStream&)>& write) {
  const fs::path target = ResolveLinks(fileName);
  const fs::path folder = FolderOf(target);
  struct stat document {};
  const bool exists = ::stat(target.c_str(), &document) == 0;
  const bool folderWritable = ::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0;
  if (exists && (document.st_nlink > 1 || !folderWritable)) return IEWriteFileReplacing(fileName, write);
  // The folder is listed once for the whole batch (helpers of gone processes do not come back).
  auto listed = Listings.find(folder.string());
  if (listed == Listings.end()) listed = Listings.emplace(folder.string(), FolderNames(folder)).first;
  RemoveStaleHelpersAmong(folder, target, listed->second);
  std::string newName;
  const int fd = CreateHelper(folder, target, kNewSuffix, exists ? (document.st_mode & 07777) : 0666, newName);
  if (fd < 0) FailCreate(fileName, SystemMessage(errno), errno);
  HelperFile contents(-1, newName);
  {
    THandleStream file(fd, true);
    TNotingStream stream(file);
    if (exists) TakeOwnerAndMode(fd, document);
    if (!write(stream)) return false;
    // The contents start on their way to the disk now; Commit waits for them.
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  }
  Pending.push_back({fileName, target.string(), newName});
  contents.Keep();  // the batch deletes it from here
  return true;
}

std::vector<std::string> TIEFileReplaceBatch::Commit() {
  std::vector<std::string> failed;
  std::set<std::string> folders;
  // Each file is flushed before it takes its name. Its contents are mostly on the disk already,
  // and one flush commits the records of many files at once, so the flushes after the first
  // seldom wait.
  for (const TPending& file : Pending) {
    const int fd = ::open(file.Helper.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    const bool flushed = fd >= 0 && ::fsync(fd) == 0;
    if (!flushed) NoteWriteError(errno);
    if (fd >= 0) ::close(fd);
    if (!flushed || ::rename(file.Helper.c_str(), file.Target.c_str()) != 0) {
      if (flushed) NoteWriteError(errno);
      ::unlink(file.Helper.c_str());
      failed.push_back(file.FileName);
    } else {
      folders.insert(FolderOf(file.Target).string());
    }
  }
  Pending.clear();
  Listings.clear();
  for (const std::string& folder : folders) FlushFolder(folder);
  return failed;
}

TIEFileReplaceBatch::~TIEFileReplaceBatch() {
  for (const TPending& file : Pending) ::unlink(file.Helper.c_str());
}
