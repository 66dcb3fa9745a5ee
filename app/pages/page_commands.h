// The page commands that change page images in the strip: turning a page with its annotation
// objects, resampling, straightening a skewed page and dividing a page into two halves, and the
// small rules around them (undo-log words, the batch progress, the resize dialog's aspect
// coupling). Each routine works on one page of the strip through the strip's image-processing
// component, which works on the selected page: the routine selects the page first.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/ietypes.h"

class TIEBitmap;
class TIEMView;
class TPagePropertyList;
class TVavodIvMIO;
class TVavodIvProc;

// The undo-log word of a page turn by 90, 180 or 270 degrees counter-clockwise ("Rotate90",
// "Rotate180", "Rotate270"); the angle of a word, 0 for any other text.
std::string RotateWord(int32_t angle);
int32_t RotateWordAngle(const std::string& word);

// Turns the page's image by imageAngle degrees (counter-clockwise, without smoothing, the
// canvas enlarged as needed, background from the strip) and its annotation objects by
// objectAngle about the image, and writes the objects back into the page's imaging
// annotations. The turn counts into the page's turn (SetPageTurn), which decides its
// orientation: upright while its pixels stand turned, as read once turns cancel out.
// A command turns image and objects by the same angle; its undo turns the image by the
// opposite angle and the objects by 360 minus the angle.
void RotateStripPage(TIEMView& strip, TVavodIvMIO& mio, TPagePropertyList& pages, TVavodIvProc& proc, int32_t page,
                     double imageAngle, double objectAngle);
// The page's picture turned by imageAngle (a multiple of 90 degrees) as RotateStripPage turns
// it, into turned, without changing the page; false when it cannot be read or turned.
bool TurnedStripPage(TIEMView& strip, int32_t page, double imageAngle, TIEBitmap& turned);
// The rest of RotateStripPage, for a page whose image of width x height has been turned by
// imageAngle: its objects turned by objectAngle about that image, and the turn counted.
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
  bool Straightened = false;  // the page was changed
};
// Detects the page's skew; beyond the threshold, calls backup (which keeps the page as it is
// for undo; false: the page is left unchanged), cuts a page without a dominant colour to its
// content, then turns it by the skew with smoothing and crops it to the upright rectangle the
// content occupied. The annotation objects are not moved.
TDeskewResult DeskewStripPage(TIEMView& strip, TVavodIvProc& proc, int32_t page, const std::function<bool()>& backup);

// Resamples the page to width x height with the filter.
void ResizeStripPage(TIEMView& strip, TVavodIvProc& proc, int32_t page, int32_t width, int32_t height,
                     TResampleFilter filter);
// Resize changes nothing when a side is this small or smaller.
inline constexpr int32_t kResizeMinSide = 3;
// The other side of the resize dialog with the aspect ratio kept: round(typed x pageOther /
// pageThis); 0 for a page side of 0.
int32_t CoupledSide(int32_t typed, int32_t pageThis, int32_t pageOther);

// Division modes: 0 into a left and a right half, 1 into a top and a bottom half.
enum TDivideMode : int32_t { dmVertical = 0, dmHorizontal = 1 };
// Page page + 1 (already in the strip) receives the right (bottom) half of page page, which
// keeps its left (top) half; each half is size div 2 wide (high), so an odd last column (row)
// is dropped. False when the page cannot be read or has fewer than 2 columns (rows).
bool DivideStripPage(TIEMView& strip, int32_t page, TDivideMode mode);

// The progress bar before the k-th of count pages (k from 1): round(k / count x 100), at most
// 99.
int32_t BatchProgressValue(int32_t k, int32_t count);
