// Tests of the page-image store: block layout, adding, replacing and deleting images in a
// temporary file and in memory, reuse of freed space, the mapped-block limit, lent images and
// addresses that outlive their entries, and failures that are reported instead of corrupting
// the store.
#include "core/ievirtualimagelist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/iebitmap.h"
#include "core/iefilebuffer.h"
#include "core/ietempfiles.h"
#include "scoped_value.h"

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

TEST_P(ImageList, ReplacingAnImageKeepsOrMovesItsBlockAndFreesWhatItLeaves) {
  struct Case {
    const char* name;
    int32_t width, height;
    TIEPixelFormat format;
    bool samePlace;
    int64_t freedAfter;  // free bytes once the replacement is stored
  };
  // The first image is 100 x 10 ie24RGB (3000 bytes) between two others.
  const Case cases[] = {
      {"SameShape", 100, 10, ie24RGB, true, 0},
      {"TurnedQuarterNeedsRowPadding", 10, 100, ie24RGB, false, 3000},  // rows of 32: 3200
      {"Smaller", 40, 10, ie24RGB, true, 1800},
      {"Larger", 200, 10, ie24RGB, false, 3000},
      {"OtherFormatSameSize", 100, 30, ie8g, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEVirtualImageList store("ILIST", GetParam());
    auto before = MakeImage(100, 10, ie24RGB, 1);
    auto other = MakeImage(20, 10, ie8g, 2);
    TIEVirtualImageEntry* entry = store.AddBitmap(*before);
    ASSERT_NE(store.AddBitmap(*other), nullptr);
    auto after = MakeImage(c.width, c.height, c.format, 3);
    ASSERT_TRUE(store.CopyBitmapToEntry(entry, *after));
    EXPECT_EQ(entry->Position == 0, c.samePlace);
    int64_t freeBytes = 0;
    for (const auto& [position, size] : store.GetFreeBlocks()) freeBytes += size;
    EXPECT_EQ(freeBytes, c.freedAfter);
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

// A page written by its rows from another thread, while the list's own thread adds, reads and
// deletes other images: rows come in uneven runs in pieces larger than one write takes, the
// padding of each stored row is written too, and the other images are left as they were.
TEST_P(ImageList, RowsWrittenFromAnotherThreadMakeTheImage) {
  auto page = MakeImage(301, 400, ie24RGB, 3);  // rows of 903 bytes, stored in 904
  auto other = MakeImage(40, 30, ie24RGB, 4);
  TIEVirtualImageEntry* before = list.AddBitmap(*other);
  TIEVirtualImageEntry* entry = list.AddUnwrittenImage(301, 400, 24, ie24RGB);
  ASSERT_TRUE(before && entry);
  EXPECT_EQ(list.MappedCount(), 0) << "the block is not copied into memory";
  std::unique_ptr<TIEEntryRowWriter> writer = list.RowWriter(entry);
  ASSERT_NE(writer, nullptr);
  ASSERT_EQ(writer->RowBytes(), 904);
  // The rows as a reader hands them over: top first, in rows of the writer's length.
  std::vector<uint8_t> rows(static_cast<size_t>(writer->RowBytes() * page->GetHeight()), 0xEE);
  for (int32_t y = 0; y < page->GetHeight(); ++y)
    std::memcpy(rows.data() + y * writer->RowBytes(), page->GetScanline(y), 903);
  bool written = true;
  std::thread worker([&] {
    for (int32_t y = 0, run = 1; y < 400; y += run, run = run % 300 + 97)
      written = writer->WriteRows(y, std::min(run, 400 - y), rows.data() + y * writer->RowBytes(), writer->RowBytes()) &&
                written;
  });
  for (int i = 0; i < 20; ++i) {
    TIEVirtualImageEntry* extra = list.AddBitmap(*other);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(EntryDifferences(list, before, *other), 0);
    if (i % 2 == 0) list.DeleteImage(extra);
  }
  worker.join();
  ASSERT_TRUE(written);
  EXPECT_EQ(EntryDifferences(list, entry, *page), 0);
  EXPECT_EQ(EntryDifferences(list, before, *other), 0);
  // The stored padding is what the writer was given.
  EXPECT_EQ(list.GetImageBits(entry).get()[903], 0xEE);

  EXPECT_FALSE(writer->WriteRows(399, 2, rows.data(), writer->RowBytes()));
  EXPECT_FALSE(writer->WriteRows(-1, 1, rows.data(), writer->RowBytes()));
  // No writer for a block that has a copy in memory (it would be written back over the rows),
  // nor for an entry of no list.
  EXPECT_EQ(list.RowWriter(entry), nullptr) << "mapped by GetImageBits";
  TIEVirtualImageEntry stranger;
  EXPECT_EQ(list.RowWriter(&stranger), nullptr);
  EXPECT_EQ(list.RowWriter(nullptr), nullptr);
  // A writer whose store the list has dropped writes where nobody reads.
  std::unique_ptr<TIEEntryRowWriter> late = list.RowWriter(list.AddUnwrittenImage(301, 400, 24, ie24RGB));
  ASSERT_NE(late, nullptr);
  list.Clear();
  TIEVirtualImageEntry* fresh = list.AddBitmap(*page);
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(late->WriteRows(0, 400, rows.data(), late->RowBytes()));
  EXPECT_EQ(EntryDifferences(list, fresh, *page), 0);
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
