// TVavodIvMIO: pages acquired from scanners through SANE into the strip. The device is opened
// and set up on the calling thread (the dialog over its options runs there), its pages are read
// on a worker (io/acquisition.h) and stored into the strip by the calling thread as they arrive.
#include <algorithm>
#include <exception>

#include "core/iebitmap.h"
#include "io/acquisition.h"
#include "io/iomview.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"

namespace {

// How long the calling thread waits for a page before it reports progress again.
constexpr int32_t kAcquireWaitMs = 50;
// Delay given to every acquired page in the strip.
constexpr int32_t kAcquiredPageDelay = 100;

}  // namespace

bool TVavodIvMIO::ChooseAcquireSource(int32_t api) {
  if (api != 0 || !TWainParams.OnSelectSource) return false;
  TWainParams.FillSourceList();
  const int32_t chosen = TWainParams.OnSelectSource(TWainParams.Sources, TWainParams.SelectedSourceIndex());
  return TWainParams.SelectSourceByIndex(chosen);
}

std::unique_ptr<TIEAcquisition> TVavodIvMIO::StartAcquisition() {
  std::string name = TWainParams.SelectedSource;
  if (name.empty()) {
    const std::vector<TIEAcquireSource> sources = IEListAcquireSources();
    if (sources.empty()) {
      ErrorText = "No scanner was found.";
      return nullptr;
    }
    name = sources.front().Name;
  }
  std::unique_ptr<TIEAcquireDevice> device = TIEAcquireDevice::Open(name, ErrorText);
  if (device == nullptr) return nullptr;
  if (TWainParams.VisibleDialog) {
    if (TWainParams.OnShowDialog && !TWainParams.OnShowDialog(*device)) return nullptr;
  } else if (!TWainParams.ApplyTo(*device, ErrorText)) {
    return nullptr;
  }
  return std::make_unique<TIEAcquisition>(std::move(device));
}

void TVavodIvMIO::TakeAcquiredPage(TIEAcquiredPage& page) {
  TIEBitmap& image = *page.Image;
  if (!NativePixelFormat && image.GetPixelFormat() != ie1g) image.ConvertToPixelFormat(ie24RGB);
  TIOParamsVals scanned;
  scanned.Width = image.GetWidth();
  scanned.Height = image.GetHeight();
  if (page.DpiX > 0) scanned.SetDpiX(page.DpiX);
  if (page.DpiY > 0) scanned.SetDpiY(page.DpiY);
  AcquireBitmapReceived(image, scanned);
}

void TVavodIvMIO::AcquireBitmapReceived(TIEBitmap& image, TIOParamsVals& parameters) {
  bool handled = false;
  if (OnAcquireBitmap) OnAcquireBitmap(*this, image, handled);
  if (handled || View == nullptr) return;
  AcquireIndex = std::clamp(AcquireIndex, 0, View->ImageCount());
  if (!View->InsertImage(AcquireIndex)) return;
  TIOParamsVals* record = GetParams(AcquireIndex);
  if (record == nullptr) return;
  record->SetDpiX(parameters.DpiX);
  record->SetDpiY(parameters.DpiY);
  record->Width = image.GetWidth();
  record->Height = image.GetHeight();
  const TIEPixelFormat format = image.GetPixelFormat();
  record->BitsPerSample = format == ie1g ? 1 : format == ie16g || format == ieRGB48 ? 16 : 8;
  record->SamplesPerPixel = format == ie24RGB || format == ieRGB48 ? 3 : 1;
  record->SetPageIndex(AcquireIndex);
  std::unique_ptr<TIEBitmap> square = AutoAdjustDPI ? IEMakeSquarePixels(image, *record, FilteredAdjustDPI) : nullptr;
  View->SetImage(AcquireIndex, square != nullptr ? *square : image);
  View->SetImageDelayTime(AcquireIndex, kAcquiredPageDelay);
  if (OnAfterAcquireBitmap) OnAfterAcquireBitmap(*this, AcquireIndex);
  ++AcquireIndex;
}

bool TVavodIvMIO::AcquisitionOutcome(TIEAcquisition& acquisition) {
  switch (acquisition.End()) {
    case TIEAcquisition::TEnd::Cancelled:
      Aborting = true;
      ErrorText = "Scanning was stopped.";
      return false;
    case TIEAcquisition::TEnd::Failed:
      Aborting = true;
      ErrorText = acquisition.Error();
      return false;
    default:
      return true;
  }
}

bool TVavodIvMIO::Acquire(int32_t api) {
  if (ModelessAcquisition != nullptr) return true;
  bool result = false;
  try {
    Aborting = false;
    ErrorText.clear();
    if (View == nullptr) {
      AcquireIndex = 0;
    } else if (View->SelectedImage() < 0) {
      AcquireIndex = View->ImageCount();
    } else {
      AcquireIndex = View->SelectedImage() - (Tag != 0 ? 1 : 0);
    }
    if (api != 0) return false;
    std::unique_ptr<TIEAcquisition> acquisition = StartAcquisition();
    if (acquisition == nullptr) return false;
    bool stopAsked = false;
    while (!acquisition->Finished()) {
      TIEAcquiredPage page;
      if (acquisition->Next(page, kAcquireWaitMs)) TakeAcquiredPage(page);
      ReportProgress(acquisition->Percent());
      // A handler that sets Aborting asks to stop; the worker drops the page it reads.
      if (Aborting && !stopAsked) {
        acquisition->Cancel();
        stopAsked = true;
      }
    }
    result = AcquisitionOutcome(*acquisition);
  } catch (const std::exception& e) {
    ErrorText = e.what();
    result = false;
  }
  UpdateView();
  return result;
}

bool TVavodIvMIO::OpenModelessAcquire() {
  if (ModelessAcquisition != nullptr || View == nullptr) return false;
  AcquireIndex = View->SelectedImage() >= 0 ? View->SelectedImage() : View->ImageCount();
  Aborting = false;
  ErrorText.clear();
  try {
    ModelessAcquisition = StartAcquisition();
  } catch (const std::exception& e) {
    ErrorText = e.what();
  }
  return ModelessAcquisition != nullptr;
}

void TVavodIvMIO::CloseModelessAcquire() { ModelessAcquisition.reset(); }

bool TVavodIvMIO::PollModelessAcquire() {
  if (ModelessAcquisition == nullptr) return false;
  TIEAcquiredPage page;
  while (ModelessAcquisition->Next(page, 0)) TakeAcquiredPage(page);
  if (!ModelessAcquisition->Finished()) return true;
  AcquisitionOutcome(*ModelessAcquisition);
  ModelessAcquireClosed();
  UpdateView();
  return false;
}

void TVavodIvMIO::ModelessAcquireClosed() { ModelessAcquisition.reset(); }
