// CCITT fax decoding: T.4 one-dimensional rows, T.4/T.6 two-dimensional rows, modified Huffman.
//
// Rows are decoded into change lists (ccitt_runs.h) and painted once at the end, so the
// reference row of two-dimensional coding is a list that b1 is found in by a moving index,
// not a bit row that is scanned again for every code.
#include "io/tiff/ccitt_decode.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "io/tiff/bit_order.h"

namespace {

// The strip's data as a stream of bits; bits past the end read as zero.
struct BitSource {
  const uint8_t* data;
  size_t size;
  uint64_t limit;  // size in bits
  bool lsbFirst;   // FillOrder 2

  BitSource(std::span<const uint8_t> bytes, int32_t fillOrder)
      : data(bytes.data()), size(bytes.size()), limit(uint64_t(bytes.size()) * 8),
        lsbFirst(fillOrder == 2) {}

  // The bits from `pos` in the top of a 64-bit word; at least 57 of them are valid.
  uint64_t Peek64(uint64_t pos) const {
    const uint64_t byte = pos >> 3;
    uint64_t word = 0;
    if (byte + 8 <= size)
      word = LoadBigEndian64(data + byte);
    else if (byte < size)
      word = LoadBigEndianPartial(data + byte, size_t(size - byte));
    if (lsbFirst) word = ReverseBitsInBytes(word);
    return word << (pos & 7);
  }

  // The 32 bits from `pos`, the first in the most significant place.
  uint32_t Peek32(uint64_t pos) const { return uint32_t(Peek64(pos) >> 32); }

  // True when an EOL (eleven or more zeros and a one) starts at pos.
  bool AtEol(uint64_t pos) const {
    return (Peek32(pos) >> 21) == 0 && FindOne(pos) < limit;
  }

  // Start of the next EOL at or after pos, or the limit when there is none. Eleven zeros
  // without a one anywhere after them mean that only zeros remain.
  uint64_t NextEol(uint64_t pos) const {
    for (; pos < limit; ++pos)
      if ((Peek32(pos) >> 21) == 0) return FindOne(pos) < limit ? pos : limit;
    return limit;
  }

  // Position of the first 1 bit at or after pos, or the limit when there is none.
  uint64_t FindOne(uint64_t pos) const {
    while (pos < limit) {
      const uint32_t bits = Peek32(pos);
      if (bits != 0) return pos + uint64_t(std::countl_zero(bits));
      pos += 32;
    }
    return limit;
  }
};

// Reads codes from a position of a BitSource through a 64-bit window, so that most codes
// need no memory load before the next table lookup.
class BitReader {
 public:
  BitReader(const BitSource& src, uint64_t pos) : src_(src), pos_(pos) {}

  const BitSource& Source() const { return src_; }
  uint64_t Position() const { return pos_; }
  bool AtEnd() const { return pos_ >= src_.limit; }
  // The next 32 bits, the first in the most significant place.
  uint32_t Peek32() {
    if (available_ < 32) {
      window_ = src_.Peek64(pos_);
      available_ = 64 - int32_t(pos_ & 7);
    }
    return uint32_t(window_ >> 32);
  }
  void Skip(uint32_t bits) {
    pos_ += bits;
    if (int32_t(bits) < available_) {
      window_ <<= bits;
      available_ -= int32_t(bits);
    } else {
      available_ = 0;
    }
  }
  void MoveTo(uint64_t pos) {
    pos_ = pos;
    available_ = 0;
  }

 private:
  const BitSource& src_;
  uint64_t pos_;
  uint64_t window_ = 0;
  int32_t available_ = 0;
};

// The change list of the row being decoded.
struct ChangeList {
  int32_t* changes;
  int32_t width;
  int32_t count = 0;

  // Colour from the last change on: true for black.
  bool Black() const { return (count & 1) != 0; }
  // The colour changes at x. A change at the same place as the previous one undoes it (a run
  // of length 0); changes at the width are outside the row.
  void Toggle(int32_t x) {
    if (x >= width) return;
    if (count > 0 && x <= changes[count - 1])
      --count;
    else
      changes[count++] = x;
  }
  void SetBlack(int32_t x, bool black) {
    if (Black() != black) Toggle(x);
  }
};

enum class RowEnd : uint8_t { Complete, Damaged, NoData };

CCITTRunEntry LookUpRun(const CCITTDecodeTables& tables, bool black, uint32_t bits) {
  return black ? tables.black[bits >> (32 - kCCITTBlackIndexBits)]
               : tables.white[bits >> (32 - kCCITTWhiteIndexBits)];
}

// A T.4 one-dimensional row. EOLs at the row's start are skipped; an EOL inside the row ends
// it and is left for the next row.
RowEnd Decode1DRow(const CCITTDecodeTables& tables, BitReader& in, int32_t width, int32_t* changes,
                   int32_t& count) {
  ChangeList list{changes, width};
  int32_t pixel = 0;
  bool black = false;
  bool makeUpPending = false;
  bool damaged = false;
  bool decoded = false;  // a run code was read: the row is more than EOLs and fill
  uint64_t rowStart = in.Position();
  while (pixel < width || makeUpPending) {
    if (in.AtEnd()) {
      if (!decoded) return RowEnd::NoData;
      damaged = true;
      break;
    }
    const uint64_t codeStart = in.Position();
    const CCITTRunEntry entry = LookUpRun(tables, black, in.Peek32());
    uint64_t eolEnd;
    switch (entry.kind) {
      case ccittTerminating:
      case ccittMakeUp: {
        int32_t next = pixel + entry.run;
        if (next > width) {
          damaged = true;
          next = width;
        }
        pixel = next;
        in.Skip(entry.bits);
        decoded = true;
        makeUpPending = entry.kind == ccittMakeUp;
        if (!makeUpPending) {
          black = !black;
          list.Toggle(pixel);
        }
        continue;
      }
      case ccittInvalid:
        in.Skip(entry.bits);
        decoded = true;
        makeUpPending = true;
        damaged = true;
        continue;
      case ccittNoCode:
        // Skipped one bit at a time; garbage before the row keeps the row at its start.
        if (codeStart == rowStart) ++rowStart;
        in.Skip(1);
        damaged = true;
        continue;
      case ccittEol:
        eolEnd = codeStart + entry.bits;
        break;
      default: {  // twelve or more zeros: an EOL with fill, or zeros to the end of the data
        const uint64_t one = in.Source().FindOne(codeStart);
        if (one >= in.Source().limit) {
          in.MoveTo(in.Source().limit);  // ends the row at the top of the loop
          continue;
        }
        eolEnd = one + 1;
        break;
      }
    }
    // The EOL in front of a row is skipped; a second one ends the row as an empty line.
    if (codeStart == rowStart) {
      in.MoveTo(eolEnd);
      continue;
    }
    damaged = true;  // an EOL cuts the row short; it starts the next row
    break;
  }
  if (pixel < width) list.SetBlack(pixel, false);  // a row cut short is white to its end
  count = list.count;
  return damaged ? RowEnd::Damaged : RowEnd::Complete;
}

// One run of a horizontal-mode pair: make-up codes and a terminating code. False, with the
// reader at the offending code, on anything else.
bool ReadRun(const CCITTDecodeTables& tables, BitReader& in, bool black, int32_t width, int32_t& run) {
  run = 0;
  for (;;) {
    if (in.AtEnd()) return false;
    const CCITTRunEntry entry = LookUpRun(tables, black, in.Peek32());
    if (entry.kind != ccittTerminating && entry.kind != ccittMakeUp) return false;
    run = std::min(run + entry.run, width + 1);
    in.Skip(entry.bits);
    if (entry.kind == ccittTerminating) return true;
  }
}

// Uncompressed mode: runs of zeros ending in a one; 1-5 bits: that many pixels, the last
// black; 6 bits: five white pixels; 7-11 bits: exit after (bits - 7) white pixels, the next
// bit giving the colour that follows (1 black).
void DecodeUncompressed(BitReader& in, int32_t width, ChangeList& list, int32_t& a0, bool& damaged) {
  int32_t a = std::max(a0, 0);
  auto emit = [&](bool black, int32_t count) {
    if (count == 0) return;
    list.SetBlack(a, black);
    a = std::min(a + count, width);
  };
  while (a < width) {
    if (in.AtEnd()) {
      damaged = true;
      break;
    }
    const int length = std::countl_zero(in.Peek32()) + 1;
    if (length > 11) {
      damaged = true;
      break;
    }
    in.Skip(uint32_t(length));
    if (length <= 5) {
      emit(false, length - 1);
      emit(true, 1);
    } else if (length == 6) {
      emit(false, 5);
    } else {
      emit(false, length - 7);
      const bool blackNext = (in.Peek32() >> 31) != 0;
      in.Skip(1);
      list.SetBlack(a, blackNext);
      break;
    }
  }
  a0 = a;
}

// A two-dimensional row against `reference` (a change list with sentinels). With eolFlag,
// twelve or more zeros and a one are an EOL; an EOL at the row's start is followed by a tag
// bit, 1 making the row one-dimensional.
RowEnd Decode2DRow(const CCITTDecodeTables& tables, BitReader& in, int32_t width, bool eolFlag,
                   const int32_t* reference, int32_t* changes, int32_t& count) {
  ChangeList list{changes, width};
  const uint64_t rowStart = in.Position();
  int32_t a0 = -1;
  int32_t index = 0;
  bool damaged = false;
  while (a0 < width) {
    if (in.AtEnd()) {
      if (in.Position() == rowStart) return RowEnd::NoData;
      damaged = true;
      break;
    }
    const uint64_t codeStart = in.Position();
    const uint32_t bits = in.Peek32();
    const CCITTModeEntry mode = tables.mode[bits >> (32 - kCCITTModeIndexBits)];
    const bool black = list.Black();
    if (mode.kind == ccittModeVertical) {
      int32_t a1 = reference[CCITTFindB1(reference, index, a0, black)] + mode.delta;
      const int32_t low = std::max(a0, 0);
      if (a1 < low || a1 > width) {
        a1 = std::clamp(a1, low, width);
        damaged = true;
      }
      in.Skip(mode.bits);
      list.Toggle(a1);
      a0 = a1;
      continue;
    }
    if (mode.kind == ccittModePass) {
      a0 = reference[CCITTFindB1(reference, index, a0, black) + 1];
      in.Skip(mode.bits);
      continue;
    }
    if (mode.kind == ccittModeHorizontal) {
      in.Skip(mode.bits);
      int32_t first, second;
      if (!ReadRun(tables, in, black, width, first) || !ReadRun(tables, in, !black, width, second)) {
        damaged = true;  // the pair is dropped; the offending code is read as a mode code
        continue;
      }
      const int32_t x1 = std::max(a0, 0) + first;
      const int32_t x2 = x1 + second;
      if (x2 > width) damaged = true;
      list.Toggle(std::min(x1, width));
      list.Toggle(std::min(x2, width));
      a0 = std::min(x2, width);
      continue;
    }
    // Codes starting with six or seven zeros.
    const uint32_t top12 = bits >> 20;
    uint64_t eolEnd;
    if (top12 == 0 && eolFlag) {
      const uint64_t one = in.Source().FindOne(codeStart);
      if (one >= in.Source().limit) {
        if (codeStart == rowStart) return RowEnd::NoData;
        in.MoveTo(in.Source().limit);
        continue;
      }
      eolEnd = one + 1;
    } else if (top12 == 1) {
      eolEnd = codeStart + 12;
    } else if ((bits >> 22) == 0b0000001111 || top12 == 0b000000001111) {
      in.Skip((bits >> 22) == 0b0000001111 ? 10 : 12);
      DecodeUncompressed(in, width, list, a0, damaged);
      continue;
    } else {
      in.Skip(12);  // no code (or fill without EOL recognition)
      damaged = true;
      continue;
    }
    if (codeStart == rowStart) {
      in.MoveTo(eolEnd);
      if (in.AtEnd()) return RowEnd::NoData;
      const bool oneDimensional = (in.Peek32() >> 31) != 0;
      in.Skip(1);
      if (oneDimensional) return Decode1DRow(tables, in, width, changes, count);
      continue;
    }
    in.MoveTo(codeStart);  // an EOL cuts the row short; it starts the next row
    damaged = true;
    break;
  }
  if (a0 < width) list.SetBlack(std::max(a0, 0), false);  // a row cut short is white to its end
  count = list.count;
  return damaged ? RowEnd::Damaged : RowEnd::Complete;
}

// One row of the given coding at pos; pos moves past it.
RowEnd DecodeRowAt(const BitSource& src, uint64_t& pos, CCITTCoding coding, bool eolFlag, int32_t width,
                   const int32_t* reference, int32_t* changes, int32_t& count) {
  const CCITTDecodeTables& tables = CCITTTables();
  BitReader in(src, pos);
  const RowEnd end = coding == CCITTCoding::ModifiedHuffman || coding == CCITTCoding::Group3_1D
                         ? Decode1DRow(tables, in, width, changes, count)
                         : Decode2DRow(tables, in, width, eolFlag, reference, changes, count);
  pos = in.Position();
  return end;
}

bool WidthInRange(int32_t width) { return width >= 1 && width <= kCCITTMaxWidth; }

}  // namespace

std::optional<CCITTDecodeOptions> CCITTDecodeOptionsForTiff(uint16_t compression,
                                                            uint32_t t4Options, uint16_t fillOrder,
                                                            int32_t width, uint16_t photometric) {
  CCITTDecodeOptions options;
  switch (compression) {
    case 2:
      options.coding = CCITTCoding::ModifiedHuffman;
      break;
    case 3:
      options.coding = (t4Options & 1) ? CCITTCoding::Group3_2D : CCITTCoding::Group3_1D;
      break;
    case 4:
      options.coding = CCITTCoding::Group4;
      options.group4Eol = (t4Options & 4) != 0;
      break;
    default:
      return std::nullopt;
  }
  options.width = width;
  options.fillOrder = fillOrder == 2 ? 2 : 1;
  options.whiteBit = CCITTContainerWhiteBit(photometric);
  return options;
}

CCITTDecoder::CCITTDecoder(std::span<const uint8_t> data, const CCITTDecodeOptions& options)
    : data_(data), options_(options), valid_(WidthInRange(options.width)) {
  if (!valid_) return;
  const size_t entries = size_t(options.width) + kCCITTChangeSentinels;
  reference_.assign(entries, options.width);
  current_.assign(entries, options.width);
}

bool CCITTDecoder::DecodeRow(std::span<uint8_t> row) {
  const int32_t width = options_.width;
  if (!valid_ || row.size() < CCITTRowBytes(width)) {
    damaged_ = true;
    return false;
  }
  const BitSource src(data_, options_.fillOrder);
  if (position_ >= src.limit) {
    truncated_ = true;
    return false;
  }
  // Group 3 data that starts its rows with EOLs keeps doing so: after a damaged row, whatever
  // comes before the next EOL is skipped, so one bad row does not shift all rows after it.
  if (options_.coding == CCITTCoding::Group3_1D || options_.coding == CCITTCoding::Group3_2D) {
    const bool atEol = src.AtEol(position_);
    if (rowsWithEol_ && !atEol) {
      position_ = src.NextEol(position_);
      damaged_ = true;
    }
    rowsWithEol_ |= atEol;
  }
  int32_t count = 0;
  const bool eolFlag = options_.coding == CCITTCoding::Group3_2D || options_.group4Eol;
  const RowEnd end = DecodeRowAt(src, position_, options_.coding, eolFlag, width, reference_.data(),
                                 current_.data(), count);
  if (options_.coding == CCITTCoding::ModifiedHuffman) position_ = (position_ + 7) & ~uint64_t(7);
  if (end == RowEnd::NoData) {
    truncated_ = true;
    position_ = src.limit;  // nothing but EOLs and fill remained
    return false;
  }
  damaged_ |= end == RowEnd::Damaged;
  std::fill_n(current_.begin() + count, kCCITTChangeSentinels, width);
  CCITTFillRow(row, width, current_.data(), count, options_.whiteBit);
  std::swap(reference_, current_);
  return true;
}

CCITTStatus CCITTDecoder::Status() const {
  if (!valid_) return CCITTStatus::BadArguments;
  if (truncated_) return CCITTStatus::Truncated;
  return damaged_ ? CCITTStatus::Damaged : CCITTStatus::Ok;
}

CCITTStatus CCITTDecodeStrip(std::span<const uint8_t> data, const CCITTDecodeOptions& options,
                             int32_t rows, std::span<uint8_t> out, size_t stride) {
  if (!WidthInRange(options.width) || rows < 0) return CCITTStatus::BadArguments;
  const size_t rowBytes = CCITTRowBytes(options.width);
  if (rows > 0 && (stride < rowBytes || out.size() < rowBytes ||
                   size_t(rows - 1) > (out.size() - rowBytes) / stride))
    return CCITTStatus::BadArguments;
  CCITTDecoder decoder(data, options);
  const uint8_t white = options.whiteBit == CCITTWhiteBit::One ? 0xFF : 0x00;
  for (int32_t r = 0; r < rows; ++r) {
    const std::span<uint8_t> row = out.subspan(size_t(r) * stride, rowBytes);
    if (!decoder.DecodeRow(row)) std::memset(row.data(), white, rowBytes);
  }
  return decoder.Status();
}

namespace {

// Shared body of the row-at-a-time entry points: decodes one row of the given kind at
// bitPosition against `reference` (a packed row, 1 = white) and paints it into row.
uint64_t DecodeOneRow(std::span<uint8_t> row, std::span<const uint8_t> data, int32_t fillOrder,
                      uint64_t bitPosition, int32_t width, const uint8_t* reference,
                      bool eolFlag, bool* damaged) {
  if (damaged) *damaged = true;
  if (!WidthInRange(width) || row.size() < CCITTRowBytes(width)) return bitPosition;
  const size_t entries = size_t(width) + kCCITTChangeSentinels;
  std::vector<int32_t> current(entries, width);
  std::vector<int32_t> previous(entries, width);
  if (reference)
    CCITTRowChanges({reference, CCITTRowBytes(width)}, width, CCITTWhiteBit::One, previous.data());
  const BitSource src(data, fillOrder);
  int32_t count = 0;
  const RowEnd end =
      DecodeRowAt(src, bitPosition, reference ? CCITTCoding::Group4 : CCITTCoding::Group3_1D, eolFlag,
                  width, previous.data(), current.data(), count);
  if (end == RowEnd::NoData) count = 0;
  CCITTFillRow(row, width, current.data(), count, CCITTWhiteBit::One);
  if (damaged) *damaged = end != RowEnd::Complete;
  return bitPosition;
}

}  // namespace

int32_t CCITTDecodeMHRow(std::span<uint8_t> row, std::span<const uint8_t> data,
                         int32_t fillOrder, int32_t width, bool* damaged) {
  const uint64_t end = DecodeOneRow(row, data, fillOrder, 0, width, nullptr, false, damaged);
  return int32_t((end + 7) / 8);
}

int64_t CCITTDecode1DRow(std::span<uint8_t> row, std::span<const uint8_t> data,
                         int32_t fillOrder, int64_t bitPosition, int32_t width, bool* damaged) {
  if (bitPosition < 0) bitPosition = int64_t(data.size()) * 8;
  return int64_t(
      DecodeOneRow(row, data, fillOrder, uint64_t(bitPosition), width, nullptr, false, damaged));
}

int64_t CCITTDecode2DRow(std::span<uint8_t> row, std::span<const uint8_t> data, bool eolFlag,
                         int32_t fillOrder, int64_t bitPosition,
                         std::span<uint8_t> referenceLine, int32_t width, bool* damaged) {
  if (damaged) *damaged = true;
  if (!WidthInRange(width) || referenceLine.size() < CCITTRowBytes(width)) return bitPosition;
  if (bitPosition < 0) bitPosition = int64_t(data.size()) * 8;
  const int64_t end = int64_t(DecodeOneRow(row, data, fillOrder, uint64_t(bitPosition), width,
                                           referenceLine.data(), eolFlag, damaged));
  if (row.size() >= CCITTRowBytes(width))
    std::memcpy(referenceLine.data(), row.data(), CCITTRowBytes(width));
  return end;
}
