// Main window placement over the screens (see window_placement.h).
#include "app/model/window_placement.h"

#include <algorithm>

namespace {

// Works out a window's start rectangle in 64-bit coordinates and narrows it to 32 bits at the very
// end, so that sums near the integer limits cannot overflow on the way. The start is first raised
// to the left and top edges, and only then are the right and bottom edges tested, each axis on its
// own.
int32_t Clamp32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Moves one axis back inside [low, high): the window's start and length, with the design
// length to fall back on.
void FitAxis(int64_t low, int64_t high, int64_t designLength, int64_t& start, int64_t& length) {
  // With an axis from 0 to 1000, start 900 and length 300 give start 700; length 1200 would give
  // -200, so the start becomes 0 with the design length.
  if (start + length <= high) return;
  start = high - length;
  if (start < low) {
    start = low;
    length = designLength;
  }
}

}  // namespace

TScreenBounds WorkAreaBounds(const std::vector<TScreenRect>& workAreas) {
  TScreenBounds bounds;
  for (const TScreenRect& area : workAreas) {
    bounds.Left = std::min<int64_t>(bounds.Left, area.Left);
    bounds.Top = std::min<int64_t>(bounds.Top, area.Top);
    bounds.Right = std::max(bounds.Right, area.Right());
    bounds.Bottom = std::max(bounds.Bottom, area.Bottom());
  }
  return bounds;
}

TScreenRect PlaceWindow(const TScreenRect& stored, const std::vector<TScreenRect>& workAreas,
                        bool otherInstanceRuns, const TScreenRect& design) {
  const auto [minLeft, minTop, maxRight, maxBottom] = WorkAreaBounds(workAreas);
  const int64_t offset = otherInstanceRuns ? kInstanceOffset : 0;
  int64_t left = int64_t{stored.Left} + offset, top = int64_t{stored.Top} + offset;
  int64_t width = stored.Width, height = stored.Height;
  left = std::max(left, minLeft);
  top = std::max(top, minTop);
  // This must come before FitAxis: a window filling the area would otherwise be pushed back
  // exactly onto the first one.
  if (otherInstanceRuns && left + width > maxRight && top + height > maxBottom) {
    left = minLeft;
    top = minTop;
    width = design.Width;
    height = design.Height;
  }
  FitAxis(minLeft, maxRight, design.Width, left, width);
  FitAxis(minTop, maxBottom, design.Height, top, height);
  return TScreenRect{Clamp32(left), Clamp32(top), Clamp32(width), Clamp32(height)};
}
