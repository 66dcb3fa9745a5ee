// Untrusted PNG data: the reader, plain, native and parameters-only, then the writer on
// whatever was decoded (with its alpha). The first byte chooses the options, the rest is the
// stream. Nothing may crash, hang, read out of bounds or allocate without bound, and no error
// may escape the reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/format_rows.h"
#include "io/formats/png.h"
#include "io/ioparams.h"

namespace {

volatile int64_t sink;

constexpr int64_t kFuzzMemoryLimit = int64_t{16} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  IEFormatMemoryLimit = kFuzzMemoryLimit;
  const uint8_t bits = data[0];
  TIEMemStream stream(data + 1, static_cast<int64_t>(size - 1));
  TIOParamsVals params;
  params.IsNativePixelFormat = bits & 1;
  bool aborting = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborting;
  TIEBitmap image;
  const bool paramsOnly = bits & 2;
  ReadPng(stream, image, params, progress, paramsOnly);
  if (paramsOnly || image.IsEmpty()) return 0;
  if (image.GetWidth() != params.Width || image.GetHeight() != params.Height) abort();

  TMemoryStream out;
  aborting = false;
  params.PNG_Interlaced = bits & 4;
  params.SamplesPerPixel = (bits & 8) ? 1 : 3;
  params.BitsPerSample = (bits & 16) ? 16 : (bits & 32) ? 1 : 8;
  params.PNG_Filter = static_cast<uint8_t>(bits >> 6);
  try {
    WritePng(out, image, params, image.HasAlphaChannel() ? image.GetAlphaChannel() : nullptr, progress);
  } catch (const EInvalidGraphic&) {
    abort();  // every image the reader makes can be written
  }
  sink = out.Size();
  return 0;
}
