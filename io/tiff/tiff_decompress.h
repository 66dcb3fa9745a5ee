// Decompression of the rows of one TIFF strip or tile: none, PackBits, Deflate (zlib), LZW
// (through the page's LZW procedure) and CCITT Group 3, Group 4 and modified Huffman. The
// data of the block is handed over whole; each call yields the next stored row.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

struct TTIFFVars;

// The stored rows of one strip or tile (or of one plane of it), in order.
class TIFFRowSource {
 public:
  virtual ~TIFFRowSource() = default;
  // The next row: its bytes at an address inside the block's data or in work (which holds at
  // least the work size of a row). nullptr when the data is used up or cannot be decoded.
  virtual const uint8_t* NextRow(uint8_t* work) = 0;
  // True when the data was found damaged, also when every row could still be delivered.
  virtual bool Damaged() const = 0;
};

// The decompressor for a block of `rows` rows of `width` pixels and rowBytes bytes each, for the
// page's compression (1, 2, 3, 4, 5, 8, 32773, 32946); nullptr for any other compression.
// data must outlive the source.
std::unique_ptr<TIFFRowSource> TIFFMakeRowDecompressor(const TTIFFVars& vars,
                                                       std::span<const uint8_t> data,
                                                       int64_t rowBytes, int32_t width, int32_t rows);
