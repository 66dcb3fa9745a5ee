// Untrusted camera raw data: the camera identification, the reader parameters-only and plain
// (with the first byte choosing half size, 16-bit output and the preview shortcut), with the
// rest of the input as the stream. Nothing may crash, hang, read out of bounds or allocate
// without bound.
#include <cstddef>
#include <cstdint>

#include "fuzz/format_fuzz.h"
#include "io/formats/camera_raw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  TFormatFuzzRun run(data, size);
  fuzzSink = IsCameraRawStream(run.Stream);
  const bool paramsOnly = run.Bits & 1;
  run.Params.RAW_HalfSize = run.Bits & 2;
  run.Params.IsNativePixelFormat = run.Bits & 4;
  run.Params.RAW_LoadThumbnail = run.Bits & 8;
  run.Params.RAW_QuickInterpolate = !(run.Bits & 16);
  ReadCameraRaw(run.Stream, run.Image, run.Params, paramsOnly, run.Progress);
  if (run.Decoded(paramsOnly)) fuzzSink = run.Image.GetScanline(0)[0];
  return 0;
}
