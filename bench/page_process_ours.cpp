// Decodes the first page of a TIFF file, once, in a process of its own: the work of a program
// started to show one page, start-up included, which the benchmarks that decode a page many
// times in one process leave out. bench/page_process.py runs it beside page_process_libtiff.
//
// Usage: page_process_ours <file.tif> [--dump <raw file>]
// --dump writes the page's pixels as rows of red, green, blue (or grey) bytes, to compare
// decodes with each other and with libtiff's.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "bench/tiff_page_read.h"
#include "core/iebitmap.h"
#include "core/iefiles.h"
#include "core/iestreams.h"
#include "io/iolzw.h"
#include "io/tiff/tiff_lzw.h"

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--dump") == 0)) {
    std::fprintf(stderr, "usage: %s <file.tif> [--dump <raw file>]\n", argv[0]);
    return 2;
  }
  IEGlobalTIFFLZWDecompress = TIFFLZWDecompress;
  TIEBitmap image;
  try {
    TIEWideFileStream stream(argv[1], fmOpenRead);
    if (!ReadFirstPageNative(stream, image)) {
      std::fprintf(stderr, "%s: the page could not be read\n", argv[1]);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  if (argc == 4) {
    std::FILE* out = std::fopen(argv[3], "wb");
    if (out == nullptr) return 1;
    const int32_t channels = image.GetPixelFormat() == ie24RGB ? 3 : 1;
    std::vector<uint8_t> row(size_t(image.GetWidth()) * size_t(channels));
    for (int32_t y = 0; y < image.GetHeight(); ++y) {
      const auto* p = static_cast<const uint8_t*>(image.GetScanline(y));
      std::memcpy(row.data(), p, row.size());
      if (channels == 3)  // our rows hold blue, green, red
        for (size_t x = 0; x < row.size(); x += 3) std::swap(row[x], row[x + 2]);
      std::fwrite(row.data(), 1, row.size(), out);
    }
    std::fclose(out);
  }
  return 0;
}
