// JPEG images: the reader and writer of the program's images (over the libjpeg sessions of
// io/jpeg_codec.h) and the scans of JPEG data in a stream that the format detector and the TIFF
// reader use. A JPEG file's APPn and COM markers travel in the parameter record's
// JPEG_MarkerList; the reader also takes the IPTC (APP13), EXIF and XMP (APP1) and ICC profile
// (APP2) payloads out of them.
//
// For the TIFF reader and writer:
// - JPEG-compressed strips and tiles (Compression 7): ReadJpeg(strip data, JPEGTables stream or
//   nullptr, temporary image, page parameters, progress, options) decodes the strip's rows into
//   an ie24RGB (or, with NativePixelFormat, ie8g / ieCMYK) image of the strip's size. Options:
//   ReadICC off, ReadMetadata off; ApplyProfile off when the page is decoded in several pieces
//   (the profile is applied once per ReadJpeg and then marked applied); InvertCMYK on for
//   Photometric 5 (TIFF stores CMYK ink amounts, JPEG files the Adobe inverted form; the
//   option covers the conversion to ie24RGB only: an ieCMYK image receives the samples as
//   stored, so a TIFF reader inverts those rows itself);
//   ComponentsAreRGB on for Photometric 2, so that three components are taken as stored R, G, B
//   whatever markers or component ids the data carries. With ComponentsAreRGB the rows come out
//   blue, green, red like every ie24RGB image: no red/blue exchange is needed afterwards.
// - Old-style JPEG (Compression 6): MeasureJpegData gives the length of the JPEG data at the
//   interchange-format offset; ReadJpeg decodes the bytes (MaxRows = RowsPerStrip for one strip
//   of a page whose JPEG header declares the whole page).
// - Writing a JPEG page or strip: WriteJpeg with a scratch TIOParamsVals whose JPEG_Quality,
//   JPEG_ColorSpace (ioJPEG_YCBCR, ioJPEG_GRAYSCALE, ioJPEG_RGB, ...) and
//   JPEG_ChromaSubsampling (1 = 4:2:0, the YCbCrSubSampling tag 2,2; 0 = 4:2:2, tag 2,1;
//   2 = 4:4:4, tag 1,1) are the page's; an empty JPEG_MarkerList keeps the data free of APPn
//   markers other than the library's JFIF/Adobe header.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>

class TIEBitmap;
class TIOParamsVals;
class TStream;
struct TIEProgressInfo;

// A libjpeg error while writing, with the library's message (placeholders shown as "?").
class EIEJpegException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the caller wants of ReadJpeg. The defaults are those of an ordinary image load, except
// NativePixelFormat, which callers take from the parameters' IsNativePixelFormat.
struct TIEJpegReadOptions {
  // Grey data becomes ie8g and CMYK data ieCMYK (samples as stored); otherwise always ie24RGB.
  bool NativePixelFormat = false;
  // Rows to decode at most; -1 all. A value above the image's height means all.
  int32_t MaxRows = -1;
  // Collect the "ICC_PROFILE" APP2 chunks into the parameters' input profile first.
  bool ReadICC = true;
  // Convert the rows through the input profile when colour management (IEColorRowICC) is on
  // and the parameters hold a valid input profile; the profile is then marked applied and the
  // APP2 markers are dropped from JPEG_MarkerList.
  bool ApplyProfile = true;
  // CMYK data decoded into ie24RGB: every sample becomes 255 minus itself before conversion.
  bool InvertCMYK = false;
  // Fill the IPTC list, the EXIF fields and the XMP text from the markers.
  bool ReadMetadata = true;
  // No colour conversion of three-component data: YCbCr data stays Y, Cb, Cr; data that the
  // library identifies as RGB comes out blue, green, red as usual. JPEG_ColorSpace tells which.
  bool KeepYCbCr = false;
  // Three-component data is R, G, B as stored, whatever the markers say (TIFF Photometric 2).
  bool ComponentsAreRGB = false;
  // Fill the parameters (size at full scale, colour space, resolution, markers, metadata)
  // without decoding rows; the image is left alone.
  bool ParamsOnly = false;
};

// Decodes the JPEG image found at (or up to 149 bytes after) the source's position into dest
// and returns the number of rows decoded. tables, when given, is a
// tables-only stream read before the image. Fills Width, Height (the output size;
// at input also the wanted size of JPEG_Scale 0), StoredWidth, StoredHeight, BitsPerSample,
// SamplesPerPixel, DpiX, DpiY, JPEG_ColorSpace, JPEG_Progressive, JPEG_ScaleUsed,
// JPEG_MarkerList (the APPn and COM markers in file order, without the first APP0),
// JPEG_WarningCount and JPEG_LastWarning (a libjpeg JWRN_ code), the page count and, as asked,
// the metadata. With JPEG_LoadExifThumbnail set, dest receives the EXIF thumbnail instead
// when the file has one (result 0). Never throws: damaged, truncated or unsupported data,
// data too large for IEJpegMemoryLimit, a library error and a progress handler that sets the
// abort flag all end with the progress record's abort flag set and the rows decoded so far
// kept (the rest of the image zero-filled).
int32_t ReadJpeg(TStream& source, TStream* tables, TIEBitmap& dest, TIOParamsVals& params,
                 TIEProgressInfo& progress, const TIEJpegReadOptions& options);

// Encodes the whole image at the stream's position with the parameters' JPEG settings
// (JPEG_ColorSpace, JPEG_Quality, JPEG_DCTMethod, JPEG_ChromaSubsampling,
// JPEG_OptimalHuffman, JPEG_Smooth, JPEG_Progressive, DpiX, DpiY) followed by the APPn and COM
// markers of JPEG_MarkerList, which it sorts first (APP14 markers are never written: the
// library writes its own). An image that is not ie24RGB is converted on a copy. An empty image,
// an abort flag set on entry, by the progress handler or by a short write end with the abort
// flag set. A library error sets the abort flag and throws EIEJpegException with the
// library's message (not for JERR_TOO_LITTLE_DATA, which only sets the flag).
void WriteJpeg(TStream& stream, TIEBitmap& image, TIOParamsVals& params,
               TIEProgressInfo& progress);

// Looks for the bytes FF D8 FF. Without search: 0 when they are at the stream's position, -1
// otherwise. With search: the absolute position of the first of the 150 positions from the
// current one where they start, or -1. The position is restored.
int64_t FindJpegStart(TStream& stream, bool search);

// The length in bytes of the JPEG data from the stream's position through its first EOI
// marker (or to the end of the stream). The position is restored.
int64_t MeasureJpegData(TStream& stream);

// Joins the "ICC_PROFILE" APP2 chunks of the JPEG data at the stream's position (in their
// sequence order, whatever the file order) into the parameters' input profile; nothing when
// there are none. The position is restored.
void ReadJpegICC(TStream& stream, TIOParamsVals& params);

// Reads an "Exif" APP1 block (with its six-byte header) into the parameters' EXIF fields and
// EXIF thumbnail; false when the data is not one. The EXIF reader installs it when it starts;
// while none is installed ReadJpeg keeps the EXIF marker in JPEG_MarkerList and fills no EXIF
// field.
using TIEJpegExifLoader = bool (*)(std::span<const uint8_t> block, TIOParamsVals& params);
inline TIEJpegExifLoader IEJpegExifLoader = nullptr;
