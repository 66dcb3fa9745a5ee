// The classic libtiff test pictures read by the TIFF page reader and compared with what libtiff
// itself decodes: colours against tiff2rgba, native pixel formats against the stored samples
// that tiffcp -c none writes out. Files of layouts the reader does not decode must be refused
// with the abort flag and a zero-filled image. Skipped when the shared corpus is absent.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "tests/io/tiff/tiff_read_support.h"

namespace kestrava::test {
namespace {

// Lies outside the range of real channel differences, which start at 0, so one int column can hold
// either a tolerance or the refusal. It has to be tested for equality before the value is used as
// a limit: no difference is ever at most -1.
constexpr int kRefused = -1;

// One row makes one test. The file name also becomes the test's name, so a file may be listed only
// once; the description appears only in failure messages.
struct CorpusCase {
  const char* file;  // under tiff/libtiffpic/
  // With 1, a channel may read 127 where tiff2rgba gives 128; with 0 it must be equal.
  int tolerance;     // largest channel difference from tiff2rgba; kRefused: the page is refused
  const char* what;
};

// Every picture of the set, and what the reader does with it.
const CorpusCase kCorpus[] = {
    {"cramps.tif", 0, "8-bit white-is-zero grey, PackBits"},
    {"cramps-tile.tif", 0, "8-bit white-is-zero grey in 256x256 tiles, uncompressed"},
    {"dscf0013.tif", 1, "YCbCr 2x1 subsampled, uncompressed, EXIF IFD"},
    {"fax2d.tif", 0, "Group 3 two-dimensional, fill order 2"},
    {"g3test.tif", 0, "Group 3 two-dimensional with EOLs, fill order 2"},
    {"jello.tif", 0, "8-bit palette, PackBits"},
    {"jim___ah.tif", 0, "bilevel, uncompressed"},
    {"jim___cg.tif", 0, "8-bit black-is-zero grey"},
    {"jim___dg.tif", 0, "8-bit white-is-zero grey"},
    {"jim___gg.tif", 0, "8-bit white-is-zero grey"},
    {"ladoga.tif", 0, "16-bit grey, Adobe Deflate"},
    {"oxford.tif", 0, "RGB in separate planes, LZW"},
    {"pc260001.tif", 0, "RGB, uncompressed, EXIF IFD"},
    {"quad-jpeg.tif", 0, "JPEG, YCbCr, JPEGTables"},
    {"quad-tile.tif", 0, "RGB in 128x128 tiles, LZW"},
    {"smallliz.tif", 0, "old-style JPEG with an interchange stream"},
    {"strike.tif", 0, "RGBA with associated alpha, LZW"},
    {"depth/flower-minisblack-02.tif", 0, "2-bit grey"},
    {"depth/flower-minisblack-04.tif", 0, "4-bit grey"},
    {"depth/flower-minisblack-08.tif", 0, "8-bit grey"},
    {"depth/flower-minisblack-16.tif", 0, "16-bit grey"},
    {"depth/flower-palette-02.tif", 0, "2-bit palette"},
    {"depth/flower-palette-04.tif", 0, "4-bit palette"},
    {"depth/flower-palette-08.tif", 0, "8-bit palette"},
    {"depth/flower-rgb-contig-08.tif", 0, "RGB 8-bit"},
    {"depth/flower-rgb-contig-16.tif", 1, "RGB 16-bit"},
    {"depth/flower-rgb-planar-08.tif", 0, "RGB 8-bit in separate planes"},
    {"depth/flower-rgb-planar-16.tif", 1, "RGB 16-bit in separate planes"},

    // Layouts the reader refuses.
    {"caspian.tif", kRefused, "64-bit floating-point samples"},
    {"off_l16.tif", kRefused, "SGI LogL compression"},
    {"off_luv24.tif", kRefused, "SGI LogLuv 24 compression"},
    {"off_luv32.tif", kRefused, "SGI LogLuv 32 compression"},
    {"text.tif", kRefused, "ThunderScan compression"},
    {"quad-lzw.tif", kRefused, "LZW of the old kind, codes least significant bit first"},
    {"ycbcr-cat.tif", kRefused, "YCbCr 2x2 subsampled without JPEG"},
    {"zackthecat.tif", kRefused, "old-style JPEG tiles made from separate quantisation and Huffman tables"},
    {"depth/flower-minisblack-06.tif", kRefused, "6-bit grey"},
    {"depth/flower-minisblack-10.tif", kRefused, "10-bit grey"},
    {"depth/flower-minisblack-12.tif", kRefused, "12-bit grey"},
    {"depth/flower-minisblack-14.tif", kRefused, "14-bit grey"},
    {"depth/flower-minisblack-24.tif", kRefused, "24-bit grey"},
    {"depth/flower-minisblack-32.tif", kRefused, "32-bit grey"},
    {"depth/flower-palette-16.tif", kRefused, "16-bit palette"},
    {"depth/flower-rgb-contig-02.tif", kRefused, "RGB 2-bit"},
    {"depth/flower-rgb-contig-04.tif", kRefused, "RGB 4-bit"},
    {"depth/flower-rgb-contig-10.tif", kRefused, "RGB 10-bit"},
    {"depth/flower-rgb-contig-12.tif", kRefused, "RGB 12-bit"},
    {"depth/flower-rgb-contig-14.tif", kRefused, "RGB 14-bit"},
    {"depth/flower-rgb-contig-24.tif", kRefused, "RGB 24-bit"},
    {"depth/flower-rgb-contig-32.tif", kRefused, "RGB 32-bit"},
    {"depth/flower-rgb-planar-02.tif", kRefused, "RGB 2-bit in planes"},
    {"depth/flower-rgb-planar-04.tif", kRefused, "RGB 4-bit in planes"},
    {"depth/flower-rgb-planar-10.tif", kRefused, "RGB 10-bit in planes"},
    {"depth/flower-rgb-planar-12.tif", kRefused, "RGB 12-bit in planes"},
    {"depth/flower-rgb-planar-14.tif", kRefused, "RGB 14-bit in planes"},
    {"depth/flower-rgb-planar-24.tif", kRefused, "RGB 24-bit in planes"},
    {"depth/flower-rgb-planar-32.tif", kRefused, "RGB 32-bit in planes"},
};

// An absent corpus comes back as an empty path, which the tests check for in order to skip.
// Appending to the empty path would instead give the relative "tiff/libtiffpic", and the tests
// would go on to open files that are not there.
std::filesystem::path PicturesDir() {
  const auto corpus = SharedCorpusDir();
  return corpus.empty() ? corpus : corpus / "tiff" / "libtiffpic";
}

class TiffCorpus : public ::testing::TestWithParam<CorpusCase> {};

// The read itself needs no outside tool, so refused rows are checked in full without libtiff's
// programs; only the colour comparison of accepted rows depends on tiff2rgba.
TEST_P(TiffCorpus, DecodesAsLibtiffOrIsRefused) {
  const CorpusCase& c = GetParam();
  if (PicturesDir().empty()) GTEST_SKIP() << "shared corpus absent";
  const auto file = PicturesDir() / c.file;
  // This one flag requests the mask, turns on its comparison and is handed to the colour
  // comparison. A further picture with alpha has to be named here too, or its row is read without
  // asking for a mask.
  const bool alpha = std::strcmp(c.file, "strike.tif") == 0;
  TiffRead r = ReadTiffFile(file, TiffReadOptions().WantMask(alpha));
  if (c.tolerance == kRefused) {
    // A non-fatal check, so that the pixels below are still examined when the abort flag is wrong.
    EXPECT_TRUE(r.aborted) << c.what;
    // Refused pages never hand out uninitialised pixels.
    if (!r.image->IsEmpty()) {
      EXPECT_TRUE(r.image->IsAllZero()) << c.what;
    }
    // Ends the row before the tolerance is used: tiff2rgba may well decode a layout that this
    // reader refuses, so there is nothing to compare.
    return;
  }
  ASSERT_FALSE(r.aborted) << c.what;
  // Stands after the abort check, so a page that wrongly fails to decode is reported even on a
  // machine without the tool.
  if (!HaveTool("tiff2rgba")) GTEST_SKIP() << "tiff2rgba missing";
  TempDir dir;
  const auto oracle = LibtiffRgba(dir, file);
  ASSERT_TRUE(oracle);
  // Both sizes must agree before any pixel is compared, because the mask loops take their bounds
  // from the oracle and would run past a smaller image.
  ASSERT_EQ(r.image->GetWidth(), oracle->width);
  ASSERT_EQ(r.image->GetHeight(), oracle->height);
  // Alpha is the fourth channel of the oracle's RGBA pixel, hence index 3. The mask is asserted
  // first since the loops dereference it.
  if (alpha) {
    ASSERT_TRUE(r.mask);
    // The mask holds libtiff's alpha exactly.
    for (int32_t y = 0; y < oracle->height; ++y)
      for (int32_t x = 0; x < oracle->width; ++x) ASSERT_EQ(r.mask->GetPixel(x, y), oracle->Pixel(x, y)[3]);
  }
  const ColourDiff d = CompareColours(*r.image, *oracle, alpha);
  EXPECT_LE(d.max, c.tolerance) << c.what << " at " << d.x << "," << d.y;
}

// googletest accepts only letters, digits and underscores in these names and wants them unique, so
// a path such as "depth/flower-palette-02.tif" cannot be used as it stands.
INSTANTIATE_TEST_SUITE_P(LibtiffPictures, TiffCorpus, ::testing::ValuesIn(kCorpus),
                         [](const auto& info) { return TestName(info.param.file); });

// Native pixel formats keep the stored samples; compared with libtiff's decompressed samples.
struct NativeCase {
  const char* file;
  TIEPixelFormat format;
  bool inverted;       // stored samples appear inverted in the image (white-is-zero grey, CMYK)
  const char* oracle;  // the same picture in a layout tiffcp can turn contiguous, when needed
};

// The 8-bit and 16-bit separated pictures expect the same ieCMYK format, so for them only the
// sample comparison can tell a wrong reduction of depth. Rows with an oracle rely on both files
// holding the same picture.
const NativeCase kNative[] = {
    {"jim___dg.tif", ie8g, true, nullptr},
    {"jim___cg.tif", ie8g, false, nullptr},
    {"jello.tif", ie8p, false, nullptr},
    {"ladoga.tif", ie16g, false, nullptr},
    {"depth/flower-minisblack-16.tif", ie16g, false, nullptr},
    {"depth/flower-rgb-contig-16.tif", ieRGB48, false, nullptr},
    {"depth/flower-rgb-planar-16.tif", ieRGB48, false, "depth/flower-rgb-contig-16.tif"},
    {"depth/flower-separated-contig-08.tif", ieCMYK, true, nullptr},
    {"depth/flower-separated-contig-16.tif", ieCMYK, true, nullptr},
    {"depth/flower-separated-planar-08.tif", ieCMYK, true, nullptr},
    {"depth/flower-separated-planar-16.tif", ieCMYK, true, "depth/flower-separated-contig-16.tif"},
};

class TiffCorpusNative : public ::testing::TestWithParam<NativeCase> {};

// Unlike the colour test, this one has no refused rows: each listed file must decode, and into
// exactly the format named.
TEST_P(TiffCorpusNative, KeepsTheStoredSamples) {
  const NativeCase& c = GetParam();
  if (PicturesDir().empty() || !HaveTool("tiffcp")) GTEST_SKIP() << "shared corpus or tiffcp absent";
  const auto file = PicturesDir() / c.file;
  TiffRead r = ReadTiffFile(file, TiffReadOptions().Native());
  ASSERT_FALSE(r.aborted);
  // Fatal, because samples compared under another pixel format would give a meaningless mismatch.
  ASSERT_EQ(r.image->GetPixelFormat(), c.format);
  TempDir dir;
  // The file under test is its own oracle unless the row names another: flower-rgb-planar-16 is
  // read from its planes but checked against the samples of flower-rgb-contig-16.
  const auto oracle = LibtiffSamples(dir, c.oracle != nullptr ? PicturesDir() / c.oracle : file);
  ASSERT_TRUE(oracle);
  ASSERT_EQ(r.image->GetWidth(), oracle->width);
  ASSERT_EQ(r.image->GetHeight(), oracle->height);
  // The comparison returns a text, empty when the samples agree, so a failure prints the mismatch
  // itself.
  EXPECT_EQ(NativeSampleMismatch(*r.image, *oracle, c.inverted), "") << c.file;
}

// Files listed in both tables do not clash, as the fixture's name is part of the full test name.
INSTANTIATE_TEST_SUITE_P(LibtiffPictures, TiffCorpusNative, ::testing::ValuesIn(kNative),
                         [](const auto& info) { return TestName(info.param.file); });

// The EXIF IFD of camera pictures reaches the record, as exiftool reads it.
TEST(TiffCorpusExif, CameraPicturesGiveTheirExifFields) {
  if (PicturesDir().empty() || !HaveTool("exiftool")) GTEST_SKIP() << "shared corpus or exiftool absent";
  for (const char* file : {"pc260001.tif", "dscf0013.tif"}) {
    const auto path = PicturesDir() / file;
    std::string out;
    // -s3 prints bare values, one per line in the order asked, and -f prints a dash for a missing
    // tag, so a gap cannot shift the later lines. -n gives plain numbers for the conversions
    // below.
    ASSERT_EQ(RunTool({"exiftool", "-n", "-s3", "-f", "-FNumber", "-ISO", "-DateTimeOriginal", "-Make", "-Model",
                       path.string()},
                      &out),
              0);
    std::istringstream lines(out);
    std::string fnumber, iso, date, make, model;
    // These reads follow the order of the options above; a tag added there needs its line read at
    // the same place here.
    std::getline(lines, fnumber);
    std::getline(lines, iso);
    std::getline(lines, date);
    std::getline(lines, make);
    std::getline(lines, model);
    TiffRead r = ReadTiffFile(path, TiffReadOptions().ParametersOnly());
    ASSERT_FALSE(r.aborted) << file;
    EXPECT_TRUE(r.params->EXIF_HasEXIFData) << file;
    // Compared within a few units in the last place, since one side has been through decimal text.
    // std::stod throws on the dash of a missing tag, which fails the test.
    EXPECT_DOUBLE_EQ(r.params->EXIF_FNumber, std::stod(fnumber)) << file;
    EXPECT_EQ(r.params->GetEXIFISOSpeedRating(0), std::stoi(iso)) << file;
    // Compared as text, so the record must keep the date in the EXIF form with colons, which
    // exiftool prints by default.
    EXPECT_EQ(r.params->EXIF_DateTimeOriginal, date) << file;
    EXPECT_EQ(r.params->EXIF_Make, make) << file;
    EXPECT_EQ(r.params->EXIF_Model, model) << file;
  }
}

}  // namespace
}  // namespace kestrava::test
