// Where the main window goes at start: the stored bounds, shifted when another window of the
// program already runs, and pulled back inside the union of the screens' work areas.
#pragma once

#include <cstdint>
#include <vector>

struct TScreenRect {
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  int64_t Right() const { return int64_t{Left} + Width; }
  int64_t Bottom() const { return int64_t{Top} + Height; }
  bool operator==(const TScreenRect&) const = default;
};

// The union of the screens' work areas, started from the origin so that it always holds it.
struct TScreenBounds {
  int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};
TScreenBounds WorkAreaBounds(const std::vector<TScreenRect>& workAreas);

// A second window is placed this far right and down of the stored position.
inline constexpr int32_t kInstanceOffset = 30;

// stored: the "L", "T", "W", "H" settings; workAreas: every screen's work area; design: the
// window's design width and height (Left and Top unused). The union of the work areas starts
// from the origin. A window that would end beyond the right (bottom) edge is moved left (up)
// so that it ends there; when that puts it past the left (top) edge it gets the design width
// (height) at that edge. A second window that would end beyond both edges starts over at the
// top left with the design size.
TScreenRect PlaceWindow(const TScreenRect& stored, const std::vector<TScreenRect>& workAreas,
                        bool otherInstanceRuns, const TScreenRect& design);
