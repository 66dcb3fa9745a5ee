// Tests of the BMP reader and writer. Files are made at test time by Pillow and ImageMagick in
// every header and pixel layout they write (and by byte surgery for the layouts they do not:
// top-down rows, a 108-byte header); Pillow's and ImageMagick's decodes are the oracles.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/iemask.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/bmp.h"
#include "io/formats/format_codecs.h"
#include "io/formats/format_rows.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "tests/io/formats/image_oracle.h"
#include "tests/io/formats/raster_fixture.h"
#include "tests/io/io_test_support.h"

namespace kestrava::test {
namespace {

using namespace oracle;

class BmpTest : public IOUnitTest {
 protected:
  void SetUp() override {
    IOUnitTest::SetUp();
    IEInstallFormatCodecs();
  }
  std::filesystem::path Path(const std::string& name) const { return dir_ / name; }
  TempDir dir_;
};

// The same bitmap with its rows stored top-down (negative height).
Bytes TopDown(Bytes bmp) {
  const auto width = static_cast<int32_t>(Le32At(bmp, 18));
  const auto height = static_cast<int32_t>(Le32At(bmp, 22));
  const int bits = bmp[28] | bmp[29] << 8;
  const size_t rowLen = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
  const size_t offset = Le32At(bmp, 10);
  Bytes flipped = bmp;
  for (int32_t r = 0; r < height; ++r)
    std::memcpy(&flipped[offset + r * rowLen], &bmp[offset + (height - 1 - r) * rowLen], rowLen);
  PutLe32At(flipped, 22, static_cast<uint32_t>(-height));
  return flipped;
}

// The same bitmap with a longer information header (the extra bytes 0).
Bytes WithHeaderLength(Bytes bmp, uint32_t length) {
  const uint32_t old = Le32At(bmp, 14);
  bmp.insert(bmp.begin() + 14 + old, length - old, 0);
  PutLe32At(bmp, 14, length);
  PutLe32At(bmp, 2, static_cast<uint32_t>(bmp.size()));
  PutLe32At(bmp, 10, Le32At(bmp, 10) + length - old);
  return bmp;
}

struct LoadResult {
  bool aborted = true;
  TIEPixelFormat format = ieNone;
};

// Loads a file through the input/output component, as the program does.
LoadResult Load(TVavodIvIO& io, const std::filesystem::path& file, bool native = false) {
  io.SetNativePixelFormat(native);
  io.Params().BMP_SaveAlpha = true;
  io.LoadFromFile(file.string());
  return {io.Aborting, io.GetIEBitmap()->GetPixelFormat()};
}

struct MadeCase {
  const char* name;
  std::function<bool(const std::filesystem::path&)> make;
  uint8_t version;     // BMP_Version the reader reports
  int32_t bitCount;    // bits per pixel of the file (BitsPerSample x SamplesPerPixel)
  bool alpha;          // compare the alpha channel too
};

bool Magick(const std::vector<std::string>& args, const std::filesystem::path& file, const std::string& prefix) {
  std::vector<std::string> all = {"-size", "37x21", "gradient:red-blue", "-fill", "yellow", "-draw", "rectangle 3,2 9,6",
                                  "-alpha", "off"};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back(prefix + file.string());
  return Convert(all);
}

const MadeCase kMadeCases[] = {
    {"PillowBilevel", [](auto& f) { return PillowSave("1", 37, 21, "BMP", f); }, 1, 1, false},
    {"PillowGrey", [](auto& f) { return PillowSave("L", 37, 21, "BMP", f); }, 1, 8, false},
    {"PillowPalette", [](auto& f) { return PillowSave("P", 37, 21, "BMP", f, "{}", 50); }, 1, 8, false},
    {"PillowRgb", [](auto& f) { return PillowSave("RGB", 37, 21, "BMP", f); }, 1, 24, false},
    {"PillowRgba", [](auto& f) { return PillowSave("RGBA", 37, 21, "BMP", f); }, 1, 32, true},
    {"MagickOs2Rgb", [](auto& f) { return Magick({}, f, "bmp2:"); }, 2, 24, false},
    {"MagickOs2Palette4", [](auto& f) { return Magick({"-colors", "16"}, f, "bmp2:"); }, 2, 4, false},
    {"MagickPalette4", [](auto& f) { return Magick({"-colors", "16"}, f, "bmp3:"); }, 1, 4, false},
    {"MagickBilevel", [](auto& f) { return Magick({"-type", "bilevel"}, f, "bmp3:"); }, 1, 1, false},
    {"MagickRle8", [](auto& f) { return Magick({"-colors", "200", "-compress", "RLE"}, f, "bmp3:"); }, 1, 8, false},
    {"MagickV5Rgb565", [](auto& f) { return Magick({"-define", "bmp:subtype=RGB565"}, f, "bmp:"); }, 0, 15, false},
    {"MagickV5Rgb555", [](auto& f) { return Magick({"-define", "bmp:subtype=RGB555"}, f, "bmp:"); }, 0, 15, false},
    {"MagickV5Alpha", [](auto& f) { return Magick({"-alpha", "set", "-channel", "A", "-fx", "i/w"}, f, "bmp:"); }, 0, 32, true},
    {"TopDownRgb", [](auto& f) {
       if (!PillowSave("RGB", 37, 21, "BMP", f)) return false;
       WriteFileBytes(f, TopDown(ReadFileBytes(f)));
       return true;
     }, 1, 24, false},
    {"TopDownRgba", [](auto& f) {
       if (!PillowSave("RGBA", 37, 21, "BMP", f)) return false;
       WriteFileBytes(f, TopDown(ReadFileBytes(f)));
       return true;
     }, 1, 32, true},
    // The palette starts after the whole header, not after the first 64 bytes.
    {"Header108", [](auto& f) {
       if (!Magick({"-colors", "16"}, f, "bmp3:")) return false;
       WriteFileBytes(f, WithHeaderLength(ReadFileBytes(f), 108));
       return true;
     }, 0, 4, false},
};

class BmpMadeTest : public BmpTest, public ::testing::WithParamInterface<MadeCase> {};

TEST_P(BmpMadeTest, ReadsThePixelsOutsideDecodersSee) {
  KESTRAVA_NEED_PILLOW();
  KESTRAVA_NEED_TOOL("convert");
  const MadeCase& c = GetParam();
  const auto file = Path("made.bmp");
  ASSERT_TRUE(c.make(file));
  const Decoded expected = PillowDecode(file);
  // Pillow drops the alpha of 32-bit files without bit fields; ImageMagick keeps it.
  const Decoded withAlpha = c.alpha ? MagickDecode(file, true) : Decoded{};
  for (bool native : {false, true}) {
    TVavodIvIO io;
    const LoadResult r = Load(io, file, native);
    ASSERT_FALSE(r.aborted) << "native " << native;
    EXPECT_TRUE(SamePixelsAs(*io.GetIEBitmap(), expected)) << "native " << native;
    if (c.alpha) {
      EXPECT_TRUE(SamePixelsAs(*io.GetIEBitmap(), withAlpha));
    }
    EXPECT_EQ(io.Params().BMP_Version, c.version);
    EXPECT_EQ(io.Params().BitsPerSample * io.Params().SamplesPerPixel, c.bitCount);
    const TIEPixelFormat format = c.bitCount == 1 ? ie1g : (native && c.bitCount <= 8 ? ie8p : ie24RGB);
    EXPECT_EQ(r.format, format) << "native " << native;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, BmpMadeTest, ::testing::ValuesIn(kMadeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A 1-bit file whose two palette entries are colours is a colour picture, not black and white.
TEST_F(BmpTest, OneBitFileWithColouredPaletteKeepsItsColours) {
  KESTRAVA_NEED_PILLOW();
  KESTRAVA_NEED_TOOL("convert");
  const auto file = Path("coloured.bmp");
  ASSERT_TRUE(Magick({"-colors", "2"}, file, "bmp3:"));
  const Decoded expected = PillowDecode(file);
  for (bool native : {false, true}) {
    TVavodIvIO io;
    const LoadResult r = Load(io, file, native);
    ASSERT_FALSE(r.aborted) << "native " << native;
    EXPECT_EQ(io.Params().BitsPerSample * io.Params().SamplesPerPixel, 1);
    EXPECT_NE(r.format, ie1g) << "native " << native;
    EXPECT_TRUE(SamePixelsAs(*io.GetIEBitmap(), expected)) << "native " << native;
  }
}

// ---------------------------------------------------------------------------------------------
// The writer, read back by Pillow and ImageMagick

struct WriteCase {
  const char* name;
  TIEPixelFormat format;  // of the source image
  int32_t colours;        // distinct colours of the source (0: a smooth picture)
  int32_t bitsPerSample;
  int32_t samplesPerPixel;
  uint8_t version;
  uint8_t compression;
  int32_t fileBits;       // the bit count the header must hold
  uint32_t headerCompression;
};

const WriteCase kWriteCases[] = {
    {"Bilevel", ie1g, 2, 1, 1, 1, 0, 1, 0},
    {"TwoColoursAsOneBit", ie24RGB, 2, 1, 1, 1, 0, 1, 0},
    {"Palette4", ie24RGB, 16, 4, 1, 1, 0, 4, 0},
    {"Palette4Rle", ie24RGB, 16, 4, 1, 1, 1, 4, 2},
    {"Palette8", ie24RGB, 200, 8, 1, 1, 0, 8, 0},
    {"Palette8Rle", ie24RGB, 200, 8, 1, 1, 1, 8, 1},
    {"PaletteImage8Rle", ie8p, 100, 8, 1, 1, 1, 8, 1},
    {"Rgb24", ie24RGB, 0, 8, 3, 1, 0, 24, 0},
    {"Os2Rgb24", ie24RGB, 0, 8, 3, 2, 0, 24, 0},
    {"Os2Palette8NeverRle", ie24RGB, 200, 8, 1, 2, 1, 8, 0},
    {"Os2V2Palette4", ie24RGB, 16, 4, 1, 3, 0, 4, 0},
};

class BmpWriteTest : public BmpTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(BmpWriteTest, OutsideDecodersReadTheSourcePixels) {
  KESTRAVA_NEED_PILLOW();
  KESTRAVA_NEED_TOOL("convert");
  const WriteCase& c = GetParam();
  const auto picture = Picture(61, 23, c.colours);
  TIEBitmap& image = *picture;
  if (c.format != ie24RGB) {
    image.PaletteColorCount = c.colours;
    ASSERT_TRUE(image.ConvertToPixelFormat(c.format));
  }
  const Decoded source = AsDecoded(image);
  TVavodIvIO io(image);
  io.Params().BitsPerSample = c.bitsPerSample;
  io.Params().SamplesPerPixel = c.samplesPerPixel;
  io.Params().BMP_Version = c.version;
  io.Params().BMP_Compression = c.compression;
  const auto file = Path("written.bmp");
  io.SaveToFile(file.string());
  ASSERT_FALSE(io.Aborting);
  const Bytes bytes = ReadFileBytes(file);
  const uint32_t headerLength = Le32At(bytes, 14);
  EXPECT_EQ(headerLength, c.version == 2 ? 12u : c.version == 3 ? 64u : 40u);
  EXPECT_EQ(Le32At(bytes, 2), bytes.size());
  const int fileBits = headerLength == 12 ? bytes[24] : bytes[28];
  EXPECT_EQ(fileBits, c.fileBits);
  if (headerLength > 12) {
    EXPECT_EQ(Le32At(bytes, 30), c.headerCompression);
  }
  EXPECT_TRUE(SamePixelsAs(image, PillowDecode(file)));
  // ImageMagick 6 misreads the palette after a 64-byte header (also in files it did not write).
  if (c.version != 3) {
    EXPECT_TRUE(SamePixelsAs(image, MagickDecode(file)));
  }
  // And the program reads back what it wrote.
  TVavodIvIO back;
  ASSERT_FALSE(Load(back, file).aborted);
  EXPECT_TRUE(SamePixelsAs(*back.GetIEBitmap(), source));
}

INSTANTIATE_TEST_SUITE_P(Layouts, BmpWriteTest, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BmpTest, AlphaIsWrittenAs32BitPixelsAndReadBack) {
  KESTRAVA_NEED_PILLOW();
  KESTRAVA_NEED_TOOL("convert");
  const auto picture = Picture(19, 7, 0);
  TIEBitmap& image = *picture;
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 19; ++x) image.SetAlpha(x, y, static_cast<uint8_t>(x * 13));
  TVavodIvIO io(image);
  io.Params().BMP_SaveAlpha = true;
  const auto file = Path("alpha.bmp");
  io.SaveToFile(file.string());
  ASSERT_FALSE(io.Aborting);
  const Decoded rgba = MagickDecode(file, true);
  ASSERT_TRUE(rgba.ok());
  EXPECT_EQ(rgba.samples[4 * 5 + 3], 5 * 13);
  EXPECT_TRUE(SamePixelsAs(image, PillowDecode(file)));
  TVavodIvIO back;
  ASSERT_FALSE(Load(back, file).aborted);
  EXPECT_TRUE(SamePixelsAs(*back.GetIEBitmap(), rgba));
}

// ---------------------------------------------------------------------------------------------
// Hand-made files for the rules the outside writers do not reach

// A bitmap of one row with a 40-byte header: bit count, compression, palette and pixel bytes.
Bytes Handmade(int32_t width, int32_t height, int bits, uint32_t compression, const std::vector<TIERGBTriple>& palette,
               const Bytes& pixels) {
  Bytes b(54, 0);
  b[0] = 'B';
  b[1] = 'M';
  PutLe32At(b, 14, 40);
  PutLe32At(b, 18, static_cast<uint32_t>(width));
  PutLe32At(b, 22, static_cast<uint32_t>(height));
  b[26] = 1;
  b[28] = static_cast<uint8_t>(bits);
  PutLe32At(b, 30, compression);
  PutLe32At(b, 46, static_cast<uint32_t>(palette.size()));
  for (const TIERGBTriple& c : palette) b.insert(b.end(), {c.b, c.g, c.r, 0});
  PutLe32At(b, 10, static_cast<uint32_t>(b.size()));
  b.insert(b.end(), pixels.begin(), pixels.end());
  PutLe32At(b, 2, static_cast<uint32_t>(b.size()));
  return b;
}

struct ReadOutcome {
  TIEBitmap image;
  TIOParamsVals params;
  std::unique_ptr<TIEMask> mask;
  bool aborted = false;
};

void ReadBytes(const Bytes& bytes, ReadOutcome& out, bool native = false) {
  TIEMemStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  TIEProgressInfo progress;
  progress.Aborting = &out.aborted;
  out.params.IsNativePixelFormat = native;
  ReadBmp(stream, out.image, out.params, progress, {}, &out.mask);
}

TEST_F(BmpTest, OneBitRowsKeepASetBitWhite) {
  const TIERGBTriple black{0, 0, 0}, white{255, 255, 255};
  const Bytes row = {0xA0, 0, 0, 0};  // pixels 1 0 1 0
  for (const bool whiteFirst : {false, true}) {
    ReadOutcome out;
    ReadBytes(Handmade(4, 1, 1, 0, whiteFirst ? std::vector{white, black} : std::vector{black, white}, row), out);
    ASSERT_FALSE(out.aborted);
    ASSERT_EQ(out.image.GetPixelFormat(), ie1g);
    // Stored 1 is black in a (white, black) palette, white in a (black, white) one.
    const uint8_t expected = whiteFirst ? 0x50 : 0xA0;
    EXPECT_EQ(out.image.GetScanline(0)[0] & 0xF0, expected) << whiteFirst;
  }
}

TEST_F(BmpTest, SixteenBitPixelsScaleToTheFullRange) {
  ReadOutcome out;
  ReadBytes(Handmade(2, 1, 16, 0, {}, {0xFF, 0x7F, 0x10, 0x42}), out);
  ASSERT_FALSE(out.aborted);
  EXPECT_EQ(out.image.GetPixelAsRGB(0, 0), (TIERGBTriple{255, 255, 255}));
  // 0x4210: red 16, green 16, blue 16 of 31.
  EXPECT_EQ(out.image.GetPixelAsRGB(1, 0), (TIERGBTriple{131, 131, 131}));
}

// A 1-bit palette of one entry: stored 0 is that colour and stored 1, which has no entry, black
// (Pillow shows it as 1, 1, 1); not a black-and-white page.
TEST_F(BmpTest, OneBitPaletteOfOneEntryIsThatColourOnBlack) {
  KESTRAVA_NEED_PILLOW();
  const auto file = Path("pal1p1.bmp");
  WriteFileBytes(file, Handmade(8, 2, 1, 0, {{255, 0, 0}}, Bytes{0x55, 0, 0, 0, 0xF0, 0, 0, 0}));
  for (bool native : {false, true}) {
    TVavodIvIO io;
    const LoadResult r = Load(io, file, native);
    ASSERT_FALSE(r.aborted) << "native " << native;
    EXPECT_NE(r.format, ie1g) << "native " << native;
    EXPECT_EQ(io.GetIEBitmap()->GetPixelAsRGB(0, 1), (TIERGBTriple{255, 0, 0})) << "native " << native;
    EXPECT_EQ(io.GetIEBitmap()->GetPixelAsRGB(1, 1), (TIERGBTriple{0, 0, 0})) << "native " << native;
    EXPECT_TRUE(SamePixelsAs(*io.GetIEBitmap(), PillowDecode(file), 1)) << "native " << native;
  }
}

// 16-bit pixels with masks of other widths than 5-6-5: 2-3-1 bits, and 4-4-4-4 with alpha. Each
// channel is scaled to the full range (a channel at its maximum is 255); ImageMagick shifts the
// bits up instead (a full 1-bit blue is 128 there), so its channels, shifted back down, must
// give the same channel values. The alpha mask of a 16-bit file is its transparency.
TEST_F(BmpTest, SixteenBitMasksOfAnyWidthScaleEachChannelToTheFullRange) {
  KESTRAVA_NEED_TOOL("convert");
  struct Case {
    const char* name;
    uint32_t masks[4];  // red, green, blue, alpha
  } cases[] = {{"rgb16-231", {0x30, 0x0E, 0x01, 0}}, {"rgba16-4444", {0x0F00, 0x00F0, 0x000F, 0xF000}}};
  const std::vector<uint16_t> pixels = {0x0000, 0xFFFF, 0x3F2A, 0x8F04, 0x40F0, 0xF00F, 0x1234, 0x7777,
                                        0xFA50, 0x0E31, 0x0001, 0x2A2A};
  for (const Case& c : cases) {
    // A header of 108 bytes holding the four masks, the pixels in one row.
    Bytes b(14 + 108, 0);
    b[0] = 'B';
    b[1] = 'M';
    PutLe32At(b, 14, 108);
    PutLe32At(b, 18, static_cast<uint32_t>(pixels.size()));
    PutLe32At(b, 22, 1);
    b[26] = 1;
    b[28] = 16;
    PutLe32At(b, 30, 3);
    for (int k = 0; k < 4; ++k) PutLe32At(b, 54 + 4 * k, c.masks[k]);
    PutLe32At(b, 10, static_cast<uint32_t>(b.size()));
    for (const uint16_t v : pixels) b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
    b.resize((b.size() + 3) / 4 * 4, 0);
    PutLe32At(b, 2, static_cast<uint32_t>(b.size()));
    const auto file = Path(std::string(c.name) + ".bmp");
    WriteFileBytes(file, b);
    const bool alpha = c.masks[3] != 0;
    ReadOutcome out;
    ReadBytes(b, out);
    ASSERT_FALSE(out.aborted) << c.name;
    ASSERT_EQ(out.mask != nullptr, alpha) << c.name;
    const Decoded magick = MagickDecode(file, alpha);
    ASSERT_TRUE(magick.ok()) << c.name;
    for (size_t x = 0; x < pixels.size(); ++x) {
      const TIERGBTriple got = out.image.GetPixelAsRGB(static_cast<int32_t>(x), 0);
      const int ours[4] = {got.r, got.g, got.b, alpha ? out.mask->GetPixel(static_cast<int32_t>(x), 0) : 255};
      for (int k = 0; k < (alpha ? 4 : 3); ++k) {
        const int bits = std::popcount(c.masks[k]);
        const int max = (1 << bits) - 1;
        const int value = static_cast<int>((pixels[x] & c.masks[k]) >> std::countr_zero(c.masks[k]));
        EXPECT_EQ(ours[k], value * 255 / max) << c.name << " pixel " << x << " channel " << k;
        EXPECT_EQ(magick.samples[x * magick.channels + static_cast<size_t>(k)] >> (8 - bits), value)
            << c.name << " pixel " << x << " channel " << k;
      }
    }
  }
}

TEST_F(BmpTest, FourthBytesAllZeroOrAllFullGiveNoMask) {
  for (const uint8_t fourth : {uint8_t{0}, uint8_t{255}, uint8_t{7}}) {
    ReadOutcome out;
    const uint8_t second = fourth == 7 ? 255 : fourth;
    ReadBytes(Handmade(2, 1, 32, 0, {}, {1, 2, 3, fourth, 4, 5, 6, second}), out);
    ASSERT_FALSE(out.aborted);
    EXPECT_EQ(out.mask != nullptr, fourth == 7) << int(fourth);
    if (out.mask) {
      EXPECT_EQ(out.mask->GetPixel(0, 0), 7);
    }
  }
}

TEST_F(BmpTest, RleRowsAreCodedAsTheFormatAsks) {
  std::vector<uint8_t> out;
  IEEncodeBmpRleRow(std::vector<uint8_t>{1, 2, 3, 4, 5}, 8, out);
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 5, 1, 2, 3, 4, 5, 0, 0, 0}));
  out.clear();
  IEEncodeBmpRleRow(std::vector<uint8_t>{7, 7, 7, 2, 9}, 4, out);
  EXPECT_EQ(out, (std::vector<uint8_t>{3, 0x77, 2, 0x29, 0, 0}));
  out.clear();
  IEEncodeBmpRleRow(std::vector<uint8_t>(300, 4), 8, out);
  EXPECT_EQ(out, (std::vector<uint8_t>{255, 4, 45, 4, 0, 0}));
}

// The image written as a 4-bit RLE file; the writer's abort flag goes to aborted.
Bytes Rle4File(TIEBitmap& image, bool& aborted) {
  TIOParamsVals params;
  params.BitsPerSample = 4;
  params.SamplesPerPixel = 1;
  params.BMP_Compression = 1;
  TMemoryStream stream;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  WriteBmp(stream, image, params, false, progress);
  return StreamBytes(stream);
}

TEST_F(BmpTest, Rle4FileEndsRowsAndBitmapWithTheirEscapes) {
  const auto picture = Picture(9, 3, 5);
  TIEBitmap& image = *picture;
  bool aborted = false;
  const Bytes bytes = Rle4File(image, aborted);
  ASSERT_FALSE(aborted);
  EXPECT_EQ(Le32At(bytes, 30), 2u);
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(Bytes(bytes.end() - 4, bytes.end()), (Bytes{0, 0, 0, 1}));
  ReadOutcome back;
  ReadBytes(bytes, back, true);
  ASSERT_FALSE(back.aborted);
  EXPECT_TRUE(SamePixelsAs(back.image, AsDecoded(image)));
}

TEST_F(BmpTest, AnAbortedWriteLeavesThePlaceholderHeader) {
  const auto picture = Picture(8, 8, 0);
  TIEBitmap& image = *picture;
  TIOParamsVals params;
  TMemoryStream stream;
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  progress.OnProgress = [&](void*, int32_t percent) {
    if (percent >= 50) aborted = true;
  };
  WriteBmp(stream, image, params, false, progress);
  EXPECT_TRUE(aborted);
  const Bytes bytes = StreamBytes(stream);
  ASSERT_GE(bytes.size(), 14u);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 14), (Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// ---------------------------------------------------------------------------------------------
// Damaged files: the abort flag, zeros where nothing was decoded, no giant allocation

TEST_F(BmpTest, DamagedFilesSetTheAbortFlag) {
  const std::vector<TIERGBTriple> two = {{0, 0, 0}, {255, 255, 255}};
  const std::vector<TIERGBTriple> four = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  struct Case {
    const char* name;
    Bytes file;
  } cases[] = {
      {"not a bitmap", Bytes{'B', 'X', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0}},
      {"header cut", Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0}},
      {"rows cut", Handmade(4, 3, 24, 0, {}, Bytes(20, 9))},
      {"absurd size", Handmade(1 << 30, 1 << 30, 24, 0, {}, Bytes(16, 9))},
      {"negative width", Handmade(-4, 2, 24, 0, {}, Bytes(32, 9))},
      {"bit count 7", Handmade(4, 1, 7, 0, {}, Bytes(4, 9))},
      {"index past palette", Handmade(4, 1, 8, 0, four, Bytes{0, 1, 9, 2})},
      {"rle run past row", Handmade(4, 2, 8, 1, four, Bytes{6, 1, 0, 0, 2, 2, 0, 1})},
      {"rle delta past image", Handmade(4, 2, 8, 1, four, Bytes{0, 2, 0, 5, 0, 1})},
      {"rle without end", Handmade(4, 2, 8, 1, four, Bytes{4, 1, 0, 0})},
      {"rle on one bit", Handmade(8, 1, 1, 1, two, Bytes{8, 1, 0, 1})},
  };
  for (const Case& c : cases) {
    ReadOutcome out;
    ReadBytes(c.file, out);
    EXPECT_TRUE(out.aborted) << c.name;
  }
  // What was decoded stays; the rest is 0.
  ReadOutcome cut;
  ReadBytes(Handmade(4, 3, 24, 0, {}, Bytes(20, 9)), cut);
  ASSERT_EQ(cut.image.GetHeight(), 3);
  EXPECT_EQ(cut.image.GetPixelAsRGB(3, 2), (TIERGBTriple{9, 9, 9}));  // the file's first row is the last
  EXPECT_EQ(cut.image.GetPixelAsRGB(2, 1), (TIERGBTriple{9, 9, 0}));
  EXPECT_EQ(cut.image.GetPixelAsRGB(3, 1), (TIERGBTriple{0, 0, 0}));
  EXPECT_EQ(cut.image.GetPixelAsRGB(0, 0), (TIERGBTriple{0, 0, 0}));
}

TEST_F(BmpTest, EveryCutOfAFileStopsCleanly) {
  const auto picture = Picture(13, 5, 9);
  bool aborted = false;
  const Bytes whole = Rle4File(*picture, aborted);
  ASSERT_FALSE(aborted);
  // Without its last two bytes (the end-of-bitmap escape) the file is still whole.
  for (size_t n = 0; n + 2 < whole.size(); ++n) {
    ReadOutcome out;
    ReadBytes(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)), out);
    EXPECT_TRUE(out.aborted) << n;
  }
}

}  // namespace
}  // namespace kestrava::test
