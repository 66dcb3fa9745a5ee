// Mirroring and exact quarter turns of whole images through the row accessor, so that they work
// in every storage location.
#include "processing/iegeometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "core/iebitmap.h"
#include "core/iebitmap_access.h"
#include "core/iebits.h"
#include "processing/ierowtable.h"

namespace {

// Copies pixel from column sx of source to column dx of dest; bytesPerPixel 0 means 1 bit.
inline void CopyPixel(uint8_t* dest, int32_t dx, const uint8_t* source, int32_t sx, int32_t bytesPerPixel) {
  if (bytesPerPixel == 0) {
    IESetBit(dest, dx, IEGetBit(source, sx));
  } else {
    std::memcpy(dest + static_cast<int64_t>(dx) * bytesPerPixel,
                source + static_cast<int64_t>(sx) * bytesPerPixel, static_cast<size_t>(bytesPerPixel));
  }
}

void MirrorRow(uint8_t* row, int32_t width, int32_t bytesPerPixel, std::vector<uint8_t>& scratch, int32_t rowLen) {
  scratch.assign(row, row + rowLen);
  for (int32_t x = 0; x < width; ++x) CopyPixel(row, x, scratch.data(), width - 1 - x, bytesPerPixel);
}

void FlipOne(TIEBitmap& image, int32_t direction) {
  if (image.IsEmpty()) return;
  const int32_t width = image.GetWidth();
  const int32_t height = image.GetHeight();
  const int32_t rowLen = image.GetRowLen();
  const int32_t bytesPerPixel = image.GetBitCount() / 8;
  if (direction == 0) {
    std::vector<uint8_t> scratch;
    for (int32_t y = 0; y < height; ++y) {
      if (uint8_t* row = image.GetScanline(y)) MirrorRow(row, width, bytesPerPixel, scratch, rowLen);
    }
    return;
  }
  std::vector<uint8_t> scratch(static_cast<size_t>(rowLen));
  for (int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    uint8_t* a = image.GetPinnedScanline(top);
    uint8_t* b = image.GetPinnedScanline(bottom);
    if (a != nullptr && b != nullptr) {
      std::memcpy(scratch.data(), a, scratch.size());
      std::memcpy(a, b, scratch.size());
      std::memcpy(b, scratch.data(), scratch.size());
    }
    image.UnpinScanline(top);
    image.UnpinScanline(bottom);
  }
}

// Transposes an 8 x 8 bit block: byte r of x (byte 0 the most significant) is row r with
// column 0 in its top bit; afterwards byte c is column c with row 0 in its top bit.
uint64_t Transpose8(uint64_t x) {
  uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x = x ^ t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x = x ^ t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  return x ^ t ^ (t << 28);
}

uint8_t ReverseBits(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// ORs the 8 bits of value into row starting at bit pos (pos may be negative: the bits before
// column 0 are dropped).
void OrBits(uint8_t* row, int32_t pos, uint8_t value) {
  if (pos < 0) {
    row[0] |= static_cast<uint8_t>(value << -pos);
    return;
  }
  const int32_t shift = pos & 7;
  row[pos >> 3] |= static_cast<uint8_t>(value >> shift);
  if (shift != 0) row[(pos >> 3) + 1] |= static_cast<uint8_t>(value << (8 - shift));
}

void Turn1Bit(const TIERowTable& src, const TIERowTable& dst, int32_t w, int32_t h, bool clockwise) {
  const int32_t bytes = (w + 7) / 8;
  for (int32_t y0 = 0; y0 < h; y0 += 8) {
    for (int32_t bx = 0; bx < bytes; ++bx) {
      uint64_t block = 0;
      for (int32_t r = 0; r < 8; ++r) block = (block << 8) | (y0 + r < h ? src[y0 + r][bx] : 0);
      if (block == 0 && !clockwise) continue;  // a black block: the cleared rows already hold it
      block = Transpose8(block);
      for (int32_t k = 0; k < 8 && bx * 8 + k < w; ++k) {
        const auto column = static_cast<uint8_t>(block >> (8 * (7 - k)));
        const int32_t x = bx * 8 + k;
        if (clockwise) {
          OrBits(dst[x], h - 8 - y0, ReverseBits(column));
        } else {
          dst[w - 1 - x][y0 >> 3] = column;
        }
      }
    }
  }
}

// Moves one pixel of Bytes bytes as a move of Wide bytes: Wide - Bytes bytes beside the pixel
// (after it, or before it when SpillBefore) are carried along, and the pixel written next in
// that direction puts its own bytes over them.
template <size_t Bytes, size_t Wide, bool SpillBefore>
inline void MoveWide(uint8_t* to, const uint8_t* from) {
  constexpr size_t back = SpillBefore ? Wide - Bytes : 0;
  uint8_t word[Wide];
  std::memcpy(word, from - back, Wide);
  std::memcpy(to - back, word, Wide);
}

// Moves the pixels of columns x0..x1 - 1 and rows y0..y1 - 1 one at a time. Pixels of three and
// six bytes move as four and eight: the source rows are read downwards, so a clockwise turn
// writes each destination row backwards and carries the spare bytes before the pixel, the other
// turn forwards and after it; the pixel of the next source row covers them. The pixels at a
// row's end, where the spare bytes would lie outside the row, move at their own size: the last
// source row, and the first (clockwise) or last source column. So the rows below y1 - 1 in the
// same columns must be moved after this tile, by this routine.
template <size_t Bytes>
void TurnTile(const TIERowTable& src, const TIERowTable& dst, int32_t w, int32_t h, bool clockwise, int32_t x0,
              int32_t y0, int32_t x1, int32_t y1) {
  constexpr size_t kWide = Bytes == 3 ? 4 : Bytes == 6 ? 8 : Bytes;
  const int32_t wide1 = std::min(y1, kWide == Bytes ? h : h - 1);
  const int32_t edgeColumn = kWide == Bytes ? -1 : clockwise ? 0 : w - 1;
  for (int32_t x = x0; x < x1; ++x) {
    uint8_t* out = dst[clockwise ? x : w - 1 - x];
    const size_t from = size_t(x) * Bytes;
    const int32_t end = x == edgeColumn ? y0 : wide1;
    int32_t y = y0;
    if (clockwise) {
      for (uint8_t* to = out + size_t(h - 1 - y) * Bytes; y < end; ++y, to -= Bytes)
        MoveWide<Bytes, kWide, true>(to, src[y] + from);
    } else {
      for (uint8_t* to = out + size_t(y) * Bytes; y < end; ++y, to += Bytes)
        MoveWide<Bytes, kWide, false>(to, src[y] + from);
    }
    for (; y < y1; ++y) std::memcpy(out + size_t(clockwise ? h - 1 - y : y) * Bytes, src[y] + from, Bytes);
  }
}

template <size_t Bytes>
void TurnBytesPlain(const TIERowTable& src, const TIERowTable& dst, int32_t w, int32_t h, bool clockwise) {
  // Tiles keep the source rows read and the destination rows written within the first-level
  // cache; a strip of rows across the whole width would touch every destination row per strip.
  // Pixels of three bytes go fastest (measured on an A4 page) in tiles of 32 columns by 16 rows
  // taken down a strip of source columns before the next strip, so that the strip's destination
  // rows are each written from one end to the other in turn; one-byte pixels in square tiles
  // taken across a strip of source rows.
  constexpr int32_t kTileColumns = Bytes == 1 ? 64 : 32;
  constexpr int32_t kTileRows = Bytes == 1 ? 64 : Bytes == 3 ? 16 : 32;
  constexpr bool kDownStrips = Bytes == 3;
  const auto tile = [&](int32_t x0, int32_t y0) {
    TurnTile<Bytes>(src, dst, w, h, clockwise, x0, y0, std::min(w, x0 + kTileColumns), std::min(h, y0 + kTileRows));
  };
  if constexpr (kDownStrips) {
    for (int32_t x0 = 0; x0 < w; x0 += kTileColumns)
      for (int32_t y0 = 0; y0 < h; y0 += kTileRows) tile(x0, y0);
  } else {
    for (int32_t y0 = 0; y0 < h; y0 += kTileRows)
      for (int32_t x0 = 0; x0 < w; x0 += kTileColumns) tile(x0, y0);
  }
}

// The vector blocks below that pixels of one, three and four bytes turn by: 2 those of AVX2, 1
// those of SSSE3 (SSE2 for one byte), 0 none.
int32_t VectorLevel() {
#if defined(__x86_64__) || defined(__i386__)
  static const int32_t have = __builtin_cpu_supports("avx2") ? 2 : __builtin_cpu_supports("ssse3") ? 1 : 0;
  return std::clamp(IEQuarterTurnVectors, 0, have);
#else
  return 0;
#endif
}

#if defined(__x86_64__) || defined(__i386__)

// Turns a block of 8 x 8 pixels of Bytes (3 or 4) bytes: in holds the 8 source rows at the
// block's first column, in the order their pixels go along the destination rows; out the 8
// destination rows at the block's first pixel, in the order of the source columns. Pixels of
// three bytes are widened to four for the 32-bit transpose and narrowed again; every load and
// store stays within the block's own 24 or 32 bytes of a row.
template <size_t Bytes>
__attribute__((target("avx2"))) inline void TurnBlock8(const uint8_t* const* in, uint8_t* const* out) {
  __m256i r[8];
  for (int i = 0; i < 8; ++i) {
    if constexpr (Bytes == 3) {
      // The low half takes bytes 0..15 (pixels 0-3 in its first 12), the high half bytes 8..23
      // (pixels 4-7 in its last 12).
      const __m256i widen = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                             4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
      const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[i]));
      const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[i] + 8));
      r[i] = _mm256_shuffle_epi8(_mm256_set_m128i(high, low), widen);
    } else {
      r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in[i]));
    }
  }
  // Rows a..h, pixels 0..7: pairs of rows interleaved, then pairs of pairs, then the halves.
  __m256i t[8], u[8];
  for (int i = 0; i < 8; i += 2) {
    t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);      // a0 b0 a1 b1 | a4 b4 a5 b5
    t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);  // a2 b2 a3 b3 | a6 b6 a7 b7
  }
  for (int i = 0; i < 8; i += 4) {
    u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);      // a0 b0 c0 d0 | a4 b4 c4 d4
    u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);  // a1 b1 c1 d1 | a5 ...
    u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
    u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
  }
  for (int i = 0; i < 4; ++i) {
    r[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);      // column i
    r[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);  // column i + 4
  }
  for (int i = 0; i < 8; ++i) {
    if constexpr (Bytes == 3) {
      const __m256i narrow = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                              0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
      const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
      const __m256i column = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(r[i], narrow), join);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out[i]), _mm256_castsi256_si128(column));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out[i] + 16), _mm256_extracti128_si256(column, 1));
    } else {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[i]), r[i]);
    }
  }
}

// TurnBlock8 for blocks of 4 x 4 pixels in 16-byte registers.
template <size_t Bytes>
__attribute__((target("ssse3"))) inline void TurnBlock4(const uint8_t* const* in, uint8_t* const* out) {
  __m128i r[4];
  for (int i = 0; i < 4; ++i) {
    if constexpr (Bytes == 3) {
      const __m128i widen = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
      int32_t last = 0;
      std::memcpy(&last, in[i] + 8, sizeof last);
      const __m128i bytes =
          _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in[i])), _mm_cvtsi32_si128(last));
      r[i] = _mm_shuffle_epi8(bytes, widen);
    } else {
      r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[i]));
    }
  }
  const __m128i t0 = _mm_unpacklo_epi32(r[0], r[1]), t1 = _mm_unpackhi_epi32(r[0], r[1]);  // a0 b0 a1 b1, a2 b2 a3 b3
  const __m128i t2 = _mm_unpacklo_epi32(r[2], r[3]), t3 = _mm_unpackhi_epi32(r[2], r[3]);
  r[0] = _mm_unpacklo_epi64(t0, t2);
  r[1] = _mm_unpackhi_epi64(t0, t2);
  r[2] = _mm_unpacklo_epi64(t1, t3);
  r[3] = _mm_unpackhi_epi64(t1, t3);
  for (int i = 0; i < 4; ++i) {
    if constexpr (Bytes == 3) {
      const __m128i narrow = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
      const __m128i column = _mm_shuffle_epi8(r[i], narrow);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out[i]), column);
      const int32_t last = _mm_cvtsi128_si32(_mm_srli_si128(column, 8));
      std::memcpy(out[i] + 8, &last, sizeof last);
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out[i]), r[i]);
    }
  }
}

// Turns a block of 16 x 16 one-byte pixels, in and out as for TurnBlock8: the rows interleaved
// with their neighbours byte by byte, then in pairs of bytes, fours and eights.
__attribute__((target("sse2"))) inline void TurnBlock16(const uint8_t* const* in, uint8_t* const* out) {
  __m128i r[16], t[16];
  for (int i = 0; i < 16; ++i) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[i]));
  // t[k]: rows 2k and 2k + 1 in columns 0..7, t[k + 8] in columns 8..15.
  for (int k = 0; k < 8; ++k) {
    t[k] = _mm_unpacklo_epi8(r[2 * k], r[2 * k + 1]);
    t[k + 8] = _mm_unpackhi_epi8(r[2 * k], r[2 * k + 1]);
  }
  // r[4q + m]: rows 4m..4m + 3 in columns 4q..4q + 3.
  for (int half = 0; half < 2; ++half)
    for (int m = 0; m < 4; ++m) {
      r[8 * half + m] = _mm_unpacklo_epi16(t[8 * half + 2 * m], t[8 * half + 2 * m + 1]);
      r[8 * half + 4 + m] = _mm_unpackhi_epi16(t[8 * half + 2 * m], t[8 * half + 2 * m + 1]);
    }
  // t[4q + 2n]: rows 8n..8n + 7 in columns 4q and 4q + 1; t[4q + 2n + 1] in 4q + 2 and 4q + 3.
  for (int q = 0; q < 4; ++q)
    for (int n = 0; n < 2; ++n) {
      t[4 * q + 2 * n] = _mm_unpacklo_epi32(r[4 * q + 2 * n], r[4 * q + 2 * n + 1]);
      t[4 * q + 2 * n + 1] = _mm_unpackhi_epi32(r[4 * q + 2 * n], r[4 * q + 2 * n + 1]);
    }
  for (int q = 0; q < 4; ++q)
    for (int j = 0; j < 2; ++j) {
      const __m128i top = t[4 * q + j], bottom = t[4 * q + 2 + j];
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out[4 * q + 2 * j]), _mm_unpacklo_epi64(top, bottom));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out[4 * q + 2 * j + 1]), _mm_unpackhi_epi64(top, bottom));
    }
}

// The whole blocks of 8 x 8 pixels, of one byte 16 x 16 (the first w / 8 * 8 columns and
// h / 8 * 8 rows, or of 16), by TurnBlock8 and TurnBlock16, in tiles of 128 source rows by 1024
// columns taken across a band of rows before the next band; within a tile, the blocks of a strip
// of columns from the tile's top to its bottom, then the next strip. A tile's source rows and
// the destination rows it writes (128 pixels of each) stay within the second-level cache while
// the tile is done, and each destination row is written in runs of whole cache lines. Each block
// asks for the source 64 pixels to its right and the destination 64 pixels further along its
// rows ahead of their use: the rows lie far apart, too far for the processor to foresee them (a
// 24-bit A4 page turns in about two thirds of the time with the requests, a page of 4000 x 4000
// in half).
template <size_t Bytes, int32_t Block, void (*Turn)(const uint8_t* const*, uint8_t* const*)>
[[gnu::always_inline]] inline void TurnBlocks(const TIERowTable& src, const TIERowTable& dst, int32_t w, int32_t h,
                                              bool clockwise) {
  constexpr int32_t kTileRows = 128, kTileColumns = 1024;
  constexpr ptrdiff_t kAhead = 64 * ptrdiff_t(Bytes);
  const ptrdiff_t written = clockwise ? -kAhead : kAhead;
  const int32_t blockColumns = w / Block * Block, blockRows = h / Block * Block;
  for (int32_t y0 = 0; y0 < blockRows; y0 += kTileRows) {
    const int32_t y1 = std::min(blockRows, y0 + kTileRows);
    for (int32_t x0 = 0; x0 < blockColumns; x0 += kTileColumns) {
      const int32_t x1 = std::min(blockColumns, x0 + kTileColumns);
      for (int32_t x = x0; x < x1; x += Block) {
        uint8_t* rows[Block];
        for (int i = 0; i < Block; ++i) rows[i] = dst[clockwise ? x + i : w - 1 - x - i];
        for (int32_t y = y0; y < y1; y += Block) {
          const uint8_t* in[Block];
          uint8_t* out[Block];
          const size_t at = size_t(clockwise ? h - Block - y : y) * Bytes;
          for (int i = 0; i < Block; ++i) {
            in[i] = src[clockwise ? y + Block - 1 - i : y + i] + size_t(x) * Bytes;
            out[i] = rows[i] + at;
            _mm_prefetch(reinterpret_cast<const char*>(in[i]) + kAhead, _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(out[i]) + written, _MM_HINT_T0);
          }
          Turn(in, out);
        }
      }
    }
  }
}

// The block size used: 16 x 16 for one-byte pixels, else 8 x 8 with AVX2 and 4 x 4 with SSSE3.
template <size_t Bytes>
constexpr int32_t BlockSize(int32_t level) {
  return Bytes == 1 ? 16 : level == 2 ? 8 : 4;
}

template <size_t Bytes>
__attribute__((target("avx2"))) void TurnBlocksAvx2(const TIERowTable& src, const TIERowTable& dst, int32_t w,
                                                    int32_t h, bool clockwise) {
  if constexpr (Bytes == 1) {
    TurnBlocks<Bytes, 16, TurnBlock16>(src, dst, w, h, clockwise);
  } else {
    TurnBlocks<Bytes, 8, TurnBlock8<Bytes>>(src, dst, w, h, clockwise);
  }
}

template <size_t Bytes>
__attribute__((target("ssse3"))) void TurnBlocksSsse3(const TIERowTable& src, const TIERowTable& dst, int32_t w,
                                                      int32_t h, bool clockwise) {
  if constexpr (Bytes == 1) {
    TurnBlocks<Bytes, 16, TurnBlock16>(src, dst, w, h, clockwise);
  } else {
    TurnBlocks<Bytes, 4, TurnBlock4<Bytes>>(src, dst, w, h, clockwise);
  }
}
#endif

template <size_t Bytes>
void TurnBytes(const TIERowTable& src, const TIERowTable& dst, int32_t w, int32_t h, bool clockwise) {
#if defined(__x86_64__) || defined(__i386__)
  if constexpr (Bytes == 1 || Bytes == 3 || Bytes == 4) {
    if (const int32_t level = VectorLevel(); level > 0) {
      if (level == 2) {
        TurnBlocksAvx2<Bytes>(src, dst, w, h, clockwise);
      } else {
        TurnBlocksSsse3<Bytes>(src, dst, w, h, clockwise);
      }
      // The pixels outside the whole blocks: the last rows under the blocks' columns, then the
      // last columns from top to bottom.
      const int32_t block = BlockSize<Bytes>(level);
      const int32_t blockColumns = w / block * block, blockRows = h / block * block;
      if (blockRows < h) TurnTile<Bytes>(src, dst, w, h, clockwise, 0, blockRows, blockColumns, h);
      if (blockColumns < w) TurnTile<Bytes>(src, dst, w, h, clockwise, blockColumns, 0, w, h);
      return;
    }
  }
#endif
  TurnBytesPlain<Bytes>(src, dst, w, h, clockwise);
}

}  // namespace

void IEFlipBitmap(TIEBitmap* bitmap, int32_t direction) {
  if (bitmap == nullptr) return;
  FlipOne(*bitmap, direction);
  if (bitmap->HasAlphaChannel()) FlipOne(*bitmap->GetAlphaChannel(), direction);
}

bool IEIsRightAngle(double angle) {
  return angle == std::trunc(angle) && std::fmod(angle, 90.0) == 0;
}

bool IERotate90(TIEBitmap& source, TIEBitmap& dest, bool clockwise) {
  const int32_t w = source.GetWidth(), h = source.GetHeight();
  const TIEPixelFormat format = source.GetPixelFormat();
  if (source.IsEmpty() || &source == &dest) return false;
  dest.MemoryThreshold = source.MemoryThreshold;
  // Every byte of the new rows is written below (the pixels by the turn, the bytes past them
  // cleared), so the rows need not be cleared first. Pixels of one byte moved one at a time
  // turned no faster on an A4 page without the clearing (it brings the rows into the cache ahead
  // of the single-byte writes), so they keep the ordinary allocation there.
  const int32_t bits = IEBitsPerPixel[format];
  const bool overwrite = bits > 8 || (bits == 8 && VectorLevel() > 0);
  if (!(overwrite ? dest.AllocateForOverwrite(h, w, format) : dest.Allocate(h, w, format))) return false;
  source.CopyPaletteTo(&dest);
  const TIERowTable src(source, ieaRead);
  const TIERowTable dst(dest, ieaWrite);
  if (!src.Complete() || !dst.Complete()) return false;
  if (format == ie1g) {
    for (int32_t x = 0; x < w; ++x) std::memset(dst[x], 0, size_t(dest.GetRowLen()));
    Turn1Bit(src, dst, w, h, clockwise);
    return true;
  }
  switch (IEBitsPerPixel[format] / 8) {
    case 1: TurnBytes<1>(src, dst, w, h, clockwise); break;
    case 2: TurnBytes<2>(src, dst, w, h, clockwise); break;
    case 3: TurnBytes<3>(src, dst, w, h, clockwise); break;
    case 4: TurnBytes<4>(src, dst, w, h, clockwise); break;
    case 6: TurnBytes<6>(src, dst, w, h, clockwise); break;
    default: return false;
  }
  const size_t used = size_t(h) * size_t(IEBitsPerPixel[format] / 8), rowLen = size_t(dest.GetRowLen());
  if (used < rowLen)
    for (int32_t x = 0; x < w; ++x) std::memset(dst[x] + used, 0, rowLen - used);
  return true;
}
