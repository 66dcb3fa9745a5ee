// Geometry routines (see iegeometry.h).
#include "core/iegeometry.h"

#include <algorithm>

void IEFitSizeInBox(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight,
                    int32_t& newWidth, int32_t& newHeight) {
  if (width <= 0 || height <= 0) return;
  // scale = min(boxWidth / width, boxHeight / height), compared and applied in integers.
  const int64_t w = width;
  const int64_t h = height;
  const bool byWidth = int64_t{boxWidth} * h <= int64_t{boxHeight} * w;
  const int64_t num = byWidth ? boxWidth : boxHeight;
  const int64_t den = byWidth ? w : h;
  newWidth = static_cast<int32_t>(std::max<int64_t>(1, w * num / den));
  newHeight = static_cast<int32_t>(std::max<int64_t>(1, h * num / den));
}
