// libtiff as the peer of the codec benchmarks: pages written and strips read through an
// in-memory TIFF file (bench/tiff_memory_file.h), and the ratio of the two speeds.
#pragma once

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/tiff_memory_file.h"

// Writes one page of one strip with libtiff: bilevel (bits 1, min-is-white) or grey (bits 8)
// samples.
inline std::vector<uint8_t> LibtiffWritePage(const std::vector<uint8_t>& samples, uint32_t width,
                                             uint32_t height, uint16_t bits, uint16_t compression,
                                             uint32_t group3Options = 0) {
  TiffMemoryFile file;
  TIFF* tif = file.Open("w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, bits == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
  if (compression == COMPRESSION_CCITTFAX3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, group3Options);
  TIFFWriteEncodedStrip(tif, 0, const_cast<uint8_t*>(samples.data()), tmsize_t(samples.size()));
  TIFFClose(tif);
  return file.bytes;
}

// The raw (still compressed) bytes of the first strip of a file.
inline std::vector<uint8_t> LibtiffRawStrip(TiffMemoryFile& file) {
  TIFF* tif = file.Open("r");
  std::vector<uint8_t> raw(size_t(TIFFRawStripSize(tif, 0)));
  TIFFReadRawStrip(tif, 0, raw.data(), tmsize_t(raw.size()));
  TIFFClose(tif);
  return raw;
}

// Reports vs_libtiff: libtiff's time divided by ours (above 1: ours is faster).
inline void ReportVsLibtiff(benchmark::State& state, const std::function<void()>& ours,
                            const std::function<void()>& libtiff) {
  const double theirs = FastestRun(libtiff);
  state.counters["vs_libtiff"] = theirs / FastestRun(ours);
}
