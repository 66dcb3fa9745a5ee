// Untrusted DICOM data: the parser and one frame's decoder (uncompressed, RLE, JPEG lossless
// and baseline), plain and parameters-only, for the frame chosen by the first byte; the rest is
// the stream. Nothing may crash, hang, read out of bounds or allocate without bound.
#include <cstddef>
#include <cstdint>

#include "fuzz/format_fuzz.h"
#include "io/formats/dicom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  TFormatFuzzRun run(data, size);
  run.Params.SetPageIndex(run.Bits >> 1);
  const bool paramsOnly = run.Bits & 1;
  ReadDicom(run.Stream, run.Params, &run.Image, paramsOnly, run.Progress);
  run.Decoded(paramsOnly);
  run.Stream.Seek(0, soBeginning);
  fuzzSink = CountDicomFrames(run.Stream) + run.Params.DICOM_Tags.Count();
  return 0;
}
