// Drawing the selection mask for the page views: a scaled copy of the mask at display size,
// kept in the mask between paints and computed only over the box with 14-bit fixed-point
// steps, and three ways of showing it on a platform bitmap of 24 or 32 bits per pixel
// (inverting the selected area, shading the unselected area, a moving dashed outline).
// Pixels are written straight into the bitmap's rows, clipped to the bitmap.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "core/iebits.h"
#include "core/iecolors.h"
#include "core/iemask.h"
#include "platform/tbitmap.h"

namespace {

// Fixed-point fraction bits of the scaling steps.
constexpr int kStepShift = 14;
constexpr int64_t kStepOne = int64_t{1} << kStepShift;
// Largest scaled copy kept for drawing: a destination this large lies far beyond any screen,
// so the drawing is skipped rather than the memory spent.
constexpr int64_t kMaxScaledBytes = int64_t{256} << 20;
// Grey of the checkerboard that marks the unselected area at opacity -1.
constexpr uint8_t kCheckerGrey = 97;
// Opacity value that asks for the checkerboard.
constexpr int32_t kCheckerOpacity = -1;
// The dashes of the outline: each colour runs this many pixels along a diagonal.
constexpr int64_t kDashLength = 4;

using Wide = __int128;

// std::trunc(a * b / c) for c > 0, limited to the int64 range.
int64_t MulDivTrunc(int64_t a, int64_t b, int64_t c) {
  const Wide q = static_cast<Wide>(a) * b / c;
  const Wide limit = std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(std::clamp<Wide>(q, -limit, limit));
}

// std::trunc(source / dest * 16384): mask pixels per destination pixel in fixed point. At least 1,
// so that no extreme zoom gives a step of 0 (a division by zero below).
int64_t ScaleStep(int32_t source, int32_t dest) {
  return std::max<int64_t>(static_cast<int64_t>(source) * kStepOne / dest, 1);
}

// Mask column or row shown by destination pixel i.
int64_t SourceIndex(int64_t origin, int64_t i, int64_t step) { return origin + ((i * step) >> kStepShift); }

// Bytes per pixel of a bitmap the mask can draw on (blue, green, red first), else 0.
int32_t CanvasPixelBytes(const TBitmap& bitmap) {
  switch (bitmap.GetPixelFormat()) {
    case pf24bit: return 3;
    case pf32bit:
    case pfDevice: return 4;
    case pf1bit:
    case pf8bit: break;
  }
  return 0;
}

void PutColour(uint8_t* pixel, const TIERGBTriple& colour) {
  pixel[0] = colour.b;
  pixel[1] = colour.g;
  pixel[2] = colour.r;
}

// Reads the scaled copy of the mask: w x h pixels, rows bottom-up.
class TScaledView {
 public:
  TScaledView(const uint8_t* bits, int32_t bitsPerPixel, int32_t w, int32_t h)
      : bits_(bits), bitsPerPixel_(bitsPerPixel), w_(w), h_(h),
        rowLen_(static_cast<size_t>(IEMaskRowLen(w, bitsPerPixel))) {}

  bool Selected(int32_t x, int32_t y) const {
    const uint8_t* row = bits_ + rowLen_ * static_cast<size_t>(h_ - 1 - y);
    return bitsPerPixel_ == 1 ? IEGetBit(row, x) : row[x] != 0;
  }
  // Columns outside the copy count as selected: the selection goes on beyond what is shown.
  bool SelectedOrOutside(int32_t x, int32_t y) const { return x < 0 || x >= w_ || Selected(x, y); }

 private:
  const uint8_t* bits_;
  int32_t bitsPerPixel_;
  int32_t w_;
  int32_t h_;
  size_t rowLen_;
};

}  // namespace

void IEStretchMaskBits(int32_t bitsPerPixel, std::span<uint8_t> dest, int32_t destWidth,
                       int32_t destHeight, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                       std::span<const uint8_t> maskBits, int32_t maskWidth, int32_t maskHeight,
                       int32_t boxLeft, int32_t boxTop, int32_t boxRight, int32_t boxBottom) {
  if (destWidth < 1 || destHeight < 1 || (bitsPerPixel != 1 && bitsPerPixel != 8)) return;
  const int64_t destRowLen = IEMaskRowLen(destWidth, bitsPerPixel);
  const int64_t destSize = destRowLen * destHeight;
  if (static_cast<int64_t>(dest.size()) < destSize) return;
  std::fill_n(dest.begin(), destSize, uint8_t{0});
  if (maskWidth < 1 || maskHeight < 1 || sw < 1 || sh < 1) return;
  const int64_t maskRowLen = IEMaskRowLen(maskWidth, bitsPerPixel);
  if (static_cast<int64_t>(maskBits.size()) < maskRowLen * maskHeight) return;
  const int64_t left = std::max(boxLeft, 0);
  const int64_t top = std::max(boxTop, 0);
  const int64_t right = std::min(boxRight, maskWidth - 1);
  const int64_t bottom = std::min(boxBottom, maskHeight - 1);
  if (right < left || bottom < top) return;

  const int64_t xStep = ScaleStep(sw, destWidth);
  const int64_t yStep = ScaleStep(sh, destHeight);
  const int64_t firstRow = std::max<int64_t>(MulDivTrunc(top - sy, destHeight, sh), 0);
  const int64_t lastRow = std::min<int64_t>(MulDivTrunc(bottom - sy + 1, destHeight, sh), destHeight - 1);
  const int64_t firstColumn = std::max<int64_t>(MulDivTrunc(left - sx, destWidth, sw), 0);
  const int64_t lastColumn = std::min<int64_t>(MulDivTrunc(right - sx + 1, destWidth, sw), destWidth - 1);
  if (lastColumn < firstColumn) return;
  for (int64_t y = firstRow; y <= lastRow; ++y) {
    const int64_t maskRow = std::clamp<int64_t>(SourceIndex(sy, y, yStep), 0, maskHeight - 1);
    const uint8_t* from = maskBits.data() + maskRowLen * (maskHeight - 1 - maskRow);
    uint8_t* to = dest.data() + destRowLen * (destHeight - 1 - y);
    for (int64_t x = firstColumn; x <= lastColumn; ++x) {
      const auto column = static_cast<int32_t>(std::clamp<int64_t>(SourceIndex(sx, x, xStep), 0, maskWidth - 1));
      if (bitsPerPixel == 8)
        to[x] = from[column];
      else if (IEGetBit(from, column))
        IESetBit(to, static_cast<int32_t>(x), true);
    }
  }
}

const uint8_t* TIEMask::ScaledCopy(int32_t w, int32_t h, int32_t sx, int32_t sy, int32_t sw,
                                   int32_t sh) {
  const int64_t size = IEMaskRowLen(w, BitsPerPixel) * h;
  if (size > kMaxScaledBytes) return nullptr;
  if (w != ScaledWidth || h != ScaledHeight || static_cast<int64_t>(ScaledBits.size()) != size) {
    try {
      ScaledBits.assign(static_cast<size_t>(size), 0);
    } catch (const std::bad_alloc&) {
      ScaledBits.clear();
      ScaledWidth = ScaledHeight = 0;
      return nullptr;
    }
    ScaledWidth = w;
    ScaledHeight = h;
  }
  IEStretchMaskBits(BitsPerPixel, ScaledBits, w, h, sx, sy, sw, sh, GetBits(), Width, Height, X1,
                    Y1, X2, Y2);
  return ScaledBits.data();
}

void TIEMask::DrawToCanvas(TBitmap& canvas, int32_t x, int32_t y, int32_t w, int32_t h,
                           int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
  if (!Bits || IsEmpty() || BitsPerPixel != 1) return;
  const int32_t pixelBytes = CanvasPixelBytes(canvas);
  if (pixelBytes == 0 || w < 1 || h < 1 || sw < 1 || sh < 1) return;
  // Canvas pixel (x + i, y + j) shows mask pixel (sx + i * sw / w, sy + j * sh / h).
  const int64_t firstX = std::max<int64_t>(x, 0);
  const int64_t endX = std::min<int64_t>(static_cast<int64_t>(x) + w, canvas.GetWidth());
  const int64_t firstY = std::max<int64_t>(y, 0);
  const int64_t endY = std::min<int64_t>(static_cast<int64_t>(y) + h, canvas.GetHeight());
  for (int64_t cy = firstY; cy < endY; ++cy) {
    const int64_t maskY = sy + (cy - y) * sh / h;
    if (maskY < Y1 || maskY > Y2) continue;
    const uint8_t* maskRow = GetScanline(static_cast<int32_t>(maskY));
    uint8_t* row = canvas.ScanLine(static_cast<int32_t>(cy));
    if (maskRow == nullptr || row == nullptr) continue;
    for (int64_t cx = firstX; cx < endX; ++cx) {
      const int64_t maskX = sx + (cx - x) * sw / w;
      if (maskX < X1 || maskX > X2 || maskX >= Width || !IEGetBit(maskRow, static_cast<int32_t>(maskX)))
        continue;
      uint8_t* pixel = row + cx * pixelBytes;
      for (int c = 0; c < 3; ++c) pixel[c] = static_cast<uint8_t>(~pixel[c]);
    }
  }
}

void TIEMask::DrawToTBitmap(TBitmap& bitmap, int32_t x, int32_t y, int32_t w, int32_t h,
                            int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t opacity,
                            TColor colour) {
  if (w < 1 || h < 1 || IsEmpty() || !Bits) return;
  const int32_t pixelBytes = CanvasPixelBytes(bitmap);
  if (pixelBytes == 0 || sw < 1 || sh < 1) return;
  // A destination starting above or left of the bitmap: the cut-off part of the source goes.
  int64_t dx = x, dy = y, dw = w, dh = h, srcX = sx, srcY = sy, srcW = sw, srcH = sh;
  const auto cutLeading = [](int64_t& dest, int64_t& destSize, int64_t& source, int64_t& sourceSize) {
    if (dest >= 0) return;
    const auto cut = static_cast<int64_t>(
        std::nearbyint(static_cast<double>(-dest) * static_cast<double>(sourceSize) / static_cast<double>(destSize)));
    source += cut;
    sourceSize -= cut;
    destSize += dest;
    dest = 0;
  };
  cutLeading(dy, dh, srcY, srcH);
  cutLeading(dx, dw, srcX, srcW);
  const auto fits = [](int64_t v) {
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
  };
  if (dw < 1 || dh < 1 || srcW < 1 || srcH < 1 || !fits(srcX) || !fits(srcY)) return;
  const auto cw = static_cast<int32_t>(dw), ch = static_cast<int32_t>(dh);
  const uint8_t* bits = ScaledCopy(cw, ch, static_cast<int32_t>(srcX), static_cast<int32_t>(srcY),
                                   static_cast<int32_t>(srcW), static_cast<int32_t>(srcH));
  if (bits == nullptr) return;
  const TScaledView scaled(bits, BitsPerPixel, cw, ch);

  const int64_t xStep = ScaleStep(static_cast<int32_t>(srcW), cw);
  const int64_t yStep = ScaleStep(static_cast<int32_t>(srcH), ch);
  const int64_t firstRow = std::max<int64_t>(-srcY * kStepOne / yStep, 0);
  const int64_t lastRow =
      std::min<int64_t>({(Height - srcY) * kStepOne / yStep + 1, ch - 1, bitmap.GetHeight() - 1});
  const int64_t firstColumn = std::max<int64_t>(-srcX * kStepOne / xStep, 0);
  const int64_t lastColumn =
      std::min<int64_t>({(Width - srcX) * kStepOne / xStep + 1, cw - 1, bitmap.GetWidth() - 1});

  const TIERGBTriple tint = IEColorToRGB(colour);
  const uint8_t tintBytes[3] = {tint.b, tint.g, tint.r};
  const double a = opacity / 255.0;
  for (int64_t i = firstRow; i <= lastRow; ++i) {
    if (dy + i >= bitmap.GetHeight()) break;
    uint8_t* row = bitmap.ScanLine(static_cast<int32_t>(dy + i));
    for (int64_t j = firstColumn; j <= lastColumn; ++j) {
      if (dx + j >= bitmap.GetWidth()) break;
      if (scaled.Selected(static_cast<int32_t>(j), static_cast<int32_t>(i))) continue;
      uint8_t* pixel = row + (dx + j) * pixelBytes;
      if (opacity == kCheckerOpacity) {
        if ((i + j) % 2 == 0) PutColour(pixel, TIERGBTriple{kCheckerGrey, kCheckerGrey, kCheckerGrey});
        continue;
      }
      for (int c = 0; c < 3; ++c) {
        const double blended = std::trunc(tintBytes[c] * a + pixel[c] * (1.0 - a));
        pixel[c] = static_cast<uint8_t>(std::clamp(blended, 0.0, 255.0));
      }
    }
  }
}

void IEDrawMaskOutline(TIEMask& mask, TBitmap& canvas, int32_t x, int32_t y, int32_t w,
                       int32_t h, int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t phase,
                       TColor colour1, TColor colour2, TRect* outline) {
  if (w < 1 || h < 1 || mask.IsEmpty() || !mask.Bits) return;
  const int32_t pixelBytes = CanvasPixelBytes(canvas);
  if (pixelBytes == 0 || sw < 1 || sh < 1) return;
  const uint8_t* bits = mask.ScaledCopy(w, h, sx, sy, sw, sh);
  if (bits == nullptr) return;
  const TScaledView scaled(bits, mask.BitsPerPixel, w, h);

  const int64_t xStep = ScaleStep(sw, w);
  const int64_t yStep = ScaleStep(sh, h);
  const int64_t firstRow = std::max<int64_t>((int64_t{mask.Y1} - sy) * kStepOne / yStep, 0);
  const int64_t lastRow = std::min<int64_t>((int64_t{mask.Y2} - sy + 1) * kStepOne / yStep + 1, h - 1);
  const int64_t firstColumn = std::max<int64_t>((int64_t{mask.X1} - sx) * kStepOne / xStep, 0);
  const int64_t lastColumn = std::min<int64_t>((int64_t{mask.X2} - sx + 1) * kStepOne / xStep + 1, w - 1);
  if (outline != nullptr) {
    const auto at = [](int64_t origin, int64_t offset) {
      return static_cast<int32_t>(std::clamp<int64_t>(origin + offset, std::numeric_limits<int32_t>::min(),
                                                      std::numeric_limits<int32_t>::max()));
    };
    *outline = TRect{at(x, firstColumn + 1), at(y, firstRow + 1), at(x, lastColumn - 1), at(y, lastRow - 1)};
  }

  const TIERGBTriple first = IEColorToRGB(colour1);
  const TIERGBTriple second = IEColorToRGB(colour2);
  // A pixel at the border of the shown area is on the outline when the box ends there (or the
  // whole mask is shown); inside, when it touches an unselected pixel.
  const auto onOutline = [&](int32_t X, int32_t Y) {
    const int64_t column = SourceIndex(sx, X, xStep);
    const int64_t row = SourceIndex(sy, Y, yStep);
    if (X == 0 && column <= mask.X1) return true;
    if (X == lastColumn && (column >= mask.X2 || sw == mask.Width)) return true;
    if (Y == 0 && row <= mask.Y1) return true;
    if (Y == lastRow && (row >= mask.Y2 || sh == mask.Height)) return true;
    for (int32_t ny = std::max(Y - 1, 0); ny <= std::min(Y + 1, h - 1); ++ny) {
      for (int32_t nx = X - 1; nx <= X + 1; ++nx) {
        if (!scaled.SelectedOrOutside(nx, ny)) return true;
      }
    }
    return false;
  };
  for (int64_t Y = firstRow; Y <= lastRow; ++Y) {
    const int64_t cy = int64_t{y} + Y;
    uint8_t* row = cy >= 0 && cy < canvas.GetHeight() ? canvas.ScanLine(static_cast<int32_t>(cy)) : nullptr;
    if (row == nullptr) continue;
    for (int64_t X = firstColumn; X <= lastColumn; ++X) {
      const int64_t cx = int64_t{x} + X;
      if (cx < 0 || cx >= canvas.GetWidth()) continue;
      const auto px = static_cast<int32_t>(X), py = static_cast<int32_t>(Y);
      if (!scaled.Selected(px, py) || !onOutline(px, py)) continue;
      // Floored, so that the dashes run on unbroken across negative sums.
      const int64_t dash = ((cx + cy + phase) % (2 * kDashLength) + 2 * kDashLength) % (2 * kDashLength);
      PutColour(row + cx * pixelBytes, dash < kDashLength ? second : first);
    }
  }
}
