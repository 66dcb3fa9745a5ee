// TIOParamsVals: the parameter record that travels with every image that is loaded or saved.
// A reader fills it with what it found in the file (size, bits, resolution, page count,
// compression, metadata); a writer takes every choice of the caller from it. One block of
// fields per format family, plus the metadata containers (EXIF with GPS, IPTC, JPEG markers,
// imaging annotations, DICOM tags, ICC profiles, XMP).
//
// Layout. The data members are declared through the three field lists below and only there,
// so that SetDefaults, ResetEXIF and Assign cannot miss a field and the tests can visit every
// field of the record:
//   IOPARAMS_PLAIN_FIELDS    SetDefaults gives the value; Assign copies the field as it is.
//   IOPARAMS_EXIF_FIELDS     ResetEXIF (and so SetDefaults) gives the value; Assign copies it.
//   IOPARAMS_SPECIAL_FIELDS  blank at construction; defaults, resets and copies are written
//                            out by hand (setters that keep fields in step, owned objects,
//                            fields that are not defaulted or not copied).
// A new field goes into the list whose rule it follows; the tests fail for a special field
// whose copy rule they do not know.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/iedicomtags.h"
#include "core/iemarkers.h"
#include "core/ieiptc.h"
#include "core/ietypes.h"
#include "io/iolzw.h"
#include "io/iotypes.h"
#include "io/tiff/ietagshandler.h"

class TIEBitmap;
class TIEICC;
class TIEImagingAnnot;

// The program-wide default resolution: readers store it when a file gives none, and records
// owned by a component start with it.
inline int32_t IEDefaultDpiX = 300;
inline int32_t IEDefaultDpiY = 300;

// Value types of the record's fields that the field lists name in one word.
using TIOStrings = std::vector<std::string>;      // an owned string list
// A tag of a TIFF page's own directory (or of its EXIF or GPS directory) that the record keeps
// as it was stored, for the page written again: its number, type, value count and value bytes
// (little-endian).
struct TIOStoredTag {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  std::vector<uint8_t> Bytes;
  friend bool operator==(const TIOStoredTag&, const TIOStoredTag&) = default;
};
using TIOStoredTags = std::vector<TIOStoredTag>;
using TIOTagNumbers = std::vector<int32_t>;       // EXIF tag numbers
using TIOColorMap = std::vector<TIERGBTriple>;    // palette as read from a file
using TIOICOSizes = std::array<TIOICOSize, 16>;
using TIOICOBitCounts = std::array<int32_t, 16>;
using TIOInt2 = std::array<int32_t, 2>;
using TIODouble2 = std::array<double, 2>;
using TIODouble3 = std::array<double, 3>;
using TIODouble6 = std::array<double, 6>;
using TIEImagingAnnotPtr = std::unique_ptr<TIEImagingAnnot>;
using TIEICCPtr = std::unique_ptr<TIEICC>;
using TIEBitmapPtr = std::unique_ptr<TIEBitmap>;

inline constexpr TIERGBTriple kIOBlack{0, 0, 0};
inline constexpr TIERGBTriple kIOWhite{255, 255, 255};
// An icon file gets one 64 x 64 image of 8 bits unless the caller asks for more.
inline constexpr TIOICOSizes kIODefaultICOSizes{{{64, 64}}};
inline constexpr TIOICOBitCounts kIODefaultICOBitCounts{{8}};
// -1 marks a white point the file did not give.
inline constexpr TIODouble2 kIOResetWhitePoint{{-1, -1}};

// Fields that SetDefaults sets to the value given and Assign copies: F(type, name, default).
#define IOPARAMS_PLAIN_FIELDS(F)                                   \
  /* generic */                                                    \
  F(std::string, FileName, {})                                     \
  F(TIOFileType, FileType, ioUnknown)                              \
  F(int32_t, BitsPerSample, 8)                                     \
  F(int32_t, SamplesPerPixel, 3)                                   \
  F(bool, IsNativePixelFormat, false)                              \
  F(int32_t, ImageCount, 0)                                        \
  F(bool, ApplyOrientation, false)                                 \
  F(int32_t, StoredWidth, 0)                                       \
  F(int32_t, StoredHeight, 0)                                      \
  /* the load turned or resampled the pixels: they are the */      \
  /* page's own, no longer the file's as it stores them */         \
  F(bool, LoadChangedPixels, false)                                \
  /* the file gave no usable resolution: DpiX and DpiY hold the */ \
  /* program's default (SetFileDpi) */                             \
  F(bool, DpiDefaulted, false)                                     \
  /* the format-options dialog may change DpiX and DpiY */         \
  F(bool, DialogDpi, false)                                        \
  F(TIOTIFFCompression, TIFF_Compression, ioTIFF_UNCOMPRESSED)     \
  /* TIFF */                                                       \
  F(int32_t, TIFF_SubIndex, -1)                                    \
  F(TIOTIFFPhotometInterpret, TIFF_PhotometInterpret, ioTIFF_RGB)  \
  F(int32_t, TIFF_PlanarConf, 1)                                   \
  F(int32_t, TIFF_XPos, 0)                                         \
  F(int32_t, TIFF_YPos, 0)                                         \
  F(int32_t, TIFF_TileIndex, -1)                                   \
  F(std::string, TIFF_DocumentName, {})                            \
  F(std::string, TIFF_ImageDescription, {})                        \
  F(std::string, TIFF_PageName, {})                                \
  F(int32_t, TIFF_PageNumber, -1)                                  \
  F(int32_t, TIFF_PageCount, -1)                                   \
  F(int32_t, TIFF_Orientation, 1)                                  \
  /* the page's file held an orientation of 1 to 8 (1 too) */     \
  F(bool, TIFF_OrientationHeld, false)                             \
  F(int32_t, TIFF_ImageCount, 0)                                   \
  /* the page's other descriptive tags (tiff_other_tags.h) */      \
  F(TIOStoredTags, TIFF_OtherTags, {})                             \
  F(bool, TIFF_ApplyOrientation, false)                            \
  F(int32_t, TIFF_JPEGQuality, 80)                                 \
  F(TIOJPEGColorSpace, TIFF_JPEGColorSpace, ioJPEG_YCBCR)          \
  F(int32_t, TIFF_FillOrder, 1)                                    \
  F(int32_t, TIFF_ZIPCompression, 1)                               \
  F(uint8_t, TIFF_ByteOrder, 1)                                    \
  /* GIF */                                                        \
  F(std::string, GIF_Version, "GIF89a")                            \
  F(int32_t, GIF_XPos, 0)                                          \
  F(int32_t, GIF_YPos, 0)                                          \
  F(int32_t, GIF_DelayTime, 0)                                     \
  F(bool, GIF_Transparent, false)                                  \
  F(TIERGBTriple, GIF_TransparentColor, kIOBlack)                  \
  F(bool, GIF_Interlaced, false)                                   \
  F(int32_t, GIF_ScreenWidth, 0)                                   \
  F(int32_t, GIF_ScreenHeight, 0)                                  \
  F(TIERGBTriple, GIF_Background, kIOBlack)                        \
  F(int32_t, GIF_AspectRatio, 0)                                   \
  F(int32_t, GIF_ImageCount, 0)                                    \
  F(TIOStrings, GIF_Comments, {})                                  \
  F(uint8_t, GIF_Disposal, 2)                                      \
  /* JPEG */                                                       \
  F(TIOJPEGColorSpace, JPEG_ColorSpace, ioJPEG_YCBCR)              \
  F(int32_t, JPEG_Quality, 80)                                     \
  F(uint8_t, JPEG_DCTMethod, 0)                                    \
  F(uint8_t, JPEG_ChromaSubsampling, 1)                            \
  F(bool, JPEG_OptimalHuffman, false)                              \
  F(int32_t, JPEG_Smooth, 0)                                       \
  F(bool, JPEG_Progressive, false)                                 \
  F(uint8_t, JPEG_Scale, 1)                                        \
  F(int32_t, JPEG_ScaleUsed, 1)                                    \
  F(bool, JPEG_ApplyOrientation, false)                            \
  F(bool, JPEG_LoadExifThumbnail, false)                           \
  F(int32_t, JPEG_WarningCount, 0) /* warnings of the last load */ \
  F(int32_t, JPEG_LastWarning, 0)  /* message code of the last */  \
  /* JPEG 2000, PCX, BMP */                                        \
  F(uint8_t, J2000_ColorSpace, 1)                                  \
  F(double, J2000_Rate, 1.0)                                       \
  F(uint8_t, J2000_Progression, 0)                                 \
  F(int32_t, PCX_Version, 5)                                       \
  F(uint8_t, PCX_Compression, 1)                                   \
  F(uint8_t, BMP_Version, 1)                                       \
  F(uint8_t, BMP_Compression, 0)                                   \
  F(bool, BMP_SaveAlpha, false)                                    \
  /* ICO, CUR */                                                   \
  F(TIERGBTriple, ICO_Background, kIOWhite)                        \
  F(TIOICOSizes, ICO_Sizes, kIODefaultICOSizes)                    \
  F(TIOICOBitCounts, ICO_BitCount, kIODefaultICOBitCounts)         \
  F(int32_t, CUR_XHotSpot, 0)                                      \
  F(int32_t, CUR_YHotSpot, 0)                                      \
  F(TIERGBTriple, CUR_Background, kIOWhite)                        \
  /* PNG, PSD, HD Photo */                                         \
  F(bool, PNG_Interlaced, false)                                   \
  F(TIERGBTriple, PNG_Background, kIOBlack)                        \
  F(uint8_t, PNG_Filter, 0)                                        \
  F(int32_t, PNG_Compression, 5)                                   \
  F(TIOStrings, PNG_TextKeys, {})                                  \
  F(TIOStrings, PNG_TextValues, {})                                \
  F(bool, PSD_LoadLayers, false)                                   \
  F(bool, PSD_ReplaceLayers, true)                                 \
  F(bool, PSD_Reserved, false)                                     \
  F(double, HDP_ImageQuality, 0.9)                                 \
  F(bool, HDP_Lossless, false)                                     \
  /* TGA, AVI */                                                   \
  F(int32_t, TGA_XPos, 0)                                          \
  F(int32_t, TGA_YPos, 0)                                          \
  F(bool, TGA_Compressed, true)                                    \
  F(std::string, TGA_ImageID, {})                                  \
  F(std::string, TGA_Author, {})                                   \
  F(std::string, TGA_ImageName, {})                                \
  F(TIERGBTriple, TGA_Background, kIOBlack)                        \
  F(double, TGA_AspectRatio, 1.0)                                  \
  F(double, TGA_Gamma, 2.2)                                        \
  F(bool, TGA_GrayLevel, false)                                    \
  F(int32_t, AVI_FrameCount, 0)                                    \
  F(int32_t, AVI_FrameDelayTime, 0) /* milliseconds */             \
  /* PBM, PGM, PPM */                                              \
  F(TIOStrings, PXM_Comments, {})                                  \
  /* PostScript, PDF */                                            \
  F(int32_t, PS_PaperWidth, 595) /* points */                      \
  F(int32_t, PS_PaperHeight, 842)                                  \
  F(uint8_t, PS_Compression, 1)                                    \
  F(std::string, PS_Title, "No Title")                             \
  F(int32_t, PDF_PaperWidth, 595)                                  \
  F(int32_t, PDF_PaperHeight, 842)                                 \
  F(uint8_t, PDF_Compression, 2)                                   \
  F(std::string, PDF_Title, {})                                    \
  F(std::string, PDF_Author, {})                                   \
  F(std::string, PDF_Subject, {})                                  \
  F(std::string, PDF_Keywords, {})                                 \
  F(std::string, PDF_Creator, {})                                  \
  F(std::string, PDF_Producer, {})                                 \
  /* camera raw */                                                 \
  F(bool, RAW_HalfSize, false)                                     \
  F(double, RAW_Gamma, 0.6)                                        \
  F(double, RAW_Bright, 1.0)                                       \
  F(double, RAW_RedScale, 1.0)                                     \
  F(double, RAW_BlueScale, 1.0)                                    \
  F(bool, RAW_QuickInterpolate, true)                              \
  F(bool, RAW_UseAutoWB, false)                                    \
  F(bool, RAW_UseCameraWB, false)                                  \
  F(bool, RAW_FourColorRGB, false)                                 \
  F(std::string, RAW_Camera, {})                                   \
  F(bool, RAW_LoadThumbnail, false)                                \
  F(bool, RAW_AutoAdjustColors, false)                             \
  F(std::string, RAW_ExtraParams, {})                              \
  /* headerless raw pixels */                                      \
  F(uint8_t, RawPixels_ChannelOrder, 0)                            \
  F(uint8_t, RawPixels_Planar, 0)                                  \
  F(int32_t, RawPixels_RowAlign, 8) /* bits */                     \
  F(int32_t, RawPixels_HeaderSize, 0)                              \
  F(uint8_t, RawPixels_DataFormat, 0)                              \
  /* XMP */                                                        \
  F(std::string, XMP_Info, {})

// EXIF and GPS fields that ResetEXIF sets to the value given and Assign copies:
// F(type, name, reset value). Texts are UTF-8. -1 in a field whose value cannot be negative
// (the camera settings of EXIF 2.2, every GPS number) means "not given": it is not written.
#define IOPARAMS_EXIF_FIELDS(F)                                           \
  F(TIOTagNumbers, EXIF_Tags, {})                                         \
  F(bool, EXIF_HasEXIFData, false)                                        \
  F(std::string, EXIF_ImageDescription, {})   /* 270 */                   \
  F(std::string, EXIF_Make, {})               /* 271 */                   \
  F(std::string, EXIF_Model, {})              /* 272 */                   \
  F(double, EXIF_XResolution, 0)              /* 282 */                   \
  F(double, EXIF_YResolution, 0)              /* 283 */                   \
  F(int32_t, EXIF_ResolutionUnit, 0)          /* 296 */                   \
  F(std::string, EXIF_Software, {})           /* 305 */                   \
  F(std::string, EXIF_Artist, {})             /* 315 */                   \
  F(std::string, EXIF_DateTime, {})           /* 306 */                   \
  F(TIODouble2, EXIF_WhitePoint, kIOResetWhitePoint) /* 318 */            \
  F(TIODouble6, EXIF_PrimaryChromaticities, {})  /* 319 */                \
  F(TIODouble3, EXIF_YCbCrCoefficients, {})   /* 529 */                   \
  F(int32_t, EXIF_YCbCrPositioning, 0)        /* 531 */                   \
  F(TIODouble6, EXIF_ReferenceBlackWhite, {}) /* 532 */                   \
  F(std::string, EXIF_Copyright, {})          /* 33432 */                 \
  F(double, EXIF_ExposureTime, 0)             /* 33434 */                 \
  F(double, EXIF_FNumber, 0)                  /* 33437 */                 \
  F(int32_t, EXIF_ExposureProgram, 0)         /* 34850 */                 \
  F(TIOInt2, EXIF_ISOSpeedRatings, {})        /* 34855 */                 \
  F(std::string, EXIF_ExifVersion, {})        /* 36864 */                 \
  F(std::string, EXIF_DateTimeOriginal, {})   /* 36867 */                 \
  F(std::string, EXIF_DateTimeDigitized, {})  /* 36868 */                 \
  F(double, EXIF_CompressedBitsPerPixel, 0)   /* 37122 */                 \
  F(double, EXIF_ShutterSpeedValue, 0)        /* 37377 */                 \
  F(double, EXIF_ApertureValue, 0)            /* 37378 */                 \
  F(double, EXIF_BrightnessValue, 0)          /* 37379 */                 \
  F(double, EXIF_ExposureBiasValue, 0)        /* 37380 */                 \
  F(double, EXIF_MaxApertureValue, 0)         /* 37381 */                 \
  F(double, EXIF_SubjectDistance, 0)          /* 37382 */                 \
  F(int32_t, EXIF_MeteringMode, 0)            /* 37383 */                 \
  F(int32_t, EXIF_LightSource, 0)             /* 37384 */                 \
  F(int32_t, EXIF_Flash, 0)                   /* 37385 */                 \
  F(double, EXIF_FocalLength, 0)              /* 37386 */                 \
  F(std::string, EXIF_SubsecTime, {})         /* 37520 */                 \
  F(std::string, EXIF_SubsecTimeOriginal, {}) /* 37521 */                 \
  F(std::string, EXIF_SubsecTimeDigitized, {}) /* 37522 */                \
  F(std::string, EXIF_FlashPixVersion, {})    /* 40960 */                 \
  F(int32_t, EXIF_ColorSpace, 0)              /* 40961 */                 \
  F(int32_t, EXIF_ExifImageWidth, 0)          /* 40962 */                 \
  F(int32_t, EXIF_ExifImageHeight, 0)         /* 40963 */                 \
  F(std::string, EXIF_RelatedSoundFile, {})   /* 40964 */                 \
  F(double, EXIF_FocalPlaneXResolution, 0)    /* 41486 */                 \
  F(double, EXIF_FocalPlaneYResolution, 0)    /* 41487 */                 \
  F(int32_t, EXIF_FocalPlaneResolutionUnit, 0) /* 41488 */                \
  F(double, EXIF_ExposureIndex, 0)            /* 41493 */                 \
  F(int32_t, EXIF_SensingMethod, 0)           /* 41495 */                 \
  F(int32_t, EXIF_FileSource, 0)              /* 41728 */                 \
  F(int32_t, EXIF_SceneType, 0)               /* 41729 */                 \
  F(std::string, EXIF_UserComment, {})        /* 37510 */                 \
  F(std::string, EXIF_UserCommentCode, {})    /* its 8-byte code */       \
  F(int32_t, EXIF_Rating, -1)                 /* 18246 */                 \
  F(std::string, EXIF_XPTitle, {})            /* 40091 */                 \
  F(std::string, EXIF_XPComment, {})          /* 40092 */                 \
  F(std::string, EXIF_XPAuthor, {})           /* 40093 */                 \
  F(std::string, EXIF_XPKeywords, {})         /* 40094 */                 \
  F(std::string, EXIF_XPSubject, {})          /* 40095 */                 \
  F(int32_t, EXIF_ExposureMode, -1)           /* 41986 */                 \
  F(int32_t, EXIF_WhiteBalance, -1)           /* 41987 */                 \
  F(double, EXIF_DigitalZoomRatio, -1)        /* 41988 */                 \
  F(int32_t, EXIF_FocalLengthIn35mmFilm, -1)  /* 41989 */                 \
  F(int32_t, EXIF_SceneCaptureType, -1)       /* 41990 */                 \
  F(int32_t, EXIF_GainControl, -1)            /* 41991 */                 \
  F(int32_t, EXIF_Contrast, -1)               /* 41992 */                 \
  F(int32_t, EXIF_Saturation, -1)             /* 41993 */                 \
  F(int32_t, EXIF_Sharpness, -1)              /* 41994 */                 \
  F(int32_t, EXIF_SubjectDistanceRange, -1)   /* 41996 */                 \
  F(std::string, EXIF_ImageUniqueID, {})      /* 42016 */                 \
  /* GPS directory */                                                     \
  F(std::string, EXIF_GPSVersionID, {})       /* 0 */                     \
  F(std::string, EXIF_GPSLatitudeRef, {})     /* 1 */                     \
  F(double, EXIF_GPSLatitudeDegrees, -1)      /* 2 */                     \
  F(double, EXIF_GPSLatitudeMinutes, -1)                                  \
  F(double, EXIF_GPSLatitudeSeconds, -1)                                  \
  F(std::string, EXIF_GPSLongitudeRef, {})    /* 3 */                     \
  F(double, EXIF_GPSLongitudeDegrees, -1)     /* 4 */                     \
  F(double, EXIF_GPSLongitudeMinutes, -1)                                 \
  F(double, EXIF_GPSLongitudeSeconds, -1)                                 \
  F(std::string, EXIF_GPSAltitudeRef, {})     /* 5, the number as text */ \
  F(double, EXIF_GPSAltitude, -1)             /* 6 */                     \
  F(double, EXIF_GPSTimeStampHour, -1)        /* 7 */                     \
  F(double, EXIF_GPSTimeStampMinute, -1)                                  \
  F(double, EXIF_GPSTimeStampSecond, -1)                                  \
  F(std::string, EXIF_GPSSatellites, {})      /* 8 */                     \
  F(std::string, EXIF_GPSStatus, {})          /* 9 */                     \
  F(std::string, EXIF_GPSMeasureMode, {})     /* 10 */                    \
  F(double, EXIF_GPSDOP, -1)                  /* 11 */                    \
  F(std::string, EXIF_GPSSpeedRef, {})        /* 12 */                    \
  F(double, EXIF_GPSSpeed, -1)                /* 13 */                    \
  F(std::string, EXIF_GPSTrackRef, {})        /* 14 */                    \
  F(double, EXIF_GPSTrack, -1)                /* 15 */                    \
  F(std::string, EXIF_GPSImgDirectionRef, {}) /* 16 */                    \
  F(double, EXIF_GPSImgDirection, -1)         /* 17 */                    \
  F(std::string, EXIF_GPSMapDatum, {})        /* 18 */                    \
  F(std::string, EXIF_GPSDestLatitudeRef, {}) /* 19 */                    \
  F(double, EXIF_GPSDestLatitudeDegrees, -1)  /* 20 */                    \
  F(double, EXIF_GPSDestLatitudeMinutes, -1)                              \
  F(double, EXIF_GPSDestLatitudeSeconds, -1)                              \
  F(std::string, EXIF_GPSDestLongitudeRef, {}) /* 21 */                   \
  F(double, EXIF_GPSDestLongitudeDegrees, -1) /* 22 */                    \
  F(double, EXIF_GPSDestLongitudeMinutes, -1)                             \
  F(double, EXIF_GPSDestLongitudeSeconds, -1)                             \
  F(std::string, EXIF_GPSDestBearingRef, {})  /* 23 */                    \
  F(double, EXIF_GPSDestBearing, -1)          /* 24 */                    \
  F(std::string, EXIF_GPSDestDistanceRef, {}) /* 25 */                    \
  F(double, EXIF_GPSDestDistance, -1)         /* 26 */                    \
  F(std::string, EXIF_GPSDateStamp, {})       /* 29 */                    \
  /* the entries of the EXIF and the GPS directory that no field above  */ \
  /* holds (tags of no field, values that cannot be read as their       */ \
  /* field's type), kept as stored (tiff_exif_tags.h)                   */ \
  F(TIOStoredTags, EXIF_OtherTags, {})                                    \
  F(TIOStoredTags, EXIF_GPSOtherTags, {})

// Fields with rules of their own: F(type, name). They start blank (zero, empty, absent).
#define IOPARAMS_SPECIAL_FIELDS(F)                                           \
  /* default: the owner's bitmap size; copied */                             \
  F(int32_t, Width)                                                          \
  F(int32_t, Height)                                                         \
  /* default: IEDefaultDpiX/Y when owned; copied through SetDpiX/SetDpiY */  \
  F(int32_t, DpiX)                                                           \
  F(int32_t, DpiY)                                                           \
  /* freed by SetDefaults; deep-copied */                                    \
  F(int32_t, ColorMapCount)                                                  \
  F(TIOColorMap, ColorMap)                                                   \
  /* the six page indices: set together by SetPageIndex */                   \
  F(int32_t, ImageIndex)                                                     \
  F(int32_t, TIFF_ImageIndex)                                                \
  F(int32_t, GIF_ImageIndex)                                                 \
  F(int32_t, DCX_ImageIndex)                                                 \
  F(int32_t, ICO_ImageIndex)                                                 \
  F(int32_t, CUR_ImageIndex)                                                 \
  /* set with JPEG_LoadExifThumbnail */                                      \
  F(bool, LoadExifThumbnail)                                                 \
  /* TIFF tag that held the annotations: 0, 32932 or 32933; not defaulted */ \
  F(int32_t, ImagingAnnotTag)                                                \
  /* default: the process-wide coders */                                     \
  F(TTIFFLZWDecompressProc, TIFF_LZWDecompress)                              \
  F(TTIFFLZWCompressProc, TIFF_LZWCompress)                                  \
  F(TGIFLZWDecompressProc, GIF_LZWDecompress)                                \
  F(TGIFLZWCompressProc, GIF_LZWCompress)                                    \
  /* owned containers: emptied and deep-copied */                            \
  F(TIEMarkerList, JPEG_MarkerList)                                          \
  F(TIEDICOMTags, DICOM_Tags)                                                \
  F(TIEIPTCInfoList, IPTC_Info)                                              \
  F(TIETagsHandler, EXIF_MakerNote)                                          \
  /* default: the current date, in days since 30 December 1899 */            \
  F(double, TGA_Date)                                                        \
  /* objects created on first use through their getters */                   \
  F(TIEImagingAnnotPtr, ImagingAnnot)                                        \
  F(TIEICCPtr, InputICC)                                                     \
  F(TIEICCPtr, OutputICC)                                                    \
  F(TIEICCPtr, DefaultICC)                                                   \
  F(TIEBitmapPtr, EXIF_Bitmap)      /* EXIF thumbnail */                     \
  /* reset by ResetEXIF; follows TIFF_Orientation on copy */                 \
  F(int32_t, EXIF_Orientation)                                               \
  /* a media file opened frame by frame; neither defaulted nor copied */     \
  F(int32_t, MediaFile_FrameCount)                                           \
  F(int32_t, MediaFile_FrameDelayTime)

// The EXIF values whose setters also list the tag in EXIF_Tags: F(type, name, tag).
#define IOPARAMS_EXIF_TAGGED_VALUES(F)        \
  F(double, ExposureTime, 33434)              \
  F(double, FNumber, 33437)                   \
  F(int32_t, ExposureProgram, 34850)          \
  F(double, CompressedBitsPerPixel, 37122)    \
  F(double, ShutterSpeedValue, 37377)         \
  F(double, ApertureValue, 37378)             \
  F(double, BrightnessValue, 37379)           \
  F(double, ExposureBiasValue, 37380)         \
  F(double, MaxApertureValue, 37381)          \
  F(double, SubjectDistance, 37382)           \
  F(int32_t, MeteringMode, 37383)             \
  F(int32_t, LightSource, 37384)              \
  F(int32_t, Flash, 37385)                    \
  F(double, FocalLength, 37386)               \
  F(int32_t, ColorSpace, 40961)               \
  F(int32_t, ExifImageWidth, 40962)           \
  F(int32_t, ExifImageHeight, 40963)          \
  F(double, FocalPlaneXResolution, 41486)     \
  F(double, FocalPlaneYResolution, 41487)     \
  F(int32_t, FocalPlaneResolutionUnit, 41488) \
  F(double, ExposureIndex, 41493)             \
  F(int32_t, SensingMethod, 41495)            \
  F(int32_t, FileSource, 41728)               \
  F(int32_t, SceneType, 41729)

// What a record needs from the input/output component that owns it. The component implements
// it; a record without owner never calls it.
class TIOParamsOwner {
 public:
  // The size of the component's platform bitmap; false when it has none.
  virtual bool GetTBitmapSize(int32_t& width, int32_t& height) = 0;
  // Sets one resolution of the attached page view (under its update lock, without repaint);
  // does nothing without a view.
  virtual void SetViewDpiX(int32_t dpi) = 0;
  virtual void SetViewDpiY(int32_t dpi) = 0;

 protected:
  ~TIOParamsOwner() = default;
};

// A resolution a page can be measured by: a finite number of dots per inch that rounds to 1 or
// more and stays within the int32 range.
bool IEUsableDpi(double dpi);

// The current local date as a day count from 30 December 1899, the form TGA_Date holds.
double IECurrentDate();

class TIOParamsVals {
 public:
  // A record with every default; owner may be nullptr.
  explicit TIOParamsVals(TIOParamsOwner* owner = nullptr);
  ~TIOParamsVals();
  TIOParamsVals(const TIOParamsVals&) = delete;
  TIOParamsVals& operator=(const TIOParamsVals&) = delete;

  TIOParamsOwner* Owner() const { return owner_; }

  // --- Defaults, resets, copies ---
  // Every field to its default. Without an owner Width, Height, DpiX and DpiY keep their
  // values; ImagingAnnotTag and the media-file fields are never touched.
  void SetDefaults();
  // The EXIF and GPS fields to their reset values; frees the EXIF thumbnail, empties the maker
  // note and removes the EXIF APP1 markers from JPEG_MarkerList.
  void ResetEXIF();
  // Empties every metadata container before a load, and clears LoadChangedPixels.
  void ResetMetadata();
  void FreeColorMap();
  // Copies every field of source, owned objects as deep copies. Rules: DpiX and DpiY go
  // through SetDpiX/SetDpiY (an attached view follows) while the EXIF resolutions keep the
  // source's values; the six page indices all take the source's CUR_ImageIndex;
  // EXIF_Orientation follows the source's TIFF_Orientation; LoadExifThumbnail follows the
  // source's JPEG_LoadExifThumbnail; the media-file fields are not copied.
  void Assign(const TIOParamsVals& source);
  // Copies only the fields that decide how an image is encoded.
  void AssignCompressionInfo(const TIOParamsVals& source);

  // --- Setters that keep several fields in step ---
  void SetDpiX(int32_t value);
  void SetDpiY(int32_t value);
  // The resolution a file gives its page, in dots per inch as the file has it: both taken
  // (rounded, halves to even; the EXIF resolutions keep them exactly) when both are usable
  // (IEUsableDpi), else the program's default for both, with DpiDefaulted set, so that no step
  // makes pixels square or measures the page from a value the file did not give.
  void SetFileDpi(double dpiX, double dpiY);
  // The load turned or resampled the pixels it read: they are the page's own, no longer the
  // file's as it stores them (LoadChangedPixels), and the tags that tied the stored grid to
  // places go (TIFFDropGridTags). axesSwapped: the columns became rows (a quarter turn), and
  // the resolutions change places with them.
  void LoadLeftStoredGrid(bool axesSwapped);
  // A resolution below 2 dots per inch (none given, or none usable) is not taken as the page's:
  // both become the program's default, with DpiDefaulted set.
  void DefaultUnusableDpi();
  // DpiX takes the value truncated (clamped to the int32 range, NaN as 0); the EXIF
  // resolution keeps it exactly.
  void SetEXIFXResolution(double value);
  void SetEXIFYResolution(double value);
  // The six page-index fields.
  void SetPageIndex(int32_t value);
  // ImageCount, TIFF_ImageCount, AVI_FrameCount, GIF_ImageCount, MediaFile_FrameCount.
  void SetPageCount(int32_t value);
  void SetApplyOrientation(bool value);
  void SetLoadExifThumbnail(bool value);
  void SetRAWLoadThumbnail(bool value);
  void SetTIFFOrientation(int32_t value);
  void SetEXIFOrientation(int32_t value);

  // --- EXIF values that are also listed in EXIF_Tags (SetEXIFExposureTime, ...) ---
#define IOPARAMS_DECLARE_TAGGED_SETTER(type, name, tag) void SetEXIF##name(type value);
  IOPARAMS_EXIF_TAGGED_VALUES(IOPARAMS_DECLARE_TAGGED_SETTER)
#undef IOPARAMS_DECLARE_TAGGED_SETTER
  // Lists the tag in EXIF_Tags unless it is there; returns its index in the list.
  int32_t AddEXIFTag(int32_t tag);

  // --- Indexed EXIF values: a getter outside the array gives 0, a setter outside it does
  //     nothing. They do not touch EXIF_Tags. ---
  int32_t GetEXIFISOSpeedRating(int32_t index) const;
  void SetEXIFISOSpeedRating(int32_t index, int32_t value);
  double GetEXIFWhitePoint(int32_t index) const;
  void SetEXIFWhitePoint(int32_t index, double value);
  double GetEXIFPrimaryChromaticities(int32_t index) const;
  void SetEXIFPrimaryChromaticities(int32_t index, double value);
  double GetEXIFYCbCrCoefficients(int32_t index) const;
  void SetEXIFYCbCrCoefficients(int32_t index, double value);
  double GetEXIFReferenceBlackWhite(int32_t index) const;
  void SetEXIFReferenceBlackWhite(int32_t index, double value);

  // --- Objects created on first use ---
  TIEImagingAnnot& GetImagingAnnot();  // owned by this record
  TIEICC& GetInputICC();               // empty at first
  TIEICC& GetDefaultICC();             // empty at first
  TIEICC& GetOutputICC();              // holds the sRGB profile

  // --- The fields ---
#define IOPARAMS_DECLARE_FIELD(type, name, value) type name = value;
#define IOPARAMS_DECLARE_SPECIAL_FIELD(type, name) type name{};
  IOPARAMS_PLAIN_FIELDS(IOPARAMS_DECLARE_FIELD)
  IOPARAMS_EXIF_FIELDS(IOPARAMS_DECLARE_FIELD)
  IOPARAMS_SPECIAL_FIELDS(IOPARAMS_DECLARE_SPECIAL_FIELD)
#undef IOPARAMS_DECLARE_SPECIAL_FIELD
#undef IOPARAMS_DECLARE_FIELD

 private:
  TIOParamsOwner* owner_;
};

// What the record tells about the variant of its file type, as it follows the format's
// registered name in the display text of the type: " (LZW-compressed)" for an LZW TIFF page,
// " Interlaced" for an interlaced GIF or PNG, " (Canon EOS 10D)" for a camera-raw file ...;
// empty when the type has no variant text.
std::string IEFileTypeVariantText(const TIOParamsVals& params);
// The display text of the record's file type: the format's registered name followed by the
// variant text ("TIFF (LZW-compressed)"); only the variant when the type is not registered.
std::string IEFileTypeDescription(const TIOParamsVals& params);
