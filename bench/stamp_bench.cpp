// An image stamp burnt into every page of a 100-page A4 Group 4 document (300 dpi), as the
// batch stamp does it: each page read from the strip, the stamp placed 20 pixels inside the
// bottom right corner as a layer and merged (the page becoming 24-bit colour), the page put
// back. The peer is ImageMagick compositing the same stamp at the same place onto every page
// of the same TIFF (its output to MIFF in /dev/null). Both read the document; the counter is
// ImageMagick's time over ours (above 1: we are faster), and ms/page is ours per page.
// ImageMagick holds every page in its pixel cache at once (about 7 GB), past the disk cache
// that a distribution's policy allows: the run takes the limits of bench/imagemagick/policy.xml
// through MAGICK_CONFIGURE_PATH, and a peer run that fails ends the benchmark with an error
// instead of timing the failure.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/stamps/stamp_placement.h"
#include "bench/bench_document.h"
#include "bench/bench_timing.h"
#include "bench/process_cpu.h"
#include "core/iebitmap.h"
#include "io/iomviewstore.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"

namespace {

constexpr int32_t kPages = 100;
// The stamp: 600 x 200 pixels of a colour gradient (2 x 0.67 inches at 300 dpi).
constexpr int32_t kStampWidth = 600, kStampHeight = 200;

const BenchIOUnit unit;

std::string StampFile() {
  const std::string file = (BenchFolder() / "stamp.png").string();
  if (std::filesystem::exists(file)) return file;
  TIEBitmap stamp(kStampWidth, kStampHeight, ie24RGB);
  for (int32_t y = 0; y < kStampHeight; ++y)
    for (int32_t x = 0; x < kStampWidth; ++x)
      stamp.SetPixelRGB(x, y, static_cast<uint32_t>((x * 255 / kStampWidth) | ((y * 255 / kStampHeight) << 8) | (0x40 << 16)));
  TVavodIvIO io(stamp);
  io.SaveToFile(file);
  return file;
}

// Our side: the document read into a strip on disk and the stamp burnt into every page.
void StampEveryPage(benchmark::State& state, const std::string& document, const std::string& stampFile) {
  TIEMViewStore strip(true);
  strip.GetMIO().NativePixelFormat = true;
  strip.GetMIO().LoadFromFileTIFF(document);
  TStampSource stamp;
  if (!stamp.Load(stampFile)) state.SkipWithError("stamp not read");
  const TStampPlacement placement{9, -20, -20, 0, 0};
  for (int32_t i = 0; i < strip.ImageCount(); ++i) {
    TIEBitmap page;
    strip.CopyToIEBitmap(i, page);
    if (!BurnStamp(page, stamp, placement, false).Done) state.SkipWithError("not stamped");
    strip.SetImage(i, page);
  }
}

// The peer's command line.
std::string ImageMagickStamp(const std::string& document, const std::string& stampFile) {
  return "MAGICK_CONFIGURE_PATH='" KESTRAVA_BENCH_SOURCE_DIR "/imagemagick' convert '" + document + "' null: '" +
         stampFile + "' -gravity SouthEast -geometry +20+20 -layers composite miff:/dev/null";
}

void BM_StampBurntIntoEveryPage(benchmark::State& state) {
  const std::string document = ScannedDocumentFile(kPages), stampFile = StampFile();
  const auto ours = [&] { StampEveryPage(state, document, stampFile); };
  const std::string peer = ImageMagickStamp(document, stampFile);
  // Once first, so that a peer that cannot do the work is not timed.
  if (std::system(peer.c_str()) != 0) {
    state.SkipWithError("the ImageMagick peer failed");
    for (auto _ : state) {
    }
    return;
  }
  const double oursSeconds = TimeAgainstPeerTool(state, ours, peer, "magick/ours");
  state.counters["ms/page"] = 1000 * oursSeconds / kPages;
}
BENCHMARK(BM_StampBurntIntoEveryPage)->Unit(benchmark::kMillisecond)->Iterations(1);

// Each side once, in a process of its own, for bench/window_vs_peers.py: counter cpu_s, the CPU
// time with that of child processes (the peer is one).
void BM_StampOnce(benchmark::State& state) {
  const std::string document = ScannedDocumentFile(kPages), stampFile = StampFile();
  const std::string peer = ImageMagickStamp(document, stampFile);
  double cpu = 0;
  for (auto _ : state) {
    const double before = ProcessCpuSeconds();
    if (state.range(0) == 0) {
      StampEveryPage(state, document, stampFile);
    } else if (std::system(peer.c_str()) != 0) {
      state.SkipWithError("the ImageMagick peer failed");
    }
    cpu = ProcessCpuSeconds() - before;
  }
  state.counters["cpu_s"] = cpu;
}
BENCHMARK(BM_StampOnce)->ArgName("imagemagick")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
