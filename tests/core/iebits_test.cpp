/*
 * Checks bit-level row helpers: reading and setting single bits, copying runs of bits between
 * unaligned offsets, expanding 1-bit pixels to 24-bit ones, and ordering corner coordinates. Bits
 * are numbered from the most significant bit of byte 0 throughout. The copy is compared with a
 * slow bit-by-bit model over a sweep of offsets and lengths. Its source limit and the arguments it
 * ignores get hand-worked cases, because the sweep's runs all end well inside their buffers.
 */
#include "core/iebits.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Bit-by-bit model of a bounded bit copy, independent of the byte-wise implementation.
void ReferenceCopy(std::vector<uint8_t>& dest, const std::vector<uint8_t>& source, int destBit,
                   int sourceBytes, int count, int sourceBit) {
  for (int i = 0; i < count; ++i) {
    const int s = sourceBit + i;
    // Only the source side is bounded here, so the caller must size dest for destBit + count bits.
    if (s >= sourceBytes * 8) break;
    const bool bit = (source[s / 8] >> (7 - s % 8)) & 1;
    const int d = destBit + i;
    if (bit)
      dest[d / 8] |= uint8_t(0x80 >> (d % 8));
    else
      dest[d / 8] &= uint8_t(~(0x80 >> (d % 8)));
  }
}

TEST(IEBitsTest, GetAndSetAddressMostSignificantBitFirst) {
  std::array<uint8_t, 2> row{0x00, 0xFF};
  IESetBit(row.data(), 0, true);
  IESetBit(row.data(), 7, true);
  // Bit 9 is bit 1 of byte 1, mask 0x40, so 0xFF becomes 0xBF.
  IESetBit(row.data(), 9, false);
  EXPECT_EQ(row[0], 0x81);
  EXPECT_EQ(row[1], 0xBF);
  EXPECT_TRUE(IEGetBit(row.data(), 0));
  EXPECT_FALSE(IEGetBit(row.data(), 1));
  EXPECT_FALSE(IEGetBit(row.data(), 9));
  EXPECT_TRUE(IEGetBit(row.data(), 15));
}

TEST(IEBitsTest, CopyBitsMatchesBitByBitModelAtEveryAlignment) {
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> byte(0, 255);
  // Offsets 0 to 16 pair each source alignment within a byte with each destination alignment. The
  // furthest bit touched is 16 + 62 = 78, inside the 128 bits of either buffer.
  for (int destBit = 0; destBit < 17; ++destBit)
    for (int sourceBit = 0; sourceBit < 17; ++sourceBit)
      for (int count : {1, 2, 7, 8, 9, 15, 16, 17, 40, 63}) {
        std::vector<uint8_t> source(16), dest(16);
        for (auto& b : source) b = uint8_t(byte(rng));
        // Random old contents expose a write outside the run, which a zeroed buffer could hide.
        for (auto& b : dest) b = uint8_t(byte(rng));
        auto expected = dest;
        ReferenceCopy(expected, source, destBit, 16, count, sourceBit);
        IECopyBits(dest.data(), source.data(), destBit, 16, count, sourceBit);
        ASSERT_EQ(dest, expected) << "destBit " << destBit << " sourceBit " << sourceBit
                                  << " count " << count;
      }
}

TEST(IEBitsTest, CopyBitsStopsAtTheSourceLength) {
  // Two source bytes hold 16 bits; a run from bit 12 of 10 bits has only 4 to copy, and the
  // byte after the source must not be read (it is poisoned here with ones).
  std::vector<uint8_t> storage{0x00, 0x0F, 0xFF};
  std::vector<uint8_t> dest(3, 0x00);
  IECopyBits(dest.data(), storage.data(), 0, 2, 10, 12);
  EXPECT_EQ(dest, (std::vector<uint8_t>{0xF0, 0x00, 0x00}));

  // Bits 8 to 11 of storage are zero while dest starts with 0xF0, so a copy made here would clear
  // that nibble and show.
  auto expected = dest;
  IECopyBits(dest.data(), storage.data(), 0, 1, 4, 8);  // starts past the one readable byte
  EXPECT_EQ(dest, expected);
}

TEST(IEBitsTest, CopyBitsIgnoresEmptyRunsAndNegativeOffsets) {
  // Ones over zeros: a single copied bit is enough to fail a case.
  const std::vector<uint8_t> source(4, 0xFF);
  const std::vector<uint8_t> untouched(4, 0x00);
  struct Case {
    const char* name;
    int destBit, sourceBytes, count, sourceBit;
  };
  const Case cases[] = {
      {"zero count", 0, 4, 0, 0},
      {"negative count", 0, 4, -3, 0},
      {"negative destination offset", -1, 4, 8, 0},
      {"negative source offset", 0, 4, 8, -1},
      {"no source bytes", 0, 0, 8, 0},
  };
  for (const auto& c : cases) {
    auto dest = untouched;
    IECopyBits(dest.data(), source.data(), c.destBit, c.sourceBytes, c.count, c.sourceBit);
    EXPECT_EQ(dest, untouched) << c.name;
  }
}

TEST(IEBitsTest, Expand1BitRowGivesBlackAndWhitePixels) {
  const uint8_t bits[2] = {0xA0, 0x80};  // pixels 0 and 2 white, then pixel 8 white
  // Three guard bytes follow the 27 pixel bytes. The 0x55 fill also proves that black pixels are
  // written, not skipped.
  std::vector<uint8_t> rgb(9 * 3 + 3, 0x55);
  IEExpand1BitRow24(bits, rgb.data(), 9);
  for (int x = 0; x < 9; ++x) {
    const uint8_t expected = (x == 0 || x == 2 || x == 8) ? 255 : 0;
    for (int c = 0; c < 3; ++c) ASSERT_EQ(rgb[x * 3 + c], expected) << "pixel " << x;
  }
  EXPECT_EQ(rgb[27], 0x55) << "wrote past the last pixel";
}

TEST(IEBitsTest, OrderCornersSwapsReversedPairsOnly) {
  // Each axis is ordered on its own: the first call swaps only x, the second only y.
  int32_t x1 = 5, y1 = 1, x2 = 2, y2 = 9;
  IEOrderCorners(x1, y1, x2, y2);
  EXPECT_EQ((std::array<int32_t, 4>{x1, y1, x2, y2}), (std::array<int32_t, 4>{2, 1, 5, 9}));
  x1 = 0, y1 = 8, x2 = 3, y2 = -2;
  IEOrderCorners(x1, y1, x2, y2);
  EXPECT_EQ((std::array<int32_t, 4>{x1, y1, x2, y2}), (std::array<int32_t, 4>{0, -2, 3, 8}));
}

}  // namespace
