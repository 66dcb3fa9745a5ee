// Image processing beside peers in the same run, on A4 pages at 300 dpi (2480 x 3508):
// - exact quarter turns of a 1-bit and of a 24-bit page, beside libvips (one thread; it has no
//   1-bit format, so its 1-bit peer is an 8-bit one-band page) and Leptonica (1 bpp and 32 bpp);
//   the turn of a page the program holds, as the page commands turn it, in 1, 8, 24 and 32 bits
//   at A4 and 24 bits at a few sizes drawn at random (bench/page_ops_vs_pillow.py sets them
//   beside Pillow's transpose of the same picture);
// - the resample of a 24-bit page to 25 % by every filter (bench/resample_vs_pillow.py times
//   Pillow's resize on the same size and prints the ratios);
// - a Gaussian blur of radius 5 and the "Low Pass 2" 3 x 3 convolution of the same 24-bit page
//   (bench/filters_vs_pillow.py times Pillow's GaussianBlur and Kernel filters on it);
// - skew detection of a 1-bit text page turned by known angles off the 0.1 degree grid, beside
//   Leptonica's pixFindSkewSweepAndSearch over the same +-15 degree window; the counter
//   "error_deg" is the distance of the result from the true angle.
//
// Run with "--skew page.pbm page.pgm ..." the program instead measures the skew of each binary
// PBM (P4) or grey PGM (P5) page by both, and prints a line per page: the file, our angle,
// Leptonica's angle (as the same kind of angle: positive when the lines fall towards the right)
// and the best time of each in milliseconds over runs that alternate between the two. A grey
// page is ours as it comes (the edge map is part of our measurement); Leptonica measures it cut
// at its deskew threshold, 130, and the cut is timed. With "--skew-once SIDE page" it measures
// one page once by one side, for instruction counts (see MeasureSkewOnce).
// bench/deskew_vs_leptonica.py draws text pages with Pillow and runs it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "core/iebitmap.h"
#include "core/iebits.h"
#include "processing/iedeskew.h"
#include "processing/iefilter3x3.h"
#include "processing/iegeometry.h"
#include "processing/ieresample.h"
#include "processing/iesoftshadow.h"
#include "processing/vavodivproc.h"

#ifdef KESTRAVA_HAVE_LEPTONICA
#include <leptonica/allheaders.h>
#endif
#ifdef KESTRAVA_HAVE_VIPS
#include <vips/vips.h>
#endif

namespace {

constexpr int32_t kA4Width = 2480;
constexpr int32_t kA4Height = 3508;

std::unique_ptr<TIEBitmap> RandomPage(TIEPixelFormat format, int32_t width = kA4Width, int32_t height = kA4Height) {
  auto page = std::make_unique<TIEBitmap>(width, height, format);
  std::mt19937 random(7);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = page->GetScanline(y);
    for (int32_t i = 0; i < page->GetRowLen(); ++i) row[i] = static_cast<uint8_t>(random());
  }
  return page;
}

// A smooth colour page with some fine detail, for the resampling filters.
std::unique_ptr<TIEBitmap> ColourPage() {
  auto page = std::make_unique<TIEBitmap>(kA4Width, kA4Height, ie24RGB);
  for (int32_t y = 0; y < kA4Height; ++y) {
    uint8_t* row = page->GetScanline(y);
    for (int32_t x = 0; x < kA4Width; ++x) {
      row[3 * x] = static_cast<uint8_t>(128 + 100 * std::sin(x * 0.013) * std::cos(y * 0.009));
      row[3 * x + 1] = static_cast<uint8_t>((x / 7 + y / 5) % 2 == 0 ? 230 : 30);
      row[3 * x + 2] = static_cast<uint8_t>(x * 255 / kA4Width);
    }
  }
  return page;
}

// An upright page of text: lines of words whose letters are blocks with stems, bowls and
// ascenders, 50 pixels apart (12 points at 300 dpi).
std::vector<uint8_t> UprightText() {
  std::vector<uint8_t> ink(size_t(kA4Width) * kA4Height);
  std::mt19937 random(11);
  const auto put = [&](int32_t x, int32_t y) { ink[size_t(y) * kA4Width + size_t(x)] = 1; };
  for (int32_t base = 300; base < kA4Height - 300; base += 50) {
    int32_t x = 250 + int32_t(random() % 40);
    while (x < kA4Width - 300) {
      const int32_t letters = 2 + int32_t(random() % 8);
      for (int32_t k = 0; k < letters; ++k, x += 21) {
        const uint32_t shape = random();
        const int32_t top = shape % 4 == 0 ? base - 32 : base - 22;
        for (int32_t y = top; y < base; ++y)
          for (int32_t dx = 0; dx < 4; ++dx) put(x + dx, y);  // stem
        for (int32_t dx = 4; dx < 16; ++dx) {
          if (shape & 8) put(x + dx, base - 22);
          if (shape & 16) put(x + dx, base - 12);
          if (shape & 32) put(x + dx, base - 1);
        }
        if (shape & 64)
          for (int32_t y = base - 22; y < base; ++y) put(x + 13, y), put(x + 14, y);
      }
      x += 18;
    }
  }
  return ink;
}

// The text page turned by the angle (degrees, positive: lines falling towards the right), 1-bit.
std::unique_ptr<TIEBitmap> SkewedTextPage(double degrees) {
  static const std::vector<uint8_t> upright = UprightText();
  auto page = std::make_unique<TIEBitmap>(kA4Width, kA4Height, ie1g);
  page->Fill(1);
  const double a = degrees * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
  const double cx = kA4Width / 2.0, cy = kA4Height / 2.0;
  for (int32_t y = 0; y < kA4Height; ++y) {
    uint8_t* row = page->GetScanline(y);
    for (int32_t x = 0; x < kA4Width; ++x) {
      const auto ux = static_cast<int32_t>(std::lround(cx + (x - cx) * c + (y - cy) * s));
      const auto uy = static_cast<int32_t>(std::lround(cy - (x - cx) * s + (y - cy) * c));
      if (ux >= 0 && uy >= 0 && ux < kA4Width && uy < kA4Height && upright[size_t(uy) * kA4Width + size_t(ux)])
        IESetBit(row, x, false);
    }
  }
  return page;
}

// The angles of the skew benchmarks, in hundredths of a degree (benchmark arguments are
// integers), drawn at random.
constexpr int64_t kSkewHundredths[] = {-1137, -423, 71, 268, 914};

void BM_QuarterTurn(benchmark::State& state) {
  const auto format = static_cast<TIEPixelFormat>(state.range(0));
  auto page = RandomPage(format);
  for (auto _ : state) {
    TIEBitmap turned;
    IERotate90(*page, turned, true);
    benchmark::DoNotOptimize(turned.GetScanline(0));
  }
}

// A page held in memory turned in place through the image processor, as the page commands do
// (without an undo entry): the turned pixels take the page's place, and the rows they leave are
// kept for the next turn. Each run turns the page once more.
void BM_QuarterTurnHeld(benchmark::State& state) {
  auto page = RandomPage(static_cast<TIEPixelFormat>(state.range(2)), int32_t(state.range(0)), int32_t(state.range(1)));
  TVavodIvProc proc;
  proc.AttachBitmap(page.get());
  const double angle = state.range(3) != 0 ? -90 : 90;
  for (auto _ : state) {
    proc.Rotate(angle, false, 0);
    benchmark::DoNotOptimize(page->GetScanline(0));
  }
}

// Page sizes for the turn, drawn at random (width and height from 300 to 5000, Python's
// random.Random(54).randint).
constexpr int64_t kTurnSizes[][2] = {{1426, 3895}, {4855, 2740}, {4256, 4293}};

void BM_ResampleQuarter(benchmark::State& state) {
  const auto filter = static_cast<TResampleFilter>(state.range(0));
  auto page = ColourPage();
  for (auto _ : state) {
    TIEBitmap small(kA4Width / 4, kA4Height / 4, ie24RGB);
    IEResample(*page, small, filter);
    benchmark::DoNotOptimize(small.GetScanline(0));
  }
}

// Each run filters a fresh copy of the page (the copy is not timed).
void BM_GaussianBlur(benchmark::State& state) {
  auto page = ColourPage();
  TIEBitmap work;
  for (auto _ : state) {
    state.PauseTiming();
    work.Assign(page.get());
    state.ResumeTiming();
    IEGaussianBlur(work, static_cast<double>(state.range(0)));
    benchmark::DoNotOptimize(work.GetScanline(0));
  }
}

void BM_Filter3x3(benchmark::State& state) {
  auto page = ColourPage();
  const TIEFilter3x3 filter = IEGetPredefinedFilter(static_cast<int32_t>(state.range(0)));
  TIEBitmap work;
  for (auto _ : state) {
    state.PauseTiming();
    work.Assign(page.get());
    state.ResumeTiming();
    IEApplyFilter3x3(work, filter, 0, 0, kA4Width, kA4Height);
    benchmark::DoNotOptimize(work.GetScanline(0));
  }
}

void BM_DetectSkew(benchmark::State& state) {
  const double truth = state.range(0) / 100.0;
  auto page = SkewedTextPage(truth);
  double angle = 0;
  for (auto _ : state) angle = IEDetectSkew(*page, 0, 30, 0.1, false);
  state.counters["error_deg"] = std::abs(angle - truth);
}

#ifdef KESTRAVA_HAVE_LEPTONICA
// The 1-bit page as a Leptonica 1 bpp image (1 is black there, bits in 32-bit words).
PIX* ToLeptonica1(TIEBitmap& page) {
  PIX* pix = pixCreate(page.GetWidth(), page.GetHeight(), 1);
  const int32_t wpl = pixGetWpl(pix);
  l_uint32* data = pixGetData(pix);
  for (int32_t y = 0; y < page.GetHeight(); ++y) {
    auto* row = reinterpret_cast<uint8_t*>(data + size_t(y) * size_t(wpl));
    const uint8_t* ours = page.GetScanline(y);
    for (int32_t i = 0; i < (page.GetWidth() + 7) / 8; ++i) row[i] = static_cast<uint8_t>(~ours[i]);
  }
  pixEndianByteSwap(pix);
  pixSetPadBits(pix, 0);
  return pix;
}

void BM_QuarterTurnLeptonica(benchmark::State& state) {
  const int32_t depth = static_cast<int32_t>(state.range(0));
  PIX* pix = pixCreate(kA4Width, kA4Height, depth);
  std::mt19937 random(7);
  l_uint32* data = pixGetData(pix);
  for (size_t i = 0; i < size_t(pixGetWpl(pix)) * kA4Height; ++i) data[i] = random();
  for (auto _ : state) {
    PIX* turned = pixRotate90(pix, 1);
    benchmark::DoNotOptimize(pixGetData(turned));
    pixDestroy(&turned);
  }
  pixDestroy(&pix);
}

// Leptonica's skew over the same +-15 degree window, as our kind of angle (Leptonica's is the
// clockwise rotation that straightens the page). A grey page is first cut at the threshold of
// Leptonica's own deskew.
double LeptonicaSkew(PIX* pix) {
  PIX* binary = pixGetDepth(pix) == 1 ? pixClone(pix) : pixConvertTo1(pix, 130);
  l_float32 angle = 0, confidence = 0;
  pixFindSkewSweepAndSearch(binary, &angle, &confidence, 4, 2, 15.0f, 1.0f, 0.01f);
  pixDestroy(&binary);
  return -angle;
}

// A grey page (ie24RGB with equal channels) as a Leptonica 8 bpp image (bytes in 32-bit words).
PIX* ToLeptonica8(TIEBitmap& page) {
  PIX* pix = pixCreate(page.GetWidth(), page.GetHeight(), 8);
  const int32_t wpl = pixGetWpl(pix);
  l_uint32* data = pixGetData(pix);
  for (int32_t y = 0; y < page.GetHeight(); ++y) {
    auto* row = reinterpret_cast<uint8_t*>(data + size_t(y) * size_t(wpl));
    const uint8_t* ours = page.GetScanline(y);
    for (int32_t x = 0; x < page.GetWidth(); ++x) row[x] = ours[3 * x];
  }
  pixEndianByteSwap(pix);
  return pix;
}

void BM_DetectSkewLeptonica(benchmark::State& state) {
  const double truth = state.range(0) / 100.0;
  auto page = SkewedTextPage(truth);
  PIX* pix = ToLeptonica1(*page);
  double angle = 0;
  for (auto _ : state) angle = LeptonicaSkew(pix);
  state.counters["error_deg"] = std::abs(angle - truth);
  pixDestroy(&pix);
}
#endif

#ifdef KESTRAVA_HAVE_VIPS
void BM_QuarterTurnVips(benchmark::State& state) {
  const int32_t bands = static_cast<int32_t>(state.range(0));
  static const bool started = [] {
    if (VIPS_INIT("processing_bench") != 0) return false;
    vips_cache_set_max(0);
    vips_concurrency_set(1);
    return true;
  }();
  if (!started) {
    state.SkipWithError("libvips did not start");
    return;
  }
  std::vector<uint8_t> pixels(size_t(kA4Width) * kA4Height * size_t(bands));
  std::mt19937 random(7);
  for (uint8_t& p : pixels) p = static_cast<uint8_t>(random());
  for (auto _ : state) {
    VipsImage* in = vips_image_new_from_memory(pixels.data(), pixels.size(), kA4Width, kA4Height, bands,
                                               VIPS_FORMAT_UCHAR);
    VipsImage* out = nullptr;
    size_t size = 0;
    void* turned = nullptr;
    if (vips_rot(in, &out, VIPS_ANGLE_D90, nullptr) == 0) turned = vips_image_write_to_memory(out, &size);
    benchmark::DoNotOptimize(turned);
    g_free(turned);
    if (out != nullptr) g_object_unref(out);
    g_object_unref(in);
  }
}
#endif

// A binary PBM (P4) page as ie1g (PBM marks black with 1) or a grey PGM (P5, 8-bit) page as
// ie24RGB, or nullptr.
std::unique_ptr<TIEBitmap> ReadPage(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int32_t w = 0, h = 0, maxValue = 255;
  if (!(in >> magic >> w >> h) || (magic != "P4" && magic != "P5") || w < 1 || h < 1 || w > 30000 || h > 30000)
    return nullptr;
  if (magic == "P5" && (!(in >> maxValue) || maxValue != 255)) return nullptr;
  in.get();
  const bool bits = magic == "P4";
  auto page = std::make_unique<TIEBitmap>(w, h, bits ? ie1g : ie24RGB);
  std::vector<char> row(bits ? size_t(w + 7) / 8 : size_t(w));
  for (int32_t y = 0; y < h; ++y) {
    if (!in.read(row.data(), std::streamsize(row.size()))) return nullptr;
    uint8_t* out = page->GetScanline(y);
    for (size_t i = 0; i < row.size(); ++i) {
      if (bits) {
        out[i] = static_cast<uint8_t>(~row[i]);
      } else {
        std::memset(out + 3 * i, row[i], 3);
      }
    }
  }
  return page;
}

// Our skew with the callers' settings: the page at its own size, +-15 degrees, steps of 0.1.
double OurSkew(TIEBitmap& page) { return IEDetectSkew(page, 0, 30, 0.1, false); }

#ifdef KESTRAVA_HAVE_LEPTONICA
PIX* ToLeptonica(TIEBitmap& page) { return page.GetPixelFormat() == ie1g ? ToLeptonica1(page) : ToLeptonica8(page); }
#endif

double MillisecondsOf(const std::function<void()>& measure) {
  const auto start = std::chrono::steady_clock::now();
  measure();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Each page by both, alternately, seven times; the best time of each.
int MeasureSkew(int argc, char** argv) {
  constexpr int kRuns = 7;
  for (int i = 2; i < argc; ++i) {
    auto page = ReadPage(argv[i]);
    if (!page) {
      std::fprintf(stderr, "%s: not a binary PBM or 8-bit PGM page\n", argv[i]);
      return 1;
    }
    double ours = 0, theirs = 0, oursMs = 1e300, theirsMs = 0;
#ifdef KESTRAVA_HAVE_LEPTONICA
    PIX* pix = ToLeptonica(*page);
    theirsMs = 1e300;
#endif
    for (int run = 0; run < kRuns; ++run) {
      oursMs = std::min(oursMs, MillisecondsOf([&] { ours = OurSkew(*page); }));
#ifdef KESTRAVA_HAVE_LEPTONICA
      theirsMs = std::min(theirsMs, MillisecondsOf([&] { theirs = LeptonicaSkew(pix); }));
#endif
    }
#ifdef KESTRAVA_HAVE_LEPTONICA
    pixDestroy(&pix);
#endif
    std::printf("%s %.2f %.2f %.1f %.1f\n", argv[i], ours, theirs, oursMs, theirsMs);
  }
  return 0;
}

// One page measured once by one side, for an instruction count: "ours", "leptonica", or only
// the page read ("page") or read and made a Leptonica image ("pix"), which the script subtracts.
int MeasureSkewOnce(const char* side, const char* path) {
  auto page = ReadPage(path);
  if (!page) return 1;
  double angle = 0;
  if (std::strcmp(side, "ours") == 0) {
    angle = OurSkew(*page);
  } else if (std::strcmp(side, "page") != 0) {
#ifdef KESTRAVA_HAVE_LEPTONICA
    PIX* pix = ToLeptonica(*page);
    if (std::strcmp(side, "leptonica") == 0) angle = LeptonicaSkew(pix);
    pixDestroy(&pix);
#else
    return 1;
#endif
  }
  std::printf("%.2f\n", angle);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--skew") == 0) return MeasureSkew(argc, argv);
  if (argc == 4 && std::strcmp(argv[1], "--skew-once") == 0) return MeasureSkewOnce(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

BENCHMARK(BM_QuarterTurn)->ArgName("format")->Arg(ie1g)->Arg(ie8g)->Arg(ie24RGB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuarterTurnHeld)
    ->ArgNames({"width", "height", "format", "clockwise"})
    ->Apply([](benchmark::internal::Benchmark* b) {
      for (int64_t format : {ie1g, ie8g, ie24RGB, ie32RGB}) b->Args({kA4Width, kA4Height, format, 1});
      b->Args({kA4Width, kA4Height, ie24RGB, 0});
      for (const auto& size : kTurnSizes) b->Args({size[0], size[1], ie24RGB, 1});
    })
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleQuarter)
    ->ArgName("filter")
    ->DenseRange(rfNone, rfBicubic)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GaussianBlur)->ArgName("radius")->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Filter3x3)->ArgName("predefined")->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectSkew)->ArgName("hundredths")->Apply([](benchmark::internal::Benchmark* b) {
  for (int64_t t : kSkewHundredths) b->Arg(t);
})->Unit(benchmark::kMillisecond);
#ifdef KESTRAVA_HAVE_LEPTONICA
BENCHMARK(BM_QuarterTurnLeptonica)->ArgName("depth")->Arg(1)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectSkewLeptonica)->ArgName("hundredths")->Apply([](benchmark::internal::Benchmark* b) {
  for (int64_t t : kSkewHundredths) b->Arg(t);
})->Unit(benchmark::kMillisecond);
#endif
#ifdef KESTRAVA_HAVE_VIPS
// libvips turns on a thread of its own: its CPU time is the whole process's.
BENCHMARK(BM_QuarterTurnVips)->ArgName("bands")->Arg(1)->Arg(3)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
#endif
