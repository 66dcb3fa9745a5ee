// Untrusted icon and cursor data: the reader of either kind, plain and parameters-only, with
// and without a mask, for the image chosen by the first byte; then the writer on what was
// decoded, whose icon must read back. The rest is the stream. Nothing may crash, hang, read out
// of bounds or allocate without bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/iemask.h"
#include "fuzz/format_fuzz.h"
#include "io/formats/ico.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t bits = data[0];
  TIEMemStream stream(data + 1, static_cast<int64_t>(size - 1));
  TFormatFuzzRun run;
  run.Params.SetPageIndex(bits >> 4);
  run.Params.IsNativePixelFormat = bits & 8;
  std::unique_ptr<TIEMask> mask;
  const bool paramsOnly = bits & 1;
  if (bits & 2) ReadCur(stream, run.Image, run.Params, run.Progress, paramsOnly, (bits & 4) ? &mask : nullptr);
  else ReadIco(stream, run.Image, run.Params, run.Progress, paramsOnly, (bits & 4) ? &mask : nullptr);
  stream.Seek(0, soBeginning);
  fuzzSink = CountIcoImages(stream);
  TIEBitmap& image = run.Image;
  if (paramsOnly || image.IsEmpty()) return 0;
  if (mask != nullptr && (mask->GetWidth() != image.GetWidth() || mask->GetHeight() != image.GetHeight())) abort();
  if (image.GetWidth() > 256 || image.GetHeight() > 256) return 0;

  TMemoryStream out;
  run.Aborting = false;
  const TIOICOSize sizes[] = {{image.GetWidth(), image.GetHeight()}, {3, 5}};
  const int32_t bitCounts[] = {bits & 16 ? 4 : 32, bits & 32 ? 1 : 8};
  WriteIco(out, image, run.Params, run.Progress, sizes, bitCounts);
  if (run.Aborting) abort();
  for (int32_t i = 0; i < 2; ++i) {
    out.Seek(0, soBeginning);
    TIEBitmap back;
    run.Params.SetPageIndex(i);
    ReadIco(out, back, run.Params, run.Progress, false, nullptr);
    if (run.Aborting || back.GetWidth() != sizes[i].Width || back.GetHeight() != sizes[i].Height) abort();
  }
  return 0;
}
