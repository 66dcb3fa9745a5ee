// The layer stack of a view: current layer, adding and removing, hit tests, one-size extent,
// merging and flattening (see ielayers.h). The layers stream is in ielayers_stream.cpp.
#include "core/layers/ielayers.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/iebitmap.h"
#include "core/iegeometry.h"
#include "core/iecolors.h"

// Keeps a stack of images, bottom layer first, and edits, hit-tests and merges it, telling a view
// through Host. Layers and Current are the shared state: a method that replaces or removes layers
// sets Current to -1 and then calls SetCurrentLayer, because that method ignores a request for the
// index already current. LayersMergeAll works through LayersMerge, LayersMergeTo and
// MergeTwoLayers, which scales each layer into a Plane before blending; flattening instead draws
// the layers straight into one image. Much of the code reads Layers[0] without a check, so the
// list must hold at least one layer.
TIELayers::TIELayers(TIELayersHost* host, std::unique_ptr<TIEBitmap> image) : Host(host) {
  Layers.push_back(std::make_unique<TIELayer>(this, std::move(image)));
  Layers[0]->ShowBox = false;
  Layers[0]->Locked = true;
  Current = 0;
  ExtentWidth = Layers[0]->GetBitmap()->GetWidth();
  ExtentHeight = Layers[0]->GetBitmap()->GetHeight();
}

TIELayers::~TIELayers() = default;

// Host may be null; this method, ZoomFilter and Refresh then fall back to white, no filter and no
// repaint.
TColor TIELayers::Background() const { return Host != nullptr ? Host->LayersBackground() : clWhite; }

TResampleFilter TIELayers::ZoomFilter() const { return Host != nullptr ? Host->LayersZoomFilter() : rfNone; }

void TIELayers::Refresh() const {
  if (Host != nullptr) Host->LayersRefresh();
}

TIELayer* TIELayers::GetLayer(int32_t i) const {
  if (i < 0 || i >= LayersCount()) throw std::out_of_range("List index out of bounds");
  return Layers[static_cast<size_t>(i)].get();
}

TIELayer* TIELayers::GetCurrentLayer() const {
  return Current >= 0 && Current < LayersCount() ? Layers[static_cast<size_t>(Current)].get() : nullptr;
}

TIEBitmap* TIELayers::GetWorkingImage() const {
  const TIELayer* layer = GetCurrentLayer();
  return layer != nullptr ? layer->GetBitmap() : Layers[0]->GetBitmap();
}

// With Current at -1 the host gets only LayersCurrentChanged, not LayersCurrentChanging. Callers
// that want the view to keep its selection must therefore send LayersCurrentChanging themselves
// before they reset Current.
void TIELayers::SetCurrentLayer(int32_t i) {
  if (i < 0 || i >= LayersCount() || i == Current) return;
  if (Host != nullptr && Current >= 0) Host->LayersCurrentChanging();
  // With layers 2 and 3 not selectable, a request for 3 ends at 1. The walk stops at 0 even if
  // layer 0 is not selectable, so the index stays valid.
  if (LayersSelectableOnly) {
    while (i > 0 && !Layers[static_cast<size_t>(i)]->Selectable) --i;
  }
  Current = i;
  if (Host != nullptr) Host->LayersCurrentChanged();
}

std::unique_ptr<TIELayer> TIELayers::NewLayerLike(TIEBitmap* source) {
  return std::make_unique<TIELayer>(this, source);
}

int32_t TIELayers::LayersAdd() {
  // The new layer copies the shape of the working image, so it has to be made before
  // SetCurrentLayer. Afterwards GetWorkingImage returns the new layer's image, and the Fill below
  // must not reach the old one.
  Layers.push_back(NewLayerLike(GetWorkingImage()));
  SetCurrentLayer(LayersCount() - 1);
  GetWorkingImage()->Fill(Background());
  Refresh();
  return LayersCount() - 1;
}

int32_t TIELayers::LayersAdd(std::unique_ptr<TIEBitmap> image) {
  Layers.push_back(std::make_unique<TIELayer>(this, std::move(image)));
  SetCurrentLayer(LayersCount() - 1);
  Refresh();
  return LayersCount() - 1;
}

void TIELayers::LayersRemove(int32_t i) {
  if (LayersCount() < 2 || i < 0 || i >= LayersCount()) return;
  const int32_t before = Current;
  int32_t removed = 1;
  // A mask belongs to the layer just below it and would otherwise act on whichever layer slides
  // under it. It is erased first, while index i still points at the right layer.
  if (i + 1 < LayersCount() && Layers[static_cast<size_t>(i + 1)]->IsMask) {
    Layers.erase(Layers.begin() + i + 1);
    removed = 2;
  }
  Layers.erase(Layers.begin() + i);
  // Removing the current layer, or its mask while that is current, selects whatever now stands at
  // i, or the new top. Removing layer 2 of three leaves two, and min(2, 1) selects 1.
  if (before == i || (removed == 2 && before == i + 1)) {
    Current = -1;
    SetCurrentLayer(std::min(i, LayersCount() - 1));
  } else if (before >= i + removed) {
    // The current layer itself survives but moved down. With Current 4, removing layer 1 and its
    // mask at 2 gives 4 - 2 = 2. A current layer below i keeps its index and needs no call.
    Current = -1;
    SetCurrentLayer(before - removed);
  }
  Refresh();
}

void TIELayers::LayersClear() {
  while (LayersCount() > 1) Layers.pop_back();
  Current = -1;
  SetCurrentLayer(0);
  TIELayer& base = *Layers[0];
  // Reset brings back the defaults of a new layer, which show the frame and leave it unlocked, so
  // both flags must be set again afterwards, as in the constructor.
  base.Reset();
  base.ShowBox = false;
  base.Locked = true;
  base.GetBitmap()->Fill(Background());
  Refresh();
}

void TIELayers::LayersSyncSize() {
  TIEBitmap* base = Layers[0]->GetBitmap();
  ExtentWidth = base->GetWidth();
  ExtentHeight = base->GetHeight();
  if (!LayersSync || LayersCount() < 2) return;
  // The maximum has to be complete before any image is resized, hence two passes. Images of 100 x
  // 80 and 60 x 120 both become 100 x 120.
  for (const auto& layer : Layers) {
    ExtentWidth = std::max(ExtentWidth, layer->GetBitmap()->GetWidth());
    ExtentHeight = std::max(ExtentHeight, layer->GetBitmap()->GetHeight());
  }
  for (const auto& layer : Layers) {
    TIEBitmap* image = layer->GetBitmap();
    if (image->GetWidth() == ExtentWidth && image->GetHeight() == ExtentHeight) continue;
    // The result is not used: the call is there so that the image has an alpha channel before it
    // grows, which lets the added area be transparent.
    image->GetAlphaChannel();
    image->ResizeCanvas(ExtentWidth, ExtentHeight, Background(), 0, 0, 0);
  }
}

int32_t TIELayers::FindLayerAt(int32_t x, int32_t y, bool selectableOnly) const {
  // Goes from the top down, so the first hit is the layer the user sees there.
  for (int32_t i = LayersCount() - 1; i >= 0; --i) {
    const TIELayer& layer = *Layers[static_cast<size_t>(i)];
    // An unselectable layer is passed over only when both the list's setting and the caller ask
    // for it; otherwise it can still be hit.
    if (!layer.Selectable && LayersSelectableOnly && selectableOnly) continue;
    if (!layer.Visible) continue;
    const TRect& r = layer.ViewRect;
    if (!IEPointInRect(x, y, r.Left, r.Top, r.Right, r.Bottom)) continue;
    TIEBitmap* image = layer.GetBitmap();
    // The rectangle alone decides when there is no alpha to look at or transparent pixels count as
    // hits. The empty test also protects the clamps below, whose upper bound would be -1 for an
    // image of zero size.
    if (!image->HasAlphaChannel() || SelectTranspLayers || image->IsEmpty()) return i;
    // Zoom rounding at the rectangle's edge can give a column or row just outside the image, so
    // both are clamped before the alpha is read.
    const int32_t bx = std::clamp(layer.ViewToBitmapX(x), 0, image->GetWidth() - 1);
    const int32_t by = std::clamp(layer.ViewToBitmapY(y), 0, image->GetHeight() - 1);
    if (image->GetAlpha(bx, by) != 0) return i;
  }
  return -1;
}

bool TIELayers::IsPointInLayer(int32_t x, int32_t y, int32_t i) const {
  if (i < 0 || i >= LayersCount()) return false;
  const TIELayer& layer = *Layers[static_cast<size_t>(i)];
  if (!layer.Visible) return false;
  // A rotated layer does not fill its ViewRect, so its four corners are tested instead. They are
  // as last drawn, so the answer is only as fresh as the last paint.
  if (layer.GetRotate() != 0) return IEPointInPolygonInt(x, y, layer.RotatedCorners);
  const TRect& r = layer.ViewRect;
  return IEPointInRect(x, y, r.Left, r.Top, r.Right, r.Bottom);
}

namespace {

// A layer at its shown size as 24-bit pixels and alpha values (255 without an alpha channel).
struct Plane {
  TIEBitmap pixels;
  // Holds one byte a pixel, row by row without padding: the value for (x, y) is at y * width + x.
  std::vector<uint8_t> alpha;
  int32_t width = 0;
  int32_t height = 0;
  bool hasAlpha = false;
};

// Any image drawn into a new ie24RGB image of the given size.
void DrawInto(TIEBitmap& source, TIEBitmap& target, int32_t width, int32_t height, TResampleFilter filter) {
  // A fixed 24-bit target lets the merge step three bytes a pixel whatever format the source has.
  target.Allocate(width, height, ie24RGB);
  target.Fill(0);
  source.DrawToTIEBitmap(target, nullptr, nullptr, 0, 0, width, height, 0, 0, source.GetWidth(),
                         source.GetHeight(), false, false, 255, filter);
}

void MakePlane(const TIELayer& layer, TResampleFilter filter, Plane& plane) {
  TIEBitmap& image = *layer.GetBitmap();
  plane.width = layer.GetWidth();
  plane.height = layer.GetHeight();
  // A plane of 0 x 0 fails every bounds test in MergeTwoLayers, so an empty layer simply covers
  // nothing there.
  if (plane.width <= 0 || plane.height <= 0 || image.IsEmpty()) {
    plane.width = plane.height = 0;
    return;
  }
  const TResampleFilter f = layer.UseResampleFilter ? layer.ResampleFilter : filter;
  DrawInto(image, plane.pixels, plane.width, plane.height, f);
  plane.alpha.assign(size_t(plane.width) * size_t(plane.height), 255);
  if (!image.HasAlphaChannel()) return;
  plane.hasAlpha = true;
  TIEBitmap alphaPixels;
  // The alpha values are scaled without a filter, even when the pixels use one. Grey drawn as
  // 24-bit has three equal channels, so the first byte of each pixel is enough.
  DrawInto(*image.GetAlphaChannel(), alphaPixels, plane.width, plane.height, rfNone);
  for (int32_t y = 0; y < plane.height; ++y) {
    const uint8_t* row = alphaPixels.GetScanline(y);
    for (int32_t x = 0; x < plane.width; ++x) plane.alpha[size_t(y) * size_t(plane.width) + size_t(x)] = row[3 * x];
  }
}

}  // namespace

std::optional<TPoint> TIELayers::MergeTwoLayers(const TIELayer& lower, const TIELayer& upper,
                                                const TIELayer* mask, bool clip, TColor background,
                                                TResampleFilter filter, TIEBitmap& target) {
  Plane L, U, M;
  MakePlane(lower, filter, L);
  MakePlane(upper, filter, U);
  // The mask's values are its grey levels: its first channel once drawn.
  if (mask != nullptr) MakePlane(*mask, rfNone, M);
  // Positions are public 32-bit values, so their sums and differences are kept in 64 bits to avoid
  // overflow.
  int64_t lx = lower.PosX, ly = lower.PosY, ux = upper.PosX, uy = upper.PosY;
  int64_t mx = mask != nullptr ? mask->PosX : 0, my = mask != nullptr ? mask->PosY : 0;
  // Moves everything together until neither layer starts below 0, keeping the distances between
  // them. A lower layer at 20 and an upper one at -5 become 25 and 0, and the mask moves by the
  // same 5.
  if (lx < 0) { ux -= lx; mx -= lx; lx = 0; }
  if (ly < 0) { uy -= ly; my -= ly; ly = 0; }
  if (ux < 0) { lx -= ux; mx -= ux; ux = 0; }
  if (uy < 0) { ly -= uy; my -= uy; uy = 0; }
  const int64_t right = std::max(lx + L.width, ux + U.width);
  const int64_t bottom = std::max(ly + L.height, uy + U.height);
  // With lower at 20 and 50 wide, upper at 30 and 100 wide, the right edge is 130. Clipped, the
  // target is 110 wide and the lower layer lies at 0; unclipped, it is 130 wide and the layer lies
  // at 20.
  const int64_t left = clip ? std::min(lx, ux) : 0;
  const int64_t top = clip ? std::min(ly, uy) : 0;
  const int64_t width = right - left, height = bottom - top;
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return std::nullopt;
  if (!target.Allocate(static_cast<int32_t>(width), static_cast<int32_t>(height), ie24RGB))
    return std::nullopt;
  TIEBitmap* alpha = target.GetAlphaChannel();
  alpha->Full = false;
  const TIERGBTriple bg = IEColorToRGB(background);
  const uint8_t bgPixel[3] = {bg.b, bg.g, bg.r};
  // Transparency is a plain int32_t that anyone can set, and the results below are stored in
  // bytes.
  const int32_t lt = std::clamp(lower.Transparency, 0, 255);
  const int32_t ut = std::clamp(upper.Transparency, 0, 255);
  for (int64_t y = top; y < bottom; ++y) {
    uint8_t* out = target.GetScanline(static_cast<int32_t>(y - top));
    uint8_t* outAlpha = alpha->GetScanline(static_cast<int32_t>(y - top));
    const int64_t lr = y - ly, ur = y - uy, mr = y - my;
    const uint8_t* lRow = lr >= 0 && lr < L.height ? L.pixels.GetScanline(static_cast<int32_t>(lr)) : nullptr;
    const uint8_t* uRow = ur >= 0 && ur < U.height ? U.pixels.GetScanline(static_cast<int32_t>(ur)) : nullptr;
    const bool maskRow = mr >= 0 && mr < M.height;
    for (int64_t x = left; x < right; ++x) {
      uint8_t* p = out + 3 * (x - left);
      uint8_t& a = outAlpha[x - left];
      const int64_t lc = x - lx, uc = x - ux, mc = x - mx;
      const bool inL = lc >= 0 && lc < L.width;
      const bool inU = uc >= 0 && uc < U.width;
      // A row outside a layer's rows reads as the background with alpha 0.
      const uint8_t* lp = lRow != nullptr && inL ? lRow + 3 * lc : bgPixel;
      const uint8_t* up = uRow != nullptr && inU ? uRow + 3 * uc : bgPixel;
      const int32_t la = lRow != nullptr && inL ? L.alpha[size_t(lr) * size_t(L.width) + size_t(lc)] : 0;
      int32_t ua = uRow != nullptr && inU ? std::min<int32_t>(U.alpha[size_t(ur) * size_t(U.width) + size_t(uc)], ut) : 0;
      if (mask != nullptr) {
        const bool covered = maskRow && mc >= 0 && mc < M.width;
        // Where the mask has no pixel the upper layer is hidden; elsewhere the grey level caps its
        // alpha. An opaque pixel with Transparency 200 under grey 90 gets min(200, 90) = 90.
        ua = covered ? std::min<int32_t>(ua, M.pixels.GetScanline(static_cast<int32_t>(mr))[3 * mc]) : 0;
      }
      if (!inL && !inU) {
        std::copy(bgPixel, bgPixel + 3, p);
        a = 0;
      } else if (!inL) {
        std::copy(up, up + 3, p);
        a = static_cast<uint8_t>(ua);
      } else if (!inU) {
        std::copy(lp, lp + 3, p);
        a = static_cast<uint8_t>(std::min(la, lt));
      } else {
        // The lower layer shows only through what the upper leaves open. With both alphas at 128,
        // total is 0.502 + 0.502 * 0.498 = 0.752, stored as 192. Layer Transparency is thus
        // already in the result and must not be applied to it again.
        const double a1 = std::min(la, lt) / 255.0;
        const double a2 = ua / 255.0;
        const double b = a1 * (1 - a2);
        const double total = a2 + b;
        uint8_t blended[3] = {lp[0], lp[1], lp[2]};
        IEBlendPixel(up, blended, upper.Operation);
        for (int i = 0; i < 3; ++i) {
          // Colours are stored without alpha multiplied in, so the weighted sum is divided by
          // total. Over an opaque 100, a blended 200 at alpha 128 gives 150. A total of 0 would
          // divide by zero, so that case takes the blended colour.
          p[i] = total != 0 ? static_cast<uint8_t>(std::clamp(std::nearbyint((blended[i] * a2 + lp[i] * b) / total), 0.0, 255.0))
                            : blended[i];
        }
        a = static_cast<uint8_t>(std::clamp(std::nearbyint(total * 255), 0.0, 255.0));
      }
    }
  }
  alpha->RecheckFull();
  if (alpha->Full) target.RemoveAlphaChannel(false, background);
  return TPoint{static_cast<int32_t>(lx - left), static_cast<int32_t>(ly - top)};
}

std::optional<TPoint> TIELayers::LayersMergeTo(int32_t i, int32_t j, TIEBitmap& target) const {
  const int32_t lo = std::min(i, j), hi = std::max(i, j);
  if (lo < 0 || hi >= LayersCount()) return std::nullopt;
  // Only a mask right above the higher of the two layers takes part; one above the lower layer
  // does not.
  const TIELayer* mask = hi + 1 < LayersCount() && Layers[size_t(hi + 1)]->IsMask ? Layers[size_t(hi + 1)].get() : nullptr;
  return MergeTwoLayers(*Layers[size_t(lo)], *Layers[size_t(hi)], mask, lo > 0, Background(),
                        ZoomFilter(), target);
}

std::optional<TPoint> TIELayers::LayersMerge(int32_t i, int32_t j, bool removeUpper) {
  const int32_t lo = std::min(i, j), hi = std::max(i, j);
  if (lo < 0 || hi >= LayersCount() || lo == hi) return std::nullopt;
  auto merged = NewLayerLike(Layers[size_t(i)]->GetBitmap());
  // The merge goes into a separate layer, so a failure here returns before the list has been
  // touched.
  const std::optional<TPoint> lowerAt = LayersMergeTo(i, j, *merged->GetBitmap());
  if (!lowerAt) return std::nullopt;
  const TIELayer& lower = *Layers[size_t(lo)];
  // A clipped target starts at the top left of the bounding box, so the new layer is placed there.
  // A merge into layer 0 is not clipped and keeps position 0; the returned point tells how far the
  // old content moved.
  if (lo > 0) {
    merged->PosX = std::min(Layers[size_t(i)]->PosX, Layers[size_t(j)]->PosX);
    merged->PosY = std::min(Layers[size_t(i)]->PosY, Layers[size_t(j)]->PosY);
  }
  merged->Locked = lower.Locked;
  merged->ShowBox = lower.ShowBox;
  merged->Selectable = lower.Selectable;
  if (removeUpper) {
    // Erasing from the higher index down keeps hi valid for the second erase, and lo is below
    // both.
    if (hi + 1 < LayersCount() && Layers[size_t(hi + 1)]->IsMask) Layers.erase(Layers.begin() + hi + 1);
    Layers.erase(Layers.begin() + hi);
  }
  if (Host != nullptr && Current >= 0) Host->LayersCurrentChanging();
  Layers[size_t(lo)] = std::move(merged);
  Current = -1;
  SetCurrentLayer(lo);
  Refresh();
  return lowerAt;
}

void TIELayers::LayersMergeAll() {
  TIEBitmap* base = Layers[0]->GetBitmap();
  if (LayersCount() < 2) return;
  if (base->GetPixelFormat() != ie24RGB && base->GetPixelFormat() != ie1g) base->ConvertToPixelFormat(ie24RGB);
  for (int32_t n = LayersCount() - 1; n >= 1; --n) {
    // Masks are skipped because they go with the layer below. In a stack 0, 1, 2 with 2 masking 1,
    // n = 2 does nothing and n = 1 merges 1 through its mask and removes both.
    if (n < LayersCount() && !Layers[size_t(n)]->IsMask) LayersMerge(0, n, true);
  }
}

bool TIELayers::LayersFlattenTo(TIEBitmap& target) const {
  int64_t width = Layers[0]->GetBitmap()->GetWidth(), height = Layers[0]->GetBitmap()->GetHeight();
  for (const auto& layer : Layers) {
    if (layer->IsMask) continue;
    // Invisible layers count for the extent though they are not drawn. A layer at 150 with shown
    // width 100 widens a 200-pixel page to 250.
    width = std::max(width, int64_t{layer->PosX} + layer->GetWidth());
    height = std::max(height, int64_t{layer->PosY} + layer->GetHeight());
  }
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return false;
  if (!target.Allocate(static_cast<int32_t>(width), static_cast<int32_t>(height), ie24RGB) || target.IsEmpty())
    return false;
  target.Fill(Background());
  // Draws from the bottom up, so each layer's Operation works on the result of those below it.
  for (const auto& layer : Layers) {
    TIEBitmap& image = *layer->GetBitmap();
    if (layer->IsMask || !layer->Visible || image.IsEmpty()) continue;
    image.DrawToTIEBitmap(target, nullptr, nullptr, layer->PosX, layer->PosY, layer->GetWidth(), layer->GetHeight(), 0,
                          0, image.GetWidth(), image.GetHeight(), true, false, layer->Transparency,
                          layer->UseResampleFilter ? layer->ResampleFilter : ZoomFilter(), layer->Operation);
  }
  return true;
}

void TIELayers::LayersFlatten() {
  // Layer 0's image is itself a source, so the result is built apart and copied in at the end. If
  // that fails, the layers are still as they were.
  TIEBitmap flat;
  if (!LayersFlattenTo(flat)) return;
  // Sent while the current layer still exists, because the lines below destroy the layers above 0.
  if (Host != nullptr && Current >= 0) Host->LayersCurrentChanging();
  while (LayersCount() > 1) Layers.pop_back();
  Layers[0]->GetBitmap()->Assign(&flat);
  Current = -1;
  SetCurrentLayer(0);
  Refresh();
}
