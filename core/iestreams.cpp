// Stream classes of the imaging core and the shared stream procedures.
#include "core/iestreams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>

#include "core/iefiles.h"
#include "platform/ansicodepage.h"
#include "platform/utf16.h"

namespace {

// Piece size for reading a stored string, so that memory grows only with the data read.
constexpr int64_t kStringChunk = 64 * 1024;
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// The limits are tested before adding because signed overflow is undefined in C++. Both Seek
// methods lean on the clamping: the largest int64 added to position 10 stays the largest int64
// instead of wrapping to a negative target.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  if (b > 0 && a > kInt64Max - b) return kInt64Max;
  if (b < 0 && a < std::numeric_limits<int64_t>::min() - b) return std::numeric_limits<int64_t>::min();
  return a + b;
}

std::string AbsoluteName(const std::string& fileName) {
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(fileName, ec);
  // An empty name or a failed lookup gives the name back as it came, so the error message still
  // shows what the caller passed.
  return ec || fileName.empty() ? fileName : full.lexically_normal().string();
}

// The count is in units, not bytes: three UTF-16 code units store the count 3 and then 6 bytes.
// More units than an int32 holds throw before anything is written.
void WriteCounted(TStream& stream, const void* data, int64_t units, int64_t unitSize) {
  if (units > std::numeric_limits<int32_t>::max()) throw EWriteError("Stream write error");
  const auto n = static_cast<uint32_t>(units);
  const uint8_t count[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
  stream.WriteBuffer(count, 4);
  stream.WriteBuffer(data, units * unitSize);
}

// Reads an int32 count and count x unitSize bytes, piece by piece.
std::string ReadCounted(TStream& stream, int64_t unitSize) {
  uint8_t count[4];
  stream.ReadBuffer(count, 4);
  // Assembled byte by byte, so the machine's byte order plays no part: 05 01 00 00 gives 261.
  const auto units = static_cast<int32_t>(uint32_t(count[0]) | uint32_t(count[1]) << 8 |
                                          uint32_t(count[2]) << 16 | uint32_t(count[3]) << 24);
  if (units < 0) throw EReadError("Stream read error");
  // Widened before multiplying, since a count near 2^31 times 2 does not fit in 32 bits.
  const int64_t total = int64_t{units} * unitSize;
  std::string bytes;
  // A count larger than the data costs at most one chunk too many, because ReadBuffer throws
  // before the string grows again.
  while (static_cast<int64_t>(bytes.size()) < total) {
    const int64_t n = std::min(kStringChunk, total - static_cast<int64_t>(bytes.size()));
    const size_t at = bytes.size();
    bytes.resize(at + static_cast<size_t>(n));
    stream.ReadBuffer(bytes.data() + at, n);
  }
  return bytes;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TIEWideFileStream

TIEWideFileStream::TIEWideFileStream(const std::string& fileName, uint16_t mode)
    : THandleStream(-1), fileName_(fileName) {
  const int fd = mode == fmCreate ? IEFileCreateW(fileName) : IEFileOpenW(fileName, mode);
  if (fd < 0) {
    // Saved at once, because the calls that build the message may change errno.
    const int error = errno;
    // Appended in place: GCC 12 warns falsely (-Wrestrict) on a literal added to a temporary string.
    std::string detail = "\"";
    detail += AbsoluteName(fileName);
    detail += "\". ";
    detail += std::strerror(error);
    if (mode == fmCreate) throw EFCreateError("Cannot create file " + detail, error);
    throw EFOpenError("Cannot open file " + detail, error);
  }
  SetHandle(fd, true);
}

// ---------------------------------------------------------------------------------------------
// TIEBufferedReadStream

TIEBufferedReadStream::TIEBufferedReadStream(TStream& source, int32_t bufferSize, bool relative)
    : source_(source) {
  // The size comes first because the position is clamped to it. A negative size counts as 0, which
  // keeps the bounds of the clamp in order.
  sourceSize_ = std::max<int64_t>(source.Size(), 0);
  position_ = std::clamp<int64_t>(source.Position(), 0, sourceSize_);
  origin_ = relative ? position_ : 0;
  SetBufferSize(bufferSize);
}

TIEBufferedReadStream::~TIEBufferedReadStream() = default;

// position_ is left alone, so the next Read fills the new buffer from the same place in the
// source.
void TIEBufferedReadStream::SetBufferSize(int32_t n) {
  bufferSize_ = std::max<int32_t>(n, 1);
  buffer_ = std::make_unique<uint8_t[]>(static_cast<size_t>(bufferSize_));
  filled_ = 0;
  index_ = 0;
}

void TIEBufferedReadStream::FillBuffer() {
  filled_ = 0;
  index_ = 0;
  const int64_t want = std::min<int64_t>(bufferSize_, sourceSize_ - position_);
  // The source is positioned again for each fill, so its own position may have moved since the
  // last one. If the seek lands elsewhere the buffer stays empty, which Read treats as the end.
  if (want <= 0 || source_.Seek(position_, soBeginning) != position_) return;
  filled_ = static_cast<int32_t>(std::clamp<int64_t>(source_.Read(buffer_.get(), want), 0, want));
}

int64_t TIEBufferedReadStream::Read(void* buffer, int64_t count) {
  endReached_ = false;
  if (count <= 0) return 0;
  // Only a request beyond the end sets the flag: with 10 bytes left, reading 10 leaves it false,
  // while reading 11 delivers 10 and sets it.
  if (sourceSize_ - position_ < count) {
    endReached_ = true;
    count = sourceSize_ - position_;
  }
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t delivered = 0;
  while (delivered < count) {
    if (index_ >= filled_) {
      FillBuffer();
      if (filled_ == 0) {
        // The source gave less than its size promised.
        endReached_ = true;
        break;
      }
    }
    const int64_t n = std::min<int64_t>(count - delivered, filled_ - index_);
    std::memcpy(out + delivered, buffer_.get() + index_, static_cast<size_t>(n));
    // index_ and position_ move by the same n, so index_ keeps naming the byte at position_; Seek
    // depends on this.
    index_ += static_cast<int32_t>(n);
    position_ += n;
    delivered += n;
  }
  return delivered;
}

int64_t TIEBufferedReadStream::Write(const void*, int64_t) {
  throw EStreamError("TIEBufferedReadStream cannot write!");
}

int64_t TIEBufferedReadStream::Seek(int64_t offset, TSeekOrigin origin) {
  endReached_ = false;
  const int64_t base = origin == soBeginning ? origin_ : origin == soCurrent ? position_ : sourceSize_;
  int64_t target = std::max(SaturatingAdd(base, offset), origin_);
  if (target >= sourceSize_) {
    target = sourceSize_;
    endReached_ = true;
  }
  // Translates the target into a buffer offset, so that short moves keep the data. With position_
  // 1040, index_ 40 and 100 valid bytes, a seek to 1010 gives index 10 and reads nothing again;
  // one to 1100 gives 100, just outside, and drops the buffer.
  const int64_t newIndex = target - position_ + index_;
  if (newIndex >= 0 && newIndex < filled_) {
    index_ = static_cast<int32_t>(newIndex);
  } else {
    filled_ = 0;
    index_ = 0;
  }
  position_ = target;
  return target - origin_;
}

// ---------------------------------------------------------------------------------------------
// TNulStream

int64_t TNulStream::Advance(int64_t count) {
  // All or nothing: a step that would pass the largest int64 returns 0 and moves nothing. The test
  // subtracts, so it cannot overflow itself.
  if (count <= 0 || position_ > kInt64Max - count) return 0;
  position_ += count;
  size_ = std::max(size_, position_);
  return count;
}

int64_t TNulStream::Read(void* buffer, int64_t count) {
  const int64_t n = Advance(count);
  if (n > 0) std::memset(buffer, 0, static_cast<size_t>(n));
  return n;
}

int64_t TNulStream::Write(const void*, int64_t count) { return Advance(count); }

// A target below 0 returns -1 and changes nothing. A seek past the end is accepted and grows the
// size: seeking to 100 in a new stream makes Size 100.
int64_t TNulStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? position_ : size_;
  const int64_t target = SaturatingAdd(base, offset);
  if (target < 0) return -1;
  position_ = target;
  size_ = std::max(size_, position_);
  return position_;
}

// ---------------------------------------------------------------------------------------------
// Strings and lines

void IEStreamWriteAnsiString(TStream& stream, const std::string& text) {
  const std::string bytes = Utf8ToAnsi(text);
  WriteCounted(stream, bytes.data(), static_cast<int64_t>(bytes.size()), 1);
}

std::string IEStreamReadAnsiString(TStream& stream) { return AnsiToUtf8(ReadCounted(stream, 1)); }

void IEStreamWriteWideString(TStream& stream, const std::string& text) {
  const std::u16string units = Utf8ToUtf16(text);
  std::string bytes;
  bytes.reserve(units.size() * 2);
  // The low byte goes first on any machine: U+20AC is stored as AC 20.
  for (char16_t u : units) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  // Passes the number of code units, half the number of bytes, as the stored count.
  WriteCounted(stream, bytes.data(), static_cast<int64_t>(units.size()), 2);
}

std::string IEStreamReadWideString(TStream& stream) {
  const std::string bytes = ReadCounted(stream, 2);
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
  }
  return Utf16ToUtf8(units);
}

void IEStreamWriteLine(TStream& stream, const std::string& text) {
  const std::string line = Utf8ToAnsi(text) + "\r\n";
  stream.WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
}

// ---------------------------------------------------------------------------------------------
// Copy and checked write

int64_t IECopyStream(TStream& destination, TStream& source, int64_t count) {
  // The rewind must come before the clipping below, which measures what remains from the current
  // position.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  // A negative count, or a source positioned past its end, comes out as 0, and then CopyFrom is
  // not called.
  count = std::max<int64_t>(0, std::min(count, source.Size() - source.Position()));
  if (count > 0) destination.CopyFrom(source, count);
  return count;
}

// The flag only ever turns true, so a caller can make a series of writes and test it once at the
// end. A count of 0 or less writes nothing and is no error.
void IEStreamWriteChecked(TStream& stream, bool& error, const void* buffer, int64_t count) {
  if (count > 0 && stream.Write(buffer, count) < count) error = true;
}
