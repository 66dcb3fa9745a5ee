// Numbers of the TIFF tags of a page's main IFD that the TIFF code reads or writes (TIFF 6.0,
// TIFF/EP, EXIF, Adobe and imaging-annotation extensions), and of the links to its EXIF, GPS
// and Interoperability IFDs. The tags inside the EXIF and GPS IFDs are listed with their
// fields in the tables of tiff_exif_tags.cpp; MakerNote, which the page-chain code treats
// apart, is here.
#pragma once

#include <cstdint>

namespace tifftag {
// Gives the on-disk numbers by which TIFF code looks up IFD entries and adds new ones, in
// ascending order, followed by the values compared with or stored in the Compression entry;
// changing a number changes which files can be read and what is written.
inline constexpr uint16_t NewSubfileType = 254;
inline constexpr uint16_t ImageWidth = 256;
inline constexpr uint16_t ImageLength = 257;
// Holds one value per sample, so the writer stores 8, 8, 8 for 24-bit RGB; taking a JPEG page over
// unchanged requires every value to be 8.
inline constexpr uint16_t BitsPerSample = 258;
inline constexpr uint16_t Compression = 259;
// The JPEG reader's default of -1 becomes 65535 as a uint16_t, which matches no accepted
// interpretation, so a page without this tag is declined.
inline constexpr uint16_t Photometric = 262;
inline constexpr uint16_t FillOrder = 266;
inline constexpr uint16_t DocumentName = 269;
inline constexpr uint16_t ImageDescription = 270;
inline constexpr uint16_t Make = 271;
inline constexpr uint16_t Model = 272;
inline constexpr uint16_t StripOffsets = 273;
inline constexpr uint16_t Orientation = 274;
inline constexpr uint16_t SamplesPerPixel = 277;
inline constexpr uint16_t RowsPerStrip = 278;
inline constexpr uint16_t StripByteCounts = 279;
inline constexpr uint16_t XResolution = 282;
inline constexpr uint16_t YResolution = 283;
inline constexpr uint16_t PlanarConfig = 284;
inline constexpr uint16_t PageName = 285;
inline constexpr uint16_t XPosition = 286;
inline constexpr uint16_t YPosition = 287;
// Written for Group 3 pages alone: 1 when rows may be coded against the row before, otherwise 0.
inline constexpr uint16_t T4Options = 292;
inline constexpr uint16_t T6Options = 293;
inline constexpr uint16_t ResolutionUnit = 296;
inline constexpr uint16_t PageNumber = 297;
inline constexpr uint16_t Software = 305;
inline constexpr uint16_t DateTime = 306;
inline constexpr uint16_t Artist = 315;
inline constexpr uint16_t Predictor = 317;
inline constexpr uint16_t WhitePoint = 318;
inline constexpr uint16_t PrimaryChromaticities = 319;
// The writer stores all reds, then all greens, then all blues, each 8-bit level times 257 so that
// 255 becomes 65535. With 16 colours, green of entry 3 is value 19 of 48.
inline constexpr uint16_t ColorMap = 320;
// Its mere presence makes TIFFStoredPageStrips decline the page, whatever strip tags stand beside
// it.
inline constexpr uint16_t TileWidth = 322;
inline constexpr uint16_t TileLength = 323;
inline constexpr uint16_t TileOffsets = 324;
inline constexpr uint16_t TileByteCounts = 325;
inline constexpr uint16_t CleanFaxData = 327;
inline constexpr uint16_t SubIFDs = 330;
inline constexpr uint16_t ExtraSamples = 338;
inline constexpr uint16_t SampleFormat = 339;
// Holds a small JPEG stream of its own; its SOI and EOI are dropped before the segments go in
// behind each strip's SOI.
inline constexpr uint16_t JPEGTables = 347;
inline constexpr uint16_t JPEGProc = 512;
inline constexpr uint16_t JPEGInterchangeFormat = 513;
inline constexpr uint16_t JPEGInterchangeFormatLength = 514;
inline constexpr uint16_t JPEGQTables = 519;
inline constexpr uint16_t JPEGDCTables = 520;
inline constexpr uint16_t JPEGACTables = 521;
inline constexpr uint16_t YCbCrCoefficients = 529;
inline constexpr uint16_t YCbCrSubsampling = 530;
inline constexpr uint16_t YCbCrPositioning = 531;
inline constexpr uint16_t ReferenceBlackWhite = 532;
inline constexpr uint16_t XMP = 700;
inline constexpr uint16_t Rating = 18246;
inline constexpr uint16_t ImagingAnnot = 32932;
inline constexpr uint16_t ImagingAnnotProtected = 32933;
inline constexpr uint16_t Copyright = 33432;
// The writer counts this in 4-byte LONGs, padding with zeros: 10 bytes become 12, stored with
// count 3.
inline constexpr uint16_t IPTC = 33723;
inline constexpr uint16_t ExifIFD = 34665;
inline constexpr uint16_t ICCProfile = 34675;
inline constexpr uint16_t GPSIFD = 34853;
inline constexpr uint16_t MakerNote = 37500;
inline constexpr uint16_t XPTitle = 40091;
inline constexpr uint16_t XPComment = 40092;
inline constexpr uint16_t XPAuthor = 40093;
inline constexpr uint16_t XPKeywords = 40094;
inline constexpr uint16_t XPSubject = 40095;
inline constexpr uint16_t InteropIFD = 40965;
}  // namespace tifftag

// Values of the Compression tag.
inline constexpr uint16_t kTIFFCompressNone = 1;
inline constexpr uint16_t kTIFFCompressCCITTRLE = 2;
inline constexpr uint16_t kTIFFCompressCCITTFax3 = 3;
inline constexpr uint16_t kTIFFCompressCCITTFax4 = 4;
inline constexpr uint16_t kTIFFCompressLZW = 5;
// JPEG pages with this value are not taken over unchanged; that path accepts 7 only.
inline constexpr uint16_t kTIFFCompressOJPEG = 6;
inline constexpr uint16_t kTIFFCompressJPEG = 7;
inline constexpr uint16_t kTIFFCompressPackBits = 32773;
// The writer stores this value for both its ZIP and its Deflate choice.
inline constexpr uint16_t kTIFFCompressDeflate = 32946;
