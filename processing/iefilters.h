// Plain image filters that other code calls directly: rounded transparent corners, the
// morphological filter, the wave distortion, the gamma table, histogram matching and channel
// reordering. Each works in place and makes no undo entry (the callers decide).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "processing/ieprocprogress.h"

class TIEBitmap;

// Makes the four corners transparent outside quarter curves of radiusX x radiusY (each limited
// to the image's size): the cubic curve from (radiusX, 0) to (0, radiusY) with both control
// points in the corner, and its mirror images. Nothing for an empty image or a radius of 0 or
// less.
void IERoundImageCorners(TIEBitmap& bitmap, int32_t radiusX, int32_t radiusY);

// The morphological filter of an ie24RGB image over the rectangle x1..x2 - 1 x y1..y2 - 1
// (limited to the image), with a (2 windowHalfSize + 1)-pixel square window clamped to the
// rectangle: type 0 maximum (each pixel takes the colour of the window's brightest pixel, the
// first in row order on ties), 1 minimum (darkest), 2 opening (minimum, then maximum), 3
// closing (maximum, then minimum); any other type does nothing.
void IEMorphFilter(TIEBitmap& bitmap, int32_t windowHalfSize, int32_t type, int32_t x1, int32_t y1, int32_t x2,
                   int32_t y2, const TIEProcProgress& progress = {});

// Concentric waves around the centre: each pixel is the bilinear blend at a position moved
// along its radius by amplitude x sin(2 pi r / (2 waveLength) + phase degrees); reflective
// moves it by the wave's magnitude only. The image becomes ie24RGB. Nothing when amplitude or
// waveLength is 0. Progress after each row.
void IEWave(TIEBitmap& bitmap, int32_t amplitude, int32_t waveLength, bool reflective, int32_t phase,
            const TIEProcProgress& progress = {});

// Channel bits of IEGammaCorrect.
inline constexpr int32_t IEChannelRed = 1;
inline constexpr int32_t IEChannelGreen = 2;
inline constexpr int32_t IEChannelBlue = 4;
// Every selected channel byte v of an ie24RGB image becomes Round((v / 255)^(1 / gamma) x 255).
// Nothing for another format or a gamma of 0 or less.
void IEGammaCorrect(TIEBitmap& bitmap, int32_t channels, double gamma, const TIEProcProgress& progress = {});

// Gives bitmap (ie24RGB or ieRGB48) the per-channel histograms of reference (ie24RGB). Nothing
// for another format or an empty image.
void IEMatchHistogramRGB(TIEBitmap& reference, TIEBitmap& bitmap);
// Matches one channel (0 blue, 1 green, 2 red; ieRGB48 through each sample's high byte) to the
// reference counts of 256 levels adding up to referenceTotal. Nothing for a total of 0 or less.
void IEMatchHistogramChannel(TIEBitmap& bitmap, int32_t channel, std::span<const int64_t, 256> referenceCounts,
                             int64_t referenceTotal);

// Reorders the channels of an ie24RGB or ieRGB48 image: the first three characters of text
// (upper-cased) name the sources of the new blue, green and red channels: "B", "G", "R", or
// "0" for a zero channel; any other or a missing character counts as "B".
void IEReorderChannels(TIEBitmap& bitmap, const std::string& text, const TIEProcProgress& progress = {});
