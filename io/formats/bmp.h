// Windows and OS/2 bitmaps (BMP/DIB): the reader takes the OS/2 1.x (12-byte), Windows 3.x
// (40-byte), OS/2 2.x (64-byte) and longer (v4, v5) information headers, 1-, 2-, 4-, 8-, 16-,
// 24- and 32-bit pixels, bit-field masks, RLE4 and RLE8 data with deltas and 32-bit alpha;
// the writer writes 1-, 4-, 8-, 24- and 32-bit files with a 12-, 40- or 64-byte header and
// RLE4/RLE8 on request. Rows are bottom-up in the file unless the height is negative; inside
// the program the top row comes first. The RLE coder itself is in bmp_rle.cpp.
//
// Parameters (TIOParamsVals): BMP_Version (0 another header length, 1 the 40-byte header,
// 2 OS/2 1.x, 3 OS/2 2.x), BMP_Compression (0 none, 1 RLE), Width, Height, StoredWidth,
// StoredHeight, BitsPerSample, SamplesPerPixel, DpiX, DpiY and ColorMap (the file's palette).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class TIEBitmap;
class TIEMask;
class TIOParamsVals;
class TStream;
struct TIEProgressInfo;

struct TIEBmpReadOptions {
  // Bytes the bitmap occupies from the stream position; below 1: not known (the file header's
  // size, else the header's image size, bound the data).
  int64_t Size = 0;
  // The data starts with the information header (a memory bitmap without a file header); the
  // pixels follow the palette and masks.
  bool Bare = false;
  // Fill the parameters only; the image is left alone.
  bool ParamsOnly = false;
};

// Reads one bitmap at the stream's position into image (ie1g for black-and-white 1-bit data,
// ie8p for other palette data with IsNativePixelFormat, ie24RGB otherwise). When mask is given and the file
// has 32-bit pixels with alpha, *mask receives the alpha values (8 bits a pixel); a mask whose
// values are all 0 or all 255 is not returned. A type other than "BM", a header that cannot
// describe an image, a size beyond IEFormatMemoryLimit, an unsupported bit count or
// compression, data that ends early, palette indices beyond the palette and RLE codes that run
// past a row's padding or the image set the abort flag; pixels not decoded are 0. A 1-bit
// file whose palette is black and white (either order) gives ie1g, one with other colours is
// read as palette data.
void ReadBmp(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress,
             const TIEBmpReadOptions& options, std::unique_ptr<TIEMask>* mask);

// Writes the image (ie1g, ie8p or ie24RGB; others are converted on a copy) as one bitmap at
// the stream position: BitsPerSample 1 or 4 gives that depth, else SamplesPerPixel 1 gives
// 8 bits, else 32 bits with withAlpha (alpha from the image's alpha channel) and 24 without.
// Palettes are built with TIEQuantizer and stored in ColorMap. A short write or an abort
// leaves the placeholder file header ("BM" and zeros) and sets the abort flag.
void WriteBmp(TStream& stream, TIEBitmap& image, TIOParamsVals& params, bool withAlpha,
              TIEProgressInfo& progress);

// RLE8 (bits 8) or RLE4 (bits 4) code of one row of indices, ended by the end-of-line escape.
void IEEncodeBmpRleRow(std::span<const uint8_t> indices, int32_t bits, std::vector<uint8_t>& out);

// Decodes RLE8 or RLE4 data into a plane of width x height indices whose first row is the
// file's first (bottom) row. False when codes run past a row's 4-byte padding or the image, or
// the data ends before the end-of-bitmap escape while rows remain; what was decoded stays
// (pixels past the width are dropped). rowDone is called with the number of rows finished after each end of line;
// it returns false to stop.
bool IEDecodeBmpRle(std::span<const uint8_t> data, int32_t bits, int32_t width, int32_t height,
                    std::span<uint8_t> plane, const std::function<bool(int32_t)>& rowDone);
