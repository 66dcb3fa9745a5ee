// The EXIF part of a page the TIFF writer stores: the EXIF and GPS sub-IFDs and the EXIF
// fields that belong in the page's own IFD.
#pragma once

#include <cstdint>

class TIFFEntryWriter;
class TIOParamsVals;
class TStream;

// Writes the EXIF sub-IFD and, when the record has a GPS version, the GPS sub-IFD at the
// stream's position, then adds to the page's entries the links to them and the EXIF fields
// of the main IFD (orientation, software, authors, dates, colour data, copyright ...).
// ImageDescription and the resolutions are the page writer's, which decides between the EXIF
// and the page values. error is set on a short write.
void TIFFWriteEXIFTags(TIFFEntryWriter& page, TStream& stream, bool& error, const TIOParamsVals& params);
// Whether TIFFWriteEXIFTags may write tag into the page's own IFD: the links to the EXIF and
// GPS sub-IFDs and the EXIF fields it adds there.
bool TIFFIsEXIFPageTag(uint16_t tag);
