// Magic wand: a bit map of the pixels similar to the reference colour, a scan-line fill of the
// connected region into a second bit map, an optional one-pixel growth, then either the mask
// or a walk along the region's outer border on the pixel-corner lattice.
#include "processing/iemagicwand.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/iebitmap.h"
#include "core/iemask.h"

namespace {

// One bit per pixel, rows of whole 64-bit words.
class BitPlane {
 public:
  BitPlane(int32_t width, int32_t height)
      : words_((static_cast<size_t>(width) + 63) / 64), w_(width), h_(height), bits_(words_ * static_cast<size_t>(height), 0) {}
  bool Get(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return false;
    return (bits_[Index(x, y)] >> (x & 63)) & 1;
  }
  void Set(int32_t x, int32_t y) { bits_[Index(x, y)] |= uint64_t{1} << (x & 63); }

 private:
  size_t Index(int32_t x, int32_t y) const { return static_cast<size_t>(y) * words_ + static_cast<size_t>(x >> 6); }
  size_t words_;
  int32_t w_, h_;
  std::vector<uint64_t> bits_;
};

struct Box {
  int32_t x1 = 0, y1 = 0, x2 = -1, y2 = -1;  // inclusive; empty while x2 < x1
  void Add(int32_t x, int32_t y) {
    if (x2 < x1) {
      x1 = x2 = x;
      y1 = y2 = y;
      return;
    }
    x1 = std::min(x1, x);
    x2 = std::max(x2, x);
    y1 = std::min(y1, y);
    y2 = std::max(y2, y);
  }
};

// The similarity test against the clicked pixel's colour, row by row.
class Similar {
 public:
  Similar(TIEBitmap& bitmap, int32_t x, int32_t y, int32_t tolerance)
      : bitmap_(bitmap), reference_(bitmap.GetPixelAsRGB(x, y)), tolerance_(tolerance) {}
  // Calls mark(x) for each similar pixel of row y.
  template <typename Mark>
  void Row(int32_t y, Mark mark) {
    const int32_t w = bitmap_.GetWidth();
    if (bitmap_.GetPixelFormat() == ie24RGB) {
      const uint8_t* p = bitmap_.GetScanline(y);
      for (int32_t x = 0; x < w; ++x, p += 3)
        if (Near(TIERGBTriple{p[0], p[1], p[2]})) mark(x);
      return;
    }
    for (int32_t x = 0; x < w; ++x)
      if (Near(bitmap_.GetPixelAsRGB(x, y))) mark(x);
  }

 private:
  bool Near(const TIERGBTriple& c) const {
    return std::abs(c.r - reference_.r) <= tolerance_ && std::abs(c.g - reference_.g) <= tolerance_ &&
           std::abs(c.b - reference_.b) <= tolerance_;
  }
  TIEBitmap& bitmap_;
  TIERGBTriple reference_;
  int32_t tolerance_;
};

bool Inside(TIEBitmap& bitmap, int32_t x, int32_t y) {
  return !bitmap.IsEmpty() && x >= 0 && y >= 0 && x < bitmap.GetWidth() && y < bitmap.GetHeight();
}

// The region 4-connected to (x, y) through similar pixels: a stack of seeds, each widened to
// its whole run of the row, whose neighbours above and below push one seed per run.
struct Region {
  Region(TIEBitmap& bitmap, int32_t x, int32_t y, int32_t tolerance, bool grow)
      : w(bitmap.GetWidth()), h(bitmap.GetHeight()), pixels(w, h) {
    BitPlane similar(w, h);
    Similar test(bitmap, x, y, tolerance);
    for (int32_t row = 0; row < h; ++row) test.Row(row, [&](int32_t px) { similar.Set(px, row); });
    const auto open = [&](int32_t px, int32_t py) { return similar.Get(px, py) && !pixels.Get(px, py); };
    struct Seed {
      int32_t x, y;
    };
    std::vector<Seed> stack = {{x, y}};
    while (!stack.empty()) {
      const Seed s = stack.back();
      stack.pop_back();
      if (!open(s.x, s.y)) continue;
      int32_t left = s.x, right = s.x;
      while (open(left - 1, s.y)) --left;
      while (open(right + 1, s.y)) ++right;
      for (int32_t px = left; px <= right; ++px) pixels.Set(px, s.y);
      box.Add(left, s.y);
      box.Add(right, s.y);
      for (int32_t ny : {s.y - 1, s.y + 1}) {
        for (int32_t px = left; px <= right; ++px)
          if (open(px, ny) && (px == left || !open(px - 1, ny))) stack.push_back({px, ny});
      }
    }
    if (grow) Grow();
  }

  // Every region pixel also takes its 3 x 3 neighbourhood (inside the image).
  void Grow() {
    BitPlane grown(w, h);
    Box wider;
    for (int32_t y = std::max(box.y1 - 1, 0); y <= std::min(box.y2 + 1, h - 1); ++y) {
      for (int32_t x = std::max(box.x1 - 1, 0); x <= std::min(box.x2 + 1, w - 1); ++x) {
        bool near = false;
        for (int32_t dy = -1; dy <= 1 && !near; ++dy)
          for (int32_t dx = -1; dx <= 1 && !near; ++dx) near = pixels.Get(x + dx, y + dy);
        if (near) {
          grown.Set(x, y);
          wider.Add(x, y);
        }
      }
    }
    pixels = std::move(grown);
    box = wider;
  }

  int32_t w, h;
  BitPlane pixels;
  Box box;
};

}  // namespace

void IEMagicWandFill(TIEBitmap& bitmap, int32_t x, int32_t y, int32_t maskValue, TIEMask& mask, int32_t tolerance,
                     bool grow) {
  if (!Inside(bitmap, x, y)) return;
  const Region region(bitmap, x, y, tolerance, grow);
  for (int32_t py = region.box.y1; py <= region.box.y2; ++py)
    for (int32_t px = region.box.x1; px <= region.box.x2; ++px)
      if (region.pixels.Get(px, py)) mask.SetPixel(px, py, maskValue);
}

void IEMagicWandGlobal(TIEBitmap& bitmap, int32_t x, int32_t y, int32_t maskValue, TIEMask& mask, int32_t tolerance) {
  if (!Inside(bitmap, x, y)) return;
  Similar test(bitmap, x, y, tolerance);
  for (int32_t py = 0; py < bitmap.GetHeight(); ++py) test.Row(py, [&](int32_t px) { mask.SetPixel(px, py, maskValue); });
}

std::vector<TPoint> IEMagicWandOutline(TIEBitmap& bitmap, int32_t x, int32_t y, int32_t tolerance, bool grow) {
  if (!Inside(bitmap, x, y)) return {};
  const Region region(bitmap, x, y, tolerance, grow);
  const BitPlane& in = region.pixels;
  // The first region pixel in row order: its top-left corner lies on the outer border, with
  // the border's top edge running east.
  int32_t sx = region.box.x1;
  while (!in.Get(sx, region.box.y1)) ++sx;
  const TPoint start{sx, region.box.y1};
  // Directions east, south, west, north (rows grow downwards); the region stays on the right.
  constexpr int32_t kDx[4] = {1, 0, -1, 0};
  constexpr int32_t kDy[4] = {0, 1, 0, -1};
  // The pixels ahead on the left and on the right of a corner, per direction, as offsets.
  constexpr int32_t kLeftX[4] = {0, 0, -1, -1}, kLeftY[4] = {-1, 0, 0, -1};
  constexpr int32_t kRightX[4] = {0, -1, -1, 0}, kRightY[4] = {0, 0, -1, -1};
  std::vector<TPoint> points = {start};
  TPoint p = start;
  int d = 0;
  do {
    p = {p.X + kDx[d], p.Y + kDy[d]};
    const bool leftIn = in.Get(p.X + kLeftX[d], p.Y + kLeftY[d]);
    const bool rightIn = in.Get(p.X + kRightX[d], p.Y + kRightY[d]);
    // Diagonal neighbours do not connect: a missing pixel ahead on the right turns right even
    // when the one ahead on the left is there.
    const int next = !rightIn ? (d + 1) % 4 : (leftIn ? (d + 3) % 4 : d);
    if (next != d && !(p.X == start.X && p.Y == start.Y)) points.push_back(p);
    d = next;
  } while (!(p.X == start.X && p.Y == start.Y && d == 0));
  return points;
}
