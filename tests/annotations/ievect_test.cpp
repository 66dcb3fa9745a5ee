// Tests of the annotation view, off-screen: the object mouse mode rules, units, grips, objects
// painted over the page at several zooms against the burn-in of the same objects, the fast
// pass while the button is down, hit testing and object queries on a table of points, the
// measured area and the events.
#include "annotations/ievect.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/iebitmap.h"
#include "tests/support/qt_app.h"
#include "tests/support/set_up.h"
#include "tests/support/view_units.h"

namespace {

// A view whose primary button state the test decides, with the quality tick reachable.
class TestView : public TVavodIvVect {
 public:
  bool buttonDown = false;
  using TVavodIvVect::QualityRedraw;

 protected:
  bool IsPrimaryMouseButtonDown() const override { return buttonDown; }
};

class VectTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { kestrava::test::StartViewUnits(); }
  static void TearDownTestSuite() { kestrava::test::StopViewUnits(); }
  void SetUp() override {
    kestrava::test::EnsureQtApplication<QApplication>();
    view = std::make_unique<TestView>();
    view->resize(260, 200);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->SetZoomFilter(rfNone);
    view->SetObjAntialias(false);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), kestrava::test::kPatienceMs));
    page.Allocate(200, 150, ie24RGB);
    page.Fill(double{clWhite});
    view->AssignImage(page);
  }

  // An object of the kind over rect with a black pen; the brush clear unless a colour is given.
  int32_t Add(TIEVObjectKind kind, TRect rect, int32_t penWidth = 1, int64_t brush = -1) {
    const int32_t h = view->AddObjectFromTemplate();
    view->SetObjKind(h, kind);
    view->SetObjRect(h, rect);
    view->SetObjPenColor(h, clBlack);
    view->SetObjPenWidth(h, penWidth);
    view->SetObjBrushStyle(h, brush < 0 ? bsClear : bsSolid);
    if (brush >= 0) view->SetObjBrushColor(h, static_cast<TColor>(brush));
    return h;
  }

  QImage Shot() {
    return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

  // The page with every object burnt in (aliased), as a QImage.
  QImage BurntIn() {
    TIEBitmap burnt;
    burnt.Assign(&page);
    view->MergeObjectsIntoBitmap(burnt, false, IEV_ALL_OBJECTS);
    QImage image(burnt.GetWidth(), burnt.GetHeight(), QImage::Format_RGB32);
    for (int32_t y = 0; y < burnt.GetHeight(); ++y) {
      for (int32_t x = 0; x < burnt.GetWidth(); ++x) {
        const TIERGBTriple c = burnt.GetPixelAsRGB(x, y);
        image.setPixel(x, y, qRgb(c.r, c.g, c.b));
      }
    }
    return image;
  }

  std::unique_ptr<TestView> view;
  TIEBitmap page;
};

int Grey(QRgb c) { return (qRed(c) * 21 + qGreen(c) * 71 + qBlue(c) * 8) / 100; }

TEST_F(VectTest, TheObjectMouseModeKeepsOnlyTheNewlySetTool) {
  struct Case {
    TIEVObjectMouseMode from, to, expected;
  };
  // A value without a newly set bit is taken as given, so bits can also be cleared.
  for (const Case& c : {Case{0x80, 0x84, 0x4}, Case{0x8004, 0x4, 0x4}, Case{0, 0x8004, 0x8004},
                        Case{0x4, 0x4004, 0x4000}, Case{0x1, 0x3, 0x2}, Case{0x4, 0x80, 0x80}}) {
    view->SetObjectMouseMode(0);
    view->SetObjectMouseMode(c.from);
    ASSERT_EQ(view->GetObjectMouseMode(), c.from);
    view->SetObjectMouseMode(c.to);
    EXPECT_EQ(view->GetObjectMouseMode(), c.expected) << std::hex << c.from << " -> " << c.to;
  }
}

TEST_F(VectTest, ToolsAndThePageViewsInteractionExcludeEachOther) {
  view->SetMouseInteract(miScroll);
  view->SetObjectMouseMode(vmmMeasureArea);
  // A measure leaves the page view's interaction alone and shows the hint at the centre.
  EXPECT_EQ(view->GetMouseInteract(), miScroll);
  EXPECT_TRUE(view->GetMeasureHintVisible());
  EXPECT_EQ(view->GetMeasureHintPosition(),
            (TPoint{view->GetClientWidth() / 2, view->GetClientHeight() / 2}));
  view->SetObjectMouseMode(vmmSelect | vmmDragOnly);
  EXPECT_EQ(view->GetMouseInteract(), 0u);
  EXPECT_FALSE(view->GetMeasureHintVisible());
  // The page view taking the mouse clears the tools but keeps drag-only and the measures.
  view->SetMouseInteract(miZoom);
  EXPECT_EQ(view->GetObjectMouseMode(), vmmDragOnly);
  view->SetObjectMouseMode(vmmMeasureLength | vmmDragOnly);
  view->SetMouseInteract(miSelect);
  EXPECT_EQ(view->GetObjectMouseMode(), vmmMeasureLength | vmmDragOnly);
}

TEST_F(VectTest, UnitFactorsFollowTheUnitTheResolutionAndTheScale) {
  view->SetDpiX(300);
  view->SetDpiY(150);
  view->SetMUnit(TIEUnits::ieuMILLIMETERS);
  EXPECT_NEAR(view->GetUnitFactorX(), 25.4 / 300, 1e-12);
  EXPECT_NEAR(view->GetUnitFactorY(), 25.4 / 150, 1e-12);
  view->SetDpiX(600);
  EXPECT_NEAR(view->GetUnitFactorX(), 25.4 / 600, 1e-12);
  view->SetMUnit(TIEUnits::ieuPIXELS);
  view->SetMeasureScale(2.5);
  EXPECT_DOUBLE_EQ(view->GetUnitFactorX(), 2.5);
  EXPECT_DOUBLE_EQ(view->GetUnitFactorY(), 2.5);
}

TEST_F(VectTest, TheMeasuredAreaOfTheSelection) {
  view->SelectPolygon({{0, 0}, {10, 0}, {0, 10}});
  EXPECT_DOUBLE_EQ(view->MeasuredArea(), 50);
  // Two polygons, the second a 4 x 5 rectangle; in centimetres at 254 dpi (0.01 cm a pixel).
  view->SelectPolygon({{0, 0}, {10, 0}, {0, 10}, {0xFFFFF, 0}, {50, 50}, {54, 50}, {54, 55}, {50, 55}});
  EXPECT_DOUBLE_EQ(view->MeasuredArea(), 70);
  view->SetDpiX(254);
  view->SetDpiY(254);
  view->SetMUnit(TIEUnits::ieuCENTIMETERS);
  EXPECT_NEAR(view->MeasuredArea(), 0.007, 1e-12);
  view->Deselect();
  EXPECT_EQ(view->MeasuredArea(), 0);
}

TEST_F(VectTest, AGripPictureSetsTheGripSize) {
  QImage grip(16, 10, QImage::Format_ARGB32);
  grip.fill(Qt::red);
  view->SetObjGripImage(grip);
  EXPECT_EQ(view->GripSize, 8);
}

TEST_F(VectTest, ObjectsOverThePageMatchTheirBurnInAtEveryZoom) {
  Add(vokBox, {20, 15, 79, 64}, 1, 0x00FFFF);
  Add(vokLine, {10, 140, 190, 100}, 3);
  Add(vokEllipse, {110, 20, 180, 90}, 2);
  const int32_t polyline = Add(vokPolyline, {0, 0, 0, 0}, 1);
  const std::vector<TPoint> points{{100, 100}, {150, 140}, {190, 110}};
  view->SetObjPolylinePoints(polyline, points);
  const QImage burnt = BurntIn();
  for (const double zoom : {100.0, 200.0, 50.0}) {
    view->SetZoom(zoom);
    view->SetViewXY(0, 0);
    const QImage shot = Shot();
    // Every window pixel over the image against the burnt-in page pixel under it.
    int64_t differences = 0;
    int64_t shown = 0;
    int64_t darkShot = 0;
    int64_t darkBurnt = 0;
    for (int32_t y = 0; y < shot.height(); ++y) {
      for (int32_t x = 0; x < shot.width(); ++x) {
        const int32_t bx = view->XScr2Bmp(x);
        const int32_t by = view->YScr2Bmp(y);
        if (bx < 0 || by < 0 || bx >= burnt.width() || by >= burnt.height()) continue;
        const int a = Grey(shot.pixel(x, y));
        const int b = Grey(burnt.pixel(bx, by));
        ++shown;
        differences += std::abs(a - b);
        darkShot += a < 128;
        darkBurnt += b < 128;
      }
    }
    ASSERT_GT(shown, 0);
    if (zoom == 100) {
      EXPECT_EQ(differences, 0) << "at 100 % the view shows the burnt-in pixels";
    } else {
      // Scaled shapes and scaled pixels differ on their edges only.
      EXPECT_LT(double(differences) / double(shown), zoom > 100 ? 2.0 : 8.0) << zoom;
      // Enlarged, both show as much ink; reduced, picking every other page pixel loses lines
      // that the view still draws one pixel wide.
      if (zoom > 100) {
        EXPECT_NEAR(double(darkShot), double(darkBurnt), 0.1 * double(darkBurnt));
      } else {
        EXPECT_GE(darkShot, darkBurnt);
      }
    }
  }
}

TEST_F(VectTest, TheFastPassDrawsWithoutSmoothingUntilTheButtonIsUp) {
  view->SetObjAntialias(true);
  Add(vokEllipse, {40, 30, 160, 120}, 3);
  const auto greys = [&] {
    const QImage shot = Shot();
    int64_t between = 0;
    for (int32_t y = 0; y < shot.height(); ++y) {
      for (int32_t x = 0; x < shot.width(); ++x) {
        const int g = Grey(shot.pixel(x, y));
        between += g > 16 && g < 239 && g != Grey(qRgb(0x80, 0x80, 0x80));
      }
    }
    return between;
  };
  EXPECT_GT(greys(), 20) << "smoothed edges";
  view->buttonDown = true;
  EXPECT_EQ(greys(), 0) << "the fast pass";
  EXPECT_TRUE(view->IsFastDrawing());
  view->QualityRedraw();
  EXPECT_TRUE(view->IsFastDrawing()) << "still down";
  view->buttonDown = false;
  view->QualityRedraw();
  EXPECT_FALSE(view->IsFastDrawing());
  EXPECT_GT(greys(), 20);
}

TEST_F(VectTest, GripsMarkTheSelectedObjects) {
  view->GripShape = 0;
  view->GripSize = 4;
  view->GripBrushColor = clRed;
  const int32_t box = Add(vokBox, {40, 40, 100, 80});
  const int32_t line = Add(vokLine, {120, 20, 180, 60});
  const auto reddish = [](QRgb c) { return qRed(c) > 150 && qGreen(c) < 120 && qBlue(c) < 120; };
  const auto at = [&](int32_t bx, int32_t by) {
    return Shot().pixel(view->XBmp2Scr(bx), view->YBmp2Scr(by));
  };
  EXPECT_FALSE(reddish(at(40, 40)));
  view->SelectObject(box);
  view->SelectObject(line);
  for (const TPoint p : {TPoint{40, 40}, TPoint{100, 80}, TPoint{70, 40}, TPoint{40, 60},
                         TPoint{120, 20}, TPoint{180, 60}}) {
    EXPECT_TRUE(reddish(at(p.X, p.Y))) << p.X << "," << p.Y;
  }
  // A line has grips at its two ends only.
  EXPECT_FALSE(reddish(at(150, 20)));
}

TEST_F(VectTest, HitTestingAndQueriesOnATableOfPoints) {
  view->SetZoom(200);
  view->SetViewXY(0, 0);
  const int32_t clearBox = Add(vokBox, {10, 10, 40, 40});
  const int32_t filledBox = Add(vokBox, {50, 10, 80, 40}, 1, clWhite);
  const int32_t line = Add(vokLine, {10, 60, 90, 60}, 5);
  const int32_t text = Add(vokText, {10, 70, 40, 80});
  view->SetObjName(clearBox, "Note-1");
  view->SetObjName(text, "Note-1");
  struct Case {
    TPoint bitmap;
    int32_t expected;
    double distance;
  };
  for (const Case& c : {Case{{10, 25}, clearBox, 0}, Case{{25, 25}, clearBox, 15},
                        Case{{60, 30}, filledBox, 0}, Case{{50, 62}, line, 0},
                        Case{{50, 65}, line, 5 - 2.5}, Case{{20, 75}, text, 0}}) {
    double distance = -1;
    const int32_t found =
        view->FindObjectAt(view->XBmp2Scr(c.bitmap.X), view->YBmp2Scr(c.bitmap.Y), distance);
    EXPECT_EQ(found, c.expected) << c.bitmap.X << "," << c.bitmap.Y;
    EXPECT_NEAR(distance, c.distance, 0.01) << c.bitmap.X << "," << c.bitmap.Y;
  }
  // A clear box is hit inside when its interior counts.
  view->HitBoxInterior = true;
  double distance = -1;
  EXPECT_EQ(view->FindObjectAt(view->XBmp2Scr(25), view->YBmp2Scr(25), distance), clearBox);
  EXPECT_EQ(distance, 0);
  // The limit is in window pixels: 3 window pixels are 1.5 bitmap pixels at 200 %.
  view->MaxHitDistance = 3;
  EXPECT_EQ(view->FindObjectAt(view->XBmp2Scr(45), view->YBmp2Scr(25), distance), IEV_ALL_OBJECTS);
  EXPECT_EQ(view->FindObjectAt(view->XBmp2Scr(41), view->YBmp2Scr(25), distance), clearBox);
  // Names: the upper of two equal names, compared byte for byte.
  EXPECT_EQ(view->FindObjectByName("Note-1"), text);
  EXPECT_EQ(view->FindObjectByName("note-1"), -1);
  // Invisible objects are not found.
  TIEVObjectRecord hidden = *view->GetObjRecord(text);
  hidden.Flags = ievfSelectable;
  view->AddObjectCopy(hidden);
  EXPECT_EQ(view->FindObjectAt(view->XBmp2Scr(20), view->YBmp2Scr(75), distance), text);
  EXPECT_EQ(view->GetObjectHandle(-1), -1);
  EXPECT_EQ(view->GetObjectHandle(view->ObjectCount()), -1);
}

TEST_F(VectTest, EventsReachTheirHandlers) {
  int32_t selections = 0;
  int32_t changes = 0;
  view->OnSelectObject = [&](TVavodIvVect&) { ++selections; };
  view->OnVectorialChanged = [&](TVavodIvVect&) { ++changes; };
  const int32_t box = Add(vokBox, {10, 10, 40, 40});
  view->SelectObject(box);
  EXPECT_EQ(selections, 1);
  view->RemoveObject(box);
  EXPECT_EQ(selections, 2) << "a selected object leaves the selection";
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(view->GetObjectsModified());
  view->DoVectorialChangedOnce();
  view->DoVectorialChangedOnce();
  EXPECT_EQ(changes, 2) << "once after each change";
  std::vector<int32_t> drawn;
  view->OnAfterDrawObject = [&](TVavodIvVect&, int32_t hobj, TBitmap&, const TRect&, bool&) {
    drawn.push_back(hobj);
  };
  const int32_t a = Add(vokBox, {10, 10, 40, 40});
  const int32_t b = Add(vokEllipse, {50, 10, 80, 40});
  Shot();
  EXPECT_EQ(drawn, (std::vector<int32_t>{a, b}));
  EXPECT_EQ(view->GetDrawnObjectCount(), 2);
}

// A user object that keeps the keys it is given.
class KeyRecorder : public TIEVUserObject {
 public:
  explicit KeyRecorder(std::vector<uint16_t>& keys) : keys_(keys) {}
  std::unique_ptr<TIEVUserObject> Clone() const override {
    return std::make_unique<KeyRecorder>(keys_);
  }
  void SetHandle(int32_t) override {}
  void Paint(TBitmap&, int32_t, int32_t, int32_t, int32_t, double, double) override {}
  void KeyDown(uint16_t key, uint32_t) override { keys_.push_back(key); }

 private:
  std::vector<uint16_t>& keys_;
};

TEST_F(VectTest, KeysReachTheOnlySelectedUserObject) {
  std::vector<uint16_t> keys;
  TIEVObjectRecord record = *view->GetObjRecord(IEV_TEMPLATE);
  record.Kind = vokUserObject;
  record.UserObject = TIEVUserObjectPtr(std::make_unique<KeyRecorder>(keys));
  const int32_t user = view->AddObjectCopy(record);
  const int32_t box = Add(vokBox, {10, 10, 40, 40});
  QTest::keyClick(view.get(), Qt::Key_A);
  view->SelectObject(user);
  QTest::keyClick(view.get(), Qt::Key_B);
  view->SelectObject(box);
  QTest::keyClick(view.get(), Qt::Key_C);
  EXPECT_EQ(keys, (std::vector<uint16_t>{Qt::Key_B}));
}

}  // namespace
