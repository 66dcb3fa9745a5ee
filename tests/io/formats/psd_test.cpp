// Tests of the PSD reader and writer. Documents are made at test time by ImageMagick (whose
// decodes of the merged image and of each layer are the oracles, with Pillow's decode of the
// merged image), and by hand where a structure must be exact (transparency index, PackBits
// codes, damaged lengths). Written documents are decoded by Pillow and ImageMagick.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/iecolorrow.h"
#include "core/iecolorspace.h"
#include "core/ieicc.h"
#include "core/ieprogress.h"
#include "core/layers/ielayer.h"
#include "core/layers/ielayers.h"
#include "io/formats/format_codecs.h"
#include "io/formats/format_rows.h"
#include "io/formats/psd.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "tests/io/formats/image_oracle.h"
#include "tests/io/formats/raster_fixture.h"
#include "tests/io/io_fakes.h"
#include "tests/io/io_test_support.h"
#include "tests/support/heap_peak.h"

namespace kestrava::test {
namespace {

using namespace oracle;

class PsdTest : public IOUnitTest {
 protected:
  void SetUp() override {
    IOUnitTest::SetUp();
    IEInstallFormatCodecs();
  }
  TempDir dir_;
};

struct ReadResult {
  bool aborted = false;
  TIEBitmap image;
  TIOParamsVals params;
  std::vector<TIEPsdLayer> layers;
};

void Read(const Bytes& bytes, ReadResult& r, bool loadLayers = false, bool withImage = true) {
  TMemoryStream stream;
  FillStream(stream, bytes);
  TIEProgressInfo progress;
  progress.Aborting = &r.aborted;
  ReadPsd(stream, withImage ? &r.image : nullptr, r.params, progress, loadLayers, &r.layers);
}

Bytes Write(TIEBitmap* merged, const std::vector<TIEPsdLayer>& layers, TIOParamsVals& params, bool& aborted) {
  TMemoryStream stream;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  WritePsd(stream, params, progress, merged, layers);
  return StreamBytes(stream);
}

// Big-endian fields of a hand-made document.
void Be16(Bytes& b, uint32_t v) { b.insert(b.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}); }
void Be32(Bytes& b, uint32_t v) {
  Be16(b, v >> 16);
  Be16(b, v);
}
// Header, colour-mode data and resources of a hand-made document; the layer section and the
// merged image follow.
Bytes Start(uint16_t channels, uint32_t width, uint32_t height, uint16_t depth, uint16_t mode,
            const Bytes& colourData = {}, const Bytes& resources = {}) {
  Bytes b = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
  Be16(b, channels);
  Be32(b, height);
  Be32(b, width);
  Be16(b, depth);
  Be16(b, mode);
  Be32(b, static_cast<uint32_t>(colourData.size()));
  b.insert(b.end(), colourData.begin(), colourData.end());
  Be32(b, static_cast<uint32_t>(resources.size()));
  b.insert(b.end(), resources.begin(), resources.end());
  return b;
}
Bytes Resource(uint16_t id, const Bytes& data) {
  Bytes b = {'8', 'B', 'I', 'M'};
  Be16(b, id);
  Be16(b, 0);
  Be32(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  if (b.size() % 2 == 1) b.push_back(0);
  return b;
}

// Pillow numbers a document's layers from 1 and stands at the merged image on opening (its
// frame 1 before any seek).
constexpr int kPillowMerged = 1;

// ImageMagick's page offset of frame i (a layer's position).
std::pair<int32_t, int32_t> MagickOffset(const std::filesystem::path& file, int i) {
  std::string out;
  RunTool({"identify", "-format", "%X %Y", file.string() + "[" + std::to_string(i) + "]"}, &out);
  int32_t x = 0, y = 0;
  std::sscanf(out.c_str(), "%d %d", &x, &y);
  return {x, y};
}

// ---------------------------------------------------------------------------------------------
// Documents of ImageMagick

struct MadeCase {
  const char* name;
  std::vector<std::string> args;  // convert options that make the merged picture's document
  int tolerance;  // ImageMagick rounds 16-bit samples and CMYK to 8-bit RGB, the image truncates
};

const MadeCase kMadeCases[] = {
    {"Rgb", {"-depth", "8", "-compress", "none"}, 0},
    {"RgbPackBits", {"-depth", "8", "-compress", "RLE"}, 0},
    {"Grey", {"-depth", "8", "-colorspace", "gray", "-compress", "RLE"}, 0},
    {"Grey16", {"-depth", "16", "-colorspace", "gray"}, 1},
    {"Rgb16", {"-depth", "16", "-compress", "RLE"}, 1},
    {"Bilevel", {"-depth", "8", "-monochrome"}, 0},
    {"Cmyk", {"-depth", "8", "-colorspace", "CMYK"}, 1},
};

class PsdMadeTest : public PsdTest, public ::testing::WithParamInterface<MadeCase> {};

TEST_P(PsdMadeTest, ReadsTheMergedImageImageMagickSees) {
  KESTRAVA_NEED_TOOL("convert");
  const MadeCase& c = GetParam();
  const auto file = dir_ / "made.psd";
  std::vector<std::string> args = {"-size", "37x21", "gradient:red-blue", "-alpha", "off"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  args.push_back("psd:" + file.string());
  ASSERT_TRUE(Convert(args));
  // ImageMagick turns CMYK into RGB by the plain complement formula, as the image does without
  // colour management.
  const bool managed = IECMYKColorManagement;
  IECMYKColorManagement = false;
  TVavodIvIO io;
  io.LoadFromFile(file.string());
  IECMYKColorManagement = managed;
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params().FileType, ioPSD);
  EXPECT_TRUE(SamePixelsAs(*io.GetIEBitmap(), MagickDecode(file), c.tolerance));
  if (HavePillow() && c.tolerance == 0) {
    EXPECT_TRUE(SamePixelsAs(*io.GetIEBitmap(), PillowDecode(file, "RGB", kPillowMerged)));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, PsdMadeTest, ::testing::ValuesIn(kMadeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A CMYK document with its colour profile: with colour management on, its colours come through
// the profile to sRGB, as Little CMS converts ImageMagick's CMYK samples of it in Pillow (the
// perceptual intent into the built-in sRGB profile); with it off, by the plain formula, which
// is far from that.
constexpr char kProfileScript[] = R"(
import sys
from PIL import Image, ImageCms
w, h = int(sys.argv[2]), int(sys.argv[3])
cmyk = Image.frombytes("CMYK", (w, h), open(sys.argv[1], "rb").read())
t = ImageCms.buildTransform(ImageCms.getOpenProfile(sys.argv[4]), ImageCms.createProfile("sRGB"), "CMYK", "RGB", 0)
sys.stdout.buffer.write(b"%d %d\n" % (w, h) + ImageCms.applyTransform(cmyk, t).tobytes())
)";

TEST_F(PsdTest, TheDocumentsProfileConvertsItsColoursWithColourManagementOn) {
  KESTRAVA_NEED_TOOL("convert");
  KESTRAVA_NEED_PILLOW();
  const std::string cmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
  if (!std::filesystem::exists(cmyk)) GTEST_SKIP() << "no CMYK profile to use";
  const auto file = dir_ / "profiled.psd";
  const auto samples = dir_ / "samples.cmyk";
  ASSERT_TRUE(Convert({"-size", "37x21", "gradient:cyan-yellow", "-alpha", "off", "-colorspace", "CMYK", "-depth", "8",
                       "-profile", cmyk, "psd:" + file.string()}));
  ASSERT_TRUE(Convert({file.string() + "[0]", "-depth", "8", "cmyk:" + samples.string()}));
  std::string out;
  ASSERT_EQ(RunTool({kPython, "-c", kProfileScript, samples.string(), "37", "21", cmyk}, &out), 0);
  const Decoded expected = ParseDecoded(out, 3);
  ASSERT_TRUE(expected.ok());
  const bool saved = IEColorRowICC;
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on);
    IEColorRowICC = on;
    TVavodIvIO io;
    io.LoadFromFile(file.string());
    ASSERT_FALSE(io.Aborting);
    EXPECT_GT(io.Params().GetInputICC().DataLength(), 0);
    EXPECT_EQ(io.GetIEBitmap()->GetPixelFormat(), ie24RGB);
    if (on) {
      EXPECT_TRUE(SamePixelsAs(*io.GetIEBitmap(), expected, 4));
    } else {
      EXPECT_FALSE(SamePixelsAs(*io.GetIEBitmap(), expected, 4));
    }
  }
  IEColorRowICC = saved;
}

TEST_F(PsdTest, LayersComeWithTheirPixelsTransparencyAndPlaces) {
  KESTRAVA_NEED_TOOL("convert");
  const auto a = dir_ / "a.png", b = dir_ / "b.png", file = dir_ / "layers.psd";
  ASSERT_TRUE(Convert({"-size", "40x30", "gradient:red-blue", a.string()}));
  ASSERT_TRUE(Convert({"-size", "20x10", "gradient:green-yellow", "-alpha", "set", "-channel", "A", "-fx", "i/w",
                       "+channel", b.string()}));
  ASSERT_TRUE(Convert({a.string(), "(", b.string(), "-repage", "+5+7", ")", "(", b.string(), "-flop", "-repage",
                       "+1+2", ")", "-depth", "8", "-compress", "RLE", file.string()}));
  const Bytes bytes = ReadFileBytes(file);

  ReadResult r;
  Read(bytes, r, true);
  ASSERT_FALSE(r.aborted);
  ASSERT_EQ(r.layers.size(), 2u);
  // The layers were delivered, so the merged image is not read.
  EXPECT_TRUE(r.image.IsEmpty());
  for (int i = 0; i < 2; ++i) {
    TIEPsdLayer& layer = r.layers[static_cast<size_t>(i)];
    EXPECT_TRUE(SameVisiblePixels(*layer.Bitmap, MagickDecode(file, true, i + 1))) << "layer " << i;
    EXPECT_EQ(std::make_pair(layer.PosX, layer.PosY), MagickOffset(file, i + 1)) << "layer " << i;
    EXPECT_TRUE(layer.Visible);
    EXPECT_FALSE(layer.IsMask);
  }

  // Without loadLayers a document of two layers gives the merged image and no layers.
  ReadResult merged;
  Read(bytes, merged, false);
  ASSERT_FALSE(merged.aborted);
  EXPECT_TRUE(merged.layers.empty());
  EXPECT_TRUE(SamePixelsAs(merged.image, MagickDecode(file)));
}

// A load with PSD_LoadLayers puts the document's layers into the view's layers as ImageMagick
// decodes them, over a transparent background of the document's size when the first layer
// does not start at the top left; it replaces the view's layers or is appended to them. Loads
// without the flag, and loads on the worker thread, give the merged image and leave the
// layers alone.
// Layers whose channels are ZIP-coded (ImageMagick's -compress zip, which codes the merged
// image with PackBits) are left out; the merged image is read in their place, as ImageMagick
// shows it. A one-layer document was refused whole.
TEST_F(PsdTest, LayersOfZipCodedChannelsAreLeftOutForTheMergedImage) {
  KESTRAVA_NEED_TOOL("convert");
  const auto one = dir_ / "one.psd", two = dir_ / "two.psd";
  ASSERT_TRUE(Convert({"-size", "40x30", "gradient:red-blue", "(", "-clone", "0", ")", "-depth", "8", "-compress", "zip",
                       one.string()}));
  ASSERT_TRUE(Convert({"-size", "40x30", "gradient:red-blue", "(", "-size", "20x10", "xc:green", "-repage", "+5+5", ")",
                       "(", "-clone", "0,1", "-flatten", ")", "-insert", "0", "-delete", "3", "-depth", "8", "-compress",
                       "zip", two.string()}));
  for (const auto& file : {one, two}) {
    for (const bool loadLayers : {false, true}) {
      SCOPED_TRACE(file.filename().string() + (loadLayers ? " with layers" : ""));
      ReadResult r;
      Read(ReadFileBytes(file), r, loadLayers);
      ASSERT_FALSE(r.aborted);
      EXPECT_TRUE(r.layers.empty());
      EXPECT_TRUE(SamePixelsAs(r.image, MagickDecode(file)));
    }
    TVavodIvIO io;
    io.LoadFromFile(file.string());
    EXPECT_FALSE(io.Aborting);
    EXPECT_TRUE(SamePixelsAs(*io.GetIEBitmap(), MagickDecode(file)));
  }
}

TEST_F(PsdTest, LayersGoIntoTheViewsLayers) {
  KESTRAVA_NEED_TOOL("convert");
  const auto a = dir_ / "a.png", b = dir_ / "b.png";
  ASSERT_TRUE(Convert({"-size", "40x30", "gradient:red-blue", a.string()}));
  ASSERT_TRUE(Convert({"-size", "20x10", "gradient:green-yellow", "-alpha", "set", "-channel", "A", "-fx", "i/w",
                       "+channel", b.string()}));
  const auto shifted = dir_ / "shifted.psd", atOrigin = dir_ / "origin.psd";
  ASSERT_TRUE(Convert({a.string(), "(", b.string(), "-repage", "+5+7", ")", "(", b.string(), "-flop", "-repage",
                       "+1+2", ")", "-depth", "8", "-compress", "RLE", shifted.string()}));
  ASSERT_TRUE(Convert({a.string(), "(", a.string(), "-repage", "+0+0", ")", "(", b.string(), "-repage", "+3+4", ")",
                       "-depth", "8", "-compress", "RLE", atOrigin.string()}));
  struct Case {
    const char* name;
    std::filesystem::path file;
    bool loadLayers, replace, async;
    int32_t layersBefore;
    int32_t layersAfter;
    int32_t firstDocumentLayer;  // the view layer that holds the document's first layer; -1 none
  };
  const Case cases[] = {
      {"ReplacedOverATransparentBackground", shifted, true, true, false, 3, 3, 1},
      {"ReplacedFromLayerZero", atOrigin, true, true, false, 2, 2, 0},
      {"Appended", shifted, true, false, false, 2, 5, 3},
      {"MergedImageWithoutTheFlag", shifted, false, true, false, 2, 2, -1},
      {"MergedImageOnTheWorkerThread", shifted, true, true, true, 2, 2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeView view;
    view.layers = std::make_unique<TIELayers>(nullptr, std::make_unique<TIEBitmap>(4, 3, ie24RGB));
    for (int32_t i = 1; i < c.layersBefore; ++i) view.layers->LayersAdd();
    view.layers->SetCurrentLayer(0);
    TVavodIvIO io;
    io.SetAttachedVavodIv(&view);
    io.Params().PSD_LoadLayers = c.loadLayers;
    io.Params().PSD_ReplaceLayers = c.replace;
    io.Asynchronous = c.async;
    io.LoadFromFile(c.file.string());
    io.WaitForIOThreads();
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(io.Params().FileType, ioPSD);
    TIELayers& layers = *view.layers;
    ASSERT_EQ(layers.LayersCount(), c.layersAfter);
    EXPECT_EQ(layers.GetCurrentLayerIndex(), 0);
    EXPECT_EQ(io.GetIEBitmap(), layers.GetLayer(0)->GetBitmap());
    if (c.firstDocumentLayer < 0) {
      EXPECT_TRUE(SamePixelsAs(*io.GetIEBitmap(), MagickDecode(c.file)));
      continue;
    }
    if (c.firstDocumentLayer > 0 && c.replace) {
      // The background: the document's size, transparent, locked.
      TIELayer& background = *layers.GetLayer(0);
      TIEBitmap& image = *background.GetBitmap();
      EXPECT_EQ(image.GetWidth(), 40);
      EXPECT_EQ(image.GetHeight(), 30);
      EXPECT_TRUE(background.Locked);
      EXPECT_EQ(std::make_pair(background.PosX, background.PosY), std::make_pair(0, 0));
      ASSERT_TRUE(image.HasAlphaChannel());
      EXPECT_EQ(image.GetAlpha(20, 15), 0);
    }
    if (!c.replace) { EXPECT_EQ(layers.GetLayer(0)->GetBitmap()->GetWidth(), 4); }
    for (int32_t i = 0; i < 2; ++i) {
      TIELayer& layer = *layers.GetLayer(c.firstDocumentLayer + i);
      EXPECT_TRUE(SameVisiblePixels(*layer.GetBitmap(), MagickDecode(c.file, true, i + 1))) << "layer " << i;
      EXPECT_EQ(std::make_pair(layer.PosX, layer.PosY), MagickOffset(c.file, i + 1)) << "layer " << i;
      EXPECT_TRUE(layer.Visible);
    }
  }
}

// A save from a view with layers writes every layer with its place, name and visibility, and
// the visible layers flattened as the merged image, as ImageMagick and Pillow decode them.
TEST_F(PsdTest, AViewsLayersAreSavedWithTheirFlattenedImage) {
  KESTRAVA_NEED_TOOL("convert");
  FakeView view;
  view.layers = std::make_unique<TIELayers>(nullptr, Picture(40, 30, 0));
  TIELayers& layers = *view.layers;
  const struct {
    int32_t x, y, width, height;
    TColor colour;
    bool visible;
    const char* name;
  } added[] = {{6, 2, 12, 8, clBlue, true, "Stamp"}, {30, 20, 5, 5, clLime, false, "Hidden"},
               {0, 28, 50, 4, TColor{0x00FFFF}, true, "Wide band"}};
  for (const auto& a : added) {
    auto image = std::make_unique<TIEBitmap>(a.width, a.height, ie24RGB);
    image->Fill(a.colour);
    TIELayer& layer = *layers.GetLayer(layers.LayersAdd(std::move(image)));
    layer.PosX = a.x;
    layer.PosY = a.y;
    layer.Visible = a.visible;
    layer.Name = a.name;
  }
  layers.SetCurrentLayer(0);
  TVavodIvIO io;
  io.SetAttachedVavodIv(&view);
  const auto file = dir_ / "layers.psd";
  io.SaveToFile(file.string());
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(layers.LayersCount(), 4);

  // The merged image: the extent of all layers, the hidden one left out.
  const Decoded merged = MagickDecode(file);
  ASSERT_EQ(merged.width, 50);
  ASSERT_EQ(merged.height, 32);
  const auto at = [&](int32_t x, int32_t y) {
    const uint8_t* p = &merged.samples[(static_cast<size_t>(y) * merged.width + x) * 3];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(at(7, 3), (std::array<int, 3>{0, 0, 255}));
  EXPECT_EQ(at(45, 29), (std::array<int, 3>{255, 255, 0}));
  const TIERGBTriple base = layers.GetLayer(0)->GetBitmap()->GetPixelAsRGB(31, 21);
  EXPECT_EQ(at(31, 21), (std::array<int, 3>{base.r, base.g, base.b}));
  TIEBitmap flattened;
  ASSERT_TRUE(layers.LayersFlattenTo(flattened));
  EXPECT_TRUE(SamePixelsAs(flattened, merged));
  if (HavePillow()) {
    EXPECT_TRUE(SamePixelsAs(flattened, PillowDecode(file, "RGB", kPillowMerged)));
  }

  // Every layer, at its place, with its name and visibility.
  EXPECT_TRUE(SamePixelsAs(*layers.GetLayer(0)->GetBitmap(), MagickDecode(file, false, 1)));
  ReadResult back;
  Read(ReadFileBytes(file), back, true);
  ASSERT_FALSE(back.aborted);
  ASSERT_EQ(back.layers.size(), 4u);
  for (size_t i = 1; i < 4; ++i) {
    SCOPED_TRACE(i);
    const auto& a = added[i - 1];
    EXPECT_EQ(MagickOffset(file, static_cast<int>(i) + 1), std::make_pair(a.x, a.y));
    EXPECT_EQ(back.layers[i].Name, a.name);
    EXPECT_EQ(back.layers[i].Visible, a.visible);
    EXPECT_EQ(back.layers[i].Bitmap->GetWidth(), a.width);
  }
}

// ---------------------------------------------------------------------------------------------
// Documents this writer makes

struct WriteCase {
  const char* name;
  TIEPixelFormat format;
  uint16_t mode, depth;
  // Pillow decodes 8-bit documents only, and takes a set bit of bitmap-mode data for white
  // where the format and ImageMagick see black; ImageMagick 6 reads no indexed documents.
  bool pillowReads;
  bool magickReads;
  int tolerance;  // ImageMagick rounds 16-bit samples and CMYK to 8-bit RGB, the image truncates
};

const WriteCase kWriteCases[] = {
    {"Bilevel", ie1g, 0, 1, false, true, 0},    {"Grey", ie8g, 1, 8, true, true, 0},
    {"Grey16", ie16g, 1, 16, false, true, 1},   {"Palette", ie8p, 2, 8, true, false, 0},
    {"Rgb", ie24RGB, 3, 8, true, true, 0},      {"Rgb48", ieRGB48, 3, 16, false, true, 1},
    {"Cmyk", ieCMYK, 4, 8, false, true, 1},
};

class PsdWriteTest : public PsdTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(PsdWriteTest, OutsideDecodersAndOurReaderSeeTheSamePixels) {
  KESTRAVA_NEED_TOOL("convert");
  const WriteCase& c = GetParam();
  // ImageMagick turns CMYK into RGB by the plain complement formula, as the image does without
  // colour management.
  const bool managed = IECMYKColorManagement;
  IECMYKColorManagement = false;
  auto picture = Picture(61, 23, c.format == ie8p ? 50 : c.format == ie1g ? 2 : 0);
  TIEBitmap& image = *picture;
  ASSERT_TRUE(image.ConvertToPixelFormat(c.format));
  TIOParamsVals params;
  params.DpiX = 300;
  params.DpiY = 150;
  bool aborted = false;
  const Bytes bytes = Write(&image, {}, params, aborted);
  ASSERT_FALSE(aborted);
  ASSERT_GT(bytes.size(), 26u);
  EXPECT_EQ(bytes[25], c.mode);
  EXPECT_EQ(bytes[23], c.depth);
  const auto file = dir_ / "written.psd";
  WriteFileBytes(file, bytes);

  // The merged image and the one layer made from it hold the same pixels.
  TIEBitmap expected;
  expected.Assign(&image);
  if (c.format != ie1g) {
    ASSERT_TRUE(expected.ConvertToPixelFormat(ie24RGB));
  }
  IECMYKColorManagement = managed;
  if (c.magickReads) {
    EXPECT_TRUE(SamePixelsAs(expected, MagickDecode(file, false, 0), c.tolerance));
    EXPECT_TRUE(SamePixelsAs(expected, MagickDecode(file, false, 1), c.tolerance));
    std::string dpi;
    ASSERT_EQ(RunTool({"identify", "-units", "PixelsPerInch", "-format", "%x %y", file.string() + "[0]"}, &dpi), 0);
    EXPECT_EQ(dpi, "300 150");
  }
  if (c.pillowReads && HavePillow()) {
    EXPECT_TRUE(SamePixelsAs(expected, PillowDecode(file, "RGB", kPillowMerged)));
  }

  ReadResult back;
  back.params.IsNativePixelFormat = true;
  Read(bytes, back);
  ASSERT_FALSE(back.aborted);
  EXPECT_EQ(back.image.GetPixelFormat(), c.format);
  EXPECT_TRUE(SamePixelsAs(back.image, AsDecoded(image)));
  EXPECT_EQ(back.params.DpiX, 300);
}

INSTANTIATE_TEST_SUITE_P(Layouts, PsdWriteTest, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PsdTest, WrittenLayersReachOutsideReadersWithNamesPlacesAndMasks) {
  KESTRAVA_NEED_TOOL("convert");
  KESTRAVA_NEED_PILLOW();
  auto merged = Picture(40, 30, 0);
  std::vector<TIEPsdLayer> layers(2);
  layers[0].Bitmap = Picture(20, 10, 7);
  layers[0].Name = "ab";
  layers[0].PosX = 5;
  layers[0].PosY = 7;
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 20; ++x) layers[0].Bitmap->SetAlpha(x, y, static_cast<uint8_t>(x * 12));
  layers[1].Bitmap = Picture(8, 9, 3);
  layers[1].Name = std::string(300, 'n');
  layers[1].PosX = 30;
  layers[1].PosY = 1;
  layers[1].Visible = false;
  layers[1].Transparency = 128;
  TIOParamsVals params;
  bool aborted = false;
  Bytes bytes = Write(merged.get(), layers, params, aborted);
  ASSERT_FALSE(aborted);
  const auto file = dir_ / "layers.psd";
  WriteFileBytes(file, bytes);

  // Pillow lists the two layers with their names (the long one cut to 255 bytes) and boxes.
  std::string listed;
  ASSERT_EQ(RunTool({kPython, "-c",
                     "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                     "for name, mode, box, _ in im.layers: print(len(name), name[:2], mode, box)",
                     file.string()},
                    &listed),
            0);
  EXPECT_EQ(listed, "2 ab RGBA (5, 7, 25, 17)\n255 nn RGB (30, 1, 38, 10)\n");
  // ImageMagick decodes each layer's pixels and transparency at its place.
  EXPECT_TRUE(SameVisiblePixels(*layers[0].Bitmap, MagickDecode(file, true, 1)));
  EXPECT_EQ(MagickOffset(file, 1), std::make_pair(5, 7));
  EXPECT_TRUE(SamePixelsAs(*layers[1].Bitmap, MagickDecode(file, false, 2)));
  EXPECT_TRUE(SamePixelsAs(*merged, MagickDecode(file, false, 0)));

  // A mask layer after the second layer becomes its user mask (Pillow reads no masks).
  TIEPsdLayer mask;
  mask.Bitmap = std::make_unique<TIEBitmap>(6, 4, ie8g);
  mask.Bitmap->Fill(200);
  mask.IsMask = true;
  mask.PosX = 31;
  mask.PosY = 2;
  layers.push_back(std::move(mask));
  bytes = Write(merged.get(), layers, params, aborted);
  ASSERT_FALSE(aborted);
  WriteFileBytes(file, bytes);
  EXPECT_TRUE(SamePixelsAs(*layers[1].Bitmap, MagickDecode(file, false, 2)));

  ReadResult back;
  Read(bytes, back, true);
  ASSERT_FALSE(back.aborted);
  ASSERT_EQ(back.layers.size(), 3u);
  EXPECT_EQ(back.layers[0].Name, "ab");
  EXPECT_TRUE(SameVisiblePixels(*back.layers[0].Bitmap, MagickDecode(file, true, 1)));
  EXPECT_EQ(back.layers[1].Name.size(), 255u);
  EXPECT_FALSE(back.layers[1].Visible);
  EXPECT_EQ(back.layers[1].Transparency, 128);
  EXPECT_FALSE(back.layers[1].Bitmap->HasAlphaChannel());
  // The mask follows its layer, with its own place and pixels.
  const TIEPsdLayer& read = back.layers[2];
  ASSERT_TRUE(read.IsMask);
  EXPECT_FALSE(read.Visible);
  EXPECT_EQ(std::make_pair(read.PosX, read.PosY), std::make_pair(31, 2));
  ASSERT_EQ(read.Bitmap->GetWidth(), 6);
  EXPECT_EQ(read.Bitmap->GetPixelFormat(), ie8g);
  EXPECT_EQ(read.Bitmap->GetScanline(3)[5], 200);
}

TEST_F(PsdTest, LayerRecordsAndPackBitsRowsAreLaidOutAsTheFormatSays) {
  // A 4-pixel grey layer named "ab": a row of 4 equal bytes is one run (0xFD), a row of 3 equal
  // bytes and another byte stays literal.
  auto image = std::make_unique<TIEBitmap>(4, 2, ie8g);
  for (int32_t x = 0; x < 4; ++x) {
    image->GetScanline(0)[x] = 9;
    image->GetScanline(1)[x] = x < 3 ? 9 : 1;
  }
  std::vector<TIEPsdLayer> layers(1);
  layers[0].Bitmap = std::move(image);
  layers[0].Name = "ab";
  TIOParamsVals params;
  bool aborted = false;
  const Bytes b = Write(nullptr, layers, params, aborted);
  ASSERT_FALSE(aborted);
  // Header 26, colour data 4, resources (4 + 28: the resolution), section length 4, layer-info
  // length 4, count 2: the record starts at 72.
  size_t at = 72;
  EXPECT_EQ(b[at + 17], 1u);  // channels
  at += 18 + 6;                        // rectangle, count, one channel entry
  EXPECT_EQ(std::string(b.begin() + at, b.begin() + at + 8), "8BIMnorm");
  at += 12;
  EXPECT_EQ(b[at + 3], 12u);  // extra data: mask 4, blending 4, name 3, padding 1
  EXPECT_EQ((Bytes{b.begin() + at + 12, b.begin() + at + 16}), (Bytes{2, 'a', 'b', 1}));
  at += 16;
  // The channel: compression 1, row counts 2 and 5, then the rows.
  EXPECT_EQ((Bytes{b.begin() + at, b.begin() + at + 13}), (Bytes{0, 1, 0, 2, 0, 5, 0xFD, 9, 3, 9, 9, 9, 1}));
}

TEST_F(PsdTest, AnIndexedImageGetsItsPaletteAndTransparencyIndex) {
  auto picture = Picture(9, 5, 30);
  ASSERT_TRUE(picture->ConvertToPixelFormat(ie8p));
  TIOParamsVals params;
  bool aborted = false;
  const Bytes bytes = Write(picture.get(), {}, params, aborted);
  ASSERT_FALSE(aborted);
  EXPECT_EQ((Bytes{bytes.begin() + 26, bytes.begin() + 30}), (Bytes{0, 0, 3, 0}));  // 768 bytes of palette
  const Bytes index = {'8', 'B', 'I', 'M', 0x04, 0x17, 0, 0, 0, 0, 0, 2, 0, 255};
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), index.begin(), index.end()), bytes.end());

  // A hand-made document whose transparency index is 5: alpha 0 exactly where the index is.
  Bytes palette(768);
  for (size_t i = 0; i < 256; ++i) palette[i] = static_cast<uint8_t>(i);
  Bytes doc = Start(1, 4, 1, 8, 2, palette, Resource(1047, {0, 5}));
  Be32(doc, 0);  // no layers
  Be16(doc, 0);  // raw merged image
  doc.insert(doc.end(), {5, 6, 5, 7});
  ReadResult r;
  r.params.IsNativePixelFormat = true;
  Read(doc, r);
  ASSERT_FALSE(r.aborted);
  ASSERT_TRUE(r.image.HasAlphaChannel());
  EXPECT_EQ((Bytes{r.image.GetAlpha(0, 0), r.image.GetAlpha(1, 0), r.image.GetAlpha(2, 0), r.image.GetAlpha(3, 0)}),
            (Bytes{0, 255, 0, 255}));
  EXPECT_EQ(r.image.GetPixelAsRGB(1, 0).r, 6);
}

// PackBits runs of count bytes of value v (a run of one as a literal).
void PackRun(Bytes& out, uint8_t v, uint32_t count) {
  for (; count > 0;) {
    const uint32_t n = std::min<uint32_t>(count, 128);
    out.push_back(static_cast<uint8_t>(n == 1 ? 0 : 257 - n));
    out.push_back(v);
    count -= n;
  }
}

// An 8-bit document of side x side in PackBits rows: every row of a channel is two runs whose
// values change from row to row and channel to channel, so that rows placed or converted out of
// turn show.
Bytes RowPatternDocument(uint16_t mode, uint16_t channels, uint32_t side, const Bytes& resources) {
  Bytes doc = Start(channels, side, side, 8, mode, {}, resources);
  Be32(doc, 0);
  Be16(doc, 1);
  std::vector<Bytes> rows;
  for (uint32_t c = 0; c < channels; ++c) {
    for (uint32_t y = 0; y < side; ++y) {
      Bytes row;
      PackRun(row, static_cast<uint8_t>(y * 7 + c * 50), side / 3);
      PackRun(row, static_cast<uint8_t>(255 - y * 3 - c * 20), side - side / 3);
      Be16(doc, static_cast<uint32_t>(row.size()));
      rows.push_back(std::move(row));
    }
  }
  for (const Bytes& row : rows) doc.insert(doc.end(), row.begin(), row.end());
  return doc;
}

// Grey and CMYK pages become 24-bit RGB a band of rows at a time: the load holds the RGB page
// and a few rows, never the page in its own format beside it, and gives the pixels that
// converting the whole page (plainly or through the document's profile) gives.
TEST_F(PsdTest, GreyAndCmykPagesAreConvertedToRgbWithoutASecondPage) {
  if (!HeapPeak::Available()) GTEST_SKIP() << "the heap can be measured in the sanitizer build only";
  constexpr uint32_t kSide = 1000;
  const std::filesystem::path cmykProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
  Bytes profile;
  if (std::filesystem::exists(cmykProfile)) profile = ReadFileBytes(cmykProfile);
  // Beside the page: the file, its bytes, a few rows (less than the grey page would take); with
  // a profile the colour engine's tables.
  struct Case {
    const char* name;
    uint16_t mode, channels;
    bool profiled;
    int64_t beside;
  };
  const bool savedIcc = IEColorRowICC;
  IEColorRowICC = true;
  for (const Case& c : {Case{"grey", 1, 1, false, 3 << 18}, Case{"cmyk", 4, 4, false, 3 << 18},
                       Case{"cmyk with profile", 4, 4, true, 4 << 20}}) {
    SCOPED_TRACE(c.name);
    if (c.profiled && profile.empty()) continue;
    const Bytes doc = RowPatternDocument(c.mode, c.channels, kSide, c.profiled ? Resource(1039, profile) : Bytes{});
    ReadResult whole;
    whole.params.IsNativePixelFormat = true;
    Read(doc, whole);
    ASSERT_FALSE(whole.aborted);
    if (c.profiled) {
      ASSERT_TRUE(whole.params.GetInputICC().ConvertBitmap(whole.image, ie24RGB, whole.params.GetOutputICC()));
    } else {
      ASSERT_TRUE(whole.image.ConvertToPixelFormat(ie24RGB));
    }
    ReadResult r;
    int64_t peak = 0;
    {
      HeapPeak meter;
      Read(doc, r);
      peak = meter.Peak();
    }
    ASSERT_FALSE(r.aborted);
    ASSERT_EQ(r.image.GetPixelFormat(), ie24RGB);
    EXPECT_EQ(r.params.GetInputICC().Applied(), c.profiled);
    const int64_t page = int64_t{kSide} * kSide * 3;
    EXPECT_LE(peak, page + c.beside) << peak / 1024 << " KB for a page of " << page / 1024 << " KB";
    int32_t differing = 0;
    for (int32_t y = 0; y < int32_t(kSide); ++y)
      if (std::memcmp(r.image.GetScanline(y), whole.image.GetScanline(y), kSide * 3) != 0) ++differing;
    EXPECT_EQ(differing, 0);
  }
  IEColorRowICC = savedIcc;
}

TEST_F(PsdTest, AGreyImageTakesItsExtraChannelAsAlpha) {
  Bytes doc = Start(2, 3, 1, 8, 1);
  Be32(doc, 0);
  Be16(doc, 0);
  doc.insert(doc.end(), {10, 20, 30, 0, 128, 255});
  ReadResult r;
  r.params.IsNativePixelFormat = true;
  Read(doc, r);
  ASSERT_FALSE(r.aborted);
  EXPECT_EQ(r.image.GetPixelFormat(), ie8g);
  EXPECT_EQ((Bytes{r.image.GetAlpha(0, 0), r.image.GetAlpha(1, 0), r.image.GetAlpha(2, 0)}), (Bytes{0, 128, 255}));
  EXPECT_EQ(r.image.GetScanline(0)[2], 30);
}

TEST_F(PsdTest, PackBitsCodeOneHundredAndTwentyEightIsSkippedAsPillowDoes) {
  KESTRAVA_NEED_PILLOW();
  // One grey row of 4 pixels coded as 0x80 (no operation), then a literal of 4 bytes.
  Bytes doc = Start(1, 4, 1, 8, 1);
  Be32(doc, 0);
  Be16(doc, 1);
  Be16(doc, 6);
  doc.insert(doc.end(), {0x80, 3, 1, 2, 3, 4});
  const auto file = dir_ / "code128.psd";
  WriteFileBytes(file, doc);
  std::string pillow;
  ASSERT_EQ(RunTool({kPython, "-c", "import sys\nfrom PIL import Image\nprint(list(Image.open(sys.argv[1]).getdata()))",
                     file.string()},
                    &pillow),
            0);
  EXPECT_EQ(pillow, "[1, 2, 3, 4]\n");
  ReadResult r;
  r.params.IsNativePixelFormat = true;
  Read(doc, r);
  ASSERT_FALSE(r.aborted);
  EXPECT_EQ((Bytes{r.image.GetScanline(0), r.image.GetScanline(0) + 4}), (Bytes{1, 2, 3, 4}));
}

TEST_F(PsdTest, TheThumbnailResourceComesBackAndCanStandForTheImage) {
  auto picture = Picture(30, 20, 0);
  TIOParamsVals params;
  params.EXIF_Bitmap = Picture(12, 8, 0);
  bool aborted = false;
  const Bytes bytes = Write(picture.get(), {}, params, aborted);
  ASSERT_FALSE(aborted);
  if (HaveTool("exiftool")) {
    std::string size;
    const auto file = dir_ / "thumb.psd";
    WriteFileBytes(file, bytes);
    ASSERT_EQ(RunTool({"exiftool", "-s3", "-PhotoshopThumbnail", file.string()}, &size), 0);
    EXPECT_NE(size.find("Binary data"), std::string::npos) << size;
  }
  ReadResult plain;
  Read(bytes, plain);
  ASSERT_FALSE(plain.aborted);
  EXPECT_EQ(plain.image.GetWidth(), 30);
  ASSERT_NE(plain.params.EXIF_Bitmap, nullptr);
  EXPECT_EQ(plain.params.EXIF_Bitmap->GetWidth(), 12);

  ReadResult thumb;
  thumb.params.LoadExifThumbnail = true;
  Read(bytes, thumb);
  ASSERT_FALSE(thumb.aborted);
  EXPECT_EQ(thumb.image.GetWidth(), 12);
  EXPECT_EQ(thumb.image.GetHeight(), 8);
}

TEST_F(PsdTest, OneLayerIsDeliveredWithoutLoadLayersAndGivesTheLoadItsTransparency) {
  auto layerImage = Picture(6, 4, 0);
  for (int32_t x = 0; x < 6; ++x) layerImage->SetAlpha(x, 0, 0);
  std::vector<TIEPsdLayer> layers(1);
  layers[0].Bitmap = std::move(layerImage);
  layers[0].PosX = 2;
  layers[0].PosY = 1;
  auto merged = Picture(10, 6, 0);
  TIOParamsVals params;
  bool aborted = false;
  const Bytes bytes = Write(merged.get(), layers, params, aborted);
  ASSERT_FALSE(aborted);
  ReadResult r;
  Read(bytes, r, false);
  ASSERT_FALSE(r.aborted);
  EXPECT_EQ(r.layers.size(), 1u);
  EXPECT_EQ(r.image.GetWidth(), 10);

  TMemoryStream stream;
  FillStream(stream, bytes);
  TVavodIvIO io;
  io.LoadFromStreamPSD(stream);
  ASSERT_FALSE(io.Aborting);
  TIEBitmap& loaded = *io.GetIEBitmap();
  ASSERT_TRUE(loaded.HasAlphaChannel());
  EXPECT_EQ(loaded.GetAlpha(0, 0), 0);  // outside the layer
  EXPECT_EQ(loaded.GetAlpha(3, 1), 0);  // the layer's transparent top row
  EXPECT_EQ(loaded.GetAlpha(3, 2), 255);
}

TEST_F(PsdTest, ImagesTheFormatCannotHoldAreRefusedAndNothingIsWritten) {
  TIOParamsVals params;
  TIEBitmap wide(30001, 1, ie1g);
  TIEBitmap floating(2, 2, ie32f);
  for (TIEBitmap* image : {&wide, &floating}) {
    bool aborted = false;
    EXPECT_TRUE(Write(image, {}, params, aborted).empty());
    EXPECT_TRUE(aborted);
  }
}

// ---------------------------------------------------------------------------------------------
// Damaged documents

TEST_F(PsdTest, DamagedDocumentsSetTheAbortFlagAndNeverReadPastTheirData) {
  auto picture = Picture(20, 12, 0);
  std::vector<TIEPsdLayer> layers(2);
  layers[0].Bitmap = Picture(8, 6, 0);
  layers[1].Bitmap = Picture(5, 5, 4);
  TIOParamsVals params;
  bool aborted = false;
  const Bytes good = Write(picture.get(), layers, params, aborted);
  ASSERT_FALSE(aborted);
  // The first channel length of the first layer record (header 26, colour data 4, resources
  // 4 + 28, section and info lengths 8, count 2, rectangle 16, channel count 2, id 2).
  const size_t channelLength = 26 + 4 + 32 + 8 + 2 + 16 + 2 + 2;
  struct BadCase {
    const char* name;
    Bytes bytes;
    bool loadLayers;
  };
  std::vector<BadCase> cases = {
      {"Version2", good, false},          {"Depth12", good, false},
      {"HugeSize", good, false},          {"HugeChannelLength", good, true},
      {"HugeLayerCount", good, true},     {"TruncatedInLayers", Bytes(good.begin(), good.begin() + 200), true},
      {"TruncatedMerged", Bytes(good.begin(), good.end() - 40), false},
  };
  cases[0].bytes[5] = 2;
  cases[1].bytes[23] = 12;
  for (size_t i = 14; i < 22; ++i) cases[2].bytes[i] = 0x7F;
  for (size_t i = 0; i < 4; ++i) cases[3].bytes[channelLength + i] = 0xFF;
  cases[4].bytes[26 + 4 + 32 + 8] = 0x7F;
  const int64_t limit = IEFormatMemoryLimit;
  IEFormatMemoryLimit = 64 << 20;
  for (const BadCase& c : cases) {
    ReadResult r;
    Read(c.bytes, r, c.loadLayers);
    EXPECT_TRUE(r.aborted) << c.name;
  }
  IEFormatMemoryLimit = limit;
}

}  // namespace
}  // namespace kestrava::test
