// The load and save operations of the raster formats in the input/output components: GIF
// frames composed as a viewer shows them (ImageMagick's coalesced frames are the oracle), the
// background colour of PNG files, DCX pages and one-page saves, "PCX2" stream headers, 16-bit
// PPM saves, the page and frame counters, refused formats, and the DCX save of a document.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/iecolors.h"
#include "core/iefiles.h"
#include "core/iestreams.h"
#include "io/formats/format_codecs.h"
#include "io/iocount.h"
#include "io/iomviewstore.h"
#include "io/iocodecs.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "tests/io/formats/image_oracle.h"
#include "tests/io/formats/raster_fixture.h"
#include "tests/io/io_test_support.h"
#include "tests/support/same_pixels.h"

namespace kestrava::test {
namespace {

using namespace oracle;

class RasterOperations : public IOUnitTest {
 protected:
  void SetUp() override {
    IOUnitTest::SetUp();
    IEInstallFormatCodecs();
  }
  TempDir dir_;
};

bool MakeAnimation(const std::filesystem::path& file) {
  return Convert({"-delay", "20", "-dispose", "Background", "-size", "30x20", "gradient:red-blue", "-page", "+5+3",
                  "-size", "10x8", "xc:blue", "-page", "+12+6", "-size", "6x6", "gradient:yellow-green", "-loop", "0",
                  file.string()});
}

// Three loaders each ask for every third frame of a GIF in rising order, as the page workers of
// an open do; check(io, frame) runs after each load.
void LoadAsThePageWorkers(const std::filesystem::path& file, int32_t frames,
                          const std::function<void(TVavodIvIO&, int32_t)>& check, bool native = false) {
  for (int32_t residue = 0; residue < 3; ++residue) {
    TVavodIvIO io;
    io.SetGifFramesInOrder(true);
    io.SetNativePixelFormat(native);
    for (int32_t frame = residue; frame < frames; frame += 3) {
      io.Params().SetPageIndex(frame);
      EXPECT_EQ(io.LoadFromFileGIF(file.string()), frames);
      check(io, frame);
    }
  }
}

TEST_F(RasterOperations, GifFramesAreComposedAsAViewerShowsThem) {
  KESTRAVA_NEED_TOOL("convert");
  const auto file = dir_ / "anim.gif";
  ASSERT_TRUE(MakeAnimation(file));
  for (int32_t frame = 0; frame < 3; ++frame) {
    TVavodIvIO io;
    io.Params().SetPageIndex(frame);
    std::vector<int32_t> progress;
    io.OnProgress = [&](TVavodIvIO&, int32_t percent) { progress.push_back(percent); };
    EXPECT_EQ(io.LoadFromFileGIF(file.string()), 3);
    ASSERT_FALSE(io.Aborting) << frame;
    EXPECT_EQ(io.Params().GIF_ImageIndex, frame);
    EXPECT_EQ(io.Params().DCX_ImageIndex, frame);
    EXPECT_EQ(io.Params().FileType, ioGIF);
    EXPECT_TRUE(SameVisiblePixels(*io.GetIEBitmap(), MagickDecode(file, true, frame, true))) << frame;
    // Frames after the first report progress frame by frame.
    if (frame == 2) {
      EXPECT_EQ(std::vector<int32_t>(progress.begin(), progress.begin() + 3), (std::vector<int32_t>{0, 33, 66}));
    }
  }
  // Past the last frame: the last one, composed.
  TVavodIvIO past;
  past.Params().SetPageIndex(9);
  EXPECT_EQ(past.LoadFromFileGIF(file.string()), 3);
  EXPECT_TRUE(SameVisiblePixels(*past.GetIEBitmap(), MagickDecode(file, true, 2, true)));
}

// Two frames of 256 colours each, the second with a table of its own and transparent over the
// left half of the first: the screen shows 511 colours, more than one table holds (written by
// Pillow, which shows them all, as ImageMagick does). Every loader keeps them (as 24-bit pages),
// also when asked for pages in their own pixel format, as the window's page workers ask.
TEST_F(RasterOperations, GifScreensOfMoreColoursThanAPaletteKeepThemAll) {
  KESTRAVA_NEED_PILLOW();
  KESTRAVA_NEED_TOOL("convert");
  const auto file = dir_ / "tables.gif";
  constexpr char kWrite[] = R"(
import sys
from PIL import Image
a = Image.new("P", (32, 16))
a.putpalette(sum(([255 - i, 0, i] for i in range(256)), []))
a.putdata([y * 16 + x % 16 for y in range(16) for x in range(32)])
b = Image.new("P", (32, 16))
b.putpalette(sum(([i // 2, i, 40] for i in range(255)), []) + [0, 0, 0])
b.putdata([255 if x < 16 else min(y * 16 + x % 16, 254) for y in range(16) for x in range(32)])
b.info["transparency"] = 255
a.save(sys.argv[1], save_all=True, append_images=[b], duration=100, loop=0, disposal=1, optimize=False)
)";
  ASSERT_EQ(RunTool({kPython, "-c", kWrite, file.string()}), 0);
  for (const bool native : {false, true}) {
    LoadAsThePageWorkers(file, 2, [&](TVavodIvIO& io, int32_t frame) {
      ASSERT_FALSE(io.Aborting) << frame;
      EXPECT_TRUE(SameVisiblePixels(*io.GetIEBitmap(), MagickDecode(file, true, frame, true)))
          << "frame " << frame << (native ? ", native" : "");
    }, native);
    TIEMViewStore strip(false);
    strip.GetMIO().NativePixelFormat = native;
    strip.GetMIO().LoadFromFileGIF(file.string());
    ASSERT_EQ(strip.ImageCount(), 2);
    TIEBitmap page;
    ASSERT_TRUE(strip.CopyToIEBitmap(1, page));
    EXPECT_TRUE(SameVisiblePixels(page, MagickDecode(file, true, 1, true))) << (native ? "native" : "");
  }
}

// A GIF of one frame smaller than its logical screen (50 x 50 at 25, 0 on 75 x 50, written by
// ImageMagick) is the screen with the frame in its place, as Pillow shows it: the rest of the
// screen has the background colour, transparent. Both loaders; a lone frame that fills the
// screen stays the frame as read.
TEST_F(RasterOperations, ALoneGifFrameIsDrawnOnItsScreen) {
  KESTRAVA_NEED_PILLOW();
  KESTRAVA_NEED_TOOL("convert");
  const auto lone = dir_ / "lone.gif", whole = dir_ / "whole.gif";
  ASSERT_TRUE(
      Convert({"-size", "50x50", "gradient:red-blue", "-colors", "16", "-repage", "75x50+25+0", lone.string()}));
  ASSERT_TRUE(Convert({"-size", "50x50", "gradient:red-blue", "-colors", "16", whole.string()}));
  const Decoded pillow = PillowDecode(lone, "RGB");
  ASSERT_EQ(pillow.width, 75);
  TIEMViewStore strip(false);
  strip.GetMIO().NativePixelFormat = true;
  strip.GetMIO().LoadFromFileGIF(lone.string());
  ASSERT_EQ(strip.ImageCount(), 1);
  TIEBitmap page;
  ASSERT_TRUE(strip.CopyToIEBitmap(0, page));
  TVavodIvIO io;
  io.SetNativePixelFormat(true);
  EXPECT_EQ(io.LoadFromFileGIF(lone.string()), 1);
  ASSERT_FALSE(io.Aborting);
  for (TIEBitmap* image : {&page, io.GetIEBitmap()}) {
    SCOPED_TRACE(image == &page ? "strip" : "one image");
    EXPECT_TRUE(SamePixelsAs(*image, pillow));
    ASSERT_TRUE(image->HasAlphaChannel());
    EXPECT_EQ(image->GetAlpha(24, 10), 0);
    EXPECT_EQ(image->GetAlpha(25, 10), 255);
    EXPECT_EQ(image->GetPixelFormat(), ie8p);
  }
  EXPECT_EQ(io.LoadFromFileGIF(whole.string()), 1);
  EXPECT_TRUE(SamePixelsAs(*io.GetIEBitmap(), PillowDecode(whole, "RGB")));
  EXPECT_FALSE(io.GetIEBitmap()->HasAlphaChannel());
  EXPECT_EQ(io.GetIEBitmap()->GetPixelFormat(), ie8p);
}

TEST_F(RasterOperations, GifFramesAskedForInRisingOrderGoOnFromTheKeptScreen) {
  KESTRAVA_NEED_TOOL("convert");
  // Seven frames with every kind of disposal, restoring what was under a frame included.
  const auto file = dir_ / "long.gif";
  ASSERT_TRUE(Convert({"-delay", "20", "-dispose", "None", "-size", "30x20", "gradient:red-blue", "-dispose",
                       "Previous", "-page", "+5+3", "-size", "10x8", "xc:blue", "-dispose", "Background", "-page",
                       "+12+6", "-size", "6x6", "gradient:yellow-green", "-dispose", "None", "-page", "+1+1",
                       "-size", "8x8", "xc:red", "-page", "+20+10", "-size", "5x5", "xc:white", "-dispose",
                       "Previous", "-page", "+3+12", "-size", "9x4", "xc:black", "-dispose", "None", "-page",
                       "+0+0", "-size", "4x4", "xc:cyan", "-loop", "0", file.string()}));
  constexpr int32_t kFrames = 7;
  LoadAsThePageWorkers(file, kFrames, [&](TVavodIvIO& io, int32_t frame) {
    ASSERT_FALSE(io.Aborting) << frame;
    EXPECT_TRUE(SameVisiblePixels(*io.GetIEBitmap(), MagickDecode(file, true, frame, true))) << frame;
  });
  // An earlier frame, and a later one of a file replaced under the same name, are composed from
  // the first frame again.
  TVavodIvIO io;
  io.SetGifFramesInOrder(true);
  const auto load = [&](const std::filesystem::path& name, int32_t frame) {
    io.Params().SetPageIndex(frame);
    io.LoadFromFileGIF(name.string());
    return !io.Aborting && SameVisiblePixels(*io.GetIEBitmap(), MagickDecode(name, true, frame, true));
  };
  EXPECT_TRUE(load(file, 4));
  EXPECT_TRUE(load(file, 1));
  const auto other = dir_ / "other.gif";
  ASSERT_TRUE(MakeAnimation(other));
  std::filesystem::rename(other, file);
  EXPECT_TRUE(load(file, 2));
}

TEST_F(RasterOperations, GifFramesThatHideTheWholeScreenAreDrawnWithoutTheFramesBefore) {
  // Whole frames at the origin between partial ones: opaque (which hide everything before
  // them), one that restores what it covers and one with transparent pixels (which do not).
  struct Frame {
    int32_t x, y, width, height, colours, disposal;
    bool transparent;
  };
  const Frame frames[] = {{0, 0, 30, 20, 0, 0, false},  {5, 3, 10, 8, 5, 3, false},  {0, 0, 30, 20, 7, 0, false},
                          {2, 2, 12, 10, 4, 2, false},  {0, 0, 30, 20, 9, 3, false},  {20, 10, 6, 6, 3, 0, false},
                          {0, 0, 30, 20, 0, 0, true},   {0, 0, 30, 20, 11, 2, false}, {1, 1, 5, 5, 2, 0, false},
                          {3, 4, 9, 9, 6, 1, false}};
  const auto kFrames = static_cast<int32_t>(std::size(frames));
  const auto file = dir_ / "whole.gif";
  {
    TIEWideFileStream out(file.string(), fmCreate);
    TIOParamsVals params;
    params.BitsPerSample = 8;
    TIEProgressInfo progress;
    std::unique_ptr<TIEDocumentWriter> writer = IEFormatCodec(ioGIF).BeginDocument(out, params);
    for (const Frame& f : frames) {
      auto picture = Picture(f.width, f.height, f.colours);
      if (f.transparent)
        for (int32_t y = 0; y < f.height; y += 2) picture->GetAlphaChannel()->GetScanline(y)[y] = 0;
      params.GIF_XPos = f.x;
      params.GIF_YPos = f.y;
      params.GIF_Disposal = static_cast<uint8_t>(f.disposal);
      params.GIF_Transparent = false;
      writer->AddPage(*picture, params, progress);
    }
    writer->End(params);
  }
  // The pages of the multi-page load, which draws every frame, are what every load must give.
  TIEMViewStore strip(true);
  strip.GetMIO().LoadFromFile(file.string());
  ASSERT_EQ(strip.ImageCount(), kFrames);
  const auto sameAsStrip = [&](TVavodIvIO& io, int32_t frame) {
    TIEBitmap page;
    return !io.Aborting && strip.CopyToIEBitmap(frame, page) && SamePixels(*io.GetIEBitmap(), page);
  };
  LoadAsThePageWorkers(file, kFrames, [&](TVavodIvIO& io, int32_t frame) { EXPECT_TRUE(sameAsStrip(io, frame)) << frame; });
  for (int32_t frame = 0; frame < kFrames; ++frame) {
    TVavodIvIO io;
    io.Params().SetPageIndex(frame);
    EXPECT_EQ(io.LoadFromFileGIF(file.string()), kFrames);
    EXPECT_TRUE(sameAsStrip(io, frame)) << frame;
  }
}

TEST_F(RasterOperations, AGifWithTransparencyLendsItsColourToTheBackground) {
  KESTRAVA_NEED_PILLOW();
  const auto file = dir_ / "clear.gif";
  ASSERT_TRUE(PillowSave("PA", 12, 7, "GIF", file, "{'transparency': 1}", 5));
  TVavodIvIO io;
  io.LoadFromFileGIF(file.string());
  ASSERT_FALSE(io.Aborting);
  ASSERT_TRUE(io.Params().GIF_Transparent);
  EXPECT_EQ(io.GetBackground(), IERGBToColor(io.Params().GIF_TransparentColor));
  EXPECT_TRUE(io.GetIEBitmap()->HasAlphaChannel());
}

TEST_F(RasterOperations, PngBackgroundComesFromTheFileOrStays) {
  KESTRAVA_NEED_PILLOW();
  const auto plain = dir_ / "plain.png";
  ASSERT_TRUE(PillowSave("RGB", 5, 4, "PNG", plain));
  TVavodIvIO io;
  io.SetBackground(0x00123456);
  io.LoadFromFilePNG(plain.string());
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.GetBackground(), 0x00123456u);
  // A file with a background colour gives it to the component.
  const auto picture = Picture(5, 4, 0);
  TVavodIvIO writer(*picture);
  writer.Params().PNG_Background = TIERGBTriple{30, 20, 10};
  const auto coloured = dir_ / "coloured.png";
  writer.SaveToFilePNG(coloured.string());
  ASSERT_FALSE(writer.Aborting);
  io.LoadFromFilePNG(coloured.string());
  EXPECT_EQ(io.GetBackground(), 0x001E140Au);
}

TEST_F(RasterOperations, DcxPagesLoadByIndexAndASaveMakesOnePage) {
  KESTRAVA_NEED_TOOL("convert");
  const auto file = dir_ / "three.dcx";
  ASSERT_TRUE(Convert({"-size", "20x10", "xc:red", "-size", "30x12", "xc:blue", "-size", "25x8", "xc:lime", file.string()}));
  TVavodIvIO io;
  io.Params().SetPageIndex(1);
  io.LoadFromFileDCX(file.string());
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.GetIEBitmap()->GetWidth(), 30);
  EXPECT_EQ(io.Params().ImageCount, 3);
  // A stream that holds data becomes a one-page DCX.
  TMemoryStream stream;
  FillStream(stream, Bytes(5000, 0xAB));
  io.SaveToStreamDCX(stream);
  ASSERT_FALSE(io.Aborting);
  const Bytes bytes = StreamBytes(stream);
  EXPECT_EQ(Le32At(bytes, 0), 987654321u);
  EXPECT_EQ(Le32At(bytes, 4), 12u);
  EXPECT_EQ(Le32At(bytes, 8), 0u);
  EXPECT_LT(bytes.size(), 5000u);
}

TEST_F(RasterOperations, PcxStreamHeadersFrameImagesWrittenOneAfterAnother) {
  const auto first = Picture(10, 6, 0);
  const auto second = Picture(7, 9, 5);
  TMemoryStream stream;
  for (TIEBitmap* image : {first.get(), second.get()}) {
    TVavodIvIO writer(*image);
    writer.StreamHeaders = true;
    writer.SaveToStreamPCX(stream);
    ASSERT_FALSE(writer.Aborting);
  }
  const Bytes bytes = StreamBytes(stream);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), std::string("PCX2\0\0\0\0", 8));
  stream.Seek(0, soBeginning);
  TVavodIvIO reader;
  reader.StreamHeaders = true;
  reader.LoadFromStreamPCX(stream);
  ASSERT_FALSE(reader.Aborting);
  EXPECT_TRUE(SamePixelsAs(*reader.GetIEBitmap(), AsDecoded(*first)));
  reader.LoadFromStreamPCX(stream);
  ASSERT_FALSE(reader.Aborting);
  EXPECT_TRUE(SamePixelsAs(*reader.GetIEBitmap(), AsDecoded(*second)));
  EXPECT_EQ(stream.Position(), stream.Size());
}

TEST_F(RasterOperations, SixteenBitPpmSavesKeepTheSamplesAndTheImage) {
  TIEBitmap image(3, 1, ieRGB48);
  for (int32_t x = 0; x < 3; ++x) image.SetPixel_ieRGB48(x, 0, TIERGB48{uint16_t(x * 1000 + 1), 2, 65535});
  TVavodIvIO io(image);
  const auto file = dir_ / "wide.ppm";
  io.SaveToFilePXM(file.string());
  ASSERT_FALSE(io.Aborting);
  TMemoryStream stream;
  io.SaveToStreamPXM(stream);
  EXPECT_EQ(image.GetPixelFormat(), ieRGB48);
  for (const Bytes& bytes : {ReadFileBytes(file), StreamBytes(stream)}) {
    ASSERT_EQ(bytes.size(), 13u + 3 * 6);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 13), "P6 3 1 65535\n");
    // The red sample of the third pixel, 2001, big-endian.
    EXPECT_EQ(bytes[13 + 6 * 2], 0x07);
    EXPECT_EQ(bytes[14 + 6 * 2], 0xD1);
  }
}

TEST_F(RasterOperations, CountersGiveThePagesOfEveryFormat) {
  KESTRAVA_NEED_TOOL("convert");
  const auto gif = dir_ / "anim.gif";
  ASSERT_TRUE(MakeAnimation(gif));
  const auto dcx = dir_ / "two.dcx";
  ASSERT_TRUE(Convert({"-size", "4x4", "xc:red", "-size", "5x5", "xc:blue", dcx.string()}));
  const auto tif = dir_ / "three.tif";
  ASSERT_TRUE(Convert({"-size", "4x4", "xc:red", "xc:blue", "xc:lime", tif.string()}));
  const auto bmp = dir_ / "one.bmp";
  ASSERT_TRUE(Convert({"-size", "4x4", "xc:red", bmp.string()}));
  const auto other = dir_ / "data.xyz";
  WriteFileBytes(other, Bytes{1, 2, 3});
  EXPECT_EQ(IECountFileFrames(gif.string()), 3);
  EXPECT_EQ(IECountFileFrames(dcx.string()), 2);
  EXPECT_EQ(IECountFileFrames(tif.string()), 3);
  EXPECT_EQ(IECountFileFrames(bmp.string()), 1);
  EXPECT_EQ(IECountFileFrames(other.string()), 0);
  EXPECT_EQ(CountGifFramesInFile((dir_ / "missing.gif").string()), 0);
  EXPECT_THROW(CountDcxPagesInFile((dir_ / "missing.dcx").string()), std::exception);
}

TEST_F(RasterOperations, FormatsWithoutACodecStayRecognisedAndRefused) {
  // TGA without its codec (the next test's set-up installs it again).
  IESetFormatCodec(ioTGA, {});
  const auto picture = Picture(4, 4, 0);
  TVavodIvIO io(*picture);
  const auto file = dir_ / "image.tga";
  io.SaveToFile(file.string());
  EXPECT_TRUE(io.Aborting);
  EXPECT_FALSE(std::filesystem::exists(file));
  // A TGA header is still recognised, and its load refused.
  const Bytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 9, 9, 9};
  TMemoryStream stream;
  FillStream(stream, tga);
  TVavodIvIO reader;
  reader.LoadFromStream(stream);
  EXPECT_TRUE(reader.Aborting);
}

// ---------------------------------------------------------------------------------------------
// The DCX save of a document

void FillStrip(TIEMViewStore& strip, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const int32_t at = strip.ImageCount();
    ASSERT_TRUE(strip.InsertImage(at));
    const auto page = Picture(20 + i, 8 + i % 3, i % 2 == 0 ? 0 : 2);
    const bool bilevel = i % 2 == 1;
    if (bilevel) {
      ASSERT_TRUE(page->ConvertToPixelFormat(ie1g));
    }
    // A new record takes the encoding of the one before it: every page says what it is.
    strip.GetMIO().GetParams(at)->BitsPerSample = bilevel ? 1 : 8;
    strip.GetMIO().GetParams(at)->SamplesPerPixel = bilevel ? 1 : 3;
    ASSERT_TRUE(strip.SetImage(at, *page));
  }
}

TEST_F(RasterOperations, ADocumentIsSavedAsDcxPageByPage) {
  KESTRAVA_NEED_PILLOW();
  KESTRAVA_NEED_TOOL("identify");
  TIEMViewStore strip;
  FillStrip(strip, 4);
  TVavodIvMIO& mio = strip.GetMIO();
  const auto file = dir_ / "document.dcx";
  WriteFileBytes(file, Bytes{'o', 'l', 'd'});
  mio.SaveToFile(file.string());
  ASSERT_FALSE(mio.Aborting);
  std::string widths;
  ASSERT_EQ(RunTool({"identify", "-format", "%w ", file.string()}, &widths), 0);
  EXPECT_EQ(widths, "20 21 22 23 ");
  EXPECT_EQ(IECountFileFrames(file.string()), 4);
  for (int32_t i = 0; i < 4; ++i) {
    TIEBitmap page;
    ASSERT_TRUE(strip.CopyToIEBitmap(i, page));
    EXPECT_TRUE(SamePixelsAs(page, PillowDecode(file, "RGB", i))) << i;
  }
}

TEST_F(RasterOperations, ADocumentOfMoreThan1023PagesIsNotSavedAsDcx) {
  TIEMViewStore strip;
  TIEBitmap page(2, 2, ie1g);
  page.Fill(0);
  for (int32_t i = 0; i < 1024; ++i) {
    ASSERT_TRUE(strip.InsertImage(i));
    ASSERT_TRUE(strip.SetImage(i, page));
  }
  TVavodIvMIO& mio = strip.GetMIO();
  const auto file = dir_ / "big.dcx";
  WriteFileBytes(file, Bytes{'o', 'l', 'd'});
  mio.SaveToFileDCX(file.string());
  EXPECT_TRUE(mio.Aborting);
  EXPECT_EQ(ReadFileBytes(file), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
  // One page less fits.
  strip.DeleteImage(0);
  mio.SaveToFileDCX(file.string());
  EXPECT_FALSE(mio.Aborting);
  EXPECT_EQ(IECountFileFrames(file.string()), 1023);
}

}  // namespace
}  // namespace kestrava::test
