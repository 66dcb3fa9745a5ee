// The colour, tone, black-and-white and colour-count operations of the processing component:
// each runs its kernel in the operation frame (see vavodivproc.h).
#include <string>

#include "core/iebitmap.h"
#include "platform/tbitmap.h"
#include "processing/iecolorops.h"
#include "processing/vavodivproc.h"

namespace {

// Runs kernel(procBitmap, area) inside BeginOperation / EndOperation, then DoFinishWork.
template <typename F>
void RunOnSelection(TVavodIvProc& proc, TIEPixelFormatSet allowed, const std::string& caption, F kernel) {
  TIEWorkArea area;
  TIEBitmap* work = nullptr;
  // BeginOperation supplies both the work bitmap and the area. When it refuses, the kernel does
  // not run and there is no operation to end.
  if (!proc.BeginOperation(allowed, area, caption, work)) return;
  kernel(*work, area);
  // Hands back the same bitmap that BeginOperation supplied, together with the mask, before the
  // finish is signalled.
  proc.EndOperation(work, area.Mask);
  proc.DoFinishWork();
}

}  // namespace

void TVavodIvProc::ConvertToGray() {
  // The lambdas in this file may capture parameters by reference, because RunOnSelection calls the
  // kernel before it returns.
  RunOnSelection(*this, {ie24RGB}, "ConvertToGray", [&](TIEBitmap& b, const TIEWorkArea& a) {
    IEConvertToGray24(b, a.x1, a.y1, a.x2, a.y2, Progress());
  });
}

void TVavodIvProc::Negative() {
  // Passes an empty format set, where the neighbouring operations name ie24RGB.
  RunOnSelection(*this, {}, "Negative", [&](TIEBitmap& b, const TIEWorkArea& a) {
    IENegative(b, a.x1, a.y1, a.x2, a.y2, Progress());
  });
}

void TVavodIvProc::Merge(TIEBitmap& other, int32_t percent) {
  RunOnSelection(*this, {ie24RGB}, "Merge " + std::to_string(percent), [&](TIEBitmap& b, const TIEWorkArea& a) {
    IEMergeBitmaps(b, other, percent, a.x1, a.y1, a.x2, a.y2, Progress());
  });
}

void TVavodIvProc::MergeTBitmap(TBitmap& other, int32_t percent) {
  // The wrapper is a local that lasts until Merge has returned, which covers the whole use of it
  // as the second picture.
  TIEBitmap wrapped;
  wrapped.EncapsulateTBitmap(&other, false);
  Merge(wrapped, percent);
}

void TVavodIvProc::CastColorRange(const TIERGBTriple& beginColor, const TIERGBTriple& endColor,
                                  const TIERGBTriple& castColor) {
  RunOnSelection(*this, {ie24RGB}, "CastColorRange", [&](TIEBitmap& b, const TIEWorkArea& a) {
    // The argument order is unusual: the start corner comes before the three colours and the end
    // corner after them.
    IECastColorRange(b, a.x1, a.y1, beginColor, endColor, castColor, a.x2, a.y2, Progress());
  });
}

void TVavodIvProc::IntensityRGBall(int32_t r, int32_t g, int32_t b) {
  const std::string caption =
      "IntensityRGBall " + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b);
  // The bitmap parameter is not called b here, since that name would hide the blue amount the
  // kernel needs.
  RunOnSelection(*this, {ie24RGB}, caption, [&](TIEBitmap& bitmap, const TIEWorkArea& a) {
    IEIntensityRGB(bitmap, r, g, b, a.x1, a.y1, a.x2, a.y2, Progress());
  });
}

// Fills the whole image; no work area is requested, so a selection does not limit it.
void TVavodIvProc::Clear() {
  if (!BeginImageAccess({})) return;
  if (AutoUndo) SaveUndoCaptioned("Clear", TIEUndoSource::ieuImage);
  Image()->Fill(GetBackground());
  UpdateTarget();
  DoFinishWork();
}

void TVavodIvProc::GetHistogram(TIEHistogram& hist) {
  if (!BeginImageAccess({ie24RGB})) return;
  TIEWorkArea area;
  // The result is not tested: the area's bounds and mask go to the kernel whether or not there is
  // a selection.
  GetWorkArea(area);
  IECalcHistogram(*Image(), hist, area.x1, area.y1, area.x2, area.y2, area.Mask);
}
