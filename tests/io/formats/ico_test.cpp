// Tests of the icon and cursor reader and writer. Icons and cursors are made at test time by
// icotool and Pillow; icotool's extraction of each image (decoded by Pillow) is the oracle, and
// icotool lists what our writer wrote. Hand-made files cover the exact layouts (hot spots,
// AND rows, bitmap files, damaged directories).
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/iemask.h"
#include "core/ieprogress.h"
#include "io/formats/format_codecs.h"
#include "io/formats/format_rows.h"
#include "io/formats/ico.h"
#include "io/iocodecs.h"
#include "io/iocount.h"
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

class IcoTest : public IOUnitTest {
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
  std::unique_ptr<TIEMask> mask;
};

void Read(const Bytes& bytes, ReadResult& r, bool cursor = false, bool paramsOnly = false) {
  TMemoryStream stream;
  FillStream(stream, bytes);
  TIEProgressInfo progress;
  progress.Aborting = &r.aborted;
  if (cursor) ReadCur(stream, r.image, r.params, progress, paramsOnly, &r.mask);
  else ReadIco(stream, r.image, r.params, progress, paramsOnly, &r.mask);
}

// Loads image index of the file through the component (the mask becomes the alpha channel).
void Load(const std::filesystem::path& file, int32_t index, TVavodIvIO& io) {
  io.Params().SetPageIndex(index);
  io.LoadFromFile(file.string());
}

// icotool's extraction of image index (counted from 0), decoded by Pillow.
Decoded Extracted(const std::filesystem::path& file, int32_t index, const std::filesystem::path& dir) {
  const auto png = dir / ("extracted" + std::to_string(index) + ".png");
  if (RunTool({"icotool", "-x", "-i", std::to_string(index + 1), "-o", png.string(), file.string()}) != 0) return {};
  return PillowDecode(png, "RGBA");
}

void Le16(Bytes& b, uint32_t v) { b.insert(b.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}); }
void Le32(Bytes& b, uint32_t v) {
  Le16(b, v);
  Le16(b, v >> 16);
}

// A file of one image: header, one directory entry, a 40-byte header and the data.
Bytes OneImage(uint16_t type, uint8_t width, uint8_t height, uint8_t colours, uint16_t planes, uint16_t bits,
               int32_t headerWidth, int32_t headerHeight, uint16_t headerBits, const Bytes& data) {
  Bytes b;
  Le16(b, 0);
  Le16(b, type);
  Le16(b, 1);
  b.insert(b.end(), {width, height, colours, 0});
  Le16(b, planes);
  Le16(b, bits);
  Le32(b, 40 + static_cast<uint32_t>(data.size()));
  Le32(b, 22);
  Le32(b, 40);
  Le32(b, static_cast<uint32_t>(headerWidth));
  Le32(b, static_cast<uint32_t>(headerHeight));
  Le16(b, 1);
  Le16(b, headerBits);
  for (int i = 0; i < 6; ++i) Le32(b, 0);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// ---------------------------------------------------------------------------------------------
// Icons and cursors of outside writers

// The pictures the icons are made of, drawn once for the suite by ImageMagick.
class IcoMadeTest : public IcoTest {
 protected:
  static void SetUpTestSuite() {
    if (!HavePillow() || !HaveTool("icotool") || !HaveTool("convert")) return;
    pictures_ = new TempDir;
    const auto& dir = *pictures_;
    made_ = Convert({"-size", "16x16", "gradient:red-blue", "-alpha", "set", "-channel", "A", "-fx", "i / w",
                     "+channel", "png32:" + (dir / "alpha16.png").string()}) &&
            Convert({"-size", "16x16", "gradient:red-blue", "-alpha", "set", "-channel", "A", "-fx", "i > 3 ? 1 : 0",
                     "+channel", (dir / "cut16.png").string()}) &&
            Convert({"-size", "32x32", "gradient:green-black", "-fill", "yellow", "-draw", "point 3,4",
                     (dir / "grey32.png").string()}) &&
            Convert({(dir / "grey32.png").string(), "-colors", "12", "-type", "Palette",
                     (dir / "palette32.png").string()}) &&
            Convert({"-size", "24x24", "xc:white", "-fill", "black", "-draw", "rectangle 2,3 9,20", "-monochrome",
                     (dir / "bilevel24.png").string()});
  }
  static void TearDownTestSuite() {
    delete pictures_;
    pictures_ = nullptr;
  }
  void SetUp() override {
    IcoTest::SetUp();
    if (pictures_ == nullptr) GTEST_SKIP() << "icotool, Pillow or convert missing";
    ASSERT_TRUE(made_);
  }
  static inline TempDir* pictures_ = nullptr;
  static inline bool made_ = false;
  static std::filesystem::path Drawn(const char* name) {
    return pictures_ != nullptr ? *pictures_ / name : std::filesystem::path();
  }
  const std::filesystem::path alpha16_ = Drawn("alpha16.png"), cut16_ = Drawn("cut16.png"),
                              grey32_ = Drawn("grey32.png"), palette32_ = Drawn("palette32.png"),
                              bilevel24_ = Drawn("bilevel24.png");
};

TEST_F(IcoMadeTest, ReadsEveryImageOfAnIconotoolIconAsIcotoolExtractsIt) {
  const auto file = dir_ / "made.ico";
  ASSERT_EQ(RunTool({"icotool", "-c", "-o", file.string(), alpha16_.string(), cut16_.string(), grey32_.string(),
                     palette32_.string(), bilevel24_.string()}),
            0);
  // icotool chooses the depths: 32 bits for smooth alpha, palettes with AND rows for cut-out
  // transparency and few colours, 1 bit for black and white.
  std::string listed;
  ASSERT_EQ(RunTool({"icotool", "-l", file.string()}, &listed), 0);
  std::vector<int32_t> depths;
  for (size_t at = listed.find("--bit-depth="); at != std::string::npos; at = listed.find("--bit-depth=", at + 1))
    depths.push_back(std::stoi(listed.substr(at + 12)));
  ASSERT_EQ(depths.size(), 5u);
  EXPECT_EQ(depths.front(), 32);
  EXPECT_EQ(depths.back(), 1);
  for (int32_t i = 0; i < 5; ++i) {
    TVavodIvIO io;
    Load(file, i, io);
    ASSERT_FALSE(io.Aborting) << i;
    EXPECT_EQ(io.Params().FileType, ioICO);
    EXPECT_EQ(io.Params().ICO_BitCount[static_cast<size_t>(i)], depths[static_cast<size_t>(i)]);
    EXPECT_TRUE(SameVisiblePixels(*io.GetIEBitmap(), Extracted(file, i, dir_.path()))) << "image " << i;
  }
  // The parameters-only read counts every image, whichever image comes first.
  TVavodIvIO counter;
  counter.ReadParamsFromFile(file.string());
  ASSERT_FALSE(counter.Aborting);
  EXPECT_EQ(counter.Params().ImageCount, 5);
  TVavodIvIO io;
  Load(file, 0, io);
  EXPECT_EQ(io.Params().ICO_Sizes[2], (TIOICOSize{32, 32}));
  EXPECT_EQ(io.Params().ICO_Sizes[4], (TIOICOSize{24, 24}));
  EXPECT_EQ(io.Params().ICO_Sizes[5], (TIOICOSize{0, 0}));
}

// Every image of an icon becomes a page of the strip, before the selected page, with its
// transparency and its own size (icon pixels are not made square); the strip saved as an icon
// holds the same pictures as icotool extracts them.
TEST_F(IcoMadeTest, EveryImageBecomesAPageAndTheStripSavesAsAnIcon) {
  const auto file = dir_ / "three.ico";
  ASSERT_EQ(RunTool({"icotool", "-c", "-o", file.string(), alpha16_.string(), cut16_.string(), grey32_.string()}), 0);
  TIEMViewStore strip;
  ASSERT_TRUE(strip.InsertImage(0));
  strip.SetSelectedImage(0);
  TVavodIvMIO& mio = strip.GetMIO();
  mio.LoadFromFile(file.string());
  ASSERT_FALSE(mio.Aborting) << mio.ErrorText;
  ASSERT_EQ(strip.ImageCount(), 4);
  EXPECT_EQ(CountIcoImagesInFile(file.string()), 3);
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    TIEBitmap page;
    ASSERT_TRUE(strip.CopyToIEBitmap(i, page));
    EXPECT_TRUE(SameVisiblePixels(page, Extracted(file, i, dir_.path())));
    const TIOParamsVals& p = *mio.GetParams(i);
    EXPECT_EQ(p.FileType, ioICO);
    EXPECT_EQ(p.ICO_ImageIndex, i);
    EXPECT_EQ(p.FileName, file.string());
    EXPECT_EQ(strip.GetImageDelayTime(i), 100);
  }
  EXPECT_EQ(strip.ImageOriginalWidth(3), 0);

  strip.DeleteImage(3);
  const auto saved = dir_ / "saved.ico";
  mio.SaveToFile(saved.string());
  ASSERT_FALSE(mio.Aborting) << mio.ErrorText;
  std::string listed;
  ASSERT_EQ(RunTool({"icotool", "-l", saved.string()}, &listed), 0);
  EXPECT_NE(listed.find("--index=3 --width=32 --height=32"), std::string::npos) << listed;
  for (int32_t i = 0; i < 3; ++i) {
    TIEBitmap page;
    ASSERT_TRUE(strip.CopyToIEBitmap(i, page));
    EXPECT_TRUE(SameVisiblePixels(page, Extracted(saved, i, dir_.path()))) << "image " << i;
  }
  // A page larger than an icon can hold: nothing is written.
  ASSERT_TRUE(strip.InsertImage(3));
  TIEBitmap large(300, 10, ie24RGB);
  ASSERT_TRUE(strip.SetImage(3, large));
  const auto refused = dir_ / "refused.ico";
  mio.SaveToFile(refused.string());
  EXPECT_TRUE(mio.Aborting);
  EXPECT_FALSE(std::filesystem::exists(refused));
  EXPECT_EQ(mio.Reason.Kind, TIEReasonKind::PagesTooLargeForIcon);
  EXPECT_EQ(mio.Reason.Numbers, std::vector<int64_t>{4});
  EXPECT_EQ(mio.ErrorText, "Icon images are at most 256 x 256 pixels. Page 4 is larger. Nothing was written.");
}

TEST_F(IcoMadeTest, ReadsPngImagesOfIcotoolAndTheIconsOfPillow) {
  // (Pillow's bitmap icons of fewer than 32 bits carry AND rows without their row padding, so
  // only its 32-bit ones are readable as the format lays them out.)
  const auto raw = dir_ / "raw.ico", pillowPng = dir_ / "pillow-png.ico", pillowBmp = dir_ / "pillow-bmp.ico";
  ASSERT_EQ(RunTool({"icotool", "-c", "-r", alpha16_.string(), "-o", raw.string()}), 0);
  const std::string save = "import sys\nfrom PIL import Image\nImage.open(sys.argv[1]).save(sys.argv[2], sizes=[(16, 16)]";
  ASSERT_EQ(RunTool({kPython, "-c", save + ")", alpha16_.string(), pillowPng.string()}), 0);
  ASSERT_EQ(RunTool({kPython, "-c", save + ", bitmap_format='bmp')", alpha16_.string(), pillowBmp.string()}), 0);
  for (const auto& file : {raw, pillowPng, pillowBmp}) {
    TVavodIvIO io;
    Load(file, 0, io);
    ASSERT_FALSE(io.Aborting) << file;
    EXPECT_TRUE(SameVisiblePixels(*io.GetIEBitmap(), PillowDecode(file, "RGBA"))) << file;
  }
}

TEST_F(IcoMadeTest, ReadsACursorWithItsHotSpot) {
  const auto file = dir_ / "made.cur";
  ASSERT_EQ(RunTool({"icotool", "-c", "--cursor", "--hotspot-x=5", "--hotspot-y=7", "-o", file.string(),
                     palette32_.string(), bilevel24_.string()}),
            0);
  TVavodIvIO counter;
  counter.ReadParamsFromFile(file.string());
  ASSERT_FALSE(counter.Aborting);
  EXPECT_EQ(counter.Params().ImageCount, 2);
  TVavodIvIO io;
  io.LoadFromFile(file.string());
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params().FileType, ioCUR);
  EXPECT_EQ(io.Params().CUR_XHotSpot, 5);
  EXPECT_EQ(io.Params().CUR_YHotSpot, 7);
  EXPECT_EQ(io.GetIEBitmap()->GetPixelFormat(), ie24RGB);
  EXPECT_TRUE(SameVisiblePixels(*io.GetIEBitmap(), Extracted(file, 0, dir_.path())));
}

// ---------------------------------------------------------------------------------------------
// Icons this writer makes

TEST_F(IcoTest, WrittenImagesAreListedAndExtractedByIcotoolAndReadBackAlike) {
  KESTRAVA_NEED_PILLOW();
  KESTRAVA_NEED_TOOL("icotool");
  auto picture = Picture(40, 30, 0);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x) picture->SetAlpha(x, y, x < 10 ? 0 : 255);
  TVavodIvIO io(*picture);
  TIOParamsVals& p = io.Params();
  p.ICO_Sizes = {};
  p.ICO_BitCount = {};
  const TIOICOSize sizes[] = {{32, 32}, {16, 16}, {48, 40}, {24, 24}, {256, 256}, {20, 20}};
  const int32_t bitCounts[] = {8, 32, 4, 1, 24, 7};
  for (size_t i = 0; i < 6; ++i) {
    p.ICO_Sizes[i] = sizes[i];
    p.ICO_BitCount[i] = bitCounts[i];
  }
  const auto file = dir_ / "written.ico";
  io.SaveToFile(file.string());
  ASSERT_FALSE(io.Aborting);

  std::string listed;
  ASSERT_EQ(RunTool({"icotool", "-l", file.string()}, &listed), 0);
  EXPECT_EQ(listed,
            "--icon --index=1 --width=32 --height=32 --bit-depth=8 --palette-size=256\n"
            "--icon --index=2 --width=16 --height=16 --bit-depth=32 --palette-size=0\n"
            "--icon --index=3 --width=48 --height=40 --bit-depth=4 --palette-size=16\n"
            "--icon --index=4 --width=24 --height=24 --bit-depth=1 --palette-size=2\n"
            "--icon --index=5 --width=256 --height=256 --bit-depth=24 --palette-size=0\n"
            "--icon --index=6 --width=20 --height=20 --bit-depth=24 --palette-size=0\n");
  const Bytes bytes = ReadFileBytes(file);
  EXPECT_EQ(bytes[6 + 4 * 16], 0);  // 256 is stored as 0
  for (int32_t i = 0; i < 6; ++i) {
    TVavodIvIO back;
    Load(file, i, back);
    ASSERT_FALSE(back.Aborting) << i;
    TIEBitmap& image = *back.GetIEBitmap();
    EXPECT_EQ(image.GetWidth(), sizes[i].Width);
    EXPECT_TRUE(SameVisiblePixels(image, Extracted(file, i, dir_.path()))) << "image " << i;
    // The left quarter of the picture is transparent in every image.
    EXPECT_TRUE(image.HasAlphaChannel()) << i;
    EXPECT_EQ(image.GetAlpha(0, 0), 0) << i;
    EXPECT_EQ(image.GetAlpha(sizes[i].Width - 1, 0), 255) << i;
  }
  // Pillow shows the largest image.
  TVavodIvIO largest;
  Load(file, 4, largest);
  EXPECT_TRUE(SameVisiblePixels(*largest.GetIEBitmap(), PillowDecode(file, "RGBA")));
}

TEST_F(IcoTest, TheDefaultIsOne64PixelImageOf8BitsWithBlackKeptForTransparency) {
  auto picture = Picture(70, 50, 0);
  picture->SetAlpha(0, 0, 0);
  TVavodIvIO io(*picture);
  TMemoryStream stream;
  io.SaveToStreamICO(stream);
  ASSERT_FALSE(io.Aborting);
  const Bytes b = StreamBytes(stream);
  ASSERT_GT(b.size(), 62u + 1024u);
  EXPECT_EQ((Bytes{b[4], b[5], b[6], b[7], b[8]}), (Bytes{1, 0, 64, 64, 255}));
  EXPECT_EQ(Le32At(b, 22 + 4), 64u);
  EXPECT_EQ(b[22 + 14], 8);
  EXPECT_EQ((Bytes{b[62], b[63], b[64], b[65]}), (Bytes{0, 0, 0, 0}));
  // The transparent top-left pixel (the last stored row) has index 0 and its AND bit set.
  const size_t pixels = 62 + 1024;
  EXPECT_EQ(b[pixels + 63 * 64], 0);
  EXPECT_EQ(b[pixels + 64 * 64 + 63 * 8] & 0x80, 0x80);
}

TEST_F(IcoTest, PagesAreWrittenAtTheirOwnSizesAndDepths) {
  KESTRAVA_NEED_TOOL("icotool");
  auto first = Picture(20, 10, 0);
  auto second = Picture(9, 9, 2);
  ASSERT_TRUE(second->ConvertToPixelFormat(ie1g));
  TIOParamsVals firstParams, secondParams;
  firstParams.SamplesPerPixel = 3;
  firstParams.BitsPerSample = 8;
  TIEBitmap* images[] = {first.get(), second.get()};
  TIOParamsVals* params[] = {&firstParams, &secondParams};
  TMemoryStream stream;
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  std::unique_ptr<TIEDocumentWriter> document = IEFormatCodec(ioICO).BeginDocument(stream, firstParams);
  for (int32_t i = 0; i < 2; ++i) document->AddPage(*images[i], *params[i], progress);
  document->End(firstParams);
  ASSERT_FALSE(aborted);
  const auto file = dir_ / "pages.ico";
  WriteFileBytes(file, StreamBytes(stream));
  std::string listed;
  ASSERT_EQ(RunTool({"icotool", "-l", file.string()}, &listed), 0);
  EXPECT_EQ(listed,
            "--icon --index=1 --width=20 --height=10 --bit-depth=24 --palette-size=0\n"
            "--icon --index=2 --width=9 --height=9 --bit-depth=1 --palette-size=2\n");
  stream.Seek(0, soBeginning);
  EXPECT_EQ(IEFormatCodec(ioICO).Count(stream), 2);
  // A read through the codec reports the image count too.
  TIEBitmap decoded;
  TIOParamsVals readParams;
  TIEReadArgs args(stream, &decoded, readParams, progress);
  IEFormatCodec(ioICO).Read(args);
  EXPECT_EQ(args.PageCount, 2);
  EXPECT_EQ(decoded.GetWidth(), 20);
  ReadResult r;
  r.params.SetPageIndex(1);
  Read(StreamBytes(stream), r);
  ASSERT_FALSE(r.aborted);
  EXPECT_TRUE(SamePixelsAs(r.image, AsDecoded(*second)));
}

// Every kind of page goes into an icon at a depth that holds its colours: black and white at
// 1 bit; a palette page at 4 bits when it is one of 4 bits or less whose indices fit in 16
// entries (two colours of a 1-bit palette page too, not black and white), else at 8 with its
// own palette; a grey page (16-bit by its upper byte) at 8 bits of its greys; colour at 24, or
// 32 with its alpha. icotool lists the depths; its extraction, read by Pillow, is every page's
// colours.
TEST_F(IcoTest, EveryPageKeepsItsColoursAtTheDepthThatHoldsThem) {
  KESTRAVA_NEED_TOOL("icotool");
  KESTRAVA_NEED_PILLOW();
  const auto palettePage = [](int32_t colours, const std::vector<TIERGBTriple>& palette) {
    auto page = std::make_unique<TIEBitmap>(24, 20, ie8p);
    for (int32_t i = 0; i < static_cast<int32_t>(palette.size()); ++i) page->SetPaletteColor(i, palette[i]);
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t x = 0; x < 24; ++x) page->GetScanline(y)[x] = static_cast<uint8_t>((x + 7 * y) % colours);
    return page;
  };
  std::vector<TIERGBTriple> sixteen, many;
  for (int32_t i = 0; i < 16; ++i) sixteen.push_back({uint8_t(i * 16), uint8_t(200 - i * 9), uint8_t(i * 5)});
  for (int32_t i = 0; i < 256; ++i) many.push_back({uint8_t(i), uint8_t(i * 7), uint8_t(255 - i)});
  struct Page {
    const char* name;
    std::unique_ptr<TIEBitmap> image;
    int32_t samples, bits;
    const char* listed;  // icotool's depth and palette size
  };
  std::vector<Page> pages;
  auto bilevel = Picture(9, 9, 2);
  ASSERT_TRUE(bilevel->ConvertToPixelFormat(ie1g));
  pages.push_back({"black and white", std::move(bilevel), 1, 1, "--bit-depth=1 --palette-size=2"});
  pages.push_back({"4-bit palette", palettePage(16, sixteen), 1, 4, "--bit-depth=4 --palette-size=16"});
  pages.push_back({"two colours of a 1-bit palette page", palettePage(2, {{0, 0, 255}, {255, 0, 0}}), 1, 1,
                   "--bit-depth=4 --palette-size=16"});
  pages.push_back({"8-bit palette", palettePage(200, many), 1, 8, "--bit-depth=8 --palette-size=256"});
  pages.push_back({"4-bit page of 200 indices", palettePage(200, many), 1, 4, "--bit-depth=8 --palette-size=256"});
  auto grey = std::make_unique<TIEBitmap>(48, 48, ie8g);
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 48; ++x) grey->GetScanline(y)[x] = static_cast<uint8_t>(x * 5 + y / 3);
  pages.push_back({"grey", std::move(grey), 1, 8, "--bit-depth=8 --palette-size=256"});
  auto deep = std::make_unique<TIEBitmap>(30, 30, ie16g);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 30; ++x) reinterpret_cast<uint16_t*>(deep->GetScanline(y))[x] = static_cast<uint16_t>((x * 7 + y) * 257);
  pages.push_back({"16-bit grey", std::move(deep), 1, 16, "--bit-depth=8 --palette-size=256"});
  pages.push_back({"colour", Picture(20, 10, 0), 3, 8, "--bit-depth=24 --palette-size=0"});
  auto alpha = Picture(16, 16, 0);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) alpha->SetAlpha(x, y, static_cast<uint8_t>(x * 17));
  pages.push_back({"colour and alpha", std::move(alpha), 4, 8, "--bit-depth=32 --palette-size=0"});
  pages.push_back({"colour on a page that says grey", Picture(20, 10, 0), 1, 8, "--bit-depth=24 --palette-size=0"});

  TMemoryStream stream;
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  TIOParamsVals first;
  std::unique_ptr<TIEDocumentWriter> document = IEFormatCodec(ioICO).BeginDocument(stream, first);
  for (Page& page : pages) {
    TIOParamsVals params;
    params.SamplesPerPixel = page.samples;
    params.BitsPerSample = page.bits;
    document->AddPage(*page.image, params, progress);
  }
  document->End(first);
  ASSERT_FALSE(aborted);
  const auto file = dir_ / "kinds.ico";
  WriteFileBytes(file, StreamBytes(stream));
  std::string listed;
  ASSERT_EQ(RunTool({"icotool", "-l", file.string()}, &listed), 0);
  std::istringstream lines(listed);
  for (int32_t i = 0; i < static_cast<int32_t>(pages.size()); ++i) {
    Page& page = pages[static_cast<size_t>(i)];
    SCOPED_TRACE(page.name);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_NE(line.find(page.listed), std::string::npos) << line;
    EXPECT_TRUE(SameVisiblePixels(*page.image, Extracted(file, i, dir_.path())));
  }
}

// ---------------------------------------------------------------------------------------------
// Layouts read by hand

TEST_F(IcoTest, ThirtyTwoBitAlphaOfZeroGivesWayToTheAndRows) {
  // 2 x 1 pixels of 32 bits with alpha 0, then an AND row marking the right pixel.
  Bytes data = {10, 20, 30, 0, 40, 50, 60, 0};
  data.insert(data.end(), {0x40, 0, 0, 0});
  ReadResult r;
  Read(OneImage(1, 2, 1, 0, 1, 32, 2, 2, 32, data), r);
  ASSERT_FALSE(r.aborted);
  ASSERT_NE(r.mask, nullptr);
  EXPECT_EQ(r.mask->GetScanline(0)[0], 255);
  EXPECT_EQ(r.mask->GetScanline(0)[1], 0);
  EXPECT_EQ(r.image.GetPixelAsRGB(1, 0).r, 60);
}

TEST_F(IcoTest, TransparentPixelsOfABilevelIconTakeTheBackground) {
  // 2 x 1 pixels: palette black, white; colour bits 0 0; the AND row marks the left pixel.
  const Bytes data = {0, 0, 0, 0, 255, 255, 255, 0, 0x00, 0, 0, 0, 0x80, 0, 0, 0};
  const Bytes file = OneImage(1, 2, 1, 2, 1, 1, 2, 2, 1, data);
  struct Case {
    TIERGBTriple background;
    uint8_t bits;
  } cases[] = {{{255, 255, 255}, 0x80}, {{0, 0, 0}, 0x00}};
  for (const Case& c : cases) {
    ReadResult r;
    r.params.ICO_Background = c.background;
    Read(file, r);
    ASSERT_FALSE(r.aborted);
    EXPECT_EQ(r.image.GetPixelFormat(), ie1g);
    EXPECT_EQ(r.image.GetScanline(0)[0] & 0xC0, c.bits);
    ASSERT_NE(r.mask, nullptr);
    EXPECT_EQ(r.mask->GetScanline(0)[0], 0);
  }
}

TEST_F(IcoTest, CursorHotSpotAndPaletteComeFromItsEntry) {
  // A 4-bit cursor of 2 x 1 pixels whose entry names 3 colours and the hot spot (5, 7).
  const Bytes data = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 0x21, 0, 0, 0, 0, 0, 0, 0};
  ReadResult r;
  Read(OneImage(2, 2, 1, 3, 5, 7, 2, 2, 4, data), r, true);
  ASSERT_FALSE(r.aborted);
  EXPECT_EQ(r.params.CUR_XHotSpot, 5);
  EXPECT_EQ(r.params.CUR_YHotSpot, 7);
  EXPECT_EQ(r.params.ColorMapCount, 16);
  EXPECT_EQ(r.image.GetPixelAsRGB(0, 0).b, 7);
  EXPECT_EQ(r.image.GetPixelAsRGB(1, 0).b, 4);
  // The cursor's mask stays although nothing is transparent.
  ASSERT_NE(r.mask, nullptr);
}

TEST_F(IcoTest, AFileStartingWithBmIsReadAsABitmap) {
  KESTRAVA_NEED_TOOL("convert");
  const auto bmp = dir_ / "plain.bmp";
  ASSERT_TRUE(Convert({"-size", "5x3", "gradient:red-blue", "-type", "TrueColor", "bmp3:" + bmp.string()}));
  ReadResult r;
  Read(ReadFileBytes(bmp), r);
  ASSERT_FALSE(r.aborted);
  EXPECT_TRUE(SamePixelsAs(r.image, MagickDecode(bmp)));
}

// An icon of a bit count the reader does not decode (2 and 16 bits) gives its parameters, sets
// the abort flag, and with the native formats is refused with "Unsupported pixel format"; the
// component turns that into its abort flag.
TEST_F(IcoTest, UnsupportedBitCountsAreRefusedWithTheirMessage) {
  for (const uint16_t bits : {uint16_t{2}, uint16_t{16}}) {
    SCOPED_TRACE(bits);
    const Bytes file = OneImage(1, 4, 2, 0, 1, bits, 4, 4, bits, Bytes(64, 0x5A));
    ReadResult params;
    Read(file, params, false, true);
    EXPECT_FALSE(params.aborted);
    EXPECT_EQ(params.params.Width, 4);
    EXPECT_EQ(params.params.ImageCount, 1);
    ReadResult plain;
    Read(file, plain);
    EXPECT_TRUE(plain.aborted);
    ReadResult native;
    native.params.IsNativePixelFormat = true;
    try {
      Read(file, native);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Unsupported pixel format");
    }
    EXPECT_TRUE(native.aborted);
    TMemoryStream stream;
    FillStream(stream, file);
    TVavodIvIO io;
    io.SetNativePixelFormat(true);
    io.LoadFromStreamAsFormat(stream, ioICO);
    EXPECT_TRUE(io.Aborting);
  }
}

// A header declaring more images than its file holds entries for counts the entries there are,
// as the reader reads them: 65,535 declared in a file of 16 entries' room make 16 pages, not
// 65,535 pages of nothing.
TEST_F(IcoTest, TheCountIsTheEntriesTheFileHolds) {
  const Bytes pixels(4 + 4, 9);
  Bytes file = OneImage(1, 1, 1, 0, 1, 24, 1, 2, 24, pixels);
  TMemoryStream one;
  FillStream(one, file);
  EXPECT_EQ(CountIcoImages(one), 1);
  EXPECT_EQ(one.Position(), 0);
  file[4] = 0xFF;
  file[5] = 0xFF;
  file.resize(6 + 16 * 16 + 3, 0);
  TMemoryStream declared;
  FillStream(declared, file);
  EXPECT_EQ(CountIcoImages(declared), 16);
  TVavodIvIO counter;
  counter.ReadParamsFromStreamAsFormat(declared, ioICO);
  EXPECT_EQ(counter.Params().ImageCount, 16);
}

TEST_F(IcoTest, DamagedIconsSetTheAbortFlagOrReadNothing) {
  const Bytes pixels(4 + 4, 9);
  struct BadCase {
    const char* name;
    Bytes bytes;
    bool aborts;
  };
  Bytes offsetPast = OneImage(1, 1, 1, 0, 1, 24, 1, 2, 24, pixels);
  offsetPast[18] = 0xF0;
  const BadCase cases[] = {
      {"NoBitCount", OneImage(1, 1, 1, 0, 0, 0, 1, 2, 0, pixels), true},
      {"Bits12", OneImage(1, 1, 1, 0, 1, 12, 1, 2, 12, pixels), true},
      {"HugeHeaderSize", OneImage(1, 0, 0, 0, 1, 24, 0x7FFFFFFF, 0x7FFFFFFE, 24, pixels), true},
      {"NegativeHeaderSize", OneImage(1, 0, 0, 0, 1, 24, -5, -5, 24, pixels), true},
      {"Truncated", OneImage(1, 4, 4, 0, 1, 24, 4, 8, 24, pixels), true},
      {"OffsetPastTheEnd", offsetPast, true},
      {"IndexOutside", Bytes{0, 0, 1, 0, 0, 0}, false},
  };
  const int64_t limit = IEFormatMemoryLimit;
  IEFormatMemoryLimit = 64 << 20;
  for (const BadCase& c : cases) {
    ReadResult r;
    Read(c.bytes, r);
    EXPECT_EQ(r.aborted, c.aborts) << c.name;
    if (!c.aborts) {
      EXPECT_TRUE(r.image.IsEmpty()) << c.name;
    }
  }
  IEFormatMemoryLimit = limit;
}

}  // namespace
}  // namespace kestrava::test
