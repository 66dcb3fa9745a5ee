// Loads a DIB block from arbitrary bytes. The first byte chooses the form: bit 0 hands the bytes
// after the 40-byte header over as separate pixel data (as capture devices do). A DIB that loads
// must give a usable image of its header's size (every row readable); the gamma correction of
// the same block must stay inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "core/iebitmap.h"
#include "processing/iedib.h"

namespace {

constexpr size_t kHeaderSize = 40;

volatile int64_t g_sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool apart = (data[0] & 1) != 0;
  const std::span<const uint8_t> block(data + 1, size - 1);
  std::span<const uint8_t> dib = block, pixels;
  if (apart && block.size() > kHeaderSize) {
    dib = block.first(kHeaderSize);
    pixels = block.subspan(kHeaderSize);
  }
  TIEBitmap image;
  const int32_t bits = IECopyDIBToBitmap(dib, image, pixels);
  if (bits != 0) {
    if (image.IsEmpty()) std::abort();
    for (int32_t y = 0; y < image.GetHeight(); ++y) {
      const TIERGBTriple last = image.GetPixelAsRGB(image.GetWidth() - 1, y);
      g_sink = last.r + last.g + last.b;
    }
  }
  std::vector<uint8_t> copy(block.begin(), block.end());
  IEGammaCorrectDIB(copy, 1.8);
  return 0;
}
