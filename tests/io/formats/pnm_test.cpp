// Tests of the PBM, PGM and PPM reader and writer. Files are made at test time by Pillow,
// ImageMagick and short Python scripts (for maxima and comments the tools do not write);
// Pillow's and ImageMagick's decodes are the oracles. Pillow rounds where the reader truncates
// when it scales samples, hence a tolerance of 1 for scaled data.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/format_codecs.h"
#include "io/formats/pnm.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "tests/io/formats/image_oracle.h"
#include "tests/io/formats/raster_fixture.h"
#include "tests/io/io_test_support.h"
#include "tests/support/pnm_image.h"

namespace kestrava::test {
namespace {

using namespace oracle;

// Fixture shared by the PNM tests. Each test gets the codecs installed before its body runs and a
// directory, dir_, for the files that the outside tools and the writer make.
class PnmTest : public IOUnitTest {
 protected:
  void SetUp() override {
    IOUnitTest::SetUp();
    IEInstallFormatCodecs();
  }
  TempDir dir_;
};

// Copies the characters one for one without a terminating zero, so the byte count the reader gets
// is exactly the length of the text.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A file of the magic, with the header text given whole and samples of a gradient written
// as text (plain forms) or as 1 or 2 bytes (binary forms).
constexpr char kScript[] = R"(
import sys
magic, header, maximum, w, h, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6]
n = 3 if magic in ("P3", "P6") else 1
values = [((x * 37 + y * 11 + c * 50) % (maximum + 1)) for y in range(h) for x in range(w) for c in range(n)]
data = header.encode("latin-1")
if magic in ("P2", "P3"):
    data += " ".join(str(v) for v in values).encode()
else:
    width = 2 if maximum > 255 else 1
    data += b"".join(v.to_bytes(width, "big") for v in values)
open(out, "wb").write(data)
)";

// The script does not parse the header, so the header text must itself say 13 by 7 and repeat the
// maximum. The maximum passed here limits the samples, through a remainder by maximum + 1, and
// picks their width: 255 gives one byte each and 1000 gives two, high byte first.
bool Scripted(const std::string& magic, const std::string& header, int maximum, const std::filesystem::path& file) {
  return RunTool({kPython, "-c", kScript, magic, header, std::to_string(maximum), "13", "7", file.string()}) == 0;
}

// Draws a red to blue gradient with one yellow point off the centre. Rows of the gradient are
// uniform, so the point is what makes a left-right mirror image differ from the right one.
bool MagickPnm(const std::vector<std::string>& args, const std::string& prefix, const std::filesystem::path& file) {
  std::vector<std::string> all = {"-size", "13x7", "gradient:red-blue", "-fill", "yellow", "-draw", "point 3,2",
                                  "-alpha", "off"};
  // The caller's arguments come after the drawing and before the output name, so colour space,
  // depth and compression act on the finished picture. The prefix, such as "pgm:", selects the
  // format whatever the file's extension is.
  all.insert(all.end(), args.begin(), args.end());
  all.push_back(prefix + file.string());
  return Convert(all);
}

// One way of making a file, with what the reader must report for it. The make function returns
// false when its tool fails, which ends the test before anything is read.
struct MadeCase {
  const char* name;
  std::function<bool(const std::filesystem::path&)> make;
  int32_t bits;       // BitsPerSample the reader reports
  int32_t samples;    // SamplesPerPixel
  // Allowed difference per sample. With a maximum of 100, sample 1 is 2.55 on the 8-bit scale: 2
  // when truncated, 3 when rounded.
  int tolerance;
  // Comment texts in file order, without the # and the blanks around them: "#  two  " is expected
  // as "two".
  std::vector<std::string> comments;
};

// The expected bits follow the form of the file as well as its maximum. The binary files with
// two-byte samples report 16, while text files with a maximum above 1 report 8. A maximum below
// 255, such as 15 or 100, still counts as 8 bits.
const MadeCase kMadeCases[] = {
    {"PillowP4", [](auto& f) { return PillowSave("1", 13, 7, "PPM", f); }, 1, 1, 0, {}},
    {"PillowP5", [](auto& f) { return PillowSave("L", 13, 7, "PPM", f); }, 8, 1, 0, {}},
    {"PillowP6", [](auto& f) { return PillowSave("RGB", 13, 7, "PPM", f); }, 8, 3, 0, {}},
    {"PillowP5Wide", [](auto& f) { return PillowSave("I", 13, 7, "PPM", f); }, 16, 1, 1, {}},
    {"MagickP1", [](auto& f) { return MagickPnm({"-monochrome", "-compress", "none"}, "pbm:", f); }, 1, 1, 0, {}},
    {"MagickP2", [](auto& f) { return MagickPnm({"-colorspace", "gray", "-depth", "8", "-compress", "none"}, "pgm:", f); }, 8, 1, 0, {}},
    {"MagickP3Wide", [](auto& f) { return MagickPnm({"-compress", "none"}, "ppm:", f); }, 8, 3, 1, {}},
    {"MagickP6Wide", [](auto& f) { return MagickPnm({"-depth", "16"}, "ppm:", f); }, 16, 3, 1, {}},
    {"MagickP6", [](auto& f) { return MagickPnm({"-depth", "8"}, "ppm:", f); }, 8, 3, 0, {}},
    {"CommentsEverywhere", [](auto& f) { return Scripted("P2", "P2 # one\n13 #  two  \n7\n#three\n15\n", 15, f); }, 8, 1, 1,
     {"one", "two", "three"}},
    {"P6Maximum1000", [](auto& f) { return Scripted("P6", "P6\n13 7\n1000\n", 1000, f); }, 16, 3, 1, {}},
    {"P5Maximum100", [](auto& f) { return Scripted("P5", "P5 13 7 100\n", 100, f); }, 8, 1, 1, {}},
    {"P3Maximum255", [](auto& f) { return Scripted("P3", "P3\n13 7\n255\n", 255, f); }, 8, 3, 0, {}},
};

class PnmMadeTest : public PnmTest, public ::testing::WithParamInterface<MadeCase> {};

// Loads each made file through the component without asking for native formats, checks the
// reported parameters, and then compares the pixels with Pillow's decode of the same file.
TEST_P(PnmMadeTest, ReadsThePixelsPillowSees) {
  KESTRAVA_NEED_PILLOW();
  KESTRAVA_NEED_TOOL("convert");
  const MadeCase& c = GetParam();
  const auto file = dir_ / "made.pnm";
  ASSERT_TRUE(c.make(file));
  TVavodIvIO io;
  // The format is named by the caller, so the test does not depend on how the component would
  // recognise the file.
  io.LoadFromFileAsFormat(file.string(), ioPXM);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(io.Params().BitsPerSample, c.bits);
  EXPECT_EQ(io.Params().SamplesPerPixel, c.samples);
  EXPECT_EQ(io.Params().PXM_Comments, c.comments);
  // Only bilevel files keep a format of their own here. Grey and 16-bit files arrive as 24-bit
  // colour, although the parameters still describe the file.
  EXPECT_EQ(io.GetIEBitmap()->GetPixelFormat(), c.bits == 1 ? ie1g : ie24RGB);
  if (c.bits == 16 && c.samples == 1) {
    // Pillow gives 16-bit grey as integers; the reader scales them to 8 bits.
    const Decoded wide = PillowDecode(file, "I;16B");
    ASSERT_TRUE(wide.ok());
    Decoded grey{wide.width, wide.height, 1, {}};
    // Samples come as two bytes each with the high byte first, so a step of 2 keeps the high byte:
    // 0x12FF becomes 0x12.
    for (size_t i = 0; i < wide.samples.size(); i += 2) grey.samples.push_back(wide.samples[i]);
    EXPECT_TRUE(SamePixelsAs(*io.GetIEBitmap(), grey, c.tolerance));
  } else {
    EXPECT_TRUE(SamePixelsAs(*io.GetIEBitmap(), PillowDecode(file), c.tolerance));
  }
}

// The case name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, PnmMadeTest, ::testing::ValuesIn(kMadeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// netpbm's output of the program and arguments, written to the file.
bool Netpbm(const std::vector<std::string>& argv, const std::filesystem::path& file) {
  std::string out;
  // A tool that exits with 0 but prints nothing counts as failed, so no empty file is passed on to
  // the next step.
  if (RunTool(argv, &out) != 0 || out.empty()) return false;
  WriteFileBytes(file, std::vector<unsigned char>(out.begin(), out.end()));
  return true;
}

// Plain (text) files of 16-bit samples, as netpbm's pnmdepth and pnmtoplainpnm make them, read
// as 8-bit colour whether or not the native formats are asked for (the rows were written past
// their end, or read as noise, when the native 16-bit formats were taken for them); netpbm's
// own reduction to 8 bits is the oracle (it rounds where the reader truncates).
TEST_F(PnmTest, PlainSixteenBitFilesReadAsNetpbmReducesThem) {
  KESTRAVA_NEED_TOOL("pnmtoplainpnm");
  KESTRAVA_NEED_TOOL("convert");
  for (const char* kind : {"pgm", "ppm"}) {
    const auto eight = dir_ / (std::string("eight.") + kind);
    const auto wide = dir_ / (std::string("wide.") + kind);
    const auto plain = dir_ / (std::string("plain.") + kind);
    const auto back = dir_ / (std::string("back.") + kind);
    const std::vector<std::string> grey = {"-colorspace", "gray"};
    ASSERT_TRUE(MagickPnm(std::string(kind) == "pgm" ? grey : std::vector<std::string>{}, std::string(kind) + ":", eight));
    ASSERT_TRUE(Netpbm({"pnmdepth", "65535", eight.string()}, wide));
    ASSERT_TRUE(Netpbm({"pnmtoplainpnm", wide.string()}, plain));
    ASSERT_TRUE(Netpbm({"pnmdepth", "255", plain.string()}, back));
    const std::optional<PnmImage> oracle = ReadPnmFile(back);
    ASSERT_TRUE(oracle.has_value());
    Decoded expected{oracle->width, oracle->height, 3, {}};
    // Grey files hold one sample per pixel, but the bitmap is 24-bit colour. The grey sample is
    // therefore repeated: 40 becomes 40, 40, 40. Colour samples are copied in their own order.
    for (size_t i = 0; i < oracle->pixels.size(); i += static_cast<size_t>(oracle->channels))
      for (int c = 0; c < 3; ++c) expected.samples.push_back(oracle->pixels[i + (oracle->channels == 3 ? c : 0)]);
    // Both settings must give the same 8-bit result, since the native switch has no effect on text
    // files.
    for (const bool native : {false, true}) {
      SCOPED_TRACE(std::string(kind) + (native ? " native" : ""));
      TVavodIvIO io;
      io.SetNativePixelFormat(native);
      io.LoadFromFileAsFormat(plain.string(), ioPXM);
      ASSERT_FALSE(io.Aborting);
      EXPECT_EQ(io.GetIEBitmap()->GetPixelFormat(), ie24RGB);
      EXPECT_EQ(io.Params().BitsPerSample, 8);
      // The sample count describes the file, not the bitmap: a pgm reports 1 although its bitmap
      // has three channels.
      EXPECT_EQ(io.Params().SamplesPerPixel, std::string(kind) == "pgm" ? 1 : 3);
      EXPECT_TRUE(SamePixelsAs(*io.GetIEBitmap(), expected, 1));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Single rules

struct ReadOutcome {
  TIEBitmap image;
  TIOParamsVals params;
  bool aborted = false;
};

// Runs the reader on bytes in memory, without the component. Binary files are passed too, despite
// the name.
void ReadText(const Bytes& file, ReadOutcome& out, bool native = false) {
  TIEMemStream stream(file.data(), static_cast<int64_t>(file.size()));
  TIEProgressInfo progress;
  // The reader reports failure through this pointer, so the flag lives in the caller's outcome and
  // can be checked after the local progress object is gone.
  progress.Aborting = &out.aborted;
  out.params.IsNativePixelFormat = native;
  ReadPnm(stream, out.image, out.params, progress, false);
}

TEST_F(PnmTest, SamplesAreScaledFromTheMaximum) {
  ReadOutcome grey;
  ReadText(Text("P2 3 1 15 15 7 20"), grey);
  ASSERT_FALSE(grey.aborted);
  EXPECT_EQ(grey.image.GetPixelAsRGB(0, 0).r, 255);
  // 7 of 15 is 7 * 255 / 15 = 119 exactly, so rounding plays no part in this value.
  EXPECT_EQ(grey.image.GetPixelAsRGB(1, 0).r, 119);
  EXPECT_EQ(grey.image.GetPixelAsRGB(2, 0).r, 255);  // above the maximum: the maximum
  // A 16-bit file with the full maximum keeps the high byte of each sample.
  ReadOutcome wide;
  ReadText(Bytes{'P', '6', ' ', '1', ' ', '1', ' ', '6', '5', '5', '3', '5', '\n', 0x12, 0xFF, 0x80, 0x01, 0xFF, 0x00}, wide);
  ASSERT_FALSE(wide.aborted);
  // The triple lists blue first, while the file stores red first. The high bytes 0x12, 0x80 and
  // 0xFF therefore appear here in reverse.
  EXPECT_EQ(wide.image.GetPixelAsRGB(0, 0), (TIERGBTriple{0xFF, 0x80, 0x12}));
  ReadOutcome native;
  ReadText(Bytes{'P', '6', ' ', '1', ' ', '1', ' ', '6', '5', '5', '3', '5', '\n', 0x12, 0xFF, 0x80, 0x01, 0xFF, 0x00},
           native, true);
  ASSERT_EQ(native.image.GetPixelFormat(), ieRGB48);
  TIERGB48 p;
  native.image.GetPixel_ieRGB48(0, 0, p);
  // Unlike the 8-bit triple, this type lists red first, so the values stand in file order with
  // both bytes kept.
  EXPECT_EQ(p, (TIERGB48{0x12FF, 0x8001, 0xFF00}));
  ReadOutcome grey16;
  // The samples are 0x0FFF = 4095, which is the maximum, and 0x0800 = 2048.
  ReadText(Bytes{'P', '5', ' ', '2', ' ', '1', ' ', '4', '0', '9', '5', '\n', 0x0F, 0xFF, 0x08, 0x00}, grey16, true);
  ASSERT_EQ(grey16.image.GetPixelFormat(), ie16g);
  EXPECT_EQ(grey16.image.GetPixel_ie16g(0, 0), 65535);
  // The integer division gives 32775 from about 32775.502. Rounding would give 32776, so this line
  // fixes that native samples are truncated.
  EXPECT_EQ(grey16.image.GetPixel_ie16g(1, 0), 2048 * 65535 / 4095);
}

TEST_F(PnmTest, PlainBitsNeedNoBlanks) {
  ReadOutcome out;
  ReadText(Text("P1\n# a comment\n3 2\n010\n1 1 0"), out);
  ASSERT_FALSE(out.aborted);
  ASSERT_EQ(out.image.GetPixelFormat(), ie1g);
  // "1" is black; a set bit is white inside the program.
  EXPECT_EQ(out.image.GetScanline(0)[0] & 0xE0, 0xA0);
  EXPECT_EQ(out.image.GetScanline(1)[0] & 0xE0, 0x20);
  EXPECT_EQ(out.params.PXM_Comments, std::vector<std::string>{"a comment"});
}

TEST_F(PnmTest, DamagedFilesSetTheAbortFlag) {
  // In order: an unsupported magic, a zero width, a zero maximum, a maximum above 65535, a missing
  // height, a wrong first letter, and a width too large for 32 bits.
  const char* headers[] = {"P7 2 2 255\n", "P5 0 2 255\n", "P5 2 2 0\n", "P5 2 2 70000\n", "P5 2\n", "Q5 2 2 255\n",
                           "P5 99999999999 2 255\n"};
  for (const char* header : headers) {
    ReadOutcome out;
    // Four bytes are exactly the pixels of a 2 by 2 grey file, so for the headers of that size a
    // lack of data cannot be what sets the flag.
    ReadText(Text(std::string(header) + "abcd"), out);
    EXPECT_TRUE(out.aborted) << header;
  }
  const auto picture = Picture(5, 3, 0);
  TIOParamsVals params;
  TMemoryStream stream;
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  WritePnm(stream, *picture, params, progress);
  const Bytes whole = StreamBytes(stream);
  // Cuts a good file at every length from 0 to one byte short, so the cut falls in the magic, in
  // the numbers and in the pixels. Losing only the last byte must also set the flag.
  for (size_t n = 0; n < whole.size(); ++n) {
    ReadOutcome out;
    ReadText(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)), out);
    EXPECT_TRUE(out.aborted) << n;
  }
  ReadOutcome plain;
  ReadText(Text("P3 2 1 255 1 2 3 4 5"), plain);
  EXPECT_TRUE(plain.aborted);
  // Five of six samples are present. The complete first pixel stays in the image, while the
  // samples 4 and 5 of the unfinished second pixel are dropped and it stays black.
  EXPECT_EQ(plain.image.GetPixelAsRGB(0, 0), (TIERGBTriple{3, 2, 1}));
  EXPECT_EQ(plain.image.GetPixelAsRGB(1, 0), (TIERGBTriple{0, 0, 0}));
}

// ---------------------------------------------------------------------------------------------
// Writing

TEST_F(PnmTest, HeaderCarriesTheCommentsOnLinesOfTheirOwn) {
  TIEBitmap image(4, 2, ie24RGB);
  image.Fill(0);
  TIOParamsVals params;
  params.BitsPerSample = 8;
  params.SamplesPerPixel = 1;
  // Captures by reference, so the second call sees the comments set after the first one.
  const auto header = [&] {
    TMemoryStream stream;
    bool aborted = false;
    TIEProgressInfo progress;
    progress.Aborting = &aborted;
    WritePnm(stream, image, params, progress);
    const Bytes bytes = StreamBytes(stream);
    // 4 by 2 pixels with one 8-bit sample each take 8 bytes, and removing them leaves the header
    // alone.
    return std::string(bytes.begin(), bytes.end() - 8);
  };
  EXPECT_EQ(header(), "P5 4 2 255\n");
  params.PXM_Comments = {"first", "second"};
  // Each comment is written with a line break before and after it, which leaves an empty line
  // between two comments.
  EXPECT_EQ(header(), "P5 \n# first\n\n# second\n4 2 255\n");
}

struct WriteCase {
  const char* name;
  TIEPixelFormat format;
  int32_t bitsPerSample;
  int32_t samplesPerPixel;
  const char* magic;
  // Null for P4, whose header has no maximum.
  const char* maximum;
  bool grey;  // the file holds the grey levels of the picture
};

// The Rgb48 row asks for 8 bits but expects 65535: a 48-bit bitmap is written with 16-bit samples
// whatever the parameter says.
const WriteCase kWriteCases[] = {
    {"Bilevel", ie1g, 1, 1, "P4", nullptr, false},
    {"ColourAsBilevel", ie24RGB, 1, 1, "P4", nullptr, false},
    {"Grey", ie24RGB, 8, 1, "P5", "255", true},
    {"Rgb", ie24RGB, 8, 3, "P6", "255", false},
    {"Rgb16", ie24RGB, 16, 3, "P6", "65535", false},
    {"Rgb48", ieRGB48, 8, 3, "P6", "65535", false},
    {"PaletteAsRgb", ie8p, 8, 3, "P6", "255", false},
};

class PnmWriteTest : public PnmTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(PnmWriteTest, OutsideDecodersReadTheSourcePixels) {
  KESTRAVA_NEED_PILLOW();
  KESTRAVA_NEED_TOOL("convert");
  const WriteCase& c = GetParam();
  // A width of 29 is no multiple of 8, so bilevel rows end in a partly used byte. The palette case
  // uses 50 here and again as the palette size below.
  const auto source = Picture(29, 11, c.format == ie8p ? 50 : 0);
  if (c.format != ie24RGB) {
    source->PaletteColorCount = 50;
    ASSERT_TRUE(source->ConvertToPixelFormat(c.format));
  }
  // What the file must show: the picture, in black and white or grey where the file is.
  TIEBitmap expected;
  // Copied after the conversion, so whatever the conversion to palette or bilevel loses is already
  // in the expected picture and is not blamed on the writer.
  expected.Assign(source.get());
  if (c.bitsPerSample == 1) {
    ASSERT_TRUE(expected.ConvertToPixelFormat(ie1g));
  }
  if (c.grey) {
    ASSERT_TRUE(expected.ConvertToPixelFormat(ie8g));
  }
  TVavodIvIO io(*source);
  io.Params().BitsPerSample = c.bitsPerSample;
  io.Params().SamplesPerPixel = c.samplesPerPixel;
  const auto file = dir_ / "written.ppm";
  io.SaveToFile(file.string());
  ASSERT_FALSE(io.Aborting);
  // Saving as bilevel or grey must not convert the caller's bitmap itself.
  EXPECT_EQ(source->GetPixelFormat(), c.format);
  const Bytes bytes = ReadFileBytes(file);
  std::string header = std::string(c.magic) + " 29 11";
  if (c.maximum != nullptr) header += std::string(" ") + c.maximum;
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(header.size())), header);
  // Samples stored with 16 bits are scaled back to 8 by the decoders, which may round by one step.
  const int tolerance = c.maximum != nullptr && std::string(c.maximum) == "65535" ? 1 : 0;
  EXPECT_TRUE(SamePixelsAs(expected, PillowDecode(file, c.grey ? "L" : "RGB"), tolerance));
  if (!c.grey) {
    EXPECT_TRUE(SamePixelsAs(expected, MagickDecode(file), tolerance));
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, PnmWriteTest, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrava::test
