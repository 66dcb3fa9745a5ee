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
  // The pasted objects go into a layer of their own before the round trip: a block records the
  // handles of the layer it was copied from, and those of this layer skip a pasted object that
  // is not selectable, which stays unselected and is not copied.
  const std::vector<uint8_t> copied = IEVWriteClipboardBlock(layer);
  TIEVectObjects own;
  if (!own.PasteObjectsBlock(copied, 0, 0) || own.ObjectCount() != layer.SelectedCount()) {
    std::abort();
  }
  const std::vector<uint8_t> block = IEVWriteClipboardBlock(own);
  TIEVectObjects again;
  if (!again.PasteObjectsBlock(block, 0, 0) || IEVWriteClipboardBlock(again) != block) std::abort();
  return 0;
}
