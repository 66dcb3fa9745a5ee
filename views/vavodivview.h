// TVavodIvView: the page view. It shows an image with its layers at any zoom (the zoom filter
// smooths reductions), scrolls, fits, keeps a background colour, lets the mouse zoom, scroll,
// select an area and move or resize layers, draws the selection and the layer frames, converts
// between window and image coordinates, and reports mouse, key, view, selection and layer
// events. It carries an input/output component of its own (TVavodIvIO) that loads into and
// saves from its current layer, also from a worker thread.
//
// The annotation view derives from it: the virtual operations below (painting, image drawing,
// mouse and key handling, resolution and interaction setters, view changes) are its hooks.
//
// Implemented by topic: vavodivview.cpp (image, layers, zoom, scrolling, conversions, the
// input/output component), vavodivview_paint.cpp (painting), vavodivview_mouse.cpp (mouse and
// key interaction, selection).
#pragma once

#include <QAbstractScrollArea>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/iemask.h"
#include "core/layers/ielayers.h"
#include "io/ioview.h"
#include "processing/ieprocview.h"
#include "platform/tcolor.h"
#include "platform/tpoint.h"
#include "views/viewhelpers.h"

class QImage;
class TBitmap;
class TIEBitmap;
class TStream;
class TVavodIvIO;
class TVavodIvProc;

// Mouse buttons and held keys of mouse and key events.
enum TMouseButton : uint8_t { mbLeft = 0, mbRight = 1, mbMiddle = 2 };
using TShiftState = uint8_t;
inline constexpr TShiftState ssShift = 1;
inline constexpr TShiftState ssAlt = 2;
inline constexpr TShiftState ssCtrl = 4;
inline constexpr TShiftState ssLeft = 8;
inline constexpr TShiftState ssRight = 16;
inline constexpr TShiftState ssMiddle = 32;
inline constexpr TShiftState ssDouble = 64;

// What a mouse drag does in the view (a set of these bits; empty: nothing).
using TIEMouseInteract = uint32_t;
inline constexpr TIEMouseInteract miZoom = 1;           // left click zooms in, right click out
inline constexpr TIEMouseInteract miScroll = 2;         // drag scrolls
inline constexpr TIEMouseInteract miSelect = 4;         // drag selects a rectangle
inline constexpr TIEMouseInteract miSelectPolygon = 8;  // clicks add polygon points, double click ends
inline constexpr TIEMouseInteract miMoveLayers = 16;    // drag moves the layer under the mouse
inline constexpr TIEMouseInteract miResizeLayers = 32;  // drag of a grip resizes the current layer

// Options of the selection.
using TIESelectionOptions = uint32_t;
inline constexpr TIESelectionOptions iesoAnimated = 1;            // the outline's dashes move
inline constexpr TIESelectionOptions iesoSizeable = 2;            // reserved for grips on the selection
inline constexpr TIESelectionOptions iesoMoveable = 4;            // a drag inside moves the selection
inline constexpr TIESelectionOptions iesoSelectTranspLayers = 8;  // transparent layer pixels still hit

// Codes of the view-change event.
inline constexpr int32_t ievcZoom = 1;    // zoom, fit or image size changed
inline constexpr int32_t ievcScroll = 2;  // the view origin moved

// Events of OnLayerNotify.
enum TIELayerEvent : int32_t {
  ielSelected = 0,
  ielMoved = 1,
  ielResized = 2,
  ielMoving = 3,
  ielResizing = 4,
  ielRotating = 5,
  ielRotated = 6,
};

class TVavodIvView : public QAbstractScrollArea,
                     public TIEIOView,
                     public TIEProcView,
                     public TIEProcPageView,
                     private TIEIOEventSink,
                     private TIELayersHost {
  Q_OBJECT

 public:
  using TNotifyEvent = std::function<void(TVavodIvView& sender)>;
  using TMouseEvent = std::function<void(TVavodIvView& sender, TMouseButton button, TShiftState shift, int32_t x, int32_t y)>;
  using TMouseMoveEvent = std::function<void(TVavodIvView& sender, TShiftState shift, int32_t x, int32_t y)>;
  // handled: the view's own wheel handling (scrolling) is skipped.
  using TMouseWheelEvent = std::function<void(TVavodIvView& sender, TShiftState shift, int32_t delta, int32_t x, int32_t y, bool& handled)>;
  using TKeyEvent = std::function<void(TVavodIvView& sender, int32_t& key, TShiftState shift)>;
  using TViewChangeEvent = std::function<void(TVavodIvView& sender, int32_t change)>;
  using TLayerNotifyEvent = std::function<void(TVavodIvView& sender, int32_t layer, TIELayerEvent event)>;
  using TProgressEvent = std::function<void(TVavodIvView& sender, int32_t percent)>;

  explicit TVavodIvView(QWidget* parent = nullptr);
  ~TVavodIvView() override;

  // --- Image ---
  // The current layer's image (layer 0 normally): what is shown, loaded into and saved from.
  TIEBitmap* GetIEBitmap() override;
  // Copies image (size, format, pixels, palette, alpha) into the current layer's image, then
  // Update. An empty image empties the view.
  void AssignImage(TIEBitmap& image);
  // AssignImage for an image the caller has no more use for: its storage becomes the current
  // layer's image instead of being copied (a page of a gigabyte is not held twice), and image is
  // left empty.
  void TakeImage(TIEBitmap& image);
  // The image and background of another view, then Update; nullptr empties the image.
  virtual void Assign(TVavodIvView* source);
  // Empties the current layer's image (0 x 0) and repaints.
  void Clear();
  // Fills the current layer's image with the background colour and repaints.
  void Blank();
  // The image was changed in place: recompute the layout, repaint, fire OnImageChange.
  void ImageChange();

  // --- Layers (layer 0 is the page image) ---
  TIELayers& Layers() { return *LayerList; }
  int32_t LayersCount() const { return LayerList->LayersCount(); }
  TIELayer* GetLayer(int32_t i) const { return LayerList->GetLayer(i); }
  TIELayer* GetCurrentLayer() const { return LayerList->GetCurrentLayer(); }
  virtual void SetCurrentLayer(int32_t i);
  int32_t LayersAdd() { return LayerList->LayersAdd(); }
  void LayersRemove(int32_t i) { LayerList->LayersRemove(i); }
  void LayersClear() { LayerList->LayersClear(); }
  void LayersSyncSize() { LayerList->LayersSyncSize(); }
  // The topmost layer under the window point; a transparent pixel of a layer hits it when the
  // selection options hold iesoSelectTranspLayers.
  int32_t FindLayerAt(int32_t x, int32_t y, bool selectableOnly) const {
    LayerList->SelectTranspLayers = (SelectionOptions & iesoSelectTranspLayers) != 0;
    return LayerList->FindLayerAt(x, y, selectableOnly);
  }
  bool IsPointInLayer(int32_t x, int32_t y, int32_t i) const { return LayerList->IsPointInLayer(x, y, i); }
  std::optional<TPoint> LayersMergeTo(int32_t i, int32_t j, TIEBitmap& target) const {
    return LayerList->LayersMergeTo(i, j, target);
  }
  std::optional<TPoint> LayersMerge(int32_t i, int32_t j, bool removeUpper = true) {
    return LayerList->LayersMerge(i, j, removeUpper);
  }
  void LayersMergeAll() { LayerList->LayersMergeAll(); }
  void LayersFlatten() { LayerList->LayersFlatten(); }
  void LayersSaveToStream(TStream& stream, int32_t storage) { LayerList->LayersSaveToStream(stream, storage); }
  bool LayersLoadFromStream(TStream& stream) { return LayerList->LayersLoadFromStream(stream); }
  // Opens the file for reading and reads it as a layers stream; false when it cannot.
  bool LayersLoadFromFile(const std::string& fileName);
  // Writes the layers stream into a new file (replaced safely); false when it cannot.

  // --- Look ---
  TColor GetBackground() override { return Background; }
  void SetBackground(TColor colour) override;
  TResampleFilter GetZoomFilter() const { return ZoomFilter; }
  void SetZoomFilter(TResampleFilter filter);
  // Shows alpha channels (layers' and the image's) as transparency over the background.
  bool GetEnableAlphaChannel() const { return EnableAlphaChannel; }
  void SetEnableAlphaChannel(bool value);
  // Hints while layers are moved or resized (the position or size near the mouse).
  bool EnableInteractionHints = true;
  // A grid of the pixels' borders over the page at zooms (both axes) from the threshold on;
  // the threshold (in percent) is one setting of every view.
  bool PixelGrid = false;
  static inline double PixelGridZoomThreshold = 500;

  // --- Zoom and scrolling ---
  // Zoom in percent (100 = one image pixel per window pixel); both axes.
  double GetZoom() const { return ZoomX; }
  void SetZoom(double percent);
  double GetZoomX() const { return ZoomX; }
  double GetZoomY() const { return ZoomY; }
  void SetZoomXY(double percentX, double percentY);
  // With AutoFit on, every layout change fits the image into the window (never enlarging it).
  bool GetAutoFit() const { return AutoFit; }
  void SetAutoFit(bool value);
  // Fits the image into the window once (zoom down to what fits, never above 100 %).
  void Fit();
  // The zoom that Fit would choose.
  double GetOptimalZoomFactor() const;
  // The view origin: the image pixel (at the zoom) shown at the window's left and top.
  int32_t GetViewX() const { return ViewX; }
  int32_t GetViewY() const { return ViewY; }
  void SetViewXY(int32_t x, int32_t y);
  // Where the image's left and top edges are in the window when it is smaller than the window
  // (it is centred); 0 otherwise.
  int32_t GetOffsetX() const { return OffsetX; }
  int32_t GetOffsetY() const { return OffsetY; }
  // The image's size at the zoom.
  int32_t GetExtentX() const { return ExtentX; }
  int32_t GetExtentY() const { return ExtentY; }
  // The window (client) size the image is shown in.
  int32_t GetClientWidth() const;
  int32_t GetClientHeight() const;
  // Window to image coordinates and back.
  int32_t XScr2Bmp(int32_t x) const;
  int32_t YScr2Bmp(int32_t y) const;
  int32_t XBmp2Scr(int32_t x) const;
  int32_t YBmp2Scr(int32_t y) const;
  // Recomputes zoom (AutoFit), extent, offsets and scroll bars, then repaints.
  void Update() override;
  // While locked the view does not repaint; the last unlock updates.
  void LockPaint();
  void UnlockPaint();
  int32_t GetPaintLockCount() const { return PaintLock; }

  // --- Resolution ---
  int32_t GetDpiX() override { return DpiX; }
  int32_t GetDpiY() override { return DpiY; }
  virtual void SetDpiX(int32_t dpi) override;
  virtual void SetDpiY(int32_t dpi) override;

  // --- Mouse interaction and selection ---
  TIEMouseInteract GetMouseInteract() const { return MouseInteract; }
  virtual void SetMouseInteract(TIEMouseInteract value);
  TIESelectionOptions SelectionOptions = iesoAnimated;
  // The scroll bars' steps (-1: the view's own) and what the mouse wheel does.
  TIEScrollBarParams ScrollBarParams;
  TIEMouseWheelParams MouseWheelParams;
  // The window point of the last mouse press.
  int32_t GetMouseDownX() const { return MouseDownX; }
  int32_t GetMouseDownY() const { return MouseDownY; }
  // An area is selected (the selection mask is not empty).
  bool GetSelected() const;
  // The polygon of the current selection in image coordinates (rectangles give four points;
  // polygons of several parts are separated by a point of x = 1048575).
  const std::vector<TPoint>& GetSelectionPolygon() const { return SelectionPolygon; }
  // Selects the rectangle of image pixels x1..x2, y1..y2 (corners in any order).
  void Select(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // Selects the polygon (image coordinates).
  void SelectPolygon(const std::vector<TPoint>& points);
  void Deselect();
  // Selects what was not selected and the other way round; nothing without a selection.
  void InvertSelection();
  // The selection's outline is drawn (the selection itself stays when it is hidden).
  bool GetSelectionVisible() const { return SelectionVisible; }
  void SetSelectionVisible(bool visible);
  // The image pixel is selected.
  bool IsPointInsideSelection(int32_t x, int32_t y);
  // The selection's bounding box as an image of the current layer's format, pixels outside
  // the selected shape in the background colour; false without a selection.
  bool CopySelectionToBitmap(TIEBitmap& destination);
  // Colours of the selection outline's dashes.
  TColor SelColor1 = clBlack;
  TColor SelColor2 = clWhite;

  // --- The input/output and image-processing components, created on first use and attached
  // to this view ---
  TVavodIvIO& IO();
  TVavodIvProc& Proc();

  // --- Events ---
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;
  TMouseWheelEvent OnMouseWheel;
  TKeyEvent OnKeyDown;
  TNotifyEvent OnDblClick;
  TViewChangeEvent OnViewChange;
  TNotifyEvent OnSelectionChange;
  TLayerNotifyEvent OnLayerNotify;
  TNotifyEvent OnImageChange;
  TProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;
  // After the window was painted.
  TNotifyEvent OnPaint;
  // A scroll bar's thumb is taken by the mouse, and let go.
  TNotifyEvent OnMouseEnterScroll;
  TNotifyEvent OnMouseLeaveScroll;

  // --- TIEIOView ---
  void ImageChangeNotify() override { ImageChange(); }
  void AddIOClient(TIEIOViewClient* client) override { IOClient = client; }
  void RemoveIOClient(TIEIOViewClient* client) override;
  TIEIOEventSink* GetIOEventSink() override { return this; }
  TIELayers* GetIOLayers() override { return LayerList.get(); }

  // --- TIEProcView and TIEProcPageView: what the image-processing component works on ---
  void AddProcClient(TIEProcViewClient* client) override { ProcClient = client; }
  void RemoveProcClient(TIEProcViewClient* client) override;
  TIEProcPageView* AsPageView() override { return this; }
  // The selection over the current layer's image (1 bit per pixel).
  TIEMask* GetSelectionMask() override { return &SelectionMask; }
  bool IsSelectionActive() override { return GetSelected(); }
  // The selection as its mask's stream (an empty mask: nothing selected).
  void SaveSelectionToStream(TStream& stream) override;
  void LoadSelectionFromStream(TStream& stream) override;
  int32_t GetLayersCount() override { return LayersCount(); }
  int32_t GetLayersCurrent() override { return LayerList->GetCurrentLayerIndex(); }
  TIEBitmap* GetLayerBitmap(int32_t index) override { return LayerList->GetLayer(index)->GetBitmap(); }
  void SaveLayerToStream(int32_t index, TStream& stream, bool withImage) override;
  void GetLayerGuidBytes(int32_t index, uint8_t bytes[16]) override;
  void LoadLayerFromStream(int32_t index, TStream& stream) override;
  // The layers as a layers stream with raw images (undo of layers and objects; the annotation
  // view adds its objects).
  bool SaveObjectsAndLayersForUndo(TStream& stream) override;
  void LoadObjectsAndLayersForUndo(TStream& stream) override;

  // Renders what the view shows (image, layers, selection, frames) at its current size.
  QImage Render();

 protected:
  // Paints the window: draws into the display image and puts it on the screen.
  virtual void Paint();
  // Draws the image and the layers (and, in derived views, what lies over them) into display,
  // an ie24RGB image of the window's size filled with the background.
  virtual void DrawImageAndObjects(TIEBitmap& display);
  // Called after every change of zoom, scroll position or layout.
  virtual void ViewChangedHook(int32_t change);
  // The view origin moved by (dx, dy) window pixels.
  virtual void ShiftViewCoords(int32_t dx, int32_t dy);
  // Mouse and key handlers; each fires the matching event.
  virtual void MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  virtual void MouseMove(TShiftState shift, int32_t x, int32_t y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  virtual void KeyDown(int32_t& key, TShiftState shift);
  // True when the press at (x, y) is taken by the view's own interaction (scroll, zoom,
  // selection, layer move or resize).
  bool IsInteracting() const { return Drag != TDrag::None; }
  // A drag at the window point (x, y): when it is past an edge of the window, the view
  // scrolls that way by as far as the point is past it (no further than the image goes).
  void DragScroll(int32_t x, int32_t y);

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  enum class TDrag { None, Scroll, Select, Polygon, MoveLayer, ResizeLayer };

  // TIEIOEventSink: reports of the component's worker thread, queued to this window.
  void IOImageChanged(int32_t dpiX, int32_t dpiY) override;
  void IOProgress(int32_t percent) override;
  void IOFinishWork() override;
  // TIELayersHost.
  TColor LayersBackground() override { return Background; }
  TResampleFilter LayersZoomFilter() override { return ZoomFilter; }
  double LayersZoomX() override { return ZoomX / 100; }
  double LayersZoomY() override { return ZoomY / 100; }
  int32_t LayersViewToImageX(int32_t x) override { return XScr2Bmp(x); }
  int32_t LayersViewToImageY(int32_t y) override { return YScr2Bmp(y); }
  int32_t LayersImageToViewX(int32_t x) override { return XBmp2Scr(x); }
  int32_t LayersImageToViewY(int32_t y) override { return YBmp2Scr(y); }
  void LayersCurrentChanging() override;
  void LayersCurrentChanged() override;
  void LayersRefresh() override { Update(); }
  bool LayersWriteImage(TStream& stream, TIEBitmap& image, int32_t fileFormat) override;
  bool LayersReadImage(TStream& stream, TIEBitmap& image, int32_t fileFormat, bool native) override;
  void LayersLoaded(int32_t width, int32_t height) override;

  void UpdateLayout();
  void UpdateScrollBars();
  void UpdateLayerRects();
  void FireViewChange(int32_t change);
  void SetZoomInternal(double zx, double zy);
  // Zooms by factor keeping the image point under (x, y) in place.
  void ZoomAt(double percent, int32_t x, int32_t y);
  // Draws the part of an unturned layer that lies in update.
  void DrawLayerPart(TIEBitmap& display, const TIELayer& layer, const TRect& update, TResampleFilter filter);
  // Draws, in a magnifier layer's rectangle or ellipse, what lies under it enlarged about its
  // centre: layer 0's image or what the display shows so far.
  void DrawMagnifier(TIEBitmap& display, const TIELayer& layer, const TRect& update, TResampleFilter filter);
  void DrawLayerFrames(QImage& image);
  void DrawSelection();
  void DrawPixelGrid(QImage& image);
  // The edges of a polygon being clicked, and the one to the mouse.
  void DrawPolygonInProgress(QImage& image);
  void SelectionChanged();
  // Index of the grip of the current layer at the window point: 0 none, 1..8 clockwise from
  // the top left.
  int32_t LayerGripAt(int32_t x, int32_t y) const;

  std::unique_ptr<TIELayers> LayerList;
  std::unique_ptr<TVavodIvIO> IOComponent;
  std::unique_ptr<TVavodIvProc> ProcComponent;
  TIEProcViewClient* ProcClient = nullptr;
  // The window's picture, drawn into before it goes to the screen (ie24RGB over a TBitmap).
  std::unique_ptr<TBitmap> DisplayBitmap;
  std::unique_ptr<TIEBitmap> Display;
  TIEIOViewClient* IOClient = nullptr;
  TColor Background = 0x808080;
  TResampleFilter ZoomFilter = rfFastLinear;
  bool EnableAlphaChannel = true;
  double ZoomX = 100;
  double ZoomY = 100;
  bool AutoFit = false;
  int32_t ViewX = 0;
  int32_t ViewY = 0;
  int32_t OffsetX = 0;
  int32_t OffsetY = 0;
  int32_t ExtentX = 0;
  int32_t ExtentY = 0;
  int32_t DpiX = 300;
  int32_t DpiY = 300;
  int32_t PaintLock = 0;
  bool SettingScroll = false;
  TIEMouseInteract MouseInteract = 0;
  TIEMask SelectionMask;
  bool SelectionVisible = true;
  std::vector<TPoint> SelectionPolygon;
  int32_t MouseDownX = 0;
  int32_t MouseDownY = 0;
  TDrag Drag = TDrag::None;
  // The left button went down on the view and its release has not been seen yet.
  bool LeftHeld = false;
  int32_t DragGrip = 0;
  TPoint DragLast;
  TRect DragStartRect;
  int32_t OutlinePhase = 0;
};
