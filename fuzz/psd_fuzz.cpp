// Untrusted PSD data: the reader, with and without layers and with a parameters-only read,
// then the writer on what was decoded (the merged image and the layers), whose document must
// read back. The first byte chooses the options, the rest is the stream. Nothing may crash,
// hang, read out of bounds or allocate without bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/format_fuzz.h"
#include "io/formats/psd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  TFormatFuzzRun run(data, size);
  run.Params.IsNativePixelFormat = run.Bits & 1;
  run.Params.LoadExifThumbnail = run.Bits & 2;
  std::vector<TIEPsdLayer> layers;
  const bool paramsOnly = run.Bits & 4;
  ReadPsd(run.Stream, paramsOnly ? nullptr : &run.Image, run.Params, run.Progress, run.Bits & 8,
          paramsOnly ? nullptr : &layers);
  for (const TIEPsdLayer& layer : layers)
    if (layer.Bitmap == nullptr || layer.Bitmap->IsEmpty()) abort();
  if (paramsOnly || (run.Image.IsEmpty() && layers.empty())) return 0;
  // The write and read-back of large documents is left to the tests: it would only slow the
  // search down.
  int64_t pixels = int64_t{run.Image.GetWidth()} * run.Image.GetHeight();
  for (const TIEPsdLayer& layer : layers)
    pixels += int64_t{layer.Bitmap->GetWidth()} * layer.Bitmap->GetHeight();
  if (pixels > int64_t{1} << 20) return 0;

  TMemoryStream out;
  run.Aborting = false;
  WritePsd(out, run.Params, run.Progress, run.Image.IsEmpty() ? nullptr : &run.Image, layers);
  if (run.Aborting) return 0;
  out.Seek(0, soBeginning);
  TIEBitmap back;
  std::vector<TIEPsdLayer> backLayers;
  ReadPsd(out, &back, run.Params, run.Progress, true, &backLayers);
  if (run.Aborting) abort();
  fuzzSink = out.Size() + static_cast<int64_t>(backLayers.size());
  return 0;
}
