// Hit testing and object queries: the distance of a point to each kind of object, the object
// nearest to a point, and the small helpers of angles and polylines that drawing, hit testing
// and the mouse handling share.
#include <algorithm>
#include <cmath>

#include "annotations/ievectobjects.h"
#include "core/iebitmap.h"
#include "core/iegeometry.h"

namespace {

// The start value of the nearest-object search: farther than any distance.
constexpr double kNoneNear = 2147483647;
// A transparent pixel of a picture counts as this far from the point.
constexpr double kTransparentPixelDistance = 1000;

// The distance to the filled rectangle of the corners in any order.
double DistanceToFilledBox(int32_t x, int32_t y, const TRect& r) {
  // A rectangle may be stored with its corners swapped, so they are ordered before measuring.
  return IEDistanceToRectangle(x, y, std::min(r.Left, r.Right), std::min(r.Top, r.Bottom),
                               std::max(r.Left, r.Right), std::max(r.Top, r.Bottom), true, 1);
}

}  // namespace

// Counts the leading points of the angle up to the first marker, so the result runs from 0 to 3.
// Only X is tested, and whatever follows the first marker is ignored.
int32_t TIEVectObjects::AnglePointsSet(const TIEVObjectRecord& record) {
  int32_t placed = 0;
  while (placed < 3 && record.AnglePoints[static_cast<size_t>(placed)].X != IEV_POINT_NOT_SET) ++placed;
  return placed;
}

// Gives the box around the stored points and the factors that stretch it onto the object's
// rectangle. Points spanning X 10 to 60 in a rectangle from 100 to 200 give sx = 100 / 50 = 2, so
// a point at 35 lands on 100 + (35 - 10) * 2 = 150.
void TIEVectObjects::PolylineScale(const TIEVObjectRecord& record, TRect& extent, double& sx,
                                   double& sy) {
  extent = {0, 0, 0, 0};
  if (!record.Points.empty()) {
    extent = {record.Points[0].X, record.Points[0].Y, record.Points[0].X, record.Points[0].Y};
    for (const TPoint& p : record.Points) IEExtendBoundingRect(extent, p.X, p.Y);
  }
  // A box without width or height keeps the factor 1, which avoids a division by zero.
  sx = extent.Right != extent.Left ? double(record.Right - record.Left) / (extent.Right - extent.Left)
                                   : 1.0;
  sy = extent.Bottom != extent.Top ? double(record.Bottom - record.Top) / (extent.Bottom - extent.Top)
                                   : 1.0;
}

// Expects the point in bitmap coordinates, the same as the record's rectangle; screen positions
// must be converted first, as FindObjectAt does.
double TIEVectObjects::ObjectDistance(const TIEVObjectRecord& r, int32_t x, int32_t y) const {
  switch (r.Kind) {
    case vokLine:
    case vokLineLabel: {
      double d = IEDistanceToSegment(x, y, r.Left, r.Top, r.Right, r.Bottom);
      // The distance is measured from the line's axis, so half the pen is taken off: with a pen of
      // 6, a point 5 away gives 2 and a point 2 away gives 0.
      if (r.PenWidth > 1) d = std::max(d - r.PenWidth / 2.0, 0.0);
      if (r.Kind == vokLineLabel) d = std::min(d, DistanceToFilledBox(x, y, r.LabelBox));
      return d;
    }
    case vokBox:
      return IEDistanceToRectangle(x, y, r.Left, r.Top, r.Right, r.Bottom,
                                   r.BrushStyle != bsClear || HitBoxInterior, r.PenWidth);
    case vokEllipse:
      return IEDistanceToEllipse(x, y, r.Left, r.Top, r.Right, r.Bottom, r.BrushStyle != bsClear,
                                 r.PenWidth);
    case vokArc:
      return IEDistanceToEllipse(x, y, r.Left, r.Top, r.Right, r.Bottom, false, r.PenWidth);
    case vokBitmap: {
      const double d = DistanceToFilledBox(x, y, {r.Left, r.Top, r.Right, r.Bottom});
      const TIEBitmap* picture = GetSharedBitmap(r.BitmapIndex);
      // The alpha channel matters only for a point inside the rectangle; outside it the plain
      // distance stands.
      if (d != 0 || !AlphaHitTest || picture == nullptr || !picture->HasAlphaChannel()) return d;
      // The pixel under the point, mapped from the rectangle into the picture, decides.
      TIEBitmap* alpha = const_cast<TIEBitmap*>(picture)->GetAlphaChannel();
      // Both edges belong to the picture, hence the + 1: a rectangle from 0 to 99 is 100 wide, and
      // x = 99 over an alpha channel 50 wide reads column 99 * 50 / 100 = 49.
      const int32_t w = std::abs(r.Right - r.Left) + 1;
      const int32_t h = std::abs(r.Bottom - r.Top) + 1;
      const int32_t px = std::clamp(
          static_cast<int32_t>(int64_t{x - std::min(r.Left, r.Right)} * alpha->GetWidth() / w), 0,
          alpha->GetWidth() - 1);
      const int32_t py = std::clamp(
          static_cast<int32_t>(int64_t{y - std::min(r.Top, r.Bottom)} * alpha->GetHeight() / h), 0,
          alpha->GetHeight() - 1);
      // Only alpha 0 lets the point through. The large distance lets a nearer object win, yet the
      // picture can still be found when nothing else is closer and MaxHitDistance allows it.
      return alpha->GetScanline(py)[px] == 0 ? kTransparentPixelDistance : 0;
    }
    case vokText:
    case vokMemo:
    case vokUserObject:
      return DistanceToFilledBox(x, y, {r.Left, r.Top, r.Right, r.Bottom});
    case vokRuler:
      return IEDistanceToSegment(x, y, r.Left, r.Top, r.Right, r.Bottom);
    case vokPolyline: {
      TRect o{};
      double sx = 1;
      double sy = 1;
      PolylineScale(r, o, sx, sy);
      if (r.PolylineClosed != 0 && r.BrushStyle != bsClear &&
          IEPointInPolygon(x, y, r.Points, o.Left, o.Top, r.Left, r.Top, sx, sy)) {
        return 0;
      }
      return IEDistanceToPolyline(x, y, r.Points, o.Left, o.Top, r.Left, r.Top, sx, sy, r.PenWidth,
                                  r.PolylineClosed != 0);
    }
    case vokAngle:
      // Angle points are already in bitmap coordinates, so they take no offset or scale. Passing
      // just the placed points keeps the markers out of the measurement.
      return IEDistanceToPolyline(
          x, y, std::span<const TPoint>(r.AnglePoints.data(), static_cast<size_t>(AnglePointsSet(r))),
          0, 0, 0, 0, 1.0, 1.0, r.PenWidth, false);
    case vokNone:
      break;
  }
  return IENoDistance;
}

int32_t TIEVectObjects::FindNearestObject(int32_t x, int32_t y, bool selectableOnly,
                                          double& distance) const {
  const TRect shown = DisplayedImageRect();
  const int32_t left = XScr2Bmp(shown.Left);
  const int32_t top = YScr2Bmp(shown.Top);
  const int32_t right = XScr2Bmp(shown.Right);
  const int32_t bottom = YScr2Bmp(shown.Bottom);
  int32_t found = IEV_ALL_OBJECTS;
  distance = kNoneNear;
  // Runs from the end of zorder_ to its start; as only a smaller distance replaces the find, the
  // object later in zorder_ wins a tie.
  for (auto it = zorder_.rbegin(); it != zorder_.rend(); ++it) {
    const TIEVObjectRecord* r = Record(*it);
    if (r == nullptr || (r->Flags & ievfVisible) == 0) continue;
    if (selectableOnly && (r->Flags & ievfSelectable) == 0) continue;
    if (!IERectsIntersect(r->Left, r->Top, r->Right, r->Bottom, left, top, right, bottom)) continue;
    const double d = ObjectDistance(*r, x, y);
    if (d < distance) {
      distance = d;
      found = *it;
    }
  }
  // A negative MaxHitDistance turns the limit off. Otherwise it shrinks as the zoom grows: 10 at
  // zoom 2 allows 5 bitmap pixels. A rejected find still leaves its measured value in distance.
  if (MaxHitDistance >= 0 && found != IEV_ALL_OBJECTS) {
    const double zoom = GetObjectsZoomX();
    if (zoom > 0 && distance > MaxHitDistance / zoom) found = IEV_ALL_OBJECTS;
  }
  return found;
}

int32_t TIEVectObjects::FindObjectAt(int32_t x, int32_t y, double& distance) const {
  return FindNearestObject(XScr2Bmp(x), YScr2Bmp(y), false, distance);
}
