// What the image-processing component needs of the view it is attached to. The page view, the
// annotation view and the thumbnail strip are widgets of higher layers; they implement
// TIEProcView (and the page views TIEProcPageView as well), so that the processing layer knows
// them only through these interfaces. Every call comes on the view's own thread.
#pragma once

#include <cstdint>

#include "platform/tcolor.h"

class TIEBitmap;
class TIEMask;
class TStream;
class TIEProcPageView;

// Called by an attached view when something the component works on changes.
class TIEProcViewClient {
 public:
  // The view shows another image (a new page selected in the strip, a new bitmap in the page
  // view): the component takes the view's current image again.
  virtual void ProcViewChanged() = 0;
  // The view is being destroyed: the component forgets it.
  virtual void ProcViewDestroying() = 0;

 protected:
  ~TIEProcViewClient() = default;
};

// Any view: the thumbnail strip as well as the page views.
class TIEProcView {
 public:
  // The image the view shows and the operations work on; nullptr when it has none (a strip
  // without a selected page).
  virtual TIEBitmap* GetIEBitmap() = 0;
  virtual TColor GetBackground() = 0;
  virtual void SetBackground(TColor color) = 0;
  virtual int32_t GetDpiX() = 0;
  virtual int32_t GetDpiY() = 0;
  // Repaints the view.
  virtual void Update() = 0;
  // The image was changed by an operation: fires the view's image-change event.
  virtual void ImageChangeNotify() = 0;
  // Registers or removes the component's callbacks (at most one client per component).
  virtual void AddProcClient(TIEProcViewClient* client) = 0;
  virtual void RemoveProcClient(TIEProcViewClient* client) = 0;
  // The page-view side of this view, or nullptr for a view without layers and selection (the
  // thumbnail strip).
  virtual TIEProcPageView* AsPageView() { return nullptr; }

 protected:
  ~TIEProcView() = default;
};

// A page view (and the annotation view derived from it): layers and a selection.
class TIEProcPageView {
 public:
  // The selection mask (never null) and whether a selection is active.
  virtual TIEMask* GetSelectionMask() = 0;
  virtual bool IsSelectionActive() = 0;
  // Writes and reads back the selection (mask and state) at the stream's position.
  virtual void SaveSelectionToStream(TStream& stream) = 0;
  virtual void LoadSelectionFromStream(TStream& stream) = 0;

  // Layers, 0 the bottom layer; there is always at least one.
  virtual int32_t GetLayersCount() = 0;
  virtual int32_t GetLayersCurrent() = 0;
  // The image of layer index (inside 0..count - 1).
  virtual TIEBitmap* GetLayerBitmap(int32_t index) = 0;
  // Writes the layer record of layer index at the stream's position: an int32 record length
  // (bytes from the start of the length to the end of the record), the layer's 16-byte GUID,
  // its properties and, with withImage, its image.
  virtual void SaveLayerToStream(int32_t index, TStream& stream, bool withImage) = 0;
  // The 16 bytes of layer index's GUID as the layer record stores them.
  virtual void GetLayerGuidBytes(int32_t index, uint8_t bytes[16]) = 0;
  // Reads a layer record written by SaveLayerToStream into layer index, from the stream's
  // position.
  virtual void LoadLayerFromStream(int32_t index, TStream& stream) = 0;

  // The view's annotation objects as annotation data at the stream's position; false, with
  // nothing written, for a view that has none (only the annotation view has them).
  virtual bool SaveObjectsForUndo(TStream&) { return false; }
  // Replaces the view's objects by those written by SaveObjectsForUndo.
  virtual void LoadObjectsForUndo(TStream&) {}
  // The view's layers (and annotation objects, when it has them) in one stream; false for a
  // view that cannot write them.
  virtual bool SaveObjectsAndLayersForUndo(TStream&) { return false; }
  virtual void LoadObjectsAndLayersForUndo(TStream&) {}

 protected:
  ~TIEProcPageView() = default;
};
