// The platform bitmap location: wrapping a caller's platform bitmap, handing the image's own
// bitmap and its canvas out, and keeping the canvas's row order in step with the image's.
#include "core/iebitmap.h"
#include "platform/tbitmap.h"
#include "platform/tcanvas.h"

void TIEBitmap::EncapsulateTBitmap(TBitmap* bitmap, bool freeFirst) {
  if (freeFirst) FreeImage(true);
  if (bitmap == nullptr) return;
  // The storage held so far is replaced; palette and alpha channel may stay.
  FreeStorage();
  Location = ieTBitmap;
  VclBitmap = bitmap;
  ExternalBitmap = true;
  Full = false;
  // Size, format, row length and row addresses all come from the bitmap: clearing the fields
  // makes the refresh take every one of them.
  Width = 0;
  Height = 0;
  PixelFormat = ieNone;
  UpdateFromTBitmap();
}

TBitmap* TIEBitmap::GetTBitmap() {
  SetLocation(ieTBitmap);
  if (Location != ieTBitmap) return nullptr;
  ApplyRowOrderToCanvas();
  return VclBitmap;
}

TCanvas* TIEBitmap::GetCanvas() {
  GetTBitmap();
  return Location == ieTBitmap ? Canvas.get() : nullptr;
}

void TIEBitmap::ApplyRowOrderToCanvas() {
  if (!Canvas) {
    Canvas = std::make_unique<TCanvas>(VclBitmap);
  } else {
    Canvas->SetBitmap(VclBitmap);
  }
  if (TopDown != 0) {
    // Row 0 of the image is the bitmap's last row: flip the canvas vertically.
    Canvas->SetGraphicsMode(GM_ADVANCED);
    Canvas->SetWorldTransform(TXForm{1, 0, 0, -1, 0, static_cast<double>(Height) - 1});
  } else if (Canvas->GetGraphicsMode() == GM_ADVANCED) {
    Canvas->ResetWorldTransform();
  }
}
