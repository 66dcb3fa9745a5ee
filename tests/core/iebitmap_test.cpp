// Tests of the image container: every pixel format in every storage location through the row
// accessor, the choice of location (threshold, segments, file fallback), file-row mapping,
// palette, alpha channel, copies and relocation, and a very large file-backed image.
#include "core/iebitmap.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "core/iebitmap_access.h"
#include "core/iefilebuffer.h"
#include "core/iememory.h"
#include "core/ietempfiles.h"
#include "platform/tbitmap.h"
#include "tests/core/scoped_value.h"

namespace {

// Sets the process-wide allocation settings for one test and puts them back afterwards.
class BitmapSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = {IEMemoryThresholdOverride, IEFileFallback, IESegmentedAllocation, IEPixelBlockLimit};
  }
  void TearDown() override {
    IEMemoryThresholdOverride = saved_.threshold;
    IEFileFallback = saved_.fileFallback;
    IESegmentedAllocation = saved_.segmented;
    IEPixelBlockLimit = saved_.blockLimit;
  }

 private:
  struct Saved {
    int64_t threshold;
    bool fileFallback;
    bool segmented;
    int64_t blockLimit;
  } saved_{};
};

// A byte that depends on position, so that swapped, shifted or mirrored rows show.
uint8_t PatternByte(int32_t x, int32_t y) { return static_cast<uint8_t>(x * 7 + y * 13 + (x ^ y)); }

void WritePattern(TIEBitmap& image) {
  const int32_t rowLen = image.GetRowLen();
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    uint8_t* row = image.GetScanline(y);
    ASSERT_NE(row, nullptr);
    for (int32_t x = 0; x < rowLen; ++x) row[x] = PatternByte(x, y);
  }
}

// Number of rows whose bytes differ from the pattern.
int32_t PatternMismatches(TIEBitmap& image) {
  int32_t bad = 0;
  const int32_t rowLen = image.GetRowLen();
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    const uint8_t* row = image.GetScanline(y);
    bool same = row != nullptr;
    for (int32_t x = 0; same && x < rowLen; ++x) same = row[x] == PatternByte(x, y);
    if (!same) ++bad;
  }
  return bad;
}

constexpr TIEPixelFormat kAllFormats[] = {ie1g,  ie8p,   ie8g,    ieRGB48,  ie16g,
                                          ie24RGB, ie32f, ieCMYK, ieCIELab, ie32RGB};

// How a test asks for a storage place.
enum class Place { SingleBlock, Segments, File, PlatformBitmap };

const char* PlaceName(Place p) {
  switch (p) {
    case Place::SingleBlock: return "SingleBlock";
    case Place::Segments: return "Segments";
    case Place::File: return "File";
    case Place::PlatformBitmap: return "PlatformBitmap";
  }
  return "";
}

bool PlatformBitmapHolds(TIEPixelFormat f) {
  return f == ie1g || f == ie8p || f == ie8g || f == ie16g || f == ie24RGB || f == ie32RGB;
}

class EveryFormatEveryPlace
    : public BitmapSettings,
      public ::testing::WithParamInterface<std::tuple<TIEPixelFormat, Place>> {};

// Odd sizes, so that padding at the end of rows and uneven segments are exercised.
constexpr int32_t kWidth = 37;
constexpr int32_t kHeight = 23;

TEST_P(EveryFormatEveryPlace, RowsWrittenReadBackIdentical) {
  const auto [format, place] = GetParam();
  TIEBitmap image;
  switch (place) {
    case Place::SingleBlock: image.MemoryThreshold = std::numeric_limits<int64_t>::max(); break;
    case Place::Segments:
      image.MemoryThreshold = std::numeric_limits<int64_t>::max();
      // Room for a quarter of the rows but not for the whole image in one block.
      IEPixelBlockLimit = (kHeight + 3) / 4 * int64_t{IEBitsPerPixel[format] * kWidth / 8 + 8};
      break;
    case Place::File:
      IEMemoryThresholdOverride = 0;
      image.MemoryThreshold = 0;
      break;
    case Place::PlatformBitmap: image.SetLocation(ieTBitmap); break;
  }
  const bool ok = image.Allocate(kWidth, kHeight, format);
  if (place == Place::PlatformBitmap && !PlatformBitmapHolds(format)) {
    EXPECT_FALSE(ok);
    EXPECT_TRUE(image.IsEmpty());
    return;
  }
  ASSERT_TRUE(ok);
  const TIEPixelFormat held = place == Place::PlatformBitmap && format == ie16g ? ie8g : format;
  EXPECT_EQ(image.GetPixelFormat(), held);
  EXPECT_EQ(image.GetWidth(), kWidth);
  EXPECT_EQ(image.GetHeight(), kHeight);
  EXPECT_EQ(image.GetBitCount(), IEBitsPerPixel[held]);
  EXPECT_EQ(image.GetChannelCount(), IEChannelsPerPixel[held]);
  EXPECT_EQ(image.GetRowLen(), (kWidth * IEBitsPerPixel[held] + 31) / 32 * 4);
  EXPECT_EQ(image.GetPaletteLength(), format == ie8p ? 256 : 0);

  switch (place) {
    case Place::SingleBlock:
      EXPECT_EQ(image.GetLocation(), ieMemory);
      EXPECT_EQ(image.GetSegmentCount(), 0);
      // The block is bottom-up and its start (the last row) lies on a 64-byte boundary.
      EXPECT_EQ(reinterpret_cast<uintptr_t>(image.GetScanline(kHeight - 1)) % 64, 0u);
      EXPECT_EQ(image.GetScanline(0), image.GetScanline(kHeight - 1) + (kHeight - 1) * image.GetRowLen());
      break;
    case Place::Segments:
      EXPECT_EQ(image.GetLocation(), ieMemory);
      EXPECT_EQ(image.GetSegmentCount(), 4);
      EXPECT_EQ(image.GetRowsPerSegment(), (kHeight + 3) / 4);
      break;
    case Place::File: EXPECT_EQ(image.GetLocation(), ieFile); break;
    case Place::PlatformBitmap: EXPECT_EQ(image.GetLocation(), ieTBitmap); break;
  }

  WritePattern(image);
  EXPECT_EQ(PatternMismatches(image), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Container, EveryFormatEveryPlace,
    ::testing::Combine(::testing::ValuesIn(kAllFormats),
                       ::testing::Values(Place::SingleBlock, Place::Segments, Place::File,
                                         Place::PlatformBitmap)),
    [](const auto& info) {
      return "Format" + std::to_string(std::get<0>(info.param)) + "_" + PlaceName(std::get<1>(info.param));
    });


// --- Choice of storage -------------------------------------------------------------------

TEST_F(BitmapSettings, ThresholdComesFromOverrideOrPhysicalMemory) {
  IEMemoryThresholdOverride = -1;
  // The machine itself, not the figures the tests report.
  kestrava::test::ScopedValue<int64_t> total(IEReportedMemory, -1);
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  int64_t kib = 0;
  while (meminfo >> key >> kib && key != "MemTotal:") meminfo.ignore(256, '\n');
  ASSERT_EQ(key, "MemTotal:");
  EXPECT_EQ(TIEBitmap().MemoryThreshold, static_cast<int64_t>(static_cast<double>(kib * 1024) / 1.3));
  IEMemoryThresholdOverride = 12345;
  EXPECT_EQ(TIEBitmap().MemoryThreshold, 12345);
}

TEST_F(BitmapSettings, SizeEqualToTheThresholdKeepsTheLocation) {
  // 100 x 10 ie8g: rows of 100 bytes, 1000 bytes in all.
  TIEBitmap fresh;  // a new image starts in the file location
  fresh.MemoryThreshold = 1000;
  ASSERT_TRUE(fresh.Allocate(100, 10, ie8g));
  EXPECT_EQ(fresh.GetLocation(), ieFile);

  TIEBitmap inMemory;
  inMemory.MemoryThreshold = 5000;
  ASSERT_TRUE(inMemory.Allocate(100, 10, ie8g));
  ASSERT_EQ(inMemory.GetLocation(), ieMemory);
  inMemory.MemoryThreshold = 1000;
  ASSERT_TRUE(inMemory.Allocate(100, 10, ie8p));
  EXPECT_EQ(inMemory.GetLocation(), ieMemory);
  ASSERT_TRUE(inMemory.Allocate(101, 10, ie8g));  // 1040 bytes: above
  EXPECT_EQ(inMemory.GetLocation(), ieFile);
}

TEST_F(BitmapSettings, SegmentsDoubleUntilTooSmallThenTheFileTakesOver) {
  // 10000 x 10000 ie8g: 100,000,000 bytes; no single block is granted above the limit.
  struct Case {
    const char* name;
    int64_t blockLimit;
    bool segmented;
    bool fileFallback;
    bool expectOk;
    TIEBitmapLocation expectLocation;
    int32_t expectSegments;
  };
  const Case cases[] = {
      {"four segments fit", 30000000, true, true, true, ieMemory, 4},
      {"eight segments of 12.5 MB", 15000000, true, true, true, ieMemory, 8},
      {"sixteen would be under 10 MB: file", 9000000, true, true, true, ieFile, 0},
      {"segments switched off: file", 30000000, false, true, true, ieFile, 0},
      {"no file fallback: failure", 9000000, true, false, false, ieMemory, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IEPixelBlockLimit = c.blockLimit;
    IESegmentedAllocation = c.segmented;
    IEFileFallback = c.fileFallback;
    TIEBitmap image;
    image.MemoryThreshold = std::numeric_limits<int64_t>::max();
    EXPECT_EQ(image.Allocate(10000, 10000, ie8g), c.expectOk);
    EXPECT_EQ(image.IsEmpty(), !c.expectOk);
    if (!c.expectOk) continue;
    EXPECT_EQ(image.GetLocation(), c.expectLocation);
    EXPECT_EQ(image.GetSegmentCount(), c.expectSegments);
    // Rows on both sides of a segment boundary are distinct and keep their bytes.
    const int32_t rows[] = {0, 1249, 1250, 2499, 2500, 9999};
    for (int32_t y : rows) std::memset(image.GetScanline(y), y % 251, 10000);
    for (int32_t y : rows) {
      const uint8_t* row = image.GetScanline(y);
      EXPECT_EQ(row[0], y % 251);
      EXPECT_EQ(row[9999], y % 251);
    }
  }
}

TEST_F(BitmapSettings, InvalidRequestsLeaveAnEmptyImage) {
  struct Case {
    int32_t width;
    int32_t height;
    TIEPixelFormat format;
  };
  const Case cases[] = {
      {0, 10, ie24RGB},
      {10, 0, ie24RGB},
      {-5, 10, ie8g},
      {10, 10, ieNone},
      {10, 10, static_cast<TIEPixelFormat>(11)},
      {std::numeric_limits<int32_t>::max(), 1, ieRGB48},  // row length beyond 32 bits
  };
  for (const Case& c : cases) {
    TIEBitmap image;
    EXPECT_FALSE(image.Allocate(c.width, c.height, c.format));
    EXPECT_EQ(image.GetWidth(), 0);
    EXPECT_EQ(image.GetHeight(), 0);
    EXPECT_TRUE(image.IsEmpty());
    EXPECT_EQ(image.GetScanline(0), nullptr);
    // Asking again for the same failed size fails again.
    EXPECT_FALSE(image.Allocate(c.width, c.height, c.format));
  }
}

TEST_F(BitmapSettings, ImpossibleSizeFailsEverywhereWithoutCrashing) {
  IEPixelBlockLimit = 1 << 20;  // no block or segment above 1 MB
  TIEBitmap image;
  image.MemoryThreshold = std::numeric_limits<int64_t>::max();
  // About 2^62 bytes: no memory, no segments and no file can hold it.
  EXPECT_FALSE(image.Allocate(std::numeric_limits<int32_t>::max() / 8, std::numeric_limits<int32_t>::max(),
                              ieRGB48));
  EXPECT_TRUE(image.IsEmpty());
}

TEST_F(BitmapSettings, SameSizeKeepsPixelsUntilAReallocationIsPending) {
  IEMemoryThresholdOverride = 0;  // file rows: a re-allocation makes a new, zeroed file
  TIEBitmap image;
  ASSERT_TRUE(image.Allocate(16, 4, ie8g));
  ASSERT_EQ(image.GetLocation(), ieFile);
  std::memset(image.GetScanline(2), 0x5A, 16);
  ASSERT_TRUE(image.Allocate(16, 4, ie8g));
  EXPECT_EQ(image.GetScanline(2)[7], 0x5A);

  TIEBitmap other(16, 4, ie8g);
  std::memset(other.GetScanline(2), 0x33, 16);
  image.Assign(&other);
  EXPECT_EQ(image.GetScanline(2)[7], 0x33);
  ASSERT_TRUE(image.Allocate(16, 4, ie8g));  // pending after Assign: new storage
  EXPECT_EQ(image.GetScanline(2)[7], 0);
}

TEST_F(BitmapSettings, UnwritableTempFolderFallsBackToMemory) {
  IEMemoryThresholdOverride = 0;
  const std::string savedFolder = IETempFolder();
  IESetTempFolder("/nonexistent-kestrava-folder/");
  TIEBitmap image;
  const bool ok = image.Allocate(8, 8, ie24RGB);
  IESetTempFolder(savedFolder);
  ASSERT_TRUE(ok);
  EXPECT_EQ(image.GetLocation(), ieMemory);
  WritePattern(image);
  EXPECT_EQ(PatternMismatches(image), 0);
}

// --- Rows of the file location --------------------------------------------------------------

class FileRows : public BitmapSettings {
 protected:
  void SetUp() override {
    BitmapSettings::SetUp();
    image.MemoryThreshold = 0;
    ASSERT_TRUE(image.Allocate(64, 8, ie8g));
    ASSERT_EQ(image.GetLocation(), ieFile);
  }
  uint8_t FirstByte(int32_t y) { return image.GetScanline(y)[0]; }
  TIEBitmap image;
};

TEST_F(FileRows, TheMappedRowIsWrittenBackWhenTheNextRowIsAsked) {
  std::memset(image.GetScanline(3), 9, 64);
  std::memset(image.GetScanline(4), 8, 64);
  EXPECT_EQ(FirstByte(3), 9);
  EXPECT_EQ(FirstByte(4), 8);
}

TEST_F(FileRows, TwoPinnedRowsStayValidTogether) {
  uint8_t* a = image.GetPinnedScanline(1);
  uint8_t* b = image.GetPinnedScanline(6);
  ASSERT_NE(a, b);
  image.GetScanline(2);  // the plain accessor does not disturb pinned rows
  std::memset(a, 1, 64);
  std::memset(b, 6, 64);
  image.UnpinScanline(1);
  image.UnpinScanline(6);
  image.UnpinScanline(5);  // not pinned: nothing
  EXPECT_EQ(FirstByte(1), 1);
  EXPECT_EQ(FirstByte(6), 6);
}

TEST_F(FileRows, PinnedRowsAreWrittenBackOnRelease) {
  std::memset(image.GetPinnedScanline(0), 0x11, 64);
  std::memset(image.GetPinnedScanline(7), 0x77, 64);
  image.ReleaseFileRegions();
  EXPECT_EQ(FirstByte(0), 0x11);
  EXPECT_EQ(FirstByte(7), 0x77);
}

TEST_F(FileRows, AccessModeDecidesReadingAndWritingBack) {
  std::memset(image.GetScanline(5), 0x42, 64);
  image.GetScanline(0);
  image.AccessMode = ieaRead;  // a change to a read-only row is dropped
  image.GetScanline(5)[0] = 0x99;
  image.GetScanline(0);
  image.AccessMode = ieaReadWrite;
  EXPECT_EQ(FirstByte(5), 0x42);

  image.AccessMode = ieaWrite;  // a write-only row is not read in, but written back
  uint8_t* row = image.GetScanline(5);
  std::memset(row, 0x24, 64);
  image.GetScanline(0);
  image.AccessMode = ieaReadWrite;
  EXPECT_EQ(FirstByte(5), 0x24);
}

// A 20000 x 20000 ie24RGB image (1.2 GB) in the file location needs memory for a row or two.
TEST_F(BitmapSettings, HugeFileImageUsesBoundedMemory) {
  IEMemoryThresholdOverride = 0;
  constexpr int32_t kSide = 20000;
  TIEBitmap image;
  ASSERT_TRUE(image.Allocate(kSide, kSide, ie24RGB));
  ASSERT_EQ(image.GetLocation(), ieFile);
  const int64_t rowLen = image.GetRowLen();
  ASSERT_EQ(rowLen, 60000);
  const int32_t rows[] = {0, 1, 7777, 10000, 19998, 19999};
  for (int32_t y : rows) {
    uint8_t* row = image.GetScanline(y);
    ASSERT_NE(row, nullptr);
    for (int64_t x = 0; x < rowLen; ++x) row[x] = PatternByte(static_cast<int32_t>(x), y);
  }
  for (int32_t y : rows) {
    const uint8_t* row = image.GetScanline(y);
    int64_t bad = 0;
    for (int64_t x = 0; x < rowLen; ++x) bad += row[x] != PatternByte(static_cast<int32_t>(x), y);
    EXPECT_EQ(bad, 0) << "row " << y;
  }
  EXPECT_EQ(image.GetScanline(12345)[100], 0);  // never written: the file reads as zeros
  rusage usage{};
  ASSERT_EQ(getrusage(RUSAGE_SELF, &usage), 0);
  const int64_t peakBytes = int64_t{usage.ru_maxrss} * 1024;
  EXPECT_LT(peakBytes, int64_t{400} << 20) << "peak resident memory " << peakBytes;
}

// --- Shared rows -------------------------------------------------------------------------------

// Unnamed files this process holds open (the file location's temporary files).
int32_t UnnamedFiles() {
  int32_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    struct stat st {};
    if (::stat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 0) ++count;
  }
  return count;
}

// A copy of a large image (in one block of memory, or in a file) shares its rows: it costs no
// second block or file, reads the same pixels, and whichever of the two is written first takes
// rows of its own, so that neither sees the other's change. Small images are copied as before.
TEST_F(BitmapSettings, CopiesOfALargeImageShareItsRowsUntilOneIsWritten) {
  constexpr int32_t kWidth = 4096, kHeight = 1400;  // 17 MB of colour
  for (const bool inFile : {false, true}) {
    SCOPED_TRACE(inFile ? "file" : "memory");
    IEMemoryThresholdOverride = inFile ? 0 : int64_t{1} << 40;
    TIEBitmap page;
    ASSERT_TRUE(page.Allocate(kWidth, kHeight, ie24RGB));
    ASSERT_EQ(page.GetLocation(), inFile ? ieFile : ieMemory);
    for (const int32_t y : {0, 700, kHeight - 1}) std::memset(page.GetScanline(y), y % 251, 3 * kWidth);
    const int32_t files = UnnamedFiles();
    TIEBitmap copy;
    copy.Assign(&page);
    TIEBitmap second;
    second.Assign(&page);
    EXPECT_EQ(UnnamedFiles(), files);
    {
      TIEAccessScope reading(copy, ieaRead);
      TIEAccessScope readingPage(page, ieaRead);
      EXPECT_EQ(copy.GetScanline(700)[5], 700 % 251);
      if (!inFile) {
        EXPECT_EQ(copy.GetScanline(700), page.GetScanline(700)) << "one block";
      }
    }
    // The copy written (a row asked for with write access, the default): the page and the
    // other copy keep their pixels, read without taking rows of their own.
    copy.GetScanline(700)[5] = 1;
    EXPECT_EQ(copy.GetScanline(700)[5], 1);
    {
      TIEAccessScope readingPage(page, ieaRead);
      TIEAccessScope readingSecond(second, ieaRead);
      EXPECT_EQ(page.GetScanline(700)[5], 700 % 251);
      EXPECT_EQ(second.GetScanline(700)[5], 700 % 251);
    }
    EXPECT_EQ(UnnamedFiles(), files + (inFile ? 1 : 0));
    // The page written: the other copy keeps the old pixels.
    page.GetScanline(0)[0] = 77;
    EXPECT_EQ(second.GetScanline(0)[0], 0);
    EXPECT_EQ(page.GetScanline(0)[0], 77);
    EXPECT_EQ(copy.GetScanline(kHeight - 1)[3], (kHeight - 1) % 251);
  }
  // A small image is copied.
  IEMemoryThresholdOverride = 0;
  TIEBitmap small;
  ASSERT_TRUE(small.Allocate(64, 8, ie8g));
  const int32_t files = UnnamedFiles();
  TIEBitmap copy;
  copy.Assign(&small);
  EXPECT_EQ(UnnamedFiles(), files + 1);
}

// --- Palette -----------------------------------------------------------------------------------

TEST(Palette, PaletteImageGetsAClearedTableOf256) {
  TIEBitmap image(4, 4, ie8p);
  ASSERT_EQ(image.GetPaletteLength(), 256);
  TIERGBTriple c{1, 2, 3};
  image.GetPaletteColor(200, c);
  EXPECT_EQ(c, TIERGBTriple{});
  image.SetPaletteColor(200, {9, 8, 7});
  image.SetPaletteColor(256, {5, 5, 5});  // outside: ignored
  image.SetPaletteColor(-1, {5, 5, 5});
  image.GetPaletteColor(200, c);
  EXPECT_EQ(c, (TIERGBTriple{9, 8, 7}));
  TIERGBTriple untouched{4, 4, 4};
  image.GetPaletteColor(256, untouched);
  EXPECT_EQ(untouched, (TIERGBTriple{4, 4, 4}));
  EXPECT_EQ(image.GetPaletteBuffer()[200], (TIERGBTriple{9, 8, 7}));

  TIEBitmap grey(4, 4, ie8g);
  EXPECT_EQ(grey.GetPaletteLength(), 0);
  EXPECT_EQ(grey.GetPaletteBuffer(), nullptr);
}

TEST(Palette, CopyPaletteToGivesACopyOrClearsTheDestination) {
  TIEBitmap source(2, 2, ie8p);
  source.SetPaletteColor(3, {30, 20, 10});
  source.PaletteColorCount = 16;
  TIEBitmap destination(2, 2, ie8p);
  source.CopyPaletteTo(&destination);
  TIERGBTriple c;
  destination.GetPaletteColor(3, c);
  EXPECT_EQ(c, (TIERGBTriple{30, 20, 10}));
  EXPECT_EQ(destination.PaletteColorCount, 16);
  source.SetPaletteColor(3, {0, 0, 0});  // a copy, not shared
  destination.GetPaletteColor(3, c);
  EXPECT_EQ(c, (TIERGBTriple{30, 20, 10}));

  TIEBitmap noPalette(2, 2, ie24RGB);
  noPalette.CopyPaletteTo(&destination);
  EXPECT_EQ(destination.GetPaletteLength(), 0);
  EXPECT_EQ(destination.PaletteColorCount, 256);
}

// A base image that is not a TIEBitmap, standing for the platform DIB wrapper.
class OtherBitmap : public TIEBaseBitmap {
 public:
  uint8_t* GetScanline(int32_t) override { return nullptr; }
  int32_t GetBitCount() override { return 0; }
  int32_t GetHeight() override { return 0; }
  int32_t GetWidth() override { return 0; }
  TIEPixelFormat GetPixelFormat() override { return ieNone; }
  int32_t GetRowLen() override { return 0; }
  TIERGBTriple* GetPaletteBuffer() override { return nullptr; }
  void GetPaletteColor(int32_t, TIERGBTriple&) override {}
  void SetPaletteColor(int32_t, const TIERGBTriple&) override { ++paletteWrites; }
  int32_t GetPaletteLength() override { return 0; }
  bool Allocate(int32_t, int32_t, TIEPixelFormat) override { return false; }
  void Assign(TIEBaseBitmap*) override {}
  void CopyPaletteTo(TIEBaseBitmap*) override {}
  int paletteWrites = 0;
};

TEST(Palette, OnlyAnImageContainerTakesAPalette) {
  TIEBitmap source(2, 2, ie8p);
  OtherBitmap other;
  source.CopyPaletteTo(&other);
  EXPECT_EQ(other.paletteWrites, 0);
  TIEBitmap image(2, 2, ie24RGB);
  image.Assign(&other);  // not an image container: nothing
  EXPECT_EQ(image.GetPixelFormat(), ie24RGB);
}

TEST(Palette, PlatformBitmapLocationKeepsPaletteAndTableInStep) {
  TIEBitmap image;
  image.SetLocation(ieTBitmap);
  ASSERT_TRUE(image.Allocate(3, 3, ie8p));
  image.SetPaletteColor(1, {50, 60, 70});
  // The size and format getters re-read the platform bitmap; its table is the palette.
  EXPECT_EQ(image.GetPixelFormat(), ie8p);
  TIERGBTriple c;
  image.GetPaletteColor(1, c);
  EXPECT_EQ(c, (TIERGBTriple{50, 60, 70}));

  TIEBitmap grey;
  grey.SetLocation(ieTBitmap);
  ASSERT_TRUE(grey.Allocate(3, 3, ie8g));
  EXPECT_EQ(grey.GetPixelFormat(), ie8g);  // the grey colour table keeps it grey
  EXPECT_EQ(grey.GetPaletteLength(), 0);
}

// --- Alpha channel -------------------------------------------------------------------------

TEST(AlphaChannel, CreatedOpaqueOnFirstUseWithTheImagesSize) {
  TIEBitmap image(7, 5, ie24RGB);
  EXPECT_FALSE(image.HasAlphaChannel());
  TIEBitmap* alpha = image.GetAlphaChannel();
  ASSERT_NE(alpha, nullptr);
  EXPECT_TRUE(image.HasAlphaChannel());
  EXPECT_EQ(image.GetAlphaChannel(), alpha);
  EXPECT_TRUE(alpha->GetIsAlphaChannel());
  EXPECT_EQ(alpha->GetPixelFormat(), ie8g);
  EXPECT_EQ(alpha->GetWidth(), 7);
  EXPECT_EQ(alpha->GetHeight(), 5);
  EXPECT_TRUE(alpha->Full);
  for (int32_t y = 0; y < 5; ++y) {
    for (int32_t x = 0; x < 7; ++x) EXPECT_EQ(alpha->GetScanline(y)[x], 255);
  }
  EXPECT_EQ(alpha->GetAlphaChannel(), nullptr);
  alpha->SetAlphaChannel(std::make_unique<TIEBitmap>(7, 5, ie8g));
  EXPECT_FALSE(alpha->HasAlphaChannel());
}

TEST_F(BitmapSettings, AlphaOfAFileImageLivesInAFileToo) {
  IEMemoryThresholdOverride = 0;
  TIEBitmap image;
  ASSERT_TRUE(image.Allocate(40, 30, ie24RGB));
  ASSERT_EQ(image.GetLocation(), ieFile);
  TIEBitmap* alpha = image.GetAlphaChannel();
  EXPECT_EQ(alpha->GetLocation(), ieFile);
  EXPECT_EQ(alpha->GetScanline(29)[39], 255);
}

TEST(AlphaChannel, RemoveWithMergeBlendsTowardTheBackground) {
  // Background red 0x80, green 0x60, blue 0x40 (a TColor holds red in its low byte).
  const TColor background = 0x406080;
  const TIERGBTriple bg{0x40, 0x60, 0x80};
  struct Case {
    const char* name;
    uint8_t alpha;
    TIERGBTriple pixel;
    TIERGBTriple expected;
  };
  const Case cases[] = {
      {"transparent gives the background", 0, {255, 0, 17}, bg},
      // Opaque: channels above the background lose one step, the others keep their value.
      {"opaque above loses a step", 255, {0x41, 0xFF, 0x81}, {0x40, 0xFE, 0x80}},
      {"opaque below keeps its value", 255, {0x00, 0x10, 0x7F}, {0x00, 0x10, 0x7F}},
      {"opaque equal keeps its value", 255, bg, bg},
      {"half", 128, {0xC0, 0x60, 0x00}, {0x80, 0x60, 0x40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap image(3, 2, ie24RGB);
    for (int32_t y = 0; y < 2; ++y) {
      for (int32_t x = 0; x < 3; ++x) std::memcpy(image.GetScanline(y) + 3 * x, &c.pixel, 3);
      std::memset(image.GetAlphaChannel()->GetScanline(y), c.alpha, 3);
    }
    image.RemoveAlphaChannel(true, background);
    EXPECT_FALSE(image.HasAlphaChannel());
    TIERGBTriple got;
    std::memcpy(&got, image.GetScanline(1) + 6, 3);
    EXPECT_EQ(got, c.expected);
  }
}

TEST(AlphaChannel, RemoveWithoutMergeOrOnOtherFormatsKeepsPixels) {
  TIEBitmap image(2, 2, ie8g);
  std::memset(image.GetScanline(0), 200, 2);
  std::memset(image.GetAlphaChannel()->GetScanline(0), 0, 2);
  image.RemoveAlphaChannel(true, clBlack);
  EXPECT_FALSE(image.HasAlphaChannel());
  EXPECT_EQ(image.GetScanline(0)[1], 200);
}

// --- Copies, relocation and wrapped storage -----------------------------------------------

TEST_F(BitmapSettings, AssignCopiesPixelsPaletteAlphaAndSettings) {
  const Place places[] = {Place::SingleBlock, Place::File};
  for (Place from : places) {
    for (Place to : places) {
      SCOPED_TRACE(std::string(PlaceName(from)) + " to " + PlaceName(to));
      TIEBitmap source;
      source.MemoryThreshold = from == Place::File ? 0 : std::numeric_limits<int64_t>::max();
      ASSERT_TRUE(source.Allocate(33, 9, ie8p));
      WritePattern(source);
      source.SetPaletteColor(7, {1, 2, 3});
      source.GetAlphaChannel()->GetScanline(4)[5] = 17;
      source.BWConversion = 0;
      source.Full = true;

      TIEBitmap copy;
      copy.MemoryThreshold = to == Place::File ? 0 : std::numeric_limits<int64_t>::max();
      copy.Assign(&source);
      EXPECT_EQ(copy.GetLocation(), to == Place::File ? ieFile : ieMemory);
      EXPECT_EQ(copy.GetPixelFormat(), ie8p);
      EXPECT_EQ(PatternMismatches(copy), 0);
      TIERGBTriple c;
      copy.GetPaletteColor(7, c);
      EXPECT_EQ(c, (TIERGBTriple{1, 2, 3}));
      ASSERT_TRUE(copy.HasAlphaChannel());
      EXPECT_EQ(copy.GetAlphaChannel()->GetScanline(4)[5], 17);
      EXPECT_EQ(copy.BWConversion, 0);
      EXPECT_TRUE(copy.Full);
      EXPECT_EQ(PatternMismatches(source), 0);  // the source is only read
    }
  }
}

TEST(Copies, AssignDropsTheAlphaChannelAssignImageKeepsIt) {
  TIEBitmap source(4, 4, ie24RGB);
  WritePattern(source);
  TIEBitmap assigned(4, 4, ie24RGB);
  assigned.GetAlphaChannel();
  assigned.Assign(&source);
  EXPECT_FALSE(assigned.HasAlphaChannel());

  TIEBitmap kept(4, 4, ie24RGB);
  kept.GetAlphaChannel()->GetScanline(0)[0] = 3;
  source.Full = true;
  kept.AssignImage(&source);
  ASSERT_TRUE(kept.HasAlphaChannel());
  EXPECT_EQ(kept.GetAlphaChannel()->GetScanline(0)[0], 3);
  EXPECT_EQ(PatternMismatches(kept), 0);
  EXPECT_FALSE(kept.Full);

  TIEBitmap empty;
  kept.AssignImage(&empty);  // an empty source changes nothing
  EXPECT_EQ(PatternMismatches(kept), 0);
}

TEST(Copies, MoveStorageHandsEverythingOverAndEmptiesTheGiver) {
  TIEBitmap giver(5, 6, ie8p);
  WritePattern(giver);
  giver.SetPaletteColor(0, {4, 5, 6});
  giver.GetAlphaChannel();
  giver.MemoryThreshold = 777;
  TIEBitmap taker(2, 2, ie24RGB);
  giver.MoveStorageTo(&taker);
  EXPECT_TRUE(giver.IsEmpty());
  EXPECT_EQ(giver.GetPixelFormat(), ieNone);
  EXPECT_EQ(giver.GetPaletteLength(), 0);
  EXPECT_FALSE(giver.HasAlphaChannel());
  EXPECT_EQ(giver.MemoryThreshold, 777);
  EXPECT_EQ(taker.GetWidth(), 5);
  EXPECT_EQ(taker.GetPixelFormat(), ie8p);
  EXPECT_EQ(PatternMismatches(taker), 0);
  EXPECT_TRUE(taker.HasAlphaChannel());
  TIERGBTriple c;
  taker.GetPaletteColor(0, c);
  EXPECT_EQ(c, (TIERGBTriple{4, 5, 6}));
}

TEST_F(BitmapSettings, SetLocationMovesRowsAndFollowsTheThreshold) {
  TIEBitmap image;
  image.MemoryThreshold = 1 << 20;
  ASSERT_TRUE(image.Allocate(31, 17, ie24RGB));
  ASSERT_EQ(image.GetLocation(), ieMemory);
  WritePattern(image);
  image.GetAlphaChannel()->GetScanline(3)[3] = 33;

  image.SetLocation(ieFile);  // small: the threshold keeps it in memory
  EXPECT_EQ(image.GetLocation(), ieMemory);
  image.MemoryThreshold = 0;
  image.SetLocation(ieFile);
  EXPECT_EQ(image.GetLocation(), ieFile);
  EXPECT_EQ(PatternMismatches(image), 0);
  image.SetLocation(ieTBitmap);
  EXPECT_EQ(image.GetLocation(), ieTBitmap);
  EXPECT_EQ(PatternMismatches(image), 0);
  image.SetLocation(ieMemory);  // above the threshold: a file after all
  EXPECT_EQ(image.GetLocation(), ieFile);
  EXPECT_EQ(PatternMismatches(image), 0);
  ASSERT_TRUE(image.HasAlphaChannel());
  EXPECT_EQ(image.GetAlphaChannel()->GetScanline(3)[3], 33);
}

TEST(Copies, SetLocationKeepsRowsWhereTheyCannotGo) {
  TIEBitmap image(9, 4, ie32f);
  WritePattern(image);
  const TIEBitmapLocation before = image.GetLocation();
  image.SetLocation(ieTBitmap);  // float grey cannot live in a platform bitmap
  EXPECT_EQ(image.GetLocation(), before);
  EXPECT_EQ(image.GetPixelFormat(), ie32f);
  EXPECT_EQ(PatternMismatches(image), 0);
}

TEST(WrappedMemory, TopDownDecidesWhichEndIsRowZero) {
  std::vector<uint8_t> block(4 * 3, 0);  // 3 rows of 4 bytes (4 x ie8g, already aligned)
  for (bool topDown : {true, false}) {
    TIEBitmap image;
    image.EncapsulateMemory(block.data(), 4, 3, ie8g, true, topDown);
    EXPECT_EQ(image.GetLocation(), ieMemory);
    EXPECT_EQ(image.GetTopDown(), topDown);
    EXPECT_EQ(image.GetScanline(0), topDown ? block.data() : block.data() + 8);
    EXPECT_EQ(image.GetScanline(2), topDown ? block.data() + 8 : block.data());
  }
  TIEBitmap palette;
  palette.EncapsulateMemory(block.data(), 4, 3, ie8p, true, false);
  EXPECT_EQ(palette.GetPaletteLength(), 256);
}

TEST(WrappedMemory, RelocatingAWrappedTopDownImageKeepsItsRowOrder) {
  std::vector<uint8_t> block(8 * 5);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i / 8);  // byte = row
  TIEBitmap image;
  image.EncapsulateMemory(block.data(), 8, 5, ie8g, true, true);
  image.MemoryThreshold = 0;
  image.SetLocation(ieFile);
  ASSERT_EQ(image.GetLocation(), ieFile);
  for (int32_t y = 0; y < 5; ++y) EXPECT_EQ(image.GetScanline(y)[0], y);
  // The caller's block was not freed (the sanitizer would tell) and not changed.
  EXPECT_EQ(block[39], 4);
}

}  // namespace
