// The fax code of a stored black-and-white TIFF page as one CCITT stream, so that a document
// writer whose format holds fax code as it is (PDF's CCITTFaxDecode) can take a page nobody
// changed without decoding and coding it again.
//
// A page qualifies when it is coded as modified Huffman, Group 3 or Group 4 (TIFF compression
// 2, 3 or 4), in strips, 1 bit per sample, WhiteIsZero or BlackIsZero, and upright. One strip
// goes on as it is (bit-reversed for FillOrder 2). The strips of a page of several are joined
// into one stream: every strip but the last is decoded to find where its last row ends, and
// where the coding refers to the row before (Group 4, Group 3 two-dimensional), the first row
// of each later strip is coded again against the last row of the strip before it; all other
// rows keep their codes. A strip that does not decode cleanly leaves the page to the writer's
// own coding.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

class TStream;

struct TIFFStoredCcitt {
  std::vector<uint8_t> Data;  // first bit of each byte first
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t K = -1;                 // as CCITTFaxDecode's K: -1 Group 4, 0 one-dimensional, 1 mixed
  bool BlackIs1 = false;          // the code's white runs are black pixels (BlackIsZero pages)
  bool EncodedByteAlign = false;  // every row starts on a byte (modified Huffman)
};

// The fax code of the first page of the TIFF data that starts at the stream's position 0;
// none when the page does not qualify or its data cannot be read.
std::optional<TIFFStoredCcitt> TIFFPageAsCcitt(TStream& stream);
