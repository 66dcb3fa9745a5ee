// Untrusted PSD data: the reader, with and without layers and with a parameters-only read,
// then the writer on what was decoded (the merged image and the layers), whose document must
// read back. The first byte chooses the options, the rest is the stream. Nothing may crash,
// hang, read out of bounds or allocate without bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/format_rows.h"
#include "io/formats/psd.h"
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
  params.IsNativePixelFormat = bits & 1;
  params.LoadExifThumbnail = bits & 2;
  bool aborting = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborting;
  TIEBitmap image;
  std::vector<TIEPsdLayer> layers;
  const bool paramsOnly = bits & 4;
  ReadPsd(stream, paramsOnly ? nullptr : &image, params, progress, bits & 8, paramsOnly ? nullptr : &layers);
  for (const TIEPsdLayer& layer : layers)
    if (layer.Bitmap == nullptr || layer.Bitmap->IsEmpty()) abort();
  if (paramsOnly || (image.IsEmpty() && layers.empty())) return 0;
  // The write and read-back of large documents is left to the tests: it would only slow the
  // search down.
  int64_t pixels = int64_t{image.GetWidth()} * image.GetHeight();
  for (const TIEPsdLayer& layer : layers) pixels += int64_t{layer.Bitmap->GetWidth()} * layer.Bitmap->GetHeight();
  if (pixels > int64_t{1} << 20) return 0;

  TMemoryStream out;
  aborting = false;
  WritePsd(out, params, progress, image.IsEmpty() ? nullptr : &image, layers);
  if (aborting) return 0;
  out.Seek(0, soBeginning);
  TIEBitmap back;
  std::vector<TIEPsdLayer> backLayers;
  ReadPsd(out, &back, params, progress, true, &backLayers);
  if (aborting) abort();
  sink = out.Size() + static_cast<int64_t>(backLayers.size());
  return 0;
}
