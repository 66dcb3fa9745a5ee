// The LZW codec of TIFF compression 5: codes most significant bit first, Clear 256, end of
// information 257, code width 9 to 12 bits raised one code early. Each strip or tile is one
// LZW stream.
//
// The decoder keeps the bytes it produced since the last Clear code in a window and copies a
// code's string from where it was produced before, so strings cost one copy, not a walk down
// a chain of table entries. The encoder hashes (prefix, byte) pairs with open addressing in the
// manner of the Unix compress program; a run of one byte (white paper, a flat area) that starts
// a string is matched by its length in one step, through a list by length of the strings of
// that byte. The codes it writes do not depend on either.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "io/iolzw.h"

class TIFFLZWDecoder {
 public:
  // fillOrder 2: every byte of source has its bits in reverse order. The source is not
  // copied: it must outlive the decoder.
  TIFFLZWDecoder(std::span<const uint8_t> source, int32_t fillOrder);

  // The next `count` decoded bytes, valid until the next call. Shorter when the stream ends
  // (end code, or the data used up) or turns out damaged.
  std::span<const uint8_t> Next(size_t count);
  // Decodes the next out.size() bytes into out; returns the number written.
  size_t Decode(std::span<uint8_t> out);

  // A code beyond the table, or more codes than the table holds without a Clear.
  bool Failed() const { return failed_; }
  // The data ended without an end-of-information code.
  bool Truncated() const { return truncated_; }

 private:
  int32_t ReadCode();
  bool MakeRoom(size_t bytes, size_t want);
  void DecodeCodes(size_t want);

  const uint8_t* source_;
  size_t sourceSize_;
  uint64_t bitPosition_ = 0;
  uint64_t bitLimit_;
  bool lsbFirst_;
  int32_t codeWidth_ = 9;
  int32_t nextFree_ = 258;
  bool havePrevious_ = false;
  uint32_t previousStart_ = 0;  // offsets from base_
  uint32_t previousLength_ = 0;
  std::vector<uint32_t> entryStart_;
  std::vector<uint16_t> entryLength_;
  std::vector<uint8_t> window_;
  size_t base_ = 0;  // where the output since the last Clear begins
  size_t size_ = 0;  // bytes produced into the window
  size_t read_ = 0;  // bytes handed out
  bool ended_ = false;
  bool failed_ = false;
  bool truncated_ = false;
};

class TIFFLZWEncoder {
 public:
  TIFFLZWEncoder();

  // Compresses data, continuing the strip across calls (a string may span them), and appends
  // the complete bytes to out. The first call starts with a Clear code.
  void Encode(std::span<const uint8_t> data, std::vector<uint8_t>& out);
  // Writes the pending string and the end code, pads the last byte and appends the rest; the
  // encoder then starts a new strip. A strip with no data is a Clear and an end code.
  void Finish(std::vector<uint8_t>& out);

 private:
  void Start();
  // Forgets every string, for a Clear code.
  void ResetTable();
  void PutCode(int32_t code);
  // Writes the code of the string matched so far (prefix), gives the string extended by `byte`
  // the next free code at `slot` of the hash (or, with the table full, writes a Clear code
  // instead); the caller starts the next string at `byte`.
  void EndString(int32_t prefix, int32_t byte, uint32_t slot);
  // The empty slot where the string prefix + byte, which the table lacks, goes.
  uint32_t FreeSlot(int32_t prefix, int32_t byte) const;
  // Adds to runs the codes of longer runs of byte that the hash holds.
  void ExtendRuns(std::vector<uint16_t>& runs, int32_t byte) const;
  // Where a run leaves the string and the data.
  struct RunEnd {
    int32_t string;
    size_t position;
  };
  RunEnd Run(const uint8_t* bytes, size_t size, size_t i, int32_t byte, std::vector<uint8_t>& out);
  void Drain(std::vector<uint8_t>& out);

  // Open addressing over 9001 slots keeps the table under half full when it holds its 3838
  // strings, so most bytes cost one probe; (byte << 5) ^ prefix stays below 8192.
  static constexpr uint32_t kHashSize = 9001;
  static constexpr uint32_t kHashShift = 5;
  // A slot holds its string's key (byte x 4096 + prefix code, 20 bits) above its code (12
  // bits), so that the table (36 KB) stays in the first-level cache; an empty slot holds the
  // key of prefix 4095, which no string has.
  static constexpr uint32_t kEmptySlot = 0xFFFFFFFF;
  bool started_ = false;
  int32_t prefix_ = -1;
  // For each byte value, the codes of its runs of length 2, 3, ... that the table holds (each
  // run's string is the one before it and the byte once more), as far as a run of the byte
  // has needed them: the hash holds them all, this finds the one of a length in one step.
  std::array<std::vector<uint16_t>, 256> runs_;
  int32_t nextFree_ = 258;
  int32_t codeWidth_ = 9;
  int32_t maxCode_ = 511;
  uint64_t bits_ = 0;
  int32_t bitCount_ = 0;
  std::vector<uint32_t> keys_;
  std::vector<uint8_t> buffer_;
  size_t buffered_ = 0;
};

// Decodes one strip into out; true when the stream filled out completely without damage.
bool TIFFLZWDecodeStrip(std::span<const uint8_t> source, int32_t fillOrder,
                        std::span<uint8_t> out);
// Compresses data as one strip and appends it to out.
void TIFFLZWEncodeStrip(std::span<const uint8_t> data, std::vector<uint8_t>& out);

// The procedures the parameter record refers to (io/iolzw.h for their contracts). A row the
// stream cannot fill completely counts as damaged: the decompressor returns nullptr.
struct TIELZWDecompState {
  std::span<const uint8_t> source;  // a call with other data starts over on that data
  TIFFLZWDecoder decoder;
};
struct TIELZWCompState {
  TIFFLZWEncoder encoder;
  std::vector<uint8_t> pending;  // compressed bytes not yet written
};

const uint8_t* TIFFLZWDecompress(std::span<const uint8_t> source, int32_t rowLength,
                                 TIELZWDecompState*& state, int32_t fillOrder);
void TIFFLZWCompress(std::span<const uint8_t> data, TStream& output, TIELZWCompState*& state);
