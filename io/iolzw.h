// The LZW coders of TIFF pages and GIF frames are reached only through function pointers:
// each parameter record carries its own (copied from the process-wide ones below when the
// record takes its defaults), and a codec falls back to the process-wide one when the record's
// is empty. The LZW codecs install the process-wide pointers when the input/output code
// starts; until then they are empty, and each codec copes in its own way (the TIFF reader
// refuses an LZW page, the TIFF writer stores the page uncompressed).
#pragma once

#include <cstdint>
#include <span>

class TStream;
struct TIELZWDecompState;  // per strip or tile, defined by the TIFF LZW codec
struct TIELZWCompState;    // per strip, defined by the TIFF LZW codec

// Decodes the next row of rowLength bytes of one LZW strip or tile. The first call (state
// null) creates the state for source; a call with state set and source.data() == nullptr
// frees it and returns nullptr. Returns the row (valid until the next call), or nullptr on
// damaged data. Reading never goes past the end of source.
using TTIFFLZWDecompressProc = const uint8_t* (*)(std::span<const uint8_t> source,
                                                  int32_t rowLength, TIELZWDecompState*& state,
                                                  int32_t fillOrder);
// Compresses one row of a strip into output. The first call (state null) creates the state
// and writes a Clear code; a call with data.data() == nullptr ends the strip (end code,
// padding, flush) and frees the state.
using TTIFFLZWCompressProc = void (*)(std::span<const uint8_t> data, TStream& output,
                                      TIELZWCompState*& state);
// Reads one GIF frame's image data (code size byte, data sub-blocks, terminator) from the
// stream into pixels: one palette index per byte, width x height, rows top to bottom. Returns
// the number of pixels decoded (fewer than width x height for damaged or cut data).
using TGIFLZWDecompressProc = int64_t (*)(TStream& stream, int32_t height, int32_t width,
                                          std::span<uint8_t> pixels, bool interlaced);
// Writes one GIF frame's image data from pixels (width x height palette indices).
using TGIFLZWCompressProc = void (*)(TStream& stream, int32_t height, int32_t width,
                                     int32_t bitsPerPixel, std::span<const uint8_t> pixels,
                                     bool interlaced);

// The process-wide coders; empty until the LZW codecs install themselves at start-up.
inline TTIFFLZWDecompressProc IEGlobalTIFFLZWDecompress = nullptr;
inline TTIFFLZWCompressProc IEGlobalTIFFLZWCompress = nullptr;
inline TGIFLZWDecompressProc IEGlobalGIFLZWDecompress = nullptr;
inline TGIFLZWCompressProc IEGlobalGIFLZWCompress = nullptr;
