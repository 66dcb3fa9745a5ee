// The pixel data of a page the TIFF writer stores: each row of the image is turned into the
// stored sample layout (the output row) and handed to the page's compressor; the rows are cut
// into strips of about 512 KB of the image's own rows (one strip for Deflate and JPEG).
#pragma once

#include <cstdint>
#include <vector>

#include "io/iolzw.h"
#include "io/iotypes.h"
#include "io/tiff/tiff_write.h"
#include "io/tiff/tiff_tag_numbers.h"

class TIEBitmap;
class TIEQuantizer;
class TIOParamsVals;
class TStream;
struct TIEProgressInfo;

// Photometric codes of the writer: how the output row is built from the image.
enum class TIFFWritePhotometric : uint8_t {
  WhiteIsZero = 0,  // CCITT pages
  Gray = 1,         // grey or bilevel, BlackIsZero
  RGB = 2,
  Palette = 3,
  CMYK = 5,
  YCbCr = 6,  // JPEG pages only
  CIELab = 7,
};

// What the strip writer needs to know about the page.
struct TIFFStripContext {
  uint16_t Compression = kTIFFCompressNone;  // stored value
  bool G3TwoDimensional = false;
  int32_t FillOrder = 1;
  TIFFWritePhotometric Photometric = TIFFWritePhotometric::RGB;
  int32_t Predictor = 1;                  // 2: horizontal differencing of RGB rows
  const TIEQuantizer* Quantizer = nullptr;  // palette index or grey level of a 24-bit pixel
  int32_t BitsPerSample = 8;    // stored bits per sample
  int32_t SamplesPerPixel = 3;  // stored samples, alpha included
  int32_t JPEGQuality = 80;
  TIOJPEGColorSpace JPEGColorSpace = ioJPEG_YCBCR;  // of the JPEG data
  TIETIFFJpegWriteProc JPEGWrite = nullptr;
  TIOParamsVals* Params = nullptr;   // for the row converter's profiles
  bool AlphaAsExtraSample = false;   // RGBA rows
  TTIFFLZWCompressProc LZWCompress = nullptr;
  int32_t ZIPLevel = -1;  // zlib level
};

// Where the strips went.
struct TIFFStripLayout {
  int32_t RowsPerStrip = 0;
  std::vector<uint32_t> Offsets;
  std::vector<uint32_t> ByteCounts;
  // Old-style JPEG: the whole JPEG stream (its strip starts at the scan data).
  uint32_t JPEGInterchangeOffset = 0;
  uint32_t JPEGInterchangeLength = 0;
};

// Bytes of one output row of width pixels: ceil(width x bits x samples / 8), in 64 bits.
int64_t TIFFOutputRowLength(int32_t width, const TIFFStripContext& context);

// Rows per strip for an image of height rows of rowLength bytes (the image's own row length):
// about 512 KB per strip.
int32_t TIFFRowsPerStrip(int32_t height, int64_t rowLength);

// Writes the strips of the image at the stream's position. False when a write failed (error
// set), the caller aborted, or the pixel data would pass the 4 GB a TIFF file can address.
bool TIFFWriteStrips(TStream& stream, TIEBitmap& image, const TIFFStripContext& context,
                     TIEProgressInfo& progress, bool& error, TIFFStripLayout& layout);
