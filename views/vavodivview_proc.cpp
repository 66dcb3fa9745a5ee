// The page view as the image-processing component sees it (TIEProcView, TIEProcPageView): its
// image, selection and layers, and the component itself, made on first use.
#include <algorithm>

#include "core/iebitmap.h"
#include "core/ieguid.h"
#include "core/iemask.h"
#include "core/layers/layerio.h"
#include "platform/tstream.h"
#include "processing/vavodivproc.h"
#include "views/vavodivview.h"
#include "views/viewproc.h"

namespace {

// A selection stream holds a mask of at most this many points (a polygon of a selection drawn
// by hand has far fewer).
constexpr int32_t kMaxStoredPolygonPoints = 1 << 20;

}  // namespace

TVavodIvProc& TVavodIvView::Proc() {
  if (ProcComponent == nullptr) ProcComponent = IEMakeViewProc(*this);
  return *ProcComponent;
}

void TVavodIvView::RemoveProcClient(TIEProcViewClient* client) {
  if (ProcClient == client) ProcClient = nullptr;
}

// Layout: int32 width, height and bits per pixel of the mask (0, 0, 0: nothing selected), its
// rows, then the int32 count and the points of the selection polygon.
void TVavodIvView::SaveSelectionToStream(TStream& stream) {
  const bool selected = !SelectionMask.IsEmpty();
  IELayerPut<int32_t>(stream, selected ? SelectionMask.GetWidth() : 0);
  IELayerPut<int32_t>(stream, selected ? SelectionMask.GetHeight() : 0);
  IELayerPut<int32_t>(stream, selected ? SelectionMask.GetBitsPerPixel() : 0);
  if (!selected) return;
  for (int32_t y = 0; y < SelectionMask.GetHeight(); ++y) {
    stream.WriteBuffer(SelectionMask.GetScanline(y), SelectionMask.GetRowLen());
  }
  IELayerPut<int32_t>(stream, static_cast<int32_t>(SelectionPolygon.size()));
  for (const TPoint& p : SelectionPolygon) {
    IELayerPut<int32_t>(stream, p.X);
    IELayerPut<int32_t>(stream, p.Y);
  }
}

void TVavodIvView::LoadSelectionFromStream(TStream& stream) {
  const auto width = IELayerGet<int32_t>(stream);
  const auto height = IELayerGet<int32_t>(stream);
  const auto bits = IELayerGet<int32_t>(stream);
  if (width <= 0 || height <= 0 || (bits != 1 && bits != 8)) {
    Deselect();
    return;
  }
  if (IEMaskRowLen(width, bits) * height > stream.Size() - stream.Position() || !SelectionMask.AllocateBits(width, height, bits)) {
    throw EReadError("Damaged selection");
  }
  for (int32_t y = 0; y < height; ++y) stream.ReadBuffer(SelectionMask.GetScanline(y), SelectionMask.GetRowLen());
  SelectionMask.RecalcBoundingBox();
  const auto count = IELayerGet<int32_t>(stream);
  if (count < 0 || count > kMaxStoredPolygonPoints || int64_t{count} * 8 > stream.Size() - stream.Position()) {
    throw EReadError("Damaged selection");
  }
  SelectionPolygon.resize(static_cast<size_t>(count));
  for (TPoint& p : SelectionPolygon) {
    p.X = IELayerGet<int32_t>(stream);
    p.Y = IELayerGet<int32_t>(stream);
  }
  SelectionChanged();
}

void TVavodIvView::SaveLayerToStream(int32_t index, TStream& stream, bool withImage) {
  LayerList->GetLayer(index)->SaveToStream(stream, withImage);
}

void TVavodIvView::GetLayerGuidBytes(int32_t index, uint8_t bytes[16]) {
  IEGUIDToBytes(LayerList->GetLayer(index)->Guid, bytes);
}

void TVavodIvView::LoadLayerFromStream(int32_t index, TStream& stream) {
  LayerList->GetLayer(index)->LoadFromStream(stream);
  Update();
}

bool TVavodIvView::SaveObjectsAndLayersForUndo(TStream& stream) {
  LayerList->LayersSaveToStream(stream, ieLayersRaw);
  return true;
}

void TVavodIvView::LoadObjectsAndLayersForUndo(TStream& stream) { LayerList->LayersLoadFromStream(stream); }
