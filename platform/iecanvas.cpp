// The drawing facade over QPainter: pens, brushes, shapes and text on a platform canvas.
#include "platform/iecanvas.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/tcanvas.h"

namespace {

// The three values are one state for the whole process. IEGdiPlusLoad and IEGdiPlusUnload count
// users, and the loaded flag goes up only while the path is allowed and down when the count is
// back at zero. A TIECanvas asks IEGdiPlusActive once, in its constructor, so a later change does
// not switch a canvas that already exists.
std::atomic<bool> gdiPlusAllowed{true};
std::atomic<int32_t> gdiPlusLoadCount{0};
std::atomic<bool> gdiPlusLoaded{false};

// Dash patterns in pen widths (dash, gap, ...), the proportions of the smoothing library's
// dash styles.
const QList<qreal> kDash = {3, 1};
const QList<qreal> kDot = {1, 1};
const QList<qreal> kDashDot = {3, 1, 1, 1};
const QList<qreal> kDashDotDot = {3, 1, 1, 1, 1, 1};

// fromRgba keeps the alpha byte; building a QColor straight from the number would make the colour
// opaque.
QColor ToQColor(uint32_t argb) { return QColor::fromRgba(argb); }

Qt::BrushStyle QtHatch(TBrushStyle style) {
  switch (style) {
    case bsHorizontal:
      return Qt::HorPattern;
    case bsVertical:
      return Qt::VerPattern;
    case bsFDiagonal:
      return Qt::FDiagPattern;
    case bsBDiagonal:
      return Qt::BDiagPattern;
    case bsCross:
      return Qt::CrossPattern;
    case bsDiagCross:
      return Qt::DiagCrossPattern;
    // A clear brush needs no pattern here: PaintShapes gives it alpha 0 and then leaves the
    // painter without a brush.
    case bsSolid:
    case bsClear:
      break;
  }
  return Qt::SolidPattern;
}

Qt::PenJoinStyle QtJoin(uint8_t join) {
  switch (join) {
    case ieljMiter:
      return Qt::MiterJoin;
    case ieljBevel:
      return Qt::BevelJoin;
    default:
      return Qt::RoundJoin;
  }
}

// Rounds halves to the even neighbour.
int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// The angle of the ray from the centre through (x, y), counter-clockwise on screen, in radians.
double RayAngle(double cx, double cy, double x, double y) { return std::atan2(cy - y, x - cx); }

// The parametric angle (degrees) of the ellipse point on the ray at the given angle, for an
// ellipse with half axes a (horizontal) and b (vertical): QPainterPath measures arcs this way.
double ParametricDegrees(double rayAngle, double a, double b) {
  // An ellipse point is (a cos t, b sin t), so a ray at angle r meets it where tan t = a sin r /
  // (b cos r). With a = 20, b = 10 and a ray at 45 degrees, t is about 63.4 degrees; for a circle
  // the angle stays as it is. atan2 keeps the quadrant.
  return std::atan2(a * std::sin(rayAngle), b * std::cos(rayAngle)) * 180 / std::numbers::pi;
}

}  // namespace

void IEGdiPlusUnitStartup() {
  gdiPlusAllowed = true;
  gdiPlusLoaded = false;
  gdiPlusLoadCount = 0;
}

void IEGdiPlusUnitShutdown() {}

void IEGdiPlusLoad() {
  // The count rises even when loading is not allowed, so that each load still pairs with one
  // unload.
  ++gdiPlusLoadCount;
  if (gdiPlusAllowed) gdiPlusLoaded = true;
}

void IEGdiPlusUnload() {
  if (--gdiPlusLoadCount <= 0) {
    // Set back to zero so that a surplus unload leaves no debt. With the count left at -1, two
    // loads and one unload would end at 0 and clear the flag while one user remains.
    gdiPlusLoadCount = 0;
    gdiPlusLoaded = false;
  }
}

bool IEGdiPlusLoaded() { return gdiPlusLoaded; }

bool IEGdiPlusActive() { return gdiPlusAllowed && gdiPlusLoaded; }

uint32_t IEColorToARGB(TColor color, uint8_t alpha) {
  const TColor rgb = ColorToRGB(color);
  // A TColor holds red in its low byte, ARGB holds blue there, so red and blue change places and
  // green stays. For example 0x00332211 with alpha 255 becomes 0xFF112233.
  return uint32_t{alpha} << 24 | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
}

// ---------------------------------------------------------------------------------------------
// Pen and brush

TIEPen::TIEPen(TCanvas& canvas)
    : canvas_(canvas), color_(canvas.PenColor), width_(static_cast<float>(canvas.PenWidth)) {}

void TIEPen::SetColor(TColor color) {
  color_ = color;
  canvas_.PenColor = color;
}

void TIEPen::SetTransparency(int32_t alpha) {
  // Clamped before the cast, which would otherwise wrap: 300 would become 44 instead of 255.
  alpha_ = static_cast<uint8_t>(std::clamp(alpha, 0, 255));
}

void TIEPen::SetWidth(float width) {
  width_ = width;
  // The canvas takes whole widths only: 2.5 stays 2.5 in this pen, while the canvas gets 2.
  canvas_.PenWidth = static_cast<int32_t>(width);
}

void TIEPen::SetStyle(TPenStyle style) { style_ = style; }

void TIEPen::SetMode(TPenMode mode) { mode_ = mode; }

void TIEPen::SetLineJoin(uint8_t join) { lineJoin_ = join; }

// A clear pen keeps its colour bits and reports alpha 0, which PaintShapes takes as no pen at all.
uint32_t TIEPen::GetARGB() const { return IEColorToARGB(color_, style_ == psClear ? 0 : alpha_); }

TIEBrush::TIEBrush(TCanvas& canvas) : canvas_(canvas), color_(canvas.BrushColor) {}

void TIEBrush::SetColor(TColor color) {
  color_ = color;
  canvas_.BrushColor = color;
}

void TIEBrush::SetTransparency(int32_t alpha) {
  alpha_ = static_cast<uint8_t>(std::clamp(alpha, 0, 255));
}

void TIEBrush::SetStyle(TBrushStyle style) { style_ = style; }

uint32_t TIEBrush::GetARGB() const { return IEColorToARGB(color_, style_ == bsClear ? 0 : alpha_); }

// ---------------------------------------------------------------------------------------------
// Canvas

TIECanvas::TIECanvas(TCanvas& canvas, bool antialias, bool useGdiPlus)
    : canvas_(canvas), pen_(canvas), brush_(canvas), gdiPlus_(useGdiPlus && IEGdiPlusActive()) {
  SetSmoothingMode(antialias ? iesmAntiAlias : iesmHighSpeed);
}

void TIECanvas::SetSmoothingMode(uint8_t mode) {
  // On the plain path the mode is ignored and smooth_ keeps its value; on the other path any mode
  // but these two turns smoothing off.
  if (gdiPlus_) smooth_ = mode == iesmAntiAlias || mode == iesmHighQuality;
}

// The common frame of all shapes: it turns the pen and brush into Qt's, sets them on the painter
// with the half-pixel shift and the smoothing hint, and then lets paint draw. The callbacks may
// change the painter's pen and brush to draw fill and outline apart.
void TIECanvas::PaintShapes(const std::function<void(QPainter&)>& paint) {
  // The plain path draws opaque colours only.
  const uint8_t penAlpha = gdiPlus_ ? static_cast<uint8_t>(pen_.GetARGB() >> 24)
                                    : (pen_.GetStyle() == psClear ? 0 : 255);
  const uint8_t brushAlpha = gdiPlus_ ? static_cast<uint8_t>(brush_.GetARGB() >> 24)
                                      : (brush_.GetStyle() == bsClear ? 0 : 255);
  QPen pen(Qt::NoPen);
  if (penAlpha != 0) {
    pen = QPen(ToQColor(IEColorToARGB(pen_.GetColor(), penAlpha)));
    // The plain path drops the fraction (2.7 draws as 2). The minimum of 1 keeps a width of 0 from
    // becoming Qt's cosmetic pen.
    const float width = gdiPlus_ ? pen_.GetWidth() : std::trunc(pen_.GetWidth());
    pen.setWidthF(std::max<double>(width, 1.0));
    pen.setJoinStyle(QtJoin(pen_.GetLineJoin()));
    // One-pixel lines without smoothing cover both end pixels (a flat cap would leave one
    // out); other lines end flat at their end points.
    const bool thinAliased = !smooth_ && pen.widthF() <= 1.0;
    pen.setCapStyle(thinAliased ? Qt::SquareCap : Qt::FlatCap);
    switch (pen_.GetStyle()) {
      case psDash:
        pen.setDashPattern(kDash);
        break;
      case psDot:
        pen.setDashPattern(kDot);
        break;
      case psDashDot:
        pen.setDashPattern(kDashDot);
        break;
      case psDashDotDot:
        pen.setDashPattern(kDashDotDot);
        break;
      default:
        break;
    }
  }
  QBrush brush(Qt::NoBrush);
  if (brushAlpha != 0)
    brush =
        QBrush(ToQColor(IEColorToARGB(brush_.GetColor(), brushAlpha)), QtHatch(brush_.GetStyle()));
  canvas_.Paint([&](QPainter& p) {
    // Whole coordinates now mean pixel centres: (3, 4) lands on (3.5, 4.5). Code that fills whole
    // pixels has to take the half pixel off again.
    p.translate(0.5, 0.5);
    p.setRenderHint(QPainter::Antialiasing, smooth_);
    // Inverts what is already on the canvas, whatever the pen's colour, and applies to the fill as
    // well as the outline.
    if (!gdiPlus_ && pen_.GetMode() == pmNot)
      p.setCompositionMode(QPainter::RasterOp_NotDestination);
    p.setPen(pen);
    p.setBrush(brush);
    paint(p);
  });
}

void TIECanvas::MoveTo(int32_t x, int32_t y) {
  penX_ = x;
  penY_ = y;
  canvas_.MoveTo(x, y);
}

void TIECanvas::LineTo(int32_t x, int32_t y) {
  DrawLine(penX_, penY_, x, y);
  // Moves the position to the end point, so that the next LineTo continues from there.
  MoveTo(x, y);
}

void TIECanvas::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  PaintShapes([&](QPainter& p) { p.drawLine(QPointF(x1, y1), QPointF(x2, y2)); });
}

void TIECanvas::FillRect(const TRect& rect) {
  const int32_t left = std::min(rect.Left, rect.Right);
  const int32_t top = std::min(rect.Top, rect.Bottom);
  // The corners may come in either order. From 10 to 15 the width is 4, which fills pixels 10 to
  // 13; a span of 1 draws nothing.
  const int32_t width = std::abs(rect.Right - rect.Left) - 1;
  const int32_t height = std::abs(rect.Bottom - rect.Top) - 1;
  if (width <= 0 || height <= 0) return;
  PaintShapes([&](QPainter& p) {
    p.setPen(Qt::NoPen);
    // Whole pixels: undo the shift to pixel centres.
    p.drawRect(QRectF(left - 0.5, top - 0.5, width, height));
  });
}

void TIECanvas::Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  PaintFilledOutline(x1, y1, x2, y2, false);
}

void TIECanvas::Ellipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (gdiPlus_ && pen_.GetWidth() != 1.0f) {
    // A wide pen is kept inside very small boxes (corners as given, not ordered).
    const int32_t h = RoundEven(pen_.GetWidth() / 2.0);
    if (x1 > x2) x1 += h;
    // Example with pen width 6, so h = 3, and x from 10 to 12: the span is too small for the pen,
    // x2 becomes 13, and the later test x1 == x2 - h then moves x1 to 7. The box ends up 2h wide.
    if (x1 <= x2 && h >= x2 - x1 - 1) x2 = x1 + h;
    if (x1 > x2 && h >= x1 - x2 - 1) x2 = x1 - h;
    if (y1 > y2) y1 += h;
    if (y1 <= y2 && h >= y2 - y1 - 1) y2 = y1 + h;
    if (y1 > y2 && h >= y1 - y2 - 1) y2 = y1 - h;
    if (x1 == x2 - h) x1 -= h;
    if (y1 == y2 - h) y1 -= h;
    if (x1 > x2) {
      x1 -= h;
      x2 -= h - 1;
    }
  }
  PaintFilledOutline(x1, y1, x2, y2, true);
}

void TIECanvas::PaintFilledOutline(int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool ellipse) {
  const int32_t left = std::min(x1, x2);
  const int32_t top = std::min(y1, y2);
  // The far edge is left out: from 10 to 20 the width is 9 and a thin outline runs over pixels 10
  // to 19. A span of 1 gives 0 and is still drawn; equal corners give -1 and are not.
  const int32_t width = std::abs(x2 - x1) - 1;
  const int32_t height = std::abs(y2 - y1) - 1;
  if (width < 0 || height < 0) return;
  const QRectF box(left, top, width, height);
  PaintShapes([&](QPainter& p) {
    if (ellipse) {
      p.drawEllipse(box);
      return;
    }
    // The fill covers whole pixels; the frame lies over it.
    const QPen pen = p.pen();
    p.setPen(Qt::NoPen);
    p.drawRect(box.translated(-0.5, -0.5));
    p.setPen(pen);
    // Without this the second drawRect would fill the box again, doubling a translucent brush or
    // undoing an inversion.
    p.setBrush(Qt::NoBrush);
    if (pen.style() != Qt::NoPen) p.drawRect(box);
  });
}

void TIECanvas::Polygon(std::span<const TPoint> points) {
  if (points.empty()) return;
  QPolygonF polygon;
  polygon.reserve(static_cast<qsizetype>(points.size()));
  for (const TPoint& pt : points) polygon.append(QPointF(pt.X, pt.Y));
  PaintShapes([&](QPainter& p) {
    // The outline first and the fill over its inner half.
    const QBrush brush = p.brush();
    p.setBrush(Qt::NoBrush);
    // Odd-even filling leaves areas enclosed twice empty, such as the middle of a five-pointed
    // star drawn in one stroke. drawPolygon joins the last point to the first by itself.
    p.drawPolygon(polygon, Qt::OddEvenFill);
    p.setBrush(brush);
    p.setPen(Qt::NoPen);
    p.drawPolygon(polygon, Qt::OddEvenFill);
  });
}

void TIECanvas::Polyline(std::span<const TPoint> points) {
  if (points.empty()) return;
  QPolygonF line;
  line.reserve(static_cast<qsizetype>(points.size()));
  for (const TPoint& pt : points) line.append(QPointF(pt.X, pt.Y));
  PaintShapes([&](QPainter& p) { p.drawPolyline(line); });
}

// Draws counter-clockwise from the ray through (x3, y3) to the ray through (x4, y4). The two
// points give directions only and need not lie on the ellipse.
void TIECanvas::Arc(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                    int32_t x4, int32_t y4) {
  const double cx = (x1 + x2) / 2;  // integer division, as the box's centre pixel
  const double cy = (y1 + y2) / 2;
  double start = RayAngle(cx, cy, x3, y3);
  double sweep = RayAngle(cx, cy, x4, y4) - start;
  // The difference lies between -2 pi and 2 pi; adding 4 pi makes it positive before the
  // remainder. From 90 degrees to 0 it is -90, which becomes 270. Equal rays give 0, taken below
  // as the whole ellipse.
  sweep = std::fmod(sweep + 4 * std::numbers::pi, 2 * std::numbers::pi);
  if (sweep <= 0) sweep = 2 * std::numbers::pi;
  // The smoothing path spans the box one pixel past (x2, y2), the plain path stops one pixel
  // before it.
  const int32_t grow = gdiPlus_ ? 1 : -1;
  const QRectF box(std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1) + grow,
                   std::abs(y2 - y1) + grow);
  const double a = box.width() / 2;
  const double b = box.height() / 2;
  const double from = ParametricDegrees(start, a, b);
  double span = ParametricDegrees(start + sweep, a, b) - from;
  // ParametricDegrees returns angles within half a turn of zero, so the difference can be negative
  // again and is brought into one turn the same way.
  span = std::fmod(span + 720, 360);
  if (span <= 0) span = 360;
  QPainterPath path;
  // Without this move arcTo would first draw a line from the path's origin to the start of the
  // arc.
  path.arcMoveTo(box, from);
  path.arcTo(box, from, span);
  PaintShapes([&](QPainter& p) {
    // drawPath would otherwise fill the area between the arc and its chord.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
  });
}

void TIECanvas::RoundRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3) {
  const double left = std::min(x1, x2);
  const double top = std::min(y1, y2);
  const double w = std::abs(x2 - x1);
  const double h = std::abs(y2 - y1);
  // x3 and y3 are the full width and height of the corner ellipse, not radii: 20 rounds a corner
  // by 10. They are limited to the sides, so larger values end in a plain ellipse.
  const double cw = std::min<double>(x3, w);
  const double ch = std::min<double>(y3, h);
  QPainterPath path;
  // The path starts at the left side and runs clockwise (negative sweeps) through the four
  // corners. Each arcTo adds the straight side leading to it, and closing the path adds the left
  // one.
  path.arcMoveTo(left, top, cw, ch, 180);
  path.arcTo(left, top, cw, ch, 180, -90);
  path.arcTo(left + w - cw, top, cw, ch, 90, -90);
  path.arcTo(left + w - cw, top + h - ch, cw, ch, 0, -90);
  path.arcTo(left, top + h - ch, cw, ch, 270, -90);
  path.closeSubpath();
  PaintShapes([&](QPainter& p) {
    const QPen pen = p.pen();
    // The fill goes first, so that it does not cover the inner half of the outline.
    p.setPen(Qt::NoPen);
    p.drawPath(path);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
  });
}

// ---------------------------------------------------------------------------------------------
// Text

int32_t TIECanvas::TextWidth(const std::string& text) { return TextExtent(text).X; }

int32_t TIECanvas::TextHeight(const std::string& text) { return TextExtent(text).Y; }

// The height is the font's line height whatever the text, so an empty text measures 0 wide but a
// full line high.
TPoint TIECanvas::TextExtent(const std::string& text) {
  const QFontMetrics metrics(ToQFont(font_));
  return {metrics.horizontalAdvance(
              QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))),
          metrics.height()};
}

void TIECanvas::TextOut(int32_t x, int32_t y, const std::string& text) {
  PaintText(nullptr, x, y, text);
}

void TIECanvas::TextRect(const TRect& rect, int32_t x, int32_t y, const std::string& text) {
  PaintText(&rect, x, y, text);
}

void TIECanvas::PaintText(const TRect* clip, int32_t x, int32_t y, const std::string& text) {
  const QFont font = ToQFont(font_);
  const QFontMetrics metrics(font);
  const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // Any brush style but clear paints a background, in the plain brush colour without pattern or
  // transparency.
  const bool opaque = brush_.GetStyle() != bsClear;
  const QColor background = ToQColor(IEColorToARGB(brush_.GetColor(), 255));
  canvas_.Paint([&](QPainter& p) {
    if (clip != nullptr) {
      // Right and Bottom are exclusive, but a QRect made from two points includes both, hence the
      // -1: 0 to 10 covers pixels 0 to 9. The clip is set before the painter is turned, so it
      // stays upright under slanted text.
      const QRect area(QPoint(clip->Left, clip->Top), QPoint(clip->Right - 1, clip->Bottom - 1));
      p.setClipRect(area);
      if (opaque) p.fillRect(area, background);
    }
    // Shifting before rotating makes the text turn about (x, y), its top left corner.
    p.translate(x, y);
    // Escapement is in tenths of a degree counter-clockwise, while Qt turns clockwise: 900 becomes
    // -90 and the text runs upwards.
    p.rotate(-font_.Escapement / 10.0);
    if (opaque && clip == nullptr)
      p.fillRect(QRect(0, 0, metrics.horizontalAdvance(s), metrics.height()), background);
    p.setFont(font);
    p.setPen(ToQColor(IEColorToARGB(font_.Color, 255)));
    // drawText places the baseline, so the ascent is added to make y the top of the line.
    p.drawText(QPointF(0, metrics.ascent()), s);
  });
}
