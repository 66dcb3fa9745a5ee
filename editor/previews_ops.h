// The operations of the adjustment previews dialog without its window: the pages it can show
// and which of them a command's bit set selects, every page's parameters with their defaults,
// and one page's operation applied to an image, either the image being adjusted or the
// preview of its visible area, where positions and sizes given in image pixels are scaled to
// the preview's pixels.
#pragma once

#include <cstdint>

#include "core/ietypes.h"
#include "processing/iefilter3x3.h"

class TIEBitmap;

// The pages, by their tag, in the order the dialog shows them.
enum TPreviewPage : int32_t {
  ppBrightness = 1,
  ppHSL = 2,
  ppRGB = 3,
  ppUserFilter = 4,
  ppBlur = 5,
  ppPrism = 6,
  ppBumpMap = 7,
  ppLens = 8,
  ppWave = 9,
  ppMorph = 10,
  ppReduceColors = 13
};
inline constexpr TPreviewPage kPreviewPages[] = {ppBrightness, ppHSL,  ppRGB,  ppBumpMap, ppBlur,        ppPrism,
                                                 ppWave,       ppLens, ppMorph, ppUserFilter, ppReduceColors};

// The bit sets of the editor's commands.
inline constexpr int32_t kAdjustPreviewPages = 26;
inline constexpr int32_t kFilterPreviewPages = 198560;
inline constexpr int32_t kReducePreviewPages = 0x8000;

// The page is shown for the bit set (bit 0 shows every page).
bool PreviewPageShown(TPreviewPage page, int32_t previewPages);

struct TPreviewValues {
  // Brightness, contrast and gamma (gamma x 100); the image's average colour is the centre of
  // the contrast.
  int32_t Brightness = 0, Contrast = 0, Gamma = 100;
  int32_t AverageR = 0, AverageG = 0, AverageB = 0;
  int32_t Hue = 0, Saturation = 0, Luminance = 0;
  int32_t Red = 0, Green = 0, Blue = 0;
  TIEFilter3x3 Filter = IEGetPredefinedFilter(0);
  // The blur radius x 100.
  int32_t BlurRadius = 100;
  // The prism's shifts of red, green and blue (x, y each).
  int32_t PrismRedX = 2, PrismRedY = 2, PrismGreenX = 0, PrismGreenY = 0, PrismBlueX = 0, PrismBlueY = 0;
  int32_t BumpLeft = 0, BumpTop = 0, BumpWidth = 0, BumpHeight = 0, BumpQuantity = 40;
  TIERGBTriple BumpColour{255, 255, 255};
  int32_t LensX = 0, LensY = 0, LensWidth = 0, LensHeight = 0;
  double Refraction = 1.7;
  int32_t Amplitude = 10, WaveLength = 10, Phase = 0;
  bool Reflective = false;
  int32_t MorphFilter = 0, WindowSize = 1;
  int32_t Colors = 256;

  friend bool operator==(const TPreviewValues&, const TPreviewValues&) = default;
};

// Writes the page's defaults into values; the bump map's and the lens's follow the image's
// size, and the brightness page takes the image's average colour.
void SetPreviewDefaults(TPreviewValues& values, TPreviewPage page, TIEBitmap& image);

// Where the preview shows the image: the zoom in percent and the view origin (image pixels at
// the zoom shown at the preview's left and top).
struct TPreviewScale {
  double Zoom = 100;
  int32_t ViewX = 0, ViewY = 0;
};

// The page's operation on the whole image in place (made 24-bit first). With a scale, the
// positions and sizes of the bump map, the lens and the wave are taken from image pixels to
// the preview's pixels (truncated toward zero).
void ApplyPreviewOperation(TIEBitmap& image, TPreviewPage page, const TPreviewValues& values,
                           const TPreviewScale* scale = nullptr);

// Every ie24RGB pixel (x, y) takes its red from (x + redX, y + redY), its green and blue likewise;
// a channel whose source lies outside the image becomes 0. The shifts are never negative (they
// are held at 0), so rows are replaced in place in reading order.
void IEPrism(TIEBitmap& image, int32_t redX, int32_t redY, int32_t greenX, int32_t greenY, int32_t blueX,
             int32_t blueY);
