// Untrusted JPEG data: the reader with the option sets its callers use, the stream scans, and
// the writer on whatever was decoded. The first byte chooses the options, the rest is the
// stream. Nothing may crash, hang, read out of bounds or allocate without bound; a decoded
// image must be as large as the parameters say.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "core/iestreams.h"
#include "io/formats/jpeg.h"
#include "io/ioparams.h"
#include "io/jpeg_codec.h"

namespace {

volatile int64_t sink;

// Large enough for every seed, small enough that a forged frame size costs little.
constexpr int64_t kFuzzMemoryLimit = int64_t{16} << 20;

TIEJpegReadOptions OptionsFrom(uint8_t bits) {
  TIEJpegReadOptions options;
  options.NativePixelFormat = bits & 1;
  options.MaxRows = (bits & 2) ? 5 : -1;
  options.KeepYCbCr = bits & 4;
  options.ComponentsAreRGB = bits & 8;
  options.InvertCMYK = bits & 16;
  options.ParamsOnly = bits & 32;
  return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  IEJpegMemoryLimit = kFuzzMemoryLimit;
  const uint8_t bits = data[0];
  TIEMemStream stream(data + 1, static_cast<int64_t>(size - 1));

  sink = FindJpegStart(stream, true) + MeasureJpegData(stream);
  if (stream.Position() != 0) abort();

  TIOParamsVals params;
  params.JPEG_Scale = static_cast<uint8_t>(bits >> 6);  // automatic, full, half or quarter
  params.Width = 7;
  params.Height = 5;
  bool aborting = false;
  TIEProgressInfo progress;
  progress.Aborting = &aborting;
  TIEBitmap image;
  const TIEJpegReadOptions options = OptionsFrom(bits);
  const int32_t rows = ReadJpeg(stream, nullptr, image, params, progress, options);
  if (rows < 0 || (!options.ParamsOnly && rows > image.GetHeight())) abort();
  if (options.ParamsOnly || image.IsEmpty()) return 0;
  if (image.GetWidth() != params.Width || image.GetHeight() != params.Height) abort();

  // The writer on the decoded image, with the markers the file brought.
  TMemoryStream out;
  aborting = false;
  params.JPEG_Quality = 50;
  try {
    WriteJpeg(out, image, params, progress);
  } catch (const EIEJpegException&) {
  }
  sink = out.Size();
  return 0;
}
