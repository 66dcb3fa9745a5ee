// The run-length codes of BMP files (RLE8 and RLE4), both directions. A code is a pair of
// bytes: a count n > 0 and a value repeated n times (RLE4: the value's two nibbles
// alternately), or an escape 0 followed by 0 (end of line), 1 (end of bitmap), 2 (a delta of
// two bytes: columns right, rows down) or 3..255 (that many literal pixels, padded to an even
// number of bytes).
#include <algorithm>
#include <cstring>

#include "io/formats/bmp.h"

namespace {

constexpr uint8_t kEscape = 0;
constexpr uint8_t kEndOfLine = 0;
constexpr uint8_t kEndOfBitmap = 1;
constexpr uint8_t kDelta = 2;
// Longest run or literal stretch one code holds.
constexpr size_t kMaxCount = 255;
// Literal stretches shorter than this are written as runs of one (absolute mode needs 3).
constexpr size_t kMinAbsolute = 3;

void WriteLiterals(std::span<const uint8_t> p, int32_t bits, std::vector<uint8_t>& out) {
  while (!p.empty()) {
    const std::span<const uint8_t> piece = p.first(std::min(p.size(), kMaxCount));
    p = p.subspan(piece.size());
    if (piece.size() < kMinAbsolute) {
      if (bits == 8) {
        for (uint8_t v : piece) out.insert(out.end(), {1, v});
      } else if (piece.size() == 1) {
        out.insert(out.end(), {1, static_cast<uint8_t>(piece[0] << 4)});
      } else {
        out.insert(out.end(), {2, static_cast<uint8_t>(piece[0] << 4 | (piece[1] & 0x0F))});
      }
      continue;
    }
    out.insert(out.end(), {kEscape, static_cast<uint8_t>(piece.size())});
    size_t bytes = 0;
    if (bits == 8) {
      out.insert(out.end(), piece.begin(), piece.end());
      bytes = piece.size();
    } else {
      for (size_t k = 0; k < piece.size(); k += 2) {
        const uint8_t low = k + 1 < piece.size() ? (piece[k + 1] & 0x0F) : 0;
        out.push_back(static_cast<uint8_t>(piece[k] << 4 | low));
        ++bytes;
      }
    }
    if (bytes % 2 != 0) out.push_back(0);
  }
}

}  // namespace

void IEEncodeBmpRleRow(std::span<const uint8_t> p, int32_t bits, std::vector<uint8_t>& out) {
  size_t start = 0;  // first pixel of the pending literal stretch
  size_t i = 0;
  while (i < p.size()) {
    if (i + 1 < p.size() && p[i] == p[i + 1]) {
      WriteLiterals(p.subspan(start, i - start), bits, out);
      size_t run = 2;
      while (run < kMaxCount && i + run < p.size() && p[i + run] == p[i]) ++run;
      const uint8_t v = bits == 8 ? p[i] : static_cast<uint8_t>((p[i] & 0x0F) * 0x11);
      out.insert(out.end(), {static_cast<uint8_t>(run), v});
      i += run;
      start = i;
    } else {
      ++i;
    }
  }
  WriteLiterals(p.subspan(start), bits, out);
  out.insert(out.end(), {kEscape, kEndOfLine});
}

bool IEDecodeBmpRle(std::span<const uint8_t> data, int32_t bits, int32_t width, int32_t height,
                    std::span<uint8_t> plane, const std::function<bool(int32_t)>& rowDone) {
  int64_t x = 0, y = 0;
  bool inside = true;
  // Writers may code the pixels of a row's padding too (the row is 4-byte aligned in the
  // file); they are dropped, and only codes beyond the padding count as damage.
  const int64_t paddedWidth = (int64_t{width} * bits + 31) / 32 * 32 / bits;
  const auto put = [&](uint8_t value) {
    if (x < width && y < height) {
      plane[static_cast<size_t>(y * width + x)] = value;
    } else if (x >= paddedWidth || y >= height) {
      inside = false;
    }
    ++x;
  };
  size_t at = 0;
  while (at + 2 <= data.size()) {
    const uint8_t n = data[at];
    const uint8_t v = data[at + 1];
    at += 2;
    if (n > 0) {
      for (int32_t k = 0; k < n; ++k) put(bits == 8 ? v : (k % 2 == 0 ? v >> 4 : v & 0x0F));
      continue;
    }
    if (v == kEndOfLine) {
      x = 0;
      ++y;
      if (!rowDone(static_cast<int32_t>(std::min<int64_t>(y, height))) || y >= height) return inside;
    } else if (v == kEndOfBitmap) {
      return inside;
    } else if (v == kDelta) {
      if (at + 2 > data.size()) return false;
      x += data[at];
      y += data[at + 1];
      at += 2;
      // A move below the last row leaves nothing to decode.
      if (y >= height || x > paddedWidth) return false;
    } else {
      const size_t bytes = bits == 8 ? v : (v + 1u) / 2;
      if (at + bytes > data.size()) return false;
      for (int32_t k = 0; k < v; ++k) {
        const uint8_t b = data[at + static_cast<size_t>(bits == 8 ? k : k / 2)];
        put(bits == 8 ? b : (k % 2 == 0 ? b >> 4 : b & 0x0F));
      }
      at += bytes + bytes % 2;
    }
  }
  // The data ended without the end-of-bitmap escape: complete only when every row was done.
  return inside && y >= height;
}
