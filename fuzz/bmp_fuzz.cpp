// Untrusted BMP data: the reader with the option sets its callers use, then the writer on
// whatever was decoded. The first byte chooses the options, the rest is the stream. Nothing
// may crash, hang, read out of bounds or allocate without bound; a decoded image must be as
// large as the parameters say.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/iebitmap.h"
#include "core/iemask.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/bmp.h"
#include "io/formats/format_rows.h"
#include "io/ioparams.h"

namespace {

volatile int64_t sink;

// Large enough for every seed, small enough that a forged size costs little.
constexpr int64_t kFuzzMemoryLimit = int64_t{16} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  IEFormatMemoryLimit = kFuzzMemoryLimit;
  const uint8_t bits = data[0];
  TIEMemStream stream(data + 1, static_cast<int64_t>(size - 1));
  TIOParamsVals params;
  params.IsNativePixelFormat = bits & 1;
  TIEBmpReadOptions options;
  options.Bare = bits & 2;
  options.ParamsOnly = bits & 4;
  options.Size = (bits & 8) ? static_cast<int64_t>(size / 2) : 0;
  std::unique_ptr<TIEMask> mask;
  bool aborting = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborting;
  TIEBitmap image;
  ReadBmp(stream, image, params, progress, options, (bits & 16) ? &mask : nullptr);
  if (options.ParamsOnly || image.IsEmpty()) return 0;
  if (image.GetWidth() != params.Width || image.GetHeight() != params.Height) abort();
  if (mask && (mask->GetWidth() != image.GetWidth() || mask->GetHeight() != image.GetHeight())) abort();

  // The writer on the decoded image.
  TMemoryStream out;
  aborting = false;
  params.BMP_Compression = (bits >> 5) & 1;
  params.BMP_Version = static_cast<uint8_t>(bits >> 6);
  WriteBmp(out, image, params, mask != nullptr, progress);
  sink = out.Size();
  return 0;
}
