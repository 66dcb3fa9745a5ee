// The format library's codecs in the input/output component: JPEG found by content, loaded,
// described by its parameters, framed by "JFIF" stream headers and saved, with ImageMagick's
// files and identify as outside witnesses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "io/formats/format_codecs.h"
#include "io/iodetect.h"
#include "io/vavodivio.h"
#include "tests/io/io_test_support.h"

namespace kestrava::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Takes JPEG through detection, loading, parameter reading and saving by TVavodIvIO. SetUp
// installs the codecs and then has ImageMagick make a 24x16 file of one colour, which most tests
// start from. Colours are compared within 6 levels because JPEG coding is lossy, while sizes and
// stream positions must match exactly.
class FormatCodecsTest : public IOUnitTest {
 protected:
  void SetUp() override {
    IOUnitTest::SetUp();
    IEInstallFormatCodecs();
    KESTRAVA_REQUIRE_TOOL("convert");
    jpeg_ = (dir_ / "photo.jpg").string();
    ASSERT_TRUE(Convert({"-size", "24x16", "xc:rgb(200,40,40)", "-quality", "95", jpeg_}));
  }
  TempDir dir_;
  std::string jpeg_;
};

TEST_F(FormatCodecsTest, JpegStartIsFoundUpTo149BytesIn) {
  const Bytes jpeg = ReadFileBytes(jpeg_);
  EXPECT_EQ(IEFindFileFormat(jpeg_, true), ioJPEG);
  // The last two values stand on either side of the limit: a start at offset 149 is found, one at
  // 150 is not.
  for (size_t junk : {0, 1, 149, 150}) {
    Bytes bytes(junk, 'z');
    bytes.insert(bytes.end(), jpeg.begin(), jpeg.end());
    TMemoryStream stream;
    FillStream(stream, bytes);
    EXPECT_EQ(IEDetectStreamFormat(stream), junk < 150 ? ioJPEG : ioUnknown) << junk;
    EXPECT_EQ(stream.Position(), 0);
  }
}

TEST_F(FormatCodecsTest, JpegLoadsAndDescribesItself) {
  TVavodIvIO io;
  io.LoadFromFile(jpeg_);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params().FileType, ioJPEG);
  TIEBitmap& image = *io.GetIEBitmap();
  ASSERT_EQ(image.GetWidth(), 24);
  ASSERT_EQ(image.GetHeight(), 16);
  const TIERGBTriple p = image.GetPixelAsRGB(12, 8);
  EXPECT_NEAR(p.r, 200, 6);
  EXPECT_NEAR(p.g, 40, 6);
  EXPECT_NEAR(p.b, 40, 6);

  // A second component is used so that no value can be left over from the load above; its empty
  // bitmap shows that only parameters were read.
  TVavodIvIO params;
  params.ReadParamsFromFile(jpeg_);
  EXPECT_EQ(params.Params().FileType, ioJPEG);
  EXPECT_EQ(params.Params().Width, 24);
  EXPECT_EQ(params.Params().Height, 16);
  EXPECT_EQ(params.GetIEBitmap()->GetWidth(), 0);
}

TEST_F(FormatCodecsTest, JfifHeadersFrameImagesWrittenOneAfterAnother) {
  TIEBitmap first(10, 6, ie24RGB);
  first.Fill(0);
  TIEBitmap second(7, 9, ie24RGB);
  second.Fill(0);
  TMemoryStream stream;
  for (TIEBitmap* image : {&first, &second}) {
    TVavodIvIO writer(*image);
    writer.StreamHeaders = true;
    writer.SaveToStreamJpeg(stream);
    ASSERT_FALSE(writer.Aborting);
  }
  const Bytes bytes = StreamBytes(stream);
  // The length is passed because the literal holds zero bytes, at which the one-argument
  // constructor would stop.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), std::string("JFIF\0\0\0\0", 8));

  // The JPEG loader looks for the header whatever StreamHeaders says.
  stream.Seek(0, soBeginning);
  TVavodIvIO reader;
  // This load has to stop exactly behind the first image, or the next one would not find the
  // second header. The widths 10 and 7 tell which image was read.
  reader.LoadFromStreamJpeg(stream);
  EXPECT_FALSE(reader.Aborting);
  EXPECT_EQ(reader.GetIEBitmap()->GetWidth(), 10);
  reader.LoadFromStream(stream);  // the "JFIF" tag is recognised
  EXPECT_FALSE(reader.Aborting);
  EXPECT_EQ(reader.GetIEBitmap()->GetWidth(), 7);
  EXPECT_EQ(stream.Position(), stream.Size());

  // A bare JPEG reads with StreamHeaders on too.
  FillStream(stream, ReadFileBytes(jpeg_));
  reader.StreamHeaders = true;
  reader.LoadFromStreamJpeg(stream);
  EXPECT_FALSE(reader.Aborting);
  EXPECT_EQ(reader.GetIEBitmap()->GetWidth(), 24);
}

TEST_F(FormatCodecsTest, JpegSaveConvertsACopyOfAPaletteImage) {
  KESTRAVA_REQUIRE_TOOL("identify");
  TIEBitmap image(20, 12, ie8p);
  image.SetPaletteColor(1, TIERGBTriple{0, 200, 0});
  image.Fill(1);
  TVavodIvIO io(image);
  const std::string file = (dir_ / "saved.jpg").string();
  io.SaveToFile(file);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(image.GetPixelFormat(), ie8p);
  EXPECT_EQ(io.Params().FileType, ioJPEG);
  std::string out;
  ASSERT_EQ(RunTool({"identify", "-format", "%m %w %h %[fx:round(255*p{5,5}.g)]", file}, &out), 0);
  // The text up to the second size is 11 characters long; what follows is the green value of pixel
  // 5,5 scaled to 0..255.
  EXPECT_EQ(out.substr(0, 11), "JPEG 20 12 ");
  EXPECT_NEAR(std::atoi(out.substr(11).c_str()), 200, 6);
}

}  // namespace
}  // namespace kestrava::test
