// TIFF through the codec table: the page reader and writer with the options the component's
// loads, saves and parameters-only reads use.
#include "io/tiff/tiff_codec.h"

#include "core/iemask.h"
#include "io/iocodecs.h"
#include "io/tiff/tiff_read.h"
#include "io/tiff/tiff_write.h"

namespace {

void ReadTiffCodec(TIEReadArgs& args) {
  int32_t pages = 0;
  if (args.ParamsOnly) {
    // Tags only: no alpha, no thumbnail rules.
    ReadTiffPage(args.Image, args.Stream, pages, &args.Params, args.Progress, nullptr, {.ParamsOnly = true});
  } else {
    ReadTiffPage(args.Image, args.Stream, pages, &args.Params, args.Progress, args.WantMask ? &args.Mask : nullptr);
  }
  args.PageCount = pages;
}

void WriteTiffCodec(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress) {
  WriteTiffPage(stream, false, &image, params, progress);
}

}  // namespace

void IEInstallTiffCodec() { IESetFormatCodec(ioTIFF, {ReadTiffCodec, WriteTiffCodec, nullptr}); }
