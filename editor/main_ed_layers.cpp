// The bitmap editor's text layers in the page view: adding one (at the view's top left, in the
// style of the text layer below it or of the last one edited), rendering a layer from its
// descriptor into the view, and the view's layer notifications, which keep a dragged layer on
// the page (see main_ed.h).
#include <QLabel>

#include "app/model/editor_host.h"
#include "core/iebitmap.h"
#include "editor/layer_descriptor.h"
#include "editor/layer_render.h"
#include "editor/main_ed.h"
#include "processing/vavodivproc.h"

void TfrmMainEd::btnLayerClick() {
  TVavodIvView::PixelGridZoomThreshold = kNoGridThreshold;
  IE1->Proc().SaveUndo(TIEUndoSource::ieuObjectsAndLayers);
  const std::string below = IE1->GetLayer(IE1->LayersCount() - 1)->Description;
  // A layer that cannot be rendered stays an empty, transparent one.
  auto empty = std::make_unique<TIEBitmap>(1, 1, ie24RGB);
  empty->GetAlphaChannel()->Fill(0);
  empty->GetAlphaChannel()->Full = false;
  const int32_t index = IE1->Layers().LayersAdd(std::move(empty));
  IE1ImageChange();
  // The anchor: the page pixel at the view's visible top left.
  const auto x = static_cast<int32_t>(std::nearbyint(IE1->GetViewX() / (IE1->GetZoomX() / 100)));
  const auto y = static_cast<int32_t>(std::nearbyint(IE1->GetViewY() / (IE1->GetZoomY() / 100)));
  IE1->GetLayer(index)->Description = NewTextLayerDescriptor(below, Host.TxtInit(), x, y);
  RepaintLayer(index);
}

void TfrmMainEd::RepaintLayer(int32_t index) {
  if (index < 0 || index >= IE1->LayersCount()) return;
  TIELayer& layer = *IE1->GetLayer(index);
  TLayerRendering rendering;
  // Drawn into the layer's own image object: the view and its processing component hold it
  // when the layer is the current one.
  if (RenderLayer(layer.Description, *layer.GetBitmap(), rendering) != TLayerRenderStatus::Rendered) return;
  layer.PosX = rendering.X;
  layer.PosY = rendering.Y;
  layer.Width = rendering.Width;
  layer.Height = rendering.Height;
  layer.Transparency = rendering.Transparency;
  layer.SetRotate(rendering.Angle);
  IE1->Update();
}

void TfrmMainEd::IE1LayerNotify(int32_t index, TIELayerEvent event) {
  if (index < 1 || index >= IE1->LayersCount()) return;
  TIELayer& layer = *IE1->GetLayer(index);
  if (!layer.Description.starts_with(kTextKind) && !layer.Description.starts_with(kRoundedRectangleKind)) return;
  if (event != ielMoving && event != ielResizing) return;
  FRepaintOnResize = false;
  if (FilterOn()) {
    IE1->SetZoomFilter(rfNone);
    CheckQ(false);
  }
  // Kept on the page: first off the left and top edges, then off the right and bottom ones (a
  // layer larger than the page ends at a negative position).
  TIELayer& page = *IE1->GetLayer(0);
  layer.PosX = std::min(std::max(layer.PosX, 0), page.GetWidth() - layer.GetWidth());
  layer.PosY = std::min(std::max(layer.PosY, 0), page.GetHeight() - layer.GetHeight());
  IE1->Update();
}

bool TfrmMainEd::HasTextLayers() const { return IE1->LayersCount() > 1; }

void TfrmMainEd::ComposeTextLayers() {
  if (!HasTextLayers()) return;
  IE1->LayersMergeAll();
  IE1->SetCurrentLayer(0);
  TVavodIvView::PixelGridZoomThreshold = kGridThreshold;
}
