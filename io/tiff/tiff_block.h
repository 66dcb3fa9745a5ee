// The part of TIFF page decoding shared by strips, tiles and old-style JPEG pages: reading a
// block's stored bytes within bounds, and taking the rows of a block from its row sources
// (one per plane) through the row converter into the image and the mask, with progress and
// the abort flag.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/iebitmap.h"
#include "io/tiff/tiff_rows.h"

class TIFFIFDContext;
class TIFFRowSource;

// No compression used in TIFF needs more than this many stored bytes per decoded byte (the
// worst are fax codes of one-pixel runs and JPEG noise, both below it), so stored bytes beyond
// that are never read.
inline constexpr int64_t kTIFFMaxStoredPerDecoded = 8;
// Room for the headers and tables a JPEG block carries besides its coded rows.
inline constexpr int64_t kTIFFStoredSlack = 4096;
struct TIEProgressInfo;
struct TTIFFVars;

class TIFFBlockDecoder {
 public:
  // jpeg: the rows come out of the JPEG decoder as 8-bit components. zeroUnwritten: the image
  // was not cleared when allocated; the rows are decoded top to bottom, whole, and every row
  // not written by the time the decoder goes away is filled with 0 then.
  TIFFBlockDecoder(const TIFFIFDContext& context, const TTIFFVars& vars, TIEBitmap& image,
                   TIEProgressInfo& progress, bool jpeg, bool zeroUnwritten);
  ~TIFFBlockDecoder();
  TIFFBlockDecoder(const TIFFBlockDecoder&) = delete;
  TIFFBlockDecoder& operator=(const TIFFBlockDecoder&) = delete;

  const TIFFRowConverter& Converter() const { return converter_; }
  // The JPEG decoder is to give colour rows as blue, green, red.
  bool JpegBGR() const { return jpegBGR_; }

  // The stored bytes of a block at offset: count bytes (0: up to the end of the stream), but no
  // more than a block of rawBytes decoded bytes can plausibly need. For uncompressed data
  // exactly rawBytes are read. What there is of a block that does not lie wholly in the stream
  // is returned with complete false. The bytes are held for the plane until its next Read,
  // followed in memory by a copy of tail.
  std::span<const uint8_t> Read(size_t plane, int64_t offset, uint32_t count, int64_t rawBytes,
                                bool uncompressed, bool& complete,
                                std::span<const uint8_t> tail = {});

  // Decodes `rows` rows of `width` pixels from the sources (one for contiguous samples, one per
  // plane otherwise) into the image from row firstRow and pixel column `column`. Rows and
  // pixels outside the image are decoded but not stored. Damage sets the abort flag.
  void Decode(std::span<TIFFRowSource* const> sources, int32_t firstRow, int32_t rows, int32_t column,
              int32_t width);

  // Sets the abort flag.
  void Fail();
  bool Aborted() const;

 private:
  // Counts a decoded row for progress; false when the abort flag is set.
  bool RowDone();

  const TIFFIFDContext& context_;
  const TTIFFVars& vars_;
  TIEBitmap& image_;
  TIEProgressInfo& progress_;
  bool jpegBGR_;
  TIFFRowConverter converter_;
  bool zeroUnwritten_;
  int32_t rowsWritten_ = 0;  // rows 0 .. rowsWritten_ - 1 are written whole
  int32_t lastPercent_ = -1;
  // A buffer per plane for the stored bytes of its blocks; it only grows, and since every read
  // fills what it hands out, it is never cleared.
  struct StoredBytes {
    std::unique_ptr<uint8_t[]> bytes;
    size_t capacity = 0;
  };
  std::vector<StoredBytes> stored_;
  std::vector<uint8_t> work_;
  std::vector<std::vector<uint8_t>> planeWork_;
  std::vector<uint8_t> destScratch_;
  std::vector<uint8_t> maskScratch_;
};
