// What the single-image input/output component needs of a page view it is attached to, what it
// offers the view in return, and the channel through which an operation running on one of the
// component's worker threads reports to its owner. The page view (a widget of a higher layer)
// implements TIEIOView and TIEIOEventSink; the input/output layer knows the view only through
// these interfaces.
#pragma once

#include <cstdint>

#include "platform/tcolor.h"

class TIEBitmap;
class TIELayers;

// Called by an attached view when something the component mirrors changes.
class TIEIOViewClient {
 public:
  // The view holds another image or another resolution: the component takes both again.
  virtual void ViewImageChanged() = 0;
  // The view is being destroyed: the component forgets it.
  virtual void ViewDestroying() = 0;

 protected:
  ~TIEIOViewClient() = default;
};

// Reports of an operation that runs on a worker thread of the component. Every call comes on
// that worker thread: the receiver hands it over to its own thread (a view queues it to its
// window) and must not block waiting for that thread.
class TIEIOEventSink {
 public:
  // The image is in place at the given resolution: refresh.
  virtual void IOImageChanged(int32_t dpiX, int32_t dpiY) = 0;
  virtual void IOProgress(int32_t percent) = 0;
  // The operation has ended (its finish event).
  virtual void IOFinishWork() = 0;

 protected:
  ~TIEIOEventSink() = default;
};

// A page view seen from the component. Every call comes on the view's own thread.
class TIEIOView {
 public:
  // The view's image; the component loads into it and saves from it. Never null.
  virtual TIEBitmap* GetIEBitmap() = 0;
  virtual TColor GetBackground() = 0;
  virtual int32_t GetDpiX() = 0;
  virtual int32_t GetDpiY() = 0;
  // Sets one resolution under the view's update lock, without repainting.
  virtual void SetDpiX(int32_t dpi) = 0;
  virtual void SetDpiY(int32_t dpi) = 0;
  // The image was changed by an operation: repaint and fire the view's image-change event.
  virtual void ImageChangeNotify() = 0;
  // Registers or removes the component's callbacks (at most one client per component).
  virtual void AddIOClient(TIEIOViewClient* client) = 0;
  virtual void RemoveIOClient(TIEIOViewClient* client) = 0;
  // Where reports of operations on worker threads go; nullptr while the view cannot receive
  // them (it has no window yet).
  virtual TIEIOEventSink* GetIOEventSink() = 0;
  // The view's layers (layer 0 the page image, the current layer's image GetIEBitmap's);
  // nullptr for a view without them. Loads of layered documents put their layers there.
  virtual TIELayers* GetIOLayers() = 0;

 protected:
  ~TIEIOView() = default;
};
