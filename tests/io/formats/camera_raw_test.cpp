// Tests of the camera raw reader. No camera's files can be had here, so the test writes small
// uncompressed DNG files itself (a Bayer mosaic of known samples, optionally behind an 8-bit
// preview). The outside oracle is LibRaw's own command-line decoder, dcraw_emu, asked for the
// same interpolation and balance as linear 16-bit samples: the reader's output must be those
// samples through the white point and the curve that the reader applies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "io/formats/camera_raw.h"
#include "io/formats/format_codecs.h"
#include "io/iodetect.h"
#include "io/iomviewstore.h"
#include "io/ioregistry.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "tests/io/formats/image_oracle.h"
#include "tests/io/io_test_support.h"
#include "tests/support/heap_peak.h"
#include "tests/support/same_pixels.h"

namespace kestrava::test {
namespace {

using namespace oracle;

// Writes a little-endian DNG: 16-bit RGGB samples, a red-heavy left half over a gradient, an
// identity colour matrix and a neutral balance. With "preview", IFD 0 is an 8-bit RGB preview
// of 16 x 12 pixels and the mosaic is its sub-IFD. Arguments: width, height, preview or plain,
// the output file.
constexpr char kMakeDng[] = R"(
import struct, sys
w, h, kind, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
SHORT, LONG, ASCII, RATIONAL, SRATIONAL, BYTE = 3, 4, 2, 5, 10, 1
def sample(x, y):
    c = (y % 2) * 2 + (x % 2)
    base = 3000 + x * 37 * 64 // w + y * 23 * 64 // h * 10
    return min(65535, base * (3 if c == 0 and x < w // 2 else 1))
mosaic = b"".join(struct.pack("<H", sample(x, y)) for y in range(h) for x in range(w))
pw, ph = 16, 12
preview = bytes(v for y in range(ph) for x in range(pw) for v in (x * 16, y * 20, 128))
def ifd_bytes(entries, at, next_ifd):
    # entries: (tag, type, count, value bytes or int); returns the IFD and its out-of-line data.
    entries = sorted(entries)
    size = 2 + 12 * len(entries) + 4
    blob = b""
    body = struct.pack("<H", len(entries))
    for t, typ, count, value in entries:
        if isinstance(value, int):
            field = struct.pack("<HH", value, 0) if typ == SHORT else struct.pack("<I", value)
        elif len(value) <= 4:
            field = value.ljust(4, b"\0")
        else:
            field = struct.pack("<I", at + size + len(blob))
            blob += value + (b"\0" if len(value) % 2 else b"")
        body += struct.pack("<HHI", t, typ, count) + field
    return body + struct.pack("<I", next_ifd) + blob
make, model = b"Kestrava\0", b"Synthetic DNG\0"
common = [(271, ASCII, len(make), make), (272, ASCII, len(model), model), (50706, BYTE, 4, bytes([1, 4, 0, 0])),
          (50708, ASCII, len(model), model)]
def raw_entries(data_at):
    return [(254, LONG, 1, 0), (256, LONG, 1, w), (257, LONG, 1, h), (258, SHORT, 1, 16), (259, SHORT, 1, 1),
            (262, SHORT, 1, 32803), (273, LONG, 1, data_at), (277, SHORT, 1, 1), (278, LONG, 1, h),
            (279, LONG, 1, len(mosaic)), (284, SHORT, 1, 1), (33421, SHORT, 2, struct.pack("<HH", 2, 2)),
            (33422, BYTE, 4, bytes([0, 1, 1, 2])), (50717, LONG, 1, 65535),
            (50721, SRATIONAL, 9, b"".join(struct.pack("<ii", v, 10000) for v in (10000, 0, 0, 0, 10000, 0, 0, 0, 10000))),
            (50728, RATIONAL, 3, struct.pack("<IIIIII", 1, 1, 1, 1, 1, 1)), (50778, SHORT, 1, 21)]
if kind == "plain":
    probe = ifd_bytes(raw_entries(0) + common, 8, 0)
    data_at = 8 + len(probe)
    ifd = ifd_bytes(raw_entries(data_at) + common, 8, 0)
    blob = b"II*\0" + struct.pack("<I", 8) + ifd + mosaic
else:
    def first_ifd(raw_at, preview_at):
        return ifd_bytes(common + [(254, LONG, 1, 1), (256, LONG, 1, pw), (257, LONG, 1, ph),
                                   (258, SHORT, 3, struct.pack("<HHH", 8, 8, 8)), (259, SHORT, 1, 1),
                                   (262, SHORT, 1, 2), (273, LONG, 1, preview_at), (277, SHORT, 1, 3),
                                   (278, LONG, 1, ph), (279, LONG, 1, len(preview)), (284, SHORT, 1, 1),
                                   (330, LONG, 1, raw_at)], 8, 0)
    raw_at = 8 + len(first_ifd(0, 0))
    mosaic_at = raw_at + len(ifd_bytes(raw_entries(0), raw_at, 0))
    preview_at = mosaic_at + len(mosaic)
    blob = (b"II*\0" + struct.pack("<I", 8) + first_ifd(raw_at, preview_at) +
            ifd_bytes(raw_entries(mosaic_at), raw_at, 0) + mosaic + preview)
open(out, "wb").write(blob)
)";

#define KESTRAVA_NEED_RAW_TOOLS()                                         \
  if (!HaveTool("dcraw_emu") || !HaveTool(kPython))                       \
  GTEST_SKIP() << "dcraw_emu (libraw-bin) or python3 is not installed"

// A 16-bit binary PPM as dcraw_emu writes it.
struct Linear {
  int32_t width = 0, height = 0;
  std::vector<uint16_t> samples;  // R, G, B per pixel
};

Linear ReadPpm16(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::istringstream head(bytes);
  std::string magic;
  int32_t maxval = 0;
  Linear l;
  head >> magic >> l.width >> l.height >> maxval;
  const auto at = static_cast<size_t>(head.tellg()) + 1;
  const size_t n = static_cast<size_t>(l.width) * l.height * 3;
  if (magic != "P6" || maxval != 65535 || bytes.size() < at + 2 * n) return {};
  for (size_t i = 0; i < n; ++i)
    l.samples.push_back(static_cast<uint16_t>(static_cast<uint8_t>(bytes[at + 2 * i]) << 8 |
                                              static_cast<uint8_t>(bytes[at + 2 * i + 1])));
  return l;
}

// The reader's output stage on linear samples: the white point from the magnitude histogram
// (8192 bins, the top 1 % of the pixels), the curve (2i / W)^(gamma - 1) x bright x 442 / W.
struct Curved {
  int32_t width = 0, height = 0;
  std::vector<double> samples;  // before truncation, R, G, B per pixel
};

Curved ApplyCurve(const Linear& l, double gamma, double bright, bool sixteen) {
  const auto magnitude = [&](size_t p) {
    const double r = l.samples[3 * p], g = l.samples[3 * p + 1], b = l.samples[3 * p + 2];
    return std::min(65535.0, std::trunc(std::sqrt(r * r + g * g + b * b)));
  };
  const size_t pixels = static_cast<size_t>(l.width) * l.height;
  std::vector<int64_t> histogram(8192, 0);
  for (size_t p = 0; p < pixels; ++p) ++histogram[static_cast<size_t>(magnitude(p)) / 8];
  const auto limit = static_cast<int64_t>(std::trunc(pixels * 0.01));
  int64_t total = 0;
  int32_t bin = 8191;
  for (; bin > 0; --bin)
    if ((total += histogram[bin]) > limit) break;
  const double white = std::max(1.0, 16.0 * bin);
  Curved c{l.width, l.height, {}};
  for (size_t p = 0; p < pixels; ++p) {
    const double m = magnitude(p);
    const double factor = m == 0 ? 0 : std::pow(2 * m / white, gamma - 1) * bright * 442 / white * (sixteen ? 65535.0 / 255 : 1);
    for (int k = 0; k < 3; ++k) c.samples.push_back(std::min(sixteen ? 65535.0 : 255.0, l.samples[3 * p + k] * factor));
  }
  return c;
}

class CameraRawTest : public IOUnitTest {
 protected:
  void SetUp() override {
    IOUnitTest::SetUp();
    IEInstallFormatCodecs();
  }

  std::filesystem::path MakeDng(int32_t w, int32_t h, const std::string& kind = "plain") {
    const auto file = dir_ / ("made-" + kind + std::to_string(w) + "x" + std::to_string(h) + ".dng");
    if (RunTool({kPython, "-c", kMakeDng, std::to_string(w), std::to_string(h), kind, file.string()}) != 0) return {};
    return file;
  }

  // dcraw_emu's linear 16-bit decode with the options.
  Linear Oracle(const std::filesystem::path& dng, std::vector<std::string> options) {
    std::vector<std::string> argv = {"dcraw_emu", "-4"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(dng.string());
    if (RunTool(argv) != 0) return {};
    return ReadPpm16(dng.string() + ".ppm");
  }

  TempDir dir_;
};

struct ReadResult {
  bool aborted = false;
  TIEBitmap image;
  TIOParamsVals params;
};

void ReadFile(const std::filesystem::path& file, ReadResult& r, bool paramsOnly = false) {
  TMemoryStream stream;
  FillStream(stream, ReadFileBytes(file));
  TIEProgressInfo progress;
  progress.Aborting = &r.aborted;
  ReadCameraRaw(stream, r.image, r.params, paramsOnly, progress);
}

struct OracleCase {
  const char* name;
  std::vector<std::string> options;  // of dcraw_emu
  void (*set)(TIOParamsVals&);
  int32_t border;  // 1 for a full-size mosaic decode
  int32_t divisor; // 2 for half size
};

const OracleCase kOracleCases[] = {
    {"QuickInterpolation", {"-q", "0"}, [](TIOParamsVals&) {}, 1, 1},
    {"BetterInterpolation", {"-q", "3"}, [](TIOParamsVals& p) { p.RAW_QuickInterpolate = false; }, 1, 1},
    {"HalfSize", {"-h"}, [](TIOParamsVals& p) { p.RAW_HalfSize = true; }, 0, 2},
    {"AutomaticBalance", {"-q", "0", "-a"}, [](TIOParamsVals& p) { p.RAW_UseAutoWB = true; }, 1, 1},
    {"GammaAndBrightness", {"-q", "0"},
     [](TIOParamsVals& p) {
       p.RAW_Gamma = 0.45;
       p.RAW_Bright = 1.6;
     },
     1, 1},
    {"SixteenBits", {"-q", "0"}, [](TIOParamsVals& p) { p.IsNativePixelFormat = true; }, 1, 1},
};

class CameraRawOracleTest : public CameraRawTest, public ::testing::WithParamInterface<OracleCase> {};

// The decode is LibRaw's linear result, without the border of one pixel, through the curve:
// every pixel as dcraw_emu's samples give it (one step of tolerance for its 16-bit rounding).
TEST_P(CameraRawOracleTest, MatchesTheLinearDecodeThroughTheCurve) {
  KESTRAVA_NEED_RAW_TOOLS();
  const OracleCase& c = GetParam();
  const auto dng = MakeDng(64, 48);
  ASSERT_FALSE(dng.empty());
  const Linear linear = Oracle(dng, c.options);
  ASSERT_FALSE(linear.samples.empty());
  ReadResult r;
  c.set(r.params);
  ReadFile(dng, r);
  ASSERT_FALSE(r.aborted);
  const bool sixteen = r.params.IsNativePixelFormat;
  const Curved expected = ApplyCurve(linear, r.params.RAW_Gamma, r.params.RAW_Bright, sixteen);
  EXPECT_EQ(linear.width, 64 / c.divisor);
  ASSERT_EQ(r.image.GetWidth(), linear.width - 2 * c.border);
  ASSERT_EQ(r.image.GetHeight(), linear.height - 2 * c.border);
  EXPECT_EQ(r.params.Width, r.image.GetWidth());
  EXPECT_EQ(r.image.GetPixelFormat(), sixteen ? ieRGB48 : ie24RGB);
  EXPECT_EQ(r.params.BitsPerSample, sixteen ? 16 : 8);
  EXPECT_EQ(r.params.RAW_Camera.rfind("Kestrava Synthetic DNG", 0), 0u);
  const double tolerance = sixteen ? 300 : 1.01;
  for (int32_t y = 0; y < r.image.GetHeight(); ++y)
    for (int32_t x = 0; x < r.image.GetWidth(); ++x) {
      const size_t p = static_cast<size_t>(y + c.border) * linear.width + x + c.border;
      double got[3];
      if (sixteen) {
        TIERGB48 px;
        r.image.GetPixel_ieRGB48(x, y, px);
        got[0] = px.r, got[1] = px.g, got[2] = px.b;
      } else {
        const TIERGBTriple px = r.image.GetPixelAsRGB(x, y);
        got[0] = px.r, got[1] = px.g, got[2] = px.b;
      }
      for (int k = 0; k < 3; ++k)
        ASSERT_NEAR(got[k], std::trunc(expected.samples[3 * p + k]), tolerance) << x << ", " << y << " channel " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Options, CameraRawOracleTest, ::testing::ValuesIn(kOracleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The red multiplier scales the camera's balance: the red channel grows against the others.
TEST_F(CameraRawTest, RedScaleStrengthensRed) {
  KESTRAVA_NEED_RAW_TOOLS();
  const auto dng = MakeDng(32, 32);
  ReadResult plain, redder;
  ReadFile(dng, plain);
  redder.params.RAW_RedScale = 2.0;
  ReadFile(dng, redder);
  ASSERT_FALSE(plain.aborted);
  ASSERT_FALSE(redder.aborted);
  int64_t ratioPlain = 0, ratioRedder = 0;
  for (int32_t y = 0; y < plain.image.GetHeight(); ++y)
    for (int32_t x = 0; x < plain.image.GetWidth(); ++x) {
      const TIERGBTriple a = plain.image.GetPixelAsRGB(x, y), b = redder.image.GetPixelAsRGB(x, y);
      ratioPlain += a.r - a.g;
      ratioRedder += b.r - b.g;
    }
  EXPECT_GT(ratioRedder, ratioPlain);
}

// The preview in the file's first IFD comes back as the image when it is asked for; without
// the request the sensor data is decoded; parameters-only reads leave the image.
TEST_F(CameraRawTest, PreviewWhenAskedAndSensorDataOtherwise) {
  KESTRAVA_NEED_RAW_TOOLS();
  const auto dng = MakeDng(40, 30, "preview");
  ASSERT_FALSE(dng.empty());
  ReadResult preview;
  preview.params.RAW_LoadThumbnail = true;
  ReadFile(dng, preview);
  ASSERT_FALSE(preview.aborted);
  ASSERT_EQ(preview.image.GetWidth(), 16);
  ASSERT_EQ(preview.image.GetHeight(), 12);
  const TIERGBTriple px = preview.image.GetPixelAsRGB(3, 2);
  EXPECT_EQ(px.r, 48);
  EXPECT_EQ(px.g, 40);
  EXPECT_EQ(px.b, 128);
  ReadResult sensor;
  ReadFile(dng, sensor);
  ASSERT_FALSE(sensor.aborted);
  EXPECT_EQ(sensor.image.GetWidth(), 38);
  EXPECT_EQ(sensor.image.GetHeight(), 28);
  ReadResult header;
  ReadFile(dng, header, true);
  EXPECT_FALSE(header.aborted);
  EXPECT_TRUE(header.image.IsEmpty());
  EXPECT_EQ(header.params.Width, 38);
  EXPECT_EQ(header.params.Height, 28);
}

// A DNG is told from a plain TIFF by the detector (LibRaw takes no sensor of fewer than 22 rows
// or columns); the identification puts the position back.
TEST_F(CameraRawTest, DetectedByContent) {
  KESTRAVA_NEED_RAW_TOOLS();
  const auto dng = MakeDng(32, 28);
  EXPECT_EQ(IEFindFileFormat(dng.string(), false), ioRAW);
  TMemoryStream text;
  FillStream(text, Bytes(200, 'x'));
  EXPECT_FALSE(IsCameraRawStream(text));
  EXPECT_EQ(text.Position(), 0);
}

// A DNG loads through the input/output components as the reader decodes it, whichever way the
// component is asked: by its name, by content, from a stream, through the camera raw
// operations, and as a page of the strip.
TEST_F(CameraRawTest, LoadsThroughTheComponentsAsTheReaderDecodesIt) {
  KESTRAVA_NEED_RAW_TOOLS();
  const auto dng = MakeDng(40, 30);
  ASSERT_FALSE(dng.empty());
  ReadResult direct;
  ReadFile(dng, direct);
  ASSERT_FALSE(direct.aborted);
  const std::string name = dng.string();
  struct Case {
    const char* name;
    std::function<void(TVavodIvIO&, TStream&)> load;
  };
  const Case cases[] = {
      {"by name", [&](TVavodIvIO& io, TStream&) { io.LoadFromFile(name); }},
      {"by content", [&](TVavodIvIO& io, TStream&) { io.LoadFromFileByContent(name); }},
      {"as camera raw", [&](TVavodIvIO& io, TStream&) { io.LoadFromFileAsFormat(name, ioRAW); }},
      {"camera raw file", [&](TVavodIvIO& io, TStream&) { io.LoadFromFileRAW(name); }},
      {"stream", [](TVavodIvIO& io, TStream& s) { io.LoadFromStream(s); }},
      {"camera raw stream", [](TVavodIvIO& io, TStream& s) { io.LoadFromStreamRAW(s); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream stream;
    FillStream(stream, ReadFileBytes(dng));
    TVavodIvIO io;
    c.load(io, stream);
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(io.Params().FileType, ioRAW);
    EXPECT_TRUE(SamePixels(*io.GetIEBitmap(), direct.image));
  }
  for (const bool byContent : {false, true}) {
    SCOPED_TRACE(byContent ? "strip by content" : "strip by name");
    TIEMViewStore strip;
    TVavodIvMIO& mio = strip.GetMIO();
    if (byContent)
      mio.LoadFromFileByContent(name);
    else
      mio.LoadFromFile(name);
    EXPECT_FALSE(mio.Aborting) << mio.ErrorText;
    if (strip.ImageCount() != 1) continue;
    TIEBitmap page;
    ASSERT_TRUE(strip.CopyToIEBitmap(0, page));
    EXPECT_TRUE(SamePixels(page, direct.image));
  }
}

// When another format has taken the "raw" extension (the built-in record removed, a plug-in
// registered for it), the camera raw operations load through that format.
TEST_F(CameraRawTest, TheRawOperationsFollowAFormatThatTookTheExtension) {
  constexpr TIOFileType kPlugin = 100;
  IEUnregisterFileFormat(ioRAW);
  auto record = std::make_unique<TIEFileFormatInfo>();
  record->FileType = kPlugin;
  record->FullName = "Other raw";
  record->Extensions = "RAW";
  record->Reader = [](TStream&, TIEBitmap& image, TIOParamsVals&, bool, TIEProgressInfo&) {
    image.Allocate(3, 2, ie24RGB);
  };
  IERegisterFileFormat(std::move(record));
  const auto file = dir_ / "other.raw";
  WriteFileBytes(file, Bytes(64, 1));
  TMemoryStream stream;
  FillStream(stream, Bytes(64, 1));
  for (const bool fromFile : {true, false}) {
    SCOPED_TRACE(fromFile ? "file" : "stream");
    TVavodIvIO io;
    if (fromFile)
      io.LoadFromFileRAW(file.string());
    else
      io.LoadFromStreamRAW(stream);
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(io.Params().FileType, kPlugin);
    EXPECT_EQ(io.GetIEBitmap()->GetWidth(), 3);
  }
}

// A CIFF file as a Canon CRW holds its metadata: a root heap with the make and model, the
// description, the pixel dimensions, a maker-note entry, a 64 x 48 JPEG, and a sub-heap with a
// 16 x 12 JPEG and an entry that names the sub-heap itself. Arguments: the output file.
constexpr char kMakeCiff[] = R"(
import io, struct, sys
from PIL import Image
def jpeg(w, h):
    out = io.BytesIO()
    Image.new("RGB", (w, h), (200, 40, 10)).save(out, "JPEG")
    return out.getvalue()
def heap(entries, self_entry=None):
    # entries: (type, data); returns the heap's bytes with the table at its end.
    data, table = b"", []
    for t, d in entries:
        table.append((t, len(d), len(data)))
        data += d
    if self_entry is not None:
        table.append((self_entry, len(data) + 2 + 10 * (len(table) + 1) + 4, 0))
    body = struct.pack("<H", len(table)) + b"".join(struct.pack("<HII", *e) for e in table)
    return data + body + struct.pack("<I", len(data))
sub = heap([(0x2008, jpeg(16, 12))], self_entry=0x300B)
root = heap([(0x080A, b"Canon\0Synthetic CRW\0"), (0x0805, b"A test heap\0"), (0x1810, struct.pack("<II", 3000, 2000)),
             (0x102A, struct.pack("<4H", 1, 2, 3, 4)), (0x2007, jpeg(64, 48)), (0x300A, sub)])
header = b"II" + struct.pack("<I", 26) + b"HEAPCCDR" + b"\0" * 12
open(sys.argv[1], "wb").write(header + root)
)";

// The CIFF heaps give the metadata and the smaller preview; the heap that names itself is
// walked once.
TEST_F(CameraRawTest, CiffHeapsGiveMetadataAndTheSmallestPreview) {
  KESTRAVA_NEED_PILLOW();
  const auto file = dir_ / "made.crw";
  ASSERT_EQ(RunTool({kPython, "-c", kMakeCiff, file.string()}), 0);
  TMemoryStream stream;
  FillStream(stream, ReadFileBytes(file));
  TIOParamsVals params;
  ReadCiffMetadata(stream, params);
  EXPECT_EQ(stream.Position(), 0);
  EXPECT_EQ(params.EXIF_Make, "Canon");
  EXPECT_EQ(params.EXIF_Model, "Synthetic CRW");
  EXPECT_EQ(params.EXIF_ImageDescription, "A test heap");
  EXPECT_EQ(params.EXIF_ExifImageWidth, 3000);
  EXPECT_EQ(params.EXIF_ExifImageHeight, 2000);
  ASSERT_NE(params.EXIF_Bitmap, nullptr);
  EXPECT_EQ(params.EXIF_Bitmap->GetWidth(), 16);
  EXPECT_EQ(params.EXIF_Bitmap->GetHeight(), 12);
  ASSERT_EQ(params.EXIF_MakerNote.Entries().size(), 1u);
  EXPECT_EQ(params.EXIF_MakerNote.Entries()[0].Tag, 4);
  EXPECT_EQ(params.EXIF_MakerNote.Entries()[0].Count, 4u);
}

void PutLe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Damaged data and forged sizes: the abort flag, and no allocation from the forged size.
TEST_F(CameraRawTest, BadInputSetsTheAbortFlag) {
  KESTRAVA_NEED_RAW_TOOLS();
  const Bytes dng = ReadFileBytes(MakeDng(64, 48));
  ASSERT_FALSE(dng.empty());
  // The width and length entries of the single IFD (tags 256 and 257, LONG values) set to
  // side: 60,000 is beyond any limit; 8,000 is within the readers' size limit, but the file's
  // few kilobytes of samples cannot fill such a sensor, which is refused before LibRaw
  // allocates its 128 MB of raw samples.
  const auto sized = [&](uint32_t side) {
    Bytes out = dng;
    for (size_t at = 10; at + 12 <= out.size() && at < 10 + 12 * 40; at += 12) {
      const uint16_t tag = static_cast<uint16_t>(out[at] | out[at + 1] << 8);
      if (tag == 256 || tag == 257) PutLe32(out, at + 8, side);
    }
    return out;
  };
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"mosaic cut", Bytes(dng.begin(), dng.end() - 3000)},
      {"header cut", Bytes(dng.begin(), dng.begin() + 60)},
      {"absurd size", sized(60000)},
      {"a size the data cannot fill", sized(8000)},
      {"not a raw file", Bytes(300, 0x20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream stream;
    FillStream(stream, c.bytes);
    ReadResult r;
    TIEProgressInfo progress;
    progress.Aborting = &r.aborted;
    if (HeapPeak::Available()) {
      HeapPeak peak;
      ReadCameraRaw(stream, r.image, r.params, false, progress);
      EXPECT_LT(peak.Peak(), int64_t{96} << 20);
    } else {
      ReadCameraRaw(stream, r.image, r.params, false, progress);
    }
    EXPECT_TRUE(r.aborted);
  }
}

}  // namespace
}  // namespace kestrava::test
