// The page data of the PDF and PostScript writers: the rows of a black-and-white page as bytes
// or as CCITT code, and the rows of a colour page in red, green, blue order. Both writers show
// a page as an image whose 1 bits are white (as in a 1-bit TIEBitmap), so the rows are coded as
// they are and the filters are told that 1 is the coder's black.
#pragma once

#include <cstdint>
#include <vector>

class TIEBitmap;
class TIOParamsVals;
class TStream;
struct TIEProgressInfo;

// Takes a page for a document writer: a 1-bit or 24-bit image with pixels on paper of at least
// one point each way. Sets BitsPerSample and SamplesPerPixel of params to 1 and 1 (ie1g) or 8
// and 3 (ie24RGB) and returns true; otherwise (or when the abort flag is already set) the abort
// flag is set and the result is false.
bool IETakeDocumentPage(TIEBitmap& image, int32_t paperWidth, int32_t paperHeight, TIOParamsVals& params,
                        TIEProgressInfo& progress);

// Bytes of one row of a 1-bit page: width / 8 rounded up.
int32_t IEBilevelRowBytes(int32_t width);

// The first IEBilevelRowBytes bytes of every row of a 1-bit image, top row first; each row is
// reported to progress.
std::vector<uint8_t> IECollectBilevelRows(TIEBitmap& image, TIEProgressInfo& progress);

// Codes every row of a 1-bit image, top first, as CCITT Group 4 (group4) or Group 3
// two-dimensional code with fill order 1 into stream, and ends the code. A short write sets the
// progress record's abort flag.
void IEEncodeBilevelCcitt(TIEBitmap& image, TStream& stream, bool group4, TIEProgressInfo& progress);

// Row y of a 24-bit image as width red, green, blue triples.
void IECopyRowAsRGB(TIEBitmap& image, int32_t y, uint8_t* dest);

// Writes a 24-bit image as JPEG with the parameters' settings for a document page, whose
// filter shows three components as RGB: a CMYK or YCCK colour space is coded as YCbCr instead.
// Returns the number of components written (1 for JPEG_ColorSpace grey, else 3). Library
// errors pass on as EIEJpegException with the abort flag set.
int32_t IEWriteDocumentJpeg(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress);
