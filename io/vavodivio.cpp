// TVavodIvIO: what the component works on, its properties, and the steps that every load and
// save shares (see vavodivio.h).
#include "io/vavodivio.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/iebitmap.h"
#include "io/acquisition.h"
#include "io/tiff/ieimagingannot.h"
#include "io/vavodivio_documents.h"
#include "io/vavodivio_thread.h"
#include "platform/tbitmap.h"
#include "processing/ieresample.h"

namespace {

struct TSquarePixels {
  int32_t width;
  int32_t height;
  bool landscape;  // the height changes (and DpiY takes DpiX), else the width
};

// The size of the image with square pixels; nothing when the resolutions are equal or not
// both positive, the image is empty, or the new size is out of bounds.
std::optional<TSquarePixels> SquarePixelSize(const TIOParamsVals& p, TIEBitmap& image) {
  if (p.DpiX == p.DpiY || p.DpiX <= 0 || p.DpiY <= 0 || image.GetWidth() <= 0 || image.GetHeight() <= 0)
    return std::nullopt;
  const bool landscape = p.Height < p.Width;
  const double width = landscape ? p.Width : std::trunc(double(p.Width) / p.DpiX * p.DpiY);
  const double height = landscape ? std::trunc(double(p.Height) / p.DpiY * p.DpiX) : p.Height;
  const auto within = [](double side, int32_t old) {
    return side >= 1 && side <= IEMaxSquarePixelsSide && side <= double(old) * IEMaxSquarePixelsGrowth;
  };
  if (!within(width, p.Width) || !within(height, p.Height)) return std::nullopt;
  const int32_t bits = IEBitsPerPixel[image.GetPixelFormat()];
  if (width * height * std::max(bits, 24) / 8 > double(IEMaxSquarePixelsBytes)) return std::nullopt;
  return TSquarePixels{int32_t(width), int32_t(height), landscape};
}

// The image at the new size: stretched in its own format, or (filtered) resampled linearly
// from a 24-bit copy. Nothing when the new image cannot be made.
std::unique_ptr<TIEBitmap> Resized(TIEBitmap& image, const TSquarePixels& size, bool filtered) {
  if (!filtered) {
    auto result = std::make_unique<TIEBitmap>(size.width, size.height, image.GetPixelFormat());
    if (result->IsEmpty()) return nullptr;
    IEStretchNearest(image, *result);
    return result;
  }
  TIEBitmap* source = &image;
  TIEBitmap converted;
  if (image.GetPixelFormat() != ie24RGB) {
    converted.Allocate(image.GetWidth(), image.GetHeight(), ie24RGB);
    if (converted.IsEmpty() || !converted.CopyAndConvertFormat(image)) return nullptr;
    converted.RemoveAlphaChannel(false, clBlack);
    source = &converted;
  }
  auto result = std::make_unique<TIEBitmap>(size.width, size.height, ie24RGB);
  if (result->IsEmpty()) return nullptr;
  IEResampleFastLinear24(*source, *result);
  return result;
}

// The record follows the pixels into their square grid: its size, the annotation marks drawn
// on the stored grid, and its word that the pixels are no longer the file's own. The caller
// gives it the resolution of the new grid.
void TakeSquareGrid(TIOParamsVals& params, const TSquarePixels& size) {
  if (params.ImagingAnnot != nullptr)
    params.ImagingAnnot->MoveToGrid(params.Width, params.Height, size.width, size.height);
  params.Width = size.width;
  params.Height = size.height;
  params.LoadChangedPixels = true;
}

}  // namespace

std::unique_ptr<TIEBitmap> IEMakeSquarePixels(TIEBitmap& image, TIOParamsVals& params, bool filtered) {
  const std::optional<TSquarePixels> size = SquarePixelSize(params, image);
  if (!size) return nullptr;
  std::unique_ptr<TIEBitmap> result = Resized(image, *size, filtered);
  if (result == nullptr) return nullptr;
  TakeSquareGrid(params, *size);
  if (size->landscape) {
    params.SetDpiY(params.DpiX);
  } else {
    params.SetDpiX(params.DpiY);
  }
  return result;
}

TVavodIvIO::TVavodIvIO() : ownedBitmap_(std::make_unique<TIEBitmap>()), thread_(std::make_unique<TIOThreadState>()) {
  IEBitmap = ownedBitmap_.get();
  params_ = std::make_unique<TIOParamsVals>(this);
}

TVavodIvIO::TVavodIvIO(TIEBitmap& image) : TVavodIvIO() { SetAttachedIEBitmap(&image); }

TVavodIvIO::~TVavodIvIO() {
  CloseModelessAcquire();
  WaitForIOThreads();
  CloseAvi();
  CloseMediaFile();
  EndPDFDocument();
  Detach();
}

// ---------------------------------------------------------------------------------------------
// Attachment

void TVavodIvIO::Detach() {
  if (view_ != nullptr) view_->RemoveIOClient(this);
  view_ = nullptr;
}

void TVavodIvIO::UseOwnImage() {
  // An image that wrapped the caller's bitmap must not go on using it.
  if (!GetOwnsIEBitmap() || attachedBitmap_ != nullptr) {
    ownedBitmap_ = std::make_unique<TIEBitmap>();
    ownedBitmap_->BWConversion = bwConversion_;
  }
  attachedBitmap_ = nullptr;
  IEBitmap = ownedBitmap_.get();
}

void TVavodIvIO::SetAttachedIEBitmap(TIEBitmap* image) {
  if (image == nullptr) {
    if (view_ == nullptr) UseOwnImage();
    return;
  }
  Detach();
  ownedBitmap_.reset();
  attachedBitmap_ = nullptr;
  IEBitmap = image;
}

void TVavodIvIO::SetAttachedBitmap(TBitmap* bitmap) {
  if (bitmap == nullptr) {
    if (view_ == nullptr) UseOwnImage();
    return;
  }
  Detach();
  ownedBitmap_ = std::make_unique<TIEBitmap>();
  ownedBitmap_->BWConversion = bwConversion_;
  ownedBitmap_->EncapsulateTBitmap(bitmap, true);
  attachedBitmap_ = bitmap;
  IEBitmap = ownedBitmap_.get();
}

TBitmap* TVavodIvIO::GetTBitmap() {
  if (IEBitmap != nullptr && IEBitmap->GetLocation() == ieTBitmap) return IEBitmap->GetTBitmap();
  return attachedBitmap_;
}

void TVavodIvIO::SetAttachedVavodIv(TIEIOView* view) {
  if (view == view_) return;
  Detach();
  if (view == nullptr) {
    UseOwnImage();
    return;
  }
  ownedBitmap_.reset();
  attachedBitmap_ = nullptr;
  view_ = view;
  IEBitmap = view->GetIEBitmap();
  view->AddIOClient(this);
}

void TVavodIvIO::ViewImageChanged() {
  if (view_ == nullptr) return;
  IEBitmap = view_->GetIEBitmap();
  params_->SetDpiX(view_->GetDpiX());
  params_->SetDpiY(view_->GetDpiY());
}

void TVavodIvIO::ViewDestroying() {
  // An operation on the worker thread may still be using the view's image.
  WaitForIOThreads();
  view_ = nullptr;
  UseOwnImage();
}

TIEIOEventSink* TVavodIvIO::CurrentSink() { return view_ != nullptr ? view_->GetIOEventSink() : sink_; }

// ---------------------------------------------------------------------------------------------
// Properties

TColor TVavodIvIO::GetBackground() { return view_ != nullptr ? view_->GetBackground() : background_; }

void TVavodIvIO::SetBackground(TColor color) {
  if (view_ == nullptr) background_ = color;
}

void TVavodIvIO::SetBWConversion(uint8_t value) {
  bwConversion_ = value;
  if (IEBitmap != nullptr) IEBitmap->BWConversion = value;
}

bool TVavodIvIO::GetTBitmapSize(int32_t& width, int32_t& height) {
  const TBitmap* bitmap = GetTBitmap();
  if (bitmap == nullptr) return false;
  width = bitmap->GetWidth();
  height = bitmap->GetHeight();
  return true;
}

void TVavodIvIO::SetViewDpiX(int32_t dpi) {
  if (view_ != nullptr && !IsInIOThread()) view_->SetDpiX(dpi);
}

void TVavodIvIO::SetViewDpiY(int32_t dpi) {
  if (view_ != nullptr && !IsInIOThread()) view_->SetDpiY(dpi);
}

// ---------------------------------------------------------------------------------------------
// Shared steps

bool TVavodIvIO::PrepareBitmap(std::initializer_list<TIEPixelFormat> allowed) {
  if (IEBitmap == nullptr) return false;
  // The caller may have changed its bitmap since the last operation.
  if (attachedBitmap_ != nullptr) IEBitmap->EncapsulateTBitmap(attachedBitmap_, false);
  if (allowed.size() == 0) return true;
  return std::find(allowed.begin(), allowed.end(), IEBitmap->GetPixelFormat()) != allowed.end();
}

void TVavodIvIO::EnsureValidDPI() {
  if (params_->DpiX < 2) params_->SetDpiX(IEDefaultDpiX);
  if (params_->DpiY < 2) params_->SetDpiY(IEDefaultDpiY);
}

void TVavodIvIO::UpdateViewDPI() {
  SetViewDpiX(params_->DpiX);
  SetViewDpiY(params_->DpiY);
}

void TVavodIvIO::AdjustDPI() {
  if (IEBitmap == nullptr) return;
  const std::optional<TSquarePixels> size = SquarePixelSize(*params_, *IEBitmap);
  if (!size) return;
  std::unique_ptr<TIEBitmap> alpha;
  if (IEBitmap->HasAlphaChannel()) {
    alpha = std::make_unique<TIEBitmap>();
    alpha->Assign(IEBitmap->GetAlphaChannel());
  }
  // No progress of its own: the load has reported its rows already.
  const std::unique_ptr<TIEBitmap> resized = Resized(*IEBitmap, *size, FilteredAdjustDPI);
  if (resized == nullptr) return;
  IEBitmap->Assign(resized.get());
  if (IEBitmap->GetWidth() != size->width || IEBitmap->GetHeight() != size->height) return;
  TakeSquareGrid(*params_, *size);
  // Stored directly: the setters would also move the EXIF resolutions and the view.
  if (size->landscape) {
    params_->DpiY = params_->DpiX;
  } else {
    params_->DpiX = params_->DpiY;
  }
  if (alpha != nullptr) {
    TIEBitmap* target = IEBitmap->GetAlphaChannel();
    if (target != nullptr && !target->IsEmpty()) {
      IEStretchNearest(*alpha, *target);
      target->Full = alpha->Full;
    }
  }
}

TIEProgressInfo TVavodIvIO::MakeProgress() {
  TIEProgressInfo progress;
  progress.OnProgress = [this](void*, int32_t percent) { DoProgress(percent); };
  progress.Sender = this;
  progress.Aborting = &Aborting;
  return progress;
}

void TVavodIvIO::Refuse() {
  Aborting = true;
  DoFinishWork();
}
