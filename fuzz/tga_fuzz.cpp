// Untrusted TGA data: the reader, plain and parameters-only, with and without a mask, then the
// writer on whatever was decoded (and the reader once more on what it wrote: a written file
// must read back). The first byte chooses the options, the rest is the stream. Nothing may
// crash, hang, read out of bounds or allocate without bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/iemask.h"
#include "fuzz/format_fuzz.h"
#include "io/formats/tga.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  TFormatFuzzRun run(data, size);
  std::unique_ptr<TIEMask> mask;
  const bool paramsOnly = run.Bits & 1;
  ReadTga(run.Stream, run.Image, run.Params, run.Progress, paramsOnly,
          (run.Bits & 2) ? &mask : nullptr);
  if (!run.Decoded(paramsOnly)) return 0;
  TIEBitmap& image = run.Image;
  if (mask != nullptr &&
      (mask->GetWidth() != image.GetWidth() || mask->GetHeight() != image.GetHeight()))
    abort();
  // A 1-bit image written at 24 or 32 run.Bits must still fit the limit when it is read back.
  if (!IEWithinFormatLimit(int64_t{image.GetWidth()} * image.GetHeight() * 4)) return 0;

  TMemoryStream out;
  run.Aborting = false;
  run.Params.TGA_Compressed = (run.Bits >> 2) & 1;
  run.Params.TGA_GrayLevel = (run.Bits >> 3) & 1;
  run.Params.BitsPerSample = (run.Bits >> 4) & 1 ? 1 : (run.Bits >> 5) & 1 ? 4 : 8;
  run.Params.SamplesPerPixel = (run.Bits >> 6) ? 1 : 3;
  WriteTga(out, image, run.Params, run.Progress, nullptr);
  if (run.Aborting) return 0;
  FuzzCheckReadBack(run, out, image.GetWidth(), image.GetHeight(),
                    [&](TStream& written, TIEBitmap& back) {
                      ReadTga(written, back, run.Params, run.Progress, false, nullptr);
                    });
  return 0;
}
