// JPEG data inside TIFF pages, decoded with libjpeg: the strips and tiles of JPEG-compressed
// pages (with the page's shared JPEGTables) and the JPEG streams of old-style JPEG pages. Rows
// come out as 8-bit components, one row per call.
//
// The decoding runs through the program's libjpeg session (io/jpeg_codec.h), whose error
// manager jumps back to the call that entered the library; a library error simply marks the
// source as damaged.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "io/tiff/tiff_decompress.h"

// JPEG data may be this much wider or taller than its strip or tile: writers pad to whole
// blocks.
inline constexpr int32_t kTIFFJpegSizeSlack = 64;

// End-of-image markers that may follow a block's data in memory (TIFFJpegTail): libjpeg
// decodes the coded data in its faster way only while it holds this much more of it, as it
// would not near the end of every strip otherwise. libjpeg reads past the data what it would
// be given once the data ran out, the same markers, so it decodes exactly the same.
inline constexpr size_t kTIFFJpegTailBytes = 5120;
std::span<const uint8_t> TIFFJpegTail();

// How the components of the JPEG data are to be taken.
enum class TIFFJpegColor : uint8_t {
  Guess,  // as the data's own markers say (old-style JPEG); colour becomes RGB
  YCbCr,  // YCbCr data converted to RGB
  RGB,    // three components stored as they are
  Gray,
  CMYK,   // four components stored as they are
};

class TIFFJpegRows final : public TIFFRowSource {
 public:
  // tables: a tables-only JPEG stream read before the first block (may be empty). bgr: colour
  // rows come as blue, green, red instead of red, green, blue.
  TIFFJpegRows(std::span<const uint8_t> tables, TIFFJpegColor color, bool bgr = false);
  ~TIFFJpegRows() override;
  TIFFJpegRows(const TIFFJpegRows&) = delete;
  TIFFJpegRows& operator=(const TIFFJpegRows&) = delete;

  // Reads the headers of a block's data and starts decoding it; false when the data cannot be
  // decoded. The rows handed out are `width` pixels wide whatever the data's own width (missing
  // pixels are 0); data wider or taller than maxWidth x maxHeight is refused. The blocks of a
  // page are started one after another on one TIFFJpegRows, each decoded as a new one would
  // decode it; the data must stay until the next Start. tailed: TIFFJpegTail() follows the
  // data in the same block of memory.
  bool Start(std::span<const uint8_t> data, int32_t width, int32_t maxWidth, int32_t maxHeight,
             bool tailed = false);
  // The data's size and the components of each row (valid after Start).
  int32_t ImageWidth() const;
  int32_t ImageHeight() const;
  int32_t Components() const;

  const uint8_t* NextRow(uint8_t* work) override;
  // Damaged: an error, a row asked for past the data's height, or a warning of damaged or
  // missing data. Failed: the first two only.
  bool Damaged() const override;
  bool Failed() const;

 private:
  struct Decoder;
  // Starts the block in a new library session, reading the tables first.
  bool StartSession();
  // Starts the block in the current session, whose tables are read.
  bool StartImage();

  std::unique_ptr<Decoder> d_;
  std::span<const uint8_t> tables_;
  std::span<const uint8_t> data_;
  bool tailed_ = false;
  TIFFJpegColor color_;
  bool bgr_;
  int32_t width_ = 0;
  int32_t maxWidth_ = 0;
  int32_t maxHeight_ = 0;
  std::vector<uint8_t> row_;
};

// Length of the JPEG stream that starts at the first byte of data (from SOI up to and
// including EOI), found by walking its markers; -1 when data holds no complete stream.
int64_t TIFFMeasureJpegData(std::span<const uint8_t> data);
