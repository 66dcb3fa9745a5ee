// Images made in a chosen storage location, for tests that must behave the same whether the
// rows are in memory, in a temporary file or in a platform bitmap.
#pragma once

#include <memory>
#include <string>

#include "core/iebitmap.h"

namespace kestrava::test {

enum class Place { Memory, File, PlatformBitmap };

inline std::string PlaceName(Place place) {
  switch (place) {
    case Place::Memory: return "Memory";
    case Place::File: return "File";
    case Place::PlatformBitmap: return "PlatformBitmap";
  }
  return "";
}

// True when the place can hold the format (a platform bitmap holds 1, 8, 24 and 32 bits).
inline bool PlaceHolds(Place place, TIEPixelFormat format) {
  return place != Place::PlatformBitmap || format == ie1g || format == ie8p || format == ie8g ||
         format == ie24RGB || format == ie32RGB;
}

// An image of the size and format in the place, or nullptr when it cannot be had there. The
// file location is reached the way the program reaches it: the process-wide threshold
// override, here 0 for the one image.
inline std::unique_ptr<TIEBitmap> MakeImageIn(Place place, int32_t width, int32_t height,
                                              TIEPixelFormat format) {
  const int64_t savedOverride = IEMemoryThresholdOverride;
  if (place == Place::File) IEMemoryThresholdOverride = 0;
  auto image = std::make_unique<TIEBitmap>();
  IEMemoryThresholdOverride = savedOverride;
  if (place == Place::Memory) image->MemoryThreshold = int64_t{1} << 40;
  if (place == Place::PlatformBitmap) image->SetLocation(ieTBitmap);
  if (!image->Allocate(width, height, format)) return nullptr;
  const TIEBitmapLocation expected = place == Place::Memory ? ieMemory
                                     : place == Place::File ? ieFile
                                                            : ieTBitmap;
  return image->GetLocation() == expected ? std::move(image) : nullptr;
}

}  // namespace kestrava::test
