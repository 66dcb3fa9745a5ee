// Bit, byte and number helpers.
#include "core/ieencoders.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "platform/tbitmap.h"

namespace {

TEST(IEBitmapRowLenTest, RowLengths) {
  struct Case {
    int64_t width;
    int64_t bits;
    int32_t alignment;
    int32_t expected;
  };
  // Width times bits is rounded up to the alignment, which is in bits, and returned in bytes: 3 x
  // 24 = 72 becomes 96 bits, or 12 bytes. The result must fit in an int32_t: 0x1FFFFFFF pixels of
  // 32 bits just do, one more gives -1. INT64_MAX / 2 x 24 would overflow even 64 bits. Negative
  // sizes and the alignments 0, 4 and 12 are refused.
  const Case cases[] = {
      {3, 24, 32, 12},
      {1, 1, 32, 4},
      {10, 1, 8, 2},
      {0, 24, 32, 0},
      {5, 1, 16, 2},
      {7, 4, 32, 4},
      {1, 48, 32, 8},
      {1, 16, 8, 2},
      {0x1FFFFFFF, 32, 32, 0x7FFFFFFC},
      {0x20000000, 32, 32, -1},
      {INT64_MAX / 2, 24, 32, -1},
      {INT64_MAX, 1, 8, -1},
      {10, 8, 0, -1},
      {10, 8, 12, -1},
      {10, 8, 4, -1},
      {-1, 8, 32, -1},
      {10, -8, 32, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IEBitmapRowLen(c.width, c.bits, c.alignment), c.expected)
        << c.width << " x " << c.bits << " aligned to " << c.alignment;
  }
  EXPECT_EQ(IEBitmapRowLenForPixelFormat(3, pf24bit), 12);
  // Rows are aligned to 32 bits here, so 33 pixels of one bit need 8 bytes.
  EXPECT_EQ(IEBitmapRowLenForPixelFormat(33, pf1bit), 8);
  // A format without a fixed pixel size gives 0, not the -1 of a bad argument.
  EXPECT_EQ(IEBitmapRowLenForPixelFormat(100, pfDevice), 0);
}

TEST(ByteOrderTest, Swaps) {
  EXPECT_EQ(IESwapWord(0x12345678u), 0x12347856u) << "the high half stays";
  EXPECT_EQ(IESwapDWord(0x12345678u), 0x78563412u);
  EXPECT_EQ(IESwapWordIf(0x1234u, false), 0x1234u);
  EXPECT_EQ(IESwapWordIf(0x1234u, true), 0x3412u);
  EXPECT_EQ(IESwapDWordIf(0x12345678u, false), 0x12345678u);
  EXPECT_EQ(IESwapDWordIf(0x12345678u, true), 0x78563412u);
  uint16_t words[3] = {0x0102, 0x0304, 0x0506};
  // The result points just past the last swapped word, and the third word stays untouched.
  EXPECT_EQ(IESwapWordArray(words, 2), words + 2);
  EXPECT_EQ(words[0], 0x0201);
  EXPECT_EQ(words[1], 0x0403);
  EXPECT_EQ(words[2], 0x0506);
}

TEST(BitReversalTest, EveryByteAndSomeDoubleWords) {
  for (int b = 0; b < 256; ++b) {
    uint8_t v = static_cast<uint8_t>(b);
    IEReverseBitsInByte(v);
    for (int bit = 0; bit < 8; ++bit) {
      // Bit n must come from bit 7 - n.
      ASSERT_EQ((v >> bit) & 1, (b >> (7 - bit)) & 1) << b;
    }
  }
  struct Case {
    uint32_t in;
    uint32_t out;
  };
  const Case cases[] = {{1, 0x80000000u}, {0x12345678u, 0x1E6A2C48u}, {0xFFFF0000u, 0x0000FFFFu}, {0, 0}};
  for (const Case& c : cases) {
    uint32_t v = c.in;
    IEReverseBitsInDWord(v);
    EXPECT_EQ(v, c.out) << std::hex << c.in;
  }
}

TEST(BitMaskTest, WidthAndTop) {
  struct Case {
    uint32_t mask;
    int32_t width;
    int32_t top;
  };
  // The top is one past the highest set bit, so 0x7C00 (bits 10 to 14) gives 15, but a mask of one
  // bit gives that bit's own index. The width counts the lowest run of set bits: 0xB is binary
  // 1011 and gives 2.
  const Case cases[] = {
      {0, 0, -1},
      {0x0000FF00u, 8, 16},
      {0x00FF0000u, 8, 24},
      {0xFFFFFFFFu, 32, 32},
      {0x80000000u, 1, 31},
      {0x10u, 1, 4},
      {0x2u, 1, 1},
      {0xBu, 2, 4},
      {0x7C00u, 5, 15},
      {0xF8000000u, 5, 32},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IEBitMaskWidth(c.mask), c.width) << std::hex << c.mask;
    EXPECT_EQ(IEBitMaskTop(c.mask), c.top) << std::hex << c.mask;
  }
}

TEST(IEYCbCrToBGRTest, TruncatesAndClamps) {
  struct Case {
    int32_t y, cb, cr;
    uint8_t b, g, r;
  };
  // Chroma is centred on 128. With Cr 129 red is 100 + 1.402, cut to 101, and green 100 - 0.714,
  // cut to 99. With zeros throughout, blue and red go negative and clamp to 0 while green reaches
  // 135.
  const Case cases[] = {
      {128, 128, 128, 128, 128, 128},
      {100, 128, 129, 100, 99, 101},
      {0, 0, 0, 0, 135, 0},
      {255, 255, 255, 255, 120, 255},
      {255, 128, 255, 255, 164, 255},
  };
  for (const Case& c : cases) {
    uint8_t bgr[3];
    IEYCbCrToBGR(bgr, c.y, c.cb, c.cr);
    EXPECT_EQ(bgr[0], c.b) << c.y << "," << c.cb << "," << c.cr;
    EXPECT_EQ(bgr[1], c.g) << c.y << "," << c.cb << "," << c.cr;
    EXPECT_EQ(bgr[2], c.r) << c.y << "," << c.cb << "," << c.cr;
  }
}

TEST(PowerTest, IntegerAndRealExponents) {
  EXPECT_EQ(IEIntPower(2, 10), 1024.0);
  EXPECT_EQ(IEIntPower(2, -2), 0.25);
  EXPECT_EQ(IEIntPower(-3, 3), -27.0);
  EXPECT_EQ(IEIntPower(7, 0), 1.0);
  // The exponent INT32_MIN has no positive counterpart in 32 bits, so it cannot simply be negated.
  EXPECT_EQ(IEIntPower(1, INT32_MIN), 1.0);
  EXPECT_EQ(IEPower(2, 3), 8.0);
  EXPECT_EQ(IEPower(0, 3), 0.0);
  EXPECT_EQ(IEPower(0, 0), 1.0);
  EXPECT_DOUBLE_EQ(IEPower(2, 0.5), std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(IEPower(2, -1.5), 1.0 / std::pow(2.0, 1.5));
  // Zero to a negative power is defined as 0 here, not infinity.
  EXPECT_EQ(IEPowerReal(0, -2), 0.0);
  EXPECT_EQ(IEPowerReal(0, 0), 1.0);
  EXPECT_EQ(IEPowerReal(3, 2), 9.0);
  EXPECT_EQ(IEPowerReal(4, -2), 1.0 / 16);
  EXPECT_EQ(IEPowerReal(10, 3), 1000.0);
  EXPECT_DOUBLE_EQ(IEPowerReal(4, 0.5), 2.0);
  EXPECT_DOUBLE_EQ(IEPowerReal(0.5, 1.0 / 3), std::cbrt(0.5));
}

TEST(PowerTest, PowerOfTwoWrapsIn32Bits) {
  struct Case {
    int32_t a, count, expected;
  };
  // The base is 2^a with a taken modulo 32, multiplied count times in 32 bits. So 33 acts as 1 and
  // gives 2 x 2 = 4, while 16 gives 65536 x 65536, which wraps to 0. A count of zero or less gives
  // 1.
  const Case cases[] = {{3, 2, 64}, {33, 2, 4}, {16, 2, 0}, {1, 31, INT32_MIN}, {5, 0, 1}, {5, -1, 1}, {0, 1000, 1}};
  for (const Case& c : cases) EXPECT_EQ(IEIntPowerOf2(c.a, c.count), c.expected) << c.a << "^" << c.count;
}

TEST(IECosineTableTest, RisesFromZeroTo128Symmetrically) {
  const auto& t = IECosineTable();
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[255], 128);
  EXPECT_EQ(t[1], 0);
  EXPECT_EQ(t[128], 64);
  for (int i = 1; i < 256; ++i) {
    EXPECT_GE(t[i], t[i - 1]) << i;
    // Mirrored entries must add up to exactly 128 after rounding: t[128] = 64 requires t[127] =
    // 64.
    EXPECT_EQ(t[i] + t[255 - i], 128) << i;
  }
}

}  // namespace
