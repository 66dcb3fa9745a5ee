// The first page of a TIFF read in the pixel format it is stored in, as the decode benchmarks
// time it, in one process or in a process of its own.
#pragma once

#include <cstdint>

#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "io/ioparams.h"
#include "io/tiff/tiff_read.h"
#include "platform/tstream.h"

// Reads the first page of stream into image; false when it could not be read.
inline bool ReadFirstPageNative(TStream& stream, TIEBitmap& image) {
  TIOParamsVals params;
  params.IsNativePixelFormat = true;
  bool aborted = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborted;
  int32_t pages = 0;
  ReadTiffPage(&image, stream, pages, &params, progress);
  return !aborted;
}
