// TVavodIvIO: what the component works on, its properties, and the steps that every load and
// save shares (see vavodivio.h).
#include "io/vavodivio.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/iebitmap.h"
#include "core/iepagebudget.h"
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

// The size of the image with square pixels; nothing when the resolutions are equal, not both
// the file's own (DpiDefaulted), not both positive, further apart than IEMaxSquarePixelsGrowth
// either way, the image is empty, or the new size is out of bounds.
std::optional<TSquarePixels> SquarePixelSize(const TIOParamsVals& p, TIEBitmap& image) {
  if (p.DpiDefaulted || p.DpiX == p.DpiY || p.DpiX <= 0 || p.DpiY <= 0 || image.GetWidth() <= 0 ||
      image.GetHeight() <= 0)
    return std::nullopt;
  if (std::max(p.DpiX, p.DpiY) > int64_t{std::min(p.DpiX, p.DpiY)} * IEMaxSquarePixelsGrowth)
    return std::nullopt;
  const bool landscape = p.Height < p.Width;
  const double width = landscape ? p.Width : std::trunc(double(p.Width) / p.DpiX * p.DpiY);
  const double height = landscape ? std::trunc(double(p.Height) / p.DpiY * p.DpiX) : p.Height;
  const auto within = [](double side) { return side >= 1 && side <= IEMaxSquarePixelsSide; };
  if (!within(width) || !within(height)) return std::nullopt;
  const int32_t bits = IEBitsPerPixel[image.GetPixelFormat()];
  if (width * height * std::max(bits, 24) / 8 > double(IEMaxSquarePixelsBytes)) return std::nullopt;
  return TSquarePixels{int32_t(width), int32_t(height), landscape};
}

// The image at the new size, with its alpha channel stretched along: stretched in its own
// format, or (filtered) resampled linearly from a 24-bit copy. The new image is placed where
// the load budget places a page of its size, in memory or in a temporary file, as a reader
// places the pages it reads. Nothing when it cannot be made (the budget's reason is kept for
// the load's message, IETakeBudgetRefusal).
std::unique_ptr<TIEBitmap> Resized(TIEBitmap& image, const TSquarePixels& size, bool filtered) {
  const bool alpha = image.HasAlphaChannel();
  const TIEPixelFormat format = filtered ? ie24RGB : image.GetPixelFormat();
  auto result = std::make_unique<TIEBitmap>();
  if (!IEAllocatePage(*result, size.width, size.height, format, alpha, false).Allowed() ||
      result->IsEmpty())
    return nullptr;
  if (!filtered) {
    IEStretchNearest(image, *result);
  } else {
    TIEBitmap* source = &image;
    TIEBitmap converted;
    if (image.GetPixelFormat() != ie24RGB) {
      converted.Allocate(image.GetWidth(), image.GetHeight(), ie24RGB);
      if (converted.IsEmpty() || !converted.CopyAndConvertFormat(image)) return nullptr;
      converted.RemoveAlphaChannel(false, clBlack);
      source = &converted;
    }
    IEResampleFastLinear24(*source, *result);
  }
  if (alpha) {
    TIEBitmap* target = result->GetAlphaChannel();
    TIEBitmap* from = image.GetAlphaChannel();
    if (target == nullptr || target->IsEmpty() || from == nullptr) return nullptr;
    IEStretchNearest(*from, *target);
    target->Full = from->Full;
  }
  return result;
}

// The record follows the pixels into their square grid: its size, the annotation marks drawn
// on the stored grid, its word that the pixels are no longer the file's own, and the
// resolution of the axis whose pixels stay for both (to the exact value the file gave).
void TakeSquareGrid(TIOParamsVals& params, const TSquarePixels& size) {
  if (params.ImagingAnnot != nullptr)
    params.ImagingAnnot->MoveToGrid(params.Width, params.Height, size.width, size.height);
  params.Width = size.width;
  params.Height = size.height;
  params.LoadLeftStoredGrid(false);
  // Stored directly: a setter would move an attached view, which follows the load at its end.
  const int32_t dpi = size.landscape ? params.DpiX : params.DpiY;
  const double exact = size.landscape ? params.EXIF_XResolution : params.EXIF_YResolution;
  params.DpiX = params.DpiY = dpi;
  params.EXIF_XResolution = params.EXIF_YResolution = exact;
}

}  // namespace

std::unique_ptr<TIEBitmap> IEMakeSquarePixels(TIEBitmap& image, TIOParamsVals& params, bool filtered) {
  const std::optional<TSquarePixels> size = SquarePixelSize(params, image);
  if (!size) return nullptr;
  std::unique_ptr<TIEBitmap> result = Resized(image, *size, filtered);
  if (result == nullptr) return nullptr;
  TakeSquareGrid(params, *size);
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

void TVavodIvIO::EnsureValidDPI() { params_->DefaultUnusableDpi(); }

void TVavodIvIO::UpdateViewDPI() {
  SetViewDpiX(params_->DpiX);
  SetViewDpiY(params_->DpiY);
}

void TVavodIvIO::AdjustDPI() {
  if (IEBitmap == nullptr) return;
  // No progress of its own: the load has reported its rows already.
  const std::unique_ptr<TIEBitmap> square =
      IEMakeSquarePixels(*IEBitmap, *params_, FilteredAdjustDPI);
  if (square != nullptr) square->MoveStorageTo(IEBitmap);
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
