// Untrusted PNG data: the reader, plain, native and parameters-only, then the writer on
// whatever was decoded (with its alpha). The first byte chooses the options, the rest is the
// stream. Nothing may crash, hang, read out of bounds or allocate without bound, and no error
// may escape the reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/format_fuzz.h"
#include "io/formats/png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  TFormatFuzzRun run(data, size);
  run.Params.IsNativePixelFormat = run.Bits & 1;
  const bool paramsOnly = run.Bits & 2;
  ReadPng(run.Stream, run.Image, run.Params, run.Progress, paramsOnly);
  if (!run.Decoded(paramsOnly)) return 0;

  TMemoryStream out;
  run.Aborting = false;
  run.Params.PNG_Interlaced = run.Bits & 4;
  run.Params.SamplesPerPixel = (run.Bits & 8) ? 1 : 3;
  run.Params.BitsPerSample = (run.Bits & 16) ? 16 : (run.Bits & 32) ? 1 : 8;
  run.Params.PNG_Filter = static_cast<uint8_t>(run.Bits >> 6);
  TIEBitmap& image = run.Image;
  try {
    WritePng(out, image, run.Params, image.HasAlphaChannel() ? image.GetAlphaChannel() : nullptr, run.Progress);
  } catch (const EInvalidGraphic&) {
    abort();  // every image the reader makes can be written
  }
  fuzzSink = out.Size();
  return 0;
}
