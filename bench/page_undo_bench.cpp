// Deleting 99 of the 100 pages of an A4 Group 4 document (300 dpi) as the Delete command does
// it (an image and a property backup per page, then the page removed), and the undo of that
// one line (every backup checked first, then each page inserted again at its place with its
// image, record and properties). Also inserting 100 empty pages and removing them again, the
// undo of "NewEmptyPage" lines. The document sits in a strip kept on disk, as the window keeps
// it. Times are per page.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/pages/page_order.h"
#include "app/pages/page_properties.h"
#include "app/model/undo_log.h"
#include "bench/bench_document.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/vavodivmio.h"

namespace {

constexpr int32_t kPages = 100;

const BenchIOUnit unit;

// The document open in a strip with its properties and captions.
struct OpenDocument {
  TIEMViewStore Strip{true};
  TPagePropertyList Properties;
  std::vector<TPageCaption> Captions;
  TPageDocument Doc{Strip, Properties, Captions, "scan100.tif"};
  OpenDocument() {
    TVavodIvMIO& mio = Strip.GetMIO();
    mio.LoadFromFileTIFF(ScannedDocumentFile(kPages));
    Properties.SetArray(Strip.ImageCount());
    Captions.resize(static_cast<size_t>(Strip.ImageCount()));
    for (int32_t i = 0; i < Strip.ImageCount(); ++i) ReadTIFFParameters(*mio.GetParams(i), {}, Properties[i]);
  }
};

void BM_DeleteAndUndo(benchmark::State& state) {
  OpenDocument open;
  const std::string folder = (BenchFolder() / "backups").string() + "/";
  std::filesystem::create_directories(folder);
  std::vector<int32_t> pages;
  for (int32_t i = 1; i < kPages; ++i) pages.push_back(i);
  TUndoWords words;
  TUndoAction restore;
  restore.ImageBackup = restore.InfoBackup = true;
  restore.Page = [&](const std::string&, const TUndoToken& token) {
    const int32_t at = InsertForRestore(open.Doc, token.Page);
    RestorePageFromBackup(open.Strip, open.Properties, at, ImageBackupName(folder, token.Token));
    ReadInfoFile(InfoBackupName(folder, token.Token), open.Properties[at]);
  };
  words.Register("Delete", restore);
  // 0: the delete is measured (the undo runs outside the time); 1: the undo is measured.
  const bool measureUndo = state.range(0) != 0;
  for (auto _ : state) {
    std::vector<std::string> temp;
    if (measureUndo) state.PauseTiming();
    const std::string key = ReserveBackupKey(folder, pages, {"_old.tif", "_old.dat"}, temp);
    const TDeleteResult deleted = DeletePages(open.Doc, pages, folder, key, nullptr);
    if (measureUndo) {
      state.ResumeTiming();
    } else {
      state.PauseTiming();
    }
    const TUndoResult result = UndoLine(words, "Delete, " + PageTokens(deleted.Deleted, key), folder, nullptr);
    if (!measureUndo) state.ResumeTiming();
    if (result.Outcome != TUndoOutcome::Done || open.Strip.ImageCount() != kPages) state.SkipWithError("undo failed");
    for (const std::string& name : temp) std::filesystem::remove(name);
  }
  state.counters["ms/page"] = benchmark::Counter(static_cast<double>(pages.size()) * state.iterations(),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                 benchmark::Counter::kIs1000);
}
BENCHMARK(BM_DeleteAndUndo)->ArgName("undo")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_InsertAndUndo(benchmark::State& state) {
  OpenDocument open;
  for (auto _ : state) {
    for (int32_t i = 0; i < kPages; ++i) InsertEmptyPage(open.Doc, 2 * i, true, false);
    for (int32_t i = kPages; i >= 1; --i) RemovePage(open.Doc, 2 * i - 1);
  }
  if (open.Strip.ImageCount() != kPages) state.SkipWithError("pages lost");
  state.counters["ms/page"] = benchmark::Counter(static_cast<double>(kPages) * state.iterations(),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                                                 benchmark::Counter::kIs1000);
}
BENCHMARK(BM_InsertAndUndo)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
