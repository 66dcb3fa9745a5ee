// Untrusted PBM, PGM and PPM data: the reader, plain, native and parameters-only, then the
// writer on whatever was decoded. The first byte chooses the options, the rest is the stream.
// Nothing may crash, hang, read out of bounds or allocate without bound.
#include <cstddef>
#include <cstdint>

#include "fuzz/format_fuzz.h"
#include "io/formats/pnm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t bits = data[0];
  TIEMemStream stream(data + 1, static_cast<int64_t>(size - 1));
  TFormatFuzzRun run;
  run.Params.IsNativePixelFormat = bits & 1;
  const bool paramsOnly = bits & 2;
  ReadPnm(stream, run.Image, run.Params, run.Progress, paramsOnly);
  if (!run.Decoded(paramsOnly)) return 0;

  TMemoryStream out;
  run.Aborting = false;
  run.Params.BitsPerSample = (bits & 4) ? 1 : (bits & 8) ? 16 : 8;
  run.Params.SamplesPerPixel = (bits & 16) ? 1 : 3;
  WritePnm(out, run.Image, run.Params, run.Progress);
  fuzzSink = out.Size();
  return 0;
}
