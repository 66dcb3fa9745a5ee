// Writing and reading the image-and-objects bundle.
#include "annotations/ievbundle.h"

#include "annotations/ievectobjects.h"
#include "annotations/ievfile.h"
#include "core/iebitmap.h"
#include "core/layers/ielayers.h"
#include "platform/tstream.h"

// Stores layers and annotation objects in one stream behind a 32-bit offset that leads to the
// objects. Saving writes a zero there and returns to fill it in once the layers are written and
// their end is known. Loading parses the objects first but holds them aside, and commits them only
// after the layers have loaded.
void IEVSaveBundle(TStream& stream, TIELayers& layers, int32_t storage, TIEVectObjects& objects) {
  const int64_t start = stream.Position();
  const int32_t placeholder = 0;
  stream.WriteBuffer(&placeholder, sizeof placeholder);
  layers.LayersSaveToStream(stream, storage);
  const auto offset = static_cast<int32_t>(stream.Position());
  stream.Seek(start, soBeginning);
  stream.WriteBuffer(&offset, sizeof offset);
  stream.Seek(offset, soBeginning);
  objects.SaveObjectsToStream(stream);
}

bool IEVLoadBundle(TStream& stream, TIELayers& layers, TIEVectObjects& objects) {
  const int64_t start = stream.Position();
  int32_t offset = 0;
  // A smaller offset would point before the bundle or into the offset field itself.
  if (stream.Read(&offset, sizeof offset) != sizeof offset || offset < start + 4 || offset > stream.Size()) {
    return false;
  }
  TIEVLayerData data;
  stream.Seek(offset, soBeginning);
  if (!objects.ReadObjectsBlock(stream, data)) return false;
  const int64_t end = stream.Position();
  stream.Seek(start + 4, soBeginning);
  if (!layers.LayersLoadFromStream(stream)) return false;
  objects.CommitObjects(std::move(data));
  // The layers were read last but lie before the objects, so the position is moved to the end of
  // the bundle.
  stream.Seek(end, soBeginning);
  return true;
}
