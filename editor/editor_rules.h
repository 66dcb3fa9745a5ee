// The bitmap editor's rules that need no window: the kind of page it edits, where it opens,
// what the page box and the zoom box accept, the tools' widths and swatch colours, the white
// balance and red-eye kernels, and the texts of the image information.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/model/window_placement.h"
#include "app/model/zoom_list.h"
#include "platform/tcolor.h"

class TIEBitmap;
class TIEMask;

// --- The page ---
// The colour class the editor keeps its results in (0 colour, 1 black and white, 2 grey) and
// the palette of its swatches (0 two swatches, 1 grey levels, 2 fixed colours).
struct TEditorPageKind {
  int32_t ColorClass = 0;
  int32_t PaletteType = 2;
  bool operator==(const TEditorPageKind&) const = default;
};
// Colour when "PageConvert" is on or the page has more than one sample per pixel; else black
// and white for one 1-bit sample, grey for one sample of more bits.
TEditorPageKind EditorPageKind(bool pageConvert, int32_t samplesPerPixel, int32_t bitsPerSample);

// Where the editor opens. stored: the remembered bounds (unset when any value is missing);
// workAreas: every screen's work area; primary: the primary screen's work area. A left edge
// outside the union of the work areas (started from the origin) puts the window 50 pixels right
// of and below the primary work area's top left; a top edge outside it then puts it at the
// work area's top. Without stored bounds: 50 pixels from the top left, at the design size.
TScreenRect EditorPlacement(const std::optional<TScreenRect>& stored, const std::vector<TScreenRect>& workAreas,
                            const TScreenRect& primary, int32_t designWidth, int32_t designHeight);

// --- Typed entries ---
// The page a typed page-box entry asks for (0-based), or nothing. pageOfTemplate is the text
// of "MsgPageOf": when the entry begins with that text's part up to its first blank ("Pg. "),
// the number after it (up to its next blank) is read, else the whole trimmed entry. A number
// from 1 to pageCount that is not currentPage (1-based) is taken.
std::optional<int32_t> PageBoxTarget(const std::string& entry, const std::string& pageOfTemplate, int32_t currentPage,
                                     int32_t pageCount);
// The zoom box's keys and typed entries follow the main window's (app/model/zoom_list.h).

// --- Tools ---
// The width lists of the width box: 0 pen widths (item + 1), 1 eraser widths and 2 spray
// diameters (4 x item + 5).
inline constexpr int32_t kWidthListItems = 10;
int32_t ToolWidth(int32_t list, int32_t item);
// The swatch colours of a palette type.
std::vector<TColor> SwatchColours(int32_t paletteType);
// The share in per mille of the points of its disc that one spray of the diameter paints.
int32_t SprayRate(int32_t width);

// Sprays a disc of the diameter around (x, y): each point of the disc inside the image takes
// the colour with the spray's rate, drawn from the generator. Paints through set(x, y).
template <class SetPixel>
void SprayDisc(int32_t x, int32_t y, int32_t width, int32_t imageWidth, int32_t imageHeight, std::mt19937& generator,
               SetPixel set) {
  const int32_t r = width / 2 + 1;
  const int32_t rate = SprayRate(width);
  std::uniform_int_distribution<int32_t> below1000(0, 999);
  for (int32_t j = y - r; j <= y + r; ++j) {
    for (int32_t i = x - r; i <= x + r; ++i) {
      if ((i - x) * (i - x) + (j - y) * (j - y) > r * r) continue;
      if (below1000(generator) < rate && i >= 0 && j >= 0 && i < imageWidth && j < imageHeight) set(i, j);
    }
  }
}

// --- White balance and red eye (24-bit images) ---
// The smallest index i for which the sum of the counts above i is not greater than the sum of
// the counts up to and including i.
int32_t MedianSplitIndex(const std::array<int64_t, 256>& counts);
// What the white balance adds to red, green and blue: M(luminance) - M(channel) with M the
// MedianSplitIndex of the channel's counts over the rectangle (both ends inclusive).
struct TBalanceShift {
  int32_t Red = 0, Green = 0, Blue = 0;
  bool operator==(const TBalanceShift&) const = default;
};
TBalanceShift WhiteBalanceShift(TIEBitmap& image, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Every selected pixel whose red exceeds its luminance by more than 10 takes the luminance as
// its red.
void ReduceRedEye(TIEBitmap& image, const TIEMask& selection);

// --- Image information ---
// The bytes of the uncompressed pixels: rows of width x samples x bits, each rounded up to whole
// bytes.
int64_t UncompressedSize(int32_t width, int32_t height, int32_t samplesPerPixel, int32_t bitsPerSample);
// "n Bytes", "n KB (m Bytes)" or "n MB (m Bytes)".
std::string UncompressedSizeText(int64_t bytes);
// The six lines of the information dialog.
std::vector<std::string> ImageInfoLines(int32_t width, int32_t height, int32_t samplesPerPixel, int32_t bitsPerSample,
                                        bool image48Bit, int32_t colorClass);
