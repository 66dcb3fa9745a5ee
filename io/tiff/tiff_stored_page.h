// What the readers of a stored TIFF page's coded data (tiff_stored_jpeg.h, tiff_stored_ccitt.h)
// read first: the page's IFD, and the strips that hold its rows.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "io/tiff/tiff_ifd.h"

class TStream;

struct TIFFStoredStrips {
  std::vector<uint32_t> Offsets;
  std::vector<uint32_t> Counts;
  int64_t RowsPerStrip = 0;  // at most the height
};

// The first IFD of the TIFF data that starts at the stream's position 0; none when there is
// no such IFD.
std::optional<TIFFIFDContext> TIFFStoredPageIFD(TStream& stream);

// The strips of a page of `height` rows: one strip for every RowsPerStrip rows, with as many
// byte counts as offsets, and no more bytes than the stream holds. None otherwise, and for a
// page in tiles.
std::optional<TIFFStoredStrips> TIFFStoredPageStrips(const TIFFIFDContext& ifd, int64_t height);
