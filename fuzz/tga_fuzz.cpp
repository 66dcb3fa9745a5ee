// Untrusted TGA data: the reader, plain and parameters-only, with and without a mask, then the
// writer on whatever was decoded (and the reader once more on what it wrote: a written file
// must read back). The first byte chooses the options, the rest is the stream. Nothing may
// crash, hang, read out of bounds or allocate without bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/iebitmap.h"
#include "core/iemask.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/format_rows.h"
#include "io/formats/tga.h"
#include "io/ioparams.h"

namespace {

volatile int64_t sink;

constexpr int64_t kFuzzMemoryLimit = int64_t{16} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  IEFormatMemoryLimit = kFuzzMemoryLimit;
  const uint8_t bits = data[0];
  TIEMemStream stream(data + 1, static_cast<int64_t>(size - 1));
  TIOParamsVals params;
  bool aborting = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborting;
  TIEBitmap image;
  std::unique_ptr<TIEMask> mask;
  const bool paramsOnly = bits & 1;
  ReadTga(stream, image, params, progress, paramsOnly, (bits & 2) ? &mask : nullptr);
  if (paramsOnly || image.IsEmpty()) return 0;
  if (image.GetWidth() != params.Width || image.GetHeight() != params.Height) abort();
  if (mask != nullptr && (mask->GetWidth() != image.GetWidth() || mask->GetHeight() != image.GetHeight())) abort();

  // A 1-bit image written at 24 or 32 bits must still fit the limit when it is read back.
  if (!IEWithinFormatLimit(int64_t{image.GetWidth()} * image.GetHeight() * 4)) return 0;
  TMemoryStream out;
  aborting = false;
  params.TGA_Compressed = (bits >> 2) & 1;
  params.TGA_GrayLevel = (bits >> 3) & 1;
  params.BitsPerSample = (bits >> 4) & 1 ? 1 : (bits >> 5) & 1 ? 4 : 8;
  params.SamplesPerPixel = (bits >> 6) ? 1 : 3;
  WriteTga(out, image, params, progress, nullptr);
  if (aborting) return 0;
  out.Seek(0, soBeginning);
  TIEBitmap back;
  ReadTga(out, back, params, progress, false, nullptr);
  if (aborting || back.GetWidth() != image.GetWidth() || back.GetHeight() != image.GetHeight()) abort();
  sink = out.Size();
  return 0;
}
