// The adjustment previews' operations (see previews_ops.h).
#include "editor/previews_ops.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/iebitmap.h"
#include "core/iestatistics.h"
#include "processing/iecleanup.h"
#include "processing/iecolorops.h"
#include "processing/iefilters.h"
#include "processing/ielens.h"
#include "processing/iesoftshadow.h"

namespace {

// The bit of each page in the bit set.
int32_t PageBit(TPreviewPage page) {
  // The bits do not follow the page numbers: ppHSL is page 2 but bit 0x8, ppBlur is page 5 but bit
  // 0x10000. The command bit sets are sums of these values, so kAdjustPreviewPages, 26, is 0x2 +
  // 0x8 + 0x10: brightness, HSL and RGB.
  switch (page) {
    case ppBrightness:
      return 0x2;
    case ppHSL:
      return 0x8;
    case ppRGB:
      return 0x10;
    case ppUserFilter:
      return 0x20;
    case ppBumpMap:
      return 0x80;
    case ppLens:
      return 0x100;
    case ppWave:
      return 0x200;
    case ppMorph:
      return 0x400;
    case ppReduceColors:
      return 0x8000;
    case ppBlur:
      return 0x10000;
    case ppPrism:
      return 0x20000;
  }
  // A value without a case has no bit, so only bit 0 of a set can show it.
  return 0;
}

// A length or a position in image pixels as preview pixels.
int32_t Scaled(int32_t value, double zoom, int32_t origin = 0) {
  // The origin is subtracted before truncating. A position of 301 at zoom 50 with origin 20 gives
  // 150.5 - 20 = 130.5, so 130. Sizes leave the origin at 0. A place left of or above the visible
  // area comes out negative.
  return static_cast<int32_t>(std::trunc(value * zoom / 100 - origin));
}

}  // namespace

bool PreviewPageShown(TPreviewPage page, int32_t previewPages) {
  return (previewPages & 1) != 0 || (previewPages & PageBit(page)) != 0;
}

// Only the given page's part of values is overwritten; the other pages keep what the user has set.
void SetPreviewDefaults(TPreviewValues& values, TPreviewPage page, TIEBitmap& image) {
  const TPreviewValues d;
  const int32_t w = image.GetWidth(), h = image.GetHeight();
  switch (page) {
    case ppBrightness: {
      values.Adjust = d.Adjust;
      // The averages are filled in after the reset, which has just zeroed them.
      const TIEAverageRGB average = IEGetAverageRGB(image);
      values.Adjust.AverageR = average.R;
      values.Adjust.AverageG = average.G;
      values.Adjust.AverageB = average.B;
      return;
    }
    case ppHSL:
      values.HSL = d.HSL;
      return;
    case ppRGB:
      values.RGB = d.RGB;
      return;
    case ppUserFilter:
      values.Filter = d.Filter;
      return;
    case ppBlur:
      values.BlurRadius = d.BlurRadius;
      return;
    case ppPrism:
      values.Prism = d.Prism;
      return;
    case ppBumpMap:
      values.Bump = d.Bump;
      values.Bump.Left = w / 2;
      values.Bump.Top = h / 2;
      // The light is square, sized by the longer side: a 640 x 480 image gives the place 320, 240
      // and the size 320 x 320.
      values.Bump.Width = values.Bump.Height = std::max(w, h) / 2;
      return;
    case ppLens:
      values.Lens = d.Lens;
      values.Lens.X = w / 2;
      values.Lens.Y = h / 2;
      values.Lens.Width = values.Lens.Height = std::max(w, h) / 2;
      return;
    case ppWave:
      values.Wave = d.Wave;
      return;
    case ppMorph:
      values.Morph = d.Morph;
      return;
    case ppReduceColors:
      values.Colors = d.Colors;
      return;
  }
}

void ApplyPreviewOperation(TIEBitmap& image, TPreviewPage page, const TPreviewValues& v,
                           const TPreviewScale* scale) {
  if (image.IsEmpty()) return;
  // The conversion stays in the caller's image even when the values change nothing. IEPrism
  // depends on it, as it leaves other formats untouched.
  if (image.GetPixelFormat() != ie24RGB) image.ConvertToPixelFormat(ie24RGB);
  const int32_t w = image.GetWidth(), h = image.GetHeight();
  // Without a scale, zoom 100 and origin 0 make Scaled return its input, so both uses share the
  // calls below.
  const double zoom = scale != nullptr ? scale->Zoom : 100;
  const int32_t vx = scale != nullptr ? scale->ViewX : 0, vy = scale != nullptr ? scale->ViewY : 0;
  switch (page) {
    case ppBrightness:
      IEAdjustContrast(image, v.Adjust.AverageR, v.Adjust.AverageG, v.Adjust.Contrast,
                       v.Adjust.AverageB, 0, 0, w, h);
      IEIntensityRGB(image, v.Adjust.Brightness, v.Adjust.Brightness, v.Adjust.Brightness, 0, 0, w,
                     h);
      // Gamma runs last, on pixels the two steps above have already changed. The stored integer is
      // a hundredfold, so the default 100 passes 1.0.
      IEGammaCorrect(image, IEChannelRed | IEChannelGreen | IEChannelBlue, v.Adjust.Gamma / 100.0);
      return;
    case ppHSL:
      IEAdjustHSL(image, v.HSL.Hue, v.HSL.Saturation, v.HSL.Luminance, 0, 0, w, h);
      return;
    case ppRGB:
      IEIntensityRGB(image, v.RGB.Red, v.RGB.Green, v.RGB.Blue, 0, 0, w, h);
      return;
    case ppUserFilter:
      IEApplyFilter3x3(image, v.Filter, 0, 0, w, h);
      return;
    case ppBlur:
      // The radius is not scaled by the zoom: at zoom 50 a radius of 1.0 preview pixel spans two
      // image pixels. The prism shifts and the morphological window are likewise used as stored.
      IEGaussianBlur(image, v.BlurRadius / 100.0);
      return;
    case ppPrism:
      IEPrism(image, v.Prism.RedX, v.Prism.RedY, v.Prism.GreenX, v.Prism.GreenY, v.Prism.BlueX,
              v.Prism.BlueY);
      return;
    case ppBumpMap:
      // With Left 320, Width 320, zoom 50 and ViewX 100, the light lies at 160 - 100 = 60 and is
      // 160 wide.
      IEBumpMap(image, Scaled(v.Bump.Left, zoom, vx), Scaled(v.Bump.Top, zoom, vy),
                Scaled(v.Bump.Width, zoom), Scaled(v.Bump.Height, zoom), v.Bump.Quantity,
                v.Bump.Colour, 0, 0, w, h);
      return;
    case ppLens:
      IELens(image, Scaled(v.Lens.X, zoom, vx), Scaled(v.Lens.Y, zoom, vy),
             Scaled(v.Lens.Width, zoom), Scaled(v.Lens.Height, zoom), v.Lens.Refraction);
      return;
    case ppWave:
      // Both are lengths, so they take the zoom but no origin: an amplitude of 10 at zoom 50
      // becomes 5.
      IEWave(image, Scaled(v.Wave.Amplitude, zoom), Scaled(v.Wave.WaveLength, zoom),
             v.Wave.Reflective, v.Wave.Phase);
      return;
    case ppMorph:
      IEMorphFilter(image, v.Morph.WindowSize, v.Morph.Filter, 0, 0, w, h);
      return;
    case ppReduceColors:
      IEReduceColors(image, v.Colors, {});
      return;
  }
}

void IEPrism(TIEBitmap& image, int32_t redX, int32_t redY, int32_t greenX, int32_t greenY,
             int32_t blueX, int32_t blueY) {
  if (image.IsEmpty() || image.GetPixelFormat() != ie24RGB) return;
  const int32_t w = image.GetWidth(), h = image.GetHeight();
  struct TShift {
    int32_t X, Y;
  };
  // A negative vertical shift would read rows above y that the loop has already replaced.
  const TShift shifts[3] = {{std::max(0, redX), std::max(0, redY)},
                            {std::max(0, greenX), std::max(0, greenY)},
                            {std::max(0, blueX), std::max(0, blueY)}};
  // Each channel's source row, copied before the row is replaced (a source row may be the row
  // itself).
  std::vector<TIERGBTriple> sources[3];
  // Three buffers are needed because each channel may come from a different row.
  for (auto& source : sources) source.resize(static_cast<size_t>(w));
  for (int32_t y = 0; y < h; ++y) {
    for (int c = 0; c < 3; ++c) {
      const int32_t sy = y + shifts[c].Y;
      // Past the last row the buffer keeps an older row's pixels; the row test in channel below
      // keeps them from being used.
      if (sy < h)
        std::copy_n(reinterpret_cast<const TIERGBTriple*>(image.GetScanline(sy)), w,
                    sources[c].begin());
    }
    auto* row = reinterpret_cast<TIERGBTriple*>(image.GetScanline(y));
    for (int32_t x = 0; x < w; ++x) {
      const auto channel = [&](int c) -> const TIERGBTriple* {
        const int32_t sx = x + shifts[c].X;
        // With width 10 and a red shift of 2, x = 8 asks for column 10 and gets null, so the last
        // two columns lose their red but may keep green and blue.
        return sx < w && y + shifts[c].Y < h ? &sources[c][static_cast<size_t>(sx)] : nullptr;
      };
      const TIERGBTriple* red = channel(0);
      const TIERGBTriple* green = channel(1);
      const TIERGBTriple* blue = channel(2);
      // The triple is initialised in the order blue, green, red.
      row[x] = TIERGBTriple{blue ? blue->b : uint8_t(0), green ? green->g : uint8_t(0),
                            red ? red->r : uint8_t(0)};
    }
  }
}
