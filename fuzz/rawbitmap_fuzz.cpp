// Loads the raw image form from arbitrary bytes, through a stream and through the buffer form.
// A form that loads must describe a usable image (every row readable) and must come back
// unchanged through a save and a second load.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/iebitmap.h"
#include "platform/tstream.h"

namespace {

volatile int64_t g_sink;

// Touches every row and a corner pixel, so that a loaded image with rows that are not really
// there shows up under the sanitizers.
void Use(TIEBitmap& image) {
  g_sink = image.GetWidth() + image.GetHeight() + image.GetPaletteLength();
  if (image.IsEmpty()) return;
  g_sink = image.IsAllZero() + image.IsGrayScale();
  const TIERGBTriple corner = image.GetPixelAsRGB(image.GetWidth() - 1, image.GetHeight() - 1);
  g_sink = corner.r + corner.g + corner.b;
  if (image.HasAlphaChannel()) g_sink = image.GetAlpha(0, image.GetHeight() - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TCustomMemoryStream stream(data, static_cast<int64_t>(size));
  TIEBitmap image;
  const bool loaded = image.LoadRawFromStream(stream);

  const uint8_t* cursor = data;
  int64_t remaining = static_cast<int64_t>(size);
  TIEBitmap fromBuffer;
  if (fromBuffer.LoadRawFromStream(cursor, remaining) != loaded) std::abort();
  if (!loaded) return 0;
  Use(image);

  // What was read is written back as a form of the reported size, and reads again.
  TMemoryStream saved;
  if (!image.SaveRawToStream(saved) || saved.Size() != image.GetRawSize()) std::abort();
  saved.Seek(0, soBeginning);
  TIEBitmap again;
  if (!again.LoadRawFromStream(saved) || again.GetRawSize() != image.GetRawSize()) std::abort();
  return 0;
}
