// Tests of the JPEG 2000 reader and writer. The outside oracles are OpenJPEG's own tools:
// opj_compress makes the files the reader must take (from raw samples the test draws, of any
// depth, sign and subsampling) and opj_decompress decodes what the writer made; both exchange
// raw big-endian planes. Damaged and forged headers are made by patching such files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/iebitmap.h"
#include "core/iefilebuffer.h"
#include "core/iecolorspace.h"
#include "core/ieprogress.h"
#include "io/formats/format_codecs.h"
#include "io/formats/jpeg2000.h"
#include "io/iodetect.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "tests/core/scoped_value.h"
#include "tests/io/formats/image_oracle.h"
#include "tests/io/formats/raster_fixture.h"
#include "tests/io/io_test_support.h"
#include "tests/support/bomb_files.h"
#include "tests/support/heap_peak.h"

namespace kestrava::test {
namespace {

using namespace oracle;

#define KESTRAVA_NEED_OPJ() \
  if (!HaveTools({"opj_compress", "opj_decompress", "opj_dump"})) GTEST_SKIP() << "OpenJPEG tools not installed"

// Raw planes as OpenJPEG's tools exchange them (".rawl"): every component in turn, little-endian
// samples of one byte up to 8 bits and two bytes above.
struct Planes {
  int32_t width = 0;
  int32_t height = 0;
  int32_t precision = 8;
  bool sign = false;
  std::vector<std::vector<int32_t>> samples;  // per component, rows one after the other

  Bytes Encode() const {
    Bytes out;
    for (const auto& plane : samples)
      for (int32_t v : plane) {
        out.push_back(static_cast<uint8_t>(v));
        if (precision > 8) out.push_back(static_cast<uint8_t>(v >> 8));
      }
    return out;
  }
};

// Reads count planes of width x height samples back from raw bytes.
Planes DecodeRaw(const Bytes& bytes, int32_t width, int32_t height, int32_t count, int32_t precision, bool sign) {
  Planes p{width, height, precision, sign, {}};
  const size_t step = precision > 8 ? 2 : 1;
  const size_t n = static_cast<size_t>(width) * height;
  if (bytes.size() != n * step * count) return {};
  size_t at = 0;
  for (int32_t c = 0; c < count; ++c) {
    std::vector<int32_t> plane(n);
    for (size_t i = 0; i < n; ++i, at += step) {
      int32_t v = step == 2 ? bytes[at + 1] << 8 | bytes[at] : bytes[at];
      if (sign && v >= (1 << (step * 8 - 1))) v -= 1 << (step * 8);
      plane[i] = v;
    }
    p.samples.push_back(std::move(plane));
  }
  return p;
}

// A picture of count components whose samples differ in every row and column.
Planes Drawn(int32_t width, int32_t height, int32_t count, int32_t precision, bool sign = false) {
  Planes p{width, height, precision, sign, {}};
  const int32_t range = 1 << precision;
  for (int32_t c = 0; c < count; ++c) {
    std::vector<int32_t> plane;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        const int32_t v = (x * 977 + y * 331 + c * 4099) % range;
        plane.push_back(sign ? v - range / 2 : v);
      }
    p.samples.push_back(std::move(plane));
  }
  return p;
}

int32_t Bit(TIEBitmap& image, int32_t x, int32_t y) { return (image.GetScanline(y)[x >> 3] >> (7 - (x & 7))) & 1; }

// A sample reduced to 8 bits as the reader does it: its top eight bits (narrower samples
// scaled up), signed samples first moved to the unsigned range.
uint8_t Reduced(int32_t v, int32_t precision, bool sign) {
  const uint32_t u = static_cast<uint32_t>(v) + (sign ? 1u << (precision - 1) : 0u);
  return static_cast<uint8_t>((u << (32 - precision)) >> 24);
}

class Jpeg2000Test : public IOUnitTest {
 protected:
  void SetUp() override {
    IOUnitTest::SetUp();
    IEInstallFormatCodecs();
  }

  // opj_compress on the planes; the file's bytes (empty when the tool failed).
  Bytes Compress(const Planes& p, const std::string& ext, std::vector<std::string> options) {
    const auto in = dir_ / "in.rawl";
    const auto out = dir_ / ("made." + ext);
    WriteFileBytes(in, p.Encode());
    std::vector<std::string> argv = {"opj_compress", "-i", in.string(), "-o", out.string(), "-F",
                                     std::to_string(p.width) + "," + std::to_string(p.height) + "," +
                                         std::to_string(p.samples.size()) + "," + std::to_string(p.precision) +
                                         (p.sign ? ",s" : ",u")};
    argv.insert(argv.end(), options.begin(), options.end());
    std::filesystem::remove(out);
    if (RunTool(argv) != 0) return {};
    return ReadFileBytes(out);
  }

  // opj_decompress on a file's bytes, as count raw planes.
  Planes Decompress(const Bytes& file, const std::string& ext, int32_t width, int32_t height, int32_t count,
                    int32_t precision, bool sign = false) {
    const auto in = dir_ / ("check." + ext);
    const auto out = dir_ / "check.rawl";
    WriteFileBytes(in, file);
    std::filesystem::remove(out);
    if (RunTool({"opj_decompress", "-i", in.string(), "-o", out.string()}) != 0) return {};
    return DecodeRaw(ReadFileBytes(out), width, height, count, precision, sign);
  }

  std::string Dump(const Bytes& file, const std::string& ext) {
    const auto in = dir_ / ("dump." + ext);
    WriteFileBytes(in, file);
    std::string out;
    RunTool({"opj_dump", "-i", in.string()}, &out);
    return out;
  }

  TempDir dir_;
};

// Holds the reader's band size at a value for a scope.
class BandBytes {
 public:
  explicit BandBytes(int64_t bytes) : saved_(IEJ2kBandBytes) { IEJ2kBandBytes = bytes; }
  ~BandBytes() { IEJ2kBandBytes = saved_; }
  BandBytes(const BandBytes&) = delete;
  BandBytes& operator=(const BandBytes&) = delete;

 private:
  int64_t saved_;
};

// Band sizes the reading tests go through: the picture in one band, a band for every row, and
// bands of a few rows (more than a tile of the tiled files, fewer than others).
constexpr int64_t kBandSizes[] = {int64_t{16} << 20, 1, 5000};

struct ReadResult {
  bool aborted = false;
  TIEBitmap image;
  TIOParamsVals params;
};

void Read(const Bytes& bytes, ReadResult& r, bool paramsOnly = false) {
  TMemoryStream stream;
  FillStream(stream, bytes);
  TIEProgressInfo progress;
  progress.Aborting = &r.aborted;
  ReadJpeg2000(stream, r.image, r.params, paramsOnly, progress);
}

// The image against planes: grey (one plane) or R, G, B, each sample reduced to 8 bits.
::testing::AssertionResult SameAsPlanes(TIEBitmap& image, const Planes& p) {
  if (p.samples.empty()) return ::testing::AssertionFailure() << "the oracle decoded nothing";
  if (image.GetWidth() != p.width || image.GetHeight() != p.height)
    return ::testing::AssertionFailure() << "size " << image.GetWidth() << "x" << image.GetHeight();
  for (int32_t y = 0; y < p.height; ++y)
    for (int32_t x = 0; x < p.width; ++x) {
      const size_t i = static_cast<size_t>(y) * p.width + x;
      const TIERGBTriple c = image.GetPixelAsRGB(x, y);
      const int got[3] = {c.r, c.g, c.b};
      for (int k = 0; k < 3; ++k) {
        const int32_t v = p.samples[p.samples.size() == 1 ? 0 : k][i];
        if (got[k] != Reduced(v, p.precision, p.sign))
          return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") channel " << k << ": " << got[k]
                                               << ", expected " << int(Reduced(v, p.precision, p.sign));
      }
    }
  return ::testing::AssertionSuccess();
}

struct MadeCase {
  const char* name;
  int32_t width, height, components, precision;
  bool sign;
  const char* ext;
  std::vector<std::string> options;
};

const MadeCase kMadeCases[] = {
    {"LosslessRgbFile", 37, 23, 3, 8, false, "jp2", {"-n", "3"}},
    {"LosslessRgbCodeStream", 37, 23, 3, 8, false, "j2k", {"-n", "3"}},
    {"GreyCodeStream", 40, 17, 1, 8, false, "j2k", {"-n", "2"}},
    {"TwelveBitGreyKeepsTopBits", 29, 31, 1, 12, false, "j2k", {"-n", "3"}},
    {"SixteenBitRgb", 20, 20, 3, 16, false, "jp2", {"-n", "2"}},
    {"FourBitGreyScaledUp", 18, 9, 1, 4, false, "jp2", {"-n", "2"}},
    {"SignedSamplesMovedToUnsigned", 21, 19, 1, 8, true, "j2k", {"-n", "2"}},
    {"IrreversibleAtRatio20", 64, 48, 3, 8, false, "jp2", {"-I", "-r", "20"}},
    {"TiledResolutionFirstWithPrecincts", 70, 45, 3, 8, false, "j2k",
     {"-t", "32,16", "-p", "RLCP", "-n", "3", "-c", "[32,32],[32,32],[32,32]"}},
    {"ImageOffsetOnTheGrid", 33, 27, 3, 8, false, "jp2", {"-d", "7,5", "-n", "2"}},
    {"SeveralQualityLayers", 50, 50, 3, 8, false, "jp2", {"-r", "40,10,1"}},
};

class Jpeg2000MadeTest : public Jpeg2000Test, public ::testing::WithParamInterface<MadeCase> {};

// Files opj_compress made read as opj_decompress decodes them, pixel for pixel, whether they
// are decoded in one band or in bands of a few rows or one.
TEST_P(Jpeg2000MadeTest, ReadsAsTheOutsideDecoder) {
  KESTRAVA_NEED_OPJ();
  const MadeCase& c = GetParam();
  const Planes drawn = Drawn(c.width, c.height, c.components, c.precision, c.sign);
  const Bytes file = Compress(drawn, c.ext, c.options);
  ASSERT_FALSE(file.empty());
  const Planes expected = Decompress(file, c.ext, c.width, c.height, c.components, c.precision, c.sign);
  ASSERT_FALSE(expected.samples.empty());
  for (const int64_t band : kBandSizes) {
    SCOPED_TRACE(band);
    BandBytes bands(band);
    ReadResult r;
    Read(file, r);
    ASSERT_FALSE(r.aborted);
    EXPECT_EQ(r.image.GetPixelFormat(), ie24RGB);
    EXPECT_EQ(r.params.BitsPerSample, c.precision);
    EXPECT_EQ(r.params.SamplesPerPixel, c.components);
    EXPECT_EQ(r.params.ImageCount, 1);
    EXPECT_EQ(r.params.StoredWidth, c.width);
    EXPECT_TRUE(SameAsPlanes(r.image, expected));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, Jpeg2000MadeTest, ::testing::ValuesIn(kMadeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// opj_compress keeps the depth of a 1-bit PNG (which Pillow writes).
TEST_F(Jpeg2000Test, OneBitGreyBecomesABilevelImage) {
  KESTRAVA_NEED_OPJ();
  KESTRAVA_NEED_PILLOW();
  const auto png = dir_ / "bits.png";
  const auto out = dir_ / "bits.j2k";
  ASSERT_TRUE(PillowSave("1", 19, 11, "PNG", png));
  ASSERT_EQ(RunTool({"opj_compress", "-i", png.string(), "-o", out.string(), "-n", "2"}), 0);
  const Bytes file = ReadFileBytes(out);
  const Planes expected = Decompress(file, "j2k", 19, 11, 1, 1);
  ASSERT_FALSE(expected.samples.empty());
  ReadResult r;
  Read(file, r);
  ASSERT_FALSE(r.aborted);
  ASSERT_EQ(r.image.GetPixelFormat(), ie1g);
  EXPECT_EQ(r.params.BitsPerSample, 1);
  for (int32_t y = 0; y < 11; ++y)
    for (int32_t x = 0; x < 19; ++x)
      ASSERT_EQ(Bit(r.image, x, y), expected.samples[0][y * 19 + x]) << x << ", " << y;
}

// A sYCC file whose chroma planes have half the resolution: each chroma sample covers two
// pixels, and the colours follow the reader's tables (Y 128, Cb 3, Cr 128 gives blue 0, green
// 171, red 128).
TEST_F(Jpeg2000Test, HalfResolutionYCbCrIsUpsampledThroughTheTables) {
  KESTRAVA_NEED_OPJ();
  constexpr int32_t w = 8, h = 4;
  Planes p{w, h, 8, false, {}};
  std::vector<int32_t> luma(w * h), cb(w / 2 * h), cr(w / 2 * h, 128);
  for (int32_t i = 0; i < w * h; ++i) luma[i] = 128 + (i % 3) * 20;
  for (int32_t i = 0; i < w / 2 * h; ++i) cb[i] = i % 2 ? 3 : 200;
  p.samples = {luma, cb, cr};
  const auto in = dir_ / "ycc.raw";
  Bytes bytes;
  for (const auto& plane : p.samples)
    for (int32_t v : plane) bytes.push_back(static_cast<uint8_t>(v));
  WriteFileBytes(in, bytes);
  const auto out = dir_ / "ycc.jp2";
  ASSERT_EQ(RunTool({"opj_compress", "-i", in.string(), "-o", out.string(), "-F", "8,4,3,8,u@1x1:2x1:2x1", "-n", "1",
                     "-mct", "0"}),
            0);
  Bytes file = ReadFileBytes(out);
  // The colour box ("colr") names enumerated colour space 18 (sYCC).
  const std::string text(file.begin(), file.end());
  const size_t colr = text.find("colr");
  ASSERT_NE(colr, std::string::npos);
  file[colr + 7] = 0;
  file[colr + 8] = 0;
  file[colr + 9] = 0;
  file[colr + 10] = 18;
  ReadResult r;
  Read(file, r);
  ASSERT_FALSE(r.aborted);
  const TJ2kYCbCrTables& t = J2kYCbCrTables();
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const int32_t Y = luma[y * w + x], Cb = cb[y * (w / 2) + x / 2], Cr = 128;
      const TIERGBTriple c = r.image.GetPixelAsRGB(x, y);
      ASSERT_EQ(c.r, std::clamp(Y + t.RedFromCr[Cr], 0, 255)) << x << ", " << y;
      ASSERT_EQ(c.g, std::clamp(Y + t.GreenFromCb[Cb] + t.GreenFromCr[Cr], 0, 255)) << x << ", " << y;
      ASSERT_EQ(c.b, std::clamp(Y + t.BlueFromCb[Cb], 0, 255)) << x << ", " << y;
    }
  const TIERGBTriple first = r.image.GetPixelAsRGB(3, 0);  // Y 128, Cb 3, Cr 128
  EXPECT_EQ(first.b, 0);
  EXPECT_EQ(first.g, 171);
  EXPECT_EQ(first.r, 128);
}

// The rows of two images, byte for byte (the padding at their ends left out).
::testing::AssertionResult SameRows(TIEBitmap& a, TIEBitmap& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() || a.GetPixelFormat() != b.GetPixelFormat())
    return ::testing::AssertionFailure() << "size or format differs";
  const size_t bytes = (static_cast<size_t>(a.GetWidth()) * IEBitsPerPixel[a.GetPixelFormat()] + 7) / 8;
  for (int32_t y = 0; y < a.GetHeight(); ++y)
    if (std::memcmp(a.GetScanline(y), b.GetScanline(y), bytes) != 0)
      return ::testing::AssertionFailure() << "row " << y << " differs";
  return ::testing::AssertionSuccess();
}

// Layouts the raw planes of the outside decoder do not show pixel by pixel read band by band as
// they read in one band: components sampled at half the resolution both ways (a band's first
// row then takes its chroma from the row above the band), on their own, in tiles, and in tiles
// of odd sizes (an area's first column then takes its chroma from the tile before); a JP2 file
// with channel definitions (an opacity component), which gets a decoder for each band; and a
// twelve-bit grey code stream read keeping its depth.
TEST_F(Jpeg2000Test, BandsGiveThePictureOneBandGives) {
  KESTRAVA_NEED_OPJ();
  KESTRAVA_NEED_PILLOW();
  constexpr int32_t w = 37, h = 23;
  Bytes raw;
  for (const auto& [cw, ch, c] : {std::tuple{w, h, 0}, std::tuple{(w + 1) / 2, (h + 1) / 2, 1},
                                 std::tuple{(w + 1) / 2, (h + 1) / 2, 2}})
    for (int32_t y = 0; y < ch; ++y)
      for (int32_t x = 0; x < cw; ++x) raw.push_back(static_cast<uint8_t>(x * 37 + y * 91 + c * 50));
  const auto in = dir_ / "sub.raw";
  WriteFileBytes(in, raw);
  const auto png = dir_ / "alpha.png";
  ASSERT_TRUE(PillowSave("RGBA", w, h, "PNG", png));
  const Planes twelve = Drawn(w, h, 1, 12);
  struct Case {
    const char* name;
    Bytes file;
    bool native;
  };
  std::vector<Case> cases;
  for (const char* tiles : {"", "16,8", "15,7"}) {
    const auto out = dir_ / "sub.j2k";
    std::vector<std::string> args = {"opj_compress", "-i", in.string(), "-o", out.string(), "-F",
                                     "37,23,3,8,u@1x1:2x2:2x2", "-n", "2", "-mct", "0"};
    if (*tiles != 0) args.insert(args.end(), {"-t", tiles});
    ASSERT_EQ(RunTool(args), 0);
    cases.push_back({*tiles != 0 ? tiles : "subsampled", ReadFileBytes(out), false});
  }
  const auto alpha = dir_ / "alpha.jp2";
  ASSERT_EQ(RunTool({"opj_compress", "-i", png.string(), "-o", alpha.string(), "-n", "3"}), 0);
  Bytes defined = ReadFileBytes(alpha);
  // The channel definitions swap red and blue: the first channel is the third colour and the
  // third the first (each entry: channel, type, colour, two bytes each, after a count).
  const size_t cdef = std::string(defined.begin(), defined.end()).find("cdef");
  ASSERT_NE(cdef, std::string::npos);
  ASSERT_EQ(defined[cdef + 5], 4);
  defined[cdef + 11] = 3;
  defined[cdef + 23] = 1;
  cases.push_back({"channel definitions", defined, false});
  cases.push_back({"twelve bits kept", Compress(twelve, "j2k", {"-n", "3"}), true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    ReadResult whole;
    const auto read = [&](ReadResult& r) {
      if (!c.native) return Read(c.file, r);
      TMemoryStream stream;
      FillStream(stream, c.file);
      TIEProgressInfo progress;
      progress.Aborting = &r.aborted;
      ReadJpeg2000Native(stream, r.image, r.params, progress);
    };
    read(whole);
    ASSERT_FALSE(whole.aborted);
    ASSERT_EQ(whole.image.GetWidth(), w);
    if (c.file == defined) {
      EXPECT_EQ(whole.image.GetPixelAsRGB(10, 4).r, (10 * 7 + 4 * 13) % 256) << "the third colour shown as red";
    }
    for (const int64_t band : {int64_t{1}, int64_t{400}, int64_t{1500}}) {
      SCOPED_TRACE(band);
      BandBytes bands(band);
      ReadResult r;
      read(r);
      ASSERT_FALSE(r.aborted);
      EXPECT_TRUE(SameRows(r.image, whole.image));
      EXPECT_EQ(r.params.BitsPerSample, whole.params.BitsPerSample);
      EXPECT_EQ(r.params.SamplesPerPixel, whole.params.SamplesPerPixel);
    }
  }
}

// A picture in tiles taller than a band and narrower than the picture is decoded a tile row at
// a time, in areas of one tile or of two, and reads as opj_decompress decodes it, in colour and
// in grey.
TEST_F(Jpeg2000Test, TilesTallerThanABandReadAsTheOutsideDecoder) {
  KESTRAVA_NEED_OPJ();
  constexpr int32_t w = 300, h = 200;
  for (const int32_t components : {3, 1}) {
    SCOPED_TRACE(components);
    const Bytes file = Compress(Drawn(w, h, components, 8), "j2k", {"-t", "64,64", "-n", "3"});
    ASSERT_FALSE(file.empty());
    const Planes expected = Decompress(file, "j2k", w, h, components, 8);
    const int64_t tileBytes = int64_t{64} * 64 * 4 * components;
    for (const int64_t band : {int64_t{w} * 4 * components * 20, tileBytes * 5 / 2}) {
      SCOPED_TRACE(band);
      BandBytes bands(band);
      ReadResult r;
      Read(file, r);
      ASSERT_FALSE(r.aborted);
      EXPECT_TRUE(SameAsPlanes(r.image, expected));
    }
  }
}

// A memory stream that counts the bytes read from it.
class CountingStream : public TMemoryStream {
 public:
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t got = TMemoryStream::Read(buffer, count);
    BytesRead += std::max<int64_t>(got, 0);
    return got;
  }
  int64_t BytesRead = 0;
};

// Planes of seeded noise, which no coder makes much smaller.
Planes Noise(int32_t side) {
  Planes noise{side, side, 8, false, {}};
  uint32_t state = 12345;
  for (int32_t c = 0; c < 3; ++c) {
    std::vector<int32_t> plane;
    for (int32_t i = 0; i < side * side; ++i) {
      state = state * 1664525u + 1013904223u;
      plane.push_back(static_cast<int32_t>(state >> 24));
    }
    noise.samples.push_back(std::move(plane));
  }
  return noise;
}

// A stop asked at one of the reader's reports ends the read there: at the first, before any
// row of a picture decoded in bands of 20 rows is stored, and before OpenJPEG reads the data of
// a picture of noise; at the third, while it reads the data of a larger one, which it asks for
// in one request that the reader answers in pieces, asking the caller before each.
TEST_F(Jpeg2000Test, AStopAskedAtAReportEndsTheReadThere) {
  KESTRAVA_NEED_OPJ();
  constexpr int32_t side = 200;
  BandBytes bands(int64_t{side} * 4 * 20);  // 20 rows a band
  struct Case {
    const char* name;
    Bytes file;
    int32_t stopAt;  // the report that asks for the stop
    bool largeData;  // the data is read only in part
  };
  const Case cases[] = {{"bands", Compress(Drawn(side, side, 1, 8), "j2k", {"-n", "3"}), 1, false},
                        {"noise", Compress(Noise(512), "j2k", {}), 1, true},
                        {"noise, stopped within its data", Compress(Noise(1024), "j2k", {}), 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    if (c.largeData) {
      ASSERT_GT(c.file.size(), size_t{8} << 16);
    }
    ReadResult r;
    CountingStream stream;
    FillStream(stream, c.file);
    TIEProgressInfo progress;
    progress.Aborting = &r.aborted;
    int32_t reports = 0;
    progress.OnProgress = [&](void*, int32_t) {
      if (++reports == c.stopAt) r.aborted = true;
    };
    ReadJpeg2000(stream, r.image, r.params, false, progress);
    EXPECT_TRUE(r.aborted);
    EXPECT_EQ(reports, c.stopAt);
    EXPECT_EQ(progress.Done, 0) << "rows stored";
    if (c.largeData) {
      EXPECT_LT(stream.BytesRead, static_cast<int64_t>(c.file.size()) / 2);
    }
  }
}

// Each tile of a picture in tiles taller than a band is decoded once: its data is read once,
// not again for every band of rows it crosses.
TEST_F(Jpeg2000Test, EachTallTileIsReadOnce) {
  KESTRAVA_NEED_OPJ();
  constexpr int32_t side = 768;
  const Bytes file = Compress(Noise(side), "j2k", {"-t", "384,384"});
  ASSERT_GT(file.size(), size_t{1} << 20);
  BandBytes bands(int64_t{side} * 3 * 4 * 20);  // 20 rows a band
  ReadResult r;
  CountingStream stream;
  FillStream(stream, file);
  TIEProgressInfo progress;
  progress.Aborting = &r.aborted;
  ReadJpeg2000(stream, r.image, r.params, false, progress);
  ASSERT_FALSE(r.aborted);
  EXPECT_LT(stream.BytesRead, static_cast<int64_t>(file.size()) * 2);
}

// A stop asked within a tile row of a picture in tiles taller than a band, once the first
// tile's rows are stored, ends the read before the next tile is decoded.
TEST_F(Jpeg2000Test, AStopWithinATileRowEndsTheRead) {
  KESTRAVA_NEED_OPJ();
  constexpr int32_t w = 300, h = 200;
  const Bytes file = Compress(Drawn(w, h, 1, 8), "j2k", {"-t", "64,64", "-n", "3"});
  ASSERT_FALSE(file.empty());
  BandBytes bands(int64_t{w} * 4 * 20);  // 20 rows a band, one tile an area
  ReadResult r;
  TIEProgressInfo progress;
  progress.Aborting = &r.aborted;
  std::vector<int32_t> percents;
  progress.OnProgress = [&](void*, int32_t percent) {
    percents.push_back(percent);
    if (percent > 0) r.aborted = true;
  };
  TMemoryStream stream;
  FillStream(stream, file);
  ReadJpeg2000(stream, r.image, r.params, false, progress);
  EXPECT_TRUE(r.aborted);
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 1) << "the first tile's rows count as a part of a row each";
  EXPECT_LE(progress.Done, 64 * 64 / w) << "rows of the first tile only";
}

// The tables come from single-precision factors: blue from Cb reaches -221 at 3, not -222.
TEST(J2kYCbCrTablesTest, FollowTheSinglePrecisionFactors) {
  const TJ2kYCbCrTables& t = J2kYCbCrTables();
  EXPECT_EQ(t.BlueFromCb[3], -221);
  EXPECT_EQ(t.BlueFromCb[253], 221);
  EXPECT_EQ(t.GreenFromCb[3], 43);
  EXPECT_EQ(t.RedFromCr[0], -179);
  EXPECT_EQ(t.RedFromCr[255], 178);
  EXPECT_EQ(t.BlueFromCb[0], -227);
  EXPECT_EQ(t.BlueFromCb[255], 225);
  EXPECT_EQ(t.RedFromCr[128], 0);
}

struct WriteCase {
  const char* name;
  TIEJpeg2000Format format;
  TIEPixelFormat pixels;
  uint8_t colorSpace;
  int32_t bitsPerSample;
  bool alpha;
  int32_t components;  // in the written file
  int32_t precision;
};

const WriteCase kWriteCases[] = {
    {"RgbFile", TIEJpeg2000Format::JP2, ie24RGB, 1, 8, false, 3, 8},
    {"RgbCodeStream", TIEJpeg2000Format::J2K, ie24RGB, 1, 8, false, 3, 8},
    {"YCbCrChoiceWritesRgb", TIEJpeg2000Format::JP2, ie24RGB, 2, 8, false, 3, 8},
    {"GreyFromColour", TIEJpeg2000Format::J2K, ie24RGB, 0, 8, false, 1, 8},
    {"FourBitGrey", TIEJpeg2000Format::JP2, ie24RGB, 0, 4, false, 1, 4},
    {"TwelveBitRgb", TIEJpeg2000Format::J2K, ie24RGB, 1, 12, false, 3, 12},
    {"BilevelAsOneBit", TIEJpeg2000Format::JP2, ie1g, 1, 8, false, 1, 1},
    {"AlphaAsFourthComponent", TIEJpeg2000Format::JP2, ie24RGB, 1, 8, true, 4, 8},
    {"GreyImageThroughColour", TIEJpeg2000Format::J2K, ie8g, 1, 8, false, 3, 8},
};

class Jpeg2000WriteTest : public Jpeg2000Test, public ::testing::WithParamInterface<WriteCase> {};

// What the writer makes losslessly decodes in opj_decompress to the samples the writer was
// to store: Trunc(byte / 255 x maximum), grey levels by the grey weights, bits of 1-bit images.
TEST_P(Jpeg2000WriteTest, DecodesInTheOutsideDecoder) {
  KESTRAVA_NEED_OPJ();
  const WriteCase& c = GetParam();
  constexpr int32_t w = 45, h = 30;
  auto picture = Picture(w, h, 0);
  TIEBitmap image;
  image.Assign(picture.get());
  if (c.pixels != ie24RGB) {
    ASSERT_TRUE(image.ConvertToPixelFormat(c.pixels));
  }
  if (c.alpha)
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) image.SetAlpha(x, y, static_cast<uint8_t>(x * 5 + y));
  TIOParamsVals params;
  params.J2000_ColorSpace = c.colorSpace;
  params.BitsPerSample = c.bitsPerSample;
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  TMemoryStream out;
  WriteJpeg2000(out, image, params, c.format, progress);
  ASSERT_FALSE(aborted);
  const Bytes file = StreamBytes(out);
  const std::string ext = c.format == TIEJpeg2000Format::JP2 ? "jp2" : "j2k";
  const Planes got = Decompress(file, ext, w, h, c.components, c.precision);
  ASSERT_EQ(got.samples.size(), static_cast<size_t>(c.components));
  const double maximum = (1 << c.precision) - 1;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      const TIERGBTriple px = image.GetPixelAsRGB(x, y);
      const auto scale = [&](int v) { return static_cast<int32_t>(std::trunc(v / 255.0 * maximum)); };
      std::vector<int32_t> want;
      if (c.pixels == ie1g) want = {Bit(image, x, y)};
      else if (c.components == 1) want = {scale(IEGray8(px))};
      else want = {scale(px.r), scale(px.g), scale(px.b)};
      if (c.alpha) want.push_back(scale(image.GetAlphaChannel()->GetScanline(y)[x]));
      for (size_t k = 0; k < want.size(); ++k)
        ASSERT_EQ(got.samples[k][i], want[k]) << "pixel (" << x << ", " << y << ") component " << k;
    }
  if (c.pixels == ie1g) {
    EXPECT_EQ(params.J2000_ColorSpace, 0);
  }
  // And the reader takes it back.
  ReadResult r;
  Read(file, r);
  EXPECT_FALSE(r.aborted);
  EXPECT_EQ(r.image.GetWidth(), w);
}

INSTANTIATE_TEST_SUITE_P(Layouts, Jpeg2000WriteTest, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A rate below 1 is the coded size over the samples' size; the outside decoder and the reader
// agree on every pixel of the lossy result, which stays near the picture. Resolution-first
// progression is what the code stream's header says.
TEST_F(Jpeg2000Test, RateAndProgressionReachTheCoder) {
  KESTRAVA_NEED_OPJ();
  constexpr int32_t w = 128, h = 96;
  auto picture = Picture(w, h, 0);
  TIOParamsVals params;
  params.J2000_Rate = 0.1;
  params.J2000_Progression = 1;
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  TMemoryStream out;
  WriteJpeg2000(out, *picture, params, TIEJpeg2000Format::J2K, progress);
  ASSERT_FALSE(aborted);
  const Bytes file = StreamBytes(out);
  EXPECT_LE(file.size(), static_cast<size_t>(w * h * 3 * 0.1 * 1.05));
  EXPECT_NE(Dump(file, "j2k").find("prg=0x1"), std::string::npos);
  const Planes outside = Decompress(file, "j2k", w, h, 3, 8);
  ReadResult r;
  Read(file, r);
  ASSERT_FALSE(r.aborted);
  EXPECT_TRUE(SameAsPlanes(r.image, outside));
  double error = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const TIERGBTriple a = picture->GetPixelAsRGB(x, y), b = r.image.GetPixelAsRGB(x, y);
      error += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
    }
  EXPECT_LT(error / (w * h * 3), 4.0);
}

TEST_F(Jpeg2000Test, ParametersOnlyLeavesTheImage) {
  KESTRAVA_NEED_OPJ();
  const Bytes file = Compress(Drawn(31, 17, 1, 12), "jp2", {"-n", "2"});
  ReadResult r;
  Read(file, r, true);
  ASSERT_FALSE(r.aborted);
  EXPECT_TRUE(r.image.IsEmpty());
  EXPECT_EQ(r.params.Width, 31);
  EXPECT_EQ(r.params.Height, 17);
  EXPECT_EQ(r.params.BitsPerSample, 12);
  EXPECT_EQ(r.params.SamplesPerPixel, 1);
}

// The component operations name the file type; the extensions choose the container on save,
// and the detector tells the two apart again.
TEST_F(Jpeg2000Test, LoadAndSaveThroughTheComponent) {
  KESTRAVA_NEED_OPJ();
  auto picture = Picture(24, 16, 0);
  for (const char* ext : {"jp2", "j2k"}) {
    SCOPED_TRACE(ext);
    const auto file = dir_ / (std::string("saved.") + ext);
    TVavodIvIO io(*picture);
    io.SaveToFile(file.string());
    ASSERT_FALSE(io.Aborting);
    const TIOFileType type = std::string(ext) == "jp2" ? ioJP2 : ioJ2K;
    EXPECT_EQ(IEFindFileFormat(file.string(), false), type);
    TVavodIvIO back;
    back.LoadFromFile(file.string());
    ASSERT_FALSE(back.Aborting);
    EXPECT_EQ(back.Params().FileType, type);
    EXPECT_TRUE(SamePixelsAs(*back.GetIEBitmap(), AsDecoded(*picture)));
    TVavodIvIO named;
    named.LoadFromFileJP2(file.string());
    ASSERT_FALSE(named.Aborting);
    EXPECT_EQ(named.Params().FileType, ioJP2);
  }
}

// Offsets of a code stream's SIZ segment (after the SOC marker).
constexpr size_t kXsiz = 8, kYsiz = 12, kXTsiz = 24, kYTsiz = 28, kCsiz = 40;

void PutBe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Damaged data and forged sizes set the abort flag and never make the reader allocate more
// than a little: the sizes are checked before OpenJPEG sees them.
TEST_F(Jpeg2000Test, BadInputSetsTheAbortFlag) {
  KESTRAVA_NEED_OPJ();
  const Bytes j2k = Compress(Drawn(64, 64, 3, 8), "j2k", {});
  const Bytes jp2 = Compress(Drawn(64, 64, 3, 8), "jp2", {});
  ASSERT_FALSE(j2k.empty());
  ASSERT_FALSE(jp2.empty());
  const size_t siz = std::string(jp2.begin(), jp2.end()).find("jp2c") + 4;
  struct Case {
    const char* name;
    Bytes bytes;
  };
  std::vector<Case> cases;
  for (size_t keep : {size_t{4}, size_t{20}, size_t{60}, j2k.size() / 2, j2k.size() - 3})
    cases.push_back({"code stream cut", Bytes(j2k.begin(), j2k.begin() + static_cast<std::ptrdiff_t>(keep))});
  for (size_t keep : {size_t{12}, size_t{40}, siz + 30, jp2.size() / 2, jp2.size() - 3})
    cases.push_back({"file cut", Bytes(jp2.begin(), jp2.begin() + static_cast<std::ptrdiff_t>(keep))});
  Bytes huge = j2k;
  PutBe32(huge, kXsiz, 0x7FFFFFF0);
  PutBe32(huge, kYsiz, 0x7FFFFFF0);
  cases.push_back({"absurd size", huge});
  Bytes huge2 = jp2;
  PutBe32(huge2, siz + kXsiz, 200000);
  PutBe32(huge2, siz + kYsiz, 200000);
  cases.push_back({"absurd size in a file", huge2});
  // The code stream declaring other sizes of the picture and its tiles.
  const auto resized = [&j2k](uint32_t width, uint32_t height, uint32_t tileWidth, uint32_t tileHeight) {
    Bytes b = j2k;
    PutBe32(b, kXsiz, width);
    PutBe32(b, kYsiz, height);
    PutBe32(b, kXTsiz, tileWidth);
    PutBe32(b, kYTsiz, tileHeight);
    return b;
  };
  cases.push_back({"a tile per sample", resized(4000, 4000, 1, 1)});
  // Two tiles, each of which OpenJPEG would decode whole, needing more than the limit.
  cases.push_back({"tiles beyond the limit", resized(8000, 8000, 8000, 4000)});
  Bytes comps = j2k;
  comps[kCsiz] = 0x40;  // 16387 components, more than the segment holds
  cases.push_back({"component count", comps});
  Bytes box = jp2;
  PutBe32(box, 12, 3);  // the second box's length is shorter than its header
  cases.push_back({"box length", box});
  cases.push_back({"no signature", Bytes(40, 0x55)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadResult r;
    if (HeapPeak::Available()) {
      HeapPeak peak;
      Read(c.bytes, r);
      EXPECT_LT(peak.Peak(), int64_t{64} << 20);
    } else {
      Read(c.bytes, r);
    }
    EXPECT_TRUE(r.aborted);
  }
}

// OpenJPEG's buffers for a band are asked of the load budget with the page before the decode
// allocates them. On a machine of 512 MB a code stream of a few dozen bytes declaring a flat
// grey picture of 8000 x 8000 decodes, its page on the temporary disk, holding a few bands'
// worth of memory (decoded whole, OpenJPEG held 512 MB); on a machine of 320 MB even that is
// more than the memory can spare, and the picture is refused with nothing allocated.
TEST_F(Jpeg2000Test, TheDecodersBuffersAreAskedOfTheLoadBudget) {
  for (const int64_t machine : {int64_t{512} << 20, int64_t{320} << 20}) {
    SCOPED_TRACE(machine >> 20);
    const kestrava::test::ScopedValue<int64_t> reported(IEReportedMemory, machine);
    const bool refused = machine < (int64_t{512} << 20);
    ReadResult r;
    int64_t peak = 0;
    {
      const bool measured = HeapPeak::Available();
      std::optional<HeapPeak> meter;
      if (measured) meter.emplace();
      Read(bomb::Jpeg2000Flat(8000, 1), r);
      if (measured) peak = meter->Peak();
    }
    EXPECT_EQ(r.aborted, refused);
    if (refused) {
      EXPECT_LT(peak, int64_t{16} << 20);
      EXPECT_TRUE(r.image.IsEmpty());
    } else {
      ASSERT_EQ(r.image.GetWidth(), 8000);
      EXPECT_EQ(r.image.GetLocation(), ieFile);
      EXPECT_EQ(r.image.GetPixelAsRGB(7999, 4000).r, 128);
      EXPECT_LT(peak, int64_t{200} << 20);
    }
  }
}

// The coder's failures reach the caller: a stream that takes no bytes, and an empty image.
TEST_F(Jpeg2000Test, WriterFailuresSetTheAbortFlag) {
  class TFullStream final : public TMemoryStream {
   public:
    int64_t Write(const void*, int64_t) override { return 0; }
  };
  auto picture = Picture(32, 32, 0);
  TIOParamsVals params;
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  TFullStream full;
  WriteJpeg2000(full, *picture, params, TIEJpeg2000Format::JP2, progress);
  EXPECT_TRUE(aborted);
  aborted = false;
  TIEBitmap empty;
  TMemoryStream out;
  WriteJpeg2000(out, empty, params, TIEJpeg2000Format::J2K, progress);
  EXPECT_TRUE(aborted);
  EXPECT_EQ(out.Size(), 0);
}

}  // namespace
}  // namespace kestrava::test
