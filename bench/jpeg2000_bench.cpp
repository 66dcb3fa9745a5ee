// Decoding an A4 page (200 dpi, 1654 x 2339, 8-bit RGB with text-like stripes on a light
// ground) coded as JPEG 2000: our reader against OpenJPEG's opj_decompress on the same file,
// losslessly coded and at a 20:1 ratio. The file is made at start by opj_compress; the peer
// runs as a process that decodes it to raw samples. Each benchmark reports vs_opj_decompress,
// the peer's time divided by ours (above 1: we are faster); both use the same library for the
// wavelet decoding, so the ratio shows the cost of our stream callbacks, the size checks and
// the row conversion against the tool's start-up and output. Without the OpenJPEG tools the
// benchmarks report an error and measure nothing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/bench_timing.h"
#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/jpeg2000.h"
#include "io/ioparams.h"

namespace {

constexpr int32_t kWidth = 1654;
constexpr int32_t kHeight = 2339;

// The files of the run, in the benchmark folder.
struct Files {
  std::filesystem::path lossless, lossy;
  bool ok = false;
};

// Three planes: a light page with dark text-like strokes in lines and a coloured heading band.
void WritePage(const std::filesystem::path& file) {
  std::vector<uint8_t> planes(static_cast<size_t>(kWidth) * kHeight * 3);
  for (int32_t c = 0; c < 3; ++c)
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) {
        const bool line = (y / 40) % 2 == 0 && y % 40 > 8 && y % 40 < 32 && x > 150 && x < kWidth - 150;
        const bool stroke = line && ((x * 7 + y / 40 * 13) % 23 < 3 || (x + y) % 17 == 0);
        const bool band = y > 120 && y < 260;
        uint8_t v = static_cast<uint8_t>(245 - (x + y) % 7);
        if (band) v = static_cast<uint8_t>(c == 2 ? 200 : 90 + c * 40);
        if (stroke) v = static_cast<uint8_t>(20 + c * 5);
        planes[(static_cast<size_t>(c) * kHeight + y) * kWidth + x] = v;
      }
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(planes.data()),
                                              static_cast<std::streamsize>(planes.size()));
}

const Files& MadeFiles() {
  static const Files files = [] {
    Files made{BenchFolder() / "lossless.jp2", BenchFolder() / "lossy.jp2"};
    const auto raw = BenchFolder() / "page.raw";
    WritePage(raw);
    const std::string format = " -F " + std::to_string(kWidth) + "," + std::to_string(kHeight) + ",3,8,u";
    const std::string base = "opj_compress -i " + ShellQuoted(raw) + format + " -o ";
    made.ok = std::system((base + ShellQuoted(made.lossless) + " > /dev/null").c_str()) == 0 &&
              std::system((base + ShellQuoted(made.lossy) + " -I -r 20 > /dev/null").c_str()) == 0;
    return made;
  }();
  return files;
}

void DecodeOurs(const std::vector<uint8_t>& bytes) {
  TIEMemStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  TIOParamsVals params;
  bool aborting = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborting;
  TIEBitmap image;
  ReadJpeg2000(stream, image, params, false, progress);
  benchmark::DoNotOptimize(image.GetScanline(0));
}

void Decode(benchmark::State& state, bool lossy) {
  const Files& files = MadeFiles();
  if (!files.ok) {
    state.SkipWithError("the OpenJPEG tools are not installed");
    return;
  }
  const std::filesystem::path& file = lossy ? files.lossy : files.lossless;
  const std::vector<uint8_t> bytes = BenchFileBytes(file);
  TimeAgainstPeerTool(state, [&] { DecodeOurs(bytes); },
                      "opj_decompress -i " + ShellQuoted(file) + " -o " + ShellQuoted(BenchFolder() / "out.raw") +
                          " > /dev/null",
                      "vs_opj_decompress");
}

void BM_Jpeg2000A4Lossless(benchmark::State& state) { Decode(state, false); }
void BM_Jpeg2000A4Ratio20(benchmark::State& state) { Decode(state, true); }

BENCHMARK(BM_Jpeg2000A4Lossless)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg2000A4Ratio20)->Unit(benchmark::kMillisecond);

}  // namespace
