// Geometry routines (see iegeometry.h).
#include "core/iegeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace {

// Beyond this distance in x or y from a segment end, the squared distances of the
// original integer arithmetic would overflow; the far value stands for "no hit".
constexpr int64_t kFarCoordinate = 45000;

double Hypot(int64_t dx, int64_t dy) { return std::sqrt(static_cast<double>(dx * dx + dy * dy)); }

// Distance from P to the end (ex, ey) of a segment, or the far value when it is too far away.
double DistanceToEnd(int32_t px, int32_t py, int32_t ex, int32_t ey) {
  // The limit applies to each axis on its own: a difference of 45000 is still measured, 45001
  // gives the far value. Widening before the subtraction keeps coordinates of opposite sign from
  // overflowing 32 bits.
  if (std::llabs(int64_t{px} - ex) > kFarCoordinate || std::llabs(int64_t{py} - ey) > kFarCoordinate) {
    return IEFarDistance;
  }
  return Hypot(int64_t{px} - ex, int64_t{py} - ey);
}

// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundToInt(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// Counts the polygon edges crossed by a ray from (x, y) towards larger x; an odd count means
// inside. The closing edge from last point to first is implied, since j starts at the last index.
template <typename Point>
bool EvenOdd(double x, double y, std::span<const Point> points) {
  bool inside = false;
  if (points.empty()) return false;
  size_t j = points.size() - 1;
  for (size_t i = 0; i < points.size(); ++i) {
    const double xi = points[i].x, yi = points[i].y, xj = points[j].x, yj = points[j].y;
    // Each edge includes its smaller y and excludes its larger one, so a vertex shared by two
    // edges is not counted twice, and a horizontal edge never reaches the division by yj - yi. For
    // the square (0,0)-(4,4), (0,2) is inside but (4,2) is outside.
    if (((yi <= y && y < yj) || (yj <= y && y < yi)) && x < xi + (xj - xi) * (y - yi) / (yj - yi)) {
      inside = !inside;
    }
    j = i;
  }
  return inside;
}

// Has the lower-case x and y that EvenOdd reads, and keeps the fractions of scaled coordinates.
struct DoublePoint {
  double x;
  double y;
};

}  // namespace

double IEDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return Hypot(int64_t{x2} - x1, int64_t{y2} - y1);
}

// Uses the line equation a*x + b*y + c = 0, whose value divided by the length of (a, b) is the
// distance. For the line (0,0)-(10,0) and the point (3,4), b is 10 and the result 40 / 10 = 4. The
// two line points must differ, or this becomes 0 / 0.
double IEDistanceToLine(int32_t px, int32_t py, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int64_t a = int64_t{y1} - y2;
  const int64_t b = int64_t{x2} - x1;
  const int64_t c = int64_t{x1} * y2 - int64_t{x2} * y1;
  // The numerator can pass 64 bits only for coordinates near the 32-bit limits: use doubles.
  const double numerator = std::fabs(static_cast<double>(a) * px + static_cast<double>(b) * py + static_cast<double>(c));
  return numerator / std::sqrt(static_cast<double>(a * a + b * b));
}

double IEDistanceToSegment(int32_t px, int32_t py, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (x1 == x2 && y1 == y2) return IEDistance(px, py, x1, y1);
  const double dx = double(x2) - x1, dy = double(y2) - y1;
  // t is the position of the point's projection along the segment, 0 at the first end and 1 at the
  // second. For (0,0)-(10,0) and the point (13,4), t is 1.3, so the distance is taken to (10,0)
  // and is 5. Equal ends were handled above because they would make the divisor 0.
  const double t = ((double(px) - x1) * dx + (double(py) - y1) * dy) / (dx * dx + dy * dy);
  if (t > 1) return DistanceToEnd(px, py, x2, y2);
  if (t < 0) return DistanceToEnd(px, py, x1, y1);
  const double d = IEDistanceToLine(px, py, x1, y1, x2, y2);
  return std::isfinite(d) ? d : IEFarDistance;
}

double IEDistanceToPolyline(int32_t px, int32_t py, std::span<const TPoint> points, int32_t offsetX,
                            int32_t offsetY, int32_t baseX, int32_t baseY, double scaleX, double scaleY,
                            int32_t penWidth, bool closed) {
  double result = IEFarDistance;
  if (points.empty()) return result;
  // Polyline points are mapped to screen pixels before measuring, so px, py and the returned
  // distance are in pixels as well.
  auto screen = [&](const TPoint& p) {
    return TPoint{RoundToInt(scaleX * (double(p.X) - offsetX) + baseX), RoundToInt(scaleY * (double(p.Y) - offsetY) + baseY)};
  };
  const int32_t half = penWidth / 2;
  auto step = [&](TPoint s, TPoint e) {
    double d = IEDistanceToSegment(px, py, s.X, s.Y, e.X, e.Y);
    if (penWidth > 1) {
      for (int32_t ox = -half; ox <= half; ++ox) {
        for (int32_t oy = 2; oy <= half; ++oy) {
          d = std::min(d, IEDistanceToSegment(px, py, s.X + ox, s.Y + oy, e.X + ox, e.Y + oy));
        }
      }
    }
    result = std::min(result, d);
  };
  TPoint start = screen(points[0]);
  for (size_t i = 1; i < points.size(); ++i) {
    const TPoint end = screen(points[i]);
    step(start, end);
    start = end;
  }
  // After the loop start holds the last point. A closed polyline of one point is measured here as
  // a segment of no length; an open one has no segment and keeps the far value.
  if (closed) step(start, screen(points[0]));
  return result;
}

double IEDistanceToEllipse(int32_t px, int32_t py, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                           bool filled, int32_t penWidth) {
  double result = IENoDistance;
  const int32_t half = penWidth / 2;
  const int32_t cx = x1 + (x2 - x1) / 2;
  const int32_t cy = y1 + (y2 - y1) / 2;
  // From here on the point is relative to the centre, as are the outline points computed below.
  const int32_t rx0 = px - cx;
  const int32_t ry0 = py - cy;
  // Each pass measures one ellipse of the pen's width, with both radii changed by l.
  for (int32_t l = -half; l <= half; ++l) {
    const int32_t rx = (x2 - x1) / 2 + l;
    const int32_t ry = (y2 - y1) / 2 + l;
    // The step count follows the circumference of the smaller radius: a radius of 50 gives 314
    // steps when filled and 39 for the outline alone.
    int32_t n = static_cast<int32_t>(std::trunc(2 * std::numbers::pi * std::min(rx, ry)));
    if (!filled) n /= 8;
    n = std::max(n, 2);
    int32_t prevX = rx, prevY = 0;
    for (int32_t k = 1; k < n; ++k) {
      const double a = 2 * std::numbers::pi * k / n;
      const auto x = static_cast<int32_t>(std::trunc(std::cos(a) * rx));
      const auto y = static_cast<int32_t>(std::trunc(std::sin(a) * ry));
      // A filled ellipse is measured against spokes from the centre to the outline, and rounding
      // turns a distance of up to half a pixel into 0, which covers the space between close
      // spokes. An outline is measured against the chord from the previous point.
      const double d = filled ? std::nearbyint(IEDistanceToSegment(rx0, ry0, 0, 0, x, y))
                              : IEDistanceToSegment(rx0, ry0, prevX, prevY, x, y);
      result = std::min(result, d);
      prevX = x;
      prevY = y;
    }
  }
  return result;
}

double IEDistanceToRectangle(int32_t px, int32_t py, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                             bool filled, int32_t penWidth) {
  double result = IENoDistance;
  const int32_t half = penWidth / 2;
  for (int32_t l = -half; l <= half; ++l) {
    // The pen's width is covered by moving the whole rectangle diagonally: with half 1,
    // (10,10)-(20,20) is also tested as (9,9)-(19,19) and (11,11)-(21,21).
    const int32_t a = x1 + l, b = y1 + l, c = x2 + l, d = y2 + l;
    result = std::min({result, IEDistanceToSegment(px, py, a, b, c, b), IEDistanceToSegment(px, py, c, b, c, d),
                       IEDistanceToSegment(px, py, a, d, c, d), IEDistanceToSegment(px, py, a, b, a, d)});
    // The inside test needs x1 <= x2 and y1 <= y2; with reversed corners only the distance to the
    // four sides counts.
    if (filled && IEPointInRect(px, py, a, b, c, d)) return 0;
  }
  return result;
}

// All four borders belong to the rectangle. Reversed borders contain no point;
// IEPointInRectNormalized sorts them first.
bool IEPointInRect(int32_t x, int32_t y, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return left <= x && x <= right && top <= y && y <= bottom;
}

bool IEPointInRectNormalized(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return IEPointInRect(x, y, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
}

// The first rectangle may have its corners in any order, the second must be ordered. Rectangles
// that merely touch along a border or corner count as intersecting.
bool IERectsIntersect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t left, int32_t top,
                      int32_t right, int32_t bottom) {
  return std::max(x1, x2) >= left && std::min(x1, x2) <= right && std::max(y1, y2) >= top &&
         std::min(y1, y2) <= bottom;
}

// Judges by the corner coordinates of the second rectangle: 2 when it lies wholly within the
// first, 1 when it crosses a border with a corner coordinate inside on the other axis, else 0. For
// (0,0)-(10,10), the rectangle (5,5)-(15,8) gives 1. A second rectangle that surrounds the first
// gives 0.
int32_t IERectRelation(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t x1, int32_t y1,
                       int32_t x2, int32_t y2) {
  const bool inX1 = left <= x1 && x1 <= right;
  const bool inX2 = left <= x2 && x2 <= right;
  const bool inY1 = top <= y1 && y1 <= bottom;
  const bool inY2 = top <= y2 && y2 <= bottom;
  if ((inX1 != inX2 && (inY1 || inY2)) || ((inX1 || inX2) && inY1 != inY2)) return 1;
  if (inX1 && inX2 && inY1 && inY2) return 2;
  return 0;
}

bool IEPointInPolygonInt(int32_t x, int32_t y, std::span<const TPoint> points) {
  std::vector<DoublePoint> copy;
  copy.reserve(points.size());
  for (const TPoint& p : points) copy.push_back({double(p.X), double(p.Y)});
  return EvenOdd<DoublePoint>(x, y, copy);
}

bool IEPointInPolygon(int32_t x, int32_t y, std::span<const TPoint> points, int32_t offsetX, int32_t offsetY,
                      int32_t baseX, int32_t baseY, double scaleX, double scaleY) {
  std::vector<DoublePoint> screen;
  screen.reserve(points.size());
  for (const TPoint& p : points) {
    // Unlike in IEDistanceToPolyline, the mapped points are not rounded to whole pixels.
    screen.push_back({scaleX * (double(p.X) - offsetX) + baseX, scaleY * (double(p.Y) - offsetY) + baseY});
  }
  return EvenOdd<DoublePoint>(x, y, screen);
}

// The rectangle must already hold a first point, since its old borders are kept as candidates.
// Right and Bottom become the point's own coordinates, not one beyond.
TRect& IEExtendBoundingRect(TRect& rect, int32_t x, int32_t y) {
  rect.Left = std::min(rect.Left, x);
  rect.Right = std::max(rect.Right, x);
  rect.Top = std::min(rect.Top, y);
  rect.Bottom = std::max(rect.Bottom, y);
  return rect;
}

// Returns the shift to add to both ends of a range. The range 90 to 120 within 0 to 100 has length
// 30, so its start is clamped to 70 and the shift is -20. A range too long to fit is aligned with
// low, which also keeps the clamp's bounds in order.
int32_t IEShiftInside(int64_t first, int64_t last, int32_t low, int32_t high) {
  const int64_t length = last - first;
  if (length > int64_t{high} - low) return static_cast<int32_t>(low - first);
  return static_cast<int32_t>(std::clamp<int64_t>(first, low, high - length) - first);
}

void IERotatePoints(std::span<TPoint> points, double angleDegrees, int32_t cx, int32_t cy) {
  // The sign is reversed because y grows downwards, so positive angles turn counter-clockwise on
  // screen: 90 degrees about (0,0) takes (10,0) to (0,-10).
  const double theta = -angleDegrees * std::numbers::pi / 180;
  const double c = std::cos(theta), s = std::sin(theta);
  for (TPoint& p : points) {
    // Both differences are taken before p.X is overwritten, because the new Y needs the old X.
    const double dx = double(p.X) - cx, dy = double(p.Y) - cy;
    p.X = cx + static_cast<int32_t>(std::trunc(c * dx - s * dy));
    p.Y = cy + static_cast<int32_t>(std::trunc(s * dx + c * dy));
  }
}

std::vector<TPoint> IEBezierPoints(TPoint p0, TPoint p1, TPoint p2, TPoint p3, int32_t n) {
  std::vector<TPoint> result;
  if (n < 1) return result;
  result.reserve(static_cast<size_t>(n));
  const double step = 1.0 / n;
  double t = 0;
  for (int32_t i = 0; i < n; ++i) {
    // t is advanced before use, so the points run from 1/n to 1: p0 is not in the result and the
    // last point is p3. With n = 2 the points lie at t = 0.5 and 1.
    t += step;
    const double u = 1 - t;
    const double a = u * u * u, b = 3 * t * u * u, c = 3 * t * t * u, d = t * t * t;
    result.push_back({RoundToInt(a * p0.X + b * p1.X + c * p2.X + d * p3.X),
                      RoundToInt(a * p0.Y + b * p1.Y + c * p2.Y + d * p3.Y)});
  }
  return result;
}

void IESnapTo45Degrees(int32_t x0, int32_t y0, int32_t& x1, int32_t& y1) {
  // Within this many pixels of the vertical or horizontal the line snaps there.
  constexpr int32_t kAxisBand = 30;
  const int32_t ax = std::abs(x0 - x1);
  const int32_t ay = std::abs(y0 - y1);
  // e is what separates the line from an exact diagonal. Up and to the left the longer side is cut
  // by e, in the other diagonal directions the shorter one is extended: from (0,0), (40,50)
  // becomes (50,50) but (-40,-50) becomes (-40,-40).
  const int32_t e = std::abs(ax - ay);
  if (ay > ax + kAxisBand) {
    x1 = x0;
  } else if (ay < ax - kAxisBand) {
    y1 = y0;
  } else if (x1 > x0 && y1 > y0) {
    (ay > ax ? x1 : y1) += e;
  } else if (x1 < x0 && y1 < y0) {
    (ay > ax ? y1 : x1) += e;
  } else if (x1 < x0) {
    if (ay > ax) x1 -= e; else y1 += e;
  } else if (y1 < y0) {
    if (ay > ax) x1 += e; else y1 -= e;
  }
}

void IEFitSizeInBox(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight,
                    int32_t& newWidth, int32_t& newHeight) {
  // The outputs stay untouched here, so the caller must have set them beforehand.
  if (width <= 0 || height <= 0) return;
  // scale = min(boxWidth / width, boxHeight / height), compared and applied in integers.
  const int64_t w = width;
  const int64_t h = height;
  // Cross-multiplying compares the two ratios without division: for 400 x 300 in a 100 x 100 box,
  // 30000 <= 40000 selects the width, and the result is 100 x 75.
  const bool byWidth = int64_t{boxWidth} * h <= int64_t{boxHeight} * w;
  const int64_t num = byWidth ? boxWidth : boxHeight;
  const int64_t den = byWidth ? w : h;
  // At least 1 keeps a very thin image from vanishing: 1000 x 1 in a 100 x 100 box becomes 100 x
  // 1.
  newWidth = static_cast<int32_t>(std::max<int64_t>(1, w * num / den));
  newHeight = static_cast<int32_t>(std::max<int64_t>(1, h * num / den));
}

int32_t IEFloor(double x) { return static_cast<int32_t>(std::floor(x)); }

double IEArcTan2(double y, double x) { return std::atan2(y, x); }

double IEArcCos(double x) {
  // The negated test also catches NaN, which fails both comparisons.
  if (!(x > -1 && x < 1)) return 0;
  return IEArcTan2(std::sqrt(1 - x * x), x);
}

// Measures the change of direction at the second point, without its sign: (0,0), (10,0), (10,10)
// gives pi/2, and going straight on gives 0. A segment of no length has no direction and gives 0.
double IEAngleBetweenSegments(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
  const double ax = double(x2) - x1, ay = double(y2) - y1;
  const double bx = double(x3) - x2, by = double(y3) - y2;
  const double la = std::sqrt(ax * ax + ay * ay);
  const double lb = std::sqrt(bx * bx + by * by);
  if (!(la > 0) || !(lb > 0)) return 0;
  const double c = (ax * bx + ay * by) / (la * lb);
  if (std::fabs(c) > 1) return 0;
  return IEArcCos(c);
}

double IELineAngle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const double dx = double(x2) - x1;
  const double dy = double(y1) - y2;  // positive upwards
  if (dx == 0) {
    if (dy > 0) return std::numbers::pi / 2;
    if (dy < 0) return 3 * std::numbers::pi / 2;
    return 0;
  }
  if (dy == 0) return dx < 0 ? std::numbers::pi : 0;
  double a = std::atan2(dy, dx);
  // Moves the lower half-plane from negative angles into pi to 2 pi: the line (0,0)-(10,10) runs
  // down the screen, so -pi/4 becomes 7 pi/4.
  if (a < 0) a += 2 * std::numbers::pi;
  return a;
}

int32_t IEPointsTurn(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int64_t d1x = int64_t{x1} - x0, d1y = int64_t{y1} - y0;
  const int64_t d2x = int64_t{x2} - x0, d2y = int64_t{y2} - y0;
  // Products of 33-bit differences fit in 64 bits; their sums are compared as doubles.
  const double cross1 = double(d1x) * double(d2y), cross2 = double(d1y) * double(d2x);
  if (cross1 > cross2) return 1;
  if (cross1 < cross2) return -1;
  // Equal products mean the three points lie on one line. With (0,0) and (10,0) first, (-5,0)
  // behind the start gives -1, (15,0) beyond the end gives 1 and (5,0) between them gives 0.
  if (d1x * d2x < 0 || d1y * d2y < 0) return -1;
  if (double(d1x) * d1x + double(d1y) * d1y < double(d2x) * d2x + double(d2y) * d2y) return 1;
  return 0;
}

double IETriangleAngle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
  // A side of length 0 counts as 1 so that the division by 2 * a * c stays defined.
  auto side = [](double d) { return d == 0 ? 1.0 : d; };
  const double a = side(IEDistance(x3, y3, x2, y2));
  const double b = side(IEDistance(x3, y3, x1, y1));
  const double c = side(IEDistance(x2, y2, x1, y1));
  // The law of cosines gives the angle at the second point, as b is the side opposite it. It
  // cannot tell the two turning directions apart, so IEPointsTurn decides: (10,0), (0,0), (0,10)
  // turns -1 and gives 3 pi/2, while (0,-10) as third point gives pi/2.
  const double angle = IEArcCos((a * a + c * c - b * b) / (2 * a * c));
  return IEPointsTurn(x1, y1, x2, y2, x3, y3) == -1 ? 2 * std::numbers::pi - angle : angle;
}
