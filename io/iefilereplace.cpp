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
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "core/iereason.h"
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

// The folder a file is written into, as the user knows it: a whole path.
std::string FolderOfFile(const fs::path& file) {
  std::error_code ec;
  const fs::path whole = fs::absolute(file, ec);
  return (ec ? file : whole).parent_path().string();
}

// A write into folder that the system refused with error.
TIEReason SystemRefusal(int error, const std::string& folder) {
  return IEFileNotWritten(error, folder);
}

void NoteFailure(TIEReason reason) { IENoteFileWriteFailure(std::move(reason)); }

// error: the system's error number of the failure in folder; 0 when the words alone say why.
void NoteWriteError(int error, const std::string& folder) {
  if (error != 0) NoteFailure(SystemRefusal(error, folder));
}

// What came of a file written in place (kind), caused by the system's refusal of a write.
TIEReason Consequence(TIEReasonKind kind, TIEReason cause, std::string subject, std::string text) {
  TIEReason reason{kind, {}, std::move(subject), std::move(text), nullptr, 0};
  reason.Cause = std::make_shared<const TIEReason>(std::move(cause));
  return reason;
}

// error: the system's error number of the failure of a write into folder (by default the
// file's), noted for IETakeFileWriteFailure; 0 when the words say why.
[[noreturn]] void FailCreate(const std::string& fileName, const std::string& why, int error = 0,
                             const std::string& folder = {}) {
  NoteWriteError(error, folder.empty() ? FolderOfFile(fileName) : folder);
  throw EFCreateError("Cannot create file \"" + fileName + "\". " + why);
}

[[noreturn]] void FailWrite(const std::string& fileName, const std::string& why, int error = 0,
                            const std::string& folder = {}) {
  NoteWriteError(error, folder.empty() ? FolderOfFile(fileName) : folder);
  throw EWriteError("Cannot write file \"" + fileName + "\". " + why);
}

// A failure of a write in place: what came of the file, noted for IETakeFileWriteFailure.
[[noreturn]] void FailInPlace(const std::string& fileName, const std::string& why, TIEReason reason) {
  NoteFailure(std::move(reason));
  throw EWriteError("Cannot write file \"" + fileName + "\". " + why);
}

// The stream a writer is given over a new file in folder: the file's own, noting the system's
// reason for a write that falls short (a full disk, a file-size limit), which writers do not
// pass on.
class TNotingStream final : public TStream {
 public:
  TNotingStream(THandleStream& file, std::string folder) : File(file), Folder(std::move(folder)) {}
  int64_t Read(void* buffer, int64_t count) override { return File.Read(buffer, count); }
  int64_t Write(const void* buffer, int64_t count) override {
    errno = 0;
    const int64_t written = File.Write(buffer, count);
    if (written < count) NoteWriteError(errno, Folder);
    return written;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return File.Seek(offset, origin); }
  int64_t Size() override { return File.Size(); }
  void SetSize(int64_t newSize) override { File.SetSize(newSize); }

 private:
  THandleStream& File;
  std::string Folder;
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

// A copy takes the file's owner and group where the user may give them; a copy that could not
// be given the file's group keeps no rights for the group it got instead. The permission bits
// the copy is to have.
mode_t CopyOwnerAndMode(int fd, const struct stat& file) {
  mode_t mode = file.st_mode & 0777;
  if (::fchown(fd, file.st_uid, file.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), file.st_gid);
  struct stat copy {};
  if (::fstat(fd, &copy) != 0 || copy.st_gid != file.st_gid) mode &= ~mode_t{070};
  return mode;
}

// The complete file helper under name as well, which must not exist yet (a name taken
// meanwhile is never replaced); where the file system has no hard links, helper renamed to the
// name once it is seen free. False with errno (EEXIST: the name is taken).
bool PlaceWithoutReplacing(const std::string& helper, const std::string& name) {
  if (::link(helper.c_str(), name.c_str()) == 0) return true;
  if (errno == EEXIST) return false;
  struct stat taken {};
  if (::lstat(name.c_str(), &taken) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(helper.c_str(), name.c_str()) == 0;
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
  const std::string helperFolder = FolderOfFile(folder / "backup");
  const std::string documentFolder = FolderOfFile(target);
  const auto noBackup = [&](int error) {
    const std::string words = "No backup copy can be made: " + SystemMessage(error);
    FailInPlace(fileName, words,
                Consequence(TIEReasonKind::NoBackupCopy, SystemRefusal(error, helperFolder), {}, words));
  };
  std::string backupName;
  const int backupFd = CreateHelper(folder, target, kBackupSuffix, 0600, backupName);
  if (backupFd < 0) noBackup(errno);
  HelperFile backup(backupFd, backupName);
  const int document = ::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (document < 0) FailCreate(fileName, SystemMessage(errno), errno, documentFolder);
  THandleStream closer(document, true);
  if (!CopyContents(document, backup.Fd())) noBackup(errno);
  if (CopyContents(contents, document)) return;
  const int error = errno;
  if (CopyContents(backup.Fd(), document)) {
    const std::string words = SystemMessage(error) + ". The file was left as it was.";
    FailInPlace(fileName, words,
                Consequence(TIEReasonKind::FileLeftAsItWas, SystemRefusal(error, documentFolder), {}, words));
  }
  backup.Keep();
  const std::string words =
      SystemMessage(error) + ". A copy of the file as it was is kept in \"" + backup.Name() + "\".";
  FailInPlace(fileName, words,
              Consequence(TIEReasonKind::FileKeptAs, SystemRefusal(error, documentFolder), backup.Name(), words));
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

  // The folder the new file goes into, named by a reason for a write that fails.
  const std::string writtenInto = FolderOfFile(helperFolder / "new");
  std::string newName;
  const int fd = CreateHelper(helperFolder, target, kNewSuffix, exists ? (document.st_mode & 07777) : 0666, newName);
  if (fd < 0) FailCreate(fileName, SystemMessage(errno), errno, writtenInto);
  // The stream owns the descriptor from here; the helper only deletes the file.
  HelperFile contents(-1, newName);
  THandleStream file(fd, true);
  TNotingStream stream(file, writtenInto);
  // The umask must not narrow the permissions an existing document had.
  if (exists) TakeOwnerAndMode(fd, document);
  if (!write(stream, newName)) return false;
  if (::fsync(fd) != 0) FailWrite(fileName, SystemMessage(errno), errno, writtenInto);
  if (inPlace) {
    WriteInPlace(fileName, target, helperFolder, fd);
    return true;
  }
  if (::rename(newName.c_str(), target.c_str()) != 0) FailWrite(fileName, SystemMessage(errno), errno, writtenInto);
  contents.Keep();  // it is the document now
  FlushFolder(folder);
  return true;
}

}  // namespace

bool IEWriteFileReplacing(const std::string& fileName, const std::function<bool(TStream&)>& write) {
  return WriteFileReplacing(fileName, [&](TStream& stream, const std::string&) { return write(stream); });
}

bool IEWriteFileReplacingByName(const std::string& fileName,
                                const std::function<bool(const std::string& newName, TStream& written)>& write) {
  return WriteFileReplacing(fileName, [&](TStream& stream, const std::string& newName) {
    if (write(newName, stream)) return true;
    // One byte more at the end of what the writer left, through the stream that notes why a
    // write falls short; taken away again when it goes in.
    const int64_t end = stream.Seek(0, soEnd);
    const uint8_t byte = 0;
    if (end >= 0 && stream.Write(&byte, 1) == 1) stream.SetSize(end);
    return false;
  });
}

std::string IECopyToNewFile(int source, const std::string& fileName, const std::function<std::string()>& freeName) {
  struct stat file {};
  if (::fstat(source, &file) != 0 || !S_ISREG(file.st_mode)) return {};
  const fs::path beside(fileName);
  const fs::path folder = FolderOf(beside);
  const std::string writtenInto = FolderOfFile(beside);
  std::string helperName;
  const int fd = CreateHelper(folder, beside, kNewSuffix, 0600, helperName);
  if (fd < 0) {
    NoteWriteError(errno, writtenInto);
    return {};
  }
  HelperFile helper(fd, helperName);
  if (!CopyContents(source, fd)) {
    NoteWriteError(errno, writtenInto);
    return {};
  }
  if (::fchmod(fd, CopyOwnerAndMode(fd, file)) != 0) return {};
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = freeName();
    if (PlaceWithoutReplacing(helperName, name)) {
      FlushFolder(folder);
      return name;
    }
    if (errno != EEXIST) {
      NoteWriteError(errno, writtenInto);
      return {};
    }
  }
  return {};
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
  const std::string writtenInto = FolderOfFile(target);
  std::string newName;
  const int fd = CreateHelper(folder, target, kNewSuffix, exists ? (document.st_mode & 07777) : 0666, newName);
  if (fd < 0) FailCreate(fileName, SystemMessage(errno), errno, writtenInto);
  HelperFile contents(-1, newName);
  {
    THandleStream file(fd, true);
    TNotingStream stream(file, writtenInto);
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
    const int flushError = errno;
    if (fd >= 0) ::close(fd);
    if (!flushed || ::rename(file.Helper.c_str(), file.Target.c_str()) != 0) {
      const int error = flushed ? errno : flushError;
      NoteWriteError(error, FolderOfFile(file.Target));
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
