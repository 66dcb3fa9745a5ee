// Object undo of the annotation view, its layers and objects in one stream, and copies of a
// whole view.
#include "annotations/ievbundle.h"
#include "annotations/ievect.h"
#include "core/iefiles.h"
#include "core/iestreams.h"
#include "platform/tstream.h"
#include "processing/vavodivproc.h"

// Keeps the object undo history as memory streams in objUndo_, oldest first, or leaves the
// snapshot to the image processor's undo when ObjUndoMode is not separated. A snapshot is the
// ordinary object stream followed by the objects' ids, so loading reads the objects first and the
// ids from where that stopped. Going back reads a snapshot but leaves it in the list; dropping it
// takes a separate call. The bundle of layers and objects behind the combined snapshot also serves
// plain streams and files, there without ids.
void TVavodIvVect::SaveAutoUndo() {
  lastAutoUndo_ = ObjAutoUndo;
  if (!ObjAutoUndo) return;
  if (ObjUndoMode == TIEVUndoMode::ieumSeparated) {
    SaveObjUndo();
  } else {
    Proc().SaveUndo(TIEUndoSource::ieuObject);
    ++snapshotsTaken_;
  }
}

namespace {

// An undo snapshot ends with the identities of its objects, so that an object brought back is
// the one it was (a step of the page that made it still finds it). The snapshot never leaves
// memory; a stream without them gives the objects new ones.
void WriteObjectIds(TStream& stream, const std::vector<uint64_t>& ids) {
  const auto count = static_cast<int64_t>(ids.size());
  stream.WriteBuffer(&count, sizeof count);
  if (count > 0) stream.WriteBuffer(ids.data(), count * static_cast<int64_t>(sizeof(uint64_t)));
}

std::vector<uint64_t> ReadObjectIds(TStream& stream) {
  int64_t count = 0;
  const int64_t left = stream.Size() - stream.Position();
  // The count is checked against the bytes left before anything is allocated: with 20 bytes left,
  // (20 - 8) / 8 allows one id, so a count of 2 gives an empty list. Dividing avoids the overflow
  // that multiplying a huge count could cause.
  if (left < static_cast<int64_t>(sizeof count) ||
      stream.Read(&count, sizeof count) != sizeof count || count < 0 ||
      count > (left - static_cast<int64_t>(sizeof count)) / static_cast<int64_t>(sizeof(uint64_t)))
    return {};
  std::vector<uint64_t> ids(static_cast<size_t>(count));
  if (count > 0) stream.ReadBuffer(ids.data(), count * static_cast<int64_t>(sizeof(uint64_t)));
  return ids;
}

}  // namespace

// A limit of zero or less stores nothing and raises no event. The oldest snapshots go until there
// is room: with a limit of 3 and 5 stored, three are erased and the new one makes 3 again.
void TVavodIvVect::SaveObjUndo() {
  if (ObjUndoLimit <= 0) return;
  auto snapshot = std::make_unique<TMemoryStream>();
  SaveObjectsForUndo(*snapshot);
  while (!objUndo_.empty() && static_cast<int32_t>(objUndo_.size()) >= ObjUndoLimit) objUndo_.erase(objUndo_.begin());
  objUndo_.push_back(std::move(snapshot));
  ++snapshotsTaken_;
  if (OnSaveUndo) OnSaveUndo(*this, TIEUndoSource::ieuObject);
}

void TVavodIvVect::UndoObjectsAt(int32_t position) {
  if (position < 0 || position >= GetObjUndoCount()) return;
  // Position 0 is the newest snapshot: with 4 stored, position 1 reads index 2.
  TMemoryStream& snapshot = *objUndo_[objUndo_.size() - 1 - static_cast<size_t>(position)];
  snapshot.SetPosition(0);
  LoadObjectsForUndo(snapshot);
}

void TVavodIvVect::DiscardLastObjUndo() {
  if (!objUndo_.empty()) objUndo_.pop_back();
}

void TVavodIvVect::ClearObjUndo() { objUndo_.clear(); }

bool TVavodIvVect::SaveObjectsForUndo(TStream& stream) {
  SaveObjectsToStream(stream);
  WriteObjectIds(stream, ObjectIds());
  return true;
}

void TVavodIvVect::LoadObjectsForUndo(TStream& stream) {
  if (LoadObjectsFromStream(stream)) SetObjectIds(ReadObjectIds(stream));
}

bool TVavodIvVect::SaveObjectsAndLayersForUndo(TStream& stream) {
  SaveImageAndObjectsToStream(stream, ieLayersRawCompressed);
  WriteObjectIds(stream, ObjectIds());
  return true;
}

void TVavodIvVect::LoadObjectsAndLayersForUndo(TStream& stream) {
  if (LoadImageAndObjectsFromStream(stream)) SetObjectIds(ReadObjectIds(stream));
}

void TVavodIvVect::SaveImageAndObjectsToStream(TStream& stream, int32_t storage) {
  IEVSaveBundle(stream, Layers(), storage, *this);
}

bool TVavodIvVect::LoadImageAndObjectsFromStream(TStream& stream) {
  if (!IEVLoadBundle(stream, Layers(), *this)) return false;
  Update();
  return true;
}

bool TVavodIvVect::LoadImageAndObjectsFromFile(const std::string& fileName) {
  if (fileName.empty()) return false;
  try {
    TIEWideFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    return LoadImageAndObjectsFromStream(file);
  } catch (const EStreamError&) {
    return false;
  }
}

void TVavodIvVect::Assign(TVavodIvView* source) {
  TVavodIvView::Assign(source);
  auto* objects = dynamic_cast<TVavodIvVect*>(source);
  // A source without an object layer leaves the objects here alone, while a null source goes on
  // and clears them.
  if (source != nullptr && objects == nullptr) return;
  EndEditing();
  ClearObjects();
  if (objects == nullptr) return;
  objects->CopyAllObjectsTo(*this);
  SetMeasureScale(objects->GetMeasureScale());
  DoVectorialChanged();
  Update();
}
