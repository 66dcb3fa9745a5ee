// The tags of a TIFF page's own directory that its parameter record keeps as they are stored
// (TIFF_OtherTags), so that the page written again, with its stored image data or with new
// pixels, still carries them: every tag that describes the page and that the record holds in no
// field of its own (the host computer, map coordinates, an editor's resources, the texts of
// tags this program does not know ...). Not the tags of the image data, which the page writer
// takes from the pixels it writes, nor a tag that may point into the file the page was read
// from (links to other directories, 32-bit integers of a meaning not known here).
#pragma once

#include <cstdint>

#include "io/ioparams.h"

class TIFFIFDContext;

// A tag that says how a page's samples are laid out, coded and coloured, or where they lie.
bool TIFFIsImageDataTag(uint16_t tag);
// A stored tag of that number and type goes into TIFF_OtherTags.
bool TIFFIsOtherPageTag(uint16_t tag, uint16_t type);
// The page directory's tags that go into TIFF_OtherTags, with their values in little-endian
// order (the writer's); a tag whose value does not lie wholly in the stream is left out.
TIOStoredTags TIFFReadOtherTags(const TIFFIFDContext& ifd);
// The tags of map coordinates that tie the page's pixel grid to places (the pixel scale, the
// tie points, the transformation): they go from the record when its pixels leave that grid (a
// turn, a resize, a crop, a division, pixels made square), while the map's own keys stay. A
// page written from its stored data takes them from its stored directory, as its grid is the
// stored one.
bool TIFFIsGridTag(uint16_t tag);
void TIFFDropGridTags(TIOStoredTags& tags);
