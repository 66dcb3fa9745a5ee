// Geometry routines on integer pixel coordinates and sizes, shared by the annotation objects (hit tests,
// angle measures, snapping), the views (rubber bands, layer hit tests) and the image routines.
// Screen convention: x grows to the right, y downwards; angles in radians unless stated.
// Every routine is a pure function of its arguments; products of coordinates are computed in
// 64 bits, so coordinates anywhere in the 32-bit range are safe.
//
// A point list in its own coordinates is placed on screen by a scale and an offset:
// screen x = scaleX x (x - offsetX) + baseX, screen y likewise.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/tpoint.h"

// Returned by the segment and polyline distances when no distance could be measured.
inline constexpr double IEFarDistance = 1000000;
// Returned by the ellipse and rectangle distances when the pen-width range is empty.
inline constexpr double IENoDistance = 2147483647;

// --- Distances ---
double IEDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// To the infinite line through the two points.
double IEDistanceToLine(int32_t px, int32_t py, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// To the segment: the line when the foot of the perpendicular falls on it, else the nearer end
// (IEFarDistance when that end lies more than 45000 away in x or y); to its point for a
// zero-length segment.
double IEDistanceToSegment(int32_t px, int32_t py, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Smallest distance to the polyline's screen segments (rounded screen points), widened by the
// pen width; closed adds the segment back to the first point.
double IEDistanceToPolyline(int32_t px, int32_t py, std::span<const TPoint> points, int32_t offsetX,
                            int32_t offsetY, int32_t baseX, int32_t baseY, double scaleX, double scaleY,
                            int32_t penWidth, bool closed);
// To the outline of the ellipse in the rectangle (sampled), or about 0 inside when filled.
double IEDistanceToEllipse(int32_t px, int32_t py, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                           bool filled, int32_t penWidth);
// To the sides of the rectangle at every pen offset; 0 inside when filled.
double IEDistanceToRectangle(int32_t px, int32_t py, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                             bool filled, int32_t penWidth);

// --- Containment and overlap ---
// Edges included; the rectangle must be ordered.
bool IEPointInRect(int32_t x, int32_t y, int32_t left, int32_t top, int32_t right, int32_t bottom);
// The same with the corners in any order.
bool IEPointInRectNormalized(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The box of the two unordered corners overlaps the rectangle.
bool IERectsIntersect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t left, int32_t top,
                      int32_t right, int32_t bottom);
// 1 when the box of the two points crosses an edge of the rectangle, 2 when both points lie
// inside it, 0 otherwise (see the definition in the source).
int32_t IERectRelation(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t x1, int32_t y1,
                       int32_t x2, int32_t y2);
// Even-odd test; an empty polygon contains nothing.
bool IEPointInPolygonInt(int32_t x, int32_t y, std::span<const TPoint> points);
bool IEPointInPolygon(int32_t x, int32_t y, std::span<const TPoint> points, int32_t offsetX, int32_t offsetY,
                      int32_t baseX, int32_t baseY, double scaleX, double scaleY);

// --- Construction ---
// Grows rect in place to hold the point and returns it.
TRect& IEExtendBoundingRect(TRect& rect, int32_t x, int32_t y);
// The shift that brings the span first .. last within low .. high: none for a span inside, and
// one to low for a span longer than the range.
int32_t IEShiftInside(int64_t first, int64_t last, int32_t low, int32_t high);
// Rotates every point in place about (cx, cy) by angle degrees (positive turns
// counter-clockwise on the screen), truncating the new coordinates.
void IERotatePoints(std::span<TPoint> points, double angleDegrees, int32_t cx, int32_t cy);
// n points of the cubic Bezier curve at t = 1/n .. 1 (the start point itself not included);
// none for n < 1.
std::vector<TPoint> IEBezierPoints(TPoint p0, TPoint p1, TPoint p2, TPoint p3, int32_t n);
// Snaps the end of a line from (x0, y0) to the vertical, the horizontal or a diagonal.
void IESnapTo45Degrees(int32_t x0, int32_t y0, int32_t& x1, int32_t& y1);
// Fits width x height into boxWidth x boxHeight keeping the proportions: scale = the smaller
// of boxWidth / width and boxHeight / height (a size smaller than the box is enlarged), each
// side Trunc(side x scale) and at least 1. Computed exactly, so that the side that fills the
// box gets the box's size. Leaves the outputs unchanged when width or height is 0 or less.
void IEFitSizeInBox(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight,
                    int32_t& newWidth, int32_t& newHeight);
// The largest integer not above x.
int32_t IEFloor(double x);

// --- Angles ---
double IEArcTan2(double y, double x);
// 0 for every x outside (-1, 1), also for -1.
double IEArcCos(double x);
// Angle between P2 - P1 and P3 - P2; 0 when either has length 0.
double IEAngleBetweenSegments(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);
// Direction from P1 to P2 in 0 .. 2 pi, counter-clockwise as seen on the screen.
double IELineAngle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// -1, 0 or 1: the turn P0 -> P1 -> P2, with the collinear cases ordered along the line.
int32_t IEPointsTurn(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The angle at P2 of the triangle P1 P2 P3 in 0 .. 2 pi.
double IETriangleAngle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);
