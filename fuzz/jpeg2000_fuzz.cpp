// Untrusted JPEG 2000 data: the reader, plain and parameters-only, then the writer on whatever
// was decoded (as a JP2 file or a code stream) and the reader once more on what it wrote: a
// written file must read back at its size. The first byte chooses the options, the rest is the
// stream. Nothing may crash, hang, read out of bounds or allocate without bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/format_fuzz.h"
#include "io/formats/jpeg2000.h"

namespace {
// Images larger than this are not written back: coding them costs time, not coverage.
constexpr int64_t kMaxRewrittenPixels = 256 * 256;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t bits = data[0];
  TIEMemStream stream(data + 1, static_cast<int64_t>(size - 1));
  TFormatFuzzRun run;
  const bool paramsOnly = bits & 1;
  ReadJpeg2000(stream, run.Image, run.Params, paramsOnly, run.Progress);
  if (!run.Decoded(paramsOnly) || run.Aborting) return 0;
  TIEBitmap& image = run.Image;
  if (int64_t{image.GetWidth()} * image.GetHeight() > kMaxRewrittenPixels) return 0;

  TMemoryStream out;
  run.Params.J2000_ColorSpace = (bits >> 1) % 3;
  run.Params.J2000_Rate = (bits & 8) ? 0.25 : 1.0;
  run.Params.J2000_Progression = (bits >> 4) & 1;
  run.Params.BitsPerSample = (bits & 32) ? 12 : 8;
  WriteJpeg2000(out, image, run.Params, (bits & 64) ? TIEJpeg2000Format::J2K : TIEJpeg2000Format::JP2, run.Progress);
  if (run.Aborting) abort();
  out.Seek(0, soBeginning);
  TIEBitmap back;
  ReadJpeg2000(out, back, run.Params, false, run.Progress);
  if (run.Aborting || back.GetWidth() != image.GetWidth() || back.GetHeight() != image.GetHeight()) abort();
  fuzzSink = out.Size();
  return 0;
}
