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
inline constexpr TPreviewPage kPreviewPages[] = {
    ppBrightness, ppHSL,  ppRGB,   ppBumpMap,    ppBlur,        ppPrism,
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
  struct TAdjust {
    int32_t Brightness = 0, Contrast = 0, Gamma = 100;
    int32_t AverageR = 0, AverageG = 0, AverageB = 0;
    friend bool operator==(const TAdjust&, const TAdjust&) = default;
  } Adjust;
  struct THSL {
    int32_t Hue = 0, Saturation = 0, Luminance = 0;
    friend bool operator==(const THSL&, const THSL&) = default;
  } HSL;
  struct TRGB {
    int32_t Red = 0, Green = 0, Blue = 0;
    friend bool operator==(const TRGB&, const TRGB&) = default;
  } RGB;
  TIEFilter3x3 Filter = IEGetPredefinedFilter(0);
  // The blur radius x 100.
  int32_t BlurRadius = 100;
  // The shifts of red, green and blue.
  struct TPrism {
    int32_t RedX = 2, RedY = 2, GreenX = 0, GreenY = 0, BlueX = 0, BlueY = 0;
    friend bool operator==(const TPrism&, const TPrism&) = default;
  } Prism;
  // The light: its place and size, the share of the image (percent) and its colour.
  struct TBump {
    int32_t Left = 0, Top = 0, Width = 0, Height = 0, Quantity = 40;
    TIERGBTriple Colour{255, 255, 255};
    friend bool operator==(const TBump&, const TBump&) = default;
  } Bump;
  // The lens's centre, size and refraction.
  struct TLens {
    int32_t X = 0, Y = 0, Width = 0, Height = 0;
    double Refraction = 1.7;
    friend bool operator==(const TLens&, const TLens&) = default;
  } Lens;
  struct TWave {
    int32_t Amplitude = 10, WaveLength = 10, Phase = 0;
    bool Reflective = false;
    friend bool operator==(const TWave&, const TWave&) = default;
  } Wave;
  // The morphological filter (0 maximum to 3 closing) and its window.
  struct TMorph {
    int32_t Filter = 0, WindowSize = 1;
    friend bool operator==(const TMorph&, const TMorph&) = default;
  } Morph;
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
void IEPrism(TIEBitmap& image, int32_t redX, int32_t redY, int32_t greenX, int32_t greenY,
             int32_t blueX, int32_t blueY);
