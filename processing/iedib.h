// Device-independent bitmaps held in memory (a BITMAPINFOHEADER, its colour table or bit-field
// masks, then the rows, bottom row first, each padded to four bytes), the uncompressed YUV frame
// layouts that capture devices deliver, and the conversion of one pixel row between bit depths.
#pragma once

#include <cstdint>
#include <span>

#include "core/ietypes.h"

class TIEBitmap;
class TIEQuantizer;

// One pixel of luma y and chroma u, v (0..255, studio range) as a colour: d = 1.164 (y - 16),
// blue d + 2.018 (u - 128), green d - 0.813 (v - 128) - 0.391 (u - 128), red d + 1.596 (v - 128),
// each rounded half to even and held in 0..255.
TIERGBTriple IEYUVToRGB(int32_t y, int32_t u, int32_t v);

// Loads the DIB block into bitmap: ie1g for 1 bit per pixel (black where the colour table's
// darker entry is used), ie24RGB for every other depth (4 and 8 bits through the colour table,
// 16 and 32 bits through their masks). A negative height marks rows stored top row first.
// pixelData, when not empty, holds the rows in place of what follows the header and table
// (capture devices deliver them apart); the YUV layouts (a FourCC code as the compression:
// I420, IYUV, YV12, YVU9, YUY2, YUNV, UYVY, UYNV, cyuv, YVYU, IYU1, IYU2, Y211, Y41P, CLJR)
// always read it, rows top first for a positive height. Returns the header's bit count, or 0
// with bitmap unchanged for an empty block, a header or table that does not fit the block, a
// table longer than the depth can index, rows that the data cannot hold, a run-length or
// unknown compression, or an unsupported depth.
int32_t IECopyDIBToBitmap(std::span<const uint8_t> dib, TIEBitmap& bitmap, std::span<const uint8_t> pixelData = {});

// Gamma correction of an uncompressed 24-bit DIB block in place: every pixel byte v becomes
// Round((v / 255)^(1 / gamma) x 255). Other DIBs, blocks too short for their rows and gamma
// values that are not positive are left alone.
void IEGammaCorrectDIB(std::span<uint8_t> dib, double gamma);

// Converts one row of width pixels from sourceBits to destBits per pixel and returns the byte
// length of the destination row ((width + 7) / 8 for 1 bit, (width + 1) / 2 for 4, width for 8,
// 3 width for 24, else 0). Pairs: 24 to 24, 8 (quantizer indices) and 4 (indices OR-ed into dest,
// high nibble first); 32 to 24 (first three bytes); 8 to 8, 24 (through palette) and 1 (bit per
// byte, low bit); 4 to 4, 8 and 24 (through palette); 1 to 1, 4 (OR-ed), 8 (0 or 1) and 24
// (palette entries 0 and 1). Any other pair writes nothing; indices beyond the palette give black.
int32_t IEConvertRowBitDepth(const uint8_t* source, uint8_t* dest, int32_t sourceBits, int32_t destBits, int32_t width,
                             std::span<const TIERGBTriple> palette, const TIEQuantizer* quantizer);
