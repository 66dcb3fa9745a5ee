// TIEMask: a selection laid over an image, 1 or 8 bits per pixel, with the bounding box of the
// selected pixels and a flag telling that every pixel is fully selected. The page views keep
// the user's selection in one (polygons, inversion, moves, drawing), image processing reads
// only the pixels it selects, and the palette-format readers build transparency masks in one.
//
// A 1-bit mask stores 8 pixels per byte, most significant bit leftmost, a set bit selected. An
// 8-bit mask stores one byte per pixel: 0 unselected, any other value selected, 255 fully.
// Rows are 32-bit aligned and stored bottom-up (row y at Bits + RowLen * (Height - y - 1)).
// Every selected pixel lies inside the box and the box inside the mask; the box may be larger
// than the selection.
//
// Implemented by topic: iemask.cpp (storage, pixels, box, full flag, inversion, moves),
// iemask_polygon.cpp (polygon fills), iemask_images.cpp (work with images) and
// iemask_draw.cpp (scaled copies and drawing onto platform bitmaps).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/tcolor.h"
#include "platform/tpoint.h"

class TBitmap;
class TIEBitmap;

// The left edge of an empty box (the other edges are 0 then).
inline constexpr int32_t IEMaskEmptyBoxLeft = 2147483647;
// X of the point that separates the polygons handed to FillPolygons.
inline constexpr int32_t IEMaskPolygonSeparator = 1048575;

// Bytes per row of a mask of the given width and depth: 32-bit aligned.
int64_t IEMaskRowLen(int64_t width, int32_t bitsPerPixel);

class TIEMask {
 public:
  TIEMask();
  ~TIEMask();
  TIEMask(const TIEMask&) = delete;
  TIEMask& operator=(const TIEMask&) = delete;

  // --- Storage ---
  // Replaces the bits by zeroed rows of the size and depth (1 or 8); the box is emptied and
  // Full turned off. False, with the mask unchanged, for a size below 1, another depth, or
  // rows that cannot be had.
  bool AllocateBits(int32_t width, int32_t height, int32_t bitsPerPixel);
  // Frees the bits and the scaled drawing copy; sizes become 0. The box is kept.
  void FreeBits();
  // Keeps the common top-left area at the new size (new area unselected); the box is limited
  // to the new size; depth and Full are kept. False, with the mask unchanged, for a size below
  // 1, a mask without bits, or rows that cannot be had.
  bool Resize(int32_t newWidth, int32_t newHeight);

  int32_t GetWidth() const { return Width; }
  int32_t GetHeight() const { return Height; }
  int32_t GetBitsPerPixel() const { return BitsPerPixel; }
  int32_t GetRowLen() const { return RowLen; }
  // Height * RowLen bytes, bottom-up rows; empty without bits.
  std::span<const uint8_t> GetBits() const;
  // Address of row y (0 = top); nullptr outside the mask.
  uint8_t* GetScanline(int32_t y);
  const uint8_t* GetScanline(int32_t y) const;

  // --- Bounding box (inclusive; IsEmpty when X1 is IEMaskEmptyBoxLeft) ---
  int32_t GetX1() const { return X1; }
  int32_t GetY1() const { return Y1; }
  int32_t GetX2() const { return X2; }
  int32_t GetY2() const { return Y2; }
  bool IsEmpty() const { return X1 == IEMaskEmptyBoxLeft; }
  void RecalcBoundingBox();

  // --- Pixels ---
  // 8-bit: the byte; 1-bit: the bit's weight in its byte (128 leftmost .. 1) when set; 0
  // outside the mask.
  uint8_t GetPixel(int32_t x, int32_t y) const;
  bool IsPixelSelected(int32_t x, int32_t y) const { return GetPixel(x, y) != 0; }
  // Writes one pixel (ignored outside the mask): 1-bit sets the bit for a non-zero value,
  // 8-bit stores the low byte. A non-zero value grows the box; a value below full turns Full
  // off.
  void SetPixel(int32_t x, int32_t y, int32_t value);
  // Writes columns x1..x2 (limited to the mask) of row y with the value as SetPixel does,
  // without touching the box; a row outside the mask writes nothing. Returns the pixels
  // written.
  int32_t FillSpan(int32_t value, int32_t x1, int32_t x2, int32_t y);
  // Writes the low byte of value into every byte of the bits. A selecting value makes the box
  // the whole mask, 0 empties it. Returns the new Full.
  bool Fill(int32_t value);
  // Fill(0): nothing selected, empty box.
  void Clear();
  // Full = every pixel of the width holds the full value (a set bit, or 255).
  void RecheckFull();

  // --- Polygons ---
  // Fills the closed polygon by the even-odd rule: on row y, each edge from an upper y to a
  // lower y covers rows upper..lower-1 and crosses the row at its x rounded to the nearest
  // column (halves toward the upper end); the columns from one crossing up to one before the
  // next are filled, pair by pair. A non-zero value grows the box to hold the points (right
  // and bottom one short of the largest x and y) limited to the mask; when no pixel is written
  // the box stays as it was before the call.
  void FillPolygon(int32_t value, std::span<const TPoint> points);
  // FillPolygon for each run of points between separator points (X = IEMaskPolygonSeparator),
  // then RecheckFull.
  void FillPolygons(int32_t value, std::span<const TPoint> points);

  // Selected pixels become 0, unselected ones the value; Full off; the box is recomputed.
  // Nothing when the box is empty.
  void Invert(int32_t value);

  // Moves the selection by (dx, dy). With clipBox the part pushed outside the mask is lost;
  // without, the offsets are reduced so that the box stays inside and written back. An empty
  // box is first recalculated; a mask still empty is left alone. Full turns off after a move.
  void Translate(int32_t& dx, int32_t& dy, bool clipBox);

  // --- Images (iemask_images.cpp) ---
  // Limits the selection by an ie8g or ie8p image whose pixel (c, i) lies over mask pixel
  // (x + c, y + i): 1-bit pixels over a 0 byte are cleared, 8-bit values become the smaller of
  // the two. Other formats change nothing. Then the box is recalculated when asked and Full
  // always recomputed.
  void IntersectWithBitmap(TIEBitmap& image, int32_t x, int32_t y, bool recalcBox);
  // Copies the pixels of source that the box selects into destination (same format on both
  // sides). A box-relative side is addressed from the box's top-left corner, the other side in
  // mask coordinates. 1-bit masks copy selected pixels (every format but ie32RGB); 8-bit masks
  // blend ie24RGB, ie8g and ie8p by the mask value (d + floor((s - d) * m / 256)) and copy
  // selected ie1g pixels. Pixels outside either image are skipped. With alsoAlpha,
  // WriteSelectionAlpha follows.
  void CopyMaskedPixels(TIEBitmap& destination, TIEBitmap& source, bool destBoxRelative,
                        bool sourceBoxRelative, bool alsoAlpha);
  // Writes the destination's alpha channel (created when missing) over the box: the source's
  // alpha (255 without one) where selected, limited by the mask value for 8-bit masks, 0
  // elsewhere; the destination alpha channel's Full turns off.
  void WriteSelectionAlpha(TIEBitmap& destination, TIEBitmap& source, bool destBoxRelative,
                           bool sourceBoxRelative);

  // --- Drawing onto platform bitmaps of 24 or 32 bits per pixel (iemask_draw.cpp) ---
  // Shows a 1-bit selection by inverting the canvas pixels over which the source rectangle
  // (sx, sy, sw, sh) of the mask, stretched to (x, y, w, h), is selected.
  void DrawToCanvas(TBitmap& canvas, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx,
                    int32_t sy, int32_t sw, int32_t sh);
  // Shades the unselected area of the stretched source rectangle: opacity -1 greys every
  // second pixel (97, 97, 97) in a checkerboard, otherwise each channel is blended toward the
  // colour by opacity / 255.
  void DrawToTBitmap(TBitmap& bitmap, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx,
                     int32_t sy, int32_t sw, int32_t sh, int32_t opacity, TColor colour);

  // Full: every pixel fully selected. Errs on the side of false.
  bool Full = false;

 private:
  friend void IEDrawMaskOutline(TIEMask& mask, TBitmap& canvas, int32_t x, int32_t y, int32_t w,
                                int32_t h, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                                int32_t phase, TColor colour1, TColor colour2, TRect* outline);

  // Grows the box to hold (x, y), limited to the mask.
  void GrowBox(int32_t x, int32_t y);
  void EmptyBox();
  // Limits every box edge to the mask.
  void LimitBox();
  // Writes pixel (x, y), known to be inside, without touching box or Full.
  void PutPixel(int32_t x, int32_t y, int32_t value);
  // The scaled copy of the mask at w x h for drawing through source rectangle (sx, sy, sw,
  // sh); nullptr when it would be too large or cannot be had.
  const uint8_t* ScaledCopy(int32_t w, int32_t h, int32_t sx, int32_t sy, int32_t sw,
                            int32_t sh);

  // Zeroed by the allocator (calloc), so that large masks cost no up-front writes.
  struct TBitsFree {
    void operator()(uint8_t* bits) const noexcept;
  };
  std::unique_ptr<uint8_t[], TBitsFree> Bits;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitsPerPixel = 0;
  int32_t RowLen = 0;
  int32_t X1 = IEMaskEmptyBoxLeft;
  int32_t Y1 = IEMaskEmptyBoxLeft;
  int32_t X2 = 0;
  int32_t Y2 = 0;
  // Scaled copy kept between drawings; re-sized only when the drawing size changes.
  std::vector<uint8_t> ScaledBits;
  int32_t ScaledWidth = 0;
  int32_t ScaledHeight = 0;
};

// Scales the part of the mask bits seen through source rectangle (sx, sy, sw, sh) into dest,
// a destWidth x destHeight buffer of the same depth (rows bottom-up, 32-bit aligned), which is
// zeroed first. Only the destination area covering the box is computed, with 14-bit
// fixed-point steps. Nothing is written when a buffer is smaller than its size says.
void IEStretchMaskBits(int32_t bitsPerPixel, std::span<uint8_t> dest, int32_t destWidth,
                       int32_t destHeight, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                       std::span<const uint8_t> maskBits, int32_t maskWidth, int32_t maskHeight,
                       int32_t boxLeft, int32_t boxTop, int32_t boxRight, int32_t boxBottom);

// Draws the selection's outline as 4-pixel dashes of colour 2 and colour 1 (colour 2 where
// (cx + cy + phase) mod 8 < 4); stepping the phase moves the dashes. When outline is given it
// receives the rectangle inside the outline, in canvas coordinates.
void IEDrawMaskOutline(TIEMask& mask, TBitmap& canvas, int32_t x, int32_t y, int32_t w,
                       int32_t h, int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t phase,
                       TColor colour1, TColor colour2, TRect* outline);
