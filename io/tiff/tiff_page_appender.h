// Writing a multi-page TIFF in one pass: each page is appended after the last one written and
// linked to it, without walking the page chain from the start again (which would cost n^2
// directory reads for a document of n pages). The first page creates the file; the stream
// must be readable as well as writable, since the writer reads the chain it links into.
#pragma once

#include <cstdint>

#include "io/tiff/tiff_chain_view.h"

class TIEBitmap;
class TIOParamsVals;
struct TIEProgressInfo;

class TIFFPageAppender {
 public:
  // The TIFF data begins at the stream's position (nothing written there yet).
  explicit TIFFPageAppender(TStream& stream);

  // Writes image with params as the next page (WriteTiffPage, io/tiff/tiff_write.h). False,
  // with the pages before it as they were, when it could not be written or the progress
  // record's abort flag was set.
  bool Append(TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress);
  int32_t Pages() const { return Count; }

 private:
  TIFFChainView Chain;
  uint32_t LastIFD = 0;
  int32_t Count = 0;
};
