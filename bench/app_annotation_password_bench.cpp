// Showing password-protected pages in the main window, off-screen: a document of 100 pages,
// each protected by the same password under a marker of its own salt, shown one after the other
// after the password was entered once. The time per page is mostly the one key derivation each
// new marker needs; showing the pages a second time costs no derivation (the results are kept).
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QLineEdit>
#include <string>

#include "annotations/ievectobjects.h"
#include "annotations/imagingannot_objects.h"
#include "app/annotate/annotation_password.h"
#include "app/annotate/password_dialogs.h"
#include "app_bench_home.h"
#include "bench_folder.h"
#include "core/iebitmap.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/vavodivmio.h"
#include "views/vavodivmview.h"

namespace {

constexpr int32_t kPages = 100;
constexpr char kPassword[] = "bench-Pa55";

std::string ProtectedDocument() {
  const std::string file = (BenchFolder() / "protected.tif").string();
  if (std::filesystem::exists(file)) return file;
  TIEMViewStore strip;
  for (int32_t i = 0; i < kPages; ++i) {
    strip.InsertImage(i);
    TIEBitmap page(400, 300, ie24RGB);
    page.Fill(clWhite);
    strip.SetImage(i, page);
    TIEVectObjects layer;
    const int32_t box = layer.AddObjectFromTemplate();
    layer.SetObjKind(box, vokBox);
    layer.SetObjRect(box, TRect{10, 10, 100, 60});
    const int32_t marker = layer.AddObjectFromTemplate();
    layer.SetObjKind(marker, vokText);
    layer.SetObjRect(marker, TRect{-1000, -1000, -991, -991});
    layer.SetObjText(marker, MakePasswordMarker(kPassword));
    TIOParamsVals& params = *strip.GetMIO().GetParams(i);
    params.ImagingAnnotTag = kAnnotTagProtected;
    BuildFromVectObjects(params.GetImagingAnnot(), &layer);
  }
  strip.GetMIO().SaveToFileTIFF(file);
  return file;
}

void BM_ShowProtectedPagesAfterOneEntry(benchmark::State& state) {
  Application();
  const std::string document = ProtectedDocument();
  double first = 0, again = 0;
  for (auto _ : state) {
    auto window = OpenWindow(document);
    int32_t asked = 0;
    window->frmPasswordGet->Ask = [&](TfrmPasswordGet& dialog) {
      ++asked;
      dialog.Edit1->setText(kPassword);
      return true;
    };
    QElapsedTimer timer;
    timer.start();
    for (int32_t i = 0; i < kPages; ++i) window->VavodIvMView1ImageSelect(i);
    first = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    timer.restart();
    for (int32_t i = 0; i < kPages; ++i) window->VavodIvMView1ImageSelect(i);
    again = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (asked != 1 || window->AnnPasswordState != apsUnlocked) state.SkipWithError("the pages did not open after one entry");
    state.SetIterationTime(first);
    CloseWindow(window);
  }
  state.counters["per_page_ms"] = first * 1000 / kPages;
  state.counters["shown_again_per_page_ms"] = again * 1000 / kPages;
}
BENCHMARK(BM_ShowProtectedPagesAfterOneEntry)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
