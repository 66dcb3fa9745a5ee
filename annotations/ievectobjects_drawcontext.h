// The state of drawing one object, shared by the drawing files of the object layer.
#pragma once

#include <algorithm>
#include <cstdint>

#include "annotations/ievectobjects.h"
#include "platform/iecanvas.h"
#include "platform/tcanvas.h"

struct TIEVectObjects::DrawContext {
  DrawContext(TIEVObjectRecord& record, int32_t handle, TBitmap& destination, bool smooth)
      : r(record),
        hobj(handle),
        dest(destination),
        canvas(&destination),
        ie(canvas, smooth, true) {}

  TIEVObjectRecord& r;
  int32_t hobj;
  TBitmap& dest;
  TCanvas canvas;
  TIECanvas ie;
  double zx = 1;
  double zy = 1;
  // Window corners of (Left, Top) and (Right, Bottom), and of (Right + 1, Bottom + 1).
  int32_t x1 = 0;
  int32_t y1 = 0;
  int32_t x2 = 0;
  int32_t y2 = 0;
  int32_t x2p = 0;
  int32_t y2p = 0;
  int32_t penWidth = 1;  // the pen width used
  // The object's alpha for pen and brush: its transparency, or opaque while drawn into a
  // layer that is blended afterwards.
  int32_t alpha = 255;
  TRect bounds{2000000000, 2000000000, -2000000000, -2000000000};

  void Extend(int32_t x, int32_t y) {
    bounds.Left = std::min(bounds.Left, x);
    bounds.Top = std::min(bounds.Top, y);
    bounds.Right = std::max(bounds.Right, x);
    bounds.Bottom = std::max(bounds.Bottom, y);
  }
  void Extend(const TRect& rect) {
    Extend(rect.Left, rect.Top);
    Extend(rect.Right, rect.Bottom);
  }
};
