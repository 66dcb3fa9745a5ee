// The portable bitmap family: PBM, PGM and PPM in their plain (P1, P2, P3) and binary (P4, P5,
// P6) forms, with 8- and 16-bit samples and header comments.
//
// Parameters (TIOParamsVals): PXM_Comments (the text of every header comment, trimmed),
// Width, Height, StoredWidth, StoredHeight, BitsPerSample, SamplesPerPixel, DpiX, DpiY (the
// program's default) and IsNativePixelFormat (16-bit data as ie16g or ieRGB48).
#pragma once

class TIEBitmap;
class TIOParamsVals;
class TStream;
struct TIEProgressInfo;

// Reads the image at the stream position: ie1g for P1 and P4, ie24RGB for the others, or
// ie16g / ieRGB48 for 16-bit P5 / P6 with IsNativePixelFormat. Samples are scaled from the
// file's maximum to 0..255 (or 0..65535), truncated; a sample above the maximum counts as the
// maximum. A header without a positive width and height, a maximum of 0 or above 65535, an
// unknown magic, a size beyond IEFormatMemoryLimit and data that ends early set the abort
// flag; pixels not read are 0.
void ReadPnm(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress, bool paramsOnly);

// Writes the image with the comments of PXM_Comments, the first that applies of: P4 for
// BitsPerSample 1 with SamplesPerPixel 1 or an ie1g image (other images reduced to black and
// white first); P5 with maximum 255 for BitsPerSample 8 with SamplesPerPixel 1 (grey by the
// grey weights); P6 with maximum 65535 for BitsPerSample 16 with SamplesPerPixel 3 (each
// sample x 257) or an ieRGB48 image; P6 with maximum 255 otherwise. Images of other formats
// are converted to ie24RGB on a copy. A short write sets the abort flag.
void WritePnm(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress);
