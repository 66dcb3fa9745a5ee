// The EXIF part of a page the TIFF writer stores: the EXIF and GPS sub-IFDs and the EXIF
// fields that belong in the page's own IFD.
#pragma once

#include <cstdint>

class TIFFEntryWriter;
class TIOParamsVals;
class TStream;

// Writes the EXIF sub-IFD (when the record has EXIF data) and the GPS sub-IFD (when it holds a
// GPS field) at the stream's position, then adds to the page's entries the links to them and
// the fields of the main IFD that describe the page whatever its pixels (orientation, make,
// model, software, date, authors, copyright ...): each only when the record holds it; with EXIF
// data also its colour space (white point, primaries). encodingTags adds the colour space and
// the fields that describe how colour samples are coded (YCbCrCoefficients, YCbCrPositioning,
// ReferenceBlackWhite) as the record holds them.
// ImageDescription and the resolutions are the page writer's, which decides between the EXIF
// and the page values. error is set on a short write.
void TIFFWriteEXIFTags(TIFFEntryWriter& page, TStream& stream, bool& error,
                       const TIOParamsVals& params, bool encodingTags);
// Whether TIFFWriteEXIFTags may write tag into the page's own IFD: the links to the EXIF and
// GPS sub-IFDs and the fields it adds there.
bool TIFFIsEXIFPageTag(uint16_t tag);
