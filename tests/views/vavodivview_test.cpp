// Tests of the page view, off-screen: a page at fit, a zoomed and scrolled region, layers over
// the page (moved, rotated), the selection outline, conversions, mouse interaction and events
// through QTest, a load on the input/output component's worker thread, and layers files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <memory>
#include <vector>

#include "core/iebitmap.h"
#include "core/iefiles.h"
#include "core/iestreams.h"
#include "io/formats/psd.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "platform/tstream.h"
#include "processing/vavodivproc.h"
#include "tests/support/qt_app.h"
#include "tests/support/set_up.h"
#include "tests/support/test_support.h"
#include "tests/support/view_units.h"
#include "views/vavodivview.h"

namespace {

using kestrava::test::EnsureQtApplication;
using kestrava::test::TempDir;

QRgb Rgb(TColor c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

class ViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { kestrava::test::StartViewUnits(); }
  static void TearDownTestSuite() { kestrava::test::StopViewUnits(); }
  void SetUp() override {
    EnsureQtApplication<QApplication>();
    view = std::make_unique<TVavodIvView>();
    view->resize(220, 170);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->SetBackground(0x808080);
    view->SetZoomFilter(rfNone);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), kestrava::test::kPatienceMs));
    // A 400 x 300 white page with a black 100 x 100 square at (100, 50).
    TIEBitmap page(400, 300, ie24RGB);
    page.Fill(clWhite);
    page.FillRect(100, 50, 199, 149, clBlack);
    view->AssignImage(page);
  }
  QImage Shot() { return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

  std::unique_ptr<TVavodIvView> view;
};

TEST_F(ViewTest, PageAtFitIsCentredAndReduced) {
  view->SetAutoFit(true);
  const int32_t cw = view->GetClientWidth(), ch = view->GetClientHeight();
  EXPECT_DOUBLE_EQ(view->GetZoom(), std::min(cw / 400.0, ch / 300.0) * 100);
  int32_t paints = 0;
  view->OnPaint = [&paints](TVavodIvView&) { ++paints; };
  const QImage shot = Shot();
  EXPECT_GT(paints, 0);
  ASSERT_EQ(shot.width(), cw);
  const int32_t left = view->GetOffsetX(), top = view->GetOffsetY();
  EXPECT_GE(left, 0);
  EXPECT_EQ(shot.pixel(cw / 2 - 1, ch / 2 - 1) & 0xFFFFFF, Rgb(clBlack) & 0xFFFFFF);  // the square
  EXPECT_EQ(shot.pixel(left + 2, top + 2) & 0xFFFFFF, Rgb(clWhite) & 0xFFFFFF);
  if (top > 0) {
    EXPECT_EQ(shot.pixel(cw / 2, 0) & 0xFFFFFF, Rgb(0x808080) & 0xFFFFFF);  // background
  }
  EXPECT_EQ(view->XScr2Bmp(left), 0);
}

TEST_F(ViewTest, ZoomedRegionShowsTheImagePixelsUnderTheWindow) {
  int32_t changes = 0;
  view->OnViewChange = [&](TVavodIvView&, int32_t) { ++changes; };
  view->SetZoom(400);
  view->SetViewXY(100 * 4 - 10, 50 * 4 - 20);  // the square's top left at window (10, 20)
  EXPECT_GE(changes, 2);
  EXPECT_EQ(view->XScr2Bmp(10), 100);
  EXPECT_EQ(view->YScr2Bmp(20), 50);
  EXPECT_EQ(view->XScr2Bmp(9), 99);
  const QImage shot = Shot();
  EXPECT_EQ(shot.pixel(10, 20) & 0xFFFFFF, 0u);
  EXPECT_EQ(shot.pixel(9, 20) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(shot.pixel(10, 19) & 0xFFFFFF, 0xFFFFFFu);

  // Taking and letting go of a scroll bar's thumb is reported.
  std::vector<int> scrolls;
  view->OnMouseEnterScroll = [&scrolls](TVavodIvView&) { scrolls.push_back(1); };
  view->OnMouseLeaveScroll = [&scrolls](TVavodIvView&) { scrolls.push_back(0); };
  view->verticalScrollBar()->setSliderDown(true);
  view->verticalScrollBar()->setSliderDown(false);
  EXPECT_EQ(scrolls, (std::vector<int>{1, 0}));
}

TEST_F(ViewTest, LayerIsDrawnAtItsPositionAndHitByThePoint) {
  TIEBitmap stamp(40, 20, ie24RGB);
  stamp.Fill(clRed);
  const int32_t index = view->LayersAdd();
  view->GetIEBitmap()->Assign(&stamp);
  view->GetLayer(index)->PosX = 300;
  view->GetLayer(index)->PosY = 200;
  view->SetZoom(100);
  view->SetViewXY(180, 130);  // the layer at window (120, 70)-(159, 89)
  const QImage shot = Shot();
  EXPECT_EQ(shot.pixel(125, 75) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(shot.pixel(119, 75) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(view->FindLayerAt(125, 75, false), index);
  EXPECT_EQ(view->FindLayerAt(115, 65, false), 0);
  // Turned by 90 degrees about its centre the layer stands upright: (130, 60)-(150, 100).
  view->GetLayer(index)->SetRotate(90);
  view->Update();
  EXPECT_TRUE(view->IsPointInLayer(140, 65, index));   // above the unturned layer
  EXPECT_FALSE(view->IsPointInLayer(122, 80, index));  // inside it, outside the turned one
  const QImage turned = Shot();
  EXPECT_EQ(turned.pixel(140, 65) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(turned.pixel(122, 80) & 0xFFFFFF, 0xFFFFFFu);
  // A turned layer keeps its transparency: its transparent upper half shows the page.
  TIEBitmap& image = *view->GetLayer(index)->GetBitmap();
  image.GetAlphaChannel()->Fill(255);
  image.GetAlphaChannel()->FillRect(0, 0, 39, 9, 0);
  image.GetAlphaChannel()->Full = false;
  view->Update();
  const QImage half = Shot();
  EXPECT_EQ(half.pixel(145, 65) & 0xFFFFFF, 0xFF0000u);  // the opaque half, now on the right
  EXPECT_EQ(half.pixel(135, 65) & 0xFFFFFF, 0xFFFFFFu);
}

// A magnifier layer shows what lies under it four times enlarged about its centre, never its
// own pixels: from layer 0's image or from the display so far (which holds the blue layer
// below it), in its rectangle or only in its ellipse.
TEST_F(ViewTest, MagnifierLayerEnlargesWhatLiesUnderIt) {
  const auto add = [this](int32_t x, int32_t y, int32_t w, int32_t h, TColor colour) {
    TIEBitmap fill(w, h, ie24RGB);
    fill.Fill(colour);
    const int32_t index = view->LayersAdd();
    view->GetIEBitmap()->Assign(&fill);
    view->GetLayer(index)->PosX = x;
    view->GetLayer(index)->PosY = y;
    return view->GetLayer(index);
  };
  add(100, 75, 11, 11, clBlue);
  TIELayer* lens = add(90, 60, 40, 40, clRed);  // centre (109.5, 79.5)
  lens->MagnifyEnabled = true;
  lens->MagnifyRate = 4;
  view->SetZoom(100);
  view->SetViewXY(0, 0);
  struct Case {
    uint8_t source, shape;
    // Inside the lens's frame, window (92, 80) shows (105, 79) and (91, 61) shows (104, 74).
    QRgb left, corner;
  };
  for (const Case& c : {Case{0, 0, 0x000000, 0x000000}, Case{1, 0, 0x0000FF, 0x000000},
                        Case{0, 1, 0x000000, 0xFFFFFF}, Case{1, 1, 0x0000FF, 0xFFFFFF}}) {
    SCOPED_TRACE(testing::Message() << "source " << int(c.source) << " shape " << int(c.shape));
    lens->MagnifySource = c.source;
    lens->MagnifyShape = c.shape;
    view->Update();
    const QImage shot = Shot();
    EXPECT_EQ(shot.pixel(92, 80) & 0xFFFFFF, c.left);
    EXPECT_EQ(shot.pixel(91, 61) & 0xFFFFFF, c.corner);
    EXPECT_EQ(shot.pixel(131, 80) & 0xFFFFFF, 0x000000u);  // beside the lens: the page itself
  }
  lens->MagnifyEnabled = false;
  view->Update();
  EXPECT_EQ(Shot().pixel(92, 80) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(ViewTest, SelectionOutlineIsDrawn) {
  view->SetZoom(100);
  view->SetViewXY(0, 0);
  view->SelColor1 = clRed;
  view->SelColor2 = clBlue;
  view->Select(10, 10, 60, 40);
  EXPECT_TRUE(view->GetSelected());
  EXPECT_TRUE(view->IsPointInsideSelection(60, 40));
  EXPECT_FALSE(view->IsPointInsideSelection(61, 40));
  const QImage shot = Shot();
  const int32_t x0 = view->XBmp2Scr(10), y0 = view->YBmp2Scr(10);
  int32_t outline = 0;
  for (int32_t x = x0; x <= x0 + 50; ++x) {
    const QRgb p = shot.pixel(x, y0) & 0xFFFFFF;
    outline += p == 0xFF0000u || p == 0x0000FFu;
  }
  EXPECT_GT(outline, 45);
  EXPECT_EQ(shot.pixel(x0 + 20, y0 + 15) & 0xFFFFFF, 0xFFFFFFu);  // inside untouched
  TIEBitmap copy;
  ASSERT_TRUE(view->CopySelectionToBitmap(copy));
  EXPECT_EQ(copy.GetWidth(), 51);
  EXPECT_EQ(copy.GetHeight(), 31);
  // A hidden outline is not drawn; the selection stays.
  view->SetSelectionVisible(false);
  EXPECT_EQ(Shot().pixel(x0 + 10, y0) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_TRUE(view->GetSelected());
  view->SetSelectionVisible(true);
  view->InvertSelection();
  EXPECT_FALSE(view->IsPointInsideSelection(60, 40));
  EXPECT_TRUE(view->IsPointInsideSelection(61, 40));
  EXPECT_TRUE(view->IsPointInsideSelection(0, 0));
  view->Deselect();
  EXPECT_FALSE(view->GetSelected());
  view->InvertSelection();
  EXPECT_FALSE(view->GetSelected());
}

// The pixel grid lies on the borders of the pixels from the threshold zoom on, and not below.
TEST_F(ViewTest, PixelGridFromTheThresholdZoom) {
  view->PixelGrid = true;
  view->SetZoom(500);
  view->SetViewXY(0, 0);
  QImage shot = Shot();
  const int32_t x = view->XBmp2Scr(3), y = view->YBmp2Scr(2);
  EXPECT_NE(shot.pixel(x, y + 2) & 0xFFFFFF, 0xFFFFFFu);  // the left border of pixel (3, 2)
  EXPECT_NE(shot.pixel(x + 2, y) & 0xFFFFFF, 0xFFFFFFu);  // its top border
  EXPECT_EQ(shot.pixel(x + 2, y + 2) & 0xFFFFFF, 0xFFFFFFu);  // its inside
  view->SetZoom(400);
  view->SetViewXY(0, 0);
  shot = Shot();
  for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(shot.pixel(view->XBmp2Scr(3) + i, view->YBmp2Scr(2) + 1) & 0xFFFFFF, 0xFFFFFFu);
  view->PixelGrid = false;
  view->SetZoom(500);
  view->SetViewXY(0, 0);
  EXPECT_EQ(Shot().pixel(view->XBmp2Scr(3), view->YBmp2Scr(2) + 2) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(ViewTest, MouseSelectsAreasZoomsAndMovesLayers) {
  view->show();
  view->SetZoom(100);
  view->SetViewXY(0, 0);
  std::vector<TIELayerEvent> layerEvents;
  view->OnLayerNotify = [&](TVavodIvView&, int32_t, TIELayerEvent e) { layerEvents.push_back(e); };
  int32_t downs = 0, selections = 0;
  view->OnMouseDown = [&](TVavodIvView&, TMouseButton b, TShiftState, int32_t x, int32_t y) {
    downs += b == mbLeft && x == 30 && y == 30;
  };
  view->OnSelectionChange = [&](TVavodIvView&) { ++selections; };
  view->SetMouseInteract(miSelect);
  QWidget* vp = view->viewport();
  QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(30, 30));
  QTest::mouseMove(vp, QPoint(80, 60));
  QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(80, 60));
  EXPECT_EQ(downs, 1);
  EXPECT_GT(selections, 0);
  EXPECT_TRUE(view->IsPointInsideSelection(view->XScr2Bmp(50), view->YScr2Bmp(45)));

  // A polygon being clicked shows its edges and the edge to the mouse.
  view->Deselect();
  view->SelColor1 = clRed;
  view->SetMouseInteract(miSelectPolygon);
  QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(20, 100));
  QTest::mouseMove(vp, QPoint(120, 100));
  EXPECT_EQ(Shot().pixel(70, 100) & 0xFFFFFF, 0xFF0000u);
  EXPECT_FALSE(view->GetSelected());
  // Further clicks add corners; the double click closes it.
  QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(120, 100));
  // A double click arrives as a click and a double click at one point.
  QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(120, 150));
  QTest::mouseDClick(vp, Qt::LeftButton, {}, QPoint(120, 150));
  EXPECT_TRUE(view->GetSelected());
  EXPECT_TRUE(view->IsPointInsideSelection(view->XScr2Bmp(110), view->YScr2Bmp(110)));
  EXPECT_FALSE(view->IsPointInsideSelection(view->XScr2Bmp(30), view->YScr2Bmp(140)));

  view->SetMouseInteract(miZoom);
  QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(40, 40));
  EXPECT_DOUBLE_EQ(view->GetZoom(), 200);

  view->SetZoom(100);
  view->SetViewXY(0, 0);
  TIEBitmap stamp(30, 30, ie24RGB);
  stamp.Fill(clRed);
  const int32_t index = view->LayersAdd();
  view->GetIEBitmap()->Assign(&stamp);
  view->GetLayer(index)->Locked = false;
  view->Update();
  view->SetMouseInteract(miMoveLayers | miResizeLayers);
  const TRect r = view->GetLayer(index)->ViewRect;
  QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(r.Left + 10, r.Top + 10));
  QTest::mouseMove(vp, QPoint(r.Left + 25, r.Top + 17));
  QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(r.Left + 25, r.Top + 17));
  EXPECT_EQ(view->GetLayer(index)->PosX, 15);
  EXPECT_EQ(view->GetLayer(index)->PosY, 7);
  ASSERT_GE(layerEvents.size(), 3u);
  EXPECT_EQ(layerEvents.front(), ielSelected);
  EXPECT_EQ(layerEvents.back(), ielMoved);
  // The bottom-right grip resizes.
  const TRect moved = view->GetLayer(index)->ViewRect;
  QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(moved.Right, moved.Bottom));
  QTest::mouseMove(vp, QPoint(moved.Right + 10, moved.Bottom + 5));
  QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(moved.Right + 10, moved.Bottom + 5));
  EXPECT_EQ(view->GetLayer(index)->Width, 40);
  EXPECT_EQ(view->GetLayer(index)->Height, 35);
  EXPECT_EQ(layerEvents.back(), ielResized);
}

// A layer that the handler of the moving event keeps on the page (as the main window keeps a
// pasted picture) shows where the handler put it, not where the drag took it, and its grips are
// there: a press on its lower right corner stretches it.
TEST_F(ViewTest, ALayerKeptOnThePageByItsHandlerShowsAndIsTakenWhereItIs) {
  view->SetZoom(100);
  view->SetViewXY(0, 0);
  view->OnLayerNotify = [](TVavodIvView& v, int32_t layer, TIELayerEvent event) {
    if (event != ielMoving || layer < 1) return;
    TIELayer& moving = *v.GetLayer(layer);
    moving.PosX = std::max(moving.PosX, 0);
    moving.PosY = std::max(moving.PosY, 0);
  };
  TIEBitmap stamp(30, 30, ie24RGB);
  stamp.Fill(clRed);
  const int32_t index = view->LayersAdd();
  view->GetIEBitmap()->Assign(&stamp);
  TIELayer& layer = *view->GetLayer(index);
  layer.Locked = false;
  layer.PosX = 20;
  layer.PosY = 110;
  view->Update();
  view->SetMouseInteract(miMoveLayers | miResizeLayers);
  QWidget* vp = view->viewport();
  // Dragged 50 pixels left of the page's edge: it stays at the edge.
  QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(35, 125));
  QTest::mouseMove(vp, QPoint(-35, 125));
  QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(-35, 125));
  ASSERT_EQ(layer.PosX, 0);
  const QImage shot = Shot();
  // Within its frame, away from the grips at its corners and the middles of its sides.
  EXPECT_EQ(shot.pixel(3, 115) & 0xFFFFFF, 0xFF0000u) << "the layer by its left side";
  EXPECT_EQ(shot.pixel(26, 115) & 0xFFFFFF, 0xFF0000u) << "the layer by its right side";
  EXPECT_EQ(shot.pixel(34, 115) & 0xFFFFFF, 0xFFFFFFu) << "the page beside the layer";
  // Its lower right grip is at its lower right corner: dragged 10 and 5 pixels on, the layer
  // grows by as much.
  QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(29, 139));
  QTest::mouseMove(vp, QPoint(39, 144));
  QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(39, 144));
  EXPECT_EQ(layer.PosX, 0);
  EXPECT_EQ(layer.GetWidth(), 40);
  EXPECT_EQ(layer.GetHeight(), 35);
}

// With areas selected and layers moved by the mouse, a press on the page beside the layer that
// was taken tells that the page's own layer is selected (the main window puts a picture floating
// over the page into it then) and starts an area there; a press on the layer takes the layer.
TEST_F(ViewTest, APressBesideTheTakenLayerSelectsThePage) {
  view->SetZoom(100);
  view->SetViewXY(0, 0);
  std::vector<std::pair<int32_t, TIELayerEvent>> events;
  view->OnLayerNotify = [&](TVavodIvView&, int32_t layer, TIELayerEvent event) {
    events.emplace_back(layer, event);
  };
  TIEBitmap stamp(30, 30, ie24RGB);
  stamp.Fill(clRed);
  const int32_t index = view->LayersAdd();
  view->GetIEBitmap()->Assign(&stamp);
  view->GetLayer(index)->Locked = false;
  view->GetLayer(index)->PosX = 20;
  view->GetLayer(index)->PosY = 20;
  view->Update();
  view->SetMouseInteract(miSelect | miMoveLayers | miResizeLayers);
  QWidget* vp = view->viewport();
  QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(35, 30));
  EXPECT_EQ(view->GetLayersCurrent(), index);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), std::pair(index, ielSelected));
  events.clear();
  QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(120, 100));
  QTest::mouseMove(vp, QPoint(150, 120));
  QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(150, 120));
  EXPECT_EQ(view->GetLayersCurrent(), 0);
  EXPECT_EQ(events, (std::vector{std::pair(0, ielSelected)}));
  EXPECT_TRUE(view->IsPointInsideSelection(135, 110));
  // Once the page's layer is the one taken, a press on the page tells nothing more.
  QTest::mouseClick(vp, Qt::LeftButton, {}, QPoint(100, 140));
  EXPECT_EQ(events.size(), 1u);
}

TEST_F(ViewTest, KeysAndWheelReachTheEvents) {
  view->show();
  int32_t seen = 0;
  view->OnKeyDown = [&](TVavodIvView&, int32_t& key, TShiftState shift) {
    if (key == Qt::Key_F2 && (shift & ssCtrl) != 0) ++seen;
  };
  QTest::keyClick(view.get(), Qt::Key_F2, Qt::ControlModifier);
  EXPECT_EQ(seen, 1);
  view->SetZoom(100);
  view->SetViewXY(0, 0);
  QWheelEvent wheel(QPointF(10, 10), view->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view->viewport(), &wheel);
  EXPECT_EQ(view->GetViewY(), view->MouseWheelParams.Value);
  view->MouseWheelParams.InvertDirection = false;
  QApplication::sendEvent(view->viewport(), &wheel);
  EXPECT_EQ(view->GetViewY(), 0);
}

TEST_F(ViewTest, WorkerThreadLoadArrivesWhileShown) {
  TempDir dir;
  const std::string file = (dir / "page.tif").string();
  TIEBitmap page(64, 48, ie24RGB);
  page.Fill(clBlue);
  TVavodIvIO writer(page);
  writer.SaveToFile(file);
  ASSERT_FALSE(writer.Aborting);

  view->show();
  bool finished = false;
  view->OnFinishWork = [&](TVavodIvView&) { finished = true; };
  view->IO().Asynchronous = true;
  view->IO().LoadFromFile(file);
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, kestrava::test::kPatienceMs));
  EXPECT_EQ(view->GetIEBitmap()->GetWidth(), 64);
  EXPECT_FALSE(view->IO().Aborting);
  view->IO().WaitForIOThreads();
}

// A PSD document's layers, loaded with PSD_LoadLayers, become the view's layers; the view
// keeps the page as its working image and takes the document's resolution.
TEST_F(ViewTest, PsdLayersBecomeTheViewsLayers) {
  TempDir dir;
  const std::string file = (dir / "layers.psd").string();
  std::vector<TIEPsdLayer> layers(2);
  layers[0].Bitmap = std::make_unique<TIEBitmap>(50, 40, ie24RGB);
  layers[0].Bitmap->Fill(clRed);
  layers[1].Bitmap = std::make_unique<TIEBitmap>(10, 8, ie24RGB);
  layers[1].Bitmap->Fill(clBlue);
  layers[1].PosX = 6;
  layers[1].PosY = 2;
  layers[1].Name = "Stamp";
  {
    TIOParamsVals params;
    params.SetDpiX(150);
    params.SetDpiY(150);
    bool aborted = false;
    TIEProgressInfo progress;
    progress.Aborting = &aborted;
    TIEWideFileStream stream(file, fmCreate);
    WritePsd(stream, params, progress, nullptr, layers);
    ASSERT_FALSE(aborted);
  }
  view->LayersAdd();
  view->LayersAdd();
  view->IO().Params().PSD_LoadLayers = true;
  view->IO().LoadFromFile(file);
  ASSERT_FALSE(view->IO().Aborting);
  ASSERT_EQ(view->LayersCount(), 2);
  EXPECT_EQ(view->Layers().GetCurrentLayerIndex(), 0);
  EXPECT_EQ(view->GetIEBitmap(), view->GetLayer(0)->GetBitmap());
  EXPECT_EQ(view->GetIEBitmap()->GetWidth(), 50);
  const TIERGBTriple page = view->GetIEBitmap()->GetPixelAsRGB(3, 3);
  EXPECT_EQ(page.r, 255);
  EXPECT_EQ(page.g, 0);
  EXPECT_EQ(view->GetLayer(1)->PosX, 6);
  EXPECT_EQ(view->GetLayer(1)->PosY, 2);
  EXPECT_EQ(view->GetLayer(1)->Name, "Stamp");
  EXPECT_EQ(view->GetLayer(1)->GetBitmap()->GetWidth(), 10);
  EXPECT_EQ(view->GetDpiX(), 150);
  EXPECT_EQ(view->IO().Params().DpiX, 150);

  // Saved from the view, the layers come back into another view as they were.
  const std::string again = (dir / "again.psd").string();
  view->IO().SaveToFile(again);
  ASSERT_FALSE(view->IO().Aborting);
  TVavodIvView other;
  other.IO().Params().PSD_LoadLayers = true;
  other.IO().LoadFromFile(again);
  ASSERT_FALSE(other.IO().Aborting);
  ASSERT_EQ(other.LayersCount(), 2);
  EXPECT_EQ(other.GetLayer(1)->PosX, 6);
  EXPECT_EQ(other.GetLayer(1)->Name, "Stamp");
  EXPECT_EQ(other.GetIEBitmap()->GetWidth(), 50);
}

TEST_F(ViewTest, LayersFileRoundTripThroughTheView) {
  TempDir dir;
  const std::string file = (dir / "page.lyr").string();
  view->LayersAdd();
  view->GetLayer(1)->PosX = 33;
  {
    TIEWideFileStream stream(file, fmCreate);
    view->LayersSaveToStream(stream, ieLayersRawCompressed);
  }
  TVavodIvView other;
  ASSERT_TRUE(other.LayersLoadFromFile(file));
  EXPECT_EQ(other.LayersCount(), 2);
  EXPECT_EQ(other.GetLayer(1)->PosX, 33);
  EXPECT_EQ(other.GetLayer(0)->GetBitmap()->GetWidth(), 400);
  EXPECT_FALSE(other.LayersLoadFromFile((dir / "missing.lyr").string()));
}

}  // namespace

namespace {

// The view's processing component works inside the selection, follows the current layer, and
// its undo steps give back the selection and the layers' properties through the view.
TEST_F(ViewTest, ProcessingComponentUsesTheSelectionAndUndoesThroughTheView) {
  TVavodIvProc& proc = view->Proc();
  int32_t changes = 0;
  view->OnImageChange = [&changes](TVavodIvView&) { ++changes; };
  view->Select(0, 0, 9, 9);
  proc.Negative();
  TIEBitmap& page = *view->GetIEBitmap();
  EXPECT_EQ(page.GetPixelAsRGB(5, 5), (TIERGBTriple{0, 0, 0}));
  EXPECT_EQ(page.GetPixelAsRGB(20, 5), (TIERGBTriple{255, 255, 255}));
  EXPECT_GT(changes, 0);

  proc.SaveUndo(TIEUndoSource::ieuSelection);
  view->Deselect();
  proc.Undo();
  EXPECT_TRUE(view->IsPointInsideSelection(9, 9));
  EXPECT_FALSE(view->IsPointInsideSelection(10, 9));
  EXPECT_EQ(view->GetSelectionPolygon().size(), 4u);

  const int32_t layer = view->LayersAdd();
  EXPECT_EQ(proc.GetIEBitmap(), view->GetLayer(layer)->GetBitmap());
  view->GetLayer(layer)->PosX = 30;
  proc.SaveUndo(TIEUndoSource::ieuLayer);
  view->GetLayer(layer)->PosX = 70;
  proc.Undo();
  EXPECT_EQ(view->GetLayer(layer)->PosX, 30);
  view->SetCurrentLayer(0);
  EXPECT_EQ(proc.GetIEBitmap(), view->GetLayer(0)->GetBitmap());

  TVavodIvProc outside;
  outside.SetAttachedVavodIv(view.get());
  view.reset();
  EXPECT_EQ(outside.GetAttachedVavodIv(), nullptr);
}

// An undo step of the layers takes every layer with its image, description and place: layers
// removed and a page changed since come back, the topmost layer current.
TEST_F(ViewTest, ProcessingComponentUndoesTheLayersWhole) {
  TVavodIvProc& proc = view->Proc();
  TIEBitmap text(30, 10, ie24RGB);
  text.Fill(clRed);
  text.GetAlphaChannel()->FillRect(0, 0, 14, 9, 0);
  const int32_t layer = view->Layers().LayersAdd(std::make_unique<TIEBitmap>());
  view->GetIEBitmap()->Assign(&text);
  view->GetLayer(layer)->Description = "Text,X=5,Txt=\u00e9t\u00e9";
  view->GetLayer(layer)->PosX = 5;
  view->GetLayer(layer)->Width = 15;
  proc.SaveUndo(TIEUndoSource::ieuObjectsAndLayers);
  ASSERT_EQ(proc.UndoCount(), 1);
  view->LayersRemove(layer);
  view->GetIEBitmap()->Fill(clBlue);
  proc.Undo();
  ASSERT_EQ(view->LayersCount(), 2);
  EXPECT_EQ(view->GetLayersCurrent(), 1);
  EXPECT_EQ(proc.GetIEBitmap(), view->GetLayer(1)->GetBitmap());
  const TIELayer& back = *view->GetLayer(1);
  EXPECT_EQ(back.Description, "Text,X=5,Txt=\u00e9t\u00e9");
  EXPECT_EQ(back.PosX, 5);
  EXPECT_EQ(back.GetWidth(), 15);
  EXPECT_EQ(back.GetBitmap()->GetAlpha(3, 3), 0);
  EXPECT_EQ(back.GetBitmap()->GetAlpha(20, 3), 255);
  EXPECT_EQ(view->GetLayer(0)->GetBitmap()->GetPixelAsRGB(0, 0), (TIERGBTriple{255, 255, 255}));
}

// A selection stream cut short is refused with a read error; an empty selection reads back as
// no selection.
TEST_F(ViewTest, SelectionStreamsCutShortAreRefused) {
  view->Select(10, 10, 50, 40);
  TMemoryStream stream;
  view->SaveSelectionToStream(stream);
  for (const int64_t size : {int64_t{6}, int64_t{20}, stream.Size() - 3}) {
    SCOPED_TRACE(size);
    TCustomMemoryStream cut(stream.Memory(), size);
    EXPECT_THROW(view->LoadSelectionFromStream(cut), EReadError);
  }
  view->Deselect();
  TMemoryStream empty;
  view->SaveSelectionToStream(empty);
  view->Select(1, 1, 5, 5);
  empty.SetPosition(0);
  view->LoadSelectionFromStream(empty);
  EXPECT_FALSE(view->GetSelected());
}

}  // namespace
