// Headerless raw pixel data: samples with no header of their own, read into an image whose
// size and pixel format the caller has set. Samples are binary (bytes; 16-bit little-endian
// words for ie16g and ieRGB48; 32-bit floats for ie32f) or written as decimal or hexadecimal
// text, interleaved or one plane per channel, after a header of a given length, with stored
// rows aligned to a given number of bits.
//
// Parameters (TIOParamsVals): RawPixels_HeaderSize (bytes skipped first), RawPixels_RowAlign
// (bits, a positive multiple of 8), RawPixels_DataFormat (0 binary, 1 decimal text, 2
// hexadecimal text), RawPixels_Planar (0 interleaved, 1 planes), RawPixels_ChannelOrder (0: colour
// samples are stored red, green, blue; otherwise in the image's own order).
#pragma once

class TIEBitmap;
class TIOParamsVals;
class TStream;
struct TIEProgressInfo;

// Fills the image from the stream position; formats other than ie1g, ie8p, ie8g, ie16g, ie32f,
// ie24RGB, ieCMYK and ieRGB48 read nothing. Data that ends early leaves the rest of the image
// as it was. A row alignment that is not a positive multiple of 8 and a stored row beyond
// IEFormatMemoryLimit set the abort flag and read nothing; hexadecimal text for float samples
// sets it too and throws std::runtime_error "Format unsupported".
void ReadRawPixels(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress);
