// The black-and-white, cleanup and colour-count operations of the processing component (see
// vavodivproc.h).
#include <memory>
#include <string>

#include "core/iebitmap.h"
#include "core/ieconvert1bit.h"
#include "core/iemask.h"
#include "core/ieprogress.h"
#include "processing/iecleanup.h"
#include "processing/vavodivproc.h"

namespace {

// Largest colour count of the reduction.
constexpr int32_t kMaxColors = 1024;

// The component's progress as the progress record the 1-bit conversions of the core report to.
TIEProgressInfo ProgressRecord(TVavodIvProc& proc) {
  // Sender holds the address of proc, so the record must not outlive the component. Callers keep
  // it in a local variable, because the 1-bit conversions take a pointer to it.
  TIEProgressInfo info;
  info.OnProgress = proc.OnProgress;
  info.Sender = &proc;
  return info;
}

}  // namespace

// Dithers the whole image: no work area is asked for, so a selection has no influence. If access
// is refused, the method returns before an undo entry is taken.
void TVavodIvProc::ConvertToBW_FloyedSteinberg() {
  if (!BeginImageAccess({ie24RGB})) return;
  if (AutoUndo) SaveUndoCaptioned("ConvertToBW_FloyedSteinberg", TIEUndoSource::ieuImage);
  IEFloydSteinbergTo1Bit(*Image(), Progress());
  UpdateTarget();
  DoFinishWork();
}

void TVavodIvProc::RemoveIsolatedPixels(int32_t color, int32_t count) {
  // A count of zero returns before BeginOperation, so no work bitmap is requested.
  if (count == 0) return;
  TIEWorkArea area;
  TIEBitmap* work = nullptr;
  if (!BeginOperation({ie1g}, area, "RemoveIsolatedPixels", work)) return;
  // The kernel takes count before color, the reverse of this method's own parameter order.
  IERemoveIsolatedPixels(*work, area.x1, area.y1, area.x2, area.y2, count, color);
  EndOperation(work, area.Mask);
  DoFinishWork();
}

void TVavodIvProc::RemoveNoise(int32_t iterations, bool invert) {
  if (iterations == 0 || !BeginImageAccess({ie1g})) return;
  if (AutoUndo) SaveUndoCaptioned("RemoveNoise", TIEUndoSource::ieuImage);
  TIEWorkArea area;
  GetWorkArea(area);
  // IEKFill has no area parameters and works on a whole bitmap. For a mask, the bounding box is
  // therefore copied out, filtered on its own, and brought back through the mask.
  if (area.Mask != nullptr && !area.Mask->IsEmpty()) {
    // x2 and y2 lie one past the last column and row, so x1 = 10 and x2 = 30 give a width of 20
    // without adding 1.
    const int32_t w = area.x2 - area.x1, h = area.y2 - area.y1;
    TIEBitmap box(w, h, ie1g);
    if (!box.IsEmpty()) {
      Image()->CopyRectTo(box, area.x1, area.y1, 0, 0, w, h);
      IEKFill(box, invert, iterations);
      area.Mask->CopyMaskedPixels(*Image(), box, false, true, false);
    }
  } else {
    IEKFill(*Image(), invert, iterations);
  }
  UpdateTarget();
  DoFinishWork();
}

void TVavodIvProc::Fill(uint32_t packedRGB) {
  TIEWorkArea area;
  TIEBitmap* work = nullptr;
  if (!BeginOperation({ie1g, ie24RGB}, area, "Fill", work)) return;
  // A 1-bit pixel cannot hold the colour, so bits 16 to 23 of packedRGB decide alone: 0x010000
  // fills with 1, 0x00FFFF with 0. FillRect takes inclusive corners, hence the - 1 on x2 and y2.
  if (work->GetPixelFormat() == ie1g) {
    work->FillRect(area.x1, area.y1, area.x2 - 1, area.y2 - 1, (packedRGB & 0xFF0000) != 0 ? 1 : 0);
  } else {
    const TIEProcProgress progress = Progress();
    const TIERGBTriple colour = IEPackedToTriple(packedRGB);
    for (int32_t y = area.y1; y < area.y2; ++y) {
      auto* row = reinterpret_cast<TIERGBTriple*>(work->GetScanline(y));
      for (int32_t x = area.x1; x < area.x2; ++x) row[x] = colour;
      // The 0.5 keeps the divisor above zero and the last report just under 100: with 100 rows the
      // step is about 0.995, and the final row reports about 99.5.
      progress.Report((y - area.y1 + 1) * (100 / (area.y2 - area.y1 + 0.5)));
    }
  }
  EndOperation(work, area.Mask);
  DoFinishWork();
}

// A negative result means there is no answer: -1 when access is refused or the image is empty,
// otherwise whatever negative share the kernel gave. DoFinishWork is skipped in these cases.
double TVavodIvProc::GetDominantColor(TIERGBTriple& color) {
  if (!BeginImageAccess({}) || Image()->IsEmpty()) return -1;
  const double share = IEDominantColor(*Image(), color);
  if (share >= 0) DoFinishWork();
  return share;
}

void TVavodIvProc::CropToContent(int32_t tolerance, bool doCrop, TRect& rect, const TIERGBTriple& color) {
  // On this return rect keeps the caller's values.
  if (!BeginImageAccess({}) || Image()->IsEmpty()) return;
  // A page without content is kept whole rather than cut to a sliver.
  if (!IEContentBounds(*Image(), tolerance, color, rect)) {
    // Right and Bottom are inclusive, as Crop expects them: a 640 x 480 image gives 0, 0, 639,
    // 479.
    rect = TRect{0, 0, Image()->GetWidth() - 1, Image()->GetHeight() - 1};
    return;
  }
  // With doCrop false the bounds are just reported through rect. Undo, target update and finish
  // are left to Crop.
  if (doCrop) Crop(rect.Left, rect.Top, rect.Right, rect.Bottom);
}

void TVavodIvProc::Crop(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!BeginImageAccess({}) || Image()->IsEmpty()) return;
  const int32_t w = Image()->GetWidth(), h = Image()->GetHeight();
  // Cropping to the exact image bounds returns before an undo entry is taken or a bitmap is
  // allocated.
  if (x1 == 0 && y1 == 0 && x2 == w - 1 && y2 == h - 1) return;
  // Corners outside the image are limited to it; a rectangle with nothing left does nothing.
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, w - 1);
  y2 = std::min(y2, h - 1);
  // Limiting can invert the rectangle: on an image 40 wide, x1 = 50 stays 50 while x2 = 60 becomes
  // 39. This has to be tested before the sizes below are computed.
  if (x2 < x1 || y2 < y1) return;
  if (AutoUndo) SaveUndoCaptioned("Crop", TIEUndoSource::ieuImage);
  // The corners are inclusive, so columns 10 to 19 give a width of 10.
  const int32_t cw = x2 - x1 + 1, ch = y2 - y1 + 1;
  TIEBitmap cropped(cw, ch, Image()->GetPixelFormat());
  if (cropped.IsEmpty()) return;
  // The pixels of a palette image are indexes, so the new bitmap needs the same palette for them
  // to keep their colours.
  Image()->CopyPaletteTo(&cropped);
  Image()->CopyRectTo(cropped, x1, y1, 0, 0, cw, ch);
  std::unique_ptr<TIEBitmap> alpha;
  // The alpha channel is cut to the same rectangle in a bitmap of its own, and it must be taken
  // before AssignImage replaces the picture it belongs to.
  if (Image()->HasAlphaChannel()) {
    alpha = std::make_unique<TIEBitmap>(cw, ch, ie8g);
    Image()->GetAlphaChannel()->CopyRectTo(*alpha, x1, y1, 0, 0, cw, ch);
  }
  Image()->AssignImage(&cropped);
  if (alpha) Image()->GetAlphaChannel()->Assign(alpha.get());
  UpdateTarget();
  DoFinishWork();
}

void TVavodIvProc::CropTransparentBorder() {
  if (!BeginImageAccess({}) || Image()->IsEmpty()) return;
  // The box has inclusive corners and is passed to Crop as it is.
  const TRect box = IEAlphaBoundingBox(*Image());
  // Nothing opaque at all: nothing to crop to.
  if (box.Right < box.Left || box.Bottom < box.Top) return;
  const bool autoUndo = AutoUndo;
  AutoUndo = false;
  Crop(box.Left, box.Top, box.Right, box.Bottom);
  AutoUndo = autoUndo;
}

void TVavodIvProc::ConvertTo(int32_t nColors, bool useThreshold) {
  // The empty palette means that no colours are handed back to the caller. The caption carries the
  // count, for example "ConvertTo 16".
  ReduceColors(nColors, {}, useThreshold, "ConvertTo " + std::to_string(nColors));
}

void TVavodIvProc::ConvertToPalette(int32_t nColors, std::span<TIERGBTriple> palette, bool useThreshold) {
  // A count of zero is dropped here; ReduceColors itself would treat it as a reduction to black
  // and white.
  if (nColors != 0) ReduceColors(nColors, palette, useThreshold, "ConvertToPalette");
}

void TVavodIvProc::ReduceColors(int32_t nColors, std::span<TIERGBTriple> palette, bool useThreshold,
                                const std::string& caption) {
  if (!BeginImageAccess({ie24RGB})) return;
  if (AutoUndo) SaveUndoCaptioned(caption, TIEUndoSource::ieuImage);
  // Counts below 3 produce a 1-bit image, by the average threshold or by ordered dithering,
  // instead of going through the colour reducer.
  if (nColors < 3) {
    TIEProgressInfo progress = ProgressRecord(*this);
    if (useThreshold) {
      IEConvertTo1BitThreshold(*Image(), ieThresholdAverage, &progress);
    } else {
      IEConvertToBWOrdered(*Image(), &progress);
    }
    // Reports the two colours in the order black, white. A span with fewer than two entries, such
    // as the empty one from ConvertTo, is left alone.
    if (palette.size() >= 2) {
      palette[0] = TIERGBTriple{0, 0, 0};
      palette[1] = TIERGBTriple{255, 255, 255};
    }
  } else if (nColors <= kMaxColors) {
    IEReduceColors(*Image(), nColors, palette, Progress());
  }
  UpdateTarget();
  DoFinishWork();
}

void TVavodIvProc::ConvertToBWThreshold(int32_t threshold) {
  if (!BeginImageAccess({ie24RGB})) return;
  if (AutoUndo) SaveUndoCaptioned("ConvertToBWThreshold " + std::to_string(threshold), TIEUndoSource::ieuImage);
  TIEProgressInfo progress = ProgressRecord(*this);
  // Same kernel as the threshold branch of ReduceColors, but with the caller's threshold in place
  // of ieThresholdAverage.
  IEConvertTo1BitThreshold(*Image(), threshold, &progress);
  UpdateTarget();
  DoFinishWork();
}

void TVavodIvProc::ConvertTo24Bit() {
  // The format is tested first, so an image that is not 1-bit returns without asking for access or
  // taking an undo entry.
  if (Image()->GetPixelFormat() != ie1g || !BeginImageAccess({ie1g})) return;
  if (AutoUndo) SaveUndoCaptioned("ConvertTo24Bit", TIEUndoSource::ieuImage);
  // The expansion writes into Image(), so its source has to be a separate copy of the 1-bit
  // picture.
  TIEBitmap copy;
  copy.Assign(Image());
  IEExpand1BitTo24(copy, *Image(), Progress());
  UpdateTarget();
  DoFinishWork();
}
