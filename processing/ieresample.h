// Resampling of a whole image into a destination image whose size the caller has set: the
// nearest-neighbour stretch (every pixel format, bilevel pages bit for bit), the fast linear
// resample, the area-integrating bilinear and bicubic resample, the projections that keep thin
// strokes of black-and-white pages, the box average that shows shrunk bilevel pages in grey,
// and the two-pass filtered resample with precomputed contributor lists and integer weights.
// The source is never changed. Progress goes to an optional handler as whole percentages.
//
// Implemented by topic: ieresample.cpp (nearest, fast linear, projection, box average),
// ieresample_area.cpp (area-integrating bilinear and bicubic), ieresample_filter.cpp (the
// filter kernels, the two-pass filter and the dispatchers).
#pragma once

#include <cstdint>
#include <functional>

#include "core/ieresamplebox.h"
#include "core/ietypes.h"
#include "processing/ieprocprogress.h"

class TIEBitmap;

// --- Kernels of the two-pass filter (x in source pixels) ---
double IESinc(double x);
double IEFilterTriangle(double x);
double IEFilterHermite(double x);
double IEFilterBell(double x);
double IEFilterBSpline(double x);
double IEFilterLanczos3(double x);
double IEFilterMitchell(double x);
double IEFilterBox(double x);
double IEFilterLinear(double x);

// --- The stretch and the fast routines ---

// Destination pixel (i, j) is source pixel (std::trunc(i x sw / dw), std::trunc(j x sh / dh)). The
// destination must have the source's pixel format; a palette is copied along. Nothing when
// either image is empty or the formats differ. Returns dest.
TIEBitmap* IEStretchNearest(TIEBitmap& source, TIEBitmap& dest, const TIEProcProgress& progress = {});

// Linear interpolation where the image grows and the average of the covered pixels where it
// shrinks, each direction on its own (columns first, then rows), with 17-bit fixed-point
// fractions. ie24RGB to ie24RGB and ie8g to ie8g; nothing for other formats or empty images.
void IEResampleFastLinear24(TIEBitmap& source, TIEBitmap& dest, const TIEProcProgress& progress = {});
// Hands the rows of an image to take one at a time, top first; false when they cannot all be had.
using TIERowFeed = std::function<bool(const std::function<void(const uint8_t*)>& take)>;
// IEResampleFastLinear24 of a colour image of sw x sh pixels whose rows feed hands over (3 x sw
// bytes each, in either channel order: the channels are worked on apart), so that an image is
// reduced as it is read, without a copy of it in memory. False, with dest unfinished, when feed
// fails or dest is not an ie24RGB image.
bool IEResampleFastLinearRows24(int32_t sw, int32_t sh, const TIERowFeed& feed, TIEBitmap& dest);
void IEResampleFastGray8(TIEBitmap& source, TIEBitmap& dest, const TIEProcProgress& progress = {});
// An ie1g source into an ie24RGB destination in grey: the box average when shrinking both
// ways, else linear interpolation of the bits read as 0 and 255.
void IEResampleFast1Bit(TIEBitmap& source, TIEBitmap& dest, const TIEProcProgress& progress = {});

// Each destination pixel is the area average of the source pixels it covers; along an axis that
// grows, the covered pieces are interpolated (linearly, or by cubic convolution with bicubic).
// ie8g or ie24RGB (the 8-bit routine), ie16g or ieRGB48 (the 16-bit routine), with the source's
// format in the destination; other formats: nothing.
void IEResampleBilinearBicubic8(TIEBitmap& source, TIEBitmap& dest, bool bicubic, const TIEProcProgress& progress = {});
void IEResampleBilinearBicubic16(TIEBitmap& source, TIEBitmap& dest, bool bicubic, const TIEProcProgress& progress = {});
// The cubic convolution value (a = -1) at fraction t between p0 and p1, limited to low..high.
double IECubicInterpolate(double pm1, double p0, double p1, double p2, double t, double low, double high);

// An ie1g (IEResampleProject1Bit) or ie24RGB (IEResampleProject24) source onto an ie1g
// destination (re-allocated as ie1g at its size when it is not): each destination pixel takes
// the span of source pixels up to its own; black wins (keepWhite false: black when any pixel of
// the span is black) or white wins (keepWhite true).
void IEResampleProject1Bit(TIEBitmap& source, TIEBitmap& dest, bool keepWhite, const TIEProcProgress& progress = {});
void IEResampleProject24(TIEBitmap& source, TIEBitmap& dest, bool keepWhite, const TIEProcProgress& progress = {});

// --- The filtered resample and its dispatchers ---

// ie8g to ie8g with a filter (also for alpha channels).
void IEResampleFilterGray8(TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter);
// An ie1g source into an ie24RGB destination in grey, or into an ie1g destination for the
// projection filters.
void IEResampleFilterRGB24(TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter);
// Any source but ie1g: bilinear and bicubic by the area routines for 8- and 16-bit channels,
// ie8g by IEResampleFilterGray8, everything else through ie24RGB (the destination becomes
// ie24RGB, or ie1g for the projections). Nothing for an empty or single-pixel source.
void IEResample(TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter, const TIEProcProgress& progress = {});
// Chooses the routine by filter and pixel format (a same-size destination becomes a copy), and
// resamples an alpha channel along.
void IEResampleBitmap(TIEBitmap& source, TIEBitmap& dest, TResampleFilter filter, const TIEProcProgress& progress = {});
