// The window-less thumbnail strip: pages over a page-image list, selection, paint lock and
// change listeners.
#include "io/iomviewstore.h"

#include <algorithm>

#include "core/iebitmap.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"

int32_t IEMViewIndexAfter(TIEMViewChange change, int32_t first, int32_t second, int32_t count, int32_t index) {
  if (index < 0) return -1;
  switch (change) {
    case TIEMViewChange::Insert: return index >= first ? index + 1 : index;
    case TIEMViewChange::Delete: return index == first ? -1 : index > first ? index - 1 : index;
    case TIEMViewChange::Move: {
      // A move past the end goes to the last place.
      const int32_t at = std::min(second, count - 1);
      if (index == first) return at;
      if (first < index && index <= at) return index - 1;
      if (at <= index && index < first) return index + 1;
      return index;
    }
    case TIEMViewChange::Exchange: return index == first ? second : index == second ? first : index;
  }
  return index;
}

TIEMViewStore::TIEMViewStore(bool onDisk) : Store("ILIST", onDisk) {}

TIEMViewStore::~TIEMViewStore() {
  const auto listeners = Listeners;
  for (const auto& [handle, listener] : listeners) listener(TIEMViewChange::Insert, -1, -1, true);
  Listeners.clear();
  MIO.reset();
}

TIEMViewStore::TPage* TIEMViewStore::PageAt(int32_t index) {
  if (index < 0 || index >= ImageCount()) return nullptr;
  return &Pages[static_cast<size_t>(index)];
}

void TIEMViewStore::Repaint() {
  if (LockCount != 0) return;
  ++RepaintCount;
  Repainted();
}

void TIEMViewStore::UnlockPaint() {
  if (LockCount == 0) return;
  if (--LockCount == 0) Repaint();
}

void TIEMViewStore::Notify(TIEMViewChange change, int32_t first, int32_t second) {
  // A listener may register or unregister others while it runs.
  const auto listeners = Listeners;
  for (const auto& [handle, listener] : listeners) listener(change, first, second, false);
  Repaint();
}

int32_t TIEMViewStore::RegisterChangeListener(TChangeListener listener) {
  Listeners.emplace_back(NextHandle, std::move(listener));
  return NextHandle++;
}

void TIEMViewStore::UnregisterChangeListener(int32_t handle) {
  std::erase_if(Listeners, [handle](const auto& l) { return l.first == handle; });
}

TVavodIvMIO& TIEMViewStore::GetMIO() {
  if (!MIO) {
    MIO = std::make_unique<TVavodIvMIO>();
    MIO->SetAttachedMView(this);
  }
  return *MIO;
}

void TIEMViewStore::SetSelectedImage(int32_t index) {
  Selected = index >= 0 && index < ImageCount() ? index : -1;
  Repaint();
}

bool TIEMViewStore::InsertImage(int32_t index) {
  const int32_t at = std::clamp(index, 0, ImageCount());
  Pages.insert(Pages.begin() + at, TPage{});
  Selected = IEMViewIndexAfter(TIEMViewChange::Insert, at, -1, ImageCount(), Selected);
  Notify(TIEMViewChange::Insert, at, -1);
  return true;
}

bool TIEMViewStore::InsertImage(int32_t index, TIEBitmap& image, bool whole) {
  if (image.IsEmpty()) return false;
  const int32_t at = std::clamp(index, 0, ImageCount());
  if (whole) return InsertImage(at) && TakeImage(at, image);
  // The pixels go into the store before the page is inserted: a page the store cannot take
  // is not added, rather than added without a picture.
  TIEVirtualImageEntry* entry = Store.AddBitmap(image);
  return entry != nullptr && InsertImageEntry(at, entry);
}

bool TIEMViewStore::InsertImageEntry(int32_t index, TIEVirtualImageEntry* entry) {
  if (entry == nullptr || Store.IndexOf(entry) < 0) return false;
  const int32_t at = std::clamp(index, 0, ImageCount());
  return InsertImage(at) && SetImageEntry(at, entry);
}

void TIEMViewStore::DeleteImage(int32_t index) {
  TPage* page = PageAt(index);
  if (page == nullptr) return;
  if (page->Entry != nullptr) Store.DeleteImage(page->Entry);
  page->Own.reset();
  Pages.erase(Pages.begin() + index);
  if (Selected > index || Selected >= ImageCount()) --Selected;
  Notify(TIEMViewChange::Delete, index, -1);
}

void TIEMViewStore::MoveImage(int32_t from, int32_t to) {
  if (PageAt(from) == nullptr || to < 0 || from == to) return;
  const TPage page = Pages[static_cast<size_t>(from)];
  Pages.erase(Pages.begin() + from);
  const int32_t at = std::min(to, ImageCount());
  Pages.insert(Pages.begin() + at, page);
  Selected = IEMViewIndexAfter(TIEMViewChange::Move, from, to, ImageCount(), Selected);
  Notify(TIEMViewChange::Move, from, to);
}

void TIEMViewStore::PixelsWritten(int32_t index) {
  // The page's record no longer describes pixels read from a file: a save encodes them.
  if (MIO) MIO->PixelsChanged(index);
}

bool TIEMViewStore::SetImage(int32_t index, TIEBitmap& image) {
  TPage* page = PageAt(index);
  if (page == nullptr || image.IsEmpty()) return false;
  // A copy of the page itself (one that shares its file) stays what it is.
  if (page->Own != nullptr && &image == page->Own.get()) return true;
  // The page keeps what it holds until the new pixels are written whole.
  if (page->Entry == nullptr) {
    page->Entry = Store.AddBitmap(image);
    if (page->Entry == nullptr) return false;
  } else if (!Store.CopyBitmapToEntry(page->Entry, image)) {
    return false;
  }
  page->Own.reset();
  PixelsWritten(index);
  return true;
}

bool TIEMViewStore::TakeImage(int32_t index, TIEBitmap& image) {
  TPage* page = PageAt(index);
  if (page == nullptr || image.IsEmpty()) return false;
  auto own = std::make_shared<TIEBitmap>();
  image.MoveStorageTo(own.get());
  // The strip's pages lie on the temporary disk, the large ones each in a file of its own: a
  // document of many large pages does not hold them all in memory. Rows that find no room
  // there stay where they were.
  own->MoveRowsToFile();
  if (page->Entry != nullptr) {
    Store.DeleteImage(page->Entry);
    page->Entry = nullptr;
  }
  page->Own = std::move(own);
  PixelsWritten(index);
  return true;
}

bool TIEMViewStore::SetImageEntry(int32_t index, TIEVirtualImageEntry* entry) {
  TPage* page = PageAt(index);
  if (page == nullptr || entry == nullptr || Store.IndexOf(entry) < 0) return false;
  if (page->Entry != nullptr && page->Entry != entry) Store.DeleteImage(page->Entry);
  page->Own.reset();
  page->Entry = entry;
  PixelsWritten(index);
  return true;
}

bool TIEMViewStore::CopyToIEBitmap(int32_t index, TIEBitmap& image) {
  TPage* page = PageAt(index);
  if (page != nullptr && page->Own != nullptr) {
    image.Assign(page->Own.get());
    return !image.IsEmpty();
  }
  return page != nullptr && page->Entry != nullptr && Store.CopyEntryToBitmapCached(page->Entry, image);
}

bool TIEMViewStore::ReadPackedRows(int32_t index, const std::function<void(int32_t, const uint8_t*)>& take) {
  const TPage* page = PageAt(index);
  return page != nullptr && page->Own == nullptr && Store.ReadPackedRows(page->Entry, take);
}

std::shared_ptr<TIEBitmap> TIEMViewStore::GetTIEBitmap(int32_t index) {
  TPage* page = PageAt(index);
  if (page != nullptr && page->Own != nullptr) return page->Own;
  return page != nullptr && page->Entry != nullptr ? Store.GetBitmap(page->Entry) : nullptr;
}

bool TIEMViewStore::ReleaseBitmap(TIEBitmap* image, bool changed) {
  // The page lent: one of its own is lent as itself (its changes are in place), one of the
  // store as the store's copy of its entry.
  const TIEVirtualImageEntry* entry = Store.LentEntry(image);
  const auto lent = std::find_if(Pages.begin(), Pages.end(), [&](const TPage& page) {
    return page.Own != nullptr ? page.Own.get() == image : entry != nullptr && page.Entry == entry;
  });
  const bool own = lent != Pages.end() && lent->Own != nullptr;
  // Pixels the store could not take are not the page's (the image lent shows the page's again).
  const bool ok = own || Store.ReleaseBitmap(image, changed);
  if (ok && changed && lent != Pages.end())
    PixelsWritten(static_cast<int32_t>(lent - Pages.begin()));
  if (ok && changed) Repaint();
  return ok;
}

int32_t TIEMViewStore::GetImageDelayTime(int32_t index) {
  const TPage* page = PageAt(index);
  return page != nullptr ? page->DelayTime : 0;
}

void TIEMViewStore::SetImageDelayTime(int32_t index, int32_t milliseconds) {
  if (TPage* page = PageAt(index)) page->DelayTime = milliseconds;
}

void TIEMViewStore::SetImageBackground(int32_t index, TColor colour) {
  if (TPage* page = PageAt(index)) page->Background = colour;
}

TColor TIEMViewStore::GetImageBackground(int32_t index) {
  const TPage* page = PageAt(index);
  return page != nullptr ? page->Background : clWhite;
}

int32_t TIEMViewStore::ImageOriginalWidth(int32_t index) {
  TPage* page = PageAt(index);
  if (page != nullptr && page->Own != nullptr) return page->Own->GetWidth();
  return page != nullptr && page->Entry != nullptr ? Store.GetImageWidth(page->Entry) : 0;
}

int32_t TIEMViewStore::ImageOriginalHeight(int32_t index) {
  TPage* page = PageAt(index);
  if (page != nullptr && page->Own != nullptr) return page->Own->GetHeight();
  return page != nullptr && page->Entry != nullptr ? Store.GetImageHeight(page->Entry) : 0;
}

bool TIEMViewStore::PrepareSpaceFor(int32_t width, int32_t height, int32_t bitCount, int32_t count) {
  return Store.ReserveImages(width, height, bitCount, count);
}

bool TIEMViewStore::LoadImageFromFile(int32_t index, const std::string& fileName, bool autoAdjustDPI) {
  if (PageAt(index) == nullptr) return false;
  TVavodIvIO io;
  io.AutoAdjustDPI = autoAdjustDPI;
  io.LoadFromFileByContent(fileName);
  const bool ok = !io.Aborting && SetImage(index, *io.GetIEBitmap());
  // The page carries what its file says of it: format, resolution, EXIF, IPTC and the rest.
  TIOParamsVals* record = ok ? GetMIO().GetParams(index) : nullptr;
  if (record != nullptr) {
    record->Assign(io.Params());
    record->ImagingAnnotTag = io.Params().ImagingAnnotTag;
  }
  Repaint();
  return ok;
}
