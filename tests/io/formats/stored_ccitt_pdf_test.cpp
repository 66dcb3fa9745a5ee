// Black-and-white pages that nobody changed go into a PDF as the fax code their TIFF file
// stores: pages coded by libtiff's tiffcp and ImageMagick in every CCITT form (Group 4 and
// Group 3 one- and two-dimensional, one strip or many, both fill orders, white or black as
// zero), each saved as a one-page PDF by the multi-page component. poppler renders the page as
// Pillow decodes the TIFF and as it renders the same page coded by the writer itself; pdfimages
// finds a single strip's code byte for byte; qpdf and pdfinfo accept the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/iefiles.h"
#include "core/iestreams.h"
#include "io/formats/format_codecs.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/tiff/bit_order.h"
#include "io/tiff/tiff_chain_view.h"
#include "io/tiff/tiff_stored_ccitt.h"
#include "io/vavodivmio.h"
#include "tests/io/formats/image_oracle.h"
#include "tests/io/io_test_support.h"

namespace kestrava::test {
namespace {

using namespace oracle;

// An odd size, so that rows end inside a byte and strips of 7 rows leave a short last strip.
constexpr int32_t kWidth = 203;
constexpr int32_t kHeight = 61;
constexpr int32_t kRenderScale = 4;

// The bytes of the first strip of a one-page TIFF file, found by Pillow.
std::vector<uint8_t> PillowStrip(const std::filesystem::path& file) {
  static constexpr char kScript[] = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
at, size = im.tag_v2[273][0], im.tag_v2[279][0]
with open(sys.argv[1], "rb") as f:
    f.seek(at)
    sys.stdout.buffer.write(f.read(size))
)";
  std::string out;
  if (RunTool({kPython, "-c", kScript, file.string()}, &out) != 0) return {};
  return {out.begin(), out.end()};
}

std::optional<TIFFStoredCcitt> StoredCcittOf(const std::filesystem::path& file) {
  TIEWideFileStream stream(file.string(), fmOpenRead);
  return TIFFPageAsCcitt(stream);
}

class StoredCcittPages : public IOUnitTest {
 protected:
  void SetUp() override {
    IOUnitTest::SetUp();
    IEInstallFormatCodecs();
  }
  // Pillow's dithered bilevel picture (BlackIsZero) as an uncompressed TIFF.
  std::filesystem::path Plain() {
    const std::filesystem::path plain = dir / "plain.tif";
    if (!std::filesystem::exists(plain)) {
      EXPECT_TRUE(PillowSave("1", kWidth, kHeight, "TIFF", plain));
    }
    return plain;
  }
  // The file the page is saved into as a one-page PDF, with its stored form as the page's
  // (what an open does); changed: the page's pixels count as written since, so that the writer
  // codes them.
  std::filesystem::path SavedAsPdf(const std::filesystem::path& tiff, const std::string& name, bool changed) {
    TIEMViewStore strip;
    TVavodIvMIO& mio = strip.GetMIO();
    mio.LoadFromFileTIFF(tiff.string());
    EXPECT_EQ(strip.ImageCount(), 1);
    auto file = std::make_shared<TIEWideFileStream>(tiff.string(), fmOpenRead);
    bool littleEndian = true;
    const std::vector<TIFFChainPage> chain = TIFFWalkChain(*file, littleEndian);
    EXPECT_EQ(chain.size(), 1u);
    mio.SetStoredPage(0, TIFFOnePageStream(file, chain.at(0), littleEndian), false);
    if (changed) mio.PixelsChanged(0);
    TIOParamsVals& p = *mio.GetParams(0);
    p.PDF_Compression = 4;  // what a save asks for
    p.PDF_PaperWidth = kWidth;
    p.PDF_PaperHeight = kHeight;
    const std::filesystem::path pdf = dir / (name + (changed ? "-coded.pdf" : ".pdf"));
    mio.SaveToFilePDF(pdf.string());
    EXPECT_FALSE(mio.Aborting) << mio.ErrorText;
    EXPECT_EQ(p.PDF_Compression, 3);  // as for a black-and-white page coded by the writer
    return pdf;
  }
  // poppler's rendering of the page at four pixels a point, as grey samples. (At one pixel a
  // point poppler smooths the picture.)
  Decoded Rendered(const std::filesystem::path& pdf) {
    const std::filesystem::path root = dir / (pdf.stem().string() + "-render");
    EXPECT_EQ(RunTool({"pdftoppm", "-r", std::to_string(72 * kRenderScale), "-gray", "-singlefile", pdf.string(),
                       root.string()}),
              0);
    return PillowDecode(root.string() + ".pgm", "L");
  }
  // The centre of every page pixel's square in such a rendering.
  static Decoded PagePixels(const Decoded& rendered) {
    Decoded page;
    if (rendered.width != kWidth * kRenderScale || rendered.height != kHeight * kRenderScale) return page;
    page.width = kWidth;
    page.height = kHeight;
    page.channels = 1;
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x)
        page.samples.push_back(rendered.samples[size_t(y * kRenderScale + kRenderScale / 2) * size_t(rendered.width) +
                                                size_t(x * kRenderScale + kRenderScale / 2)]);
    return page;
  }
  TempDir dir;
};

TEST_F(StoredCcittPages, EveryFaxFormGoesInAsItsCodeAndRendersAsThePage) {
  KESTRAVA_NEED_PILLOW();
  for (const char* tool : {"tiffcp", "convert", "pdftoppm", "pdfimages", "qpdf", "pdfinfo"}) KESTRAVA_NEED_TOOL(tool);
  // Modified Huffman code, as Pillow (through libtiff) writes it; tiffcp keeps it when it
  // cuts the page into strips.
  const std::filesystem::path mh = dir / "mh.tif";
  ASSERT_TRUE(PillowSave("1", kWidth, kHeight, "TIFF", mh, "{'compression': 'tiff_ccitt'}"));
  struct Case {
    const char* name;
    std::vector<std::string> tiffcp;  // arguments of tiffcp (on the plain page, or on the
                                      // modified Huffman page when they hold no -c), or of
                                      // convert when magick
    bool magick;
    int32_t k;
    bool blackIs1;
    bool oneStrip;
    bool reversed;
  };
  const std::string rows = std::to_string(kHeight);
  const Case cases[] = {
      {"g4-one-strip", {"-c", "g4", "-r", rows}, false, -1, true, true, false},
      {"g4-strips", {"-c", "g4", "-r", "7"}, false, -1, true, false, false},
      {"g4-strips-lsb", {"-c", "g4", "-f", "lsb2msb", "-r", "7"}, false, -1, true, false, true},
      {"g4-one-strip-lsb", {"-c", "g4", "-f", "lsb2msb", "-r", rows}, false, -1, true, true, true},
      {"g3-1d-strips", {"-c", "g3:1d", "-r", "7"}, false, 0, true, false, false},
      {"g3-2d-strips", {"-c", "g3:2d", "-r", "7"}, false, 1, true, false, false},
      {"g3-2d-fill-strips-lsb", {"-c", "g3:2d:fill", "-f", "lsb2msb", "-r", "7"}, false, 1, true, false, true},
      {"g3-2d-one-strip", {"-c", "g3:2d", "-r", rows}, false, 1, true, true, false},
      {"mh-one-strip", {"-r", rows}, false, 0, true, true, false},
      {"mh-strips-lsb", {"-f", "lsb2msb", "-r", "7"}, false, 0, true, false, true},
      {"magick-g4", {"-compress", "Group4"}, true, -1, false, true, false},
      {"magick-fax", {"-compress", "Fax"}, true, 0, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path tiff = dir / (std::string(c.name) + ".tif");
    std::vector<std::string> argv = {c.magick ? "convert" : "tiffcp"};
    if (c.magick) argv.push_back(Plain().string());
    argv.insert(argv.end(), c.tiffcp.begin(), c.tiffcp.end());
    if (!c.magick) argv.push_back(c.tiffcp.front() == "-c" ? Plain().string() : mh.string());
    argv.push_back(tiff.string());
    ASSERT_EQ(RunTool(argv), 0);

    const std::optional<TIFFStoredCcitt> ccitt = StoredCcittOf(tiff);
    ASSERT_TRUE(ccitt.has_value());
    EXPECT_EQ(ccitt->Width, kWidth);
    EXPECT_EQ(ccitt->Height, kHeight);
    EXPECT_EQ(ccitt->K, c.k);
    EXPECT_EQ(ccitt->BlackIs1, c.blackIs1);
    EXPECT_EQ(ccitt->EncodedByteAlign, c.k == 0 && c.tiffcp.front() != "-c" && !c.magick);

    const std::filesystem::path pdf = SavedAsPdf(tiff, c.name, false);
    ASSERT_EQ(RunTool({"qpdf", "--check", pdf.string()}), 0);
    std::string info;
    ASSERT_EQ(RunTool({"pdfinfo", pdf.string()}, &info), 0);
    EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
    const Decoded page = PillowDecode(tiff, "L");
    ASSERT_TRUE(page.ok());
    const Decoded rendered = Rendered(pdf);
    ASSERT_TRUE(rendered.ok());
    EXPECT_TRUE(PagePixels(rendered).samples == page.samples);
    EXPECT_TRUE(rendered.samples == Rendered(SavedAsPdf(tiff, c.name, true)).samples);

    // A single strip's code is the stream's data, in the first-bit-first order PDF reads.
    const std::filesystem::path raw = dir / (std::string(c.name) + "-raw");
    ASSERT_EQ(RunTool({"pdfimages", "-ccitt", pdf.string(), raw.string()}), 0);
    const std::vector<unsigned char> code = ReadFileBytes(raw.string() + "-000.ccitt");
    EXPECT_EQ(code, std::vector<unsigned char>(ccitt->Data.begin(), ccitt->Data.end()));
    if (c.oneStrip) {
      // That code is the strip as the file stores it (Pillow reads where it lies), in the
      // other bit order when the file's fill order is 2.
      std::vector<uint8_t> strip = PillowStrip(tiff);
      if (c.reversed) ReverseBitsInPlace(strip.data(), strip.size());
      EXPECT_EQ(strip, ccitt->Data);
    }
  }
}

TEST_F(StoredCcittPages, PagesThatAreNotStoredFaxCodeAreLeftToTheWriter) {
  KESTRAVA_NEED_PILLOW();
  KESTRAVA_NEED_TOOL("tiffcp");
  for (const auto& [name, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"packbits", {"-c", "packbits"}}, {"tiles", {"-c", "g4", "-t", "-w", "16", "-l", "16"}}}) {
    SCOPED_TRACE(name);
    const std::filesystem::path file = dir / (name + ".tif");
    std::vector<std::string> argv = {"tiffcp"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {Plain().string(), file.string()});
    ASSERT_EQ(RunTool(argv), 0);
    EXPECT_FALSE(StoredCcittOf(file).has_value());
  }
  // A turned page, and a page whose strip runs past the end of its file.
  const std::filesystem::path turned = dir / "turned.tif";
  ASSERT_EQ(RunTool({"tiffcp", "-c", "g4", "-r", "7", Plain().string(), turned.string()}), 0);
  ASSERT_TRUE(StoredCcittOf(turned).has_value());
  ASSERT_TRUE(SetTiffPageTag(turned, 0, 274, 3));
  EXPECT_FALSE(StoredCcittOf(turned).has_value());
  const std::filesystem::path cut = dir / "cut.tif";
  ASSERT_EQ(RunTool({"tiffcp", "-c", "g4", "-r", std::to_string(kHeight), Plain().string(), cut.string()}), 0);
  ASSERT_TRUE(SetTiffPageTag(cut, 0, 279, 1000000));
  EXPECT_FALSE(StoredCcittOf(cut).has_value());
}

}  // namespace
}  // namespace kestrava::test
