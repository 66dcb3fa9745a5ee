// Rendering of the bitmap editor's layer descriptors (layer_descriptor.h) into layer images.
// Text is drawn several times (F) larger than it is shown, without glyph smoothing, and the
// page view shows the large image scaled down to the layer's size, which smooths the edges.
// The border is a diagonal extrusion of the text up and to the right (straight up for Hebrew
// and Arabic, which are drawn as whole strings), under the face; the face is one colour or one
// of four gradients. What the face and the border cover is kept as two masks, so every colour
// a user can choose stays visible and everything else is transparent.
//
// Rounded-rectangle descriptors are drawn too (at F = 2), though the editor makes none.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/ietypes.h"
#include "platform/tcolor.h"

class TIEBitmap;
struct TTextLayerProps;

// The largest supersampled layer image, in pixels, and the largest shown size: a descriptor
// can ask for gigapixels (a font of 999 points drawn 8 times larger, or a stretch to 32767 x
// 32767), and the image, its two masks and the copies the page view and the merge make all
// scale with it.
inline constexpr int64_t kMaxLayerPixels = int64_t{64} << 20;

// Where a rendered layer lies and how it shows; its image is drawn apart.
struct TLayerRendering {
  int32_t X = 0, Y = 0;           // the layer's position in page pixels
  int32_t Width = 0, Height = 0;  // its shown size
  int32_t Transparency = 255;
  double Angle = 0;
  int32_t Factor = 1;
};

enum class TLayerRenderStatus {
  Rendered,
  // A descriptor of neither kind: the layer is left alone.
  OtherKind,
  // More pixels than kMaxLayerPixels (or more than the machine gives): nothing is drawn.
  TooLarge,
};

// Renders a text or rounded-rectangle descriptor into image: an ie24RGB image with an alpha
// channel, Factor times the shown size (times the size measured from the text when a stretch
// to "W" x "H" makes the shown size differ). The image keeps its storage when its size stays,
// as it does for most changes of a layer; it is left as it was unless Rendered.
TLayerRenderStatus RenderLayer(std::string_view descriptor, TIEBitmap& image, TLayerRendering& rendering);

// The supersampling factor of a text layer: 4 with "AutoSize" 1, 8 with 0; 1 when
// "Antialiasing" or "Visible" is 0.
int32_t TextLayerFactor(const TTextLayerProps& props);

// The colours of the gradient lines from start to end: one per row for kinds 1 (top to bottom)
// and 3 (edges to middle), one per column for kinds 2 (left to right) and 4 (edges to middle).
// Each channel steps by (end - start) / n, held in single precision (n: the lines, or half of
// them for kinds 3 and 4), and line i is Round(start + step x i) taken to its low 8 bits. Kinds
// 3 and 4 draw lines i and size - i for i = 0 .. size div 2, the later over the earlier.
std::vector<TIERGBTriple> GradientLines(int32_t kind, int32_t width, int32_t height, TColor start, TColor end);
// Makes target an ie24RGB image of width x height holding the gradient of the kind (1 to 4;
// any other kind leaves it black).
void DrawGradient(TIEBitmap& target, int32_t width, int32_t kind, TColor endColour, TColor startColour,
                  int32_t height);
