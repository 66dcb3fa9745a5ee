// libtiff's side of bench/page_process_ours.cpp: decodes the first page of a TIFF file once, in
// a process of its own, as the strips of its native layout (JPEG pages as red, green, blue, as
// tiff2rgba asks for them). It also writes the benchmark pages.
//
// Usage: page_process_libtiff read <file.tif> [--dump <raw file>]
//        page_process_libtiff write <case> <file.tif>   (a case of bench/tiff_bench_pages.h)
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "bench/tiff_bench_pages.h"

namespace {

int Write(const char* name, const char* path) {
  for (const kestrava::bench::Case& c : kestrava::bench::kCases) {
    if (std::strcmp(c.name, name) != 0) continue;
    TiffMemoryFile file;
    kestrava::bench::WritePage(file, c);
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr || std::fwrite(file.bytes.data(), 1, file.bytes.size(), out) != file.bytes.size()) return 1;
    return std::fclose(out) == 0 ? 0 : 1;
  }
  std::fprintf(stderr, "no case %s\n", name);
  return 2;
}

int Read(const char* path, const char* dump) {
  TIFF* tif = TIFFOpen(path, "r");
  if (tif == nullptr) return 1;
  uint16_t photometric = 0;
  uint32_t height = 0;
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  if (photometric == PHOTOMETRIC_YCBCR) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  // Not cleared first, as tiff2rgba's raster is not: the decode writes every byte.
  const std::unique_ptr<uint8_t[]> out(new uint8_t[size_t(TIFFScanlineSize(tif)) * height]);
  tmsize_t at = 0;
  for (uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s) {
    const tmsize_t n = TIFFReadEncodedStrip(tif, s, out.get() + at, -1);
    if (n < 0) return 1;
    at += n;
  }
  TIFFClose(tif);
  if (dump != nullptr) {
    std::FILE* f = std::fopen(dump, "wb");
    if (f == nullptr) return 1;
    std::fwrite(out.get(), 1, size_t(at), f);
    std::fclose(f);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "write") == 0) return Write(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "read") == 0) return Read(argv[2], nullptr);
  if (argc == 5 && std::strcmp(argv[1], "read") == 0 && std::strcmp(argv[3], "--dump") == 0)
    return Read(argv[2], argv[4]);
  std::fprintf(stderr, "usage: %s read <file.tif> [--dump <raw file>] | write <case> <file.tif>\n", argv[0]);
  return 2;
}
