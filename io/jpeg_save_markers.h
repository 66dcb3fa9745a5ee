// The metadata markers of a JPEG save: before the writer runs, the parameter record's marker
// list is brought up to date with the record's resolution, IPTC list, EXIF fields and XMP
// packet, so that the file carries what the user sees and edited rather than what a loaded
// file brought along. The rebuilt list stays in the record after the save.
#pragma once

#include <cstdint>

class TIEMarkerList;
class TIOParamsVals;

// Writes the resolutions into the resolution resource (Photoshop resource 0x03ED) of the first
// APP13 marker: each as 16.16 fixed point, in pixels per inch, shown in inches. Nothing when
// there is no APP13 marker, no such resource, or one shorter than its 16 bytes.
void IEUpdateJpegResolutionMarker(TIEMarkerList& markers, int32_t dpiX, int32_t dpiY);

// Brings the IPTC, EXIF and XMP markers of params.JPEG_MarkerList up to date (after the
// resolution resource), in this order:
// 1. when IPTC_Info was edited, or holds items while the marker list is empty, its datasets
//    go into the IPTC resource of the first APP13 marker (a marker is added when there is
//    none); the marker's other resources are kept; an empty list removes the IPTC resource,
//    and the marker when nothing else is left in it;
// 2. with EXIF_HasEXIFData set, the first EXIF APP1 marker is replaced by a block built from
//    the record's EXIF fields (appended as a new APP1 marker);
// 3. the first XMP APP1 marker is removed and, when XMP_Info is not empty, a new one made
//    from it is appended.
void IEPrepareJpegSaveMarkers(TIOParamsVals& params);
