// Images on the clipboard: the device-independent bitmap (DIB) that other programs read, held
// in a BMP file ("image/bmp"); the raw form of an image container in our own format, which keeps
// every pixel format and the alpha channel; and PNG images that other programs offer. The block
// builders and parsers here are plain code over byte spans (the fuzz targets call them); the
// clipboard itself is platform/ieclipboard.h.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/tcolor.h"

class TBitmap;
class TIEBitmap;
class TIEDibbitmap;
class TIEMask;

// The clipboard formats: our raw image form, BMP files holding a DIB, PNG files, enhanced
// metafiles (read only).
inline constexpr char IERawClipboardFormat[] = "VAVODIV RAW FORMAT";
inline constexpr char IEBmpClipboardFormat[] = "image/bmp";
inline constexpr char IEPngClipboardFormat[] = "image/png";
inline constexpr char IEEmfClipboardFormat[] = "image/emf";

// Decodes a PNG file held in memory into image; false, image unchanged, when it is not one.
// Installed by the input/output unit (the PNG reader sits above this library); without it PNG
// clipboard data is passed over.
using TIEPngMemoryLoader = bool (*)(std::span<const uint8_t> png, TIEBitmap& image);
inline TIEPngMemoryLoader IEClipboardPngLoader = nullptr;
// Draws an enhanced metafile held in memory into image at its own size; false, image
// unchanged, when it is not one. Installed by the input/output unit like the PNG loader.
using TIEMetafileMemoryLoader = bool (*)(std::span<const uint8_t> emf, TIEBitmap& image);
inline TIEMetafileMemoryLoader IEClipboardMetafileLoader = nullptr;

// A DIB of the rectangle x1, y1 (inclusive) to x2, y2 (exclusive; 0 stands for the width or the
// height), limited to the image: a 40-byte BITMAPINFOHEADER (rows bottom-up, resolution in
// pixels per metre from the dpi), a colour table (1 bit: black, white; 8 bits: the palette or
// the grey ramp), and the rows padded to 4 bytes. ie1g, ie8p, ie8g and ie24RGB keep their
// depth; every other format goes through a 24-bit copy. Empty when memory fails.
std::vector<uint8_t> IECopyBitmaptoDIBEx(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                         int32_t dpiX, int32_t dpiY);
// A DIB of the mask's bounding box in which the unselected pixels are the background colour.
std::vector<uint8_t> IECopySelectionToDIB(TIEBitmap& bitmap, int32_t dpiY, int32_t dpiX, TColor background,
                                          TIEMask& mask);
// Fills the selected pixels with the colour (8-bit masks blend by their value).
void IEFillMasked(TIEBitmap& bitmap, TIEMask& mask, TColor colour);

// A DIB as a BMP file (the 14-byte file header in front), and back: the DIB and, when the
// header puts the rows elsewhere than right after the DIB's header and colour table, the rows.
// False for anything but a BMP file whose header agrees with its length.
std::vector<uint8_t> IEDIBToBMPFile(std::span<const uint8_t> dib);
bool IEBMPFileToDIB(std::span<const uint8_t> file, std::span<const uint8_t>& dib, std::span<const uint8_t>& pixels);

// Loads a clipboard block of the format into image (1-bit DIBs give ie1g, other DIBs ie24RGB;
// the raw form keeps its format and alpha; PNG and enhanced metafiles through the installed
// loaders). False, image
// unchanged, for a block that does not hold a whole image of that format (every size, count
// and offset in it is checked against the block's length first) or an unknown format.
bool IELoadClipboardBlock(const std::string& format, std::span<const uint8_t> block, TIEBitmap& image);

// Loads a DIB given in memory into a drawable image: 1 bit per pixel stays 1 bit, every other
// depth becomes 24 bits. pixels, when not empty, replaces the rows after the header and colour
// table. Returns the DIB's bit count, 0 (dest unchanged) for a DIB that cannot be read.
int32_t IECopyDIBToDibBitmap(std::span<const uint8_t> dib, TIEDibbitmap& dest, std::span<const uint8_t> pixels = {});
// A new platform bitmap holding a copy of source.
std::unique_ptr<TBitmap> IECloneTBitmap(TBitmap& source);
// Copies source's pixels and colour table into dest, first giving dest source's size and layout
// when either differs.
void IECopyTBitmap(TBitmap& source, TBitmap& dest);
