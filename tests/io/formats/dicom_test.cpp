// Tests of the DICOM reader. Data sets are written at test time by pydicom (known pixels,
// every layout) and re-encoded by dcmtk (big-endian and implicit syntaxes, JPEG lossless and
// baseline, RLE) or by opj_compress and pydicom (JPEG 2000); dcmtk's dcmj2pnm decodes the same
// file as the oracle (for JPEG 2000, which it cannot decode, the data set before coding).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/iefiles.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/dicom.h"
#include "io/formats/format_codecs.h"
#include "io/formats/format_rows.h"
#include "io/iocount.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "tests/io/formats/image_oracle.h"
#include "tests/support/bomb_files.h"
#include "tests/io/io_test_support.h"

namespace kestrava::test {
namespace {

using namespace oracle;

// Writes a data set of the kind named: the pixels are a pattern of the coordinates (and of
// the frame), so that rows, columns, frames and byte order are told apart.
constexpr char kMakeScript[] = R"(
import sys
import numpy as np
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid
kind, out = sys.argv[1], sys.argv[2]
w, h, frames = 23, 17, 1
y, x = np.mgrid[0:h, 0:w]
ds = Dataset()
meta = FileMetaDataset()
meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
meta.MediaStorageSOPInstanceUID = generate_uid()
meta.TransferSyntaxUID = ExplicitVRLittleEndian
ds.file_meta = meta
ds.SOPClassUID = meta.MediaStorageSOPClassUID
ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
ds.PatientName = "Test^Patient"
ds.Rows, ds.Columns = h, w
ds.SamplesPerPixel = 1
ds.PhotometricInterpretation = "MONOCHROME2"
ds.PixelRepresentation = 0
if kind.startswith("rgb"):
    a = np.stack([(x * 11) % 256, (y * 15) % 256, (x * 5 + y * 9) % 256], axis=-1).astype(np.uint8)
    ds.SamplesPerPixel = 3
    ds.PhotometricInterpretation = "RGB"
    ds.PlanarConfiguration = 1 if kind == "rgbplanar" else 0
    ds.BitsAllocated, ds.BitsStored, ds.HighBit = 8, 8, 7
    if kind == "rgbplanar":
        a = a.transpose(2, 0, 1)
elif kind == "grey8":
    a = ((x * 11 + y * 7) % 256).astype(np.uint8)
    ds.BitsAllocated, ds.BitsStored, ds.HighBit = 8, 8, 7
elif kind == "signed16":
    a = ((x * 173 + y * 91) % 4000 - 2000).astype(np.int16)
    ds.BitsAllocated, ds.BitsStored, ds.HighBit = 16, 16, 15
    ds.PixelRepresentation = 1
else:
    frames = 4 if kind == "multi" else 1
    a = np.stack([((x * 97 + y * 53 + f * 300) % 4096) for f in range(frames)]).astype(np.uint16)
    if frames == 1:
        a = a[0]
    else:
        ds.NumberOfFrames = frames
    ds.BitsAllocated, ds.BitsStored, ds.HighBit = 16, 12, 11
    ds.RescaleIntercept, ds.RescaleSlope = -1024, 1
    if kind == "mono1":
        ds.PhotometricInterpretation = "MONOCHROME1"
    if kind == "window":
        ds.WindowCenter, ds.WindowWidth = 40, 400
    if kind == "windowzero":
        ds.WindowCenter, ds.WindowWidth = 0, 400
ds.PixelData = a.tobytes()
ds.is_little_endian, ds.is_implicit_VR = True, False
ds.save_as(out, write_like_original=False)
)";

// Re-encodes a data set's frames as JPEG 2000 code streams with opj_compress (losslessly, or
// irreversibly at 3:1) and encapsulates them, one fragment per frame, under the matching
// transfer syntax. Arguments: "lossless" or "lossy", the data set, the output.
constexpr char kJpeg2000Recode[] = R"(
import os, subprocess, sys, tempfile
import numpy as np
from pydicom import dcmread
from pydicom.encaps import encapsulate
mode, src, out = sys.argv[1], sys.argv[2], sys.argv[3]
ds = dcmread(src)
frames = ds.pixel_array
count = int(getattr(ds, "NumberOfFrames", 1))
if count == 1:
    frames = frames[np.newaxis]
samples, bits, signed = ds.SamplesPerPixel, ds.BitsStored, ds.PixelRepresentation == 1
coded = []
with tempfile.TemporaryDirectory() as tmp:
    for f in frames:
        planes = f.transpose(2, 0, 1) if samples == 3 else f[np.newaxis]
        dtype = (">i2" if signed else ">u2") if bits > 8 else (np.int8 if signed else np.uint8)
        raw, j2k = os.path.join(tmp, "f.raw"), os.path.join(tmp, "f.j2k")
        planes.astype(dtype).tofile(raw)
        fmt = "%d,%d,%d,%d,%s" % (ds.Columns, ds.Rows, samples, bits, "s" if signed else "u")
        args = ["opj_compress", "-i", raw, "-o", j2k, "-F", fmt, "-n", "3", "-mct", "0"]
        if mode == "lossy":
            args += ["-I", "-r", "3"]
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
        coded.append(open(j2k, "rb").read())
ds.PixelData = encapsulate(coded)
ds["PixelData"].VR = "OB"
ds.file_meta.TransferSyntaxUID = "1.2.840.10008.1.2.4.90" if mode == "lossless" else "1.2.840.10008.1.2.4.91"
ds.is_little_endian, ds.is_implicit_VR = True, False
ds.save_as(out, write_like_original=False)
)";

// The result is kept in a function-local static, so Python is started and numpy imported once per
// test process, however many tests ask.
bool HavePydicom() {
  static const bool have = RunTool({kPython, "-c", "import pydicom, numpy"}) == 0;
  return have;
}

// GTEST_SKIP returns from the function it stands in, so this has to be a macro used directly in a
// test body; in a helper function it would leave just the helper. The caller's semicolon ends the
// statement.
#define KESTRAVA_NEED_DCMTK()                                                                  \
  if (!HavePydicom() || !HaveTool("dcmj2pnm") || !HaveTool("dcmcjpeg") || !HaveTool("dcmcrle")) \
  GTEST_SKIP() << "pydicom or dcmtk not available"

// A plain (ASCII) PGM or PPM of any depth as written by dcmj2pnm.
struct Reference {
  // All zero, with no samples, means that no usable reference was decoded.
  int32_t width = 0, height = 0, channels = 0, maxval = 0;
  // Row by row with the channels interleaved: channel c of pixel (x, y) is at (y * width + x) *
  // channels + c.
  std::vector<int32_t> samples;
};

// Decodes one frame, counted from 0, and parses the text image the tool prints. Every failure
// gives a Reference without samples, which SameSamples turns into a failed assertion, so callers
// need no check of their own.
Reference Dcmj2pnm(const std::filesystem::path& file, const std::vector<std::string>& options, int frame) {
  // The tool counts frames from 1, so our frame 2 is asked for as 3.
  std::vector<std::string> args = {"dcmj2pnm", "--frame", std::to_string(frame + 1)};
  args.insert(args.end(), options.begin(), options.end());
  // No output file is named, so the image goes to standard output, where it is collected as text.
  args.insert(args.end(), {"+opw", file.string()});
  std::string out;
  Reference r;
  if (RunTool(args, &out) != 0) return r;
  std::istringstream in(out);
  std::string magic;
  in >> magic >> r.width >> r.height >> r.maxval;
  // In the plain formats P3 is the colour one; the grey P2 has a single sample per pixel.
  r.channels = magic == "P3" ? 3 : 1;
  int32_t v;
  while (in >> v) r.samples.push_back(v);
  // Extraction stops at the first token that is not a number, so a cut or garbled output shows as
  // a wrong count. A 23 by 17 colour image must give 23 * 17 * 3 = 1173 samples; anything else is
  // dropped whole rather than compared in part.
  if (r.samples.size() != static_cast<size_t>(r.width) * r.height * r.channels) r = {};
  return r;
}

// Our image's samples against the reference scaled to the image's range.
::testing::AssertionResult SameSamples(TIEBitmap& image, const Reference& ref, int tolerance) {
  // Must come first: a failed decode has maxval 0, which is the divisor below.
  if (ref.samples.empty()) return ::testing::AssertionFailure() << "dcmj2pnm decoded nothing";
  // The loops run over the reference's size, so a smaller image would be read outside its bounds
  // without this check.
  if (image.GetWidth() != ref.width || image.GetHeight() != ref.height)
    return ::testing::AssertionFailure() << "size " << image.GetWidth() << "x" << image.GetHeight();
  const TIEPixelFormat format = image.GetPixelFormat();
  // The top of the image's own range. The reference is scaled to it, so both sides are compared in
  // the image's units whatever depth the tool wrote.
  const double full = format == ie16g ? 65535 : 255;
  for (int32_t y = 0; y < ref.height; ++y)
    for (int32_t x = 0; x < ref.width; ++x)
      for (int32_t c = 0; c < ref.channels; ++c) {
        // Adding 0.5 before the cast rounds to nearest: a sample of 128 with maxval 255 becomes
        // 128 * 65535 / 255 = 32896 in a 16-bit image. The index is widened to size_t before the
        // multiplication.
        const int32_t want =
            static_cast<int32_t>(ref.samples[(static_cast<size_t>(y) * ref.width + x) * ref.channels + c] * full / ref.maxval + 0.5);
        int32_t got = 0;
        // A grey image has one value per pixel, so if the reference is in colour each of its
        // channels is compared with that same value.
        if (format == ie16g) got = image.GetPixel_ie16g(x, y);
        else if (format == ie8g) got = image.GetPixel_ie8(x, y);
        else {
          // Channels are picked by name, as the reference is in the order red, green, blue and the
          // struct's layout need not be.
          const TIERGBTriple p = image.GetPixelAsRGB(x, y);
          got = c == 0 ? p.r : c == 1 ? p.g : p.b;
        }
        // The tolerance counts steps of the image's range. 24 out of 65535 is less than a tenth of
        // the distance between two neighbouring 8-bit levels, which is 257.
        if (std::abs(got - want) > tolerance)
          return ::testing::AssertionFailure() << "(" << x << ", " << y << ") channel " << c << ": " << got << ", expected " << want;
      }
  return ::testing::AssertionSuccess();
}

// One row of the parameter table. Members are filled by position in kCases, so their order
// matters, and the last two may be left out.
struct DicomCase {
  // Becomes the end of the test's name, so it has to be unique in the table and made of letters,
  // digits and underscores.
  const char* name;
  const char* kind;                     // of the pydicom data set
  // Make appends the source and then the target path, so the command must be one that takes its
  // two file names last. Empty means that the pydicom file is used as it is.
  std::vector<std::string> recode;      // a dcmtk tool and its options, applied to it
  std::vector<std::string> reference;   // dcmj2pnm options that show what we show
  TIEPixelFormat format;
  // Largest difference allowed per sample, in units of the image's own range.
  int tolerance;
  // Counted from 0, both for the reader's page index and for Dcmj2pnm, which adds the 1 its tool
  // wants.
  int frame = 0;
  // dcmj2pnm cannot decode the coded file (JPEG 2000): it shows the data set before coding.
  bool plainReference = false;
};

// Asks the tool for a window from the smallest to the largest value, to match the stretch our
// reader gives grey images without a window. These vectors are copied into kCases during dynamic
// initialisation, which follows the order of definition, so they have to stay above it.
const std::vector<std::string> kMinMax = {"+Wm"};
// No window at all. It suits colour, and also the unchanged grey8 pattern: that holds both 0 and
// 255 (x 20, y 5 gives 220 + 35), so stretching it to the full range changes nothing.
const std::vector<std::string> kPlain = {};

// dcmcjpeg's JPEG baseline coding of colour without the transform to YCbCr, with the marks it
// leaves in the code stream (an Adobe segment, components named R, G and B) taken out, as
// encoders that rely on the data set's photometric interpretation alone write it.
constexpr char kUntransformedRgbRecode[] = R"(
import subprocess, sys, tempfile, os
from pydicom import dcmread
from pydicom.encaps import encapsulate, generate_pixel_data_frame
src, out = sys.argv[1], sys.argv[2]
with tempfile.TemporaryDirectory() as tmp:
    coded = os.path.join(tmp, "coded.dcm")
    subprocess.run(["dcmcjpeg", "+eb", "+cr", src, coded], check=True)
    ds = dcmread(coded)
frames = []
for f in generate_pixel_data_frame(ds.PixelData, int(getattr(ds, "NumberOfFrames", 1))):
    f, o, i = bytearray(f), bytearray(f[:2]), 2
    while i < len(f):
        code, length = f[i + 1], int.from_bytes(f[i + 2:i + 4], "big")
        segment = f[i:i + 2 + length]
        if code in (0xC0, 0xDA):
            first = 10 if code == 0xC0 else 5
            step = 3 if code == 0xC0 else 2
            for k in range(3):
                segment[first + k * step] = k + 1
        if code != 0xEE:
            o += segment
        if code == 0xDA:
            o += f[i + 2 + length:]
            break
        i += 2 + length
    frames.append(bytes(o))
ds.PixelData = encapsulate(frames)
ds.save_as(out)
)";

// Make adds the two paths after the mode, which gives the script the argument order it reads:
// mode, data set, output.
const std::vector<std::string> kJpeg2000Lossless = {kPython, "-c", kJpeg2000Recode, "lossless"};
const std::vector<std::string> kJpeg2000Lossy = {kPython, "-c", kJpeg2000Recode, "lossy"};

// Exact coding of colour is held to tolerance 0. The 16-bit grey rows allow 24 for rounding in the
// two scalings, and the baseline JPEG rows allow a few levels more than their exact counterparts
// because that coding loses detail. Rows with a frame number use multi, the one kind with more
// than one frame; the numbers count from 0, so 3 is the last of its four.
const DicomCase kCases[] = {
    {"Grey8", "grey8", {}, kPlain, ie8g, 1},
    {"Grey12Rescaled", "grey12", {}, kMinMax, ie16g, 24},
    {"Signed16", "signed16", {}, kMinMax, ie16g, 24},
    {"Monochrome1", "mono1", {}, kMinMax, ie16g, 24},
    {"Window", "window", {}, {"+Wi", "1"}, ie16g, 24},
    {"RgbInterleaved", "rgb", {}, kPlain, ie24RGB, 0},
    {"RgbPlanar", "rgbplanar", {}, kPlain, ie24RGB, 0},
    {"Frame2Of4", "multi", {}, kMinMax, ie16g, 24, 2},
    {"BigEndian", "grey12", {"dcmconv", "+te"}, kMinMax, ie16g, 24},
    {"BigEndianRgb", "rgb", {"dcmconv", "+te"}, kPlain, ie24RGB, 0},
    {"Implicit", "grey12", {"dcmconv", "+ti"}, kMinMax, ie16g, 24},
    {"LosslessSv1", "grey12", {"dcmcjpeg"}, kMinMax, ie16g, 24},
    {"LosslessSv6", "signed16", {"dcmcjpeg", "+el"}, kMinMax, ie16g, 24},
    {"LosslessSv7Rgb", "rgb", {"dcmcjpeg", "+el", "+sv", "7"}, kPlain, ie24RGB, 0},
    {"LosslessFrame3", "multi", {"dcmcjpeg", "-ot"}, kMinMax, ie16g, 24, 3},
    {"Baseline", "grey8", {"dcmcjpeg", "+eb"}, kMinMax, ie8g, 2},
    {"BaselineRgb", "rgb", {"dcmcjpeg", "+eb"}, kPlain, ie24RGB, 6},
    // Coded without the colour transform, as photometric interpretation RGB says.
    {"BaselineRgbUntransformed", "rgb", {kPython, "-c", kUntransformedRgbRecode}, kPlain, ie24RGB, 6},
    {"Rle8", "grey8", {"dcmcrle"}, kMinMax, ie8g, 1},
    {"Rle16", "grey12", {"dcmcrle"}, kMinMax, ie16g, 24},
    {"RleRgb", "rgb", {"dcmcrle"}, kPlain, ie24RGB, 0},
    {"RleFrame2EmptyTable", "multi", {"dcmcrle", "-ot"}, kMinMax, ie16g, 24, 2},
    {"Jpeg2000Grey12", "grey12", kJpeg2000Lossless, kMinMax, ie16g, 24, 0, true},
    {"Jpeg2000Signed16", "signed16", kJpeg2000Lossless, kMinMax, ie16g, 24, 0, true},
    {"Jpeg2000Window", "window", kJpeg2000Lossless, {"+Wi", "1"}, ie16g, 24, 0, true},
    {"Jpeg2000Monochrome1", "mono1", kJpeg2000Lossless, kMinMax, ie16g, 24, 0, true},
    {"Jpeg2000Rgb", "rgb", kJpeg2000Lossless, kPlain, ie24RGB, 0, 0, true},
    {"Jpeg2000Frame3Of4", "multi", kJpeg2000Lossless, kMinMax, ie16g, 24, 3, true},
};

class DicomTest : public IOUnitTest, public ::testing::WithParamInterface<DicomCase> {
 protected:
  // The override replaces the base's set-up, so it is called explicitly, and first. The codecs are
  // installed before any test loads a file.
  void SetUp() override {
    IOUnitTest::SetUp();
    IEInstallFormatCodecs();
  }
  // The data set of the kind, re-encoded as asked; empty when a tool failed.
  std::filesystem::path Make(const std::string& kind, const std::vector<std::string>& recode) {
    // The plain and the coded file have different names, so a test can make the plain one again as
    // a reference while the coded one stays in place.
    const auto plain = dir_ / (kind + ".dcm");
    // A failed tool gives an empty path instead of an assertion, because a fatal assertion cannot
    // be used in a function that returns a value. Tests check the path with
    // ASSERT_FALSE(file.empty()).
    if (RunTool({kPython, "-c", kMakeScript, kind, plain.string()}) != 0) return {};
    if (recode.empty()) return plain;
    const auto coded = dir_ / (kind + "-coded.dcm");
    std::vector<std::string> args = recode;
    // For dcmconv with +te this gives: dcmconv +te grey12.dcm grey12-coded.dcm, each name with its
    // directory.
    args.insert(args.end(), {plain.string(), coded.string()});
    return RunTool(args) == 0 ? coded : std::filesystem::path{};
  }
  TempDir dir_;
};

// Runs once for each row of kCases: the file is made, read by our reader and by the tool, and the
// two results are compared sample by sample.
TEST_P(DicomTest, ReadsWhatDcmtkShows) {
  KESTRAVA_NEED_DCMTK();
  const DicomCase& c = GetParam();
  const auto file = Make(c.kind, c.recode);
  ASSERT_FALSE(file.empty());
  TVavodIvIO io;
  // The frame has to be chosen before loading, since the load decodes just that one into the
  // bitmap.
  io.Params().SetPageIndex(c.frame);
  io.LoadFromFile(file.string());
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params().FileType, ioDICOM);
  EXPECT_EQ(io.GetIEBitmap()->GetPixelFormat(), c.format);
  EXPECT_EQ(io.Params().ImageIndex, c.frame);
  // The pattern depends on the kind alone, so making the data set a second time gives the same
  // pixels, even though its instance UID is new.
  const auto reference = c.plainReference ? Make(c.kind, {}) : file;
  EXPECT_TRUE(SameSamples(*io.GetIEBitmap(), Dcmj2pnm(reference, c.reference, c.frame), c.tolerance));
  // The elements before the pixel data are kept, text values with their zero byte.
  const TIEDICOMTags& tags = io.Params().DICOM_Tags;
  const int32_t name = tags.IndexOf(0x0010, 0x0010);
  // Fatal, because the index is used to fetch the tag in the next lines.
  ASSERT_GE(name, 0);
  // The name has 12 characters, an even length, so DICOM adds no padding to it. Comparing as a C
  // string works because of the zero byte kept after the value.
  EXPECT_STREQ(reinterpret_cast<const char*>(tags.GetTag(name).Value()), "Test^Patient");
  // Exactly two characters are taken, so nothing is assumed about a terminator behind them.
  EXPECT_EQ(std::string(tags.GetTag(name).VR, 2), "PN");
}

INSTANTIATE_TEST_SUITE_P(Files, DicomTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Shares Make and the set-up but is used with TEST_F, so there is no parameter and GetParam must
// not be called in these tests.
class DicomEdgeTest : public DicomTest {};

// Every frame of a multi-frame file becomes a page of the strip (JPEG lossless frames too),
// each as dcmtk shows that frame; a file that is no DICOM loads nothing.
TEST_F(DicomEdgeTest, EveryFrameBecomesAPageOfTheStrip) {
  KESTRAVA_NEED_DCMTK();
  // The second pass has JPEG lossless frames with an empty offset table, so the frames have to be
  // found by walking the fragments.
  for (const auto& recode : {std::vector<std::string>{}, std::vector<std::string>{"dcmcjpeg", "-ot"}}) {
    const auto file = Make("multi", recode);
    ASSERT_FALSE(file.empty());
    TIEMViewStore strip;
    TVavodIvMIO& mio = strip.GetMIO();
    std::vector<int32_t> progress;
    mio.OnProgress = [&](TVavodIvMIO&, int32_t percent) { progress.push_back(percent); };
    mio.LoadFromFile(file.string());
    ASSERT_FALSE(mio.Aborting) << mio.ErrorText;
    ASSERT_EQ(strip.ImageCount(), 4);
    EXPECT_EQ(CountDicomFramesInFile(file.string()), 4);
    // One call at the start and one after each of the four frames, in steps of 100 / 4.
    EXPECT_EQ(progress, (std::vector<int32_t>{0, 25, 50, 75, 100}));
    for (int32_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      TIEBitmap page;
      ASSERT_TRUE(strip.CopyToIEBitmap(i, page));
      EXPECT_TRUE(SameSamples(page, Dcmj2pnm(file, kMinMax, i), 24));
      EXPECT_EQ(mio.GetParams(i)->FileType, ioDICOM);
      EXPECT_EQ(mio.GetParams(i)->ImageIndex, i);
      // The script writes no pixel spacing or other resolution, so 300 cannot come from the file.
      EXPECT_EQ(mio.GetParams(i)->DpiX, 300);
    }
  }
  const auto notDicom = dir_ / "other.dcm";
  // 300 bytes are longer than the 128-byte preamble and its four-letter mark, so the place of the
  // mark exists but holds sevens.
  WriteFileBytes(notDicom, std::vector<unsigned char>(300, 7));
  TIEMViewStore strip;
  strip.GetMIO().LoadFromFile(notDicom.string());
  EXPECT_TRUE(strip.GetMIO().Aborting);
  EXPECT_EQ(strip.ImageCount(), 0);
}

// The grey12 pattern runs from 0 to 22 * 97 + 16 * 53 = 2982 and never wraps at 4096. With the
// intercept of -1024 that is -1024 to 1958, and these two ends must land on 0 and 65535.
TEST_F(DicomEdgeTest, RescaledValuesStretchToTheFullRange) {
  KESTRAVA_NEED_DCMTK();
  const auto file = Make("grey12", {});
  ASSERT_FALSE(file.empty());
  TVavodIvIO io;
  io.LoadFromFile(file.string());
  ASSERT_FALSE(io.Aborting);
  TIEBitmap& image = *io.GetIEBitmap();
  // Each starts at the opposite end of the range, so the first pixel replaces both.
  int32_t low = 65535, high = 0;
  for (int32_t y = 0; y < image.GetHeight(); ++y)
    for (int32_t x = 0; x < image.GetWidth(); ++x) {
      low = std::min<int32_t>(low, image.GetPixel_ie16g(x, y));
      high = std::max<int32_t>(high, image.GetPixel_ie16g(x, y));
    }
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 65535);
  // The bits stored, not the 16 bits allocated for each sample.
  EXPECT_EQ(io.Params().BitsPerSample, 12);
  EXPECT_EQ(io.Params().SamplesPerPixel, 1);
}

// Both kinds hold the same pixels and differ in the window elements alone. A window of centre 0
// and width 400 would clip to about -200 to 200, whereas the values run from -1024 to 1958, so
// applying it would show at once.
TEST_F(DicomEdgeTest, AWindowCentreOfZeroIsNoWindow) {
  KESTRAVA_NEED_DCMTK();
  TVavodIvIO plain, zero;
  plain.LoadFromFile(Make("grey12", {}).string());
  zero.LoadFromFile(Make("windowzero", {}).string());
  ASSERT_FALSE(plain.Aborting);
  ASSERT_FALSE(zero.Aborting);
  TIEBitmap& a = *zero.GetIEBitmap();
  TIEBitmap& b = *plain.GetIEBitmap();
  ASSERT_EQ(a.GetPixelFormat(), ie16g);
  for (int32_t y = 0; y < b.GetHeight(); ++y)
    for (int32_t x = 0; x < b.GetWidth(); ++x) ASSERT_EQ(a.GetPixel_ie16g(x, y), b.GetPixel_ie16g(x, y));
}

// Irreversibly coded pixel data reads as opj_decompress decodes the fragment (stretched from
// its smallest to its largest sample, as every grey image is).
TEST_F(DicomEdgeTest, LossyJpeg2000ReadsAsTheOutsideDecoder) {
  KESTRAVA_NEED_DCMTK();
  if (!HaveTool("opj_decompress")) GTEST_SKIP() << "opj_decompress is not installed";
  const auto file = Make("grey8", kJpeg2000Lossy);
  ASSERT_FALSE(file.empty());
  const auto fragment = dir_ / "fragment.j2k";
  const auto decoded = dir_ / "fragment.pgm";
  // Takes the code stream of the first frame out of its encapsulation, so that the outside decoder
  // gets the very bytes our reader gets.
  ASSERT_EQ(RunTool({kPython, "-c",
                     "import sys\nfrom pydicom import dcmread\nfrom pydicom.encaps import generate_pixel_data_frame\n"
                     "open(sys.argv[2], 'wb').write(next(generate_pixel_data_frame(dcmread(sys.argv[1]).PixelData)))",
                     file.string(), fragment.string()}),
            0);
  ASSERT_EQ(RunTool({"opj_decompress", "-i", fragment.string(), "-o", decoded.string()}), 0);
  const Decoded outside = PillowDecode(decoded, "L");
  ASSERT_TRUE(outside.ok());
  // The ends come from the decoded samples, not from the pattern, since lossy coding can shift the
  // smallest and the largest value.
  const auto [lo, hi] = std::minmax_element(outside.samples.begin(), outside.samples.end());
  TVavodIvIO io;
  io.LoadFromFile(file.string());
  ASSERT_FALSE(io.Aborting);
  TIEBitmap& image = *io.GetIEBitmap();
  ASSERT_EQ(image.GetPixelFormat(), ie8g);
  for (int32_t y = 0; y < outside.height; ++y)
    for (int32_t x = 0; x < outside.width; ++x) {
      const double v = outside.samples[static_cast<size_t>(y) * outside.width + x];
      // The comparison is exact, so the expected value has to be truncated and not rounded. With
      // lo 2 and hi 252, a sample of 100 gives 98 / 250 * 255 = 99.96, which must read as 99.
      // SameSamples rounds, so it would not do here.
      ASSERT_EQ(image.GetPixel_ie8(x, y), static_cast<int>(std::trunc((v - *lo) / (*hi - *lo) * 255))) << x << ", " << y;
    }
}

TEST_F(DicomEdgeTest, AFrameBeyondTheLastReadsTheLast) {
  KESTRAVA_NEED_DCMTK();
  const auto file = Make("multi", {});
  TVavodIvIO last, beyond;
  last.Params().SetPageIndex(3);
  beyond.Params().SetPageIndex(10);
  last.LoadFromFile(file.string());
  beyond.LoadFromFile(file.string());
  ASSERT_FALSE(beyond.Aborting);
  // The index asked for, 10, is replaced in the parameters by that of the frame really read.
  EXPECT_EQ(beyond.Params().ImageIndex, 3);
  EXPECT_EQ(beyond.Params().ImageCount, 4);
  for (int32_t x = 0; x < 23; ++x) EXPECT_EQ(beyond.GetIEBitmap()->GetPixel_ie16g(x, 5), last.GetIEBitmap()->GetPixel_ie16g(x, 5));
  TIEWideFileStream stream(file.string(), fmOpenRead);
  EXPECT_EQ(CountDicomFrames(stream), 4);
  // Counting leaves the stream at its start, so a caller can count and then read without a seek.
  EXPECT_EQ(stream.Position(), 0);
}

TEST_F(DicomEdgeTest, ADataSetWithoutPreambleIsParsedFromItsFirstByte) {
  KESTRAVA_NEED_DCMTK();
  const auto file = Make("rgb", {});
  Bytes bytes = ReadFileBytes(file);
  // Erasing 132 bytes from a shorter file would run past its end.
  ASSERT_GT(bytes.size(), 132u);
  TVavodIvIO full;
  full.LoadFromFile(file.string());
  // Removes the 128 bytes of preamble and the four letters DICM, so the stream begins with the
  // first element of the file meta group.
  bytes.erase(bytes.begin(), bytes.begin() + 132);
  TMemoryStream stream;
  FillStream(stream, bytes);
  TVavodIvIO bare;
  bare.LoadFromStreamDICOM(stream);
  ASSERT_FALSE(bare.Aborting);
  for (int32_t y = 0; y < 17; ++y)
    for (int32_t x = 0; x < 23; ++x) ASSERT_EQ(bare.GetIEBitmap()->GetPixel24(x, y), full.GetIEBitmap()->GetPixel24(x, y));
}

// The data set with its number of frames "4 " (IS) made another two-character count.
Bytes DeclaringFrames(Bytes b, const char* count) {
  // Looks for the tag (0028,0008) in little-endian order. In explicit VR two bytes of VR and two
  // of length follow the four of the tag, so the value begins at offset 8. The pattern would not
  // be found in a big-endian file.
  for (size_t i = 0; i + 8 < b.size(); ++i)
    if (b[i] == 0x28 && b[i + 1] == 0 && b[i + 2] == 0x08 && b[i + 3] == 0) {
      b[i + 8] = static_cast<uint8_t>(count[0]);
      b[i + 9] = static_cast<uint8_t>(count[1]);
    }
  return b;
}

// The pages of a DICOM file are the frames it holds data for: a file of a few kilobytes that
// declares a million frames has the pages its data can give, not a million placeholders. What
// it declares stays known from its tags.
TEST_F(DicomEdgeTest, ThePageCountIsTheFramesTheDataHolds) {
  KESTRAVA_NEED_DCMTK();
  const Bytes plain = ReadFileBytes(Make("multi", {})), rle = ReadFileBytes(Make("multi", {"dcmcrle"}));
  struct Case {
    const char* name;
    Bytes bytes;
    // One frame is 23 * 17 * 2 = 782 bytes. Cutting 100 from the end of the plain file leaves 3128
    // - 100 = 3028 bytes of pixels: three whole frames and 682 bytes, which do not count as a
    // page.
    int32_t pages;
    // What the tags say, independent of the data; a file without the element counts as declaring
    // one frame.
    int64_t declared;
  } cases[] = {
      {"four frames", plain, 4, 4},
      {"four of 99 declared", DeclaringFrames(plain, "99"), 4, 99},
      {"three and a half of four", Bytes(plain.begin(), plain.end() - 100), 3, 4},
      {"two declared of four there", DeclaringFrames(plain, "2 "), 2, 2},
      {"four fragments of 99 declared", DeclaringFrames(rle, "99"), 4, 99},
      {"RLE, one fragment of 100000 declared", bomb::DicomFrames(100000), 1, 100000},
      {"one frame, none declared", ReadFileBytes(Make("grey12", {})), 1, 1},
  };
  for (const Case& c : cases) {
    TMemoryStream stream;
    FillStream(stream, c.bytes);
    EXPECT_EQ(CountDicomFrames(stream), c.pages) << c.name;
    TIOParamsVals params;
    bool aborted = false;
    TIEProgressInfo progress;
    progress.Aborting = &aborted;
    // No bitmap is passed, as just the tags are wanted. There is no seek before this call: it
    // relies on CountDicomFrames leaving the stream at its start.
    ReadDicom(stream, params, nullptr, true, progress);
    EXPECT_EQ(IEDicomDeclaredFrames(params.DICOM_Tags), c.declared) << c.name;
  }
  // The frames counted read; one past them fails.
  TMemoryStream stream;
  FillStream(stream, DeclaringFrames(plain, "99"));
  // 3 is the last index with data. 4 is still below the 99 declared but has none, and must abort;
  // an index past the declared number, as in AFrameBeyondTheLastReadsTheLast, gives the last frame
  // instead.
  for (const int32_t frame : {3, 4}) {
    TIOParamsVals params;
    params.SetPageIndex(frame);
    TIEBitmap image;
    bool aborted = false;
    TIEProgressInfo progress;
    progress.Aborting = &aborted;
    // The read of the previous round has moved the stream.
    stream.Seek(0, soBeginning);
    ReadDicom(stream, params, &image, false, progress);
    EXPECT_EQ(aborted, frame == 4) << frame;
    // The count is filled in even when the frame itself cannot be read.
    EXPECT_EQ(params.ImageCount, 4) << frame;
  }
}

TEST_F(DicomEdgeTest, DamagedDataSetsSetTheAbortFlag) {
  KESTRAVA_NEED_DCMTK();
  const auto plain = Make("multi", {});
  const auto rle = Make("multi", {"dcmcrle"});
  const auto lossless = Make("grey12", {"dcmcjpeg"});
  const auto j2k = Make("grey12", kJpeg2000Lossless);
  const Bytes plainBytes = ReadFileBytes(plain), rleBytes = ReadFileBytes(rle), losslessBytes = ReadFileBytes(lossless);
  // The code stream inside the fragment says the image is one column wider than the data set.
  Bytes wider = ReadFileBytes(j2k);
  // FF4F and FF51 are the start of a JPEG 2000 code stream and its size marker. After them come
  // two bytes of length, two of capabilities and the width in four bytes, big-endian, so offset 11
  // is the width's lowest byte: 23 becomes 24 while the data set's Columns stays 23.
  for (size_t i = 0; i + 12 < wider.size(); ++i)
    if (wider[i] == 0xFF && wider[i + 1] == 0x4F && wider[i + 2] == 0xFF && wider[i + 3] == 0x51) {
      wider[i + 11] = static_cast<uint8_t>(wider[i + 11] + 1);
      break;
    }
  // Takes the bytes by value, so the same original can serve several cases. n must not exceed the
  // size.
  const auto cut = [](Bytes b, size_t n) {
    b.resize(b.size() - n);
    return b;
  };
  struct Case {
    const char* name;
    Bytes bytes;
    // Chosen so that the damage touches it: frames before the cut are whole and would still read.
    int frame;
  };
  // Cutting 100 bytes leaves the last plain frame 682 of its 782. In the RLE file the last 8 bytes
  // are the sequence delimiter, so a cut of 40 also takes 32 from the last fragment. Frame 50 is
  // within the 99 declared but far beyond the four present.
  const Case cases[] = {
      {"TruncatedPixels", cut(plainBytes, 100), 3},
      {"FramesPastTheData", DeclaringFrames(plainBytes, "99"), 50},
      {"TruncatedRle", cut(rleBytes, 40), 3},
      {"TruncatedLossless", cut(losslessBytes, 200), 0},
      {"NoPixelData", Bytes(plainBytes.begin(), plainBytes.begin() + 300), 0},
      {"Jpeg2000OfAnotherSize", wider, 0},
  };
  for (const Case& c : cases) {
    TMemoryStream stream;
    FillStream(stream, c.bytes);
    TIOParamsVals params;
    params.SetPageIndex(c.frame);
    TIEBitmap image;
    // A fresh flag for each case, so one failure cannot make the next case pass.
    bool aborted = false;
    TIEProgressInfo progress;
    progress.Aborting = &aborted;
    ReadDicom(stream, params, &image, false, progress);
    EXPECT_TRUE(aborted) << c.name;
  }
}

// Needs no files or outside tools, so it also runs where the other tests are skipped.
TEST(DicomDictionaryTest, ValueRepresentationsComeFromTheDictionary) {
  EXPECT_EQ(IEDicomVR(0x0010, 0x0010), "PN");
  EXPECT_EQ(IEDicomVR(0x0028, 0x0010), "US");
  EXPECT_EQ(IEDicomVR(0x0002, 0x0010), "UI");
  // The lower-case xs and the !! below are marks of this lookup, not value representations of the
  // standard; callers must be ready for them. Item tags such as (FFFE,E000) carry no VR in a data
  // set at all.
  EXPECT_EQ(IEDicomVR(0x7FE0, 0x0010), "xs");
  EXPECT_EQ(IEDicomVR(0xFFFE, 0xE000), "!!");
  EXPECT_EQ(IEDicomVR(0x0009, 0x1001), "xs");  // private: not in the dictionary
}

}  // namespace
}  // namespace kestrava::test
