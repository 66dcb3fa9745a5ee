// GIF and DCX documents through the multi-page component: every frame of an animated GIF and
// every page of a DCX loaded into the strip (files written at test time by Pillow and
// ImageMagick, pages compared pixel by pixel with their decodes), pages that cannot be read,
// DCX data inside a stream, and documents saved as GIF read back by Pillow.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/iecolors.h"
#include "core/iestreams.h"
#include "io/formats/format_codecs.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "tests/io/formats/image_oracle.h"
#include "tests/io/formats/raster_fixture.h"
#include "tests/io/io_test_support.h"

namespace kestrava::test {
namespace {

using namespace oracle;

class MultiPageDocuments : public IOUnitTest {
 protected:
  void SetUp() override {
    IOUnitTest::SetUp();
    IEInstallFormatCodecs();
  }
  TempDir dir_;
};

// Three RGBA frames on a 40 x 30 screen, saved by Pillow with local colour tables: a full
// opaque frame kept (disposal 1, 70 ms), a frame with transparent parts restored to the
// background after it (disposal 2, no delay), and a smaller frame with transparency (30 ms).
constexpr char kPillowAnimation[] = R"(
import sys
from PIL import Image
W, H = 40, 30
def frame(box, colour):
    im = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    px = im.load()
    for y in range(box[1], box[3]):
        for x in range(box[0], box[2]):
            px[x, y] = colour(x, y) + (255,)
    return im
frames = [frame((0, 0, W, H), lambda x, y: (x * 6, y * 8, (x * 7 + y * 13) % 256)),
          frame((8, 5, 30, 20), lambda x, y: (255 - x * 5, (x + y) * 4 % 256, y * 10)),
          frame((20, 0, W, 12), lambda x, y: (10, 200, x * 11 % 256))]
frames[0].save(sys.argv[1], save_all=True, append_images=frames[1:], duration=[70, 0, 30], disposal=[1, 2, 1], loop=0)
)";

// Visible pixels (alpha above 0) have Pillow's colours; Pillow's frames after the first carry
// no alpha, so where the page is transparent its colours are not compared.
::testing::AssertionResult VisibleColoursAsPillow(TIEBitmap& image, const Decoded& rgb) {
  if (!rgb.ok() || image.GetWidth() != rgb.width || image.GetHeight() != rgb.height)
    return ::testing::AssertionFailure() << "no decode of the same size";
  for (int32_t y = 0; y < rgb.height; ++y)
    for (int32_t x = 0; x < rgb.width; ++x) {
      const uint8_t* e = &rgb.samples[(static_cast<size_t>(y) * rgb.width + x) * 3];
      if (image.HasAlphaChannel() && image.GetAlphaChannel()->GetScanline(y)[x] == 0) continue;
      const TIERGBTriple c = image.GetPixelAsRGB(x, y);
      if (c.r != e[0] || c.g != e[1] || c.b != e[2])
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ")";
    }
  return ::testing::AssertionSuccess();
}

TEST_F(MultiPageDocuments, EveryGifFrameBecomesAPageAsAViewerShowsIt) {
  KESTRAVA_NEED_PILLOW();
  KESTRAVA_NEED_TOOL("convert");
  const auto pillow = dir_ / "pillow.gif";
  ASSERT_EQ(RunTool({kPython, "-c", kPillowAnimation, pillow.string()}), 0);
  // Interlaced frames with local tables, each restored to the background after it.
  const auto magick = dir_ / "magick.gif";
  ASSERT_TRUE(Convert({"-delay", "20", "-dispose", "Background", "-size", "30x20", "gradient:red-blue", "-page",
                       "+5+3", "-size", "10x8", "xc:blue", "-page", "+12+6", "-size", "6x6", "gradient:yellow-green",
                       "-loop", "0", "-interlace", "GIF", magick.string()}));
  // A frame restored to what lay under it once shown (disposal 3), by gifsicle; the next frame
  // shows the first one again around it.
  std::vector<std::string> previous = {"--logical-screen", "30x20", "-d", "20"};
  const std::vector<std::vector<std::string>> pictures = {
      {"-size", "30x20", "gradient:red-blue"}, {"-size", "10x8", "xc:blue"}, {"-size", "6x6", "gradient:yellow-green"}};
  const std::vector<std::vector<std::string>> placing = {
      {}, {"--disposal", "previous", "--position", "5,3"}, {"--disposal", "none", "--position", "12,6"}};
  for (size_t i = 0; i < pictures.size(); ++i) {
    const auto part = dir_ / ("part" + std::to_string(i) + ".gif");
    std::vector<std::string> args = pictures[i];
    args.push_back(part.string());
    ASSERT_TRUE(Convert(args));
    previous.insert(previous.end(), placing[i].begin(), placing[i].end());
    previous.push_back(part.string());
  }
  const auto restored = dir_ / "restored.gif";
  previous.insert(previous.begin(), "gifsicle");
  previous.insert(previous.end(), {"-o", restored.string()});
  const bool haveGifsicle = HaveTool("gifsicle") && RunTool(previous) == 0;
  struct Case {
    const char* name;
    std::filesystem::path file;
    std::vector<int32_t> delays;
    bool transparent;  // ImageMagick's decode checks the transparency too
  };
  std::vector<Case> cases = {
      {"PillowTransparencyAndDisposal", pillow, {70, 70, 30}, true},
      {"MagickInterlaced", magick, {200, 200, 200}, false},
  };
  if (haveGifsicle) cases.push_back({"GifsicleRestoreToPrevious", restored, {200, 200, 200}, true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEMViewStore strip;
    TVavodIvMIO& mio = strip.GetMIO();
    std::vector<int32_t> progress;
    mio.OnProgress = [&](TVavodIvMIO&, int32_t percent) { progress.push_back(percent); };
    mio.LoadFromFile(c.file.string());
    ASSERT_FALSE(mio.Aborting) << mio.ErrorText;
    ASSERT_EQ(strip.ImageCount(), 3);
    EXPECT_EQ(progress, (std::vector<int32_t>{0, 33, 66, 100}));
    for (int32_t i = 0; i < 3; ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      TIEBitmap page;
      ASSERT_TRUE(strip.CopyToIEBitmap(i, page));
      if (c.transparent) { EXPECT_TRUE(SameVisiblePixels(page, MagickDecode(c.file, true, i, true))); }
      EXPECT_TRUE(VisibleColoursAsPillow(page, PillowDecode(c.file, "RGB", i)));
      const TIOParamsVals& p = *mio.GetParams(i);
      EXPECT_EQ(p.GIF_ImageIndex, i);
      EXPECT_EQ(p.ImageCount, 3);
      EXPECT_EQ(p.GIF_Disposal, 2);
      EXPECT_EQ(p.GIF_XPos, 0);
      EXPECT_EQ(p.GIF_YPos, 0);
      EXPECT_EQ(p.FileType, ioGIF);
      EXPECT_EQ(p.FileName, c.file.string());
      EXPECT_EQ(strip.GetImageDelayTime(i), c.delays[static_cast<size_t>(i)]);
      EXPECT_EQ(strip.GetImageBackground(i), IERGBToColor(p.GIF_Background));
    }
  }
}

TEST_F(MultiPageDocuments, AOneFrameGifIsOnePageWithItsTransparency) {
  KESTRAVA_NEED_PILLOW();
  const auto file = dir_ / "clear.gif";
  ASSERT_TRUE(PillowSave("PA", 12, 7, "GIF", file, "{'transparency': 1}", 5));
  TIEMViewStore strip;
  strip.GetMIO().LoadFromFileByContent(file.string());
  ASSERT_FALSE(strip.GetMIO().Aborting) << strip.GetMIO().ErrorText;
  ASSERT_EQ(strip.ImageCount(), 1);
  TIEBitmap page;
  ASSERT_TRUE(strip.CopyToIEBitmap(0, page));
  EXPECT_TRUE(SameVisiblePixels(page, PillowDecode(file, "RGBA")));
}

// A DCX of pages in every PCX layout ImageMagick writes (1-bit, 8-bit palette, 24-bit) loads
// page by page with the pixels of ImageMagick's decode, and one of ours with those of
// Pillow's, before the selected page. (Pillow looks for the palette of an 8-bit page at the
// end of the whole file, so it reads such a page of a DCX as grey unless it is the last.)
TEST_F(MultiPageDocuments, EveryDcxPageBecomesAPage) {
  KESTRAVA_NEED_PILLOW();
  KESTRAVA_NEED_TOOL("convert");
  const auto magick = dir_ / "magick.dcx";
  ASSERT_TRUE(Convert({"(", "-size", "33x10", "pattern:checkerboard", "-monochrome", ")", "(", "-size", "20x12",
                       "gradient:red-blue", "-colors", "16", ")", "(", "-size", "25x8", "gradient:yellow-green", ")",
                       magick.string()}));
  const auto ours = dir_ / "ours.dcx";
  {
    TIEMViewStore source;
    for (int32_t i = 0; i < 3; ++i) {
      ASSERT_TRUE(source.InsertImage(i));
      const auto picture = Picture(17 + i, 9, i == 1 ? 0 : 6);
      if (i == 2) { ASSERT_TRUE(picture->ConvertToPixelFormat(ie1g)); }
      source.GetMIO().GetParams(i)->BitsPerSample = i == 2 ? 1 : 8;
      source.GetMIO().GetParams(i)->SamplesPerPixel = i == 2 ? 1 : 3;
      ASSERT_TRUE(source.SetImage(i, *picture));
    }
    source.GetMIO().SaveToFile(ours.string());
    ASSERT_FALSE(source.GetMIO().Aborting);
  }
  for (const auto& file : {magick, ours}) {
    SCOPED_TRACE(file.filename().string());
    const bool fromMagick = file == magick;
    TIEMViewStore strip;
    ASSERT_TRUE(strip.InsertImage(0));
    ASSERT_TRUE(strip.InsertImage(1));
    strip.SetSelectedImage(1);
    TVavodIvMIO& mio = strip.GetMIO();
    std::vector<int32_t> progress;
    mio.OnProgress = [&](TVavodIvMIO&, int32_t percent) { progress.push_back(percent); };
    mio.LoadFromFile(file.string());
    ASSERT_FALSE(mio.Aborting) << mio.ErrorText;
    ASSERT_EQ(strip.ImageCount(), 5);
    EXPECT_EQ(progress, (std::vector<int32_t>{0, 33, 66, 100}));
    for (int32_t i = 0; i < 3; ++i) {
      TIEBitmap page;
      ASSERT_TRUE(strip.CopyToIEBitmap(1 + i, page));
      EXPECT_TRUE(SamePixelsAs(page, fromMagick ? MagickDecode(file, false, i) : PillowDecode(file, "RGB", i))) << i;
      const TIOParamsVals& p = *mio.GetParams(1 + i);
      EXPECT_EQ(p.DCX_ImageIndex, 1 + i);
      EXPECT_EQ(p.ImageCount, 3);
      EXPECT_EQ(p.FileType, ioDCX);
      EXPECT_EQ(strip.GetImageDelayTime(1 + i), 100);
    }
    EXPECT_EQ(strip.ImageOriginalWidth(0), 0);
    EXPECT_EQ(strip.ImageOriginalWidth(4), 0);
  }
}

// A DCX after other data in a stream keeps its offsets from its own start, for the multi-page
// and the single-image loader; a page stored at 200 x 100 dots per inch comes out with square
// pixels.
TEST_F(MultiPageDocuments, ADcxInsideAStreamLoadsWithSquarePixels) {
  TIEMViewStore source;
  ASSERT_TRUE(source.InsertImage(0));
  ASSERT_TRUE(source.SetImage(0, *Picture(30, 10, 4)));
  source.GetMIO().GetParams(0)->SetDpiX(200);
  source.GetMIO().GetParams(0)->SetDpiY(100);
  TMemoryStream stream;
  FillStream(stream, Bytes(37, 0x5A));
  stream.Seek(37, soBeginning);
  source.GetMIO().SaveToStreamDCX(stream);
  ASSERT_FALSE(source.GetMIO().Aborting);
  stream.Seek(37, soBeginning);
  TIEMViewStore strip;
  strip.GetMIO().LoadFromStreamDCX(stream);
  ASSERT_FALSE(strip.GetMIO().Aborting) << strip.GetMIO().ErrorText;
  ASSERT_EQ(strip.ImageCount(), 1);
  EXPECT_EQ(strip.ImageOriginalWidth(0), 30);
  EXPECT_EQ(strip.ImageOriginalHeight(0), 20);
  EXPECT_EQ(strip.GetMIO().GetParams(0)->DpiY, 200);
  // The single-image loader reads it there too.
  stream.Seek(37, soBeginning);
  TVavodIvIO io;
  io.AutoAdjustDPI = false;
  io.LoadFromStreamDCX(stream);
  ASSERT_FALSE(io.Aborting);
  EXPECT_TRUE(SamePixelsAs(*io.GetIEBitmap(), AsDecoded(*Picture(30, 10, 4))));
}

// A damaged page keeps its place without an image and the pages after it are loaded; a DCX
// save writes its PCX bytes back unchanged, and no other save writes the document until the
// page is dealt with. Data that is not a DCX loads nothing.
TEST_F(MultiPageDocuments, AnUnreadableDcxPageKeepsItsPlaceAndItsBytes) {
  TIEMViewStore source;
  for (int32_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(source.InsertImage(i));
    ASSERT_TRUE(source.SetImage(i, *Picture(20, 6, 3)));
  }
  const auto file = dir_ / "damaged.dcx";
  source.GetMIO().SaveToFile(file.string());
  ASSERT_FALSE(source.GetMIO().Aborting);
  Bytes bytes = ReadFileBytes(file);
  // The second page's PCX header gets an unknown bit depth.
  const uint32_t second = Le32At(bytes, 8), third = Le32At(bytes, 12);
  bytes[second + 3] = 7;
  WriteFileBytes(file, bytes);
  const Bytes damagedPage(bytes.begin() + second, bytes.begin() + third);

  TIEMViewStore strip;
  TVavodIvMIO& mio = strip.GetMIO();
  mio.LoadFromFile(file.string());
  EXPECT_TRUE(mio.Aborting);
  EXPECT_EQ(mio.ErrorText, "Page 2 could not be read; kept in place without an image.");
  ASSERT_EQ(strip.ImageCount(), 3);
  EXPECT_TRUE(mio.IsPageUnreadable(1));
  EXPECT_TRUE(mio.WritesStoredDcxPage(1));
  EXPECT_FALSE(mio.WritesStoredPage(1));
  EXPECT_EQ(strip.ImageOriginalWidth(1), 0);
  EXPECT_EQ(strip.ImageOriginalWidth(2), 20);
  for (const char* name : {"again.tif", "again.gif"}) {
    SCOPED_TRACE(name);
    mio.SaveToFile((dir_ / name).string());
    EXPECT_TRUE(mio.Aborting);
    EXPECT_EQ(mio.ErrorText, "Page 2 could not be read and cannot be written into this file; nothing was saved.");
    EXPECT_FALSE(std::filesystem::exists(dir_ / name));
  }
  const auto again = dir_ / "again.dcx";
  mio.SaveToFile(again.string());
  ASSERT_FALSE(mio.Aborting) << mio.ErrorText;
  const Bytes saved = ReadFileBytes(again);
  ASSERT_GE(saved.size(), 16u);
  const uint32_t at = Le32At(saved, 8), next = Le32At(saved, 12);
  ASSERT_TRUE(at < next && next <= saved.size());
  EXPECT_EQ(Bytes(saved.begin() + at, saved.begin() + next), damagedPage);
  TIEMViewStore back;
  back.GetMIO().LoadFromFile(again.string());
  ASSERT_EQ(back.ImageCount(), 3);
  EXPECT_TRUE(back.GetMIO().IsPageUnreadable(1));
  TIEBitmap last;
  ASSERT_TRUE(back.CopyToIEBitmap(2, last));
  EXPECT_TRUE(SamePixelsAs(last, AsDecoded(*Picture(20, 6, 3))));

  const auto other = dir_ / "other.dcx";
  WriteFileBytes(other, Bytes(300, 0x11));
  TIEMViewStore empty;
  empty.GetMIO().LoadFromFile(other.string());
  EXPECT_TRUE(empty.GetMIO().Aborting);
  EXPECT_EQ(empty.ImageCount(), 0);
}

// A document of pages of several sizes and kinds saved as GIF: Pillow finds every page as a
// frame with its pixels, a looping file and a screen that holds the largest page; the file
// loads back page for page.
// Three pages growing in size, the second black and white, each kept on the screen after it.
void FillGifDocument(TIEMViewStore& strip) {
  TVavodIvMIO& mio = strip.GetMIO();
  for (int32_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(strip.InsertImage(i));
    auto picture = Picture(20 + 6 * i, 12 + 4 * i, 7 + i);
    if (i == 1) {
      ASSERT_TRUE(picture->ConvertToPixelFormat(ie1g));
      mio.GetParams(i)->BitsPerSample = 1;
    } else {
      mio.GetParams(i)->BitsPerSample = 8;
    }
    // An alpha channel that is all opaque is not written as transparency.
    if (i == 2) picture->GetAlphaChannel()->Fill(255);
    mio.GetParams(i)->GIF_DelayTime = 10 * (i + 1);
    mio.GetParams(i)->GIF_Disposal = 1;
    ASSERT_TRUE(strip.SetImage(i, *picture));
  }
}

TEST_F(MultiPageDocuments, ADocumentIsSavedAsAnAnimatedGif) {
  KESTRAVA_NEED_PILLOW();
  TIEMViewStore strip;
  TVavodIvMIO& mio = strip.GetMIO();
  FillGifDocument(strip);
  const auto file = dir_ / "document.gif";
  WriteFileBytes(file, Bytes{'o', 'l', 'd'});
  mio.SaveToFile(file.string());
  ASSERT_FALSE(mio.Aborting) << mio.ErrorText;

  std::string info;
  ASSERT_EQ(RunTool({kPython, "-c",
                     "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                     "print(im.n_frames, im.size, im.info.get('loop'), 'transparency' in im.info)",
                     file.string()},
                    &info),
            0);
  EXPECT_EQ(info, "3 (32, 20) 0 False\n");
  TIEMViewStore back;
  back.GetMIO().LoadFromFile(file.string());
  ASSERT_FALSE(back.GetMIO().Aborting) << back.GetMIO().ErrorText;
  ASSERT_EQ(back.ImageCount(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    TIEBitmap page;
    ASSERT_TRUE(strip.CopyToIEBitmap(i, page));
    const Decoded frame = PillowDecode(file, "RGB", i);
    ASSERT_TRUE(frame.ok());
    // Each page lies at the top left of the screen.
    for (int32_t y = 0; y < page.GetHeight(); ++y)
      for (int32_t x = 0; x < page.GetWidth(); ++x) {
        const TIERGBTriple c = page.GetPixelAsRGB(x, y);
        const uint8_t* e = &frame.samples[(static_cast<size_t>(y) * frame.width + x) * 3];
        ASSERT_EQ(c.r, e[0]) << x << "," << y;
        ASSERT_EQ(c.g, e[1]) << x << "," << y;
        ASSERT_EQ(c.b, e[2]) << x << "," << y;
      }
    EXPECT_EQ(back.GetImageDelayTime(i), 100 * (i + 1));
  }
}

// A frame whose image data cannot be decoded keeps its place without an image and is left out
// of the composition: the frame after it is drawn over the one before.
TEST_F(MultiPageDocuments, AnUnreadableGifFrameIsLeftOutOfTheScreen) {
  TIEMViewStore source;
  FillGifDocument(source);
  TMemoryStream stream;
  source.GetMIO().SaveToStreamGIF(stream);
  ASSERT_FALSE(source.GetMIO().Aborting);
  Bytes bytes = StreamBytes(stream);
  // The second frame's first data sub-block: after its graphic control (8 bytes), descriptor
  // (10), local table of two colours (6) and code size (1).
  size_t at = 0;
  for (int found = 0; found < 2; ++at)
    if (bytes[at] == 0x21 && bytes[at + 1] == 0xF9 && bytes[at + 2] == 4) ++found;
  const size_t block = at - 1 + 8 + 10 + 6 + 1;
  ASSERT_EQ(bytes[at - 1 + 8], 0x2C);
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(block + 1),
            bytes.begin() + static_cast<std::ptrdiff_t>(block + 1 + bytes[block]), 0xFF);
  FillStream(stream, bytes);

  TIEMViewStore strip;
  TVavodIvMIO& mio = strip.GetMIO();
  mio.LoadFromStreamGIF(stream);
  EXPECT_TRUE(mio.Aborting);
  EXPECT_EQ(mio.ErrorText, "Page 2 could not be read; kept in place without an image.");
  ASSERT_EQ(strip.ImageCount(), 3);
  EXPECT_TRUE(mio.IsPageUnreadable(1));
  TIEBitmap last, expected;
  ASSERT_TRUE(strip.CopyToIEBitmap(2, last));
  ASSERT_TRUE(source.CopyToIEBitmap(2, expected));
  EXPECT_TRUE(SamePixelsAs(last, AsDecoded(expected)));
}

// A picture of one page goes into the strip with what its file says of it.
TEST_F(MultiPageDocuments, APictureOfOnePageCarriesItsFilesParameters) {
  if (!HaveTools({"convert", "exiftool"})) GTEST_SKIP() << "needs ImageMagick and exiftool";
  const std::string photo = (dir_.path() / "photo.jpg").string();
  ASSERT_EQ(RunTool({"convert", "-size", "40x20", "xc:red", "-units", "PixelsPerInch", "-density", "150", photo}), 0);
  ASSERT_EQ(RunTool({"exiftool", "-q", "-overwrite_original", "-n", "-Orientation=6", photo}), 0);
  TIEMViewStore strip;
  strip.GetMIO().LoadFromFile(photo);
  ASSERT_FALSE(strip.GetMIO().Aborting);
  ASSERT_EQ(strip.ImageCount(), 1);
  const TIOParamsVals& record = *strip.GetMIO().GetParams(0);
  EXPECT_EQ(record.FileType, ioJPEG);
  EXPECT_EQ(record.DpiX, 150);
  EXPECT_TRUE(record.EXIF_HasEXIFData);
  EXPECT_EQ(record.EXIF_Orientation, 6);
}

}  // namespace
}  // namespace kestrava::test
