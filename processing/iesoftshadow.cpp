// Soft shadows under drawn content, and the Gaussian blur of an 8-bit rectangle they use.
#include "processing/iesoftshadow.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/iebitmap.h"

namespace {

// The kernel is sampled over -kKernelReach..kKernelReach and trimmed to its non-zero taps.
constexpr int kKernelReach = 100;
// Weights are 16.16 fixed point.
constexpr int kWeightShift = 16;
constexpr int kWeightOne = 1 << kWeightShift;
// The radius whose margin a box-blurred (radius 0) shadow takes.
constexpr double kBoxBlurMarginRadius = 2;

// Integer Gaussian weights w[k + d] for d = -k..k.
struct Kernel {
  int k = 0;
  std::vector<int64_t> weights;
};

Kernel MakeKernel(double radius) {
  std::array<double, 2 * kKernelReach + 1> q{};
  double sum = 0;
  for (int i = 0; i <= 2 * kKernelReach; ++i) {
    const double t = (i - kKernelReach) / radius;
    q[static_cast<size_t>(i)] = std::exp(-t * t / 2);
    sum += q[static_cast<size_t>(i)];
  }
  std::array<int64_t, 2 * kKernelReach + 1> w{};
  for (int i = 0; i <= 2 * kKernelReach; ++i) {
    w[static_cast<size_t>(i)] =
        static_cast<int64_t>(std::nearbyint(q[static_cast<size_t>(i)] * kWeightOne / sum));
  }
  int k = kKernelReach;
  while (k > 1 && w[static_cast<size_t>(kKernelReach + k)] == 0 &&
         w[static_cast<size_t>(kKernelReach - k)] == 0)
    --k;
  Kernel kernel;
  kernel.k = k;
  kernel.weights.assign(w.begin() + (kKernelReach - k), w.begin() + (kKernelReach + k + 1));
  return kernel;
}

// Blurs n consecutive samples in place; positions beyond the ends take the end sample.
void BlurLine(uint8_t* first, int32_t n, const Kernel& kernel, std::vector<uint8_t>& line) {
  line.assign(first, first + n);
  for (int32_t x = 0; x < n; ++x) {
    int64_t sum = kWeightOne / 2;
    for (int d = -kernel.k; d <= kernel.k; ++d) {
      const int32_t at = std::clamp(x + d, 0, n - 1);
      sum += kernel.weights[static_cast<size_t>(d + kernel.k)] * line[static_cast<size_t>(at)];
    }
    first[x] = static_cast<uint8_t>(std::clamp<int64_t>(sum >> kWeightShift, 0, 255));
  }
}

// The 3 x 3 box blur of the rectangle (edge samples repeated), the blur of a radius-0 shadow.
void BoxBlurGray8Rect(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t w = x2 - x1 + 1;
  const int32_t h = y2 - y1 + 1;
  std::vector<uint8_t> source(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = bitmap.GetScanline(y1 + y) + x1;
    std::copy(row, row + w, source.begin() + static_cast<ptrdiff_t>(y) * w);
  }
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = bitmap.GetScanline(y1 + y) + x1;
    for (int32_t x = 0; x < w; ++x) {
      int32_t sum = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        const int32_t sy = std::clamp(y + dy, 0, h - 1);
        for (int dx = -1; dx <= 1; ++dx) {
          sum += source[static_cast<size_t>(sy) * static_cast<size_t>(w) +
                        static_cast<size_t>(std::clamp(x + dx, 0, w - 1))];
        }
      }
      row[x] = static_cast<uint8_t>(sum / 9);
    }
  }
}

}  // namespace

void IEGaussianBlurGray8Rect(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                             double radius) {
  if (bitmap.GetPixelFormat() != ie8g || radius <= 0 || bitmap.IsEmpty()) return;
  x1 = std::clamp(x1, 0, bitmap.GetWidth() - 1);
  x2 = std::clamp(x2, 0, bitmap.GetWidth() - 1);
  y1 = std::clamp(y1, 0, bitmap.GetHeight() - 1);
  y2 = std::clamp(y2, 0, bitmap.GetHeight() - 1);
  if (x2 < x1 || y2 < y1) return;
  const Kernel kernel = MakeKernel(radius);
  std::vector<uint8_t> line;
  for (int32_t y = y1; y <= y2; ++y)
    BlurLine(bitmap.GetScanline(y) + x1, x2 - x1 + 1, kernel, line);
  // Columns are gathered row by row: rows need not be evenly spaced in memory.
  const int32_t h = y2 - y1 + 1;
  std::vector<uint8_t> column(static_cast<size_t>(h));
  for (int32_t x = x1; x <= x2; ++x) {
    for (int32_t y = 0; y < h; ++y) column[static_cast<size_t>(y)] = bitmap.GetScanline(y1 + y)[x];
    BlurLine(column.data(), h, kernel, line);
    for (int32_t y = 0; y < h; ++y) bitmap.GetScanline(y1 + y)[x] = column[static_cast<size_t>(y)];
  }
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
  const TIEPixelFormat format = bitmap.GetPixelFormat();
  if ((format != ie24RGB && format != ie1g) || !bitmap.HasAlphaChannel() || bitmap.IsEmpty())
    return m;
  intensity = std::clamp(intensity, 0, 100);
  const int32_t w = bitmap.GetWidth();
  const int32_t h = bitmap.GetHeight();
  TIEBitmap& alpha = *bitmap.GetAlphaChannel();
  alpha.Full = false;
  TIEBitmap original;
  original.Assign(&alpha);

  const int32_t bx1 = std::clamp(left - m / 2, 0, w - 1);
  const int32_t by1 = std::clamp(top - m / 2, 0, h - 1);
  const int32_t bx2 = std::clamp(right + m / 2, 0, w - 1);
  const int32_t by2 = std::clamp(bottom + m / 2, 0, h - 1);
  if (radius == 0) {
    BoxBlurGray8Rect(alpha, bx1, by1, bx2, by2);
  } else {
    IEGaussianBlurGray8Rect(alpha, bx1, by1, bx2, by2, radius);
  }
  if (dx != 0 || dy != 0) alpha.MoveRect(bx1, by1, bx2, by2, bx1 + dx, by1 + dy, 0);

  const double divisor = 3 - intensity / 100.0 * 2;
  const TIERGBTriple shade{static_cast<uint8_t>(color & 0xFF),
                           static_cast<uint8_t>(color >> 8 & 0xFF),
                           static_cast<uint8_t>(color >> 16 & 0xFF)};
  const int32_t cy1 = std::clamp(top - m, 0, h - 1);
  const int32_t cy2 = std::clamp(bottom + m, 0, h - 1);
  const int32_t cx1 = std::clamp(left - m, 0, w - 1);
  const int32_t cx2 = std::clamp(right + m, 0, w - 1);
  for (int32_t y = cy1; y <= cy2; ++y) {
    const uint8_t* a0Row = original.GetScanline(y);
    uint8_t* sRow = alpha.GetScanline(y);
    uint8_t* pixels = bitmap.GetScanline(y);
    for (int32_t x = cx1; x <= cx2; ++x) {
      const uint8_t a0 = a0Row[x];
      const uint8_t s = sRow[x];
      if (a0 != 0 || a0 == s) {
        if (format == ie24RGB && a0 > 0 && a0 < 255) {
          const double o = s / 255.0;
          const double a = a0 / 255.0;
          uint8_t* c = pixels + 3 * static_cast<ptrdiff_t>(x);
          const uint8_t shadeBytes[3] = {shade.b, shade.g, shade.r};
          for (int i = 0; i < 3; ++i) {
            const auto tinted = static_cast<int32_t>(o * shadeBytes[i] + (1 - o) * c[i]);
            c[i] = static_cast<uint8_t>(a * c[i] + (1 - a) * tinted);
          }
          sRow[x] = static_cast<uint8_t>((a + o * (1 - a)) * 255);
        } else {
          sRow[x] = a0;
        }
      } else if (format == ie24RGB) {
        uint8_t* c = pixels + 3 * static_cast<ptrdiff_t>(x);
        c[0] = shade.b;
        c[1] = shade.g;
        c[2] = shade.r;
        if (divisor != 1) sRow[x] = static_cast<uint8_t>(s / divisor);
      } else {
        pixels[x >> 3] = static_cast<uint8_t>(pixels[x >> 3] & ~(0x80 >> (x & 7)));
      }
    }
  }
  return m;
}
