// Mouse gestures of the annotation view: objects of the current tool made by a drag or a click,
// polylines and angles made point by point, selection by click and by rubber band, moving and
// resizing through grips, distance measuring, and the events each step fires in order.
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

#include "annotations/ievect.h"
#include "core/iebitmap.h"
#include "core/iegeometry.h"
#include "platform/iecanvas.h"
#include "platform/tbitmap.h"
#include "platform/tcanvas.h"
#include "processing/vavodivproc.h"
#include "views/viewinput.h"

namespace {

// The kinds the creation tools make, in the order the tool bits are checked.
struct TCreationTool {
  // The bit is tested with an AND against the whole mode, so with several tools switched on the
  // earliest entry wins: vmmLine together with vmmBox makes a line.
  TIEVObjectMouseMode bit;
  TIEVObjectKind kind;
};
// Polylines and angles are absent because they take several presses and have their own branches in
// MouseDown. The entry for vmmDragLength only borrows the line's band: CreateAtMouseUp reports the
// length and returns before an object is added.
constexpr std::array<TCreationTool, 10> kCreationTools = {{{vmmLine, vokLine},
                                                            {vmmLineLabel, vokLineLabel},
                                                            {vmmRuler, vokRuler},
                                                            {vmmBox, vokBox},
                                                            {vmmEllipse, vokEllipse},
                                                            {vmmBitmap, vokBitmap},
                                                            {vmmText, vokText},
                                                            {vmmMemo, vokMemo},
                                                            {vmmDragLength, vokLine},
                                                            {vmmUserObject, vokUserObject}}};

// Where a polyline or angle begins: a rectangle that the first point replaces.
constexpr TRect kEmptyExtent{1000000, 1000000, -1000000, -1000000};

// Kinds whose rectangle is two ends, kept as given.
bool KeepsEnds(TIEVObjectKind kind) { return kind == vokLine || kind == vokRuler || kind == vokLineLabel; }

// Half the side of the square around a polyline point that picks it, and how near a segment
// must pass, in window pixels.
constexpr int32_t kPointPick = 3;
constexpr double kSegmentPick = 1.5;

// A polyline whose points are its bitmap coordinates: the rectangle is their extent.
void FitPolylineRect(TIEVObjectRecord& r) {
  // Without a point there is nothing to start the extent from, so the rectangle stays as it was.
  if (r.Points.empty()) return;
  TRect extent{r.Points[0].X, r.Points[0].Y, r.Points[0].X, r.Points[0].Y};
  for (const TPoint& p : r.Points) IEExtendBoundingRect(extent, p.X, p.Y);
  r.Left = extent.Left;
  r.Top = extent.Top;
  r.Right = extent.Right;
  r.Bottom = extent.Bottom;
  // The points' own extent and the rectangle must be stored together: the points are placed in the
  // rectangle relative to an extent, and here the two are made equal.
  r.PointsOrigin = extent;
}

// Shapes of the view's cursors by their numbers: the grips' sizing arrows, the move cross over
// an object or a polyline point, a cross where a click puts a point on a segment, and the hand
// over a point that Ctrl and a click delete.
Qt::CursorShape CursorShapeOf(int32_t id) {
  switch (id) {
    case 1786:
      return Qt::SizeFDiagCursor;
    case 1787:
      return Qt::SizeVerCursor;
    case 1788:
      return Qt::SizeBDiagCursor;
    case 1789:
      return Qt::SizeHorCursor;
    case 1790:
      return Qt::SizeAllCursor;
    case 1791:
      return Qt::CrossCursor;
    case 1792:
      return Qt::PointingHandCursor;
    // Number 0, for no grip and no polyline part under the mouse, ends here as well.
    default:
      return Qt::ArrowCursor;
  }
}

// The cursor number shown over each grip code (0 none).
constexpr std::array<int32_t, 13> kGripCursorIds = {0,    1786, 1786, 1790, 1788, 1788, 1789,
                                                    1789, 1787, 1787, 1788, 1788, 1788};

// A polygon of the page view's selection ends at a point of this x.
constexpr int32_t kPolygonSeparator = 0xFFFFF;

// The point moved by (dx, dy) unless it is not placed.
void MovePoint(TPoint& p, int32_t dx, int32_t dy) {
  // Only X is tested. Shifting the marker value would make an unplaced angle point look like a
  // placed one.
  if (p.X == IEV_POINT_NOT_SET) return;
  p.X += dx;
  p.Y += dy;
}

}  // namespace

// Both edges are included: with an image shown from 10 to 109, an x of 150 becomes 109. When no
// image is shown the rectangle is inverted and the point goes back unchanged, because std::clamp
// must not be given a lower bound above the upper one.
TPoint TVavodIvVect::ClampToImage(int32_t x, int32_t y) const {
  const TRect shown = DisplayedImageRect();
  if (shown.Right < shown.Left || shown.Bottom < shown.Top) return {x, y};
  return {std::clamp(x, shown.Left, shown.Right), std::clamp(y, shown.Top, shown.Bottom)};
}

// Only the state of the gesture is forgotten. A polyline or angle under way is already in the
// object list, and nothing here takes it out.
void TVavodIvVect::EndEditing() {
  EndTextEditing();
  creating_ = vokNone;
  grip_ = 0;
  polyline_ = -1;
  angle_ = -1;
}

// Qt sends this event in place of the second press, so the press is passed on to MouseDown with
// ssDouble added. OnDblClick fires after that, when the press has already had its effect on the
// objects.
void TVavodIvVect::mouseDoubleClickEvent(QMouseEvent* event) {
  if (GetMouseInteract() != 0) {
    TVavodIvView::mouseDoubleClickEvent(event);
    return;
  }
  const QPoint p = event->position().toPoint();
  MouseDown(IEMouseButtonOf(event->button()), IEShiftStateOf(event->modifiers(), event->buttons()) | ssDouble, p.x(),
            p.y());
  if (OnDblClick) OnDblClick(*this);
  event->accept();
}

// ---------------------------------------------------------------------------------------------
// Mouse down

void TVavodIvVect::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  // Read before the base handler runs, so that a different count afterwards shows that a snapshot
  // was taken in between.
  const uint64_t snapshotsBefore = snapshotsTaken_;
  TVavodIvView::MouseDown(button, shift, x, y);
  const bool hostSnapshot = snapshotsTaken_ != snapshotsBefore;
  const bool dbl = (shift & ssDouble) != 0;
  const TPoint p = ClampToImage(x, y);
  snapshotTaken_ = false;
  if (button != mbLeft || GetMouseInteract() != 0) return;
  leftDown_ = true;
  doubleClick_ = dbl;
  // MouseMove drops the one move that follows a double click, so that move cannot act as a drag.
  swallowMove_ = dbl;
  pressOnSelected_ = false;
  // The press is kept as reported, in window pixels, while p is limited to the image. The later
  // band and drag distances are measured from here.
  press_ = {x, y};
  EndTextEditing();
  gestureChanged_ = false;
  // The host's handler of the press (the base handler's event) may have changed the objects
  // already, after a snapshot of its own (a stamp placed, a note made at the click): that
  // snapshot is the gesture's undo step. A second one, of the objects as the host left them,
  // would be a step that changes nothing, left behind whenever the release is not seen (a quick
  // click's release comes while the host is still busy with the press).
  if (!hostSnapshot) {
    SaveAutoUndo();
    // DropUnusedSnapshot acts only when this is true. If the host took the snapshot, the flag
    // keeps the false set above and the host's undo step is left alone.
    snapshotTaken_ = GetLastAutoUndo();
  }
  const TIEVObjectMouseMode mode = objectMouseMode_;
  TIEVObjectRecord& t = *MutableRecord(IEV_TEMPLATE);
  const auto tool = std::find_if(kCreationTools.begin(), kCreationTools.end(),
                                 [&](const TCreationTool& c) { return (mode & c.bit) != 0; });
  if (tool != kCreationTools.end()) {
    // A press with one of these tools only notes the kind. The object itself is added by
    // CreateAtMouseUp on release, when its size is known.
    creating_ = tool->kind;
  } else if ((mode & vmmAngle) != 0 && !dbl) {
    // An angle takes three presses. The first adds the object with one point placed, the second
    // sets the vertex, and the third completes it. Between presses angle_ holds the object's
    // index, which also makes EndGesture leave the gesture open on release.
    const TPoint q{XScr2Bmp(p.X), YScr2Bmp(p.Y)};
    if (angle_ < 0) {
      creating_ = vokAngle;
      t.AnglePoints = {q, TPoint{IEV_POINT_NOT_SET, IEV_POINT_NOT_SET}, TPoint{IEV_POINT_NOT_SET, IEV_POINT_NOT_SET}};
      t.Left = kEmptyExtent.Left;
      t.Top = kEmptyExtent.Top;
      t.Right = kEmptyExtent.Right;
      t.Bottom = kEmptyExtent.Bottom;
      t.Kind = vokAngle;
      angle_ = AddObjectFromTemplate();
      UnselectAllObjects();
    } else {
      TIEVObjectRecord& r = *MutableRecord(angle_);
      // After the first press point 1 is still unset, so the second press fills index 1. The third
      // press finds it set and fills index 2.
      const size_t next = r.AnglePoints[1].X == IEV_POINT_NOT_SET ? 1 : 2;
      TPoint placed = q;
      if ((shift & ssCtrl) != 0) {
        IESnapTo45Degrees(r.AnglePoints[next - 1].X, r.AnglePoints[next - 1].Y, placed.X, placed.Y);
        // The band (and the hover's snapping) goes on from the point as placed.
        press_ = {XBmp2Scr(placed.X), YBmp2Scr(placed.Y)};
      }
      r.AnglePoints[next] = placed;
      if (next == 2) {
        const TRect box = AngleBoundingRect(r);
        // The template takes the same rectangle as the object. CreateAtMouseUp reads the
        // template's size when an object is made by a click.
        r.Left = t.Left = box.Left;
        r.Top = t.Top = box.Top;
        r.Right = t.Right = box.Right;
        r.Bottom = t.Bottom = box.Bottom;
        // The index is set aside and the gesture state cleared before the change and new-object
        // notifications, so code that runs from them finds no angle under way.
        const int32_t made = angle_;
        angle_ = -1;
        creating_ = vokNone;
        gestureChanged_ = true;
        SelectObject(made);
        DoVectorialChanged();
        DoNewObject(made);
      }
    }
    Update();
  } else if ((mode & vmmPolyline) != 0) {
    // With PointsOutsideImage the raw position is used, so a point may lie beyond the image's
    // edge. Otherwise it is limited to the image.
    const TPoint q = PointsOutsideImage ? TPoint{x, y} : p;
    if (polyline_ >= 0) {
      TPoint placed = q;
      // Snapping is done in window pixels around the last placed point, which is why polylineLast_
      // is kept in window coordinates and not read back from the record.
      if ((shift & ssCtrl) != 0) IESnapTo45Degrees(polylineLast_.X, polylineLast_.Y, placed.X, placed.Y);
      AddPolylinePoint(polyline_, XScr2Bmp(placed.X), YScr2Bmp(placed.Y));
      polylineLast_ = placed;
      gestureChanged_ = true;
      // The point of the double click is added first and the polyline finished after it.
      // PolylineEndMode 2 finishes on release instead, in EndGesture.
      if (dbl && PolylineEndMode == 0) FinishPolyline();
    } else {
      creating_ = vokPolyline;
      t.Kind = vokPolyline;
      t.Points.clear();
      t.Left = kEmptyExtent.Left;
      t.Top = kEmptyExtent.Top;
      t.Right = kEmptyExtent.Right;
      t.Bottom = kEmptyExtent.Bottom;
      gestureChanged_ = true;
      // The object is added with no points and gets its first one from the next call. The
      // template's point list was emptied above so that points left there do not come along.
      polyline_ = AddObjectFromTemplate();
      AddPolylinePoint(polyline_, XScr2Bmp(q.X), YScr2Bmp(q.Y));
      polylineLast_ = q;
      UnselectAllObjects();
    }
    Update();
  } else if ((mode & vmmEditPolyline) != 0) {
    const TPoint q = PointsOutsideImage ? TPoint{x, y} : p;
    editPoint_ = editSegment_ = -1;
    // EditablePolyline is called for its effect too: it rewrites the stored points as bitmap
    // coordinates, which dragging, inserting and deleting rely on. PolylinePartAt then sets a
    // point or a segment, not both.
    if (EditablePolyline() != nullptr) PolylinePartAt(q.X, q.Y, editPoint_, editSegment_);
  } else if ((mode & vmmSelect) != 0) {
    if (!dbl) {
      FindGripAt(x, y, grip_);
      // A press on no grip, or on the body of an object when there is no centre grip, may change
      // the selection. The grip is therefore looked up again afterwards, which lets one press
      // select an object and start dragging it.
      if ((grip_ == 0 || (grip_ == 3 && !CenterGrip)) && SelectOnMouseDown) {
        SelectByClick(shift, x, y, true);
        FindGripAt(x, y, grip_);
      }
      for (int32_t i = 0; grip_ != 0 && i < SelectedCount(); ++i) {
        TIEVObjectRecord& r = *MutableRecord(GetSelectedObject(i));
        // ResizeObjectByGrip takes the proportions from this rectangle. It is stored for the whole
        // selection, since one grip resizes every selected object that allows it.
        r.DragStartRect = {r.Left, r.Top, r.Right, r.Bottom};
      }
    } else {
      double distance = 0;
      const int32_t hobj = FindNearestObject(XScr2Bmp(x), YScr2Bmp(y), true, distance);
      if (hobj >= 0) {
        DoObjectDblClick(hobj);
        const TIEVObjectKind kind = GetObjKind(hobj);
        // A distance of 0 is required, so a double click that is merely near a text object fires
        // the event above but does not open its text.
        if ((kind == vokText || kind == vokMemo) && distance == 0) {
          const bool wasSelected = IsSelected(hobj);
          // The deselect events go out while the selection is still complete, because the loop
          // reads it by position. The double-clicked object gets a select event only if it was not
          // selected before.
          for (int32_t i = 0; i < SelectedCount(); ++i) {
            if (GetSelectedObject(i) != hobj) DoUserDeselectObject(GetSelectedObject(i));
          }
          UnselectAllObjects();
          SelectObject(hobj);
          if (!wasSelected) DoUserSelectObject(hobj);
          EditObjectText(hobj);
        }
      }
    }
    const int32_t user = UserObjectAt(x, y);
    if (user >= 0) GetObjRecord(user)->UserObject->MouseDown(x, y, shift);
  }
  // For a press on the image the band end now equals press_, which is how the release recognises a
  // click. moved_ holds the distance already applied by a drag, in bitmap pixels.
  bandEnd_ = p;
  moved_ = {0, 0};
}

// Runs at the press and possibly again at the release. Without Shift the clicked object becomes
// the whole selection; with Shift it is added or, if already selected, removed. A click on nothing
// clears the selection unless Shift is held.
void TVavodIvVect::SelectByClick(TShiftState shift, int32_t x, int32_t y, bool atMouseDown) {
  double distance = 0;
  const int32_t hobj = FindNearestObject(XScr2Bmp(x), YScr2Bmp(y), true, distance);
  const bool add = (shift & ssShift) != 0;
  const auto deselectAll = [this](int32_t except) {
    for (int32_t i = 0; i < SelectedCount(); ++i) {
      if (GetSelectedObject(i) != except) DoUserDeselectObject(GetSelectedObject(i));
    }
    UnselectAllObjects();
  };
  if (hobj < 0) {
    if (!add) deselectAll(IEV_NO_OBJECT);
    return;
  }
  // The press on a selected object changes nothing yet, so a group can be dragged without being
  // reduced to one object. If the mouse does not move, EndGesture calls again with atMouseDown
  // false and the click takes effect then.
  if (IsSelected(hobj) && atMouseDown && SelectOnMouseDown) {
    pressOnSelected_ = true;
    return;
  }
  if (IsSelected(hobj) && add) {
    DoUserDeselectObject(hobj);
    UnselectObject(hobj);
  } else if (IsSelected(hobj)) {
    // With A and B selected, a plain click on A sends a deselect event for B only. A is unselected
    // and selected again without an event, as it was selected all along.
    deselectAll(hobj);
    SelectObject(hobj);
  } else {
    if (!add) deselectAll(IEV_NO_OBJECT);
    SelectObject(hobj);
    DoUserSelectObject(hobj);
  }
}

// The first selected object that is hit wins. The result is its position in the selection, to be
// used with GetSelectedObject, and not the object's index. The code in grip is 1 for left and top,
// 2 for right and bottom, 3 for the centre or body, 4 to 9 for the other corners and sides, and 10
// to 12 for an angle's points.
int32_t TVavodIvVect::FindGripAt(int32_t x, int32_t y, int32_t& grip) {
  grip = 0;
  const TRect shown = DisplayedImageRect();
  const auto on = [&](int32_t gx, int32_t gy) {
    // The square is half open: a GripSize of 4 around 100 takes in 96 to 103.
    return x >= gx - GripSize && x < gx + GripSize && y >= gy - GripSize && y < gy + GripSize;
  };
  for (int32_t i = 0; i < SelectedCount(); ++i) {
    const int32_t hobj = GetSelectedObject(i);
    const TIEVObjectRecord& r = *GetObjRecord(hobj);
    const int32_t x1 = XBmp2Scr(r.Left);
    const int32_t y1 = YBmp2Scr(r.Top);
    int32_t x2 = XBmp2Scr(r.Right);
    int32_t y2 = YBmp2Scr(r.Bottom);
    if (r.Kind == vokBitmap && GetZoomObjectsWidth() && (GetZoomX() != 100 || GetZoomY() != 100)) {
      // The far edge is taken as one window pixel before the next bitmap pixel begins, so the grip
      // sits at the outer side of the last zoomed pixel. If pixel n began at window position 2n, a
      // Right of 9 would give 19 and not 18.
      x2 = XBmp2Scr(r.Right + 1) - 1;
      y2 = YBmp2Scr(r.Bottom + 1) - 1;
    }
    // Objects wholly outside the displayed image are passed over. The min and max are needed
    // because a line may have its Left to the right of its Right.
    if (std::max(x1, x2) < shown.Left || std::min(x1, x2) > shown.Right || std::max(y1, y2) < shown.Top ||
        std::min(y1, y2) > shown.Bottom) {
      continue;
    }
    const int32_t bx = XScr2Bmp(x);
    const int32_t by = YScr2Bmp(y);
    int32_t code = 0;
    if (r.Kind == vokAngle) {
      // Only placed points are tried, and before the body, so a hit near a point moves that point
      // and not the whole angle.
      for (int32_t k = 0; k < AnglePointsSet(r) && code == 0; ++k) {
        const TPoint& p = r.AnglePoints[static_cast<size_t>(k)];
        if (on(XBmp2Scr(p.X), YBmp2Scr(p.Y))) code = 10 + k;
      }
      if (code == 0 && ObjectDistance(r, bx, by) < 1) code = 3;
    } else {
      const int32_t cx = (x1 + x2) / 2;
      const int32_t cy = (y1 + y2) / 2;
      if (on(x1, y1)) {
        code = 1;
      } else if (on(x2, y2)) {
        code = 2;
      } else if (CenterGrip ? on(cx, cy) : ObjectDistance(r, bx, by) < 1) {
        code = 3;
      }
      if (!KeepsEnds(r.Kind)) {
        const std::array<TPoint, 6> others{TPoint{x2, y1}, TPoint{x1, y2}, TPoint{x1, cy},
                                           TPoint{x2, cy}, TPoint{cx, y1}, TPoint{cx, y2}};
        // This runs even when a code was found above and replaces it. The middle of the right
        // side, for example, also lies close to the object and has code 3 when there is no centre
        // grip, but must end up as 7. The order of the array fixes codes 4 to 9, which
        // ResizeObjectByGrip depends on.
        for (size_t k = 0; k < others.size(); ++k) {
          if (on(others[k].X, others[k].Y)) {
            code = 4 + static_cast<int32_t>(k);
            break;
          }
        }
      }
      if (r.Kind == vokLineLabel && bx >= r.LabelBox.Left && bx <= r.LabelBox.Right && by >= r.LabelBox.Top &&
          by <= r.LabelBox.Bottom) {
        // The label counts as the second end of the line, so dragging the label moves Right and
        // Bottom.
        code = 2;
      }
    }
    // An object that cannot be resized turns a hit on any of its grips into a move.
    if (code != 0 && (r.Flags & ievfResizable) == 0) code = 3;
    if (code != 0) {
      grip = code;
      return i;
    }
  }
  return IEV_NO_OBJECT;
}

// ---------------------------------------------------------------------------------------------
// Mouse move

void TVavodIvVect::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  if (swallowMove_) {
    swallowMove_ = false;
    return;
  }
  TVavodIvView::MouseMove(shift, x, y);
  // A move reported at the press position does nothing here, so a press without real movement
  // remains a click.
  if (x == GetMouseDownX() && y == GetMouseDownY()) return;
  // A drag that sizes a new object (but a freehand line), moves or sizes objects or selects
  // them with the band goes on past the window's edge: the view scrolls to follow it.
  if (leftDown_ && ((creating_ != vokNone && creating_ != vokPolyline &&
                     (creating_ == vokAngle || (GetObjRecord(IEV_TEMPLATE)->Flags & ievfResizable) != 0)) ||
                    (creating_ == vokNone && grip_ != 0) ||
                    (creating_ == vokNone && editPoint_ < 0 && (objectMouseMode_ & vmmSelect) != 0 &&
                     RubberBandSelection))) {
    // Scrolling comes before the point is limited to the image, because ClampToImage works from
    // the image as displayed at that moment.
    DragScroll(x, y);
  }
  TPoint p = ClampToImage(x, y);
  const bool ctrl = (shift & ssCtrl) != 0;
  if (leftDown_) {
    const TIEVObjectRecord& t = *GetObjRecord(IEV_TEMPLATE);
    if (creating_ != vokNone && creating_ != vokPolyline && creating_ != vokAngle) {
      if ((t.Flags & ievfResizable) == 0) {
        // Objects that cannot be sized are made at the template's size where the mouse is let go.
        press_ = p;
      } else if (creating_ == vokLine || creating_ == vokLineLabel || creating_ == vokRuler) {
        if ((objectMouseMode_ & vmmDragLength) != 0) {
          // A length may be measured to a point beyond the image, so the raw position replaces the
          // limited one.
          p = {x, y};
          measureHintVisible_ = true;
        }
        if (ctrl) IESnapTo45Degrees(press_.X, press_.Y, p.X, p.Y);
      } else if ((creating_ == vokBox || creating_ == vokEllipse || creating_ == vokUserObject) && ctrl) {
        const int32_t dx = p.X - press_.X;
        const int32_t dy = p.Y - press_.Y;
        // The longer of the two moves is used for both axes, which gives a square. From (100, 100)
        // to (150, 120) the moves are 50 and 20, so the end becomes (150, 150).
        const int32_t d = std::abs(dx) > std::abs(dy) ? dx : dy;
        p = {press_.X + d, press_.Y + d};
      } else if (creating_ == vokBitmap) {
        TIEBitmap* picture = GetSharedBitmap(t.BitmapIndex);
        if (((shift & ssAlt) != 0 || KeepProportions || t.KeepAspect != 0) && picture != nullptr &&
            picture->GetWidth() > 0) {
          // The height follows the width dragged: a picture of 400 by 200 dragged 100 to the right
          // gets 50 down. The product is made in 64 bits so that it cannot overflow, and the width
          // check above prevents a division by zero.
          p.Y = press_.Y + static_cast<int32_t>(int64_t{p.X - press_.X} * picture->GetHeight() / picture->GetWidth());
        }
      }
      // For an object that cannot be sized press_ was just set to the same point, so
      // CreateAtMouseUp takes its click path and uses the template's size.
      bandEnd_ = p;
      Update();
    } else if (creating_ == vokPolyline && polyline_ >= 0) {
      // Drawn freehand while the button is held.
      const TPoint q = PointsOutsideImage ? TPoint{x, y} : p;
      AddPolylinePoint(polyline_, XScr2Bmp(q.X), YScr2Bmp(q.Y));
      polylineLast_ = q;
      gestureChanged_ = true;
      Update();
    } else if (creating_ == vokAngle) {
      bandEnd_ = p;
      Update();
    } else if (grip_ != 0) {
      DragGrip(shift, p);
    } else if (editPoint_ >= 0) {
      DragPolylinePoint(PointsOutsideImage ? TPoint{x, y} : p);
    } else if ((objectMouseMode_ & vmmSelect) != 0 && RubberBandSelection) {
      bandEnd_ = p;
      // Without Shift the selection is built anew on each move, so an object drops out when the
      // band shrinks away from it. With Shift the objects selected earlier stay.
      if ((shift & ssShift) == 0) UnselectAllObjects();
      SelectObjectsInRect(IEV_ALL_OBJECTS, XScr2Bmp(std::min(press_.X, p.X)), YScr2Bmp(std::min(press_.Y, p.Y)),
                          XScr2Bmp(std::max(press_.X, p.X)), YScr2Bmp(std::max(press_.Y, p.Y)));
      DoSelectObject();
      Update();
    }
  } else {
    if (polyline_ >= 0) {
      // With no button held the band runs from the last placed point to the mouse. Ctrl snaps it
      // around the same point that the next press will snap around.
      if (ctrl) IESnapTo45Degrees(polylineLast_.X, polylineLast_.Y, p.X, p.Y);
      bandEnd_ = p;
      Update();
    } else if (angle_ >= 0) {
      if (ctrl) IESnapTo45Degrees(press_.X, press_.Y, p.X, p.Y);
      bandEnd_ = p;
      Update();
    } else {
      double distance = 0;
      const int32_t hobj = FindObjectAt(x, y, distance);
      if (hobj >= 0) DoObjectOver(hobj);
    }
    // The cursor is chosen only while the left button is up, so a drag keeps the cursor it began
    // with.
    UpdateCursor(shift, x, y);
  }
  // Every move redraws the measure hint (the length or area changes with it) and tells user
  // objects about the mouse.
  DrawMeasureHint(x, y);
  TellUserObjects(shift, x, y);
}

void TVavodIvVect::UpdateCursor(TShiftState shift, int32_t x, int32_t y) {
  int32_t id = 0;
  if ((objectMouseMode_ & vmmEditPolyline) != 0) {
    int32_t point = -1;
    int32_t segment = -1;
    PolylinePartAt(x, y, point, segment);
    // A point outranks a segment. Ctrl changes the cursor over a point only, matching
    // EditPolylineAtMouseUp, where Ctrl deletes a point.
    id = point >= 0 ? ((shift & ssCtrl) != 0 ? 1792 : 1790) : segment >= 0 ? 1791 : 0;
  } else if ((objectMouseMode_ & vmmSelect) != 0) {
    int32_t grip = 0;
    FindGripAt(x, y, grip);
    // The clamp keeps the index within the 13 entries of the table.
    id = kGripCursorIds[static_cast<size_t>(std::clamp(grip, 0, 12))];
  } else {
    return;
  }
  viewport()->setCursor(CursorShapeOf(id));
}

// At most one of the two results is set: points are tried first and end the search. Both stay -1
// unless exactly one polyline with points is selected.
void TVavodIvVect::PolylinePartAt(int32_t x, int32_t y, int32_t& point, int32_t& segment) const {
  point = segment = -1;
  if (SelectedCount() != 1) return;
  const TIEVObjectRecord* r = GetObjRecord(GetSelectedObject(0));
  if (r == nullptr || r->Kind != vokPolyline || r->Points.empty()) return;
  // Points are found where they are drawn: stored points scaled into the rectangle.
  TRect extent{};
  double sx = 1;
  double sy = 1;
  PolylineScale(*r, extent, sx, sy);
  const auto window = [&](const TPoint& p) {
    // The point's offset from the extent is scaled and added to the rectangle's corner. With an
    // extent starting at 0, a scale of 2 and a Left of 50, a stored x of 10 is found at bitmap x
    // 70.
    return TPoint{XBmp2Scr(r->Left + static_cast<int32_t>(std::lround((p.X - extent.Left) * sx))),
                  YBmp2Scr(r->Top + static_cast<int32_t>(std::lround((p.Y - extent.Top) * sy)))};
  };
  const auto count = static_cast<int32_t>(r->Points.size());
  for (int32_t k = 0; k < count; ++k) {
    const TPoint w = window(r->Points[static_cast<size_t>(k)]);
    if (std::abs(w.X - x) <= kPointPick && std::abs(w.Y - y) <= kPointPick) {
      point = k;
      return;
    }
  }
  // A closed polyline has one segment more, from the last point back to the first. With 4 points
  // that is segment 3, and (3 + 1) % 4 gives point 0 as its end.
  const int32_t segments = r->PolylineClosed != 0 ? count : count - 1;
  for (int32_t k = 0; k < segments; ++k) {
    const TPoint a = window(r->Points[static_cast<size_t>(k)]);
    const TPoint b = window(r->Points[static_cast<size_t>((k + 1) % count)]);
    if (IEDistanceToSegment(x, y, a.X, a.Y, b.X, b.Y) < kSegmentPick) {
      segment = k;
      return;
    }
  }
}

// An index is returned only for a user object that has its UserObject set and contains the point.
// Callers rely on this and use the pointer without checking it.
int32_t TVavodIvVect::UserObjectAt(int32_t x, int32_t y) const {
  double distance = 0;
  const int32_t hobj = FindNearestObject(XScr2Bmp(x), YScr2Bmp(y), false, distance);
  if (hobj < 0 || distance != 0) return -1;
  const TIEVObjectRecord* r = GetObjRecord(hobj);
  return r != nullptr && r->Kind == vokUserObject && r->UserObject ? hobj : -1;
}

void TVavodIvVect::TellUserObjects(TShiftState shift, int32_t x, int32_t y) {
  const int32_t over = UserObjectAt(x, y);
  if (over != hoveredUser_) {
    // The remembered index is checked again, because the object list may have changed since the
    // last move and the index may now be out of range or belong to another kind.
    const TIEVObjectRecord* left = hoveredUser_ >= 0 ? GetObjRecord(hoveredUser_) : nullptr;
    if (left != nullptr && left->Kind == vokUserObject && left->UserObject) left->UserObject->MouseLeave();
    // The order is leave, enter, move: the old object is told first, and the new one learns of the
    // entry before its first move.
    hoveredUser_ = over;
    if (over >= 0) GetObjRecord(over)->UserObject->MouseEnter();
  }
  if (over >= 0) GetObjRecord(over)->UserObject->MouseMove(x, y, shift);
}

void TVavodIvVect::DragGrip(TShiftState shift, TPoint point) {
  // The change is announced before any record is touched.
  DoVectorialChangedOnce();
  gestureChanged_ = true;
  const TIEVObjectRecord& first = *GetObjRecord(GetSelectedObject(0));
  if ((shift & ssCtrl) != 0 && KeepsEnds(first.Kind) && (grip_ == 1 || grip_ == 2)) {
    // The dragged end snaps to 45 degrees around the other one.
    const TPoint fixed = grip_ == 1 ? TPoint{XBmp2Scr(first.Right), YBmp2Scr(first.Bottom)}
                                    : TPoint{XBmp2Scr(first.Left), YBmp2Scr(first.Top)};
    IESnapTo45Degrees(fixed.X, fixed.Y, point.X, point.Y);
  }
  // The whole distance from the press is converted to bitmap pixels and the part already applied
  // subtracted, so cut-off fractions do not add up. At 200% zoom a drag of 3 window pixels gives 1
  // and one of 4 gives 2, so the second step is 1.
  const auto total = [](int32_t delta, double zoom) { return static_cast<int32_t>(std::trunc(delta * 100.0 / zoom)); };
  const TPoint now{total(point.X - press_.X, GetZoomX()), total(point.Y - press_.Y, GetZoomY())};
  const TPoint step{now.X - moved_.X, now.Y - moved_.Y};
  moved_ = now;
  TRect extent = kEmptyExtent;
  for (int32_t i = 0; i < SelectedCount(); ++i) {
    const TIEVObjectRecord& r = *GetObjRecord(GetSelectedObject(i));
    IEExtendBoundingRect(extent, r.Left, r.Top);
    IEExtendBoundingRect(extent, r.Right, r.Bottom);
  }
  TIEBitmap* page = GetIEBitmap();
  // The test is made on the extent of the whole selection, so a step that would take one object
  // off the page holds back every selected object, and their spacing is kept.
  const bool staysInside = extent.Left + step.X >= 0 && extent.Top + step.Y >= 0 &&
                           extent.Right + step.X < page->GetWidth() && extent.Bottom + step.Y < page->GetHeight();
  for (int32_t i = 0; i < SelectedCount(); ++i) {
    const int32_t hobj = GetSelectedObject(i);
    const TIEVObjectRecord& r = *GetObjRecord(hobj);
    const bool keep = (shift & ssAlt) != 0 || KeepProportions || r.KeepAspect != 0;
    // Each object gets its own copy of the step, and the event goes out before the object is
    // changed.
    int32_t dx = step.X;
    int32_t dy = step.Y;
    DoObjectMoveResize(hobj, grip_, dx, dy);
    if ((r.Flags & ievfResizable) != 0 && grip_ >= 10) {
      // Grips 10 to 12 stand for angle points 0 to 2. Only the point moves, and the object's
      // rectangle is not updated here.
      MovePoint(MutableRecord(hobj)->AnglePoints[static_cast<size_t>(grip_ - 10)], dx, dy);
    } else if ((r.Flags & ievfResizable) != 0 && grip_ != 3) {
      ResizeObjectByGrip(hobj, grip_, keep, dx, dy);
    } else if ((r.Flags & ievfMovable) != 0 && grip_ == 3 && (MoveOutsideImage || staysInside)) {
      MoveObjectBy(hobj, dx, dy);
    }
  }
  Update();
}

void TVavodIvVect::ResizeObjectByGrip(int32_t hobj, int32_t grip, bool keepProportions, int32_t dx, int32_t dy) {
  TIEVObjectRecord* r = MutableRecord(hobj);
  if (r == nullptr) return;
  // Each edge lists the grips that move it. Grip 5, for example, moves Left and Bottom, and grip 8
  // moves Top alone. An edge may pass the opposite one during the drag; EndGesture puts them in
  // order on release.
  if (grip == 1 || grip == 5 || grip == 6) r->Left += dx;
  if (grip == 2 || grip == 4 || grip == 7) r->Right += dx;
  if (grip == 1 || grip == 4 || grip == 8) r->Top += dy;
  if (grip == 2 || grip == 5 || grip == 9) r->Bottom += dy;
  const TRect& start = r->DragStartRect;
  // The proportions come from the rectangle at the press and not from the current one, whose
  // rounding would build up from step to step. A zero width or height has no proportion and is
  // left out, which also avoids dividing by zero.
  const double w0 = start.Right - start.Left;
  const double h0 = start.Bottom - start.Top;
  if (!keepProportions || w0 == 0 || h0 == 0) return;
  // The top and bottom grips change the height, so the width follows it. For the other resizing
  // grips the width leads.
  if (grip == 8 || grip == 9) {
    const auto width = static_cast<int32_t>(std::lround((r->Bottom - r->Top) * w0 / h0));
    if (grip == 8) {
      r->Left = r->Right - width;
    } else {
      r->Right = r->Left + width;
    }
  } else if (grip >= 1 && grip <= 7 && grip != 3) {
    // For a start of 200 by 100, dragging the right side to a width of 240 gives 240 * 100 / 200 =
    // 120 as the height.
    const auto height = static_cast<int32_t>(std::lround((r->Right - r->Left) * h0 / w0));
    // The edge opposite the grip stays in place: Bottom for the two upper corners, Top for the
    // rest.
    if (grip == 1 || grip == 4) {
      r->Top = r->Bottom - height;
    } else {
      r->Bottom = r->Top + height;
    }
  }
}

void TVavodIvVect::MoveObjectBy(int32_t hobj, int32_t dx, int32_t dy) {
  TIEVObjectRecord* r = MutableRecord(hobj);
  if (r == nullptr) return;
  r->Left += dx;
  r->Right += dx;
  r->Top += dy;
  r->Bottom += dy;
  // Angle points are bitmap coordinates of their own and must move with the rectangle. Polyline
  // points need no change, as they are placed relative to Left and Top.
  for (TPoint& p : r->AnglePoints) MovePoint(p, dx, dy);
}

TIEVObjectRecord* TVavodIvVect::EditablePolyline() {
  if (SelectedCount() != 1) return nullptr;
  TIEVObjectRecord* r = MutableRecord(GetSelectedObject(0));
  if (r == nullptr || r->Kind != vokPolyline || r->Points.empty()) return nullptr;
  // Points are edited where they are drawn: stored points scaled into the rectangle become
  // bitmap points first.
  TRect extent{};
  double sx = 1;
  double sy = 1;
  // The extent and scales are worked out once, before the loop, because the loop overwrites the
  // points. FitPolylineRect must follow, so that the rectangle and PointsOrigin match the new
  // values.
  PolylineScale(*r, extent, sx, sy);
  for (TPoint& p : r->Points) {
    p = {r->Left + static_cast<int32_t>(std::lround((p.X - extent.Left) * sx)),
         r->Top + static_cast<int32_t>(std::lround((p.Y - extent.Top) * sy))};
  }
  FitPolylineRect(*r);
  return r;
}

void TVavodIvVect::DragPolylinePoint(TPoint point) {
  TIEVObjectRecord* r = MutableRecord(GetSelectedObject(0));
  // The caller has made sure that editPoint_ is not negative; only the upper bound is checked
  // here, in case the polyline has become shorter.
  if (r == nullptr || editPoint_ >= static_cast<int32_t>(r->Points.size())) return;
  DoVectorialChangedOnce();
  gestureChanged_ = true;
  const auto total = [](int32_t delta, double zoom) { return static_cast<int32_t>(std::trunc(delta * 100.0 / zoom)); };
  // As in DragGrip, the total since the press less what was already applied gives the step.
  const TPoint now{total(point.X - press_.X, GetZoomX()), total(point.Y - press_.Y, GetZoomY())};
  MovePoint(r->Points[static_cast<size_t>(editPoint_)], now.X - moved_.X, now.Y - moved_.Y);
  moved_ = now;
  // The dragged point may have been the outermost one or may have become it, so the rectangle is
  // fitted after each step.
  FitPolylineRect(*r);
  Update();
}

void TVavodIvVect::EditPolylineAtMouseUp(TShiftState shift, int32_t x, int32_t y) {
  if (SelectedCount() != 1) return;
  TIEVObjectRecord* r = MutableRecord(GetSelectedObject(0));
  if (r == nullptr || r->Kind != vokPolyline) return;
  // More than two points are required before a deletion, so at least two remain.
  if (editPoint_ >= 0 && (shift & ssCtrl) != 0 && r->Points.size() > 2 &&
      editPoint_ < static_cast<int32_t>(r->Points.size())) {
    r->Points.erase(r->Points.begin() + editPoint_);
    FitPolylineRect(*r);
    gestureChanged_ = true;
    DoVectorialChanged();
  } else if (editSegment_ >= 0 && editSegment_ < static_cast<int32_t>(r->Points.size())) {
    const TPoint at = PointsOutsideImage ? TPoint{x, y} : ClampToImage(x, y);
    // Segment k runs from point k to the next, so the new point goes in at k + 1. For the closing
    // segment that position is the end of the list.
    r->Points.insert(r->Points.begin() + editSegment_ + 1, TPoint{XScr2Bmp(at.X), YScr2Bmp(at.Y)});
    FitPolylineRect(*r);
    gestureChanged_ = true;
    DoVectorialChanged();
  }
  editPoint_ = editSegment_ = -1;
}

TRect TVavodIvVect::AngleBoundingRect(const TIEVObjectRecord& record) {
  const TPoint& v = record.AnglePoints[1];
  const int32_t mx = std::max(record.AnglePoints[0].X, record.AnglePoints[2].X);
  const int32_t my = std::max(record.AnglePoints[0].Y, record.AnglePoints[2].Y);
  const int32_t dx = std::abs(v.X - mx);
  const int32_t dy = std::abs(v.Y - my);
  return {v.X - dx, v.Y - dy, v.X + dx, v.Y + dy};
}

// ---------------------------------------------------------------------------------------------
// Mouse up

void TVavodIvVect::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  TVavodIvView::MouseUp(button, shift, x, y);
  if (Tag == 1) {
    // The host handles this gesture: nothing more of it here.
    leftDown_ = false;
    return;
  }
  // A release counts only if MouseDown accepted its press. A press made in another interaction
  // mode leaves leftDown_ false.
  if (button == mbLeft && leftDown_) EndGesture(shift, x, y);
  // The measure hint shows what the release leaves (a finished polygon is closed).
  DrawMeasureHint(x, y);
}

void TVavodIvVect::EndGesture(TShiftState shift, int32_t x, int32_t y) {
  leftDown_ = false;
  const bool moved = x != press_.X || y != press_.Y;
  // This tells whether the release ends the gesture. An angle, or a polyline with an end mode
  // other than 2, stays open, and creating_ must then survive for the next press.
  bool main = angle_ < 0 && (polyline_ < 0 || PolylineEndMode == 2);
  bool click = main;
  if (edited_ >= 0) main = click = false;
  // With vmmDragOnly a plain click creates nothing, but the selecting and measuring modes are
  // exempt.
  if (main && !moved && (objectMouseMode_ & vmmDragOnly) != 0 &&
      (objectMouseMode_ & (vmmSelect | vmmMeasureLength | vmmMeasureArea)) == 0) {
    main = false;
  }
  if (main) {
    if (creating_ == vokPolyline) {
      FinishPolyline();
    } else if (creating_ != vokNone) {
      CreateAtMouseUp();
    } else if (grip_ != 0 && (moved || grip_ != 3)) {
      for (int32_t i = 0; i < SelectedCount(); ++i) {
        TIEVObjectRecord& r = *MutableRecord(GetSelectedObject(i));
        // After a drag past the opposite edge Left may exceed Right, and the two are swapped.
        // Lines, rulers and line labels are left out because their two ends carry the direction.
        if (KeepsEnds(r.Kind) || r.Kind == vokPolyline) continue;
        if (r.Left > r.Right) std::swap(r.Left, r.Right);
        if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
      }
      if (gestureChanged_) CommitGripDrag();
      DoVectorialChanged();
    } else if ((grip_ == 0 || (grip_ == 3 && !moved)) && bandEnd_ == press_ &&
               (objectMouseMode_ & (vmmSelect | vmmEditPolyline)) != 0 && (!SelectOnMouseDown || pressOnSelected_)) {
      SelectByClick(shift, x, y, false);
    }
    if ((objectMouseMode_ & vmmEditPolyline) != 0) EditPolylineAtMouseUp(shift, x, y);
    Update();
    creating_ = vokNone;
    grip_ = 0;
  }
  // The click flag was taken before the vmmDragOnly test, so that option does not hold back the
  // click event.
  if (click && (objectMouseMode_ & vmmSelect) != 0) {
    double distance = 0;
    const int32_t hobj = FindObjectAt(x, y, distance);
    if (hobj >= 0) DoObjectClick(hobj);
  }
  // This comes after the steps that may set gestureChanged_, so the snapshot is dropped only when
  // none of them changed an object.
  DropUnusedSnapshot();
  const int32_t user = UserObjectAt(x, y);
  if (user >= 0) GetObjRecord(user)->UserObject->MouseUp(x, y, shift);
}

void TVavodIvVect::CommitGripDrag() {
  // Each step was announced before it was made, so a host that keeps the objects elsewhere last
  // saw them one step short: the release announces an empty step once the drag is over, and the
  // host takes the objects as they are drawn. Nothing moves any more.
  for (int32_t i = 0; i < SelectedCount(); ++i) {
    int32_t dx = 0;
    int32_t dy = 0;
    DoObjectMoveResize(GetSelectedObject(i), grip_, dx, dy);
  }
}

void TVavodIvVect::CreateAtMouseUp() {
  TIEVObjectRecord& t = *MutableRecord(IEV_TEMPLATE);
  if (bandEnd_ == press_) {
    // A click: the template's size, at the click or centred on it.
    const int32_t w = t.Right - t.Left;
    // Both sizes are read before Left and Top are overwritten.
    const int32_t h = t.Bottom - t.Top;
    // With a template 100 wide and a click at bitmap x 300, CreateCentered gives 250 to 350;
    // without it the object runs from 300 to 400.
    t.Left = XScr2Bmp(press_.X) - (CreateCentered ? w / 2 : 0);
    t.Top = YScr2Bmp(press_.Y) - (CreateCentered ? h / 2 : 0);
    t.Right = t.Left + w;
    t.Bottom = t.Top + h;
  } else {
    // The ends are stored in the order they were dragged, so after a drag to the left the
    // template's Left is greater than its Right.
    t.Left = XScr2Bmp(press_.X);
    t.Top = YScr2Bmp(press_.Y);
    t.Right = XScr2Bmp(bandEnd_.X);
    t.Bottom = YScr2Bmp(bandEnd_.Y);
  }
  t.Kind = creating_;
  if ((objectMouseMode_ & vmmDragLength) != 0) {
    // Measuring ends here with no object added. The hint is hidden and its text emptied before the
    // event fires.
    measuredLength_ = DragLength(bandEnd_);
    measureHintVisible_ = false;
    measureHintText_.clear();
    if (OnDragLenEnd) OnDragLenEnd(*this, measuredLength_);
    return;
  }
  DoVectorialChangedOnce();
  const int32_t hobj = AddObjectFromTemplate();
  // The new object is unselected when DoNewObject runs and is selected only after it.
  // FinishPolyline does this the other way round.
  UnselectAllObjects();
  DoNewObject(hobj);
  SelectObject(hobj);
  gestureChanged_ = true;
  // When the text editor opens straight away, DoVectorialChanged is not called here.
  if (EditTextAfterCreate && (creating_ == vokText || creating_ == vokMemo)) {
    EditObjectText(hobj);
  } else {
    DoVectorialChanged();
  }
}

void TVavodIvVect::FinishPolyline() {
  TIEVObjectRecord& t = *MutableRecord(IEV_TEMPLATE);
  const TIEVObjectRecord& r = *GetObjRecord(polyline_);
  // As with a finished angle, the template takes over the rectangle of the object just made.
  t.Left = r.Left;
  t.Top = r.Top;
  t.Right = r.Right;
  t.Bottom = r.Bottom;
  const int32_t made = polyline_;
  // The state is cleared before the selection and the notifications, so that they run with no
  // polyline under way.
  polyline_ = -1;
  creating_ = vokNone;
  SelectObject(made);
  DoVectorialChanged();
  DoNewObject(made);
}

void TVavodIvVect::DrawMeasureHint(int32_t x, int32_t y) {
  if (!measureHintVisible_) return;
  // A call without a position redraws the hint where it was last shown.
  if (x == IEV_POINT_NOT_SET || y == IEV_POINT_NOT_SET) {
    x = measureHintPos_.X;
    y = measureHintPos_.Y;
  }
  const bool area = (objectMouseMode_ & vmmMeasureArea) != 0;
  double value = area                                          ? MeasuredArea()
                 : (objectMouseMode_ & vmmMeasureLength) != 0 ? PolylineLength(x, y)
                 : (objectMouseMode_ & vmmDragLength) != 0    ? DragLength({x, y})
                                                              : 0;
  // A measure of 0 is replaced by the last one other than 0, so the hint keeps its value when
  // there is nothing to measure.
  if (value == 0) value = lastMeasure_;
  lastMeasure_ = value;
  std::string text = FormatMeasureWithUnit(value, static_cast<size_t>(GetMUnit())) + (area ? "\u00B2" : "");
  if (OnMeasureHint) OnMeasureHint(*this, text, value);
  measureHintText_ = text;
  measureHintPos_ = {std::max(x, 0), std::max(y, 0)};
  Update();
}

// The point list may hold several polygons divided by separator entries. For A, B, C, separator,
// D, E the loop adds AB, BC, the closing CA and then DE. The axes have separate unit factors, so
// each difference is scaled before the length is taken.
double TVavodIvVect::PolylineLength(int32_t mouseX, int32_t mouseY) {
  const std::vector<TPoint>& polygon = GetSelectionPolygon();
  const double fx = GetUnitFactorX();
  const double fy = GetUnitFactorY();
  const auto segment = [&](const TPoint& a, const TPoint& b) {
    return std::hypot((b.X - a.X) * fx, (b.Y - a.Y) * fy);
  };
  double length = 0;
  size_t first = 0;
  for (size_t i = 0; i < polygon.size(); ++i) {
    if (polygon[i].X == kPolygonSeparator) {
      // Another polygon follows: this one is closed.
      if (i > first + 1) length += segment(polygon[i - 1], polygon[first]);
      first = i + 1;
    } else if (i > first) {
      length += segment(polygon[i - 1], polygon[i]);
    }
  }
  // The page view keeps collecting the points of a polygon being drawn until the double click.
  const bool drawing = IsInteracting() && (GetMouseInteract() & miSelectPolygon) != 0;
  if (polygon.size() > first) {
    // The last polygon has no separator after it, so its closing side is added here once drawing
    // is over and it has at least three points. While it is being drawn, the stretch to the mouse
    // can be added instead.
    if (!drawing && polygon.size() - first > 2) length += segment(polygon.back(), polygon[first]);
    if (drawing && MeasureToMouse) length += segment(polygon.back(), {XScr2Bmp(mouseX), YScr2Bmp(mouseY)});
  }
  return length;
}

double TVavodIvVect::DragLength(TPoint end) const {
  // The distance between the two points, as a ruler over them measures it (a click is 0).
  const double dx = (end.X - press_.X) * GetUnitFactorX() * 100.0 / GetZoomX();
  const double dy = (end.Y - press_.Y) * GetUnitFactorY() * 100.0 / GetZoomY();
  return std::sqrt(dx * dx + dy * dy);
}

void TVavodIvVect::DropUnusedSnapshot() {
  // An unchanged gesture must not leave an undo step that does nothing, but only a snapshot taken
  // by this press may go.
  if (gestureChanged_ || !ObjAutoUndo || !snapshotTaken_) return;
  snapshotTaken_ = false;
  if (ObjUndoMode == TIEVUndoMode::ieumSeparated) {
    DiscardLastObjUndo();
  } else if (Proc().UndoCount() > 0 && Proc().GetUndoSource(0) == TIEUndoSource::ieuObject) {
    Proc().ClearUndo();
  }
}

// ---------------------------------------------------------------------------------------------
// The band of a gesture: the rectangle, ellipse or line being dragged and the polyline or angle
// being placed, drawn over the objects.

void TVavodIvVect::DrawGestureBand(TIEBitmap& display) {
  // The hint is drawn ahead of the early returns below, so it also shows when no band is being
  // dragged.
  if (measureHintVisible_ && !measureHintText_.empty()) {
    TCanvas hint(display.GetTBitmap());
    hint.Paint([&](QPainter& painter) {
      const QString text = QString::fromStdString(measureHintText_);
      const QRect box = painter.fontMetrics().boundingRect(text).adjusted(-3, -2, 3, 2);
      // The text's bounding box does not start at 0, so its own left and top are subtracted to put
      // the corner 12 pixels right of and below the mouse.
      QRect placed = box.translated(measureHintPos_.X + 12 - box.left(), measureHintPos_.Y + 12 - box.top());
      // Kept inside the view.
      placed.moveRight(std::min(placed.right(), GetClientWidth() - 1));
      placed.moveBottom(std::min(placed.bottom(), GetClientHeight() - 1));
      painter.fillRect(placed, QColor(0xFF, 0xFF, 0xE1));
      painter.setPen(QColor(0x80, 0x80, 0x80));
      // A one pixel pen draws the outline one pixel beyond the rectangle's width and height, hence
      // the reduction.
      painter.drawRect(placed.adjusted(0, 0, -1, -1));
      painter.setPen(Qt::black);
      painter.drawText(placed, Qt::AlignCenter, text);
    });
  }
  const bool selecting = creating_ == vokNone && grip_ == 0 && (objectMouseMode_ & vmmSelect) != 0 &&
                         RubberBandSelection && bandEnd_ != press_;
  // With the button up, only an unfinished polyline or angle still has a band to show.
  if (!leftDown_ && polyline_ < 0 && angle_ < 0) return;
  if (leftDown_ && creating_ == vokNone && !selecting) return;
  if (angle_ >= 0) {
    DrawNewAnglePreview(*display.GetTBitmap());
    return;
  }
  if (creating_ == vokRuler && (GetObjRecord(IEV_TEMPLATE)->Flags & ievfResizable) != 0) {
    DrawNewRulerPreview(*display.GetTBitmap());
    return;
  }
  TCanvas canvas(display.GetTBitmap());
  TIECanvas c(canvas, false, false);
  c.Pen().SetColor(clBlack);
  c.Pen().SetWidth(1);
  c.Pen().SetStyle(psDot);
  c.Brush().SetStyle(bsClear);
  if (polyline_ >= 0) {
    c.MoveTo(polylineLast_.X, polylineLast_.Y);
    c.LineTo(bandEnd_.X, bandEnd_.Y);
  } else if (creating_ == vokLine || creating_ == vokLineLabel || creating_ == vokRuler) {
    c.MoveTo(press_.X, press_.Y);
    c.LineTo(bandEnd_.X, bandEnd_.Y);
  } else if (creating_ == vokEllipse) {
    // The corners are sorted because a drag may go in any direction. Right and bottom are passed
    // one beyond the band's last pixel.
    c.Ellipse(std::min(press_.X, bandEnd_.X), std::min(press_.Y, bandEnd_.Y), std::max(press_.X, bandEnd_.X) + 1,
              std::max(press_.Y, bandEnd_.Y) + 1);
  } else {
    c.Rectangle(std::min(press_.X, bandEnd_.X), std::min(press_.Y, bandEnd_.Y), std::max(press_.X, bandEnd_.X) + 1,
                std::max(press_.Y, bandEnd_.Y) + 1);
  }
}

void TVavodIvVect::DrawNewRulerPreview(TBitmap& destination) {
  // The preview works on a copy, so the template keeps its own position and flags. Visibility is
  // forced on the copy so that a hidden template still shows while being dragged.
  TIEVObjectRecord ruler = *GetObjRecord(IEV_TEMPLATE);
  ruler.Kind = vokRuler;
  ruler.Flags |= ievfVisible;
  ruler.Left = XScr2Bmp(press_.X);
  ruler.Top = YScr2Bmp(press_.Y);
  ruler.Right = XScr2Bmp(bandEnd_.X);
  ruler.Bottom = YScr2Bmp(bandEnd_.Y);
  DrawPreviewObject(ruler, destination);
}

void TVavodIvVect::DrawNewAnglePreview(TBitmap& destination) {
  const TIEVObjectRecord* placing = GetObjRecord(angle_);
  if (placing == nullptr) return;
  TIEVObjectRecord angle = *placing;
  angle.Flags |= ievfVisible;
  // All unplaced points are put at the mouse. After the first press points 1 and 2 coincide there,
  // and after the second only point 2 follows the mouse.
  for (int32_t k = AnglePointsSet(angle); k < 3; ++k)
    angle.AnglePoints[static_cast<size_t>(k)] = {XScr2Bmp(bandEnd_.X), YScr2Bmp(bandEnd_.Y)};
  DrawPreviewObject(angle, destination);
}

void TVavodIvVect::ShiftViewCoords(int32_t dx, int32_t dy) {
  TVavodIvView::ShiftViewCoords(dx, dy);
  // These points are window coordinates kept between events, so they must follow the image when
  // the view scrolls: a shift of 30 takes an x of 200 to 170. Without this a drag would lose the
  // scrolled distance. moved_ is in bitmap pixels and needs no shift.
  for (TPoint* point : {&press_, &bandEnd_, &polylineLast_}) {
    point->X -= dx;
    point->Y -= dy;
  }
}
