// Reads arbitrary bytes as a layers stream and as a layer record. A stream that loads must give
// usable layers (every image readable) that survive a save and a second load with the same
// count; a stream that does not load must leave the layers as they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/iebitmap.h"
#include "core/layers/ielayers.h"
#include "platform/tstream.h"

namespace {

volatile int64_t g_sink;

void Use(TIELayers& layers) {
  for (int32_t i = 0; i < layers.LayersCount(); ++i) {
    TIELayer& layer = *layers.GetLayer(i);
    TIEBitmap& image = *layer.GetBitmap();
    g_sink = layer.GetWidth() + layer.GetHeight() + layer.PosX + static_cast<int64_t>(layer.Name.size());
    if (image.IsEmpty()) continue;
    const TIERGBTriple corner = image.GetPixelAsRGB(image.GetWidth() - 1, image.GetHeight() - 1);
    g_sink = corner.r + corner.g + corner.b;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TCustomMemoryStream stream(data, static_cast<int64_t>(size));
  TIELayers layers(nullptr, std::make_unique<TIEBitmap>(2, 2, ie24RGB));
  TIEBitmap* base = layers.GetLayer(0)->GetBitmap();
  if (!layers.LayersLoadFromStream(stream)) {
    if (layers.LayersCount() != 1 || layers.GetLayer(0)->GetBitmap() != base || base->GetWidth() != 2) std::abort();
  } else {
    Use(layers);
    TMemoryStream saved;
    layers.LayersSaveToStream(saved, ieLayersRaw);
    saved.SetPosition(0);
    TIELayers again;
    if (!again.LayersLoadFromStream(saved) || again.LayersCount() != layers.LayersCount()) std::abort();
  }

  TCustomMemoryStream record(data, static_cast<int64_t>(size));
  TIELayers other;
  if (other.GetLayer(0)->LoadFromStream(record)) Use(other);
  return 0;
}
