// Tests of the WBMP reader and writer, with ImageMagick (Pillow has no WBMP codec) writing
// files and decoding ours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/format_codecs.h"
#include "io/formats/wbmp.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "tests/io/formats/image_oracle.h"
#include "tests/io/formats/raster_fixture.h"
#include "tests/io/io_test_support.h"

namespace kestrava::test {
namespace {

using namespace oracle;

class WbmpTest : public IOUnitTest {
 protected:
  void SetUp() override {
    IOUnitTest::SetUp();
    IEInstallFormatCodecs();
  }
  TempDir dir_;
};

bool ReadAborts(const Bytes& file, TIEBitmap& image, TIOParamsVals& params) {
  TIEMemStream stream(file.data(), static_cast<int64_t>(file.size()));
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  ReadWbmp(stream, image, params, progress, false);
  return aborted;
}

TEST_F(WbmpTest, ReadsImageMagickFilesOfEverySize) {
  KESTRAVA_NEED_TOOL("convert");
  // 300 needs two bytes of the multi-byte integer.
  for (const char* size : {"9x4", "300x130"}) {
    const auto file = dir_ / "made.wbmp";
    ASSERT_TRUE(Convert({"-size", size, "gradient:white-black", "-monochrome", "wbmp:" + file.string()}));
    TVavodIvIO io;
    io.LoadFromFileAsFormat(file.string(), ioWBMP);
    ASSERT_FALSE(io.Aborting) << size;
    EXPECT_EQ(io.GetIEBitmap()->GetPixelFormat(), ie1g);
    EXPECT_TRUE(SamePixelsAs(*io.GetIEBitmap(), MagickDecode(file))) << size;
  }
}

TEST_F(WbmpTest, LargeImagesAreWrittenWhole) {
  KESTRAVA_NEED_TOOL("convert");
  const auto picture = Picture(600, 300, 0);
  ASSERT_TRUE(picture->ConvertToPixelFormat(ie1g));
  const auto file = dir_ / "large.wbmp";
  TVavodIvIO io(*picture);
  io.SaveToFile(file.string());
  ASSERT_FALSE(io.Aborting);
  const Bytes bytes = ReadFileBytes(file);
  // 600 = 4 x 128 + 88, 300 = 2 x 128 + 44.
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 6), (Bytes{0, 0, 0x84, 0x58, 0x82, 0x2C}));
  EXPECT_TRUE(SamePixelsAs(*picture, MagickDecode(file)));
  TIEBitmap back;
  TIOParamsVals params;
  EXPECT_FALSE(ReadAborts(bytes, back, params));
  EXPECT_EQ(params.Width, 600);
  EXPECT_EQ(params.Height, 300);
}

TEST_F(WbmpTest, AColourImageIsWrittenInBlackAndWhite) {
  KESTRAVA_NEED_TOOL("convert");
  const auto picture = Picture(200, 3, 2);
  const auto file = dir_ / "two.wbmp";
  TVavodIvIO io(*picture);
  io.SaveToFile(file.string());
  ASSERT_FALSE(io.Aborting);
  const Bytes bytes = ReadFileBytes(file);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 5), (Bytes{0, 0, 0x81, 0x48, 3}));
  TIEBitmap expected;
  expected.Assign(picture.get());
  ASSERT_TRUE(expected.ConvertToPixelFormat(ie1g));
  EXPECT_TRUE(SamePixelsAs(expected, MagickDecode(file)));
}

TEST_F(WbmpTest, DamagedFilesSetTheAbortFlag) {
  const Bytes cases[] = {
      {1, 0, 2, 2, 0, 0},                    // type 1
      {0, 0x80, 2, 2, 0, 0},                 // a fixed header with extension headers
      {0, 0, 0, 2, 0, 0},                    // no width
      {0, 0, 0x81, 0x81, 0x81, 0x81, 1, 1},  // an integer of five bytes
      {0, 0, 9, 2, 0xFF, 0xFF, 0xFF},        // rows cut
      {0, 0},                                // header cut
  };
  for (const Bytes& file : cases) {
    TIEBitmap image;
    TIOParamsVals params;
    EXPECT_TRUE(ReadAborts(file, image, params)) << file.size();
  }
  TIEBitmap image;
  TIOParamsVals params;
  EXPECT_FALSE(ReadAborts(Bytes{0, 0, 9, 2, 0xFF, 0x80, 0x0F, 0}, image, params));
  EXPECT_EQ(image.GetScanline(1)[0], 0x0F);
}

}  // namespace
}  // namespace kestrava::test
