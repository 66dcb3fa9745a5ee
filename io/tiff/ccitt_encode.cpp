// CCITT fax encoding of bilevel rows. Each row is turned into its change list first, so
// two-dimensional coding walks two lists instead of scanning bits for every element.
#include "io/tiff/ccitt_encode.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "core/iestreams.h"
#include "io/tiff/bit_order.h"

namespace {

// Worst case of one coded row in bytes: no pixel costs more than 16 bits in either coding
// (a one-pixel run or a vertical code per pixel), plus room for make-ups, EOL and tag bit.
size_t WorstRowBytes(int32_t width) { return 2 * size_t(width) + 64; }

}  // namespace

CCITTEncoder::CCITTEncoder(const CCITTEncodeOptions& options)
    : options_(options), valid_(options.width >= 1 && options.width <= kCCITTMaxWidth) {
  if (!valid_) return;
  const size_t entries = size_t(options.width) + kCCITTChangeSentinels;
  reference_.assign(entries, options.width);
  current_.assign(entries, options.width);
  scratch_.resize(WorstRowBytes(options.width));
}

void CCITTEncoder::Put(CCITTCode code) {
  bits_ = (bits_ << code.bits) | code.code;
  bitCount_ += code.bits;
  if (bitCount_ >= 32) {
    bitCount_ -= 32;
    assert(scratchUsed_ + 4 <= scratch_.size());
    StoreBigEndian32(scratch_.data() + scratchUsed_, uint32_t(bits_ >> bitCount_));
    scratchUsed_ += 4;
  }
}

// Make-up codes for the multiples of 64 (2560 at most each), then the terminating code.
void CCITTEncoder::PutRun(bool black, int32_t run) {
  while (run >= 64) {
    const int32_t part = std::min(run, 2560) & ~63;
    Put(CCITTRunCodeFor(black, part));
    run -= part;
  }
  Put(CCITTRunCodeFor(black, run));
}

// Runs alternate from white; a row that starts black begins with a white run of 0.
void CCITTEncoder::PutRow1D(const int32_t* changes, int32_t count) {
  int32_t start = 0;
  for (int32_t i = 0; i <= count; ++i) {
    const int32_t end = i < count ? changes[i] : options_.width;
    PutRun((i & 1) != 0, end - start);
    start = end;
  }
}

// T.4 two-dimensional coding against reference_. a1 is changes[j]: the colour at a0 is the
// parity of j, and pass mode leaves j alone because a1 lies beyond b2.
void CCITTEncoder::PutRow2D(const int32_t* changes) {
  const int32_t width = options_.width;
  int32_t a0 = -1;
  int32_t j = 0;
  int32_t index = 0;
  while (a0 < width) {
    const bool black = (j & 1) != 0;
    const int32_t a1 = changes[j];
    const int32_t b = CCITTFindB1(reference_.data(), index, a0, black);
    const int32_t b1 = reference_[b];
    const int32_t b2 = reference_[b + 1];
    if (b2 < a1) {
      Put(kCCITTPass);
      a0 = b2;
    } else if (std::abs(a1 - b1) <= 3) {
      Put(kCCITTVertical[a1 - b1 + 3]);
      a0 = a1;
      ++j;
    } else {
      const int32_t a2 = changes[j + 1];
      Put(kCCITTHorizontal);
      PutRun(black, a1 - std::max(a0, 0));
      PutRun(!black, a2 - a1);
      a0 = a2;
      j += 2;
    }
  }
}

void CCITTEncoder::PadToByte() {
  if (bitCount_ % 8 != 0) Put({0, uint8_t(8 - bitCount_ % 8)});
}

// Moves the complete bytes to out; fewer than eight bits stay behind.
void CCITTEncoder::Flush(std::vector<uint8_t>& out) {
  while (bitCount_ >= 8) {
    bitCount_ -= 8;
    scratch_[scratchUsed_++] = uint8_t(bits_ >> bitCount_);
  }
  if (options_.fillOrder == 2) ReverseBitsInPlace(scratch_.data(), scratchUsed_);
  out.insert(out.end(), scratch_.begin(), scratch_.begin() + ptrdiff_t(scratchUsed_));
  scratchUsed_ = 0;
}

bool CCITTEncoder::EncodeRow(std::span<const uint8_t> row, std::vector<uint8_t>& out) {
  if (!valid_ || row.size() < CCITTRowBytes(options_.width)) return false;
  const int32_t count = CCITTRowChanges(row, options_.width, options_.whiteBit, current_.data());
  switch (options_.coding) {
    case CCITTCoding::ModifiedHuffman:
      PutRow1D(current_.data(), count);
      PadToByte();
      break;
    case CCITTCoding::Group3_1D:
      Put(kCCITTEol);
      PutRow1D(current_.data(), count);
      break;
    case CCITTCoding::Group3_2D:
      Put(kCCITTEol);
      Put({firstRow_ ? uint16_t(1) : uint16_t(0), 1});
      if (firstRow_)
        PutRow1D(current_.data(), count);
      else
        PutRow2D(current_.data());
      break;
    case CCITTCoding::Group4:
      PutRow2D(current_.data());
      break;
  }
  std::swap(reference_, current_);
  firstRow_ = false;
  Flush(out);
  return true;
}

void CCITTEncoder::Finish(std::vector<uint8_t>& out) {
  if (!valid_) return;
  if (options_.coding == CCITTCoding::Group3_2D) Put(kCCITTEol);
  if (options_.coding == CCITTCoding::Group4) {
    Put(kCCITTEol);
    Put(kCCITTEol);
  }
  PadToByte();
  Flush(out);
  std::fill(reference_.begin(), reference_.end(), options_.width);
  bits_ = 0;
  firstRow_ = true;
}

void CCITTEncoder::PutCodedBits(std::span<const uint8_t> data, uint64_t from, uint64_t to,
                               std::vector<uint8_t>& out) {
  if (!valid_) return;
  to = std::min<uint64_t>(to, uint64_t(data.size()) * 8);
  // Up to 24 bits at a time keep bits_ below 64 bits; the scratch goes out before it fills.
  constexpr int32_t kChunk = 24;
  while (from < to) {
    // Room for this word and the bytes Flush moves out of bits_.
    if (scratchUsed_ + 8 > scratch_.size()) Flush(out);
    const auto count = int32_t(std::min<uint64_t>(kChunk, to - from));
    const size_t byte = size_t(from >> 3);
    const uint64_t word = LoadBigEndianPartial(data.data() + byte, data.size() - byte) << (from & 7);
    bits_ = (bits_ << count) | (word >> (64 - count));
    bitCount_ += count;
    if (bitCount_ >= 32) {
      bitCount_ -= 32;
      StoreBigEndian32(scratch_.data() + scratchUsed_, uint32_t(bits_ >> bitCount_));
      scratchUsed_ += 4;
    }
    from += uint64_t(count);
  }
  Flush(out);
}

bool CCITTEncoder::SetReferenceRow(std::span<const uint8_t> row) {
  if (!valid_ || row.size() < CCITTRowBytes(options_.width)) return false;
  CCITTRowChanges(row, options_.width, options_.whiteBit, reference_.data());
  firstRow_ = false;
  return true;
}

void CCITTEncoder::PadAndFlush(std::vector<uint8_t>& out) {
  if (!valid_) return;
  PadToByte();
  Flush(out);
}

bool CCITTEncodeStrip(std::span<const uint8_t> pixels, size_t stride, int32_t rows,
                      const CCITTEncodeOptions& options, std::vector<uint8_t>& out) {
  CCITTEncoder encoder(options);
  if (!encoder.Valid() || rows < 0) return false;
  const size_t rowBytes = CCITTRowBytes(options.width);
  if (rows > 0 && (stride < rowBytes || pixels.size() < rowBytes ||
                   size_t(rows - 1) > (pixels.size() - rowBytes) / stride))
    return false;
  for (int32_t r = 0; r < rows; ++r) encoder.EncodeRow(pixels.subspan(size_t(r) * stride), out);
  encoder.Finish(out);
  return true;
}

namespace {

// Shared body of the stream entry points: codes a row (or ends the strip for a null row)
// with the state's coder, creating it for the first row, and writes the bytes out.
void EncodeLine(CCITTCoding coding, const uint8_t* row, int32_t width, TStream& stream,
                int32_t fillOrder, bool* abort, TIECCITTCoderState& state) {
  bool failed = false;
  if (!state.encoder) {
    if (!row) return;
    state.encoder = std::make_unique<CCITTEncoder>(
        CCITTEncodeOptions{coding, width, fillOrder == 2 ? 2 : 1, CCITTWhiteBit::Zero});
  }
  if (row && state.encoder->Options().width != width) {
    if (abort) *abort = true;  // a strip has one width
    return;
  }
  std::vector<uint8_t> bytes;
  if (row) {
    failed = !state.encoder->EncodeRow({row, CCITTRowBytes(width)}, bytes);
  } else {
    state.encoder->Finish(bytes);
    state.encoder.reset();
  }
  if (!bytes.empty()) IEStreamWriteChecked(stream, failed, bytes.data(), int64_t(bytes.size()));
  if (failed && abort) *abort = true;
}

}  // namespace

void IEEncodeCCITTMHLine(const uint8_t* row, int32_t width, TStream& stream, int32_t fillOrder,
                         bool* abort, [[maybe_unused]] TIECCITTCoderState& state) {
  // Every row stands alone on its own bytes, so it gets a coder of its own.
  if (!row) return;
  TIECCITTCoderState own;
  EncodeLine(CCITTCoding::ModifiedHuffman, row, width, stream, fillOrder, abort, own);
}

void IEEncodeCCITTG3Line1D(const uint8_t* row, int32_t width, TStream& stream,
                           int32_t fillOrder, bool* abort, TIECCITTCoderState& state) {
  EncodeLine(CCITTCoding::Group3_1D, row, width, stream, fillOrder, abort, state);
}

void IEEncodeCCITTG3Line(const uint8_t* row, int32_t width, TStream& stream, int32_t fillOrder,
                         bool* abort, TIECCITTCoderState& state) {
  EncodeLine(CCITTCoding::Group3_2D, row, width, stream, fillOrder, abort, state);
}

void IEEncodeCCITTG4Line(const uint8_t* row, int32_t width, TStream& stream, int32_t fillOrder,
                         bool* abort, TIECCITTCoderState& state) {
  EncodeLine(CCITTCoding::Group4, row, width, stream, fillOrder, abort, state);
}
