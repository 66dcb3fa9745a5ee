// Byte streams: the common buffer and copy calls, the descriptor stream and the memory streams.
#include "platform/tstream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace {

// Largest piece handed to one read(2) call; the kernel moves at most about this much.
constexpr int64_t kMaxIoChunk = int64_t{1} << 30;
// Largest piece handed to one write(2) call. A large write into a file makes the kernel gather
// blocks of memory as large as the write for its cache, compacting memory to find them when it
// is fragmented (50 to 100 ms for one write of a 26 MB page on a busy machine, 30 ms in pieces
// of 1 MB); pieces of 256 KB cost about the copy alone (10 ms), as do smaller ones up to the
// cost of the calls themselves.
constexpr int64_t kMaxWriteChunk = int64_t{256} << 10;
// Size of the buffer CopyFrom moves data through.
constexpr int64_t kCopyChunk = 64 * 1024;
// Largest memory stream (1 TiB): a request beyond it can only come from a damaged size, and is
// refused like an allocation failure instead of being passed to the allocator.
constexpr int64_t kMaxMemoryStreamSize = int64_t{1} << 40;

std::string FileErrorText(const char* what, const std::string& fileName, int err) {
  return std::string(what) + " \"" + fileName + "\". " + std::strerror(err);
}

// Target of a seek from base by offset, or -1 when it would be negative or overflow.
int64_t SeekTarget(int64_t base, int64_t offset) {
  if (offset > 0 && base > std::numeric_limits<int64_t>::max() - offset) return -1;
  const int64_t target = base + offset;
  return target < 0 ? -1 : target;
}

// Repeats a read(2) or write(2) call, given the offset reached and a piece size, until count
// bytes have moved or a call moves nothing or fails (an interrupted call is repeated).
template <typename Call>
int64_t Transfer(int64_t count, Call call, int64_t chunk = kMaxIoChunk) {
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = call(done, static_cast<size_t>(std::min(count - done, chunk)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TStream

TStream::~TStream() = default;

void TStream::SetPosition(int64_t position) {
  if (position < 0 || Seek(position, soBeginning) != position) throw EStreamError("Invalid stream position");
}

int64_t TStream::Size() {
  const int64_t here = Seek(0, soCurrent);
  if (here < 0) return -1;
  const int64_t end = Seek(0, soEnd);
  Seek(here, soBeginning);
  return end;
}

void TStream::SetSize(int64_t) { throw EStreamError("Stream size cannot be changed"); }

void TStream::ReadBuffer(void* buffer, int64_t count) {
  errno = 0;
  if (count < 0 || (count > 0 && Read(buffer, count) != count))
    throw EReadError("Stream read error", errno);
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  // A stream whose write falls short leaves the system's reason in errno (a full disk, a file
  // larger than the disk takes, memory that could not be had).
  errno = 0;
  if (count < 0 || (count > 0 && Write(buffer, count) != count)) {
    throw EWriteError("Stream write error", errno);
  }
}

int64_t TStream::CopyFrom(TStream& src, int64_t count) {
  if (count <= 0) {
    src.SetPosition(0);
    count = src.Size();
    if (count < 0) throw EReadError("Stream read error");
  }
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min(count, kCopyChunk)));
  int64_t left = count;
  while (left > 0) {
    const int64_t n = std::min(left, kCopyChunk);
    src.ReadBuffer(chunk.data(), n);
    WriteBuffer(chunk.data(), n);
    left -= n;
  }
  return count;
}

// ---------------------------------------------------------------------------------------------
// THandleStream

THandleStream::THandleStream(int handle, bool ownsHandle) : handle_(handle), ownsHandle_(ownsHandle) {}

THandleStream::~THandleStream() { CloseHandle(); }

void THandleStream::SetHandle(int handle, bool ownsHandle) {
  CloseHandle();
  handle_ = handle;
  ownsHandle_ = ownsHandle;
}

void THandleStream::CloseHandle() {
  if (ownsHandle_ && handle_ >= 0) ::close(handle_);
  handle_ = -1;
  ownsHandle_ = false;
  position_ = -1;
}

int64_t THandleStream::Read(void* buffer, int64_t count) {
  if (handle_ < 0 || count <= 0) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  const int64_t done = Transfer(count, [&](int64_t at, size_t n) { return ::read(handle_, out + at, n); });
  if (position_ >= 0) position_ += done;
  return done;
}

int64_t THandleStream::Write(const void* buffer, int64_t count) {
  if (handle_ < 0 || count <= 0) return 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  const int64_t done =
      Transfer(count, [&](int64_t at, size_t n) { return ::write(handle_, in + at, n); }, kMaxWriteChunk);
  if (position_ >= 0) position_ += done;
  return done;
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (handle_ < 0) return -1;
  if (position_ >= 0 && ((origin == soCurrent && offset == 0) || (origin == soBeginning && offset == position_))) {
    return position_;
  }
  const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  const off_t result = ::lseek(handle_, static_cast<off_t>(offset), whence);
  position_ = result < 0 ? -1 : static_cast<int64_t>(result);
  return position_;
}

int64_t THandleStream::Size() {
  struct stat st {};
  if (handle_ >= 0 && ::fstat(handle_, &st) == 0 && S_ISREG(st.st_mode)) return static_cast<int64_t>(st.st_size);
  return TStream::Size();
}

void THandleStream::SetSize(int64_t newSize) {
  if (handle_ < 0 || newSize < 0 || ::ftruncate(handle_, static_cast<off_t>(newSize)) != 0) {
    const int error = handle_ < 0 || newSize < 0 ? 0 : errno;
    throw EStreamError("Stream size cannot be changed", error);
  }
  // Keep the position inside the file, as a truncation would leave it past the end.
  if (Position() > newSize) Seek(newSize, soBeginning);
}

// ---------------------------------------------------------------------------------------------
// TSourceFileStream

TSourceFileStream::TSourceFileStream(int handle, std::string name)
    : THandleStream(handle, true), name_(std::move(name)), opened_(Now()) {
  intact_ = opened_.Size >= 0;
}

TSourceFileStream::TStamp TSourceFileStream::Now() const {
  struct stat st {};
  if (Handle() < 0 || ::fstat(Handle(), &st) != 0) return {};
  return TStamp{static_cast<int64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec,
                st.st_ctim.tv_nsec, static_cast<uint64_t>(st.st_nlink)};
}

bool TSourceFileStream::Intact() {
  if (!intact_) return false;
  const TStamp now = Now();
  intact_ = now.Size == opened_.Size && now.Modified == opened_.Modified && now.ModifiedNs == opened_.ModifiedNs &&
            (now.Links != opened_.Links || (now.Changed == opened_.Changed && now.ChangedNs == opened_.ChangedNs));
  return intact_;
}

int64_t TSourceFileStream::Read(void* buffer, int64_t count) {
  // A piece read as one is compared before its first read and after its last.
  if (pieces_ > 0) return intact_ ? THandleStream::Read(buffer, count) : 0;
  if (!Intact()) return 0;
  const int64_t read = THandleStream::Read(buffer, count);
  // A change while the bytes were read may have given some of the new contents.
  return Intact() ? read : 0;
}

int64_t TSourceFileStream::Size() { return pieces_ > 0 && intact_ ? opened_.Size : THandleStream::Size(); }

// ---------------------------------------------------------------------------------------------
// THeldSourceRead

THeldSourceRead::THeldSourceRead(TStream& stream) : source_(stream.HeldSource()) {
  if (source_ == nullptr) return;
  // A file changed before the piece gives none of it.
  static_cast<void>(source_->Intact());
  ++source_->pieces_;
}

THeldSourceRead::~THeldSourceRead() {
  if (source_ != nullptr) --source_->pieces_;
}

bool THeldSourceRead::Intact() { return source_ == nullptr || source_->Intact(); }

// ---------------------------------------------------------------------------------------------
// TCustomMemoryStream

void TCustomMemoryStream::SetPointer(void* memory, int64_t size) {
  memory_ = static_cast<uint8_t*>(memory);
  size_ = memory_ ? std::max<int64_t>(size, 0) : 0;
}

int64_t TCustomMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || position_ >= size_) return 0;
  const int64_t n = std::min(count, size_ - position_);
  std::memcpy(buffer, memory_ + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TCustomMemoryStream::Write(const void*, int64_t) { return 0; }

int64_t TCustomMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : size_;
  const int64_t target = SeekTarget(base, offset);
  if (target >= 0) position_ = target;
  return target;
}

void TCustomMemoryStream::SaveToStream(TStream& dest) {
  if (size_ > 0) dest.WriteBuffer(memory_, size_);
}

void TCustomMemoryStream::SaveToFile(const std::string& fileName) {
  const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int error = errno;
    throw EFCreateError(FileErrorText("Cannot create file", fileName, error), error);
  }
  THandleStream file(fd, true);
  SaveToStream(file);
}

// ---------------------------------------------------------------------------------------------
// TMemoryStream

bool TMemoryStream::Resize(int64_t newSize, int64_t clearTo) {
  // What cannot be had is told as the system tells memory it cannot give.
  errno = ENOMEM;
  if (newSize < 0 || newSize > kMaxMemoryStreamSize) return false;
  if (newSize > capacity_) {
    // At least half as much again, so that a run of appends costs amortised constant time.
    int64_t capacity = std::max(newSize, std::min(kMaxMemoryStreamSize, capacity_ + capacity_ / 2));
    void* grown = std::realloc(buffer_.get(), static_cast<size_t>(capacity));
    if (grown == nullptr && capacity > newSize) {
      capacity = newSize;
      grown = std::realloc(buffer_.get(), static_cast<size_t>(capacity));
    }
    if (grown == nullptr) return false;
    (void)buffer_.release();
    buffer_.reset(static_cast<uint8_t*>(grown));
    capacity_ = capacity;
  }
  const int64_t size = Size();
  const int64_t cleared = std::min(newSize, clearTo);
  if (cleared > size) std::memset(buffer_.get() + size, 0, static_cast<size_t>(cleared - size));
  SetPointer(buffer_.get(), newSize);
  return true;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  const int64_t pos = CurrentPosition();
  if (count <= 0 || pos > std::numeric_limits<int64_t>::max() - count) return 0;
  const int64_t end = pos + count;
  // Only a gap between the old end and the position is cleared; the rest is written now.
  if (end > Size() && !Resize(end, pos)) return 0;
  std::memcpy(static_cast<uint8_t*>(Memory()) + pos, buffer, static_cast<size_t>(count));
  SetCurrentPosition(end);
  return count;
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (!Resize(newSize, newSize))
    throw EStreamError("Out of memory while expanding memory stream", ENOMEM);
  if (CurrentPosition() > newSize) SetCurrentPosition(newSize);
}

void TMemoryStream::Clear() {
  buffer_.reset();
  capacity_ = 0;
  SetPointer(nullptr, 0);
  SetCurrentPosition(0);
}

void TMemoryStream::LoadFromStream(TStream& src) {
  src.SetPosition(0);
  const int64_t size = src.Size();
  if (size < 0) throw EReadError("Stream read error");
  SetSize(size);
  if (size > 0) src.ReadBuffer(Memory(), size);
  SetCurrentPosition(0);
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    throw EFOpenError(FileErrorText("Cannot open file", fileName, error), error);
  }
  THandleStream file(fd, true);
  LoadFromStream(file);
}
