// Tests of the DIB import: bitmaps of every depth written by ImageMagick (their file header cut
// off) against ImageMagick's own decoding, top-down rows and inverted 1-bit tables, the YUV frame
// layouts against a numpy version of the conversion, damaged headers and blocks; and the DIB
// gamma correction and the row bit-depth conversion.
#include "processing/iedib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/iebits.h"
#include "core/iequantizer.h"
#include "tests/support/image_oracles.h"
#include "tests/support/same_pixels.h"

namespace {

using namespace kestrava::test;

constexpr size_t kFileHeader = 14;

std::vector<uint8_t> Dib(const std::vector<unsigned char>& bmpFile) {
  return std::vector<uint8_t>(bmpFile.begin() + std::min(kFileHeader, bmpFile.size()), bmpFile.end());
}

void Put32(std::vector<uint8_t>& block, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) block[at + size_t(k)] = static_cast<uint8_t>(v >> (8 * k));
}

// A 40-byte header of the size, depth, compression (a number or a FourCC code) and colour count,
// followed by `after` zero bytes.
std::vector<uint8_t> InfoHeader(int32_t w, int32_t h, int bits, uint32_t compression, uint32_t colours, size_t after) {
  std::vector<uint8_t> dib(40 + after);
  Put32(dib, 0, 40);
  Put32(dib, 4, uint32_t(w));
  Put32(dib, 8, uint32_t(h));
  dib[12] = 1;
  dib[14] = static_cast<uint8_t>(bits);
  Put32(dib, 16, compression);
  Put32(dib, 32, colours);
  return dib;
}

uint32_t FourCC(const std::string& code) {
  return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
         uint32_t(uint8_t(code[3])) << 24;
}

// The largest channel difference between the image and packed RGB bytes (red first).
int MaxDifference(TIEBitmap& image, const std::vector<unsigned char>& rgb) {
  int worst = 0;
  for (int32_t y = 0; y < image.GetHeight(); ++y)
    for (int32_t x = 0; x < image.GetWidth(); ++x) {
      const TIERGBTriple c = image.GetPixelAsRGB(x, y);
      const unsigned char* e = &rgb[(size_t(y) * size_t(image.GetWidth()) + size_t(x)) * 3];
      worst = std::max({worst, std::abs(c.r - e[0]), std::abs(c.g - e[1]), std::abs(c.b - e[2])});
    }
  return worst;
}

struct MagickBitmap {
  const char* name;
  std::vector<std::string> options;
  const char* format;
  int32_t bitCount;
  int tolerance;  // ImageMagick widens 5- and 6-bit fields by repeating their top bits
};

TEST(DIBImport, ImageMagickBitmapsOfEveryDepthMatchItsDecoding) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick not installed";
  const MagickBitmap bitmaps[] = {
      {"1-bit", {"-monochrome"}, "BMP3", 1, 0},
      {"4-bit", {"-colors", "16"}, "BMP3", 4, 0},
      {"8-bit", {"-colors", "200", "-type", "palette", "-compress", "none"}, "BMP3", 8, 0},
      {"24-bit", {"-type", "truecolor"}, "BMP3", 24, 0},
      {"16-bit 565", {"-define", "bmp:subtype=RGB565"}, "BMP", 16, 7},
      {"16-bit 555", {"-define", "bmp:subtype=RGB555"}, "BMP", 16, 7},
      {"32-bit", {"-alpha", "set"}, "BMP", 32, 0},
  };
  TempDir dir;
  // Odd width: 1- and 4-bit rows end inside a byte, every row is padded.
  std::vector<std::string> write = {"convert", "-seed", "5", "-size", "23x9", "plasma:"};
  std::vector<std::string> decode = {"convert"};
  for (size_t i = 0; i < std::size(bitmaps); ++i) {
    const std::string file = (dir / ("d" + std::to_string(i) + ".bmp")).string();
    write.insert(write.end(), {"(", "+clone"});
    write.insert(write.end(), bitmaps[i].options.begin(), bitmaps[i].options.end());
    write.insert(write.end(), {"-write", std::string(bitmaps[i].format) + ":" + file, "+delete", ")"});
    decode.push_back(file);
  }
  write.push_back("null:");
  decode.insert(decode.end(), {"-depth", "8", "+adjoin", "rgb:" + (dir / "out-%d.rgb").string()});
  ASSERT_EQ(RunTool(write), 0);
  ASSERT_EQ(RunTool(decode), 0);
  for (size_t i = 0; i < std::size(bitmaps); ++i) {
    SCOPED_TRACE(bitmaps[i].name);
    const std::vector<uint8_t> dib = Dib(ReadFileBytes(dir / ("d" + std::to_string(i) + ".bmp")));
    TIEBitmap image;
    ASSERT_EQ(IECopyDIBToBitmap(dib, image), bitmaps[i].bitCount);
    EXPECT_EQ(image.GetPixelFormat(), bitmaps[i].bitCount == 1 ? ie1g : ie24RGB);
    ASSERT_EQ(image.GetWidth(), 23);
    ASSERT_EQ(image.GetHeight(), 9);
    EXPECT_LE(MaxDifference(image, ReadFileBytes(dir / ("out-" + std::to_string(i) + ".rgb"))), bitmaps[i].tolerance);
  }
}

// A 24-bit DIB of the given size whose pixel (x, y) is (x, y, x + y), rows bottom-up.
std::vector<uint8_t> Gradient24(int32_t w, int32_t h) {
  const size_t row = (size_t(w) * 3 + 3) / 4 * 4;
  std::vector<uint8_t> dib = InfoHeader(w, h, 24, 0, 0, row * size_t(h));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = &dib[40 + row * size_t(h - 1 - y) + size_t(x) * 3];
      p[0] = uint8_t(x + y), p[1] = uint8_t(y), p[2] = uint8_t(x);
    }
  return dib;
}

TEST(DIBImport, TopDownRowsSeparatePixelDataAndOneBitTablesEitherWayRound) {
  const std::vector<uint8_t> bottomUp = Gradient24(5, 4);
  TIEBitmap expected;
  ASSERT_EQ(IECopyDIBToBitmap(bottomUp, expected), 24);
  EXPECT_EQ(expected.GetPixelAsRGB(3, 1).r, 3);
  EXPECT_EQ(expected.GetPixelAsRGB(3, 1).g, 1);
  // The same rows stored top row first under a negative height.
  std::vector<uint8_t> topDown = bottomUp;
  Put32(topDown, 8, uint32_t(-4));
  for (int32_t y = 0; y < 4; ++y) std::memcpy(&topDown[40 + 16 * size_t(y)], &bottomUp[40 + 16 * size_t(3 - y)], 16);
  TIEBitmap image;
  ASSERT_EQ(IECopyDIBToBitmap(topDown, image), 24);
  EXPECT_TRUE(SamePixels(image, expected));
  // The rows handed over apart from the header.
  const std::vector<uint8_t> header(bottomUp.begin(), bottomUp.begin() + 40);
  const std::vector<uint8_t> rows(bottomUp.begin() + 40, bottomUp.end());
  ASSERT_EQ(IECopyDIBToBitmap(header, image, rows), 24);
  EXPECT_TRUE(SamePixels(image, expected));

  // 1 bit, 3 x 2, table black then white, and the same picture with the table and bits swapped.
  std::vector<uint8_t> bits = InfoHeader(3, 2, 1, 0, 0, 8 + 8);
  Put32(bits, 44, 0xFFFFFF);
  bits[48] = 0b10100000;  // bottom row: white, black, white
  bits[52] = 0b01000000;  // top row: black, white, black
  TIEBitmap blackFirst, whiteFirst;
  ASSERT_EQ(IECopyDIBToBitmap(bits, blackFirst), 1);
  Put32(bits, 40, 0xFFFFFF);
  Put32(bits, 44, 0);
  bits[48] = static_cast<uint8_t>(~bits[48]);
  bits[52] = static_cast<uint8_t>(~bits[52]);
  ASSERT_EQ(IECopyDIBToBitmap(bits, whiteFirst), 1);
  for (TIEBitmap* b : {&blackFirst, &whiteFirst}) {
    EXPECT_FALSE(IEGetBit(b->GetScanline(0), 0));
    EXPECT_TRUE(IEGetBit(b->GetScanline(0), 1));
    EXPECT_TRUE(IEGetBit(b->GetScanline(1), 0));
    EXPECT_FALSE(IEGetBit(b->GetScanline(1), 1));
  }
}

TEST(DIBImport, PaletteAndMaskEdgesFollowTheirTables) {
  // 4 bits, width 3: both nibbles of the first byte and the high nibble of the second; the
  // table has two entries, so index 5 is beyond it and gives black.
  std::vector<uint8_t> four = InfoHeader(3, 1, 4, 0, 2, 8 + 4);
  Put32(four, 40, 0x0000FF);  // blue
  Put32(four, 44, 0xFF0000);  // red
  four[48] = 0x10;
  four[49] = 0x5F;
  TIEBitmap image;
  ASSERT_EQ(IECopyDIBToBitmap(four, image), 4);
  EXPECT_EQ(image.GetPixelAsRGB(0, 0), (TIERGBTriple{0, 0, 255}));
  EXPECT_EQ(image.GetPixelAsRGB(1, 0), (TIERGBTriple{255, 0, 0}));
  EXPECT_EQ(image.GetPixelAsRGB(2, 0), (TIERGBTriple{0, 0, 0}));
  // 16 bits with 5-6-5 masks after a 40-byte header, and a zero blue mask.
  std::vector<uint8_t> sixteen = InfoHeader(1, 1, 16, 3, 0, 12 + 4);
  Put32(sixteen, 40, 0xF800);
  Put32(sixteen, 44, 0x07E0);
  Put32(sixteen, 48, 0x001F);
  sixteen[52] = 0x34;
  sixteen[53] = 0x9A;  // v = 0x9A34
  ASSERT_EQ(IECopyDIBToBitmap(sixteen, image), 16);
  EXPECT_EQ(image.GetPixelAsRGB(0, 0), (TIERGBTriple{(0x9A34 & 0x1F) << 3, (0x9A34 & 0x07E0) >> 3, (0x9A34 & 0xF800) >> 8}));
  Put32(sixteen, 48, 0);
  ASSERT_EQ(IECopyDIBToBitmap(sixteen, image), 16);
  EXPECT_EQ(image.GetPixelAsRGB(0, 0).b, 0);
}

TEST(DIBImport, DamagedOrUnsupportedBlocksAreRefusedAndLeaveTheImageAlone) {
  const std::vector<uint8_t> good = Gradient24(5, 4);
  struct Damage {
    const char* name;
    size_t at;
    uint32_t value;
    size_t cut;  // bytes cut off the end
  };
  const Damage damages[] = {
      {"header size beyond the block", 0, 4000, 0},
      {"header size below 40", 0, 12, 0},
      {"width 0", 4, 0, 0},
      {"negative width", 4, uint32_t(-5), 0},
      {"height 0", 8, 0, 0},
      {"rows beyond the block", 8, 5, 0},
      {"huge size", 4, 0x7FFFFFFF, 0},
      {"last row cut short", 0, 40, 1},
      {"run-length compression", 16, 1, 0},
      {"bit fields on 24 bits", 16, 3, 0},
      {"unknown compression", 16, 0x12345678, 0},
      {"bit count 7", 14, 7, 0},
      {"colour table beyond the block", 32, 0x40000000, 0},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    std::vector<uint8_t> dib = good;
    Put32(dib, d.at, d.value);
    dib.resize(dib.size() - d.cut);
    TIEBitmap image(2, 2, ie8g);
    image.Fill(77);
    EXPECT_EQ(IECopyDIBToBitmap(dib, image), 0);
    EXPECT_EQ(image.GetWidth(), 2);
    EXPECT_EQ(image.GetPixelFormat(), ie8g);
  }
  TIEBitmap image;
  // An 8-bit table of 300 entries, more than 8 bits index; 256 of them are fine.
  std::vector<uint8_t> many = InfoHeader(1, 1, 8, 0, 300, 300 * 4 + 4);
  EXPECT_EQ(IECopyDIBToBitmap(many, image), 0);
  Put32(many, 32, 256);
  EXPECT_EQ(IECopyDIBToBitmap(many, image), 8);
  EXPECT_EQ(IECopyDIBToBitmap({}, image), 0);
  EXPECT_EQ(IECopyDIBToBitmap(std::span(good).first(39), image), 0);
}

// The YUV layouts: numpy converts the same frame bytes by each layout's own arrangement (the
// layouts named in the second file, separated by commas; the results one after the other).
constexpr char kYuvScript[] = R"(
import sys, numpy as np
W, H = 12, 6
data = np.frombuffer(open(sys.argv[1], 'rb').read(), np.uint8).astype(np.float64)
def rgb(Y, U, V):
    d = (Y - 16) * 1.164
    c = [d + 2.018 * (U - 128), d - 0.813 * (V - 128) - 0.391 * (U - 128), d + 1.596 * (V - 128)]
    b, g, r = [np.clip(np.round(x), 0, 255).astype(np.uint8) for x in c]
    return np.dstack([r, g, b])
def convert(code):
    if code in ('I420', 'YV12', 'YVU9'):
        k = 4 if code == 'YVU9' else 2
        Y = data[:W * H].reshape(H, W)
        a = data[W * H:W * H + (W // k) * (H // k)].reshape(H // k, W // k)
        b = data[W * H + (W // k) * (H // k):W * H + 2 * (W // k) * (H // k)].reshape(H // k, W // k)
        U, V = (a, b) if code == 'I420' else (b, a)
        # Chroma sample of each pixel; rows and columns beyond the last whole block take the last.
        rows = np.minimum(np.arange(H) // k, H // k - 1)[:, None]
        cols = np.minimum(np.arange(W) // k, W // k - 1)[None, :]
        return rgb(Y, U[rows, cols], V[rows, cols])
    n, size, ys, us, vs = {'YUY2': (2, 4, [0, 2], [1, 1], [3, 3]), 'UYVY': (2, 4, [1, 3], [0, 0], [2, 2]),
                           'Y41P': (8, 12, [1, 3, 5, 7, 8, 9, 10, 11], [0] * 4 + [4] * 4, [2] * 4 + [6] * 4),
                           'IYU2': (1, 3, [1], [0], [2])}[code]
    G = -(-W // n)  # a last group may be cut by the right edge
    g = data[:H * G * size].reshape(H, G, size)
    Y, U, V = [g[:, :, idx].reshape(H, G * n)[:, :W] for idx in (ys, us, vs)]
    if code == 'Y41P': Y, U, V = Y[::-1], U[::-1], V[::-1]
    return rgb(Y, U, V)
open(sys.argv[-1], 'wb').write(b''.join(convert(c).tobytes() for c in open(sys.argv[2]).read().split(',')))
)";

TEST(DIBImport, YuvLayoutsMatchANumpyConversion) {
  if (!HavePythonModules("numpy")) GTEST_SKIP() << "numpy not installed";
  const int32_t W = 12, H = 6;
  std::vector<uint8_t> frame(size_t(W) * H * 3);
  std::mt19937 rng(9);
  for (uint8_t& b : frame) b = static_cast<uint8_t>(rng());
  const std::vector<std::string> codes = {"I420", "YV12", "YVU9", "YUY2", "UYVY", "Y41P", "IYU2"};
  std::string list;
  for (const std::string& code : codes) list += (list.empty() ? "" : ",") + code;
  std::vector<uint8_t> expected;
  ASSERT_TRUE(RunPythonOracle(kYuvScript, {frame, std::vector<uint8_t>(list.begin(), list.end())}, expected));
  const size_t imageBytes = size_t(W) * H * 3;
  ASSERT_EQ(expected.size(), imageBytes * codes.size());
  for (size_t i = 0; i < codes.size(); ++i) {
    SCOPED_TRACE(codes[i]);
    const std::vector<uint8_t> header = InfoHeader(W, H, 16, FourCC(codes[i]), 0, 0);
    TIEBitmap image;
    ASSERT_EQ(IECopyDIBToBitmap(header, image, frame), 16);
    ASSERT_EQ(image.GetWidth(), W);
    ASSERT_EQ(image.GetHeight(), H);
    const auto first = expected.begin() + std::ptrdiff_t(i * imageBytes);
    EXPECT_EQ(MaxDifference(image, std::vector<unsigned char>(first, first + std::ptrdiff_t(imageBytes))), 0);
    // Without the frame there is nothing to read.
    EXPECT_EQ(IECopyDIBToBitmap(header, image), 0);
  }
}

TEST(DIBImport, CljrWordsAndOddSizesAndTinyPlanarFrames) {
  // One group of four pixels covers the three.
  std::vector<uint8_t> header = InfoHeader(3, 1, 16, FourCC("CLJR"), 0, 0);
  // Y0..Y3 = 10, 20, 30, 31 (5 bits), U = 40, V = 33 (6 bits).
  const uint32_t word = 10u << 12 | 20u << 17 | 30u << 22 | 31u << 27 | 40u << 6 | 33u;
  const std::vector<uint8_t> frame = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
  TIEBitmap image;
  ASSERT_EQ(IECopyDIBToBitmap(header, image, frame), 16);
  ASSERT_EQ(image.GetWidth(), 3);
  EXPECT_EQ(image.GetPixelAsRGB(0, 0), IEYUVToRGB(80, 160, 132));
  EXPECT_EQ(image.GetPixelAsRGB(2, 0), IEYUVToRGB(240, 160, 132));
  // A 1 x 1 planar frame has no chroma samples.
  header = InfoHeader(1, 1, 16, FourCC("I420"), 0, 0);
  EXPECT_EQ(IECopyDIBToBitmap(header, image, std::vector<uint8_t>(16, 128)), 0);
  EXPECT_EQ(IEYUVToRGB(16, 128, 128), (TIERGBTriple{0, 0, 0}));
  EXPECT_EQ(IEYUVToRGB(235, 128, 128), (TIERGBTriple{255, 255, 255}));
}

TEST(DIBGamma, TwentyFourBitBlocksMatchTheirPowerCurveAndOthersStayAsTheyAre) {
  if (!HavePythonModules("numpy")) GTEST_SKIP() << "numpy not installed";
  std::vector<uint8_t> dib = Gradient24(40, 7);
  const std::vector<uint8_t> before = dib;
  std::vector<uint8_t> expected;
  ASSERT_TRUE(RunPythonOracle(R"(
import sys, numpy as np
b = np.frombuffer(open(sys.argv[1], 'rb').read(), np.uint8).copy()
table = np.clip(np.round((np.arange(256) / 255.0) ** (1 / 2.2) * 255), 0, 255).astype(np.uint8)
b[40:] = table[b[40:]]
open(sys.argv[-1], 'wb').write(b.tobytes())
)",
                              {dib}, expected));
  IEGammaCorrectDIB(dib, 2.2);
  EXPECT_EQ(dib, expected);  // 40 x 3 bytes: rows need no padding
  for (double gamma : {0.0, -1.0}) {
    std::vector<uint8_t> copy = before;
    IEGammaCorrectDIB(copy, gamma);
    EXPECT_EQ(copy, before);
  }
  std::vector<uint8_t> short24 = before;
  short24.pop_back();
  IEGammaCorrectDIB(short24, 2.2);
  EXPECT_TRUE(std::equal(short24.begin(), short24.end(), before.begin()));
}

TEST(RowBitDepth, EveryPairConvertsAndReportsItsLength) {
  const TIERGBTriple palette[] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  const uint8_t indices[] = {0, 1, 2, 9, 1};
  const uint8_t nibbles[] = {0x12, 0x09, 0x10};  // 1, 2, 0, 9, 1
  const uint8_t bits[] = {0b10110000};            // 1, 0, 1, 1, 0
  const uint8_t pixels32[] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 1, 1, 1, 0, 2, 2, 2, 0};
  uint8_t out[32];
  const auto run = [&](const uint8_t* source, int32_t from, int32_t to) {
    std::memset(out, 0, sizeof out);
    return IEConvertRowBitDepth(source, out, from, to, 5, palette, nullptr);
  };
  ASSERT_EQ(run(indices, 8, 24), 15);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 15), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 4, 5, 6}));
  ASSERT_EQ(run(indices, 8, 1), 1);
  EXPECT_EQ(out[0], 0b01011000);  // the low bit of each index
  ASSERT_EQ(run(nibbles, 4, 8), 5);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{1, 2, 0, 9, 1}));
  ASSERT_EQ(run(nibbles, 4, 24), 15);
  EXPECT_EQ(out[3], 7);
  EXPECT_EQ(out[9], 0);  // index 9 is beyond the palette
  ASSERT_EQ(run(bits, 1, 4), 3);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0x10, 0x11, 0x00}));
  ASSERT_EQ(run(bits, 1, 8), 5);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{1, 0, 1, 1, 0}));
  ASSERT_EQ(run(bits, 1, 24), 15);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[3], 1);
  ASSERT_EQ(run(pixels32, 32, 24), 15);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(run(bits, 1, 1), 1);
  EXPECT_EQ(out[0], bits[0]);
  ASSERT_EQ(run(nibbles, 4, 4), 3);
  EXPECT_EQ(out[1], nibbles[1]);
  EXPECT_EQ(run(indices, 8, 16), 0);
  EXPECT_EQ(run(indices, 8, 4), 3);  // no such pair: the length, nothing written
  EXPECT_EQ(out[0], 0);
  // 24 to 8 and 4 through a quantizer of the picture's own colours.
  TIEBitmap picture(5, 1, ie24RGB);
  const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFF0000, 0x00FF00};
  for (int32_t x = 0; x < 5; ++x) picture.SetPixelRGB(x, 0, colours[x]);
  TIERGBTriple quantized[4];
  TIEQuantizer quantizer(picture, quantized, 4);
  std::memset(out, 0, sizeof out);
  ASSERT_EQ(IEConvertRowBitDepth(picture.GetScanline(0), out, 24, 8, 5, {}, &quantizer), 5);
  EXPECT_EQ(out[0], out[3]);
  EXPECT_EQ(out[1], out[4]);
  EXPECT_NE(out[0], out[1]);
  for (int x = 0; x < 5; ++x) EXPECT_EQ(quantized[out[x]], picture.GetPixelAsRGB(x, 0));
  std::memset(out, 0, sizeof out);
  ASSERT_EQ(IEConvertRowBitDepth(picture.GetScanline(0), out, 24, 4, 5, {}, &quantizer), 3);
  EXPECT_EQ(out[0] >> 4, out[1] & 0x0F);
}

}  // namespace
