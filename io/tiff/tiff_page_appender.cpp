// One-pass multi-page TIFF writing (see tiff_page_appender.h).
#include "io/tiff/tiff_page_appender.h"

#include <algorithm>
#include <iterator>

#include "core/ieprogress.h"
#include "io/ioparams.h"
#include "io/tiff/tiff_byte_order.h"
#include "io/tiff/tiff_handler.h"
#include "io/tiff/tiff_ifd.h"
#include "io/tiff/tiff_other_tags.h"
#include "io/tiff/tiff_tag_numbers.h"
#include "io/tiff/tiff_write.h"
#include "platform/tstream.h"

bool AppendStoredTIFFPage(TIFFChainView& chain, TStream& stored, bool first, uint32_t& last) {
  stored.Seek(0, soBeginning);
  TIETIFFHandler page(stored);
  return page.CountPages() == 1 && page.SetByteOrder(true) && AppendTIFFHandlerPage(chain, page, first, last);
}

bool AppendRetaggedStoredPage(TIFFChainView& chain, TStream& stored, TIOParamsVals& params, bool first,
                              uint32_t& last) {
  stored.Seek(0, soBeginning);
  TIETIFFHandler page(stored);
  if (page.CountPages() != 1 || !page.SetByteOrder(true)) return false;
  TMemoryStream written;
  if (!TIFFWritePageTags(written, params)) return false;
  written.Seek(0, soBeginning);
  TIETIFFHandler record(written);
  const TIETIFFTagList* recordTags = record.Page(0);
  TIETIFFTagList* tags = page.Page(0);
  if (recordTags == nullptr || tags == nullptr) return false;
  // The stored image data, and the map coordinates of its grid, under the record's tags: those
  // of its fields and the others it kept of the page (TIFF_OtherTags).
  const auto asStored = [](uint16_t tag) { return TIFFIsImageDataTag(tag) || TIFFIsGridTag(tag); };
  std::erase_if(*tags, [&](const TIETIFFEntry& entry) { return !asStored(entry.Tag); });
  for (int32_t k = 0; k < static_cast<int32_t>(recordTags->size()); ++k) {
    if (asStored((*recordTags)[static_cast<size_t>(k)].Tag)) continue;
    if (!page.CopyTagToList(*tags, *recordTags, k, record)) return false;
  }
  TIETIFFHandler::SortTagList(*tags);
  return AppendTIFFHandlerPage(chain, page, first, last);
}

bool AppendTIFFHandlerPage(TIFFChainView& chain, TIETIFFHandler& page, bool first, uint32_t& last) {
  if (page.CountPages() < 1 || !page.LittleEndian()) return false;
  if (first) {
    chain.Seek(0, soBeginning);
    if (!page.SaveToStream(chain, 0)) return false;
    const std::optional<TIFFHeader> header = TIFFReadHeader(chain, 0);
    if (!header) return false;
    last = header->FirstIFD;
    return true;
  }
  TIFFChainPage previous;
  uint32_t next = 0;
  if (!TIFFReadChainPage(chain, last, previous, next)) return false;
  // The page goes at the end, on an even offset, and the last page's link is pointed at it.
  int64_t end = chain.Size();
  chain.Seek(end, soBeginning);
  if (end % 2 != 0) {
    const uint8_t pad = 0;
    chain.WriteBuffer(&pad, 1);
    ++end;
  }
  const std::optional<uint32_t> ifd = page.WritePage(chain, 0, end);
  if (!ifd) return false;
  uint8_t link[4];
  TIFFPut32(link, *ifd, true);
  chain.Seek(previous.Link, soBeginning);
  chain.WriteBuffer(link, 4);
  last = *ifd;
  return true;
}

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

bool TIFFPageAppender::AppendStored(TIETIFFHandler& page) {
  Chain.ShowWholeChain();
  if (!AppendTIFFHandlerPage(Chain, page, Count == 0, LastIFD)) return false;
  ++Count;
  return true;
}
