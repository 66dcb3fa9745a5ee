// Drawing of the kinds that have more to them than one shape: line ends, the label of a line
// with label, rulers, angles and the text of memos.
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <span>
#include <string>

#include "annotations/iertf.h"
#include "annotations/ievectobjects.h"
#include "annotations/ievectobjects_drawcontext.h"
#include "core/iegeometry.h"
#include "platform/tbitmap.h"

namespace {

// Font qualities by the FontQuality index of a record.
constexpr std::array<uint8_t, 7> kFontQualities = {
    ANTIALIASED_QUALITY, CLEARTYPE_QUALITY, CLEARTYPE_NATURAL_QUALITY,
    DEFAULT_QUALITY,     DRAFT_QUALITY,     NONANTIALIASED_QUALITY,
    PROOF_QUALITY};
// The smallest character height of ruler and angle labels.
constexpr int32_t kMinLabelHeight = 3;
// Tick half-lengths of a ruler (times the zoom): every tick, every fifth, every tenth.
constexpr double kTick = 6;
constexpr double kTickFifth = 8;
constexpr double kTickTenth = 12;
// Half-length of the end marks of a length label (times the zoom).
constexpr double kEndMark = 9;
// Distance of a tick label below its computed corner, and the margin a ruler label adds to
// the drawn bounds.
constexpr int32_t kTickLabelDrop = 20;
constexpr int32_t kLabelBoundsMargin = 15;
// A ruler text is turned upright from just below 90 degrees.
constexpr double kUprightFrom = 1.5707953267948966;
// Corner size of a rounded label box.
constexpr int32_t kLabelCorner = 10;
// Insets of the text of a memo in its rectangle: left, top, right, bottom.
constexpr int32_t kMemoInsetLeft = 5;
constexpr int32_t kMemoInsetTop = 4;
constexpr int32_t kMemoInsetRight = 6;
constexpr int32_t kMemoInsetBottom = 4;
// Memos holding this marker are the bodies of sticky notes, shown as icons instead.
constexpr const char* kNoteMarker = "=$Note-";

// Labels of the measure units.
constexpr std::array<const char*, 8> kUnitLabels = {"pixels", "inches", "km",      "mt",
                                                    "cm",     "mm",     "microns", "nanometers"};

// The canvas font of an object: its logical font at the zoom, in the pen colour, with the
// record's font quality.
TFont ObjectFont(const TIEVObjectRecord& r, double zy, int32_t minHeight) {
  TFont font = FontFromLogFont(r.Font.value_or(TLogFontA{}), r.PenColor);
  const int32_t height = static_cast<int32_t>(std::trunc(std::abs(font.Height) * zy));
  font.Height = -std::max(height, minHeight);
  font.Quality = kFontQualities[std::min<size_t>(r.FontQuality, kFontQualities.size() - 1)];
  return font;
}

}  // namespace

std::string TIEVectObjects::FormatMeasure(double value) const {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%.*f", std::clamp(floatDigits_, 0, 18), value);
  return buffer;
}

std::string TIEVectObjects::FormatMeasureWithUnit(double value, size_t unit) const {
  return FormatMeasure(value) + " " + kUnitLabels[std::min(unit, kUnitLabels.size() - 1)];
}

void TIEVectObjects::DrawLineEnd(DrawContext& dc, uint8_t shape, TPoint end, TPoint other) {
  if (shape != 1 && shape != 2) return;
  const int32_t width = static_cast<int32_t>(std::trunc(dc.r.ShapeWidth * dc.zx));
  const int32_t length = static_cast<int32_t>(std::trunc(dc.r.ShapeLength * dc.zy));
  const double angle = std::atan2(double(other.Y - end.Y), double(other.X - end.X));
  const TPoint back{end.X + static_cast<int32_t>(std::trunc(length * std::cos(angle))),
                    end.Y + static_cast<int32_t>(std::trunc(length * std::sin(angle)))};
  // Half the base, across the line.
  const double hx = -std::sin(angle) * width / 2.0;
  const double hy = std::cos(angle) * width / 2.0;
  const TPoint base = shape == 1 ? end : back;
  const TPoint apex = shape == 1 ? back : end;
  const TPoint triangle[3] = {{base.X + static_cast<int32_t>(std::trunc(hx)),
                               base.Y + static_cast<int32_t>(std::trunc(hy))},
                              apex,
                              {base.X - static_cast<int32_t>(std::trunc(hx)),
                               base.Y - static_cast<int32_t>(std::trunc(hy))}};
  dc.ie.Polygon(triangle);
  for (const TPoint& p : triangle) dc.Extend(p.X, p.Y);
}

void TIEVectObjects::DrawLineLabel(DrawContext& dc) {
  TIEVObjectRecord& r = dc.r;
  const std::string text = r.Text.value_or(std::string());
  if (text.empty()) return;
  TIECanvas& c = dc.ie;
  const bool atEnd = r.LabelPosition == 1;
  const TPoint anchor = atEnd ? TPoint{dc.x2, dc.y2} : TPoint{dc.x1, dc.y1};
  const TPoint other = atEnd ? TPoint{dc.x1, dc.y1} : TPoint{dc.x2, dc.y2};
  c.GetFont() = ObjectFont(r, dc.zy, 1);
  const TPoint extent = c.TextExtent(text);
  const int32_t w = extent.X;
  const int32_t h = extent.Y;
  const int32_t left = anchor.X < other.X ? anchor.X - w : anchor.X;
  const int32_t top = anchor.Y < other.Y ? anchor.Y - h : anchor.Y;
  TRect box{left, top, left + w, top + h};

  c.Brush().SetColor(r.LabelBrushColor);
  c.Brush().SetStyle(r.LabelBrushStyle);
  switch (r.LabelBorder) {
    case 0:
      c.Pen().SetStyle(psClear);
      c.Rectangle(box);
      break;
    case 2:
      c.RoundRect(box.Left, box.Top, box.Right, box.Bottom, kLabelCorner, kLabelCorner);
      break;
    case 3: {
      const TRect oval{box.Left, box.Top - h, box.Right, box.Bottom + h};
      c.Ellipse(oval);
      dc.Extend(oval);
      break;
    }
    default:
      c.Rectangle(box);
      break;
  }
  c.Pen().SetStyle(r.PenStyle);
  // Centred texts keep the rotated text's centre on the box's centre; the others start at
  // the box's corner.
  const double e = c.GetFont().Escapement * std::numbers::pi / 1800;
  int32_t tx = box.Left;
  int32_t ty = box.Top;
  if (r.TextAlign >= 2) {
    tx = static_cast<int32_t>(
        std::trunc(box.Left + w / 2.0 - (w / 2.0 * std::cos(e) + h / 2.0 * std::sin(e))));
    ty = static_cast<int32_t>(
        std::trunc(box.Top + h / 2.0 - (h / 2.0 * std::cos(e) - w / 2.0 * std::sin(e))));
  }
  c.Brush().SetStyle(bsClear);
  c.TextOut(tx, ty, text);
  dc.Extend(box);
  r.LabelBox = {XScr2Bmp(box.Left), YScr2Bmp(box.Top), XScr2Bmp(box.Right), YScr2Bmp(box.Bottom)};
}

void TIEVectObjects::DrawRuler(DrawContext& dc) {
  TIEVObjectRecord& r = dc.r;
  if (r.Left == r.Right && r.Top == r.Bottom) return;
  TIECanvas& c = dc.ie;
  double ux = 1;
  double uy = 1;
  ComputeUnitFactors(ux, uy, r.RulerUnit);
  const double length =
      std::hypot(std::abs(r.Right - r.Left) * ux, std::abs(r.Bottom - r.Top) * uy);
  c.Pen().SetStyle(psSolid);
  c.GetFont() = ObjectFont(r, dc.zy, kMinLabelHeight);
  c.Brush().SetStyle(bsClear);
  c.DrawLine(dc.x1, dc.y1, dc.x2, dc.y2);

  const double dx = dc.x2 - dc.x1;
  const double dy = dc.y2 - dc.y1;
  const double screenLength = std::hypot(dx, dy);
  if (screenLength == 0) return;
  const double cosA = dx / screenLength;
  const double sinA = dy / screenLength;
  // The side of the ticks and their labels: the perpendicular that points up (a horizontal
  // ruler's is exactly (0, -1)).
  double pc = sinA;
  double ps = -cosA;
  if (ps > 0 || (ps == 0 && pc < 0)) {
    pc = -pc;
    ps = -ps;
  }
  const TRect screen{std::min(dc.x1, dc.x2), std::min(dc.y1, dc.y2), std::max(dc.x1, dc.x2),
                     std::max(dc.y1, dc.y2)};
  const auto mark = [&](double fx, double fy, double half) {
    const int32_t ax = static_cast<int32_t>(std::trunc(fx - pc * half));
    const int32_t ay = static_cast<int32_t>(std::trunc(fy - ps * half));
    const int32_t bx = static_cast<int32_t>(std::trunc(fx + pc * half));
    const int32_t by = static_cast<int32_t>(std::trunc(fy + ps * half));
    c.DrawLine(ax, ay, bx, by);
    dc.Extend(ax, ay);
    dc.Extend(bx, by);
    return TPoint{bx, by};
  };

  if (r.RulerStyle == 0) {
    // A tick every tenth of a unit, each axis advanced with its own unit factor and zoom.
    const double stepX = 0.1 / ux * dc.zx * cosA;
    const double stepY = 0.1 / uy * dc.zy * sinA;
    if (stepX == 0 && stepY == 0) return;
    double fx = dc.x1;
    double fy = dc.y1;
    for (int64_t n = 0; std::hypot(fx - dc.x1, fy - dc.y1) <= screenLength;
         ++n, fx += stepX, fy += stepY) {
      if (fx < screen.Left || fx > screen.Right || fy < screen.Top || fy > screen.Bottom) continue;
      const double half = std::trunc((n % 10 == 0  ? kTickTenth
                                      : n % 5 == 0 ? kTickFifth
                                                   : kTick) *
                                     dc.zx);
      const TPoint tip = mark(fx, fy, half);
      if (n % 10 != 0) continue;
      const std::string label = std::to_string(n / 10);
      const TPoint extent = c.TextExtent(label);
      const double big = 2.0 * extent.Y + 1;
      const double half2 = extent.X / 2;
      int32_t lx;
      int32_t ly;
      if ((dx > 0) == (dy > 0) && dx != 0 && dy != 0) {
        lx = static_cast<int32_t>(std::trunc(big * pc + tip.X - 2 * half2 * pc + half2 * ps));
        ly = static_cast<int32_t>(std::trunc(big * ps + tip.Y - half2 * pc)) + kTickLabelDrop;
      } else {
        lx = static_cast<int32_t>(std::trunc(big * pc + tip.X + half2 * ps));
        ly = static_cast<int32_t>(std::trunc(big * ps + tip.Y + half2 * pc)) + kTickLabelDrop;
      }
      c.TextOut(lx, ly, label);
      dc.Extend({lx - kLabelBoundsMargin, ly - kLabelBoundsMargin,
                 lx + extent.X + kLabelBoundsMargin, ly + extent.Y + kLabelBoundsMargin});
    }
    return;
  }

  const double endHalf = std::trunc(kEndMark * dc.zx);
  mark(dc.x1, dc.y1, endHalf);
  mark(dc.x2, dc.y2, endHalf);
  const std::string text = FormatMeasureWithUnit(length, static_cast<size_t>(r.RulerUnit));
  // The angle of the line counter-clockwise on screen, 0..2 pi.
  double angle = std::atan2(-dy, dx);
  if (angle < 0) angle += 2 * std::numbers::pi;
  const bool turned =
      RulerTextUpright && angle >= kUprightFrom && angle <= 3 * std::numbers::pi / 2;
  const double textAngle = turned ? angle + std::numbers::pi : angle;
  c.GetFont().Escapement = static_cast<int32_t>(std::lround(textAngle * 1800 / std::numbers::pi));
  const int32_t tw = c.TextWidth(r.RulerStyle == 1   ? " " + text
                                 : r.RulerStyle == 3 ? text + " "
                                                     : text);
  // Where the text starts along its own direction, from the end it is anchored at.
  const TPoint from = turned ? TPoint{dc.x2, dc.y2} : TPoint{dc.x1, dc.y1};
  const double along = r.RulerStyle == 1   ? 0
                       : r.RulerStyle == 2 ? (screenLength - tw) / 2
                                           : screenLength - tw;
  const double tcos = std::cos(textAngle);
  const double tsin = -std::sin(textAngle);
  const auto lx = static_cast<int32_t>(std::trunc(from.X + tcos * along));
  const auto ly = static_cast<int32_t>(std::trunc(from.Y + tsin * along));
  c.TextOut(lx, ly, r.RulerStyle == 1 ? " " + text : r.RulerStyle == 3 ? text + " " : text);
  const int32_t reach = tw + kLabelBoundsMargin;
  dc.Extend({lx - reach, ly - reach, lx + reach, ly + reach});
}

void TIEVectObjects::DrawAngle(DrawContext& dc) {
  TIEVObjectRecord& r = dc.r;
  const int32_t placed = AnglePointsSet(r);
  if (placed == 0) return;
  TIECanvas& c = dc.ie;
  c.Pen().SetStyle(psSolid);
  c.GetFont() = ObjectFont(r, dc.zy, kMinLabelHeight);
  c.Brush().SetStyle(bsClear);
  std::array<TPoint, 3> screen{};
  const bool zoomed = dc.x1 != r.Left || dc.y1 != r.Top || dc.zx != 1.0 || dc.zy != 1.0;
  for (int32_t i = 0; i < placed; ++i) {
    const TPoint& p = r.AnglePoints[static_cast<size_t>(i)];
    screen[static_cast<size_t>(i)] = zoomed ? TPoint{XBmp2Scr(p.X), YBmp2Scr(p.Y)} : p;
    dc.Extend(screen[static_cast<size_t>(i)].X, screen[static_cast<size_t>(i)].Y);
  }
  c.Polyline(std::span<const TPoint>(screen.data(), static_cast<size_t>(placed)));
  if (placed < 3) return;
  const TPoint& p1 = screen[0];
  const TPoint& v = screen[1];
  const TPoint& p3 = screen[2];
  double degrees = IETriangleAngle(p1.X, p1.Y, v.X, v.Y, p3.X, p3.Y) * 180 / std::numbers::pi;
  const bool reflex = AngleReflex && degrees >= 180;
  if (reflex) degrees = 360 - degrees;
  const std::string text = FormatMeasure(degrees) + "\u00B0";
  c.TextOut(v.X, v.Y, text);
  const TPoint extent = c.TextExtent(text);
  dc.Extend({v.X, v.Y, v.X + extent.X, v.Y + extent.Y});
  const int32_t radius = std::min(static_cast<int32_t>(IEDistance(p1.X, p1.Y, v.X, v.Y)),
                                  static_cast<int32_t>(IEDistance(p3.X, p3.Y, v.X, v.Y))) /
                         4;
  if (radius <= 0) return;
  const TPoint from = reflex ? p3 : p1;
  const TPoint to = reflex ? p1 : p3;
  c.Arc(v.X - radius, v.Y - radius, v.X + radius, v.Y + radius, from.X, from.Y, to.X, to.Y);
}

int32_t TIEVectObjects::GetMemoLineHeight(int32_t hobj, double zoomY) const {
  const TIEVObjectRecord* r = GetObjRecord(hobj);
  if (r == nullptr || r->Kind != vokMemo || zoomY <= 0) return 0;
  const double line = QFontMetricsF(ToQFont(ObjectFont(*r, 1.0, 1))).lineSpacing();
  // The insets are window pixels at every zoom; one pixel more keeps the line clear of the
  // rounding of the zoomed font.
  return static_cast<int32_t>(std::ceil(line + (kMemoInsetTop + kMemoInsetBottom + 1) * 100.0 / zoomY));
}

void TIEVectObjects::DrawMemoText(DrawContext& dc) {
  TIEVObjectRecord& r = dc.r;
  // A text object shows its text only while it is edited in place.
  if (r.Kind != vokMemo || dc.hobj == EditedObject()) return;
  const std::string text = r.Text.value_or(std::string());
  if (text.find(kNoteMarker) != std::string::npos) return;
  const int32_t x1 = std::min(dc.x1, dc.x2);
  const int32_t y1 = std::min(dc.y1, dc.y2);
  const int32_t x2 = std::max(dc.x1, dc.x2);
  const int32_t y2 = std::max(dc.y1, dc.y2);
  TIECanvas& c = dc.ie;
  const bool solid = r.BrushStyle == bsSolid;
  if (solid) {
    c.Brush().SetColor(r.BrushColor);
    c.Brush().SetStyle(bsSolid);
    c.Pen().SetColor(r.BrushColor);
    c.Pen().SetStyle(psSolid);
    c.Pen().SetWidth(1);
    c.Rectangle(x1, y1, x2, y2);
  }

  // The text is laid out at 100 % and drawn scaled by the zoom, so that its lines break the
  // same way at every zoom. A plain text is drawn as it is; nothing is written back.
  const QFont base = ToQFont(ObjectFont(r, 1.0, 1));
  const QColor ink = QColor::fromRgb(IEColorToARGB(r.PenColor, 255));
  QTextDocument document;
  document.setDocumentMargin(0);
  if (!IEIsRichText(text) || !IEReadRtf(text, document, base, ink)) {
    document.setDefaultFont(base);
    QTextCharFormat format;
    format.setFont(base);
    format.setForeground(ink);
    QTextCursor(&document).insertText(QString::fromStdString(text), format);
  }
  const int32_t left = x1 + kMemoInsetLeft;
  const int32_t top = y1 + kMemoInsetTop;
  const int32_t width = x2 - kMemoInsetRight - left;
  const int32_t height = y2 - kMemoInsetBottom - top;
  if (width > 0 && height > 0 && dc.zx > 0 && dc.zy > 0) {
    document.setTextWidth(width / dc.zx);
    dc.canvas.Paint([&](QPainter& p) {
      p.setClipRect(QRect(left, top, width, height));
      p.translate(left, top);
      p.scale(dc.zx, dc.zy);
      document.drawContents(&p, QRectF(0, 0, width / dc.zx, height / dc.zy));
    });
  }
  if (solid) {
    c.Pen().SetColor(r.PenColor);
    const TPoint border[5] = {{x1, y1}, {x1, y2 - 1}, {x2 - 1, y2 - 1}, {x2 - 1, y1}, {x1, y1}};
    c.Polyline(border);
  }
  dc.Extend({x1, y1, x2, y2});
}
