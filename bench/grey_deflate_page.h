// A TIFF of one page of 36,000 x 36,000 grey samples stored as a single Deflate strip of about
// 1.3 MB (white rows, made row by row by zlib so that the raw page is never held in memory),
// written once into the benchmark's folder: the small file that declares a page of 1.3 GB.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/le_bytes.h"

inline constexpr uint32_t kGreyDeflateSide = 36000;

inline std::vector<uint8_t> DeflatedWhitePage() {
  z_stream z{};
  deflateInit(&z, 9);
  const std::vector<uint8_t> row(kGreyDeflateSide, 0xFF);
  std::vector<uint8_t> out, chunk(1 << 16);
  for (uint32_t y = 0; y < kGreyDeflateSide; ++y) {
    z.next_in = const_cast<uint8_t*>(row.data());
    z.avail_in = kGreyDeflateSide;
    const int flush = y + 1 == kGreyDeflateSide ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = chunk.data();
      z.avail_out = uInt(chunk.size());
      deflate(&z, flush);
      out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
    } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in != 0));
  }
  deflateEnd(&z);
  return out;
}

// A little-endian TIFF of one page: the IFD first, then the strip.
inline const std::filesystem::path& GreyDeflateFile() {
  static const std::filesystem::path path = [] {
    const std::vector<uint8_t> strip = DeflatedWhitePage();
    const uint16_t entries = 9;
    const uint32_t ifd = 8, data = ifd + 2 + entries * 12 + 4;
    std::vector<uint8_t> file = {'I', 'I', 42, 0};
    Put32(file, ifd);
    Put16(file, entries);
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
      Put16(file, tag);
      Put16(file, type);
      Put32(file, 1);
      if (type == 3) {
        Put16(file, uint16_t(value));
        Put16(file, 0);
      } else {
        Put32(file, value);
      }
    };
    entry(256, 4, kGreyDeflateSide);         // width
    entry(257, 4, kGreyDeflateSide);         // length
    entry(258, 3, 8);                        // bits per sample
    entry(259, 3, 8);                        // Deflate
    entry(262, 3, 1);                        // black is zero
    entry(273, 4, data);                     // strip offset
    entry(277, 3, 1);                        // samples per pixel
    entry(278, 4, kGreyDeflateSide);         // rows per strip
    entry(279, 4, uint32_t(strip.size()));   // strip bytes
    Put32(file, 0);
    file.insert(file.end(), strip.begin(), strip.end());
    const std::filesystem::path p = BenchFolder() / "bomb.tif";
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    return p;
  }();
  return path;
}
