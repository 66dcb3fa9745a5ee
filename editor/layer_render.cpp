// Rendering of layer descriptors (see layer_render.h).
#include "editor/layer_render.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/iebitmap.h"
#include "editor/layer_descriptor.h"

namespace {

// Supersampling: text that follows its size, text stretched to "W" x "H", shapes.
constexpr int32_t kAutoSizeFactor = 4;
constexpr int32_t kStretchFactor = 8;
constexpr int32_t kShapeFactor = 2;
// Font sizes are in points on a screen of 96 pixels per inch.
constexpr int64_t kScreenDpi = 96;
constexpr int64_t kPointsPerInch = 72;
// A shape's second row and second column are drawn this opaque.
constexpr uint8_t kShapeEdgeAlpha = 50;
// The colour under transparent pixels: a neutral grey, towards which the edges of the text
// blend when the image is scaled down.
constexpr TIERGBTriple kTransparentColour{130, 129, 129};

TIERGBTriple Triple(TColor c) {
  return {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
}

// a x b / c rounded, halves away from zero.
int64_t MulDiv(int64_t a, int64_t b, int64_t c) {
  const int64_t p = a * b;
  return (p >= 0 ? p + c / 2 : p - c / 2) / c;
}

QImage EmptyMask(int32_t width, int32_t height) {
  QImage mask(width, height, QImage::Format_Alpha8);
  mask.fill(0);
  return mask;
}

// The values of a layer's mask: what the face covers, what only the border covers, nothing.
constexpr uint8_t kFaceMark = 255;
constexpr uint8_t kBorderMark = 128;

// The extrusion of the face (every pixel the drawing touched): every pixel reached by moving a
// face pixel k = 1 .. depth times by (dx, -1) is marked as border, unless the face covers it;
// a negative depth draws no border at all. Each row learns from the row below it how far the
// nearest face pixel lies along the direction.
void Extrude(QImage& mask, int32_t depth, int32_t dx) {
  const int32_t w = mask.width(), h = mask.height();
  const int32_t none = std::max(depth, 0) + 1;
  std::vector<int32_t> below(static_cast<size_t>(w), none), here(static_cast<size_t>(w));
  for (int32_t y = h - 1; y >= 0; --y) {
    uint8_t* row = mask.scanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      const int32_t from = x - dx;
      const int32_t reach = from >= 0 && from < w ? below[static_cast<size_t>(from)] + 1 : none;
      const bool face = row[x] != 0;
      here[static_cast<size_t>(x)] = face ? 0 : std::min(reach, none);
      row[x] = face ? kFaceMark : here[static_cast<size_t>(x)] <= depth ? kBorderMark : 0;
    }
    std::swap(below, here);
  }
}

// The layer image from its mask: face pixels in their colour, border pixels in the border
// colour, everything else transparent. faceColour gives the face colour at (x, y). False when
// the image cannot be had.
template <class FaceColour>
bool Compose(const QImage& mask, const TIERGBTriple& borderColour, const FaceColour& faceColour, TIEBitmap& image) {
  const int32_t w = mask.width(), h = mask.height();
  if (!image.Allocate(w, h, ie24RGB) || image.IsEmpty()) return false;
  TIEBitmap& alpha = *image.GetAlphaChannel();
  if (!alpha.Allocate(w, h, ie8g)) return false;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* m = mask.constScanLine(y);
    auto* pixels = reinterpret_cast<TIERGBTriple*>(image.GetScanline(y));
    uint8_t* a = alpha.GetScanline(y);
    for (int32_t x = 0; x < w; ++x) {
      pixels[x] = m[x] == kFaceMark ? faceColour(x, y) : m[x] == kBorderMark ? borderColour : kTransparentColour;
      a[x] = m[x] != 0 ? 255 : 0;
    }
  }
  alpha.Full = false;
  return true;
}

// The face colour of a fill: one colour (kind 0 or anything not a gradient), or the gradient
// line through the pixel.
class TFill {
 public:
  TFill(int32_t kind, int32_t width, int32_t height, TColor solid, TColor start, TColor end)
      : Gradient(kind >= 1 && kind <= 4), Rows(kind == 1 || kind == 3), Solid(Triple(solid)) {
    if (Gradient) Lines = GradientLines(kind, width, height, start, end);
  }
  TIERGBTriple operator()(int32_t x, int32_t y) const {
    if (!Gradient) return Solid;
    return Lines[static_cast<size_t>(Rows ? y : x)];
  }

 private:
  bool Gradient, Rows;
  TIERGBTriple Solid;
  std::vector<TIERGBTriple> Lines;
};

bool TooManyPixels(int64_t width, int64_t height) {
  return width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX || width * height > kMaxLayerPixels;
}

TLayerRenderStatus RenderText(std::string_view descriptor, TIEBitmap& image, TLayerRendering& out) {
  const TTextLayerProps p = ReadTextProps(descriptor);
  const int32_t f = TextLayerFactor(p);
  QString text = QString::fromStdString(UnescapeCommas(p.Txt));
  if (text.isEmpty()) text = " ";
  const int64_t pixelSize = std::max<int64_t>(1, MulDiv(int64_t{p.FSize} * f, kScreenDpi, kPointsPerInch));
  // A glyph taller than a layer's side is refused before the font is even measured.
  if (pixelSize > kMaxLayerSide * int64_t{kStretchFactor}) return TLayerRenderStatus::TooLarge;
  QFont font(QString::fromStdString(p.FName));
  font.setPixelSize(static_cast<int>(pixelSize));
  font.setBold(p.FBold == 1);
  font.setItalic(p.FItalic == 1);
  font.setUnderline(p.FUnderline == 1);
  font.setStrikeOut(p.FStrikeout == 1);
  font.setKerning(false);
  // Unsmoothed glyph edges keep the masks exact; the supersampling smooths them.
  font.setStyleStrategy(QFont::NoAntialias);
  const QFontMetrics metrics(font);
  const std::u32string characters(text.toStdU32String());
  const auto count = static_cast<int64_t>(characters.size());

  const int64_t measured = metrics.horizontalAdvance(text + "|") + int64_t{f} * (p.BorderW + count * p.Spacing);
  const int64_t shownWidth = std::max<int64_t>(1, measured / f);
  const int64_t shownHeight = std::max<int64_t>(1, metrics.height() / f);
  if (TooManyPixels(shownWidth * f, shownHeight * f)) return TLayerRenderStatus::TooLarge;
  const bool stretched = p.AutoSize == 0 && p.W > 0 && p.H > 0;
  if (stretched && TooManyPixels(p.W, p.H)) return TLayerRenderStatus::TooLarge;
  const auto w = static_cast<int32_t>(shownWidth * f), h = static_cast<int32_t>(shownHeight * f);

  const bool rightToLeft = IsArabicRangeText(p.Txt) || IsRightToLeftText(p.Txt);
  QImage face = EmptyMask(w, h);
  {
    QPainter painter(&face);
    painter.setFont(font);
    painter.setPen(QColor(0, 0, 0, kFaceMark));
    const qreal baseline = metrics.ascent();
    if (rightToLeft) {
      // Joined scripts are drawn as one string.
      painter.drawText(QPointF(0, baseline), text);
    } else {
      int64_t x = 0;
      for (int64_t c = 0; c < count; ++c) {
        const QString character = QString::fromUcs4(&characters[static_cast<size_t>(c)], 1);
        painter.drawText(QPointF(static_cast<qreal>(x + c * p.Spacing * f), baseline), character);
        x += metrics.horizontalAdvance(character);
      }
    }
  }
  Extrude(face, p.BorderW * f, rightToLeft ? 0 : 1);
  const TFill fill(p.Fill, w, h, p.FColor, p.GradColor1, p.GradColor2);
  if (!Compose(face, Triple(p.BorderColor), fill, image)) return TLayerRenderStatus::TooLarge;

  out.Factor = f;
  out.X = p.X;
  out.Y = p.Y;
  out.Width = stretched ? p.W : static_cast<int32_t>(shownWidth);
  out.Height = stretched ? p.H : static_cast<int32_t>(shownHeight);
  out.Transparency = p.Visible == 1 ? std::clamp(p.Transp, 0, 255) : 0;
  out.Angle = p.Angle;
  return TLayerRenderStatus::Rendered;
}

TLayerRenderStatus RenderRoundedRectangle(std::string_view d, TIEBitmap& image, TLayerRendering& out) {
  const TShapeLayerProps p = ReadShapeProps(d);
  const int32_t width = p.W, height = p.H;
  if (TooManyPixels(int64_t{width} * kShapeFactor, int64_t{height} * kShapeFactor)) return TLayerRenderStatus::TooLarge;
  const int32_t w = width * kShapeFactor, h = height * kShapeFactor;
  const int32_t fillType = p.FillType;
  const int32_t penWidth = kShapeFactor * p.BorderW;
  QImage inside = EmptyMask(w, h), outline = EmptyMask(w, h);
  if (p.Visible == 1) {
    const int32_t v = penWidth / 2 + 1;
    const qreal radius = p.Radius;
    const QRect box(v, v, w - 2 * v, h - 2 * v);
    QPainter fillPainter(&inside);
    fillPainter.setPen(Qt::NoPen);
    fillPainter.setBrush(Qt::black);
    fillPainter.drawRoundedRect(box, radius, radius);
    QPainter penPainter(&outline);
    penPainter.setPen(QPen(Qt::black, std::max(1, penWidth)));
    penPainter.setBrush(Qt::NoBrush);
    penPainter.drawRoundedRect(box, radius, radius);
  }
  // A pen thinner than a pixel is drawn in the brush's colour.
  const bool thinPen = penWidth < 1;
  const bool transparentFill = fillType == 5;
  const TFill fill(fillType, w, h, p.BackgrColor, p.GradColor1, p.GradColor2);
  // The mask of Compose: the fill's pixels as face, the pen's as border.
  QImage mask = EmptyMask(w, h);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* in = inside.constScanLine(y);
    const uint8_t* line = outline.constScanLine(y);
    uint8_t* out = mask.scanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      const bool onPen = line[x] != 0, inFill = in[x] != 0 && !onPen;
      if (!transparentFill && (inFill || (onPen && thinPen))) {
        out[x] = kFaceMark;
      } else if (onPen && !thinPen) {
        out[x] = kBorderMark;
      }
    }
  }
  if (!Compose(mask, Triple(p.BorderColor), fill, image))
    return TLayerRenderStatus::TooLarge;
  TIEBitmap& alpha = *image.GetAlphaChannel();
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* a = alpha.GetScanline(y);
    for (int32_t x = 0; x < w; ++x)
      if (a[x] != 0 && (x == 1 || y == 1)) a[x] = kShapeEdgeAlpha;
  }

  out.Factor = kShapeFactor;
  out.X = p.X;
  out.Y = p.Y;
  out.Width = width;
  out.Height = height;
  out.Transparency = std::clamp(p.Transp, 0, 255);
  out.Angle = p.Angle;
  return TLayerRenderStatus::Rendered;
}

}  // namespace

int32_t TextLayerFactor(const TTextLayerProps& props) {
  if (props.Antialiasing == 0 || props.Visible == 0) return 1;
  return props.AutoSize == 1 ? kAutoSizeFactor : kStretchFactor;
}

TLayerRenderStatus RenderLayer(std::string_view descriptor, TIEBitmap& image, TLayerRendering& rendering) {
  if (descriptor.starts_with(kTextKind)) return RenderText(descriptor, image, rendering);
  if (descriptor.starts_with(kRoundedRectangleKind)) return RenderRoundedRectangle(descriptor, image, rendering);
  return TLayerRenderStatus::OtherKind;
}

std::vector<TIERGBTriple> GradientLines(int32_t kind, int32_t width, int32_t height, TColor start, TColor end) {
  const int32_t size = std::max(0, kind == 1 || kind == 3 ? height : width);
  std::vector<TIERGBTriple> lines(static_cast<size_t>(size));
  if (kind < 1 || kind > 4 || size == 0) return lines;
  const bool twoSided = kind >= 3;
  const double n = twoSided ? size / 2.0 : size;
  const TIERGBTriple s = Triple(start), e = Triple(end);
  const float stepR = static_cast<float>((e.r - s.r) / n), stepG = static_cast<float>((e.g - s.g) / n),
              stepB = static_cast<float>((e.b - s.b) / n);
  const auto channel = [](uint8_t from, float step, int32_t i) {
    return static_cast<uint8_t>(static_cast<int64_t>(std::nearbyint(from + static_cast<double>(step) * i)) & 0xFF);
  };
  const auto colour = [&](int32_t i) {
    return TIERGBTriple{channel(s.b, stepB, i), channel(s.g, stepG, i), channel(s.r, stepR, i)};
  };
  if (!twoSided) {
    for (int32_t i = 0; i < size; ++i) lines[static_cast<size_t>(i)] = colour(i);
    return lines;
  }
  for (int32_t i = 0; i <= size / 2; ++i) {
    lines[static_cast<size_t>(i)] = colour(i);
    if (i > 0) lines[static_cast<size_t>(size - i)] = colour(i);
  }
  return lines;
}

void DrawGradient(TIEBitmap& target, int32_t width, int32_t kind, TColor endColour, TColor startColour,
                  int32_t height) {
  if (!target.Allocate(width, height, ie24RGB) || target.IsEmpty()) return;
  target.Fill(0);
  if (kind < 1 || kind > 4) return;
  const std::vector<TIERGBTriple> lines = GradientLines(kind, width, height, startColour, endColour);
  const bool rows = kind == 1 || kind == 3;
  for (int32_t y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<TIERGBTriple*>(target.GetScanline(y));
    for (int32_t x = 0; x < width; ++x) row[x] = lines[static_cast<size_t>(rows ? y : x)];
  }
}
