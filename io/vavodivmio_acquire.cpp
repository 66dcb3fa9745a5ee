// TVavodIvMIO: pages acquired from scanners through SANE into the strip. The device is opened
// and set up on the calling thread (the dialog over its options runs there), its pages are read
// on a worker (io/acquisition.h) and stored into the strip by the calling thread as they arrive.
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "core/iebitmap.h"
#include "core/ietempfiles.h"
#include "io/acquisition.h"
#include "io/iomview.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"

namespace {

// Delay given to every acquired page in the strip.
constexpr int32_t kAcquiredPageDelay = 100;
}  // namespace

bool TVavodIvMIO::ChooseAcquireSource(int32_t api) {
  if (api != 0 || !TWainParams.OnSelectSource) return false;
  TWainParams.FillSourceList();
  const int32_t chosen = TWainParams.OnSelectSource(TWainParams.Sources, TWainParams.SelectedSourceIndex());
  return TWainParams.SelectSourceByIndex(chosen);
}

void TVavodIvMIO::TakeAcquiredPage(TIEAcquiredPage& page) {
  TIOParamsVals scanned;
  IEPrepareAcquiredPage(page, NativePixelFormat, scanned);
  AcquireBitmapReceived(*page.Image, scanned);
}

void TVavodIvMIO::StopForUnstoredPage() {
  Aborting = true;
  // Why the strip's store could not take the page, and where it keeps its pages.
  const int error = View != nullptr ? View->StoreFailure() : 0;
  const std::string folder = IETempPath();
  AcquireFailure = {
      TIEAcquireProblem::NotStored, 0, folder,
      "The scanned page could not be stored in the temporary folder \"" + folder + "\"" +
          (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) + ".",
      {}, error};
  ErrorText = AcquireFailure.Text;
}

void TVavodIvMIO::AcquireBitmapReceived(TIEBitmap& image, TIOParamsVals& parameters) {
  bool handled = false;
  if (OnAcquireBitmap) OnAcquireBitmap(*this, image, handled);
  if (handled || View == nullptr) return;
  AcquireIndex = std::clamp(AcquireIndex, 0, View->ImageCount());
  TIOParamsVals scanned;
  scanned.SetDpiX(parameters.DpiX);
  scanned.SetDpiY(parameters.DpiY);
  scanned.Width = image.GetWidth();
  scanned.Height = image.GetHeight();
  IESetAcquiredSampleLayout(scanned, image.GetPixelFormat());
  std::unique_ptr<TIEBitmap> square =
      AutoAdjustDPI ? IEMakeSquarePixels(image, scanned, FilteredAdjustDPI) : nullptr;
  // The page goes in only with its pixels stored: no empty page stays in the document in its
  // place.
  if (!View->InsertImage(AcquireIndex, square != nullptr ? *square : image, false)) {
    StopForUnstoredPage();
    return;
  }
  TIOParamsVals* record = GetParams(AcquireIndex);
  if (record == nullptr) {
    View->DeleteImage(AcquireIndex);
    StopForUnstoredPage();
    return;
  }
  record->SetDpiX(scanned.DpiX);
  record->SetDpiY(scanned.DpiY);
  record->Width = scanned.Width;
  record->Height = scanned.Height;
  IESetAcquiredSampleLayout(*record, image.GetPixelFormat());
  record->SetPageIndex(AcquireIndex);
  View->SetImageDelayTime(AcquireIndex, kAcquiredPageDelay);
  if (OnAfterAcquireBitmap) OnAfterAcquireBitmap(*this, AcquireIndex);
  ++AcquireIndex;
}

bool TVavodIvMIO::Acquire(int32_t api) {
  if (ModelessAcquisition != nullptr) return true;
  bool result = false;
  try {
    Aborting = false;
    ClearFailure();
    AcquireFailure = {};
    if (View == nullptr) {
      AcquireIndex = 0;
    } else if (View->SelectedImage() < 0) {
      AcquireIndex = View->ImageCount();
    } else {
      AcquireIndex = View->SelectedImage() - (Tag != 0 ? 1 : 0);
    }
    if (api != 0) return false;
    std::unique_ptr<TIEAcquisition> acquisition = IEStartAcquisition(TWainParams, AcquireFailure);
    ErrorText = AcquireFailure.Text;
    if (acquisition == nullptr) return false;
    // A handler that sets Aborting asks to stop; the worker drops the page it reads.
    IETakeAcquiredPages(
        *acquisition, [this](TIEAcquiredPage& page) { TakeAcquiredPage(page); },
        [this](int32_t percent) { ReportProgress(percent); }, Aborting);
    result = IEAcquisitionSucceeded(*acquisition, Aborting, AcquireFailure);
  } catch (const std::exception& e) {
    AcquireFailure = {TIEAcquireProblem::Failed, 0, {}, e.what()};
    result = false;
  }
  ErrorText = AcquireFailure.Text;
  UpdateView();
  return result;
}

bool TVavodIvMIO::OpenModelessAcquire() {
  if (ModelessAcquisition != nullptr || View == nullptr) return false;
  AcquireIndex = View->SelectedImage() >= 0 ? View->SelectedImage() : View->ImageCount();
  Aborting = false;
  AcquireFailure = {};
  try {
    ModelessAcquisition = IEStartAcquisition(TWainParams, AcquireFailure);
  } catch (const std::exception& e) {
    AcquireFailure = {TIEAcquireProblem::Failed, 0, {}, e.what()};
  }
  ErrorText = AcquireFailure.Text;
  return ModelessAcquisition != nullptr;
}

void TVavodIvMIO::CloseModelessAcquire() { ModelessAcquisition.reset(); }

bool TVavodIvMIO::PollModelessAcquire() {
  if (ModelessAcquisition == nullptr) return false;
  TIEAcquiredPage page;
  while (ModelessAcquisition->Next(page, 0)) {
    TakeAcquiredPage(page);
    // A page that could not be stored ends the scan: the feeder's next pages would leave a gap.
    if (Aborting) ModelessAcquisition->Cancel();
  }
  if (!ModelessAcquisition->Finished()) return true;
  IEAcquisitionSucceeded(*ModelessAcquisition, Aborting, AcquireFailure);
  ErrorText = AcquireFailure.Text;
  ModelessAcquireClosed();
  UpdateView();
  return false;
}

void TVavodIvMIO::ModelessAcquireClosed() { ModelessAcquisition.reset(); }
