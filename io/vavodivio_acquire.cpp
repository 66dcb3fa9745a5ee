// TVavodIvIO: a scanner's page as the component's image, through the same SANE acquisition as
// the multi-page component (io/acquisition.h). The device is opened and set up on the calling
// thread; its pages are read on a worker and taken here as they arrive.
#include <exception>

#include "core/iebitmap.h"
#include "io/acquisition.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"

bool TVavodIvIO::Acquire(int32_t api) {
  if (modelessAcquisition_ != nullptr) return true;
  Aborting = false;
  AcquireError.clear();
  if (api != 0) return false;
  try {
    TIEAcquireError failure;
    std::unique_ptr<TIEAcquisition> acquisition = IEStartAcquisition(TWainParams, failure);
    AcquireError = failure.Text;
    if (acquisition == nullptr) return false;
    IETakeAcquiredPages(
        *acquisition, [this](TIEAcquiredPage& page) { TakeAcquiredPage(page); },
        [this](int32_t percent) { DoProgress(percent); }, Aborting);
    // A page the image could not take fails the scan, with the reason it set.
    const bool ended = IEAcquisitionSucceeded(*acquisition, Aborting, failure);
    if (AcquireError.empty()) AcquireError = failure.Text;
    return ended && AcquireError.empty();
  } catch (const std::exception& e) {
    // A handler's failure ends the scan; the pages taken before it stay.
    Aborting = true;
    AcquireError = e.what();
    return false;
  }
}

bool TVavodIvIO::OpenModelessAcquire() {
  if (modelessAcquisition_ != nullptr) return false;
  Aborting = false;
  AcquireError.clear();
  try {
    TIEAcquireError failure;
    modelessAcquisition_ = IEStartAcquisition(TWainParams, failure);
    AcquireError = failure.Text;
  } catch (const std::exception& e) {
    AcquireError = e.what();
  }
  return modelessAcquisition_ != nullptr;
}

void TVavodIvIO::CloseModelessAcquire() { modelessAcquisition_.reset(); }

bool TVavodIvIO::PollModelessAcquire() {
  if (modelessAcquisition_ == nullptr) return false;
  TIEAcquiredPage page;
  while (modelessAcquisition_->Next(page, 0)) TakeAcquiredPage(page);
  if (!modelessAcquisition_->Finished()) return true;
  TIEAcquireError failure;
  IEAcquisitionSucceeded(*modelessAcquisition_, Aborting, failure);
  if (AcquireError.empty()) AcquireError = failure.Text;
  ModelessAcquireClosed();
  return false;
}

void TVavodIvIO::ModelessAcquireClosed() { modelessAcquisition_.reset(); }

void TVavodIvIO::TakeAcquiredPage(TIEAcquiredPage& page) {
  TIOParamsVals scanned;
  IEPrepareAcquiredPage(page, GetNativePixelFormat(), scanned);
  AcquireBitmapReceived(*page.Image, scanned);
}

void TVavodIvIO::AcquireBitmapReceived(TIEBitmap& image, TIOParamsVals& parameters) {
  if (!PrepareBitmap()) return;
  bool handled = false;
  DoAcquireBitmap(image, handled);
  if (handled) return;
  // A platform bitmap holds 8 bits a sample at most: a deep page goes into it at 8 bits (16-bit
  // grey becomes 8-bit grey as it is copied). A page it cannot take at all (no memory for it)
  // leaves the image empty, and the caller's bitmap as it was.
  if (IEBitmap->GetLocation() == ieTBitmap && image.GetPixelFormat() == ieRGB48) image.ConvertToPixelFormat(ie24RGB);
  IEBitmap->Assign(&image);
  if (IEBitmap->GetWidth() != image.GetWidth() || IEBitmap->GetHeight() != image.GetHeight()) {
    Aborting = true;
    AcquireError = "The scanned page could not be stored in the image.";
    PrepareBitmap();
    return;
  }
  TIOParamsVals& p = *params_;
  p.Width = IEBitmap->GetWidth();
  p.Height = IEBitmap->GetHeight();
  p.SetDpiX(parameters.DpiX);
  p.SetDpiY(parameters.DpiY);
  IESetAcquiredSampleLayout(p, IEBitmap->GetPixelFormat());
  if (AutoAdjustDPI) AdjustDPI();
  UpdateAttachedImage();
}

void TVavodIvIO::DoAcquireBitmap(TIEBitmap& image, bool& handled) {
  if (OnAcquireBitmap) OnAcquireBitmap(*this, image, handled);
}
