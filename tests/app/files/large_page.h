// A single page that takes a while to read: 8000 x 8000 pixels of narrow stripes in Group 4,
// every row full of changes. Its rows are written as a plain TIFF here and coded by libtiff's
// tiffcp, which codes such a page in about a second where our coder, under the sanitizers,
// takes many.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace kestrava::test {

// False when the file could not be made (tiffcp missing included).
inline bool WriteSlowG4Page(const std::string& file) {
  if (!HaveTool("tiffcp")) return false;
  constexpr uint32_t kSide = 8000, kRowBytes = kSide / 8;
  constexpr uint32_t kDataBytes = kRowBytes * kSide;
  const std::string plain = file + ".plain.tif";
  {
    std::ofstream out(plain, std::ios::binary);
    const auto put16 = [&out](uint16_t v) { out.put(char(v & 0xFF)).put(char(v >> 8)); };
    const auto put32 = [&](uint32_t v) { put16(uint16_t(v & 0xFFFF)), put16(uint16_t(v >> 16)); };
    out.write("II*\0", 4);
    put32(8 + kDataBytes);  // the directory follows the rows
    const std::vector<char> row(kRowBytes, 0x33);
    for (uint32_t y = 0; y < kSide; ++y) out.write(row.data(), kRowBytes);
    // Width, length, 1 bit, no compression, WhiteIsZero, strip at 8, 1 sample, one strip.
    const uint32_t tags[][3] = {{256, 4, kSide}, {257, 4, kSide}, {258, 3, 1}, {259, 3, 1}, {262, 3, 0},
                                {273, 4, 8},     {277, 3, 1},     {278, 4, kSide}, {279, 4, kDataBytes}};
    put16(uint16_t(std::size(tags)));
    for (const auto& tag : tags) {
      put16(uint16_t(tag[0])), put16(uint16_t(tag[1])), put32(1);
      if (tag[1] == 3) put16(uint16_t(tag[2])), put16(0); else put32(tag[2]);
    }
    put32(0);
    if (!out) return false;
  }
  const bool coded = RunTool({"tiffcp", "-c", "g4", plain, file}) == 0;
  std::remove(plain.c_str());
  return coded;
}

}  // namespace kestrava::test
