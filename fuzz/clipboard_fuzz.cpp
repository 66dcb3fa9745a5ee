// Arbitrary clipboard blocks through the parsers a paste uses: the first byte chooses the
// format (our raw image form, a BMP file holding a DIB, or a PNG file), the rest is the block.
// A block that loads must give a usable image (every row readable); one that does not must
// leave the image as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/iebitmap.h"
#include "fuzz/format_fuzz.h"
#include "io/formats/format_codecs.h"
#include "io/iounit.h"
#include "processing/ieclipboard.h"

namespace {

bool Started() {
  IEInitVavodIvIOUnit();
  IEInstallFormatCodecs();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = Started();
  (void)started;
  if (size < 1) return 0;
  TFormatFuzzRun run;
  const char* const formats[] = {IERawClipboardFormat, IEBmpClipboardFormat, IEPngClipboardFormat};
  const char* format = formats[data[0] % 3];
  TIEBitmap image(1, 1, ie8g);
  image.GetScanline(0)[0] = 42;
  if (!IELoadClipboardBlock(format, std::span<const uint8_t>(data + 1, size - 1), image)) {
    if (image.GetWidth() != 1 || image.GetPixelFormat() != ie8g || image.GetScanline(0)[0] != 42) std::abort();
    return 0;
  }
  if (image.IsEmpty()) std::abort();
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    const TIERGBTriple last = image.GetPixelAsRGB(image.GetWidth() - 1, y);
    fuzzSink = last.r + last.g + last.b;
  }
  if (image.HasAlphaChannel()) fuzzSink = image.GetAlpha(0, image.GetHeight() - 1);
  return 0;
}
