// Untrusted icon and cursor data: the reader of either kind, plain and parameters-only, with
// and without a mask, for the image chosen by the first byte; then the writer on what was
// decoded, whose icon must read back. The rest is the stream. Nothing may crash, hang, read out
// of bounds or allocate without bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/iebitmap.h"
#include "core/iemask.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/format_rows.h"
#include "io/formats/ico.h"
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
  params.SetPageIndex(bits >> 4);
  params.IsNativePixelFormat = bits & 8;
  bool aborting = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborting;
  TIEBitmap image;
  std::unique_ptr<TIEMask> mask;
  const bool paramsOnly = bits & 1;
  if (bits & 2) ReadCur(stream, image, params, progress, paramsOnly, (bits & 4) ? &mask : nullptr);
  else ReadIco(stream, image, params, progress, paramsOnly, (bits & 4) ? &mask : nullptr);
  stream.Seek(0, soBeginning);
  sink = CountIcoImages(stream);
  if (paramsOnly || image.IsEmpty()) return 0;
  if (mask != nullptr && (mask->GetWidth() != image.GetWidth() || mask->GetHeight() != image.GetHeight())) abort();
  if (image.GetWidth() > 256 || image.GetHeight() > 256) return 0;

  TMemoryStream out;
  aborting = false;
  const TIOICOSize sizes[] = {{image.GetWidth(), image.GetHeight()}, {3, 5}};
  const int32_t bitCounts[] = {bits & 16 ? 4 : 32, bits & 32 ? 1 : 8};
  WriteIco(out, image, params, progress, sizes, bitCounts);
  if (aborting) abort();
  for (int32_t i = 0; i < 2; ++i) {
    out.Seek(0, soBeginning);
    TIEBitmap back;
    params.SetPageIndex(i);
    ReadIco(out, back, params, progress, false, nullptr);
    if (aborting || back.GetWidth() != sizes[i].Width || back.GetHeight() != sizes[i].Height) abort();
  }
  return 0;
}
