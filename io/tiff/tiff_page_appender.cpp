// One-pass multi-page TIFF writing (see tiff_page_appender.h).
#include "io/tiff/tiff_page_appender.h"

#include "core/ieprogress.h"
#include "io/tiff/tiff_ifd.h"
#include "io/tiff/tiff_write.h"

TIFFPageAppender::TIFFPageAppender(TStream& stream) : Chain(stream, stream.Position()) {}

bool TIFFPageAppender::Append(TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress) {
  // The writer sees a chain that ends at the last page written, so it links the new page there.
  if (Count > 0) Chain.ShowFirstIFD(LastIFD, true);
  Chain.Seek(0, soBeginning);
  const bool written = WriteTiffPage(Chain, Count > 0, &image, params, progress) > 0;
  Chain.ShowWholeChain();
  if (!written || progress.IsAborting()) return false;
  if (Count == 0) {
    const std::optional<TIFFHeader> header = TIFFReadHeader(Chain, 0);
    if (!header) return false;
    LastIFD = header->FirstIFD;
  } else {
    TIFFChainPage page;
    if (!TIFFReadChainPage(Chain, LastIFD, page, LastIFD)) return false;
  }
  ++Count;
  return true;
}
