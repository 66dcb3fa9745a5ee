// Object undo of the annotation view, its layers and objects in one stream, and copies of a
// whole view.
#include "annotations/ievbundle.h"
#include "annotations/ievect.h"
#include "core/iefiles.h"
#include "core/iestreams.h"
#include "platform/tstream.h"
#include "processing/vavodivproc.h"

void TVavodIvVect::SaveAutoUndo() {
  lastAutoUndo_ = ObjAutoUndo;
  if (!ObjAutoUndo) return;
  if (ObjUndoMode == TIEVUndoMode::ieumSeparated) {
    SaveObjUndo();
  } else {
    Proc().SaveUndo(TIEUndoSource::ieuObject);
  }
}

void TVavodIvVect::SaveObjUndo() {
  if (ObjUndoLimit <= 0) return;
  auto snapshot = std::make_unique<TMemoryStream>();
  SaveObjectsToStream(*snapshot);
  while (!objUndo_.empty() && static_cast<int32_t>(objUndo_.size()) >= ObjUndoLimit) objUndo_.erase(objUndo_.begin());
  objUndo_.push_back(std::move(snapshot));
  if (OnSaveUndo) OnSaveUndo(*this, TIEUndoSource::ieuObject);
}

void TVavodIvVect::UndoObjectsAt(int32_t position) {
  if (position < 0 || position >= GetObjUndoCount()) return;
  TMemoryStream& snapshot = *objUndo_[objUndo_.size() - 1 - static_cast<size_t>(position)];
  snapshot.SetPosition(0);
  LoadObjectsFromStream(snapshot);
}

void TVavodIvVect::DiscardLastObjUndo() {
  if (!objUndo_.empty()) objUndo_.pop_back();
}

void TVavodIvVect::ClearObjUndo() { objUndo_.clear(); }

bool TVavodIvVect::SaveObjectsForUndo(TStream& stream) {
  SaveObjectsToStream(stream);
  return true;
}

void TVavodIvVect::LoadObjectsForUndo(TStream& stream) { LoadObjectsFromStream(stream); }

bool TVavodIvVect::SaveObjectsAndLayersForUndo(TStream& stream) {
  SaveImageAndObjectsToStream(stream, ieLayersRawCompressed);
  return true;
}

void TVavodIvVect::LoadObjectsAndLayersForUndo(TStream& stream) { LoadImageAndObjectsFromStream(stream); }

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
  if (source != nullptr && objects == nullptr) return;
  EndEditing();
  ClearObjects();
  if (objects == nullptr) return;
  objects->CopyAllObjectsTo(*this);
  SetMeasureScale(objects->GetMeasureScale());
  DoVectorialChanged();
  Update();
}
