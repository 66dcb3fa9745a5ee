// What the annotation data fuzz targets share: the memory limit of decoded pictures and a
// layer's objects as the bytes of an annotation block, to tell whether a layer changed.
#pragma once

#include <cstdint>
#include <vector>

#include "annotations/ievectobjects.h"
#include "platform/tstream.h"

// Large enough for every seed's pictures, small enough that a forged size costs little.
inline constexpr int64_t kFuzzMemoryLimit = int64_t{16} << 20;

inline std::vector<uint8_t> SavedLayer(TIEVectObjects& layer) {
  TMemoryStream stream;
  layer.SaveObjectsToStream(stream);
  const auto* bytes = static_cast<const uint8_t*>(stream.Memory());
  return {bytes, bytes + stream.Size()};
}
