// Editing annotation objects: saving and loading a layer of 10,000 objects of every kind with
// pictures as an annotation block, the undo snapshot a mouse press takes of 10,000 objects,
// and one step of a drag that moves 1,000 selected objects in the annotation view.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>

#include <memory>
#include <random>

#include "annotations/ievect.h"
#include "core/iebitmap.h"
#include "platform/tstream.h"

namespace {

constexpr int32_t kPageWidth = 2480;  // A4 at 300 dpi
constexpr int32_t kPageHeight = 3508;
constexpr int32_t kPictures = 40;

void EnsureApplication() {
  // The view is a widget; benchmarks run without a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "annotations_edit_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* application = new QApplication(argc, argv);
  (void)application;
}

// count objects of every kind but user objects at random places and sizes (seeded), texts and
// memos with their text, polylines with 20 points, angles with their three points, and one
// picture object in twelve showing one of 40 photographs-like 96 x 64 pictures with alpha.
void AddObjects(TIEVectObjects& layer, int32_t count) {
  std::mt19937 random(29);
  std::uniform_int_distribution<int32_t> x(0, kPageWidth - 400);
  std::uniform_int_distribution<int32_t> y(0, kPageHeight - 300);
  std::uniform_int_distribution<int32_t> size(20, 300);
  std::vector<std::unique_ptr<TIEBitmap>> pictures;
  for (int32_t p = 0; p < kPictures; ++p) {
    auto picture = std::make_unique<TIEBitmap>(96, 64, ie24RGB);
    for (int32_t j = 0; j < 64; ++j) {
      for (int32_t i = 0; i < 96; ++i) picture->SetPixel24(i, j, static_cast<uint32_t>(random()) & 0xFFFFFF);
    }
    picture->GetAlphaChannel()->Fill(200);
    pictures.push_back(std::move(picture));
  }
  for (int32_t n = 0; n < count; ++n) {
    const int32_t left = x(random);
    const int32_t top = y(random);
    const TRect rect{left, top, left + size(random), top + size(random)};
    const auto kind = static_cast<TIEVObjectKind>(1 + n % 11);
    const int32_t h = layer.AddObjectFromTemplate();
    layer.SetObjKind(h, kind);
    layer.SetObjRect(h, rect);
    layer.SetObjPenColor(h, static_cast<TColor>(random() & 0xFFFFFF));
    layer.SetObjBrushStyle(h, n % 3 == 0 ? bsSolid : bsClear);
    switch (kind) {
      case vokBitmap:
        layer.SetObjBitmap(h, pictures[static_cast<size_t>(n) % kPictures].get());
        break;
      case vokText:
      case vokMemo:
      case vokLineLabel:
        layer.SetObjText(h, "Object " + std::to_string(n) + ": checked and approved");
        break;
      case vokPolyline: {
        std::vector<TPoint> points;
        for (int32_t k = 0; k < 20; ++k) points.push_back({rect.Left + k * 7, rect.Top + static_cast<int32_t>(random() % 200)});
        layer.SetObjPolylinePoints(h, points);
        break;
      }
      case vokAngle: {
        TIEVObjectRecord& r = const_cast<TIEVObjectRecord&>(*layer.GetObjRecord(h));
        r.AnglePoints = {TPoint{rect.Left, rect.Top}, TPoint{rect.Left, rect.Bottom}, TPoint{rect.Right, rect.Bottom}};
        break;
      }
      default:
        break;
    }
  }
}

void BM_SaveObjects(benchmark::State& state) {
  TIEVectObjects layer;
  AddObjects(layer, 10000);
  int64_t bytes = 0;
  for (auto _ : state) {
    TMemoryStream stream;
    layer.SaveObjectsToStream(stream);
    bytes = stream.Size();
  }
  state.counters["block_kb"] = static_cast<double>(bytes) / 1024;
}

void BM_LoadObjects(benchmark::State& state) {
  TIEVectObjects source;
  AddObjects(source, 10000);
  TMemoryStream stream;
  source.SaveObjectsToStream(stream);
  TIEVectObjects layer;
  for (auto _ : state) {
    stream.SetPosition(0);
    if (!layer.LoadObjectsFromStream(stream)) state.SkipWithError("the block did not load");
  }
  state.counters["objects"] = layer.ObjectCount();
}

// What a press in the view costs before anything moves: the automatic undo snapshot of the
// whole layer (dropped again after the measurement, as a press that changes nothing does).
void BM_PressSnapshot(benchmark::State& state) {
  EnsureApplication();
  TVavodIvVect view;
  AddObjects(view, 10000);
  view.ObjAutoUndo = true;
  for (auto _ : state) {
    view.SaveAutoUndo();
    state.PauseTiming();
    view.DiscardLastObjUndo();
    state.ResumeTiming();
  }
}

// One mouse move of a drag that moves 1,000 selected objects (of 10,000) by a pixel, with the
// repaint it asks for left to the event loop.
void BM_DragStep(benchmark::State& state) {
  EnsureApplication();
  TVavodIvVect view;
  view.resize(1200, 1000);
  TIEBitmap page(kPageWidth, kPageHeight, ie24RGB);
  page.Fill(double{clWhite});
  view.AssignImage(page);
  view.SetZoom(100);
  AddObjects(view, 9999);
  // The press falls inside a filled box on top, the first of the selected objects.
  const int32_t box = view.AddObjectFromTemplate();
  view.SetObjKind(box, vokBox);
  view.SetObjRect(box, {100, 100, 300, 300});
  view.SetObjBrushStyle(box, bsSolid);
  view.SelectObject(box);
  for (int32_t i = 0; view.SelectedCount() < 1000; i += 10) view.SelectObject(view.GetObjectHandle(i));
  view.SetObjectMouseMode(vmmSelect);
  view.SelectOnMouseDown = false;
  const QPoint start(view.XBmp2Scr(200), view.YBmp2Scr(200));
  const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(at), QPointF(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &event);
  };
  send(QEvent::MouseButtonPress, start, Qt::LeftButton);
  int32_t step = 0;
  for (auto _ : state) {
    ++step;
    // To and fro by a pixel, so that every step moves the objects.
    const int32_t offset = 1 + step % 2;
    send(QEvent::MouseMove, start + QPoint(offset, offset), Qt::LeftButton);
  }
  state.counters["selected"] = view.SelectedCount();
  state.counters["moved"] = view.GetObjRect(box).Left - 100;  // 1 or 2
  send(QEvent::MouseButtonRelease, start, Qt::NoButton);
}

}  // namespace

BENCHMARK(BM_SaveObjects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadObjects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PressSnapshot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DragStep)->Unit(benchmark::kMicrosecond);
