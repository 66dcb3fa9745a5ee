// Small value types shared by the readers, the writers and the parameter record: the
// enumerations stored in a parameter record and the format identifiers (the resampling filters
// are the imaging core's).
// Kept apart from the record so that code that needs only a value type includes little.
#pragma once

#include <cstdint>

#include "core/ietypes.h"

// Compression of a TIFF page as the record stores it; the TIFF reader and writer map these
// to and from the Compression tag numbers.
enum TIOTIFFCompression : uint8_t {
  ioTIFF_UNCOMPRESSED = 0,
  ioTIFF_CCITT1D = 1,
  ioTIFF_G3FAX1D = 2,
  ioTIFF_G3FAX2D = 3,
  ioTIFF_G4FAX = 4,
  ioTIFF_LZW = 5,
  ioTIFF_OLDJPEG = 6,
  ioTIFF_JPEG = 7,
  ioTIFF_PACKBITS = 8,
  ioTIFF_ZIP = 9,
  ioTIFF_DEFLATE = 10,
  ioTIFF_UNKNOWN = 11,
};

// Photometric interpretation of a TIFF page (tag 262 values 0..6; CIELab is stored as 8).
enum TIOTIFFPhotometInterpret : uint8_t {
  ioTIFF_WHITEISZERO = 0,
  ioTIFF_BLACKISZERO = 1,
  ioTIFF_RGB = 2,
  ioTIFF_RGBPALETTE = 3,
  ioTIFF_TRANSPMASK = 4,
  ioTIFF_CMYK = 5,
  ioTIFF_YCBCR = 6,
  ioTIFF_CIELAB = 7,
};

// Colour space of JPEG data, in a JPEG file or in a JPEG-compressed TIFF page.
enum TIOJPEGColorSpace : uint8_t {
  ioJPEG_RGB = 0,
  ioJPEG_GRAYSCALE = 1,
  ioJPEG_YCBCR = 2,
  ioJPEG_CMYK = 3,
  ioJPEG_YCBCRK = 4,
};

// Format identifiers (the FileType of a parameter record). They stay plain integers because
// plug-in formats may register identifiers of their own; 0 means not recognised.
using TIOFileType = int32_t;
inline constexpr TIOFileType ioUnknown = 0;
inline constexpr TIOFileType ioTIFF = 1;
inline constexpr TIOFileType ioGIF = 2;
inline constexpr TIOFileType ioJPEG = 3;
inline constexpr TIOFileType ioPCX = 4;
inline constexpr TIOFileType ioBMP = 5;
inline constexpr TIOFileType ioICO = 6;
inline constexpr TIOFileType ioCUR = 7;
inline constexpr TIOFileType ioPNG = 8;
inline constexpr TIOFileType ioWMF = 9;
inline constexpr TIOFileType ioEMF = 10;
inline constexpr TIOFileType ioTGA = 11;
inline constexpr TIOFileType ioPXM = 12;
inline constexpr TIOFileType ioJP2 = 13;
inline constexpr TIOFileType ioJ2K = 14;
inline constexpr TIOFileType ioAVI = 15;  // AVI and every other video file
inline constexpr TIOFileType ioWBMP = 16;
inline constexpr TIOFileType ioPS = 17;  // PostScript and EPS
inline constexpr TIOFileType ioPDF = 18;
inline constexpr TIOFileType ioDCX = 19;
inline constexpr TIOFileType ioRAW = 20;        // camera raw
inline constexpr TIOFileType ioRAWPIXELS = 21;  // headerless raw pixel data
inline constexpr TIOFileType ioPSD = 24;
inline constexpr TIOFileType ioIEV = 25;  // annotation file
inline constexpr TIOFileType ioLYR = 26;  // layers file
inline constexpr TIOFileType ioALL = 27;  // layers-and-annotations file
inline constexpr TIOFileType ioDICOM = 28;
inline constexpr TIOFileType ioHDP = 29;

// One image size of an icon file to write.
struct TIOICOSize {
  int32_t Width = 0;
  int32_t Height = 0;
  friend bool operator==(const TIOICOSize&, const TIOICOSize&) = default;
};
// The largest width and height of an icon image.
inline constexpr int32_t kIcoMaxSide = 256;
