// The processing component: attachment, undo and redo stacks, and the frame every operation
// runs in (see vavodivproc.h).
#include "processing/vavodivproc.h"

#include <algorithm>
#include <cstring>

#include "core/iebitmap.h"
#include "core/iemask.h"
#include "platform/tbitmap.h"
#include "platform/tstream.h"

namespace {

// Replacement formats tried in order when an operation does not accept the image's format,
// one row per current format.
constexpr TIEPixelFormat IEPixelFormatPreferences[IEPixelFormatCount][7] = {
    {ieNone, ieNone, ieNone, ieNone, ieNone, ieNone, ieNone},             // ieNone
    {ie8g, ie16g, ie32f, ie24RGB, ieNone, ieNone, ieNone},                // ie1g
    {ie24RGB, ieCMYK, ieRGB48, ieCIELab, ieNone, ieNone, ieNone},         // ie8p
    {ie16g, ie32f, ie24RGB, ieCMYK, ieRGB48, ieNone, ieNone},             // ie8g
    {ie32f, ie8g, ieRGB48, ie24RGB, ieCMYK, ieNone, ieNone},              // ie16g
    {ieCMYK, ieCIELab, ieRGB48, ie8p, ie16g, ie8g, ieNone},               // ie24RGB
    {ie16g, ie8g, ie24RGB, ieRGB48, ieCIELab, ieNone, ieNone},            // ie32f
    {ie24RGB, ieRGB48, ieCIELab, ie8g, ieNone, ieNone, ieNone},           // ieCMYK
    {ie24RGB, ieCMYK, ieCIELab, ie16g, ieNone, ieNone, ieNone},           // ieRGB48
    {ie24RGB, ieCMYK, ieRGB48, ie8g, ieNone, ieNone, ieNone},             // ieCIELab
    {ie24RGB, ieCMYK, ieRGB48, ie8g, ieNone, ieNone, ieNone},             // ie32RGB
};

// Images below this size on either side make no image undo entry.
constexpr int32_t kMinUndoSide = 2;

// Both sides must reach the limit: a 1 x 500 strip fails although it holds 500 pixels.
// SaveUndoCaptioned applies the same test to every source, so on such an image even a selection
// gets no captioned entry.
bool LargeEnoughForUndo(TIEBitmap& image) {
  return image.GetWidth() >= kMinUndoSide && image.GetHeight() >= kMinUndoSide;
}

}  // namespace

// An own image from the start means Image() has something to return before anything is attached.
TVavodIvProc::TVavodIvProc(bool hasOwner) : AutoUndo(hasOwner) { UseOwnBitmap(); }

// With nullptr the result works on an empty image of its own, since AttachBitmap then ends in
// UseOwnBitmap.
std::unique_ptr<TVavodIvProc> TVavodIvProc::CreateFromBitmap(TIEBitmap* bitmap) {
  auto proc = std::make_unique<TVavodIvProc>(false);
  proc->AttachBitmap(bitmap);
  return proc;
}

// The view holds a pointer to this client, which must be gone from its list before the object is.
TVavodIvProc::~TVavodIvProc() { Unregister(); }

// --- Attachment ---------------------------------------------------------------------------

void TVavodIvProc::UseOwnBitmap() {
  // An own image that already exists is kept with its content; a caller that wants an empty one
  // resets own_ first, as ReplaceBitmap does.
  if (own_ == nullptr) own_ = std::make_unique<TIEBitmap>();
  bitmap_ = own_.get();
  viewImageDue_ = false;
}

// Leaves view_ set. Each caller decides afterwards whether to clear or replace it, so this has to
// run while view_ still names the old view.
void TVavodIvProc::Unregister() {
  if (view_ != nullptr) view_->RemoveProcClient(this);
}

// Only marks the image as due. bitmap_ is null from here until the next call of Image(), so the
// other methods must go through Image() and not read bitmap_ directly.
void TVavodIvProc::TakeViewImage() {
  tbitmap_ = nullptr;
  own_.reset();
  bitmap_ = nullptr;
  viewImageDue_ = true;
}

// Fetches at most once per TakeViewImage: the flag is cleared first and the pointer then stays
// until the view reports a change. A view without an image gets an own empty one in its place,
// which keeps the result non-null. The fields written here are mutable because const getters end
// up here too.
TIEBitmap* TVavodIvProc::Image() const {
  if (!viewImageDue_) return bitmap_;
  viewImageDue_ = false;
  bitmap_ = view_ != nullptr ? view_->GetIEBitmap() : nullptr;
  if (bitmap_ == nullptr) {
    own_ = std::make_unique<TIEBitmap>();
    bitmap_ = own_.get();
  }
  return bitmap_;
}

// The old view is left before view_ is overwritten, and the new one is joined last, once the state
// already refers to it. Detaching with nullptr makes a fresh empty image, even if an own image
// existed.
void TVavodIvProc::SetAttachedVavodIv(TIEProcView* view) {
  Unregister();
  view_ = view;
  if (view == nullptr) {
    tbitmap_ = nullptr;
    own_ = std::make_unique<TIEBitmap>();
    bitmap_ = own_.get();
    viewImageDue_ = false;
    return;
  }
  TakeViewImage();
  view->AddProcClient(this);
}

void TVavodIvProc::ProcViewChanged() {
  if (view_ != nullptr) TakeViewImage();
}

// Clearing view_ keeps later calls, the destructor's Unregister included, from reaching the view
// that is going away. The working image is replaced unless it is already the own one; UseOwnBitmap
// also cancels a fetch that is still due.
void TVavodIvProc::ProcViewDestroying() {
  view_ = nullptr;
  tbitmap_ = nullptr;
  if (own_ == nullptr || bitmap_ != own_.get()) UseOwnBitmap();
}

void TVavodIvProc::AttachBitmap(TIEBitmap* bitmap) {
  Unregister();
  if (bitmap == nullptr && view_ != nullptr) return;
  ReplaceBitmap(bitmap);
  if (bitmap != nullptr) view_ = nullptr;
}

void TVavodIvProc::AttachTBitmap(TBitmap* bitmap) {
  Unregister();
  if (bitmap == nullptr && view_ != nullptr) return;
  view_ = nullptr;
  tbitmap_ = bitmap;
  if (own_ == nullptr) own_ = std::make_unique<TIEBitmap>();
  // The own image serves as the wrapper around the TBitmap, which stays the caller's. It may have
  // to be made first, because taking a view's image or a caller's TIEBitmap releases it.
  bitmap_ = own_.get();
  viewImageDue_ = false;
  if (bitmap != nullptr) {
    own_->EncapsulateTBitmap(bitmap, true);
  } else {
    own_->FreeImage(true);
  }
}

// Does not touch view_: after a direct call with a view attached, background, resolution,
// selection and update notices still go through that view while the pixels are the caller's. With
// nullptr the own image has just been released, so UseOwnBitmap makes an empty one.
void TVavodIvProc::ReplaceBitmap(TIEBitmap* bitmap) {
  tbitmap_ = nullptr;
  own_.reset();
  if (bitmap != nullptr) {
    bitmap_ = bitmap;
    viewImageDue_ = false;
  } else {
    UseOwnBitmap();
  }
}

TColor TVavodIvProc::GetBackground() { return view_ != nullptr ? view_->GetBackground() : background_; }

// Without a view, copies take the resolution that image views start with.
constexpr int32_t kViewDefaultDpi = 300;

int32_t TVavodIvProc::GetDpiX() { return view_ != nullptr ? view_->GetDpiX() : kViewDefaultDpi; }

int32_t TVavodIvProc::GetDpiY() { return view_ != nullptr ? view_->GetDpiY() : kViewDefaultDpi; }

void TVavodIvProc::SetBackground(TColor color) {
  if (view_ != nullptr) {
    view_->SetBackground(color);
  } else {
    background_ = color;
  }
}

// --- Undo and redo ------------------------------------------------------------------------

bool TVavodIvProc::MakeEntry(TIEUndoSource source, Entry& entry) {
  TIEProcPageView* page = PageView();
  entry.source = source;
  switch (source) {
    case TIEUndoSource::ieuImage: {
      if (!LargeEnoughForUndo(*Image())) return false;
      entry.image = std::make_unique<TIEBitmap>();
      // The storage settings come before Assign, so that they are in place when the pixels arrive
      // and the copy is asked to live in a file rather than in memory.
      entry.image->MemoryThreshold = 0;
      entry.image->SetLocation(ieFile);
      entry.image->Assign(Image());
      // -1 records that there was no page view; Restore then writes to the working image instead
      // of a layer.
      entry.layer = page != nullptr ? page->GetLayersCurrent() : -1;
      // A copy whose width differs from the image's counts as failed, and Push then discards the
      // entry.
      return entry.image->GetWidth() == Image()->GetWidth();
    }
    case TIEUndoSource::ieuSelection:
      if (page == nullptr) return false;
      entry.stream = std::make_unique<TMemoryStream>();
      page->SaveSelectionToStream(*entry.stream);
      return true;
    case TIEUndoSource::ieuLayer:
    case TIEUndoSource::ieuFullLayer: {
      if (page == nullptr) return false;
      entry.stream = std::make_unique<TMemoryStream>();
      // One record per layer is appended to a single stream; RestoreLayers later walks them by
      // length and matches them by GUID. Only ieuFullLayer asks for pixels, and only for the
      // current layer.
      const int32_t current = page->GetLayersCurrent();
      for (int32_t i = 0; i < page->GetLayersCount(); ++i) {
        page->SaveLayerToStream(i, *entry.stream,
                                source == TIEUndoSource::ieuFullLayer && i == current);
      }
      return true;
    }
    case TIEUndoSource::ieuObject:
      if (page == nullptr) return false;
      entry.stream = std::make_unique<TMemoryStream>();
      return page->SaveObjectsForUndo(*entry.stream);
    case TIEUndoSource::ieuObjectsAndLayers:
      if (page == nullptr) return false;
      entry.stream = std::make_unique<TMemoryStream>();
      return page->SaveObjectsAndLayersForUndo(*entry.stream);
    case TIEUndoSource::ieuUnknown:
      return false;
  }
  return false;
}

bool TVavodIvProc::Push(std::vector<Entry>& stack, TIEUndoSource source) {
  if (undoLimit_ == 0) return false;
  // The empty set accepts every format, so this converts nothing; it brings an attached TBitmap up
  // to date before it is copied.
  if (source == TIEUndoSource::ieuImage && !BeginImageAccess({})) return false;
  Entry entry;
  if (!MakeEntry(source, entry)) return false;
  entry.tag = UndoTag;
  while (!stack.empty() && static_cast<int32_t>(stack.size()) >= undoLimit_) stack.erase(stack.begin());
  // The newest entry is at the back, the oldest at the front. Trimming comes after MakeEntry, so a
  // failed entry costs no old one. After the limit is lowered to 3 with 5 entries stored, three
  // are erased and this push makes it 3 again.
  stack.push_back(std::move(entry));
  return true;
}

bool TVavodIvProc::PushUndo(TIEUndoSource source) {
  if (undoLimit_ == 0) return false;
  if (source == TIEUndoSource::ieuImage && !BeginImageAccess({})) return false;
  const bool pushed = Push(undo_, source);
  // The event fires even when no entry was made, for example for an image that is too small, but
  // not at limit 0. It runs after the push.
  if (OnSaveUndo) OnSaveUndo(*this, source);
  return pushed;
}

void TVavodIvProc::SaveUndo(TIEUndoSource source) { PushUndo(source); }

void TVavodIvProc::SaveRedo(TIEUndoSource source) { Push(redo_, source); }

bool TVavodIvProc::SaveUndoCaptioned(const std::string& caption, TIEUndoSource source) {
  if (!BeginImageAccess({}) || !LargeEnoughForUndo(*Image()) || !PushUndo(source)) return false;
  // The caption is set after OnSaveUndo has run, so a handler still sees the new entry without
  // one.
  undo_.back().caption = caption;
  return true;
}

void TVavodIvProc::UndoAt(int32_t position, bool saveRedo) {
  if (!BeginImageAccess({})) return;
  if (position < 0 || position >= UndoCount()) return;
  // Positions count back from the newest: with 4 entries, position 1 is index 2.
  const size_t index = undo_.size() - 1 - static_cast<size_t>(position);
  // The redo entry has to be taken before Restore overwrites the image and UndoTag. It has the
  // same source as the undo entry, and goes to the other vector, so undo_[index] stays valid.
  if (saveRedo) SaveRedo(undo_[index].source);
  Restore(undo_[index]);
}

// Saves nothing before restoring, and leaves the entry on the stack until ClearRedo or
// ClearAllRedo drops it.
void TVavodIvProc::RedoAt(int32_t position) {
  if (!BeginImageAccess({})) return;
  if (position < 0 || position >= RedoCount()) return;
  Restore(redo_[redo_.size() - 1 - static_cast<size_t>(position)]);
}

void TVavodIvProc::ClearAllUndo() { undo_.clear(); }

void TVavodIvProc::ClearAllRedo() { redo_.clear(); }

void TVavodIvProc::ClearRedo() {
  if (!redo_.empty()) redo_.pop_back();
}

void TVavodIvProc::ClearUndoAt(int32_t position) {
  if (position < 0 || position >= UndoCount()) return;
  undo_.erase(undo_.end() - 1 - position);
}

void TVavodIvProc::GetUndoCaption(int32_t position, std::string& caption) const {
  if (position < 0 || position >= UndoCount()) return;
  caption = undo_[undo_.size() - 1 - static_cast<size_t>(position)].caption;
}

// Counts in the opposite direction to GetUndoCaption: with 3 entries, index 0 here is position 2
// there.
TIEUndoSource TVavodIvProc::GetUndoSource(int32_t index) const {
  if (index < 0 || index >= UndoCount()) return TIEUndoSource::ieuUnknown;
  return undo_[static_cast<size_t>(index)].source;
}

void TVavodIvProc::Restore(Entry& entry) {
  UndoTag = entry.tag;
  TIEProcPageView* page = PageView();
  switch (entry.source) {
    case TIEUndoSource::ieuImage:
      if (page != nullptr && entry.layer >= 0) {
        const int32_t last = page->GetLayersCount() - 1;
        // Layers may have been removed since the entry was made: layer 5 with 3 layers left
        // becomes layer 2. The inner max keeps the clamp range valid when the count is 0.
        if (TIEBitmap* layer = page->GetLayerBitmap(std::clamp(entry.layer, 0, std::max(last, 0))))
          layer->Assign(entry.image.get());
      } else {
        Image()->Assign(entry.image.get());
      }
      UpdateTarget();
      return;
    case TIEUndoSource::ieuSelection:
      if (page == nullptr) return;
      // Saving left the position at the end of the data, and an entry stays on its stack and can
      // be restored again, so each restore rewinds first.
      entry.stream->SetPosition(0);
      page->LoadSelectionFromStream(*entry.stream);
      return;
    case TIEUndoSource::ieuLayer:
    case TIEUndoSource::ieuFullLayer:
      if (page != nullptr) RestoreLayers(*page, *entry.stream);
      return;
    case TIEUndoSource::ieuObject:
      if (page == nullptr) return;
      entry.stream->SetPosition(0);
      page->LoadObjectsForUndo(*entry.stream);
      return;
    case TIEUndoSource::ieuObjectsAndLayers:
      if (page == nullptr) return;
      entry.stream->SetPosition(0);
      page->LoadObjectsAndLayersForUndo(*entry.stream);
      return;
    default:
      return;
  }
}

void TVavodIvProc::RestoreLayers(TIEProcPageView& page, TMemoryStream& stream) {
  constexpr int64_t kRecordHead = 4 + 16;  // length, GUID
  // Each record starts with its total length, head included, then the layer's GUID. Records of 120
  // and 80 bytes start at 0 and 120, and the walk ends at 200.
  const int64_t end = stream.Size();
  int64_t start = 0;
  while (start + kRecordHead <= end) {
    stream.SetPosition(start);
    int32_t length = 0;
    uint8_t guid[16];
    stream.ReadBuffer(&length, sizeof length);
    stream.ReadBuffer(guid, sizeof guid);
    // The records are our own, but a length that cannot hold its head would loop forever.
    if (length < kRecordHead) break;
    // Matching by GUID finds a layer that has moved to another index. A record whose layer is gone
    // is skipped, and layers without a record stay as they are.
    for (int32_t i = 0; i < page.GetLayersCount(); ++i) {
      uint8_t layerGuid[16];
      page.GetLayerGuidBytes(i, layerGuid);
      if (std::memcmp(guid, layerGuid, sizeof guid) == 0) {
        // Back to the start of the record, because the loader gets it with the length and GUID
        // just read here.
        stream.SetPosition(start);
        page.LoadLayerFromStream(i, stream);
        break;
      }
    }
    // Advances by the stored length, not by the stream position, so it does not matter how far the
    // loader read.
    start += length;
  }
  view_->Update();
}

// --- Operation frame ----------------------------------------------------------------------

bool TVavodIvProc::BeginImageAccess(TIEPixelFormatSet allowed) {
  if (Image() == nullptr) return false;
  // The caller owns the TBitmap and may have changed it since the last access, so it is wrapped
  // afresh before its format is checked.
  if (tbitmap_ != nullptr) Image()->EncapsulateTBitmap(tbitmap_, false);
  return EnsurePixelFormat(allowed);
}

bool TVavodIvProc::EnsurePixelFormat(TIEPixelFormatSet allowed) {
  const TIEPixelFormat current = Image()->GetPixelFormat();
  if (allowed.Empty() || allowed.Contains(current)) return true;
  // The validity test also guards the table below, which is indexed by the current format.
  if (!AutoConvertFormat || !IEIsValidPixelFormat(current)) return false;
  // The row's order decides, not the order of the set: ie8g with ie1g and ie24RGB allowed becomes
  // ie24RGB. The first accepted candidate is final; if its conversion fails, no other is tried.
  for (TIEPixelFormat candidate : IEPixelFormatPreferences[current]) {
    if (candidate != ieNone && allowed.Contains(candidate)) return Image()->ConvertToPixelFormat(candidate);
  }
  // Reached when the row names no allowed format, as for ie8p with only ie8g allowed; the highest
  // allowed format wins. The counter is a signed int so that it can step below ieNone and end the
  // loop.
  for (int f = ie32RGB; f >= ieNone; --f) {
    if (allowed.Contains(f)) return Image()->ConvertToPixelFormat(static_cast<TIEPixelFormat>(f));
  }
  return false;
}

bool TVavodIvProc::GetWorkArea(TIEWorkArea& area) {
  if (tbitmap_ != nullptr) Image()->EncapsulateTBitmap(tbitmap_, false);
  area = TIEWorkArea{0, 0, Image()->GetWidth(), Image()->GetHeight(), nullptr};
  TIEProcPageView* page = PageView();
  if (page == nullptr) return false;
  // Set before the test for an active selection, so a caller that gets false must still expect a
  // mask.
  area.Mask = page->GetSelectionMask();
  if (!page->IsSelectionActive()) return false;
  if (area.Mask != nullptr && !area.Mask->IsEmpty()) {
    area.x1 = area.Mask->GetX1();
    area.y1 = area.Mask->GetY1();
    // The mask's bounds are inclusive, the area's right and bottom are not: columns 10 to 19 give
    // x1 = 10 and x2 = 20, a width of 10.
    area.x2 = area.Mask->GetX2() + 1;
    area.y2 = area.Mask->GetY2() + 1;
  }
  return true;
}

bool TVavodIvProc::BeginAnalysis(TIEPixelFormatSet allowed, TIEWorkArea& area, TIEBitmap*& procBitmap) {
  if (!BeginImageAccess(allowed)) return false;
  // The result is ignored on purpose of the next test: the mask alone decides between working in
  // place and working on a copy.
  GetWorkArea(area);
  if (area.Mask == nullptr || area.Mask->IsEmpty()) {
    procBitmap = Image();
    return true;
  }
  const int32_t w = area.x2 - area.x1, h = area.y2 - area.y1;
  auto box = std::make_unique<TIEBitmap>();
  if (!box->Allocate(w, h, Image()->GetPixelFormat())) return false;
  // Pixels of a paletted format are only indexes, so the box needs the palette as well.
  Image()->CopyPaletteTo(box.get());
  Image()->CopyRectTo(*box, area.x1, area.y1, 0, 0, w, h);
  // The area now starts at 0, but the mask keeps image coordinates: a kernel that consults it must
  // add the box's offset, which the area no longer holds.
  area = TIEWorkArea{0, 0, w, h, area.Mask};
  // Ownership passes to the caller, who must hand the pointer to EndAnalysis or EndOperation.
  procBitmap = box.release();
  return true;
}

bool TVavodIvProc::BeginOperation(TIEPixelFormatSet allowed, TIEWorkArea& area, const std::string& caption,
                                  TIEBitmap*& procBitmap) {
  // Must precede BeginAnalysis, which may convert the format; this way undo brings back the
  // original one. An entry that cannot be made does not stop the operation.
  if (AutoUndo) SaveUndoCaptioned(caption, TIEUndoSource::ieuImage);
  return BeginAnalysis(allowed, area, procBitmap);
}

void TVavodIvProc::EndAnalysis(TIEBitmap* procBitmap) {
  // Ownership is told by comparing pointers, so the working image must not be exchanged between
  // the begin and end calls.
  if (procBitmap != Image()) delete procBitmap;
}

void TVavodIvProc::EndOperation(TIEBitmap* procBitmap, TIEMask* mask) {
  if (procBitmap != Image() && procBitmap != nullptr) {
    // Frees the box on leaving the block. Without a mask its pixels are dropped and the image
    // stays as it was.
    std::unique_ptr<TIEBitmap> box(procBitmap);
    if (mask != nullptr) {
      mask->CopyMaskedPixels(*Image(), *box, false, true, false);
      // The box's transparency goes back through the same mask. The image's alpha channel may then
      // hold values below opaque, so its Full mark has to be cleared.
      if (box->HasAlphaChannel() && !box->GetAlphaChannel()->Full) {
        mask->CopyMaskedPixels(*Image()->GetAlphaChannel(), *box->GetAlphaChannel(), false, true, false);
        Image()->GetAlphaChannel()->Full = false;
      }
    }
  }
  // Runs on every path, also after an operation that worked in place or passed no bitmap.
  UpdateTarget();
}

void TVavodIvProc::UpdateTarget() {
  if (tbitmap_ != nullptr) Image()->RemoveAlphaChannel(false, clWhite);
  if (view_ != nullptr) {
    view_->Update();
    view_->ImageChangeNotify();
  }
}

// No method of the frame calls this, EndOperation included; the final progress value goes out
// before the finish event.
void TVavodIvProc::DoFinishWork() {
  if (OnProgress) OnProgress(this, 100);
  if (OnFinishWork) OnFinishWork(*this);
}
