// Untrusted DICOM data: the parser and one frame's decoder (uncompressed, RLE, JPEG lossless
// and baseline), plain and parameters-only, for the frame chosen by the first byte; the rest is
// the stream. Nothing may crash, hang, read out of bounds or allocate without bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/dicom.h"
#include "io/formats/format_rows.h"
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
  params.SetPageIndex(bits >> 1);
  bool aborting = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborting;
  TIEBitmap image;
  const bool paramsOnly = bits & 1;
  ReadDicom(stream, params, &image, paramsOnly, progress);
  if (!image.IsEmpty() && (image.GetWidth() != params.Width || image.GetHeight() != params.Height)) abort();
  stream.Seek(0, soBeginning);
  sink = CountDicomFrames(stream) + params.DICOM_Tags.Count();
  return 0;
}
