// Pastes arbitrary bytes as an object clipboard block. A block that pastes must give objects
// that copy and paste again to the same block; one that does not paste must leave the layer as
// it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "annotations/ievclipboard.h"
#include "annotations/ievectobjects.h"
#include "fuzz/iev_fuzz_layer.h"
#include "io/formats/format_rows.h"
#include "platform/tstream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IEFormatMemoryLimit = kFuzzMemoryLimit;
  TIEVectObjects layer;
  layer.SelectObject(layer.AddObjectFromTemplate());
  const std::vector<uint8_t> before = SavedLayer(layer);
  if (!layer.PasteObjectsBlock(std::span<const uint8_t>(data, size), 0, 0)) {
    if (layer.GetLoadError().empty() || SavedLayer(layer) != before || layer.SelectedCount() != 1) std::abort();
    return 0;
  }
  const std::vector<uint8_t> copied = IEVWriteClipboardBlock(layer);
  TIEVectObjects again;
  if (!again.PasteObjectsBlock(copied, 0, 0) || again.ObjectCount() != layer.SelectedCount() ||
      IEVWriteClipboardBlock(again) != copied) {
    std::abort();
  }
  return 0;
}
