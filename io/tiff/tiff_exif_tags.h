// The EXIF and GPS sub-IFDs of a TIFF page (or of an EXIF block, which is TIFF data) into the
// parameter record's EXIF fields.
#pragma once

class TIFFIFDContext;
class TIOParamsVals;

// Reads the EXIF IFD; without one (nullptr) every field it fills takes its default.
void TIFFReadExifTags(const TIFFIFDContext* exif, TIOParamsVals& params);
// Reads the GPS IFD; without one (nullptr) every GPS field takes its default.
void TIFFReadGpsTags(const TIFFIFDContext* gps, TIOParamsVals& params);
