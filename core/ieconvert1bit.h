// Conversions of images to black and white (ie1g, a set bit is white): by a grey threshold
// (a fixed level, the grey of the average colour, or the maximum-entropy level), by ordered
// dithering, and without loss for images of exactly two colours.
#pragma once

#include <cstdint>
#include <memory>

#include "core/ietypes.h"

class TIEBitmap;
struct TIEProgressInfo;

// The 8 x 8 Bayer matrix of the levels 0..63, indexed [x mod 8][y mod 8] (x the column).
inline constexpr int32_t IEOrderedDitherMatrix[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},   {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38},  {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};

// Threshold values with a meaning of their own.
inline constexpr int32_t ieThresholdAverage = -1;     // the grey of the average colour
inline constexpr int32_t ieThresholdMaxEntropy = -2;  // the maximum-entropy level

// Fills dest, an ie1g image of the source's size, from source: an ie1g source is copied;
// otherwise a pixel is white when its grey level ((R x 21 + G x 71 + B x 8) div 100 with the
// process-wide weights) is at least the threshold. False, dest unchanged, when dest is not an
// ie1g image of the source's size. Progress after each row when a record is given.
bool IEThresholdInto1Bit(TIEBitmap& source, TIEBitmap& dest, int32_t threshold,
                         TIEProgressInfo* progress);

// The maximum-entropy threshold of an image (0 for a single grey level: everything white).
int32_t IEMaxEntropyThreshold(TIEBitmap& image);

// ie24RGB only: the image becomes ie1g through IEThresholdInto1Bit. False, image unchanged, for
// another format or when the new image cannot be allocated.
bool IEConvertTo1BitThreshold(TIEBitmap& image, int32_t threshold, TIEProgressInfo* progress);

// ie24RGB only: the image becomes ie1g by ordered dithering: level = grey div 4, or 64 when all
// three channels are 251 or more; white where the level is above the matrix value. False, image
// unchanged, for another format or when the new image cannot be allocated.
bool IEConvertToBWOrdered(TIEBitmap& image, TIEProgressInfo* progress);

// For an image of exactly two colours: a new ie1g image of the same size in which the darker
// colour (by the grey weights, the first met on a tie) is black, with color1 the darker and
// color2 the other colour. nullptr for one colour or more than two.
std::unique_ptr<TIEBitmap> IEConvertTwoColorsTo1Bit(TIEBitmap& image, TIERGBTriple& color1,
                                                    TIERGBTriple& color2);

// Inverts every bit of every row in place.
void IEInvertBitmap(TIEBitmap& image);
