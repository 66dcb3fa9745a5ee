// Untrusted PBM, PGM and PPM data: the reader, plain, native and parameters-only, then the
// writer on whatever was decoded. The first byte chooses the options, the rest is the stream.
// Nothing may crash, hang, read out of bounds or allocate without bound.
#include <cstddef>
#include <cstdint>

#include "fuzz/format_fuzz.h"
#include "io/formats/pnm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  TFormatFuzzRun run(data, size);
  run.Params.IsNativePixelFormat = run.Bits & 1;
  const bool paramsOnly = run.Bits & 2;
  ReadPnm(run.Stream, run.Image, run.Params, run.Progress, paramsOnly);
  if (!run.Decoded(paramsOnly)) return 0;

  TMemoryStream out;
  run.Aborting = false;
  run.Params.BitsPerSample = (run.Bits & 4) ? 1 : (run.Bits & 8) ? 16 : 8;
  run.Params.SamplesPerPixel = (run.Bits & 16) ? 1 : 3;
  WritePnm(out, run.Image, run.Params, run.Progress);
  fuzzSink = out.Size();
  return 0;
}
