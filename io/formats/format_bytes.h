// Little-endian and big-endian values in byte buffers, and a bounded reader over a buffer that
// knows how many bytes remain: the readers of the raster formats take every header field
// through these, so that no field is read past the bytes a file really holds.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

inline uint16_t IELe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t IELe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint16_t IEBe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

inline void IEPutLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void IEPutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void IEPutBe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// Reads values one after another from a buffer. A read past the end yields zeros and marks
// the reader short; nothing is ever read outside the buffer.
class TIEByteReader {
 public:
  explicit TIEByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t Position() const { return at_; }
  size_t Remaining() const { return bytes_.size() - at_; }
  bool Short() const { return short_; }
  // Moves to an absolute offset; beyond the end the reader stands at the end and is short.
  void Seek(size_t offset) {
    if (offset > bytes_.size()) short_ = true;
    at_ = std::min(offset, bytes_.size());
  }
  void Skip(size_t count) { Seek(count > Remaining() ? bytes_.size() + 1 : at_ + count); }

  uint8_t U8() {
    uint8_t v = 0;
    Take(&v, 1);
    return v;
  }
  uint16_t Le16() {
    uint8_t b[2] = {};
    Take(b, 2);
    return IELe16(b);
  }
  uint32_t Le32() {
    uint8_t b[4] = {};
    Take(b, 4);
    return IELe32(b);
  }
  // Copies count bytes; the part past the end is zero-filled. Returns the bytes really copied.
  size_t Take(uint8_t* out, size_t count) {
    const size_t n = std::min(count, Remaining());
    if (n > 0) std::memcpy(out, bytes_.data() + at_, n);
    if (n < count) {
      std::memset(out + n, 0, count - n);
      short_ = true;
    }
    at_ += n;
    return n;
  }
  // The next count bytes in place (fewer at the end, which marks the reader short).
  std::span<const uint8_t> View(size_t count) {
    const size_t n = std::min(count, Remaining());
    if (n < count) short_ = true;
    const std::span<const uint8_t> part = bytes_.subspan(at_, n);
    at_ += n;
    return part;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
  bool short_ = false;
};
