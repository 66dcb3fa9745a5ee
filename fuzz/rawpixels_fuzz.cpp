// Untrusted headerless pixel data: the first four bytes choose the image (pixel format, width,
// height) and the layout (header size, row alignment, binary or text samples, planes, channel
// order); the rest is the stream. Nothing may crash, hang, read out of bounds or allocate
// without bound.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "fuzz/format_fuzz.h"
#include "io/formats/rawpixels.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const auto format = static_cast<TIEPixelFormat>(data[0] % IEPixelFormatCount);
  if (format == ieNone) return 0;
  TFormatFuzzRun run;
  if (!run.Image.Allocate(1 + data[1] % 64, 1 + data[2] % 64, format)) return 0;
  TIOParamsVals& params = run.Params;
  params.RawPixels_HeaderSize = data[3] & 7;
  params.RawPixels_RowAlign = (data[3] & 8) ? 32 : (data[3] & 16) ? 12 : 8;
  params.RawPixels_DataFormat = (data[3] >> 5) % 3;
  params.RawPixels_Planar = (data[3] >> 7) & 1;
  params.RawPixels_ChannelOrder = data[0] >> 7;
  TIEMemStream stream(data + 4, static_cast<int64_t>(size - 4));
  try {
    ReadRawPixels(stream, run.Image, params, run.Progress);
  } catch (const std::runtime_error&) {
    // Hexadecimal text for float samples: refused with its message.
    if (format != ie32f || params.RawPixels_DataFormat != 2) abort();
  }
  return 0;
}
