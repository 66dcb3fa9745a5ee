// Reads arbitrary bytes as annotation data (an IEV block). A block that loads must give a layer
// that saves and loads again to the same objects; one that does not load must leave the layer
// as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "annotations/ievectobjects.h"
#include "fuzz/iev_fuzz_layer.h"
#include "io/formats/format_rows.h"
#include "platform/tstream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IEFormatMemoryLimit = kFuzzMemoryLimit;
  TIEVectObjects layer;
  layer.AddObjectFromTemplate();
  const std::vector<uint8_t> before = SavedLayer(layer);
  TCustomMemoryStream stream(data, static_cast<int64_t>(size));
  if (!layer.LoadObjectsFromStream(stream)) {
    if (layer.GetLoadError().empty() || SavedLayer(layer) != before) std::abort();
    return 0;
  }
  if (stream.Position() > static_cast<int64_t>(size)) std::abort();
  const std::vector<uint8_t> saved = SavedLayer(layer);
  TIEVectObjects again;
  TCustomMemoryStream back(saved.data(), static_cast<int64_t>(saved.size()));
  if (!again.LoadObjectsFromStream(back) || again.ObjectCount() != layer.ObjectCount() || SavedLayer(again) != saved) {
    std::abort();
  }
  return 0;
}
