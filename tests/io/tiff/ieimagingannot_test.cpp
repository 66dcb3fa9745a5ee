// Tests of imaging annotation marks: building and parsing the tag data, the pictures of image
// marks against ImageMagick's BMP reader and writer, text heights, and damaged data.
#include "io/tiff/ieimagingannot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "io/tiff/ieimagingannot_dib.h"
#include "processing/iedib.h"
#include "tests/io/tiff/annotation_sample.h"
#include "tests/support/test_support.h"

namespace kestrava::test {
namespace {

// Attributes are compared as raw bytes, so any stored field that differs fails the match. Pictures
// are compared by size and then by colour through GetPixelAsRGB, so two pictures of different
// pixel formats still match when their colours agree. The null check comes before any picture is
// dereferenced, and the size check keeps the pixel loops inside both pictures.
bool SameMark(const TIEImagingObject& a, const TIEImagingObject& b) {
  if (a.Attributes != b.Attributes || a.Points != b.Points || a.Text != b.Text) return false;
  if ((a.Image == nullptr) != (b.Image == nullptr)) return false;
  if (a.Image == nullptr) return true;
  if (a.Image->GetWidth() != b.Image->GetWidth() || a.Image->GetHeight() != b.Image->GetHeight())
    return false;
  for (int32_t y = 0; y < a.Image->GetHeight(); ++y) {
    for (int32_t x = 0; x < a.Image->GetWidth(); ++x) {
      if (!(a.Image->GetPixelAsRGB(x, y) == b.Image->GetPixelAsRGB(x, y))) return false;
    }
  }
  return true;
}

// A picture of the format with a pattern every format can hold.
void DrawPicture(TIEBitmap& picture, TIEPixelFormat format, int32_t w, int32_t h) {
  picture.Allocate(w, h, format);
  if (format == ie8p) {
    picture.SetPaletteColor(0, TIERGBTriple{0, 0, 0});
    picture.SetPaletteColor(1, TIERGBTriple{255, 255, 255});
    // The three channels all differ here, so a reader or writer that swaps blue and red changes
    // this colour and fails the comparison.
    picture.SetPaletteColor(2, TIERGBTriple{200, 10, 30});
  }
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      // v is 0, 1 or 2, so as a palette index it never leaves the three entries set above.
      const int v = (x * 7 + y * 3) % 3;
      switch (format) {
        case ie1g: {
          // Eight pixels share a byte, with the leftmost in the highest bit. For x = 10 this is
          // byte 1 with mask 0x20, and the other seven bits are kept whether the pixel is set or
          // cleared.
          uint8_t& byte = picture.GetScanline(y)[x >> 3];
          byte =
              static_cast<uint8_t>(v == 0 ? byte | (0x80 >> (x & 7)) : byte & ~(0x80 >> (x & 7)));
          break;
        }
        case ie8p:
          picture.SetPixel_ie8(x, y, static_cast<uint8_t>(v));
          break;
        case ie8g:
          picture.SetPixel_ie8(x, y, static_cast<uint8_t>(v * 100));
          break;
        default:
          // Adding x to the low byte gives pixels with the same v different colours along a row,
          // so a shifted column shows up.
          picture.SetPixel24(x, y, static_cast<uint32_t>(v * 0x304050 + x));
          break;
      }
    }
  }
}

TEST(TIEImagingAnnot, AnEmptyListBuildsNoData) {
  TIEImagingAnnot annot;
  EXPECT_TRUE(annot.BuildTagData().empty());
  // Empty input counts as whole data, not as damage: parsing returns true and leaves no marks.
  EXPECT_TRUE(annot.ParseTagData({}));
  EXPECT_EQ(annot.CountMarks(), 0);
}

TEST(TIEImagingAnnot, EveryKindSurvivesBuildingAndParsing) {
  TIEImagingAnnot annot;
  for (const int32_t kind : {ieiaImageEmbedded, ieiaImageReference, ieiaStraightLine,
                             ieiaFreehandLine, ieiaHollowRect, ieiaFilledRect, ieiaTypedText,
                             ieiaTextFromFile, ieiaTextStamp, ieiaAttachANote, ieiaForm}) {
    // The reference is used only until the next AddMark, in the following turn of the loop.
    TIEImagingObject& mark = annot.AddMark();
    mark.SetKind(kind);
    mark.SetBounds({kind, 2 * kind, 100 + kind, 50 + kind});
    // Multiplication binds tighter than &, so the product is cut to 24 bits afterwards. Bounds,
    // colour, line size and font height all depend on the kind, which makes a mix-up between marks
    // visible.
    mark.SetColor1(0x112233u * static_cast<uint32_t>(kind) & 0xFFFFFF);
    mark.SetColor2(0x0000FF);
    mark.SetHighlighting(kind % 2 == 0);
    mark.SetLineSize(kind);
    TLogFontA font;
    font.lfHeight = -12 - kind;
    font.lfWeight = 700;
    font.lfItalic = 1;
    SetLogFontFaceName(font, "Times New Roman");
    mark.SetFont(font);
    // Only the two line kinds get points. The negative x checks that coordinates are stored
    // signed.
    if (kind == ieiaStraightLine || kind == ieiaFreehandLine)
      mark.Points = {{0, 0}, {5, 7}, {-3, 40}};
    // The range test relies on the text kinds having consecutive values from ieiaTypedText to
    // ieiaAttachANote. In the text, the space after \xE9 ends the hex escape; a hex digit straight
    // after it would be read as part of the escape.
    if (kind >= ieiaTypedText && kind <= ieiaAttachANote)
      mark.Text = "Line one\r\nCaf\xE9 " + std::to_string(kind);
    if (kind == ieiaImageEmbedded) {
      mark.Image = std::make_unique<TIEBitmap>();
      // 13 pixels of 3 bytes make 39 bytes, so each row of a packed bitmap needs one padding byte
      // to reach a multiple of four. The 24-bit format is also the one a colour picture is read
      // back in, so the comparison loses nothing.
      DrawPicture(*mark.Image, ie24RGB, 13, 5);
    }
  }
  const std::vector<uint8_t> data = annot.BuildTagData();
  TIEImagingAnnot back;
  ASSERT_TRUE(back.ParseTagData(data));
  ASSERT_EQ(back.CountMarks(), annot.CountMarks());
  for (int32_t i = 0; i < annot.CountMarks(); ++i) {
    SCOPED_TRACE(annot.GetMark(i).GetKind());
    EXPECT_TRUE(SameMark(annot.GetMark(i), back.GetMark(i)));
  }
  // Named data of the other kinds is not stored.
  EXPECT_TRUE(back.GetMark(1).Points.empty());
  // Building again from the parsed marks must give the same bytes, which also covers what SameMark
  // does not look at, such as the order and layout of the blocks.
  EXPECT_EQ(back.BuildTagData(), data);
}

TEST(TIEImagingAnnot, TextHeightsFollowTheirCreationScale) {
  TIEImagingAnnot annot;
  TIEImagingObject& mark = annot.AddMark();
  mark.SetKind(ieiaTypedText);
  TLogFontA font;
  font.lfHeight = -30;
  mark.SetFont(font);
  mark.Text = "x";
  std::vector<uint8_t> data = annot.BuildTagData();
  // The text block's creation scale, as if made at 48 dots per inch: heights read half.
  const std::string name = "OiAnText";
  const auto at = std::search(data.begin(), data.end(), name.begin(), name.end());
  ASSERT_NE(at, data.end());
  // Steps over the 8 bytes of the name, the 4-byte data length and 8 more bytes of the block's
  // data, to land on the creation scale. A change to the block's layout has to be followed here.
  const size_t scale = static_cast<size_t>(at - data.begin()) + 8 + 4 + 8;
  const int32_t created = 1500;
  std::memcpy(data.data() + scale, &created, 4);
  TIEImagingAnnot back;
  ASSERT_TRUE(back.ParseTagData(data));
  EXPECT_EQ(back.GetMark(0).GetFont().lfHeight, -15);
}

// Marks moved with their page from 100 x 50 pixels into another grid over the same sheet: 100 x
// 104 (a fax page's rows made square, 2.08 rows for one) or 96 x 50 (columns taken away). Areas
// go where the edges of their pixels go, line points to the pixel their centre falls in, font
// heights with the rows, font widths with the columns, line sizes by the geometric mean.
TEST(TIEImagingAnnot, MarksMoveWithTheirPageIntoAnotherGrid) {
  // What a mark holds in page pixels.
  struct TPlace {
    TRect Bounds;
    std::vector<TPoint> Points;
    int32_t LineSize = 0, FontHeight = 0, FontWidth = 0;
  };
  struct TCase {
    const char* Name;
    int32_t Kind;
    int32_t NewWidth, NewHeight;
    TPlace Was, Want;
  };
  // Bounds include their last pixel, so the far edge is the last row plus one. For the first box,
  // 20 * 2.08 = 41.6 rounds to 42, and 30 * 2.08 = 62.4 rounds to 62, whose last row is 61. Its
  // line size is 2 * sqrt(2.08) = 2.88, so 3. Line points count from the top left corner of the
  // bounds: in the upward line, rows 5 and 25 go to 11 (5.5 * 2.08 = 11.44) and 53 (25.5 * 2.08 =
  // 53.04), so the offset of 20 becomes 42.
  const TCase cases[] = {
      // Rows 20..29 cover 41.6 .. 62.4 of the new rows.
      {"a box", ieiaHollowRect, 100, 104, {{10, 20, 29, 29}, {}, 2}, {{10, 42, 29, 61}, {}, 3}},
      {"a box over the whole page",
       ieiaFilledRect,
       100,
       104,
       {{0, 0, 99, 49}, {}},
       {{0, 0, 99, 103}, {}}},
      {"a text",
       ieiaTypedText,
       100,
       104,
       {{5, 10, 50, 14}, {}, 0, -12},
       {{5, 21, 50, 30}, {}, 0, -25}},
      {"a note with a font width, columns taken away",
       ieiaAttachANote,
       96,
       50,
       {{5, 10, 50, 14}, {}, 0, -12, 20},
       {{5, 10, 48, 14}, {}, 0, -12, 19}},
      // Row 10's centre, 10.5, falls in row 21 (21.84): the line stays level.
      {"a level line",
       ieiaStraightLine,
       100,
       104,
       {{0, 10, 99, 10}, {{0, 0}, {99, 0}}, 1},
       {{0, 21, 99, 21}, {{0, 0}, {99, 0}}, 1}},
      {"a line drawn upwards",
       ieiaStraightLine,
       100,
       104,
       {{10, 5, 30, 25}, {{20, 20}, {0, 0}}, 4},
       {{10, 11, 30, 53}, {{20, 42}, {0, 0}}, 6}},
      {"a freehand line",
       ieiaFreehandLine,
       100,
       104,
       {{10, 5, 30, 25}, {{0, 0}, {20, 10}, {5, 20}}, 1},
       {{10, 11, 30, 53}, {{0, 0}, {20, 21}, {5, 42}}, 1}},
      {"a picture one column wide, columns taken away",
       ieiaImageEmbedded,
       96,
       50,
       {{50, 0, 50, 9}, {}},
       {{48, 0, 48, 9}, {}}},
      {"a form", ieiaForm, 100, 104, {{1, 1, 2, 2}, {}, 1}, {{1, 2, 2, 5}, {}, 1}},
      // Values a damaged file may hold are held to 32 bits.
      {"a box far off the page",
       ieiaHollowRect,
       100,
       104,
       {{0, 2000000000, 10, 2100000000}, {}, INT32_MAX},
       {{0, INT32_MAX, 10, INT32_MAX}, {}, INT32_MAX}},
      {"a line far off the page",
       ieiaStraightLine,
       100,
       104,
       {{0, 0, 0, 0}, {{INT32_MAX, INT32_MIN}}, 1},
       {{0, 1, 0, 1}, {{INT32_MAX, INT32_MIN}}, 1}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIEImagingAnnot annot;
    TIEImagingObject& mark = annot.AddMark();
    mark.SetKind(c.Kind);
    mark.SetBounds(c.Was.Bounds);
    mark.Points = c.Was.Points;
    mark.SetLineSize(c.Was.LineSize);
    mark.SetColor1(0x123456);
    // Every kind gets a font, also those that show no text. A height or width of 0 must stay 0
    // after the move.
    TLogFontA font;
    font.lfHeight = c.Was.FontHeight;
    font.lfWidth = c.Was.FontWidth;
    font.lfWeight = 700;
    SetLogFontFaceName(font, "Arial");
    mark.SetFont(font);
    annot.MoveToGrid(100, 50, c.NewWidth, c.NewHeight);
    EXPECT_EQ(mark.GetBounds(), c.Want.Bounds);
    EXPECT_EQ(mark.Points, c.Want.Points);
    EXPECT_EQ(mark.GetLineSize(), c.Want.LineSize);
    EXPECT_EQ(mark.GetFont().lfHeight, c.Want.FontHeight);
    EXPECT_EQ(mark.GetFont().lfWidth, c.Want.FontWidth);
    // What a mark holds of other things stays.
    EXPECT_EQ(mark.GetKind(), c.Kind);
    EXPECT_EQ(mark.GetColor1(), TColor{0x123456});
    EXPECT_EQ(mark.GetFont().lfWeight, 700);
    EXPECT_EQ(LogFontFaceName(mark.GetFont()), "Arial");
    // A grid of no pixels moves nothing.
    const std::array<uint8_t, TIEImagingObject::AttributeSize> moved = mark.Attributes;
    // One zero dimension is enough to stop the move, even though the height is valid. The
    // attributes were copied by value beforehand, since mark refers to the live object.
    annot.MoveToGrid(c.NewWidth, c.NewHeight, 0, c.NewHeight);
    EXPECT_EQ(mark.Attributes, moved);
  }
}

TEST(TIEImagingAnnot, DamagedDataKeepsTheMarksBeforeTheDamage) {
  const std::vector<uint8_t> data = SampleAnnotationData();
  // Every prefix: no crash, never more marks than the whole data; one that ends inside a
  // block is damaged.
  int32_t damaged = 0;
  for (size_t n = 0; n < data.size(); ++n) {
    TIEImagingAnnot annot;
    // The count goes up when parsing reports damage. A prefix that ends exactly between two blocks
    // is whole, as is the empty one, so the check below asks for more than nine tenths and not for
    // all.
    damaged += annot.ParseTagData(std::span(data.data(), n)) ? 0 : 1;
    EXPECT_LE(annot.CountMarks(), 2) << n;
  }
  EXPECT_GT(damaged, static_cast<int32_t>(data.size()) * 9 / 10);
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    bool whole;
    int32_t marks;
  };
  // Patches a copy, so each case starts from the undamaged sample and differs from it in one
  // 4-byte field.
  auto with = [&](size_t at, int32_t value) {
    std::vector<uint8_t> d = data;
    std::memcpy(d.data() + at, &value, 4);
    return d;
  };
  const std::string anoDat = "OiAnoDat";
  // Position of the first points block's name. Its data length lies 8 bytes further on and its
  // point count 16, which are the offsets the cases patch. A bad length loses the place of
  // everything after it, so no mark is kept; a bad count stays inside its block, so both marks
  // survive.
  const size_t points = static_cast<size_t>(
      std::search(data.begin(), data.end(), anoDat.begin(), anoDat.end()) - data.begin());
  // The first 8 bytes stand in for the start of the sample, which is why the sample is appended
  // from byte 8. Between them goes a block of type 9 with a size of 3 and three bytes of data,
  // which the parser has to step over by that size.
  std::vector<uint8_t> unknown = {0, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c'};
  unknown.insert(unknown.end(), data.begin() + 8, data.end());
  // The same block, but its size bytes 0xE8, 3 claim 1000 bytes, so skipping it would run past the
  // end.
  std::vector<uint8_t> overlong = {0, 0, 0,    0, 1, 0, 0,   0,   9,  0,
                                   0, 0, 0xE8, 3, 0, 0, 'a', 'b', 'c'};
  overlong.insert(overlong.end(), data.begin() + 8, data.end());
  const Case cases[] = {
      {"AbsurdDataLength", with(points + 8, 0x7FFFFFF0), false, 0},
      {"NegativeDataLength", with(points + 8, -5), false, 0},
      {"AbsurdPointCount", with(points + 16, 0x40000000), true, 2},
      {"NegativePointCount", with(points + 16, -1), true, 2},
      {"UnknownBlockSkippedBySize", unknown, true, 2},
      {"UnknownBlockLongerThanTheData", overlong, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEImagingAnnot annot;
    EXPECT_EQ(annot.ParseTagData(c.data), c.whole);
    EXPECT_EQ(annot.CountMarks(), c.marks);
  }
  // A point count beyond the data leaves the line without points.
  TIEImagingAnnot absurd;
  absurd.ParseTagData(with(points + 16, 0x40000000));
  EXPECT_TRUE(absurd.GetMark(0).Points.empty());
}

// The BMP file around a packed bitmap.
std::vector<uint8_t> BmpFile(const std::vector<uint8_t>& dib) {
  // Reads the low 16 bits of the header's count of colours used, enough for palettes of up to 256
  // entries.
  const uint32_t colours = dib[32] | dib[33] << 8;
  const auto bits = static_cast<uint32_t>(dib[14]);
  // A count of 0 stands for the full palette of the bit depth: at 8 bits that is 256 entries of 4
  // bytes, 1024 in all, and the pixels start at 14 + 40 + 1024 = 1078. Above 8 bits no table is
  // counted and they start at 54.
  const uint32_t table = bits <= 8 ? (colours != 0 ? colours : 1u << bits) * 4 : 0;
  std::vector<uint8_t> file = {'B', 'M'};
  // Writes the file size, the two reserved 16-bit fields as one zero, and the offset of the
  // pixels, each with its low byte first. The 40 assumes the plain 40-byte information header.
  for (const uint32_t v : {static_cast<uint32_t>(14 + dib.size()), 0u, 14 + 40 + table}) {
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  file.insert(file.end(), dib.begin(), dib.end());
  return file;
}

TEST(IEAnnotDIB, PicturesWeWriteAreReadByImageMagick) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  TempDir dir;
  for (const TIEPixelFormat format : {ie1g, ie8p, ie8g, ie24RGB}) {
    SCOPED_TRACE(int{format});
    TIEBitmap picture;
    // 21 pixels fill 3 bytes at 1 bit, 21 at 8 bits and 63 at 24 bits. None is a multiple of four,
    // so a missing row padding would skew the picture in every format.
    DrawPicture(picture, format, 21, 9);
    const std::vector<uint8_t> dib = IEAnnotBitmapToDIB(picture, 200);
    WriteFileBytes(dir / "p.bmp", BmpFile(dib));
    std::string rgb;
    // The rgb:- output is bare samples without a header, three bytes a pixel from the top row
    // down, so pixel (2, 1) starts at byte 3 * (21 + 2) = 69.
    ASSERT_EQ(RunTool({"convert", (dir / "p.bmp").string(), "-depth", "8", "rgb:-"}, &rgb), 0);
    ASSERT_EQ(rgb.size(), 21u * 9 * 3);
    for (int32_t y = 0; y < 9; ++y) {
      for (int32_t x = 0; x < 21; ++x) {
        const TIERGBTriple c = picture.GetPixelAsRGB(x, y);
        const size_t i = static_cast<size_t>(3 * (y * 21 + x));
        // The triple holds blue first while ImageMagick puts out red first, hence the indices
        // running from i + 2 down to i.
        ASSERT_EQ(TIERGBTriple(c),
                  (TIERGBTriple{static_cast<uint8_t>(rgb[i + 2]), static_cast<uint8_t>(rgb[i + 1]),
                                static_cast<uint8_t>(rgb[i])}))
            << x << "," << y;
      }
    }
    TIEBitmap back;
    ASSERT_NE(IECopyDIBToBitmap(dib, back), 0);
    // Only the 1-bit format comes back as it was; palette and grey pictures are read as 24-bit
    // colour.
    EXPECT_EQ(back.GetPixelFormat(), format == ie1g ? ie1g : ie24RGB);
  }
}

TEST(IEAnnotDIB, PicturesImageMagickWritesAreRead) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"TrueColour", {"-type", "TrueColor"}},
      {"Palette", {"-type", "Palette"}},
      {"BlackAndWhite", {"-type", "Bilevel"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"convert",           "-size",  "23x11",
                                     "gradient:red-blue", "-swirl", "120"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // The bmp3: prefix asks for the Windows version 3 layout with its 40-byte header, and no
    // compression is requested because run-length data is refused by the reader.
    args.insert(args.end(), {"-compress", "None", "bmp3:" + (dir / "in.bmp").string()});
    ASSERT_EQ(RunTool(args), 0);
    // The colours of the file as ImageMagick reads it back (its palette may round them).
    std::string rgb;
    ASSERT_EQ(RunTool({"convert", (dir / "in.bmp").string(), "-depth", "8", "rgb:-"}, &rgb), 0);
    const std::vector<unsigned char> file = ReadFileBytes(dir / "in.bmp");
    TIEBitmap picture;
    // Leaving out the 14-byte file header gives the packed bitmap, the form that IECopyDIBToBitmap
    // takes.
    ASSERT_NE(IECopyDIBToBitmap(std::span(file.data() + 14, file.size() - 14), picture), 0);
    ASSERT_EQ(picture.GetWidth(), 23);
    ASSERT_EQ(picture.GetHeight(), 11);
    for (int32_t y = 0; y < 11; ++y) {
      for (int32_t x = 0; x < 23; ++x) {
        const size_t i = static_cast<size_t>(3 * (y * 23 + x));
        ASSERT_EQ(picture.GetPixelAsRGB(x, y),
                  (TIERGBTriple{static_cast<uint8_t>(rgb[i + 2]), static_cast<uint8_t>(rgb[i + 1]),
                                static_cast<uint8_t>(rgb[i])}))
            << x << "," << y;
      }
    }
  }
}

TEST(IEAnnotDIB, DamagedHeadersAreRefused) {
  TIEBitmap picture;
  DrawPicture(picture, ie8p, 16, 4);
  const std::vector<uint8_t> dib = IEAnnotBitmapToDIB(picture, 200);
  // The bit depth is a 2-byte field directly before the compression field, so its case passes
  // bytes = 2; writing four would clear the compression field as well.
  auto with = [&](size_t at, uint32_t value, size_t bytes = 4) {
    std::vector<uint8_t> d = dib;
    std::memcpy(d.data() + at, &value, bytes);
    return d;
  };
  // The first two cases are cut short by one byte: 39 bytes of a 40-byte header, and a last row
  // without its final byte.
  const std::vector<uint8_t> cases[] = {
      std::vector<uint8_t>(dib.begin(), dib.begin() + 39),
      std::vector<uint8_t>(dib.begin(), dib.end() - 1),
      with(0, 1000),        // header longer than the data
      with(4, 0),           // no width
      with(8, 0),           // no height
      with(4, 0x40000000),  // rows longer than the data
      with(14, 7, 2),       // 7 bits per pixel
      with(16, 1),          // run-length compressed
      with(32, 300),        // more colours than 8 bits hold
  };
  for (const auto& d : cases) {
    TIEBitmap out;
    EXPECT_EQ(IECopyDIBToBitmap(d, out), 0);
    // A refusal must also leave the target without a picture, not with one half filled.
    EXPECT_TRUE(out.IsEmpty());
  }
  // Top-down rows are read the right way up.
  std::vector<uint8_t> topDown = with(8, static_cast<uint32_t>(-4));
  const size_t rows = 40 + 4 * static_cast<size_t>(dib[32] | dib[33] << 8);
  // 16 pixels of one byte each are already a multiple of four, so the rows carry no padding.
  const size_t rowBytes = 16;
  for (size_t y = 0; y < 4; ++y) {
    std::memcpy(topDown.data() + rows + y * rowBytes, dib.data() + rows + (3 - y) * rowBytes,
                rowBytes);
  }
  TIEBitmap back;
  ASSERT_NE(IECopyDIBToBitmap(topDown, back), 0);
  EXPECT_EQ(back.GetPixelAsRGB(5, 1), picture.GetPixelAsRGB(5, 1));
}

}  // namespace
}  // namespace kestrava::test
