// Small value types shared by every imaging part: the colour records that pixels, palettes and
// colour parameters are made of. Each record has exactly the byte layout of one stored sample.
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
