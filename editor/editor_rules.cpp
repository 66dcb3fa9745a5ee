// The bitmap editor's window-free rules (see editor_rules.h).
#include "editor/editor_rules.h"

#include <algorithm>
#include <charconv>

#include "app/model/messages.h"
#include "core/iebitmap.h"
#include "core/iecolorspace.h"
#include "core/iemask.h"

namespace {

// A window opened without remembered bounds, or outside every screen, is put this far right of
// and below the primary work area's top left.
constexpr int32_t kPlacementInset = 50;
// The spray's numerator: the rate in per mille is the numerator div the radius; the smallest
// spray has its own so that its few points do not flood the disc.
constexpr int32_t kSprayNumerator = 600;
constexpr int32_t kSmallSprayNumerator = 200;
constexpr int32_t kSmallSprayRadius = 3;
// Red-eye: a pixel is red when its red exceeds its luminance by more than this.
constexpr int32_t kRedEyeMargin = 10;
// The grey swatches: black, 34 greys 7 apart, white.
constexpr int32_t kGreySwatches = 36;
constexpr int32_t kGreyStep = 7;
// The fixed colours of colour pages, as red, green, blue.
constexpr uint32_t kColourSwatches[] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0x808080, 0xc0c0c0,
    0xff0000, 0x00ff00, 0xffff00, 0x0000ff, 0xff00ff, 0x00ffff, 0xffffff, 0x996600, 0xcc9900,
    0xffcc00, 0xffff99, 0xd93600, 0xff794b, 0xff9933, 0xffdb9d, 0x6666cc, 0x9999ff, 0xccccff,
    0xffccff, 0x0066cc, 0x0099ff, 0x99ccff, 0xd2eeff, 0x009900, 0x66cc33, 0x99ff66, 0xccffcc};
// Swaps the red and blue bytes, because TColor has red lowest: 0x996600 becomes 0x006699.
TColor FromRGB(uint32_t rgb) { return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16); }

// Strips spaces and tabs only; a text made of nothing else gives an empty string.
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A whole decimal number filling the text; nothing otherwise.
std::optional<int64_t> WholeNumber(const std::string& text) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars skips no blanks and takes no plus sign, but does take a minus, so callers must
  // check the range. "12a" stops before the end and is refused, as is a number too large for 64
  // bits.
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || at != end) return std::nullopt;
  return value;
}

}  // namespace

// Conversion and multi-sample pages are settled first, so bitsPerSample counts only for one-sample
// pages that are not converted. The second number of each pair matches a case of SwatchColours: 0
// black and white, 1 greys, 2 the fixed colours.
TEditorPageKind EditorPageKind(bool pageConvert, int32_t samplesPerPixel, int32_t bitsPerSample) {
  if (pageConvert || samplesPerPixel != 1) return {0, 2};
  return bitsPerSample == 1 ? TEditorPageKind{1, 0} : TEditorPageKind{2, 1};
}

TScreenRect EditorPlacement(const std::optional<TScreenRect>& stored, const std::vector<TScreenRect>& workAreas,
                            const TScreenRect& primary, int32_t designWidth, int32_t designHeight) {
  if (!stored) return {primary.Left + kPlacementInset, primary.Top + kPlacementInset, designWidth, designHeight};
  const TScreenBounds screens = WorkAreaBounds(workAreas);
  TScreenRect placed = *stored;
  // Only the top left corner is tested, and the right and bottom limits are exclusive. A window
  // that is off sideways has its top reset too, while its stored size is kept.
  if (placed.Left < screens.Left || placed.Left >= screens.Right) {
    placed.Left = primary.Left + kPlacementInset;
    placed.Top = primary.Top + kPlacementInset;
  }
  // Runs after the sideways check and so also tests a top that was just reset. A window that is
  // off only vertically keeps its left and goes to the work area's top without the inset.
  if (placed.Top < screens.Top || placed.Top >= screens.Bottom) placed.Top = primary.Top;
  return placed;
}

// Accepts a bare number or the box's own text. With a template beginning "Page ", the entry "Page
// 3 of 10" loses its prefix, is cut at the next blank to "3" and yields the zero-based index 2.
// Nothing is returned when there is no page to go to.
std::optional<int32_t> PageBoxTarget(const std::string& entry, const std::string& pageOfTemplate, int32_t currentPage,
                                     int32_t pageCount) {
  const size_t blank = pageOfTemplate.find(' ');
  const std::string prefix = blank == std::string::npos ? std::string() : pageOfTemplate.substr(0, blank + 1);
  std::string number = entry;
  if (!prefix.empty() && entry.starts_with(prefix)) {
    number = entry.substr(prefix.size());
    // A blank right at the start is not taken as the number's end, so "Page  3" with two blanks
    // still reaches Trim and gives 3.
    if (const size_t next = number.find(' '); next != std::string::npos && next > 0) number = number.substr(0, next);
  }
  const std::optional<int64_t> n = WholeNumber(Trim(number));
  // currentPage and pageCount are compared with the number as typed, so the current page counts
  // from 1 here, unlike the result.
  if (!n || *n <= 0 || *n > pageCount || *n == currentPage) return std::nullopt;
  return static_cast<int32_t>(*n - 1);
}

// List 0 gives consecutive widths 1, 2, 3; any other list gives 5, 9, 13 and so on, which are all
// odd.
int32_t ToolWidth(int32_t list, int32_t item) { return list == 0 ? item + 1 : 4 * item + 5; }

std::vector<TColor> SwatchColours(int32_t paletteType) {
  std::vector<TColor> colours;
  switch (paletteType) {
    case 0:
      return {clBlack, clWhite};
    case 1:
      for (int32_t i = 0; i < kGreySwatches; ++i) {
        // The last swatch is set apart because the steps fall short of white: index 34 gives 238
        // and index 35 would give only 245.
        const uint32_t v = i == 0 ? 0 : i == kGreySwatches - 1 ? 255 : static_cast<uint32_t>(kGreyStep * i);
        colours.push_back(v | v << 8 | v << 16);
      }
      return colours;
    default:
      for (uint32_t rgb : kColourSwatches) colours.push_back(FromRGB(rgb));
      return colours;
  }
}

// Widths 4 and 5 both give r = 3 and use the smaller numerator, so the rate is 200 / 3 = 66; width
// 13 gives r = 7 and 600 / 7 = 85. The width must not be negative, which keeps the divisor at 1 or
// more.
int32_t SprayRate(int32_t width) {
  const int32_t r = width / 2 + 1;
  return (r == kSmallSprayRadius ? kSmallSprayNumerator : kSprayNumerator) / r;
}

// Returns the first level at which the values above it are no more than those up to and including
// it. With 10 values at 50 and 30 at 200, level 50 has 30 above against 10, so the answer is 200.
// With no values at all it is 0.
int32_t MedianSplitIndex(const std::array<int64_t, 256>& counts) {
  int64_t above = 0;
  for (int64_t c : counts) above += c;
  int64_t upTo = 0;
  for (int32_t i = 0; i < 256; ++i) {
    upTo += counts[static_cast<size_t>(i)];
    above -= counts[static_cast<size_t>(i)];
    if (above <= upTo) return i;
  }
  return 255;
}

// The shifts are what must be added to each channel to bring its median to that of the luminance:
// medians of 140 for red and 120 for luminance give -20. Rows are read as 24-bit triples, so the
// image must have that format. The corners are inclusive and must be in order; a rectangle without
// pixels gives three zeros.
TBalanceShift WhiteBalanceShift(TIEBitmap& image, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  std::array<int64_t, 256> red{}, green{}, blue{}, luminance{};
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, image.GetWidth() - 1);
  y2 = std::min(y2, image.GetHeight() - 1);
  for (int32_t y = y1; y <= y2; ++y) {
    const auto* row = reinterpret_cast<const TIERGBTriple*>(image.GetScanline(y));
    for (int32_t x = x1; x <= x2; ++x) {
      const TIERGBTriple& p = row[x];
      ++red[p.r];
      ++green[p.g];
      ++blue[p.b];
      ++luminance[static_cast<size_t>(IEGray8(p))];
    }
  }
  const int32_t m = MedianSplitIndex(luminance);
  return {m - MedianSplitIndex(red), m - MedianSplitIndex(green), m - MedianSplitIndex(blue)};
}

// Lowers only the red channel and leaves green and blue alone. A pixel with red 200 and luminance
// 90 passes the test, as 100 < 200, and gets red 90; with red 100 it stays as it is. The image
// must hold 24-bit triples, since the rows are cast to them.
void ReduceRedEye(TIEBitmap& image, const TIEMask& selection) {
  if (selection.IsEmpty()) return;
  const int32_t x2 = std::min(selection.GetX2(), image.GetWidth() - 1);
  const int32_t y2 = std::min(selection.GetY2(), image.GetHeight() - 1);
  for (int32_t y = std::max(selection.GetY1(), 0); y <= y2; ++y) {
    auto* row = reinterpret_cast<TIERGBTriple*>(image.GetScanline(y));
    for (int32_t x = std::max(selection.GetX1(), 0); x <= x2; ++x) {
      // The loops cover the selection's bounding box, clipped to the image, so pixels inside the
      // box but outside the shape must be skipped here.
      if (!selection.IsPixelSelected(x, y)) continue;
      TIERGBTriple& p = row[x];
      const int32_t l = IEGray8(p);
      if (l + kRedEyeMargin < p.r) p.r = static_cast<uint8_t>(l);
    }
  }
}

// Each row is rounded up to whole bytes before it is multiplied by the height: 100 pixels of 1 bit
// take 13 bytes, so 50 rows take 650. Negative arguments count as zero.
int64_t UncompressedSize(int32_t width, int32_t height, int32_t samplesPerPixel, int32_t bitsPerSample) {
  // The first factor is widened to 64 bits so that the whole product is computed in that width.
  const int64_t rowBits = int64_t{std::max(width, 0)} * std::max(samplesPerPixel, 0) * std::max(bitsPerSample, 0);
  return (rowBits + 7) / 8 * std::max(height, 0);
}

// The unit is rounded down, with the exact count in brackets: 1536 gives "1 KB (1536 Bytes)" and
// 1048575 still shows as 1023 KB.
std::string UncompressedSizeText(int64_t bytes) {
  constexpr int64_t kKB = 1024, kMB = 1048576;
  const std::string all = std::to_string(bytes) + " Bytes";
  if (bytes >= kMB) return std::to_string(bytes / kMB) + " MB (" + all + ")";
  if (bytes < kKB) return all;
  return std::to_string(bytes / kKB) + " KB (" + all + ")";
}

std::vector<std::string> ImageInfoLines(int32_t width, int32_t height, int32_t samplesPerPixel, int32_t bitsPerSample,
                                        bool image48Bit, int32_t colorClass) {
  const std::string trueColour = "24 bit True Color";
  std::string depth = image48Bit ? "48 bit True Color" : trueColour;
  // One sample names its number of colours, unless the page is edited as a colour page.
  if (samplesPerPixel == 1 && bitsPerSample >= 1 && bitsPerSample <= 16) {
    // 8 bits per sample give 1 << 8 = 256 colours, followed by "(8 bit)".
    depth = std::to_string(int64_t{1} << bitsPerSample) + " " + MsgText("IE_colors2") + " (" +
            std::to_string(bitsPerSample) + " bit)";
  }
  // Has to come after the one-sample case, whose text it replaces.
  if (colorClass == 0) depth = trueColour;
  const std::string pixels = " " + MsgText("IE_pixels");
  return {MsgText("IE_FileName") + ": " + MsgText("EdMsgNotAFile"),
          MsgText("IE_FileType") + ": " + MsgText("EdMsgTmpBitmap"),
          MsgText("EdMsgUncompressedSize") + ": " +
              UncompressedSizeText(UncompressedSize(width, height, samplesPerPixel, bitsPerSample)),
          MsgText("IE_Width") + ": " + std::to_string(width) + pixels,
          MsgText("IE_Height") + ": " + std::to_string(height) + pixels,
          MsgText("IE_ColorDepth") + ": " + depth};
}
