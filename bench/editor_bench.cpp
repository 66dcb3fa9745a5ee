// The bitmap editor on a 300-dpi A4 colour page (2480 x 3508, a photograph over the top half
// and lines of text below, as a scanned magazine page has them): the page view painting a
// 1000 x 700 window at each zoom step with the zoom filter on (the default "FastLinear") and
// off, against QPainter drawing the same part of the page smoothly scaled
// (SmoothPixmapTransform) into a window of the same size; a 1,000-point brush stroke as the
// mouse paints it; and a fill of the page's white as the fill tool does it, with and without
// the undo step it saves first; and one preview of a radius-5 blur in the adjustment previews
// dialog with the page fitted into its left view. The counter qt_over_ours is QPainter's time
// divided by ours (above 1: the view is faster), each the fastest of interleaved runs.
#include <benchmark/benchmark.h>

#include <QAbstractSlider>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>

#include "process_memory.h"
#include "app/model/editor_host.h"
#include "core/iebitmap.h"
#include "editor/editor_rules.h"
#include "editor/layer_descriptor.h"
#include "editor/main_ed.h"
#include "editor/previews_dialog.h"
#include "io/vavodivio.h"
#include "processing/vavodivproc.h"
#include "views/ieviewunit.h"
#include "views/vavodivview.h"
#include "views/viewimage.h"

namespace {

constexpr int32_t kPageWidth = 2480, kPageHeight = 3508;
constexpr int32_t kWindowWidth = 1000, kWindowHeight = 700;
constexpr int kStrokePoints = 1000;
constexpr int kPeerRounds = 5;

// The photograph of the page: a camera picture of the shared corpus when it is there, else a
// seeded pattern of soft colour blobs.
void DrawPhoto(TIEBitmap& page, int32_t top, int32_t height) {
  const std::filesystem::path photo = std::filesystem::path(KESTRAVA_SHARED_DIR) / "corpus/tiff/libtiffpic/pc260001.tif";
  TIEBitmap picture;
  if (std::filesystem::exists(photo)) {
    TVavodIvIO io(picture);
    io.LoadFromFile(photo.string());
    if (picture.GetPixelFormat() != ie24RGB) picture.ConvertToPixelFormat(ie24RGB);
  }
  if (picture.IsEmpty()) {
    picture.Allocate(640, 480, ie24RGB);
    std::mt19937 random(3);
    for (int32_t y = 0; y < 480; ++y)
      for (int32_t x = 0; x < 640; ++x)
        picture.SetPixelRGB(x, y, ((x * 3 + y) & 0xFF) << 16 | ((y * 2 + random() % 16) & 0xFF) << 8 | ((x ^ y) & 0xFF));
  }
  TIEBitmap scaled;
  TVavodIvProc::CreateFromBitmap(&picture)->ResampleTo(scaled, kPageWidth - 400, height, rfTriangle);
  scaled.CopyRectTo(page, 0, 0, 200, top, scaled.GetWidth(), scaled.GetHeight());
}

TIEBitmap& Page() {
  static TIEBitmap page(kPageWidth, kPageHeight, ie24RGB);
  static const bool drawn = [] {
    page.Fill(clWhite);
    DrawPhoto(page, 200, 1600);
    std::mt19937 random(7);
    for (int32_t line = 1950; line + 40 < kPageHeight - 250; line += 50)
      for (int32_t x = 250; x < kPageWidth - 450; x += 40 + static_cast<int32_t>(random() % 160) + 20)
        for (int32_t s = x; s < x + 40; s += 18) page.FillRect(s, line, s + 11, line + 30, 0x402010);
    return true;
  }();
  (void)drawn;
  return page;
}

// The fastest of kPeerRounds runs of each, taken in turns.
std::pair<double, double> FastestInTurns(const std::function<void()>& ours, const std::function<void()>& theirs) {
  const auto time = [](const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double a = 1e9, b = 1e9;
  for (int i = 0; i < kPeerRounds; ++i) {
    a = std::min(a, time(ours));
    b = std::min(b, time(theirs));
  }
  return {a, b};
}

void BM_ViewPaintAgainstQPainter(benchmark::State& state) {
  const double zoom = static_cast<double>(state.range(0));
  const auto filter = state.range(1) != 0 ? rfFastLinear : rfNone;
  // The view's smooth drawing resamples through the processing library.
  IEViewUnitStartup();
  TVavodIvView view;
  view.resize(kWindowWidth, kWindowHeight);
  view.setFrameShape(QFrame::NoFrame);
  view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view.show();
  view.AssignImage(Page());
  view.SetZoomFilter(filter);
  view.SetZoom(zoom);
  // The middle of the page.
  view.SetViewXY((view.GetExtentX() - kWindowWidth) / 2, (view.GetExtentY() - kWindowHeight) / 2);
  if (view.GetClientWidth() != kWindowWidth) state.SkipWithError("the view did not take its size");
  const auto ours = [&] { benchmark::DoNotOptimize(view.Render().constBits()); };
  for (auto _ : state) ours();

  // Qt's smooth drawing of the same part of the page, from the image in Qt's own fast layout.
  static const QImage source = IEBitmapToQImage(Page()).convertToFormat(QImage::Format_RGB32);
  QImage window(kWindowWidth, kWindowHeight, QImage::Format_RGB32);
  const QRectF shown(view.XScr2Bmp(0), view.YScr2Bmp(0), kWindowWidth * 100 / zoom, kWindowHeight * 100 / zoom);
  const QRectF target(view.GetOffsetX(), view.GetOffsetY(), std::min<double>(kWindowWidth, view.GetExtentX()),
                      std::min<double>(kWindowHeight, view.GetExtentY()));
  const auto theirs = [&] {
    window.fill(Qt::gray);
    QPainter painter(&window);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(target, source, shown.intersected(QRectF(source.rect())));
    painter.end();
    benchmark::DoNotOptimize(window.constBits());
  };
  const auto [a, b] = FastestInTurns(ours, theirs);
  state.counters["ours_ms"] = a * 1000;
  state.counters["qt_ms"] = b * 1000;
  state.counters["qt_over_ours"] = b / a;
}
BENCHMARK(BM_ViewPaintAgainstQPainter)
    ->ArgsProduct({{5, 10, 25, 50, 75, 100, 200, 300, 400, 500}, {1, 0}})
    ->ArgNames({"zoom", "filter"})
    ->Unit(benchmark::kMillisecond);

// The window's surroundings: the one A4 page.
class TBenchHost : public TEditorHost {
 public:
  int32_t PageCount() override { return 1; }
  int32_t SelectedPage() override { return 0; }
  bool CopyPageImage(int32_t, TIEBitmap& image) override {
    image.Assign(&Page());
    return true;
  }
  int32_t PageSamplesPerPixel(int32_t) override { return 3; }
  int32_t PageBitsPerSample(int32_t) override { return 8; }
  bool PutEditedPage(int32_t, TIEBitmap&, const TPageGridChange&) override { return true; }
  void SelectPageQuietly(int32_t) override {}
  int32_t ZoomFilter() override { return rfFastLinear; }
  TColor MainBackground() override { return 0x808080; }
  bool PageConvert() override { return true; }
  std::string TxtInit() override { return {}; }
  void SetTxtInit(const std::string&) override {}
  std::string DocumentFileName() override { return "page.tif"; }
  std::string ExitCaption() override { return "Exit"; }
  std::string ResizeCaption() override { return "Resize..."; }
  std::string ButtonHint(std::string_view) override { return {}; }
  TColor StripBackground() override { return 0x808080; }
  void SetHintPane(std::function<void(const std::string&)>) override {}
};

// The brush at width 5 along a seeded random walk over the page: the undo step saved as the
// stroke starts, then a pen line to every further point of the mouse.
void BM_EditorBrushStroke(benchmark::State& state) {
  TBenchHost host;
  TfrmMainEd editor(host);
  editor.PrepareForPage();
  std::mt19937 random(5);
  std::vector<std::pair<int32_t, int32_t>> points;
  int32_t x = kPageWidth / 2, y = kPageHeight / 2;
  for (int i = 0; i < kStrokePoints; ++i) {
    x = std::clamp<int32_t>(x + static_cast<int32_t>(random() % 21) - 10, 0, kPageWidth - 1);
    y = std::clamp<int32_t>(y + static_cast<int32_t>(random() % 21) - 10, 0, kPageHeight - 1);
    points.emplace_back(x, y);
  }
  const int32_t width = ToolWidth(0, 4);
  for (auto _ : state) {
    editor.IE1->Proc().SaveUndo(TIEUndoSource::ieuImage);
    for (const auto& [px, py] : points) editor.PaintIE(px, py, clBlack, 0, width);
  }
  state.counters["points"] = kStrokePoints;
}
BENCHMARK(BM_EditorBrushStroke)->Unit(benchmark::kMillisecond);

// The fill tool on the page's white (most of its pixels): the colour range replaced through
// the page view's processing component, with the undo step it saves first and without.
void BM_EditorFill(benchmark::State& state) {
  TVavodIvView view;
  view.AssignImage(Page());
  TVavodIvProc& proc = view.Proc();
  proc.AutoUndo = state.range(0) != 0;
  const TIERGBTriple white{255, 255, 255}, yellow{0, 255, 255};
  for (auto _ : state) {
    proc.CastColorRange(white, white, yellow);
    state.PauseTiming();
    proc.CastColorRange(yellow, yellow, white);
    proc.ClearAllUndo();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_EditorFill)->Arg(1)->Arg(0)->ArgName("with_undo")->Unit(benchmark::kMillisecond);

// A text layer of 40 characters rendered again into the page view, as every change in the
// layer panel does: fonts of 36 and 150 points, following the text (F = 4) or stretched (F =
// 8), with a border and a gradient (the built-in style). The counters give the supersampled
// image's size and the peak memory the process reached.
void BM_EditorTextLayerRender(benchmark::State& state) {
  TBenchHost host;
  TfrmMainEd editor(host);
  editor.PrepareForPage();
  editor.btnLayerClick();
  TIELayer& layer = *editor.IE1->GetLayer(1);
  layer.Description = SetPropValue(SetPropValue(SetPropValue(SetPropValue(layer.Description, "FSize=", std::to_string(state.range(0))),
                                                             "AutoSize=", state.range(1) == 4 ? "1" : "0"),
                                                "FName=", "DejaVu Sans"),
                                   "Txt=", "Kestrava bench: forty characters of text");
  ResetPeakMemory();
  for (auto _ : state) editor.RepaintLayer(1);
  state.counters["megapixels"] = double(layer.GetBitmap()->GetWidth()) * layer.GetBitmap()->GetHeight() / 1e6;
  state.counters["peak_MB"] = double(PeakMemory()) / 1e6;
}
BENCHMARK(BM_EditorTextLayerRender)
    ->ArgsProduct({{36, 150}, {4, 8}})
    ->ArgNames({"points", "F"})
    ->Unit(benchmark::kMillisecond);

// One preview of the adjustment previews dialog: a Gaussian blur of radius 5 over the visible
// area of the page fitted into the left view (the view's picture taken, then blurred), as
// every change of a value on the blur page makes it.
void BM_PreviewsBlurUpdate(benchmark::State& state) {
  TBenchHost host;
  TfrmMainEd editor(host);
  editor.PrepareForPage();
  auto& dialog = dynamic_cast<TfrmPreviews&>(*editor.frmPreviews());
  dialog.Localize();
  dialog.SetStart(0, 0, kFilterPreviewPages);
  dialog.SourceView = editor.IE1;
  dialog.show();
  while (!dialog.Activated) QCoreApplication::processEvents();
  dialog.ActivatePage(ppBlur);
  dialog.SB2->setValue(500);
  dialog.IE1->Fit();
  for (auto _ : state) dialog.UpdatePreview();
  state.counters["preview_pixels"] = double(dialog.PreviewSource().GetWidth()) * dialog.PreviewSource().GetHeight();
  dialog.hide();
}
BENCHMARK(BM_PreviewsBlurUpdate)->Unit(benchmark::kMillisecond);

}  // namespace
