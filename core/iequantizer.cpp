// The colour quantizer: see iequantizer.h.
#include "core/iequantizer.h"

#include <algorithm>
#include <cstdlib>

#include "core/iebitmap.h"
#include "core/iebitmap_access.h"
#include "core/iemediancut.h"
#include "core/ieneuquant.h"

namespace {

// Automatic choice: median cut below this many colours, NeuQuant from it on.
constexpr int32_t kMedianCutBelow = 128;

// Blue takes the low byte: blue 1, green 2, red 3 gives 0x030201. The top byte stays 0, which
// matches the 24-bit mask in IEFindExactColor.
uint32_t Pack(const TIERGBTriple& c) {
  return static_cast<uint32_t>(c.b) | static_cast<uint32_t>(c.g) << 8 | static_cast<uint32_t>(c.r) << 16;
}

// Index of the first entry equal to the colour, else of the nearest one (smallest sum of channel
// differences, the first on ties); 0 for an empty list.
int32_t NearestEntry(std::span<const TIERGBTriple> entries, const TIERGBTriple& c) {
  int32_t best = 0, bestDistance = INT32_MAX;
  // A distance of 0 ends the scan, as no later entry can be nearer.
  for (size_t i = 0; i < entries.size() && bestDistance > 0; ++i) {
    const TIERGBTriple& e = entries[i];
    const int32_t d = std::abs(e.r - c.r) + std::abs(e.g - c.g) + std::abs(e.b - c.b);
    if (d < bestDistance) {
      bestDistance = d;
      best = static_cast<int32_t>(i);
    }
  }
  return best;
}

}  // namespace

std::unique_ptr<TIEExactColors> IECollectExactColors(TIEBitmap& image, int32_t count,
                                                     std::span<TIERGBTriple> palette) {
  if (image.GetPixelFormat() != ie24RGB || count < 1) return nullptr;
  // Keeps the final copy inside the palette. An empty palette makes count 0, and the first pixel
  // read then returns nullptr.
  count = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(count), palette.size()));
  auto list = std::make_unique<TIEExactColors>();
  TIEAccessScope readOnly(image, ieaRead);
  const int32_t width = image.GetWidth(), height = image.GetHeight();
  for (int32_t y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const TIERGBTriple*>(image.GetScanline(y));
    if (row == nullptr) continue;
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t key = Pack(row[x]);
      if (list->Index.contains(key)) continue;
      // Reached only for a colour not yet listed, so exactly count colours still succeed. The
      // first one beyond them ends the scan before anything is written to palette.
      if (static_cast<int32_t>(list->Colors.size()) == count) return nullptr;
      // The position is the list's size before the push, so this must come before push_back.
      list->Index.emplace(key, static_cast<int32_t>(list->Colors.size()));
      list->Colors.push_back(row[x]);
    }
  }
  std::copy(list->Colors.begin(), list->Colors.end(), palette.begin());
  return list;
}

int32_t IEFindExactColor(const TIEExactColors& list, uint32_t packed) {
  const auto found = list.Index.find(packed & 0xFFFFFF);
  return found == list.Index.end() ? -1 : found->second;
}

TIEQuantizer::TIEQuantizer(TIEBitmap& image, std::span<TIERGBTriple> palette, int32_t colorCount)
    : source_(&image) {
  ColorCount = std::clamp(colorCount, 0, static_cast<int32_t>(std::min<size_t>(palette.size(), INT32_MAX)));
  IsGray = image.IsGrayScale();
  if (ColorCount == 0 || image.IsEmpty()) return;
  const TIEPixelFormat format = image.GetPixelFormat();
  // Only non-grey ie24RGB images go on to exact listing or quantizing. The others return without
  // state, and RGBToIndex answers for them from the source's palette or by arithmetic.
  if (IsGray || format != ie24RGB) {
    if (format == ie8p) {
      TIERGBTriple* own = image.GetPaletteBuffer();
      const int32_t n = std::min(ColorCount, image.GetPaletteLength());
      if (own != nullptr) std::copy_n(own, n, palette.begin());
    } else if (IsGray) {
      for (int32_t i = 0; i < ColorCount; ++i) {
        // Entry i is the lowest grey that RGBToIndex maps to i: with 16 colours the ramp runs 0,
        // 16, 32 up to 240.
        const auto v = static_cast<uint8_t>(std::min(256 * i / ColorCount, 255));
        palette[i] = TIERGBTriple{v, v, v};
      }
    }
    return;
  }
  // Tried before quantizing, so an image with few enough colours keeps them unchanged and needs no
  // quantizer state.
  exact_ = IECollectExactColors(image, ColorCount, palette);
  if (exact_) return;
  const bool medianCut = IEQuantizerMethod == 1 || (IEQuantizerMethod == -1 && ColorCount < kMedianCutBelow);
  Method = medianCut ? 1 : 0;
  if (medianCut) {
    medianCut_ = BuildMedianCutPalette(image, palette, ColorCount);
  } else {
    neuQuant_ = NeuQuantBuild(image, palette, IENeuQuantQuality, ColorCount);
  }
}

// Defined here because the header only declares the two state types, and unique_ptr needs them
// complete to delete them.
TIEQuantizer::~TIEQuantizer() = default;

// Asks the exact list first, then the source's own palette, the grey ramp and the quantizer state.
// The source's format and palette are read again at each call, so changing them after construction
// changes the answers.
int32_t TIEQuantizer::RGBToIndex(const TIERGBTriple& colour) const {
  if (exact_) {
    const int32_t i = IEFindExactColor(*exact_, Pack(colour));
    return i >= 0 ? i : NearestEntry(exact_->Colors, colour);
  }
  // A palette image's own palette answers for it, grey or not.
  if (source_->GetPixelFormat() == ie8p) {
    const TIERGBTriple* own = source_->GetPaletteBuffer();
    if (own == nullptr) return 0;
    const int32_t n = std::min(ColorCount, source_->GetPaletteLength());
    // A negative length is raised to 0 before the cast, which would otherwise turn it into a huge
    // size.
    return NearestEntry(std::span<const TIERGBTriple>(own, static_cast<size_t>(std::max(n, 0))), colour);
  }
  // Inverse of the constructor's ramp: with 16 colours, grey 100 gives 100 * 16 / 256 = 6, whose
  // entry is 96. The result stays below ColorCount because red is at most 255.
  if (IsGray) return ColorCount > 0 ? colour.r * ColorCount / 256 : 0;
  if (neuQuant_) return NeuQuantLookup(*neuQuant_, Pack(colour));
  if (medianCut_) return MedianCutLookup(*medianCut_, Pack(colour));
  return 0;
}
