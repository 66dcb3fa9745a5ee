// Encoding of packed bilevel rows as CCITT fax data: modified Huffman, Group 3 one- and
// two-dimensional, Group 4. Rows go in one at a time; a final call ends the strip.
//
// The bit value of white in the rows is chosen by CCITTEncodeOptions::whiteBit (see
// ccitt_runs.h): image container rows of a page stored as WhiteIsZero use
// CCITTWhiteBit::One, so no inverted copy of the image is needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "io/tiff/ccitt_runs.h"
#include "io/tiff/ccitt_tables.h"

class TStream;

struct CCITTEncodeOptions {
  CCITTCoding coding = CCITTCoding::Group4;
  int32_t width = 0;      // pixels per row, 1 .. kCCITTMaxWidth
  int32_t fillOrder = 1;  // 2: every output byte bit-reversed; other values mean 1
  CCITTWhiteBit whiteBit = CCITTWhiteBit::One;
};

// The coder of one strip. Bits that do not fill a byte wait for the next row.
//  - ModifiedHuffman: each row coded one-dimensionally and padded to a byte; no EOL.
//  - Group3_1D: an EOL, then the row coded one-dimensionally, right after the previous
//    row's bits; the end pads the last byte.
//  - Group3_2D: an EOL and tag bit 1 with the first row one-dimensional, then an EOL and tag
//    bit 0 with every later row coded against the previous one; the end writes an EOL and
//    pads.
//  - Group4: every row coded against the previous one (all white before the first); the end
//    writes EOFB (two EOLs) and pads.
// EOLs are not aligned to bytes.
class CCITTEncoder {
 public:
  explicit CCITTEncoder(const CCITTEncodeOptions& options);

  bool Valid() const { return valid_; }
  const CCITTEncodeOptions& Options() const { return options_; }
  // Codes one row (its first CCITTRowBytes(width) bytes) and appends the complete bytes to
  // out. False, writing nothing, when the row is too short or the options are invalid.
  bool EncodeRow(std::span<const uint8_t> row, std::vector<uint8_t>& out);
  // Ends the strip and appends its last bytes; the coder then starts a new strip.
  void Finish(std::vector<uint8_t>& out);

  // Joining strips coded elsewhere into one strip: the bits [from, to) of coded data (fill
  // order 1) go on as they are, and the next row coded here is coded against `row` as its
  // previous row. A strip whose end codes came with the copied bits is ended by PadAndFlush,
  // which pads the last byte and appends it.
  void PutCodedBits(std::span<const uint8_t> data, uint64_t from, uint64_t to, std::vector<uint8_t>& out);
  bool SetReferenceRow(std::span<const uint8_t> row);
  void PadAndFlush(std::vector<uint8_t>& out);

 private:
  void Put(CCITTCode code);
  void PutRun(bool black, int32_t run);
  void PutRow1D(const int32_t* changes, int32_t count);
  void PutRow2D(const int32_t* changes);
  void PadToByte();
  void Flush(std::vector<uint8_t>& out);

  CCITTEncodeOptions options_;
  bool valid_ = false;
  bool firstRow_ = true;
  uint64_t bits_ = 0;        // the last `bitCount_` bits written, not yet in scratch_
  int32_t bitCount_ = 0;
  std::vector<uint8_t> scratch_;  // the complete bytes of the current call
  size_t scratchUsed_ = 0;
  std::vector<int32_t> reference_;  // change list of the previous row, with sentinels
  std::vector<int32_t> current_;
};

// Codes `rows` rows (row r at r * stride) as one strip; false on invalid arguments.
bool CCITTEncodeStrip(std::span<const uint8_t> pixels, size_t stride, int32_t rows,
                      const CCITTEncodeOptions& options, std::vector<uint8_t>& out);

// Row-at-a-time entry points with a caller-held state, writing through IEStreamWriteChecked:
// a short write sets *abort. Rows hold 0 for white and 1 for black (TIFF WhiteIsZero
// samples). A null row ends the strip (not for modified Huffman, whose rows each end on a
// byte). The state is empty at the start of a strip and after the end call.
struct TIECCITTCoderState {
  std::unique_ptr<CCITTEncoder> encoder;
};

void IEEncodeCCITTMHLine(const uint8_t* row, int32_t width, TStream& stream, int32_t fillOrder,
                         bool* abort, TIECCITTCoderState& state);
void IEEncodeCCITTG3Line1D(const uint8_t* row, int32_t width, TStream& stream,
                           int32_t fillOrder, bool* abort, TIECCITTCoderState& state);
void IEEncodeCCITTG3Line(const uint8_t* row, int32_t width, TStream& stream, int32_t fillOrder,
                         bool* abort, TIECCITTCoderState& state);
void IEEncodeCCITTG4Line(const uint8_t* row, int32_t width, TStream& stream, int32_t fillOrder,
                         bool* abort, TIECCITTCoderState& state);
