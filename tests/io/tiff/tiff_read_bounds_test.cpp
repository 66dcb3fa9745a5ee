// Pages whose stored data is far smaller than their pixels (decompression bombs) cost the
// program their image and little more: Deflate strips are inflated a bounded window at a time,
// large images go to the file location, a page the machine cannot hold is refused before its
// memory or disk is taken, and a page enters the multi-page strip without a second copy of its
// pixels. What is measured is the heap's peak while the page is read, never the time.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/iefilebuffer.h"
#include "io/iomviewstore.h"
#include "io/vavodivmio.h"
#include "tests/core/scoped_value.h"
#include "tests/io/io_test_support.h"
#include "tests/io/tiff/tiff_fixture.h"
#include "tests/io/tiff/tiff_read_support.h"
#include "tests/support/heap_peak.h"

namespace kestrava::test {
namespace {

constexpr int64_t kMB = int64_t(1) << 20;
// What a read may take beside its image: the stored strip, the inflate window and row buffers.
constexpr int64_t kDecodeOverhead = 3 * kMB;

std::vector<uint8_t> Deflated(const std::vector<uint8_t>& data) {
  uLongf size = compressBound(uLong(data.size()));
  std::vector<uint8_t> out(size);
  EXPECT_EQ(compress2(out.data(), &size, data.data(), uLong(data.size()), 9), Z_OK);
  out.resize(size);
  return out;
}

// One strip of Deflate RGB (or grey) samples: a gradient that repeats every row.
std::vector<uint8_t> DeflatePage(int32_t width, int32_t height, int32_t samples) {
  std::vector<uint8_t> pixels(size_t(width) * size_t(height) * size_t(samples));
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i % (size_t(width) * size_t(samples)) % 251);
  return BuildTiff({{256, uint32_t(width)}, {257, uint32_t(height)}, {258, 8}, {259, 32946},
                    {262, samples == 3 ? 2u : 1u}, {277, uint32_t(samples)}, {278, uint32_t(height)}},
                   {Deflated(pixels)});
}

// A white Group 4 page: every row is one vertical-0 code against the white row above it.
std::vector<uint8_t> WhiteGroup4Page(int32_t width, int32_t height) {
  std::vector<uint8_t> codes(size_t(height + 7) / 8, 0xFF);
  return BuildTiff({{256, uint32_t(width)}, {257, uint32_t(height)}, {258, 1}, {259, 4}, {262, 0},
                    {278, uint32_t(height)}},
                   {codes});
}

// Bytes of the image a page of the size and bits per pixel is decoded into.
int64_t ImageBytes(int32_t width, int32_t height, int32_t bits) {
  return (int64_t(width) * bits + 31) / 32 * 4 * height;
}

// True when row y of the image holds what DeflatePage stored there (as 24-bit colour).
bool GradientRow(TIEBitmap& image, int32_t y, int32_t samples) {
  const uint8_t* row = image.GetScanline(y);
  const int32_t width = image.GetWidth();
  for (int32_t x = 0; x < width; ++x) {
    const size_t i = size_t(x) * size_t(samples);
    const uint8_t red = uint8_t(i % 251), blue = uint8_t((i + size_t(samples) - 1) % 251);
    if (row[3 * x] != blue || row[3 * x + 2] != red) return false;
  }
  return true;
}

class TiffReadBounds : public IOUnitTest {
 protected:
  void SetUp() override {
    if (!HeapPeak::Available()) GTEST_SKIP() << "the heap can be measured in the sanitizer build only";
    IOUnitTest::SetUp();
  }
};

TEST_F(TiffReadBounds, BombsCostTheirImageAndLittleMore) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    int64_t threshold;  // the images' memory threshold; -1 the machine's
    int64_t limit;      // most heap the read may take
  };
  const int64_t rgb = ImageBytes(2600, 2600, 24);  // 20 MB from a file of 30 KB
  const Case cases[] = {
      {"DeflateInMemory", DeflatePage(2600, 2600, 3), -1, rgb + kDecodeOverhead},
      {"DeflateInAFile", DeflatePage(2600, 2600, 3), kMB, kDecodeOverhead},
      {"Group4InAFile", WhiteGroup4Page(12000, 12000), kMB, kDecodeOverhead},  // 18 MB from 2 KB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedValue<int64_t> threshold(IEMemoryThresholdOverride, c.threshold);
    int64_t peak = 0;
    TiffRead read;
    {
      HeapPeak meter;
      read = ReadTiffBytes(c.file);
      peak = meter.Peak();
    }
    ASSERT_FALSE(read.aborted);
    EXPECT_LE(peak, c.limit) << "peak " << peak / kMB << " MB";
    EXPECT_EQ(read.image->GetLocation(), c.threshold < 0 ? ieMemory : ieFile);
    const int32_t h = read.image->GetHeight();
    for (int32_t y : {0, h / 2, h - 1}) {
      if (read.image->GetPixelFormat() == ie1g) {
        EXPECT_EQ(read.image->GetScanline(y)[0], 0xFF) << y;
      } else {
        EXPECT_TRUE(GradientRow(*read.image, y, 3)) << y;
      }
    }
  }
}

// A page larger than the memory and the temporary disk can give (here: both reserves larger
// than any machine) is refused before either is taken.
TEST_F(TiffReadBounds, APageTheMachineCannotHoldIsRefused) {
  const std::vector<uint8_t> file = WhiteGroup4Page(65535, 65535);  // 537 MB from 8 KB
  ScopedValue<int64_t> memory(IEMemoryReserve, INT64_MAX / 2);
  ScopedValue<int64_t> disk(IETempDiskReserve, INT64_MAX / 2);
  int64_t peak = 0;
  TiffRead read;
  {
    HeapPeak meter;
    read = ReadTiffBytes(file);
    peak = meter.Peak();
  }
  EXPECT_TRUE(read.aborted);
  EXPECT_TRUE(read.image->IsEmpty());
  EXPECT_LE(peak, kDecodeOverhead);
}

// Through the multi-page load, a page is decoded once and goes into the strip's store through a
// bounded buffer: grey samples shown as colour cost the colour image, not that and its copy.
TEST_F(TiffReadBounds, APageEntersTheStripWithoutASecondCopy) {
  TempDir dir;
  const std::filesystem::path file = dir / "grey.tif";
  WriteFileBytes(file, DeflatePage(2600, 2600, 1));
  TIEMViewStore strip(true);
  int64_t peak = 0;
  {
    HeapPeak meter;
    strip.GetMIO().LoadFromFileTIFF(file.string());
    peak = meter.Peak();
  }
  ASSERT_FALSE(strip.GetMIO().Aborting) << strip.GetMIO().ErrorText;
  ASSERT_EQ(strip.ImageCount(), 1);
  EXPECT_LE(peak, ImageBytes(2600, 2600, 24) + kDecodeOverhead) << "peak " << peak / kMB << " MB";
  TIEBitmap page;
  ASSERT_TRUE(strip.CopyToIEBitmap(0, page));
  EXPECT_TRUE(GradientRow(page, 1234, 1));
}

}  // namespace
}  // namespace kestrava::test
