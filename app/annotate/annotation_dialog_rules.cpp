// Annotation dialog rules (see annotation_dialog_rules.h).
#include "app/annotate/annotation_dialog_rules.h"

#include <charconv>
#include <cmath>

namespace {

// How far the dialogs keep from the object they edit, in screen pixels.
constexpr int32_t kBesideGap = 10;
constexpr int32_t kNoteEditorGap = 24;
constexpr int32_t kDefaultFontSize = 8;

// Zoom is in percent: 150 image pixels at zoom 50 are 75 on the screen. nearbyint follows the
// current rounding mode, by default halves to even, so 2.5 becomes 2.
int32_t Scaled(double pixels, double zoom) { return static_cast<int32_t>(std::nearbyint(pixels * zoom / 100)); }

}  // namespace

TPoint PlaceBesideObject(const TPlacementInput& in, int32_t windowWidth, int32_t windowHeight) {
  TPoint at;
  const int32_t middleX = in.MainLeft + in.MainWidth / 2;
  // Dividing by 2.0 keeps the half pixel of an odd width until after scaling.
  if (in.OriginX + Scaled(in.Left + in.Width / 2.0, in.Zoom) + kBesideGap < middleX) {
    at.X = in.OriginX + Scaled(in.Left + in.Width, in.Zoom) + kBesideGap;
  } else {
    at.X = in.OriginX + Scaled(in.Left, in.Zoom) + kBesideGap - windowWidth;
  }
  const int32_t middleY = in.MainTop + in.MainHeight / 2;
  // The vertical choice uses ZoomY, which may differ from Zoom, and adds no gap.
  if (in.OriginY + Scaled(in.Top + in.Height / 2.0, in.ZoomY) < middleY) {
    at.Y = in.OriginY + Scaled(in.Top + in.Height, in.ZoomY);
  } else {
    at.Y = in.OriginY + Scaled(in.Top, in.ZoomY) - windowHeight;
  }
  return at;
}

TPoint PlaceNoteEditor(const TPlacementInput& in, int32_t windowWidth, int32_t windowHeight) {
  TPoint at;
  at.X = in.OriginX + Scaled(in.Left, in.Zoom) + kNoteEditorGap;
  // With the origin at 0, zoom 100, a note at 600 and a main window from 0 to 1000, X is first
  // 624, beyond the middle 500. A window 300 wide then moves to 300 and ends exactly at the note's
  // left edge.
  if (at.X > in.MainLeft + in.MainWidth / 2) at.X -= windowWidth + kNoteEditorGap;
  at.Y = in.OriginY + Scaled(in.Top, in.ZoomY);
  const int32_t bottom = in.MainTop + in.MainHeight;
  // Only the bottom is held: a window taller than the main window starts above its top.
  if (at.Y + windowHeight > bottom) at.Y = bottom - windowHeight;
  return at;
}

int32_t FilterNumberKey(int32_t key) {
  constexpr int32_t kEscape = 27, kBackspace = 8, kTab = 9, kLineFeed = 10;
  if (key == kEscape) return 0;
  if ((key >= '0' && key <= '9') || key == kBackspace || key == kTab) return key;
  return kLineFeed;
}

int32_t FontSizeFromText(std::string_view text) {
  int32_t size = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
  // The end test refuses trailing characters, so "12pt" gives 8, as do an empty text and a number
  // too large for int32_t.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return kDefaultFontSize;
  return size;
}
