// JPEG pages that nobody changed go into a PDF as the JPEG data their TIFF file stores: the
// stream made of a stored page (one strip, or strips joined by restart markers) against
// libtiff's decode of the page, pages whose data a reader would show otherwise left to the
// writer, and whole documents saved by the multi-page component, whose image streams poppler's
// pdfimages extracts byte for byte and decodes, and pdfinfo and qpdf check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "core/iefiles.h"
#include "core/iestreams.h"
#include "io/formats/format_codecs.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/tiff/tiff_chain_view.h"
#include "io/tiff/tiff_stored_jpeg.h"
#include "io/vavodivmio.h"
#include "tests/io/formats/image_oracle.h"
#include "tests/io/io_test_support.h"
#include "tests/support/set_up.h"

namespace kestrava::test {
namespace {

using namespace oracle;

// The largest difference of any sample of two decodes of one size; -1 when they differ in
// size or one is missing.
int32_t LargestDifference(const Decoded& a, const Decoded& b) {
  if (!a.ok() || !b.ok() || a.width != b.width || a.height != b.height || a.samples.size() != b.samples.size())
    return -1;
  int32_t largest = 0;
  for (size_t i = 0; i < a.samples.size(); ++i)
    largest = std::max(largest, std::abs(a.samples[i] - b.samples[i]));
  return largest;
}

std::optional<TIFFStoredJpeg> StoredJpegOf(const std::filesystem::path& file) {
  TIEWideFileStream stream(file.string(), fmOpenRead);
  return TIFFPageAsJpeg(stream);
}

class StoredJpegPages : public IOUnitTest {
 protected:
  void SetUp() override {
    IOUnitTest::SetUp();
    IEInstallFormatCodecs();
  }
  // A 50 x 40 picture of the mode (RGB or L) as an uncompressed TIFF, then copied by tiffcp
  // with its arguments into name.
  std::filesystem::path Made(const std::string& name, const std::string& mode, const std::vector<std::string>& args) {
    const std::filesystem::path plain = dir / ("plain-" + mode + ".tif"), file = dir / name;
    if (!std::filesystem::exists(plain)) {
      kestrava::test::RequireSetUp(PillowSave(mode, 50, 40, "TIFF", plain), "writing the picture with Pillow");
    }
    std::vector<std::string> argv = {"tiffcp"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {plain.string(), file.string()});
    EXPECT_EQ(RunTool(argv), 0);
    return file;
  }
  TempDir dir;
};

TEST_F(StoredJpegPages, JpegStripsBecomeOneStreamThatDecodesAsThePage) {
  KESTRAVA_NEED_PILLOW();
  KESTRAVA_NEED_TOOL("tiffcp");
  struct Case {
    const char* name;
    const char* mode;
    std::vector<std::string> args;
    int32_t components;
    bool rgb;
  };
  const Case cases[] = {
      {"ycbcr-one-strip", "RGB", {"-c", "jpeg", "-r", "40"}, 3, false},
      {"rgb-strips", "RGB", {"-c", "jpeg:r", "-r", "16"}, 3, true},
      {"rgb-one-strip", "RGB", {"-c", "jpeg:r", "-r", "40"}, 3, true},
      {"grey-strips", "L", {"-c", "jpeg", "-r", "8"}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path tiff = Made(std::string(c.name) + ".tif", c.mode, c.args);
    const std::optional<TIFFStoredJpeg> jpeg = StoredJpegOf(tiff);
    ASSERT_TRUE(jpeg.has_value());
    EXPECT_EQ(jpeg->Width, 50);
    EXPECT_EQ(jpeg->Height, 40);
    EXPECT_EQ(jpeg->Components, c.components);
    EXPECT_EQ(jpeg->RGBComponents, c.rgb);
    const std::filesystem::path file = dir / (std::string(c.name) + ".jpg");
    WriteFileBytes(file, jpeg->Data);
    // Pillow reads the stream as a JPEG file.
    const std::string mode = c.components == 1 ? "L" : "RGB";
    const int32_t difference =
        LargestDifference(PillowDecode(file, mode), PillowDecode(tiff, mode));
    EXPECT_GE(difference, 0);
    EXPECT_LE(difference, 1);
  }
}

TEST_F(StoredJpegPages, PagesThatAreNotJpegStripsAreLeftToTheWriter) {
  KESTRAVA_NEED_PILLOW();
  KESTRAVA_NEED_TOOL("tiffcp");
  // Strips of YCbCr whose colour is sampled at half the height: a reader smooths it across the
  // rows where they would meet in one scan, which their own decoding does not.
  for (const auto& [name, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"lzw", {"-c", "lzw"}},
           {"tiles", {"-c", "jpeg", "-t", "-w", "16", "-l", "16"}},
           {"ycbcr-subsampled-strips", {"-c", "jpeg", "-r", "16"}}}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(StoredJpegOf(Made(name + ".tif", "RGB", args)).has_value());
  }
  // A grey page whose zero is white: a reader of the JPEG data alone would show its negative.
  const std::filesystem::path negative = Made("negative.tif", "L", {"-c", "jpeg", "-r", "8"});
  ASSERT_TRUE(StoredJpegOf(negative).has_value());
  ASSERT_TRUE(SetTiffPageTag(negative, 0, 262, 0));
  EXPECT_FALSE(StoredJpegOf(negative).has_value());
  // Not TIFF data at all, and a page whose strip runs past the end of its file.
  const std::filesystem::path text = dir / "text.tif";
  WriteFileBytes(text, std::vector<unsigned char>(64, 'x'));
  EXPECT_FALSE(StoredJpegOf(text).has_value());
  const std::filesystem::path cut = Made("cut.tif", "RGB", {"-c", "jpeg", "-r", "40"});
  ASSERT_TRUE(SetTiffPageTag(cut, 0, 279, 1000000));
  EXPECT_FALSE(StoredJpegOf(cut).has_value());
}

TEST_F(StoredJpegPages, AnUnchangedJpegPageGoesIntoThePdfAsItIsStored) {
  KESTRAVA_NEED_PILLOW();
  KESTRAVA_NEED_TOOL("tiffcp");
  KESTRAVA_NEED_TOOL("pdfimages");
  KESTRAVA_NEED_TOOL("qpdf");
  KESTRAVA_NEED_TOOL("pdfinfo");
  // A document of a YCbCr JPEG page, a grey LZW page, an RGB JPEG page in strips and a grey
  // JPEG page in strips, each loaded from a file of its own (tiffcp would code the JPEG pages
  // again to join them). The grey pages are asked for LZW, to keep their levels, as the window
  // asks.
  const std::filesystem::path ycbcr = Made("ycbcr.tif", "RGB", {"-c", "jpeg", "-r", "40"});
  const std::filesystem::path grey = Made("grey.tif", "L", {"-c", "lzw"});
  const std::filesystem::path rgb = Made("rgb.tif", "RGB", {"-c", "jpeg:r", "-r", "16"});
  const std::filesystem::path greyJpeg = Made("grey-jpeg.tif", "L", {"-c", "jpeg", "-r", "16"});
  TIEMViewStore strip;
  TVavodIvMIO& mio = strip.GetMIO();
  int32_t i = 0;
  for (const std::filesystem::path& page : {ycbcr, grey, rgb, greyJpeg}) {
    mio.LoadFromFileTIFF(page.string());
    ASSERT_EQ(strip.ImageCount(), i + 1);
    auto file = std::make_shared<TIEWideFileStream>(page.string(), fmOpenRead);
    bool littleEndian = true;
    const std::vector<TIFFChainPage> chain = TIFFWalkChain(*file, littleEndian);
    ASSERT_EQ(chain.size(), 1u);
    mio.SetStoredPage(i, TIFFOnePageStream(file, chain[0], littleEndian), false);
    TIOParamsVals& p = *mio.GetParams(i);
    p.PDF_Compression = i % 2 == 0 ? 4 : 5;
    p.PDF_PaperWidth = 50;
    p.PDF_PaperHeight = 40;
    ++i;
  }
  const std::filesystem::path pdf = dir / "document.pdf";
  mio.SaveToFilePDF(pdf.string());
  ASSERT_FALSE(mio.Aborting) << mio.ErrorText;
  ASSERT_EQ(RunTool({"qpdf", "--check", pdf.string()}), 0);
  std::string info;
  ASSERT_EQ(RunTool({"pdfinfo", pdf.string()}, &info), 0);
  EXPECT_TRUE(info.find("Pages:           4\n") != std::string::npos) << info;
  std::string list;
  ASSERT_EQ(RunTool({"pdfimages", "-list", pdf.string()}, &list), 0);
  SCOPED_TRACE(list);

  // The JPEG pages' streams are the stored data, unchanged, the grey one's too though it was
  // asked for LZW; poppler decodes them as libtiff decodes the pages (the RGB page's components
  // are not taken for YCbCr).
  const std::filesystem::path raw = dir / "raw";
  ASSERT_EQ(RunTool({"pdfimages", "-j", pdf.string(), raw.string()}), 0);
  EXPECT_EQ(ReadFileBytes(dir / "raw-000.jpg"), StoredJpegOf(ycbcr)->Data);
  EXPECT_EQ(ReadFileBytes(dir / "raw-002.jpg"), StoredJpegOf(rgb)->Data);
  EXPECT_EQ(ReadFileBytes(dir / "raw-003.jpg"), StoredJpegOf(greyJpeg)->Data);
  const std::filesystem::path decoded = dir / "decoded";
  ASSERT_EQ(RunTool({"pdfimages", "-png", pdf.string(), decoded.string()}), 0);
  for (const auto& [png, tiff, mode] : {std::tuple{dir / "decoded-000.png", ycbcr, "RGB"},
                                        std::tuple{dir / "decoded-002.png", rgb, "RGB"},
                                        std::tuple{dir / "decoded-003.png", greyJpeg, "L"}}) {
    SCOPED_TRACE(tiff.filename().string());
    const int32_t difference = LargestDifference(PillowDecode(png, mode), PillowDecode(tiff, mode));
    EXPECT_GE(difference, 0);
    EXPECT_LE(difference, 2);
  }

  // A page whose record alone changed (a name, an annotation) still goes in as its stored
  // data; one whose pixels were written since it was read is coded from its image again.
  const auto saveAndExtract = [&] {
    mio.SaveToFilePDF(pdf.string());
    ASSERT_FALSE(mio.Aborting) << mio.ErrorText;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      if (entry.path().filename().string().rfind("raw-", 0) == 0) std::filesystem::remove(entry.path());
    ASSERT_EQ(RunTool({"pdfimages", "-j", pdf.string(), raw.string()}), 0);
  };
  mio.PageChanged(0);
  ASSERT_NO_FATAL_FAILURE(saveAndExtract());
  EXPECT_EQ(ReadFileBytes(dir / "raw-000.jpg"), StoredJpegOf(ycbcr)->Data);
  mio.PixelsChanged(0);
  ASSERT_NO_FATAL_FAILURE(saveAndExtract());
  EXPECT_NE(ReadFileBytes(dir / "raw-000.jpg"), StoredJpegOf(ycbcr)->Data);
  EXPECT_EQ(ReadFileBytes(dir / "raw-002.jpg"), StoredJpegOf(rgb)->Data);
  // A grey page whose pixels were written is coded as it is asked for, without loss.
  mio.PixelsChanged(3);
  ASSERT_NO_FATAL_FAILURE(saveAndExtract());
  EXPECT_FALSE(std::filesystem::exists(dir / "raw-003.jpg"));
  ASSERT_EQ(RunTool({"pdfimages", "-list", pdf.string()}, &list), 0);
  EXPECT_TRUE(std::regex_search(list, std::regex("\\n +4 +3 +image +50 +40 +\\w+ +\\d +8 +image ")))
      << list;
}

}  // namespace
}  // namespace kestrava::test
