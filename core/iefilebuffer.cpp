// The temporary file of file-located images and the ranges lent out of it.
#include "core/iefilebuffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <utility>
#include <vector>

#include "core/iebitmap.h"
#include "core/iereason.h"
#include "core/ietempfiles.h"
#include "platform/memstatus.h"

namespace {

// Whole-file copies move the data through one block of this size.
constexpr int64_t kCopyChunk = 1048576;
// Memory blocks below this size are taken without asking what the machine has left.
constexpr int64_t kMemoryCheckFloor = int64_t(64) << 20;
// A temporary disk keeps at most one part in this many of its size free for the system: a
// quarter of a gigabyte is right on a large disk but would swallow a small file system held in
// memory, on which nothing could then be opened.
constexpr int64_t kTempDiskReserveShare = 10;

// What a temporary file refused at the disk's reserve says, in English, before its folder.
const std::string kNoRoomText = "Not enough free space for temporary files in ";

// The folder a temporary file is in, as a message names it: without the "/" it ends with.
std::string WholeFolder(const std::string& folder) {
  return folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
}

// Moves count bytes by position through call(done), which moves what is left after done bytes
// and answers as pread and pwrite do; the count moved (short at the end of the file or on an
// error).
template <typename Call>
int64_t Positional(int64_t count, Call call) {
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = call(done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

// The blocks of folder's file system that `blocks` picks from its figures, in bytes; -1 when
// the file system cannot be asked.
int64_t DiskBytes(const std::string& folder, fsblkcnt_t statvfs::*blocks) {
  struct statvfs fs {};
  if (folder.empty() || ::statvfs(folder.c_str(), &fs) != 0) return -1;
  const auto count = static_cast<unsigned long long>(fs.*blocks);
  const auto size = static_cast<unsigned long long>(fs.f_frsize);
  if (size != 0 && count > static_cast<unsigned long long>(INT64_MAX) / size) return INT64_MAX;
  return static_cast<int64_t>(count * size);
}

}  // namespace

int IECreateUnnamedFile(const std::string& folder, const std::string& prefix) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string pattern = folder + prefix + "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int named = ::mkostemp(name.data(), O_CLOEXEC);
  if (named < 0) return -1;
  ::unlink(name.data());
  return named;
}

TIETemporaryFileStream::TIETemporaryFileStream(const std::string& folder, const std::string& prefix)
    : THandleStream(-1) {
  const int fd = folder.empty() ? -1 : IECreateUnnamedFile(folder, prefix);
  if (fd < 0) throw EFCreateError("Unable to create " + folder + prefix);
  SetHandle(fd, true);
  folder_ = folder;
}

TIETemporaryFileStream::TIETemporaryFileStream(const std::string& folder, const std::string& fileName, bool)
    : THandleStream(-1) {
  const int fd = ::open(fileName.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
  SetHandle(fd, true);
  folder_ = folder;
}

int64_t TIETemporaryFileStream::Write(const void* buffer, int64_t count) {
  const int64_t at = Position();
  if (count > 0 && at >= 0 && at + count > checkedEnd_) {
    // The room is asked for the whole step beyond what has been checked, so that a long stream
    // of small writes asks the file system once per step.
    const int64_t end = (at + count + kTempWriteStep - 1) / kTempWriteStep * kTempWriteStep;
    const int64_t growth = end - std::max(checkedEnd_, Size());
    if (growth > 0 && !IETempDiskCanTake(folder_, growth)) {
      refusedForDisk_ = true;
      IENoteFileWriteFailure({TIEReasonKind::TempFolderFull,
                              {},
                              WholeFolder(folder_),
                              kNoRoomText + folder_,
                              nullptr,
                              0});
      errno = ENOSPC;
      return 0;
    }
    checkedEnd_ = end;
  }
  errno = 0;
  const int64_t written = THandleStream::Write(buffer, count);
  if (written < count && errno != 0)
    IENoteFileWriteFailure(IEFileNotWritten(errno, WholeFolder(folder_)));
  return written;
}

void TIETemporaryFileStream::SetSize(int64_t newSize) {
  struct stat st {};
  if (newSize < 0 || ::fstat(Handle(), &st) != 0) throw EStreamError("Stream size cannot be changed");
  const int64_t growth = newSize - st.st_size;
  if (growth <= 0) {
    THandleStream::SetSize(newSize);
    return;
  }
  if (!IETempDiskCanTake(folder_, growth)) {
    IENoteFileWriteFailure({TIEReasonKind::TempFolderFull,
                            {},
                            WholeFolder(folder_),
                            kNoRoomText + folder_,
                            nullptr,
                            0});
    throw EStreamError(kNoRoomText + folder_, ENOSPC);
  }
  // File systems without preallocation get a sparse file instead.
  const int rc = ::fallocate(Handle(), 0, st.st_size, growth);
  if (rc != 0 && errno != EOPNOTSUPP) {
    const int error = errno;
    IENoteFileWriteFailure(IEFileNotWritten(error, WholeFolder(folder_)));
    throw EStreamError(kNoRoomText + folder_, error);
  }
  if (rc != 0) THandleStream::SetSize(newSize);
  checkedEnd_ = std::max(checkedEnd_, newSize);
}

TIEMemoryFileStream::TIEMemoryFileStream(const std::string& name) : THandleStream(-1) {
  const int fd = ::memfd_create(name.c_str(), MFD_CLOEXEC);
  if (fd < 0) throw EFCreateError("Unable to create " + name);
  SetHandle(fd, true);
}

int64_t IEGetDiskFree(const std::string& folder) {
  return IEReportedDiskFree >= 0 ? IEReportedDiskFree : DiskBytes(folder, &statvfs::f_bavail);
}

int64_t IEGetDiskTotal(const std::string& folder) {
  return IEReportedDiskTotal >= 0 ? IEReportedDiskTotal : DiskBytes(folder, &statvfs::f_blocks);
}

int64_t IETempDiskReserveOf(const std::string& folder) {
  const int64_t reserve = std::max<int64_t>(IETempDiskReserve, 0);
  const int64_t total = IEGetDiskTotal(folder);
  return total < 0 ? reserve : std::min(reserve, total / kTempDiskReserveShare);
}

int64_t IETempDiskRoom(const std::string& folder) {
  const int64_t free = IEGetDiskFree(folder);
  return free < 0 ? -1 : std::max<int64_t>(free - IETempDiskReserveOf(folder), 0);
}

bool IETempDiskCanTake(const std::string& folder, int64_t bytes) {
  const int64_t room = IETempDiskRoom(folder);
  return room < 0 || bytes <= room;
}

bool IEMemoryCanTake(int64_t bytes) {
  if (bytes < kMemoryCheckFloor) return true;
  const int64_t available = IEGetMemoryInfo(true);
  return available <= 0 || (bytes <= available && available - bytes >= IEMemoryReserve);
}

TIEFileBuffer::TIEFileBuffer() = default;

TIEFileBuffer::~TIEFileBuffer() { Close(); }

bool TIEFileBuffer::Open(const std::string& prefix, bool onDisk, int64_t size) {
  Close();
  if (size < 0) return false;
  try {
    FileName = IETempPath();
    if (onDisk) {
      Stream = std::make_shared<TIETemporaryFileStream>(FileName, prefix);
    } else {
      Stream = std::make_shared<TMemoryStream>();
    }
    Stream->SetSize(size);
  } catch (const std::exception&) {
    Stream.reset();
    FileName.clear();
    return false;
  }
  WriteError = false;
  return true;
}

bool TIEFileBuffer::SetSize(int64_t size) {
  if (!Stream) return false;
  try {
    Stream->SetSize(size);
  } catch (const EStreamError&) {
    return false;
  }
  return true;
}

uint8_t* TIEFileBuffer::Map(uint8_t access, int64_t size, int64_t position) {
  if (size < 1 || position < 0) return nullptr;
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
  if (!block) return nullptr;
  if (Stream && (access & ieaRead) != 0) {
    const int64_t got = std::max<int64_t>(ReadAt(position, block.get(), size), 0);
    if (got < size) std::memset(block.get() + got, 0, static_cast<size_t>(size - got));
  }
  uint8_t* address = block.get();
  Regions.push_back({position, size, std::move(block), access});
  return address;
}

int64_t TIEFileBuffer::ReadAt(int64_t position, uint8_t* bytes, int64_t count) {
  const auto* handle = dynamic_cast<const THandleStream*>(Stream.get());
  if (handle == nullptr) return Stream->Seek(position, soBeginning) == position ? Stream->Read(bytes, count) : 0;
  return Positional(count, [&](int64_t done) {
    return ::pread(handle->Handle(), bytes + done, static_cast<size_t>(count - done), position + done);
  });
}

int64_t TIEFileBuffer::WriteAt(int64_t position, const uint8_t* bytes, int64_t count) {
  const auto* handle = dynamic_cast<const THandleStream*>(Stream.get());
  if (handle == nullptr) return Stream->Seek(position, soBeginning) == position ? Stream->Write(bytes, count) : 0;
  return Positional(count, [&](int64_t done) {
    return ::pwrite(handle->Handle(), bytes + done, static_cast<size_t>(count - done), position + done);
  });
}

bool TIEFileBuffer::ShareFileOf(const TIEFileBuffer& other) {
  Close();
  if (dynamic_cast<const THandleStream*>(other.Stream.get()) == nullptr) return false;
  Stream = other.Stream;
  FileName = other.FileName;
  WriteError = false;
  return true;
}

bool TIEFileBuffer::Unshare(int64_t size) {
  if (!IsShared()) return true;
  // Regions lent out stay valid: they are copies, and write back to the private file.
  std::shared_ptr<TStream> own;
  try {
    own = std::make_shared<TIETemporaryFileStream>(IETempPath(), "IMG");
    own->SetSize(size);
  } catch (const std::exception&) {
    return false;
  }
  const std::shared_ptr<TStream> shared = std::exchange(Stream, own);
  std::vector<uint8_t> chunk;
  try {
    chunk.resize(static_cast<size_t>(std::min(size, kCopyChunk)));
  } catch (const std::bad_alloc&) {
    Stream = shared;
    return false;
  }
  for (int64_t at = 0; at < size;) {
    const int64_t n = std::min(size - at, kCopyChunk);
    Stream = shared;
    const int64_t got = ReadAt(at, chunk.data(), n);
    Stream = own;
    if (got != n || WriteAt(at, chunk.data(), n) != n) {
      Stream = shared;
      return false;
    }
    at += n;
  }
  return true;
}

bool TIEFileBuffer::WriteRegion(const TIEFileRegion& region) {
  if (!Stream || (region.access & ieaWrite) == 0) return true;
  const bool ok = WriteAt(region.position, region.address.get(), region.size) == region.size;
  if (!ok) WriteError = true;
  return ok;
}

bool TIEFileBuffer::Unmap(uint8_t* address) {
  const int32_t index = FindRegion(address);
  if (index < 0) return true;
  const bool ok = WriteRegion(Regions[static_cast<size_t>(index)]);
  Regions.erase(Regions.begin() + index);
  return ok;
}

int32_t TIEFileBuffer::FindRegion(const uint8_t* address) const {
  for (size_t i = 0; i < Regions.size(); ++i) {
    if (Regions[i].address.get() == address) return static_cast<int32_t>(i);
  }
  return -1;
}

void TIEFileBuffer::UnmapAll() {
  while (!Regions.empty()) {
    WriteRegion(Regions.back());
    Regions.pop_back();
  }
}

void TIEFileBuffer::Close() {
  if (!Stream) return;
  UnmapAll();
  // Closing the descriptor deletes the unnamed file.
  Stream.reset();
  FileName.clear();
}

bool TIEFileBuffer::CopyTo(TIEFileBuffer& destination, int64_t position, int64_t count) {
  if (!IsOpen() || !destination.IsOpen() || position < 0) return false;
  UnmapAll();
  destination.UnmapAll();
  if (count <= 0) return true;
  // Writing a file another buffer shares would change that buffer's pixels.
  if (destination.IsShared() && !destination.Unshare(position + count)) return false;
  try {
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min(count, kCopyChunk)));
    for (int64_t done = 0; done < count;) {
      const int64_t n = std::min(count - done, kCopyChunk);
      if (ReadAt(position + done, chunk.data(), n) != n ||
          destination.WriteAt(position + done, chunk.data(), n) != n)
        return false;
      done += n;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

int64_t IEGetMemoryInfo(bool available) {
  if (!available) return IEReportedMemory >= 0 ? IEReportedMemory : PlatformTotalPhysicalMemory();
  const int64_t now = IEReportedAvailableMemory >= 0 ? IEReportedAvailableMemory : PlatformAvailablePhysicalMemory();
  return IEReportedMemory >= 0 ? std::min(IEReportedMemory, now) : now;
}
