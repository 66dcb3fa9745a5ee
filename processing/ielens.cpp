// The lens and the bump map.
#include "processing/ielens.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "core/iebitmap.h"
#include "core/iecolorspace.h"
#include "processing/iecolorops.h"

namespace {

// A coordinate computed in floating point, truncated and held inside 0..last.
int32_t ClampedIndex(double v, int32_t last) {
  // The negated test also sends NaN to 0, and both bounds are checked before the cast, because
  // converting a double outside the int32_t range is undefined.
  if (!(v > 0)) return 0;
  return v >= last ? last : static_cast<int32_t>(v);
}

// The offset of one coordinate seen through the lens surface at height z.
double Refract(double d, double z, double refraction) {
  const double length = std::sqrt(d * d + z * z);
  // Only d = 0 with z = 0 gets here; the division by length below would otherwise be 0/0.
  if (length == 0) return d;
  // theta is the angle whose sine is d / length. For d = 3, z = 4, refraction 2: theta is about
  // 0.644, thetaOut = asin(0.3) is about 0.305, and the result is 3 - 4 * tan(0.339), about 1.59.
  // With z = -4 the shift changes sign and gives about 4.41.
  const double theta = std::numbers::pi / 2 - IEProcArcCos(d / length);
  const double thetaOut = IEProcArcSin(std::sin(theta) / std::abs(refraction));
  return d - z * std::tan(theta - thetaOut);
}

// The bump map's light: brightness 0..255 falling off linearly from the centre (128, 128).
using LightTable = std::array<std::array<uint8_t, 256>, 256>;
LightTable MakeLightTable() {
  LightTable table{};
  for (int u = 0; u < 256; ++u) {
    for (int v = 0; v < 256; ++v) {
      const double du = (u - 128) / 128.0, dv = (v - 128) / 128.0;
      // Towards the corners the distance exceeds 1 (about 1.41 at u = v = 0), so the maximum holds
      // the brightness at 0 there.
      const double brightness = std::max(0.0, 1 - std::sqrt(du * du + dv * dv));
      // Only the centre reaches 256; u = 192, v = 128 is half way out and gives 128.
      table[static_cast<size_t>(u)][static_cast<size_t>(v)] = static_cast<uint8_t>(static_cast<int32_t>(brightness * 256) % 256);
    }
  }
  // The centre would wrap to 0: it takes the mean of its diagonal neighbours.
  table[128][128] = static_cast<uint8_t>((table[129][129] + table[127][127]) / 2);
  return table;
}

// Trunc((pos - start) / size x 128): the place under the light. Slopes lie within -255..255,
// so values beyond +-1024 light the pixel the same way and are held there.
int32_t LightOffset(int32_t pos, int32_t start, int32_t size) {
  // The subtraction is done in 64 bits so that a distant start cannot overflow, and the clamp
  // comes before the cast. size must not be 0, which IEBumpMap checks first. For pos 150, start
  // 100, size 200 the result is 32.
  return static_cast<int32_t>(std::clamp(std::trunc(static_cast<double>(pos - int64_t{start}) / size * 128), -1024.0, 1024.0));
}

}  // namespace

void IELensRefract(double& sx, double& sy, double dy, double dx, double halfHeight, double halfWidth,
                   double refraction) {
  // The outputs are set first, so that each early return below leaves the point unmoved.
  sx = dx;
  sy = dy;
  if (!(std::abs(refraction) >= 1) || halfHeight <= 0 || halfWidth <= 0) return;
  const double inside = 1 - dx * dx / (halfWidth * halfWidth) - dy * dy / (halfHeight * halfHeight);
  if (!(inside > 0)) return;
  const double side = std::min(halfHeight, halfWidth);
  // The surface is half an ellipsoid whose height at the centre is the smaller half size. With
  // half sizes 100 wide and 50 high, dx = 60 and dy = 0 give inside = 0.64 and z = 40. A negative
  // index puts z below the plane, which moves the sampled point outwards instead of inwards.
  const double z = std::sqrt(inside * side * side) * (refraction > 0 ? 1 : -1);
  sx = Refract(dx, z, refraction);
  sy = Refract(dy, z, refraction);
}

void IELens(TIEBitmap& bitmap, int32_t x, int32_t y, int32_t width, int32_t height, double refraction,
            const TIEProcProgress& progress) {
  if (bitmap.GetPixelFormat() != ie24RGB || bitmap.IsEmpty() || (refraction > -1 && refraction < 1)) return;
  const int32_t w = bitmap.GetWidth();
  const int32_t h = bitmap.GetHeight();
  const auto clampX = [w](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, w - 1)); };
  const auto clampY = [h](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, h - 1)); };
  // The ellipse is later fitted to the clamped area, so a lens over the edge shrinks and shifts
  // rather than being cut: x = 10 with width 100 gives 0..60 in a wide enough image, centred at
  // 30.
  const int32_t left = clampX(int64_t{x} - width / 2), right = clampX(int64_t{x} + width / 2);
  const int32_t top = clampY(int64_t{y} - height / 2), bottom = clampY(int64_t{y} + height / 2);
  const int32_t areaW = right - left, areaH = bottom - top;
  if (areaW <= 0 || areaH <= 0) return;
  const size_t rowBytes = 3 * static_cast<size_t>(w);
  // The whole image is copied, not just the area, because a refracted point can fall outside the
  // lens.
  std::vector<uint8_t> source(rowBytes * static_cast<size_t>(h));
  for (int32_t r = 0; r < h; ++r) std::memcpy(source.data() + static_cast<size_t>(r) * rowBytes, bitmap.GetScanline(r), rowBytes);
  const size_t areaRow = 3 * static_cast<size_t>(areaW);
  std::vector<uint8_t> result(areaRow * static_cast<size_t>(areaH));
  const double hh = areaH / 2.0, hw = areaW / 2.0;
  for (int32_t i = 0; i < areaW; ++i) {
    // Offsets are taken at pixel centres: an area 4 wide gives -1.5, -0.5, 0.5, 1.5. dy below is
    // the same with its sign turned, since the lens model counts upwards and rows count downwards.
    const double dx = i - hw + 0.5;
    for (int32_t j = 0; j < areaH; ++j) {
      const double dy = -(j - hh) - 0.5;
      int32_t sourceX = left + i, sourceY = top + j;
      // This is the ellipse equation multiplied by hh squared; pixels that fail it keep their own
      // position as source.
      if (hh * hh - hh * hh * dx * dx / (hw * hw) > dy * dy) {
        double sx = 0, sy = 0;
        IELensRefract(sx, sy, dy, dx, hh, hw, refraction);
        // Adding hw undoes the centring: an unmoved point gives i + 0.5, which truncates back to
        // i.
        sourceX = ClampedIndex(left + std::trunc(hw + sx), w - 1);
        sourceY = ClampedIndex(top + std::trunc(hh - sy), h - 1);
      }
      std::memcpy(result.data() + static_cast<size_t>(j) * areaRow + 3 * static_cast<size_t>(i),
                  source.data() + static_cast<size_t>(sourceY) * rowBytes + 3 * static_cast<size_t>(sourceX), 3);
    }
    // The extra 0.5 keeps the last report just under 100.
    progress.Report((i + 1) * 100.0 / (areaW + 0.5));
  }
  for (int32_t j = 0; j < areaH; ++j)
    std::memcpy(bitmap.GetScanline(top + j) + 3 * static_cast<size_t>(left), result.data() + static_cast<size_t>(j) * areaRow, areaRow);
}

void IEBumpMap(TIEBitmap& bitmap, int32_t lightLeft, int32_t lightTop, int32_t lightWidth, int32_t lightHeight,
               int32_t quantity, const TIERGBTriple& colour, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
               const TIEProcProgress& progress) {
  if (bitmap.GetPixelFormat() != ie24RGB || bitmap.IsEmpty() || lightWidth == 0 || lightHeight == 0) return;
  x1 = std::clamp(x1, 0, bitmap.GetWidth());
  x2 = std::clamp(x2, 0, bitmap.GetWidth());
  y1 = std::clamp(y1, 0, bitmap.GetHeight());
  y2 = std::clamp(y2, 0, bitmap.GetHeight());
  if (x2 <= x1 || y2 <= y1) return;
  // Built on the first call that gets this far, then shared read-only by later calls.
  static const LightTable light = MakeLightTable();
  const int32_t w = x2 - x1;
  const int32_t rows = y2 - y1;
  // Grey levels are taken for the whole rectangle before any pixel is written, so the slopes below
  // come from the original picture although the bitmap is changed in place.
  std::vector<uint8_t> grey(static_cast<size_t>(w) * static_cast<size_t>(rows));
  const auto g = [&](int32_t x, int32_t y) {
    return int32_t{grey[static_cast<size_t>(y - y1) * static_cast<size_t>(w) + static_cast<size_t>(x - x1)]};
  };
  for (int32_t y = y1; y < y2; ++y) {
    const uint8_t* p = bitmap.GetScanline(y) + 3 * static_cast<size_t>(x1);
    for (int32_t x = 0; x < w; ++x, p += 3)
      grey[static_cast<size_t>(y - y1) * static_cast<size_t>(w) + static_cast<size_t>(x)] = static_cast<uint8_t>(IEGray8(p[2], p[1], p[0]));
  }
  // quantity is not limited to 0..100 here; the byte clamp at the end bounds the blend. At 50, a
  // byte of 200 under light 254 with full tint becomes 100 + 127 = 227.
  const double q = quantity / 100.0, r = (100 - quantity) / 100.0;
  // Bytes of a pixel: blue, green, red.
  const double tint[3] = {colour.b / 255.0, colour.g / 255.0, colour.r / 255.0};
  for (int32_t y = y1; y < y2; ++y) {
    // Neighbours stop at the rectangle's border, where the pixel itself stands in for the missing
    // one; g has no bounds check and relies on this.
    const int32_t above = std::max(y - 1, y1), below = std::min(y + 1, y2 - 1);
    const int32_t lightY = LightOffset(y, lightTop, lightHeight);
    uint8_t* p = bitmap.GetScanline(y) + 3 * static_cast<size_t>(x1);
    for (int32_t x = x1; x < x2; ++x, p += 3) {
      const int32_t gx = g(std::min(x + 1, x2 - 1), y) - g(std::max(x - 1, x1), y);
      const int32_t gy = g(x, below) - g(x, above);
      // Index 128 is the brightest point of the table. A flat pixel at offset 32 looks up u = 96,
      // which with v = 128 gives 192, while a slope of 32 there cancels the offset and reaches the
      // peak.
      const int32_t u = IEClampInt(gx - LightOffset(x, lightLeft, lightWidth) + 128, 0, 255);
      const int32_t v = IEClampInt(gy - lightY + 128, 0, 255);
      const double l = light[static_cast<size_t>(u)][static_cast<size_t>(v)] * r;
      for (int c = 0; c < 3; ++c) p[c] = IEClampByte(static_cast<int32_t>(std::nearbyint(p[c] * q + l * tint[c])));
    }
    progress.Row(y, y1, rows);
  }
}
