// Painting a black-and-white A4 page (300 dpi, 2480 x 3508) into a 1000-pixel-high view with the
// default zoom filter: the box-average reduction of the page view's drawing, against Qt's
// smooth scaling of the same page converted to 8-bit grey (QImage::scaled with
// Qt::SmoothTransformation). The ratio of the two times is the figure to watch; the drawing
// should be the faster.
#include <benchmark/benchmark.h>

#include <QImage>
#include <cstdint>
#include <cstring>
#include <random>

#include "core/iebitmap.h"

namespace {

constexpr int32_t kPageWidth = 2480, kPageHeight = 3508, kViewHeight = 1000;
constexpr int32_t kViewWidth = kPageWidth * kViewHeight / kPageHeight;

// Text-like lines of strokes on white, as a scanned page has them.
TIEBitmap& Page() {
  static TIEBitmap page(kPageWidth, kPageHeight, ie1g);
  static const bool drawn = [] {
    TIEBitmap& p = page;
    p.Fill(1);
    std::mt19937 random(7);
    for (int32_t line = 300; line + 40 < kPageHeight - 300; line += 60) {
      for (int32_t x = 250; x < kPageWidth - 450; x += 40 + static_cast<int32_t>(random() % 160) + 25) {
        for (int32_t s = x; s < x + 40; s += 7) p.FillRect(s, line, s + 2, line + 29, 0);
      }
    }
    return true;
  }();
  (void)drawn;
  return page;
}

void BM_DrawPageIntoView(benchmark::State& state) {
  TIEBitmap& page = Page();
  TIEBitmap view(kViewWidth, kViewHeight, ie24RGB);
  for (auto _ : state) {
    page.DrawToTIEBitmap(view, nullptr, nullptr, 0, 0, kViewWidth, kViewHeight, 0, 0, kPageWidth, kPageHeight, false,
                         false, 255, rfFastLinear);
    benchmark::DoNotOptimize(view.GetScanline(0));
  }
}
BENCHMARK(BM_DrawPageIntoView)->Unit(benchmark::kMillisecond);

void BM_QtSmoothScaleGrey(benchmark::State& state) {
  TIEBitmap& page = Page();
  QImage grey(kPageWidth, kPageHeight, QImage::Format_Grayscale8);
  for (int32_t y = 0; y < kPageHeight; ++y) {
    const uint8_t* bits = page.GetScanline(y);
    uint8_t* out = grey.scanLine(y);
    for (int32_t x = 0; x < kPageWidth; ++x) out[x] = (bits[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
  }
  for (auto _ : state) {
    const QImage scaled = grey.scaled(kViewWidth, kViewHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    benchmark::DoNotOptimize(scaled.constBits());
  }
}
BENCHMARK(BM_QtSmoothScaleGrey)->Unit(benchmark::kMillisecond);

}  // namespace
