// Turning the whole object layer: with the page (a quarter, half or three-quarter turn about
// the image) or each object about its own centre.
#include <algorithm>
#include <cmath>
#include <set>

#include "annotations/ievectobjects.h"
#include "core/iebitmap.h"
#include "processing/vavodivproc.h"

namespace {

// How a point turns: a page turn (a quarter, half or three-quarter turn of the whole image)
// maps pixel onto pixel exactly; any other turn goes about a centre:
// x' = cx + round((x - cx) c + (y - cy) s), y' = cy + round((cx - x) s + (y - cy) c), halves
// to even.
struct TTurn {
  // 0: about the centre; 90, 180, 270: a page turn of an image of width x height.
  int32_t quarter = 0;
  int32_t width = 0, height = 0;
  double c = 1, s = 0;
  int32_t cx = 0, cy = 0;
  TPoint operator()(TPoint p) const {
    switch (quarter) {
      case 90:
        return TPoint{p.Y, width - 1 - p.X};
      case 180:
        return TPoint{width - 1 - p.X, height - 1 - p.Y};
      case 270:
        return TPoint{height - 1 - p.Y, p.X};
      default:
        break;
    }
    const double dx = p.X - cx, dy = p.Y - cy;
    return TPoint{cx + static_cast<int32_t>(std::nearbyint(dx * c + dy * s)),
                  cy + static_cast<int32_t>(std::nearbyint(-dx * s + dy * c))};
  }
};

// cos and sin of the angle, exact for the quarter turns.
void CosSin(double angle, double& c, double& s) {
  const double quarter = angle / 90.0;
  if (quarter == std::floor(quarter)) {
    static constexpr double kCos[4] = {1, 0, -1, 0};
    static constexpr double kSin[4] = {0, 1, 0, -1};
    const int32_t q = static_cast<int32_t>(((static_cast<int64_t>(quarter) % 4) + 4) % 4);
    c = kCos[q];
    s = kSin[q];
    return;
  }
  const double r = angle * M_PI / 180.0;
  c = std::cos(r);
  s = std::sin(r);
}

void TurnRect(const TTurn& turn, TIEVObjectRecord& r) {
  const TPoint a = turn({r.Left, r.Top});
  const TPoint b = turn({r.Right, r.Bottom});
  r.Left = a.X;
  r.Top = a.Y;
  r.Right = b.X;
  r.Bottom = b.Y;
}

void OrderCorners(TIEVObjectRecord& r) {
  if (r.Left > r.Right) std::swap(r.Left, r.Right);
  if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
}

}  // namespace

void TIEVectObjects::RotateObjects(uint8_t mode, double angle, int32_t imageWidth, int32_t imageHeight) {
  TTurn turn;
  CosSin(angle, turn.c, turn.s);
  // A page turn names its angle in whole degrees; -90 is the same turn as 270.
  const int32_t whole = static_cast<int32_t>(((static_cast<int64_t>(std::trunc(angle)) % 360) + 360) % 360);
  const bool pageTurn = mode == 1 && angle == std::trunc(angle) && whole % 90 == 0 && whole != 0;
  if (pageTurn) {
    turn.quarter = whole;
    turn.width = imageWidth;
    turn.height = imageHeight;
  }
  std::set<int32_t> turnedPictures;
  for (const int32_t hobj : zorder_) {
    TIEVObjectRecord* r = Record(hobj);
    if (r == nullptr) continue;
    if (mode == 1) {
      // Any other turn of the page goes about the image's centre.
      turn.cx = imageWidth / 2;
      turn.cy = imageHeight / 2;
    } else {
      turn.cx = (r->Left + r->Right) / 2;
      turn.cy = (r->Top + r->Bottom) / 2;
    }
    // A half-made angle keeps the empty rectangle it is made in until its last point is set.
    const bool halfMadeAngle = r->Kind == vokAngle && AnglePointsSet(*r) < 3;
    if (!halfMadeAngle) TurnRect(turn, *r);
    switch (r->Kind) {
      case vokMemo:
      case vokBox:
      case vokUserObject:
        OrderCorners(*r);
        break;
      case vokText:
        OrderCorners(*r);
        if (r->Font) {
          // Kept within one full turn: a turn and its reverse give back the font as it was.
          r->Font->lfEscapement = ((r->Font->lfEscapement + static_cast<int32_t>(std::trunc(angle * 10))) % 3600 + 3600) % 3600;
        }
        break;
      case vokBitmap:
        // A picture shared by several objects is turned once.
        if (TIEBitmap* picture = GetSharedBitmap(r->BitmapIndex);
            picture != nullptr && turnedPictures.insert(r->BitmapIndex).second) {
          if (!picture->HasAlphaChannel()) picture->GetAlphaChannel();
          std::unique_ptr<TVavodIvProc> proc = TVavodIvProc::CreateFromBitmap(picture);
          proc->Rotate(angle, true, 0);
        }
        break;
      case vokPolyline: {
        // The points are drawn scaled from their bounding box into the rectangle, so both
        // rectangles keep their corners in order.
        for (TPoint& p : r->Points) p = turn(p);
        OrderCorners(*r);
        const TPoint a = turn({r->PointsOrigin.Left, r->PointsOrigin.Top});
        const TPoint b = turn({r->PointsOrigin.Right, r->PointsOrigin.Bottom});
        r->PointsOrigin = TRect{std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
        break;
      }
      case vokAngle:
        // A point not placed yet is a marker, not a place on the page.
        for (TPoint& p : r->AnglePoints)
          if (p.X != IEV_POINT_NOT_SET) p = turn(p);
        break;
      default:
        break;
    }
  }
  DoVectorialChanged();
  UpdateView();
}
