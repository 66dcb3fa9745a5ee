// TIEMViewStore: a thumbnail strip without a window. The page images live in a page-image list
// (a private temporary file or memory), each with its delay and background; a page taken over
// whole (TakeImage: a large page as it was read) keeps its own image instead, in its own
// temporary file, and copies of it share that file until written. The strip keeps a
// selection, a paint lock and change listeners, and owns its multi-page component. The strip
// widget builds on it; tests and batch tools use it as it is.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/ievirtualimagelist.h"
#include "io/iomview.h"

class TIEMViewStore : public TIEMView {
 public:
  // onDisk: the images go to a temporary file (else to memory).
  explicit TIEMViewStore(bool onDisk = true);
  // Tells the listeners that the strip is going, then frees its component.
  virtual ~TIEMViewStore();
  TIEMViewStore(const TIEMViewStore&) = delete;
  TIEMViewStore& operator=(const TIEMViewStore&) = delete;

  int32_t ImageCount() override { return static_cast<int32_t>(Pages.size()); }
  int32_t SelectedImage() override { return Selected; }
  void SetSelectedImage(int32_t index) override;
  bool InsertImage(int32_t index) override;
  bool InsertImage(int32_t index, TIEBitmap& image, bool whole) override;
  // A page at index holding an entry of the strip's store (one added to it) as its image; false,
  // with no page inserted, for an entry the store does not hold.
  bool InsertImageEntry(int32_t index, TIEVirtualImageEntry* entry);
  int StoreFailure() override { return Store.LastFailure(); }
  void DeleteImage(int32_t index) override;
  void MoveImage(int32_t from, int32_t to) override;
  bool SetImage(int32_t index, TIEBitmap& image) override;
  bool TakeImage(int32_t index, TIEBitmap& image) override;
  // Makes an entry of the strip's store (Images(): one added to it, as an image lying in a file
  // of packed rows) the image at index, in place of what the page held. False, with the entry
  // left to the caller, for an index without a page or an entry the store does not hold.
  virtual bool SetImageEntry(int32_t index, TIEVirtualImageEntry* entry);
  bool CopyToIEBitmap(int32_t index, TIEBitmap& image) override;
  // For a page its store reads from a file of packed rows: its rows as they lie there (red,
  // green, blue, top row first) handed to take one at a time, without a copy of the page in
  // memory. False for any other page (TIEVirtualImageList::ReadPackedRows).
  bool ReadPackedRows(int32_t index, const std::function<void(int32_t, const uint8_t*)>& take);
  std::shared_ptr<TIEBitmap> GetTIEBitmap(int32_t index) override;
  bool ReleaseBitmap(TIEBitmap* image, bool changed) override;
  int32_t GetImageDelayTime(int32_t index) override;
  void SetImageDelayTime(int32_t index, int32_t milliseconds) override;
  void SetImageBackground(int32_t index, TColor colour) override;
  TColor GetImageBackground(int32_t index);
  int32_t ImageOriginalWidth(int32_t index) override;
  int32_t ImageOriginalHeight(int32_t index) override;
  bool PrepareSpaceFor(int32_t width, int32_t height, int32_t bitCount, int32_t count) override;
  int64_t StoreSpaceLeft() override { return Store.SpaceLeft(); }
  bool LoadImageFromFile(int32_t index, const std::string& fileName, bool autoAdjustDPI) override;
  void LockPaint() override { ++LockCount; }
  void UnlockPaint() override;
  void Update() override { Repaint(); }
  int32_t RegisterChangeListener(TChangeListener listener) override;
  void UnregisterChangeListener(int32_t handle) override;
  TVavodIvMIO& GetMIO() override;

  // How often the strip has been painted; a locked strip is not.
  int32_t GetRepaintCount() const { return RepaintCount; }
  TIEVirtualImageList& Images() { return Store; }

 protected:
  // Called whenever the strip is to be repainted (never while it is locked): a strip with a
  // window schedules its repaint here.
  virtual void Repainted() {}

 private:
  struct TPage {
    TIEVirtualImageEntry* Entry = nullptr;  // nullptr until the page has an image in the list
    std::shared_ptr<TIEBitmap> Own;         // the page's image of its own (TakeImage), else null
    int32_t DelayTime = 0;
    TColor Background = clWhite;
  };

  TPage* PageAt(int32_t index);
  // Every write of a page's pixels goes through here.
  void PixelsWritten(int32_t index);
  void Repaint();
  void Notify(TIEMViewChange change, int32_t first, int32_t second);

  TIEVirtualImageList Store;
  std::vector<TPage> Pages;
  int32_t Selected = -1;
  int32_t LockCount = 0;
  int32_t RepaintCount = 0;
  std::vector<std::pair<int32_t, TChangeListener>> Listeners;
  int32_t NextHandle = 0;
  std::unique_ptr<TVavodIvMIO> MIO;
};
