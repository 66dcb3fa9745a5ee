// The page commands on the strip's images (see page_commands.h).
#include "app/pages/page_commands.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/pages/page_properties.h"
#include "core/iebitmap.h"
#include "io/ioparams.h"
#include "io/iomview.h"
#include "io/vavodivmio.h"
#include "processing/iedeskew.h"
#include "processing/vavodivproc.h"

std::string RotateWord(int32_t angle) { return "Rotate" + std::to_string(angle); }

double ExifUprightTurn(int32_t orientation) {
  switch (orientation) {
    case 3: return 180;
    case 6: return 270;
    case 8: return 90;
    default: return 0;
  }
}

int32_t RotateWordAngle(const std::string& word) {
  for (const int32_t angle : {90, 180, 270}) {
    if (word == RotateWord(angle)) return angle;
  }
  return 0;
}

bool TurnedStripPage(TIEMView& strip, int32_t page, double imageAngle, TIEBitmap& turned) {
  // A turn that found no memory leaves the picture as it stood, and says so.
  return strip.CopyToIEBitmap(page, turned) && TVavodIvProc::CreateFromBitmap(&turned)->Rotate(
                                                   imageAngle, false, 0, ieUseBackgroundProperty);
}

void TurnPageRecord(TVavodIvMIO& mio, TPagePropertyList& pages, int32_t page, double imageAngle, double objectAngle,
                    int32_t width, int32_t height) {
  // The objects turn about the image as it was before the turn.
  TIOParamsVals* params = mio.GetParams(page);
  if (page < pages.Count()) SetPageTurn(pages[page], params, pages[page].PageTurn.Turned(imageAngle));
  if (params != nullptr) TurnPageMarks(params->GetImagingAnnot(), objectAngle, width, height);
}

TDeskewResult DeskewStripPage(TIEMView& strip, int32_t page, TColor background,
                              TIEBitmap& straightened, const std::function<bool()>& backup) {
  TDeskewResult result;
  if (!strip.CopyToIEBitmap(page, straightened)) return result;
  const std::unique_ptr<TVavodIvProc> proc = TVavodIvProc::CreateFromBitmap(&straightened);
  // The corners the turn uncovers take the strip's background, as the page shows on it.
  proc->SetBackground(background);
  const TIEPixelFormat format = straightened.GetPixelFormat();
  if (format == ie1g || format == ie24RGB) {
    result.Angle = proc->DetectSkewAngle(0, kDeskewAngleRange, kDeskewPrecision, false);
  } else {
    // The detection reads black-and-white or colour pages; a page of another format is read
    // through a colour copy, so that it keeps its own format.
    TIEBitmap colour;
    colour.Assign(&straightened);
    colour.ConvertToPixelFormat(ie24RGB);
    result.Angle = IEDetectSkew(colour, 0, kDeskewAngleRange, kDeskewPrecision, false);
  }
  if (std::abs(result.Angle) <= kDeskewThreshold) return result;
  if (!backup()) return result;
  TIERGBTriple dominant{};
  if (proc->GetDominantColor(dominant) < kDeskewDominantShare) {
    const TIERGBTriple corner = straightened.GetPixelAsRGB(0, 0);
    TRect content{};
    proc->CropToContent(kDeskewContentTolerance, true, content, corner);
  }
  proc->RotateAndCrop(result.Angle, true, 0);
  result.Straightened = true;
  return result;
}

bool ResizedStripPage(TIEMView& strip, int32_t page, int32_t width, int32_t height,
                      TResampleFilter filter, TIEBitmap& resized) {
  if (!strip.CopyToIEBitmap(page, resized)) return false;
  TVavodIvProc::CreateFromBitmap(&resized)->Resample(width, height, filter);
  // A resample that found no memory leaves the picture as it was.
  return resized.GetWidth() == width && resized.GetHeight() == height;
}

int32_t CoupledSide(int32_t typed, int32_t pageThis, int32_t pageOther) {
  if (pageThis <= 0) return 0;
  return static_cast<int32_t>(std::nearbyint(static_cast<double>(typed) * pageOther / pageThis));
}

bool DividedStripPage(TIEMView& strip, int32_t page, TDivideMode mode, TIEBitmap& first,
                      TIEBitmap& second) {
  if (!strip.CopyToIEBitmap(page, first)) return false;
  const int32_t width = first.GetWidth(), height = first.GetHeight();
  const bool vertical = mode == dmVertical;
  const int32_t half = (vertical ? width : height) / 2;
  if (half < 1) return false;
  if (!second.Allocate(vertical ? half : width, vertical ? height : half, first.GetPixelFormat()))
    return false;
  first.CopyPaletteTo(&second);
  first.CopyRectTo(second, vertical ? half : 0, vertical ? 0 : half, 0, 0, second.GetWidth(),
                   second.GetHeight());
  if (vertical) {
    first.SetWidth(half);
  } else {
    first.SetHeight(half);
  }
  return true;
}

int32_t BatchProgressValue(int32_t k, int32_t count) {
  if (count <= 0) return 0;
  const int32_t value = static_cast<int32_t>(std::nearbyint(static_cast<double>(k) / count * 100.0));
  return std::min(value, 99);
}
