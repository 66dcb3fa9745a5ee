// What the PNG reader and writer share about libpng: its error and warning callbacks.
#pragma once

#include <png.h>

inline constexpr double IEPngCentimetresPerInch = 2.54;

// Every library error goes back to the setjmp of the call that met it.
[[noreturn]] inline void IEPngOnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Warnings change nothing.
inline void IEPngOnWarning(png_structp, png_const_charp) {}
