// Wireless bitmaps (WBMP type 0): a type and a fixed-header byte, the width and the height as
// multi-byte integers (7 bits a byte, most significant first, the top bit set on every byte
// but the last), then rows of 1-bit pixels, a set bit white, each row padded to whole bytes.
//
// Parameters (TIOParamsVals): Width, Height, StoredWidth, StoredHeight, BitsPerSample and
// SamplesPerPixel (1, 1), DpiX and DpiY (the program's default).
#pragma once

class TIEBitmap;
class TIOParamsVals;
class TStream;
struct TIEProgressInfo;

// Reads the image at the stream position into an ie1g image. A type or fixed header other
// than 0, a width or height of 0, an integer of more than four bytes, a size beyond
// IEFormatMemoryLimit and rows that end early set the abort flag; pixels not read are 0.
void ReadWbmp(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress, bool paramsOnly);

// Writes the image at its full size (an image that is not ie1g is reduced to black and white
// on a copy). A short write sets the abort flag.
void WriteWbmp(TStream& stream, TIEBitmap& image, TIEProgressInfo& progress);
