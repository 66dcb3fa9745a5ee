// Counting the pages of a 10,000-page TIFF file the way the document window does before it
// opens a file: the parameters-only read of the input/output component (content detection,
// then the first page's tags and the page count), and the bare page counter beside it. libtiff's
// directory count is the peer when it is available.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/le_bytes.h"
#include "core/iefiles.h"
#include "core/iestreams.h"
#include "io/iounit.h"
#include "io/tiff/tiff_read.h"
#include "io/vavodivio.h"

#ifdef KESTRAVA_HAVE_LIBTIFF
#include <tiffio.h>
#endif

namespace {

constexpr int32_t kPages = 10000;
// Each page: 8 x 8 pixels, 1 bit, uncompressed, one strip of 8 bytes.
constexpr uint16_t kSide = 8;

// A little-endian TIFF of kPages small bilevel pages: for each page its 8 strip bytes, then its
// IFD, linked to the next page's IFD.
std::vector<uint8_t> ManyPageTiff() {
  struct Entry {
    uint16_t tag, type;
    uint32_t value;
  };
  std::vector<uint8_t> out = {'I', 'I'};
  Put16(out, 42);
  Put32(out, 0);  // patched: the first IFD
  size_t link = 4;
  for (int32_t page = 0; page < kPages; ++page) {
    const uint32_t strip = uint32_t(out.size());
    out.insert(out.end(), kSide, uint8_t(page));
    const uint32_t ifd = uint32_t(out.size());
    for (int i = 0; i < 4; ++i) out[link + i] = uint8_t(ifd >> (8 * i));
    const Entry entries[] = {{256, 3, kSide}, {257, 3, kSide}, {258, 3, 1},  {259, 3, 1},
                             {262, 3, 0},     {273, 4, strip}, {277, 3, 1},  {278, 3, kSide},
                             {279, 4, kSide}};
    Put16(out, uint16_t(std::size(entries)));
    for (const Entry& e : entries) {
      Put16(out, e.tag);
      Put16(out, e.type);
      Put32(out, 1);
      Put32(out, e.value);
    }
    link = out.size();
    Put32(out, 0);
  }
  return out;
}

// The file, written once into a private folder that is removed at exit.
const std::string& ManyPageFile() {
  static const std::string name = [] {
    std::string folder = (std::filesystem::temp_directory_path() / "kestrava-bench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    const std::string file = folder + "/pages.tif";
    const std::vector<uint8_t> bytes = ManyPageTiff();
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(std::filesystem::path(ManyPageFile()).parent_path(), ec);
    });
    return file;
  }();
  return name;
}

void BM_ReadParamsFromFile(benchmark::State& state) {
  IEInitVavodIvIOUnit();
  const std::string& file = ManyPageFile();
  TVavodIvIO io;
  for (auto _ : state) {
    io.ReadParamsFromFile(file);
    if (io.Params().ImageCount != kPages) state.SkipWithError("wrong page count");
  }
  state.counters["pages"] = io.Params().ImageCount;
  IEFinalizeVavodIvIOUnit();
}
BENCHMARK(BM_ReadParamsFromFile)->Unit(benchmark::kMillisecond);

void BM_CountTiffPages(benchmark::State& state) {
  const std::string& file = ManyPageFile();
  int32_t pages = 0;
  for (auto _ : state) {
    TIEWideFileStream stream(file, fmOpenRead | fmShareDenyWrite);
    TIEBufferedReadStream buffered(stream, 8192);
    pages = CountTiffPages(buffered);
    if (pages != kPages) state.SkipWithError("wrong page count");
  }
  state.counters["pages"] = pages;
}
BENCHMARK(BM_CountTiffPages)->Unit(benchmark::kMillisecond);

#ifdef KESTRAVA_HAVE_LIBTIFF
void BM_LibtiffNumberOfDirectories(benchmark::State& state) {
  const std::string& file = ManyPageFile();
  TIFFSetWarningHandler(nullptr);
  tdir_t pages = 0;
  for (auto _ : state) {
    TIFF* tif = TIFFOpen(file.c_str(), "r");
    pages = TIFFNumberOfDirectories(tif);
    TIFFClose(tif);
    if (pages != kPages) state.SkipWithError("wrong page count");
  }
  state.counters["pages"] = pages;
}
BENCHMARK(BM_LibtiffNumberOfDirectories)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
