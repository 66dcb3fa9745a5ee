// The loader of annotation files, layers files and layers-and-annotations files that the
// input/output component calls (io/ioobjectloader.h): into an annotation view or a page view,
// or drawn into the image when the component has no view of the kind the file needs.
#include "annotations/ievobjectfiles.h"

#include <memory>
#include <optional>

#include "annotations/ievbundle.h"
#include "annotations/ievect.h"
#include "annotations/ievectobjects.h"
#include "core/iebitmap.h"
#include "core/layers/ielayers.h"
#include "io/formats/format_rows.h"
#include "io/ioobjectloader.h"
#include "io/vavodivio.h"
#include "views/vavodivview.h"

namespace {

// Reads the images of layers stored in an image format, for layers loaded without a view.
class TDetachedLayersHost : public TIELayersHost {
 public:
  TColor LayersBackground() override { return clWhite; }
  TResampleFilter LayersZoomFilter() override { return rfNone; }
  double LayersZoomX() override { return 1; }
  double LayersZoomY() override { return 1; }
  int32_t LayersViewToImageX(int32_t x) override { return x; }
  int32_t LayersViewToImageY(int32_t y) override { return y; }
  int32_t LayersImageToViewX(int32_t x) override { return x; }
  int32_t LayersImageToViewY(int32_t y) override { return y; }
  void LayersCurrentChanging() override {}
  void LayersCurrentChanged() override {}
  void LayersRefresh() override {}
  bool LayersWriteImage(TStream&, TIEBitmap&, int32_t) override { return false; }
  bool LayersReadImage(TStream& stream, TIEBitmap& image, int32_t fileFormat, bool native) override {
    TVavodIvIO io(image);
    io.SetNativePixelFormat(native);
    io.AutoAdjustDPI = false;
    io.LoadFromStreamAsFormat(stream, fileFormat);
    return !io.Aborting;
  }
  void LayersLoaded(int32_t, int32_t) override {}
};

// A white ie24RGB image as large as the objects reach; false when that is empty or larger
// than an image read from a file may be.
bool MakeObjectsCanvas(TIEBitmap& canvas, const TRect& extent) {
  const int64_t width = extent.Right;
  const int64_t height = extent.Bottom;
  if (width <= 0 || height <= 0 || width * height * 3 > IEFormatMemoryLimit) return false;
  if (!canvas.Allocate(static_cast<int32_t>(width), static_cast<int32_t>(height), ie24RGB)) return false;
  canvas.Fill(double{clWhite});
  return true;
}

// Into an annotation view: its objects, over a transparent sheet of their size (none when they
// reach nowhere or too far).
bool LoadObjectsInto(TStream& stream, TVavodIvVect& view) {
  if (!view.LoadObjectsFromStream(stream)) return false;
  TIEBitmap sheet;
  if (MakeObjectsCanvas(sheet, view.GetObjectsExtent())) sheet.GetAlphaChannel()->Fill(0);
  view.GetIEBitmap()->Assign(&sheet);
  view.ImageChange();
  return true;
}

// The objects drawn on white, as an annotation view draws them, the image as large as they reach.
bool DrawObjectsInto(TStream& stream, TIEBitmap& image) {
  TIEVectObjects layer;
  TIEBitmap canvas;
  if (!layer.LoadObjectsFromStream(stream) || !MakeObjectsCanvas(canvas, layer.GetObjectsExtent())) return false;
  layer.MergeObjectsIntoBitmap(canvas, true, IEV_ALL_OBJECTS);
  image.Assign(&canvas);
  return true;
}

bool DrawLayersInto(TStream& stream, TIEBitmap& image) {
  TDetachedLayersHost host;
  TIELayers layers(&host);
  TIEBitmap flat;
  if (!layers.LayersLoadFromStream(stream) || !layers.LayersFlattenTo(flat)) return false;
  image.Assign(&flat);
  return true;
}

bool DrawBundleInto(TStream& stream, TIEBitmap& image) {
  TDetachedLayersHost host;
  TIELayers layers(&host);
  TIEVectObjects objects;
  TIEBitmap flat;
  if (!IEVLoadBundle(stream, layers, objects) || !layers.LayersFlattenTo(flat)) return false;
  objects.MergeObjectsIntoBitmap(flat, true, IEV_ALL_OBJECTS);
  image.Assign(&flat);
  return true;
}

// Into a view of the kind that holds what the file holds: true when the view took the data,
// false when it refused it; nothing when the view is of another kind.
std::optional<bool> LoadIntoView(TStream& stream, TIOFileType fileType, TIEIOView* view) {
  if (fileType == ioLYR) {
    if (auto* page = dynamic_cast<TVavodIvView*>(view)) return page->LayersLoadFromStream(stream);
  } else if (auto* vect = dynamic_cast<TVavodIvVect*>(view)) {
    return fileType == ioIEV ? LoadObjectsInto(stream, *vect) : vect->LoadImageAndObjectsFromStream(stream);
  }
  return std::nullopt;
}

bool LoadObjectFile(TStream& stream, TIOFileType fileType, TIEIOView* view, TIEBitmap* image) {
  if (fileType != ioIEV && fileType != ioLYR && fileType != ioALL) return false;
  if (const std::optional<bool> loaded = LoadIntoView(stream, fileType, view)) return *loaded;
  // Without a view of that kind, what the file holds becomes a picture: the layers flattened,
  // the objects drawn in.
  if (image == nullptr) return false;
  const bool drawn = fileType == ioIEV   ? DrawObjectsInto(stream, *image)
                     : fileType == ioLYR ? DrawLayersInto(stream, *image)
                                         : DrawBundleInto(stream, *image);
  if (drawn && view != nullptr) view->ImageChangeNotify();
  return drawn;
}

}  // namespace

void IEVInstallObjectFileLoader() { IEObjectFileLoader = LoadObjectFile; }

void IEVRemoveObjectFileLoader() { IEObjectFileLoader = nullptr; }
