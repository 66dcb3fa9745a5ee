// TIECanvas: the drawing facade of annotation objects, rubber bands, measuring previews and a
// few view helpers. It draws on a platform canvas (TCanvas) in one of two ways, fixed when it
// is made:
//   - the smoothing path, with pens and brushes that may be partly transparent and a smoothing
//     mode that turns anti-aliasing on or off;
//   - the plain path: opaque colours, no anti-aliasing, the platform canvas's own geometry.
// Both go through QPainter. Coordinates are pixel positions (the point (x, y) is the centre of
// the pixel in column x and row y), so a one-pixel pen along a rectangle's edge covers exactly
// the pixels of that edge; fills of axis-parallel rectangles cover whole pixels.
//
// TIEPen and TIEBrush keep the pen and brush of the drawing and mirror colour and width into
// the platform canvas, so that code drawing on that canvas directly sees the same values.
// Text always takes the plain path, with the canvas font.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "platform/tcolor.h"
#include "platform/tgraphics.h"
#include "platform/tpoint.h"

class QPainter;
class TCanvas;

// The smoothing library is part of the platform here, so it is always there; users count
// themselves in and out as they would load and unload it. The start hook allows its use and
// resets the count; the stop hook does nothing (the last user's unload ends it).
void IEGdiPlusUnitStartup();
void IEGdiPlusUnitShutdown();
void IEGdiPlusLoad();
void IEGdiPlusUnload();
bool IEGdiPlusLoaded();
// Allowed and loaded: canvases made while this is false take the plain path.
bool IEGdiPlusActive();

// Smoothing modes of SetSmoothingMode: 1 default, 2 high speed, 3 high quality, 4 none,
// 5 anti-alias. High quality and anti-alias smooth edges; the others do not.
inline constexpr uint8_t iesmDefault = 1;
inline constexpr uint8_t iesmHighSpeed = 2;
inline constexpr uint8_t iesmHighQuality = 3;
inline constexpr uint8_t iesmNone = 4;
inline constexpr uint8_t iesmAntiAlias = 5;

// Line joins of TIEPen.SetLineJoin.
inline constexpr uint8_t ieljMiter = 0;
inline constexpr uint8_t ieljBevel = 1;
inline constexpr uint8_t ieljRound = 2;

// Packs a colour and an alpha as 0xAARRGGBB; system colours are resolved first.
uint32_t IEColorToARGB(TColor color, uint8_t alpha);

class TIEPen {
 public:
  explicit TIEPen(TCanvas& canvas);

  TColor GetColor() const { return color_; }
  void SetColor(TColor color);
  // Alpha 0..255 (255 opaque); the plain path ignores it.
  uint8_t GetTransparency() const { return alpha_; }
  void SetTransparency(int32_t alpha);
  float GetWidth() const { return width_; }
  // The platform canvas gets the width truncated to an integer.
  void SetWidth(float width);
  TPenStyle GetStyle() const { return style_; }
  void SetStyle(TPenStyle style);
  TPenMode GetMode() const { return mode_; }
  // Only the plain path honours the mode.
  void SetMode(TPenMode mode);
  uint8_t GetLineJoin() const { return lineJoin_; }
  void SetLineJoin(uint8_t join);
  // The colour as 0xAARRGGBB; alpha 0 for a clear pen.
  uint32_t GetARGB() const;

 private:
  TCanvas& canvas_;
  TColor color_;
  uint8_t alpha_ = 255;
  float width_;
  TPenStyle style_ = psSolid;
  TPenMode mode_ = pmCopy;
  uint8_t lineJoin_ = ieljRound;
};

class TIEBrush {
 public:
  explicit TIEBrush(TCanvas& canvas);

  TColor GetColor() const { return color_; }
  void SetColor(TColor color);
  uint8_t GetTransparency() const { return alpha_; }
  void SetTransparency(int32_t alpha);
  TBrushStyle GetStyle() const { return style_; }
  void SetStyle(TBrushStyle style);
  // The colour as 0xAARRGGBB; alpha 0 for a clear brush. The gaps of hatch styles are always
  // transparent.
  uint32_t GetARGB() const;

 private:
  TCanvas& canvas_;
  TColor color_;
  uint8_t alpha_ = 255;
  TBrushStyle style_ = bsSolid;
};

class TIECanvas {
 public:
  // useGdiPlus asks for the smoothing path (taken only while IEGdiPlusActive); antialias sets
  // the smoothing mode to anti-alias, else to high speed.
  TIECanvas(TCanvas& canvas, bool antialias, bool useGdiPlus);
  TIECanvas(const TIECanvas&) = delete;
  TIECanvas& operator=(const TIECanvas&) = delete;

  TCanvas& GetCanvas() { return canvas_; }
  bool UsesGdiPlus() const { return gdiPlus_; }
  // Nothing on the plain path.
  void SetSmoothingMode(uint8_t mode);

  TIEPen& Pen() { return pen_; }
  TIEBrush& Brush() { return brush_; }
  TFont& GetFont() { return font_; }

  void MoveTo(int32_t x, int32_t y);
  void SetPenPos(TPoint point) { MoveTo(point.X, point.Y); }
  // A line from the current position, which then moves to (x, y).
  void LineTo(int32_t x, int32_t y);
  // A line that leaves the current position alone.
  void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

  // Rectangles take their corners in any order. FillRect fills the (right - left - 1) x
  // (bottom - top - 1) pixels from the top-left corner with the brush; Rectangle fills the same
  // and frames them with the pen, the frame's centre line running through the pixels of
  // columns left and right - 1 and rows top and bottom - 1.
  void FillRect(const TRect& rect);
  void Rectangle(const TRect& rect) { Rectangle(rect.Left, rect.Top, rect.Right, rect.Bottom); }
  void Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // The ellipse inscribed in the same pixels; on the smoothing path a pen wider than one pixel
  // is kept inside the rectangle.
  void Ellipse(const TRect& rect) { Ellipse(rect.Left, rect.Top, rect.Right, rect.Bottom); }
  void Ellipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // A closed polygon (even-odd fill) framed with the pen; an open line through the points.
  void Polygon(std::span<const TPoint> points);
  void Polyline(std::span<const TPoint> points);
  // The part of the ellipse in (x1, y1)-(x2, y2) running counter-clockwise on screen from the
  // ray through (x3, y3) to the ray through (x4, y4), both from the box's centre; equal rays
  // give the whole ellipse.
  void Arc(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t x4,
           int32_t y4);
  // A rectangle with corners rounded by quarter ellipses of x3 x y3 pixels (at most the box).
  void RoundRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);

  // Text with the canvas font, its top-left corner at (x, y) before the font's escapement turns
  // it about that point; the text's box is filled with the brush first unless the brush is
  // clear.
  int32_t TextWidth(const std::string& text);
  int32_t TextHeight(const std::string& text);
  TPoint TextExtent(const std::string& text);  // width, height
  void TextOut(int32_t x, int32_t y, const std::string& text);
  // The same, clipped to rect, whose whole area takes the brush unless it is clear.
  void TextRect(const TRect& rect, int32_t x, int32_t y, const std::string& text);

 private:
  // Runs paint with a painter whose coordinates have pixel centres at integers and that is set
  // up for the current path, smoothing and pen mode.
  void PaintShapes(const std::function<void(QPainter&)>& paint);
  // The ordered rectangle framed by Rectangle and Ellipse, in centre coordinates.
  void PaintFilledOutline(int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool ellipse);
  void PaintText(const TRect* clip, int32_t x, int32_t y, const std::string& text);

  TCanvas& canvas_;
  TIEPen pen_;
  TIEBrush brush_;
  TFont font_;
  bool gdiPlus_;
  bool smooth_ = false;
  int32_t penX_ = 0;
  int32_t penY_ = 0;
};
