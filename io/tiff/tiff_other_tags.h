// The tags of a TIFF page's own directory that its parameter record keeps as they are stored
// (TIFF_OtherTags), so that the page written again, with its stored image data or with new
// pixels, still carries them: every tag that describes the page and that the record holds in no
// field of its own (the host computer, map coordinates, an editor's resources, the texts of
// tags this program does not know ...). Not the tags of the image data, which the page writer
// takes from the pixels it writes, nor a tag that may point into the file the page was read
// from (links to other directories, 32-bit integers of a meaning not known here).
#pragma once

#include <cstdint>
#include <functional>

#include "io/ioparams.h"

class TIFFIFDContext;

// A tag that says how a page's samples are laid out, coded and coloured, or where they lie.
bool TIFFIsImageDataTag(uint16_t tag);
// Values of this type can be written again in another file: not links to other directories,
// nor integers that cannot be told from offsets into the file they were read from.
bool TIFFIsStorableType(uint16_t type);
// A stored tag of that number and type goes into TIFF_OtherTags.
bool TIFFIsOtherPageTag(uint16_t tag, uint16_t type);
// The entries of a directory kept as stored: those of a storable type whose tag kept(tag)
// takes, with their values in little-endian order (the writer's); the first entry of a tag
// only, as every reader takes it. An entry of no values, or whose value does not lie wholly in
// the stream, is left out. The EXIF and GPS directories keep theirs with the same rule
// (tiff_exif_tags.h).
TIOStoredTags TIFFReadStoredTags(const TIFFIFDContext& ifd,
                                 const std::function<bool(uint16_t)>& kept);
// The page directory's tags that go into TIFF_OtherTags.
TIOStoredTags TIFFReadOtherTags(const TIFFIFDContext& ifd);
// The tags of map coordinates that tie the page's pixel grid to places (the pixel scale, the
// tie points, the transformation): they go from the record when its pixels leave that grid (a
// turn, a resize, a crop, a division, pixels made square), while the map's own keys stay. A
// page written from its stored data takes them from its stored directory, as its grid is the
// stored one.
bool TIFFIsGridTag(uint16_t tag);
void TIFFDropGridTags(TIOStoredTags& tags);
// The grid tags among tags; and tags given grid tags in place of those they hold.
TIOStoredTags TIFFGridTags(const TIOStoredTags& tags);
void TIFFPutGridTags(TIOStoredTags& tags, const TIOStoredTags& grid);
