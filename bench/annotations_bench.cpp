// Annotation objects: the annotation view painting an A4 page at 300 dpi with 500 objects of
// mixed kinds at fit zoom in a 1000-pixel-high window, in the fast pass used while the mouse
// drags (no smoothing, no blending) and in the quality pass, and burning the same objects into
// the A4 page (24-bit, and 1-bit through the 24-bit work copy).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "annotations/ievect.h"
#include "core/iebitmap.h"
#include "core/iestartup.h"
#include "views/ieviewunit.h"

namespace {

constexpr int32_t kPageWidth = 2480;  // A4 at 300 dpi
constexpr int32_t kPageHeight = 3508;
constexpr int32_t kViewHeight = 1000;
constexpr int32_t kObjects = 500;

// The imaging units started as the program starts them, so that the page is drawn through the
// view's zoom filter.
struct Units {
  Units() {
    IERegisterViewUnits();
    IEStaticInit();
  }
  ~Units() { IEStaticFinalize(); }
};
const Units units;

void EnsureApplication() {
  // The view is a widget; benchmarks run without a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "annotations_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* application = new QApplication(argc, argv);
  (void)application;
}

// The annotation view with the fast pass switched by the benchmark rather than the mouse.
class BenchView : public TVavodIvVect {
 public:
  bool fast = false;
  bool IsFastDrawing() const override { return fast; }
};

// 500 objects of every drawable kind, spread over the page, some transparent or shadowed.
void AddMixedObjects(TIEVectObjects& layer) {
  std::mt19937 random(17);
  std::uniform_int_distribution<int32_t> x(0, kPageWidth - 400);
  std::uniform_int_distribution<int32_t> y(0, kPageHeight - 300);
  std::uniform_int_distribution<int32_t> size(40, 300);
  TIEBitmap picture(64, 64, ie24RGB);
  for (int32_t j = 0; j < 64; ++j) {
    for (int32_t i = 0; i < 64; ++i)
      picture.SetPixel24(i, j, static_cast<uint32_t>(i * 4 << 8 | j * 4));
  }
  for (int32_t n = 0; n < kObjects; ++n) {
    const int32_t left = x(random);
    const int32_t top = y(random);
    const TRect rect{left, top, left + size(random), top + size(random)};
    const int32_t h = layer.AddObjectFromTemplate();
    const int kind = n % 12;
    layer.SetObjPenColor(h, static_cast<TColor>(random() & 0xFFFFFF));
    layer.SetObjPenWidth(h, 1 + n % 4);
    layer.SetObjBrushColor(h, static_cast<TColor>(random() & 0xFFFFFF));
    layer.SetObjBrushStyle(h, n % 3 == 0 ? bsSolid : bsClear);
    switch (kind) {
      case 0:
        layer.SetObjKind(h, vokLine);
        layer.SetObjLineEndShape(h, 2);
        break;
      case 1:
        layer.SetObjKind(h, vokBox);
        break;
      case 2:
        layer.SetObjKind(h, vokEllipse);
        break;
      case 3:
        layer.SetObjKind(h, vokBox);
        layer.SetObjHighlight(h, true);
        layer.SetObjBrushColor(h, 0x00FFFF);
        break;
      case 4:
        layer.SetObjKind(h, vokMemo);
        layer.SetObjText(h, "Please check the totals\non this page.");
        break;
      case 5:
        layer.SetObjKind(h, vokBitmap);
        layer.SetObjBitmap(h, &picture);
        break;
      case 6:
        layer.SetObjKind(h, vokRuler);
        break;
      case 7:
        layer.SetObjKind(h, vokArc);
        break;
      case 8:
        layer.SetObjKind(h, vokLineLabel);
        layer.SetObjText(h, "Signature");
        break;
      case 9:
        layer.SetObjKind(h, vokMemo);
        layer.SetObjText(
            h, "{\\rtf1\\ansi{\\colortbl ;\\red200\\green0\\blue0;}\\cf1\\b Approved\\b0\\par}");
        layer.SetObjTransparency(h, 160);
        break;
      case 10:
        layer.SetObjKind(h, vokBox);
        layer.SetObjTransparency(h, 128);
        break;
      default:
        layer.SetObjKind(h, vokPolyline);
        break;
    }
    if (kind == 11) {
      std::vector<TPoint> points;
      for (int32_t i = 0; i < 20; ++i)
        points.push_back({rect.Left + i * 10, rect.Top + (i % 2) * 40});
      layer.SetObjPolylinePoints(h, points);
    } else {
      layer.SetObjRect(h, rect);
    }
    if (n % 25 == 0) {
      TIEVObjectRecord shadowed = *layer.GetObjRecord(h);
      shadowed.Shadow.Enabled = true;
      shadowed.Shadow.OffsetX = 4;
      shadowed.Shadow.OffsetY = 4;
      layer.RemoveObject(h);
      layer.AddObjectCopy(shadowed);
    }
  }
}

void PaintAtFitZoom(benchmark::State& state, bool fast) {
  EnsureApplication();
  BenchView view;
  view.resize(kViewHeight * kPageWidth / kPageHeight, kViewHeight);
  view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view.show();
  TIEBitmap page(kPageWidth, kPageHeight, ie24RGB);
  page.Fill(double{clWhite});
  view.AssignImage(page);
  view.SetAutoFit(true);
  AddMixedObjects(view);
  view.fast = fast;
  for (auto _ : state) {
    const QImage shown = view.Render();
    benchmark::DoNotOptimize(shown.constBits());
  }
  state.counters["zoom"] = view.GetZoom();
}

void BM_PaintFitZoomFast(benchmark::State& state) { PaintAtFitZoom(state, true); }
void BM_PaintFitZoomQuality(benchmark::State& state) { PaintAtFitZoom(state, false); }

void BurnIn(benchmark::State& state, TIEPixelFormat format) {
  EnsureApplication();
  TIEVectObjects layer;
  AddMixedObjects(layer);
  TIEBitmap page(kPageWidth, kPageHeight, format);
  for (auto _ : state) {
    state.PauseTiming();
    page.Fill(format == ie1g ? 1 : double{clWhite});
    state.ResumeTiming();
    layer.MergeObjectsIntoBitmap(page, true, IEV_ALL_OBJECTS);
    benchmark::DoNotOptimize(page.GetScanline(0));
  }
}

void BM_BurnInA4Colour(benchmark::State& state) { BurnIn(state, ie24RGB); }
void BM_BurnInA4BlackAndWhite(benchmark::State& state) { BurnIn(state, ie1g); }

BENCHMARK(BM_PaintFitZoomFast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintFitZoomQuality)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BurnInA4Colour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BurnInA4BlackAndWhite)->Unit(benchmark::kMillisecond);

}  // namespace
