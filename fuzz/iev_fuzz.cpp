// Reads arbitrary bytes as annotation data (an IEV block). A block that loads must give a layer
// that saves and loads again to the same objects; one that does not load must leave the layer
// as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "annotations/ievectobjects.h"
#include "io/formats/format_rows.h"
#include "platform/tstream.h"

namespace {

// Large enough for every seed's pictures, small enough that a forged size costs little.
constexpr int64_t kFuzzMemoryLimit = int64_t{16} << 20;

std::vector<uint8_t> Saved(TIEVectObjects& layer) {
  TMemoryStream stream;
  layer.SaveObjectsToStream(stream);
  const auto* bytes = static_cast<const uint8_t*>(stream.Memory());
  return {bytes, bytes + stream.Size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IEFormatMemoryLimit = kFuzzMemoryLimit;
  TIEVectObjects layer;
  layer.AddObjectFromTemplate();
  const std::vector<uint8_t> before = Saved(layer);
  TCustomMemoryStream stream(data, static_cast<int64_t>(size));
  if (!layer.LoadObjectsFromStream(stream)) {
    if (layer.GetLoadError().empty() || Saved(layer) != before) std::abort();
    return 0;
  }
  if (stream.Position() > static_cast<int64_t>(size)) std::abort();
  const std::vector<uint8_t> saved = Saved(layer);
  TIEVectObjects again;
  TCustomMemoryStream back(saved.data(), static_cast<int64_t>(saved.size()));
  if (!again.LoadObjectsFromStream(back) || again.ObjectCount() != layer.ObjectCount() || Saved(again) != saved) {
    std::abort();
  }
  return 0;
}
