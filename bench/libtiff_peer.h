// libtiff as the peer of the codec benchmarks: an in-memory TIFF file (TIFFClientOpen) so
// libtiff's coders run on the same bytes as ours without touching the disk, and the ratio of
// the two speeds.
#pragma once

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "bench/bench_timing.h"

class TiffMemoryFile {
 public:
  // Opens the bytes for reading ("r") or an empty file for writing ("w").
  TIFF* Open(const char* mode) {
    position_ = 0;
    if (mode[0] == 'w') bytes.clear();
    return TIFFClientOpen("memory", mode, this, Read, Write, Seek, Close, Size, Map, Unmap);
  }

  std::vector<uint8_t> bytes;

 private:
  static TiffMemoryFile* Self(thandle_t h) { return static_cast<TiffMemoryFile*>(h); }
  static tmsize_t Read(thandle_t h, void* buffer, tmsize_t size) {
    TiffMemoryFile* f = Self(h);
    const size_t n = std::min<size_t>(size_t(size), f->bytes.size() - std::min(f->position_, f->bytes.size()));
    std::memcpy(buffer, f->bytes.data() + f->position_, n);
    f->position_ += n;
    return tmsize_t(n);
  }
  static tmsize_t Write(thandle_t h, void* buffer, tmsize_t size) {
    TiffMemoryFile* f = Self(h);
    if (f->position_ + size_t(size) > f->bytes.size()) f->bytes.resize(f->position_ + size_t(size));
    std::memcpy(f->bytes.data() + f->position_, buffer, size_t(size));
    f->position_ += size_t(size);
    return size;
  }
  static toff_t Seek(thandle_t h, toff_t offset, int whence) {
    TiffMemoryFile* f = Self(h);
    const uint64_t base = whence == SEEK_CUR ? f->position_ : whence == SEEK_END ? f->bytes.size() : 0;
    f->position_ = size_t(base + offset);
    return f->position_;
  }
  static int Close(thandle_t) { return 0; }
  static toff_t Size(thandle_t h) { return Self(h)->bytes.size(); }
  static int Map(thandle_t, void**, toff_t*) { return 0; }
  static void Unmap(thandle_t, void*, toff_t) {}

  size_t position_ = 0;
};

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
