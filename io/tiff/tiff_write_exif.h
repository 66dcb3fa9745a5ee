// The EXIF part of a page the TIFF writer stores: the EXIF and GPS sub-IFDs and the EXIF
// fields that belong in the page's own IFD.
#pragma once

#include <cstdint>

class TIFFEntryWriter;
class TIOParamsVals;
class TStream;

// What the page's own IFD goes with, which decides the fields of its colours: an EXIF block
// (the record's colour space and the fields that say how its colour samples are coded:
// YCbCrCoefficients, YCbCrPositioning, ReferenceBlackWhite), pixels the page writer codes (the
// colour space, which stays the colours' whatever they are coded with; how they are coded is
// the coder's), or stored image data, which carries the page's own colour space (the record's
// only with EXIF data).
enum class TIFFEXIFPage : uint8_t { ExifBlock, CodedPixels, StoredImageData };

// Writes the EXIF sub-IFD (when the record has EXIF data) and the GPS sub-IFD (when it holds a
// GPS field or a GPS entry kept as stored) at the stream's position, then adds to the page's
// entries the links to them and the fields of the main IFD that describe the page whatever its
// pixels (orientation, make, model, software, date, authors, copyright ...), each only when the
// record holds it, and the fields of its colours as kind says.
// ImageDescription and the resolutions are the page writer's, which decides between the EXIF
// and the page values. error is set on a short write.
void TIFFWriteEXIFTags(TIFFEntryWriter& page, TStream& stream, bool& error,
                       const TIOParamsVals& params, TIFFEXIFPage kind);
// Whether TIFFWriteEXIFTags may write tag into the page's own IFD: the links to the EXIF and
// GPS sub-IFDs and the fields it adds there.
bool TIFFIsEXIFPageTag(uint16_t tag);
