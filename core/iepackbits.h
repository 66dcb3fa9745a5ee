// PackBits run-length coding (TIFF compression 32773; PostScript's and PDF's RunLengthDecode
// filter reads the same codes, with 128 as end of data). A control byte n of 0..127 is followed
// by n + 1 literal bytes; -1..-127 (as a signed byte) by one byte repeated 1 - n times; -128
// is a no-operation (end of data for the PostScript filter).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The PostScript/PDF form: runs of 2 to 128 equal bytes as 257 - run and the byte; literals of
// up to 128 bytes, each stretch ending before a byte equal to its predecessor (which is the
// last byte of the literal); the end-of-data byte 128 last. Appends to dest and returns the
// number of bytes appended (the 128 included).
int64_t IEPackBitsEncode(std::span<const uint8_t> source, std::vector<uint8_t>& dest);

// The TIFF row form: runs of 4 to 128 equal bytes as 1 - run and the byte, everything else as
// literal stretches of up to 128 bytes; no end code. Appends to dest and returns the number
// of bytes appended.
int64_t IEPackBitsEncodeRow(std::span<const uint8_t> row, std::vector<uint8_t>& dest);

struct TIEPackBitsDecodeResult {
  int64_t consumed = 0;  // bytes of the source used
  int64_t produced = 0;  // bytes written to the destination
};

// Decodes until the destination is full or the source is used up. A run or literal that
// would overflow the destination writes only what fits (its source bytes are still consumed);
// a literal cut short by the end of the source copies what is there. -128 is skipped.
// Bytes of the destination past the ones produced are left as they were or set to zero.
TIEPackBitsDecodeResult IEPackBitsDecode(std::span<const uint8_t> source, std::span<uint8_t> dest);

// Decodes a PackBits stream a piece at a time, for data whose runs and literals go on across
// the pieces the reader wants (the rows of a long segment): each Read continues where the last
// one stopped, a code cut by the end of one piece carrying over into the next.
class TIEPackBitsReader {
 public:
  explicit TIEPackBitsReader(std::span<const uint8_t> source) : source_(source) {}
  // Fills dest with the next decoded bytes; returns how many were written, fewer than dest holds
  // only when the source is used up (the rest of dest is then left as it was).
  int64_t Read(std::span<uint8_t> dest);

 private:
  std::span<const uint8_t> source_;
  size_t at_ = 0;
  size_t pending_ = 0;   // bytes the current code still gives
  bool literal_ = false; // the current code copies bytes (else it repeats value_)
  uint8_t value_ = 0;
};
