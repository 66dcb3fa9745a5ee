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
  const uint8_t bits = data[0];
  TIEMemStream stream(data + 1, static_cast<int64_t>(size - 1));
  TFormatFuzzRun run;
  std::unique_ptr<TIEMask> mask;
  const bool paramsOnly = bits & 1;
  ReadTga(stream, run.Image, run.Params, run.Progress, paramsOnly, (bits & 2) ? &mask : nullptr);
  if (!run.Decoded(paramsOnly)) return 0;
  TIEBitmap& image = run.Image;
  if (mask != nullptr && (mask->GetWidth() != image.GetWidth() || mask->GetHeight() != image.GetHeight())) abort();
  // A 1-bit image written at 24 or 32 bits must still fit the limit when it is read back.
  if (!IEWithinFormatLimit(int64_t{image.GetWidth()} * image.GetHeight() * 4)) return 0;

  TMemoryStream out;
  run.Aborting = false;
  run.Params.TGA_Compressed = (bits >> 2) & 1;
  run.Params.TGA_GrayLevel = (bits >> 3) & 1;
  run.Params.BitsPerSample = (bits >> 4) & 1 ? 1 : (bits >> 5) & 1 ? 4 : 8;
  run.Params.SamplesPerPixel = (bits >> 6) ? 1 : 3;
  WriteTga(out, image, run.Params, run.Progress, nullptr);
  if (run.Aborting) return 0;
  out.Seek(0, soBeginning);
  TIEBitmap back;
  ReadTga(out, back, run.Params, run.Progress, false, nullptr);
  if (run.Aborting || back.GetWidth() != image.GetWidth() || back.GetHeight() != image.GetHeight()) abort();
  fuzzSink = out.Size();
  return 0;
}
