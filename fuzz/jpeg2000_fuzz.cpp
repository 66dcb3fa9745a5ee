// Untrusted JPEG 2000 data: the reader, plain and parameters-only, then the writer on whatever
// was decoded (as a JP2 file or a code stream) and the reader once more on what it wrote: a
// written file must read back at its size. The first byte chooses the options, the rest is the
// stream. Nothing may crash, hang, read out of bounds or allocate without bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/format_fuzz.h"
#include "io/formats/jpeg2000.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  TFormatFuzzRun run(data, size);
  const bool paramsOnly = run.Bits & 1;
  ReadJpeg2000(run.Stream, run.Image, run.Params, paramsOnly, run.Progress);
  if (!run.Decoded(paramsOnly) || run.Aborting) return 0;
  TIEBitmap& image = run.Image;
  if (int64_t{image.GetWidth()} * image.GetHeight() > TFormatFuzzRun::kMaxRewrittenPixels) return 0;

  TMemoryStream out;
  run.Params.J2000_ColorSpace = (run.Bits >> 1) % 3;
  run.Params.J2000_Rate = (run.Bits & 8) ? 0.25 : 1.0;
  run.Params.J2000_Progression = (run.Bits >> 4) & 1;
  run.Params.BitsPerSample = (run.Bits & 32) ? 12 : 8;
  WriteJpeg2000(out, image, run.Params,
                (run.Bits & 64) ? TIEJpeg2000Format::J2K : TIEJpeg2000Format::JP2, run.Progress);
  if (run.Aborting) abort();
  FuzzCheckReadBack(run, out, image.GetWidth(), image.GetHeight(),
                    [&](TStream& written, TIEBitmap& back) {
                      ReadJpeg2000(written, back, run.Params, false, run.Progress);
                    });
  return 0;
}
