// Untrusted icon and cursor data: the reader of either kind, plain and parameters-only, with
// and without a mask, for the image chosen by the first byte; then the writer on what was
// decoded, whose icon must read back. The rest is the stream. Nothing may crash, hang, read out
// of bounds or allocate without bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "core/iemask.h"
#include "fuzz/format_fuzz.h"
#include "io/formats/ico.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  TFormatFuzzRun run(data, size);
  run.Params.SetPageIndex(run.Bits >> 4);
  run.Params.IsNativePixelFormat = run.Bits & 8;
  std::unique_ptr<TIEMask> mask;
  const bool paramsOnly = run.Bits & 1;
  try {
    if (run.Bits & 2)
      ReadCur(run.Stream, run.Image, run.Params, run.Progress, paramsOnly,
              (run.Bits & 4) ? &mask : nullptr);
    else
      ReadIco(run.Stream, run.Image, run.Params, run.Progress, paramsOnly,
              (run.Bits & 4) ? &mask : nullptr);
  } catch (const std::runtime_error&) {
    // An unsupported bit count with the native formats: refused with its message.
    if (!run.Aborting) abort();
    return 0;
  }
  run.Stream.Seek(0, soBeginning);
  fuzzSink = CountIcoImages(run.Stream);
  TIEBitmap& image = run.Image;
  if (paramsOnly || image.IsEmpty()) return 0;
  if (mask != nullptr &&
      (mask->GetWidth() != image.GetWidth() || mask->GetHeight() != image.GetHeight()))
    abort();
  if (image.GetWidth() > 256 || image.GetHeight() > 256) return 0;

  TMemoryStream out;
  run.Aborting = false;
  const TIOICOSize sizes[] = {{image.GetWidth(), image.GetHeight()}, {3, 5}};
  const int32_t bitCounts[] = {run.Bits & 16 ? 4 : 32, run.Bits & 32 ? 1 : 8};
  WriteIco(out, image, run.Params, run.Progress, sizes, bitCounts);
  if (run.Aborting) abort();
  for (int32_t i = 0; i < 2; ++i) {
    run.Params.SetPageIndex(i);
    FuzzCheckReadBack(run, out, sizes[i].Width, sizes[i].Height,
                      [&](TStream& written, TIEBitmap& back) {
                        ReadIco(written, back, run.Params, run.Progress, false, nullptr);
                      });
  }
  return 0;
}
