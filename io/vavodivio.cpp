// TVavodIvIO: what the component works on, its properties, and the steps that every load and
// save shares (see vavodivio.h).
#include "io/vavodivio.h"

#include <algorithm>

#include "core/iebitmap.h"
#include "io/vavodivio_thread.h"

TVavodIvIO::TVavodIvIO() : ownedBitmap_(std::make_unique<TIEBitmap>()), thread_(std::make_unique<TIOThreadState>()) {
  IEBitmap = ownedBitmap_.get();
  params_ = std::make_unique<TIOParamsVals>(this);
}

TVavodIvIO::TVavodIvIO(TIEBitmap& image) : TVavodIvIO() { SetAttachedIEBitmap(&image); }

TVavodIvIO::~TVavodIvIO() {
  WaitForIOThreads();
  Detach();
}

// ---------------------------------------------------------------------------------------------
// Attachment

void TVavodIvIO::Detach() {
  if (view_ != nullptr) view_->RemoveIOClient(this);
  view_ = nullptr;
}

void TVavodIvIO::UseOwnImage() {
  if (!GetOwnsIEBitmap()) {
    ownedBitmap_ = std::make_unique<TIEBitmap>();
    ownedBitmap_->BWConversion = bwConversion_;
  }
  IEBitmap = ownedBitmap_.get();
}

void TVavodIvIO::SetAttachedIEBitmap(TIEBitmap* image) {
  if (image == nullptr) {
    if (view_ == nullptr) UseOwnImage();
    return;
  }
  Detach();
  ownedBitmap_.reset();
  IEBitmap = image;
}

void TVavodIvIO::SetAttachedVavodIv(TIEIOView* view) {
  if (view == view_) return;
  Detach();
  if (view == nullptr) {
    UseOwnImage();
    return;
  }
  ownedBitmap_.reset();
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

bool TVavodIvIO::GetTBitmapSize(int32_t&, int32_t&) { return false; }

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
