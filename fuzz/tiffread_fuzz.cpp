// Reads every page of arbitrary bytes through the TIFF page reader from a memory stream: a
// parameters-only read, a decode with alpha wanted (in the native pixel format or 24-bit, as
// the last input byte says), and a read as an EXIF thumbnail. Any outcome but a crash, a hang
// or an unbounded allocation is fine; the abort flag is the reader's way to refuse.
//
// This target runs with the reader's and the image container's real limits (the other TIFF
// targets lower them to stay quick), so that libFuzzer's limit on the process's memory
// (-rss_limit_mb, 2048 MB unless told otherwise) tells when an input can make the program take
// more than its pages are allowed to.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/iebitmap.h"
#include "core/iemask.h"
#include "core/ieprogress.h"
#include "io/iolzw.h"
#include "io/ioparams.h"
#include "io/tiff/tiff_lzw.h"
#include "io/tiff/tiff_read.h"
#include "platform/tstream.h"

namespace {

// Pages read per input: enough to reach the IFD chain's later pages, few enough to stay fast.
constexpr int32_t kMaxPagesRead = 4;

volatile int64_t sink;

int32_t ReadOne(const uint8_t* data, size_t size, int32_t page, bool parametersOnly, bool native, bool thumbnail) {
  TCustomMemoryStream stream(data, static_cast<int64_t>(size));
  TIOParamsVals params;
  params.SetPageIndex(page);
  params.IsNativePixelFormat = native;
  TIEBitmap image;
  std::unique_ptr<TIEMask> mask;
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  int32_t pages = 0;
  ReadTiffPage(&image, stream, pages, &params, progress, thumbnail ? nullptr : &mask,
               {.ParamsOnly = parametersOnly, .ExifThumbnail = thumbnail});
  sink = sink + image.GetWidth() + image.GetHeight() + params.DpiX + (mask ? mask->GetWidth() : 0) + aborted;
  if (!image.IsEmpty()) sink = sink + image.GetScanline(image.GetHeight() - 1)[0];
  return pages;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = [] {
    IEGlobalTIFFLZWDecompress = TIFFLZWDecompress;
    return true;
  }();
  (void)installed;
  const bool native = size > 0 && (data[size - 1] & 1) != 0;
  const int32_t pages = ReadOne(data, size, 0, true, native, false);
  for (int32_t page = 0; page < pages && page < kMaxPagesRead; ++page) ReadOne(data, size, page, false, native, false);
  if (pages > 0) ReadOne(data, size, pages - 1, false, false, true);
  TCustomMemoryStream stream(data, static_cast<int64_t>(size));
  sink = sink + CountTiffPages(stream);
  return 0;
}
