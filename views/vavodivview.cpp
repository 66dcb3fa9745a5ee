// The page view: image and layers, zoom, scrolling, coordinate conversions, resolution and the
// input/output component (see vavodivview.h).
#include "views/vavodivview.h"

#include <QMetaObject>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <iterator>

#include "core/iebitmap.h"
#include "core/iefiles.h"
#include "core/iegeometry.h"
#include "core/iestreams.h"
#include "io/iefilereplace.h"
#include "io/vavodivio.h"
#include "processing/vavodivproc.h"
#include "platform/tbitmap.h"

namespace {

// The smallest zoom the view takes; the image is then a few pixels on a large page.
constexpr double kMinimumZoom = 0.01;
// The scroll bars' line step in window pixels when the parameters leave it to the view.
constexpr int32_t kLineStep = 32;

// Rounds towards minus infinity where a plain cast would round towards zero. A point just left of
// the image, at -0.5, so becomes pixel -1 and not pixel 0.
int32_t FloorToInt(double v) { return static_cast<int32_t>(std::floor(v)); }

}  // namespace

TVavodIvView::TVavodIvView(QWidget* parent)
    : QAbstractScrollArea(parent),
      LayerList(std::make_unique<TIELayers>(static_cast<TIELayersHost*>(this), std::make_unique<TIEBitmap>())),
      DisplayBitmap(std::make_unique<TBitmap>()),
      Display(std::make_unique<TIEBitmap>()) {
  // Without tracking, Qt sends move events only while a button is held.
  viewport()->setMouseTracking(true);
  // Qt no longer clears the viewport before a paint, so painting has to cover all of the exposed
  // area itself.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  DisplayBitmap->SetPixelFormat(pf24bit);
  for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
    connect(bar, &QScrollBar::sliderPressed, this, [this] {
      if (OnMouseEnterScroll) OnMouseEnterScroll(*this);
    });
    connect(bar, &QScrollBar::sliderReleased, this, [this] {
      if (OnMouseLeaveScroll) OnMouseLeaveScroll(*this);
    });
  }
}

// The order matters: the view's own processing component goes while the layers still exist, then
// clients still registered are told, and the input/output component is destroyed only after
// IOClient has had its call.
TVavodIvView::~TVavodIvView() {
  ProcComponent.reset();
  if (ProcClient != nullptr) ProcClient->ProcViewDestroying();
  if (IOClient != nullptr) IOClient->ViewDestroying();
  IOComponent.reset();
}

TIEBitmap* TVavodIvView::GetIEBitmap() { return LayerList->GetWorkingImage(); }

// Passing the working image itself is allowed: the copy is skipped and the change is only
// announced.
void TVavodIvView::AssignImage(TIEBitmap& image) {
  if (&image != GetIEBitmap()) GetIEBitmap()->Assign(&image);
  ImageChange();
}

// Moves the pixel storage where it can, so the caller should not count on image keeping its
// picture. The view's own image, an empty one or one held in a platform bitmap goes through the
// copying path.
void TVavodIvView::TakeImage(TIEBitmap& image) {
  TIEBitmap* own = GetIEBitmap();
  // A layer image held in a platform bitmap keeps it: its rows are copied in.
  if (&image == own || image.IsEmpty() || own->GetLocation() == ieTBitmap || image.GetLocation() == ieTBitmap) {
    AssignImage(image);
    return;
  }
  image.MoveStorageTo(own);
  ImageChange();
}

// Takes only the background and the working image; zoom, scroll position, resolution and the
// source's other layers are not carried over. A null source clears this view.
void TVavodIvView::Assign(TVavodIvView* source) {
  if (source == nullptr) {
    Clear();
    return;
  }
  Background = source->Background;
  AssignImage(*source->GetIEBitmap());
}

void TVavodIvView::Clear() {
  Deselect();
  GetIEBitmap()->FreeImage(true);
  ImageChange();
}

void TVavodIvView::Blank() {
  GetIEBitmap()->Fill(Background);
  ImageChange();
}

// The layout is brought up to date first, so a handler of OnImageChange already sees the new
// extents and scroll position.
void TVavodIvView::ImageChange() {
  Update();
  if (OnImageChange) OnImageChange(*this);
}

void TVavodIvView::SetCurrentLayer(int32_t i) { LayerList->SetCurrentLayer(i); }

void TVavodIvView::LayersCurrentChanging() {}

// GetIEBitmap returns another image from here on, so both clients are told before the view is laid
// out again.
void TVavodIvView::LayersCurrentChanged() {
  if (IOClient != nullptr) IOClient->ViewImageChanged();
  if (ProcClient != nullptr) ProcClient->ProcViewChanged();
  Update();
}

// Works through a temporary component bound to image. It starts from a copy of the view's
// parameters, so the format settings chosen there apply, while the sample layout set below changes
// only the copy.
bool TVavodIvView::LayersWriteImage(TStream& stream, TIEBitmap& image, int32_t fileFormat) {
  TVavodIvIO io(image);
  TIOParamsVals& params = io.Params();
  params.Assign(IO().Params());
  // Layer images are written as what they are: black and white, grey or colour.
  if (image.GetPixelFormat() == ie1g) {
    params.BitsPerSample = 1;
    params.SamplesPerPixel = 1;
  } else {
    params.BitsPerSample = 8;
    const bool grey = image.GetPixelFormat() == ie8g;
    params.SamplesPerPixel = grey ? 1 : 3;
    params.JPEG_ColorSpace = grey ? ioJPEG_GRAYSCALE : ioJPEG_YCBCR;
  }
  io.SaveToStreamAsFormat(stream, fileFormat);
  return !io.Aborting;
}

bool TVavodIvView::LayersReadImage(TStream& stream, TIEBitmap& image, int32_t fileFormat, bool native) {
  TVavodIvIO io(image);
  io.SetNativePixelFormat(native);
  io.AutoAdjustDPI = false;
  io.LoadFromStreamAsFormat(stream, fileFormat);
  return !io.Aborting;
}

// Only an existing component has parameters to bring in line; none is created just for this.
void TVavodIvView::LayersLoaded(int32_t width, int32_t height) {
  if (IOComponent == nullptr) return;
  TIOParamsVals& params = IOComponent->Params();
  params.Width = width;
  params.StoredWidth = width;
  params.Height = height;
  params.StoredHeight = height;
}

// A stream error, on opening or while reading, becomes false; other exceptions pass to the caller.
bool TVavodIvView::LayersLoadFromFile(const std::string& fileName) {
  try {
    TIEWideFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    return LayersLoadFromStream(stream);
  } catch (const EStreamError&) {
    return false;
  }
}

void TVavodIvView::SetBackground(TColor colour) {
  Background = colour;
  Update();
}

void TVavodIvView::SetZoomFilter(TResampleFilter filter) {
  ZoomFilter = filter;
  Update();
}

void TVavodIvView::SetEnableAlphaChannel(bool value) {
  EnableAlphaChannel = value;
  Update();
}

// --- Zoom, scrolling and layout -------------------------------------------------------------

int32_t TVavodIvView::GetClientWidth() const { return viewport()->width(); }

int32_t TVavodIvView::GetClientHeight() const { return viewport()->height(); }

// The tighter direction decides: layers of 2000 x 1000 in a window of 800 x 600 give min(0.4,
// 0.6), so 40 percent. Small images are not enlarged beyond 100, which is also the answer when
// either size is empty.
double TVavodIvView::GetOptimalZoomFactor() const {
  const int32_t w = LayerList->GetLayersWidth(), h = LayerList->GetLayersHeight();
  if (w <= 0 || h <= 0 || GetClientWidth() <= 0 || GetClientHeight() <= 0) return 100;
  const double fit = std::min(double(GetClientWidth()) / w, double(GetClientHeight()) / h) * 100;
  return std::clamp(fit, kMinimumZoom, 100.0);
}

void TVavodIvView::SetZoom(double percent) { SetZoomXY(percent, percent); }

void TVavodIvView::SetZoomXY(double percentX, double percentY) {
  // Written as a negated test so that NaN is refused along with zero and negative values.
  if (!(percentX > 0) || !(percentY > 0)) return;
  ZoomAt(0, GetClientWidth() / 2, GetClientHeight() / 2);
  SetZoomInternal(percentX, percentY);
}

void TVavodIvView::ZoomAt(double percent, int32_t x, int32_t y) {
  // percent 0 only remembers the point; the next SetZoomInternal keeps it in place.
  DragLast = {x, y};
  if (percent > 0) SetZoomInternal(percent, percent);
}

// The image point is worked out with the old zoom, so this must come before ZoomX and ZoomY
// change. With DragLast.X 400, ViewX 100, no offset and zoom 100 the point is 500; at zoom 200
// ViewX becomes 1000 - 400 = 600, which shows it at 400 again.
void TVavodIvView::SetZoomInternal(double zx, double zy) {
  zx = std::max(zx, kMinimumZoom);
  zy = std::max(zy, kMinimumZoom);
  // The image point under DragLast stays where it is.
  const double bx = (DragLast.X - OffsetX + ViewX) * 100.0 / ZoomX;
  const double by = (DragLast.Y - OffsetY + ViewY) * 100.0 / ZoomY;
  ZoomX = zx;
  ZoomY = zy;
  ViewX = FloorToInt(bx * ZoomX / 100 - DragLast.X);
  ViewY = FloorToInt(by * ZoomY / 100 - DragLast.Y);
  // Clamps the new position, so near the image's edges the point may still move. With AutoFit on,
  // it also replaces the zoom just set by the fitting one.
  UpdateLayout();
  FireViewChange(ievcZoom);
  if (PaintLock == 0) viewport()->update();
}

void TVavodIvView::SetAutoFit(bool value) {
  AutoFit = value;
  Update();
}

// Fits once and leaves AutoFit as it is, so a later resize keeps this zoom unless AutoFit is on.
void TVavodIvView::Fit() {
  ViewX = ViewY = 0;
  const double zoom = GetOptimalZoomFactor();
  ZoomX = ZoomY = zoom;
  UpdateLayout();
  FireViewChange(ievcZoom);
  if (PaintLock == 0) viewport()->update();
}

void TVavodIvView::SetViewXY(int32_t x, int32_t y) {
  const int32_t oldX = ViewX, oldY = ViewY;
  ViewX = x;
  ViewY = y;
  UpdateLayout();
  // Compared after clamping: asking for -50 while already at 0 changes nothing and fires no event.
  if (ViewX == oldX && ViewY == oldY) return;
  ShiftViewCoords(ViewX - oldX, ViewY - oldY);
  FireViewChange(ievcScroll);
  if (PaintLock == 0) viewport()->update();
}

// Undoes offset and scroll, then the zoom. At zoom 200 window columns 6 and 7 both give image
// column 3, with no offset or scroll.
int32_t TVavodIvView::XScr2Bmp(int32_t x) const { return FloorToInt((double(x) - OffsetX + ViewX) * 100 / ZoomX); }

int32_t TVavodIvView::YScr2Bmp(int32_t y) const { return FloorToInt((double(y) - OffsetY + ViewY) * 100 / ZoomY); }

// Below 100 percent several image columns share a window column: at zoom 50 both 40 and 41 give
// 20, and XScr2Bmp(20) returns 40. Converting there and back is therefore not exact.
int32_t TVavodIvView::XBmp2Scr(int32_t x) const { return FloorToInt(double(x) * ZoomX / 100) - ViewX + OffsetX; }

int32_t TVavodIvView::YBmp2Scr(int32_t y) const { return FloorToInt(double(y) * ZoomY / 100) - ViewY + OffsetY; }

void TVavodIvView::Update() {
  UpdateLayout();
  if (PaintLock == 0) viewport()->update();
}

// Each step uses the one before: layer size, zoom, extent, then centring offset and clamped scroll
// position, and last the bars and layer rectangles. An extent of 400 in a window of 1000 gets
// offset 300 and ViewX 0.
void TVavodIvView::UpdateLayout() {
  LayerList->LayersSyncSize();
  if (AutoFit) ZoomX = ZoomY = GetOptimalZoomFactor();
  const int32_t w = LayerList->GetLayersWidth(), h = LayerList->GetLayersHeight();
  ExtentX = FloorToInt(w * ZoomX / 100);
  ExtentY = FloorToInt(h * ZoomY / 100);
  const int32_t cw = GetClientWidth(), ch = GetClientHeight();
  OffsetX = ExtentX < cw ? (cw - ExtentX) / 2 : 0;
  OffsetY = ExtentY < ch ? (ch - ExtentY) / 2 : 0;
  ViewX = std::clamp(ViewX, 0, std::max(0, ExtentX - cw));
  ViewY = std::clamp(ViewY, 0, std::max(0, ExtentY - ch));
  UpdateScrollBars();
  UpdateLayerRects();
}

void TVavodIvView::UpdateScrollBars() {
  // Setting ranges and values can call scrollContentsBy. Without this flag it would take a
  // position from bars that are only half updated and write it back to ViewX and ViewY.
  SettingScroll = true;
  QScrollBar* hs = horizontalScrollBar();
  QScrollBar* vs = verticalScrollBar();
  hs->setRange(0, std::max(0, ExtentX - GetClientWidth()));
  hs->setPageStep(std::max(1, GetClientWidth()));
  hs->setSingleStep(ScrollBarParams.LineStep >= 0 ? ScrollBarParams.LineStep : kLineStep);
  // A page step of zero or more in the parameters replaces the window size set above, but is
  // raised to at least 1.
  if (ScrollBarParams.PageStep >= 0) hs->setPageStep(std::max(1, ScrollBarParams.PageStep));
  hs->setTracking(ScrollBarParams.Tracking);
  hs->setValue(ViewX);
  vs->setRange(0, std::max(0, ExtentY - GetClientHeight()));
  vs->setPageStep(std::max(1, GetClientHeight()));
  vs->setSingleStep(ScrollBarParams.LineStep >= 0 ? ScrollBarParams.LineStep : kLineStep);
  if (ScrollBarParams.PageStep >= 0) vs->setPageStep(std::max(1, ScrollBarParams.PageStep));
  vs->setTracking(ScrollBarParams.Tracking);
  vs->setValue(ViewY);
  SettingScroll = false;
}

void TVavodIvView::UpdateLayerRects() {
  for (int32_t i = 0; i < LayerList->LayersCount(); ++i) {
    TIELayer& layer = *LayerList->GetLayer(i);
    const int32_t left = XBmp2Scr(layer.PosX), top = YBmp2Scr(layer.PosY);
    // The far edge is converted and then reduced by one, as ViewRect includes its last pixel. A
    // layer at 10 with width 100 at zoom 200, unscrolled and without offset, spans 20 to 219.
    const int32_t right = XBmp2Scr(layer.PosX + layer.GetWidth()) - 1;
    const int32_t bottom = YBmp2Scr(layer.PosY + layer.GetHeight()) - 1;
    layer.ViewRect = {left, top, right, bottom};
    TPoint corners[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    if (layer.GetRotate() != 0) {
      // The rotation centre is a fraction of the rectangle, so it follows zoom and scroll: 0.5
      // over 20 to 219 gives 119.5, rounded to 120.
      const auto cx = static_cast<int32_t>(std::lround(left + layer.RotateCenterX * (right - left)));
      const auto cy = static_cast<int32_t>(std::lround(top + layer.RotateCenterY * (bottom - top)));
      IERotatePoints(corners, layer.GetRotate(), cx, cy);
    }
    std::copy(std::begin(corners), std::end(corners), layer.RotatedCorners);
  }
}

// The deltas are ignored; the bars' absolute values are the new position, which SetViewXY clamps
// and announces.
void TVavodIvView::scrollContentsBy(int, int) {
  if (SettingScroll) return;
  SetViewXY(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void TVavodIvView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateLayout();
  // Reported as a zoom change because a new window size can change the fitted zoom and the
  // centring offset.
  FireViewChange(ievcZoom);
}

// The hook runs before the event, so derived state updated there is ready when the owner's handler
// runs.
void TVavodIvView::FireViewChange(int32_t change) {
  ViewChangedHook(change);
  if (OnViewChange) OnViewChange(*this, change);
}

void TVavodIvView::ViewChangedHook(int32_t) {}

void TVavodIvView::ShiftViewCoords(int32_t, int32_t) {}

void TVavodIvView::LockPaint() { ++PaintLock; }

// Locks nest, and only the last unlock repaints. An unlock without a lock is ignored, so the
// counter cannot go below zero. Layout is still kept current under a lock; only repainting waits.
void TVavodIvView::UnlockPaint() {
  if (PaintLock == 0) return;
  if (--PaintLock == 0) Update();
}

// --- Resolution --------------------------------------------------------------------------

void TVavodIvView::SetDpiX(int32_t dpi) { DpiX = dpi; }

void TVavodIvView::SetDpiY(int32_t dpi) { DpiY = dpi; }

// --- The input/output component ----------------------------------------------------------

TVavodIvIO& TVavodIvView::IO() {
  // Made on first use and kept until the view is destroyed, so the returned reference stays valid
  // that long.
  if (IOComponent == nullptr) {
    IOComponent = std::make_unique<TVavodIvIO>();
    IOComponent->SetAttachedVavodIv(this);
    // The component's events reach the view's until its owner binds handlers of its own.
    IOComponent->OnProgress = [this](TVavodIvIO&, int32_t percent) {
      if (OnProgress) OnProgress(*this, percent);
    };
    IOComponent->OnFinishWork = [this](TVavodIvIO&) {
      if (OnFinishWork) OnFinishWork(*this);
    };
  }
  return *IOComponent;
}

void TVavodIvView::RemoveIOClient(TIEIOViewClient* client) {
  // Only the registered client is cleared, so a late call from an earlier client does not cut off
  // its successor.
  if (IOClient == client) IOClient = nullptr;
}

void TVavodIvView::IOImageChanged(int32_t dpiX, int32_t dpiY) {
  // Queued to run on the view's thread, so a worker may call this. The values are captured by
  // copy, and Qt drops the call if the view is destroyed first.
  QMetaObject::invokeMethod(this, [this, dpiX, dpiY] {
    DpiX = dpiX;
    DpiY = dpiY;
    ImageChange();
  }, Qt::QueuedConnection);
}

void TVavodIvView::IOProgress(int32_t percent) {
  QMetaObject::invokeMethod(this, [this, percent] {
    // Checked when the call is delivered, not when it is queued, so handlers bound or removed in
    // between are respected.
    if (IOComponent != nullptr && IOComponent->OnProgress) IOComponent->OnProgress(*IOComponent, percent);
  }, Qt::QueuedConnection);
}

void TVavodIvView::IOFinishWork() {
  QMetaObject::invokeMethod(this, [this] {
    if (IOComponent != nullptr && IOComponent->OnFinishWork) IOComponent->OnFinishWork(*IOComponent);
  }, Qt::QueuedConnection);
}
