// Mirroring and rotation of whole images through the row accessor, so that they work in every
// storage location.
#include "processing/iegeometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "core/iebitmap.h"
#include "core/iebitmap_access.h"
#include "core/iebits.h"

namespace {

// Quarter turns gather destination rows in a band of at most this many bytes, so that every
// source row is read once per band (once in all for most images).
constexpr int64_t kTurnBandBytes = 64 * 1048576;

// Copies pixel from column sx of source to column dx of dest; bytesPerPixel 0 means 1 bit.
inline void CopyPixel(uint8_t* dest, int32_t dx, const uint8_t* source, int32_t sx, int32_t bytesPerPixel) {
  if (bytesPerPixel == 0) {
    IESetBit(dest, dx, IEGetBit(source, sx));
  } else {
    std::memcpy(dest + static_cast<int64_t>(dx) * bytesPerPixel,
                source + static_cast<int64_t>(sx) * bytesPerPixel, static_cast<size_t>(bytesPerPixel));
  }
}

void MirrorRow(uint8_t* row, int32_t width, int32_t bytesPerPixel, std::vector<uint8_t>& scratch, int32_t rowLen) {
  scratch.assign(row, row + rowLen);
  for (int32_t x = 0; x < width; ++x) CopyPixel(row, x, scratch.data(), width - 1 - x, bytesPerPixel);
}

void FlipOne(TIEBitmap& image, int32_t direction) {
  if (image.IsEmpty()) return;
  const int32_t width = image.GetWidth();
  const int32_t height = image.GetHeight();
  const int32_t rowLen = image.GetRowLen();
  const int32_t bytesPerPixel = image.GetBitCount() / 8;
  if (direction == 0) {
    std::vector<uint8_t> scratch;
    for (int32_t y = 0; y < height; ++y) {
      if (uint8_t* row = image.GetScanline(y)) MirrorRow(row, width, bytesPerPixel, scratch, rowLen);
    }
    return;
  }
  std::vector<uint8_t> scratch(static_cast<size_t>(rowLen));
  for (int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    uint8_t* a = image.GetPinnedScanline(top);
    uint8_t* b = image.GetPinnedScanline(bottom);
    if (a != nullptr && b != nullptr) {
      std::memcpy(scratch.data(), a, scratch.size());
      std::memcpy(a, b, scratch.size());
      std::memcpy(b, scratch.data(), scratch.size());
    }
    image.UnpinScanline(top);
    image.UnpinScanline(bottom);
  }
}

// Replaces image's pixels by turned's, keeping the palette, Full and the alpha channel.
void TakePixels(TIEBitmap& image, TIEBitmap& turned) {
  const bool full = image.Full;
  image.CopyPaletteTo(&turned);
  image.AssignImage(&turned);
  image.Full = full;
}

// One quarter turn, exact for every format. Clockwise: dest(H-1-y, x) = source(x, y);
// counter-clockwise: dest(y, W-1-x) = source(x, y).
void TurnQuarter(TIEBitmap& image, bool clockwise) {
  const int32_t width = image.GetWidth();
  const int32_t height = image.GetHeight();
  const int32_t bytesPerPixel = image.GetBitCount() / 8;
  TIEBitmap turned;
  turned.MemoryThreshold = image.MemoryThreshold;
  if (!turned.Allocate(height, width, image.GetPixelFormat())) return;
  const int64_t turnedRowLen = turned.GetRowLen();
  const int32_t bandRows =
      static_cast<int32_t>(std::clamp<int64_t>(kTurnBandBytes / turnedRowLen, 1, width));
  std::vector<uint8_t> band(static_cast<size_t>(bandRows * turnedRowLen));
  TIEAccessScope readSource(image, ieaRead);
  TIEAccessScope writeTurned(turned, ieaWrite);
  for (int32_t first = 0; first < width; first += bandRows) {
    const int32_t rows = std::min(bandRows, width - first);
    std::fill(band.begin(), band.end(), uint8_t{0});
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* source = image.GetScanline(y);
      if (source == nullptr) continue;
      const int32_t column = clockwise ? height - 1 - y : y;
      for (int32_t k = 0; k < rows; ++k) {
        const int32_t r = first + k;
        CopyPixel(band.data() + k * turnedRowLen, column, source, clockwise ? r : width - 1 - r,
                  bytesPerPixel);
      }
    }
    for (int32_t k = 0; k < rows; ++k) {
      if (uint8_t* row = turned.GetScanline(first + k)) {
        std::memcpy(row, band.data() + k * turnedRowLen, static_cast<size_t>(turnedRowLen));
      }
    }
  }
  TakePixels(image, turned);
}

// The background as one pixel of the image's format (bytes as stored).
std::vector<uint8_t> BackgroundPixel(TIEPixelFormat format, const TIERGBTriple& bg) {
  const int grey = (bg.r * 21 + bg.g * 71 + bg.b * 8) / 100;
  switch (format) {
    case ie24RGB: return {bg.b, bg.g, bg.r};
    case ie32RGB: return {bg.b, bg.g, bg.r, 255};
    case ie8g: return {static_cast<uint8_t>(grey)};
    case ie16g: return {static_cast<uint8_t>(grey), static_cast<uint8_t>(grey)};
    case ieCMYK: return {255, 255, 255, static_cast<uint8_t>(grey)};
    case ie32f: {
      const float v = static_cast<float>(grey) / 255.0f;
      std::vector<uint8_t> bytes(sizeof v);
      std::memcpy(bytes.data(), &v, sizeof v);
      return bytes;
    }
    case ieRGB48: {
      const uint16_t words[3] = {static_cast<uint16_t>(bg.r * 257), static_cast<uint16_t>(bg.g * 257),
                                 static_cast<uint16_t>(bg.b * 257)};
      std::vector<uint8_t> bytes(sizeof words);
      std::memcpy(bytes.data(), words, sizeof words);
      return bytes;
    }
    default: return std::vector<uint8_t>(static_cast<size_t>(std::max(IEBitsPerPixel[format] / 8, 1)), 0);
  }
}

// Nearest-neighbour rotation by degrees (within -45..45) onto an image large enough to hold
// the turned rectangle.
void RotatePlain(TIEBitmap& image, const TIERGBTriple& background, double degrees) {
  const int32_t width = image.GetWidth();
  const int32_t height = image.GetHeight();
  const TIEPixelFormat format = image.GetPixelFormat();
  const double theta = degrees * std::numbers::pi / 180.0;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  const auto outWidth = static_cast<int32_t>(std::ceil(std::abs(width * c) + std::abs(height * s) - 1e-9));
  const auto outHeight = static_cast<int32_t>(std::ceil(std::abs(width * s) + std::abs(height * c) - 1e-9));
  TIEBitmap turned;
  turned.MemoryThreshold = image.MemoryThreshold;
  if (!turned.Allocate(outWidth, outHeight, format)) return;
  const int32_t bytesPerPixel = IEBitsPerPixel[format] / 8;
  // 1-bit images: white outside unless a channel of the background is 0.
  const bool whiteOutside = background.r != 0 && background.g != 0 && background.b != 0;
  const std::vector<uint8_t> fill = BackgroundPixel(format, background);
  const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
  const double ox = (outWidth - 1) / 2.0, oy = (outHeight - 1) / 2.0;
  TIEAccessScope readSource(image, ieaRead);
  for (int32_t y = 0; y < outHeight; ++y) {
    uint8_t* out = turned.GetPinnedScanline(y);
    if (out == nullptr) continue;
    for (int32_t x = 0; x < outWidth; ++x) {
      // Inverse of the counter-clockwise turn (rows grow downwards).
      const double dx = x - ox, dy = y - oy;
      const auto sx = static_cast<int32_t>(std::lround(dx * c - dy * s + cx));
      const auto sy = static_cast<int32_t>(std::lround(dx * s + dy * c + cy));
      const uint8_t* source = sx >= 0 && sx < width && sy >= 0 && sy < height ? image.GetScanline(sy) : nullptr;
      if (source != nullptr) {
        CopyPixel(out, x, source, sx, bytesPerPixel);
      } else if (bytesPerPixel == 0) {
        IESetBit(out, x, whiteOutside);
      } else {
        std::memcpy(out + static_cast<int64_t>(x) * bytesPerPixel, fill.data(), fill.size());
      }
    }
    turned.UnpinScanline(y);
  }
  TakePixels(image, turned);
}

}  // namespace

void IEFlipBitmap(TIEBitmap* bitmap, int32_t direction) {
  if (bitmap == nullptr) return;
  FlipOne(*bitmap, direction);
  if (bitmap->HasAlphaChannel()) FlipOne(*bitmap->GetAlphaChannel(), direction);
}

void IERotateSmooth(TIEBitmap* bitmap, bool /*antialias*/, const TIERGBTriple& background, double angle) {
  if (bitmap == nullptr || angle == 0 || bitmap->IsEmpty()) return;
  // Thousandths of a degree, taken modulo a full turn with the sign of the angle.
  double rest = static_cast<double>(static_cast<int64_t>(angle * 1000) % 360000) / 1000.0;
  int quarters = 0;  // counter-clockwise quarter turns
  while (rest > 45) {
    rest -= 90;
    ++quarters;
  }
  while (rest < -45) {
    rest += 90;
    --quarters;
  }
  switch (((quarters % 4) + 4) % 4) {
    case 1: TurnQuarter(*bitmap, false); break;
    case 2:
      FlipOne(*bitmap, 0);
      FlipOne(*bitmap, 1);
      break;
    case 3: TurnQuarter(*bitmap, true); break;
    default: break;
  }
  if (rest != 0) RotatePlain(*bitmap, background, rest);
}
