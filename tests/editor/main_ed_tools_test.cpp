// The bitmap editor's tools off-screen, driven by real mouse events: strokes, rectangles and
// lines land on the expected pixels (also zoomed in), the fill replaces exactly the clicked
// colour (checked against numpy), inside a selection made first, the pipette goes back to the
// tool it was taken from, the swatches give their colours, and the spray paints its rate.
#include <QComboBox>
#include <QFrame>
#include <random>
#include <set>

#include "core/iemask.h"
#include "editor/editor_rules.h"
#include "processing/vavodivproc.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/image_oracles.h"

namespace {

using kestrava::test::HavePythonModules;
using kestrava::test::PackedPixels;
using kestrava::test::RunPythonOracle;

// Equal channels make these two read the same in any byte order. A coloured triple lists blue
// first, so clRed is {0, 0, 255} further down.
constexpr TIERGBTriple kBlack{0, 0, 0};
constexpr TIERGBTriple kWhite{255, 255, 255};

// The tests share one open editor per test and count black pixels to find what a tool painted, so
// a page must hold no stray black before a stroke is measured.
class EditorToolsTest : public EditorFixture {
 protected:
  void SetUp() override {
    // The size is repeated as plain numbers below: the 150 rows scanned in the width test, the 20
    // by 15 blocks and the "200 150" given to numpy in the fill test. Change them together.
    Host.AddPage(200, 150, ie24RGB);
    Open();
    AtFullSize();
  }
  // A widthItem of -1 leaves the width box alone, for tools whose width does not matter to the
  // test.
  void Choose(const char* tool, int32_t widthItem = -1) {
    Action(tool)->trigger();
    if (widthItem >= 0) {
      // The tool has to be chosen first, because the same item means another width for another
      // tool: item 0 is one row for the brush and five for the eraser. The handler is then called
      // directly, so the width is taken over even if setting the index alone does not trigger it.
      Editor->WBox->setCurrentIndex(widthItem);
      Editor->WBoxChange(widthItem);
    }
  }
  // The rows of column x that are black.
  std::vector<int32_t> BlackRows(int32_t x) {
    std::vector<int32_t> rows;
    for (int32_t y = 0; y < Editor->Image().GetHeight(); ++y)
      if (Pixel(x, y) == kBlack) rows.push_back(y);
    return rows;
  }
  int64_t BlackCount() { return BlackIn(0, 0, Editor->Image().GetWidth() - 1, Editor->Image().GetHeight() - 1); }
  // Both corners are included, which is why BlackCount passes width - 1 and height - 1.
  // BlackIn(80, 60, 120, 90) looks at 41 by 31 pixels.
  int64_t BlackIn(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    int64_t n = 0;
    for (int32_t y = y1; y <= y2; ++y)
      for (int32_t x = x1; x <= x2; ++x) n += Pixel(x, y) == kBlack;
    return n;
  }
};

// Both ends are included: Range(59, 62) is four rows. A first above last gives an empty list.
std::vector<int32_t> Range(int32_t first, int32_t last) {
  std::vector<int32_t> r;
  for (int32_t i = first; i <= last; ++i) r.push_back(i);
  return r;
}

TEST_F(EditorToolsTest, PencilStrokeIsOneUndoStepAlongThePointer) {
  Choose("btnPencil");
  Drag(At(10, 20), At(60, 20));
  for (int32_t x = 10; x <= 60; ++x) ASSERT_EQ(Pixel(x, 20), kBlack) << x;
  // 60 - 10 + 1 = 51, both ends included. As the loop has found all of them on row 20, an equal
  // total proves that nothing was painted beside the stroke.
  EXPECT_EQ(BlackCount(), 51);
  EXPECT_EQ(Editor->IE1->Proc().UndoCount(), 1);
  EXPECT_TRUE(Editor->Modified());
  Action("mnuUndo")->trigger();
  EXPECT_EQ(BlackCount(), 0);
  // The right button paints nothing.
  QTest::mouseClick(Viewport(), Qt::RightButton, {}, At(30, 30));
  EXPECT_EQ(BlackCount(), 0);
}

TEST_F(EditorToolsTest, BrushAndEraserAreAsWideAsTheirWidthItem) {
  struct Case {
    const char* tool;
    int32_t item;
    std::vector<int32_t> rows;  // painted rows of a horizontal stroke at row 60
  };
  // An odd width lies evenly around row 60, as 58 to 62 does. An even one has its extra row below:
  // 59 to 62 is one row above and two below.
  const Case cases[] = {{"btnBrush", 0, {60}},
                        {"btnBrush", 3, Range(59, 62)},
                        {"btnBrush", 4, Range(58, 62)},
                        {"btnEraser", 0, Range(58, 62)},
                        {"btnEraser", 2, Range(54, 66)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + std::to_string(c.item));
    const bool eraser = std::string(c.tool) == "btnEraser";
    // The image starts in the opposite of the colour the tool leaves: black under the eraser,
    // which paints the white background colour, and white under the brush.
    Editor->Image().Fill(eraser ? clBlack : clWhite);
    Editor->SetBackgroundColour(clWhite);
    Choose(c.tool, c.item);
    Drag(At(40, 60), At(120, 60));
    std::vector<int32_t> rows;
    // Column 80 is the middle of the stroke from 40 to 120, so the shape of its ends has no
    // effect. Comparing with eraser turns the test round: a painted row is black for the brush and
    // not black for the eraser.
    for (int32_t y = 0; y < 150; ++y)
      if ((Pixel(80, y) == kBlack) != eraser) rows.push_back(y);
    EXPECT_EQ(rows, c.rows);
  }
}

TEST_F(EditorToolsTest, RectanglesAndLinesAreDrawnOnRelease) {
  Editor->SetBackgroundColour(clRed);
  Choose("btnFilledRect", 0);
  Drag(At(20, 20), At(60, 40));
  EXPECT_EQ(Pixel(20, 30), kBlack);
  EXPECT_EQ(Pixel(60, 30), kBlack);
  EXPECT_EQ(Pixel(40, 20), kBlack);
  EXPECT_EQ(Pixel(40, 40), kBlack);
  EXPECT_EQ(Pixel(40, 30), (TIERGBTriple{0, 0, 255}));  // inside in the background colour
  EXPECT_EQ(Pixel(61, 30), kWhite);
  EXPECT_FALSE(Editor->IE1->GetSelected());  // the rubber band is gone
  Choose("btnRect2", 2);
  Drag(At(100, 20), At(140, 60));
  // The thicker outline lies on both sides of the dragged edge: a drag from 20 to 60 blackens 19
  // to 61. Row 22, checked below, is already inside the frame.
  EXPECT_EQ(BlackRows(100), Range(19, 61));
  EXPECT_EQ(Pixel(120, 40), kWhite);  // not filled
  EXPECT_EQ(Pixel(120, 19), kBlack);
  EXPECT_EQ(Pixel(120, 22), kWhite);
  Choose("btnLine", 0);
  Drag(At(10, 100), At(90, 140));
  EXPECT_EQ(Pixel(10, 100), kBlack);
  EXPECT_EQ(Pixel(90, 140), kBlack);
  // The line falls 40 rows over 80 columns, so halfway, at x = 50, it is at y = 120.
  EXPECT_EQ(Pixel(50, 120), kBlack);
  EXPECT_EQ(Pixel(50, 110), kWhite);
  EXPECT_EQ(Editor->IE1->Proc().UndoCount(), 3);  // one step each
}

TEST_F(EditorToolsTest, PaintingZoomedInLandsOnThePixelUnderThePointer) {
  Editor->IE1->SetZoom(500);
  Editor->IE1->SetViewXY(0, 0);
  Choose("btnPencil");
  // The right part of the shown pixel (7, 5).
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, QPoint(Editor->IE1->XBmp2Scr(7) + 4, Editor->IE1->YBmp2Scr(5) + 4));
  // At 500% a pixel covers five screen pixels, and the click is on the last of them in both
  // directions. Rounding to the nearest pixel instead of down would paint (8, 6).
  EXPECT_EQ(Pixel(7, 5), kBlack);
  EXPECT_EQ(BlackCount(), 1);
}

// The numpy form of the fill: every pixel of exactly the clicked colour, inside the mask,
// takes the foreground colour.
constexpr char kFillOracle[] = R"(
import sys, numpy as np
w, h, x, y, x1, y1, x2, y2 = [int(v) for v in open(sys.argv[2]).read().split()]
img = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(h, w, 3).copy()
mask = np.zeros((h, w), bool)
mask[y1:y2 + 1, x1:x2 + 1] = True
hit = (img == img[y, x]).all(axis=-1) & mask
img[hit] = np.frombuffer(bytes(open(sys.argv[3], 'rb').read()), dtype=np.uint8)
img.tofile(sys.argv[4])
)";

TEST_F(EditorToolsTest, FillReplacesTheClickedColourEverywhereOrInTheSelection) {
  if (!HavePythonModules("numpy")) GTEST_SKIP() << "numpy";
  // The fixed seed and the plain remainder, with no library distribution, give the same blocks on
  // every run and platform.
  std::mt19937 random(7);
  const TColor palette[] = {clWhite, clBlack, clRed, 0x00FFFF};
  TIEBitmap& image = Editor->Image();
  // Blocks of four colours, so that every colour lies in many separate patches.
  for (int32_t by = 0; by < 15; ++by)
    for (int32_t bx = 0; bx < 20; ++bx)
      image.FillRect(bx * 10, by * 10, bx * 10 + 9, by * 10 + 9, palette[random() % 4]);
  struct Case {
    const char* name;
    bool select;
    // The highest of the three bytes is blue and the lowest red, so 0x0080FF is 00 80 FF in row
    // order. Both fields of a case must name the same colour.
    TColor colour;
    std::vector<uint8_t> bytes;  // blue, green, red as the rows hold them
  };
  // The second case works on the image the first one left: the clicked point then has the colour
  // 0x336699, and only its pixels inside the rectangle may change. Neither fill colour is in the
  // palette, so each click has something to change.
  for (const Case& c : {Case{"whole image", false, 0x336699, {0x33, 0x66, 0x99}},
                        Case{"inside a rectangle selection", true, 0x0080FF, {0x00, 0x80, 0xFF}}}) {
    SCOPED_TRACE(c.name);
    Editor->IE1->Deselect();
    Choose("btnRect");
    int32_t x1 = 0, y1 = 0, x2 = 199, y2 = 149;
    if (c.select) {
      // The rectangle has to contain the clicked point (55, 45), and its edges cut through blocks,
      // so a fill that ignores the mask differs from the expected image.
      x1 = 35, y1 = 25, x2 = 124, y2 = 96;
      Drag(At(x1, y1), At(x2, y2));
      ASSERT_TRUE(Editor->IE1->GetSelected());
    }
    Editor->SetForegroundColour(c.colour);
    Choose("btnFill");
    const std::vector<uint8_t> before = PackedPixels(image);
    // The order is the one the script unpacks: width, height, clicked point, then the mask's
    // corners, both included.
    const std::string args = "200 150 55 45 " + std::to_string(x1) + " " + std::to_string(y1) + " " +
                             std::to_string(x2) + " " + std::to_string(y2);
    QTest::mouseClick(Viewport(), Qt::LeftButton, {}, At(55, 45));
    std::vector<uint8_t> expected;
    ASSERT_TRUE(RunPythonOracle(kFillOracle, {before, std::vector<uint8_t>(args.begin(), args.end()), c.bytes}, expected));
    EXPECT_TRUE(PackedPixels(image) == expected);
    EXPECT_NE(PackedPixels(image), before);
    EXPECT_FALSE(Editor->IE1->GetSelected());
  }
}

TEST_F(EditorToolsTest, PipetteGoesBackToThePaintingToolItCameFrom) {
  Editor->Image().FillRect(0, 0, 9, 9, clRed);
  struct Case {
    const char* from;
    const char* after;
  };
  // The seven tools that paint with the foreground colour come back after the pick. After the
  // eraser and the selection rectangle the pipette stays active.
  const Case cases[] = {{"btnPencil", "btnPencil"}, {"btnFill", "btnFill"},     {"btnBrush", "btnBrush"},
                        {"btnSpray", "btnSpray"},   {"btnLine", "btnLine"},     {"btnFilledRect", "btnFilledRect"},
                        {"btnRect2", "btnRect2"},   {"btnEraser", "btnPipe"},   {"btnRect", "btnPipe"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    // Without this reset the red picked in the previous case would satisfy the check even if the
    // click did nothing.
    Editor->SetForegroundColour(clBlack);
    Choose(c.from);
    Choose("btnPipe");
    QTest::mouseClick(Viewport(), Qt::LeftButton, {}, At(5, 5));
    EXPECT_EQ(Editor->ForegroundColour(), clRed);
    EXPECT_EQ(Editor->ActiveTool(), c.after);
  }
}

TEST_F(EditorToolsTest, SwatchesAndColourPanelsFollowThePaletteType) {
  // isHidden tells whether the swatch itself was hidden, whatever the state of its parents, so the
  // count does not depend on the window being on screen.
  EXPECT_EQ(std::count_if(Editor->FSwatches.begin(), Editor->FSwatches.end(), [](QFrame* s) { return !s->isHidden(); }), 36);
  QTest::mouseClick(Editor->FSwatches[9], Qt::LeftButton);
  EXPECT_EQ(Editor->ForegroundColour(), clRed);  // #ff0000
  EXPECT_EQ(Editor->FSwatches[9]->toolTip(), "#ff0000");
  ChosenColour = 0x123456;
  QTest::mouseClick(Editor->ColorPanelBack, Qt::LeftButton);
  EXPECT_EQ(Editor->BackgroundColour(), 0x123456u);

  Host = TFakeEditorHost();
  Host.AddPage(20, 20, ie1g);
  Host.Pages[0].Samples = 1;
  Host.Pages[0].Bits = 1;
  // With this setting on, a black-and-white page is edited as a colour page and would not get the
  // two-swatch palette.
  Host.PageConvertSetting = false;
  Open();
  EXPECT_EQ(Editor->PageColorClass, 1);
  EXPECT_EQ(std::count_if(Editor->FSwatches.begin(), Editor->FSwatches.end(), [](QFrame* s) { return !s->isHidden(); }), 2);
  QTest::mouseClick(Editor->ColorPanel, Qt::LeftButton);
  EXPECT_EQ(Editor->ForegroundColour(), clBlack);  // no colour dialog on black-and-white pages
  QTest::mouseClick(Editor->FSwatches[1], Qt::LeftButton);
  EXPECT_EQ(Editor->ForegroundColour(), clWhite);
}

// One generator seeded once: the discs are neither all painted nor all blank, and over many
// discs the share painted is the spray's rate.
TEST_F(EditorToolsTest, SprayPaintsItsRateOfEachDisc) {
  struct Case {
    int32_t width;
    double rate;
  };
  for (const Case& c : {Case{5, 0.066}, Case{9, 0.12}}) {
    SCOPED_TRACE(c.width);
    // The expected radius is half the width, rounded down, plus one: width 5 gives 3 and a disc of
    // 29 points, width 9 gives 5 and 81 points.
    const int32_t r = c.width / 2 + 1;
    int64_t discPoints = 0;
    for (int32_t j = -r; j <= r; ++j)
      for (int32_t i = -r; i <= r; ++i) discPoints += i * i + j * j <= r * r;
    int64_t painted = 0;
    // Holds the different numbers of black points seen. A generator seeded anew for each disc
    // would repeat one number, and the check for more than three would fail.
    std::set<int64_t> counts;
    constexpr int kDiscs = 3000;
    for (int n = 0; n < kDiscs; ++n) {
      // Clears more than the largest disc, which spans 95 to 105 by 70 to 80, so that no point of
      // an earlier disc is counted again.
      Editor->Image().FillRect(80, 60, 120, 90, clWhite);
      Editor->PaintIE(100, 75, clBlack, 1, c.width);
      const int64_t black = BlackIn(80, 60, 120, 90);
      painted += black;
      counts.insert(black);
    }
    const double share = double(painted) / double(kDiscs * discPoints);
    // Over 3000 discs the share strays by less than 0.001 as a standard error if points are drawn
    // independently, so 0.006 leaves ample room and still tells the two rates apart.
    EXPECT_NEAR(share, c.rate, 0.006);
    EXPECT_GT(counts.size(), 3u);
  }
  // Points outside the image are skipped.
  Editor->Image().Fill(clWhite);
  // Around the corner only 26 of the disc's 81 points lie in the image. Fifty discs make it
  // practically certain that some of them are painted.
  for (int n = 0; n < 50; ++n) Editor->PaintIE(0, 0, clBlack, 1, 9);
  EXPECT_GT(BlackCount(), 0);
}

}  // namespace
