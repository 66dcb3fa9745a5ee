// Untrusted HD Photo data: the frame count, the reader parameters-only and plain (the first byte
// chooses the native pixel format), then the writer on whatever was decoded and the reader
// once more on what it wrote: a written file must read back at its size. Nothing may crash,
// hang, read out of bounds or allocate without bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/format_fuzz.h"
#include "io/formats/hd_photo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  TFormatFuzzRun run(data, size);
  fuzzSink = CountHdPhotoFrames(run.Stream);
  const bool paramsOnly = run.Bits & 1;
  run.Params.IsNativePixelFormat = run.Bits & 2;
  ReadHdPhoto(run.Stream, run.Image, run.Params, paramsOnly, run.Progress);
  if (!run.Decoded(paramsOnly) || run.Aborting) return 0;
  TIEBitmap& image = run.Image;
  if (int64_t{image.GetWidth()} * image.GetHeight() > TFormatFuzzRun::kMaxRewrittenPixels) return 0;
  TMemoryStream out;
  run.Params.HDP_Lossless = run.Bits & 4;
  run.Params.HDP_ImageQuality = (run.Bits & 8) ? 0.5 : 0.9;
  WriteHdPhoto(out, image, run.Params, run.Progress);
  if (run.Aborting) abort();
  FuzzCheckReadBack(run, out, image.GetWidth(), image.GetHeight(),
                    [&](TStream& written, TIEBitmap& back) {
                      ReadHdPhoto(written, back, run.Params, false, run.Progress);
                    });
  return 0;
}
