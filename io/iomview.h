// What the multi-page input/output component needs of the thumbnail strip it is attached to: a
// list of page images with a selection, per-page delay and background, a paint lock and change
// listeners. The strip widget of a higher layer implements it; TIEMViewStore (iomviewstore.h)
// is the window-less implementation over a page-image list.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/tcolor.h"

class TIEBitmap;
class TVavodIvMIO;

// What changed in a strip, as its listeners are told.
enum class TIEMViewChange : uint8_t {
  Insert = 1,    // an image was inserted at first
  Delete = 2,    // the image at first was deleted
  Move = 3,      // the image at first was moved to second
  Exchange = 4,  // the images at first and second were exchanged
};

// Where the image that stood at index stands after a change a strip reported (count: the images
// it holds after the change); -1 for the image deleted, and for index -1.
int32_t IEMViewIndexAfter(TIEMViewChange change, int32_t first, int32_t second, int32_t count, int32_t index);

class TIEMView {
 public:
  // Called after each change; destroying is set (and the other values meaningless) once, when
  // the strip is going away.
  using TChangeListener =
      std::function<void(TIEMViewChange change, int32_t first, int32_t second, bool destroying)>;

  virtual int32_t ImageCount() = 0;
  // The selected image, -1 when none is.
  virtual int32_t SelectedImage() = 0;
  virtual void SetSelectedImage(int32_t index) = 0;

  // An empty image at index (appended when index is not below the count); false when it
  // cannot be made. Inserting, deleting and moving are reported to the listeners.
  virtual bool InsertImage(int32_t index) = 0;
  virtual void DeleteImage(int32_t index) = 0;
  virtual void MoveImage(int32_t from, int32_t to) = 0;

  // A page at index (appended when index is not below the count) holding image: a copy in the
  // store, or image itself when whole (taken as TakeImage takes it). The page goes in only once
  // its pixels are held: false, with no page inserted, when they cannot be stored.
  virtual bool InsertImage(int32_t index, TIEBitmap& image, bool whole) = 0;
  // Why the store last could not take pixels: the system's error number of the call that
  // failed (EFBIG, ENOSPC, ENOMEM); 0 while nothing has failed or when not known.
  virtual int StoreFailure() { return 0; }

  // Stores a copy of image as the image at index; false when it cannot be stored.
  virtual bool SetImage(int32_t index, TIEBitmap& image) = 0;
  // Stores image as the image at index by taking its storage (image is left empty): a page in
  // its temporary file stays there and costs no copy; one in memory goes to a temporary file of
  // its own (it stays in memory only when the temporary disk cannot take it). False, with
  // image as it was, when it cannot be stored.
  virtual bool TakeImage(int32_t index, TIEBitmap& image) = 0;
  // A loaded page of this many bytes or more goes into a strip whole (TakeImage): a copy into
  // the store would hold it twice, in memory and on disk.
  static constexpr int64_t TakenPageBytes = int64_t{64} << 20;
  // Copies the image at index into image (re-allocated to its size and format); false when
  // there is none or it cannot be read.
  virtual bool CopyToIEBitmap(int32_t index, TIEBitmap& image) = 0;
  // Lends the image at index (shared with the strip until given back); nullptr when none.
  virtual std::shared_ptr<TIEBitmap> GetTIEBitmap(int32_t index) = 0;
  // Gives a lent image back, storing it first when changed is set.
  virtual bool ReleaseBitmap(TIEBitmap* image, bool changed) = 0;

  // Per image: delay in milliseconds and background colour.
  virtual int32_t GetImageDelayTime(int32_t index) = 0;
  virtual void SetImageDelayTime(int32_t index, int32_t milliseconds) = 0;
  virtual void SetImageBackground(int32_t index, TColor colour) = 0;
  // The stored size of the image at index (0 when none).
  virtual int32_t ImageOriginalWidth(int32_t index) = 0;
  virtual int32_t ImageOriginalHeight(int32_t index) = 0;
  // Reserves store space for count further images of the shape; false when it cannot.
  virtual bool PrepareSpaceFor(int32_t width, int32_t height, int32_t bitCount, int32_t count) = 0;
  // Bytes of images the store can still take (its free temporary disk, or memory, beyond what
  // is left to the system); -1 when unknown.
  virtual int64_t StoreSpaceLeft() { return -1; }

  // Loads the image at index from a file by itself (content detection, first page), its record
  // taking the file's parameters; false when nothing could be loaded.
  virtual bool LoadImageFromFile(int32_t index, const std::string& fileName, bool autoAdjustDPI) = 0;

  // While locked the strip does not repaint; the last unlock repaints.
  virtual void LockPaint() = 0;
  virtual void UnlockPaint() = 0;
  // Refreshes and lays the thumbnails out again.
  virtual void Update() = 0;

  // Registers a listener and returns its handle; unregistering an unknown handle does nothing.
  virtual int32_t RegisterChangeListener(TChangeListener listener) = 0;
  virtual void UnregisterChangeListener(int32_t handle) = 0;

  // The strip's own multi-page component, created on first request and attached to the strip.
  virtual TVavodIvMIO& GetMIO() = 0;

 protected:
  ~TIEMView() = default;
};
