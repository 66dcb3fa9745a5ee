// TIEDibbitmap: an image whose pixels lie in a platform bitmap that can be drawn on, so that
// drawing code (metafile records, video frames) paints into rows the imaging code then reads.
// It holds 1-bit (0 black, 1 white) or 24-bit (blue, green, red) rows, 32-bit aligned, and a
// canvas over them. It has no palette of its own.
#pragma once

#include <cstdint>
#include <memory>

#include "core/iebitmap.h"

class TBitmap;
class TCanvas;

class TIEDibbitmap : public TIEBaseBitmap {
 public:
  TIEDibbitmap();
  ~TIEDibbitmap() override;

  // Makes zeroed rows of the size and depth (1 or 24 bits) in place of the old ones; false,
  // changing nothing, for a width or height of 0 or below or another depth, and false with an
  // empty image when the rows cannot be had.
  bool AllocateBits(int32_t width, int32_t height, int32_t bitCount);
  // Drops the rows; the image is empty (0 x 0, no bits).
  void FreeBits();
  // The canvas that draws into the rows; nullptr while the image is empty.
  TCanvas* GetCanvas() { return DC.get(); }

  uint8_t* GetScanline(int32_t y) override;
  int32_t GetBitCount() override { return BitCount; }
  int32_t GetHeight() override { return Height; }
  int32_t GetWidth() override { return Width; }
  // ie1g for 1 bit, ie24RGB for 24, ieNone while empty.
  TIEPixelFormat GetPixelFormat() override;
  int32_t GetRowLen() override { return RowLen; }
  TIERGBTriple* GetPaletteBuffer() override { return nullptr; }
  // Always black.
  void GetPaletteColor(int32_t i, TIERGBTriple& colour) override;
  void SetPaletteColor(int32_t, const TIERGBTriple&) override {}
  int32_t GetPaletteLength() override { return 0; }
  // ie1g and ie24RGB only; false, changing nothing, for any other format.
  bool Allocate(int32_t width, int32_t height, TIEPixelFormat format) override;
  // Only from another TIEDibbitmap: its size, depth and rows.
  void Assign(TIEBaseBitmap* source) override;
  void CopyPaletteTo(TIEBaseBitmap*) override {}

 private:
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitCount = 0;
  int32_t RowLen = 0;
  std::unique_ptr<TBitmap> DIBSection;
  std::unique_ptr<TCanvas> DC;
};
