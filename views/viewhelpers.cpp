// Window and view-drawing helpers (see viewhelpers.h).
#include "views/viewhelpers.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/iebitmap.h"
#include "platform/iecanvas.h"
#include "platform/tbitmap.h"
#include "platform/tcanvas.h"
#include "platform/tgraphics.h"
#include "processing/iesoftshadow.h"

// Walks up the parents, passing over objects that are not widgets. The first widget met decides
// the result.
uintptr_t IEFindWindowHandle(QObject* object) {
  for (QObject* o = object; o != nullptr; o = o->parent()) {
    auto* widget = qobject_cast<QWidget*>(o);
    if (widget == nullptr) continue;
    // The attribute is tested first because winId() would create a native window for a widget that
    // has none yet.
    return widget->testAttribute(Qt::WA_WState_Created) ? static_cast<uintptr_t>(widget->winId()) : 0;
  }
  return 0;
}

bool IECenterWindow(QWidget* window) {
  // The hook is consulted before the null test, so it must cope with a null window itself.
  if (IECenterWindowHook != nullptr) return IECenterWindowHook(window);
  if (window == nullptr || window->screen() == nullptr) return false;
  const QRect screen = window->screen()->geometry();
  // The screen's own origin is added so that the window stays on its screen in a desktop of
  // several. On a 1920 by 1080 screen at the origin, a 600 by 480 window goes to (660, 200).
  window->move(screen.x() + (screen.width() - window->width()) / 2, screen.y() + (screen.height() - window->height()) / 3);
  return true;
}

bool IEIsPrimaryMouseButtonDown() {
  // Qt reports the primary button as the left one whatever the desktop's button order.
  return (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0;
}

bool IEIsRemoteSession() {
  for (const char* variable : {"SSH_CONNECTION", "XRDP_SESSION"}) {
    const char* value = std::getenv(variable);
    // A variable that is set but empty counts as absent.
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

bool IEHasMMX() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("mmx");
#else
  return false;
#endif
}

void IESetScrollParams(QScrollBar* bar, int32_t minimum, int32_t maximum, int32_t page, int32_t position) {
  // The range is set first because setValue limits the position to the current range; in the other
  // order a new position could be cut to the old limits.
  bar->setRange(minimum, maximum);
  bar->setPageStep(page);
  bar->setValue(position);
}

// Qt moves the bar's value into the new range if it falls outside, so this call can change the
// position too.
void IESetScrollRange(QScrollBar* bar, int32_t minimum, int32_t maximum) { bar->setRange(minimum, maximum); }

void IESetScrollPos(QScrollBar* bar, int32_t position) { bar->setValue(position); }

void IEShowScrollBar(QScrollBar* bar, bool show) { bar->setVisible(show); }

void IEEnableScrollBar(QScrollBar* bar, bool enable) { bar->setEnabled(enable); }

// The second pass starts again at the lower left corner, which therefore ends up in bottomRight.
// Both passes finish at the upper right corner, and since a line leaves out its end point, that
// pixel is not drawn.
void IEDraw3DFrame(TCanvas& canvas, int32_t left, int32_t top, int32_t right, int32_t bottom, TColor topLeft,
                   TColor bottomRight) {
  canvas.PenWidth = 1;
  canvas.PenColor = topLeft;
  canvas.MoveTo(left, bottom);
  canvas.LineTo(left, top);
  canvas.LineTo(right, top);
  canvas.PenColor = bottomRight;
  canvas.MoveTo(left, bottom);
  canvas.LineTo(right, bottom);
  canvas.LineTo(right, top);
}

void IEDarkenOutsideRect(TCanvas& canvas, int32_t outerLeft, int32_t outerTop, int32_t outerWidth, int32_t outerHeight,
                         int32_t innerLeft, int32_t innerTop, int32_t innerRight, int32_t innerBottom) {
  if (innerLeft >= innerRight || innerTop >= innerBottom) return;
  // These bounds are exclusive, while QRect's corner points are inclusive, hence the - 1 in the
  // bands. With outerLeft 0 and outerWidth 100, outerRight is 101 and the right band ends at x
  // 100.
  const int32_t outerRight = outerLeft + outerWidth + 1;
  const int32_t outerBottom = outerTop + outerHeight + 1;
  const QRect bands[4] = {
      QRect(QPoint(outerLeft, outerTop), QPoint(innerLeft + 2 - 1, outerBottom - 1)),
      QRect(QPoint(innerRight, outerTop), QPoint(outerRight - 1, outerBottom - 1)),
      QRect(QPoint(innerLeft + 1, outerTop), QPoint(innerRight + 1 - 1, innerTop + 2 - 1)),
      QRect(QPoint(innerLeft + 1, innerBottom + 1), QPoint(innerRight + 1 - 1, outerBottom - 1)),
  };
  canvas.Paint([&](QPainter& painter) {
    for (const QRect& band : bands) painter.fillRect(band, QColor(0, 0, 0, 150));
  });
}

namespace {

// The shadow strip of one side; across runs over the strip's width (the right side, A) or its
// height (the bottom, B), along over the other axis; pixel(across, along) gives canvas points.
struct Strip {
  TCanvas& canvas;
  bool bottom;
  int32_t a1, b1, a2, b2;  // across and along bounds of the strip
  int32_t darkenEnd;       // how far past the strip's end the darkened run reaches

  // Set and Get swap the axes for the bottom strip, so the drawing below is written once for both
  // sides.
  void Set(int32_t across, int32_t along, TColor colour) {
    if (bottom) {
      canvas.SetPixel(along, across, colour);
    } else {
      canvas.SetPixel(across, along, colour);
    }
  }
  TColor Get(int32_t across, int32_t along) const {
    return bottom ? canvas.GetPixel(along, across) : canvas.GetPixel(across, along);
  }

  // W is the strip's thickness and H its length, whichever way it lies.
  void Draw(int32_t kind) {
    const int32_t W = a2 - a1 + 1;
    const int32_t H = b2 - b1 + 1;
    if (W <= 0 || H <= 0) return;
    if (kind == 1) {
      if (bottom) {
        // The fill begins W points along the strip, which leaves the start of the side without
        // shadow, as if the rectangle were lit from the upper left.
        canvas.FillRect(b1 + W, a1, b2 + 1, a2);
      } else {
        canvas.FillRect(a1, b1 + W, a2, b2 + 1);
      }
    } else if (kind == 2) {
      const double s = W / 3.0;
      for (int32_t f = 0; f < W; ++f) {
        // The factor is smallest at a1 and grows outwards. With W 6, s is 2: f 0 gives exp(-1.6),
        // about 0.20, and f 5 gives about 0.87. It stays below 1, so a scaled channel cannot spill
        // into its neighbour.
        const double k = std::exp(-0.1 - std::pow((W - f) / s, 2) / 6);
        // The run ends one point later with each step outwards, giving a slanted end. With W 6, b2
        // 100 and darkenEnd 3, the line at f 0 ends at 97 and the one at f 5 at 102.
        for (int32_t along = b1 + W; along <= b2 + darkenEnd - (W - f); ++along) {
          const TColor c = Get(a1 + f, along);
          const auto scale = [k](TColor v) { return static_cast<TColor>(std::trunc(double(v & 0xFF) * k)); };
          Set(a1 + f, along, scale(c) | scale(c >> 8) << 8 | scale(c >> 16) << 16);
        }
      }
    } else if (kind == 3) {
      int32_t j0 = 0;
      for (int32_t i = 0; i <= H; ++i) {
        // The exponent reduces to -3 * i / H, so v falls from 255 at the strip's start to 12 at i
        // = H. The lighter of v and the ramp across the strip is painted, so the shadow fades in
        // from white along its length.
        const int32_t v = std::min(255, static_cast<int32_t>(std::trunc(255 * std::exp(double(H - 3 * i) / H - 1))));
        // Cuts the far end diagonally. With W 6 and H 50, j0 becomes 1 at i 46 and 5 at i 50, so
        // the last row paints column 5 alone.
        if (i > H - W + 1) ++j0;
        // The ramp ends at the strip's last column.
        for (int32_t j = j0; j < W; ++j) {
          const int32_t grey = std::max(static_cast<int32_t>(std::trunc(255 * std::exp(double(j) / W - 1))), v);
          Set(a1 + j, b1 + i, static_cast<TColor>(grey | grey << 8 | grey << 16));
        }
      }
    }
  }
};

}  // namespace

void IEDrawViewShadowA(TCanvas& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t kind) {
  Strip{canvas, false, x1, y1, x2, y2, 3}.Draw(kind);
}

void IEDrawViewShadowB(TCanvas& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t kind) {
  // The coordinates are passed with x and y exchanged, since across means y for the bottom strip.
  Strip{canvas, true, y1, x1, y2, x2, 1}.Draw(kind);
}

void IEDraw3DFrameIE(TIECanvas& canvas, int32_t left, int32_t top, int32_t right, int32_t bottom, TColor topLeft,
                     TColor bottomRight) {
  // The pen is not restored: on return it keeps copy mode, the solid style and the bottomRight
  // colour.
  TIEPen& pen = canvas.Pen();
  pen.SetMode(pmCopy);
  pen.SetStyle(psSolid);
  pen.SetColor(topLeft);
  canvas.MoveTo(left, bottom);
  canvas.LineTo(left, top);
  canvas.LineTo(right, top);
  pen.SetColor(bottomRight);
  canvas.MoveTo(left, bottom);
  canvas.LineTo(right, bottom);
  canvas.LineTo(right, top);
}

void IEDrawSoftShadow(TBitmap& bitmap, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  constexpr int32_t kSize = 5;
  constexpr int32_t kOffset = 2;
  const int32_t w = right - left + 1, h = bottom - top + 1;
  if (bitmap.GetPixelFormat() != pf24bit || w <= 0 || h <= 0) return;
  // The shadow's mask: the rectangle, stretched by the offset to the lower right, blurred.
  TIEBitmap mask(w + 2 * kSize, h + 2 * kSize, ie8g);
  if (mask.IsEmpty()) return;
  mask.Fill(0);
  // Sets w + 2 columns and h + 2 rows, starting 5 pixels in. For w 10 the mask is 20 wide with
  // columns 5 to 16 set, and the empty margin gives the blur room to spread.
  for (int32_t y = kSize; y <= h + kSize + kOffset - 1; ++y)
    std::fill_n(mask.GetScanline(y) + kSize, w + kOffset, uint8_t{255});
  IEGaussianBlurGray8Rect(mask, 0, 0, mask.GetWidth() - 1, mask.GetHeight() - 1, 2.5);
  // Clipping to the bitmap also keeps the mask index in range: x - left + kSize runs from 0 to at
  // most w + 9, the mask's last column.
  const int32_t x1 = std::max(left - kSize, 0), x2 = std::min(right + kSize, bitmap.GetWidth() - 1);
  const int32_t y1 = std::max(top - kSize, 0), y2 = std::min(bottom + kSize, bitmap.GetHeight() - 1);
  for (int32_t y = y1; y <= y2; ++y) {
    uint8_t* row = bitmap.ScanLine(y);
    const uint8_t* m = mask.GetScanline(y - top + kSize);
    for (int32_t x = x1; x <= x2; ++x) {
      if (x >= left && x < right && y >= top && y < bottom) continue;
      // A mask value of 255 gives black and 0 leaves the pixel alone; 51 gives k 0.8, which turns
      // 201 into 160 after truncation.
      const double k = 1 - m[x - left + kSize] / 255.0;
      for (int32_t c = 0; c < 3; ++c) row[3 * x + c] = static_cast<uint8_t>(std::trunc(row[3 * x + c] * k));
    }
  }
}

void IEDrawTextHint(TCanvas& canvas, int32_t& x, int32_t& y, const std::string& text, const TFont& font,
                    TColor brush, TBitmap& save, int32_t canvasWidth, int32_t canvasHeight, TColor colour1,
                    TColor colour2) {
  TIECanvas texts(canvas, false, false);
  texts.GetFont() = font;
  texts.Brush().SetColor(brush);
  const TPoint extent = texts.TextExtent(text);
  // The 12 extra pixels are 6 left free before the box and a padding of 3 on either side of the
  // text. For a text 50 wide, w is 62 and the text runs from x + 9 to x + 59.
  const int32_t w = extent.X + 12, h = extent.Y + 12;
  // The upper limit is applied last, so a hint too large for the canvas gets a negative position.
  // With a canvas 200 wide and w 62, x is at most 137.
  x = std::min(std::max(x, 0), canvasWidth - w - 1);
  y = std::min(std::max(y, 0), canvasHeight - h - 1);
  save.SetPixelFormat(pf24bit);
  save.SetSize(w, h);
  // The copy must be taken before the box is drawn. It starts at the adjusted (x, y), so that is
  // where the caller has to put it back. Without a bitmap behind the canvas, save is sized but
  // receives no pixels.
  if (canvas.GetBitmap() != nullptr) {
    QPainter painter(&save.Image());
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, canvas.GetBitmap()->Image(), x, y, w, h);
  }
  canvas.BrushColor = brush;
  canvas.FillRect(x + 6, y + 6, x + w, y + h);
  IEDraw3DFrame(canvas, x + 6, y + 6, x + w - 1, y + h - 1, colour1, colour2);
  texts.TextOut(x + 9, y + 9, text);
}

void IEDrawTwoLineHint(TCanvas& canvas, int32_t& x, int32_t& y, const std::string& text, const std::string& second) {
  TIECanvas hint(canvas, true, true);
  TFont& font = hint.GetFont();
  font.Name = "Arial";
  font.Height = -12;  // 9 points at 96 dots per inch
  font.Color = clBlack;
  hint.Brush().SetColor(0x60FFFF);
  hint.Brush().SetStyle(bsSolid);
  hint.Brush().SetTransparency(128);
  // The width takes the longer text, but the height allows for one line, as second is measured and
  // not drawn.
  const int32_t w = std::max(hint.TextWidth(second), hint.TextWidth(text)) + 12;
  const int32_t h = hint.TextHeight(text) + 12;
  // No canvas size is known here, so the box may run past the right or bottom edge.
  x = std::max(x, 0);
  y = std::max(y, 0);
  hint.FillRect(TRect{x + 6, y + 6, x + w, y + h});
  IEDraw3DFrameIE(hint, x + 6, y + 6, x + w - 1, y + h - 1, 0xFFFFFF, 0x808080);
  // With a clear brush the text is written without a background of its own, which would cover the
  // half-transparent fill behind it.
  hint.Brush().SetStyle(bsClear);
  hint.TextOut(x + 9, y + 9, text);
}
