// Tests of the conversion between vector objects and imaging annotation marks, and of
// annotations travelling inside TIFF pages: objects of every kind written with the program's
// TIFF writer and read back, and the annotation tags of pages kept through page insertion and
// removal as libtiff's tiffdump shows them.
#include "annotations/imagingannot_objects.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTextDocument>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "annotations/iertf.h"
#include "annotations/ievectobjects.h"
#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "io/ioparams.h"
#include "io/tiff/ieimagingannot.h"
#include "io/tiff/tiff_remove.h"
#include "io/tiff/tiff_write.h"
#include "io/vavodivio.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_support.h"
#include "tests/support/view_units.h"

namespace kestrava::test {
namespace {

// These tests push vector objects through imaging annotation marks and back, first in memory and
// then through a TIFF file on disk. The table from KindCases drives the widest test: each entry's
// make adds an object to one shared layer, the layer becomes marks, WritePage stores them with a
// page, ReadAnnotations loads them, and each exported entry's check looks at the object found at
// its position. Entries are matched by order alone, so marks must keep the order of their objects.
// The last test follows the tags from page to page with AnnotationTags, which relies on an outside
// tool instead of the program's own reader.
class AnnotationsInTiff : public ::testing::Test {
 protected:
  void SetUp() override {
    // QFont and QTextDocument, which the text checks use, need an application object, so it has to
    // exist before a test body runs.
    EnsureQtApplication<QApplication>();
    StartViewUnits();
  }
  void TearDown() override { StopViewUnits(); }
};

// Returns the handle, through which callers set the remaining properties. The rectangle is passed
// on as given, with its corners possibly swapped, because for a line their order is its direction.
int32_t Add(TIEVectObjects& layer, TIEVObjectKind kind, TRect rect) {
  const int32_t h = layer.AddObjectFromTemplate();
  layer.SetObjKind(h, kind);
  layer.SetObjRect(h, rect);
  return h;
}

TEST_F(AnnotationsInTiff, LinesBecomeMarksWithPointsInsideTheirBounds) {
  struct Case {
    TRect line;
    std::vector<TPoint> points;
  };
  // The same line drawn in both directions. Bounds are sorted, and points count from their left
  // top corner: 110 - 10 = 100 and 70 - 20 = 50. Both cases share the bounds, so only the order of
  // the points tells them apart.
  const Case cases[] = {{{10, 20, 110, 70}, {{0, 0}, {100, 50}}},
                        {{110, 70, 10, 20}, {{100, 50}, {0, 0}}}};
  for (const Case& c : cases) {
    TIEVectObjects layer;
    Add(layer, vokLine, c.line);
    TIEImagingAnnot annot;
    BuildFromVectObjects(annot, &layer);
    ASSERT_EQ(annot.CountMarks(), 1);
    EXPECT_EQ(annot.GetMark(0).GetKind(), ieiaStraightLine);
    EXPECT_EQ(annot.GetMark(0).GetBounds(), (TRect{10, 20, 110, 70}));
    EXPECT_EQ(annot.GetMark(0).Points, c.points);
    TIEVectObjects back;
    CreateVectObjects(annot, &back);
    ASSERT_EQ(back.ObjectCount(), 1);
    // Compared with the line as drawn, not with the sorted bounds: the second case must come back
    // as {110, 70, 10, 20}, its start still at the lower right.
    EXPECT_EQ(back.GetObjRect(back.GetObjectHandle(0)), c.line);
  }
}

// Marks hold text heights in whole points: the kept height is the one a text comes back with,
// and a kept height comes back unchanged.
TEST_F(AnnotationsInTiff, ATextComesBackWithItsKeptFontHeight) {
  const struct {
    int32_t Height;
    int32_t Kept;
  } cases[] = {{-16, -16}, {-42, -43}, {-46, -45}, {-18, -19}, {-1, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Height);
    EXPECT_EQ(IEAnnotKeptFontHeight(c.Height), c.Kept);
    // A kept height must map to itself, or a text would change size a little with every save.
    EXPECT_EQ(IEAnnotKeptFontHeight(c.Kept), c.Kept);
    TIEVectObjects layer;
    const int32_t h = Add(layer, vokText, {10, 10, 200, 60});
    layer.SetObjText(h, "Total");
    layer.SetObjFontHeight(h, c.Height);
    TIEImagingAnnot annot;
    BuildFromVectObjects(annot, &layer);
    TIEVectObjects back;
    CreateVectObjects(annot, &back);
    ASSERT_EQ(back.ObjectCount(), 1);
    EXPECT_EQ(back.GetObjFontHeight(back.GetObjectHandle(0)), c.Kept);
  }
}

TEST_F(AnnotationsInTiff, LinesWithoutTheirPointsAndMarksOfOtherKindsMakeNoObject) {
  TIEImagingAnnot annot;
  annot.AddMark().SetKind(ieiaStraightLine);
  TIEImagingObject& one = annot.AddMark();
  one.SetKind(ieiaStraightLine);
  // A single point is still no line: a straight line needs both of its ends.
  one.Points = {{1, 1}};
  annot.AddMark().SetKind(ieiaFreehandLine);
  annot.AddMark().SetKind(ieiaImageReference);
  annot.AddMark().SetKind(ieiaForm);
  // The one mark that does make an object comes last, which shows that the five before it are
  // passed over without ending the conversion.
  annot.AddMark().SetKind(ieiaHollowRect);
  TIEVectObjects layer;
  CreateVectObjects(annot, &layer);
  ASSERT_EQ(layer.ObjectCount(), 1);
  EXPECT_EQ(layer.GetObjKind(layer.GetObjectHandle(0)), vokBox);
}

// One object of the table, and what comes back of it.
struct KindCase {
  const char* name;
  // Must add exactly one object, since the reading side moves on by one position for each exported
  // entry.
  std::function<void(TIEVectObjects&)> make;
  // False for an object that must leave no mark; its check is then null and is not called. An
  // exported entry needs a check, as calling an empty std::function throws.
  bool exported;
  std::function<void(TIEVectObjects&, int32_t)> check;
};

std::vector<KindCase> KindCases() {
  return {
      // Greek and Cyrillic, which Windows-1252 lacks, go as rich text and come back as typed.
      {"TextOutsideTheCodePage",
       [](TIEVectObjects& l) {
         const int32_t h = Add(l, vokText, {10, 70, 200, 110});
         l.SetObjText(h, "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xAE \xE2\x82\xAC\n\xD0\x9F\xD1\x80\xD0\xB8");
       },
       true,
       [](TIEVectObjects& l, int32_t h) {
         // A text object comes back as a memo: the mark does not keep which of the two kinds it
         // was made from.
         EXPECT_EQ(l.GetObjKind(h), vokMemo);
         QTextDocument document;
         // The object's text is RTF source here, so it has to be parsed before it can be compared
         // with what was typed.
         ASSERT_TRUE(IEReadRtf(l.GetObjText(h), document, QFont(), Qt::black)) << l.GetObjText(h);
         EXPECT_EQ(document.toPlainText().toStdString(),
                   "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xAE \xE2\x82\xAC\n\xD0\x9F\xD1\x80\xD0\xB8");
       }},
      {"OpaqueLine",
       [](TIEVectObjects& l) {
         const int32_t h = Add(l, vokLine, {30, 40, 5, 8});
         l.SetObjPenColor(h, 0x102030);
         l.SetObjPenWidth(h, 3);
         l.SetObjLineEndShape(h, 2);
       },
       true,
       [](TIEVectObjects& l, int32_t h) {
         EXPECT_EQ(l.GetObjKind(h), vokLine);
         EXPECT_EQ(l.GetObjRect(h), (TRect{30, 40, 5, 8}));
         EXPECT_EQ(l.GetObjPenColor(h), 0x102030u);
         EXPECT_EQ(l.GetObjPenWidth(h), 3);
         EXPECT_EQ(l.GetObjTransparency(h), 255);
         // The end shape set above is not carried by the mark, so the line comes back with a plain
         // end.
         EXPECT_EQ(l.GetObjRecord(h)->EndShape, 0);
       }},
      {"FaintLineHighlights",
       [](TIEVectObjects& l) {
         // The degree is not kept: 150 comes back as 127, while the opaque line above stays at
         // 255.
         l.SetObjTransparency(Add(l, vokLine, {0, 0, 50, 0}), 150);
       },
       true, [](TIEVectObjects& l, int32_t h) { EXPECT_EQ(l.GetObjTransparency(h), 127); }},
      {"HollowBox",
       [](TIEVectObjects& l) {
         const int32_t h = Add(l, vokBox, {60, 10, 20, 50});
         l.SetObjPenColor(h, 0x0000FF);
         l.SetObjPenWidth(h, 4);
         l.SetObjBrushStyle(h, bsClear);
       },
       true,
       [](TIEVectObjects& l, int32_t h) {
         EXPECT_EQ(l.GetObjKind(h), vokBox);
         // Unlike a line, a box has no direction, so its swapped left and right come back sorted.
         EXPECT_EQ(l.GetObjRect(h), (TRect{20, 10, 60, 50}));
         EXPECT_EQ(l.GetObjPenColor(h), 0x0000FFu);
         EXPECT_EQ(l.GetObjPenWidth(h), 4);
         EXPECT_EQ(l.GetObjBrushStyle(h), bsClear);
         EXPECT_FALSE(l.GetObjHighlight(h));
       }},
      {"FilledBox",
       [](TIEVectObjects& l) {
         const int32_t h = Add(l, vokBox, {1, 2, 30, 40});
         l.SetObjBrushColor(h, 0xFF8000);
         l.SetObjBrushStyle(h, bsSolid);
       },
       true,
       [](TIEVectObjects& l, int32_t h) {
         EXPECT_EQ(l.GetObjBrushColor(h), 0xFF8000u);
         EXPECT_EQ(l.GetObjBrushStyle(h), bsSolid);
         // The outline is lost: a filled box comes back with its brush alone.
         EXPECT_EQ(l.GetObjRecord(h)->PenStyle, psClear);
       }},
      {"Highlighter",
       [](TIEVectObjects& l) {
         const int32_t h = Add(l, vokBox, {1, 2, 30, 40});
         l.SetObjBrushColor(h, 0x00FFFF);
         l.SetObjBrushStyle(h, bsSolid);
         l.SetObjHighlight(h, true);
       },
       true, [](TIEVectObjects& l, int32_t h) { EXPECT_TRUE(l.GetObjHighlight(h)); }},
      {"Picture",
       [](TIEVectObjects& l) {
         // A row of 13 pixels takes 39 bytes, not a multiple of four, so a slip in row padding
         // would shift the last row, where the check looks. The rectangle below spans 13 x 7
         // pixels when both edges are counted: 5 to 17 and 5 to 11.
         TIEBitmap picture(13, 7, ie24RGB);
         for (int32_t y = 0; y < 7; ++y) {
           for (int32_t x = 0; x < 13; ++x)
             picture.SetPixel24(x, y, static_cast<uint32_t>(x * 0x101010 + y * 7));
         }
         l.SetObjBitmap(Add(l, vokBitmap, {5, 5, 17, 11}), &picture);
       },
       true,
       [](TIEVectObjects& l, int32_t h) {
         EXPECT_EQ(l.GetObjKind(h), vokBitmap);
         EXPECT_EQ(l.GetObjRect(h), (TRect{5, 5, 17, 11}));
         TIEBitmap* picture = l.GetObjBitmap(h);
         ASSERT_NE(picture, nullptr);
         // The far corner: 12 * 0x101010 gives 0xC0 in every channel, and 6 * 7 = 42 is added to
         // the lowest byte alone. 192 + 42 = 234 stays below 256, so nothing carries into the next
         // channel.
         EXPECT_EQ(picture->GetPixelAsRGB(12, 6),
                   (TIERGBTriple{static_cast<uint8_t>(0xC0 + 42), 0xC0, 0xC0}));
       }},
      {"NoteIconStaysBehind",
       [](TIEVectObjects& l) {
         // If this object did come back, it would take the position of the entry after it, and
         // that entry's check would fail on it.
         l.SetObjName(Add(l, vokBitmap, {0, 0, 23, 23}), "Icon-3");
       },
       false, nullptr},
      {"TypedText",
       [](TIEVectObjects& l) {
         const int32_t h = Add(l, vokText, {10, 10, 200, 60});
         l.SetObjText(h, "Caf\xC3\xA9\nsecond line");
         l.SetObjPenColor(h, 0x008000);
         l.SetObjFontName(h, "Courier New");
         // A height that is kept exactly, so the check can expect the same number.
         l.SetObjFontHeight(h, -16);
         l.SetObjFontStyles(h, fsBold | fsItalic);
         l.SetObjBrushStyle(h, bsClear);
       },
       true,
       [](TIEVectObjects& l, int32_t h) {
         EXPECT_EQ(l.GetObjKind(h), vokMemo);
         // These characters all exist in Windows-1252, so the text comes back as it is, with no
         // RTF around it, unlike the first entry.
         EXPECT_EQ(l.GetObjText(h), "Caf\xC3\xA9\nsecond line");
         EXPECT_EQ(l.GetObjPenColor(h), 0x008000u);
         EXPECT_EQ(l.GetObjBrushColor(h), clWhite);
         EXPECT_EQ(l.GetObjBrushStyle(h), bsClear);
         EXPECT_EQ(l.GetObjFontName(h), "Courier New");
         EXPECT_EQ(l.GetObjFontHeight(h), -16);
         EXPECT_EQ(l.GetObjFontStyles(h), fsBold | fsItalic);
         EXPECT_EQ(l.GetObjRecord(h)->MemoBorderStyle, 5);
       }},
      {"FilledNote",
       [](TIEVectObjects& l) {
         const int32_t h = Add(l, vokMemo, {10, 10, 200, 60});
         l.SetObjText(h, "Call back");
         l.SetObjPenColor(h, 0x000080);
         l.SetObjBrushColor(h, 0xC0FFFF);
         l.SetObjBrushStyle(h, bsSolid);
         // The two styles that TypedText leaves out, so that between them both pairs are checked.
         l.SetObjFontStyles(h, fsUnderline | fsStrikeOut);
       },
       true,
       [](TIEVectObjects& l, int32_t h) {
         EXPECT_EQ(l.GetObjText(h), "Call back");
         EXPECT_EQ(l.GetObjPenColor(h), 0x000080u);
         EXPECT_EQ(l.GetObjBrushColor(h), 0xC0FFFFu);
         EXPECT_EQ(l.GetObjBrushStyle(h), bsSolid);
         EXPECT_EQ(l.GetObjFontStyles(h), fsUnderline | fsStrikeOut);
       }},
      {"FreehandLine",
       [](TIEVectObjects& l) {
         // The rectangle is empty on purpose: the extent has to come from the points.
         const int32_t h = Add(l, vokPolyline, {0, 0, 0, 0});
         l.SetObjPolylinePoints(h, std::vector<TPoint>{{10, 50}, {30, 5}, {80, 60}});
         l.SetObjPenWidth(h, 2);
         l.SetObjPenColor(h, 0xFF0000);
       },
       true,
       [](TIEVectObjects& l, int32_t h) {
         EXPECT_EQ(l.GetObjKind(h), vokPolyline);
         // Stops this check before point 1 is asked for in a list that may be shorter.
         ASSERT_EQ(l.GetObjPolylinePointCount(h), 3);
         TPoint p;
         l.GetObjPolylinePoint(h, 1, p);
         EXPECT_EQ(p, (TPoint{30, 5}));
         // The smallest and largest coordinates of the three points: x from 10 to 80, y from 5 to
         // 60.
         EXPECT_EQ(l.GetObjRect(h), (TRect{10, 5, 80, 60}));
         EXPECT_EQ(l.GetObjPenWidth(h), 2);
         EXPECT_EQ(l.GetObjPenColor(h), 0xFF0000u);
       }},
      {"EllipseStaysBehind",
       [](TIEVectObjects& l) {
         Add(l, vokEllipse, {0, 0, 9, 9});
       },
       false, nullptr},
      {"RulerStaysBehind",
       [](TIEVectObjects& l) {
         Add(l, vokRuler, {0, 0, 90, 0});
       },
       false, nullptr},
  };
}

// Page 0 of a file, read with the program's reader; the marks it carries.
void ReadAnnotations(const std::string& file, int32_t page, TIOParamsVals& out) {
  TIEBitmap image;
  TVavodIvIO io(image);
  // Counted from zero, and set before loading, because the load reads just the page chosen here.
  io.Params().SetPageIndex(page);
  io.LoadFromFileTIFF(file);
  // A failed ASSERT leaves only this helper, with out not assigned. It also needs a function
  // returning void, which is why the result goes out through a parameter.
  ASSERT_FALSE(io.Aborting);
  out.Assign(io.Params());
}

// Writes a white page of 40 x 30 with the marks held in params, and returns the number of pages
// the file then has. With insert the page goes in before index, and an index equal to the page
// count appends it. The page index inside the caller's params is overwritten.
int32_t WritePage(const std::string& file, bool insert, int32_t index, TIOParamsVals& params) {
  TIEBitmap image(40, 30, ie24RGB);
  image.Fill(double{clWhite});
  params.SetPageIndex(index);
  bool aborted = false;
  TIEProgressInfo progress;
  // The progress record holds only a pointer, so the flag has to live until the write returns.
  progress.Aborting = &aborted;
  return WriteTiffPageFile(file, insert, &image, params, progress);
}

// Prints the page size and the hexadecimal bytes of tag 32932 of a TIFF file.
constexpr const char* kPillowAnnotationTag = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
v = im.tag_v2[32932]
print("%dx%d %s" % (im.size[0], im.size[1], (v if isinstance(v, bytes) else bytes(v)).hex()))
)";

TEST_F(AnnotationsInTiff, ObjectsOfEveryKindComeBackFromATiffPage) {
  TempDir dir;
  const std::string file = (dir / "annotated.tif").string();
  const std::vector<KindCase> cases = KindCases();
  TIEVectObjects layer;
  // All entries share one layer and so one page, which also tests that marks of different kinds do
  // not disturb each other.
  for (const KindCase& c : cases) c.make(layer);
  TIOParamsVals params;
  BuildFromVectObjects(params.GetImagingAnnot(), &layer);
  ASSERT_EQ(WritePage(file, false, 0, params), 1);
  if (HavePillow()) {
    // Pillow finds the page and the marks' bytes under tag 32932 as they were built.
    std::string out;
    ASSERT_EQ(RunTool({"/usr/bin/python3", "-c", kPillowAnnotationTag, file}, &out), 0);
    std::string expected = "40x30 ";
    for (const uint8_t b : params.GetImagingAnnot().BuildTagData()) {
      // High half first and in lower case, as Python's hex() prints it: 0x3C becomes "3c".
      expected += "0123456789abcdef"[b >> 4];
      expected += "0123456789abcdef"[b & 15];
    }
    EXPECT_EQ(out, expected + "\n");
  }

  TIOParamsVals read;
  ReadAnnotations(file, 0, read);
  ASSERT_NE(read.ImagingAnnot, nullptr);
  EXPECT_EQ(read.ImagingAnnotTag, 32932);
  TIEVectObjects back;
  CreateVectObjects(*read.ImagingAnnot, &back);
  int32_t position = 0;
  for (const KindCase& c : cases) {
    if (!c.exported) continue;
    SCOPED_TRACE(c.name);
    // Ends the test before a handle is asked for past the last object, as would happen if an
    // exported object were lost.
    ASSERT_LT(position, back.ObjectCount());
    // The position moves on before the check runs, and an ASSERT failing inside the check leaves
    // only that lambda, so later entries still meet their own objects.
    c.check(back, back.GetObjectHandle(position++));
  }
  // Catches objects left over, such as an ellipse or ruler that made a mark at the end of the
  // list, which no check above would notice.
  EXPECT_EQ(position, back.ObjectCount());
}

// The annotation tags tiffdump shows, one entry per directory: "32932", "32933" or "".
std::vector<std::string> AnnotationTags(const std::string& file) {
  std::string out;
  // An empty list stands for a failed run; it equals none of the expected lists, so the caller's
  // comparison fails.
  if (RunTool({"tiffdump", file}, &out) != 0) return {};
  std::vector<std::string> tags;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // A directory gets its empty entry at once, so a page without annotations still counts in the
    // list.
    if (line.rfind("Directory ", 0) == 0) tags.emplace_back();
    // Lines before the first directory belong to the file's header and have no entry to go to.
    if (tags.empty()) continue;
    // The number is matched together with its hexadecimal form, so the same digits inside a value
    // or offset do not count as the tag.
    for (const char* tag : {"32932 (0x80a4)", "32933 (0x80a5)"}) {
      // Keeps the first five characters, the decimal number.
      if (line.find(tag) != std::string::npos) tags.back() = std::string(tag, 5);
    }
  }
  return tags;
}

TEST_F(AnnotationsInTiff, PagesKeepTheirAnnotationTagsThroughInsertionAndRemoval) {
  if (!HaveTool("tiffdump")) GTEST_SKIP() << "tiffdump missing";
  TempDir dir;
  const std::string file = (dir / "doc.tif").string();
  TIEVectObjects layer;
  Add(layer, vokBox, {1, 1, 20, 20});
  TIOParamsVals annotated;
  BuildFromVectObjects(annotated.GetImagingAnnot(), &layer);
  // Never given any marks, so its page must show no annotation tag at all.
  TIOParamsVals plain;
  TIOParamsVals protectedPage;
  // Added only after the first marks were built: the annotated page has one mark and the protected
  // one two, which is how the pages are told apart below.
  Add(layer, vokLine, {0, 0, 30, 20});
  BuildFromVectObjects(protectedPage.GetImagingAnnot(), &layer);
  protectedPage.ImagingAnnotTag = 32933;

  ASSERT_EQ(WritePage(file, false, 0, annotated), 1);
  // Inserted at 0, the plain page pushes the annotated one to second place; the protected page
  // then goes in at 2, the end.
  ASSERT_EQ(WritePage(file, true, 0, plain), 2);
  ASSERT_EQ(WritePage(file, true, 2, protectedPage), 3);
  EXPECT_EQ(AnnotationTags(file), (std::vector<std::string>{"", "32932", "32933"}));

  const int32_t removed[] = {0};
  // Page numbers count from zero, so this takes out the plain page; the result is the number of
  // pages left.
  ASSERT_EQ(RemoveTiffPagesFromFile(file, removed), 2);
  EXPECT_EQ(AnnotationTags(file), (std::vector<std::string>{"32932", "32933"}));
  TIOParamsVals first;
  ReadAnnotations(file, 0, first);
  // Compares the marks as tag bytes, so that a change in any of them shows, not just in their
  // count.
  EXPECT_EQ(first.ImagingAnnot->BuildTagData(), annotated.ImagingAnnot->BuildTagData());
  TIOParamsVals second;
  ReadAnnotations(file, 1, second);
  EXPECT_EQ(second.ImagingAnnotTag, 32933);
  EXPECT_EQ(second.ImagingAnnot->CountMarks(), 2);
  // Saved again, a protected page stays protected.
  ASSERT_EQ(WritePage(file, true, 2, second), 3);
  EXPECT_EQ(AnnotationTags(file), (std::vector<std::string>{"32932", "32933", "32933"}));
}

}  // namespace
}  // namespace kestrava::test
