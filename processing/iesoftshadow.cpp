// Soft shadows under drawn content, and the Gaussian blur they use.
#include "processing/iesoftshadow.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/iebitmap.h"
#include "processing/iefilter3x3.h"

namespace {

// The kernel is sampled over -kKernelReach..kKernelReach and trimmed to its non-zero taps.
constexpr int kKernelReach = 100;
// Weights are 16.16 fixed point.
constexpr int kWeightShift = 16;
constexpr int kWeightOne = 1 << kWeightShift;
// The radius whose margin a 3 x 3-blurred (radius 0) shadow takes.
constexpr double kBoxBlurMarginRadius = 2;
// The predefined filter a radius-0 shadow is blurred with ("Blur").
constexpr int32_t kShadowBoxFilter = 1;

// Integer Gaussian weights w[k + d] for d = -k..k.
struct Kernel {
  int k = 0;
  std::vector<int32_t> weights;
};

Kernel MakeKernel(double radius) {
  std::array<double, 2 * kKernelReach + 1> q{};
  double sum = 0;
  for (int i = 0; i <= 2 * kKernelReach; ++i) {
    const double t = (i - kKernelReach) / radius;
    q[static_cast<size_t>(i)] = std::exp(-t * t / 2);
    sum += q[static_cast<size_t>(i)];
  }
  std::array<int32_t, 2 * kKernelReach + 1> w{};
  for (int i = 0; i <= 2 * kKernelReach; ++i)
    w[static_cast<size_t>(i)] = static_cast<int32_t>(std::nearbyint(q[static_cast<size_t>(i)] * kWeightOne / sum));
  int k = kKernelReach;
  while (k > 1 && w[static_cast<size_t>(kKernelReach + k)] == 0 && w[static_cast<size_t>(kKernelReach - k)] == 0) --k;
  Kernel kernel;
  kernel.k = k;
  kernel.weights.assign(w.begin() + (kKernelReach - k), w.begin() + (kKernelReach + k + 1));
  return kernel;
}

// sums[i] += weight x samples[i] for every i: the inner loop of both passes, written so that
// the compiler can vectorise it. The weights of one kernel add up to about 65536, so the sums
// of 8-bit samples stay far inside 32 bits.
void AddWeighted(std::vector<int32_t>& sums, const uint8_t* samples, int32_t weight) {
  const size_t n = sums.size();
  int32_t* out = sums.data();
  for (size_t i = 0; i < n; ++i) out[i] += weight * samples[i];
}

void StoreSums(const std::vector<int32_t>& sums, uint8_t* out) {
  for (size_t i = 0; i < sums.size(); ++i) out[i] = static_cast<uint8_t>(std::min(sums[i] >> kWeightShift, 255));
}

// Blurs the rectangle (corners inclusive, inside the image) of samples of bpp bytes: each row
// into a copy of the rectangle, then each column of the copy back into the image. Positions
// beyond the rectangle take its edge samples. The column pass walks the copy row by row, so
// the image is only touched one row at a time.
void BlurRect(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t bpp, const Kernel& kernel,
              const TIEProcProgress& progress) {
  const int32_t n = x2 - x1 + 1;
  const int32_t rows = y2 - y1 + 1;
  const int k = kernel.k;
  const auto pixel = static_cast<size_t>(bpp);
  const size_t lineBytes = static_cast<size_t>(n) * pixel;
  const size_t offset = static_cast<size_t>(x1) * pixel;
  const double total = static_cast<double>(rows) + n;
  std::vector<uint8_t> plane(lineBytes * static_cast<size_t>(rows));
  std::vector<uint8_t> padded(lineBytes + 2 * static_cast<size_t>(k) * pixel);
  std::vector<int32_t> sums(lineBytes);
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* row = bitmap.GetScanline(y1 + r) + offset;
    for (int i = 0; i < k; ++i) {
      std::memcpy(padded.data() + static_cast<size_t>(i) * pixel, row, pixel);
      std::memcpy(padded.data() + static_cast<size_t>(k + i) * pixel + lineBytes, row + lineBytes - pixel, pixel);
    }
    std::memcpy(padded.data() + static_cast<size_t>(k) * pixel, row, lineBytes);
    std::fill(sums.begin(), sums.end(), kWeightOne / 2);
    for (int d = 0; d <= 2 * k; ++d)
      AddWeighted(sums, padded.data() + static_cast<size_t>(d) * pixel, kernel.weights[static_cast<size_t>(d)]);
    StoreSums(sums, plane.data() + static_cast<size_t>(r) * lineBytes);
    progress.Report(r * 100.0 / total);
  }
  for (int32_t r = 0; r < rows; ++r) {
    std::fill(sums.begin(), sums.end(), kWeightOne / 2);
    for (int d = -k; d <= k; ++d) {
      const auto source = static_cast<size_t>(std::clamp(r + d, 0, rows - 1));
      AddWeighted(sums, plane.data() + source * lineBytes, kernel.weights[static_cast<size_t>(d + k)]);
    }
    StoreSums(sums, bitmap.GetScanline(y1 + r) + offset);
    progress.Report((rows + (r + 1.0) * n / rows) * 100.0 / total);
  }
}

// Puts the blurred and shifted alpha (now in the alpha channel) under the content of the
// rectangle (corners inclusive), original holding the alpha channel as it was.
struct ShadowPaint {
  TIERGBTriple shade;
  double divisor = 1;     // 3 - intensity / 100 x 2: the shadow alpha is divided by it
  bool fade1Bit = false;  // pure shadow pixels of ie1g images take the divisor too
};

void CompositeShadow(TIEBitmap& bitmap, TIEBitmap& original, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     const ShadowPaint& paint) {
  const bool colour = bitmap.GetPixelFormat() == ie24RGB;
  TIEBitmap& alpha = *bitmap.GetAlphaChannel();
  const uint8_t shadeBytes[3] = {paint.shade.b, paint.shade.g, paint.shade.r};
  std::vector<uint8_t> a0Row(static_cast<size_t>(original.GetWidth()));
  std::vector<uint8_t> sRow(static_cast<size_t>(alpha.GetWidth()));
  for (int32_t y = y1; y <= y2; ++y) {
    std::memcpy(a0Row.data(), original.GetScanline(y), a0Row.size());
    std::memcpy(sRow.data(), alpha.GetScanline(y), sRow.size());
    uint8_t* pixels = bitmap.GetScanline(y);
    for (int32_t x = x1; x <= x2; ++x) {
      const uint8_t a0 = a0Row[static_cast<size_t>(x)];
      uint8_t& s = sRow[static_cast<size_t>(x)];
      if (a0 != 0 || a0 == s) {
        if (colour && a0 > 0 && a0 < 255) {
          const double o = s / 255.0;
          const double a = a0 / 255.0;
          uint8_t* c = pixels + 3 * static_cast<ptrdiff_t>(x);
          for (int i = 0; i < 3; ++i) {
            const auto tinted = static_cast<int32_t>(o * shadeBytes[i] + (1 - o) * c[i]);
            c[i] = static_cast<uint8_t>(a * c[i] + (1 - a) * tinted);
          }
          s = static_cast<uint8_t>((a + o * (1 - a)) * 255);
        } else {
          s = a0;
        }
      } else if (colour) {
        std::memcpy(pixels + 3 * static_cast<ptrdiff_t>(x), shadeBytes, 3);
        if (paint.divisor != 1) s = static_cast<uint8_t>(s / paint.divisor);
      } else {
        pixels[x >> 3] = static_cast<uint8_t>(pixels[x >> 3] & ~(0x80 >> (x & 7)));
        if (paint.fade1Bit && paint.divisor != 1) s = static_cast<uint8_t>(s / paint.divisor);
      }
    }
    std::memcpy(alpha.GetScanline(y), sRow.data(), sRow.size());
  }
}

ShadowPaint MakePaint(uint32_t color, int32_t intensity, bool fade1Bit) {
  intensity = std::clamp(intensity, 0, 100);
  return ShadowPaint{TIERGBTriple{static_cast<uint8_t>(color & 0xFF), static_cast<uint8_t>(color >> 8 & 0xFF),
                                  static_cast<uint8_t>(color >> 16 & 0xFF)},
                     3 - intensity / 100.0 * 2, fade1Bit};
}

// The alpha channel the shadow goes into (its Full flag cleared), with a copy of it as it was.
TIEBitmap& ShadowAlpha(TIEBitmap& bitmap, TIEBitmap& original) {
  TIEBitmap& alpha = *bitmap.GetAlphaChannel();
  alpha.Full = false;
  original.Assign(&alpha);
  return alpha;
}

bool CastsShadow(TIEBitmap& bitmap) {
  const TIEPixelFormat format = bitmap.GetPixelFormat();
  return (format == ie24RGB || format == ie1g) && !bitmap.IsEmpty();
}

}  // namespace

void IEGaussianBlur(TIEBitmap& bitmap, double radius, const TIEProcProgress& progress) {
  const TIEPixelFormat format = bitmap.GetPixelFormat();
  if ((format != ie8g && format != ie24RGB) || !(radius > 0) || bitmap.IsEmpty()) return;
  BlurRect(bitmap, 0, 0, bitmap.GetWidth() - 1, bitmap.GetHeight() - 1, format == ie24RGB ? 3 : 1,
           MakeKernel(radius), progress);
}

void IEGaussianBlurGray8Rect(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                             double radius) {
  if (bitmap.GetPixelFormat() != ie8g || !(radius > 0) || bitmap.IsEmpty()) return;
  x1 = std::clamp(x1, 0, bitmap.GetWidth() - 1);
  x2 = std::clamp(x2, 0, bitmap.GetWidth() - 1);
  y1 = std::clamp(y1, 0, bitmap.GetHeight() - 1);
  y2 = std::clamp(y2, 0, bitmap.GetHeight() - 1);
  if (x2 < x1 || y2 < y1) return;
  BlurRect(bitmap, x1, y1, x2, y2, 1, MakeKernel(radius), {});
}

int32_t IESoftShadowMargin(int32_t dx, int32_t dy, double radius) {
  if (radius == 0) radius = kBoxBlurMarginRadius;
  const int64_t offset = std::max(std::abs(int64_t{dx}), std::abs(int64_t{dy}));
  return static_cast<int32_t>(
      std::max<int64_t>(2 * offset + static_cast<int64_t>(std::trunc(radius * 5)), 1));
}

int32_t IEAddSoftShadow(TIEBitmap& bitmap, int32_t dx, int32_t dy, int32_t left, int32_t top,
                        int32_t right, int32_t bottom, uint32_t color, int32_t intensity,
                        double radius) {
  const int32_t m = IESoftShadowMargin(dx, dy, radius);
  if (!CastsShadow(bitmap) || !bitmap.HasAlphaChannel()) return m;
  TIEBitmap original;
  TIEBitmap& alpha = ShadowAlpha(bitmap, original);
  const int32_t w = bitmap.GetWidth();
  const int32_t h = bitmap.GetHeight();
  const int32_t bx1 = std::clamp(left - m / 2, 0, w - 1);
  const int32_t by1 = std::clamp(top - m / 2, 0, h - 1);
  const int32_t bx2 = std::clamp(right + m / 2, 0, w - 1);
  const int32_t by2 = std::clamp(bottom + m / 2, 0, h - 1);
  if (radius == 0) {
    IEApplyFilter3x3Gray8(alpha, IEGetPredefinedFilter(kShadowBoxFilter), bx1, by1, bx2 + 1, by2 + 1);
  } else {
    IEGaussianBlurGray8Rect(alpha, bx1, by1, bx2, by2, radius);
  }
  if (dx != 0 || dy != 0) alpha.MoveRect(bx1, by1, bx2, by2, bx1 + dx, by1 + dy, 0);
  CompositeShadow(bitmap, original, std::clamp(left - m, 0, w - 1), std::clamp(top - m, 0, h - 1),
                  std::clamp(right + m, 0, w - 1), std::clamp(bottom + m, 0, h - 1),
                  MakePaint(color, intensity, false));
  return m;
}

void IEAddSoftShadowImage(TIEBitmap& bitmap, int32_t dx, int32_t dy, uint32_t color, bool growCanvas,
                          int32_t intensity, double radius, const TIEProcProgress& progress) {
  if (!CastsShadow(bitmap)) return;
  // The alpha channel exists before the canvas grows, so that the new area is transparent.
  bitmap.GetAlphaChannel();
  if (growCanvas) {
    const int32_t m = IESoftShadowMargin(dx, dy, radius);
    const double white = 0xFFFFFF;
    if (!bitmap.ResizeCanvas(bitmap.GetWidth() + m, bitmap.GetHeight() + m, white, 0, 1, 1)) return;
  }
  TIEBitmap original;
  TIEBitmap& alpha = ShadowAlpha(bitmap, original);
  const int32_t w = bitmap.GetWidth();
  const int32_t h = bitmap.GetHeight();
  IEGaussianBlur(alpha, radius, progress);
  if (dx != 0 || dy != 0) alpha.MoveRect(0, 0, w - 1, h - 1, dx, dy, 0);
  CompositeShadow(bitmap, original, 0, 0, w - 1, h - 1, MakePaint(color, intensity, true));
}
