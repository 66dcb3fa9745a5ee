// Bilevel rows as lists of changing elements, the form both fax coders work in: the pixel
// positions where the colour changes, left to right, starting from white. Even entries are
// changes to black, odd ones changes back to white; every entry is below the row width.
//
// Which bit value is "white" depends on who holds the row. In fax codes a white run is the
// TIFF sample value 0. The image container (`ie1g`) keeps 1 for white, so a WhiteIsZero page
// is held with white runs as 1 bits and a BlackIsZero page with white runs as 0 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Hard limit on row width: far beyond any scanned page (A0 at 1200 dpi is about 40000 pixels),
// and small enough that change lists of a row stay a few megabytes and pixel sums stay in int32.
inline constexpr int32_t kCCITTMaxWidth = 1 << 20;

// Entries past the end of a change list that hold the width, so lookups of the next change
// after the last one need no bounds tests.
inline constexpr int32_t kCCITTChangeSentinels = 3;

// The bit value that a white run gives in a row.
enum class CCITTWhiteBit : uint8_t {
  One,   // image container layout of a WhiteIsZero page (`ie1g`: 1 = white)
  Zero,  // stored TIFF samples of a WhiteIsZero page (0 = white), or `ie1g` of BlackIsZero
};

// The white bit for a bilevel page held in the image container (`ie1g`), by the page's
// photometric interpretation (0 WhiteIsZero, 1 BlackIsZero).
inline CCITTWhiteBit CCITTContainerWhiteBit(uint16_t photometric) {
  return photometric == 1 ? CCITTWhiteBit::Zero : CCITTWhiteBit::One;
}

// Bytes of one packed row of `width` pixels.
inline size_t CCITTRowBytes(int32_t width) { return (size_t(width) + 7) / 8; }

// Fills `changes` (room for width + kCCITTChangeSentinels entries) with the changing elements
// of the first `width` pixels of `row` (at least CCITTRowBytes(width) bytes) and the sentinels
// after them; returns the number of changes.
int32_t CCITTRowChanges(std::span<const uint8_t> row, int32_t width, CCITTWhiteBit whiteBit,
                        int32_t* changes);

// Writes the row described by `count` changes into the first CCITTRowBytes(width) bytes of
// `row`; the bits past the width in the last byte get the white value.
void CCITTFillRow(std::span<uint8_t> row, int32_t width, const int32_t* changes, int32_t count,
                  CCITTWhiteBit whiteBit);

// Index in a change list (with sentinels) of b1 of two-dimensional coding: the first change
// right of a0 to the colour opposite to a0's colour (`black`). `index` carries the search
// from one call to the next along a row; it moves back at most one entry between calls, which
// is enough because a0 never moves left. Needs a0 < width.
inline int32_t CCITTFindB1(const int32_t* changes, int32_t& index, int32_t a0, bool black) {
  if (index > 0) --index;
  index += (index & 1) ^ int32_t(black);  // the first entry of the right kind from there
  while (changes[index] <= a0) index += 2;
  return index;
}
