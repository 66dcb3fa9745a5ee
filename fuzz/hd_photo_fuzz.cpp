// Untrusted HD Photo data: the frame count, the reader parameters-only and plain (the first byte
// chooses the native pixel format), then the writer on whatever was decoded and the reader
// once more on what it wrote: a written file must read back at its size. Nothing may crash,
// hang, read out of bounds or allocate without bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/format_fuzz.h"
#include "io/formats/hd_photo.h"

namespace {
// Images larger than this are not written back: coding them costs time, not coverage.
constexpr int64_t kMaxRewrittenPixels = 256 * 256;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t bits = data[0];
  TIEMemStream stream(data + 1, static_cast<int64_t>(size - 1));
  TFormatFuzzRun run;
  fuzzSink = CountHdPhotoFrames(stream);
  const bool paramsOnly = bits & 1;
  run.Params.IsNativePixelFormat = bits & 2;
  ReadHdPhoto(stream, run.Image, run.Params, paramsOnly, run.Progress);
  if (!run.Decoded(paramsOnly) || run.Aborting) return 0;
  TIEBitmap& image = run.Image;
  if (int64_t{image.GetWidth()} * image.GetHeight() > kMaxRewrittenPixels) return 0;
  TMemoryStream out;
  run.Params.HDP_Lossless = bits & 4;
  run.Params.HDP_ImageQuality = (bits & 8) ? 0.5 : 0.9;
  WriteHdPhoto(out, image, run.Params, run.Progress);
  if (run.Aborting) abort();
  out.Seek(0, soBeginning);
  TIEBitmap back;
  ReadHdPhoto(out, back, run.Params, false, run.Progress);
  if (run.Aborting || back.GetWidth() != image.GetWidth() || back.GetHeight() != image.GetHeight()) abort();
  fuzzSink = out.Size();
  return 0;
}
