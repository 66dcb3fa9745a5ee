// TIFF LZW decoder and encoder.
#include "io/tiff/tiff_lzw.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "io/tiff/bit_order.h"
#include "platform/tstream.h"

namespace {

constexpr int32_t kClearCode = 256;
constexpr int32_t kEndCode = 257;
constexpr int32_t kFirstFree = 258;
constexpr int32_t kTableSize = 4096;  // 12-bit codes
// The longest string a code can stand for (each entry is one byte longer than an older one),
// plus the byte a code equal to the next free one adds.
constexpr size_t kMaxString = kTableSize + 1;
// Extra bytes after every string copy: strings are copied eight bytes at a time.
constexpr size_t kCopySlack = 8;
// The output between two Clear codes is at most the sum of the string lengths of 3838 codes,
// about 7.4 MB; the window never needs more than that plus the bytes asked for.
constexpr size_t kMaxSinceClear = size_t(kTableSize) * kTableSize / 2;
// Decode() hands bytes out in pieces of this size so the window holds little besides the
// strings since the last Clear.
constexpr size_t kHandOutPiece = 64 * 1024;
// Compressed bytes collected before they are appended to the caller's buffer or stream.
constexpr size_t kOutputBlock = 4096;

// How many of the first `limit` bytes at p are `byte`.
inline size_t CountRun(const uint8_t* p, size_t limit, uint8_t byte) {
  size_t n = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight at a time: the lowest set bit of the difference marks the first other byte.
    const uint64_t pattern = 0x0101010101010101ull * byte;
    for (; n + 8 <= limit; n += 8) {
      uint64_t word;
      std::memcpy(&word, p + n, 8);
      if (const uint64_t diff = word ^ pattern; diff != 0) return n + size_t(std::countr_zero(diff)) / 8;
    }
  }
  while (n < limit && p[n] == byte) ++n;
  return n;
}

// Eight bytes as one word, and the word of eight copies of a byte.
inline uint64_t LoadWord(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

inline uint64_t RunWord(uint8_t byte) { return 0x0101010101010101ull * byte; }

// Copies `length` bytes eight at a time; may write up to kCopySlack - 1 bytes past the end.
// The source lies wholly before dst, so a copy never reads bytes it has written itself.
inline void CopyString(uint8_t* dst, const uint8_t* src, size_t length) {
  for (size_t i = 0; i < length; i += 8) std::memcpy(dst + i, src + i, 8);
}

}  // namespace

TIFFLZWDecoder::TIFFLZWDecoder(std::span<const uint8_t> source, int32_t fillOrder)
    : source_(source.data()), sourceSize_(source.size()), bitLimit_(uint64_t(source.size()) * 8),
      lsbFirst_(fillOrder == 2), entryStart_(kTableSize), entryLength_(kTableSize) {}

int32_t TIFFLZWDecoder::ReadCode() {
  if (bitPosition_ + uint64_t(codeWidth_) > bitLimit_) return -1;
  const uint64_t byte = bitPosition_ >> 3;
  uint64_t word = byte + 8 <= sourceSize_ ? LoadBigEndian64(source_ + byte)
                                          : LoadBigEndianPartial(source_ + byte, sourceSize_ - byte);
  if (lsbFirst_) word = ReverseBitsInBytes(word);
  const int32_t code = int32_t(((word << (bitPosition_ & 7)) >> (64 - codeWidth_)));
  bitPosition_ += uint64_t(codeWidth_);
  return code;
}

// Makes room for `bytes` more bytes (plus the copy slack) after the window's content, first
// dropping what was handed out and is no longer referenced. False when that would exceed the
// window's bound.
bool TIFFLZWDecoder::MakeRoom(size_t bytes, size_t want) {
  const size_t needed = size_ + bytes + kCopySlack;
  if (needed <= window_.size()) return true;
  const size_t drop = std::min(read_, base_);
  if (drop > 0) {
    std::memmove(window_.data(), window_.data() + drop, size_ - drop);
    size_ -= drop;
    read_ -= drop;
    base_ -= drop;
  }
  const size_t used = size_ + bytes + kCopySlack;
  // Grow when less than half stays free, so each byte is moved a bounded number of times.
  if (used * 2 > window_.size()) {
    const size_t limit = kMaxSinceClear + want + kMaxString + kCopySlack;
    if (used > limit) return false;
    const size_t grown = std::min(limit, std::max(used * 2, kHandOutPiece));
    if (grown > window_.size()) window_.resize(grown);
  }
  return used <= window_.size();
}

void TIFFLZWDecoder::DecodeCodes(size_t want) {
  while (size_ - read_ < want && !ended_ && !failed_) {
    const int32_t code = ReadCode();
    if (code < 0) {
      ended_ = truncated_ = true;
      return;
    }
    if (code == kClearCode) {
      nextFree_ = kFirstFree;
      codeWidth_ = 9;
      base_ = size_;
      havePrevious_ = false;
      continue;
    }
    if (code == kEndCode) {
      ended_ = true;
      return;
    }
    if (!MakeRoom(kMaxString, want)) {
      failed_ = true;
      return;
    }
    uint8_t* dst = window_.data() + size_;
    const uint8_t* strings = window_.data() + base_;
    uint32_t length;
    if (code < kClearCode) {
      dst[0] = uint8_t(code);
      length = 1;
    } else if (code < nextFree_) {
      length = entryLength_[size_t(code)];
      CopyString(dst, strings + entryStart_[size_t(code)], length);
    } else if (code == nextFree_ && havePrevious_) {
      // The string being defined: the previous one and its own first byte.
      CopyString(dst, strings + previousStart_, previousLength_);
      dst[previousLength_] = dst[0];
      length = previousLength_ + 1;
    } else {
      failed_ = true;  // a code the table does not hold yet
      return;
    }
    if (havePrevious_) {
      if (nextFree_ >= kTableSize) {
        failed_ = true;  // the table is full and no Clear came
        return;
      }
      // The new entry is the previous string and the first byte of this one; both lie
      // next to each other in the window already.
      entryStart_[size_t(nextFree_)] = previousStart_;
      entryLength_[size_t(nextFree_)] = uint16_t(previousLength_ + 1);
      ++nextFree_;
      if (nextFree_ == 511 || nextFree_ == 1023 || nextFree_ == 2047) ++codeWidth_;
    }
    previousStart_ = uint32_t(size_ - base_);
    previousLength_ = length;
    havePrevious_ = true;
    size_ += length;
  }
}

std::span<const uint8_t> TIFFLZWDecoder::Next(size_t count) {
  DecodeCodes(count);
  const size_t n = std::min(count, size_ - read_);
  const std::span<const uint8_t> result(window_.data() + read_, n);
  read_ += n;
  return result;
}

size_t TIFFLZWDecoder::Decode(std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    const std::span<const uint8_t> piece = Next(std::min(out.size() - done, kHandOutPiece));
    if (piece.empty()) break;
    std::memcpy(out.data() + done, piece.data(), piece.size());
    done += piece.size();
  }
  return done;
}

TIFFLZWEncoder::TIFFLZWEncoder()
    : keys_(kHashSize), buffer_(kOutputBlock + 16) {}

void TIFFLZWEncoder::ResetTable() {
  std::fill(keys_.begin(), keys_.end(), kEmptySlot);
  for (auto& runs : runs_) runs.clear();
  nextFree_ = kFirstFree;
}

void TIFFLZWEncoder::Start() {
  ResetTable();
  PutCode(kClearCode);
  started_ = true;
}

// Appends a code in the current width. After a Clear the width returns to 9; otherwise it
// grows once the next free code reaches the largest code of the width, which is where the
// decoder, one entry behind, widens too.
inline void TIFFLZWEncoder::PutCode(int32_t code) {
  bits_ = (bits_ << codeWidth_) | uint64_t(code);
  bitCount_ += codeWidth_;
  if (bitCount_ >= 32) {
    bitCount_ -= 32;
    StoreBigEndian32(buffer_.data() + buffered_, uint32_t(bits_ >> bitCount_));
    buffered_ += 4;
  }
  if (code == kClearCode) {
    codeWidth_ = 9;
    maxCode_ = 511;
  } else if (nextFree_ >= maxCode_ && codeWidth_ < 12) {
    ++codeWidth_;
    maxCode_ = (1 << codeWidth_) - 1;
  }
}

inline void TIFFLZWEncoder::EndString(int32_t prefix, int32_t byte, uint32_t slot) {
  PutCode(prefix);
  if (nextFree_ < kTableSize - 2) {
    keys_[slot] = (uint32_t(byte << 12) + uint32_t(prefix)) << 12 | uint32_t(nextFree_);
    ++nextFree_;
  } else {
    ResetTable();
    PutCode(kClearCode);
  }
}

uint32_t TIFFLZWEncoder::FreeSlot(int32_t prefix, int32_t byte) const {
  uint32_t slot = uint32_t(byte) << kHashShift ^ uint32_t(prefix);
  const uint32_t step = slot == 0 ? 1 : kHashSize - slot;
  while (keys_[slot] != kEmptySlot) slot = slot >= step ? slot - step : slot + kHashSize - step;
  return slot;
}

void TIFFLZWEncoder::ExtendRuns(std::vector<uint16_t>& runs, int32_t byte) const {
  while (true) {
    const uint32_t prefix = runs.empty() ? uint32_t(byte) : runs.back();
    const uint32_t key = uint32_t(byte << 12) + prefix;
    uint32_t slot = uint32_t(byte) << kHashShift ^ prefix;
    const uint32_t step = slot == 0 ? 1 : kHashSize - slot;
    while (keys_[slot] >> 12 != key && keys_[slot] != kEmptySlot)
      slot = slot >= step ? slot - step : slot + kHashSize - step;
    if (keys_[slot] >> 12 != key) return;
    runs.push_back(uint16_t(keys_[slot] & 0xFFF));
  }
}

void TIFFLZWEncoder::Drain(std::vector<uint8_t>& out) {
  out.insert(out.end(), buffer_.begin(), buffer_.begin() + ptrdiff_t(buffered_));
  buffered_ = 0;
}

void TIFFLZWEncoder::Encode(std::span<const uint8_t> data, std::vector<uint8_t>& out) {
  if (!started_) Start();
  const uint8_t* const bytes = data.data();
  const size_t size = data.size();
  size_t i = 0;
  if (prefix_ < 0 && size > 0) prefix_ = bytes[i++];
  // The string matched so far stays in a local: most bytes only extend it.
  int32_t prefix = prefix_;
  const uint32_t* const keys = keys_.data();
  while (i < size) {
    const int32_t byte = bytes[i++];
    const uint32_t key = uint32_t(byte << 12) + uint32_t(prefix);
    int32_t slot = (byte << kHashShift) ^ prefix;
    uint32_t entry = keys[slot];
    if (entry >> 12 != key && entry != kEmptySlot) {
      const int32_t step = slot == 0 ? 1 : int32_t(kHashSize) - slot;
      do {
        slot -= step;
        if (slot < 0) slot += int32_t(kHashSize);
        entry = keys[slot];
      } while (entry >> 12 != key && entry != kEmptySlot);
    }
    if (entry >> 12 == key) {
      prefix = int32_t(entry & 0xFFF);
      continue;
    }
    EndString(prefix, byte, uint32_t(slot));
    prefix = byte;
    // One word compared per string written: grey and colour data rarely pass it, white paper
    // mostly does.
    if (size - i >= 8 && LoadWord(bytes + i) == RunWord(uint8_t(byte))) {
      const RunEnd end = Run(bytes, size, i, byte, out);
      prefix = end.string;
      i = end.position;
    }
    if (buffered_ >= kOutputBlock) Drain(out);
  }
  prefix_ = prefix;
  Drain(out);
}

// The string is `byte` alone and more of it follow from i: the run is matched in one step as
// far as the table knows runs of the byte, a longer one written and added each time it goes
// beyond; returns the string it ends in and where.
TIFFLZWEncoder::RunEnd TIFFLZWEncoder::Run(const uint8_t* bytes, size_t size, size_t i, int32_t byte,
                                           std::vector<uint8_t>& out) {
  std::vector<uint16_t>& runs = runs_[size_t(byte)];
  size_t length = 1;
  while (true) {
    ExtendRuns(runs, byte);
    const size_t room = runs.size() + 1 - length;
    const size_t count = CountRun(bytes + i, std::min(room + 1, size - i), uint8_t(byte));
    i += count;
    if (count <= room) {
      length += count;
      return {length == 1 ? byte : int32_t(runs[length - 2]), i};
    }
    // The longest run known, followed by the byte once more: that run is a new string.
    const int32_t longest = runs.empty() ? byte : runs.back();
    const uint32_t slot = FreeSlot(longest, byte);
    if (nextFree_ < kTableSize - 2) runs.push_back(uint16_t(nextFree_));
    EndString(longest, byte, slot);
    if (buffered_ >= kOutputBlock) Drain(out);
    length = 1;
  }
}

void TIFFLZWEncoder::Finish(std::vector<uint8_t>& out) {
  if (!started_) Start();
  if (prefix_ >= 0) PutCode(prefix_);
  PutCode(kEndCode);
  while (bitCount_ >= 8) {
    bitCount_ -= 8;
    buffer_[buffered_++] = uint8_t(bits_ >> bitCount_);
  }
  if (bitCount_ > 0) {
    buffer_[buffered_++] = uint8_t(bits_ << (8 - bitCount_));
    bitCount_ = 0;
  }
  Drain(out);
  started_ = false;
  prefix_ = -1;
  codeWidth_ = 9;
  maxCode_ = 511;
}

bool TIFFLZWDecodeStrip(std::span<const uint8_t> source, int32_t fillOrder,
                        std::span<uint8_t> out) {
  TIFFLZWDecoder decoder(source, fillOrder);
  return decoder.Decode(out) == out.size() && !decoder.Failed();
}

void TIFFLZWEncodeStrip(std::span<const uint8_t> data, std::vector<uint8_t>& out) {
  TIFFLZWEncoder encoder;
  encoder.Encode(data, out);
  encoder.Finish(out);
}

const uint8_t* TIFFLZWDecompress(std::span<const uint8_t> source, int32_t rowLength,
                                 TIELZWDecompState*& state, int32_t fillOrder) {
  if (source.data() == nullptr) {
    delete state;
    state = nullptr;
    return nullptr;
  }
  if (rowLength <= 0) return nullptr;
  if (state && (state->source.data() != source.data() || state->source.size() != source.size())) {
    delete state;
    state = nullptr;
  }
  if (!state) state = new TIELZWDecompState{source, TIFFLZWDecoder(source, fillOrder)};
  const std::span<const uint8_t> row = state->decoder.Next(size_t(rowLength));
  return row.size() == size_t(rowLength) ? row.data() : nullptr;
}

void TIFFLZWCompress(std::span<const uint8_t> data, TStream& output, TIELZWCompState*& state) {
  if (!state) state = new TIELZWCompState;
  if (data.data() == nullptr) {
    // The state is gone before the last write, so a failing stream leaves nothing to free.
    std::vector<uint8_t> last = std::move(state->pending);
    state->encoder.Finish(last);
    delete state;
    state = nullptr;
    output.WriteBuffer(last.data(), int64_t(last.size()));
    return;
  }
  std::vector<uint8_t>& pending = state->pending;
  state->encoder.Encode(data, pending);
  if (pending.size() >= kOutputBlock) {
    output.WriteBuffer(pending.data(), int64_t(pending.size()));
    pending.clear();
  }
}
