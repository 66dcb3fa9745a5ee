// The drawing surface of the editor's painting tools over a page image of any whole-pixel
// format the tools paint on (black and white, grey, palette, 16-bit grey, 24-, 32- and 48-bit
// colour): a pen of a colour and a width with a current position, a brush for the inside of
// rectangles, and single pixels. A pen line paints the pixels that a round tip of the pen's
// width covers as its centre moves along the line, both ends included; everything is clipped
// to the image. Colours go into the image's format: grey by the grey weights, black and white
// by their grey's half, palette images to the nearest entry.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/tcolor.h"

class TIEBitmap;

class TEditorCanvas {
 public:
  explicit TEditorCanvas(TIEBitmap& image) : Image(image) {}

  // The canvas can paint on the image's format.
  bool CanPaint() const;

  TColor PenColor = clBlack;
  int32_t PenWidth = 1;
  TColor BrushColor = clWhite;

  void MoveTo(int32_t x, int32_t y);
  // A pen line from the current position to (x, y), which becomes the current position.
  void LineTo(int32_t x, int32_t y);
  // The rectangle between two corners (in any order, both inclusive): its inside in the brush,
  // its edges with the pen.
  void Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // One pixel (nothing outside the image).
  void SetPixel(int32_t x, int32_t y, TColor colour);
  // The pixel's colour as red, green and blue.
  TColor GetPixel(int32_t x, int32_t y) const;

 private:
  // The row spans of the pen's round tip around its centre: for each row offset dy from
  // -Half..Half, the columns dx from Span[dy].first to Span[dy].second.
  struct TTip {
    int32_t Top = 0;
    std::vector<std::pair<int32_t, int32_t>> Rows;
  };
  static TTip MakeTip(int32_t width);
  void Stamp(const TTip& tip, int32_t x, int32_t y, TColor colour);
  void FillSpan(int32_t y, int32_t x1, int32_t x2, TColor colour);

  TIEBitmap& Image;
  int32_t PenX = 0;
  int32_t PenY = 0;
};
