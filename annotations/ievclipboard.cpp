// Writing and reading the object clipboard block (see ievclipboard.h).
#include "annotations/ievclipboard.h"

#include "annotations/ievectobjects.h"
#include "annotations/ievfile.h"
#include "core/iebitmap.h"
#include "platform/tstream.h"

// Carries selected objects through a block of bytes: a 32-bit count, then each object's record,
// followed by a PNG for those that carry a picture. Writer and reader both ask this function
// whether a picture follows, so its answer must depend only on what the record keeps when stored;
// otherwise the reader would lose its place.
bool IEVClipboardCarriesPicture(const TIEVObjectRecord& record) {
  return record.Kind == vokBitmap || (record.Kind == vokMemo && record.MemoHasPicture != 0);
}

std::vector<uint8_t> IEVWriteClipboardBlock(TIEVectObjects& layer) {
  TMemoryStream stream;
  const int32_t count = layer.SelectedCount();
  stream.WriteBuffer(&count, sizeof count);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t hobj = layer.GetSelectedObject(i);
    const TIEVObjectRecord& record = *layer.GetObjRecord(hobj);
    IEVWriteObjectRecord(stream, record, hobj);
    if (!IEVClipboardCarriesPicture(record)) continue;
    // A picture object without a picture still carries one, empty, so that the reader finds
    // what it expects.
    TIEBitmap empty(1, 1, ie24RGB);
    TIEBitmap* picture = layer.GetObjBitmap(hobj);
    IEVWritePng(stream, picture != nullptr ? *picture : empty);
  }
  const auto* bytes = static_cast<const uint8_t*>(stream.Memory());
  return {bytes, bytes + stream.Size()};
}

std::vector<TIEVClipboardObject> IEVReadClipboardBlock(std::span<const uint8_t> bytes,
                                                       const TLogFontA& fontTemplate) {
  TIEVBytes in(bytes);
  const size_t count = in.Count("objects", IEVMinRecordBytes, IEVMaxObjects);
  int64_t budget = IEVMaxPictureBytes;
  std::vector<TIEVClipboardObject> objects;
  objects.reserve(count);
  std::vector<TIEVObjectRecord> read;
  for (size_t i = 0; i < count; ++i) {
    read.clear();
    // A true result means the record is a group, which the block may not hold. After a false one,
    // read holds the object, as it was cleared just before.
    if (IEVReadObjectRecord(in, IEVCurrentVersion, fontTemplate, read)) {
      throw EIEVDamaged("A group in the clipboard data");
    }
    TIEVClipboardObject& object = objects.emplace_back();
    object.Record = std::move(read.front());
    // The picture travels beside the record here, so an index stored with it has no meaning.
    object.Record.BitmapIndex = -1;
    if (IEVClipboardCarriesPicture(object.Record)) object.Picture = IEVReadPng(in, budget);
  }
  return objects;
}
