// Untrusted PCX data: the reader, plain and parameters-only, with the data size given or
// not, then the writer on whatever was decoded. The first byte chooses the options, the rest
// is the stream. Nothing may crash, hang, read out of bounds or allocate without bound.
#include <cstddef>
#include <cstdint>

#include "fuzz/format_fuzz.h"
#include "io/formats/pcx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  TFormatFuzzRun run(data, size);
  const bool paramsOnly = run.Bits & 1;
  ReadPcx(run.Stream, run.Image, run.Params, (run.Bits & 2) ? static_cast<int64_t>(size / 2) : -1,
          run.Progress, paramsOnly);
  if (!run.Decoded(paramsOnly)) return 0;

  TMemoryStream out;
  run.Aborting = false;
  run.Params.PCX_Compression = (run.Bits >> 2) & 1;
  run.Params.BitsPerSample = (run.Bits >> 3) & 15;
  run.Params.SamplesPerPixel = (run.Bits >> 7) ? 3 : 1;
  WritePcx(out, run.Image, run.Params, run.Progress);
  fuzzSink = out.Size();
  return 0;
}
