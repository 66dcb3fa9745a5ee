// Untrusted WBMP data: the reader, plain and parameters-only, then the writer on whatever was
// decoded. The first byte chooses the options, the rest is the stream. Nothing may crash,
// hang, read out of bounds or allocate without bound.
#include <cstddef>
#include <cstdint>

#include "fuzz/format_fuzz.h"
#include "io/formats/wbmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  TIEMemStream stream(data + 1, static_cast<int64_t>(size - 1));
  TFormatFuzzRun run;
  const bool paramsOnly = data[0] & 1;
  ReadWbmp(stream, run.Image, run.Params, run.Progress, paramsOnly);
  if (!run.Decoded(paramsOnly)) return 0;
  TMemoryStream out;
  run.Aborting = false;
  WriteWbmp(out, run.Image, run.Progress);
  fuzzSink = out.Size();
  return 0;
}
