// Windows icon (ICO) and cursor (CUR) files: a 6-byte header (reserved 0, type 1 icon or 2
// cursor, image count), one 16-byte directory entry per image, and per image a 40-byte bitmap
// information header, a palette for up to 8 bits a pixel, the colour rows and the 1-bit AND
// rows (transparency), both bottom-up with rows padded to 4 bytes; the header's height counts
// both. Images stored as PNG files (as larger icons are) are read too. The reader takes 1-, 4-,
// 8-, 24- and 32-bit images; the writer writes icons of those depths (ico_write.cpp).
//
// Parameters (TIOParamsVals): ICO_ImageIndex and CUR_ImageIndex (the entry to read), ICO_Sizes
// and ICO_BitCount (the reader lists the entries, the writer writes one image per entry),
// ICO_Background and CUR_Background (the colour transparent pixels get when the image is
// colour), CUR_XHotSpot and CUR_YHotSpot, IsNativePixelFormat (4- and 8-bit images as ie8p),
// Width, Height, StoredWidth, StoredHeight, BitsPerSample, SamplesPerPixel, DpiX, DpiY and
// ColorMap.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "io/iocodecs.h"

class TIEBitmap;
class TIEMask;
class TIOParamsVals;
class TStream;
struct TIEProgressInfo;

// Reads the entry ICO_ImageIndex of the icon at the stream position (a file that starts with
// "BM" is read as a bitmap). The image is ie1g for 1 bit a pixel of black and white, ie8p with
// the palette for palette images with IsNativePixelFormat, ie24RGB otherwise. When mask is
// given, *mask receives the transparency (8 bits a pixel, 0 transparent) unless every pixel is
// opaque. The parameters' page count is the number of images in the file. An index outside the
// directory reads nothing; a bit count that cannot be found, a header or size the format does
// not allow, sizes beyond IEFormatMemoryLimit and data that ends early set the abort flag;
// pixels not decoded are 0. A bit count other than 1, 4, 8, 24 and 32 (whose parameters are
// read) sets the abort flag, and with IsNativePixelFormat throws std::runtime_error
// "Unsupported pixel format" when pixels are asked for.
void ReadIco(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress, bool paramsOnly,
             std::unique_ptr<TIEMask>* mask);
// The same for the entry CUR_ImageIndex of a cursor, whose entry holds the hot spot in place of
// planes and bit count. The image is ie1g for two colours and ie24RGB otherwise; the mask is
// returned even when every pixel is opaque.
void ReadCur(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress, bool paramsOnly,
             std::unique_ptr<TIEMask>* mask);

// The image count of the header at the stream position (0 when there is none): the entries the
// directory declares, as far as the stream holds them (the reader reads no more); the position
// is put back.
int32_t CountIcoImages(TStream& stream);

// Writes an icon holding the image once per size (resampled, nearest for ie1g, linear
// otherwise) at the depth of the matching bit count: 1, 4, 8, 32; 0 takes SamplesPerPixel and
// BitsPerSample (3 and 8: 24, 4 and 8: 32, 1 and 1: 1, 1 and 4: 4, others 8); anything else
// 24. Palettes of 4- and 8-bit images keep entry 0 (black) for the pixels whose alpha is below
// 255. A short write sets the abort flag; sizes outside 1..256 write nothing and set it.
void WriteIco(TStream& stream, TIEBitmap& image, TIOParamsVals& params, TIEProgressInfo& progress,
              std::span<const TIOICOSize> sizes, std::span<const int32_t> bitCounts);

// Begins an icon of many images at the stream position: AddPage takes each page's image at its
// own size and at the depth that keeps its colours, End writes the file. The depth: 1 bit for a
// black-and-white page; for a palette page 4 bits when the page says 4 bits or less and its
// indices all fit in 16 entries, else 8 (its own palette); 8 bits for a grey page (a palette of
// its greys; a 16-bit page by its upper 8 bits); 32 bits for a colour page of four samples
// (colour and alpha); 24 for any other page. A page larger than kIcoMaxSide pixels a side is
// refused (abort flag) and End then writes nothing.
std::unique_ptr<TIEDocumentWriter> BeginIcoDocument(TStream& stream, TIOParamsVals& params);
