// Geometry routines on sizes and rectangles shared by the imaging units.
#pragma once

#include <cstdint>

// Fits width x height into boxWidth x boxHeight keeping the proportions: scale = the smaller
// of boxWidth / width and boxHeight / height (a size smaller than the box is enlarged), each
// side Trunc(side x scale) and at least 1. Computed exactly, so that the side that fills the
// box gets the box's size. Leaves the outputs unchanged when width or height is 0 or less.
void IEFitSizeInBox(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight,
                    int32_t& newWidth, int32_t& newHeight);
