// Image statistics used to choose black-and-white thresholds: the average colour and the
// 256-level grey histogram of an image of any pixel format.
#pragma once

#include <array>
#include <cstdint>

class TIEBitmap;

// Average colour, computed row by row: each row's channel sums are divided by the width and
// added, the totals divided by the height. Channel values: ie1g 0 or 255; ie8p the palette
// colour; ie8g the byte; ie16g the 16-bit value (so the result is on the 0..65535 scale);
// ie32f std::trunc(v x 255) limited to 0..255; ieCMYK and ieCIELab through their conversions;
// ieRGB48 std::trunc(v / 65535 x 255); ie24RGB and ie32RGB the colour. An empty image gives 0.
struct TIEAverageRGB {
  int32_t R = 0;
  int32_t G = 0;
  int32_t B = 0;
};
TIEAverageRGB IEGetAverageRGB(TIEBitmap& image);

// Pixels per grey level: ie1g counts black in bin 0 and white in bin 1; every other format the
// grey level (process-wide weights) of the pixel read as a colour (ie16g and ieRGB48 by their
// high bytes, ie32f by std::trunc(v x 255)).
using TIEGrayHistogram = std::array<int64_t, 256>;
TIEGrayHistogram IEGrayHistogram(TIEBitmap& image);
