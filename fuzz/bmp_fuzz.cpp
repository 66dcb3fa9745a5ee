// Untrusted BMP data: the reader with the option sets its callers use, then the writer on
// whatever was decoded. The first byte chooses the options, the rest is the stream. Nothing
// may crash, hang, read out of bounds or allocate without bound; a decoded image must be as
// large as the parameters say.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/iemask.h"
#include "fuzz/format_fuzz.h"
#include "io/formats/bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  TFormatFuzzRun run(data, size);
  run.Params.IsNativePixelFormat = run.Bits & 1;
  TIEBmpReadOptions options;
  options.Bare = run.Bits & 2;
  options.ParamsOnly = run.Bits & 4;
  options.Size = (run.Bits & 8) ? static_cast<int64_t>(size / 2) : 0;
  std::unique_ptr<TIEMask> mask;
  ReadBmp(run.Stream, run.Image, run.Params, run.Progress, options, (run.Bits & 16) ? &mask : nullptr);
  if (!run.Decoded(options.ParamsOnly)) return 0;
  if (mask && (mask->GetWidth() != run.Image.GetWidth() || mask->GetHeight() != run.Image.GetHeight())) abort();

  // The writer on the decoded image.
  TMemoryStream out;
  run.Aborting = false;
  run.Params.BMP_Compression = (run.Bits >> 5) & 1;
  run.Params.BMP_Version = static_cast<uint8_t>(run.Bits >> 6);
  WriteBmp(out, run.Image, run.Params, mask != nullptr, run.Progress);
  fuzzSink = out.Size();
  return 0;
}
