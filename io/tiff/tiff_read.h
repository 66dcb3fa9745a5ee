// Reading one page of a TIFF file, and counting the pages: the entry points that the image
// input/output components call for TIFF data.
#pragma once

#include <cstdint>
#include <memory>

class TIEBitmap;
class TIEMask;
class TIOParamsVals;
class TStream;
struct TIEProgressInfo;

// Largest page, in bytes of decoded image, that the reader allocates; a larger page is refused.
// Process-wide, written once at start-up (tests and fuzzing lower it).
inline int64_t IETIFFMaxImageBytes = int64_t(4) << 30;

// What the caller wants of ReadTiffPage besides the page the record names. The defaults are
// those of an ordinary page load.
struct TIETiffReadOptions {
  // Fill the record only; the image and the mask are not touched.
  bool ParamsOnly = false;
  // Offsets count from the stream's position at entry; otherwise from position 0.
  bool BaseAtPosition = true;
  // The page is an EXIF thumbnail: it may lack width and height tags (old-style JPEG), and one
  // wider or taller than 400 pixels is refused.
  bool ExifThumbnail = false;
};

// Reads the page params->TIFF_ImageIndex of the TIFF data at the stream's position.
//   image      the page is decoded into it; nullptr when only pages are counted.
//   pageCount  out: the number of pages in the file's main IFD chain (0 first).
//   params     inputs TIFF_ImageIndex, TIFF_SubIndex, TIFF_TileIndex, IsNativePixelFormat,
//              TIFF_ApplyOrientation, TIFF_LZWDecompress; outputs every field the page's tags
//              give. nullptr when only pages are counted.
//   progress   progress notification, rows done and the abort flag through which every
//              failure is reported (damaged data, unsupported layouts, pages too large).
//   alphaMask  where alpha goes: a mask passed in is sized to the page and made opaque; an
//              empty one is created when the page has alpha. nullptr: alpha samples are
//              dropped.
// A file without pages, or a page index past the end of a sound chain, ends quietly with the
// page count set.
void ReadTiffPage(TIEBitmap* image, TStream& stream, int32_t& pageCount, TIOParamsVals* params,
                  TIEProgressInfo& progress, std::unique_ptr<TIEMask>* alphaMask = nullptr,
                  const TIETiffReadOptions& options = {});

// The number of pages of the TIFF data at the stream's position (offsets from there); 0 for
// data that is not TIFF.
int32_t CountTiffPages(TStream& stream);
