// The run-length and mode codes of ITU-T T.4 / T.6 fax coding, shared by the CCITT decoder and
// encoder: the code lists the encoder writes from, and the lookup tables the decoder reads
// codes with, built once on first use.
#pragma once

#include <cstdint>

// The kinds of fax coding a TIFF page can carry.
enum class CCITTCoding : uint8_t {
  ModifiedHuffman,  // TIFF compression 2: one-dimensional rows, each on a byte boundary, no EOL
  Group3_1D,        // compression 3 without the two-dimensional option
  Group3_2D,        // compression 3 with T4Options bit 0: EOL and a tag bit before every row
  Group4,           // compression 4 (T.6)
};

// A code as written: `bits` bits of `code`, most significant first.
struct CCITTCode {
  uint16_t code;
  uint8_t bits;
};

// The code for a run of exactly `run` pixels in one colour (black when `black`): the
// terminating codes for 0..63, the make-up codes for the multiples of 64 up to 2560.
// Other lengths have no single code; the encoder splits them.
CCITTCode CCITTRunCodeFor(bool black, int32_t run);

inline constexpr CCITTCode kCCITTEol{0b000000000001, 12};
inline constexpr CCITTCode kCCITTPass{0b0001, 4};
inline constexpr CCITTCode kCCITTHorizontal{0b001, 3};
// Vertical codes by a1 - b1 + 3 (VL3 .. V0 .. VR3).
inline constexpr CCITTCode kCCITTVertical[7] = {
    {0b0000010, 7}, {0b000010, 6}, {0b010, 3}, {0b1, 1}, {0b011, 3}, {0b000011, 6}, {0b0000011, 7}};

// Decoder lookup tables.
enum CCITTRunKind : uint8_t {
  ccittTerminating,  // ends a run: `run` pixels, then the colour changes
  ccittMakeUp,       // `run` pixels of a longer run; a terminating code follows
  ccittEol,          // end-of-line code, possibly with fill zeros in front
  ccittInvalid,      // eight to ten zeros and a one: no code, skipped whole
  ccittNoCode,       // no code starts with these bits
  ccittZeros,        // all index bits zero: count the zeros to find out
};
struct CCITTRunEntry {
  int16_t run;
  uint8_t bits;
  uint8_t kind;  // CCITTRunKind
};

enum CCITTModeKind : uint8_t {
  ccittModePass,
  ccittModeHorizontal,
  ccittModeVertical,  // `delta` = a1 - b1
  ccittModeLong,      // starts with six or seven zeros: extension, EOL, fill or no code
};
struct CCITTModeEntry {
  int8_t delta;
  uint8_t bits;
  uint8_t kind;  // CCITTModeKind
};

// Bits of index of each table: long enough for every white code (12) and every black code (13).
inline constexpr int kCCITTWhiteIndexBits = 12;
inline constexpr int kCCITTBlackIndexBits = 13;
inline constexpr int kCCITTModeIndexBits = 7;

struct CCITTDecodeTables {
  CCITTRunEntry white[1 << kCCITTWhiteIndexBits];
  CCITTRunEntry black[1 << kCCITTBlackIndexBits];
  CCITTModeEntry mode[1 << kCCITTModeIndexBits];
};

// The decoder tables; built on the first call (thread-safe), read-only afterwards.
const CCITTDecodeTables& CCITTTables();

// Start-up hook: builds the decoder tables ahead of the first page.
void IEInitCCITTDecodeTrees();
