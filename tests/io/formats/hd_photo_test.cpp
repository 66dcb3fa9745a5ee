// Tests of the HD Photo reader and writer. The outside oracles are jxrlib's own tools:
// JxrEncApp codes the PGM and PPM pictures the test writes (8 and 16 bits a sample) and
// JxrDecApp decodes what the writer made back to PGM or PPM; pictures coded without loss must
// come back sample for sample, lossy ones as the outside decoder shows them.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "io/formats/format_bytes.h"
#include "io/formats/format_codecs.h"
#include "io/formats/hd_photo.h"
#include "io/iodetect.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "tests/io/formats/image_oracle.h"
#include "tests/io/io_test_support.h"

// jxrlib's header defines min and max as macros: it comes last, and they go.
#include <JXRGlue.h>
#undef min
#undef max

namespace kestrava::test {
namespace {

using namespace oracle;

#define KESTRAVA_NEED_JXR() \
  if (!HaveTools({"JxrEncApp", "JxrDecApp"})) GTEST_SKIP() << "JxrEncApp and JxrDecApp are not installed"

// A binary PGM or PPM of 8 or 16 bits a sample: channels 1 or 3, samples row by row. jxrlib's
// tools read and write 16-bit samples low byte first.
struct Pnm {
  int32_t width = 0, height = 0, channels = 0, maxval = 0;
  std::vector<int32_t> samples;
};

Bytes EncodePnm(const Pnm& p) {
  const std::string head = std::string(p.channels == 1 ? "P5" : "P6") + "\n" + std::to_string(p.width) + " " +
                           std::to_string(p.height) + "\n" + std::to_string(p.maxval) + "\n";
  Bytes out(head.begin(), head.end());
  for (int32_t v : p.samples) {
    out.push_back(static_cast<uint8_t>(v));
    if (p.maxval > 255) out.push_back(static_cast<uint8_t>(v >> 8));
  }
  return out;
}

Pnm DecodePnm(const Bytes& bytes) {
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::string magic;
  Pnm p;
  in >> magic >> p.width >> p.height >> p.maxval;
  p.channels = magic == "P5" ? 1 : 3;
  size_t at = static_cast<size_t>(in.tellg()) + 1;
  const size_t step = p.maxval > 255 ? 2 : 1;
  // JxrDecApp labels its 16-bit grey output "P6": the sample count tells.
  if (p.channels == 3 && bytes.size() == at + static_cast<size_t>(p.width) * p.height * step) p.channels = 1;
  const size_t n = static_cast<size_t>(p.width) * p.height * p.channels;
  if ((magic != "P5" && magic != "P6") || bytes.size() < at + n * step) return {};
  for (size_t i = 0; i < n; ++i, at += step) p.samples.push_back(step == 2 ? bytes[at + 1] << 8 | bytes[at] : bytes[at]);
  return p;
}

Pnm Drawn(int32_t w, int32_t h, int32_t channels, int32_t maxval) {
  Pnm p{w, h, channels, maxval, {}};
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int32_t c = 0; c < channels; ++c) p.samples.push_back((x * 1531 + y * 887 + c * 7001) % (maxval + 1));
  return p;
}

// The pixels of a black-and-white image, one byte each: 0 black, 255 white.
Bytes UnpackedBytes(TIEBitmap& image) {
  Bytes out;
  for (int32_t y = 0; y < image.GetHeight(); ++y)
    for (int32_t x = 0; x < image.GetWidth(); ++x) out.push_back(image.GetPixelAsRGB(x, y).r);
  return out;
}

// The black-and-white picture coded without loss by jxrlib's own encoder into the file, with
// the coder's flag that a set bit is black (and so with the picture's bits inverted).
bool CodedWithSetBitBlack(TIEBitmap& picture, const std::filesystem::path& file) {
  const int32_t width = picture.GetWidth(), height = picture.GetHeight();
  const U32 stride = static_cast<U32>((width + 31) / 32 * 4);
  std::vector<U8> rows(static_cast<size_t>(stride) * height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t i = 0; i < (width + 7) / 8; ++i) rows[static_cast<size_t>(y) * stride + i] = static_cast<U8>(~picture.GetScanline(y)[i]);
  PKFactory* factory = nullptr;
  PKImageEncode* encoder = nullptr;
  WMPStream* stream = nullptr;
  if (Failed(PKCreateFactory(&factory, PK_SDK_VERSION))) return false;
  bool ok = !Failed(factory->CreateStreamFromFilename(&stream, file.c_str(), "wb")) &&
            !Failed(PKCodecFactory_CreateCodec(&IID_PKImageWmpEncode, reinterpret_cast<void**>(&encoder)));
  if (ok) {
    CWMIStrCodecParam s{};
    s.uiDefaultQPIndex = 1;
    s.cfColorFormat = Y_ONLY;
    s.bdBitDepth = BD_LONG;
    s.olOverlap = OL_ONE;
    s.bfBitstreamFormat = FREQUENCY;
    s.sbSubband = SB_ALL;
    s.bBlackWhite = TRUE;
    ok = !Failed(encoder->Initialize(encoder, stream, &s, sizeof s)) &&
         !Failed(encoder->SetPixelFormat(encoder, GUID_PKPixelFormatBlackWhite)) &&
         !Failed(encoder->SetSize(encoder, width, height)) && !Failed(encoder->SetResolution(encoder, 96, 96)) &&
         !Failed(encoder->WritePixels(encoder, static_cast<U32>(height), rows.data(), stride));
  }
  if (encoder != nullptr) encoder->Release(&encoder);  // closes the stream
  else if (stream != nullptr) stream->Close(&stream);
  factory->Release(&factory);
  return ok;
}

class HdPhotoTest : public IOUnitTest {
 protected:
  void SetUp() override {
    IOUnitTest::SetUp();
    IEInstallFormatCodecs();
  }

  Bytes Encode(const Pnm& p, std::vector<std::string> options = {}) {
    const auto in = dir_ / (p.channels == 1 ? "in.pgm" : "in.ppm");
    const auto out = dir_ / "made.jxr";
    WriteFileBytes(in, EncodePnm(p));
    std::filesystem::remove(out);
    std::vector<std::string> argv = {"JxrEncApp", "-i", in.string(), "-o", out.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    if (RunTool(argv) != 0) return {};
    return ReadFileBytes(out);
  }

  Pnm Decode(const Bytes& file, const std::string& ext) {
    const auto in = dir_ / "check.jxr";
    const auto out = dir_ / ("check." + ext);
    WriteFileBytes(in, file);
    std::filesystem::remove(out);
    if (RunTool({"JxrDecApp", "-i", in.string(), "-o", out.string()}) != 0) return {};
    return DecodePnm(ReadFileBytes(out));
  }

  TempDir dir_;
};

struct ReadResult {
  bool aborted = false;
  TIEBitmap image;
  TIOParamsVals params;
};

void Read(const Bytes& bytes, ReadResult& r, bool native = false, bool paramsOnly = false) {
  TMemoryStream stream;
  FillStream(stream, bytes);
  TIEProgressInfo progress;
  progress.Aborting = &r.aborted;
  r.params.IsNativePixelFormat = native;
  ReadHdPhoto(stream, r.image, r.params, paramsOnly, progress);
}

// The file the writer makes of the image with the parameters; empty when it set the abort
// flag. The writer leaves the stream at the end of the file.
Bytes Written(TIEBitmap& image, TIOParamsVals& params) {
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  TMemoryStream out;
  WriteHdPhoto(out, image, params, progress);
  EXPECT_EQ(out.Position(), out.Size());
  return aborted ? Bytes{} : StreamBytes(out);
}

// Sample c of pixel (x, y) of the image in the picture's terms: grey or R, G, B, at the
// picture's depth when the image keeps it, else its top eight bits.
int32_t SampleOf(TIEBitmap& image, int32_t x, int32_t y, int32_t c) {
  switch (image.GetPixelFormat()) {
    case ie8g: return image.GetPixel_ie8(x, y);
    case ie16g: return image.GetPixel_ie16g(x, y);
    case ieRGB48: {
      TIERGB48 px;
      image.GetPixel_ieRGB48(x, y, px);
      return c == 0 ? px.r : c == 1 ? px.g : px.b;
    }
    default: {
      const TIERGBTriple px = image.GetPixelAsRGB(x, y);
      return c == 0 ? px.r : c == 1 ? px.g : px.b;
    }
  }
}

::testing::AssertionResult SameAsPnm(TIEBitmap& image, const Pnm& p, int tolerance = 0) {
  if (p.samples.empty()) return ::testing::AssertionFailure() << "no reference";
  if (image.GetWidth() != p.width || image.GetHeight() != p.height)
    return ::testing::AssertionFailure() << "size " << image.GetWidth() << "x" << image.GetHeight();
  const TIEPixelFormat f = image.GetPixelFormat();
  const bool keepsDepth = f == ie16g || f == ieRGB48 || p.maxval == 255;
  const int32_t channels = f == ie8g || f == ie16g ? 1 : 3;
  for (int32_t y = 0; y < p.height; ++y)
    for (int32_t x = 0; x < p.width; ++x)
      for (int32_t c = 0; c < channels; ++c) {
        int32_t want = p.samples[(static_cast<size_t>(y) * p.width + x) * p.channels + (p.channels == 1 ? 0 : c)];
        if (!keepsDepth) want >>= 8;
        const int32_t got = SampleOf(image, x, y, c);
        if (std::abs(got - want) > tolerance)
          return ::testing::AssertionFailure() << "(" << x << ", " << y << ") channel " << c << ": " << got << ", expected " << want;
      }
  return ::testing::AssertionSuccess();
}

struct MadeCase {
  const char* name;
  int32_t channels, maxval;
  bool native;
  TIEPixelFormat format;
  int32_t bitsPerSample, samplesPerPixel;
};

const MadeCase kMadeCases[] = {
    {"RgbAsColour", 3, 255, false, ie24RGB, 8, 3},
    {"GreyAsColourByDefault", 1, 255, false, ie24RGB, 8, 3},
    {"GreyKeptWhenNative", 1, 255, true, ie8g, 8, 1},
    {"SixteenBitGreyTopBits", 1, 65535, false, ie24RGB, 8, 3},
    {"SixteenBitGreyKeptWhenNative", 1, 65535, true, ie16g, 16, 1},
    {"SixteenBitRgbTopBits", 3, 65535, false, ie24RGB, 8, 3},
    {"SixteenBitRgbKeptWhenNative", 3, 65535, true, ieRGB48, 16, 3},
};

class HdPhotoMadeTest : public HdPhotoTest, public ::testing::WithParamInterface<MadeCase> {};

// Files JxrEncApp made without loss read back as the pictures they were made from.
TEST_P(HdPhotoMadeTest, ReadsTheOutsideCodersFiles) {
  KESTRAVA_NEED_JXR();
  const MadeCase& c = GetParam();
  const Pnm picture = Drawn(37, 21, c.channels, c.maxval);
  const Bytes file = Encode(picture);
  ASSERT_FALSE(file.empty());
  ReadResult r;
  Read(file, r, c.native);
  ASSERT_FALSE(r.aborted);
  EXPECT_EQ(r.image.GetPixelFormat(), c.format);
  EXPECT_EQ(r.params.BitsPerSample, c.bitsPerSample);
  EXPECT_EQ(r.params.SamplesPerPixel, c.samplesPerPixel);
  EXPECT_EQ(r.params.ImageCount, 1);
  EXPECT_TRUE(SameAsPnm(r.image, picture));
}

INSTANTIATE_TEST_SUITE_P(Files, HdPhotoMadeTest, ::testing::ValuesIn(kMadeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Black-and-white files: those JxrEncApp codes from 1-bit TIFFs of both polarities read as the
// pictures they were made from, and what the writer codes from a black-and-white image
// JxrDecApp decodes to the same picture (our own round trip agreed with itself while both
// sides had black and white the wrong way round).
TEST_F(HdPhotoTest, BlackAndWhiteAgreesWithTheOutsideCoders) {
  KESTRAVA_NEED_JXR();
  KESTRAVA_NEED_TOOL("convert");
  constexpr int32_t w = 37, h = 21;
  TIEBitmap picture(w, h, ie1g);
  picture.Fill(0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      if ((x / 3 + y / 2) % 3 == 0 || x == y) picture.GetScanline(y)[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  // The picture as a PBM (1 is black), and its pixels one byte each (0 black, 255 white).
  std::string pbm = "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
  for (int32_t y = 0; y < h; ++y)
    for (int32_t i = 0; i < (w + 7) / 8; ++i) pbm.push_back(static_cast<char>(~picture.GetScanline(y)[i]));
  const Bytes grey = UnpackedBytes(picture);
  WriteFileBytes(dir_ / "picture.pbm", std::vector<unsigned char>(pbm.begin(), pbm.end()));
  for (const char* polarity : {"min-is-black", "min-is-white"}) {
    SCOPED_TRACE(polarity);
    const auto tif = dir_ / "picture.tif", jxr = dir_ / "picture.jxr";
    std::filesystem::remove(jxr);
    ASSERT_TRUE(Convert({(dir_ / "picture.pbm").string(), "-define", std::string("quantum:polarity=") + polarity,
                         "-compress", "none", tif.string()}));
    ASSERT_EQ(RunTool({"JxrEncApp", "-i", tif.string(), "-o", jxr.string(), "-c", "1"}), 0);
    ReadResult r;
    Read(ReadFileBytes(jxr), r);
    ASSERT_FALSE(r.aborted);
    ASSERT_EQ(r.image.GetPixelFormat(), ie1g);
    EXPECT_EQ(UnpackedBytes(r.image), grey);
  }
  // Written at the default quality: black and white is coded without loss whatever it asks.
  TIOParamsVals params;
  const Bytes file = Written(picture, params);
  ASSERT_FALSE(file.empty());
  const auto written = dir_ / "written.jxr", decoded = dir_ / "decoded.tif";
  WriteFileBytes(written, std::vector<unsigned char>(file.begin(), file.end()));
  ASSERT_EQ(RunTool({"JxrDecApp", "-i", written.string(), "-o", decoded.string()}), 0);
  std::string outside;
  ASSERT_EQ(RunTool({"convert", decoded.string(), "-depth", "8", "gray:-"}, &outside), 0);
  EXPECT_EQ(Bytes(outside.begin(), outside.end()), grey);
  ReadResult back;
  Read(file, back);
  ASSERT_FALSE(back.aborted);
  EXPECT_EQ(UnpackedBytes(back.image), grey);

  // A file whose flag marks a set bit as black (coded here by jxrlib from the picture's rows
  // inverted) reads as JxrDecApp shows it: the picture.
  const auto flagged = dir_ / "flagged.jxr", flaggedOut = dir_ / "flagged.tif";
  ASSERT_TRUE(CodedWithSetBitBlack(picture, flagged));
  ASSERT_EQ(RunTool({"JxrDecApp", "-i", flagged.string(), "-o", flaggedOut.string()}), 0);
  ASSERT_EQ(RunTool({"convert", flaggedOut.string(), "-depth", "8", "gray:-"}, &outside), 0);
  ASSERT_EQ(Bytes(outside.begin(), outside.end()), grey);
  ReadResult marked;
  Read(ReadFileBytes(flagged), marked);
  ASSERT_FALSE(marked.aborted);
  EXPECT_EQ(UnpackedBytes(marked.image), grey);
}

// JxrDecApp's TIFF of a high-range or packed picture as 8-bit RGB, the way the reader turns such
// pictures into 24-bit colour: floating and fixed-point samples are linear light, coded to sRGB;
// packed levels are scaled to 8 bits. (JxrDecApp labels the TIFF of a padded 128-bit picture
// with three samples a pixel but writes four: the strip's length tells.)
constexpr char kJxrTiffAs24Bit[] = R"(
import sys, struct
data = open(sys.argv[1], 'rb').read()
ifd = struct.unpack_from('<I', data, 4)[0]
tags = {}
for i in range(struct.unpack_from('<H', data, ifd)[0]):
    tag, kind, count, value = struct.unpack_from('<HHII', data, ifd + 2 + 12 * i)
    code = 'H' if kind == 3 else 'I'
    at = ifd + 10 + 12 * i if count * struct.calcsize(code) <= 4 else value
    tags[tag] = struct.unpack_from('<%d%s' % (count, code), data, at)
w, h, bits, spp, form = tags[256][0], tags[257][0], tags[258][0], tags[277][0], tags.get(339, [1])[0]
strip = b''.join(data[o:o + n] for o, n in zip(tags[273], tags[279]))
row = len(strip) // h
stored = row * 8 // (w * bits)
def level(v):
    if not v > 0: return 0
    if v >= 1: return 255
    return round((12.92 * v if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055) * 255)
out = bytearray()
for y in range(h):
    line = strip[y * row:(y + 1) * row]
    if form == 1:
        whole = int.from_bytes(line, 'big')
        count = len(line) * 8 // bits
        samples = [(whole >> (len(line) * 8 - bits * (k + 1))) & ((1 << bits) - 1) for k in range(count)]
        values = [(v * 255 + ((1 << bits) - 1) // 2) // ((1 << bits) - 1) for v in samples]
    else:
        code = {(32, 3): 'f', (16, 3): 'e', (32, 2): 'i', (16, 2): 'h'}[(bits, form)]
        scale = {'i': 2.0 ** 24, 'h': 2.0 ** 13}.get(code, 1.0)
        values = [level(v / scale) for v in struct.unpack('<%d%s' % (w * stored, code), line[:w * stored * bits // 8])]
    for x in range(w):
        out += bytes(values[x * stored + c] for c in range(3))
sys.stdout.buffer.write(b'%d %d\n' % (w, h) + bytes(out))
)";

struct HighRangeCase {
  const char* name;
  const char* format;  // JxrEncApp's -c
  const char* source;  // the picture's TIFF: float RGB, float RGBA, 8-bit or 16-bit RGB
  // JxrDecApp's output: the picture's own format, or (packed formats, whose own TIFF it labels
  // wrongly) 24-bit RGB, which it makes by shifting 5-bit levels where the reader scales them
  // to the full range (31 is 248 there, 255 here).
  bool as24Bit;
  int tolerance;
};

const HighRangeCase kHighRangeCases[] = {
    {"Float128Rgb", "15", "float", false, 1},  {"Float128Rgba", "28", "floatalpha", false, 1},
    {"Half48Rgb", "12", "float", false, 1},    {"Fixed48Rgb", "11", "float", false, 1},
    {"Fixed96Rgb", "14", "float", false, 1},   {"Packed555", "29", "eight", true, 7},
    {"Packed565", "30", "eight", true, 7},     {"Packed101010", "31", "sixteen", true, 1},
};

class HdPhotoHighRangeTest : public HdPhotoTest, public ::testing::WithParamInterface<HighRangeCase> {};

// Pictures in floating-point, fixed-point and packed formats (JxrEncApp's, from TIFFs of
// ImageMagick) open as 24-bit colour, with or without the native formats, as JxrDecApp decodes
// them; they were refused.
TEST_P(HdPhotoHighRangeTest, OpenAs24BitColourAsTheOutsideDecoderShowsThem) {
  KESTRAVA_NEED_JXR();
  KESTRAVA_NEED_TOOL("convert");
  KESTRAVA_NEED_PILLOW();
  const HighRangeCase& c = GetParam();
  const std::string kind = c.source;
  const auto tif = dir_ / "source.tif", jxr = dir_ / "coded.jxr", decoded = dir_ / "decoded.tif";
  std::vector<std::string> draw = {"-size", "40x24", "gradient:red-blue", "-fill", "yellow", "-draw", "rectangle 3,2 9,6",
                                   "-fill", "gray(30%)", "-draw", "rectangle 20,10 30,20"};
  if (kind == "floatalpha") draw.insert(draw.end(), {"-alpha", "set"});
  else draw.insert(draw.end(), {"-alpha", "off"});
  if (kind == "float" || kind == "floatalpha") draw.insert(draw.end(), {"-define", "quantum:format=floating-point", "-depth", "32"});
  else draw.insert(draw.end(), {"-depth", kind == "eight" ? "8" : "16"});
  draw.push_back(tif.string());
  // (ImageMagick complains of a tag it writes into floating-point TIFFs, and writes them.)
  Convert(draw);
  ASSERT_TRUE(std::filesystem::exists(tif));
  ASSERT_EQ(RunTool({"JxrEncApp", "-i", tif.string(), "-o", jxr.string(), "-c", c.format}), 0);
  std::vector<std::string> decode = {"JxrDecApp", "-i", jxr.string(), "-o", decoded.string()};
  if (c.as24Bit) decode.insert(decode.end(), {"-c", "9"});
  ASSERT_EQ(RunTool(decode), 0);
  std::string out;
  ASSERT_EQ(RunTool({kPython, "-c", kJxrTiffAs24Bit, decoded.string()}, &out), 0);
  const Decoded outside = ParseDecoded(out, 3);
  ASSERT_TRUE(outside.ok());
  for (const bool native : {false, true}) {
    SCOPED_TRACE(native ? "native" : "plain");
    ReadResult r;
    Read(ReadFileBytes(jxr), r, native);
    ASSERT_FALSE(r.aborted);
    EXPECT_EQ(r.image.GetPixelFormat(), ie24RGB);
    EXPECT_EQ(r.params.BitsPerSample, 8);
    EXPECT_EQ(r.params.SamplesPerPixel, 3);
    EXPECT_TRUE(SamePixelsAs(r.image, outside, c.tolerance));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, HdPhotoHighRangeTest, ::testing::ValuesIn(kHighRangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Asked for the thumbnail in place of the image, the reader gives the frame at a sixteenth of
// its size, as JxrDecApp's reduced-resolution decode (-T 4) shows it.
TEST_F(HdPhotoTest, TheThumbnailIsTheFrameAtASixteenth) {
  KESTRAVA_NEED_JXR();
  KESTRAVA_NEED_PILLOW();
  const Bytes file = Encode(Drawn(160, 96, 3, 255));
  ASSERT_FALSE(file.empty());
  const auto jxr = dir_ / "big.jxr", small = dir_ / "small.bmp";
  WriteFileBytes(jxr, file);
  ASSERT_EQ(RunTool({"JxrDecApp", "-i", jxr.string(), "-o", small.string(), "-T", "4"}), 0);
  ReadResult r;
  r.params.SetLoadExifThumbnail(true);
  Read(file, r);
  ASSERT_FALSE(r.aborted);
  EXPECT_EQ(r.params.Width, 10);
  EXPECT_EQ(r.params.Height, 6);
  EXPECT_EQ(r.params.StoredWidth, 160);
  EXPECT_EQ(r.params.StoredHeight, 96);
  EXPECT_TRUE(SamePixelsAs(r.image, PillowDecode(small)));
  ReadResult whole;
  Read(file, whole);
  EXPECT_EQ(whole.image.GetWidth(), 160);
}

// A lossy file reads as the outside decoder shows it.
TEST_F(HdPhotoTest, LossyFileReadsAsTheOutsideDecoder) {
  KESTRAVA_NEED_JXR();
  const Bytes file = Encode(Drawn(64, 40, 3, 255), {"-q", "0.4"});
  ASSERT_FALSE(file.empty());
  ReadResult r;
  Read(file, r);
  ASSERT_FALSE(r.aborted);
  EXPECT_TRUE(SameAsPnm(r.image, Decode(file, "ppm")));
}

struct WriteCase {
  const char* name;
  TIEPixelFormat format;
  const char* ext;  // of the outside decode
};

const WriteCase kWriteCases[] = {
    {"Colour", ie24RGB, "ppm"},
    {"Grey", ie8g, "pgm"},
    {"SixteenBitGrey", ie16g, "pgm"},
    {"SixteenBitColour", ieRGB48, "ppm"},
    {"PaletteAsColour", ie8p, "ppm"},
};

class HdPhotoWriteTest : public HdPhotoTest, public ::testing::WithParamInterface<WriteCase> {};

// What the writer codes without loss, JxrDecApp decodes to the same samples; and the reader
// takes it back in the same format when the native format is asked for.
TEST_P(HdPhotoWriteTest, DecodesInTheOutsideDecoder) {
  KESTRAVA_NEED_JXR();
  const WriteCase& c = GetParam();
  const Pnm picture = Drawn(41, 27, 3, 255);
  TIEBitmap image(41, 27, ie24RGB);
  for (int32_t y = 0; y < 27; ++y)
    for (int32_t x = 0; x < 41; ++x) {
      const int32_t* s = &picture.samples[(static_cast<size_t>(y) * 41 + x) * 3];
      image.SetPixel24(x, y, static_cast<uint32_t>(s[2] | s[1] << 8 | s[0] << 16));
    }
  if (c.format != ie24RGB) {
    ASSERT_TRUE(image.ConvertToPixelFormat(c.format));
  }
  TIOParamsVals params;
  params.HDP_Lossless = true;
  const Bytes file = Written(image, params);
  ASSERT_FALSE(file.empty());
  const Pnm outside = Decode(file, c.ext);
  ASSERT_FALSE(outside.samples.empty());
  ASSERT_EQ(outside.width, 41);
  for (int32_t y = 0; y < 27; ++y)
    for (int32_t x = 0; x < 41; ++x)
      for (int32_t k = 0; k < outside.channels; ++k) {
        int32_t want = SampleOf(image, x, y, c.format == ie8g || c.format == ie16g ? 0 : k);
        if (c.format == ie8p) want = SampleOf(image, x, y, k);
        const int32_t got = outside.samples[(static_cast<size_t>(y) * 41 + x) * outside.channels + k];
        ASSERT_EQ(got, want) << x << ", " << y << " channel " << k;
      }
  ReadResult r;
  Read(file, r, true);
  ASSERT_FALSE(r.aborted);
  EXPECT_EQ(r.image.GetPixelFormat(), c.format == ie8p ? ie24RGB : c.format);
}

INSTANTIATE_TEST_SUITE_P(Layouts, HdPhotoWriteTest, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A lower quality makes a smaller file that the outside decoder and the reader agree on, and
// that stays near the picture.
TEST_F(HdPhotoTest, QualityReachesTheCoder) {
  KESTRAVA_NEED_JXR();
  TIEBitmap image(96, 64, ie24RGB);
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 96; ++x) image.SetPixel24(x, y, static_cast<uint32_t>(x * 2 | (y * 3) << 8 | ((x + y) % 256) << 16));
  std::vector<size_t> sizes;
  for (double quality : {1.0, 0.9, 0.5}) {
    TIOParamsVals params;
    params.HDP_ImageQuality = quality;
    const Bytes file = Written(image, params);
    ASSERT_FALSE(file.empty());
    sizes.push_back(file.size());
    ReadResult r;
    Read(file, r);
    ASSERT_FALSE(r.aborted);
    EXPECT_TRUE(SameAsPnm(r.image, Decode(file, "ppm")));
    int64_t error = 0;
    for (int32_t y = 0; y < 64; ++y)
      for (int32_t x = 0; x < 96; ++x) {
        const TIERGBTriple a = image.GetPixelAsRGB(x, y), b = r.image.GetPixelAsRGB(x, y);
        error += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
      }
    EXPECT_LT(static_cast<double>(error) / (96 * 64 * 3), quality >= 1 ? 0.001 : 6.0) << quality;
  }
  EXPECT_GT(sizes[0], sizes[1]);
  EXPECT_GT(sizes[1], sizes[2]);
}

// The component saves and loads HD Photo by its extensions and the detector finds it.
TEST_F(HdPhotoTest, LoadAndSaveThroughTheComponent) {
  KESTRAVA_NEED_JXR();
  TIEBitmap image(30, 20, ie24RGB);
  image.Fill(0x336699);
  const auto file = dir_ / "saved.wdp";
  TVavodIvIO io(image);
  io.Params().HDP_Lossless = true;
  io.SaveToFile(file.string());
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(IEFindFileFormat(file.string(), false), ioHDP);
  TVavodIvIO back;
  back.LoadFromFile(file.string());
  ASSERT_FALSE(back.Aborting);
  EXPECT_EQ(back.Params().FileType, ioHDP);
  const TIERGBTriple px = back.GetIEBitmap()->GetPixelAsRGB(5, 5);
  EXPECT_EQ(px.r, 0x99);
  EXPECT_EQ(px.g, 0x66);
  EXPECT_EQ(px.b, 0x33);
}

// The HD Photo operations of the component, file and stream forms, write files the outside
// decoder reads and load them back with the format's identifier.
TEST_F(HdPhotoTest, TheComponentsOperationsWriteAndReadHdPhoto) {
  KESTRAVA_NEED_JXR();
  TIEBitmap image(26, 14, ie24RGB);
  for (int32_t y = 0; y < 14; ++y)
    for (int32_t x = 0; x < 26; ++x) image.SetPixel24(x, y, static_cast<uint32_t>(x * 9 | (y * 17) << 8 | 0x200000));
  const std::string file = (dir_ / "named.hdp").string();
  struct Case {
    const char* name;
    std::function<void(TVavodIvIO&, TMemoryStream&)> save;
    std::function<void(TVavodIvIO&, TMemoryStream&)> load;
  };
  const Case cases[] = {
      {"file", [&](TVavodIvIO& io, TMemoryStream&) { io.SaveToFileHDP(file); },
       [&](TVavodIvIO& io, TMemoryStream&) { io.LoadFromFileHDP(file); }},
      {"stream", [](TVavodIvIO& io, TMemoryStream& s) { io.SaveToStreamHDP(s); },
       [](TVavodIvIO& io, TMemoryStream& s) { io.LoadFromStreamHDP(s); }},
      {"by identifier", [](TVavodIvIO& io, TMemoryStream& s) { io.SaveToStreamAsFormat(s, ioHDP); },
       [](TVavodIvIO& io, TMemoryStream& s) { io.LoadFromStreamAsFormat(s, ioHDP); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file);
    TMemoryStream stream;
    TVavodIvIO writer(image);
    writer.Params().HDP_Lossless = true;
    c.save(writer, stream);
    ASSERT_FALSE(writer.Aborting);
    const Bytes written = stream.Size() > 0 ? StreamBytes(stream) : ReadFileBytes(file);
    EXPECT_TRUE(SameAsPnm(image, Decode(written, "ppm")));
    stream.Seek(0, soBeginning);
    TVavodIvIO reader;
    c.load(reader, stream);
    ASSERT_FALSE(reader.Aborting);
    EXPECT_EQ(reader.Params().FileType, ioHDP);
    EXPECT_TRUE(SameAsPnm(*reader.GetIEBitmap(), Decode(written, "ppm")));
  }
}

// Files cut in their header, before their coded image and inside it, and data that is no HD
// Photo: the abort flag, never a crash. Through the component too.
TEST_F(HdPhotoTest, BadInputSetsTheAbortFlag) {
  KESTRAVA_NEED_JXR();
  for (const bool lossless : {true, false}) {
    const Bytes file = lossless ? Encode(Drawn(64, 48, 3, 255)) : Encode(Drawn(64, 48, 3, 255), {"-q", "0.5"});
    ASSERT_FALSE(file.empty());
    for (size_t keep : {size_t{8}, size_t{40}, file.size() / 2, file.size() * 9 / 10, file.size() - 1}) {
      SCOPED_TRACE(std::to_string(keep) + (lossless ? " lossless" : " lossy"));
      const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(keep));
      ReadResult r;
      Read(cut, r);
      EXPECT_TRUE(r.aborted);
      TMemoryStream stream;
      FillStream(stream, cut);
      TVavodIvIO io;
      io.LoadFromStreamHDP(stream);
      EXPECT_TRUE(io.Aborting);
    }
  }
  ReadResult garbage;
  Read(Bytes(100, 0x49), garbage);
  EXPECT_TRUE(garbage.aborted);
}

// The file with its frame declared width x height, in the container's directory and in the
// coded image's header (16-bit fields in a short header, else 32-bit).
Bytes DeclaringSize(Bytes file, uint32_t width, uint32_t height) {
  const auto le = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | file[at + i];
    return v;
  };
  const size_t directory = le(4, 4);
  for (uint32_t i = 0, n = le(directory, 2); i < n; ++i) {
    const size_t entry = directory + 2 + 12 * i;
    const uint32_t tag = le(entry, 2);
    const uint32_t value = tag == 0xBC80 ? width : tag == 0xBC81 ? height : 0;
    if (value != 0)
      for (int k = 0; k < 4; ++k) file[entry + 8 + k] = uint8_t(value >> (8 * k));
  }
  const size_t header = std::string(file.begin(), file.end()).find("WMPHOTO");
  const bool shortHeader = (file[header + 10] & 0x80) != 0;
  const int bytes = shortHeader ? 2 : 4;
  size_t at = header + 12;
  for (const uint32_t side : {width - 1, height - 1}) {
    for (int k = 0; k < bytes; ++k) file[at + k] = uint8_t(side >> (8 * (bytes - 1 - k)));
    at += bytes;
  }
  return file;
}

// A file of a few hundred bytes whose headers declare a frame of 30,000 x 30,000: its coded
// image cannot fill that many macroblocks, so it is refused before the decode buffer (900 MB)
// is allocated; the same file declaring its own size still reads.
TEST_F(HdPhotoTest, ACodedImageFarTooShortForItsDeclaredSizeIsRefused) {
  TIEBitmap image(32, 16, ie24RGB);
  image.Fill(200);
  TIOParamsVals params;
  const Bytes file = Written(image, params);
  ASSERT_FALSE(file.empty());
  ReadResult sound;
  Read(DeclaringSize(file, 32, 16), sound);
  EXPECT_FALSE(sound.aborted);
  EXPECT_EQ(sound.image.GetWidth(), 32);
  ReadResult huge;
  Read(DeclaringSize(file, 30000, 30000), huge);
  EXPECT_TRUE(huge.aborted);
  EXPECT_TRUE(huge.image.IsEmpty());
  EXPECT_EQ(huge.params.Width, 30000);
}

// The coder library ends the program on an orientation field outside its eight orientations;
// such a file is refused before the coder sees it, and a sound one still reads.
TEST_F(HdPhotoTest, AnOrientationOutsideTheEightIsRefused) {
  KESTRAVA_NEED_JXR();
  const Bytes file = Encode(Drawn(32, 16, 3, 255));
  ASSERT_GE(file.size(), size_t{8});
  const uint32_t directory = IELe32(file.data() + 4);
  ASSERT_LE(size_t{directory} + 2, file.size());
  size_t field = 0;
  for (uint16_t i = 0; i < IELe16(file.data() + directory); ++i) {
    const size_t at = directory + 2 + size_t{i} * 12;
    if (at + 12 <= file.size() && IELe16(file.data() + at) == 0xBC02) field = at;
  }
  ASSERT_NE(field, size_t{0}) << "the coder writes an orientation field";
  const struct {
    uint32_t value;
    bool refused;
  } cases[] = {{1, false}, {8, true}, {0xD5000000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    Bytes patched = file;
    IEPutLe32(patched.data() + field + 8, c.value);
    ReadResult r;
    Read(patched, r);
    EXPECT_EQ(r.aborted, c.refused);
    if (!c.refused) { EXPECT_EQ(r.image.GetWidth() * r.image.GetHeight(), 32 * 16); }
  }
}

// The descriptive, EXIF and GPS tags of the parameters go into the written file, where
// exiftool finds them and the outside decoder still decodes the picture; the reader takes them
// back into the parameters.
TEST_F(HdPhotoTest, TagsOfTheParametersAreWrittenAndReadBack) {
  KESTRAVA_NEED_JXR();
  TIEBitmap image(33, 17, ie24RGB);
  for (int32_t y = 0; y < 17; ++y)
    for (int32_t x = 0; x < 33; ++x) image.SetPixel24(x, y, static_cast<uint32_t>(x * 7 | (y * 13) << 8 | 0x400000));
  TIOParamsVals params;
  params.HDP_Lossless = true;
  params.EXIF_HasEXIFData = true;
  params.EXIF_Make = "Kestrava";
  params.EXIF_Model = "Page Scanner";
  params.EXIF_Artist = "A. Tester";
  params.EXIF_Copyright = "Free to copy";
  params.EXIF_DateTime = "2026:12:13 12:00:00";
  params.EXIF_DateTimeOriginal = "2026:12:01 08:30:00";
  params.EXIF_GPSVersionID = "2.2.0.0";
  params.EXIF_GPSLatitudeDegrees = 48;
  params.EXIF_GPSLatitudeMinutes = 30;
  params.EXIF_GPSLatitudeRef = "N";
  params.SetDpiX(150);
  params.SetDpiY(150);
  const Bytes file = Written(image, params);
  ASSERT_FALSE(file.empty());

  const Pnm outside = Decode(file, "ppm");
  ASSERT_EQ(outside.width, 33);
  EXPECT_TRUE(SameAsPnm(image, outside));
  if (HaveTool("exiftool")) {
    const auto saved = dir_ / "tagged.wdp";
    WriteFileBytes(saved, file);
    std::string text;
    ASSERT_EQ(RunTool({"exiftool", "-s", "-s", "-s", "-n", "-Make", "-Model", "-Artist", "-Copyright", "-ModifyDate",
                       "-DateTimeOriginal", "-GPSLatitude", "-WidthResolution", saved.string()},
                      &text),
              0);
    EXPECT_EQ(text,
              "Kestrava\nPage Scanner\nA. Tester\nFree to copy\n2026:12:13 12:00:00\n2026:12:01 08:30:00\n48.5\n150\n");
  }

  ReadResult r;
  Read(file, r);
  ASSERT_FALSE(r.aborted);
  EXPECT_TRUE(r.params.EXIF_HasEXIFData);
  EXPECT_EQ(r.params.EXIF_Make, "Kestrava");
  EXPECT_EQ(r.params.EXIF_Model, "Page Scanner");
  EXPECT_EQ(r.params.EXIF_Artist, "A. Tester");
  EXPECT_EQ(r.params.EXIF_Copyright, "Free to copy");
  EXPECT_EQ(r.params.EXIF_DateTimeOriginal, "2026:12:01 08:30:00");
  EXPECT_DOUBLE_EQ(r.params.EXIF_GPSLatitudeDegrees, 48);
  EXPECT_DOUBLE_EQ(r.params.EXIF_GPSLatitudeMinutes, 30);
  EXPECT_EQ(r.params.DpiX, 150);
  EXPECT_TRUE(SameAsPnm(r.image, outside));
}

}  // namespace
}  // namespace kestrava::test
