// TIEDibbitmap over a platform bitmap (see iedibbitmap.h).
#include "core/iedibbitmap.h"

#include <cstring>

#include "platform/tbitmap.h"
#include "platform/tcanvas.h"

TIEDibbitmap::TIEDibbitmap() = default;

// Defined here because the header only declares TBitmap and TCanvas, and the owning pointers need
// the complete types to delete them. DC is declared last and so is destroyed before the bitmap it
// draws on.
TIEDibbitmap::~TIEDibbitmap() = default;

bool TIEDibbitmap::AllocateBits(int32_t width, int32_t height, int32_t bitCount) {
  // Checked before FreeBits, so bad arguments leave the old rows in place.
  if (width <= 0 || height <= 0 || (bitCount != 1 && bitCount != 24)) return false;
  FreeBits();
  auto section = std::make_unique<TBitmap>();
  if (!section->SetPixelFormat(bitCount == 1 ? pf1bit : pf24bit) || !section->SetSize(width, height)) return false;
  for (int32_t y = 0; y < height; ++y) std::memset(section->ScanLine(y), 0, size_t(section->RowBytes()));
  Width = width;
  Height = height;
  BitCount = bitCount;
  RowLen = section->RowBytes();
  // The members are set only once the new bitmap is complete; a failure above leaves the image
  // empty.
  DIBSection = std::move(section);
  DC = std::make_unique<TCanvas>(DIBSection.get());
  return true;
}

void TIEDibbitmap::FreeBits() {
  // The canvas goes first because it was made over the bitmap.
  DC.reset();
  DIBSection.reset();
  Width = Height = BitCount = RowLen = 0;
}

uint8_t* TIEDibbitmap::GetScanline(int32_t y) {
  return DIBSection ? DIBSection->ScanLine(y) : nullptr;
}

TIEPixelFormat TIEDibbitmap::GetPixelFormat() {
  return BitCount == 1 ? ie1g : BitCount == 24 ? ie24RGB : ieNone;
}

void TIEDibbitmap::GetPaletteColor(int32_t, TIERGBTriple& colour) { colour = TIERGBTriple{}; }

bool TIEDibbitmap::Allocate(int32_t width, int32_t height, TIEPixelFormat format) {
  if (format == ie1g) return AllocateBits(width, height, 1);
  if (format == ie24RGB) return AllocateBits(width, height, 24);
  return false;
}

void TIEDibbitmap::Assign(TIEBaseBitmap* source) {
  auto* from = dynamic_cast<TIEDibbitmap*>(source);
  // Assigning an image to itself must stop here, since AllocateBits would free the rows before
  // they were copied.
  if (from == nullptr || from == this || from->BitCount == 0) return;
  if (!AllocateBits(from->Width, from->Height, from->BitCount)) return;
  for (int32_t y = 0; y < Height; ++y) std::memcpy(GetScanline(y), from->GetScanline(y), size_t(RowLen));
}
