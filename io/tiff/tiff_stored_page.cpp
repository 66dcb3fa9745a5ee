// The IFD and strips of a stored TIFF page (see tiff_stored_page.h).
#include "io/tiff/tiff_stored_page.h"

#include <algorithm>

#include "io/tiff/tiff_tag_numbers.h"
#include "platform/tstream.h"

// Finds the first page of a version 42 TIFF at position 0 and checks its strip table, so a caller
// loads the IFD first, then passes it on with the page's height before reading coded data.
std::optional<TIFFIFDContext> TIFFStoredPageIFD(TStream& stream) {
  const std::optional<TIFFHeader> header = TIFFReadHeader(stream, 0);
  if (!header || header->Version != kTIFFVersion) return std::nullopt;
  TIFFIFDContext ifd(stream, header->LittleEndian, 0);
  if (!TIFFLoadIFD(0, header->FirstIFD, ifd).Found) return std::nullopt;
  return ifd;
}

std::optional<TIFFStoredStrips> TIFFStoredPageStrips(const TIFFIFDContext& ifd, int64_t height) {
  if (height <= 0 || ifd.TIFFFindTag(tifftag::TileWidth) >= 0) return std::nullopt;
  TIFFStoredStrips strips;
  strips.Offsets = ifd.TIFFTagValues(tifftag::StripOffsets);
  strips.Counts = ifd.TIFFTagValues(tifftag::StripByteCounts);
  // A missing tag means one strip for the whole page; the cap also keeps a huge stored value out
  // of the rounding sum below.
  strips.RowsPerStrip = std::min<int64_t>(ifd.TIFFTagValue(tifftag::RowsPerStrip, height), height);
  const int64_t rows = strips.RowsPerStrip;
  // Rounding up counts a short last strip: 100 rows at 30 per strip need 4.
  if (strips.Offsets.empty() || strips.Offsets.size() != strips.Counts.size() || rows <= 0 ||
      static_cast<int64_t>(strips.Offsets.size()) != (height + rows - 1) / rows)
    return std::nullopt;
  int64_t total = 0;
  for (const uint32_t count : strips.Counts) total += count;
  if (total > ifd.Stream().Size()) return std::nullopt;
  return strips;
}
