// Skew detection by a Hough transform of a black-and-white work image, and the size of the
// upright content of a turned page (see iedeskew.h).
#include "processing/iedeskew.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <memory>
#include <vector>

#include "core/iebitmap.h"
#include "core/iebitmap_access.h"
#include "processing/iecleanup.h"
#include "processing/ieresample.h"

namespace {

// Sine and cosine tables in 17-bit fixed point.
constexpr int64_t kFixedOne = 131072;
// Table entries: enough for ten steps per degree over half a turn.
constexpr int32_t kTableSize = 1800;
// Degrees to radians with pi cut to ten decimals, as the tables are built.
constexpr double kDegree = 0.0174532925194444;
// A vote can land up to two cells beyond 0..2f (the two roundings at the image corners): the
// accumulator rows carry that margin on each side.
constexpr int32_t kVoteMargin = 2;
// The edge detector's settings for skew detection.
constexpr int32_t kEdgeWindow = 7;
constexpr double kEdgeRatio = 0.99;
constexpr double kEdgeSmoothing = 0.9;

// v / 2^17 rounded to nearest, halves away from zero.
inline int64_t FixedRound(int64_t v) {
  if (v < 0) return -FixedRound(-v);
  return (v >> 17) + ((v & 0x1FFFF) >= 0x10000 ? 1 : 0);
}

// The edge map of a colour work image, replacing it.
void ToEdges(TIEBitmap& work) {
  IEEdgeDetectShenCastan(work, work, kEdgeWindow, 0, kEdgeRatio, kEdgeSmoothing, true);
}

}  // namespace

double IEHoughSkewAngle(TIEBitmap& bitmap, const TIEProcProgress& progress, int32_t angleRange, double precision) {
  precision = std::trunc(precision * 10) / 10;
  if (bitmap.GetPixelFormat() != ie1g || bitmap.IsEmpty() || precision < 0.1 || precision > 1.0 ||
      angleRange < 0 || angleRange > 180)
    return 0;
  const int32_t W = bitmap.GetWidth(), H = bitmap.GetHeight();
  const auto steps = static_cast<int32_t>(std::nearbyint(1 / precision));
  const int32_t n = angleRange * steps / 2, mid = 90 * steps;
  const int32_t firstRow = mid - n, rows = 2 * n;
  if (rows <= 0) return 0;
  const auto f = static_cast<int32_t>(std::sqrt(double(W) * W + double(H) * H) / 2);
  const int32_t columns = 2 * f + 1 + 2 * kVoteMargin;
  const int32_t offset = f + kVoteMargin;

  std::vector<int64_t> sinT(kTableSize), cosT(kTableSize);
  double theta = 0;
  const double step = (1.0 / steps) * kDegree;
  for (int32_t k = 0; k < kTableSize; ++k, theta += step) {
    sinT[size_t(k)] = static_cast<int64_t>(std::sin(theta) * kFixedOne);
    cosT[size_t(k)] = static_cast<int64_t>(std::cos(theta) * kFixedOne);
  }
  // The part of rho that depends on the column, per column and searched row.
  const int32_t cx = W / 2, cy = H / 2;
  std::vector<int32_t> columnPart(size_t(W) * size_t(rows));
  for (int32_t x = 0; x < W; ++x)
    for (int32_t l = 0; l < rows; ++l)
      columnPart[size_t(x) * size_t(rows) + size_t(l)] =
          static_cast<int32_t>(FixedRound(cosT[size_t(firstRow + l)] * (x - cx))) + offset;
  std::vector<int32_t> accumulator(size_t(rows) * size_t(columns));
  std::vector<int32_t> rowPart(static_cast<size_t>(rows));
  TIEAccessScope reading(bitmap, ieaRead);
  const int32_t bytes = (W + 7) / 8;
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t* row = bitmap.GetScanline(y);
    bool parted = false;
    for (int32_t b = 0; b < bytes; ++b) {
      if (row[b] == 0xFF) continue;  // eight white pixels
      for (int32_t x = b * 8; x < std::min(b * 8 + 8, W); ++x) {
        if (row[x >> 3] & (0x80 >> (x & 7))) continue;
        if (!parted) {
          for (int32_t l = 0; l < rows; ++l)
            rowPart[size_t(l)] = static_cast<int32_t>(FixedRound(sinT[size_t(firstRow + l)] * (y - cy)));
          parted = true;
        }
        const int32_t* part = columnPart.data() + size_t(x) * size_t(rows);
        int32_t* cell = accumulator.data();
        for (int32_t l = 0; l < rows; ++l, cell += columns) {
          const int32_t rho = rowPart[size_t(l)] + part[l];
          if (rho >= 0 && rho < columns) ++cell[rho];
        }
      }
    }
    progress.Report(y * (100.0 / H));
  }
  // The first strictly largest cell, rows and then columns in ascending order.
  int32_t best = 0, bestRow = -1;
  for (int32_t l = 0; l < rows; ++l) {
    const int32_t* cells = accumulator.data() + size_t(l) * size_t(columns);
    const int32_t peak = *std::max_element(cells, cells + columns);
    if (peak > best) {
      best = peak;
      bestRow = l;
    }
  }
  return bestRow < 0 ? 0 : double(firstRow + bestRow) / steps - 90;
}

double IEDetectSkew(TIEBitmap& bitmap, int32_t workWidth, int32_t angleRange, double precision, bool edgeDetect1Bit,
                    const TIEProgressEvent* onProgress, void* sender) {
  if (bitmap.IsEmpty()) return 0;
  const TIEProcProgress progress(sender, onProgress);
  const int32_t W = bitmap.GetWidth(), H = bitmap.GetHeight();
  const bool bits = bitmap.GetPixelFormat() == ie1g;
  std::unique_ptr<TIEBitmap> work;
  if (workWidth < 1 || workWidth == W) {
    if (bits && !edgeDetect1Bit) return IEHoughSkewAngle(bitmap, progress, angleRange, precision);
    work = std::make_unique<TIEBitmap>();
    if (bits) {
      IEExpand1BitTo24(bitmap, *work);
    } else if (bitmap.GetPixelFormat() == ie24RGB) {
      work->Assign(&bitmap);
    } else {
      return 0;
    }
    ToEdges(*work);
  } else {
    const int64_t height = int64_t(workWidth) * H / W;
    if (height < 1 || height > std::numeric_limits<int32_t>::max()) return 0;
    work = std::make_unique<TIEBitmap>(workWidth, static_cast<int32_t>(height), bitmap.GetPixelFormat());
    if (work->IsEmpty()) return 0;
    if (!bits) {
      IEResample(bitmap, *work, rfFastLinear);
    } else if (edgeDetect1Bit) {
      work->Allocate(workWidth, static_cast<int32_t>(height), ie24RGB);
      IEResampleFilterRGB24(bitmap, *work, rfFastLinear);
    } else {
      IEStretchNearest(bitmap, *work);
    }
    if (work->GetPixelFormat() != ie1g || edgeDetect1Bit) ToEdges(*work);
  }
  return IEHoughSkewAngle(*work, progress, angleRange, precision);
}

void IERotatedContentSize(int32_t width, int32_t height, double angle, int32_t& contentWidth, int32_t& contentHeight) {
  contentWidth = 0;
  contentHeight = 0;
  // The turned box of an upright i x l rectangle is (i |cos| + l |sin|) x (i |sin| + l |cos|) at
  // any angle.
  const double a = angle * std::numbers::pi / 180;
  const double c = std::abs(std::cos(a)), s = std::abs(std::sin(a));
  const auto N = static_cast<int32_t>(std::sqrt(double(width) * width + double(height) * height));
  // Pairs (i, l) in ascending order; v = Trunc(i c + l s) must lie within a pixel of width,
  // which bounds l for each i (a margin of one covers the roundings of i / u); when s is 0, v
  // does not depend on l.
  for (int32_t i = 1; i <= N; ++i) {
    int32_t lFirst = 1, lLast = N;
    if (s != 0) {
      const double a1 = (width - 1 - i * c) / s, a2 = (width + 2 - i * c) / s;
      const auto bound = [N](double l) { return static_cast<int32_t>(std::clamp(l, 0.0, double(N) + 1)); };
      lFirst = std::max(1, bound(std::floor(std::min(a1, a2)) - 1));
      lLast = std::min(N, bound(std::ceil(std::max(a1, a2)) + 1));
    } else if (std::abs(static_cast<int32_t>(i * c) - width) > 1) {
      continue;
    }
    for (int32_t l = lFirst; l <= lLast; ++l) {
      const double u = double(i) / l;
      const auto v = static_cast<int32_t>(i * c + (i / u) * s);
      const auto w = static_cast<int32_t>(l * c + (l * u) * s);
      if (std::abs(v - width) <= 1 && std::abs(w - height) <= 1) {
        contentWidth = i;
        contentHeight = l;
        return;
      }
    }
  }
}
