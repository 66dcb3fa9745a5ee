// Truevision TGA images (TGA 2.0): the reader takes colour-mapped, true-colour and grey images,
// uncompressed or run-length coded, of 1, 4, 8, 16 (5-5-5 colour, whose levels are scaled to the
// full range, or grey with alpha), 24 and 32 bits a pixel, with the 2.0 footer and its extension
// area (a file without it has today's date); the writer writes 1-bit grey, 8-bit colour-mapped or grey,
// 24-bit and 32-bit (alpha) images, run-length coded on request.
//
// Parameters (TIOParamsVals): TGA_XPos, TGA_YPos (the header's origin), TGA_Compressed (the
// image is, or is to be written, run-length coded), TGA_ImageID (the header's identification
// text), TGA_Author, TGA_Date, TGA_ImageName (author, date and job name of the extension area),
// TGA_Background (the key colour), TGA_AspectRatio, TGA_Gamma, TGA_GrayLevel (an 8-bit image
// without colour map is grey), Width, Height, StoredWidth, StoredHeight, BitsPerSample,
// SamplesPerPixel, DpiX, DpiY and ColorMap.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class TIEBitmap;
class TIEMask;
class TIOParamsVals;
class TStream;
struct TIEProgressInfo;

// Reads the TGA whose 18-byte header is at the stream position (the data runs to the end of
// the stream, where a 2.0 file keeps its footer). The image is ie1g for 1 bit a pixel and
// ie24RGB otherwise. When mask is given and the pixels or the colour map carry alpha, *mask
// receives it (8 bits a pixel); alpha that is 0 everywhere counts as none. Rows are mirrored
// left to right when bit 4 of the descriptor is set and run top-down when bit 5 is. A header
// the format does not allow, a size beyond IEFormatMemoryLimit and data that ends early set the
// abort flag; pixels not decoded are 0.
void ReadTga(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress,
             bool paramsOnly, std::unique_ptr<TIEMask>* mask);

// Writes an ie24RGB or ie1g image as one TGA at the stream position (other formats write
// nothing). SamplesPerPixel 1 with BitsPerSample 1 gives 1-bit grey; with 4 a colour map of 16
// entries and with 8 one of 256 (TGA_GrayLevel: 8-bit grey levels instead), both with 8-bit
// indices; anything else 32 bits when alpha (an 8-bit image of the same size) is given, else 24.
// TGA_Compressed asks for run-length coding of 8- and 24-bit pixels. The rows are written
// top-down, followed by the extension area and the 2.0 footer. A short write sets the abort
// flag.
void WriteTga(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress,
              TIEBitmap* alpha);

// Run-length code of one row of pixels of bytesPerPixel bytes each, appended to out: runs of
// two to 128 equal pixels as repeat packets, other pixels as raw packets of at most 127.
void IEEncodeTgaRow(std::span<const uint8_t> pixels, int32_t bytesPerPixel, std::vector<uint8_t>& out);
