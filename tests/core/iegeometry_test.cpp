// Tests of the geometry routines: fitting a size into a box, distances with their far and
// empty results, point and rectangle tests, polygon containment, snapping, Bezier points, angles.
#include "core/iegeometry.h"

#include <gtest/gtest.h>

#include <numbers>
#include <vector>

namespace {

TEST(IEFitSizeInBox, ScalesToTheTighterSideAndTruncates) {
  struct Case {
    const char* name;
    int32_t width, height, boxWidth, boxHeight;
    int32_t fittedWidth, fittedHeight;
  };
  // The tighter side sets the scale and the other is truncated: 3508 x 595 / 2480 is 841.6, giving
  // 841. The thin image would come to 1 x 10 / 1000, which is 0, so a side is held at one pixel at
  // least.
  const Case cases[] = {
      {"WiderThanTheBox", 400, 100, 200, 200, 200, 50},
      {"ThinSideStaysOnePixel", 1000, 1, 10, 10, 10, 1},
      // 595 / 2480 is the smaller scale; in floating point 2480 x 595 / 2480 can fall just below 595.
      {"A4At300DpiOnA4Paper", 2480, 3508, 595, 842, 595, 841},
      {"SmallerImageIsEnlarged", 10, 20, 100, 100, 50, 100},
      {"ExactFit", 2400, 3000, 576, 720, 576, 720},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No fitted size is negative, so an output that was not written shows up as -7.
    int32_t w = -7, h = -7;
    IEFitSizeInBox(c.width, c.height, c.boxWidth, c.boxHeight, w, h);
    EXPECT_EQ(w, c.fittedWidth);
    EXPECT_EQ(h, c.fittedHeight);
  }
}

TEST(IEFitSizeInBox, AnEmptySizeLeavesTheOutputs) {
  // A zero width and a zero height are tried in turn, and the starting values must survive both
  // calls.
  int32_t w = 5, h = 6;
  IEFitSizeInBox(0, 10, 100, 100, w, h);
  IEFitSizeInBox(10, 0, 100, 100, w, h);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 6);
}

constexpr double kPi = std::numbers::pi;

TEST(PlaneGeometry, SegmentDistance) {
  // The nearer end is 50000 away, but the answer is the fixed far value and not the measured
  // length.
  EXPECT_DOUBLE_EQ(IEDistanceToSegment(0, 0, 50000, 0, 60000, 0), IEFarDistance);
  EXPECT_DOUBLE_EQ(IEDistanceToSegment(0, 0, -10, 5, 10, 5), 5);
  EXPECT_DOUBLE_EQ(IEDistanceToSegment(0, 0, 3, 4, 3, 4), 5);  // a point
  EXPECT_DOUBLE_EQ(IEDistanceToSegment(20, 0, 0, 0, 10, 0), 10);  // beyond the end
  // Coordinates that overflow 32-bit products: the far end of a long segment still measures.
  EXPECT_NEAR(IEDistanceToSegment(100000, 3, 0, 0, 200000, 0), 3, 1e-9);
}

TEST(PlaneGeometry, PolylineDistance) {
  const std::vector<TPoint> none;
  const std::vector<TPoint> one = {{10, 10}};
  const std::vector<TPoint> corner = {{0, 0}, {10, 0}, {10, 10}};
  EXPECT_DOUBLE_EQ(IEDistanceToPolyline(0, 0, none, 0, 0, 0, 0, 1, 1, 1, false), IEFarDistance);
  // A single point makes no segment while the line is open. Closing it joins the point to itself,
  // and the distance is then that of the 3-4-5 triangle.
  EXPECT_DOUBLE_EQ(IEDistanceToPolyline(13, 14, one, 0, 0, 0, 0, 1, 1, 1, false), IEFarDistance);
  EXPECT_DOUBLE_EQ(IEDistanceToPolyline(13, 14, one, 0, 0, 0, 0, 1, 1, 1, true), 5);
  // The point is 3 from the first side and 5 from the second; the smallest distance counts.
  EXPECT_DOUBLE_EQ(IEDistanceToPolyline(5, 3, corner, 0, 0, 0, 0, 1, 1, 1, false), 3);
  // Closed adds the segment back to (0, 0); the point (4, 6) lies 1.41 from it.
  EXPECT_NEAR(IEDistanceToPolyline(4, 6, corner, 0, 0, 0, 0, 1, 1, 1, true), 1.41421356, 1e-6);
  // Scaled twice and moved by 100: (10, 0) shows at (120, 100).
  EXPECT_DOUBLE_EQ(IEDistanceToPolyline(124, 110, corner, 0, 0, 100, 100, 2, 2, 1, false), 4);
}

TEST(PlaneGeometry, RectangleAndEllipseDistances) {
  EXPECT_DOUBLE_EQ(IEDistanceToRectangle(5, 5, 0, 0, 20, 20, true, 1), 0);
  // Unfilled, only the outline is measured: the left side is 5 away and the top 7. A filled shape
  // gives 0 anywhere inside.
  EXPECT_DOUBLE_EQ(IEDistanceToRectangle(5, 7, 0, 0, 20, 20, false, 1), 5);
  EXPECT_DOUBLE_EQ(IEDistanceToRectangle(5, 7, 0, 0, 20, 20, false, -3), IENoDistance);
  EXPECT_DOUBLE_EQ(IEDistanceToEllipse(50, 50, 0, 0, 100, 100, true, 1), 0);
  // The point lies where the ellipse touches its box, and the tolerance leaves room for an
  // approximated outline. From the centre the true distance is 50, so the next check asks only for
  // more than 45.
  EXPECT_NEAR(IEDistanceToEllipse(100, 50, 0, 0, 100, 100, false, 1), 0, 1.5);
  EXPECT_GT(IEDistanceToEllipse(50, 50, 0, 0, 100, 100, false, 1), 45);
}

TEST(PlaneGeometry, Containment) {
  const std::vector<TPoint> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  EXPECT_TRUE(IEPointInPolygonInt(5, 5, square));
  // A point on the right side is outside while one on the left side is inside, so two squares
  // sharing a side do not both claim it.
  EXPECT_FALSE(IEPointInPolygonInt(10, 5, square));
  EXPECT_TRUE(IEPointInPolygonInt(0, 5, square));
  EXPECT_FALSE(IEPointInPolygonInt(0, 0, std::vector<TPoint>{}));
  // Moved by 10 both ways, the square covers 10 to 20, which puts (15, 15) at its middle.
  EXPECT_TRUE(IEPointInPolygon(15, 15, square, 0, 0, 10, 10, 1, 1));
  // Rectangles include their far edges, unlike the polygon test above.
  EXPECT_TRUE(IEPointInRect(10, 10, 0, 0, 10, 10));
  EXPECT_FALSE(IEPointInRect(11, 10, 0, 0, 10, 10));
  EXPECT_TRUE(IEPointInRectNormalized(5, 5, 10, 10, 0, 0));
  // The first rectangle has its corners in reverse order; it is taken as 5 to 20 and so overlaps 0
  // to 10.
  EXPECT_TRUE(IERectsIntersect(20, 20, 5, 5, 0, 0, 10, 10));
  EXPECT_FALSE(IERectsIntersect(20, 20, 11, 11, 0, 0, 10, 10));
  // The result is 2 when the second rectangle lies wholly within the first, 1 when they overlap in
  // part and 0 when they are apart.
  EXPECT_EQ(IERectRelation(0, 0, 10, 10, 2, 2, 8, 8), 2);
  EXPECT_EQ(IERectRelation(0, 0, 10, 10, 2, 2, 18, 8), 1);
  EXPECT_EQ(IERectRelation(0, 0, 10, 10, 20, 20, 30, 30), 0);
}

TEST(PlaneGeometry, SnapTo45Degrees) {
  struct Case {
    int32_t x, y, ex, ey;
  };
  // The nearest multiple of 45 degrees wins: (100, 10) is at about 6 degrees and drops to the
  // axis, (100, 90) is at about 42 and goes to the diagonal.
  const Case cases[] = {{100, 10, 100, 0}, {10, 100, 0, 100}, {100, 90, 100, 100}, {-100, -90, -90, -90},
                        {-100, 90, -100, 100}, {90, -100, 100, -100}};
  for (const Case& c : cases) {
    int32_t x = c.x, y = c.y;
    IESnapTo45Degrees(0, 0, x, y);
    EXPECT_EQ(x, c.ex) << c.x << "," << c.y;
    EXPECT_EQ(y, c.ey) << c.x << "," << c.y;
  }
}

TEST(PlaneGeometry, Angles) {
  EXPECT_DOUBLE_EQ(IEArcCos(-1), 0);
  EXPECT_NEAR(IEArcCos(0), kPi / 2, 1e-12);
  // Angles run counter-clockwise as seen on a screen whose y grows downwards, so (10, -10) is up
  // and to the right, and straight down is 3/2 pi.
  EXPECT_NEAR(IELineAngle(0, 0, 10, -10), kPi / 4, 1e-12);
  EXPECT_NEAR(IELineAngle(0, 0, -10, 10), 5 * kPi / 4, 1e-12);
  EXPECT_NEAR(IELineAngle(0, 0, 0, 10), 3 * kPi / 2, 1e-12);
  EXPECT_NEAR(IELineAngle(0, 0, -10, 0), kPi, 1e-12);
  EXPECT_DOUBLE_EQ(IELineAngle(3, 3, 3, 3), 0);
  // All three points lie on one line here, and their order decides: 1 when the third lies beyond
  // the second, 0 when it lies between the others, -1 when the first is the one in between.
  EXPECT_EQ(IEPointsTurn(0, 0, 1, 0, 2, 0), 1);
  EXPECT_EQ(IEPointsTurn(0, 0, 2, 0, 1, 0), 0);
  EXPECT_EQ(IEPointsTurn(1, 0, 0, 0, 2, 0), -1);
  EXPECT_NEAR(IEAngleBetweenSegments(0, 0, 10, 0, 10, 10), kPi / 2, 1e-12);
  EXPECT_DOUBLE_EQ(IEAngleBetweenSegments(0, 0, 0, 0, 10, 10), 0);
  // A right angle at (0, 0); turning the other way gives the reflex angle.
  EXPECT_NEAR(IETriangleAngle(0, 10, 0, 0, 10, 0), kPi / 2, 1e-12);
  EXPECT_NEAR(IETriangleAngle(10, 0, 0, 0, 0, 10), 3 * kPi / 2, 1e-12);
}

TEST(PlaneGeometry, ConstructionHelpers) {
  std::vector<TPoint> points = {{10, 0}};
  IERotatePoints(points, 90, 0, 0);  // counter-clockwise on the screen: up
  EXPECT_EQ(points[0], (TPoint{0, -10}));
  // The four points stand at t = 1/4, 1/2, 3/4 and 1, so the curve ends on its last control point
  // but the start is not in the list.
  const std::vector<TPoint> curve = IEBezierPoints({0, 0}, {0, 10}, {10, 10}, {10, 0}, 4);
  ASSERT_EQ(curve.size(), 4u);
  EXPECT_EQ(curve.back(), (TPoint{10, 0}));
  EXPECT_EQ(curve[1], (TPoint{5, 8}));  // t = 0.5: (5, 7.5) rounded half to even
  EXPECT_TRUE(IEBezierPoints({0, 0}, {1, 1}, {2, 2}, {3, 3}, 0).empty());
  TRect r{5, 5, 6, 6};
  // A side moves only if the point is beyond it: left goes from 5 to -1 and bottom from 6 to 9,
  // while top and right stay.
  IEExtendBoundingRect(r, -1, 9);
  EXPECT_EQ(r, (TRect{-1, 5, 6, 9}));
  // Rounding goes towards minus infinity; a plain cast to an integer would give 0.
  EXPECT_EQ(IEFloor(-0.5), -1);
  EXPECT_EQ(IEFloor(2.9), 2);
}

TEST(PlaneGeometry, ShiftInside) {
  struct Case {
    const char* name;
    int64_t first, last;
    int32_t low, high, shift;
  };
  // Both ends are inclusive, so 3 to 102 is 100 long and just fills 0 to 99. For 50 to 200, lining
  // up the end would need -101, but the start takes precedence and the shift is -50.
  const Case cases[] = {
      {"a span inside stays", 10, 20, 0, 99, 0},
      {"a span past the end comes back to it", 90, 110, 0, 99, -11},
      {"a span before the start comes up to it", -5, 5, 0, 99, 5},
      {"a span as long as the range fills it", 3, 102, 0, 99, -3},
      {"a span longer than the range goes to its start", 50, 200, 0, 99, -50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IEShiftInside(c.first, c.last, c.low, c.high), c.shift);
  }
}

}  // namespace
