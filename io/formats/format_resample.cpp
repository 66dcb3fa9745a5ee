// Resized copies of an image. See format_resample.h.
#include "io/formats/format_resample.h"

#include "core/iebitmap.h"
#include "processing/ieresample.h"

// Allocates the copy first, then picks one way to fill it: assignment when the size already
// matches, a linear resampler for the two formats that have one, else nearest pixel. Resampled
// copies get their alpha channel in a separate pass.
std::unique_ptr<TIEBitmap> IEResizedCopy(TIEBitmap& source, int32_t width, int32_t height, bool linear) {
  auto sized = std::make_unique<TIEBitmap>(width, height, source.GetPixelFormat());
  if (sized->IsEmpty()) return nullptr;
  if (width == source.GetWidth() && height == source.GetHeight()) {
    sized->Assign(&source);
    return sized;
  }
  if (linear && source.GetPixelFormat() == ie24RGB) IEResampleFastLinear24(source, *sized);
  else if (linear && source.GetPixelFormat() == ie8g) IEResampleFastGray8(source, *sized);
  else IEStretchNearest(source, *sized);
  if (source.HasAlphaChannel()) IEStretchNearest(*source.GetAlphaChannel(), *sized->GetAlphaChannel());
  return sized;
}
