// Resized copies of an image for the writers that store an image at a size of their own (icon
// sizes, PSD layers at their shown size).
#pragma once

#include <cstdint>
#include <memory>

class TIEBitmap;

// A copy of source at width x height in its own pixel format, with its alpha channel resized
// alongside (nearest pixel). linear: ie24RGB and ie8g images are resampled linearly (averaged
// where they shrink); every other case takes the nearest pixel. nullptr when the copy cannot
// be allocated.
std::unique_ptr<TIEBitmap> IEResizedCopy(TIEBitmap& source, int32_t width, int32_t height, bool linear);
