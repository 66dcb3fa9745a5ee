// TCanvas: the drawing surface of a platform bitmap (TBitmap), over QPainter. It keeps the state
// that a device context keeps between calls (pen, brush, current position, graphics mode and
// world transform) and opens a painter for each drawing call only, so that the bitmap's rows can
// be read and written directly between calls and the bitmap can be resized under it.
//
// Coordinates address pixels as a device context does: the point (x, y) is the pixel in column x
// and row y, and the world transform maps pixel positions to pixel positions. The transform
// (1, 0, 0, -1, 0, h - 1), for instance, exchanges row y with row h - 1 - y of a bitmap h rows
// high.
//
// A canvas can also draw through a painter that its owner keeps open on any paint device (a
// print job, a PDF file): pixels are then the device's, and the device tells its resolution and
// size. Such a canvas cannot read pixels back.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/tcolor.h"
#include "platform/tgraphics.h"
#include "platform/tpoint.h"

class QPainter;
class TBitmap;

enum TGraphicsMode : uint8_t { GM_COMPATIBLE = 1, GM_ADVANCED = 2 };


// A world transform: x' = x * eM11 + y * eM21 + eDx, y' = x * eM12 + y * eM22 + eDy.
struct TXForm {
  double eM11 = 1;
  double eM12 = 0;
  double eM21 = 0;
  double eM22 = 1;
  double eDx = 0;
  double eDy = 0;
  friend bool operator==(const TXForm&, const TXForm&) = default;
};

class TCanvas {
 public:
  explicit TCanvas(TBitmap* bitmap = nullptr) : bitmap_(bitmap) {}
  // Draws through painter, which must stay open (active) while the canvas is used.
  explicit TCanvas(QPainter& painter) : bitmap_(nullptr), painter_(&painter) {}

  TBitmap* GetBitmap() const { return bitmap_; }
  // Draws on another bitmap from now on; pen, brush, mode and transform stay.
  void SetBitmap(TBitmap* bitmap) { bitmap_ = bitmap; }

  TGraphicsMode GetGraphicsMode() const { return mode_; }
  // Leaving the advanced mode is refused (false) while the world transform is not the identity.
  bool SetGraphicsMode(TGraphicsMode mode);
  // Only in the advanced mode; false otherwise.
  bool SetWorldTransform(const TXForm& transform);
  const TXForm& GetWorldTransform() const { return transform_; }
  // Back to the identity transform (in either mode).
  void ResetWorldTransform() { transform_ = TXForm{}; }

  TColor PenColor = clBlack;
  int32_t PenWidth = 1;
  // Rectangle draws solid and dashed lines (any other style as solid), in the pen colour or,
  // with pmNot, inverting the pixels under it; its inside is filled unless the brush is bsClear.
  TPenStyle PenStyle = psSolid;
  TPenMode PenMode = pmCopy;
  TColor BrushColor = clWhite;
  TBrushStyle BrushStyle = bsSolid;

  // The device's resolution in dots per inch and its size in pixels. A bitmap counts as a
  // screen device of 96 dpi of the bitmap's size; a painter's device reports its own (a
  // printer's page). 0 without a device.
  int32_t LogPixelsX() const;
  int32_t LogPixelsY() const;
  int32_t HorzRes() const;
  int32_t VertRes() const;

  // Fills the pixels x1 <= x < x2, y1 <= y < y2 with the brush colour.
  void FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void MoveTo(int32_t x, int32_t y);
  // A line with the pen from the current position to (x, y), which becomes the current position.
  void LineTo(int32_t x, int32_t y);
  // The outline of the pixels x1 <= x < x2, y1 <= y < y2 with the pen, its inside filled with
  // the brush unless the brush style is bsClear.
  void Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // The colour of a pixel (after the world transform); clBlack outside the bitmap and on a
  // painter's canvas.
  TColor GetPixel(int32_t x, int32_t y) const;
  void SetPixel(int32_t x, int32_t y, TColor colour);

  // Draws a bitmap with its top left at (x, y), and stretched (without smoothing) into the
  // pixels Left <= x < Right, Top <= y < Bottom.
  void Draw(int32_t x, int32_t y, TBitmap& bitmap);
  void StretchDraw(const TRect& rect, TBitmap& bitmap);

  // Runs paint with a painter on the bitmap that already carries the world transform. Bitmaps of
  // 1 and 8 bits are drawn through a 32-bit copy whose colours go back to the nearest entry of
  // their colour table. Nothing without a bitmap or on an empty one. On a painter's canvas, the
  // owner's painter with the world transform added, its state restored afterwards.
  void Paint(const std::function<void(QPainter&)>& paint);

 private:
  TBitmap* bitmap_;
  QPainter* painter_ = nullptr;
  TGraphicsMode mode_ = GM_COMPATIBLE;
  TXForm transform_;
  int32_t penX_ = 0;
  int32_t penY_ = 0;
};
