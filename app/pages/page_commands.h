// The page commands that change page images in the strip: turning a page with its annotation
// objects, resampling, straightening a skewed page and dividing a page into two halves, and the
// small rules around them (undo-log words, the batch progress, the resize dialog's aspect
// coupling). Each routine makes a page's new picture from a copy of it and leaves the page as it
// is: the window puts the picture into the page, and only then changes the page's record.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/ietypes.h"
#include "platform/tcolor.h"

class TIEBitmap;
class TIEMView;
class TPagePropertyList;
class TVavodIvMIO;

// The undo-log word of a page turn by 90, 180 or 270 degrees counter-clockwise ("Rotate90",
// "Rotate180", "Rotate270"); the angle of a word, 0 for any other text.
std::string RotateWord(int32_t angle);
int32_t RotateWordAngle(const std::string& word);

// The page's picture turned by imageAngle degrees (counter-clockwise, a multiple of 90, without
// smoothing), into turned, without changing the page; false when it cannot be read or turned.
// A command turns the picture and the page's objects by the same angle; its undo turns the
// picture by the opposite angle and the objects by 360 minus the angle.
bool TurnedStripPage(TIEMView& strip, int32_t page, double imageAngle, TIEBitmap& turned);
// The rest of a page turn, for a page whose image of width x height has been turned by
// imageAngle: its annotation objects turned by objectAngle about that image and written back
// into the page's imaging annotations, and the turn counted into the page's turn (SetPageTurn),
// which decides its orientation: upright while its pixels stand turned, as read once turns
// cancel out.
void TurnPageRecord(TVavodIvMIO& mio, TPagePropertyList& pages, int32_t page, double imageAngle, double objectAngle,
                    int32_t width, int32_t height);

// The turn (counter-clockwise degrees) that sets upright a picture of that EXIF orientation: 3
// by 180, 6 by 270, 8 by 90; 0 for any other.
double ExifUprightTurn(int32_t orientation);

// Skew within this many degrees either way is left alone.
inline constexpr double kDeskewThreshold = 0.5;
// The skew detection's arguments: the page at its own size, 30 degrees searched, steps of a
// tenth of a degree, no edge detection on black-and-white pages.
inline constexpr int32_t kDeskewAngleRange = 30;
inline constexpr double kDeskewPrecision = 0.1;
// A page whose most frequent colour covers less than this share (percent) is first cut to its
// content, the pixels that differ from the top left pixel by more than the tolerance.
inline constexpr double kDeskewDominantShare = 75;
inline constexpr int32_t kDeskewContentTolerance = 185;

struct TDeskewResult {
  double Angle = 0;           // the skew found
  bool Straightened = false;  // the copy was straightened (and the page backed up)
};
// Detects the skew of a copy of the page (straightened); beyond the threshold, calls backup
// (which keeps the page as it is for undo; false: nothing more is done), cuts a copy without a
// dominant colour to its content, then turns it by the skew with smoothing (the corners it
// uncovers in background) and crops it to the upright rectangle the content occupied. The page
// itself is not changed, nor its annotation objects.
TDeskewResult DeskewStripPage(TIEMView& strip, int32_t page, TColor background,
                              TIEBitmap& straightened, const std::function<bool()>& backup);

// The page's picture resampled to width x height with the filter, into resized, without
// changing the page; false when it cannot be read or resampled.
bool ResizedStripPage(TIEMView& strip, int32_t page, int32_t width, int32_t height,
                      TResampleFilter filter, TIEBitmap& resized);
// Resize changes nothing when a side is this small or smaller.
inline constexpr int32_t kResizeMinSide = 3;
// The other side of the resize dialog with the aspect ratio kept: round(typed x pageOther /
// pageThis); 0 for a page side of 0.
int32_t CoupledSide(int32_t typed, int32_t pageThis, int32_t pageOther);

// Division modes: 0 into a left and a right half, 1 into a top and a bottom half.
enum TDivideMode : int32_t { dmVertical = 0, dmHorizontal = 1 };
// The page's picture divided, without changing the page: first takes its left (top) half,
// second its right (bottom) half; each half is size div 2 wide (high), so an odd last column
// (row) is dropped. False when the page cannot be read or has fewer than 2 columns (rows).
bool DividedStripPage(TIEMView& strip, int32_t page, TDivideMode mode, TIEBitmap& first,
                      TIEBitmap& second);

// The progress bar before the k-th of count pages (k from 1): round(k / count x 100), at most
// 99.
int32_t BatchProgressValue(int32_t k, int32_t count);
