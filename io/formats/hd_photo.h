// HD Photo (JPEG XR) files through jxrlib. The reader decodes one frame in the file's own pixel
// format and turns it into an image of the matching format (with NativePixelFormat) or into
// ie24RGB (without; black-and-white stays ie1g); formats without a counterpart (floating and
// fixed point, half floats, shared exponents, packed levels, CMYK with alpha) become ie24RGB
// either way, linear light coded to sRGB; the writer codes ie1g, ie8g, ie16g, ie24RGB,
// ieRGB48 and ieCMYK images as they are and any other format through an ie24RGB copy. jxrlib
// reads and writes through our own stream over a TStream, bounded to the data at hand.
//
// The file's container is TIFF-structured: the reader takes its descriptive, EXIF and GPS tags
// into the parameters' EXIF fields as a TIFF file's are read, and the writer puts the
// parameters' tags there (Make, Model, DateTime, Artist, Copyright, the Windows texts, the EXIF
// and GPS directories, as a TIFF file carries them).
//
// Parameters (TIOParamsVals): ImageIndex (the frame), IsNativePixelFormat, Width, Height,
// StoredWidth, StoredHeight, BitsPerSample, SamplesPerPixel, DpiX, DpiY, ImageCount, the EXIF
// fields, and for the writer HDP_ImageQuality (0..1, 1 codes without loss) and HDP_Lossless.
#pragma once

#include <cstdint>

class TIEBitmap;
class TIOParamsVals;
class TStream;
struct TIEProgressInfo;

// Reads frame ImageIndex of the HD Photo file at the stream position (the data runs to the end
// of the stream); with LoadExifThumbnail, the frame's thumbnail (the frame at a sixteenth of its
// width and height, which Width and Height then give; StoredWidth and StoredHeight keep the
// frame's). Data jxrlib cannot decode, a pixel format this reader does not convert (the
// YCC and n-channel ones) and sizes beyond IEFormatMemoryLimit set the abort flag.
void ReadHdPhoto(TStream& stream, TIEBitmap& image, TIOParamsVals& params, bool paramsOnly,
                 TIEProgressInfo& progress);

// Writes the image as an HD Photo file at the stream position; every failure of the encoder or
// the stream sets the abort flag.
void WriteHdPhoto(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress);

// The frames of the HD Photo file at the stream position (0 when it cannot be read); the
// position is put back.
int32_t CountHdPhotoFrames(TStream& stream);
