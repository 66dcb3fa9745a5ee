// Skew detection: a black-and-white work image of the page (its text lines as black pixels, or
// the edges that the Shen-Castan detector finds in a colour page) and a Hough transform that
// finds the dominant line direction within an angle window.
#pragma once

#include <cstdint>

#include "processing/ieprocprogress.h"

class TIEBitmap;

// The skew of the page in degrees: positive when its lines fall towards the right, so that a
// rotation by the result levels them. workWidth below 1 (or the page's width) analyses the page
// at its own size, otherwise at that width; angleRange (0..180) is the searched window centred on
// the level direction; precision (0.1..1.0 degree, cut to tenths) its step; edgeDetect1Bit runs
// the edge detector on black-and-white pages too. The page is not changed. 0 for arguments out
// of range and for pages without black pixels.
double IEDetectSkew(TIEBitmap& bitmap, int32_t workWidth, int32_t angleRange, double precision,
                    bool edgeDetect1Bit, const TIEProgressEvent* onProgress = nullptr, void* sender = nullptr);

// The Hough transform of an ie1g image: the angle whose votes concentrate most sharply on few
// distances (the sum of the squares of its cells), sought first among the whole degrees of the
// window and then at every step within a degree of the two best of them that lie two degrees
// apart or more (see IEDetectSkew); ties go to the smaller angle. 0 for another pixel format or
// arguments out of range.
double IEHoughSkewAngle(TIEBitmap& bitmap, const TIEProcProgress& progress, int32_t angleRange, double precision);

// Shen-Castan edge detector (exponential smoothing, band-limited Laplacian, zero crossings with
// an adaptive gradient over a square window, hysteresis): dest (which may be source) becomes the
// ie1g edge map of the ie24RGB source, edges black. Nothing for another source format.
void IEEdgeDetectShenCastan(TIEBitmap& source, TIEBitmap& dest, int32_t windowSize, int32_t thinFactor,
                            double ratio, double smoothing, bool hysteresis, const TIEProcProgress& progress = {});
// When false, the edge detector keeps to the code for any processor where the one for 256-bit
// vectors (AVX2) could run; both give the same edge map.
inline bool IEEdgeDetectWideVectors = true;

// The size (width, height) of the upright rectangle whose turned bounding box is width x height
// at the angle (degrees): the first pair (i, l) with i, l = 1.. that fits within a pixel; 0 x 0
// when none does.
void IERotatedContentSize(int32_t width, int32_t height, double angle, int32_t& contentWidth, int32_t& contentHeight);
