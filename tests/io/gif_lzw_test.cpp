// Tests of the GIF LZW coder: the code stream of small images written out bit by bit, round
// trips over every pixel depth and table resets, interlaced row order, and damaged data. The
// GIF format tests check the coder's data against Pillow and ImageMagick.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "io/gif_lzw.h"
#include "platform/tstream.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Compress(const Bytes& pixels, int32_t width, int32_t height, int32_t bits, bool interlaced = false) {
  TMemoryStream stream;
  GIFLZWCompress(stream, height, width, bits, pixels, interlaced);
  const auto* data = static_cast<const uint8_t*>(stream.Memory());
  return Bytes(data, data + stream.Size());
}

struct Decoded {
  Bytes pixels;
  int64_t count = 0;
  int64_t position = 0;
};

Decoded Decompress(const Bytes& data, int32_t width, int32_t height, bool interlaced = false) {
  TMemoryStream stream;
  if (!data.empty()) stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  stream.Seek(0, soBeginning);
  Decoded d;
  d.pixels.assign(static_cast<size_t>(width) * height, 0xEE);
  d.count = GIFLZWDecompress(stream, height, width, d.pixels, interlaced);
  d.position = stream.Position();
  return d;
}

// Codes packed least significant bit first into sub-blocks, as a GIF holds them.
class CodePacker {
 public:
  void Put(int32_t code, int32_t width) {
    bits_ |= static_cast<uint64_t>(code) << count_;
    count_ += width;
    while (count_ >= 8) {
      bytes_.push_back(static_cast<uint8_t>(bits_));
      bits_ >>= 8;
      count_ -= 8;
    }
  }
  Bytes Data(uint8_t codeSize) {
    if (count_ > 0) bytes_.push_back(static_cast<uint8_t>(bits_));
    Bytes out = {codeSize};
    for (size_t at = 0; at < bytes_.size(); at += 255) {
      const size_t n = std::min<size_t>(255, bytes_.size() - at);
      out.push_back(static_cast<uint8_t>(n));
      out.insert(out.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at),
                 bytes_.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    out.push_back(0);
    return out;
  }

 private:
  Bytes bytes_;
  uint64_t bits_ = 0;
  int32_t count_ = 0;
};

TEST(GifLzw, OneBitImagesUseCodeSizeTwo) {
  const Bytes data = Compress({0, 1, 1, 0}, 4, 1, 1);
  ASSERT_GE(data.size(), 4u);
  EXPECT_EQ(data[0], 2);
  // The first code is the clear code 4, three bits wide; then pixel 0 (three bits).
  EXPECT_EQ(data[2] & 0x3F, 0x04);
  EXPECT_EQ(data.back(), 0);
}

TEST(GifLzw, RoundTripsEveryDepthAndTableReset) {
  std::mt19937 random(7);
  struct Case {
    int32_t width, height, bits;
    bool interlaced;
  } cases[] = {{1, 1, 1, false}, {9, 3, 1, false}, {64, 64, 2, true}, {33, 17, 4, false},
               {300, 200, 8, false}, {301, 123, 8, true}, {128, 128, 5, false}};
  for (const Case& c : cases) {
    Bytes pixels(static_cast<size_t>(c.width) * c.height);
    // Noise makes many distinct strings (the table fills and is cleared); runs make long codes.
    for (size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = static_cast<uint8_t>((i / 7 % 3 == 0 ? random() : i / 50) & ((1 << c.bits) - 1));
    const Bytes data = Compress(pixels, c.width, c.height, c.bits, c.interlaced);
    const Decoded back = Decompress(data, c.width, c.height, c.interlaced);
    EXPECT_EQ(back.pixels, pixels) << c.width << "x" << c.height << " " << c.bits;
    EXPECT_EQ(back.count, static_cast<int64_t>(pixels.size()));
    EXPECT_EQ(back.position, static_cast<int64_t>(data.size()));
  }
}

TEST(GifLzw, InterlacedRowsComeInFourPasses) {
  std::vector<int32_t> order;
  for (int32_t n = 0; n < 10; ++n) order.push_back(IEGifRowOf(n, 10, true));
  EXPECT_EQ(order, (std::vector<int32_t>{0, 8, 4, 2, 6, 1, 3, 5, 7, 9}));
  // Each row of an interlaced 10-row image holds its own row number.
  Bytes rows(20);
  for (int32_t y = 0; y < 10; ++y) rows[2 * y] = rows[2 * y + 1] = static_cast<uint8_t>(y);
  Bytes stored;
  for (int32_t n = 0; n < 10; ++n) stored.insert(stored.end(), 2, static_cast<uint8_t>(order[n]));
  const Decoded back = Decompress(Compress(stored, 2, 10, 4, false), 2, 10, true);
  EXPECT_EQ(back.pixels, rows);
}

TEST(GifLzw, AnUnknownCodeSizeDecodesNothingAndSkipsTheData) {
  Bytes data = Compress({1, 2, 3}, 3, 1, 8);
  data[0] = 12;
  data.push_back(0x3B);
  const Decoded back = Decompress(data, 3, 1);
  EXPECT_EQ(back.count, 0);
  EXPECT_EQ(back.pixels, (Bytes{0xEE, 0xEE, 0xEE}));
  // The stream is after the sub-blocks, so a reader goes on with the next block.
  EXPECT_EQ(back.position, static_cast<int64_t>(data.size()) - 1);
}

// A full table stays in use until a clear code, as encoders that put the clear off expect.
TEST(GifLzw, AFullTableStaysInUseUntilAClearCode) {
  // Code size 2: every literal 0 after the first adds an entry (two zeros), until 4096 codes
  // exist.
  CodePacker packer;
  int32_t width = 3, next = 6;
  packer.Put(4, width);
  packer.Put(0, width);
  int64_t pixels = 1;
  while (next < 4096) {
    packer.Put(0, width);
    ++pixels;
    ++next;
    if (next == 1 << width && width < 12) ++width;
  }
  packer.Put(1, width);     // no clear code: the table is used as it stands
  packer.Put(4095, width);  // the last entry: two zeros
  packer.Put(4, width);     // a clear code, then codes of 3 bits again
  packer.Put(2, 3);
  packer.Put(5, 3);
  const int64_t expected = pixels + 1 + 2 + 1;
  const Decoded back = Decompress(packer.Data(2), 10000, 1);
  EXPECT_EQ(back.count, expected);
  EXPECT_EQ(back.pixels[static_cast<size_t>(pixels)], 1);
  EXPECT_EQ(back.pixels[static_cast<size_t>(expected - 2)], 0);
  EXPECT_EQ(back.pixels[static_cast<size_t>(expected - 1)], 2);
}

TEST(GifLzw, DamagedDataStopsWithWhatWasDecoded) {
  const Bytes pixels = {1, 1, 2, 2, 3, 3, 1, 2, 3, 0};
  const Bytes data = Compress(pixels, 10, 1, 2);
  for (size_t n = 0; n < data.size(); ++n) {
    const Decoded back = Decompress(Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n)), 10, 1);
    EXPECT_LE(back.count, 10) << n;
    EXPECT_EQ(back.position, static_cast<int64_t>(n)) << n;
  }
  // A code beyond the table: the first pixel, then nothing.
  CodePacker packer;
  packer.Put(4, 3);
  packer.Put(1, 3);
  packer.Put(7, 3);
  packer.Put(1, 3);
  EXPECT_EQ(Decompress(packer.Data(2), 4, 1).count, 1);
}

}  // namespace
