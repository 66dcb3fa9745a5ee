// The bitmaps handed to the outside recognisers: a page or an area in a pixel format every
// reader takes, written as a BMP file that this program has made itself.
#pragma once

#include <cstdint>
#include <string>

class TIEBitmap;

// Converts image in place to what the recognisers read: 1-bit, 8-bit grey and 24-bit colour
// stay as they are, any other format becomes 24-bit colour.
void ToRecogniserFormat(TIEBitmap& image);

// Writes image as a BMP file folder + prefix + "-" + a random number + "_tmp.bmp" made anew
// (never an existing file or link; mode 0600; folder ends with "/"); the file's name, or empty
// when no file could be made or written (a part written is removed).
std::string WriteToolBitmap(TIEBitmap& image, const std::string& folder, const std::string& prefix);

// A random number below 1410065408, for the names of one run's files.
uint32_t ToolFileNumber();
