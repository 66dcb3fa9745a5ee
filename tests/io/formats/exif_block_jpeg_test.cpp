// EXIF blocks with the JPEG encoder installed, as the program runs: the thumbnail is stored as
// old-style JPEG, and a block put into a JPEG file's APP1 marker is read by exiftool and by the
// JPEG reader through the EXIF loader.
#include <gtest/gtest.h>

#include <cmath>

#include "core/iebitmap.h"
#include "io/formats/jpeg.h"
#include "io/ioparams.h"
#include "io/tiff/exif_block.h"
#include "io/tiff/tiff_write.h"
#include "tests/io/tiff/tiff_write_support.h"

namespace kestrava::test {
namespace {

// JPEG coding of the drawn thumbnail at the default quality stays below this mean error.
constexpr double kThumbnailMeanError = 6.0;

double MeanError(TIEBitmap& a, TIEBitmap& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return 1e9;
  double sum = 0;
  for (int32_t y = 0; y < a.GetHeight(); ++y)
    for (int32_t x = 0; x < a.GetWidth(); ++x) {
      const TIERGBTriple p = a.GetPixelAsRGB(x, y), q = b.GetPixelAsRGB(x, y);
      sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
    }
  return sum / (3.0 * a.GetWidth() * a.GetHeight());
}

class ExifBlockJpegTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IEGlobalTIFFJpegWrite = WriteJpeg;
    params_.EXIF_HasEXIFData = true;
    params_.EXIF_Make = "Kestrel Optics";
    params_.EXIF_Model = "KX-2";
    params_.SetEXIFExposureTime(0.004);
    params_.EXIF_GPSVersionID = "2.2.0.0";
    params_.EXIF_GPSMapDatum = "WGS-84";
    params_.EXIF_Bitmap = DrawImage(ie24RGB, 160, 120, 5);
  }
  void TearDown() override {
    IEGlobalTIFFJpegWrite = nullptr;
    IEJpegExifLoader = nullptr;
  }

  // A JPEG file of a drawn image with the block as APP1 right after SOI.
  std::vector<uint8_t> JpegWithBlock(const std::vector<uint8_t>& block) {
    auto image = DrawImage(ie24RGB, 200, 150, 9);
    TMemoryStream stream;
    TIOParamsVals jpeg;
    TIEProgressInfo progress;
    WriteJpeg(stream, *image, jpeg, progress);
    const std::vector<uint8_t> plain = StreamBytes(stream);
    std::vector<uint8_t> file(plain.begin(), plain.begin() + 2);
    const size_t length = block.size() + 2;
    file.insert(file.end(), {0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length)});
    file.insert(file.end(), block.begin(), block.end());
    file.insert(file.end(), plain.begin() + 2, plain.end());
    return file;
  }

  TIOParamsVals params_;
  TempDir dir_;
};

TEST_F(ExifBlockJpegTest, OldStyleJpegThumbnailComesBack) {
  const std::vector<uint8_t> block = IEBuildEXIFBlock(params_, true);
  ASSERT_FALSE(block.empty());
  EXPECT_LT(block.size(), 160u * 120u) << "the thumbnail is compressed";
  TIOParamsVals read;
  ASSERT_TRUE(IELoadEXIFFromBlock(block, read));
  EXPECT_EQ(read.EXIF_Make, "Kestrel Optics");
  ASSERT_NE(read.EXIF_Bitmap, nullptr);
  EXPECT_LT(MeanError(*read.EXIF_Bitmap, *params_.EXIF_Bitmap), kThumbnailMeanError);
}

TEST_F(ExifBlockJpegTest, ExifToolReadsTheAPP1Marker) {
  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool not installed";
  const auto file = dir_ / "photo.jpg";
  SaveBytes(file, JpegWithBlock(IEBuildEXIFBlock(params_, true)));
  std::string out;
  RunTool({"exiftool", "-s", "-s", "-s", "-n", "-Make", "-Model", "-ExposureTime", "-GPSMapDatum",
             "-IFD1:Compression", file.string()},
            &out, ToolOutput::StdoutAndStderr);
  EXPECT_EQ(out, "Kestrel Optics\nKX-2\n0.004\nWGS-84\n6\n");
  // The thumbnail as exiftool extracts it is a JPEG image of the thumbnail.
  std::string bytes;
  RunTool({"exiftool", "-b", "-ThumbnailImage", file.string()}, &bytes);
  ASSERT_GT(bytes.size(), 4u);
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  stream.SetPosition(0);
  TIEBitmap decoded;
  TIOParamsVals jpeg;
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  ReadJpeg(stream, nullptr, decoded, jpeg, progress, TIEJpegReadOptions{});
  EXPECT_FALSE(aborted);
  EXPECT_LT(MeanError(decoded, *params_.EXIF_Bitmap), kThumbnailMeanError);
}

// The JPEG reader hands the APP1 block to the EXIF loader, which fills the record.
TEST_F(ExifBlockJpegTest, JpegReaderLoadsTheBlock) {
  IEJpegExifLoader = IELoadEXIFFromBlock;
  const std::vector<uint8_t> file = JpegWithBlock(IEBuildEXIFBlock(params_, true));
  TMemoryStream stream;
  stream.WriteBuffer(file.data(), int64_t(file.size()));
  stream.SetPosition(0);
  TIEBitmap image;
  TIOParamsVals read;
  TIEProgressInfo progress;
  ReadJpeg(stream, nullptr, image, read, progress, TIEJpegReadOptions{});
  EXPECT_TRUE(read.EXIF_HasEXIFData);
  EXPECT_EQ(read.EXIF_Model, "KX-2");
  EXPECT_DOUBLE_EQ(read.EXIF_ExposureTime, 0.004);
  ASSERT_NE(read.EXIF_Bitmap, nullptr);
  EXPECT_LT(MeanError(*read.EXIF_Bitmap, *params_.EXIF_Bitmap), kThumbnailMeanError);
}

}  // namespace
}  // namespace kestrava::test
