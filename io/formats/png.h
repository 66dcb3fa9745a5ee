// PNG images through libpng 1.6: every colour type and bit depth, Adam7 interlacing,
// transparency (tRNS and alpha), the background colour, text chunks and the resolution.
// libpng reports errors by a long jump back to the call that set it up; no C++ exception ever
// passes through the library's frames (the stream callbacks catch what the streams throw and
// turn it into a library error).
//
// Parameters (TIOParamsVals): PNG_Interlaced, PNG_Background, PNG_Filter (0 none, 1 sub,
// 2 Paeth, other values the library's choice), PNG_Compression (zlib level), PNG_TextKeys and
// PNG_TextValues, Width, Height, StoredWidth, StoredHeight, BitsPerSample, SamplesPerPixel,
// DpiX, DpiY, IsNativePixelFormat and ColorMap (the palette of a palette image).
#pragma once

#include <stdexcept>

class TIEBitmap;
class TIOParamsVals;
class TStream;
struct TIEProgressInfo;

// A library error while writing: "Error on creating PNG".
class EInvalidGraphic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the PNG at the stream position. The image is ie1g for 1-bit grey; with
// IsNativePixelFormat, 8- and 16-bit palette and grey images without transparency (tRNS) stay
// ie8p, ie8g and ie16g; every other image becomes ie24RGB, with an alpha channel when the file
// has alpha or transparency.
// Never throws: a damaged file, a library error, data that ends early or an image beyond
// IEFormatMemoryLimit set the abort flag, the image kept as far as it was filled.
void ReadPng(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress, bool paramsOnly);

// Writes the image as a PNG. SamplesPerPixel 1 gives grey (1 bit for BitsPerSample 1, else 8 or
// 16 bits when the image is grey) or an 8-bit palette built with TIEQuantizer; more samples give
// 8-bit RGB, or 16-bit RGB for an ieRGB48 image with BitsPerSample 16, with alpha when alpha (the
// image's alpha channel, or nullptr) is not fully opaque. A palette image with alpha gets
// PNG_Background as a transparent entry 0. A short write or an abort sets the abort flag
// (the end of the file is then not written); a library error throws EInvalidGraphic.
void WritePng(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEBitmap* alpha, TIEProgressInfo& progress);
