// Turning decompressed TIFF rows into rows of the page image: the byte swap of 16-bit samples
// of big-endian files, the horizontal predictor, the expansion of samples below 8 bits, and
// the conversion from the page's photometric interpretation and sample layout into the
// image's pixel format, with alpha samples going into the page's mask.
//
// The converter chooses one layout for the page when it is made; a page whose layout has no
// conversion is reported by Supported() before anything is decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/iebitmap.h"
#include "io/tiff/tiff_vars.h"

// The sample layouts the converter knows (photometric, samples per pixel, bits per sample).
enum class TIFFRowKind : uint8_t {
  None,           // no conversion: the page is refused
  Bilevel,        // grey, 1 x 1 bit
  Gray8,          // grey, 1 x 8 bits (also 2, 4 and 7 bits, expanded)
  Gray16,         // grey, 1 x 16 bits
  GrayAlpha8,     // grey and alpha, 2 x 8 bits
  GrayAlpha16,    // grey and alpha, 2 x 16 bits
  Palette1,       // palette, 1 x 1 bit
  Palette,        // palette, 1 x 2..8 bits (expanded)
  PaletteAlpha8,  // palette index and alpha, 2 x 8 bits
  RGB8,           // RGB, 3 or 4 x 8 bits
  RGBExtra8,      // RGB with extra samples, 5 or more x 8 bits
  RGB16,          // RGB, 3 or 4 x 16 bits (the fourth sample alpha)
  RGB15,          // RGB packed 5-5-5 in one 16-bit sample
  CMYK8,          // CMYK, 4 x 8 bits
  CMYKExtra8,     // CMYK with extra samples, 5 or more x 8 bits
  CMYK16,         // CMYK, 4 x 16 bits
  CIELab8,        // CIE L*a*b*, 3 x 8 bits
  YCbCr8,         // YCbCr without subsampling, 3 x 8 bits
  YCbCr21,        // YCbCr with 2 x 1 subsampling, 3 x 8 bits
  BGR8,           // colour rows a JPEG decoder already gave as blue, green, red
};

class TIFFRowConverter {
 public:
  // vars: the page; format: the image's pixel format; jpeg: the rows come from a JPEG decoder
  // as 8-bit components (RGB for YCbCr pages), so the page's stored layout does not apply;
  // bgr: those colour rows come as blue, green, red (see JpegRowsAsBGR).
  TIFFRowConverter(const TTIFFVars& vars, TIEPixelFormat format, bool jpeg, bool bgr = false);

  // True when a JPEG decoder may hand colour rows of the page to an image of this format as
  // blue, green, red: the row converter would only reorder them, as no colour profile applies.
  static bool JpegRowsAsBGR(const TTIFFVars& vars, TIEPixelFormat format);

  bool Supported() const { return kind_ != TIFFRowKind::None; }
  TIFFRowKind Kind() const { return kind_; }
  // Samples in one stored pixel of the row handed to Convert.
  int32_t Samples() const { return samples_; }
  // Bytes of one stored row of width pixels (all samples), and of one plane row.
  int64_t RowBytes(int32_t width) const;
  int64_t PlaneRowBytes(int32_t width) const;
  // Bytes a work row for width pixels must have: the stored row, expanded samples, or the
  // interleaved planes, whichever is largest.
  size_t WorkBytes(int32_t width) const;
  // True when the row has to go through Prepare (or PreparePlane for separate planes).
  bool NeedsPrepare() const { return swap16_ || predictor_ || unpackBits_ != 0 || signed_; }
  // True when Convert writes alpha values into the mask.
  bool WritesAlpha() const { return alpha_; }
  // True when a row may be decompressed, prepared and converted in the image row itself: the
  // image holds the stored samples as they are, or inverted.
  bool InPlace() const { return inPlace_; }

  // Prepares a stored row of width pixels held in work (WorkBytes(width) bytes): swaps 16-bit
  // samples of a big-endian file, undoes the predictor, moves signed samples into the unsigned
  // range, expands samples below 8 bits.
  void Prepare(uint8_t* work, int32_t width) const;
  // The same for one plane row of a page with separate planes (one sample per pixel).
  void PreparePlane(uint8_t* work, int32_t width) const;
  // Interleaves one row of each plane into row (samples of a pixel together).
  void Interleave(const uint8_t* const* planes, int32_t width, uint8_t* row) const;

  // Converts a prepared row of width pixels into dest (the image row from the block's first
  // column) and, when alpha is kept, into mask (the mask row from the same column, or nullptr).
  void Convert(const uint8_t* row, int32_t width, uint8_t* dest, uint8_t* mask) const;

 private:
  void ConvertRGB8(const uint8_t* row, int32_t width, uint8_t* dest, uint8_t* mask) const;
  void ConvertRGBA16(const uint8_t* row, int32_t width, uint8_t* dest, uint8_t* mask) const;
  void ConvertCMYK8(const uint8_t* row, int32_t width, uint8_t* dest, uint8_t* mask) const;
  void ConvertGray16(const uint8_t* row, int32_t width, uint8_t* dest) const;
  void ConvertYCbCr21(const uint8_t* row, int32_t width, uint8_t* dest) const;
  // Runs the process-wide row converter on count compact pixels into the 24-bit dest.
  void ToBGR(const void* source, int32_t sourceFormat, uint8_t* dest, int32_t count) const;
  void UndoPredictor(uint8_t* row, int32_t width, int32_t samples) const;
  void OffsetSigned(uint8_t* row, size_t count) const;

  TIFFRowKind kind_ = TIFFRowKind::None;
  TIEPixelFormat format_;
  TIOParamsVals* params_;
  const std::vector<TIERGBTriple>* palette_;
  int32_t samples_ = 1;
  int32_t bits_ = 8;
  int32_t planes_ = 1;
  bool invert_ = false;       // photometric 0 grey and bilevel rows stored as 0 = white
  bool swap16_ = false;       // 16-bit samples of a big-endian file
  bool predictor_ = false;    // horizontal differencing to undo
  bool signed_ = false;       // signed 8- or 16-bit samples, shown offset by half the range
  int32_t unpackBits_ = 0;    // samples of 2..7 bits to expand to bytes
  int32_t levelScale_ = 1;    // expanded grey levels times this reach 0..255
  int32_t gray16Shift_ = 8;   // 16-bit grey to 8 bits
  bool alpha_ = false;        // alpha samples go into the mask
  bool inPlace_ = false;
  bool premultiplied_ = false;  // the alpha sample is associated: colours are divided by it
  int32_t alphaSample_ = -1;  // index of the alpha sample in a pixel
  std::vector<int32_t> extraKinds_;  // ExtraSamples values of RGBExtra8
  mutable std::vector<uint8_t> scratch_;
};
