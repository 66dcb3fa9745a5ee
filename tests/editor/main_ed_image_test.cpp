// The bitmap editor's image commands off-screen: quarter turns against ImageMagick, whether the
// image goes into its page as turned through turns, flips and their undo, white
// balance against numpy, red-eye reduction inside a polygon drawn with the mouse, deskew, cut,
// crop, the floating paste (dragged, dropped, inserted, the clipboard left alone), the image
// information, and the adjustment previews through a stand-in dialog.
#include <QComboBox>
#include <random>

#include "core/iemask.h"
#include "editor/editor_canvas.h"
#include "editor/previews_hook.h"
#include "platform/ieclipboard.h"
#include "processing/ieclipboard.h"
#include "processing/vavodivproc.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/image_oracles.h"

namespace {

using kestrava::test::HavePythonModules;
using kestrava::test::HaveTool;
using kestrava::test::MagickConvert;
using kestrava::test::PackedPixels;
using kestrava::test::RunPythonOracle;

// The page has unequal sides and random pixels, so a wrong turn, a swapped side or a shifted pixel
// changes the result. The page is filled before Open, so the editor starts from the finished
// picture.
class EditorImageTest : public EditorFixture {
 protected:
  void SetUp() override {
    Host.AddPage(37, 23, ie24RGB);
    // A fixed seed keeps the page the same in every run.
    std::mt19937 random(11);
    TIEBitmap& page = *Host.Pages[0].Image;
    for (int32_t y = 0; y < page.GetHeight(); ++y)
      for (int32_t x = 0; x < page.GetWidth(); ++x)
        page.SetPixelRGB(x, y, random() & 0xFFFFFF);
    Open();
    AtFullSize();
  }
};

TEST_F(EditorImageTest, QuarterTurnsEqualImageMagicksRotate) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick";
  struct Case {
    const char* sender;
    const char* magick;
  };
  // ImageMagick turns clockwise for positive angles, so the anticlockwise commands pair with -90.
  // Menu entry and button are separate actions, and each is checked.
  const Case cases[] = {{"mnu90anticlock", "-90"}, {"btn90anticlock", "-90"}, {"mnu180", "180"},
                        {"btn180", "180"},         {"mnu90clock", "90"},      {"btn90clock", "90"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sender);
    // Opening again gives the case an unturned image. Otherwise the turns would add up, while the
    // expected image is made from the host's page.
    Open();
    TIEBitmap expected;
    ASSERT_TRUE(MagickConvert(*Host.Pages[0].Image, {"-rotate", c.magick}, expected));
    Action(c.sender)->trigger();
    // The packed bytes carry no dimensions, so the width is compared separately: 23 after a
    // quarter turn of the 37 x 23 page, 37 after a half turn.
    EXPECT_EQ(Editor->Image().GetWidth(), expected.GetWidth());
    EXPECT_TRUE(PackedPixels(Editor->Image()) == PackedPixels(expected));
    // AsRead is true when the image stands as it came from its page, so a turn makes it false.
    EXPECT_FALSE(Editor->EditorTurn().AsRead());
    EXPECT_TRUE(Editor->Modified());
  }
}

// Whether the image goes into its page as turned follows the undo list: a turn or flip undone is
// none, a turn still in the image is one even once its own step has left the list, turns and
// flips that cancel out are none (a flip and a mirror make a half turn).
TEST_F(EditorImageTest, TheTurnFollowsTheUndoList) {
  // One turn, then as many edits as the undo list holds, which push the turn's own step out of it,
  // then as many undos. The list ends up empty while the image is still turned.
  std::vector<const char*> pastTheList = {"btn90clock"};
  pastTheList.insert(pastTheList.end(), TfrmMainEd::kUndoLimit, "mnuNegative");
  pastTheList.insert(pastTheList.end(), TfrmMainEd::kUndoLimit, "mnuUndo");
  struct Case {
    const char* name;
    std::vector<const char*> commands;
    bool turned;
  };
  // The expectations follow from combining the steps. Right, flip, mirror, right is 90 + 180 + 90
  // = 360 degrees, so nothing is left. A mirror reverses the direction of the turn that follows,
  // so mirror and turn done twice cancel out, whereas turn, mirror, turn leaves a mirror. The
  // entry with pastTheList has to stay last, because the checks after the loop look at its image.
  const Case cases[] = {
      {"a turn undone", {"btn90clock", "mnuUndo"}, false},
      {"an edit, a turn, the turn undone", {"mnuNegative", "btn180", "mnuUndo"}, false},
      {"a turn, an edit, the edit undone", {"btn90anticlock", "mnuNegative", "mnuUndo"}, true},
      {"a turn, an edit, both undone", {"btn90anticlock", "mnuNegative", "mnuUndo", "mnuUndo"}, false},
      {"a turn undone, another made", {"btn90clock", "mnuUndo", "btn180"}, true},
      {"a flip", {"mnuFlip"}, true},
      {"a flip undone", {"mnuFlip", "mnuUndo"}, false},
      {"a mirror and a flip, a half turn", {"mnuMirror", "mnuFlip"}, true},
      {"a mirror, a flip and a half turn", {"mnuMirror", "mnuFlip", "btn180"}, false},
      {"two mirrors", {"mnuMirror", "mnuMirror"}, false},
      {"a quarter turn right, a flip, a mirror, a quarter turn right",
       {"btn90clock", "mnuFlip", "mnuMirror", "btn90clock"}, false},
      {"a mirror and a quarter turn, twice", {"mnuMirror", "btn90clock", "mnuMirror", "mnu90clock"}, false},
      {"a quarter turn and a mirror, the turn made again", {"btn90clock", "mnuMirror", "btn90clock"}, true},
      {"a quarter turn right and one left", {"btn90clock", "mnu90anticlock"}, false},
      {"two half turns", {"btn180", "mnu180"}, false},
      {"four quarter turns left", {"btn90anticlock", "mnu90anticlock", "btn90anticlock", "mnu90anticlock"}, false},
      {"three quarter turns right", {"btn90clock", "mnu90clock", "btn90clock"}, true},
      {"a turn and one back, the one back undone", {"btn90clock", "btn90anticlock", "mnuUndo"}, true},
      {"a turn whose step the list has dropped, the rest undone", pastTheList, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs the unturned page and an empty undo list; steps left by the case before
    // would change what its undos take back.
    Open();
    for (const char* command : c.commands) Action(command)->trigger();
    EXPECT_EQ(!Editor->EditorTurn().AsRead(), c.turned);
  }
  // The image of the last case is the turned page: only the turn is left of it.
  EXPECT_EQ(Editor->Image().GetWidth(), Host.Pages[0].Image->GetHeight());
  // All the undos of the last case are used up, so the turn can no longer be taken back.
  EXPECT_FALSE(Action("mnuUndo")->isEnabled());
}

// The numpy form of the white balance: each channel shifted by M(luminance) - M(channel) over
// the region, M the median split index of the counts.
constexpr char kBalanceOracle[] = R"(
import sys, numpy as np
w, h, x1, y1, x2, y2 = [int(v) for v in open(sys.argv[2]).read().split()]
img = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(h, w, 3).astype(int)
reg = img[y1:y2 + 1, x1:x2 + 1]
b, g, r = reg[..., 0], reg[..., 1], reg[..., 2]
def split(values):
    counts = np.bincount(values.ravel(), minlength=256)
    upto = np.cumsum(counts)
    above = upto[-1] - upto
    return int(np.argmax(above <= upto))
m = split((21 * r + 71 * g + 8 * b) // 100)
img[..., 2] += m - split(r)
img[..., 1] += m - split(g)
img[..., 0] += m - split(b)
np.clip(img, 0, 255).astype(np.uint8).tofile(sys.argv[3])
)";

// The oracle's split is the first level with no more pixels above it than up to and including it.
// For the four values 10, 20, 30 and 40 it is 20, with two pixels on either side. Sums outside 0
// to 255 are clipped.
TEST_F(EditorImageTest, WhiteBalanceMatchesNumpyAndShiftsTheWholeImage) {
  if (!HavePythonModules("numpy")) GTEST_SKIP() << "numpy";
  // A bluish cast over random pixels.
  TIEBitmap& image = Editor->Image();
  // Blue lands between 120 and 247 and red between 0 and 127, while green keeps its full range, so
  // the channels' medians differ clearly and the balance has something to shift.
  for (int32_t y = 0; y < image.GetHeight(); ++y)
    for (int32_t x = 0; x < image.GetWidth(); ++x) {
      TIERGBTriple* p = image.GetPixelRGBPtr(x, y);
      p->b = static_cast<uint8_t>(std::min(255, p->b / 2 + 120));
      p->r = static_cast<uint8_t>(p->r / 2);
    }
  struct Case {
    const char* name;
    int32_t x1, y1, x2, y2;
  };
  // The corners are inclusive: 0 to 36 and 0 to 22 span the whole 37 x 23 page. The selection case
  // works on the image the first case has already balanced, which is why the bytes before the
  // command are read anew in the loop.
  for (const Case& c : {Case{"whole image", 0, 0, 36, 22}, Case{"selection", 5, 3, 20, 15}}) {
    SCOPED_TRACE(c.name);
    // The first case leaves the view without a selection, which makes the command measure the
    // whole image.
    if (std::string(c.name) == "selection") Editor->IE1->Select(c.x1, c.y1, c.x2, c.y2);
    const std::vector<uint8_t> before = PackedPixels(image);
    const std::string args = "37 23 " + std::to_string(c.x1) + " " + std::to_string(c.y1) + " " + std::to_string(c.x2) +
                             " " + std::to_string(c.y2);
    std::vector<uint8_t> expected;
    // The inputs reach the script in this order, the pixels as its first argument and the numbers
    // as its second; the result file is the third.
    ASSERT_TRUE(RunPythonOracle(kBalanceOracle, {before, std::vector<uint8_t>(args.begin(), args.end())}, expected));
    Editor->mnuBalanceClick();
    // The selection decides how far the channels shift, but the comparison covers the whole image,
    // so pixels outside the selection have to shift too.
    EXPECT_TRUE(PackedPixels(image) == expected);
    // Guards against a match in which neither side changed anything.
    EXPECT_NE(PackedPixels(image), before);
    EXPECT_FALSE(Editor->IE1->GetSelected());
  }
  // A neutral page stays as it is.
  image.Fill(0x808080);
  // With all channels at 128 the luminance is (21 + 71 + 8) * 128 / 100 = 128, so the four split
  // levels are equal and each shift is 0.
  const std::vector<uint8_t> grey = PackedPixels(image);
  Editor->mnuBalanceClick();
  EXPECT_EQ(PackedPixels(image), grey);
}

TEST_F(EditorImageTest, RedEyeChangesOnlyRedPixelsInsideThePolygon) {
  TIEBitmap& image = Editor->Image();
  // With the weights 21, 71 and 8 for red, green and blue, this colour gives (4200 + 3550 + 400) /
  // 100 = 81.5, cut to 81, and the one filled in next gives (2100 + 6390 + 720) / 100 = 92.1, cut
  // to 92.
  image.Fill(0x3232C8);  // red 200, green and blue 50: luminance 81
  image.FillRect(0, 0, 3, 22, 0x5A5A64);  // red 100, luminance 92: not red enough
  Action("btnPoly")->trigger();
  // A triangle clicked with the mouse, closed by a double click.
  for (const QPoint& p : {At(1, 1), At(35, 1), At(1, 21)}) QTest::mouseClick(Viewport(), Qt::LeftButton, {}, p);
  // The double click falls on the last corner, so it closes the polygon without adding another
  // one.
  QTest::mouseDClick(Viewport(), Qt::LeftButton, {}, At(1, 21));
  ASSERT_TRUE(Editor->IE1->GetSelected());
  // Called directly, since no menu is opened here, so that the enabled state read next takes the
  // new selection into account.
  Editor->mnuMEditClick();
  ASSERT_TRUE(Action("mnuRedEye")->isEnabled());
  Action("mnuRedEye")->trigger();
  const TIEMask* none = Editor->IE1->GetSelectionMask();
  // The command also drops the selection, so its mask is empty afterwards.
  EXPECT_TRUE(none->IsEmpty());
  // The slanted side runs from (35, 1) to (1, 21). At x = 10 it lies at about y = 15.7, so (10, 3)
  // is inside; at x = 30 it lies at about 3.9, so (30, 18) is outside though still in the bounding
  // box; at x = 2 it lies at about 20.4, so (2, 10) is inside.
  EXPECT_EQ(Pixel(10, 3), (TIERGBTriple{50, 50, 81}));    // inside: red becomes the luminance
  EXPECT_EQ(Pixel(30, 18), (TIERGBTriple{50, 50, 200}));  // in the box, outside the triangle
  EXPECT_EQ(Pixel(2, 10), (TIERGBTriple{90, 90, 100}));   // inside, not red enough
  // The whole correction is a single undo step, however many pixels it changed.
  EXPECT_EQ(Editor->IE1->Proc().UndoCount(), 1);
  EXPECT_TRUE(Action("mnuUndo")->isEnabled());
  EXPECT_TRUE(Editor->Modified());
}

TEST_F(EditorImageTest, DeskewStraightensAndCannotBeUndone) {
  // A new host replaces the small random page of SetUp. The canvas draws straight into the host's
  // page, so the lines have to be finished before Open below.
  Host = TFakeEditorHost();
  Host.AddPage(600, 400, ie24RGB);
  TEditorCanvas canvas(*Host.Pages[0].Image);
  canvas.PenWidth = 3;
  // Lines of "text" falling 3 degrees to the right.
  for (int32_t row = 40; row < 360; row += 24) {
    canvas.MoveTo(40, row);
    // Over 520 pixels a slope of 3 degrees falls 520 * tan(3°) = 27.25, rounded to 27. The last of
    // the lines starts at row 352 and ends at 379, still inside the 400 rows.
    canvas.LineTo(560, row + static_cast<int32_t>(std::lround(520 * std::tan(3 * M_PI / 180))));
  }
  Open();
  // Two negatives give back the same picture but leave two steps on the undo list, so the test can
  // see whether the deskew empties it.
  Action("mnuNegative")->trigger();
  Action("mnuNegative")->trigger();
  ASSERT_EQ(Editor->IE1->Proc().UndoCount(), 2);
  Action("mnuDeskew")->trigger();
  // Straightening changes the image's width, which shows that the deskew really turned it.
  EXPECT_NE(Editor->Image().GetWidth(), 600);
  EXPECT_FALSE(Editor->IE1->Proc().CanUndo());
  EXPECT_FALSE(Action("mnuUndo")->isEnabled());
  // Straight now: a second deskew finds nothing to do and keeps the undo list.
  const int32_t width = Editor->Image().GetWidth();
  // Two steps are put on the list again, as the first deskew emptied it and a count of 0 could not
  // show that the second one leaves it alone.
  Action("mnuNegative")->trigger();
  Action("mnuNegative")->trigger();
  Action("mnuDeskew")->trigger();
  EXPECT_EQ(Editor->Image().GetWidth(), width);
  EXPECT_EQ(Editor->IE1->Proc().UndoCount(), 2);
}

TEST_F(EditorImageTest, CutFillsWithTheEditorsBackgroundAndCropKeepsTheSelection) {
  Editor->SetBackgroundColour(clBlue);
  // A pixel outside the selection that is cut. It serves twice: the cut must not touch it, and
  // after the crop it has to turn up at its shifted place.
  const TIERGBTriple kept = Pixel(20, 12);
  Editor->IE1->Select(2, 3, 9, 7);
  Action("mnuCut")->trigger();
  EXPECT_EQ(Pixel(5, 5), (TIERGBTriple{255, 0, 0}));  // blue
  EXPECT_EQ(Pixel(20, 12), kept);
  // The cut fills with the editor's blue, yet the view's own background is not left changed by it.
  EXPECT_EQ(Editor->IE1->GetBackground(), 0x808080u);  // the view's own again
  EXPECT_FALSE(IEFindClipboardFormat(IERawClipboardFormat).empty());
  EXPECT_TRUE(Action("mnuPaste")->isEnabled());
  // The corners are inclusive, so this selects 29 - 10 + 1 = 20 columns and 13 - 4 + 1 = 10 rows.
  Editor->IE1->Select(10, 4, 29, 13);
  Editor->mnuMEditClick();
  Action("mnuCrop")->trigger();
  EXPECT_EQ(Editor->Image().GetWidth(), 20);
  EXPECT_EQ(Editor->Image().GetHeight(), 10);
  // The crop moves the selection's corner (10, 4) to the origin, so the pixel from (20, 12) is now
  // at (20 - 10, 12 - 4) = (10, 8).
  EXPECT_EQ(Pixel(10, 8), kept);
  EXPECT_TRUE(Editor->Modified());
}

// These tests begin with a known picture on the clipboard and a white 200 x 150 page. The page is
// much larger than the picture, which leaves room to drag the floating paste and to reach the
// page's edges.
class EditorPasteTest : public EditorFixture {
 protected:
  void SetUp() override {
    // A 20 x 10 red picture on the clipboard as the editor opens.
    TIEBitmap red(20, 10, ie24RGB);
    red.Fill(clRed);
    ASSERT_TRUE(TVavodIvProc::CreateFromBitmap(&red)->CopyToClipboard(true));
    // The clipboard's bytes are kept so that a test can check afterwards that pasting and
    // inserting did not write to it.
    Held = IEGetClipboardData(IERawClipboardFormat);
    Host.AddPage(200, 150, ie24RGB);
    Open();
    AtFullSize();
  }
  // Drags the floating paste with the left button. Both points are in the coordinates of its own
  // viewport, so the paste is meant to move by their difference: from (5, 5) to (45, 25) is 40 to
  // the right and 20 down.
  void DragFloat(const QPoint& from, const QPoint& to) {
    QWidget* vp = Editor->IE5->viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, from);
    // The move event is built by hand so that it reports the left button as held; that is what
    // makes it a drag and not a plain hover.
    QMouseEvent move(QEvent::MouseMove, to, vp->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, to);
  }
  std::optional<std::vector<uint8_t>> Held;
};

TEST_F(EditorPasteTest, FloatingPasteIsDraggedWithinThePageAndInsertedWhereItLies) {
  ASSERT_TRUE(Action("mnuPaste")->isEnabled());
  Action("mnuPaste")->trigger();
  ASSERT_TRUE(Editor->PasteFloating());
  ASSERT_FALSE(Editor->IE5->isHidden());
  // A new paste starts at the page's top left corner, wherever the view places the page.
  EXPECT_EQ(Editor->IE5->pos(), QPoint(Editor->IE1->GetOffsetX(), Editor->IE1->GetOffsetY()));
  EXPECT_EQ(Editor->IE5->size(), QSize(20, 10));
  EXPECT_EQ(Pixel(5, 5), (TIERGBTriple{255, 255, 255}));  // nothing in the page yet
  // The editor counts as modified as soon as the paste floats, before a pixel of the page has
  // changed.
  EXPECT_TRUE(Editor->Modified());
  DragFloat(QPoint(5, 5), QPoint(45, 25));
  EXPECT_EQ(Editor->IE5->pos(), QPoint(Editor->IE1->XBmp2Scr(40), Editor->IE1->YBmp2Scr(20)));
  // It stops at the page's edges.
  DragFloat(QPoint(5, 5), QPoint(5000, 5000));
  // The furthest place is the page's size less the paste's: 200 - 20 = 180 and 150 - 10 = 140.
  EXPECT_EQ(Editor->IE5->pos(), QPoint(Editor->IE1->XBmp2Scr(180), Editor->IE1->YBmp2Scr(140)));
  DragFloat(QPoint(5, 5), QPoint(-5000, -5000));
  EXPECT_EQ(Editor->IE5->pos(), QPoint(Editor->IE1->XBmp2Scr(0), Editor->IE1->YBmp2Scr(0)));
  // The paste was pushed to the corner (0, 0) just before, so this drag puts it at (40, 20) again.
  DragFloat(QPoint(5, 5), QPoint(45, 25));
  // A click on the page inserts it there.
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, At(150, 100));
  // The click only triggers the insertion. The picture goes where the paste lay, at (40, 20), and
  // not to the clicked point (150, 100), as the loop below checks.
  EXPECT_FALSE(Editor->PasteFloating());
  EXPECT_TRUE(Editor->IE5->isHidden());
  // The checked area reaches two pixels beyond the picture on all sides, so a paste that is
  // shifted or too large by one pixel is noticed. ASSERT stops at the first wrong pixel.
  for (int32_t y = 18; y < 32; ++y)
    for (int32_t x = 38; x < 62; ++x) {
      const bool inside = x >= 40 && x < 60 && y >= 20 && y < 30;
      ASSERT_EQ(Pixel(x, y), (inside ? TIERGBTriple{0, 0, 255} : TIERGBTriple{255, 255, 255})) << x << "," << y;
    }
  EXPECT_EQ(IEGetClipboardData(IERawClipboardFormat), Held);  // the user's clipboard is left alone
  Action("mnuUndo")->trigger();
  // The point lies inside the inserted picture, so white here means that the undo has taken it out
  // again.
  EXPECT_EQ(Pixel(45, 25), (TIERGBTriple{255, 255, 255}));
}

TEST_F(EditorPasteTest, DeleteDropsThePasteAndAToolChangeInsertsIt) {
  Action("mnuPaste")->trigger();
  ASSERT_TRUE(Editor->PasteFloating());
  // The key goes to the paste's own view, which is given the focus first.
  Editor->IE5->setFocus();
  QTest::keyClick(Editor->IE5, Qt::Key_Delete);
  EXPECT_FALSE(Editor->PasteFloating());
  // The paste was floating over the top left corner, so this point would be red had it been
  // inserted and not dropped.
  EXPECT_EQ(Pixel(5, 5), (TIERGBTriple{255, 255, 255}));
  Action("mnuPaste")->trigger();
  // Choosing another tool inserts the paste where it floats, here undragged at the corner, so (5,
  // 5) becomes red.
  Action("btnPencil")->trigger();
  EXPECT_FALSE(Editor->PasteFloating());
  EXPECT_EQ(Pixel(5, 5), (TIERGBTriple{0, 0, 255}));
}

TEST_F(EditorPasteTest, OnABlackAndWhitePageAnInsertedColourImageBecomesBlackAndWhite) {
  // The page of SetUp is replaced by a one-bit one. With the convert setting off it stays black
  // and white in the editor and is not edited as colour.
  Host = TFakeEditorHost();
  Host.AddPage(100, 80, ie1g, clWhite);
  Host.Pages[0].Samples = 1;
  Host.Pages[0].Bits = 1;
  Host.PageConvertSetting = false;
  TIEBitmap picture(30, 20, ie24RGB);
  // The left half, x from 0 to 14, and the right half get different colours, neither of them grey,
  // so colour surviving the insertion would show.
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 30; ++x) picture.SetPixelRGB(x, y, x < 15 ? 0xC03020 : 0x2040E0);
  // This replaces the red picture that SetUp left on the clipboard, and it has to happen before
  // Open and the paste.
  ASSERT_TRUE(TVavodIvProc::CreateFromBitmap(&picture)->CopyToClipboard(true));
  Open();
  AtFullSize();
  ASSERT_TRUE(Action("mnuPaste")->isEnabled());
  Action("mnuPaste")->trigger();
  Editor->Insert();
  TIEBitmap& image = Editor->Image();
  bool coloured = false;
  for (int32_t y = 0; y < image.GetHeight(); ++y)
    for (int32_t x = 0; x < image.GetWidth(); ++x) {
      const TIERGBTriple p = image.GetPixelAsRGB(x, y);
      // Pure black and pure white are the only accepted values; a grey pixel fails as well as a
      // coloured one, and the flag stays set once a pixel has raised it.
      coloured = coloured || !((p.r == 0 || p.r == 255) && p.r == p.g && p.g == p.b);
    }
  EXPECT_FALSE(coloured);
  // An untouched white page would pass the check above, so a pixel of the picture must differ from
  // white.
  EXPECT_NE(Pixel(5, 5), (TIERGBTriple{255, 255, 255}));  // the picture's dark half is black
}

TEST_F(EditorImageTest, InformationNamesThePagesDepthAndSize) {
  std::vector<std::string> lines = Editor->GetImageInfo();
  // ASSERT, because the lines are read by index from here on.
  ASSERT_EQ(lines.size(), 6u);
  // The size is 37 * 23 pixels * 3 bytes = 2553 bytes, and the kilobytes are shown as a whole
  // number.
  EXPECT_EQ(lines[2], "Uncompressed size: 2 KB (2553 Bytes)");
  EXPECT_EQ(lines[5], "Color depth: 24 bit True Color");
  struct Case {
    const char* name;
    bool pageConvert;
    const char* depth;
  };
  for (const Case& c : {Case{"kept black and white", false, "Color depth: 2 colors (1 bit)"},
                        Case{"edited as colour", true, "Color depth: 24 bit True Color"}}) {
    SCOPED_TRACE(c.name);
    Host = TFakeEditorHost();
    Host.AddPage(2481, 3508, ie1g);
    Host.Pages[0].Samples = 1;
    Host.Pages[0].Bits = 1;
    Host.PageConvertSetting = c.pageConvert;
    Open();
    lines = Editor->GetImageInfo();
    EXPECT_EQ(lines[5], c.depth);
    // One bit per pixel, with rows filled up to whole bytes: 2481 pixels take 311 bytes, and 311 *
    // 3508 = 1090988. Both cases expect this, so the size is that of the page even when it is
    // edited as colour, where 24 bits would need 26110044 bytes.
    EXPECT_EQ(lines[2], "Uncompressed size: 1 MB (1090988 Bytes)");
    EXPECT_EQ(lines[3], "Width: 2481 pixels");
  }
}

// A stand-in for the previews dialog: its run applies, then ends as the test says.
class TFakePreviews : public TEditorPreviews {
 public:
  // Result and Apply are references to the test's own variables, so the test can set them after
  // the dialog exists, and they must outlive it.
  TFakePreviews(TfrmMainEd& editor, int32_t& result, bool& apply) : Editor(editor), Result(result), Apply(apply) {}
  void Localize() override {}
  void SetStart(int32_t page, int32_t, int32_t pages) override {
    Page = page;
    Pages = pages;
  }
  void ClearViews() override { View.Clear(); }
  // Works on a copy of the source, filled with lime, so the page can only turn green if the editor
  // takes the adjusted view over. Depending on Apply the editor is made to do so while the dialog
  // is still running, as an apply button would.
  int32_t Exec(TVavodIvView& source) override {
    View.AssignImage(*source.GetIEBitmap());
    View.GetIEBitmap()->Fill(clLime);
    Applied = false;
    if (Apply) {
      // Set before the call, so that ApplyUsed already answers true while the editor applies the
      // view.
      Applied = true;
      Editor.ApplyPreviews();
    }
    return Result;
  }
  TVavodIvView& Adjusted() override { return View; }
  bool ApplyUsed() const override { return Applied; }

  TfrmMainEd& Editor;
  int32_t& Result;
  bool& Apply;
  bool Applied = false;
  int32_t Page = -1, Pages = 0;
  TVavodIvView View;
};

TEST_F(EditorImageTest, PreviewsDialogResultsReachThePage) {
  int32_t result = 1;
  bool apply = false;
  TFakePreviews* dialog = nullptr;
  const TIERGBTriple green{0, 255, 0};
  struct Case {
    const char* name;
    const char* command;
    int32_t result;
    bool apply;
    bool changed;
    int32_t undo;  // the undo list's length afterwards
  };
  // Result 1 stands for OK and 2 for cancel. Applying and then confirming still leaves one undo
  // step and not two, and cancelling after an apply brings the page back and leaves no step
  // behind.
  const Case cases[] = {{"OK", "mnuAdjust", 1, false, true, 1},
                        {"apply, then OK", "mnuEffects", 1, true, true, 1},
                        {"cancel", "mnuReduceColors", 2, false, false, 0},
                        {"apply, then cancel", "mnuAdjust", 2, true, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    // The editor receives ownership of the dialog, and the test keeps only a bare pointer. That
    // pointer is read after the loop, so the test relies on the editor keeping the last dialog
    // once its command has ended.
    Editor->MakePreviews = [&](TfrmMainEd& editor) {
      auto made = std::make_unique<TFakePreviews>(editor, result, apply);
      dialog = made.get();
      return made;
    };
    Editor->ResetMMenu();
    ASSERT_TRUE(Action(c.command)->isEnabled());
    // Exec reads both values through its references, so they have to be set before the command is
    // triggered.
    result = c.result;
    apply = c.apply;
    Action(c.command)->trigger();
    // The page under the dialog is random, so green at this point comes from the adjusted view and
    // its absence shows that the original pixel is there.
    EXPECT_EQ(Pixel(3, 3) == green, c.changed);
    EXPECT_EQ(Editor->Modified(), c.changed);
    EXPECT_EQ(Editor->IE1->Proc().UndoCount(), c.undo);
    EXPECT_EQ(Editor->Tag, 0);
  }
  EXPECT_EQ(dialog->Page, 0);
  EXPECT_EQ(dialog->Pages, 26);
}

}  // namespace
