// The geometry operations of the processing component: flips, rotation, canvas size and crops
// (see vavodivproc.h).
#include <charconv>
#include <memory>
#include <string>

#include "core/iebitmap.h"
#include "core/iemask.h"
#include "core/iecolors.h"
#include "processing/iegeometry.h"
#include "processing/ierotate.h"
#include "processing/vavodivproc.h"

namespace {

// A real in the shortest decimal form that reads back to the same value ("90", "1.5").
std::string ShortestDecimal(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

}  // namespace

void TVavodIvProc::Flip(int32_t direction) {
  if (!BeginImageAccess({})) return;
  if (AutoUndo) SaveUndoCaptioned("Flip", TIEUndoSource::ieuImage);
  IEFlipBitmap(bitmap_, direction);
  UpdateTarget();
  DoFinishWork();
}

void TVavodIvProc::Rotate(double angle, bool antialias, int32_t antialiasMode, TColor background) {
  if (angle == 0 || !BeginImageAccess({})) return;
  if (AutoUndo) SaveUndoCaptioned("Rotate " + ShortestDecimal(angle), TIEUndoSource::ieuImage);
  if (background == ieUseBackgroundProperty) background = GetBackground();
  std::unique_ptr<TIEBitmap> alpha;
  if (bitmap_->HasAlphaChannel()) {
    alpha = std::make_unique<TIEBitmap>();
    alpha->Assign(bitmap_->GetAlphaChannel());
  }
  const TIEPixelFormat format = bitmap_->GetPixelFormat();
  const TIEProcProgress progress = Progress();
  if (!antialias || (format != ie24RGB && format != ie1g)) {
    if (alpha) IERotatePlain(*alpha, clBlack, {}, angle);
    IERotatePlain(*bitmap_, background, progress, angle);
  } else if (antialiasMode != 0 && !IEIsRightAngle(angle) && format == ie24RGB) {
    if (alpha) IERotateAntialiasModeGray8(*alpha, 0, antialiasMode, angle);
    IERotateAntialiasMode(*bitmap_, background, antialiasMode, progress, angle);
  } else {
    if (alpha && format == ie1g) IERotateGray8(*alpha, 0, angle);
    if (alpha && format != ie1g) IERotateSmoothGray8(*alpha, antialias, 0, {}, angle);
    IERotateSmooth(*bitmap_, antialias, progress, IEColorToRGB(background), angle);
  }
  if (alpha) bitmap_->GetAlphaChannel()->Assign(alpha.get());
  UpdateTarget();
  DoFinishWork();
}

void TVavodIvProc::ImageResize(int32_t newWidth, int32_t newHeight, int32_t horizAlign, int32_t vertAlign,
                               int32_t alphaFill) {
  if (!BeginImageAccess({}) || newWidth <= 0 || newHeight <= 0) return;
  if (newWidth == bitmap_->GetWidth() && newHeight == bitmap_->GetHeight()) return;
  if (AutoUndo) SaveUndoCaptioned("ImageResize " + std::to_string(newWidth) + "," + std::to_string(newHeight),
                                  TIEUndoSource::ieuImage);
  const TColor background = GetBackground();
  if (bitmap_->GetWidth() < 2 && bitmap_->GetHeight() < 2) bitmap_->Fill(IEBackgroundFillValue(*bitmap_, background));
  if (alphaFill < 255) bitmap_->GetAlphaChannel();
  bitmap_->ResizeCanvas(newWidth, newHeight, IEBackgroundFillValue(*bitmap_, background), alphaFill, horizAlign,
                        vertAlign);
  UpdateTarget();
  DoFinishWork();
}

void TVavodIvProc::CropSel(bool alphaOnly) {
  if (!BeginImageAccess({})) return;
  if (AutoUndo) SaveUndoCaptioned("CropSel", TIEUndoSource::ieuImage);
  TIEWorkArea area;
  if (GetWorkArea(area) && area.Mask != nullptr && !area.Mask->IsEmpty()) {
    if (alphaOnly) {
      bitmap_->GetAlphaChannel()->CopyFromTIEMask(area.Mask);
    } else {
      TIEBitmap box;
      IECopySelectionFilled(*bitmap_, box, *area.Mask, IEBackgroundFillValue(*bitmap_, GetBackground()));
      if (!box.IsEmpty()) {
        bitmap_->Assign(&box);
        if (bitmap_->HasAlphaChannel()) {
          bitmap_->GetAlphaChannel()->RecheckFull();
          if (bitmap_->GetAlphaChannel()->Full) bitmap_->RemoveAlphaChannel(false, clWhite);
        }
      }
    }
  }
  UpdateTarget();
  DoFinishWork();
}
