// Tests of the page-image store: block layout, adding, replacing and deleting images in a
// temporary file and in memory, reuse of freed space, the mapped-block limit, lent images and
// addresses that outlive their entries, images read where another program wrote them, and
// failures that are reported instead of corrupting the store.
#include "core/ievirtualimagelist.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/iefilebuffer.h"
#include "core/ietempfiles.h"
#include "scoped_value.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/folder_contents.h"

namespace {

using kestrava::test::ScopedValue;

// Bytes of a row that hold pixels.
size_t UsedBytes(TIEBitmap& image) {
  return static_cast<size_t>((int64_t{image.GetWidth()} * image.GetBitCount() + 7) / 8);
}

// An image whose every used byte depends on position and seed.
std::unique_ptr<TIEBitmap> MakeImage(int32_t width, int32_t height, TIEPixelFormat format, int seed,
                                     bool alpha = false) {
  auto image = std::make_unique<TIEBitmap>(width, height, format);
  EXPECT_FALSE(image->IsEmpty());
  const size_t used = UsedBytes(*image);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = image->GetScanline(y);
    // Float samples stay small numbers so that they compare as bytes.
    for (size_t x = 0; x < used; ++x) row[x] = static_cast<uint8_t>((x * 7 + y * 31 + seed * 13) & 0x3F);
  }
  if (format == ie8p) {
    for (int32_t i = 0; i < 256; ++i)
      image->SetPaletteColor(i, TIERGBTriple{uint8_t(i), uint8_t(255 - i), uint8_t(seed)});
  }
  if (alpha) {
    TIEBitmap* a = image->GetAlphaChannel();
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) a->SetPixel_ie8(x, y, static_cast<uint8_t>(x + y + seed));
    a->Full = false;
  }
  return image;
}

// Number of differences between two images: size, format, used row bytes, palette, alpha.
int32_t Differences(TIEBitmap& a, TIEBitmap& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() ||
      a.GetPixelFormat() != b.GetPixelFormat()) {
    return 1000000;
  }
  int32_t bad = 0;
  const size_t used = UsedBytes(a);
  for (int32_t y = 0; y < a.GetHeight(); ++y) {
    // Rows of the file location are valid one at a time: a copy of a's is compared with b's.
    const uint8_t* rowA = a.GetScanline(y);
    std::vector<uint8_t> row(rowA, rowA + used);
    if (std::memcmp(row.data(), b.GetScanline(y), used) != 0) ++bad;
  }
  if (a.GetPixelFormat() == ie8p &&
      std::memcmp(a.GetPaletteBuffer(), b.GetPaletteBuffer(), 256 * sizeof(TIERGBTriple)) != 0) {
    ++bad;
  }
  if (a.HasAlphaChannel() != b.HasAlphaChannel()) return bad + 1;
  if (a.HasAlphaChannel()) bad += Differences(*a.GetAlphaChannel(), *b.GetAlphaChannel());
  return bad;
}

int32_t EntryDifferences(TIEVirtualImageList& list, TIEVirtualImageEntry* entry, TIEBitmap& expected) {
  TIEBitmap back;
  if (!list.CopyEntryToBitmap(entry, back)) return 1000000;
  return Differences(back, expected);
}

// Every test runs with the store in a temporary file and in memory.
class ImageList : public ::testing::TestWithParam<bool> {
 protected:
  TIEVirtualImageList list{"ILIST", GetParam()};
};

TEST_P(ImageList, BlocksHoldRowsPaletteAndAlphaBackToBack) {
  struct Case {
    const char* name;
    int32_t width, height;
    TIEPixelFormat format;
    bool alpha;
    int64_t size;
  };
  const Case cases[] = {
      {"Colour", 100, 100, ie24RGB, false, 30000},
      {"ColourWithAlpha", 100, 100, ie24RGB, true, 30000 + 1 + 100 * 100},
      {"PaletteAfterRows", 10, 3, ie8p, false, 12 * 3 + 768},
      {"OneBitRowsOfFourBytes", 10, 3, ie1g, false, 4 * 3},
      {"AlphaRowsOfFourBytes", 5, 2, ie8g, true, 8 * 2 + 1 + 8 * 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEVirtualImageList fresh("ILIST", GetParam());
    auto image = MakeImage(c.width, c.height, c.format, 3, c.alpha);
    TIEVirtualImageEntry* entry = fresh.AddBitmap(*image);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Position, 0);
    EXPECT_EQ(entry->Size, c.size);
    EXPECT_EQ(fresh.GetEndPosition(), c.size);
    EXPECT_EQ(fresh.GetEntryUserData(entry), c.width);
    EXPECT_EQ(fresh.GetEntryUserValue(entry), c.height);
    // The stored bottom row is the image's last row.
    const std::shared_ptr<uint8_t> bits = fresh.GetImageBits(entry);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(std::memcmp(bits.get(), image->GetScanline(c.height - 1), UsedBytes(*image)), 0);
    if (c.format == ie8p) {
      const std::shared_ptr<uint8_t> palette = fresh.GetImagePalette(entry);
      ASSERT_NE(palette, nullptr);
      EXPECT_EQ(palette.get() - bits.get(), c.size - 768);
      EXPECT_EQ(std::memcmp(palette.get(), image->GetPaletteBuffer(), 768), 0);
    }
    const std::shared_ptr<uint8_t> alpha = fresh.GetAlphaBits(entry);
    EXPECT_EQ(alpha != nullptr, c.alpha);
    if (alpha) {
      EXPECT_EQ(alpha.get()[1], image->GetAlphaChannel()->GetPixel_ie8(1, c.height - 1));
    }
  }
}

TEST_P(ImageList, EveryFormatComesBackAsItWasStored) {
  const TIEPixelFormat formats[] = {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ieRGB48, ieCIELab, ie32RGB};
  // Images in one block of memory move in one piece, images with their rows in the file
  // location row by row through a buffer.
  for (const bool inFile : {false, true}) {
    ScopedValue<int64_t> threshold(IEMemoryThresholdOverride, inFile ? int64_t{0} : IEMemoryThresholdOverride);
    for (const TIEPixelFormat format : formats) {
      for (const bool alpha : {false, true}) {
        SCOPED_TRACE("format " + std::to_string(format) + (alpha ? " with alpha" : "") + (inFile ? " in a file" : ""));
        auto image = MakeImage(13, 7, format, format, alpha);
        ASSERT_EQ(image->GetLocation(), inFile ? ieFile : ieMemory);
        TIEVirtualImageEntry* entry = list.AddBitmap(*image);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(EntryDifferences(list, entry, *image), 0);
      }
    }
  }
}

TEST_P(ImageList, AnOpaqueAlphaChannelIsNotReadBack) {
  auto image = MakeImage(6, 4, ie24RGB, 1);
  image->GetAlphaChannel()->Fill(255);  // Full
  TIEVirtualImageEntry* entry = list.AddBitmap(*image);
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->HasAlpha);
  TIEBitmap back;
  back.GetAlphaChannel();
  ASSERT_TRUE(list.CopyEntryToBitmap(entry, back));
  EXPECT_FALSE(back.HasAlphaChannel());
  EXPECT_EQ(list.GetAlphaBits(entry), nullptr);
}

TEST_P(ImageList, ManyImagesSurviveTheMappedLimit) {
  std::vector<std::unique_ptr<TIEBitmap>> images;
  std::vector<TIEVirtualImageEntry*> entries;
  for (int i = 0; i < 40; ++i) {
    images.push_back(MakeImage(30 + i, 20, i % 2 ? ie8g : ie24RGB, i));
    entries.push_back(list.AddBitmap(*images.back()));
    ASSERT_NE(entries.back(), nullptr);
    EXPECT_LE(list.MappedCount(), TIEVirtualImageList::kMappedLimit + 1);
  }
  for (int i = 39; i >= 0; --i) EXPECT_EQ(EntryDifferences(list, entries[i], *images[i]), 0) << i;
  EXPECT_LE(list.MappedCount(), TIEVirtualImageList::kMappedLimit + 1);
  EXPECT_FALSE(list.HadWriteError());
}

TEST_P(ImageList, FreedSpaceIsReusedFirstFitAndTheEndShrinks) {
  auto a = MakeImage(100, 10, ie24RGB, 1);  // 3000 bytes each
  auto b = MakeImage(100, 10, ie24RGB, 2);
  auto c = MakeImage(100, 10, ie24RGB, 3);
  TIEVirtualImageEntry* ea = list.AddBitmap(*a);
  TIEVirtualImageEntry* eb = list.AddBitmap(*b);
  TIEVirtualImageEntry* ec = list.AddBitmap(*c);
  ASSERT_TRUE(ea && eb && ec);
  list.DeleteImage(eb);
  EXPECT_EQ(list.GetFreeBlocks(), (std::map<int64_t, int64_t>{{3000, 3000}}));

  // Equal size takes the whole free block; smaller leaves the rest free.
  auto same = MakeImage(100, 10, ie24RGB, 4);
  TIEVirtualImageEntry* es = list.AddBitmap(*same);
  EXPECT_EQ(es->Position, 3000);
  EXPECT_TRUE(list.GetFreeBlocks().empty());
  list.DeleteImage(es);
  auto smaller = MakeImage(40, 10, ie24RGB, 5);  // 1200 bytes
  TIEVirtualImageEntry* em = list.AddBitmap(*smaller);
  EXPECT_EQ(em->Position, 3000);
  EXPECT_EQ(list.GetFreeBlocks(), (std::map<int64_t, int64_t>{{4200, 1800}}));

  // Neighbouring free blocks merge; a free block reaching the end shortens the used part.
  list.DeleteImage(ea);
  list.DeleteImage(em);
  EXPECT_EQ(list.GetFreeBlocks(), (std::map<int64_t, int64_t>{{0, 6000}}));
  EXPECT_EQ(list.GetEndPosition(), 9000);
  EXPECT_EQ(EntryDifferences(list, ec, *c), 0);
  list.DeleteImage(ec);
  EXPECT_EQ(list.ImageCount(), 0);
  EXPECT_EQ(list.GetEndPosition(), 0);
  EXPECT_TRUE(list.GetFreeBlocks().empty());
  EXPECT_EQ(list.GetPlannedSize(), TIEVirtualImageList::kInitialGrowthStep);
}

TEST_P(ImageList, FreeSpaceIsKeptWhenTheStoreIsResized) {
  auto a = MakeImage(100, 10, ie24RGB, 1);
  TIEVirtualImageEntry* first = list.AddBitmap(*a);
  ASSERT_NE(list.AddBitmap(*a), nullptr);
  list.DeleteImage(first);
  ASSERT_TRUE(list.ReserveImages(1000, 1000, 24, 2));
  EXPECT_EQ(list.GetPlannedSize(), TIEVirtualImageList::kInitialGrowthStep + 2 * 3000000);
  TIEVirtualImageEntry* again = list.AddBitmap(*a);
  EXPECT_EQ(again->Position, 0);
}

TEST_P(ImageList, ImagesLargerThanTheGrowthStepWidenIt) {
  auto small = MakeImage(100, 100, ie24RGB, 1);  // 30000
  auto large = MakeImage(400, 300, ie24RGB, 2);  // 360000
  ASSERT_NE(list.AddBitmap(*small), nullptr);
  TIEVirtualImageEntry* entry = list.AddBitmap(*large);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(list.GetGrowthStep(), 360000 + 30000);
  EXPECT_EQ(list.GetPlannedSize(), TIEVirtualImageList::kInitialGrowthStep + 390000);
  EXPECT_EQ(EntryDifferences(list, entry, *large), 0);
}

// A replacement is written into new room (the first free block that holds it, else the end),
// never over the image it replaces, and the old block is freed once it is in.
TEST_P(ImageList, ReplacingAnImageWritesItIntoNewRoomAndFreesTheOldBlock) {
  struct Case {
    const char* name;
    int32_t width, height;
    TIEPixelFormat format;
    int64_t position;    // where the replacement goes
    int64_t freedAfter;  // free bytes once the replacement is stored
  };
  // The first image is 100 x 10 ie24RGB (3000 bytes at 0), followed by a 200-byte image, a free
  // block of 6000 bytes at 3200 and another 200-byte image.
  const Case cases[] = {
      {"SameShapeIntoTheFreeBlock", 100, 10, ie24RGB, 3200, 3000 + 3000},
      {"TurnedQuarterNeedsRowPadding", 10, 100, ie24RGB, 3200, 3000 + 2800},  // rows of 32: 3200
      {"Smaller", 40, 10, ie24RGB, 3200, 3000 + 4800},
      {"FillsTheFreeBlock", 200, 10, ie24RGB, 3200, 3000},
      {"LargerThanAnyFreeBlockAtTheEnd", 300, 10, ie24RGB, 9400, 3000 + 6000},
      {"OtherFormatSameSize", 100, 30, ie8g, 3200, 3000 + 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEVirtualImageList store("ILIST", GetParam());
    auto before = MakeImage(100, 10, ie24RGB, 1);
    auto other = MakeImage(20, 10, ie8g, 2);
    auto spare = MakeImage(100, 20, ie24RGB, 3);
    TIEVirtualImageEntry* entry = store.AddBitmap(*before);
    ASSERT_NE(store.AddBitmap(*other), nullptr);
    TIEVirtualImageEntry* freed = store.AddBitmap(*spare);
    ASSERT_NE(store.AddBitmap(*other), nullptr);
    store.DeleteImage(freed);
    auto after = MakeImage(c.width, c.height, c.format, 4);
    ASSERT_TRUE(store.CopyBitmapToEntry(entry, *after));
    EXPECT_EQ(entry->Position, c.position);
    int64_t freeBytes = 0;
    for (const auto& [position, size] : store.GetFreeBlocks()) freeBytes += size;
    EXPECT_EQ(freeBytes, c.freedAfter);
    EXPECT_EQ(store.GetFreeBlocks().begin()->first, 0) << "the old block";
    EXPECT_EQ(EntryDifferences(store, entry, *after), 0);
    EXPECT_EQ(store.GetEntryUserData(entry), c.width);
  }
}

TEST_P(ImageList, LentImagesAreSharedCountedAndWrittenBackOnRequest) {
  auto image = MakeImage(8, 6, ie8g, 1);
  TIEVirtualImageEntry* entry = list.AddBitmap(*image);
  std::shared_ptr<TIEBitmap> first = list.GetBitmap(entry);
  std::shared_ptr<TIEBitmap> second = list.GetBitmap(entry);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_TRUE(entry->HandedOut);

  first->SetPixel_ie8(0, 0, 99);
  first->Allocate(9, 6, ie8g);  // the lent image answers the size queries
  EXPECT_EQ(list.GetImageWidth(entry), 9);
  ASSERT_TRUE(list.ReleaseBitmap(first.get(), false));
  EXPECT_GE(list.FindCachedBitmap(entry), 0);
  first->Assign(image.get());
  first->SetPixel_ie8(0, 0, 99);
  ASSERT_TRUE(list.ReleaseBitmap(second.get(), true));
  EXPECT_EQ(list.FindCachedBitmap(entry), -1);
  EXPECT_FALSE(entry->HandedOut);
  EXPECT_EQ(list.GetImageWidth(entry), 8);
  image->SetPixel_ie8(0, 0, 99);
  EXPECT_EQ(EntryDifferences(list, entry, *image), 0);
  EXPECT_FALSE(list.ReleaseBitmap(first.get(), true));  // no longer lent
}

TEST_P(ImageList, LentImagesAndAddressesOutliveDeletionAndEviction) {
  auto image = MakeImage(16, 8, ie24RGB, 1);
  TIEVirtualImageEntry* entry = list.AddBitmap(*image);
  std::shared_ptr<TIEBitmap> lent = list.GetBitmap(entry);
  ASSERT_TRUE(list.ReleaseBitmap(lent.get(), false));
  std::shared_ptr<uint8_t> bits = list.GetImageBits(entry);
  ASSERT_NE(bits, nullptr);
  const uint8_t firstByte = image->GetScanline(7)[0];

  std::shared_ptr<TIEBitmap> kept = list.GetBitmap(entry);
  list.DeleteImage(entry);
  // The sanitizer tells when any of these points at freed memory.
  EXPECT_EQ(Differences(*kept, *image), 0);
  EXPECT_FALSE(list.ReleaseBitmap(kept.get(), true));
  for (int i = 0; i < 2 * TIEVirtualImageList::kMappedLimit; ++i) ASSERT_NE(list.AddBitmap(*image), nullptr);
  EXPECT_EQ(bits.get()[0], firstByte);
}

// --- Failures are reported and leave the store consistent ----------------------------------------

// Images enter and leave the store through a bounded buffer: with no block allowed in memory
// beyond 1000 bytes, a 120000-byte image still goes in, is replaced and comes back whole. Only
// what hands out a whole block (a new mapped entry, the address queries) needs it in memory.
TEST_P(ImageList, ImagesMoveThroughTheStoreWithoutTheirWholeBlockInMemory) {
  auto small = MakeImage(10, 10, ie24RGB, 1);  // rows of 32 bytes: 320
  auto large = MakeImage(200, 200, ie24RGB, 2, true);
  TIEVirtualImageEntry* first = list.AddBitmap(*small);
  ASSERT_NE(first, nullptr);
  ScopedValue<int64_t> limit(IEPixelBlockLimit, int64_t{1000});
  TIEVirtualImageEntry* second = list.AddBitmap(*large);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Position, 320);
  EXPECT_EQ(list.MappedCount(), 0);
  EXPECT_EQ(EntryDifferences(list, second, *large), 0);
  ASSERT_TRUE(list.CopyBitmapToEntry(first, *large));
  EXPECT_EQ(EntryDifferences(list, first, *large), 0);
  EXPECT_EQ(list.AddImage(200, 200, 24, ie24RGB, false), nullptr);
  EXPECT_EQ(list.GetImageBits(second), nullptr);
  EXPECT_EQ(list.ImageCount(), 2);
}

// Whether the file holds anything on the disk for the whole blocks inside count bytes from
// position on (a part given back reads as a hole).
bool HoldsData(const TIEPackedRowsFile& file, int64_t position, int64_t count) {
  constexpr int64_t kBlock = 4096;
  const int64_t from = (position + kBlock - 1) / kBlock * kBlock, to = (position + count) / kBlock * kBlock;
  const off_t data = ::lseek(file.Handle(), from, SEEK_DATA);
  return data >= 0 && data < to;
}

// Images another program wrote into a file of packed rows (here three copies of a page of 301 x
// 400 pixels, rows of 903 bytes that the store pads to 904, red before blue, each after a
// header) are read from there, turned, and take nothing in the store; mapped, one has the
// store's layout. Written, or mapped for writing, an image moves into the store, and its part
// of the file goes back to the disk, as does a deleted one's; the file goes with its last image.
// The rows of an image lying in the file are handed on as they lie there, not once it moved.
TEST_P(ImageList, PackedImagesAreReadWhereTheyLieUntilWritten) {
  auto page = MakeImage(301, 400, ie24RGB, 3);
  auto other = MakeImage(40, 30, ie24RGB, 4);
  const std::vector<std::string> before = kestrava::test::FolderContents(IETempPath());
  std::shared_ptr<TIEPackedRowsFile> file = TIEPackedRowsFile::Create(IETempPath());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(kestrava::test::FolderContents(IETempPath()), before) << "the file has no name";
  constexpr int64_t kHeader = 17, kSamples = 301 * 3 * 400;
  std::string bytes;
  for (int copy = 0; copy < 3; ++copy) {
    bytes += std::string(kHeader, '#');
    for (int32_t y = 0; y < 400; ++y) {
      const uint8_t* row = page->GetScanline(y);
      for (int32_t x = 0; x < 301; ++x) bytes += {char(row[x * 3 + 2]), char(row[x * 3 + 1]), char(row[x * 3])};
    }
  }
  ASSERT_EQ(::pwrite(file->Handle(), bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
  ASSERT_EQ(file->Size(), int64_t(bytes.size()));
  const int64_t at[3] = {kHeader, 2 * kHeader + kSamples, 3 * kHeader + 2 * kSamples};
  TIEVirtualImageEntry* written = list.AddPackedImage(file, at[0], 301, 400);
  TIEVirtualImageEntry* mapped = list.AddPackedImage(file, at[1], 301, 400);
  TIEVirtualImageEntry* deleted = list.AddPackedImage(file, at[2], 301, 400);
  ASSERT_TRUE(written && mapped && deleted);
  EXPECT_EQ(list.GetEndPosition(), 0) << "nothing in the store";
  for (TIEVirtualImageEntry* entry : {written, mapped, deleted}) EXPECT_EQ(EntryDifferences(list, entry, *page), 0);
  std::shared_ptr<uint8_t> bits = list.GetImageBits(mapped);
  ASSERT_NE(bits, nullptr);
  EXPECT_EQ(std::memcmp(bits.get(), page->GetScanline(399), 903), 0) << "the bottom row first";
  EXPECT_EQ(bits.get()[903], 0) << "padded";
  EXPECT_EQ(std::memcmp(bits.get() + 399 * 904, page->GetScanline(0), 903), 0);
  EXPECT_EQ(list.GetEndPosition(), 0) << "read, the image stays where it lies";
  // Its rows as they lie there, top first, handed on one at a time.
  std::string rows;
  int32_t next = 0;
  const auto take = [&](int32_t y, const uint8_t* row) {
    EXPECT_EQ(y, next++);
    rows.append(reinterpret_cast<const char*>(row), 903);
  };
  EXPECT_TRUE(list.ReadPackedRows(deleted, take));
  EXPECT_EQ(rows, bytes.substr(size_t(at[2]), size_t(kSamples)));

  ASSERT_TRUE(list.CopyBitmapToEntry(written, *other));
  EXPECT_EQ(EntryDifferences(list, written, *other), 0);
  EXPECT_FALSE(list.ReadPackedRows(written, take)) << "in the store now";
  EXPECT_FALSE(HoldsData(*file, at[0], kSamples));
  EXPECT_TRUE(HoldsData(*file, at[1], kSamples));
  ASSERT_TRUE(list.MapImage(mapped, ieaReadWrite));
  EXPECT_FALSE(HoldsData(*file, at[1], kSamples));
  ASSERT_TRUE(list.UnmapImage(mapped));
  EXPECT_EQ(EntryDifferences(list, mapped, *page), 0);
  EXPECT_TRUE(HoldsData(*file, at[2], kSamples));
  list.DeleteImage(deleted);
  EXPECT_FALSE(HoldsData(*file, at[2], kSamples));
  const std::weak_ptr<TIEPackedRowsFile> held = file;
  file.reset();
  EXPECT_TRUE(held.expired()) << "no image of the list lies in the file any more";
  EXPECT_EQ(list.ImageCount(), 2);
}

TEST(PackedRowsFile, ShapesAndPlacesNoImageTakesAreRefused) {
  TIEVirtualImageList list{"ILIST", true};
  const std::shared_ptr<TIEPackedRowsFile> file = TIEPackedRowsFile::Create(IETempPath());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(list.AddPackedImage(nullptr, 0, 10, 10), nullptr);
  EXPECT_EQ(list.AddPackedImage(file, -1, 10, 10), nullptr);
  EXPECT_EQ(list.AddPackedImage(file, 0, 0, 10), nullptr);
  // An image past the end of what was written cannot be read.
  TIEVirtualImageEntry* beyond = list.AddPackedImage(file, 0, 10, 10);
  ASSERT_NE(beyond, nullptr);
  TIEBitmap image;
  EXPECT_FALSE(list.CopyEntryToBitmap(beyond, image));
  EXPECT_TRUE(file->Reserve(0, 1 << 20));
  EXPECT_EQ(file->Size(), 0) << "what is set aside is not written";
  const ScopedValue<int64_t> reserve(IETempDiskReserve, int64_t{1} << 60);
  EXPECT_FALSE(file->Reserve(0, 1 << 20)) << "no disk keeps this much free";
  EXPECT_EQ(TIEPackedRowsFile::Create(""), nullptr);
}

TEST_P(ImageList, ShapesNoBlockCanHoldAreRefused) {
  EXPECT_EQ(list.AddImage(0, 10, 8, ie8g, false), nullptr);
  EXPECT_EQ(list.AddImage(10, -1, 8, ie8g, false), nullptr);
  EXPECT_EQ(list.AddImage(10, 10, 8, ieNone, false), nullptr);
  EXPECT_EQ(list.AddImage(10, 10, 0, ie8g, false), nullptr);
  // Sizes beyond 64 bits are refused before any arithmetic wraps.
  EXPECT_EQ(list.AddImage(INT32_MAX, INT32_MAX, 64, ieRGB48, true), nullptr);
  EXPECT_EQ(list.ImageCount(), 0);
  EXPECT_EQ(list.GetEndPosition(), 0);
}

INSTANTIATE_TEST_SUITE_P(Store, ImageList, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "TemporaryFile" : "Memory"; });

TEST(ImageListFailures, AStoreThatCannotBeMadeIsReported) {
  const std::string saved = IETempFolder();
  IESetTempFolder("/nonexistent-kestrava-folder/");
  TIEVirtualImageList list("ILIST", true);
  IESetTempFolder(saved);
  EXPECT_FALSE(list.IsStoreAllocated());
  // Adding tries again, now in a folder that exists.
  auto image = MakeImage(4, 4, ie8g, 1);
  TIEVirtualImageEntry* entry = list.AddBitmap(*image);
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(list.IsStoreAllocated());
  EXPECT_EQ(EntryDifferences(list, entry, *image), 0);
}

// A file store that cannot grow without eating into the disk reserve takes nothing, and the
// space it did not take goes to the next image.
TEST(ImageListFailures, AStoreThatCannotGrowAddsNothingAndDoesNotTakeTheNextPlace) {
  TIEVirtualImageList list("ILIST", true);
  auto small = MakeImage(10, 10, ie24RGB, 1);   // 320 bytes
  auto large = MakeImage(400, 400, ie24RGB, 2);  // beyond the first growth step
  TIEVirtualImageEntry* first = list.AddBitmap(*small);
  ASSERT_NE(first, nullptr);
  {
    ScopedValue<int64_t> reserve(IETempDiskReserve, INT64_MAX / 2);
    EXPECT_EQ(list.AddBitmap(*large), nullptr);
    // Refused by the store itself for the disk's reserve: the disk counts as full.
    EXPECT_EQ(list.LastFailure(), ENOSPC);
    EXPECT_EQ(list.ImageCount(), 1);
    EXPECT_EQ(list.GetEndPosition(), 320);
    // Replacing with a shape that cannot be stored keeps the old image.
    EXPECT_FALSE(list.CopyBitmapToEntry(first, *large));
    EXPECT_EQ(first->Width, 10);
  }
  TIEVirtualImageEntry* second = list.AddBitmap(*large);
  TIEVirtualImageEntry* third = list.AddBitmap(*small);
  ASSERT_TRUE(second && third);
  EXPECT_EQ(second->Position, 320);
  EXPECT_EQ(third->Position, 320 + second->Size);
  EXPECT_EQ(EntryDifferences(list, first, *small), 0);
  EXPECT_EQ(EntryDifferences(list, second, *large), 0);
}

// A replacement that cannot be written whole (a full disk, here a limit on the size of the files
// the process writes, which fails every write past it) leaves the entry as it was: its block,
// shape and pixels, and the store's free space. Every place a replacement can go is tried: the
// entry's own block (large enough for a smaller image), a free block, the end of a store planned
// ahead, and the end of a store that has to grow.
TEST(ImageListFailures, AReplacementThatCannotBeWrittenLeavesTheEntryAsItWas) {
  struct Case {
    const char* name;
    int32_t width, height;
    TIEPixelFormat format;
    bool planAhead;  // the store is made large enough beforehand, so the write fails, not the growth
  };
  const Case cases[] = {
      {"SameShape", 200, 200, ie24RGB, false},
      {"SmallerFitsItsOwnBlock", 100, 100, ie24RGB, false},
      {"OtherShapeFitsTheFreeBlock", 150, 100, ie24RGB, false},
      {"OtherFormatAtTheEndOfAStorePlannedAhead", 400, 200, ie8g, true},
      {"LargerAtTheEndOfAStoreThatMustGrow", 300, 200, ie24RGB, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEVirtualImageList list("ILIST", true);
    auto front = MakeImage(10, 10, ie24RGB, 1);  // 320 bytes
    auto page = MakeImage(200, 200, ie24RGB, 2);  // 120000 bytes at 320
    auto gap = MakeImage(200, 100, ie24RGB, 3);  // 60000 bytes, then freed
    auto back = MakeImage(10, 10, ie24RGB, 4);
    ASSERT_NE(list.AddBitmap(*front), nullptr);
    TIEVirtualImageEntry* entry = list.AddBitmap(*page);
    TIEVirtualImageEntry* hole = list.AddBitmap(*gap);
    TIEVirtualImageEntry* last = list.AddBitmap(*back);
    ASSERT_TRUE(entry && hole && last);
    list.DeleteImage(hole);
    if (c.planAhead) {
      ASSERT_TRUE(list.ReserveImages(300, 300, 24, 2));
    }
    const TIEVirtualImageEntry before = *entry;
    const std::map<int64_t, int64_t> freeBefore = list.GetFreeBlocks();
    const int64_t endBefore = list.GetEndPosition();
    auto replacement = MakeImage(c.width, c.height, c.format, 5);
    {
      // Every byte past the first 1320 of the store fails to be written: all of the page's block
      // but its first 1000 bytes, and every place after it.
      const kestrava::test::FileSizeLimit full(320 + 1000);
      EXPECT_FALSE(list.CopyBitmapToEntry(entry, *replacement));
    }
    EXPECT_EQ(list.LastFailure(), EFBIG) << "the system's reason";
    EXPECT_EQ(entry->Position, before.Position);
    EXPECT_EQ(entry->Size, before.Size);
    EXPECT_EQ(entry->Width, 200);
    EXPECT_EQ(entry->Height, 200);
    EXPECT_EQ(entry->PixelFormat, ie24RGB);
    EXPECT_EQ(list.GetFreeBlocks(), freeBefore) << "the room tried is free again";
    EXPECT_EQ(list.GetEndPosition(), endBefore);
    EXPECT_EQ(EntryDifferences(list, entry, *page), 0) << "the old pixels, whole";
    EXPECT_EQ(EntryDifferences(list, last, *back), 0);

    // The page lent out and changed in place by its holder fares the same when given back, and
    // the holder sees the entry's pixels again, not those the store could not take.
    std::shared_ptr<TIEBitmap> lent = list.GetBitmap(entry);
    ASSERT_NE(lent, nullptr);
    lent->Assign(replacement.get());
    {
      const kestrava::test::FileSizeLimit full(320 + 1000);
      EXPECT_FALSE(list.ReleaseBitmap(lent.get(), true));
    }
    EXPECT_EQ(Differences(*lent, *page), 0);
    EXPECT_EQ(EntryDifferences(list, entry, *page), 0);
    EXPECT_EQ(list.GetFreeBlocks(), freeBefore);
    EXPECT_EQ(list.FindCachedBitmap(entry), -1) << "given back all the same";

    // With room again the replacement goes in, and the old block is free.
    ASSERT_TRUE(list.CopyBitmapToEntry(entry, *replacement));
    EXPECT_EQ(EntryDifferences(list, entry, *replacement), 0);
    EXPECT_NE(entry->Position, before.Position);
    int64_t freeBytes = 0;
    for (const auto& [position, size] : list.GetFreeBlocks()) {
      if (position <= before.Position && before.Position + before.Size <= position + size) freeBytes = size;
    }
    EXPECT_GE(freeBytes, before.Size);
    EXPECT_EQ(EntryDifferences(list, last, *back), 0);
  }
}

TEST(ImageListFailures, AReservationTheStoreCannotTakeKeepsThePlannedSize) {
  TIEVirtualImageList list("ILIST", false);
  const int64_t planned = list.GetPlannedSize();
  // Far beyond what a memory stream accepts.
  EXPECT_FALSE(list.ReserveImages(60000, 60000, 48, 100000));
  EXPECT_EQ(list.GetPlannedSize(), planned);
  auto image = MakeImage(4, 4, ie8g, 1);
  EXPECT_NE(list.AddBitmap(*image), nullptr);
}

}  // namespace
