// The geometry operations of the processing component: flips, rotation, canvas size and crops
// (see vavodivproc.h).
#include <charconv>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "core/iebitmap.h"
#include "core/iemask.h"
#include "core/iecolors.h"
#include "processing/iegeometry.h"
#include "processing/iedeskew.h"
#include "processing/ieresample.h"
#include "processing/ierotate.h"
#include "processing/vavodivproc.h"

namespace {

// A real in the shortest decimal form that reads back to the same value ("90", "1.5").
std::string ShortestDecimal(double value) {
  // The shortest form of a double needs at most 24 characters, so 32 are enough.
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  // to_chars writes no terminating zero, so the end of the text has to come from result.ptr.
  return std::string(text, result.ptr);
}

}  // namespace

void TVavodIvProc::Flip(int32_t direction) {
  if (!BeginImageAccess({})) return;
  // The caption does not record the direction, so both kinds of flip appear under the same name.
  if (AutoUndo) SaveUndoCaptioned("Flip", TIEUndoSource::ieuImage);
  IEFlipBitmap(Image(), direction);
  UpdateTarget();
  DoFinishWork();
}

bool TVavodIvProc::Rotate(double angle, bool antialias, int32_t antialiasMode, TColor background) {
  // An angle of 0 counts as not turned and returns false, which makes RotateAndCrop skip its crop
  // as well.
  if (angle == 0 || !BeginImageAccess({})) return false;
  // Remembers whether this call really pushed an entry, so that the failure path does not touch
  // the undo list when AutoUndo is off or saving failed.
  const bool saved =
      AutoUndo && SaveUndoCaptioned("Rotate " + ShortestDecimal(angle), TIEUndoSource::ieuImage);
  if (background == ieUseBackgroundProperty) background = GetBackground();
  // The alpha channel is turned first, in a copy: a picture that cannot be turned keeps both.
  std::unique_ptr<TIEBitmap> alpha;
  if (Image()->HasAlphaChannel()) {
    alpha = std::make_unique<TIEBitmap>();
    alpha->Assign(Image()->GetAlphaChannel());
  }
  const TIEPixelFormat format = Image()->GetPixelFormat();
  const TIEProcProgress progress = Progress();
  bool turned = false;
  // Picks one of three rotations. Without antialiasing, or for formats other than 24-bit and
  // 1-bit, the plain one runs: an 8-bit palette image at 30 degrees lands here even with antialias
  // set. In each branch the alpha copy goes first, and && leaves the picture alone if that fails.
  // The alpha is filled with 0, so uncovered corners become transparent.
  if (!antialias || (format != ie24RGB && format != ie1g)) {
    turned = (!alpha || IERotatePlain(*alpha, clBlack, {}, angle)) &&
             IERotatePlain(*Image(), background, progress, angle);
  } else if (antialiasMode != 0 && !IEIsRightAngle(angle) && format == ie24RGB) {
    turned = (!alpha || IERotateAntialiasModeGray8(*alpha, 0, antialiasMode, angle)) &&
             IERotateAntialiasMode(*Image(), background, antialiasMode, progress, angle);
  } else {
    // The alpha of a 1-bit picture has its own routine, while that of a 24-bit picture is turned
    // with the same antialias setting as its colours.
    const bool alphaTurned =
        !alpha || (format == ie1g ? IERotateGray8(*alpha, 0, angle)
                                  : IERotateSmoothGray8(*alpha, antialias, 0, {}, angle));
    turned = alphaTurned &&
             IERotateSmooth(*Image(), antialias, progress, IEColorToRGB(background), angle);
  }
  if (!turned) {
    // Nothing changed: the entry this turn pushed would undo nothing.
    if (saved) ClearUndo();
    return false;
  }
  // The turned alpha is stored after the picture has been turned, so that both have the new size
  // together.
  if (alpha) Image()->GetAlphaChannel()->Assign(alpha.get());
  UpdateTarget();
  DoFinishWork();
  return true;
}

void TVavodIvProc::ImageResize(int32_t newWidth, int32_t newHeight, int32_t horizAlign, int32_t vertAlign,
                               int32_t alphaFill) {
  if (!BeginImageAccess({}) || newWidth <= 0 || newHeight <= 0) return;
  // An unchanged size returns before the undo entry is taken.
  if (newWidth == Image()->GetWidth() && newHeight == Image()->GetHeight()) return;
  if (AutoUndo) SaveUndoCaptioned("ImageResize " + std::to_string(newWidth) + "," + std::to_string(newHeight),
                                  TIEUndoSource::ieuImage);
  const TColor background = GetBackground();
  // An image of at most one pixel is painted with the background first, so its old pixel does not
  // show up on the enlarged canvas.
  if (Image()->GetWidth() < 2 && Image()->GetHeight() < 2) Image()->Fill(IEBackgroundFillValue(*Image(), background));
  // The returned channel is not used; the call is made for its effect on the image, ahead of the
  // resize that applies alphaFill. With 255, as RotateAndCrop passes, it is skipped.
  if (alphaFill < 255) Image()->GetAlphaChannel();
  Image()->ResizeCanvas(newWidth, newHeight, IEBackgroundFillValue(*Image(), background), alphaFill, horizAlign,
                        vertAlign);
  UpdateTarget();
  DoFinishWork();
}

void TVavodIvProc::CropSel(bool alphaOnly) {
  if (!BeginImageAccess({})) return;
  if (AutoUndo) SaveUndoCaptioned("CropSel", TIEUndoSource::ieuImage);
  TIEWorkArea area;
  if (GetWorkArea(area) && area.Mask != nullptr && !area.Mask->IsEmpty()) {
    // With alphaOnly the picture keeps its size and pixels, and the mask becomes its alpha
    // channel. Otherwise the image is replaced by the selected part, with the background colour
    // handed over as fill.
    if (alphaOnly) {
      Image()->GetAlphaChannel()->CopyFromTIEMask(area.Mask);
    } else {
      TIEBitmap box;
      IECopySelectionFilled(*Image(), box, *area.Mask, IEBackgroundFillValue(*Image(), GetBackground()));
      if (!box.IsEmpty()) {
        Image()->Assign(&box);
        if (Image()->HasAlphaChannel()) {
          // Full is read right after RecheckFull so that it reflects the new, smaller channel. A
          // channel found full is removed.
          Image()->GetAlphaChannel()->RecheckFull();
          if (Image()->GetAlphaChannel()->Full) Image()->RemoveAlphaChannel(false, clWhite);
        }
      }
    }
  }
  UpdateTarget();
  DoFinishWork();
}

namespace {

// One side of a resample: -1 in proportion to the other side (other x side / otherSide), 0 the
// side as it is, otherwise its absolute value; at least 1. Computed in 64 bits; -1 when the
// result does not fit an int32.
int64_t ResampleSide(int64_t wanted, int64_t side, int64_t other, int64_t otherSide) {
  // For a 200 x 100 image, a wanted width of -1 with height 50 gives 50 * 200 / 100 = 100. The
  // product can pass 32 bits even when the result fits: 100000 * 50000 is 5,000,000,000.
  int64_t value = wanted == -1 ? other * side / otherSide : (wanted != 0 ? std::llabs(wanted) : side);
  value = std::max<int64_t>(value, 1);
  return value > std::numeric_limits<int32_t>::max() ? -1 : value;
}

}  // namespace

bool TVavodIvProc::ResampleInto(TIEBitmap& dest, int32_t newWidth, int32_t newHeight, TResampleFilter filter) {
  // Two negative sizes are refused, since neither side could then serve as the base for the other.
  // The test for an empty image also keeps zero out of the divisions in ResampleSide.
  if (!BeginImageAccess({}) || Image()->IsEmpty() || (newWidth < 0 && newHeight < 0)) return false;
  const int64_t w = Image()->GetWidth(), h = Image()->GetHeight();
  const int64_t width = ResampleSide(newWidth, w, newHeight, h);
  if (width < 0) return false;
  // Uses the width just computed, not the requested one, so the width must come first: 200 x 100
  // with 100 and -1 gives width 100, then height 100 * 100 / 200 = 50.
  const int64_t height = ResampleSide(newHeight, h, width, w);
  if (height < 0) return false;
  if (!dest.Allocate(static_cast<int32_t>(width), static_cast<int32_t>(height), Image()->GetPixelFormat())) return false;
  IEResampleBitmap(*Image(), dest, filter, Progress());
  return true;
}

void TVavodIvProc::ResampleTo(TIEBitmap& dest, int32_t newWidth, int32_t newHeight, TResampleFilter filter) {
  // The component's own image is just the source, so there is no undo entry and no target update.
  if (ResampleInto(dest, newWidth, newHeight, filter)) DoFinishWork();
}

void TVavodIvProc::Resample(int32_t newWidth, int32_t newHeight, TResampleFilter filter) {
  if (!BeginImageAccess({}) || Image()->IsEmpty()) return;
  if (newWidth == Image()->GetWidth() && newHeight == Image()->GetHeight()) return;
  if (AutoUndo)
    SaveUndoCaptioned("Resample " + std::to_string(newWidth) + "," + std::to_string(newHeight), TIEUndoSource::ieuImage);
  TIEBitmap resampled;
  // Set before ResampleInto allocates the bitmap, so the allocation works with the same threshold
  // as the image.
  resampled.MemoryThreshold = Image()->MemoryThreshold;
  // If the resample fails, the image keeps its old content.
  if (ResampleInto(resampled, newWidth, newHeight, filter)) Image()->Assign(&resampled);
  UpdateTarget();
  DoFinishWork();
}

double TVavodIvProc::DetectSkewAngle(int32_t workWidth, int32_t angleRange, double precision, bool edgeDetect1Bit) {
  TIEWorkArea area;
  TIEBitmap* work = nullptr;
  // A refused analysis returns 0, the same value as a page measured as straight. No undo entry is
  // taken, as the image is just examined.
  if (!BeginAnalysis({ie1g, ie24RGB}, area, work)) return 0;
  const double angle = IEDetectSkew(*work, workWidth, angleRange, precision, edgeDetect1Bit, &OnProgress, this);
  EndAnalysis(work);
  DoFinishWork();
  return angle;
}

void TVavodIvProc::EdgeDetect(int32_t windowSize, int32_t thinFactor, double ratio, double smoothing, bool hysteresis) {
  if (!BeginImageAccess({ie24RGB})) return;
  if (AutoUndo) SaveUndoCaptioned("EdgeDetect", TIEUndoSource::ieuImage);
  // The image is passed as both source and destination, so the result overwrites the input.
  IEEdgeDetectShenCastan(*Image(), *Image(), windowSize, thinFactor, ratio, smoothing, hysteresis, Progress());
  UpdateTarget();
  DoFinishWork();
}

void TVavodIvProc::RotateAndCrop(double angle, bool antialias, int32_t antialiasMode) {
  if (!BeginImageAccess({})) return;
  if (AutoUndo) SaveUndoCaptioned("RotateAndCrop", TIEUndoSource::ieuImage);
  // The size must be read before Rotate changes it, because the content size is worked out from
  // the unrotated picture and the angle.
  const int32_t width = Image()->GetWidth(), height = Image()->GetHeight();
  // The rotation and the crop are parts of this command, not commands with entries of their own.
  const bool autoUndo = AutoUndo;
  // With AutoUndo off, Rotate pushes no entry and so does not call ClearUndo when it fails. The
  // entry taken above stays the one for the whole command.
  AutoUndo = false;
  // A picture that could not be turned is not cut to the content of a turned one.
  if (Rotate(angle, antialias, antialiasMode, ieUseBackgroundProperty)) {
    int32_t contentWidth = 0, contentHeight = 0;
    IERotatedContentSize(width, height, angle, contentWidth, contentHeight);
    // The upright content size becomes the canvas size, which cuts away the margins the turn
    // added.
    ImageResize(contentWidth, contentHeight, 1, 1, 255);
  }
  AutoUndo = autoUndo;
}
