// Decoding of CCITT fax data (TIFF compressions 2, 3 and 4) into packed bilevel rows.
//
// The data of one strip or tile goes in as a byte span; rows come out one bit per pixel, first
// pixel in the most significant bit. Which bit value a white run gives is chosen by
// CCITTDecodeOptions::whiteBit (see ccitt_runs.h): for the image container use
// CCITTContainerWhiteBit(photometric), which gives 1 for white on a WhiteIsZero page and
// inverts a BlackIsZero page, so no separate inversion pass is needed.
//
// Damaged data never stops decoding on its own: a bit pattern that is no code is skipped, a run
// past the width is cut, a row cut short by an EOL or by the end of the data is white from
// there, and Group 3 rows that begin with EOLs resynchronise on the next EOL after a damaged
// row. All of that is recorded, and so is data that ends before the last row; the caller
// turns a status other than Ok into its abort flag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "io/tiff/ccitt_runs.h"
#include "io/tiff/ccitt_tables.h"

struct CCITTDecodeOptions {
  CCITTCoding coding = CCITTCoding::Group4;
  int32_t width = 0;      // pixels per row, 1 .. kCCITTMaxWidth
  int32_t fillOrder = 1;  // 2: the first bit of each byte is its least significant one
  bool group4Eol = false;  // Group 4 data that also carries EOL codes (T4Options bit 2)
  CCITTWhiteBit whiteBit = CCITTWhiteBit::One;
};

// Options for a TIFF page: Compression (2, 3 or 4), T4Options, FillOrder (values other than
// 2 mean 1), ImageWidth and PhotometricInterpretation. Nothing for other compressions.
std::optional<CCITTDecodeOptions> CCITTDecodeOptionsForTiff(uint16_t compression,
                                                            uint32_t t4Options, uint16_t fillOrder,
                                                            int32_t width, uint16_t photometric);

enum class CCITTStatus : uint8_t {
  Ok,
  Damaged,       // codes were skipped, runs cut or rows ended early; every row was decoded
  Truncated,     // the data ended before the last row; the rows after it are white
  BadArguments,  // width out of range or output too small; nothing decoded
};

// Decodes the rows of one strip in order, keeping the reference row between them. The data
// is not copied: it must outlive the decoder.
class CCITTDecoder {
 public:
  CCITTDecoder(std::span<const uint8_t> data, const CCITTDecodeOptions& options);

  bool Valid() const { return valid_; }
  // Decodes the next row into the first CCITTRowBytes(width) bytes of row. False, with the
  // row untouched, when the data is used up or the row is too short.
  bool DecodeRow(std::span<uint8_t> row);
  CCITTStatus Status() const;
  // Bit offset of the next row in the data.
  uint64_t BitPosition() const { return position_; }

 private:
  std::span<const uint8_t> data_;
  CCITTDecodeOptions options_;
  bool valid_ = false;
  bool damaged_ = false;
  bool truncated_ = false;
  bool rowsWithEol_ = false;  // Group 3 rows of this strip begin with EOLs
  uint64_t position_ = 0;
  std::vector<int32_t> reference_;  // changes of the previous row (all white at the start)
  std::vector<int32_t> current_;
};

// Decodes `rows` rows of a strip into out, row r at r * stride.
CCITTStatus CCITTDecodeStrip(std::span<const uint8_t> data, const CCITTDecodeOptions& options,
                             int32_t rows, std::span<uint8_t> out, size_t stride);

// Row-at-a-time entry points for callers that keep the strip state themselves. Rows and the
// reference line hold 1 for white. `damaged`, when given, is set when the row was damaged
// or could not be decoded.

// One modified Huffman row from the first bit of data; returns the whole bytes it used.
int32_t CCITTDecodeMHRow(std::span<uint8_t> row, std::span<const uint8_t> data,
                         int32_t fillOrder, int32_t width, bool* damaged = nullptr);
// One T.4 one-dimensional row from bitPosition; returns the bit position after it.
int64_t CCITTDecode1DRow(std::span<uint8_t> row, std::span<const uint8_t> data,
                         int32_t fillOrder, int64_t bitPosition, int32_t width,
                         bool* damaged = nullptr);
// One two-dimensional row (T.4 with eolFlag, T.6 without) against referenceLine, which then
// receives the decoded row; returns the bit position after it.
int64_t CCITTDecode2DRow(std::span<uint8_t> row, std::span<const uint8_t> data, bool eolFlag,
                         int32_t fillOrder, int64_t bitPosition,
                         std::span<uint8_t> referenceLine, int32_t width,
                         bool* damaged = nullptr);
