// The painting tools' drawing surface (see editor_canvas.h).
#include "editor/editor_canvas.h"

#include <algorithm>
#include <cstdlib>
#include <span>

#include "core/iebitmap.h"
#include "core/iebits.h"
#include "core/iecolorspace.h"
#include "processing/iecolorops.h"

namespace {

// Black-and-white pixels are white from this grey level on.
constexpr int32_t kWhiteFromGrey = 128;

// TColor keeps red in its low byte, while the triple starts with blue, hence the reversed order:
// 0x0000FF, pure red, becomes {0, 0, 255}.
TIERGBTriple TripleOf(TColor colour) {
  const TColor rgb = ColorToRGB(colour);
  return {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)};
}

}  // namespace

// An empty image counts as unpaintable, whatever its format.
bool TEditorCanvas::CanPaint() const {
  switch (Image.GetPixelFormat()) {
    case ie1g:
    case ie8g:
    case ie8p:
    case ie16g:
    case ie24RGB:
    case ie32RGB:
    case ieRGB48:
      return !Image.IsEmpty();
    default:
      return false;
  }
}

void TEditorCanvas::MoveTo(int32_t x, int32_t y) {
  PenX = x;
  PenY = y;
}

// Turns a width into row spans that Stamp can fill directly. Width 5 gives Top = -2 and the spans
// -1..1, -2..2, -2..2, -2..2, -1..1. Width 2 gives columns 0..1 on rows 0 and 1, so an even tip
// reaches one pixel further right and down than left and up.
TEditorCanvas::TTip TEditorCanvas::MakeTip(int32_t width) {
  // In half pixels, the tip is the disc (2 dx - e)^2 + (2 dy - e)^2 <= width^2: its centre lies
  // on a pixel centre for odd widths (e = 0) and on a pixel corner for even ones (e = 1), so
  // that it is width pixels across.
  const int32_t w = std::max(width, 1), e = w % 2 == 0 ? 1 : 0;
  TTip tip;
  tip.Top = -((w - e) / 2);
  for (int32_t dy = tip.Top; dy <= (e + w) / 2; ++dy) {
    // At the outermost rows v is w - 1 in size, which leaves room = 2w - 1, at least 1; no row of
    // the tip is therefore empty.
    const int32_t v = 2 * dy - e, room = w * w - v * v;
    int32_t reach = 0;
    while ((reach + 1) * (reach + 1) <= room) ++reach;
    tip.Rows.emplace_back(-((reach - e) / 2), (e + reach) / 2);
  }
  return tip;
}

// Row i of the tip lies at offset Top + i from the centre. FillSpan clips, so the centre may be
// near or beyond the image's edge.
void TEditorCanvas::Stamp(const TTip& tip, int32_t x, int32_t y, TColor colour) {
  for (size_t i = 0; i < tip.Rows.size(); ++i) {
    FillSpan(y + tip.Top + static_cast<int32_t>(i), x + tip.Rows[i].first, x + tip.Rows[i].second, colour);
  }
}

// The pen moves to (x, y) even when the image can't be painted on. From (0, 0) to (3, 1) the tip
// is stamped at (0, 0), (1, 0), (2, 1) and (3, 1).
void TEditorCanvas::LineTo(int32_t x, int32_t y) {
  if (CanPaint()) {
    const TTip tip = MakeTip(PenWidth);
    // Bresenham's walk from the pen position to (x, y), the tip stamped at every step.
    const int32_t dx = std::abs(x - PenX), dy = -std::abs(y - PenY);
    const int32_t sx = PenX < x ? 1 : -1, sy = PenY < y ? 1 : -1;
    int32_t error = dx + dy, cx = PenX, cy = PenY;
    for (;;) {
      Stamp(tip, cx, cy, PenColor);
      // Tested after the stamp and before the step, so the end point is painted and a line of zero
      // length still leaves one dot.
      if (cx == x && cy == y) break;
      // Taken once per step: the first branch changes error, and the second test needs the value
      // from before that change.
      const int32_t twice = 2 * error;
      if (twice >= dy) {
        error += dy;
        cx += sx;
      }
      if (twice <= dx) {
        error += dx;
        cy += sy;
      }
    }
  }
  MoveTo(x, y);
}

// The inside is filled first so that the pen's edges lie on top. A wide pen is centred on the edge
// and so also paints outside the corners given.
void TEditorCanvas::Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!CanPaint()) return;
  const int32_t left = std::min(x1, x2), right = std::max(x1, x2);
  const int32_t top = std::min(y1, y2), bottom = std::max(y1, y2);
  for (int32_t y = top; y <= bottom; ++y) FillSpan(y, left, right, BrushColor);
  // LineTo moves the pen, so its position is kept here and put back after the outline.
  const int32_t keepX = PenX, keepY = PenY;
  MoveTo(left, top);
  LineTo(right, top);
  LineTo(right, bottom);
  LineTo(left, bottom);
  LineTo(left, top);
  MoveTo(keepX, keepY);
}

void TEditorCanvas::SetPixel(int32_t x, int32_t y, TColor colour) {
  if (CanPaint()) FillSpan(y, x, x, colour);
}

TColor TEditorCanvas::GetPixel(int32_t x, int32_t y) const {
  // Points outside the image read as black, so callers need not check the coordinates first.
  if (x < 0 || y < 0 || x >= Image.GetWidth() || y >= Image.GetHeight()) return clBlack;
  const TIERGBTriple p = Image.GetPixelAsRGB(x, y);
  return TColor{p.r} | TColor{p.g} << 8 | TColor{p.b} << 16;
}

// Tips, rectangles and single pixels are all painted through here, which makes this the place
// where clipping and colour conversion happen. Both ends of the span are inclusive.
void TEditorCanvas::FillSpan(int32_t y, int32_t x1, int32_t x2, TColor colour) {
  if (y < 0 || y >= Image.GetHeight()) return;
  x1 = std::max(x1, 0);
  x2 = std::min(x2, Image.GetWidth() - 1);
  // A span wholly outside the image ends up reversed by the clamping: 5..9 on a width of 4 becomes
  // 5..3.
  if (x2 < x1) return;
  const TIERGBTriple c = TripleOf(colour);
  const auto grey = static_cast<uint8_t>(IEGray8(c));
  uint8_t* row = Image.GetScanline(y);
  switch (Image.GetPixelFormat()) {
    case ie1g:
      for (int32_t x = x1; x <= x2; ++x) IESetBit(row, x, grey >= kWhiteFromGrey);
      break;
    case ie8g:
      std::fill(row + x1, row + x2 + 1, grey);
      break;
    case ie8p: {
      const std::span<const TIERGBTriple> palette(Image.GetPaletteBuffer(),
                                                  static_cast<size_t>(std::max(Image.GetPaletteLength(), 0)));
      // The palette search is given blue in the low byte and red in the third, the reverse of
      // TColor.
      const uint32_t packed = uint32_t{c.b} | uint32_t{c.g} << 8 | uint32_t{c.r} << 16;
      std::fill(row + x1, row + x2 + 1, static_cast<uint8_t>(IEFindNearestColorIndex(palette, packed)));
      break;
    }
    case ie16g: {
      auto* samples = reinterpret_cast<uint16_t*>(row);
      // Multiplying by 257 repeats the byte in both halves of the sample, so 255 becomes 65535 and
      // full white stays full white.
      std::fill(samples + x1, samples + x2 + 1, static_cast<uint16_t>(grey * 257));
      break;
    }
    case ie24RGB: {
      auto* pixels = reinterpret_cast<TIERGBTriple*>(row);
      std::fill(pixels + x1, pixels + x2 + 1, c);
      break;
    }
    // Writes three of the pixel's four bytes; the fourth keeps its value.
    case ie32RGB:
      for (int32_t x = x1; x <= x2; ++x) {
        row[4 * x] = c.b;
        row[4 * x + 1] = c.g;
        row[4 * x + 2] = c.r;
      }
      break;
    case ieRGB48: {
      auto* pixels = reinterpret_cast<TIERGB48*>(row);
      const TIERGB48 wide{static_cast<uint16_t>(c.r * 257), static_cast<uint16_t>(c.g * 257),
                          static_cast<uint16_t>(c.b * 257)};
      std::fill(pixels + x1, pixels + x2 + 1, wide);
      break;
    }
    default:
      break;
  }
}
