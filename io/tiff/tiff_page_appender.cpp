// One-pass multi-page TIFF writing (see tiff_page_appender.h).
#include "io/tiff/tiff_page_appender.h"

#include <algorithm>
#include <iterator>

#include "core/ieprogress.h"
#include "io/ioparams.h"
#include "io/tiff/tiff_byte_order.h"
#include "io/tiff/tiff_handler.h"
#include "io/tiff/tiff_ifd.h"
#include "io/tiff/tiff_tag_numbers.h"
#include "io/tiff/tiff_write.h"
#include "platform/tstream.h"

bool AppendStoredTIFFPage(TIFFChainView& chain, TStream& stored, bool first, uint32_t& last) {
  stored.Seek(0, soBeginning);
  TIETIFFHandler page(stored);
  return page.CountPages() == 1 && page.SetByteOrder(true) && AppendTIFFHandlerPage(chain, page, first, last);
}

namespace {

// The tags that belong to a page's image data rather than to its record: how the stored
// samples are laid out, coded and coloured, and where they lie. A directory written anew over
// stored data keeps these as they are stored.
constexpr uint16_t kImageDataTags[] = {
    254, 255,                      // NewSubfileType, SubfileType
    256, 257, 258, 259,            // ImageWidth, ImageLength, BitsPerSample, Compression
    262, 263, 264, 265, 266,       // Photometric, Threshholding, CellWidth, CellLength, FillOrder
    273, 277, 278, 279,            // StripOffsets, SamplesPerPixel, RowsPerStrip, StripByteCounts
    280, 281, 284, 290, 291,       // Min/MaxSampleValue, PlanarConfig, GrayResponseUnit/Curve
    292, 293, 301,                 // T4Options, T6Options, TransferFunction
    317, 318, 319, 320, 321,       // Predictor, WhitePoint, PrimaryChromaticities, ColorMap, HalftoneHints
    322, 323, 324, 325,            // TileWidth, TileLength, TileOffsets, TileByteCounts
    327, 332, 334, 338, 339,       // CleanFaxData, InkSet, NumberOfInks, ExtraSamples, SampleFormat
    347, 512, 513, 514, 515,       // JPEGTables, JPEGProc, JPEGInterchangeFormat(Length), RestartInterval
    519, 520, 521,                 // JPEGQTables, JPEGDCTables, JPEGACTables
    529, 530, 531, 532,            // YCbCrCoefficients, YCbCrSubsampling, YCbCrPositioning, ReferenceBlackWhite
    34675,                         // ICCProfile: the colours of the stored samples
};

bool IsImageDataTag(uint16_t tag) {
  return std::find(std::begin(kImageDataTags), std::end(kImageDataTags), tag) != std::end(kImageDataTags);
}

// A stored tag that stays as it stands under a directory written anew: the image data, and
// every tag the record does not write (a program's name, the date, the author, map
// coordinates, an editor's resources ...). Not a tag that may point into the stored file,
// whose layout the new page does not keep: links to other directories (SubIFDs, EXIF, GPS and
// the like, written from the record where it holds them) and tags of 32-bit integers the
// record does not know, whose values cannot be told from offsets.
bool KeptAsStored(const TIETIFFEntry& entry, const TIOParamsVals& params) {
  if (IsImageDataTag(entry.Tag)) return true;
  if (TIFFIsRecordTag(entry.Tag, params.EXIF_HasEXIFData)) return false;
  return entry.Kind != TIETIFFValueKind::SubIFD && entry.Kind != TIETIFFValueKind::Blocks &&
         entry.Type != tftLong && entry.Type != tftSLong && entry.Type != tftIFD;
}

}  // namespace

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
  std::erase_if(*tags,
                [&params](const TIETIFFEntry& entry) { return !KeptAsStored(entry, params); });
  for (int32_t k = 0; k < static_cast<int32_t>(recordTags->size()); ++k) {
    if (IsImageDataTag((*recordTags)[static_cast<size_t>(k)].Tag)) continue;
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
