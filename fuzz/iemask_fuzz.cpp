// Fuzz target for the selection mask: a small mask of either depth goes through a sequence of
// operations whose coordinates, offsets and sizes come straight from the input (the whole
// 32-bit range): polygon fills, moves, inversion, resizing, pixels and spans, intersection and
// masked copies with small images, and drawing onto a small bitmap. After each step the box
// must lie inside the mask and, unless spans were written behind its back, hold every
// selected pixel.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/iebitmap.h"
#include "core/iemask.h"
#include "platform/tbitmap.h"
#include "platform/tpoint.h"

namespace {

// Sizes that keep each run fast: masks, images and drawing destinations stay small, while
// positions and offsets take any value.
constexpr int32_t kMaxMaskSide = 96;
constexpr int32_t kMaxDrawSide = 300;
constexpr int32_t kMaxPoints = 64;
constexpr int32_t kMaxSteps = 32;

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Done() const { return pos_ >= size_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  int32_t Int() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
    return static_cast<int32_t>(v);
  }
  int32_t Side(int32_t limit) { return 1 + static_cast<int32_t>(static_cast<uint32_t>(Int()) % static_cast<uint32_t>(limit)); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

void CheckBox(const TIEMask& mask, bool boxKept) {
  if (mask.IsEmpty() || mask.GetWidth() == 0) return;
  if (mask.GetX1() < 0 || mask.GetY1() < 0 || mask.GetX2() >= mask.GetWidth() || mask.GetY2() >= mask.GetHeight())
    std::abort();
  if (!boxKept) return;
  for (int32_t y = 0; y < mask.GetHeight(); ++y)
    for (int32_t x = 0; x < mask.GetWidth(); ++x) {
      const bool inBox = x >= mask.GetX1() && x <= mask.GetX2() && y >= mask.GetY1() && y <= mask.GetY2();
      if (mask.IsPixelSelected(x, y) && !inBox) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  TIEMask mask;
  const int32_t depth = (in.Byte() & 1) ? 8 : 1;
  if (!mask.AllocateBits(in.Side(kMaxMaskSide), in.Side(kMaxMaskSide), depth)) return 0;
  bool boxKept = true;
  TBitmap canvas;
  canvas.SetPixelFormat(pf24bit);
  canvas.SetSize(40, 30);
  for (int32_t step = 0; step < kMaxSteps && !in.Done(); ++step) {
    switch (in.Byte() % 9) {
      case 0: {
        const int32_t value = in.Int();
        const int32_t n = in.Byte() % (kMaxPoints + 1);
        std::vector<TPoint> points;
        for (int32_t i = 0; i < n; ++i) points.push_back({in.Int(), in.Int()});
        mask.FillPolygons(value, points);
        break;
      }
      case 1: {
        int32_t dx = in.Int(), dy = in.Int();
        mask.Translate(dx, dy, (in.Byte() & 1) != 0);
        break;
      }
      case 2:
        mask.Invert(in.Int());
        break;
      case 3:
        mask.Resize(in.Side(kMaxMaskSide), in.Side(kMaxMaskSide));
        break;
      case 4: {
        const int32_t x = in.Int(), y = in.Int();
        mask.SetPixel(x, y, in.Int());
        break;
      }
      case 5: {
        const int32_t value = in.Int(), x1 = in.Int(), x2 = in.Int();
        mask.FillSpan(value, x1, x2, in.Int());
        boxKept = false;
        break;
      }
      case 6: {
        TIEBitmap image(in.Side(16), in.Side(16), (in.Byte() & 1) ? ie8g : ie24RGB);
        image.Fill(in.Byte() & 3 ? 200 : 0);
        const int32_t x = in.Int(), y = in.Int();
        mask.IntersectWithBitmap(image, x, y, (in.Byte() & 1) != 0);
        break;
      }
      case 7: {
        static constexpr TIEPixelFormat kFormats[] = {ie1g, ie8g, ie24RGB, ie16g, ieRGB48, ie32RGB};
        const uint8_t pick = in.Byte();
        const TIEPixelFormat format = kFormats[pick % 6];
        TIEBitmap a(in.Side(kMaxMaskSide), in.Side(kMaxMaskSide), format);
        TIEBitmap b(in.Side(kMaxMaskSide), in.Side(kMaxMaskSide), (pick & 0x80) ? ie8g : format);
        a.Fill(0);
        b.Fill(1);
        const uint8_t flags = in.Byte();
        mask.CopyMaskedPixels(a, b, flags & 1, flags & 2, flags & 4);
        mask.WriteSelectionAlpha(b, a, flags & 8, flags & 16);
        break;
      }
      case 8: {
        const int32_t x = in.Int(), y = in.Int(), w = in.Side(kMaxDrawSide), h = in.Side(kMaxDrawSide);
        const int32_t sx = in.Int(), sy = in.Int(), sw = in.Int(), sh = in.Int();
        const uint8_t which = in.Byte();
        TRect outline;
        if (which % 3 == 0) mask.DrawToCanvas(canvas, x, y, w, h, sx, sy, sw, sh);
        if (which % 3 == 1) mask.DrawToTBitmap(canvas, x, y, w, h, sx, sy, sw, sh, in.Int(), in.Int());
        if (which % 3 == 2) IEDrawMaskOutline(mask, canvas, x, y, w, h, sx, sy, sw, sh, in.Int(), 0, 0xFFFFFF, &outline);
        break;
      }
    }
    CheckBox(mask, boxKept);
  }
  return 0;
}
