// The object layer's store: records and handles, the template, z-order, selection and the
// shared picture table.
#include "annotations/ievectobjects.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstring>

#include "annotations/ieqimage.h"
#include "core/iebitmap.h"
#include "io/ioparams.h"
#include "io/tiff/ieimagingannot.h"
#include "io/vavodivio.h"
#include "platform/iecanvas.h"
#include "platform/tbitmap.h"
#include "platform/tstream.h"

namespace {

// The system colour of window text: the colour of a canvas font until one is chosen.
constexpr TColor clWindowText = clSystemColor | 8;
// The icon of the template's picture and its size.
constexpr int32_t kErrorIconId = 32513;
constexpr int32_t kTemplatePictureSize = 64;
// SelectAllObjects takes the objects lying inside this square.
constexpr int32_t kSelectAllLimit = 1000000;
// The face and height of the template's font (8 points at 96 dots per inch).
constexpr const char* kTemplateFontFace = "Arial";
// 8 * 96 / 72 is 10.67, rounded to 11. The minus sign follows the logical font convention: the
// height is that of the characters, not of the whole line cell.
constexpr int32_t kTemplateFontHeight = -11;

// Kinds whose rectangle is kept as two points in the order they were given.
bool KeepsCorners(TIEVObjectKind kind) {
  // Sorting the corners of these would change the drawing: a line from (50,10) to (10,40) would
  // become one from (10,10) to (50,40) and slope the other way.
  return kind == vokLine || kind == vokRuler || kind == vokPolyline || kind == vokLineLabel;
}

// Pictures are the same when their size, format, pixels and alpha agree.
bool SamePicture(TIEBitmap& a, TIEBitmap& b) {
  // The cheap properties are compared first, so pixels are read only for pictures of the same
  // layout. Equal row lengths also let one buffer length serve both pictures.
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight() ||
      a.GetPixelFormat() != b.GetPixelFormat() || a.HasAlphaChannel() != b.HasAlphaChannel() ||
      a.GetRowLen() != b.GetRowLen()) {
    return false;
  }
  auto sameRows = [](TIEBitmap& x, TIEBitmap& y) {
    const auto length = static_cast<size_t>(x.GetRowLen());
    std::vector<uint8_t> row(length);
    for (int32_t i = 0; i < x.GetHeight(); ++i) {
      // The first row is copied out before the second is asked for, so the comparison does not
      // need both scanline pointers to stay valid at the same time.
      std::memcpy(row.data(), x.GetScanline(i), length);
      if (std::memcmp(row.data(), y.GetScanline(i), length) != 0) return false;
    }
    return true;
  };
  if (!sameRows(a, b)) return false;
  // Both pictures have an alpha channel or neither has, as checked above, so asking one of them is
  // enough.
  return !a.HasAlphaChannel() || sameRows(*a.GetAlphaChannel(), *b.GetAlphaChannel());
}

// The error icon: a red disc with a white cross, on white.
void DrawErrorIcon(QImage& image) {
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const double w = image.width();
  const double h = image.height();
  // Everything scales with the image: at 64 pixels the outline is 2 wide and the cross 6.4. Small
  // images still get pens at least 1 wide.
  p.setPen(QPen(QColor(128, 0, 0), std::max(1.0, w / 32)));
  p.setBrush(QColor(220, 30, 30));
  p.drawEllipse(QRectF(w * 0.06, h * 0.06, w * 0.88, h * 0.88));
  p.setPen(QPen(Qt::white, std::max(1.0, w / 10), Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(w * 0.32, h * 0.32), QPointF(w * 0.68, h * 0.68));
  p.drawLine(QPointF(w * 0.68, h * 0.32), QPointF(w * 0.32, h * 0.68));
}

}  // namespace

TIEVectObjects::TIEVectObjects() {
  // The layer draws with smoothing; it counts itself in as a user of the smoothing library.
  IEGdiPlusLoad();
  InitTemplate();
}

// Balances the load counted in the constructor.
TIEVectObjects::~TIEVectObjects() { IEGdiPlusUnload(); }

// The record is reset first because the picture and font setters below write into the template
// itself, through its handle.
void TIEVectObjects::InitTemplate() {
  template_ = TIEVObjectRecord{};
  SetObjBitmapFromIcon(IEV_TEMPLATE, kErrorIconId, kTemplatePictureSize, kTemplatePictureSize);
  TFont font;
  font.Name = kTemplateFontFace;
  font.Height = kTemplateFontHeight;
  font.Color = clWindowText;
  SetObjFont(IEV_TEMPLATE, font);
  template_.RulerUnit = unit_;
  RecomputeUnitFactors();
}

// ---------------------------------------------------------------------------------------------
// Records

TIEVObjectRecord* TIEVectObjects::Record(int32_t hobj) {
  // The lookup rules live in the const overload alone. The const can be cast off again because
  // this overload is called on a mutable layer.
  return const_cast<TIEVObjectRecord*>(std::as_const(*this).Record(hobj));
}

// Gives null for a handle out of range and for the empty slot of a removed object, so callers have
// to check. IEV_LAST_OBJECT means the last slot of the table, not the last in z-order; on an empty
// table it becomes -1 and gives null.
const TIEVObjectRecord* TIEVectObjects::Record(int32_t hobj) const {
  if (hobj == IEV_TEMPLATE) return &template_;
  if (hobj == IEV_LAST_OBJECT) hobj = static_cast<int32_t>(records_.size()) - 1;
  if (hobj < 0 || hobj >= static_cast<int32_t>(records_.size())) return nullptr;
  return records_[static_cast<size_t>(hobj)].get();
}

const TIEVObjectRecord* TIEVectObjects::GetObjRecord(int32_t hobj) const { return Record(hobj); }

void TIEVectObjects::Changed(int32_t hobj) {
  // The template is not among the drawn objects, so changing it needs no repaint.
  if (hobj != IEV_TEMPLATE) UpdateView();
}

TRect TIEVectObjects::OrderedRect(const TIEVObjectRecord& r) {
  return {std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
          std::max(r.Top, r.Bottom)};
}

// Appends a copy under a new id and handle, at the end of the z-order. A picture index in the
// source is looked up in this layer's own table, so a record coming from another layer must arrive
// with -1. Neither repaints nor saves undo; that is left to the caller.
int32_t TIEVectObjects::AddObjectCopy(const TIEVObjectRecord& source) {
  const auto hobj = static_cast<int32_t>(records_.size());
  auto copy = std::make_unique<TIEVObjectRecord>(source);
  // The reference is to the record on the heap, so it stays valid when the pointer moves into
  // records_ and when that vector grows later.
  TIEVObjectRecord& r = *copy;
  r.Id = IENewObjectId();
  // What the object owns is taken over per kind below; the rest is dropped.
  r.BitmapIndex = -1;
  r.Text.reset();
  r.Font.reset();
  r.MemoCharIndex.reset();
  r.MemoCharInfos.clear();
  r.TextRecords.clear();
  r.ViewPoints.clear();
  r.UserData.clear();
  if (r.Kind != vokUserObject) r.UserObject.reset();
  records_.push_back(std::move(copy));
  zorder_.push_back(hobj);

  // The handle is known only once the record has its slot, so the user object is told here.
  if (r.Kind == vokUserObject && r.UserObject) r.UserObject->SetHandle(hobj);
  if (r.Kind == vokBitmap || (r.Kind == vokMemo && r.MemoHasPicture != 0))
    ShareObjBitmapIndex(hobj, source.BitmapIndex);
  switch (r.Kind) {
    case vokText:
    case vokLineLabel:
    case vokUserObject:
      // These kinds end up with a text even when the source has none, then an empty one; a memo or
      // picture below keeps the missing text missing.
      r.Text = source.Text.value_or(std::string());
      r.Font = source.Font;
      r.TextRecords = source.TextRecords;
      break;
    case vokMemo:
      r.Text = source.Text;
      r.Font = source.Font;
      r.MemoCharIndex = source.MemoCharIndex;
      r.MemoCharInfos = source.MemoCharInfos;
      break;
    case vokRuler:
    case vokAngle:
      r.Font = source.Font;
      break;
    case vokBitmap:
      // A picture's text is stored with it; a copy that dropped it would lose it in files.
      r.Text = source.Text;
      break;
    default:
      break;
  }
  r.Name = source.Name.value_or(std::string());
  if (!KeepsCorners(r.Kind)) {
    // Other kinds are stored with Left <= Right and Top <= Bottom, whichever way the rectangle was
    // given.
    const TRect ordered = OrderedRect(r);
    r.Left = ordered.Left;
    r.Top = ordered.Top;
    r.Right = ordered.Right;
    r.Bottom = ordered.Bottom;
  }
  if (r.Kind != vokPolyline) {
    r.Points.clear();
    r.PointsOrigin = {};
  }
  return hobj;
}

int32_t TIEVectObjects::AddObjectFromTemplate() {
  const int32_t hobj = AddObjectCopy(template_);
  UpdateView();
  return hobj;
}

void TIEVectObjects::FreeObjectData(TIEVObjectRecord& r) {
  // Gives back the picture reference before the index is forgotten. With the index at -1
  // afterwards, freeing the same record again cannot release a second reference.
  ReleaseSharedBitmap(r.BitmapIndex);
  r.BitmapIndex = -1;
  r.Name.reset();
  r.Font.reset();
  r.Text.reset();
  r.MemoCharIndex.reset();
  r.MemoCharInfos.clear();
  r.TextRecords.clear();
  r.Points.clear();
  r.PointsOrigin = {};
  r.ViewPoints.clear();
  r.UserObject.reset();
  r.UserData.clear();
}

void TIEVectObjects::RemoveObject(int32_t hobj) {
  if (hobj == IEV_LAST_OBJECT) hobj = static_cast<int32_t>(records_.size()) - 1;
  if (hobj < 0 || Record(hobj) == nullptr) return;
  // Editing ends before the snapshot, so that the text typed so far can go into the record, and
  // the snapshot is taken while the object is still there.
  EndEditing();
  SaveAutoUndo();
  DetachObject(hobj);
}

// Expects the handle of a live object, already resolved from IEV_LAST_OBJECT, and takes no undo
// snapshot. The selection goes first, so the selection event is raised while the record still has
// its data.
void TIEVectObjects::DetachObject(int32_t hobj) {
  const auto selected = std::find(selection_.begin(), selection_.end(), hobj);
  if (selected != selection_.end()) {
    selection_.erase(selected);
    DoSelectObject();
  }
  FreeObjectData(*records_[static_cast<size_t>(hobj)]);
  zorder_.erase(std::find(zorder_.begin(), zorder_.end(), hobj));
  // The last record goes; any other slot stays empty, so that no handle is given twice while
  // other objects still hold the ones after it.
  if (hobj == static_cast<int32_t>(records_.size()) - 1) {
    records_.pop_back();
    // New handles are the table's size: after removing 4 from handles 0 to 4, the next object is 4
    // again, while removing 2 leaves a gap and the next is 5. The serial goes up in the case where
    // a number can come back.
    ++handleSerial_;
  } else {
    records_[static_cast<size_t>(hobj)].reset();
  }
  DoVectorialChanged();
  UpdateView();
}

void TIEVectObjects::ClearObjects() {
  EndEditing();
  SaveAutoUndo();
  // The z-order lists exactly the live objects, since adding and detaching keep it in step with
  // the slots. That is why records reached through it are used without a null check, here and in
  // the other loops.
  for (const int32_t hobj : zorder_) FreeObjectData(*records_[static_cast<size_t>(hobj)]);
  zorder_.clear();
  selection_.clear();
  records_.clear();
  ++handleSerial_;
  // Only the template's picture survives, as entry 0.
  std::unique_ptr<TIEBitmap> kept;
  // The picture is moved out before the table is cleared, which would destroy it.
  if (template_.BitmapIndex >= 0 && template_.BitmapIndex < SharedBitmapCount()) {
    kept = std::move(pictures_[static_cast<size_t>(template_.BitmapIndex)].picture);
  }
  pictures_.clear();
  template_.BitmapIndex = -1;
  if (kept) {
    // The count restarts at 1 because the template is the only holder left.
    pictures_.push_back(SharedPicture{std::move(kept), 1});
    template_.BitmapIndex = 0;
  }
  DoVectorialChanged();
  UpdateView();
}

int32_t TIEVectObjects::CopyObjectTo(int32_t hobj, TIEVectObjects& target) {
  const TIEVObjectRecord* r = Record(hobj);
  if (r == nullptr || hobj == IEV_TEMPLATE) return IEV_NO_OBJECT;
  TIEVObjectRecord copy = *r;
  // The index belongs to this layer's table and would mean another picture, or none, in the
  // target's. The picture itself is copied across below.
  copy.BitmapIndex = -1;
  const int32_t h = target.AddObjectCopy(copy);
  TIEVObjectRecord& added = *target.records_[static_cast<size_t>(h)];
  // AddObjectCopy drops the user data, so a true copy has to put it back. The source record is
  // still valid even if the target is this layer, because growing the table moves only the
  // pointers.
  added.UserData = r->UserData;
  if (TIEBitmap* picture = GetSharedBitmap(r->BitmapIndex);
      picture != nullptr && (r->Kind == vokBitmap || (r->Kind == vokMemo && r->MemoHasPicture != 0))) {
    added.BitmapIndex = target.AddSharedBitmap(*picture);
  }
  target.UpdateView();
  return h;
}

void TIEVectObjects::CopyAllObjectsTo(TIEVectObjects& target) {
  // The target may be this layer, whose order grows meanwhile.
  const std::vector<int32_t> order = zorder_;
  for (const int32_t hobj : order) CopyObjectTo(hobj, target);
  target.UpdateView();
}

int32_t TIEVectObjects::GetObjectHandle(int32_t position) const {
  if (position < 0 || position >= ObjectCount()) return -1;
  return zorder_[static_cast<size_t>(position)];
}

int32_t TIEVectObjects::FindObjectByName(const std::string& name) const {
  // Searches from the end of the z-order, so among objects with the same name the last one wins.
  // An object without a name is found by an empty one.
  for (auto it = zorder_.rbegin(); it != zorder_.rend(); ++it) {
    const TIEVObjectRecord& r = *records_[static_cast<size_t>(*it)];
    if (r.Name.value_or(std::string()) == name) return *it;
  }
  return -1;
}

TRect TIEVectObjects::GetObjectsExtent() const {
  if (zorder_.empty()) return {};
  // Left and Top stay 0, so the extent reaches from the origin; only the far edges are gathered.
  // They end one past the largest coordinate: objects reaching 100 and 250 give a Right of 251.
  TRect extent{0, 0, INT32_MIN, INT32_MIN};
  for (const int32_t hobj : zorder_) {
    const TIEVObjectRecord& r = *records_[static_cast<size_t>(hobj)];
    extent.Right = std::max(extent.Right, std::max(r.Left, r.Right));
    extent.Bottom = std::max(extent.Bottom, std::max(r.Top, r.Bottom));
  }
  ++extent.Right;
  ++extent.Bottom;
  return extent;
}

TRect TIEVectObjects::DisplayedImageRect() const {
  // Halving the limits keeps the width and height within 32 bits: 1073741823 + 1073741824 is
  // exactly INT32_MAX.
  return {INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2};
}

int32_t TIEVectObjects::GetObjectsDpiX() const { return IEDefaultDpiX; }

int32_t TIEVectObjects::GetObjectsDpiY() const { return IEDefaultDpiY; }

void TIEVectObjects::DoBeforeDrawObject(int32_t, TBitmap&, const TRect&, bool&) {}

void TIEVectObjects::DoAfterDrawObject(int32_t, TBitmap&, const TRect&, bool&) {}

// ---------------------------------------------------------------------------------------------
// Selection

void TIEVectObjects::AddSelection(int32_t hobj) {
  // The one place where handles enter the selection, and where objects without the selectable flag
  // are turned away. It does not look for duplicates, so callers ask IsSelected first, and it
  // leaves the event and repaint to them.
  const TIEVObjectRecord* r = Record(hobj);
  if (r != nullptr && hobj >= 0 && (r->Flags & ievfSelectable) != 0) selection_.push_back(hobj);
}

void TIEVectObjects::SelectObject(int32_t hobj) {
  if (hobj == IEV_LAST_OBJECT) hobj = static_cast<int32_t>(records_.size()) - 1;
  if (Record(hobj) == nullptr || hobj < 0 || IsSelected(hobj)) return;
  AddSelection(hobj);
  DoSelectObject();
  UpdateView();
}

void TIEVectObjects::SelectAllObjects() {
  selection_.clear();
  SelectObjectsInRect(IEV_ALL_OBJECTS, 0, 0, kSelectAllLimit, kSelectAllLimit);
  DoSelectObject();
  UpdateView();
}

void TIEVectObjects::UnselectObject(int32_t hobj) {
  if (hobj == IEV_LAST_OBJECT) hobj = static_cast<int32_t>(records_.size()) - 1;
  const auto it = std::find(selection_.begin(), selection_.end(), hobj);
  if (it == selection_.end()) return;
  selection_.erase(it);
  DoSelectObject();
}

void TIEVectObjects::UnselectAllObjects() {
  selection_.clear();
  DoSelectObject();
  UpdateView();
}

int32_t TIEVectObjects::GetSelectedObject(int32_t position) const {
  if (position < 0 || position >= SelectedCount()) return IEV_NO_OBJECT;
  return selection_[static_cast<size_t>(position)];
}

bool TIEVectObjects::IsSelected(int32_t hobj) const {
  if (hobj == IEV_LAST_OBJECT) hobj = static_cast<int32_t>(records_.size()) - 1;
  return std::find(selection_.begin(), selection_.end(), hobj) != selection_.end();
}

void TIEVectObjects::SelectObjectsInRect(int32_t hobj, int32_t left, int32_t top, int32_t right,
                                         int32_t bottom) {
  auto consider = [&](int32_t h) {
    const TIEVObjectRecord* r = Record(h);
    if (r == nullptr || IsSelected(h)) return;
    // An object counts only when its whole rectangle lies inside; overlapping the area is not
    // enough. Corners are sorted first because lines may be stored in either direction.
    const TRect o = OrderedRect(*r);
    if (o.Left >= left && o.Top >= top && o.Right <= right && o.Bottom <= bottom) AddSelection(h);
  };
  if (hobj == IEV_ALL_OBJECTS) {
    for (const int32_t h : zorder_) consider(h);
  } else if (hobj >= 0) {
    consider(hobj);
  }
}

// ---------------------------------------------------------------------------------------------
// Shared pictures

TIEBitmap* TIEVectObjects::GetSharedBitmap(int32_t index) const {
  // An index within the table can still give null, when its entry was released and is waiting for
  // reuse.
  if (index < 0 || index >= SharedBitmapCount()) return nullptr;
  return pictures_[static_cast<size_t>(index)].picture.get();
}

int32_t TIEVectObjects::SharedBitmapReferences(int32_t index) const {
  if (index < 0 || index >= SharedBitmapCount()) return 0;
  return pictures_[static_cast<size_t>(index)].references;
}

int32_t TIEVectObjects::FindSharedBitmap(TIEBitmap* bitmap) const {
  if (bitmap == nullptr) return -1;
  for (int32_t i = SharedBitmapCount() - 1; i >= 0; --i) {
    TIEBitmap* entry = pictures_[static_cast<size_t>(i)].picture.get();
    // The same pointer matches at once and spares the pixel comparison.
    if (entry != nullptr && (entry == bitmap || SamePicture(*entry, *bitmap))) return i;
  }
  return -1;
}

// Stores a copy, so the caller keeps its own picture. The new entry starts with one reference,
// which belongs to the caller: the returned index must go into a record or be released. Emptied
// entries are filled first, which leaves the other indexes as they are.
int32_t TIEVectObjects::AddSharedBitmap(TIEBitmap& picture) {
  auto copy = std::make_unique<TIEBitmap>();
  copy->Assign(&picture);
  for (size_t i = 0; i < pictures_.size(); ++i) {
    if (!pictures_[i].picture) {
      pictures_[i] = SharedPicture{std::move(copy), 1};
      return static_cast<int32_t>(i);
    }
  }
  pictures_.push_back(SharedPicture{std::move(copy), 1});
  return SharedBitmapCount() - 1;
}

void TIEVectObjects::ReleaseSharedBitmap(int32_t index) {
  if (index < 0 || index >= SharedBitmapCount()) return;
  SharedPicture& entry = pictures_[static_cast<size_t>(index)];
  if (entry.references <= 1) {
    // The entry stays in the table, empty, because records refer to pictures by index and erasing
    // it would shift those after it. PackSharedBitmaps closes such gaps.
    entry.picture.reset();
    entry.references = 0;
  } else {
    --entry.references;
  }
}

TIEBitmap* TIEVectObjects::GetObjBitmap(int32_t hobj) const {
  const TIEVObjectRecord* r = Record(hobj);
  return r != nullptr ? GetSharedBitmap(r->BitmapIndex) : nullptr;
}

void TIEVectObjects::AssignObjBitmap(int32_t hobj, TIEBitmap* bitmap) {
  TIEVObjectRecord* r = Record(hobj);
  if (r == nullptr) return;
  // A picture of this table handed back in is taken before its entry can go.
  int32_t found = shareBitmaps_ ? FindSharedBitmap(bitmap) : -1;
  // Counting up comes before the release: an object that is the only holder and is given its own
  // picture goes from 1 to 2 and back to 1, where the other order would destroy the picture.
  if (found >= 0) ++pictures_[static_cast<size_t>(found)].references;
  ReleaseSharedBitmap(r->BitmapIndex);
  r->BitmapIndex = -1;
  if (bitmap == nullptr) return;
  if (found < 0) found = AddSharedBitmap(*bitmap);
  r->BitmapIndex = found;
}

void TIEVectObjects::SetObjBitmap(int32_t hobj, TIEBitmap* bitmap) {
  if (Record(hobj) == nullptr) return;
  AssignObjBitmap(hobj, bitmap);
  Changed(hobj);
}

void TIEVectObjects::ShareObjBitmapIndex(int32_t hobj, int32_t index) {
  TIEVObjectRecord* r = Record(hobj);
  if (r == nullptr) return;
  TIEBitmap* picture = GetSharedBitmap(index);
  if (picture == nullptr) {
    ReleaseSharedBitmap(r->BitmapIndex);
    r->BitmapIndex = -1;
    return;
  }
  if (shareBitmaps_) {
    // Counted up before the old reference goes, since both may be the same entry.
    ++pictures_[static_cast<size_t>(index)].references;
    ReleaseSharedBitmap(r->BitmapIndex);
    r->BitmapIndex = index;
    return;
  }
  const int32_t old = r->BitmapIndex;
  // Without sharing each object gets an entry of its own. The copy is made before the old entry is
  // released, because that may be the very picture being copied.
  r->BitmapIndex = AddSharedBitmap(*picture);
  ReleaseSharedBitmap(old);
}

void TIEVectObjects::PackSharedBitmaps() {
  // Maps old indexes to new ones, with -1 for emptied entries. A table of A, empty, C gives 0, -1,
  // 1, so an object that had 2 now has 1. Indexes held anywhere but in the template and the
  // records are out of date afterwards.
  std::vector<int32_t> renumber(pictures_.size(), -1);
  std::vector<SharedPicture> packed;
  for (size_t i = 0; i < pictures_.size(); ++i) {
    if (!pictures_[i].picture) continue;
    renumber[i] = static_cast<int32_t>(packed.size());
    packed.push_back(std::move(pictures_[i]));
  }
  pictures_ = std::move(packed);
  auto apply = [&](TIEVObjectRecord& r) {
    if (r.BitmapIndex >= 0 && r.BitmapIndex < static_cast<int32_t>(renumber.size())) {
      r.BitmapIndex = renumber[static_cast<size_t>(r.BitmapIndex)];
    } else {
      r.BitmapIndex = -1;
    }
  };
  apply(template_);
  for (const int32_t hobj : zorder_) apply(*records_[static_cast<size_t>(hobj)]);
}

bool TIEVectObjects::SetObjBitmapFromFile(int32_t hobj, const std::string& fileName) {
  if (Record(hobj) == nullptr) return false;
  TIEBitmap picture;
  TVavodIvIO io(picture);
  io.LoadFromFile(fileName);
  // An aborted load returns before the assignment, so the object keeps the picture it had.
  if (io.Aborting) return false;
  AssignObjBitmap(hobj, &picture);
  return true;
}

bool TIEVectObjects::SetObjBitmapFromStream(int32_t hobj, TStream& stream, TIOFileType format) {
  if (Record(hobj) == nullptr) return false;
  TIEBitmap picture;
  TVavodIvIO io(picture);
  io.LoadFromStreamAsFormat(stream, format);
  if (io.Aborting) return false;
  AssignObjBitmap(hobj, &picture);
  return true;
}

void TIEVectObjects::SetObjBitmapFromIcon(int32_t hobj, int32_t iconId, int32_t width,
                                          int32_t height) {
  if (Record(hobj) == nullptr || width <= 0 || height <= 0) return;
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  // Any other icon id leaves a plain white picture of the requested size.
  if (iconId == kErrorIconId) DrawErrorIcon(image);
  TIEBitmap picture;
  IEQImageToPicture(image, picture);
  AssignObjBitmap(hobj, &picture);
}

// ---------------------------------------------------------------------------------------------
// Units

void TIEVectObjects::ComputeUnitFactors(double& fx, double& fy, TIEUnits unit) const {
  // The factors turn pixels into the unit: millimetres at 300 dots per inch give 25.4 / 300 =
  // 0.0847, so 600 pixels measure 50.8. For pixels the factor is the measure scale alone.
  fx = 1.0;
  fy = 1.0;
  if (unit != TIEUnits::ieuPIXELS) {
    double perInch = 1.0;
    switch (unit) {
      case TIEUnits::ieuKM:
        perInch = 2.54 / 100000;
        break;
      case TIEUnits::ieuMETERS:
        perInch = 2.54 / 100;
        break;
      case TIEUnits::ieuCENTIMETERS:
        perInch = 2.54;
        break;
      case TIEUnits::ieuMILLIMETERS:
        perInch = 2.54 * 10;
        break;
      case TIEUnits::ieuMICRONS:
        perInch = 2.54 * 10000;
        break;
      case TIEUnits::ieuNANOMETERS:
        perInch = 2.54 * 10000000;
        break;
      default:
        // A unit without a case of its own is measured in inches, at 1 per inch.
        break;
    }
    // A resolution below 1 would divide by zero: such an image is measured at one dot per inch.
    fx = perInch / std::max(GetObjectsDpiX(), 1);
    fy = perInch / std::max(GetObjectsDpiY(), 1);
  }
  fx *= measureScale_;
  fy *= measureScale_;
}

void TIEVectObjects::RecomputeUnitFactors() {
  // The factors of the current unit are kept ready, so this has to run again after the unit, the
  // measure scale or the resolution changes.
  ComputeUnitFactors(unitFactorX_, unitFactorY_, unit_);
}

void TIEVectObjects::SetMUnit(TIEUnits unit) {
  unit_ = unit;
  // Only objects made from the template later take the new unit; existing ones keep the RulerUnit
  // in their own record.
  template_.RulerUnit = unit;
  RecomputeUnitFactors();
}

void TIEVectObjects::SetFloatDigits(int32_t digits) {
  floatDigits_ = digits;
  UpdateView();
}

void TIEVectObjects::SetFloatPrecision(int32_t precision) {
  floatPrecision_ = precision;
  UpdateView();
}

void TIEVectObjects::SetMeasureScale(double scale) {
  measureScale_ = scale;
  // The scale is part of the stored factors, so they are renewed before the repaint that may show
  // measures.
  RecomputeUnitFactors();
  UpdateView();
}

void TIEVectObjects::SetZoomObjectsWidth(bool zoom) {
  zoomObjectsWidth_ = zoom;
  UpdateView();
}

void TIEVectObjects::SetBitmapResampleFilter(TResampleFilter filter) {
  resampleFilter_ = filter;
  UpdateView();
}

void TIEVectObjects::SetObjAntialias(bool antialias) {
  if (objAntialias_ == antialias) return;
  objAntialias_ = antialias;
  UpdateView();
}

void TIEVectObjects::SetObjectsHidden(bool hidden) {
  // Setting the same value again costs no repaint.
  if (objectsHidden_ == hidden) return;
  objectsHidden_ = hidden;
  UpdateView();
}
