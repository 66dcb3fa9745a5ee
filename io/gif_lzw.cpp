// The GIF LZW coder. See gif_lzw.h.
#include "io/gif_lzw.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/tstream.h"

namespace {

constexpr int32_t kMaxBits = 12;
constexpr int32_t kTableSize = 1 << kMaxBits;  // 4096 codes
// Code sizes of image data: up to 11, whose codes start 12 bits wide (the widest there are).
constexpr int32_t kMinCodeSize = 2;
constexpr int32_t kMaxCodeSize = kMaxBits - 1;
// The encoder's open-addressing hash table (a prime a little above 4096 / 0.8) and the shift
// that spreads a pixel over it: 5003 doubled 4 times passes 65536.
constexpr int32_t kHashSize = 5003;
constexpr int32_t kHashShift = 4;
// Bytes of a sub-block as the encoder writes them.
constexpr size_t kBlockBytes = 254;

// Every data sub-block up to the terminator, joined.
std::vector<uint8_t> ReadSubBlocks(TStream& stream) {
  std::vector<uint8_t> data;
  for (;;) {
    uint8_t count = 0;
    if (stream.Read(&count, 1) != 1 || count == 0) break;
    const size_t at = data.size();
    data.resize(at + count);
    const int64_t got = std::max<int64_t>(0, stream.Read(&data[at], count));
    data.resize(at + static_cast<size_t>(got));
    if (got < count) break;
  }
  return data;
}

// Codes of a given width from the data, least significant bit first.
class TCodeReader {
 public:
  explicit TCodeReader(const std::vector<uint8_t>& data) : data_(data) {}
  // The next code, or -1 when the data has fewer bits left.
  int32_t Next(int32_t width) {
    while (count_ < width) {
      if (at_ >= data_.size()) return -1;
      bits_ |= static_cast<uint32_t>(data_[at_++]) << count_;
      count_ += 8;
    }
    const auto code = static_cast<int32_t>(bits_ & ((1u << width) - 1));
    bits_ >>= width;
    count_ -= width;
    return code;
  }

 private:
  const std::vector<uint8_t>& data_;
  size_t at_ = 0;
  uint32_t bits_ = 0;
  int32_t count_ = 0;
};

// Places decoded pixels row after row (in interlaced order when asked); pixels past the last
// row are dropped.
class TPixelSink {
 public:
  TPixelSink(std::span<uint8_t> pixels, int32_t height, int32_t width, bool interlaced)
      : pixels_(pixels), height_(height), width_(width), interlaced_(interlaced) {
    StartRow();
  }
  void Put(uint8_t value) {
    if (row_ == nullptr) return;
    row_[x_] = value;
    if (++x_ == width_) {
      ++n_;
      StartRow();
    }
  }
  bool Full() const { return row_ == nullptr; }
  int64_t Count() const { return int64_t{n_} * width_ + (row_ != nullptr ? x_ : 0); }

 private:
  void StartRow() {
    x_ = 0;
    row_ = n_ < height_ ? &pixels_[static_cast<size_t>(IEGifRowOf(n_, height_, interlaced_)) * width_] : nullptr;
  }

  std::span<uint8_t> pixels_;
  int32_t height_, width_;
  bool interlaced_;
  int32_t n_ = 0;
  int32_t x_ = 0;
  uint8_t* row_ = nullptr;
};

}  // namespace

int32_t IEGifRowOf(int32_t n, int32_t height, bool interlaced) {
  if (!interlaced) return n;
  const int32_t pass1 = (height + 7) / 8;
  if (n < pass1) return n * 8;
  n -= pass1;
  const int32_t pass2 = (height + 3) / 8;
  if (n < pass2) return 4 + n * 8;
  n -= pass2;
  const int32_t pass3 = (height + 1) / 4;
  if (n < pass3) return 2 + n * 4;
  return 1 + (n - pass3) * 2;
}

int64_t GIFLZWDecompress(TStream& stream, int32_t height, int32_t width, std::span<uint8_t> pixels, bool interlaced) {
  uint8_t codeSize = 0;
  if (stream.Read(&codeSize, 1) != 1) return 0;
  const std::vector<uint8_t> data = ReadSubBlocks(stream);
  if (codeSize < kMinCodeSize || codeSize > kMaxCodeSize || width <= 0 || height <= 0 ||
      pixels.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) {
    return 0;
  }
  const int32_t clear = 1 << codeSize;
  const int32_t end = clear + 1;
  std::array<uint16_t, kTableSize> prefix{};
  std::array<uint8_t, kTableSize> suffix{};
  std::array<uint8_t, kTableSize> stack{};
  for (int32_t i = 0; i < clear; ++i) suffix[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  TCodeReader codes(data);
  TPixelSink sink(pixels, height, width, interlaced);
  int32_t codeWidth = codeSize + 1;
  int32_t next = clear + 2;
  int32_t old = -1;
  uint8_t first = 0;
  while (!sink.Full()) {
    int32_t code = codes.Next(codeWidth);
    if (code < 0 || code == end) break;
    if (code == clear) {
      codeWidth = codeSize + 1;
      next = clear + 2;
      old = -1;
      continue;
    }
    if (old < 0) {
      // The first code after a clear is a single pixel.
      if (code >= next) code = 0;
      first = static_cast<uint8_t>(code);
      sink.Put(first);
      old = code;
      continue;
    }
    // A code past the table's next entry is damage. Once the table is full it stays as it is
    // until a clear code (an encoder may put that off as long as it likes), and no code may
    // stand for the entry that would come next.
    if (code > next || (code == next && next >= kTableSize)) break;
    int32_t depth = 0;
    int32_t walk = code;
    if (code == next) {
      stack[static_cast<size_t>(depth++)] = first;
      walk = old;
    }
    while (walk >= clear) {
      stack[static_cast<size_t>(depth++)] = suffix[static_cast<size_t>(walk)];
      walk = prefix[static_cast<size_t>(walk)];
    }
    first = static_cast<uint8_t>(walk);
    stack[static_cast<size_t>(depth++)] = first;
    while (depth > 0) sink.Put(stack[static_cast<size_t>(--depth)]);
    if (next < kTableSize) {
      prefix[static_cast<size_t>(next)] = static_cast<uint16_t>(old);
      suffix[static_cast<size_t>(next)] = first;
      ++next;
      if (next == 1 << codeWidth && codeWidth < kMaxBits) ++codeWidth;
    }
    old = code;
  }
  return sink.Count();
}

// ---------------------------------------------------------------------------------------------
// Compressing

namespace {

class TCodeWriter {
 public:
  TCodeWriter(TStream& stream, int32_t codeSize)
      : stream_(stream), initialWidth_(codeSize + 1), width_(codeSize + 1), maxCode_((1 << (codeSize + 1)) - 1) {}

  // Writes one code; then widens the codes when the next free code passed the current width,
  // or narrows them back after a clear code.
  void Put(int32_t code, int32_t nextFree, bool clear) {
    bits_ |= static_cast<uint64_t>(code) << count_;
    count_ += width_;
    while (count_ >= 8) {
      Byte(static_cast<uint8_t>(bits_));
      bits_ >>= 8;
      count_ -= 8;
    }
    if (clear) {
      width_ = initialWidth_;
      maxCode_ = (1 << width_) - 1;
    } else if (nextFree > maxCode_) {
      ++width_;
      maxCode_ = width_ == kMaxBits ? kTableSize : (1 << width_) - 1;
    }
  }
  // The last bits (padded with zeros), the last sub-block and the terminator.
  void Finish() {
    if (count_ > 0) Byte(static_cast<uint8_t>(bits_));
    FlushBlock();
    const uint8_t terminator = 0;
    stream_.WriteBuffer(&terminator, 1);
  }

 private:
  void Byte(uint8_t b) {
    block_[blockLen_++] = b;
    if (blockLen_ == kBlockBytes) FlushBlock();
  }
  void FlushBlock() {
    if (blockLen_ == 0) return;
    const auto len = static_cast<uint8_t>(blockLen_);
    stream_.WriteBuffer(&len, 1);
    stream_.WriteBuffer(block_.data(), static_cast<int64_t>(blockLen_));
    blockLen_ = 0;
  }

  TStream& stream_;
  int32_t initialWidth_;
  int32_t width_;
  int32_t maxCode_;
  uint64_t bits_ = 0;
  int32_t count_ = 0;
  std::array<uint8_t, kBlockBytes> block_{};
  size_t blockLen_ = 0;
};

}  // namespace

void GIFLZWCompress(TStream& stream, int32_t height, int32_t width, int32_t bitsPerPixel,
                    std::span<const uint8_t> pixels, bool interlaced) {
  const int32_t codeSize = std::clamp(bitsPerPixel, kMinCodeSize, 8);
  const auto sizeByte = static_cast<uint8_t>(codeSize);
  stream.WriteBuffer(&sizeByte, 1);
  const int32_t clear = 1 << codeSize;
  const int32_t end = clear + 1;
  const auto mask = static_cast<uint8_t>(clear - 1);
  TCodeWriter out(stream, codeSize);
  std::vector<int32_t> keys(kHashSize, -1);
  std::vector<uint16_t> values(kHashSize, 0);
  int32_t next = clear + 2;
  out.Put(clear, next, true);
  const int64_t total = int64_t{std::max(width, 0)} * std::max(height, 0);
  if (total == 0 || pixels.size() < static_cast<size_t>(total)) {
    out.Put(end, next, false);
    out.Finish();
    return;
  }
  int32_t n = 0;  // row of the data
  const uint8_t* row = &pixels[static_cast<size_t>(IEGifRowOf(0, height, interlaced)) * width];
  int32_t x = 1;
  int32_t prefix = row[0] & mask;
  for (int64_t i = 1; i < total; ++i, ++x) {
    if (x == width) {
      x = 0;
      ++n;
      row = &pixels[static_cast<size_t>(IEGifRowOf(n, height, interlaced)) * width];
    }
    const int32_t k = row[x] & mask;
    const int32_t key = (k << kMaxBits) + prefix;
    int32_t slot = (k << kHashShift) ^ prefix;
    if (keys[static_cast<size_t>(slot)] != key && keys[static_cast<size_t>(slot)] >= 0) {
      const int32_t step = slot == 0 ? 1 : kHashSize - slot;
      do {
        slot -= step;
        if (slot < 0) slot += kHashSize;
      } while (keys[static_cast<size_t>(slot)] != key && keys[static_cast<size_t>(slot)] >= 0);
    }
    if (keys[static_cast<size_t>(slot)] == key) {
      prefix = values[static_cast<size_t>(slot)];
      continue;
    }
    out.Put(prefix, next, false);
    prefix = k;
    if (next < kTableSize) {
      keys[static_cast<size_t>(slot)] = key;
      values[static_cast<size_t>(slot)] = static_cast<uint16_t>(next++);
    } else {
      std::fill(keys.begin(), keys.end(), -1);
      next = clear + 2;
      out.Put(clear, next, true);
    }
  }
  out.Put(prefix, next, false);
  out.Put(end, next, false);
  out.Finish();
}
