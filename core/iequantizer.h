// Palette building and colour-to-index lookup for every palette writer and for the conversion to
// ie8p. A quantizer is made for one image: it copies an ie8p image's palette, gives grey images a
// grey ramp, lists the exact colours of an image that has no more than the colours asked for,
// and otherwise quantizes by NeuQuant or by median cut.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/ietypes.h"

class TIEBitmap;
struct TIENeuQuantState;
struct TIEMedianCutState;

// Process-wide choice of algorithm: -1 automatic (median cut below 128 colours, else NeuQuant),
// 0 NeuQuant, 1 median cut; any other value gives NeuQuant.
inline int32_t IEQuantizerMethod = -1;
// NeuQuant quality: -1 chooses the sampling from the pixel count; 0..100, 100 best.
inline int32_t IENeuQuantQuality = -1;

// The exact colours of an image, in order of first appearance, with a map for lookups.
struct TIEExactColors {
  std::vector<TIERGBTriple> Colors;
  std::unordered_map<uint32_t, int32_t> Index;  // packed colour -> position
};

// The distinct colours of an ie24RGB image when there are at most count of them (written into
// palette entries 0 .. k-1 in order of first appearance); nullptr for more colours or another
// format.
std::unique_ptr<TIEExactColors> IECollectExactColors(TIEBitmap& image, int32_t count,
                                                     std::span<TIERGBTriple> palette);
// Position of the colour (packed blue | green << 8 | red << 16) in the list; -1 when absent.
int32_t IEFindExactColor(const TIEExactColors& list, uint32_t packed);

class TIEQuantizer {
 public:
  // Builds a palette of at most colorCount entries for image into palette (entries 0 ..
  // colorCount-1 at most; fewer when the image has fewer colours or the median cut makes fewer
  // boxes; the rest keep their content). colorCount is limited to the palette's size; the image
  // must outlive the quantizer.
  TIEQuantizer(TIEBitmap& image, std::span<TIERGBTriple> palette, int32_t colorCount);
  ~TIEQuantizer();
  TIEQuantizer(const TIEQuantizer&) = delete;
  TIEQuantizer& operator=(const TIEQuantizer&) = delete;

  // Palette index of a colour of the image; always inside the palette that was built (0 when
  // nothing was built).
  int32_t RGBToIndex(const TIERGBTriple& colour) const;

  // 0 NeuQuant, 1 median cut; meaningful when a quantization ran (HasState).
  int32_t Method = 0;
  bool IsGray = false;
  int32_t ColorCount = 0;
  bool HasState() const { return neuQuant_ != nullptr || medianCut_ != nullptr; }
  const TIEExactColors* ExactColors() const { return exact_.get(); }

 private:
  TIEBitmap* source_;
  std::unique_ptr<TIEExactColors> exact_;
  std::unique_ptr<TIENeuQuantState> neuQuant_;
  std::unique_ptr<TIEMedianCutState> medianCut_;
};
