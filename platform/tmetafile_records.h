// Internal to TMetafile: bounded little-endian reading of metafile records, the record walks
// of both kinds of metafile, and the record and header constants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace metafile_records {

inline constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
inline constexpr size_t kPlaceableSize = 22;
inline constexpr size_t kWmfHeaderSize = 18;
// The smallest Windows metafile record: its size (4 bytes) and function (2 bytes).
inline constexpr size_t kWmfRecordHead = 6;
inline constexpr uint32_t kEmrHeader = 1;
inline constexpr uint32_t kEmrEof = 14;
inline constexpr uint32_t kEmfSignature = 0x464D4520;
inline constexpr uint32_t kEmfHeaderMinSize = 88;
// A header this long carries the reference device's size in micrometres.
inline constexpr uint32_t kEmfHeaderMicrometresSize = 108;
inline constexpr size_t kEmrRecordHead = 8;

inline constexpr uint16_t kMetaEof = 0x0000;
inline constexpr uint16_t kMetaSetWindowOrg = 0x020B;
inline constexpr uint16_t kMetaSetWindowExt = 0x020C;

// Reads little-endian values from a block; a value that does not fit reads as 0, so callers
// check with Fits where a missing value matters.
class TRecordReader {
 public:
  TRecordReader() = default;
  explicit TRecordReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t Size() const { return bytes_.size(); }
  bool Fits(size_t at, size_t count) const { return at <= bytes_.size() && count <= bytes_.size() - at; }
  uint8_t U8(size_t at) const { return Fits(at, 1) ? bytes_[at] : 0; }
  uint16_t U16(size_t at) const {
    return Fits(at, 2) ? static_cast<uint16_t>(bytes_[at] | bytes_[at + 1] << 8) : 0;
  }
  int16_t S16(size_t at) const { return static_cast<int16_t>(U16(at)); }
  uint32_t U32(size_t at) const {
    if (!Fits(at, 4)) return 0;
    return static_cast<uint32_t>(bytes_[at]) | static_cast<uint32_t>(bytes_[at + 1]) << 8 |
           static_cast<uint32_t>(bytes_[at + 2]) << 16 | static_cast<uint32_t>(bytes_[at + 3]) << 24;
  }
  int32_t S32(size_t at) const { return static_cast<int32_t>(U32(at)); }
  float F32(size_t at) const {
    const uint32_t bits = U32(at);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  // count bytes from at; empty when they do not fit.
  std::span<const uint8_t> Bytes(size_t at, size_t count) const {
    return Fits(at, count) ? bytes_.subspan(at, count) : std::span<const uint8_t>{};
  }

 private:
  std::span<const uint8_t> bytes_;
};

// One record of a Windows metafile: its function and its parameter bytes.
struct TWmfRecord {
  uint16_t Function = 0;
  TRecordReader Params;
};

// The records of a Windows metafile from a position, up to the end-of-file record. A record
// whose size is below the smallest record or past the data ends the walk and marks it
// damaged, so that a zero size cannot loop.
class TWmfRecords {
 public:
  TWmfRecords(std::span<const uint8_t> bytes, size_t at) : bytes_(bytes), at_(at) {}

  // The next record; false at the end-of-file record, the end of the data or damage.
  bool Next(TWmfRecord& record) {
    const TRecordReader all(bytes_);
    if (!all.Fits(at_, kWmfRecordHead)) {
      damaged_ = at_ != bytes_.size();
      return false;
    }
    const uint64_t size = uint64_t{all.U32(at_)} * 2;
    if (size < kWmfRecordHead || size > bytes_.size() - at_) {
      damaged_ = true;
      return false;
    }
    record.Function = all.U16(at_ + 4);
    record.Params = TRecordReader(bytes_.subspan(at_ + kWmfRecordHead, static_cast<size_t>(size) - kWmfRecordHead));
    at_ += static_cast<size_t>(size);
    return record.Function != kMetaEof;
  }
  bool Damaged() const { return damaged_; }

  // Range form for walks that need no damage report.
  class Iterator {
   public:
    explicit Iterator(TWmfRecords* walk) : walk_(walk) { Advance(); }
    TWmfRecord operator*() const { return record_; }
    Iterator& operator++() {
      Advance();
      return *this;
    }
    bool operator!=(const Iterator& other) const { return walk_ != other.walk_; }

   private:
    void Advance() {
      if (walk_ != nullptr && !walk_->Next(record_)) walk_ = nullptr;
    }
    TWmfRecords* walk_;
    TWmfRecord record_;
  };
  Iterator begin() { return Iterator(this); }
  Iterator end() { return Iterator(nullptr); }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_;
  bool damaged_ = false;
};

// One record of an enhanced metafile: its type and its bytes after the 8-byte head (offsets
// inside a record count from the record's start, so Data(at) is record byte at + 8).
struct TEmfRecord {
  uint32_t Type = 0;
  TRecordReader Whole;  // the record from its first byte
};

// The records of an enhanced metafile after its header, up to the end-of-file record. A size
// below 8, not a multiple of 4 or past the data ends the walk and marks it damaged.
class TEmfRecords {
 public:
  TEmfRecords(std::span<const uint8_t> bytes, size_t at) : bytes_(bytes), at_(at) {}

  bool Next(TEmfRecord& record) {
    const TRecordReader all(bytes_);
    if (!all.Fits(at_, kEmrRecordHead)) {
      damaged_ = at_ != bytes_.size();
      return false;
    }
    const uint32_t size = all.U32(at_ + 4);
    if (size < kEmrRecordHead || size % 4 != 0 || size > bytes_.size() - at_) {
      damaged_ = true;
      return false;
    }
    record.Type = all.U32(at_);
    record.Whole = TRecordReader(bytes_.subspan(at_, size));
    at_ += size;
    return record.Type != kEmrEof;
  }
  bool Damaged() const { return damaged_; }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_;
  bool damaged_ = false;
};

}  // namespace metafile_records
