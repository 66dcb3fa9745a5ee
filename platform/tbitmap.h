// TBitmap: a device-independent bitmap over QImage, the platform bitmap that images hold their
// rows in when a caller wants to draw on them. Rows are addressed top-down and 32-bit aligned;
// the sample layouts are those the imaging core expects:
//   pf1bit  1 bit per pixel, most significant bit first, colour table (black, white)
//   pf8bit  one index per pixel into a 256-entry colour table
//   pf24bit bytes blue, green, red
//   pf32bit bytes blue, green, red, alpha
//   pfDevice the display's own 32-bit layout (blue, green, red, unused)
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class QImage;

enum TPixelFormat : uint8_t { pfDevice, pf1bit, pf8bit, pf24bit, pf32bit };

// One colour-table entry as device-independent bitmaps store it.
struct TRGBQuad {
  uint8_t rgbBlue = 0;
  uint8_t rgbGreen = 0;
  uint8_t rgbRed = 0;
  uint8_t rgbReserved = 0;
  friend bool operator==(const TRGBQuad&, const TRGBQuad&) = default;
};

class TBitmap {
 public:
  TBitmap();
  ~TBitmap();
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int32_t GetWidth() const;
  int32_t GetHeight() const;
  TPixelFormat GetPixelFormat() const { return pixelFormat_; }

  // Resizes (contents not kept); false when the pixels cannot be had. A size with a zero side
  // gives an empty bitmap.
  bool SetSize(int32_t width, int32_t height);
  bool SetWidth(int32_t width) { return SetSize(width, GetHeight()); }
  bool SetHeight(int32_t height) { return SetSize(GetWidth(), height); }
  // Changes the layout at the current size (contents not kept); false when the pixels cannot
  // be had. A new pf8bit table is all black; a new pf1bit table is black, white.
  bool SetPixelFormat(TPixelFormat format);

  // Address of row y, 0 = top; nullptr outside the bitmap.
  uint8_t* ScanLine(int32_t y);
  // Bytes per row (a multiple of 4).
  int32_t RowBytes() const;

  // The colour table: 2 entries for pf1bit, 256 for pf8bit, none for the other formats.
  std::vector<TRGBQuad> GetColorTable() const;
  // Sets entries from 0 on (extra entries beyond the table are ignored); nothing for formats
  // without a table.
  void SetColorTable(std::span<const TRGBQuad> entries);

  // The pixels as a QImage, for drawing with QPainter.
  QImage& Image();

 private:
  bool Rebuild(int32_t width, int32_t height, TPixelFormat format);

  std::unique_ptr<QImage> image_;
  TPixelFormat pixelFormat_ = pfDevice;
};
