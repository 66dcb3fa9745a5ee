// Tests of the libjpeg sessions: library errors come back as a failed call with the library's
// message code and text, the abort flag follows the caller's choice, the scan and memory limits
// hold, and a memory block decodes like a stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/jpeg.h"
#include "io/ioparams.h"
#include "io/jpeg_codec.h"
#include "tests/core/scoped_value.h"
#include "tests/io/formats/jpeg_fixture.h"

namespace {

using namespace kestrava::test;
using namespace kestrava::test::jpeg;

// Drives TIEJpegDecompressor through its call order, AttachMemory, ReadHeader, Start, one
// ReadScanline per row, then Finish, and checks what a failure at different steps leaves behind. A
// failed call returns -1 or false, the session keeps the library's code and text, and the caller's
// bool turns true if one is still attached. Input is either four junk bytes or a small Pillow
// picture, sometimes patched byte by byte to reach a limit. Two tests also run ReadJpeg on the
// same bytes, so session and stream reader must agree.
TEST(JpegDecompressor, LibraryErrorReturnsWithTheCodeAndTheTextWithoutValues) {
  const Bytes notJpeg = {0x00, 0x01, 0x02, 0x03};
  bool aborting = false;
  TIEJpegDecompressor jpeg(&aborting);
  jpeg.AttachMemory(notJpeg);
  EXPECT_EQ(jpeg.ReadHeader(true), -1);
  EXPECT_TRUE(aborting);
  EXPECT_TRUE(jpeg.Failed());
  EXPECT_EQ(jpeg.ErrorCode(), JERR_NO_SOI);
  // The text keeps a question mark where libjpeg would print each of the first two bytes, here
  // 0x00 and 0x01.
  EXPECT_EQ(jpeg.ErrorMessage(), "Not a JPEG file: starts with ? ?");
  EXPECT_FALSE(jpeg.Start()) << "after an error every call is refused";
}

TEST(JpegDecompressor, FinishingEarlyFailsWithoutTouchingAClearedAbortFlag) {
  KESTRAVA_REQUIRE_PILLOW();
  const Bytes jpeg = PillowJpeg("L", 16, 16);
  bool aborting = false;
  TIEJpegDecompressor d(&aborting);
  d.AttachMemory(jpeg);
  ASSERT_EQ(d.ReadHeader(true), JPEG_HEADER_OK);
  ASSERT_TRUE(d.Start());
  std::vector<uint8_t> row(16);
  ASSERT_EQ(d.ReadScanline(row.data()), 1);
  // The session was built with the address of aborting; detaching it here means the failure below
  // has no flag to set. Finish fails because only 1 of the 16 rows was read.
  d.SetAbortFlag(nullptr);
  EXPECT_FALSE(d.Finish());
  EXPECT_EQ(d.ErrorCode(), JERR_TOO_LITTLE_DATA);
  EXPECT_EQ(d.ErrorMessage(), "Application transferred too few scanlines");
  EXPECT_FALSE(aborting);
}

TEST(JpegDecompressor, MemoryBlockDecodesLikeTheStreamReader) {
  KESTRAVA_REQUIRE_PILLOW();
  const Bytes jpeg = PillowJpeg("RGB", 21, 13);
  TIEBitmap image;
  TIOParamsVals params;
  TIEMemStream stream(jpeg.data(), static_cast<int64_t>(jpeg.size()));
  TIEProgressInfo progress;
  ASSERT_EQ(ReadJpeg(stream, nullptr, image, params, progress, {}), 13);
  TIEJpegDecompressor d(nullptr);
  d.AttachMemory(jpeg);
  ASSERT_EQ(d.ReadHeader(true), JPEG_HEADER_OK);
  // Bitmap rows hold blue first, so the session must deliver the same order for the bytewise
  // comparison below. It has to be set between ReadHeader, which fills in the defaults, and Start,
  // which fixes the output format.
  d.Info().out_color_space = JCS_EXT_BGR;
  ASSERT_TRUE(d.Start());
  EXPECT_EQ(d.OutputComponents(), 3);
  std::vector<uint8_t> row(3 * 21);
  for (int32_t y = 0; y < 13; ++y) {
    // The counter is the number of rows already delivered, so before each read it equals y.
    ASSERT_EQ(d.OutputScanline(), y);
    ASSERT_EQ(d.ReadScanline(row.data()), 1);
    EXPECT_EQ(row, Bytes(image.GetScanline(y), image.GetScanline(y) + 3 * 21)) << y;
  }
  EXPECT_TRUE(d.Finish());
  EXPECT_FALSE(d.Truncated());
  EXPECT_EQ(d.WarningCount(), 0);
}

// The coefficient buffers of a progressive image count against the memory limit.
TEST(JpegDecompressor, ProgressiveBuffersBeyondTheMemoryLimitAreRefused) {
  KESTRAVA_REQUIRE_PILLOW();
  Bytes jpeg = PillowJpeg("RGB", 16, 16, "{'progressive': True, 'subsampling': 0}");
  // 4000 x 4000: 64 MB of output, 96 MB of coefficients (three full-size components).
  for (const Segment& s : Segments(jpeg)) {
    if (!IsSOF(s.code)) continue;
    // The frame header's data starts at offset + 4 with the precision byte, then height at index 1
    // and width at index 3, both high byte first: 4000 becomes 15, 160.
    for (size_t i : {1u, 3u}) {
      jpeg[s.offset + 4 + i] = 4000 >> 8;
      jpeg[s.offset + 5 + i] = 4000 & 0xFF;
    }
  }
  // The limit is 83,886,080 bytes, above the output size but below the coefficients' 4000 x 4000 x
  // 3 x 2 = 96,000,000, so only counting the coefficients makes Start fail.
  const ScopedValue<int64_t> limit(IEJpegMemoryLimit, int64_t{80} << 20);
  bool aborting = false;
  TIEJpegDecompressor d(&aborting);
  d.AttachMemory(jpeg);
  ASSERT_EQ(d.ReadHeader(true), JPEG_HEADER_OK);
  EXPECT_FALSE(d.Start());
  EXPECT_EQ(d.ErrorCode(), JERR_NO_BACKING_STORE);
  EXPECT_TRUE(aborting);
}

// A file that repeats its last scan over and over is stopped after a thousand scans.
TEST(JpegDecompressor, EndlessScansAreStopped) {
  KESTRAVA_REQUIRE_PILLOW();
  const Bytes jpeg = PillowJpeg("RGB", 16, 16, "{'progressive': True}");
  size_t lastScan = 0;
  for (size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == kSOS) lastScan = i;
  // The closing EOI is cut off, since the decoder would stop there and not see the appended scans.
  Bytes looped(jpeg.begin(), jpeg.end() - 2);
  const Bytes scan(jpeg.begin() + static_cast<std::ptrdiff_t>(lastScan), jpeg.end() - 2);
  for (int i = 0; i < 1100; ++i) looped.insert(looped.end(), scan.begin(), scan.end());
  looped.insert(looped.end(), {0xFF, kEOI});

  bool aborting = false;
  TIEJpegDecompressor d(&aborting);
  d.AttachMemory(looped);
  ASSERT_EQ(d.ReadHeader(true), JPEG_HEADER_OK);
  // Without buffered-image mode, libjpeg reads every scan of a progressive file before the first
  // row, so the limit strikes in Start.
  EXPECT_FALSE(d.Start());
  EXPECT_EQ(d.ErrorCode(), kJpegErrTooManyScans);
  EXPECT_EQ(d.ErrorMessage(), "Too many scans in the JPEG data");
  EXPECT_TRUE(aborting);

  TIEBitmap image;
  TIOParamsVals params;
  TIEMemStream stream(looped.data(), static_cast<int64_t>(looped.size()));
  bool readAborting = false;
  TIEProgressInfo progress;
  progress.Aborting = &readAborting;
  EXPECT_EQ(ReadJpeg(stream, nullptr, image, params, progress, {}), 0);
  EXPECT_TRUE(readAborting);
}

}  // namespace
