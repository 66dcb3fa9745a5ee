// Tests of the growable byte array: its growth and shrink rules and appending from streams.
#include "core/iebytearray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include "platform/tstream.h"

namespace {

// Bytes in use, filled with their index when first set so later checks see what was kept.
void FillPattern(TIEByteArray& a) {
  for (int32_t i = 0; i < a.Size(); ++i) a.Data()[i] = uint8_t(i + 1);
}

TEST(IEByteArray, CreateReservesOneBlock) {
  TIEByteArray a(16);
  EXPECT_EQ(a.Size(), 0);
  EXPECT_EQ(a.Capacity(), 16);
  EXPECT_EQ(a.Block(), 16);
  EXPECT_THROW(TIEByteArray(-1), std::invalid_argument);
}

TEST(IEByteArray, SizeStepsFollowTheBlockRule) {
  struct Step {
    int32_t size;
    int32_t expectedCapacity;
  };
  // Block 16, applied in order; each step keeps the first min(old, new) bytes.
  const Step steps[] = {
      {10, 16},  // within the first block
      {20, 36},  // past the capacity: size + block
      {30, 36},  // within the capacity
      {20, 36},  // 20 >= 36 - 16: only the size changes
      {19, 35},  // below capacity - block: block + size
      {10, 26},  // 10 < 35 - 16: block + size again
      {10, 26},  // equal size, 10 >= 26 - 16: nothing moves
      {0, 16},   // empty: one block left
      {-4, 16},  // negative: ignored
  };
  TIEByteArray a(16);
  int32_t previous = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.size);
    std::vector<uint8_t> before(a.Bytes().begin(), a.Bytes().end());
    a.SetSize(s.size);
    const int32_t size = s.size < 0 ? previous : s.size;
    EXPECT_EQ(a.Size(), size);
    EXPECT_EQ(a.Capacity(), s.expectedCapacity);
    const auto kept = std::min<size_t>(before.size(), size_t(size));
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + kept, a.Data()));
    FillPattern(a);
    previous = a.Size();
  }
}

TEST(IEByteArray, ZeroBlockGrowsToTheExactSize) {
  TIEByteArray a(0);
  EXPECT_EQ(a.Capacity(), 0);
  a.AddByte(7);
  a.AddByte(8);
  EXPECT_EQ(a.Capacity(), 2);
  EXPECT_EQ(std::vector<uint8_t>(a.Bytes().begin(), a.Bytes().end()), (std::vector<uint8_t>{7, 8}));
}

TEST(IEByteArray, AddByteAppendsAcrossBlocks) {
  TIEByteArray a(4);
  for (int b = 0; b < 10; ++b) a.AddByte(uint8_t(b * 3));
  EXPECT_EQ(a.Size(), 10);
  EXPECT_EQ(a.Capacity(), 14);  // 4, then 5 + 4, then 10 + 4
  for (int b = 0; b < 10; ++b) EXPECT_EQ(a.Data()[b], b * 3);
}

TEST(IEByteArray, OversizedBufferIsRefused) {
  // The largest size plus the block's slack passes the limit: refused before allocating.
  TIEByteArray a(16);
  a.AddByte(1);
  EXPECT_THROW(a.SetSize(std::numeric_limits<int32_t>::max()), std::bad_alloc);
  EXPECT_EQ(a.Size(), 1);
  EXPECT_EQ(a.Capacity(), 16);
}

// A stream that cannot tell its size and hands out fewer bytes than asked, like a pipe.
class TrickleStream : public TStream {
 public:
  explicit TrickleStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t n = std::min<int64_t>({count, 3, int64_t(bytes_.size() - pos_)});
    std::copy_n(bytes_.begin() + pos_, n, static_cast<uint8_t*>(buffer));
    pos_ += size_t(n);
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t, TSeekOrigin) override { return -1; }

 private:
  std::vector<uint8_t> bytes_;
  size_t pos_ = 0;
};

TEST(IEByteArrayStream, ShortReadKeepsOnlyTheBytesThatCame) {
  TIEByteArray a(8);
  a.AddByte(0xAA);
  TrickleStream stream({1, 2, 3, 4, 5});
  EXPECT_EQ(a.AppendFromStream(stream, 10), 3);
  EXPECT_EQ(a.Size(), 4);
  EXPECT_EQ(a.AppendFromStream(stream, 10), 2);
  EXPECT_EQ(a.AppendFromStream(stream, 10), 0);
  EXPECT_EQ(std::vector<uint8_t>(a.Bytes().begin(), a.Bytes().end()),
            (std::vector<uint8_t>{0xAA, 1, 2, 3, 4, 5}));
}

TEST(IEByteArrayStream, ReadsFromThePositionAndAdvancesIt) {
  const uint8_t bytes[] = {10, 11, 12, 13, 14, 15};
  TCustomMemoryStream stream(bytes, sizeof bytes);
  stream.SetPosition(2);
  TIEByteArray a(4);
  EXPECT_EQ(a.AppendFromStream(stream, 3), 3);
  EXPECT_EQ(stream.Position(), 5);
  EXPECT_EQ(a.AppendFromStream(stream, 0), 0);
  EXPECT_EQ(a.AppendFromStream(stream, -2), 0);
  EXPECT_EQ(std::vector<uint8_t>(a.Bytes().begin(), a.Bytes().end()),
            (std::vector<uint8_t>{12, 13, 14}));
}

TEST(IEByteArrayStream, HugeRequestOnASmallStreamAllocatesOnlyWhatIsThere) {
  const uint8_t bytes[] = {1, 2, 3};
  TCustomMemoryStream stream(bytes, sizeof bytes);
  TIEByteArray a(16);
  EXPECT_EQ(a.AppendFromStream(stream, std::numeric_limits<int32_t>::max()), 3);
  EXPECT_EQ(a.Size(), 3);
  EXPECT_EQ(a.Capacity(), 16);
}

}  // namespace
