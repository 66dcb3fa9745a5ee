// What the raster-format readers and writers share about images and rows: the bound on what
// one file may make a reader allocate, the checked allocation of a decoded image, palette
// indices turned into image rows, and, for the writers, the palette and the index rows of an
// image (through TIEQuantizer) and its reduction to two colours.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/iebitmap.h"
#include "core/ietypes.h"

class TIEQuantizer;
class TStream;
struct TIEProgressInfo;

// Largest number of bytes a raster reader allocates for one image (pixels, or the index plane
// of a palette image): sizes come from the file, and a forged header must not ask for more.
// A process-wide setting, written once at start (the fuzz targets lower it).
inline int64_t IEFormatMemoryLimit = int64_t{2} << 30;

// Allocates the image for a read where the load budget places it (core/iepagebudget.h):
// width and height above 0 and within the int32 range, at most IEFormatMemoryLimit bytes of
// rows, with an alpha channel when asked (every value 0). Every pixel starts at zero, and new
// storage is not written to. False, with the progress record's abort flag set and the image
// empty, when the size is refused or the storage cannot be had; a size beyond the limit or the
// budget leaves its reason for IETakeBudgetRefusal.
bool IEAllocateReadImage(TIEBitmap& image, int64_t width, int64_t height, TIEPixelFormat format,
                         TIEProgressInfo& progress, bool alpha = false);
// True when extra bytes are within IEFormatMemoryLimit (working buffers of a reader).
bool IEWithinFormatLimit(int64_t bytes);
// Reads up to count bytes from the stream's position (count < 0: up to the end), never more
// than the stream holds after it nor more than IEFormatMemoryLimit; fewer when the stream
// ends or fails.
std::vector<uint8_t> IEReadStreamBytes(TStream& stream, int64_t count);

// Writes count palette indices into row y: an ie8p image takes the indices, an ie24RGB image
// the colours of the palette (an index outside it gives black), an ie1g image a white pixel
// for every index that is not 0. Returns true when every index was inside the palette.
bool IEPutIndexRow(TIEBitmap& image, int32_t y, const uint8_t* indices, int32_t count,
                   std::span<const TIERGBTriple> palette);
// True when the palette of 1-bit data stands for black and white: two entries, one black and
// one white (in either order), or not two entries at all. Other two-colour palettes are colour.
bool IEIsBilevelPalette(std::span<const TIERGBTriple> palette);
// Copies a palette into an ie8p image's palette (at most its 256 entries).
void IESetImagePalette(TIEBitmap& image, std::span<const TIERGBTriple> palette);
// Unpacks count samples of bits (1, 2, 4 or 8) each from packed bytes, first sample in the
// most significant bits.
void IEUnpackSamples(const uint8_t* packed, int32_t bits, int32_t count, uint8_t* samples);
// Packs count samples of bits (1, 2, 4 or 8) each, first sample in the most significant bits;
// the unused low bits of the last byte are 0.
void IEPackSamples(const uint8_t* samples, int32_t bits, int32_t count, uint8_t* packed);

// An image reduced to black and white for a 1-bit writer: an ie1g image as it is; an image of
// exactly two colours with the darker one black (Colors holds the darker, then the lighter);
// any other image converted by the container's format conversion.
struct TIEBilevelImage {
  TIEBitmap* Image = nullptr;  // nullptr when no conversion was possible
  bool TwoColors = false;      // Colors are the image's own two colours
  TIERGBTriple Colors[2] = {{0, 0, 0}, {255, 255, 255}};
  std::unique_ptr<TIEBitmap> Holder;
};
TIEBilevelImage IEMakeBilevel(TIEBitmap& source);

// True when every index of the ie8p image is below colors.
bool IEIndicesFit(TIEBitmap& image, int32_t colors);

// The palette and the index rows of an image for a palette writer with at most colors entries
// (2..256). An ie8p image whose indices all fit keeps its palette and indices; any other
// image (an ie24RGB copy of it, when it is not ie24RGB) goes through a TIEQuantizer.
class TIEPaletteRows {
 public:
  TIEPaletteRows(TIEBitmap& source, int32_t colors);
  ~TIEPaletteRows();
  TIEPaletteRows(const TIEPaletteRows&) = delete;
  TIEPaletteRows& operator=(const TIEPaletteRows&) = delete;

  // False when the working copy could not be made (nothing can be written).
  bool Valid() const { return image_ != nullptr; }
  // colors entries; entries the quantizer did not fill are black.
  std::span<const TIERGBTriple> Palette() const { return palette_; }
  // The palette index of every pixel of row y (width bytes).
  void Row(int32_t y, uint8_t* indices);
  // The index the palette gives a colour.
  int32_t IndexOf(const TIERGBTriple& colour) const;
  // True when the quantizer found the image grey (its palette is then a grey ramp).
  bool IsGray() const;

 private:
  TIEBitmap* image_ = nullptr;
  std::unique_ptr<TIEBitmap> holder_;
  std::vector<TIERGBTriple> palette_;
  std::unique_ptr<TIEQuantizer> quantizer_;
};
