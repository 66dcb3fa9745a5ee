// Small value types shared by every imaging part: the colour records that pixels, palettes and
// colour parameters are made of (each with exactly the byte layout of one stored sample), the
// resampling filters and the language of the imaging dialogs.
#pragma once

#include <cstdint>

// One 24-bit colour, stored blue, green, red (the order of ie24RGB pixels and of palettes).
struct TIERGBTriple {
  uint8_t b = 0;
  uint8_t g = 0;
  uint8_t r = 0;
  friend bool operator==(const TIERGBTriple&, const TIERGBTriple&) = default;
};
static_assert(sizeof(TIERGBTriple) == 3);

// One ieRGB48 pixel: three 16-bit words red, green, blue (red first).
struct TIERGB48 {
  uint16_t r = 0;
  uint16_t g = 0;
  uint16_t b = 0;
  friend bool operator==(const TIERGB48&, const TIERGB48&) = default;
};
static_assert(sizeof(TIERGB48) == 6);

// One ieCMYK pixel: ink amounts stored inverted (255 = no ink).
struct TIECMYK {
  uint8_t c = 0;
  uint8_t m = 0;
  uint8_t y = 0;
  uint8_t k = 0;
  friend bool operator==(const TIECMYK&, const TIECMYK&) = default;
};
static_assert(sizeof(TIECMYK) == 4);

// One ieCIELab pixel: L* x 2.5, then a* and b* as signed bytes.
struct TIECIELab {
  uint8_t l = 0;
  int8_t a = 0;
  int8_t b = 0;
  friend bool operator==(const TIECIELab&, const TIECIELab&) = default;
};
static_assert(sizeof(TIECIELab) == 3);

// The resampling filters of the scaling routines; also the list index of the resize dialogs.
enum TResampleFilter : uint8_t {
  rfNone = 0,         // nearest-neighbour stretch
  rfTriangle = 1,     // two-pass filter, support 1
  rfHermite = 2,      // support 1
  rfBell = 3,         // support 1.5
  rfBSpline = 4,      // support 2
  rfLanczos3 = 5,     // support 3
  rfMitchell = 6,     // support 2
  rfNearest = 7,      // two-pass box filter, support 1
  rfLinear = 8,       // support 1
  rfFastLinear = 9,   // fast linear routine
  rfBilinear = 10,    // area-integrating bilinear (8- and 16-bit channels), else rfTriangle
  rfBicubic = 11,     // area-integrating bicubic, else rfTriangle
  rfProjectBW = 12,   // projection, black wins
  rfProjectWB = 13,   // projection, white wins
};

// The language of the imaging components' dialogs: the program's (msSystem) or always English.
enum TMsgLanguage : uint8_t { msSystem = 0, msEnglish = 1 };
