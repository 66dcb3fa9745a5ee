// Tests of the memory blocks and the colour tables of platform bitmaps.
#include "core/iememory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "platform/tbitmap.h"

namespace {

TEST(AutoAlloc, SmallBlocksComeFromTheHeapLargeOnesZeroFilled) {
  void* small = IEAutoAlloc(1048575);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(IEAutoAllocOrigin(small), 0);
  void* large = IEAutoAlloc(1048576);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(IEAutoAllocOrigin(large), 1);
  const auto* bytes = static_cast<const uint8_t*>(large);
  EXPECT_EQ(std::count(bytes, bytes + 1048576, 0), 1048576);
  // Blocks keep the allocator's alignment, so any sample type can live in them.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(small) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(large) % 16, 0u);
  IEAutoFree(small);
  IEAutoFree(large);
  EXPECT_EQ(small, nullptr);
  EXPECT_EQ(large, nullptr);
  EXPECT_EQ(IEAutoAlloc(-1), nullptr);
}

// Blocks mapped from the system (lowered threshold, so that sanitised builds map them too) are
// zero-filled, writable to their last byte, keep the zero-filled origin the image storage asks
// about, and go back on free; one just below the threshold (from the C allocator) behaves the
// same. A block freed is reused for the next that fits, cleared again, and not for one it would
// hold with more than half to spare.
TEST(AutoAlloc, MappedBlocksAreZeroFilledAndReusedCleared) {
  const int64_t saved = IEMappedBlockMinimum;
  IEMappedBlockMinimum = 2 << 20;
  const auto take = [](int64_t size) {
    void* block = IEAutoAlloc(size);
    EXPECT_NE(block, nullptr);
    if (block == nullptr) return block;
    EXPECT_EQ(IEAutoAllocOrigin(block), 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    auto* bytes = static_cast<uint8_t*>(block);
    EXPECT_EQ(std::count(bytes, bytes + size, 0), size) << size;
    std::memset(bytes, 0xFF, size_t(size));  // dirty to its last byte for the next one
    return block;
  };
  for (const int64_t size : {(int64_t{5} << 20) + 13, int64_t{2} << 20, (int64_t{2} << 20) - 1}) {
    void* block = take(size);
    IEAutoFree(block);
    EXPECT_EQ(block, nullptr);
  }
  void* first = take(int64_t{5} << 20);
  const void* place = first;
  IEAutoFree(first);
  void* again = take((int64_t{5} << 20) - 4096);  // the block just freed, cleared
  EXPECT_EQ(again, place);
  IEAutoFree(again);
  void* small = take(int64_t{2} << 20);  // would waste more than half of it: a new block
  EXPECT_NE(small, place);
  void* other = take(int64_t{5} << 20);
  IEAutoFree(small);
  IEAutoFree(other);
  IEMappedBlockMinimum = saved;
}

// The uncleared blocks of callers that write every byte: a kept mapped block comes back as it
// was left and is not marked zero-filled (so an image on it is cleared when asked to be), a new
// mapped block is zero as the system gives it, and a block below the mapped size comes from the
// heap. An image allocated for overwriting takes such a block; asked for cleared rows later, it
// clears them.
TEST(AutoAlloc, UnclearedBlocksAreMarkedAsTheyAre) {
  const int64_t saved = IEMappedBlockMinimum;
  IEMappedBlockMinimum = 2 << 20;
  const int64_t size = int64_t{5} << 20;
  void* dirty = IEAutoAlloc(size);
  ASSERT_NE(dirty, nullptr);
  std::memset(dirty, 0xA5, size_t(size));
  const void* place = dirty;
  IEAutoFree(dirty);
  void* again = IEAutoAllocUncleared(size - 4096);
  ASSERT_EQ(again, place);
  EXPECT_EQ(IEAutoAllocOrigin(again), 0);
  const auto* bytes = static_cast<const uint8_t*>(again);
  EXPECT_EQ(std::count(bytes, bytes + size - 4096, 0xA5), size - 4096);
  void* fresh = IEAutoAllocUncleared(size);  // the spare is taken: a new mapping
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(IEAutoAllocOrigin(fresh), 1);
  bytes = static_cast<const uint8_t*>(fresh);
  EXPECT_EQ(std::count(bytes, bytes + size, 0), size);
  void* heap = IEAutoAllocUncleared((int64_t{2} << 20) - 1);
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(IEAutoAllocOrigin(heap), 0);
  IEAutoFree(heap);
  IEAutoFree(fresh);
  IEAutoFree(again);

  // 1800 x 1000 ie24RGB: 5.4 MB, on the dirty block kept from a freed image.
  {
    TIEBitmap old(1800, 1000, ie24RGB);
    ASSERT_FALSE(old.IsEmpty());
    for (int32_t y = 0; y < old.GetHeight(); ++y) std::memset(old.GetScanline(y), 0x5A, size_t(old.GetRowLen()));
  }
  TIEBitmap image;
  ASSERT_TRUE(image.AllocateForOverwrite(1800, 1000, ie24RGB));
  ASSERT_TRUE(image.AllocateCleared(1800, 1000, ie24RGB));
  for (int32_t y = 0; y < image.GetHeight(); y += 97) {
    const uint8_t* row = image.GetScanline(y);
    EXPECT_EQ(std::count(row, row + image.GetRowLen(), 0), image.GetRowLen()) << y;
  }
  IEMappedBlockMinimum = saved;
}

TEST(GlobalAlloc, ZeroFilledAndClearedOnFree) {
  void* block = IEGlobalAllocZero(4096);
  ASSERT_NE(block, nullptr);
  const auto* bytes = static_cast<const uint8_t*>(block);
  EXPECT_EQ(std::count(bytes, bytes + 4096, 0), 4096);
  IEGlobalFreeAndNil(block);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(IEGlobalAllocZero(0), nullptr);
  void* tried = reinterpret_cast<void*>(1);
  IETryGetMem(tried, -5);
  EXPECT_EQ(tried, nullptr);
}

TEST(ColourTables, GreyRampDetectionAndCopies) {
  TBitmap bitmap;
  ASSERT_TRUE(bitmap.SetPixelFormat(pf24bit));
  ASSERT_TRUE(bitmap.SetSize(2, 2));
  EXPECT_TRUE(IEIsGrayPalette(&bitmap));  // no table at all

  ASSERT_TRUE(bitmap.SetPixelFormat(pf8bit));
  EXPECT_FALSE(IEIsGrayPalette(&bitmap));  // a new 8-bit table is all black
  IESetGrayPalette(&bitmap);
  EXPECT_TRUE(IEIsGrayPalette(&bitmap));
  const TRGBQuad off[] = {{0, 0, 0, 0}, {1, 1, 2, 0}};
  bitmap.SetColorTable(off);
  EXPECT_FALSE(IEIsGrayPalette(&bitmap));

  TIEBitmap image(2, 2, ie8p);
  IECopyPaletteFromTBitmap(&bitmap, &image);
  TIERGBTriple c;
  image.GetPaletteColor(1, c);
  EXPECT_EQ(c, (TIERGBTriple{1, 1, 2}));
  image.GetPaletteColor(200, c);
  EXPECT_EQ(c, (TIERGBTriple{200, 200, 200}));

  TIEBitmap grey(2, 2, ie8g);  // only palette images take the table
  IECopyPaletteFromTBitmap(&bitmap, &grey);
  EXPECT_EQ(grey.GetPaletteLength(), 0);
}

}  // namespace
