// The object layer as annotation data: writing and reading IEV blocks and single records.
// A block is read whole into a scratch form first and only then put in place of the layer's
// objects, so damaged data leaves the layer as it was.
#include <algorithm>
#include <vector>

#include "annotations/ievectobjects.h"
#include "annotations/ievfile.h"
#include "core/iebitmap.h"
#include "core/iefiles.h"
#include "core/iestreams.h"
#include "io/iefilereplace.h"
#include "platform/tstream.h"

namespace {

// The bytes from a stream's position to its end: a memory stream's own memory, else a copy.
class TStreamBytes {
 public:
  // Both paths leave the stream at the position it came in with. For a memory stream the view
  // points into the stream's own buffer, so the stream must neither be freed nor written to while
  // the view is in use.
  explicit TStreamBytes(TStream& stream) {
    const int64_t position = stream.Position();
    const int64_t left = std::max<int64_t>(stream.Size() - position, 0);
    // With nothing left to read, a memory stream also takes the copying path, which yields an
    // empty view without doing arithmetic on its memory pointer.
    if (auto* memory = dynamic_cast<TCustomMemoryStream*>(&stream); memory != nullptr && left > 0) {
      view_ = {static_cast<const uint8_t*>(memory->Memory()) + position, static_cast<size_t>(left)};
      return;
    }
    copy_.resize(static_cast<size_t>(left));
    stream.ReadBuffer(copy_.data(), left);
    stream.Seek(position, soBeginning);
    view_ = copy_;
  }
  std::span<const uint8_t> View() const { return view_; }

 private:
  std::vector<uint8_t> copy_;
  std::span<const uint8_t> view_;
};

}  // namespace

// The block is "IEV", a version byte, a 32-bit length, the measure scale, the picture table and
// the deflated records. The length is known only at the end and is patched in then, so the stream
// must be able to seek backwards.
void TIEVectObjects::SaveObjectsToStream(TStream& stream) {
  PackSharedBitmaps();
  const int64_t start = stream.Position();
  stream.WriteBuffer("IEV", 3);
  const uint8_t version = IEVCurrentVersion;
  stream.WriteBuffer(&version, 1);
  const int32_t placeholder = 0;
  stream.WriteBuffer(&placeholder, sizeof placeholder);
  stream.WriteBuffer(&measureScale_, sizeof measureScale_);
  const auto count = static_cast<int32_t>(pictures_.size());
  stream.WriteBuffer(&count, sizeof count);
  for (int32_t i = 0; i < count; ++i) {
    SharedPicture& entry = pictures_[static_cast<size_t>(i)];
    // Only objects count: a picture that only the template uses is not stored.
    const int32_t references = entry.picture ? entry.references - (i == template_.BitmapIndex ? 1 : 0) : 0;
    // The count is written even when it is 0, because records refer to pictures by table index.
    // Counts of 2, 0 and 1 are followed by two PNGs, yet the third picture keeps index 2.
    stream.WriteBuffer(&references, sizeof references);
    if (references > 0) IEVWritePng(stream, *entry.picture);
  }
  TMemoryStream records;
  const int32_t objects = ObjectCount();
  records.WriteBuffer(&objects, sizeof objects);
  WriteObjectRecord(records, IEV_ALL_OBJECTS);
  const std::vector<uint8_t> packed =
      IEVDeflate({static_cast<const uint8_t*>(records.Memory()), static_cast<size_t>(records.Size())});
  stream.WriteBuffer(packed.data(), static_cast<int64_t>(packed.size()));
  const int64_t end = stream.Position();
  // The length covers the whole block, signature included. A block from 100 to 600 stores 500 at
  // offset 104, and the stream then returns to 600 so that later writes follow the block.
  const auto length = static_cast<int32_t>(end - start);
  stream.Seek(start + 4, soBeginning);
  stream.WriteBuffer(&length, sizeof length);
  stream.Seek(end, soBeginning);
}

bool TIEVectObjects::ReadObjectsBlock(TStream& stream, TIEVLayerData& data) {
  return ReadObjectsBlock(stream, data, TIEVReadLimits{});
}

// Touches only `data` and the load error, not the layer's objects. On success the stream stands
// just past the block, whatever follows it; a damaged block or a stream error gives false with the
// message kept, and other exceptions pass through.
bool TIEVectObjects::ReadObjectsBlock(TStream& stream, TIEVLayerData& data, const TIEVReadLimits& limits) {
  loadError_.clear();
  try {
    const int64_t start = stream.Position();
    const TStreamBytes bytes(stream);
    data = IEVReadBlock(bytes.View(), template_.Font.value_or(TLogFontA{}), limits);
    stream.Seek(start + static_cast<int64_t>(data.Length), soBeginning);
    return true;
  } catch (const EIEVDamaged& e) {
    loadError_ = e.what();
  } catch (const EStreamError& e) {
    loadError_ = e.what();
  }
  return false;
}

bool TIEVectObjects::LoadObjectsFromStream(TStream& stream) {
  TIEVLayerData data;
  if (!ReadObjectsBlock(stream, data)) return false;
  CommitObjects(std::move(data));
  return true;
}

// A stream error while writing becomes a plain false; unlike loading, no message is stored here.
bool TIEVectObjects::SaveObjectsToFile(const std::string& fileName) {
  if (fileName.empty()) return false;
  try {
    return IEWriteFileReplacing(fileName, [this](TStream& file) {
      SaveObjectsToStream(file);
      return true;
    });
  } catch (const EStreamError&) {
    return false;
  }
}

bool TIEVectObjects::LoadObjectsFromFile(const std::string& fileName) {
  return LoadObjectsFromFile(fileName, TIEVReadLimits{});
}

bool TIEVectObjects::LoadObjectsFromFile(const std::string& fileName, const TIEVReadLimits& limits) {
  if (fileName.empty()) {
    loadError_ = "No file name";
    return false;
  }
  try {
    // Writers are shut out while the file is open, since its size is taken before its bytes are
    // read.
    TIEWideFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    TIEVLayerData data;
    if (!ReadObjectsBlock(file, data, limits)) return false;
    CommitObjects(std::move(data));
    return true;
  } catch (const EStreamError& e) {
    loadError_ = e.what();
    return false;
  }
}

void TIEVectObjects::WriteObjectRecord(TStream& stream, int32_t hobj) {
  if (hobj == IEV_ALL_OBJECTS) {
    for (const int32_t h : zorder_) IEVWriteObjectRecord(stream, *records_[static_cast<size_t>(h)], h);
    return;
  }
  // The last object is the one with the highest handle, not the last in z-order. With no records
  // this gives -1, which the check below turns away.
  if (hobj == IEV_LAST_OBJECT) hobj = static_cast<int32_t>(records_.size()) - 1;
  if (const TIEVObjectRecord* r = Record(hobj); r != nullptr && hobj >= 0) IEVWriteObjectRecord(stream, *r, hobj);
}

// One stored record may expand to several objects. The result is the new handle for a single
// object, but IEV_NO_OBJECT for a group. Parsing finishes before the first object is added, so an
// exception from it reaches the caller with the layer unchanged.
int32_t TIEVectObjects::ReadObjectRecord(TStream& stream, uint8_t version, bool keepPictureIndex) {
  const int64_t start = stream.Position();
  const TStreamBytes bytes(stream);
  TIEVBytes in(bytes.View());
  std::vector<TIEVObjectRecord> read;
  const bool group = IEVReadObjectRecord(in, version, template_.Font.value_or(TLogFontA{}), read);
  stream.Seek(start + static_cast<int64_t>(in.Position()), soBeginning);
  int32_t hobj = IEV_NO_OBJECT;
  for (TIEVObjectRecord& r : read) {
    // An index is kept only on request and only if this layer's table has a picture there;
    // otherwise the object starts without one.
    if (!keepPictureIndex || GetSharedBitmap(r.BitmapIndex) == nullptr) r.BitmapIndex = -1;
    hobj = AddObjectCopy(r);
    // Moved only after the copy is made, so that AddObjectCopy still sees the complete record.
    records_[static_cast<size_t>(hobj)]->UserData = std::move(r.UserData);
  }
  return group ? IEV_NO_OBJECT : hobj;
}

// Editing ends first, while the edited record still exists. The old objects, then the table, are
// cleared before the new pictures go in, and the objects that index them follow.
void TIEVectObjects::CommitObjects(TIEVLayerData&& data) {
  EndEditing();
  // The template's picture is set aside while the table is replaced, and shares an equal
  // picture of the new table when it comes back.
  std::unique_ptr<TIEBitmap> templatePicture;
  if (TIEBitmap* picture = GetSharedBitmap(template_.BitmapIndex)) {
    templatePicture = std::make_unique<TIEBitmap>();
    templatePicture->Assign(picture);
  }
  for (const int32_t hobj : zorder_) FreeObjectData(*records_[static_cast<size_t>(hobj)]);
  zorder_.clear();
  selection_.clear();
  records_.clear();
  // Handles are indexes into records_, so an old handle may now name a different object; the new
  // serial marks that break.
  ++handleSerial_;
  pictures_.clear();
  template_.BitmapIndex = -1;
  for (std::unique_ptr<TIEBitmap>& picture : data.Pictures) pictures_.push_back(SharedPicture{std::move(picture), 0});
  // The references of the table are those of the objects read.
  const bool share = shareBitmaps_;
  // Sharing stays on for the template's picture too, and the previous setting returns afterwards.
  shareBitmaps_ = true;
  for (TIEVObjectRecord& r : data.Objects) {
    const int32_t hobj = AddObjectCopy(r);
    records_[static_cast<size_t>(hobj)]->UserData = std::move(r.UserData);
  }
  // Only the picture is dropped, not its slot: removing the slot would shift the indexes held by
  // the objects after it.
  for (SharedPicture& entry : pictures_) {
    if (entry.references == 0) entry.picture.reset();
  }
  if (templatePicture) AssignObjBitmap(IEV_TEMPLATE, templatePicture.get());
  shareBitmaps_ = share;
  measureScale_ = data.MeasureScale;
  RecomputeUnitFactors();
  // Notification and redraw come last, once objects, pictures and unit factors agree.
  DoVectorialChanged();
  UpdateView();
}
