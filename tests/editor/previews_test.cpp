// The adjustment previews: which pages a command shows, each page's parameters reaching its
// routine (scaled to the preview where they are positions), the prism's shift, and the dialog
// over the editor: typed reals moving their bars, the preview of the visible area, "<<",
// Apply and Cancel, OK without a change, and filter files.
#include <QAbstractSlider>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "app/model/messages.h"
#include "core/iebitmap.h"
#include "editor/panel_controls.h"
#include "editor/previews_dialog.h"
#include "editor/previews_ops.h"
#include "processing/iecleanup.h"
#include "processing/iecolorops.h"
#include "processing/iefilters.h"
#include "processing/ielens.h"
#include "processing/iesoftshadow.h"
#include "processing/vavodivproc.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/image_oracles.h"
#include "tests/support/set_up.h"
#include "views/vavodivview.h"

namespace {

// A seeded colour picture.
void Scribble(TIEBitmap& image, uint32_t seed) {
  // The standard fixes the sequence of std::mt19937, so one seed and size give the same picture on
  // each run. Tests rely on this to build two equal images, or to reopen a page with known pixels.
  std::mt19937 random(seed);
  for (int32_t y = 0; y < image.GetHeight(); ++y)
    for (int32_t x = 0; x < image.GetWidth(); ++x) image.SetPixelRGB(x, y, random() & 0xFFFFFF);
}

// Compares the RGB values only. A size mismatch returns false first, so the loops below never read
// outside the second image.
bool SamePixels(TIEBitmap& a, TIEBitmap& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
  for (int32_t y = 0; y < a.GetHeight(); ++y)
    for (int32_t x = 0; x < a.GetWidth(); ++x)
      if (!(a.GetPixelAsRGB(x, y) == b.GetPixelAsRGB(x, y))) return false;
  return true;
}

// Collects the pages into a set, so this checks only which pages belong to a bit mask. Their tab
// order is checked by the dialog test further down. The last case shows that a mask of 1 opens all
// eleven pages, which several dialog tests use.
TEST(PreviewPages, TheBitSetsShowTheirCommandsPages) {
  const struct {
    int32_t bits;
    std::set<int32_t> pages;
  } cases[] = {{kAdjustPreviewPages, {1, 2, 3}},
               {kFilterPreviewPages, {4, 5, 6, 7, 8, 9, 10}},
               {kReducePreviewPages, {13}},
               {1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13}}};
  for (const auto& c : cases) {
    std::set<int32_t> shown;
    for (TPreviewPage page : kPreviewPages)
      if (PreviewPageShown(page, c.bits)) shown.insert(page);
    EXPECT_EQ(shown, c.pages) << c.bits;
  }
}

// Each page's values (none of them the defaults) reach its routine; positions and sizes are
// scaled by the zoom and moved by the view origin only where a preview is made.
TEST(PreviewOperations, EachPageHandsItsValuesToItsRoutine) {
  // Values that differ from each other and from the defaults make a swapped or dropped argument
  // change the pixels, so the comparison with the direct call fails.
  TPreviewValues v;
  v.Adjust.Brightness = 12, v.Adjust.Contrast = -30, v.Adjust.Gamma = 150, v.Adjust.AverageR = 90,
  v.Adjust.AverageG = 100, v.Adjust.AverageB = 110;
  v.HSL.Hue = 40, v.HSL.Saturation = -20, v.HSL.Luminance = 15;
  v.RGB.Red = 30, v.RGB.Green = -40, v.RGB.Blue = 50;
  v.Filter = IEGetPredefinedFilter(3);
  v.BlurRadius = 250;
  v.Bump.Left = 20, v.Bump.Top = 14, v.Bump.Width = 24, v.Bump.Height = 18, v.Bump.Quantity = 60;
  v.Bump.Colour = TIERGBTriple{10, 200, 250};
  v.Lens.X = 22, v.Lens.Y = 16, v.Lens.Width = 30, v.Lens.Height = 20, v.Lens.Refraction = 2.3;
  v.Wave.Amplitude = 6, v.Wave.WaveLength = 9, v.Wave.Phase = 45, v.Wave.Reflective = true;
  v.Morph.Filter = 2, v.Morph.WindowSize = 2;
  v.Colors = 7;
  // Zoom in percent, then the view origin. A position p becomes p * 50 / 100 minus the origin,
  // while a size is only multiplied by the zoom.
  const TPreviewScale scale{50, 3, 2};
  const struct {
    TPreviewPage page;
    bool scaled;
    std::function<void(TIEBitmap&)> direct;
  } cases[] = {
      {ppBrightness, false,
       [&](TIEBitmap& b) {
         // The contrast stands third, between the green and blue averages. The order of the three
         // calls matters as well, since each works on the pixels the one before it left.
         IEAdjustContrast(b, 90, 100, -30, 110, 0, 0, 48, 36);
         IEIntensityRGB(b, 12, 12, 12, 0, 0, 48, 36);
         // The gamma is held in hundredths, so 150 reaches the routine as 1.5. The blur radius
         // follows the same rule: 250 becomes 2.5.
         IEGammaCorrect(b, 7, 1.5);
       }},
      {ppHSL, false, [](TIEBitmap& b) { IEAdjustHSL(b, 40, -20, 15, 0, 0, 48, 36); }},
      {ppRGB, false, [](TIEBitmap& b) { IEIntensityRGB(b, 30, -40, 50, 0, 0, 48, 36); }},
      {ppUserFilter, false,
       [](TIEBitmap& b) { IEApplyFilter3x3(b, IEGetPredefinedFilter(3), 0, 0, 48, 36); }},
      {ppBlur, false, [](TIEBitmap& b) { IEGaussianBlur(b, 2.5); }},
      {ppBumpMap, false,
       [](TIEBitmap& b) {
         // Without a scale the rectangle is passed in image pixels, just as it was entered.
         IEBumpMap(b, 20, 14, 24, 18, 60, TIERGBTriple{10, 200, 250}, 0, 0, 48, 36);
       }},
      {ppBumpMap, true,
       [](TIEBitmap& b) {
         // Left is 20 / 2 - 3 = 7 and top is 14 / 2 - 2 = 5. The size 24 by 18 halves to 12 by 9
         // with no origin taken off. The strength and the colour are not positions and stay as
         // they are.
         IEBumpMap(b, 20 / 2 - 3, 14 / 2 - 2, 12, 9, 60, TIERGBTriple{10, 200, 250}, 0, 0, 48, 36);
       }},
      {ppLens, false, [](TIEBitmap& b) { IELens(b, 22, 16, 30, 20, 2.3); }},
      {ppLens, true, [](TIEBitmap& b) { IELens(b, 11 - 3, 8 - 2, 15, 10, 2.3); }},
      {ppWave, false, [](TIEBitmap& b) { IEWave(b, 6, 9, true, 45); }},
      // 6 and 9 at half size truncate to 3 and 4.
      {ppWave, true, [](TIEBitmap& b) { IEWave(b, 3, 4, true, 45); }},
      {ppMorph, false, [](TIEBitmap& b) { IEMorphFilter(b, 2, 2, 0, 0, 48, 36); }},
      {ppReduceColors, false, [](TIEBitmap& b) { IEReduceColors(b, 7, {}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + (c.scaled ? " scaled" : ""));
    // Both images start from the same seed, so a difference at the end can come only from the
    // operation.
    TIEBitmap ours(48, 36, ie24RGB), theirs(48, 36, ie24RGB);
    Scribble(ours, 7);
    Scribble(theirs, 7);
    // A null scale means the operation runs on the page itself; a scale means it runs on a preview
    // of the visible area.
    ApplyPreviewOperation(ours, c.page, v, c.scaled ? &scale : nullptr);
    c.direct(theirs);
    EXPECT_TRUE(SamePixels(ours, theirs));
  }
}

// Recomputes each pixel from an untouched copy. The cases cover a red shift alone, different
// shifts for green and blue, a shift of 40 that exceeds the 9 pixel width and so leaves red at 0
// everywhere, and a negative shift.
TEST(PreviewOperations, ThePrismShiftsEachChannelExactly) {
  const struct {
    int32_t rx, ry, gx, gy, bx, by;
  } cases[] = {{2, 2, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 3}, {40, 1, 3, 3, 0, 2}, {-4, 0, 0, 0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rx) + "," + std::to_string(c.ry));
    TIEBitmap original(9, 7, ie24RGB), image(9, 7, ie24RGB);
    // The prism works in place, so a second picture from the same seed keeps the source pixels for
    // the check.
    Scribble(original, 3);
    Scribble(image, 3);
    IEPrism(image, c.rx, c.ry, c.gx, c.gy, c.bx, c.by);
    for (int32_t y = 0; y < 7; ++y) {
      for (int32_t x = 0; x < 9; ++x) {
        // A channel from (x + dx, y + dy) of the original, 0 outside it (negative shifts are 0).
        const auto from = [&](int32_t dx, int32_t dy, uint8_t TIERGBTriple::*channel) -> int {
          // A shift of -4 counts as 0, so that case must leave the picture unchanged.
          dx = std::max(0, dx), dy = std::max(0, dy);
          // With a red shift of 2 on a width of 9, columns 0 to 6 read columns 2 to 8, and columns
          // 7 and 8 have no source and become 0.
          if (x + dx >= 9 || y + dy >= 7) return 0;
          return original.GetPixelAsRGB(x + dx, y + dy).*channel;
        };
        const TIERGBTriple p = image.GetPixelAsRGB(x, y);
        ASSERT_EQ(p.r, from(c.rx, c.ry, &TIERGBTriple::r)) << x << "," << y;
        ASSERT_EQ(p.g, from(c.gx, c.gy, &TIERGBTriple::g)) << x << "," << y;
        ASSERT_EQ(p.b, from(c.bx, c.by, &TIERGBTriple::b)) << x << "," << y;
      }
    }
  }
}

// Offers two ways to drive the dialog. Show opens it without a modal loop, so a test can inspect
// it step by step; RunCommand goes through the editor's command and its modal run, which is needed
// to see what OK or Cancel does to the page.
class PreviewsDialogTest : public EditorFixture {
 protected:
  // Starts over with a fresh host holding one page. The page is filled before the editor opens it,
  // and the fixed seed means two calls with the same size give the same pixels.
  void OpenColourPage(int32_t width = 120, int32_t height = 90) {
    Host = TFakeEditorHost();
    Host.AddPage(width, height, ie24RGB);
    Scribble(*Host.Pages[0].Image, 11);
    Open();
  }
  // The cast to a reference throws std::bad_cast if the editor's dialog is of another type, so a
  // test stops there instead of going on with a null pointer.
  TfrmPreviews& Dialog() { return dynamic_cast<TfrmPreviews&>(*Editor->frmPreviews()); }
  // The dialog shown (not modally) over the editor's page, as a command opens it.
  TfrmPreviews& Show(int32_t start, int32_t pages) {
    TfrmPreviews& d = Dialog();
    d.Localize();
    d.SetStart(start, 0, pages);
    // The dialog takes its picture from this view, so it has to be set before show.
    d.SourceView = Editor->IE1;
    d.show();
    kestrava::test::RequireSetUp(QTest::qWaitForWindowExposed(&d, kestrava::test::kPatienceMs), "showing the dialog");
    // Being exposed on screen is not enough: the tests touch the controls only after the dialog
    // has set Activated.
    kestrava::test::RequireSetUp(QTest::qWaitFor([&] { return d.Activated; }, kestrava::test::kPatienceMs),
                                 "activating the dialog");
    return d;
  }
  // Runs the command; once its dialog shows, the steps run inside the modal run and the
  // button is clicked.
  void RunCommand(const char* command, std::function<void(TfrmPreviews&)> steps,
                  QPushButton* TfrmPreviews::*button) {
    QTimer poll;
    poll.setInterval(10);
    // The command blocks in the dialog's modal loop, so the steps have to run from a timer that
    // this loop serves. The captures by reference stay valid because the trigger call returns only
    // after the dialog has closed.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* d = dynamic_cast<TfrmPreviews*>(Editor->frmPreviews());
      if (d == nullptr || !d->isVisible() || !d->Activated) return;
      // Stopped before the steps run, because they may process events, and another tick would then
      // start the steps a second time.
      poll.stop();
      steps(*d);
      (d->*button)->click();
    });
    // Has to start before the trigger, which does not return while the dialog is open.
    poll.start();
    Action(command)->trigger();
  }
  // Clears the edit and then sends real key presses, so key filtering and the edit's change
  // handling run as they do for a user. Setting the text directly would bypass the filtering.
  static void Type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
  }
  // Returns the tag of each visible tab from left to right, so a comparison also checks the tab
  // order.
  std::vector<int32_t> ShownPages(TfrmPreviews& d) {
    std::vector<int32_t> pages;
    for (int i = 0; i < d.PageControl->count(); ++i)
      if (d.PageControl->isTabVisible(i))
        pages.push_back(d.PageControl->widget(i)->property("tag").toInt());
    return pages;
  }
};

TEST_F(PreviewsDialogTest, EachCommandShowsItsPagesAndButtons) {
  OpenColourPage();
  // The start value is not a page number: 0 opens on page 1, 3 on page 7 and 8 on page 13. The
  // reduce command has a single page and hides both Apply and the copy button.
  const struct {
    int32_t start, bits;
    std::vector<int32_t> pages;
    int32_t active;
    bool applyShown;
  } cases[] = {{0, kAdjustPreviewPages, {1, 2, 3}, 1, true},
               {3, kFilterPreviewPages, {7, 5, 6, 9, 8, 10, 4}, 7, true},
               {8, kReducePreviewPages, {13}, 13, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    TfrmPreviews& d = Show(c.start, c.bits);
    EXPECT_EQ(ShownPages(d), c.pages);
    EXPECT_EQ(d.ActivePage(), c.active);
    EXPECT_EQ(d.btnApply->isVisible(), c.applyShown);
    EXPECT_EQ(d.Button6->isVisible(), c.applyShown);
    EXPECT_FALSE(d.btnApply->isEnabled());
    EXPECT_FALSE(d.btnReset->isEnabled());
    d.reject();
  }
}

TEST_F(PreviewsDialogTest, TypedValuesMoveTheirBarsAndReachTheKernel) {
  OpenColourPage();
  TfrmPreviews& d = Show(0, 1);
  d.ActivatePage(ppBrightness);
  // Uses the program's own decimal separator, so the test does not depend on the locale. The bar
  // works in hundredths, and 1.5 puts it at 150.
  Type(d.E37, "1" + QString(DecimalSeparator()) + "5");
  EXPECT_EQ(d.TB14->value(), 150);
  EXPECT_EQ(d.Values.Adjust.Gamma, 150);
  EXPECT_EQ(d.OkResult, 1);
  Type(d.E37, "2");
  d.ActivatePage(ppBlur);
  Type(d.E39, "2");
  EXPECT_EQ(d.SB2->value(), 200);
  // Read only after moving to the blur page and typing there, which shows that a page switch keeps
  // the other page's values.
  EXPECT_EQ(d.Values.Adjust.Gamma, 200);
  d.ActivatePage(ppUserFilter);
  // The middle edit of the second row.
  Type(d.findChild<QLineEdit*>("E12"), "-7");
  // The kernel is stored row by row, so the middle cell is index 1 * 3 + 1 = 4.
  EXPECT_EQ(d.Values.Filter.Values[4], -7);
  // Letters are not typed into a number edit; leaving an up-down's edit holds its range.
  d.ActivatePage(ppMorph);
  // The letter is dropped and 99 stays in the edit, although it is over the limit. The range is
  // applied only when the focus leaves, which turns 99 into 64 in both the edit and the value.
  Type(d.E35, "9x9");
  EXPECT_EQ(d.E35->text(), "99");
  d.E20->setFocus();
  EXPECT_EQ(d.E35->text(), "64");
  EXPECT_EQ(d.Values.Morph.WindowSize, 64);
  d.reject();
}

// The preview is the left view's visible area at its zoom and scroll with the page's
// operation; a lens placed in image pixels lands where the preview shows them.
TEST_F(PreviewsDialogTest, ThePreviewIsTheVisibleAreaWithTheOperation) {
  OpenColourPage(400, 300);
  TfrmPreviews& d = Show(0, 1);
  d.ActivatePage(ppHSL);
  // Without a zoom filter each preview pixel is an exact copy of one image pixel, so the colours
  // can be compared for equality.
  d.IE1->SetZoomFilter(rfNone);
  d.IE1->SetZoom(200);
  d.IE1->SetViewXY(60, 40);
  Type(d.E4, "90");
  TIEBitmap& source = d.PreviewSource();
  ASSERT_GT(source.GetWidth(), 0);
  // Read back instead of assuming 60 and 40, since the view decides the position it really takes.
  // At 200 percent with an origin of 60, preview column 5 shows image column (5 + 60) / 2 = 32.
  const int32_t vx = d.IE1->GetViewX(), vy = d.IE1->GetViewY();
  for (const auto& [px, py] :
       {std::pair{0, 0}, {5, 9}, {source.GetWidth() - 1, source.GetHeight() - 1}})
    EXPECT_EQ(source.GetPixelAsRGB(px, py),
              Editor->Image().GetPixelAsRGB((px + vx) / 2, (py + vy) / 2))
        << px;
  // Works on a copy, so the dialog's own source stays unchanged. No scale is passed because this
  // operation has no positions.
  TIEBitmap expected;
  expected.Assign(&source);
  ApplyPreviewOperation(expected, ppHSL, d.Values);
  EXPECT_TRUE(SamePixels(*d.IE2->GetIEBitmap(), expected));

  d.ActivatePage(ppLens);
  // Opening the lens page has changed the zoom from 200 to below 100. The check matters because at
  // exactly 100 percent a missing scaling of the lens size would go unnoticed.
  ASSERT_LT(d.IE1->GetZoom(), 100);
  Type(d.E27, "100");
  // The source has to be fetched again, as the zoom and the visible area are no longer those used
  // above.
  expected.Assign(&d.PreviewSource());
  const TPreviewScale scale{d.IE1->GetZoom(), d.IE1->GetViewX(), d.IE1->GetViewY()};
  ApplyPreviewOperation(expected, ppLens, d.Values, &scale);
  // The stored value stays in image pixels; only the call that makes the preview scales it.
  EXPECT_EQ(d.Values.Lens.X, 100);
  EXPECT_TRUE(SamePixels(*d.IE2->GetIEBitmap(), expected));
  d.reject();
}

// With a selection the left view holds the selected pixels on black at their place, and OK
// changes the page only inside the selection.
TEST_F(PreviewsDialogTest, ASelectionIsAdjustedOnBlackAndGoesBackIntoItsPlace) {
  OpenColourPage(60, 40);
  TIEBitmap original;
  original.Assign(&Editor->Image());
  // Both corners belong to the selection, so it covers 20 by 20 pixels, matching the bounds tested
  // at the end.
  Editor->IE1->Select(10, 5, 29, 24);
  TfrmPreviews& d = Show(3, kFilterPreviewPages);
  TIEBitmap& loaded = *d.IE1->GetIEBitmap();
  ASSERT_EQ(loaded.GetWidth(), 60);
  ASSERT_EQ(loaded.GetHeight(), 40);
  for (int32_t y = 0; y < 40; ++y) {
    for (int32_t x = 0; x < 60; ++x) {
      const bool inside = Editor->IE1->IsPointInsideSelection(x, y);
      ASSERT_EQ(loaded.GetPixelAsRGB(x, y), inside ? original.GetPixelAsRGB(x, y) : TIERGBTriple{})
          << x << "," << y;
    }
  }
  d.reject();
  RunCommand(
      "mnuEffects", [](TfrmPreviews& dialog) { dialog.ActivatePage(ppPrism); },
      &TfrmPreviews::btnOK);
  // Pixels inside are counted, not required to differ, since a shifted channel can happen to keep
  // its value. Without the count the test would also pass if OK did nothing.
  int32_t changed = 0;
  for (int32_t y = 0; y < 40; ++y) {
    for (int32_t x = 0; x < 60; ++x) {
      const bool inside = x >= 10 && x <= 29 && y >= 5 && y <= 24;
      if (!inside) {
        ASSERT_EQ(Pixel(x, y), original.GetPixelAsRGB(x, y)) << x << "," << y;
      } else if (!(Pixel(x, y) == original.GetPixelAsRGB(x, y))) {
        ++changed;
      }
    }
  }
  EXPECT_GT(changed, 0);
}

// The page before and after, the selection (one byte a pixel) and "w h db dg dr": how many
// pixels differ from the page with the offsets added inside the selection, inside and outside.
constexpr char kOffsetInsideOracle[] = R"(
import sys, numpy as np
w, h, db, dg, dr = [int(v) for v in open(sys.argv[4]).read().split()]
before = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(h, w, 3).astype(int)
after = np.fromfile(sys.argv[2], dtype=np.uint8).reshape(h, w, 3).astype(int)
inside = np.fromfile(sys.argv[3], dtype=np.uint8).reshape(h, w).astype(bool)
expected = before.copy()
expected[inside] = np.clip(before[inside] + [db, dg, dr], 0, 255)
wrong = (after != expected).any(axis=-1)
open(sys.argv[5], 'w').write('%d %d' % (wrong[inside].sum(), wrong[~inside].sum()))
)";

// Adjust on an area selected with the mouse changes that area at its place and size, and
// nothing outside it.
TEST_F(PreviewsDialogTest, AnAdjustedSelectionStaysAtItsPlaceAndSize) {
  if (!kestrava::test::HavePythonModules("numpy")) GTEST_SKIP() << "numpy";
  OpenColourPage(120, 90);
  AtFullSize();
  TIEBitmap& image = Editor->Image();
  // Taken before the command runs, because OK changes this same image.
  const std::vector<uint8_t> before = kestrava::test::PackedPixels(image);
  Action("btnRect")->trigger();
  Drag(At(30, 20), At(89, 64));
  ASSERT_TRUE(Editor->IE1->GetSelected());
  // One byte a pixel, row by row, which is the layout the script reshapes to height by width.
  // Asking the view keeps the mask true to what the mouse really selected.
  std::vector<uint8_t> inside;
  for (int32_t y = 0; y < image.GetHeight(); ++y)
    for (int32_t x = 0; x < image.GetWidth(); ++x) inside.push_back(Editor->IE1->IsPointInsideSelection(x, y));
  RunCommand(
      "mnuAdjust",
      [](TfrmPreviews& dialog) {
        dialog.ActivatePage(ppRGB);
        Type(dialog.E7, "40");
        Type(dialog.E6, "-30");
        Type(dialog.E5, "250");
      },
      &TfrmPreviews::btnOK);
  // The script adds its offsets in blue, green, red order, so the typed values appear here
  // reversed. The blue offset of 250 also tests the clipping: a blue of 6 or more must end at 255.
  const std::string args = "120 90 250 -30 40";
  std::vector<uint8_t> counts;
  ASSERT_TRUE(kestrava::test::RunPythonOracle(
      kOffsetInsideOracle,
      {before, kestrava::test::PackedPixels(image), inside, std::vector<uint8_t>(args.begin(), args.end())}, counts));
  EXPECT_EQ(std::string(counts.begin(), counts.end()), "0 0") << "pixels wrong inside, outside the selection";
}

// The copy button puts the result back into the left view, so the second click works on pixels
// that are already shifted. Red then comes from 4 pixels further right and down. The editor's page
// is still untouched and serves as the starting point for the expected picture.
TEST_F(PreviewsDialogTest, CopyingTheResultTwiceAppliesItTwice) {
  OpenColourPage(60, 40);
  TfrmPreviews& d = Show(3, kFilterPreviewPages);
  d.ActivatePage(ppPrism);
  d.Button6->click();
  d.Button6->click();
  TIEBitmap expected;
  expected.Assign(&Editor->Image());
  IEPrism(expected, 2, 2, 0, 0, 0, 0);
  IEPrism(expected, 2, 2, 0, 0, 0, 0);
  EXPECT_TRUE(SamePixels(*d.IE1->GetIEBitmap(), expected));
  EXPECT_TRUE(d.btnApply->isEnabled());
  EXPECT_FALSE(d.btnReset->isEnabled());
  EXPECT_EQ(d.L1->text().toStdString(), MsgText("IE_Summary") + ":");
  d.reject();
}

TEST_F(PreviewsDialogTest, OkCancelAndApplyReachThePage) {
  OpenColourPage(60, 40);
  ASSERT_FALSE(Editor->Modified());
  TIEBitmap original;
  original.Assign(&Editor->Image());
  TIEBitmap prism;
  prism.Assign(&original);
  IEPrism(prism, 2, 2, 0, 0, 0, 0);
  // The prism page changes the picture with its initial values, a red shift of 2 by 2, so opening
  // it is enough. The adjustment pages start neutral, which is why OK there must leave no undo
  // step.
  const auto onPrism = [](TfrmPreviews& d) { d.ActivatePage(ppPrism); };
  const struct {
    const char* name;
    const char* command;
    std::function<void(TfrmPreviews&)> steps;
    QPushButton* TfrmPreviews::*button;
    bool changed;
    int32_t undo;
  } cases[] = {
      {"OK on an unchanged adjustment", "mnuAdjust", [](TfrmPreviews&) {}, &TfrmPreviews::btnOK,
       false, 0},
      {"OK on the prism", "mnuEffects", onPrism, &TfrmPreviews::btnOK, true, 1},
      {"apply, then cancel", "mnuEffects",
       [](TfrmPreviews& d) {
         d.ActivatePage(ppPrism);
         d.Button6->click();
         d.btnApply->click();
       },
       &TfrmPreviews::btnCancel, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new page for each case brings back the pixels that the expected pictures were made from,
    // and keeps one case's undo step out of the next count.
    OpenColourPage(60, 40);
    RunCommand(c.command, c.steps, c.button);
    EXPECT_TRUE(SamePixels(Editor->Image(), c.changed ? prism : original));
    EXPECT_EQ(Editor->Modified(), c.changed);
    EXPECT_EQ(Editor->IE1->Proc().UndoCount(), c.undo);
  }
}

// Nothing runs between the dialog becoming visible and its own loop: a timer acting then could
// close a dialog whose loop has not started, and on a real screen a first showing let events
// through there took back its initial size. The editor's busy state still ends once it shows.
TEST_F(PreviewsDialogTest, NothingRunsWhileTheDialogShowsBeforeItsLoop) {
  OpenColourPage();
  // Running an event loop raises this level, while merely processing pending events does not. A
  // tick that sees the dialog visible at the outer level therefore ran before the dialog's own
  // loop began.
  const int outerLoops = QThread::currentThread()->loopLevel();
  bool ranWhileShowing = false;
  QTimer watch;
  // An interval of 0 fires whenever events are processed, so even a brief pass through the event
  // queue is noticed.
  watch.setInterval(0);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* d = dynamic_cast<TfrmPreviews*>(Editor->frmPreviews());
    if (d != nullptr && d->isVisible() && QThread::currentThread()->loopLevel() <= outerLoops)
      ranWhileShowing = true;
  });
  watch.start();
  QString statusWhenActive;
  RunCommand(
      "mnuAdjust", [&](TfrmPreviews&) { statusWhenActive = Editor->RzStatus1->text(); },
      &TfrmPreviews::btnCancel);
  EXPECT_FALSE(ranWhileShowing);
  EXPECT_EQ(statusWhenActive.toStdString(), MsgText("MsgReady"));
}

TEST_F(PreviewsDialogTest, FilterFilesAreWrittenAndReadStrictly) {
  OpenColourPage(30, 20);
  TfrmPreviews& d = Show(3, kFilterPreviewPages);
  d.ActivatePage(ppUserFilter);
  // The process id in the name keeps test processes running at the same time out of each other's
  // files.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("previews_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string file = (folder / "edges.flt").string();
  // Stands in for the file choice and ignores its argument, so saving and loading use the same
  // path.
  d.ChooseFilterFile = [&](bool) { return file; };
  d.ListBox1->setCurrentRow(2);
  // Selecting a row from code does not emit itemClicked, so the signal is sent by hand to make the
  // dialog take over the filter.
  d.ListBox1->itemClicked(d.ListBox1->item(2));
  const TIEFilter3x3 edges = IEGetPredefinedFilter(2);
  ASSERT_EQ(d.Values.Filter, edges);
  d.Button5->click();
  std::ifstream in(file, std::ios::binary);
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
  // Three header bytes plus ten 32-bit numbers: 3 + 10 * 4 = 43.
  ASSERT_EQ(bytes.size(), 43u);
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 3),
            (std::vector<unsigned char>{1, 3, 3}));
  // Number i starts at byte 3 + 4 * i, lowest byte first. The nine kernel values come first and
  // the divisor last, in bytes 39 to 42.
  for (size_t i = 0; i < 10; ++i) {
    const auto value =
        static_cast<int32_t>(uint32_t(bytes[3 + 4 * i]) | uint32_t(bytes[4 + 4 * i]) << 8 |
                             uint32_t(bytes[5 + 4 * i]) << 16 | uint32_t(bytes[6 + 4 * i]) << 24);
    EXPECT_EQ(value, i < 9 ? edges.Values[i] : edges.Divisor) << i;
  }
  // Loaded back over another kernel; then a file with a wrong header leaves the kernel.
  d.ListBox1->setCurrentRow(0);
  // Puts a different kernel in place, so the check after loading cannot pass on values left from
  // before.
  d.ListBox1->itemClicked(d.ListBox1->item(0));
  d.Button4->click();
  EXPECT_EQ(d.Values.Filter, edges);
  EXPECT_EQ(d.findChild<QLineEdit*>("E12")->text().toInt(), edges.Values[4]);
  std::vector<unsigned char> damaged = bytes;
  // Only one header byte changes, from 3 to 4. The length and the numbers stay valid, so the
  // refusal can only come from the header check.
  damaged[1] = 4;
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // load button is clicked.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(damaged.data()), 43);
  d.ListBox1->setCurrentRow(1);
  d.ListBox1->itemClicked(d.ListBox1->item(1));
  d.Button4->click();
  EXPECT_EQ(d.Values.Filter, IEGetPredefinedFilter(1));
  std::filesystem::remove_all(folder);
  d.reject();
}

}  // namespace
