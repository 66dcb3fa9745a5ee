// Colour quantizer: the speed of building a 256-colour palette and of the per-pixel lookups by
// NeuQuant and by median cut, on a photographic-like image.
//
// Run with "--quantize in.ppm out.ppm [colours [method [quality]]]" the program instead reads a
// binary PPM (P6, maxval 255), quantizes it (method -1 automatic, 0 NeuQuant, 1 median cut;
// quality -1 automatic or 0..100) and writes the image in its palette colours as PPM:
// bench/quantize_vs_pillow.py compares the result with Pillow's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/iequantizer.h"

namespace {

// Largest side accepted from a PPM file.
constexpr int32_t kMaxSide = 16384;

// Smooth gradients, a soft highlight and fine noise, like a photograph.
std::unique_ptr<TIEBitmap> PhotoLike(int32_t width, int32_t height) {
  auto image = std::make_unique<TIEBitmap>(width, height, ie24RGB);
  // The fixed seed gives both methods the same image to work on.
  std::mt19937 random(5);
  std::normal_distribution<double> noise(0.0, 6.0);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = image->GetScanline(y);
    for (int32_t x = 0; x < width; ++x) {
      const double dx = x - 0.3 * width, dy = y - 0.4 * height;
      // The highlight is centred at 30 % of the width and 40 % of the height. At 512 x 512 the
      // divisor is about 13107, so the light falls to 1/e some 114 pixels from the centre.
      const double light = std::exp(-(dx * dx + dy * dy) / (0.05 * width * height));
      const double c[3] = {40 + 120.0 * y / height + 60 * light, 80 + 60 * std::sin(x * 0.02) + 80 * light,
                           150 + 80.0 * x / width * light + 30 * std::cos(y * 0.015)};
      // The second channel can sink to 80 - 60 = 20 before noise, and a deviation of more than 20
      // below that would be negative. The clamp comes before the cast because converting an
      // out-of-range double to uint8_t is undefined.
      for (int ch = 0; ch < 3; ++ch)
        row[3 * x + ch] = static_cast<uint8_t>(std::clamp(c[ch] + noise(random), 0.0, 255.0));
    }
  }
  return image;
}

void BuildPalette(benchmark::State& state, int32_t method) {
  auto image = PhotoLike(512, 512);
  // The method is a global setting, so the former value is put back at the end for whatever runs
  // next in the process.
  const int32_t saved = IEQuantizerMethod;
  IEQuantizerMethod = method;
  for (auto _ : state) {
    std::array<TIERGBTriple, 256> palette{};
    // The constructor does the work being timed: it fills the palette from the image.
    TIEQuantizer q(*image, palette, 256);
    benchmark::DoNotOptimize(palette);
  }
  IEQuantizerMethod = saved;
}

void MapPixels(benchmark::State& state, int32_t method) {
  auto image = PhotoLike(512, 512);
  const int32_t saved = IEQuantizerMethod;
  IEQuantizerMethod = method;
  std::array<TIERGBTriple, 256> palette{};
  // Built before the loop, so the time measured is that of the lookups alone.
  const TIEQuantizer q(*image, palette, 256);
  for (auto _ : state) {
    // Summing the indices gives the lookups a result that is used; without it the compiler could
    // drop them.
    int64_t sum = 0;
    for (int32_t y = 0; y < image->GetHeight(); ++y) {
      // Reading the row as triples relies on TIERGBTriple being three bytes without padding, in
      // the channel order of the bitmap's rows.
      const auto* row = reinterpret_cast<const TIERGBTriple*>(image->GetScanline(y));
      for (int32_t x = 0; x < image->GetWidth(); ++x) sum += q.RGBToIndex(row[x]);
    }
    benchmark::DoNotOptimize(sum);
  }
  // Counts pixels, so the report shows lookups per second; the 512s must match the size passed to
  // PhotoLike.
  state.SetItemsProcessed(state.iterations() * 512 * 512);
  IEQuantizerMethod = saved;
}

void BM_NeuQuantPalette(benchmark::State& state) { BuildPalette(state, 0); }
void BM_MedianCutPalette(benchmark::State& state) { BuildPalette(state, 1); }
void BM_NeuQuantLookup(benchmark::State& state) { MapPixels(state, 0); }
void BM_MedianCutLookup(benchmark::State& state) { MapPixels(state, 1); }
BENCHMARK(BM_NeuQuantPalette)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MedianCutPalette)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NeuQuantLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MedianCutLookup)->Unit(benchmark::kMillisecond);

// Next whitespace-separated token of a PPM header, comments skipped.
bool HeaderToken(std::istream& in, std::string& token) {
  token.clear();
  for (int c = in.get(); c != EOF; c = in.get()) {
    // A comment is swallowed together with its newline and does not end a token already begun.
    if (c == '#') {
      while (c != EOF && c != '\n') c = in.get();
    } else if (std::isspace(c)) {
      // Leading whitespace is skipped, and the one character that ends a token is consumed. After
      // the maxval token the stream therefore stands exactly on the first pixel byte, which
      // ReadPPM depends on; skipping further whitespace here could eat pixel data.
      if (!token.empty()) return true;
    } else {
      token += static_cast<char>(c);
    }
  }
  return !token.empty();
}

// Returns nullptr for a header it does not accept, a side out of range or a file with too few
// pixels.
std::unique_ptr<TIEBitmap> ReadPPM(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic, w, h, maxval;
  if (!HeaderToken(in, magic) || magic != "P6" || !HeaderToken(in, w) || !HeaderToken(in, h) ||
      !HeaderToken(in, maxval) || maxval != "255")
    return nullptr;
  // atoi gives 0 for text that is not a number, which the range check below then rejects.
  const int32_t width = std::atoi(w.c_str()), height = std::atoi(h.c_str());
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return nullptr;
  auto image = std::make_unique<TIEBitmap>(width, height, ie24RGB);
  if (image->IsEmpty()) return nullptr;
  std::vector<uint8_t> rgb(3 * static_cast<size_t>(width));
  for (int32_t y = 0; y < height; ++y) {
    if (!in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()))) return nullptr;
    uint8_t* row = image->GetScanline(y);
    for (int32_t x = 0; x < width; ++x) {
      // PPM stores red first and the bitmap blue first, so the outer two bytes change places.
      row[3 * x] = rgb[3 * x + 2];
      row[3 * x + 1] = rgb[3 * x + 1];
      row[3 * x + 2] = rgb[3 * x];
    }
  }
  return image;
}

// Exit codes: 2 for too few arguments, 1 when the input cannot be read or the output stream has
// failed, 0 otherwise.
int Quantize(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: " << argv[0] << " --quantize in.ppm out.ppm [colours [method [quality]]]\n";
    return 2;
  }
  auto image = ReadPPM(argv[2]);
  if (!image) {
    std::cerr << "cannot read " << argv[2] << " as a binary PPM of maxval 255\n";
    return 1;
  }
  const int32_t colours = argc > 4 ? std::atoi(argv[4]) : 256;
  // Both settings are made before the quantizer is constructed, as its constructor chooses the
  // palette. They are not restored, because main returns straight after this function.
  IEQuantizerMethod = argc > 5 ? std::atoi(argv[5]) : -1;
  IENeuQuantQuality = argc > 6 ? std::atoi(argv[6]) : -1;
  std::array<TIERGBTriple, 256> palette{};
  const TIEQuantizer q(*image, palette, colours);
  std::ofstream out(argv[3], std::ios::binary);
  out << "P6\n" << image->GetWidth() << " " << image->GetHeight() << "\n255\n";
  std::vector<uint8_t> rgb(3 * static_cast<size_t>(image->GetWidth()));
  for (int32_t y = 0; y < image->GetHeight(); ++y) {
    const auto* row = reinterpret_cast<const TIERGBTriple*>(image->GetScanline(y));
    for (int32_t x = 0; x < image->GetWidth(); ++x) {
      // The index of the pixel's colour picks the palette entry that replaces it; the entry is
      // written red first, as PPM wants.
      const TIERGBTriple& p = palette[static_cast<size_t>(q.RGBToIndex(row[x]))];
      rgb[3 * x] = p.r;
      rgb[3 * x + 1] = p.g;
      rgb[3 * x + 2] = p.b;
    }
    out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  }
  // A failed open or write leaves the stream in a failed state, so this one test covers the
  // earlier steps too.
  return out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Tested before the benchmark library sees the arguments, so a quantizing run starts no
  // benchmarks.
  if (argc > 1 && std::strcmp(argv[1], "--quantize") == 0) return Quantize(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
