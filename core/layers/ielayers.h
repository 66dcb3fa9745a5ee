// TIELayers: the layer stack of a page view and every operation on it that needs no window:
// the current layer, adding, removing and clearing layers, finding the layer under a point,
// making all layers one size, merging two layers (with a mask layer, clipped to the lower
// layer or not, over a background colour), and the layers stream of layers files. The view
// that shows the layers implements TIELayersHost; without a host the list works with a white
// background at 100 % and no encoded image formats (tests and batch tools).
//
// Layer 0 exists as long as the list does. One layer is current; its image is the view's
// working image.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/layers/ielayer.h"
#include "platform/tcolor.h"

class TIEBitmap;
class TStream;

// What the layer list needs of the view that shows it.
class TIELayersHost {
 public:
  virtual TColor LayersBackground() = 0;
  virtual TResampleFilter LayersZoomFilter() = 0;
  // Zoom factors (1.0 = 100 %) and the conversions of the background image between view
  // (client) and image coordinates at the current zoom and scroll position.
  virtual double LayersZoomX() = 0;
  virtual double LayersZoomY() = 0;
  virtual int32_t LayersViewToImageX(int32_t x) = 0;
  virtual int32_t LayersViewToImageY(int32_t y) = 0;
  virtual int32_t LayersImageToViewX(int32_t x) = 0;
  virtual int32_t LayersImageToViewY(int32_t y) = 0;
  // The current layer is about to change (the view keeps its selection) and has changed (the
  // view takes the new working image, restores the selection, notifies and repaints).
  virtual void LayersCurrentChanging() = 0;
  virtual void LayersCurrentChanged() = 0;
  // The layers changed: repaint.
  virtual void LayersRefresh() = 0;
  // Writes image as a complete file of the format (a file-format id); false when it cannot.
  virtual bool LayersWriteImage(TStream& stream, TIEBitmap& image, int32_t fileFormat) = 0;
  // Reads a complete file of the format at the stream position into image; native keeps the
  // file's pixel format. False when nothing could be read.
  virtual bool LayersReadImage(TStream& stream, TIEBitmap& image, int32_t fileFormat, bool native) = 0;
  // A layers stream was read: layer 0's image is the given size.
  virtual void LayersLoaded(int32_t width, int32_t height) = 0;

 protected:
  ~TIELayersHost() = default;
};

// Storage of the images in a layers stream: these two, or a file-format id.
inline constexpr int32_t ieLayersRawCompressed = -1;
inline constexpr int32_t ieLayersRaw = -2;
// The version written; readers take any version above 0.
inline constexpr int32_t IELayersFileVersion = 6;

class TIELayers {
 public:
  // Layer 0 takes image, or a new empty image for nullptr.
  explicit TIELayers(TIELayersHost* host = nullptr, std::unique_ptr<TIEBitmap> image = nullptr);
  ~TIELayers();
  TIELayers(const TIELayers&) = delete;
  TIELayers& operator=(const TIELayers&) = delete;

  TIELayersHost* GetHost() const { return Host; }

  int32_t LayersCount() const { return static_cast<int32_t>(Layers.size()); }
  // Layer i; throws std::out_of_range outside the list.
  TIELayer* GetLayer(int32_t i) const;
  TIELayer* GetCurrentLayer() const;
  int32_t GetCurrentLayerIndex() const { return Current; }
  // The current layer's image.
  TIEBitmap* GetWorkingImage() const;
  // Makes layer i current; with LayersSelectableOnly, steps down past layers that are not
  // selectable (layer 0 is taken regardless). Nothing outside the list or for the current one.
  void SetCurrentLayer(int32_t i);

  // Appends a layer shaped like the working image, makes it current, fills it with the
  // background colour; returns its index.
  int32_t LayersAdd();
  // Appends a layer that takes image (made current; not filled); returns its index.
  int32_t LayersAdd(std::unique_ptr<TIEBitmap> image);
  // Removes layer i and a mask layer right above it; never the last layer.
  void LayersRemove(int32_t i);
  // Removes every layer but layer 0, resets it (ShowBox off, Locked on) and fills its image
  // with the background colour.
  void LayersClear();
  // The extent of the layers: layer 0's size, or with LayersSync the largest width and height
  // of all layers, every smaller image being enlarged to it (new area background, alpha 0).
  void LayersSyncSize();
  int32_t GetLayersWidth() const { return ExtentWidth; }
  int32_t GetLayersHeight() const { return ExtentHeight; }

  // The topmost layer whose ViewRect holds the view point (x, y) and whose pixel there is not
  // fully transparent (unless SelectTranspLayers); -1 when none.
  int32_t FindLayerAt(int32_t x, int32_t y, bool selectableOnly) const;
  // The view point lies in layer i (its rotated corners when rotated, else its ViewRect).
  bool IsPointInLayer(int32_t x, int32_t y, int32_t i) const;

  // Merges lower and upper (and mask, which limits the upper layer's opacity) into target, an
  // ie24RGB image with an alpha channel covering both layers; clip limits the result to the
  // bounding box of the two layers, else it starts at (0, 0). Uncovered area gets background
  // with alpha 0; an alpha channel that ends up fully opaque is removed. Returns where the
  // lower layer's top left pixel lies in target (the layers reaching past its left or top edge
  // move it right or down); nothing, with target undefined, when the merge cannot be made (an
  // empty or too large extent, no memory for it).
  static std::optional<TPoint> MergeTwoLayers(const TIELayer& lower, const TIELayer& upper,
                                              const TIELayer* mask, bool clip, TColor background,
                                              TResampleFilter filter, TIEBitmap& target);
  // Merges layers min(i, j) and max(i, j) (with the mask layer above them) into target; the
  // result as MergeTwoLayers gives it.
  std::optional<TPoint> LayersMergeTo(int32_t i, int32_t j, TIEBitmap& target) const;
  // Replaces layers min(i, j) and max(i, j) by their merge, at the lower index; removeUpper
  // also removes the upper layer (and its mask). Returns where the lower layer's image lies in
  // the merged one; nothing, with every layer as it was, when the merge cannot be made.
  std::optional<TPoint> LayersMerge(int32_t i, int32_t j, bool removeUpper);
  // Merges every layer into layer 0 (from the top down) and leaves only layer 0.
  void LayersMergeAll();
  // One image of every layer but mask layers, from the top left of all of them to their right
  // and bottom edges (at least layer 0's size), over the background; becomes layer 0's image
  // and the other layers are removed.
  void LayersFlatten();
  // The same image into target (ie24RGB), leaving the layers as they are; false, with target
  // undefined, when the extent is empty or too large.
  bool LayersFlattenTo(TIEBitmap& target) const;

  // The layers stream (layers files). storage: ieLayersRawCompressed, ieLayersRaw or a
  // file-format id (TIFF is stored as PNG). Throws EStreamError when the stream takes fewer
  // bytes than written.
  void LayersSaveToStream(TStream& stream, int32_t storage);
  // Replaces the layers by those of the stream. False, with the layers unchanged, when the
  // stream is not a layers stream or is damaged (every count, size and offset is checked
  // against the stream before anything is replaced).
  bool LayersLoadFromStream(TStream& stream);

  bool LayersSelectableOnly = false;  // the current layer is always a selectable one
  bool LayersSync = false;            // all layers share one size
  bool SelectTranspLayers = false;    // transparent pixels of a layer still hit it

 private:
  TColor Background() const;
  TResampleFilter ZoomFilter() const;
  void StoreWorkingImage();
  void Refresh() const;
  std::unique_ptr<TIELayer> NewLayerLike(TIEBitmap* source);

  TIELayersHost* Host;
  std::vector<std::unique_ptr<TIELayer>> Layers;
  int32_t Current = -1;
  int32_t ExtentWidth = 0;
  int32_t ExtentHeight = 0;
};

// True when a layers stream header (magic and a version above 0) starts at the position; the
// position is restored.
bool IEIsLayersStream(TStream& stream);
