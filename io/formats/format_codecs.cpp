// The codec-table entries of this library's formats: each adapts a format's reader, writer and
// content test to the component's calls, with the options its loads, saves and
// parameters-only reads use.
#include "io/formats/format_codecs.h"

#include "core/iebitmap.h"
#include "core/iemask.h"
#include "io/formats/bmp.h"
#include "io/formats/document_codecs.h"
#include "io/formats/jpeg.h"
#include "io/iocodecs.h"
#include "io/ioparams.h"
#include "io/tiff/exif_block.h"
#include "io/tiff/tiff_write.h"

namespace {

void ReadJpegCodec(TIEReadArgs& args) {
  TIEJpegReadOptions options;
  options.NativePixelFormat = args.Params.IsNativePixelFormat;
  options.ParamsOnly = args.ParamsOnly;
  // A parameters-only read leaves the image alone; it may be absent then.
  TIEBitmap unused;
  ReadJpeg(args.Stream, nullptr, args.Image != nullptr ? *args.Image : unused, args.Params, args.Progress, options);
}

bool IsJpegStart(TStream& stream) { return FindJpegStart(stream, true) >= 0; }

void ReadBmpCodec(TIEReadArgs& args) {
  TIEBmpReadOptions options;
  options.Size = args.DataSize;
  options.ParamsOnly = args.ParamsOnly;
  TIEBitmap unused;
  ReadBmp(args.Stream, args.Image != nullptr ? *args.Image : unused, args.Params, args.Progress, options,
          args.WantMask ? &args.Mask : nullptr);
}

void WriteBmpCodec(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress) {
  WriteBmp(stream, image, params, params.BMP_SaveAlpha, progress);
}

}  // namespace

void IEInstallFormatCodecs() {
  IESetFormatCodec(ioJPEG, {ReadJpegCodec, WriteJpeg, IsJpegStart});
  IESetFormatCodec(ioBMP, {ReadBmpCodec, WriteBmpCodec, nullptr});
  // The JPEG reader fills the EXIF fields of its APP1 block through the TIFF-based EXIF reader.
  IEJpegExifLoader = IELoadEXIFFromBlock;
  // JPEG-compressed TIFF pages are encoded by this library's JPEG writer.
  IEGlobalTIFFJpegWrite = WriteJpeg;
  IEInstallDocumentCodecs();
}
