// JPEG-compressed TIFF pages: the TIFF writer with this library's JPEG encoder installed, as
// the program installs it. libtiff decodes the pages to the image's colours within the loss of
// JPEG coding; the JPEG colour space of the request decides the photometric interpretation.
#include <gtest/gtest.h>

#include <cmath>

#include "core/iebitmap.h"
#include "io/formats/jpeg.h"
#include "io/ioparams.h"
#include "io/tiff/tiff_write.h"
#include "tests/io/tiff/tiff_write_support.h"

namespace kestrava::test {
namespace {

// JPEG coding of the drawn images (gradients with noise and sharp edges, quality 90) stays
// below this mean error; a wrong colour interpretation gives several times more.
constexpr double kJpegMeanError = 5.0;
// Two decoders of the same JPEG data differ by rounding only.
constexpr double kDecoderMeanError = 0.5;

// The JPEG stream at [start, start + length) of the file decoded on its own by Pillow, as RGBA
// (grey data as three equal channels).
std::vector<uint8_t> DecodedByPillow(const TempDir& dir, const std::vector<uint8_t>& file, size_t start, size_t length) {
  SaveBytes(dir / "stream.jpg", std::vector<uint8_t>(file.begin() + long(start), file.begin() + long(start + length)));
  std::filesystem::remove(dir / "stream.rgba");
  const char* script =
      "import sys\n"
      "from PIL import Image\n"
      "open(sys.argv[2], 'wb').write(Image.open(sys.argv[1]).convert('RGBA').tobytes())\n";
  if (RunTool({"/usr/bin/python3", "-c", script, (dir / "stream.jpg").string(), (dir / "stream.rgba").string()}) != 0)
    return {};
  const auto bytes = ReadFileBytes(dir / "stream.rgba");
  return {bytes.begin(), bytes.end()};
}


// Mean absolute difference of the colour channels (alpha left out) of two RGBA buffers; a large
// value when the sizes differ.
double MeanColourError(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (i % 4 != 3) sum += std::abs(int(a[i]) - int(b[i]));
  return sum / double(a.size() / 4 * 3);
}

std::vector<uint8_t> ImageRGBA(TIEBitmap& image, bool grey) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < image.GetHeight(); ++y)
    for (int32_t x = 0; x < image.GetWidth(); ++x) {
      const TIERGBTriple c = image.GetPixelAsRGB(x, y);
      if (grey) {
        const uint8_t v = uint8_t(std::lround(0.299 * c.r + 0.587 * c.g + 0.114 * c.b));
        out.insert(out.end(), {v, v, v, 255});
      } else {
        out.insert(out.end(), {c.r, c.g, c.b, 255});
      }
    }
  return out;
}

struct JpegCase {
  const char* name;
  TIOJPEGColorSpace colourSpace;
  const char* photometric;
  const char* samples;
};

const JpegCase kJpegCases[] = {
    {"YCbCr", ioJPEG_YCBCR, "6", "3"},
    {"RGB", ioJPEG_RGB, "2", "3"},
    {"Grey", ioJPEG_GRAYSCALE, "1", "1"},
    // The encoder's CMYK data is in the inverted form of JPEG files, so four-colour requests
    // are stored as RGB.
    {"CMYKStoredAsRGB", ioJPEG_CMYK, "2", "3"},
};

void PrintTo(const JpegCase& c, std::ostream* os) { *os << c.name; }

class TiffWriteJpegTest : public ::testing::TestWithParam<JpegCase> {
 protected:
  void SetUp() override {
    if (!HaveTiffTools()) GTEST_SKIP() << "libtiff tools not installed";
    IEGlobalTIFFJpegWrite = WriteJpeg;
  }
  void TearDown() override { IEGlobalTIFFJpegWrite = nullptr; }
  TempDir dir_;
};

TEST_P(TiffWriteJpegTest, LibtiffDecodesThePage) {
  const JpegCase& c = GetParam();
  auto image = DrawImage(ie24RGB, 320, 240);
  TIOParamsVals params;
  params.TIFF_Compression = ioTIFF_JPEG;
  params.TIFF_JPEGColorSpace = c.colourSpace;
  params.TIFF_JPEGQuality = 90;
  const WriteResult written = WriteToMemory(image.get(), params);
  ASSERT_EQ(written.pages, 1);
  ASSERT_FALSE(written.aborted);
  const auto file = dir_ / "jpeg.tif";
  SaveBytes(file, written.bytes);
  const std::string info = TiffInfo(file);
  EXPECT_FALSE(HasLibtiffComplaint(info)) << info;
  const auto tags = TiffDump(file).at(0);
  EXPECT_EQ(tags.find(259)->second.values, "7");
  EXPECT_EQ(tags.find(262)->second.values, c.photometric);
  EXPECT_EQ(tags.find(277)->second.values, c.samples);
  EXPECT_EQ(tags.find(278)->second.values, "240");
  EXPECT_EQ(tags.find(273)->second.count, 1u);
  EXPECT_EQ(params.TIFF_Compression, ioTIFF_JPEG);
  const bool grey = c.colourSpace == ioJPEG_GRAYSCALE;
  const std::vector<uint8_t> libtiff = RGBAPixels(dir_, file);
  EXPECT_LT(MeanColourError(libtiff, ImageRGBA(*image, grey)), kJpegMeanError);
  // The strip is a complete JPEG stream: read on its own (by its markers) it gives what libtiff
  // gives by the page's tags.
  if (HavePillow()) {
    const size_t strip = std::stoul(tags.find(273)->second.values);
    const size_t bytes = std::stoul(tags.find(279)->second.values);
    EXPECT_LT(MeanColourError(libtiff, DecodedByPillow(dir_, written.bytes, strip, bytes)), kDecoderMeanError);
  }
}

INSTANTIATE_TEST_SUITE_P(ColourSpaces, TiffWriteJpegTest, ::testing::ValuesIn(kJpegCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An old-style JPEG page (the form of EXIF thumbnails): the whole JPEG stream is marked by
// JPEGInterchangeFormat and its length, the strip starts at the scan data, and the stream
// decodes to the image.
TEST_F(TiffWriteJpegTest, OldStyleJpegPointsAtTheWholeStream) {
  auto image = DrawImage(ie24RGB, 160, 120);
  TIOParamsVals params;
  params.TIFF_Compression = ioTIFF_OLDJPEG;
  params.TIFF_JPEGQuality = 90;
  const WriteResult written = WriteToMemory(image.get(), params);
  ASSERT_EQ(written.pages, 1);
  const auto file = dir_ / "ojpeg.tif";
  SaveBytes(file, written.bytes);
  const auto tags = TiffDump(file).at(0);
  EXPECT_EQ(tags.find(259)->second.values, "6");
  EXPECT_EQ(tags.find(512)->second.values, "1");
  EXPECT_EQ(tags.find(530)->second.values, "2 2");
  const uint32_t start = uint32_t(std::stoul(tags.find(513)->second.values));
  const uint32_t length = uint32_t(std::stoul(tags.find(514)->second.values));
  const uint32_t strip = uint32_t(std::stoul(tags.find(273)->second.values));
  const uint32_t stripBytes = uint32_t(std::stoul(tags.find(279)->second.values));
  ASSERT_LE(size_t(start) + length, written.bytes.size());
  EXPECT_EQ(written.bytes[start], 0xFF);
  EXPECT_EQ(written.bytes[start + 1], 0xD8);
  EXPECT_EQ(written.bytes[strip], 0xFF);
  EXPECT_EQ(written.bytes[strip + 1], 0xDA);
  EXPECT_EQ(strip + stripBytes, start + length);
  // The JPEG stream on its own.
  if (HavePillow()) {
    EXPECT_LT(MeanColourError(DecodedByPillow(dir_, written.bytes, start, length), ImageRGBA(*image, false)), kJpegMeanError);
  }
}

// Without an installed encoder a JPEG request is stored uncompressed, and the record says so.
TEST_F(TiffWriteJpegTest, WithoutEncoderStoredUncompressed) {
  IEGlobalTIFFJpegWrite = nullptr;
  auto image = DrawImage(ie24RGB, 40, 30);
  TIOParamsVals params;
  params.TIFF_Compression = ioTIFF_JPEG;
  const auto file = dir_ / "plain.tif";
  SaveBytes(file, WriteToMemory(image.get(), params).bytes);
  EXPECT_EQ(TiffDump(file).at(0).find(259)->second.values, "1");
  EXPECT_EQ(params.TIFF_Compression, ioTIFF_UNCOMPRESSED);
}

}  // namespace
}  // namespace kestrava::test
