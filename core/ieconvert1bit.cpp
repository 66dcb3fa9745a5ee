// Black-and-white conversions: see ieconvert1bit.h.
#include "core/ieconvert1bit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/iebitmap.h"
#include "core/iebitmap_access.h"
#include "core/iecolorspace.h"
#include "core/iepixelrow.h"
#include "core/ieprogress.h"
#include "core/iestatistics.h"

namespace {

// Dither level of a pixel whose channels are all at least this bright: always white.
constexpr uint8_t kNearWhite = 251;
// One more than the largest matrix value, 63, so this level is white in every cell. Without it,
// three channels of 251 would give grey 251 >> 2 = 62, which leaves the cells holding 62 and 63
// black and speckles a near-white area.
constexpr int32_t kWhiteLevel = 64;

bool SameSize(TIEBitmap& a, TIEBitmap& b) {
  return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight();
}

// Writes one bit row: bit x set when white(x). Whole bytes are written, padding bits cleared.
template <typename F>
void WriteBits(uint8_t* row, int32_t width, F white) {
  // Calls white exactly once per pixel, from left to right; IEConvertTwoColorsTo1Bit depends on
  // that order because its predicate keeps state. The leftmost pixel goes to the top bit. With
  // width 10, two bytes are written and the second uses only its upper two bits.
  for (int32_t x0 = 0; x0 < width; x0 += 8) {
    uint8_t byte = 0;
    for (int32_t b = 0; b < 8 && x0 + b < width; ++b)
      if (white(x0 + b)) byte |= static_cast<uint8_t>(0x80 >> b);
    row[x0 >> 3] = byte;
  }
}

// Fills dest (ie1g, the source's size) row by row: bit x of row y is white(colours, x, y), the
// colours being the source row read as colours.
template <typename F>
void FillBits(TIEBitmap& source, TIEBitmap& dest, TIEProgressInfo* progress, F white) {
  TIEAccessScope readSource(source, ieaRead);
  TIEAccessScope writeDest(dest, ieaWrite);
  const int32_t width = source.GetWidth(), height = source.GetHeight();
  std::vector<TIERGBTriple> colours(static_cast<size_t>(width));
  // The extra half unit keeps the last row just under 100 percent: 100 rows at 100 / 100.5 each
  // come to about 99.5.
  if (progress) progress->PercentPerUnit = 100.0 / (height + 0.5);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = source.GetScanline(y);
    uint8_t* d = dest.GetScanline(y);
    if (s != nullptr && d != nullptr) {
      IEImageRowToBGR(source, s, colours.data());
      WriteBits(d, width, [&](int32_t x) { return white(colours[static_cast<size_t>(x)], x, y); });
    }
    if (progress) progress->Report(y + 1);
  }
}

// Replaces a 24-bit image by the ie1g image that fill(source, new image) makes.
template <typename F>
bool ReplaceBy1Bit(TIEBitmap& image, F fill) {
  // The new image is built beside the old one, because fill reads the source while it writes the
  // bits. The source is replaced only at the end, so an early return leaves it as it was.
  if (image.GetPixelFormat() != ie24RGB || image.IsEmpty()) return false;
  TIEBitmap bits;
  if (!bits.Allocate(image.GetWidth(), image.GetHeight(), ie1g)) return false;
  fill(image, bits);
  image.AssignImage(&bits);
  // The result of fill is not looked at; success is judged by the format the image has after the
  // assignment.
  return image.GetPixelFormat() == ie1g;
}

}  // namespace

// Tries each split into levels below t and levels from t up, and keeps the one where the entropies
// of the two groups add up to the most. This matches IEThresholdInto1Bit, where a grey equal to
// the threshold is white.
int32_t IEMaxEntropyThreshold(TIEBitmap& image) {
  const TIEGrayHistogram counts = IEGrayHistogram(image);
  const double total = static_cast<double>(image.GetWidth()) * image.GetHeight();
  if (total <= 0) return 0;
  std::array<double, 256> p{};
  double entropy = 0.0;
  for (int32_t i = 0; i < 256; ++i) {
    p[i] = counts[i] / total;
    // An empty level adds nothing; without the test, 0 x log 0 would turn the whole sum into NaN.
    if (p[i] != 0.0) entropy -= p[i] * std::log(p[i]);
  }
  int32_t best = 0;
  double bestScore = 0.0;
  double below = 0.0, belowEntropy = 0.0;
  for (int32_t t = 1; t < 256; ++t) {
    below += p[t - 1];
    if (p[t - 1] > 0.0) belowEntropy -= p[t - 1] * std::log(p[t - 1]);
    // Both groups must hold pixels, or the score would take the logarithm of 0 and divide by 0. An
    // image of one grey level never gets past this line, so best stays 0.
    if (!(below > 0.0 && below < 1.0)) continue;
    // With P = below, a group's entropy is log P plus its partial sum divided by P. Adding both
    // groups gives log(P x (1 - P)) and the two quotients.
    const double score = std::log(below - below * below) + belowEntropy / below +
                         (entropy - belowEntropy) / (1.0 - below);
    // The first valid split is taken whatever its score, since scores need not exceed the initial
    // 0. With half the pixels at 10 and half at 200, t = 11 to 200 all score about 0, and the
    // strict comparison keeps the lowest, 11.
    if (best == 0 || score > bestScore) {
      best = t;
      bestScore = score;
    }
  }
  return best;
}

bool IEThresholdInto1Bit(TIEBitmap& source, TIEBitmap& dest, int32_t threshold,
                         TIEProgressInfo* progress) {
  if (dest.GetPixelFormat() != ie1g || !SameSize(source, dest) || source.IsEmpty()) return false;
  // A source that is already black and white is copied as it is; the threshold and the progress
  // record play no part.
  if (source.GetPixelFormat() == ie1g) {
    dest.AssignImage(&source);
    return true;
  }
  if (threshold == ieThresholdAverage) {
    const TIEAverageRGB average = IEGetAverageRGB(source);
    // The average of a 16-bit grey image is on the 16-bit scale, its pixels are compared by
    // their high byte.
    const int32_t shift = source.GetPixelFormat() == ie16g ? 8 : 0;
    threshold = IEGray8(average.R >> shift, average.G >> shift, average.B >> shift);
  } else if (threshold == ieThresholdMaxEntropy) {
    threshold = IEMaxEntropyThreshold(source);
  }
  // By now the threshold is a plain level. Greys run from 0 to 255 with weights that sum to 100,
  // so 0 or less makes every pixel white and 256 or more makes every pixel black.
  FillBits(source, dest, progress,
           [threshold](const TIERGBTriple& c, int32_t, int32_t) { return IEGray8(c) >= threshold; });
  return true;
}

bool IEConvertTo1BitThreshold(TIEBitmap& image, int32_t threshold, TIEProgressInfo* progress) {
  return ReplaceBy1Bit(image, [&](TIEBitmap& source, TIEBitmap& bits) {
    IEThresholdInto1Bit(source, bits, threshold, progress);
  });
}

bool IEConvertToBWOrdered(TIEBitmap& image, TIEProgressInfo* progress) {
  return ReplaceBy1Bit(image, [&](TIEBitmap& source, TIEBitmap& bits) {
    FillBits(source, bits, progress, [](const TIERGBTriple& c, int32_t x, int32_t y) {
      const int32_t level = c.r >= kNearWhite && c.g >= kNearWhite && c.b >= kNearWhite
                                ? kWhiteLevel
                                : IEGray8(c) >> 2;
      // Grey 128 gives level 32, which beats the matrix values 0 to 31, so half of each 8 x 8 tile
      // turns white. Greys 0 to 3 give level 0 and stay black everywhere.
      return level > IEOrderedDitherMatrix[x & 7][y & 7];
    });
  });
}

std::unique_ptr<TIEBitmap> IEConvertTwoColorsTo1Bit(TIEBitmap& image, TIERGBTriple& color1,
                                                    TIERGBTriple& color2) {
  if (image.IsEmpty()) return nullptr;
  auto bits = std::make_unique<TIEBitmap>();
  if (!bits->Allocate(image.GetWidth(), image.GetHeight(), ie1g)) return nullptr;
  TIERGBTriple first{}, second{};
  int32_t found = 0;
  {
    // The enclosing block ends both access scopes before the bits are inverted or returned.
    TIEAccessScope readSource(image, ieaRead);
    TIEAccessScope writeBits(*bits, ieaWrite);
    const int32_t width = image.GetWidth(), height = image.GetHeight();
    std::vector<TIERGBTriple> colours(static_cast<size_t>(width));
    // Stops after the row in which a third colour turns up, as the result is then certain to be
    // dropped.
    for (int32_t y = 0; y < height && found <= 2; ++y) {
      const uint8_t* s = image.GetScanline(y);
      uint8_t* d = bits->GetScanline(y);
      if (s == nullptr || d == nullptr) continue;
      IEImageRowToBGR(image, s, colours.data());
      WriteBits(d, width, [&](int32_t x) {
        const TIERGBTriple& c = colours[static_cast<size_t>(x)];
        // The first pixel always sets first, even if it equals the zeroed initial value. Once
        // found is 2, a pixel unlike both colours raises it further, so above 2 it means "too
        // many" and is no count of colours.
        if (found == 0 || (c != first && (found == 1 || c != second))) {
          if (found == 0) first = c;
          else if (found == 1) second = c;
          ++found;
        }
        return c != first;
      });
    }
  }
  // color1 and color2 are written only after this point, so a nullptr result leaves the caller's
  // values alone.
  if (found != 2) return nullptr;
  // The grey levels here are rounded.
  const auto grey = [](const TIERGBTriple& c) {
    return std::nearbyint((c.r * IEGrayWeightRed + c.g * IEGrayWeightGreen + c.b * IEGrayWeightBlue) / 100.0);
  };
  // So far a set bit means second. For red first and blue second the greys are 54 and 20, so bits
  // and colours are both exchanged and blue becomes the black color1. Doing only one of the two
  // would pair the colours with the wrong bits.
  if (grey(second) < grey(first)) {
    IEInvertBitmap(*bits);
    std::swap(first, second);
  }
  color1 = first;
  color2 = second;
  return bits;
}

void IEInvertBitmap(TIEBitmap& image) {
  const int32_t height = image.GetHeight(), rowLen = image.GetRowLen();
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = image.GetScanline(y);
    if (row == nullptr) continue;
    // The full row length is flipped, so padding bits that WriteBits cleared become set.
    for (int32_t i = 0; i < rowLen; ++i) row[i] = static_cast<uint8_t>(~row[i]);
  }
}
