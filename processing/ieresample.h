// Resampling of a whole image into a destination image that the caller has already allocated
// at the target size: the nearest-neighbour stretch (every pixel format, bilevel pages bit for
// bit) and the fast linear resample of 24-bit colour and 8-bit grey images. The source is
// never changed. Progress goes to onProgress (when set) as whole percentages, with sender.
#pragma once

#include <cstdint>
#include <functional>

class TIEBitmap;

using TIEResampleProgress = std::function<void(void* sender, int32_t percent)>;

// Destination pixel (i, j) is source pixel (std::trunc(i x sw / dw), std::trunc(j x sh / dh)). The
// destination must have the source's pixel format; a palette is copied along. Nothing when
// either image is empty or the formats differ. Returns dest.
TIEBitmap* IEStretchNearest(TIEBitmap& source, TIEBitmap& dest, void* sender = nullptr,
                            const TIEResampleProgress& onProgress = {});

// Linear interpolation where the image grows and the average of the covered pixels where it
// shrinks, each direction on its own (columns first, then rows), with 17-bit fixed-point
// fractions. ie24RGB to ie24RGB and ie8g to ie8g; nothing for other formats or empty images.
void IEResampleFastLinear24(TIEBitmap& source, TIEBitmap& dest, void* sender = nullptr,
                            const TIEResampleProgress& onProgress = {});
void IEResampleFastGray8(TIEBitmap& source, TIEBitmap& dest, void* sender = nullptr,
                         const TIEResampleProgress& onProgress = {});
