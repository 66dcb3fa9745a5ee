// Tests of the annotation view's mouse gestures, off-screen, with Qt mouse events sent to the
// view: objects made by drag and by click, the Ctrl and Alt constraints, grips, rubber-band
// selection, polylines, angles, the undo snapshot of a gesture and the order of the events. A
// drag that goes past the window's edge scrolls the view; a ruler and an angle being made are
// shown as the object they become.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "annotations/ievect.h"
#include "core/iebitmap.h"
#include "tests/annotations/page_view_fixture.h"

namespace {

// A user object that writes down what the mouse does to it; its copies write into the same log.
class MouseLog final : public TIEVUserObject {
 public:
  explicit MouseLog(std::shared_ptr<std::vector<std::string>> log) : log_(std::move(log)) {}
  std::unique_ptr<TIEVUserObject> Clone() const override { return std::make_unique<MouseLog>(log_); }
  void SetHandle(int32_t) override {}
  void Paint(TBitmap&, int32_t, int32_t, int32_t, int32_t, double, double) override {}
  void KeyDown(uint16_t, uint32_t) override {}
  void MouseDown(int32_t x, int32_t y, uint32_t) override { Write("down", x, y); }
  void MouseMove(int32_t x, int32_t y, uint32_t) override { Write("move", x, y); }
  void MouseUp(int32_t x, int32_t y, uint32_t) override { Write("up", x, y); }
  void MouseEnter() override { log_->push_back("enter"); }
  void MouseLeave() override { log_->push_back("leave"); }

 private:
  void Write(const char* what, int32_t x, int32_t y) {
    log_->push_back(std::string(what) + " " + std::to_string(x) + "," + std::to_string(y));
  }
  std::shared_ptr<std::vector<std::string>> log_;
};

class VectMouse : public kestrava::test::PageViewTest {
 protected:
  void SetUp() override {
    PageViewTest::SetUp();
    view->OnMouseDown = [this](TVavodIvView&, TMouseButton, TShiftState, int32_t, int32_t) { Log("MouseDown"); };
    view->OnMouseUp = [this](TVavodIvView&, TMouseButton, TShiftState, int32_t, int32_t) { Log("MouseUp"); };
    view->OnSelectObject = [this](TVavodIvVect&) { Log("SelectObject"); };
    view->OnUserSelectObject = [this](TVavodIvVect&, int32_t) { Log("UserSelectObject"); };
    view->OnUserDeselectObject = [this](TVavodIvVect&, int32_t) { Log("UserDeselectObject"); };
    view->OnNewObject = [this](TVavodIvVect&, int32_t) { Log("NewObject"); };
    view->OnVectorialChanged = [this](TVavodIvVect&) { Log("VectorialChanged"); };
    view->OnObjectMoveResize = [this](TVavodIvVect&, int32_t, int32_t grip, int32_t&, int32_t&) {
      Log("MoveResize " + std::to_string(grip));
    };
    view->OnObjectClick = [this](TVavodIvVect&, int32_t) { Log("ObjectClick"); };
    view->OnObjectDblClick = [this](TVavodIvVect&, int32_t) { Log("ObjectDblClick"); };
  }

  void Log(const std::string& event) { events.push_back(event); }

  int32_t AddBox(TRect rect) {
    const int32_t h = view->AddObjectFromTemplate();
    view->SetObjKind(h, vokBox);
    view->SetObjRect(h, rect);
    view->SetObjBrushStyle(h, bsSolid);
    return h;
  }
  TRect Rect(int32_t hobj) const { return view->GetObjRect(hobj); }

  std::vector<std::string> events;
};

TEST_F(VectMouse, EachToolMakesItsKindByDragAndByClick) {
  struct Tool {
    TIEVObjectMouseMode mode;
    TIEVObjectKind kind;
  };
  const Tool tools[] = {{vmmLine, vokLine},     {vmmLineLabel, vokLineLabel}, {vmmRuler, vokRuler},
                        {vmmBox, vokBox},       {vmmEllipse, vokEllipse},     {vmmBitmap, vokBitmap},
                        {vmmText, vokText},     {vmmMemo, vokMemo}};
  const TRect size = view->GetObjRect(IEV_TEMPLATE);
  const int32_t w = size.Right - size.Left;
  const int32_t h = size.Bottom - size.Top;
  ASSERT_GT(w, 0);
  ASSERT_GT(h, 0);
  for (const Tool& tool : tools) {
    SCOPED_TRACE(tool.kind);
    view->ClearObjects();
    view->SetObjectMouseMode(tool.mode);
    view->SetObjRect(IEV_TEMPLATE, size);
    // A drag spans the press and release points, whatever their order; a drag of one pixel
    // makes an object as small.
    Drag(At(90, 70), At(30, 40));
    ASSERT_EQ(view->ObjectCount(), 1);
    const int32_t dragged = view->GetObjectHandle(0);
    EXPECT_EQ(view->GetObjKind(dragged), tool.kind);
    const TRect r = Rect(dragged);
    EXPECT_EQ(std::min(r.Left, r.Right), 30);
    EXPECT_EQ(std::max(r.Left, r.Right), 90);
    EXPECT_EQ(std::min(r.Top, r.Bottom), 40);
    EXPECT_EQ(std::max(r.Top, r.Bottom), 70);
    EXPECT_TRUE(view->IsSelected(dragged));
    EXPECT_EQ(view->SelectedCount(), 1);
    Drag(At(200, 200), At(201, 201));
    ASSERT_EQ(view->ObjectCount(), 2);
    const TRect tiny = Rect(view->GetObjectHandle(1));
    EXPECT_EQ(std::abs(tiny.Right - tiny.Left), 1);
    // A click: the template's size at the click, or centred on it.
    view->SetObjRect(IEV_TEMPLATE, size);
    Click(At(50, 60));
    ASSERT_EQ(view->ObjectCount(), 3);
    EXPECT_EQ(Rect(view->GetObjectHandle(2)), (TRect{50, 60, 50 + w, 60 + h}));
    view->SetObjRect(IEV_TEMPLATE, size);
    view->CreateCentered = true;
    Click(At(150, 160));
    view->CreateCentered = false;
    ASSERT_EQ(view->ObjectCount(), 4);
    EXPECT_EQ(Rect(view->GetObjectHandle(3)), (TRect{150 - w / 2, 160 - h / 2, 150 + w - w / 2, 160 + h - h / 2}));
    // With drag-only a click makes nothing; a drag still does.
    view->SetObjectMouseMode(tool.mode | vmmDragOnly);
    Click(At(50, 60));
    EXPECT_EQ(view->ObjectCount(), 4);
    Drag(At(10, 10), At(20, 20));
    EXPECT_EQ(view->ObjectCount(), 5);
    view->SetObjectMouseMode(0);
  }
}

TEST_F(VectMouse, CtrlAndAltConstrainTheDrag) {
  // Ctrl makes a box square along the larger difference: |dx| = 60 > |dy| = 20, d = -60.
  view->SetObjectMouseMode(vmmBox);
  Drag(At(100, 100), At(40, 120), Qt::ControlModifier);
  const TRect square = Rect(view->GetObjectHandle(0));
  EXPECT_EQ(square, (TRect{40, 40, 100, 100}));
  // Ctrl snaps a line to 45 degrees.
  view->SetObjectMouseMode(vmmLine);
  Drag(At(100, 100), At(160, 155), Qt::ControlModifier);
  const TRect line = Rect(view->GetObjectHandle(1));
  EXPECT_EQ(std::abs(line.Right - line.Left), std::abs(line.Bottom - line.Top));

  // Alt keeps the proportions while grip 7 (the middle of the right edge) is dragged: the
  // top stays, the bottom follows.
  view->ClearObjects();
  const int32_t box = AddBox({100, 100, 200, 150});
  view->SetObjectMouseMode(vmmSelect);
  view->SelectObject(box);
  int32_t grip = 0;
  ASSERT_EQ(view->FindGripAt(At(200, 125).x(), At(200, 125).y(), grip), 0);
  ASSERT_EQ(grip, 7);
  Drag(At(200, 125), At(220, 125), Qt::AltModifier);
  EXPECT_EQ(Rect(box), (TRect{100, 100, 220, 160}));
  // Without Alt only the edge moves; grip 3 moves the whole object.
  Drag(At(220, 130), At(230, 130));
  EXPECT_EQ(Rect(box), (TRect{100, 100, 230, 160}));
  Drag(At(150, 130), At(140, 110));
  EXPECT_EQ(Rect(box), (TRect{90, 80, 220, 140}));
  // A move back to the press point moves nothing.
  Press(At(150, 100));
  Move(At(150, 100));
  Release(At(150, 100));
  EXPECT_EQ(Rect(box), (TRect{90, 80, 220, 140}));
}

TEST_F(VectMouse, ClicksAndTheRubberBandSelect) {
  view->SetObjectMouseMode(vmmSelect);
  const int32_t a = AddBox({10, 10, 40, 40});
  const int32_t b = AddBox({60, 10, 90, 40});
  const int32_t c = AddBox({150, 150, 200, 200});
  view->SetObjBrushStyle(a, bsSolid);
  view->SetObjBrushStyle(b, bsSolid);
  view->SetObjBrushStyle(c, bsSolid);
  struct Step {
    const char* name;
    QPoint from, to;
    Qt::KeyboardModifiers keys;
    std::vector<int32_t> selected;
  };
  const Step steps[] = {
      {"click on a", At(20, 20), At(20, 20), {}, {a}},
      {"shift click on c adds it", At(160, 160), At(160, 160), Qt::ShiftModifier, {a, c}},
      {"shift click on a removes it", At(20, 20), At(20, 20), Qt::ShiftModifier, {c}},
      {"a band around a and b, only what lies wholly inside", At(5, 5), At(95, 45), {}, {a, b}},
      {"a band cutting b selects nothing", At(50, 5), At(70, 45), {}, {}},
      {"a click on b", At(70, 20), At(70, 20), {}, {b}},
      {"with shift a band adds c", At(140, 140), At(210, 210), Qt::ShiftModifier, {b, c}},
      {"a click on nothing drops the selection", At(250, 100), At(250, 100), {}, {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.from == step.to) {
      Click(step.from, step.keys);
    } else {
      Drag(step.from, step.to, step.keys);
    }
    std::vector<int32_t> selected;
    for (int32_t i = 0; i < view->SelectedCount(); ++i) selected.push_back(view->GetSelectedObject(i));
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, step.selected);
    EXPECT_EQ(Rect(a), (TRect{10, 10, 40, 40}));
    EXPECT_EQ(Rect(b), (TRect{60, 10, 90, 40}));
  }
}

TEST_F(VectMouse, PolylinesAndAnglesArePlacedPointByPoint) {
  view->SetObjectMouseMode(vmmPolyline);
  Click(At(10, 20));
  Click(At(60, 20));
  Move(At(100, 80), {}, false);
  EXPECT_EQ(view->ObjectCount(), 1);
  events.clear();
  DoubleClick(At(100, 80));
  ASSERT_EQ(view->ObjectCount(), 1);
  const int32_t polyline = view->GetObjectHandle(0);
  const TIEVObjectRecord& p = *view->GetObjRecord(polyline);
  EXPECT_EQ(p.Kind, vokPolyline);
  EXPECT_EQ(p.Points, (std::vector<TPoint>{{10, 20}, {60, 20}, {100, 80}}));
  EXPECT_EQ(Rect(polyline), (TRect{10, 20, 100, 80}));
  EXPECT_TRUE(view->IsSelected(polyline));
  EXPECT_EQ(std::count(events.begin(), events.end(), "NewObject"), 1);
  // The next click starts another one.
  Click(At(200, 200));
  EXPECT_EQ(view->ObjectCount(), 2);

  view->ClearObjects();
  view->SetObjectMouseMode(vmmAngle);
  events.clear();
  Click(At(100, 50));
  Click(At(50, 100));
  EXPECT_TRUE(std::find(events.begin(), events.end(), "NewObject") == events.end());
  Click(At(150, 100));
  ASSERT_EQ(view->ObjectCount(), 1);
  const int32_t angle = view->GetObjectHandle(0);
  const TIEVObjectRecord& r = *view->GetObjRecord(angle);
  EXPECT_EQ(r.Kind, vokAngle);
  EXPECT_EQ(r.AnglePoints[0], (TPoint{100, 50}));
  EXPECT_EQ(r.AnglePoints[1], (TPoint{50, 100}));
  EXPECT_EQ(r.AnglePoints[2], (TPoint{150, 100}));
  // Centred on the vertex, reaching (max x, max y) = (150, 100).
  EXPECT_EQ(Rect(angle), (TRect{-50, 100, 150, 100}));
  EXPECT_TRUE(view->IsSelected(angle));
  EXPECT_EQ(std::count(events.begin(), events.end(), "NewObject"), 1);
  // Grip 11 is the vertex: dragging it moves that point only.
  view->SetObjectMouseMode(vmmSelect);
  int32_t grip = 0;
  view->FindGripAt(At(50, 100).x(), At(50, 100).y(), grip);
  EXPECT_EQ(grip, 11);
  Drag(At(50, 100), At(60, 90));
  EXPECT_EQ(r.AnglePoints[1], (TPoint{60, 90}));
  EXPECT_EQ(r.AnglePoints[0], (TPoint{100, 50}));
}

TEST_F(VectMouse, ADragPastTheWindowsEdgeScrollsTheViewAlong) {
  // 400 %: the page is 1200 x 1000 window pixels in a window of about 420 x 340. A point 81
  // pixels past the right edge (61 past the bottom) scrolls the view by as much; the drag then
  // ends at the window's edge, 20 (15) page pixels further on than without the scroll.
  view->SetZoom(400);
  const int32_t lastX = view->GetClientWidth() - 1, lastY = view->GetClientHeight() - 1;
  const QPoint pastRight(lastX + 81, 100);
  // Page pixels from a window point to the window's edge once scrolled.
  const auto toRight = [&](int32_t x) { return (lastX - (x - 81)) / 4; };
  const auto toBottom = [&](int32_t y) { return (lastY - (y - 61)) / 4; };
  struct Case {
    const char* name;
    std::function<void()> gesture;
    std::function<void()> check;
  };
  const int32_t target = AddBox({20, 20, 40, 40});
  const Case cases[] = {
      {"a box made by a drag",
       [&] {
         view->SetObjectMouseMode(vmmBox);
         Drag(QPoint(100, 100), pastRight);
       },
       [&] {
         ASSERT_EQ(view->ObjectCount(), 2);
         EXPECT_EQ(Rect(view->GetObjectHandle(1)), (TRect{25, 25, 25 + toRight(100), 25}));
       }},
      {"an object moved by its middle",
       [&] {
         view->SetObjectMouseMode(vmmSelect);
         Click(QPoint(120, 120));
         Drag(QPoint(120, 120), QPoint(pastRight.x(), 120));
       },
       [&] { EXPECT_EQ(Rect(target), (TRect{20 + toRight(120), 20, 40 + toRight(120), 40})); }},
      {"an object sized by its corner below",
       [&] {
         view->SetObjectMouseMode(vmmSelect);
         Click(QPoint(120, 120));
         Drag(QPoint(160, 160), QPoint(160, lastY + 61));
       },
       [&] { EXPECT_EQ(Rect(target), (TRect{20, 20, 40, 40 + toBottom(160)})); }},
      {"objects selected by the band",
       [&] {
         AddBox({110, 10, 120, 20});  // off the window to the right
         view->SetObjectMouseMode(vmmSelect);
         Drag(QPoint(20, 20), QPoint(pastRight.x(), 300));
       },
       [&] { EXPECT_EQ(view->SelectedCount(), 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view->ClearObjects();
    ASSERT_EQ(AddBox({20, 20, 40, 40}), target);
    view->SetViewXY(0, 0);
    c.gesture();
    EXPECT_TRUE(view->GetViewX() == 81 || view->GetViewY() == 61) << view->GetViewX() << "," << view->GetViewY();
    c.check();
  }
}

TEST_F(VectMouse, ARulerAndAnAngleBeingMadeShowAsTheObjectTheyBecome) {
  view->AllowFastDrawing = false;
  view->SetObjPenColor(IEV_TEMPLATE, clBlue);
  view->SetObjPenWidth(IEV_TEMPLATE, 2);
  // What the window shows once the gesture has made its object and nothing is selected.
  const auto made = [&] {
    view->UnselectAllObjects();
    const QImage shown = view->Render().copy();
    view->ClearObjects();
    return shown;
  };
  const QImage blank = view->Render().copy();

  view->SetObjectMouseMode(vmmRuler);
  Press(At(40, 50));
  Move(At(120, 80));
  Move(At(200, 120));
  const QImage dragging = view->Render().copy();
  Release(At(200, 120));
  ASSERT_EQ(view->ObjectCount(), 1);
  EXPECT_NE(dragging, blank);
  EXPECT_EQ(dragging, made());

  // The angle follows the mouse once two points are placed; Ctrl keeps its arm horizontal.
  view->SetObjectMouseMode(vmmAngle);
  Click(At(100, 50));
  Click(At(50, 100));
  Move(At(150, 100), {}, false);
  const QImage hovering = view->Render().copy();
  Move(At(150, 95), Qt::ControlModifier, false);
  const QImage snapped = view->Render().copy();
  Click(At(150, 100));
  ASSERT_EQ(view->ObjectCount(), 1);
  const QImage angle = made();
  EXPECT_EQ(hovering, angle);
  EXPECT_EQ(snapped, angle);
}

// A page turned while an angle is half made turns the points placed; the points not placed stay
// so, and the next click completes the angle on the turned page.
TEST_F(VectMouse, AHalfMadeAngleTurnsOnlyItsPlacedPoints) {
  const TPoint notSet{IEV_POINT_NOT_SET, IEV_POINT_NOT_SET};
  struct Case {
    const char* name;
    double turn;
    TPoint first, vertex;  // the two placed points after the turn of (100, 50) and (50, 100)
  };
  // The page is 300 x 250; a free turn goes about its centre (150, 125).
  const Case cases[] = {{"half turn", 180, {199, 199}, {249, 149}},
                        {"three quarters", 270, {199, 100}, {149, 50}},
                        {"free turn", 30, {69, 85}, {51, 153}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view->ClearObjects();
    view->SetObjectMouseMode(vmmSelect);
    view->SetObjectMouseMode(vmmAngle);
    Click(At(100, 50));
    Click(At(50, 100));
    ASSERT_EQ(view->ObjectCount(), 1);
    const int32_t angle = view->GetObjectHandle(0);
    view->RotateObjects(1, c.turn);
    const TIEVObjectRecord& r = *view->GetObjRecord(angle);
    EXPECT_EQ(r.AnglePoints[0], c.first);
    EXPECT_EQ(r.AnglePoints[1], c.vertex);
    EXPECT_EQ(r.AnglePoints[2], notSet);
    Click(At(120, 120));
    ASSERT_EQ(view->ObjectCount(), 1);
    EXPECT_EQ(r.AnglePoints[2], (TPoint{120, 120}));
    const TRect box = Rect(angle);
    for (const int32_t v : {box.Left, box.Right, box.Top, box.Bottom}) EXPECT_LT(std::abs(v), 1000);
  }
}

TEST_F(VectMouse, PointsOfTheSelectedPolylineAreMovedDeletedAndInserted) {
  const int32_t polyline = view->AddObjectFromTemplate();
  view->SetObjKind(polyline, vokPolyline);
  // Stored at half size: the points are edited where they are drawn.
  const TPoint stored[] = {{5, 10}, {30, 10}, {50, 40}};
  view->SetObjPolylinePoints(polyline, stored);
  view->SetObjRect(polyline, {10, 20, 100, 80});
  view->SelectObject(polyline);
  view->SetObjectMouseMode(vmmEditPolyline);
  const auto points = [&] { return view->GetObjRecord(polyline)->Points; };
  Drag(At(60, 20), At(60, 41));
  EXPECT_EQ(points(), (std::vector<TPoint>{{10, 20}, {60, 41}, {100, 80}}));
  EXPECT_EQ(Rect(polyline), (TRect{10, 20, 100, 80}));
  // A click on a segment puts a point there.
  Click(At(35, 30));
  EXPECT_EQ(points(), (std::vector<TPoint>{{10, 20}, {35, 30}, {60, 41}, {100, 80}}));
  // Ctrl and a click on a point deletes it, but two points always stay.
  Click(At(100, 80), Qt::ControlModifier);
  EXPECT_EQ(points(), (std::vector<TPoint>{{10, 20}, {35, 30}, {60, 41}}));
  EXPECT_EQ(Rect(polyline), (TRect{10, 20, 60, 41}));
  Click(At(35, 30), Qt::ControlModifier);
  Click(At(10, 20), Qt::ControlModifier);
  EXPECT_EQ(points(), (std::vector<TPoint>{{10, 20}, {60, 41}}));
}

TEST_F(VectMouse, DragLengthMeasuresWithTheUnitAndMakesNoObject) {
  // Millimetres at 254 dots per inch: a pixel is 0.1 mm. The length is the distance between
  // the two points, as a ruler over them gives it.
  view->SetDpiX(254);
  view->SetDpiY(254);
  view->SetMUnit(TIEUnits::ieuMILLIMETERS);
  view->SetObjectMouseMode(vmmDragLength);
  double ended = 0;
  view->OnDragLenEnd = [&](TVavodIvVect&, double value) { ended = value; };
  std::vector<std::string> hints;
  view->OnMeasureHint = [&](TVavodIvVect&, std::string& text, double) { hints.push_back(text); };
  Drag(At(50, 50), At(150, 80));
  EXPECT_NEAR(ended, std::hypot(10.0, 3.0), 1e-9);
  ASSERT_FALSE(hints.empty());
  EXPECT_EQ(hints.back(), "10.44 mm");
  EXPECT_EQ(view->ObjectCount(), 0);
}

TEST_F(VectMouse, AGestureThatChangesNothingLeavesTheUndoListAlone) {
  const int32_t box = AddBox({100, 100, 200, 150});
  view->SetObjBrushStyle(box, bsSolid);
  view->ObjAutoUndo = true;
  view->ObjUndoLimit = 10;
  view->SetObjectMouseMode(vmmSelect);
  Click(At(250, 220));  // on nothing
  Click(At(150, 120));  // selects: objects unchanged
  EXPECT_EQ(view->GetObjUndoCount(), 0);
  Drag(At(150, 120), At(160, 130));
  EXPECT_EQ(view->GetObjUndoCount(), 1);
  view->UndoObjects();
  EXPECT_EQ(Rect(view->GetObjectHandle(0)), (TRect{100, 100, 200, 150}));
  // A new object is a change.
  view->SetObjectMouseMode(vmmEllipse);
  Click(At(20, 20));
  EXPECT_EQ(view->GetObjUndoCount(), 2);
}

TEST_F(VectMouse, EventsComeInTheirOrder) {
  view->SetObjectMouseMode(vmmBox);
  Drag(At(20, 20), At(60, 50));
  EXPECT_EQ(events, (std::vector<std::string>{"MouseDown", "MouseUp", "VectorialChanged", "SelectObject",
                                              "NewObject", "SelectObject", "VectorialChanged"}));
  const int32_t box = view->GetObjectHandle(0);
  view->SetObjBrushStyle(box, bsSolid);
  const int32_t other = AddBox({100, 100, 150, 150});
  view->SetObjBrushStyle(other, bsSolid);
  view->SetObjectMouseMode(vmmSelect);
  events.clear();
  Click(At(120, 120));
  EXPECT_EQ(events, (std::vector<std::string>{"MouseDown", "UserDeselectObject", "SelectObject", "SelectObject",
                                              "UserSelectObject", "MouseUp", "ObjectClick"}));
  events.clear();
  Drag(At(120, 120), At(130, 125));
  EXPECT_EQ(events, (std::vector<std::string>{"MouseDown", "VectorialChanged", "MoveResize 3",
                                              "MoveResize 3", "MouseUp", "MoveResize 3",
                                              "VectorialChanged", "ObjectClick"}));
  // A double click on a text object fires its double click and makes it the only selection.
  const int32_t text = view->AddObjectFromTemplate();
  view->SetObjKind(text, vokText);
  view->SetObjRect(text, {200, 20, 280, 60});
  view->SelectObject(box);
  events.clear();
  DoubleClick(At(240, 40));
  EXPECT_EQ(view->SelectedCount(), 1);
  EXPECT_TRUE(view->IsSelected(text));
  EXPECT_NE(std::find(events.begin(), events.end(), "ObjectDblClick"), events.end());
}

// A host that keeps a copy of the objects whenever a drag step is announced holds them as they
// are drawn once the button is released: after a move and after a resize by each grip, in two
// moves. A click on a grip announces nothing.
TEST_F(VectMouse, AHostTakingTheObjectsAtEachAnnouncedStepHoldsThemAsDrawnAfterTheRelease) {
  TRect kept{};
  int32_t announced = 0;
  view->OnObjectMoveResize = [&](TVavodIvVect& sender, int32_t hobj, int32_t, int32_t&, int32_t&) {
    kept = sender.GetObjRect(hobj);
    ++announced;
  };
  const int32_t box = AddBox({100, 100, 200, 150});
  view->SetObjectMouseMode(vmmSelect);
  view->SelectObject(box);
  const struct {
    const char* name;
    TPoint grip;  // where it is taken, in page pixels
    QPoint step;  // each of the two moves, in window pixels
  } cases[] = {
      {"the middle", {150, 125}, {12, 6}},  {"top left", {100, 100}, {-6, -4}},
      {"bottom right", {200, 150}, {6, 4}}, {"top right", {200, 100}, {6, -4}},
      {"bottom left", {100, 150}, {-6, 4}}, {"left", {100, 125}, {-6, 0}},
      {"right", {200, 125}, {6, 0}},        {"top", {150, 100}, {0, -4}},
      {"bottom", {150, 150}, {0, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    view->SetObjRect(box, {100, 100, 200, 150});
    const QPoint from = At(c.grip.X, c.grip.Y);
    Press(from);
    Move(from + c.step);
    Move(from + c.step * 2);
    Release(from + c.step * 2);
    EXPECT_NE(Rect(box), (TRect{100, 100, 200, 150}));
    EXPECT_EQ(kept, Rect(box));
  }
  announced = 0;
  Click(At(200, 150));
  EXPECT_EQ(announced, 0);
}

TEST_F(VectMouse, UserObjectsHearTheMouseThatIsOnThem) {
  auto log = std::make_shared<std::vector<std::string>>();
  TIEVObjectRecord user = *view->GetObjRecord(IEV_TEMPLATE);
  user.Kind = vokUserObject;
  user.Left = 50;
  user.Top = 50;
  user.Right = 100;
  user.Bottom = 90;
  user.UserObject = TIEVUserObjectPtr(std::make_unique<MouseLog>(log));
  view->AddObjectCopy(user);
  // A box beside it: the mouse on the box is on no user object.
  AddBox({150, 50, 200, 90});
  view->SetObjectMouseMode(vmmSelect);
  const auto at = [&](int32_t x, int32_t y) {
    return std::to_string(At(x, y).x()) + "," + std::to_string(At(x, y).y());
  };
  Move(At(250, 200), {}, false);
  Move(At(60, 60), {}, false);
  Move(At(70, 65), {}, false);
  Move(At(160, 60), {}, false);
  Press(At(60, 60));
  Release(At(60, 60));
  Click(At(170, 70));
  EXPECT_EQ(*log, (std::vector<std::string>{"enter", "move " + at(60, 60), "move " + at(70, 65), "leave",
                                            "down " + at(60, 60), "up " + at(60, 60)}));
}

TEST_F(VectMouse, TheHostsTagAndKeepProportionsSetting) {
  // While the view's Tag is 1 a mouse up makes nothing.
  view->SetObjectMouseMode(vmmBox);
  view->Tag = 1;
  Drag(At(20, 20), At(60, 50));
  EXPECT_EQ(view->ObjectCount(), 0);
  view->Tag = 0;
  Drag(At(20, 20), At(60, 50));
  EXPECT_EQ(view->ObjectCount(), 1);

  // Keep-proportions acts as Alt does: on grips and on new pictures.
  view->ClearObjects();
  view->KeepProportions = true;
  const int32_t box = AddBox({100, 100, 200, 150});
  view->SetObjectMouseMode(vmmSelect);
  view->SelectObject(box);
  Drag(At(200, 125), At(220, 125));
  EXPECT_EQ(Rect(box), (TRect{100, 100, 220, 160}));
  TIEBitmap picture(40, 20, ie24RGB);
  picture.Fill(double{clRed});
  view->SetObjBitmap(IEV_TEMPLATE, &picture);
  view->SetObjectMouseMode(vmmBitmap);
  Drag(At(10, 10), At(90, 70));
  EXPECT_EQ(Rect(view->GetObjectHandle(1)), (TRect{10, 10, 90, 50}));
  view->KeepProportions = false;
  Drag(At(10, 100), At(90, 160));
  EXPECT_EQ(Rect(view->GetObjectHandle(2)), (TRect{10, 100, 90, 160}));
}

TEST_F(VectMouse, TheCursorShowsWhatAPressWouldTake) {
  const int32_t box = AddBox({100, 100, 200, 150});
  view->SetObjectMouseMode(vmmSelect);
  view->SelectObject(box);
  const auto shapeAt = [&](QPoint at, Qt::KeyboardModifiers keys = {}) {
    Move(at, keys, false);
    return view->viewport()->cursor().shape();
  };
  struct Hover {
    const char* name;
    QPoint at;
    Qt::CursorShape shape;
  };
  const Hover grips[] = {
      {"top left", At(100, 100), Qt::SizeFDiagCursor},  {"bottom right", At(200, 150), Qt::SizeFDiagCursor},
      {"top right", At(200, 100), Qt::SizeBDiagCursor}, {"bottom left", At(100, 150), Qt::SizeBDiagCursor},
      {"left", At(100, 125), Qt::SizeHorCursor},        {"right", At(200, 125), Qt::SizeHorCursor},
      {"top", At(150, 100), Qt::SizeVerCursor},         {"bottom", At(150, 150), Qt::SizeVerCursor},
      {"inside", At(130, 120), Qt::SizeAllCursor},      {"nothing", At(250, 220), Qt::ArrowCursor},
  };
  for (const Hover& hover : grips) {
    SCOPED_TRACE(hover.name);
    EXPECT_EQ(shapeAt(hover.at), hover.shape);
  }
  // The points of an angle are sized like corners.
  TIEVObjectRecord angle = *view->GetObjRecord(IEV_TEMPLATE);
  angle.Kind = vokAngle;
  angle.AnglePoints = {TPoint{20, 200}, TPoint{60, 180}, TPoint{90, 220}};
  const int32_t a = view->AddObjectCopy(angle);
  view->UnselectAllObjects();
  view->SelectObject(a);
  EXPECT_EQ(shapeAt(At(60, 180)), Qt::SizeBDiagCursor);

  // Points and segments of the selected polyline, found where they are drawn; hovering
  // changes nothing of the polyline.
  const int32_t polyline = view->AddObjectFromTemplate();
  view->SetObjKind(polyline, vokPolyline);
  const TPoint stored[] = {{5, 10}, {30, 10}, {50, 40}};
  view->SetObjPolylinePoints(polyline, stored);
  view->SetObjRect(polyline, {10, 20, 100, 80});
  view->UnselectAllObjects();
  view->SelectObject(polyline);
  view->SetObjectMouseMode(vmmEditPolyline);
  const std::vector<TPoint> before = view->GetObjRecord(polyline)->Points;
  EXPECT_EQ(shapeAt(At(60, 20)), Qt::SizeAllCursor);
  EXPECT_EQ(shapeAt(At(60, 20), Qt::ControlModifier), Qt::PointingHandCursor);
  EXPECT_EQ(shapeAt(At(35, 20)), Qt::CrossCursor);
  EXPECT_EQ(shapeAt(At(35, 60)), Qt::ArrowCursor);
  EXPECT_EQ(view->GetObjRecord(polyline)->Points, before);
}

TEST_F(VectMouse, TheLengthOfThePolygonSelectionIsShownAsItIsDrawn) {
  view->SetObjectMouseMode(vmmMeasureLength);
  view->SetMouseInteract(miSelectPolygon);
  std::vector<std::string> hints;
  view->OnMeasureHint = [&](TVavodIvVect&, std::string& text, double) { hints.push_back(text); };
  Click(At(100, 100));
  Click(At(200, 100));
  // While it is drawn the segment to the mouse counts, and every move shows the new length.
  Move(At(200, 150), {}, false);
  ASSERT_FALSE(hints.empty());
  EXPECT_EQ(hints.back(), "150.00 pixels");
  Move(At(200, 160), {}, false);
  EXPECT_EQ(hints.back(), "160.00 pixels");
  view->MeasureToMouse = false;
  Move(At(200, 150), {}, false);
  EXPECT_EQ(hints.back(), "100.00 pixels");
  view->MeasureToMouse = true;
  // Finished by a double click at (200, 150): closed, 100 + 50 + sqrt(100^2 + 50^2).
  DoubleClick(At(200, 150));
  EXPECT_EQ(view->GetMeasureHintText(), "261.80 pixels");
  EXPECT_NEAR(view->PolylineLength(0, 0), 150 + std::hypot(100.0, 50.0), 1e-9);
  // In millimetres at 254 dots per inch a pixel is 0.1 mm.
  view->SetDpiX(254);
  view->SetDpiY(254);
  view->SetMUnit(TIEUnits::ieuMILLIMETERS);
  EXPECT_NEAR(view->PolylineLength(0, 0), (150 + std::hypot(100.0, 50.0)) / 10, 1e-9);

  // The area of the selection, too, is shown again at every move.
  view->SetObjectMouseMode(vmmMeasureArea);
  view->SetMUnit(TIEUnits::ieuPIXELS);
  view->Select(10, 10, 29, 19);
  hints.clear();
  Move(At(250, 200), {}, false);
  Move(At(240, 200), {}, false);
  ASSERT_EQ(hints.size(), 2u);
  EXPECT_EQ(hints.back(), "200.00 pixels\u00B2");
}

}  // namespace
