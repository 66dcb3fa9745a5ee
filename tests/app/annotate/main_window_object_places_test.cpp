// Where the window stores an annotation object the user moved, resized or pasted, off-screen
// with the mouse and the keys: a box dragged with the selection arrow, or sized by any of its
// grips, and a note dragged by its icon, are stored where the page view shows them when the
// button is released; a box pasted onto a smaller page, where it would lie below the page, is
// placed inside it. Boxes are read back from the saved file (our reader; tiffdump for the
// annotations' tag).
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <cmath>
#include <filesystem>

#include "annotations/ievect.h"
#include "annotations/imagingannot_objects.h"
#include "app/annotate/annotation_password.h"
#include "app/annotate/annotation_tools.h"
#include "app/annotate/sticky_note_dialog.h"
#include "core/iebitmap.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/tiff/ieimagingannot.h"
#include "io/vavodivmio.h"
#include "tests/app/page_documents.h"
#include "tests/app/page_view_fixture.h"
#include "tests/support/set_up.h"
#include "tests/support/test_support.h"
#include "tests/support/tiff_tools.h"
#include "views/vavodivmview.h"

namespace {

namespace fs = std::filesystem;
using kestrava::test::TPageKind;

class ObjectPlacesTest : public PageViewFixture {
 protected:
  // The objects of page's annotations in a saved file, as our reader makes them again.
  static std::unique_ptr<TIEVectObjects> SavedObjects(const fs::path& file, int32_t page) {
    TIEMViewStore strip;
    strip.GetMIO().LoadFromFileTIFF(file.string());
    auto objects = std::make_unique<TIEVectObjects>();
    if (page < strip.ImageCount())
      CreateVectObjects(strip.GetMIO().GetParams(page)->GetImagingAnnot(), objects.get());
    return objects;
  }

  // The objects of the page's annotations held by the strip, as the page shows them next time.
  std::unique_ptr<TIEVectObjects> StoredObjects(int32_t page) const {
    auto objects = std::make_unique<TIEVectObjects>();
    CreateVectObjects(Window->VavodIvMView1->GetMIO().GetParams(page)->GetImagingAnnot(),
                      objects.get());
    return objects;
  }

  // The only object's rectangle of a layer, with its edges in order.
  static TRect OnlyRect(const TIEVectObjects& objects) {
    EXPECT_EQ(objects.ObjectCount(), 1);
    if (objects.ObjectCount() != 1) return {};
    const TRect r = objects.GetObjRect(objects.GetObjectHandle(0));
    return {std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
            std::max(r.Top, r.Bottom)};
  }

  // A press at from, three moves of the mouse by step with the button held, and the release
  // where the mouse last went, as QTest sends them.
  void DragInThreeMoves(QPoint from, QPoint step) {
    QWidget* target = View->viewport();
    QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, from);
    for (int k = 1; k <= 3; ++k) QTest::mouseMove(target, from + step * k);
    QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, from + step * 3);
  }

  // Page pixels for a distance of window pixels, as the view counts a drag.
  int32_t PagePixelsX(int32_t pixels) const {
    return static_cast<int32_t>(std::trunc(pixels * 100.0 / View->GetZoomX()));
  }
  int32_t PagePixelsY(int32_t pixels) const {
    return static_cast<int32_t>(std::trunc(pixels * 100.0 / View->GetZoomY()));
  }
};

// A filled box is dragged 180 window pixels to the right in three moves, then sized by each of
// its grips in three moves: after every release the page's annotations hold the box as the view
// shows it, moved by all three moves; so does the file saved and read again.
TEST_F(ObjectPlacesTest, AMovedOrResizedBoxIsStoredAsTheViewShowsItAtTheRelease) {
  if (!kestrava::test::HaveTool("tiffdump")) GTEST_SKIP() << "needs libtiff's tools";
  auto window = StartWith({{TPageKind::Grey, 700, 500}});
  ClickTool(window->btnAnnFBox);
  Drag(At(20, 100), At(150, 220));
  ASSERT_EQ(View->ObjectCount(), 1);
  const int32_t box = View->GetObjectHandle(0);
  ClickTool(window->btnSelectObj);
  ASSERT_TRUE(View->IsSelected(box));
  const TRect drawn = View->GetObjRect(box);

  // Taken by its middle and moved.
  const QPoint middle = At((drawn.Left + drawn.Right) / 2, (drawn.Top + drawn.Bottom) / 2);
  DragInThreeMoves(middle, QPoint(60, 0));
  const int32_t moved = PagePixelsX(180);
  ASSERT_GT(moved, 0);
  EXPECT_EQ(View->GetObjRect(box),
            (TRect{drawn.Left + moved, drawn.Top, drawn.Right + moved, drawn.Bottom}));
  EXPECT_EQ(OnlyRect(*StoredObjects(0)), View->GetObjRect(box));
  EXPECT_TRUE(window->PageCaptions[0].Changed);

  // Sized by each grip, outwards; the grips by the edges they move.
  const struct {
    const char* Name;
    bool Left, Top, Right, Bottom;
    QPoint Step;
  } grips[] = {
      {"top left", true, true, false, false, {-4, -3}},
      {"bottom right", false, false, true, true, {4, 3}},
      {"top right", false, true, true, false, {4, -3}},
      {"bottom left", true, false, false, true, {-4, 3}},
      {"left", true, false, false, false, {-4, 0}},
      {"right", false, false, true, false, {4, 0}},
      {"top", false, true, false, false, {0, -3}},
      {"bottom", false, false, false, true, {0, 3}},
  };
  for (const auto& grip : grips) {
    SCOPED_TRACE(grip.Name);
    const TRect before = View->GetObjRect(box);
    const int32_t x = grip.Left    ? before.Left
                      : grip.Right ? before.Right
                                   : (before.Left + before.Right) / 2;
    const int32_t y = grip.Top      ? before.Top
                      : grip.Bottom ? before.Bottom
                                    : (before.Top + before.Bottom) / 2;
    // The grip is taken where the view draws it.
    const QPoint at(View->XBmp2Scr(x), View->YBmp2Scr(y));
    DragInThreeMoves(at, grip.Step);
    const int32_t dx = PagePixelsX(3 * grip.Step.x()), dy = PagePixelsY(3 * grip.Step.y());
    const TRect expected{before.Left + (grip.Left ? dx : 0), before.Top + (grip.Top ? dy : 0),
                         before.Right + (grip.Right ? dx : 0),
                         before.Bottom + (grip.Bottom ? dy : 0)};
    EXPECT_EQ(View->GetObjRect(box), expected);
    EXPECT_EQ(OnlyRect(*StoredObjects(0)), View->GetObjRect(box));
  }

  const TRect last = View->GetObjRect(box);
  ASSERT_TRUE(window->mnuSaveClick());
  const fs::path file = Dir / "pages.tif";
  EXPECT_FALSE(kestrava::test::TiffDumpTagBytes(file, 0, kAnnotTagStandard).empty());
  EXPECT_EQ(OnlyRect(*SavedObjects(file, 0)), last);
}

// A note dragged by its icon in three moves takes its text along: the page keeps the note beside
// the icon where the view shows both at the release (the icon itself is never stored).
TEST_F(ObjectPlacesTest, ANoteDraggedByItsIconIsStoredBesideTheIconAtTheRelease) {
  auto window = StartWith({{TPageKind::Grey, 700, 500}});
  window->frmAnnNote->Ask = [](TfrmAnnNote&) { return false; };
  ClickTool(window->btnAnnNote);
  Click(At(100, 100));
  View->repaint();
  QApplication::processEvents();
  const int32_t body = View->FindObjectByName("Note-1"), icon = View->FindObjectByName("Icon-1");
  ASSERT_GE(body, 0);
  ASSERT_GE(icon, 0);
  const TRect before = View->GetObjRect(icon);
  // With nothing selected, the icon is taken by its middle, where the note's text lies under it.
  Click(At(400, 300));
  ASSERT_EQ(View->SelectedCount(), 0);
  DragInThreeMoves(At((before.Left + before.Right) / 2, (before.Top + before.Bottom) / 2),
                   QPoint(40, 20));
  ASSERT_EQ(View->GetObjLeft(icon), before.Left + PagePixelsX(120));
  ASSERT_EQ(View->GetObjTop(icon), before.Top + PagePixelsY(60));
  const TPoint beside = NoteBodyBesideIcon(View->GetObjLeft(icon), View->GetObjTop(icon),
                                           View->GetZoomX(), View->GetZoomY());
  EXPECT_EQ(View->GetObjLeft(body), beside.X);
  EXPECT_EQ(View->GetObjTop(body), beside.Y);
  const auto stored = StoredObjects(0);
  ASSERT_EQ(stored->ObjectCount(), 1);
  EXPECT_EQ(stored->GetObjLeft(stored->GetObjectHandle(0)), beside.X);
  EXPECT_EQ(stored->GetObjTop(stored->GetObjectHandle(0)), beside.Y);
}

// A filled box near the bottom of a tall page, copied with Ctrl+C and pasted with Ctrl+V onto a
// smaller page, where it would lie wholly below the page: it is placed inside that page at its
// own size, shows there, and is saved there.
TEST_F(ObjectPlacesTest, ABoxPastedOntoASmallerPageIsPlacedInsideIt) {
  if (!kestrava::test::HaveTool("tiffdump")) GTEST_SKIP() << "needs libtiff's tools";
  auto window = StartWith({{TPageKind::Grey, 1240, 1754}, {TPageKind::Grey, 800, 1000}});
  ClickPage(0);
  const int32_t box = View->AddObjectFromTemplate();
  View->SetObjKind(box, vokBox);
  View->SetObjBrushStyle(box, bsSolid);
  View->SetObjBrushColor(box, clRed);
  View->SetObjRect(box, {300, 1114, 520, 1279});
  window->StoreAnnotations();
  ClickTool(window->btnSelectObj);
  View->SetViewXY(View->GetViewX(), View->GetExtentY());
  const TRect copied = View->GetObjRect(box);
  Click(At((copied.Left + copied.Right) / 2, (copied.Top + copied.Bottom) / 2));
  ASSERT_TRUE(View->IsSelected(box));
  View->setFocus();
  QTest::keyClick(View, Qt::Key_C, Qt::ControlModifier);

  ClickPage(1);
  ASSERT_EQ(View->ObjectCount(), 0);
  View->setFocus();
  QTest::keyClick(View, Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(View->ObjectCount(), 1);
  EXPECT_NE(window->RzGlyph1->text().toStdString().find("Annotations: 1"), std::string::npos);
  EXPECT_TRUE(window->PageCaptions[1].Changed);
  // Pasted 10 pixels right of where it was copied, as every paste is, and lifted just into the
  // page at its own size.
  const TRect pasted = View->GetObjRect(View->GetObjectHandle(0));
  EXPECT_EQ(pasted, (TRect{310, 1000 - 1 - 165, 530, 999}));
  EXPECT_EQ(OnlyRect(*StoredObjects(1)), pasted);
  // It shows on the page.
  View->SetViewXY(View->GetViewX(), View->GetExtentY());
  View->repaint();
  const QPoint centre = At((pasted.Left + pasted.Right) / 2, (pasted.Top + pasted.Bottom) / 2);
  ASSERT_TRUE(View->viewport()->rect().contains(centre));
  EXPECT_EQ(View->viewport()->grab().toImage().pixel(centre) & 0xFFFFFF, 0xFF0000u);

  ASSERT_TRUE(window->mnuSaveClick());
  const fs::path file = Dir / "pages.tif";
  EXPECT_FALSE(kestrava::test::TiffDumpTagBytes(file, 1, kAnnotTagStandard).empty());
  EXPECT_EQ(OnlyRect(*SavedObjects(file, 1)), pasted);
  EXPECT_EQ(OnlyRect(*SavedObjects(file, 0)), copied);
}

}  // namespace
