// Test helpers for the TIFF codecs: drawn bilevel and grey pages, a small TIFF builder and a
// tag walker that pulls a page's strips out of a file, and runs of libtiff's tools on them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/io/tiff/bilevel_page.h"
#include "tests/support/test_support.h"

namespace kestrava::test {

// The fields of the first page of a TIFF file that the codec tests need.
struct TiffPage {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bitsPerSample = 1;
  uint16_t samplesPerPixel = 1;
  uint16_t compression = 1;
  uint16_t photometric = 0;
  uint16_t fillOrder = 1;
  uint32_t t4Options = 0;
  int32_t rowsPerStrip = 0;
  std::vector<std::vector<uint8_t>> strips;
  std::vector<uint8_t> jpegTables;
};

namespace detail {
inline uint32_t Get(const std::vector<uint8_t>& f, size_t at, int bytes, bool big) {
  if (at + size_t(bytes) > f.size()) return 0;
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint32_t(f[at + size_t(i)]) << (8 * (big ? bytes - 1 - i : i));
  return v;
}
}  // namespace detail

// The tests' own reading of a file's first IFD, apart from the program's reader: SHORT and LONG
// tags, the strips as stored (StripOffsets, StripByteCounts) and the JPEGTables bytes.
inline std::optional<TiffPage> ParseStoredPage(const std::vector<uint8_t>& f) {
  if (f.size() < 8 || (f[0] != 'I' && f[0] != 'M')) return std::nullopt;
  const bool big = f[0] == 'M';
  const size_t ifd = detail::Get(f, 4, 4, big);
  const uint32_t entries = detail::Get(f, ifd, 2, big);
  std::map<uint16_t, std::vector<uint32_t>> tags;
  std::vector<uint8_t> jpegTables;
  for (uint32_t i = 0; i < entries; ++i) {
    const size_t e = ifd + 2 + 12 * i;
    const uint16_t tag = uint16_t(detail::Get(f, e, 2, big));
    const uint16_t type = uint16_t(detail::Get(f, e + 2, 2, big));
    const uint32_t count = detail::Get(f, e + 4, 4, big);
    if (tag == 347 && type == 7) {
      const size_t at = count <= 4 ? e + 8 : detail::Get(f, e + 8, 4, big);
      if (at + count <= f.size())
        jpegTables.assign(f.begin() + long(at), f.begin() + long(at + count));
      continue;
    }
    const int size = type == 3 ? 2 : type == 4 ? 4 : 0;
    if (size == 0 || count > (1u << 20)) continue;
    const size_t at = size_t(size) * count <= 4 ? e + 8 : detail::Get(f, e + 8, 4, big);
    for (uint32_t k = 0; k < count; ++k) tags[tag].push_back(detail::Get(f, at + size_t(size) * k, size, big));
  }
  auto one = [&](uint16_t tag, uint32_t fallback) {
    return tags.count(tag) ? tags[tag].front() : fallback;
  };
  TiffPage page;
  page.width = int32_t(one(256, 0));
  page.height = int32_t(one(257, 0));
  page.bitsPerSample = uint16_t(one(258, 1));
  page.compression = uint16_t(one(259, 1));
  page.photometric = uint16_t(one(262, 0));
  page.fillOrder = uint16_t(one(266, 1));
  page.samplesPerPixel = uint16_t(one(277, 1));
  page.rowsPerStrip = int32_t(std::min<uint32_t>(one(278, uint32_t(page.height)), uint32_t(page.height)));
  page.t4Options = one(292, 0);
  page.jpegTables = jpegTables;
  const auto& offsets = tags[273];
  const auto& counts = tags[279];
  if (offsets.size() != counts.size()) return std::nullopt;
  for (size_t s = 0; s < offsets.size(); ++s) {
    if (size_t(offsets[s]) + counts[s] > f.size()) return std::nullopt;
    page.strips.emplace_back(f.begin() + offsets[s], f.begin() + offsets[s] + counts[s]);
  }
  return page;
}

// A little-endian TIFF with one page, the given SHORT/LONG tags and the strips.
inline std::vector<uint8_t> BuildTiff(std::map<uint16_t, uint32_t> tags,
                                      const std::vector<std::vector<uint8_t>>& strips) {
  std::vector<uint8_t> f = {'I', 'I', 42, 0, 0, 0, 0, 0};
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) f.push_back(uint8_t(v >> (8 * i)));
  };
  std::vector<uint32_t> offsets, counts;
  for (const auto& s : strips) {
    offsets.push_back(uint32_t(f.size()));
    counts.push_back(uint32_t(s.size()));
    f.insert(f.end(), s.begin(), s.end());
    if (f.size() % 2) f.push_back(0);
  }
  auto putArray = [&](const std::vector<uint32_t>& values) {
    const uint32_t at = uint32_t(f.size());
    for (uint32_t v : values) put(v, 4);
    return at;
  };
  const uint32_t offsetArray = strips.size() > 1 ? putArray(offsets) : offsets.front();
  const uint32_t countArray = strips.size() > 1 ? putArray(counts) : counts.front();
  const uint32_t ifd = uint32_t(f.size());
  std::memcpy(f.data() + 4, &ifd, 4);
  tags[273] = offsetArray;
  tags[279] = countArray;
  put(uint32_t(tags.size()), 2);
  for (const auto& [tag, value] : tags) {
    const bool array = (tag == 273 || tag == 279) && strips.size() > 1;
    const bool isShort = !array && value <= 0xFFFF && tag != 273 && tag != 279 && tag != 292;
    put(tag, 2);
    put(isShort ? 3 : 4, 2);
    put(array ? uint32_t(strips.size()) : 1, 4);
    put(value, 4);
  }
  put(0, 4);
  return f;
}

// Packed 1-bit samples of a page: `whiteIsOne` keeps the container bits, otherwise inverted.
inline std::vector<uint8_t> Samples(const BilevelPage& page, bool whiteIsOne) {
  std::vector<uint8_t> s = page.bits;
  if (!whiteIsOne)
    for (auto& b : s) b = uint8_t(~b);
  return s;
}

// Runs tiffcp with the arguments on `in` and returns the first page of the output.
inline std::optional<TiffPage> TiffCopy(const TempDir& dir, const std::filesystem::path& in,
                                        const std::vector<std::string>& args) {
  const auto out = dir / "tiffcp_out.tif";
  std::vector<std::string> argv = {"tiffcp"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(in.string());
  argv.push_back(out.string());
  std::filesystem::remove(out);
  if (RunTool(argv) != 0) return std::nullopt;
  return ParseStoredPage(ReadFileBytes(out));
}

// The pixels of an uncompressed bilevel page in container layout (1 = white).
inline std::optional<BilevelPage> UncompressedBilevel(const TiffPage& tiff) {
  if (tiff.compression != 1 || tiff.bitsPerSample != 1 || tiff.samplesPerPixel != 1) return std::nullopt;
  BilevelPage page(tiff.width, tiff.height);
  std::vector<uint8_t> all;
  for (const auto& s : tiff.strips) all.insert(all.end(), s.begin(), s.end());
  if (all.size() < page.bits.size()) return std::nullopt;
  std::memcpy(page.bits.data(), all.data(), page.bits.size());
  if (tiff.photometric == 0)
    for (auto& b : page.bits) b = uint8_t(~b);
  return page;
}

// Index of the first row where two pages differ, or -1.
inline int32_t FirstDifferentRow(const BilevelPage& a, const BilevelPage& b) {
  if (a.width != b.width || a.height != b.height) return 0;
  for (int32_t y = 0; y < a.height; ++y)
    for (int32_t x = 0; x < a.width; ++x)
      if (a.Black(x, y) != b.Black(x, y)) return y;
  return -1;
}

}  // namespace kestrava::test
