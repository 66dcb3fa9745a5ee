// The JPEG data of a stored TIFF page as one JPEG interchange stream, so that a document writer
// whose format holds JPEG data as it is (PDF) can take a page nobody changed without decoding
// and coding it again, which would lose quality on every save.
//
// A page qualifies when it is JPEG-compressed (TIFF compression 7), in strips, chunky, of 8-bit
// grey (BlackIsZero), YCbCr or RGB samples, upright, and its strips hold sequential or (one
// strip only) progressive Huffman JPEG data whose frame is the page's size. The page's shared
// tables (JPEGTables) go in front of the data, and RGB components get an Adobe segment saying
// they are not YCbCr. The strips of a page of several are joined into one scan by restart
// markers, as they were coded independently: every strip but the last must then hold whole
// rows of blocks, the same tables and the same frame apart from its height, no restart markers
// of its own, and no component sampled more coarsely in height than another (readers would
// smooth it across the joins). Anything else, data a reader would show otherwise than the
// page's own decoding, is left to the writer's own coding.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

class TStream;

struct TIFFStoredJpeg {
  std::vector<uint8_t> Data;  // from SOI to EOI
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Components = 0;      // 1 (grey) or 3 (colour)
  bool RGBComponents = false;  // three components that are red, green, blue (no YCbCr transform)
};

// The JPEG stream of the first page of the TIFF data that starts at the stream's position 0;
// none when the page does not qualify or its data cannot be read.
std::optional<TIFFStoredJpeg> TIFFPageAsJpeg(TStream& stream);
