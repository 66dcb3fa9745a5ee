// Integer points and rectangles in pixel coordinates, as the window system passes them: point
// lists for polygons and rectangles that drawing routines hand back to their callers.
#pragma once

#include <cstdint>

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

// Edges as the caller stated them; whether Right and Bottom are inclusive is each user's rule.
struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  friend bool operator==(const TRect&, const TRect&) = default;
};
