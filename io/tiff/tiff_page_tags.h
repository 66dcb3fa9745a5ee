// The tags of a TIFF page's main IFD that the page reader reads: first into the decoding
// context (size, layout, compression, strips, palette, ...), then, with the metadata (texts,
// resolution, IPTC, XMP, ICC profile, imaging annotations), into the page's parameter record.
#pragma once

#include <cstdint>

#include "io/iotypes.h"

class TIFFIFDContext;
class TIOParamsVals;
struct TTIFFVars;

// Compression tag value as the parameter record stores it.
TIOTIFFCompression TIFFCompressionToRecord(uint32_t compression, uint32_t t4Options);

// Fills the decoding context from the page's tags. tileIndex >= 0 makes the tile size the page
// size. False when the BitsPerSample values differ (the page cannot be read).
bool TIFFReadPageVars(const TIFFIFDContext& context, int32_t tileIndex, TTIFFVars& vars);

// Fills the parameter record from the decoding context and the page's other tags. Texts are
// UTF-8 when their bytes are, else Windows-1252 (as older writers stored them).
void TIFFReadPageTags(const TIFFIFDContext& context, const TTIFFVars& vars, int32_t pageCount,
                      TIOParamsVals& params);
