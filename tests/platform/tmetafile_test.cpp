// The metafile interpreter: metafiles written record by record from a description of shapes
// are drawn and compared with the same description drawn by QPainter directly, Windows
// metafiles also with ImageMagick's rendering; sizes of each kind; damaged records and
// headers.
#include "platform/tmetafile.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstring>
#include <limits>

#include "platform/tstream.h"
#include "tests/support/metafile_files.h"
#include "tests/support/qt_app.h"
#include "tests/support/set_up.h"
#include "tests/support/test_support.h"

namespace {

using namespace kestrava::test;

// The target rectangle covers the whole image, so the picture is stretched to width by height
// whatever size the metafile gives itself. Drawing text needs the application object, so callers
// run EnsureQtApplication first.
QImage Drawn(const TMetafile& metafile, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  metafile.Draw(painter, QRectF(0, 0, width, height));
  return image;
}

// For files that have to be readable before the test proper can begin. The tests of damaged files
// call LoadFromBytes themselves, because its result is part of what they check.
TMetafile Loaded(const std::vector<uint8_t>& bytes) {
  TMetafile metafile;
  kestrava::test::RequireSetUp(metafile.LoadFromBytes(bytes), "reading the metafile");
  return metafile;
}

// One description feeds both sides of a comparison: MetafileBytes makes the file from it and
// MetafileReference the expected picture. The name ends up in the test's name, where GoogleTest
// wants it unique and without spaces.
struct ShapesCase {
  const char* name;
  const char* description;
};

// The first entry is also taken by index in the ImageMagick test, so a Windows metafile without
// hatches, arcs or bitmaps has to stay in front.
const ShapesCase kShapes[] = {
    {"PlaceableWmfInTwips",
     "wmfp 200 100 0 0 3000 1500|rect 0 0 3000 1500 none ffffff|rect 150 150 1500 1200 000000:1 ff0000|ellipse 1600 150 2900 1400 0000ff:45 00ff00|"
     "polygon 000000:1 ffff00 100 1400 700 1300 400 900"},
    {"WmfWithoutPlaceableHeaderAndNegativeOrigin",
     "wmf 160 120 -80 -60 160 120|rect -80 -60 80 60 none ffffff|pie -70 -50 10 30 0 90 000000:1 ff00ff|chord 0 -55 75 5 90 270 000000:1 00ffff|"
     "arc -75 0 0 55 180 0 0000ff:3|line 000000:3 -80 -60 80 60|polyline ff0000:1 -70 50 -20 10 30 50 70 -10"},
    {"WmfPolyPolygonRoundRectHatchAndBitmap",
     "wmf 100 100 0 0 100 100|rect 0 0 100 100 none ffffff|polypolygon 000000:1 00aa00 2 4 4 5 5 55 5 55 55 5 55 20 20 40 20 40 40 20 40|"
     "roundrect 60 5 95 50 20 20 ff0000:2 hatch4:0000ff|bitmap 10 60 80 36"},
    {"EmfAnisotropic",
     "emf 240 120 0 0 1000 500|rect 50 50 450 450 000000:1 ff0000|ellipse 500 50 950 300 0000ff:20 00ff00|"
     "pie 500 300 950 480 0 180 000000:1 ffff00|bitmap 60 320 300 150"},
    {"Emf16BitPoints",
     "emf16 200 200 0 0 400 400|polygon 000000:1 ff8000 20 20 380 40 200 380|polyline 0000ff:5 10 390 390 390 390 10|"
     "polypolygon 000000:1 008000 2 3 3 40 200 120 200 80 300 300 40 380 120 300 120"},
    {"EmfPathAndWorldTransform",
     "emfworld 200 200 -100 -100 400 400|path 000000:4 00ff00 -80 -80 80 -80 0 80|ellipse 100 100 280 250 ff0000:1 0000ff|"
     "rect -90 150 -10 290 000000:1 ff00ff"},
};

class MetafileShapesTest : public ::testing::TestWithParam<ShapesCase> {};

TEST_P(MetafileShapesTest, DrawsTheShapesAsQPainterDoes) {
  EnsureQtApplication<QGuiApplication>();
  const ShapesCase& c = GetParam();
  const std::vector<uint8_t> bytes = MetafileBytes(c.description);
  if (bytes.empty()) GTEST_SKIP() << "the metafile script did not run";
  const TMetafile metafile = Loaded(bytes);
  const QImage reference = MetafileReference(c.description);
  // A nearly blank reference would agree with a metafile that draws nothing, so the comparison
  // counts only once the reference is known to hold enough ink.
  ASSERT_GT(DrawnPixels(reference), 0.2);
  EXPECT_LT(DifferentPixels(Drawn(metafile, reference.width(), reference.height()), reference), 0.02);
  // Stretched into another size, the picture follows.
  const QImage wide = MetafileReference(c.description, reference.width() * 3 / 2, reference.height() / 2);
  // Width and height change by different factors: a reference of 200 by 100 is compared at 300 by
  // 50, so a picture that kept its proportions would fail.
  EXPECT_LT(DifferentPixels(Drawn(metafile, wide.width(), wide.height()), wide), 0.03);
}

INSTANTIATE_TEST_SUITE_P(Kinds, MetafileShapesTest, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

// ImageMagick draws Windows metafiles with its own interpreter (libwmf): the same picture
// within the tolerance of its smoothed edges and widened thin pens. It frames the picture by
// what is drawn, so each case first fills its whole window; bitmaps (which it smooths),
// hatches (which it scales) and arcs (whose far radial points it frames) are left to the
// QPainter comparison.
TEST(MetafileTest, WindowsMetafilesDrawAsImageMagickDrawsThem) {
  EnsureQtApplication<QGuiApplication>();
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  const char* const descriptions[] = {
      kShapes[0].description,
      "wmf 100 100 0 0 100 100|rect 0 0 100 100 none ffffff|polypolygon 000000:1 00aa00 2 4 4 5 5 55 5 55 55 5 55 "
      "20 20 40 20 40 40 20 40|roundrect 60 5 95 50 20 20 ff0000:2 0000ff|ellipse 10 60 90 95 000000:1 ffff00|"
      "polyline 0000ff:1 5 98 50 62 95 98",
  };
  for (const char* description : descriptions) {
    SCOPED_TRACE(description);
    TempDir dir;
    const std::vector<uint8_t> bytes = MetafileBytes(description);
    ASSERT_FALSE(bytes.empty());
    WriteFileBytes(dir / "in.wmf", {bytes.begin(), bytes.end()});
    // Flattened onto white, the output has the same ground that Drawn starts from. A failed
    // conversion skips the rest of the test, including descriptions not yet compared.
    if (RunTool({"convert", "-density", "96", "-background", "white", (dir / "in.wmf").string(), "-flatten",
                 (dir / "out.png").string()}) != 0)
      GTEST_SKIP() << "ImageMagick cannot read metafiles here";
    QImage magick(QString::fromStdString((dir / "out.png").string()));
    ASSERT_FALSE(magick.isNull());
    const QImage ours = Drawn(Loaded(bytes), magick.width(), magick.height());
    EXPECT_LT(DifferentPixels(ours, magick, 96), 0.07);
  }
}

TEST(MetafileTest, SizeOfEachKind) {
  struct Case {
    const char* description;
    int width, height;
  };
  // 3000 units at 1440 per inch are 3000 * 96 / 1440 = 200 dots, and 1500 are 100. For the last
  // case, a frame of 2400 by 1200 hundredths of a millimetre gives 2400 * 96 / 2540 = 90.7 and
  // 45.4, which round to 91 and 45.
  const Case cases[] = {
      // The placeable box in its units per inch (1440) at 96 dots per inch.
      {"wmfp 200 100 0 0 3000 1500|rect 0 0 10 10 000000:1 ff0000", 200, 100},
      // Without the placeable header: the window extent.
      {"wmf 10 10 -80 -60 160 120|rect 0 0 10 10 000000:1 ff0000", 160, 120},
      // The frame in hundredths of a millimetre at 96 dots per inch.
      {"emf 240 120 0 0 1000 500|rect 0 0 10 10 000000:1 ff0000", 91, 45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    const std::vector<uint8_t> bytes = MetafileBytes(c.description);
    if (bytes.empty()) GTEST_SKIP() << "the metafile script did not run";
    const TMetafile metafile = Loaded(bytes);
    EXPECT_EQ(metafile.GetWidth(), c.width);
    EXPECT_EQ(metafile.GetHeight(), c.height);
    EXPECT_EQ(metafile.GetEnhanced(), c.description[0] == 'e');
    TMemoryStream stream;
    stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.Seek(0, soBeginning);
    // A second object, so that the size cannot be left over from the load by bytes.
    TMetafile fromStream;
    EXPECT_TRUE(fromStream.LoadFromStream(stream));
    EXPECT_EQ(fromStream.GetWidth(), c.width);
  }
}

TEST(MetafileTest, TextIsDrawnAtItsPlace) {
  EnsureQtApplication<QGuiApplication>();
  for (const char* description : {"wmf 200 60 0 0 200 60|text 20 10 000000 30 Kestrava",
                                   "emf 200 60 0 0 200 60|text 20 10 000000 30 Kestrava"}) {
    SCOPED_TRACE(description);
    const std::vector<uint8_t> bytes = MetafileBytes(description);
    if (bytes.empty()) GTEST_SKIP() << "the metafile script did not run";
    const QImage drawn = Drawn(Loaded(bytes), 200, 60);
    // Top-aligned text of 30 pixels from (20, 10): ink inside that band, none outside.
    EXPECT_GT(DrawnPixels(drawn.copy(20, 10, 180, 30)), 0.05);
    // Starts five rows below the band, which ends at row 39, and the next check stops five columns
    // left of it; the gap lets smoothed edges spill over a little.
    EXPECT_EQ(DrawnPixels(drawn.copy(0, 45, 200, 15)), 0);
    EXPECT_EQ(DrawnPixels(drawn.copy(0, 0, 15, 60)), 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Damaged input

void Put16(std::vector<uint8_t>& b, int32_t v) {
  // Low byte first, and only the low 16 bits are kept, so negative coordinates and unsigned counts
  // go the same way: -1 gives FF FF and 60000 (0xEA60) gives 60 EA.
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// A Windows metafile record: size in words (as given, or the true one), function, parameters.
std::vector<uint8_t> WmfRecord(uint16_t function, std::initializer_list<int32_t> params, int64_t words = -1) {
  std::vector<uint8_t> r;
  // The size counts its own two words and the function word, so four parameters make 3 + 4 = 7.
  // Zero is a size as given; only a negative argument asks for the true one.
  Put32(r, static_cast<uint32_t>(words >= 0 ? words : 3 + static_cast<int64_t>(params.size())));
  Put16(r, function);
  for (const int32_t p : params) Put16(r, p);
  return r;
}

std::vector<uint8_t> EmfRecord(uint32_t type, std::initializer_list<uint32_t> params, int64_t size = -1) {
  std::vector<uint8_t> r;
  Put32(r, type);
  // Here the type comes before the size, which is in bytes and includes both fields: four
  // parameters make 8 + 16 = 24.
  Put32(r, static_cast<uint32_t>(size >= 0 ? size : 8 + 4 * static_cast<int64_t>(params.size())));
  for (const uint32_t p : params) Put32(r, p);
  return r;
}

// The file with the record put before its end-of-file record (of eofBytes bytes).
std::vector<uint8_t> WithRecord(std::vector<uint8_t> file, size_t eofBytes, const std::vector<uint8_t>& record) {
  // eofBytes has to be the exact length of the closing record, or the new one would land inside
  // another. The header is not adjusted, so totals in it still describe the file without the
  // record.
  file.insert(file.end() - static_cast<std::ptrdiff_t>(eofBytes), record.begin(), record.end());
  return file;
}

TEST(MetafileTest, DamagedRecordsEndThePictureWithoutHarm) {
  EnsureQtApplication<QGuiApplication>();
  const std::vector<uint8_t> wmf = MetafileBytes("wmf 64 64 0 0 64 64|rect 0 0 32 32 000000:1 ff0000");
  const std::vector<uint8_t> emf = MetafileBytes("emf 64 64 0 0 64 64|rect 0 0 32 32 000000:1 ff0000");
  if (wmf.empty() || emf.empty()) GTEST_SKIP() << "the metafile script did not run";
  const float nan = std::numeric_limits<float>::quiet_NaN();
  uint32_t nanBits;
  // Record parameters are raw 32-bit values; copying the bits keeps the NaN, which a conversion to
  // an integer could not.
  std::memcpy(&nanBits, &nan, 4);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  };
  // Many of these records promise more than they hold. The Windows polygon claims 30000 points and
  // brings two. In the enhanced polypolygon, 0x40000000 counts of four bytes make 2^32, which is 0
  // in 32 bits, and the bitmap's offset 0xFFFFFFF0 plus 40 wraps to 24, so a check done in 32 bits
  // could let both pass. The cut file loses its 6-byte closing record and three bytes before it.
  const std::vector<Case> cases = {
      {"WmfZeroSizeRecord", WithRecord(wmf, 6, WmfRecord(0x0418, {0, 0, 10, 10}, 0))},
      {"WmfRecordPastTheEnd", WithRecord(wmf, 6, WmfRecord(0x0418, {0, 0, 10, 10}, 0x7FFFFFFF))},
      {"WmfPolygonCountBeyondRecord", WithRecord(wmf, 6, WmfRecord(0x0324, {30000, 1, 2, 3, 4}))},
      {"WmfPolyPolygonCountsBeyondRecord", WithRecord(wmf, 6, WmfRecord(0x0538, {2, 60000, 60000, 1, 1}))},
      {"WmfObjectIndexOutsideTable", WithRecord(wmf, 6, WmfRecord(0x012D, {999}))},
      {"WmfTextLongerThanRecord", WithRecord(wmf, 6, WmfRecord(0x0521, {30000, 0x4141}))},
      {"WmfBitmapOfAbsurdSize",
       WithRecord(wmf, 6, WmfRecord(0x0F43, {0x20, 0xCC, 0, 10, 10, 0, 0, 10, 10, 0, 0, 40, 0, 0x7FFF, 0x7FFF, 0x7FFF,
                                             0x7FFF, 1, 24, 0, 0}))},
      {"WmfCutInTheMiddle", std::vector<uint8_t>(wmf.begin(), wmf.end() - 9)},
      {"EmfZeroSizeRecord", WithRecord(emf, 20, EmfRecord(42, {0, 0, 10, 10}, 0))},
      {"EmfSizeNotAMultipleOfFour", WithRecord(emf, 20, EmfRecord(42, {0, 0, 10, 10}, 13))},
      {"EmfPointCountBeyondRecord", WithRecord(emf, 20, EmfRecord(3, {0, 0, 0, 0, 0xFFFFFFFF, 1, 2}))},
      {"EmfPolyPolygonCountsBeyondRecord",
       WithRecord(emf, 20, EmfRecord(8, {0, 0, 0, 0, 0x40000000, 0x40000000, 1, 1}))},
      {"EmfObjectIndexOutsideTable", WithRecord(emf, 20, EmfRecord(38, {0xFFFF, 0, 1, 0, 0}))},
      {"EmfBitmapOffsetsOutsideRecord",
       WithRecord(emf, 20, EmfRecord(81, {0, 0, 0, 0, 0, 0, 0, 0, 4, 2, 0xFFFFFFF0, 40, 80, 0x7FFFFFFF, 0, 0xCC0020,
                                          10, 10}))},
      {"EmfWorldTransformNotANumber", WithRecord(emf, 20, EmfRecord(35, {nanBits, 0, 0, nanBits, 0, 0}))},
      {"EmfWorldTransformOfAbsurdScale",
       WithRecord(emf, 20, EmfRecord(35, {0x7F000000, 0, 0, 0x7F000000, 0, 0}))},
      {"EmfTextOffsetOutsideRecord",
       WithRecord(emf, 20, EmfRecord(84, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0x7FFFFFFF, 0x7FFFFFF0, 0, 0, 0, 0, 0, 0}))},
      {"EmfManySavedStates", [&] {
         // 3000 saves, then one restore by a relative -2999, stored as 0xFFFFF449, which leaves a
         // single saved state. The file is moved through each step so that it is not copied 3000
         // times.
         std::vector<uint8_t> file = emf;
         for (int k = 0; k < 3000; ++k) file = WithRecord(std::move(file), 20, EmfRecord(33, {}));
         return WithRecord(std::move(file), 20, EmfRecord(34, {static_cast<uint32_t>(-2999)}));
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMetafile metafile;
    ASSERT_TRUE(metafile.LoadFromBytes(c.file));
    // The image is as large as the window, so units are pixels and (16, 16) is the middle of the
    // rectangle, well away from its outline. The mask below takes off the alpha byte.
    const QImage drawn = Drawn(metafile, 64, 64);
    // The rectangle before the damage is there.
    EXPECT_EQ(drawn.pixel(16, 16) & 0xFFFFFF, 0xFF0000u);
  }
}

TEST(MetafileTest, DamagedHeadersAreNoMetafile) {
  const std::vector<uint8_t> wmf = MetafileBytes("wmfp 200 100 0 0 3000 1500|rect 0 0 32 32 000000:1 ff0000");
  const std::vector<uint8_t> bare = MetafileBytes("wmf 64 64 0 0 64 64|rect 0 0 32 32 000000:1 ff0000");
  const std::vector<uint8_t> emf = MetafileBytes("emf 64 64 0 0 64 64|rect 0 0 32 32 000000:1 ff0000");
  if (wmf.empty() || emf.empty() || bare.empty()) GTEST_SKIP() << "the metafile script did not run";
  // Overwrites bytes in place and never lengthens the file, so the offset plus the bytes must lie
  // inside it. The file comes by value, so each case starts from an undamaged one.
  const auto patched = [](std::vector<uint8_t> file, size_t at, std::initializer_list<uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    return file;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  };
  // The placeable header is 22 bytes: the right and bottom of its box are at 10 to 13, its units
  // per inch at 14, and byte 24 is the header-size word of the metafile behind it. In the bare
  // file 18 + 10 + 4 skips the header, a ten-byte first record and the size of the second, whose
  // function becomes 0x01FF. The enhanced header has its size at 4, the frame's right edge at 32
  // and the device's width at 72; 40 and 60 bytes are both under its minimum of 88.
  const std::vector<Case> cases = {
      {"Empty", {}},
      {"PlaceableWithZeroUnitsPerInch", patched(wmf, 14, {0, 0})},
      {"PlaceableWithEmptyBox", patched(wmf, 10, {0, 0, 0, 0})},
      {"WrongHeaderSize", patched(wmf, 24, {8, 0})},
      {"BareWithoutWindowExtent", patched(bare, 18 + 10 + 4, {0xFF, 0x01})},
      {"EmfHeaderLongerThanFile", patched(emf, 4, {0, 0, 0, 0x10})},
      {"EmfHeaderSizeBelowMinimum", patched(emf, 4, {40, 0, 0, 0})},
      {"EmfReferenceDeviceOfNoSize", patched(emf, 72, {0, 0, 0, 0})},
      {"EmfEmptyFrame", patched(emf, 32, {0, 0, 0, 0})},
      {"TruncatedEmfHeader", std::vector<uint8_t>(emf.begin(), emf.begin() + 60)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMetafile metafile;
    // A refused file must also leave the object empty, with no size taken from the part of the
    // header that could be read.
    EXPECT_FALSE(metafile.LoadFromBytes(c.file));
    EXPECT_TRUE(metafile.Empty());
    EXPECT_EQ(metafile.GetWidth(), 0);
  }
}

}  // namespace
