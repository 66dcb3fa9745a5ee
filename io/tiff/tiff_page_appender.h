// Writing a multi-page TIFF in one pass: each page is appended after the last one written and
// linked to it, without walking the page chain from the start again (which would cost n^2
// directory reads for a document of n pages). The first page creates the file; the stream
// must be readable as well as writable, since the writer reads the chain it links into.
#pragma once

#include <cstdint>

#include "io/tiff/tiff_chain_view.h"

class TIEBitmap;
class TIETIFFHandler;
class TIOParamsVals;
struct TIEProgressInfo;

// Writes the page of the one-page TIFF read from stored (from its start, either byte order) into
// the little-endian chain as it is stored: as the chain's first page when first, else after
// the page whose IFD is last, whose link is pointed at it; last becomes its IFD. Nothing is
// linked, and the result is false, when stored does not hold one page or its data cannot be
// put into a little-endian file (its pixel data depends on the byte order it was stored in).
bool AppendStoredTIFFPage(TIFFChainView& chain, TStream& stored, bool first, uint32_t& last);
// The same with the stored page's image data (its strips or tiles and every tag that says how
// to decode them: size, bits, compression, photometric, palette, JPEG tables, ICC profile ...:
// TIFFIsImageDataTag) under a directory of every other tag the page writer writes from params
// (names, resolution, IPTC, XMP, EXIF, imaging annotations, and the other tags the record kept
// of the page: TIFFWritePageTags): the page as its record now describes it, with pixels that
// are not coded again.
bool AppendRetaggedStoredPage(TIFFChainView& chain, TStream& stored, TIOParamsVals& params, bool first,
                              uint32_t& last);
// The same for the first page of a little-endian handler (the stored page, tags edited).
bool AppendTIFFHandlerPage(TIFFChainView& chain, TIETIFFHandler& page, bool first, uint32_t& last);

class TIFFPageAppender {
 public:
  // The TIFF data begins at the stream's position (nothing written there yet).
  explicit TIFFPageAppender(TStream& stream);

  // Writes image with params as the next page (WriteTiffPage, io/tiff/tiff_write.h). False,
  // with the pages before it as they were, when it could not be written or the progress
  // record's abort flag was set.
  bool Append(TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress);
  // Writes the first page of a little-endian handler as the next page, as it is held
  // (AppendTIFFHandlerPage): no pixel is decoded or coded again. False when it cannot be.
  bool AppendStored(TIETIFFHandler& page);
  int32_t Pages() const { return Count; }

 private:
  TIFFChainView Chain;
  uint32_t LastIFD = 0;
  int32_t Count = 0;
};
