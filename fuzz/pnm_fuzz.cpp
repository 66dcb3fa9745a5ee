// Untrusted PBM, PGM and PPM data: the reader, plain, native and parameters-only, then the
// writer on whatever was decoded. The first byte chooses the options, the rest is the stream.
// Nothing may crash, hang, read out of bounds or allocate without bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/format_rows.h"
#include "io/formats/pnm.h"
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
  ReadPnm(stream, image, params, progress, paramsOnly);
  if (paramsOnly || image.IsEmpty()) return 0;
  if (image.GetWidth() != params.Width || image.GetHeight() != params.Height) abort();

  TMemoryStream out;
  aborting = false;
  params.BitsPerSample = (bits & 4) ? 1 : (bits & 8) ? 16 : 8;
  params.SamplesPerPixel = (bits & 16) ? 1 : 3;
  WritePnm(out, image, params, progress);
  sink = out.Size();
  return 0;
}
