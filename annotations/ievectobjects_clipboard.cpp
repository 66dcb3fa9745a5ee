// Pasting an object clipboard block into the object layer. The block is read whole first, so
// that damaged data pastes nothing and keeps the selection.
#include <algorithm>
#include <vector>

#include "annotations/ievclipboard.h"
#include "annotations/ievectobjects.h"
#include "annotations/ievfile.h"
#include "core/iebitmap.h"
#include "core/iegeometry.h"

TPoint TIEVectObjects::ShiftIntoImage(const std::vector<TIEVClipboardObject>& objects, int32_t dx,
                                      int32_t dy) const {
  const std::optional<TRect> image = ImageBounds();
  if (!image || objects.empty()) return {0, 0};
  const TIEVObjectRecord& first = objects.front().Record;
  TRect box{first.Left, first.Top, first.Left, first.Top};
  for (const TIEVClipboardObject& object : objects) {
    IEExtendBoundingRect(box, object.Record.Left, object.Record.Top);
    IEExtendBoundingRect(box, object.Record.Right, object.Record.Bottom);
  }
  return {
      IEShiftInside(int64_t{box.Left} + dx, int64_t{box.Right} + dx, image->Left, image->Right),
      IEShiftInside(int64_t{box.Top} + dy, int64_t{box.Bottom} + dy, image->Top, image->Bottom)};
}

bool TIEVectObjects::PasteObjectsBlock(std::span<const uint8_t> block, int32_t dx, int32_t dy) {
  loadError_.clear();
  std::vector<TIEVClipboardObject> objects;
  try {
    objects = IEVReadClipboardBlock(block, template_.Font.value_or(TLogFontA{}));
  } catch (const EIEVDamaged& e) {
    loadError_ = e.what();
    return false;
  }
  const TPoint inside = ShiftIntoImage(objects, dx, dy);
  dx += inside.X;
  dy += inside.Y;
  EndEditing();
  SaveAutoUndo();
  // The pasted objects replace the selection.
  while (!selection_.empty()) DetachObject(selection_.back());
  for (TIEVClipboardObject& object : objects) {
    TIEVObjectRecord& r = object.Record;
    r.Left += dx;
    r.Right += dx;
    r.Top += dy;
    r.Bottom += dy;
    // An angle is drawn through its own points, which go with its rectangle.
    for (TPoint& p : r.AnglePoints) {
      if (p.X == IEV_POINT_NOT_SET) continue;
      p.X += dx;
      p.Y += dy;
    }
    const int32_t hobj = AddObjectCopy(r);
    records_[static_cast<size_t>(hobj)]->UserData = std::move(r.UserData);
    if (object.Picture) AssignObjBitmap(hobj, object.Picture.get());
    AddSelection(hobj);
  }
  DoSelectObject();
  DoVectorialChanged();
  UpdateView();
  return true;
}
