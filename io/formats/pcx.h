// ZSoft PCX images, plain or run-length coded: the reader takes one plane of 1, 2, 4 or 8 bits,
// two to four planes of 1 bit (a palette index per pixel) and three planes of 8 bits (red,
// green, blue); the writer writes 1-bit, 4-bit and 8-bit palette images and 24-bit images as
// three planes. The PCX pages of DCX files go through the same reader and writer (dcx.h).
//
// Parameters (TIOParamsVals): PCX_Version (the header's version byte), PCX_Compression (1: the
// writer codes runs), Width, Height, StoredWidth, StoredHeight, BitsPerSample,
// SamplesPerPixel, DpiX, DpiY and ColorMap (the file's palette).
#pragma once

#include <cstdint>

class TIEBitmap;
class TIOParamsVals;
class TStream;
struct TIEProgressInfo;

// Reads the PCX whose 128-byte header is at the stream position and whose data (header, rows
// and any trailing palette) spans dataSize bytes from there (-1: up to the end of the stream).
// The image is ie1g for one plane of 1 bit and ie24RGB otherwise. A bad header (manufacturer
// not 10, an encoding other than 0 and 1, an empty or inverted window, a line length shorter
// than the pixels of a row), a layout the reader does not decode, a size beyond
// IEFormatMemoryLimit and data that ends early set the abort flag; pixels not decoded are 0.
void ReadPcx(TStream& stream, TIEBitmap& image, TIOParamsVals& params, int64_t dataSize,
             TIEProgressInfo& progress, bool paramsOnly);

// Writes the image as one PCX at the stream position. BitsPerSample 1 gives one bit (two
// colours, the darker as index 0); otherwise one sample of up to 4 bits gives 4 bits, one
// sample of more gives 8 bits, and three samples 24 bits. Palettes are built with
// TIEQuantizer and stored in ColorMap. A short write sets the abort flag.
void WritePcx(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress);

// Run-length codes count samples taken at source[offset + k x stride] into dest (at least
// 2 x count + 1 bytes) and returns the bytes written: runs of up to 63 equal samples, and any
// single sample of 0xC0 or more, as the two bytes (0xC0 | count, value); other samples as
// themselves. An odd count gets one 0 byte more, to fill an even line length.
int32_t PackPcxRow(uint8_t* dest, const uint8_t* source, int32_t count, int32_t stride, int32_t offset);
