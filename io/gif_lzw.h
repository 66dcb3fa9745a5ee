// The LZW coder of GIF image data: variable-width codes (from the minimum code size + 1 up to
// 12 bits), least significant bit first, carried in data sub-blocks (a length byte of 1..255
// and that many bytes, ended by a length of 0). The GIF reader and writers reach it through
// the function pointers of io/iolzw.h, which the input/output unit sets to these.
#pragma once

#include <cstdint>
#include <span>

class TStream;

// Reads one frame's image data at the stream position (the minimum code size byte, the
// sub-blocks, the terminator) into pixels, width x height palette indices, rows top to
// bottom; interlaced data (rows 0, 8, 16, ..., then 4, 12, ..., then 2, 6, ..., then 1, 3, ...)
// is put back in order. A code size outside 2..11 decodes nothing. Once the table holds 4096
// entries it is used as it stands until a clear code. Decoding stops at the end code, at a code
// beyond the table, and when the data is used up; pixels not decoded keep their value. Returns the
// number of pixels decoded. The stream is left after the sub-blocks whatever happened (at its
// end when the terminator is missing).
int64_t GIFLZWDecompress(TStream& stream, int32_t height, int32_t width, std::span<uint8_t> pixels, bool interlaced);

// Writes one frame's image data: the code size byte max(2, bitsPerPixel), the codes of the
// width x height indices (taken in interlaced row order when asked; bits above the code size
// are dropped) in sub-blocks of 254 bytes, and the terminator.
void GIFLZWCompress(TStream& stream, int32_t height, int32_t width, int32_t bitsPerPixel,
                    std::span<const uint8_t> pixels, bool interlaced);

// The row of the image that the n-th row of the data holds (n from 0).
int32_t IEGifRowOf(int32_t n, int32_t height, bool interlaced);
