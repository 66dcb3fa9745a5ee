// Decoding the strips and tiles of one TIFF page into its image: each block is read from the
// stream (never more than the stream holds, and never far more than its rows can need),
// decompressed row by row, converted into the image's pixel format, with alpha into the page's
// mask, and counted for progress. Damage sets the abort flag of the progress record; what
// could be decoded up to there stays in the image, the rest stays as allocated (zero).
#pragma once

#include <cstdint>

#include "core/iebitmap.h"

class TIFFIFDContext;
struct TIEProgressInfo;
struct TTIFFVars;

// Decodes every strip of the page (contiguous samples or separate planes) into the image, which
// has the page's size and the pixel format chosen for it. With clearUnwritten the image need
// not be cleared: the rows the strips do not give (also those after a stop) are filled with 0.
// Without, the image is cleared already (new storage that reads as zero) and those rows are
// left as they are: a stopped read of a large page on the temporary disk writes no zeros.
void TIFFDecodeStrips(const TIFFIFDContext& context, const TTIFFVars& vars, TIEBitmap& image,
                      TIEProgressInfo& progress, bool clearUnwritten = true);

// Decodes the tiles of the page, from the tile arrays or, when the page has none, from the
// strip arrays read as tile arrays. With tileIndex -1 every tile goes to its place in the
// image; otherwise only that tile is decoded, into an image of the tile's size.
void TIFFDecodeTiles(const TIFFIFDContext& context, const TTIFFVars& vars, TIEBitmap& image,
                     TIEProgressInfo& progress, int32_t tileIndex);
