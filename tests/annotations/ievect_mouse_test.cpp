// Tests of the annotation view's mouse gestures, off-screen, with Qt mouse events sent to the
// view: objects made by drag and by click, the Ctrl and Alt constraints, grips, rubber-band
// selection, polylines, angles, the undo snapshot of a gesture and the order of the events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "annotations/ievect.h"
#include "core/iebitmap.h"
#include "tests/annotations/page_view_fixture.h"

namespace {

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
  EXPECT_EQ(events, (std::vector<std::string>{"MouseDown", "VectorialChanged", "MoveResize 3", "MoveResize 3",
                                              "MouseUp", "VectorialChanged", "ObjectClick"}));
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

}  // namespace
