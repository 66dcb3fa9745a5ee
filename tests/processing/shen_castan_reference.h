// The Shen-Castan edge map computed step by step over whole planes, as the detector is defined:
// the padded grey page, the exponential filter down the columns and along the rows, the
// Laplacian, the gradient of every zero crossing summed over its window, the thresholds from the
// histogram of every interior pixel, and the marking walk (recursive order, with thinning). The
// detector's edge map must be this one, pixel for pixel.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/iebitmap.h"
#include "core/iecolorspace.h"

namespace kestrava::test {

// Turns a 24-bit page into a one-bit edge map through a chain of padded planes of R by C: x holds
// the grey page, y the smoothed one, bli the sign of their difference, g the gradients and mark
// the result of the walk. Each stage needs the one before it complete, and the thresholds need the
// whole of g. The page must not be empty, because the padding takes coordinates modulo its width
// and height. At the end dest is allocated afresh at the page size.
inline void ReferenceShenCastan(TIEBitmap& source, TIEBitmap& dest, int32_t windowSize, int32_t thinFactor,
                                double ratio, double smoothing, bool hysteresis) {
  constexpr int32_t kBorder = 25, kPad = 27;
  const int32_t W = source.GetWidth(), H = source.GetHeight(), R = H + 2 * kPad, C = W + 2 * kPad;
  const auto at = [C](int32_t r, int32_t c) { return size_t(r) * size_t(C) + size_t(c); };
  // The second modulo brings negative values into range: for v = -27 and n = 4, -27 % 4 is -3, and
  // (-3 + 4) % 4 gives 1. The padding thus repeats the page like a tile.
  const auto wrap = [](int32_t v, int32_t n) { return ((v % n) + n) % n; };
  std::vector<float> x(size_t(R) * size_t(C)), y(x.size());
  for (int32_t r = 0; r < R; ++r)
    for (int32_t c = 0; c < C; ++c) {
      const auto* row = reinterpret_cast<const TIERGBTriple*>(source.GetScanline(wrap(r - kPad, H)));
      x[at(r, c)] = static_cast<float>(IEGray8(row[wrap(c - kPad, W)]));
    }
  // The two passes together have gain 1, so flat areas keep their grey away from the plane's rim.
  // With smoothing 0.5, b1 is 1/3 and b2 is 1/6; the recursions sum them to 2/3 and 1/3.
  const double b1Wide = (1 - smoothing) / (1 + smoothing);
  const auto b1 = static_cast<float>(b1Wide), b2 = static_cast<float>(smoothing * b1Wide);
  const auto b = static_cast<float>(smoothing);
  // Down the columns, then along the rows: y = A + B shifted by one.
  std::vector<float> A(size_t(std::max(R, C))), B(A.size());
  for (int32_t c = 0; c < C; ++c) {
    A[0] = b1 * x[at(0, c)];
    for (int32_t r = 1; r < R; ++r) A[size_t(r)] = b1 * x[at(r, c)] + b * A[size_t(r - 1)];
    B[size_t(R - 1)] = b2 * x[at(R - 1, c)];
    for (int32_t r = R - 2; r >= 0; --r) B[size_t(r)] = b2 * x[at(r, c)] + b * B[size_t(r + 1)];
    // B is taken one step further on, so the pixel itself counts once, through A. The last row has
    // no B beyond it.
    for (int32_t r = 0; r < R; ++r) y[at(r, c)] = r + 1 < R ? A[size_t(r)] + B[size_t(r + 1)] : A[size_t(r)];
  }
  // y can be both input and output, since A and B are complete for the row before it is
  // overwritten.
  for (int32_t r = 0; r < R; ++r) {
    A[0] = b1 * y[at(r, 0)];
    for (int32_t c = 1; c < C; ++c) A[size_t(c)] = b1 * y[at(r, c)] + b * A[size_t(c - 1)];
    B[size_t(C - 1)] = b2 * y[at(r, C - 1)];
    for (int32_t c = C - 2; c >= 0; --c) B[size_t(c)] = b2 * y[at(r, c)] + b * B[size_t(c + 1)];
    for (int32_t c = 0; c < C; ++c) y[at(r, c)] = c + 1 < C ? A[size_t(c)] + B[size_t(c + 1)] : A[size_t(c)];
  }
  const auto interior = [&](int32_t r, int32_t c) {
    // The border is two less than the padding, so the interior reaches two pixels beyond the page
    // on every side.
    return r >= kBorder && r <= R - 1 - kBorder && c >= kBorder && c <= C - 1 - kBorder;
  };
  std::vector<uint8_t> bli(x.size());
  for (int32_t r = 0; r < R; ++r)
    for (int32_t c = 0; c < C; ++c) bli[at(r, c)] = interior(r, c) && y[at(r, c)] - x[at(r, c)] > 0;
  std::vector<float> g(x.size());
  const int32_t half = windowSize / 2;
  for (int32_t r = kBorder; r <= R - 1 - kBorder; ++r)
    for (int32_t c = kBorder; c <= C - 1 - kBorder; ++c) {
      if (bli[at(r, c)] != 1) continue;
      const auto Y = [&](int32_t i, int32_t j) { return y[at(i, j)]; };
      bool candidate = false;
      // The first neighbour with bli 0, in the order below, right, above, left, decides alone; a
      // failed test doesn't move on to the next. The smoothed grey must rise towards that
      // neighbour.
      if (bli[at(r + 1, c)] == 0) candidate = Y(r + 1, c) - Y(r - 1, c) > 0;
      else if (bli[at(r, c + 1)] == 0) candidate = Y(r, c + 1) - Y(r, c - 1) > 0;
      else if (bli[at(r - 1, c)] == 0) candidate = Y(r + 1, c) - Y(r - 1, c) < 0;
      else if (bli[at(r, c - 1)] == 0) candidate = Y(r, c + 1) - Y(r, c - 1) < 0;
      if (!candidate) continue;
      double on = 0, off = 0;
      int32_t onCount = 0, offCount = 0;
      for (int32_t i = std::max(r - half, 0); i <= std::min(r + half, R - 1); ++i)
        for (int32_t j = std::max(c - half, 0); j <= std::min(c + half, C - 1); ++j) {
          if (bli[at(i, j)] != 0) {
            on += Y(i, j);
            ++onCount;
          } else {
            off += Y(i, j);
            ++offCount;
          }
        }
      // The mean over bli 0 minus the mean over bli 1. A zero sum gives a mean of 0, which also
      // avoids 0 / 0 when the window holds no bli 0 pixel, as with windowSize 1.
      g[at(r, c)] = static_cast<float>((off == 0 ? 0 : off / offCount) - (on == 0 ? 0 : on / onCount));
    }
  // This pixel lies outside the interior, where g stays 0, so both limits start at 0 and the span
  // below can't be negative.
  double vmin = std::abs(g[at(20, 20)]), vmax = vmin;
  for (int32_t r = kBorder; r <= R - 1 - kBorder; ++r)
    for (int32_t c = kBorder; c <= C - 1 - kBorder; ++c) {
      vmin = std::min<double>(vmin, g[at(r, c)]);
      vmax = std::max<double>(vmax, g[at(r, c)]);
    }
  const double scale = 256 / (vmax - vmin + 1);
  std::vector<int64_t> histogram(256);
  for (int32_t r = kBorder; r <= R - 1 - kBorder; ++r)
    for (int32_t c = kBorder; c <= C - 1 - kBorder; ++c)
      ++histogram[size_t(std::clamp(static_cast<int32_t>((g[at(r, c)] - vmin) * scale), 0, 255))];
  // The share is taken of the whole padded plane, though the histogram counts the interior. For a
  // 100 by 100 page and ratio 0.1 that is 154 * 154 * 0.1, cut to 2371, out of 10816 counted
  // pixels.
  const auto target = static_cast<int64_t>(R * ratio * C);
  int32_t k = 255;
  int64_t count = histogram[255];
  while (count < target) {
    // When the histogram runs out, k stays at -1 and high falls below vmin.
    if (--k < 0) break;
    count += histogram[size_t(k)];
  }
  const double high = k / scale + vmin, low = hysteresis ? high / 2 : high;
  // The marking walk as a recursion, kept on an explicit stack of (pixel, level, next neighbour,
  // marked any).
  std::vector<uint8_t> mark(x.size());
  const int32_t dr[8] = {0, 0, 1, 1, 1, -1, -1, -1}, dc[8] = {1, -1, 1, 0, -1, -1, 0, 1};
  struct Frame {
    int32_t r, c, level, next;
    bool any;
  };
  std::vector<Frame> stack;
  const auto tryMark = [&](int32_t r, int32_t c) {
    if (r < 0 || c < 0 || r >= R || c >= C || mark[at(r, c)] != 0 || g[at(r, c)] == 0) return false;
    // Both values mean visited, so no pixel is entered twice and the walk ends. A weak pixel gets
    // 255 yet still returns true, so the walk goes on through it.
    mark[at(r, c)] = g[at(r, c)] > low ? 1 : 255;
    return true;
  };
  for (int32_t r = kBorder; r <= R - 1 - kBorder; ++r)
    for (int32_t c = kBorder; c <= C - 1 - kBorder; ++c) {
      if (!(g[at(r, c)] > high) || !tryMark(r, c)) continue;
      stack.assign(1, {r, c, 0, 0, false});
      while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < 8) {
          // The stored index lets a frame resume after its child is done. The neighbour order sets
          // the levels, and with them what thinning removes.
          const int32_t n = top.next++;
          if (tryMark(top.r + dr[n], top.c + dc[n])) {
            // Must come before the push, which may move the stack's storage and leave top
            // dangling.
            top.any = true;
            stack.push_back({top.r + dr[n], top.c + dc[n], top.level + 1, 0, false});
          }
          continue;
        }
        // With thinFactor 3, levels 1, 2, 4 and 5 are dropped and 0, 3 and 6 stay. A pixel that
        // marked no neighbour, the end of a branch, is kept at any level.
        if (top.any && top.level > 0 && thinFactor > 0 && top.level % thinFactor != 0) mark[at(top.r, top.c)] = 255;
        stack.pop_back();
      }
    }
  dest.Allocate(W, H, ie1g);
  for (int32_t r = 0; r < H; ++r)
    for (int32_t c = 0; c < W; ++c) {
      // The page's last row and first column are written as background whatever their marks. An
      // edge is a cleared bit, highest bit first: c = 10 is mask 0x20 of byte 1.
      const bool edge = r < H - 1 && c >= 1 && mark[at(r + kPad, c + kPad)] == 1;
      uint8_t& byte = dest.GetScanline(r)[c >> 3];
      byte = static_cast<uint8_t>(edge ? byte & ~(0x80 >> (c & 7)) : byte | (0x80 >> (c & 7)));
    }
}

}  // namespace kestrava::test
