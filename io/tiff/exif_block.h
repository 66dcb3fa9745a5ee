// The EXIF block: the small TIFF stream in which JPEG files (APP1 marker "Exif") and camera-raw
// files carry EXIF metadata. The block is made from a parameter record with the TIFF writer and
// read back into one with the TIFF reader: IFD0 holds the record's TIFF-level EXIF fields and
// the links to the EXIF and GPS sub-IFDs, IFD1 the EXIF thumbnail as an old-style JPEG page.
//
// These routines belong to the imaging core's metadata, but they need the TIFF writer and
// reader, so they live beside them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

class TIOParamsVals;
class TStream;

// The 6-byte header in front of a block in a JPEG APP1 marker: "Exif" and two zero bytes.
inline constexpr uint8_t kIEEXIFHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
// Most bytes an APP1 marker can carry (65535 minus its 2-byte length field).
inline constexpr int64_t kIEMaxEXIFMarkerBytes = 65533;
// The thumbnail of a block read back is refused beyond this size in either direction.
inline constexpr int32_t kIEMaxEXIFThumbnailSide = 400;

// The block of the record (its EXIF and GPS fields and EXIF_Bitmap as thumbnail), with the
// 6-byte header in front when withHeader is set. A block with header is made to fit in one
// APP1 marker: when the thumbnail makes it too large it is left out, and a block too large
// even without it is not made (empty result). Empty also when the TIFF writer fails.
std::vector<uint8_t> IEBuildEXIFBlock(TIOParamsVals& params, bool withHeader);

// True when data begins with "Exif" and a zero byte (at least the 6 header bytes present).
bool IEIsEXIFBlock(std::span<const uint8_t> data);

// Fills the record's EXIF fields and EXIF_Bitmap from a block with header and sets
// EXIF_HasEXIFData. False, with the record unchanged, when data is not a block or holds no
// TIFF data with an IFD. Damage further in leaves the fields read so far, and an empty
// thumbnail when the thumbnail cannot be decoded; a thumbnail is turned upright by the
// record's orientation.
bool IELoadEXIFFromBlock(std::span<const uint8_t> data, TIOParamsVals& params);

// The position of the first TIFF header in the first 131072 bytes from the stream's position,
// counted from there (-1 when there is none): II or MM, version 42 (or 20306, 21330 of
// camera-raw variants) and a first IFD offset inside the stream. The position is restored.
int64_t IEFindTIFFHeader(TStream& stream);

// Camera-raw EXIF: fills the record's EXIF fields from the TIFF data at the stream's position
// and takes as thumbnail the smaller of its first two pages when that one is not all black
// (pages over kIEMaxEXIFThumbnailSide are not decoded). False when the data holds no IFD. The
// position is restored, also when the stream throws.
bool IELoadEXIFFromTIFFStream(TStream& stream, TIOParamsVals& params);

// Like IELoadEXIFFromTIFFStream, but reads only the tags: EXIF_Bitmap is created when missing
// and left empty.
bool IELoadEXIFParamsFromTIFFStream(TStream& stream, TIOParamsVals& params);

// Copies the EXIF and GPS fields of source into target: the EXIF description from the
// source's TIFF_ImageDescription, the orientation and resolutions through their setters (so
// TIFF_Orientation, DpiX and DpiY follow), the maker note as a copy. EXIF_HasEXIFData and
// EXIF_Bitmap are not copied.
void IECopyEXIFParams(const TIOParamsVals& source, TIOParamsVals& target);
