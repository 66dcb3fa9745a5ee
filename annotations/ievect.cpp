// The annotation view: object mouse mode, measuring, painting with its fast and quality passes,
// grips, burning into the view's image and the event slots.
#include "annotations/ievect.h"

#include <QGuiApplication>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "core/iebitmap.h"
#include "core/iemask.h"
#include "platform/iecanvas.h"
#include "platform/tbitmap.h"
#include "platform/tcanvas.h"

namespace {

// The quality redraw follows this long after the button is released.
constexpr int32_t kQualityRedrawMs = 50;
// Opacity of grips, 0..255.
constexpr int32_t kGripAlpha = 180;
// Half the size of the point marks of an edited polyline.
constexpr int32_t kPolylinePointHalf = 3;
// Separates the polygons of a selection polygon.
constexpr int32_t kPolygonSeparator = 0xFFFFF;
// Tool bits cleared when the page view takes the mouse: all but the measures and drag-only.
constexpr TIEVObjectMouseMode kToolBits = 0x17FFC;
// The bits a new object mouse mode is chosen from, in the order they win.
constexpr std::array<TIEVObjectMouseMode, 16> kModeOrder = {
    vmmMeasureArea, vmmMeasureLength, vmmLine,    vmmLineLabel, vmmBox,        vmmEllipse,
    vmmBitmap,      vmmText,          vmmMemo,    vmmSelect,    vmmDragLength, vmmRuler,
    vmmPolyline,    vmmAngle,         vmmUserObject, vmmEditPolyline};

// Twice the signed area of the polygon points[first..last) (closed back to its first point).
double TwiceArea(const std::vector<TPoint>& points, size_t first, size_t last) {
  // Each edge adds (x1 - x2) * (y1 + y2), the trapezoid between it and the x axis. The square
  // (0,0), (10,0), (10,10), (0,10) adds 0, 0, 200 and 0, so twice its area of 100. The sign
  // depends on the direction the points run in. The operands are widened to double before the sum
  // and the product, so large coordinates don't overflow int32.
  double sum = 0;
  for (size_t i = first; i < last; ++i) {
    const TPoint& p = points[i];
    // The last point closes to the first one of its own run, not of the whole vector, which may
    // hold several polygons.
    const TPoint& next = i + 1 < last ? points[i + 1] : points[first];
    sum += (double(p.X) - next.X) * (double(next.Y) + p.Y);
  }
  return sum;
}

// Set pixels of a 1-bit mask.
int64_t SetPixelCount(const TIEMask& mask) {
  const int32_t fullBytes = mask.GetWidth() / 8;
  const int32_t restBits = mask.GetWidth() % 8;
  // The leftmost pixels sit in the high bits, so a width of 10 gives one full byte, 2 rest bits
  // and the mask 0xC0. Padding bits after the last pixel may hold anything and must not be
  // counted.
  const auto restMask = static_cast<uint8_t>(0xFF << (8 - restBits));
  int64_t count = 0;
  for (int32_t y = 0; y < mask.GetHeight(); ++y) {
    const uint8_t* row = mask.GetScanline(y);
    for (int32_t i = 0; i < fullBytes; ++i) count += std::popcount(row[i]);
    // With a width divisible by 8 there is no partial byte, and row[fullBytes] would lie beyond
    // the row's pixels.
    if (restBits != 0) count += std::popcount(static_cast<uint8_t>(row[fullBytes] & restMask));
  }
  return count;
}

}  // namespace

TVavodIvVect::TVavodIvVect(QWidget* parent)
    : TVavodIvView(parent), qualityTimer_(new QTimer(this)) {
  // The timer is left repeating: it ticks on while the button is held, and QualityRedraw stops it
  // at the first tick that finds the button up.
  qualityTimer_->setInterval(kQualityRedrawMs);
  connect(qualityTimer_, &QTimer::timeout, this, [this] { QualityRedraw(); });
  // Resizes of the view itself are seen by the view's event filter.
  installEventFilter(this);
  RecomputeUnitFactors();
}

TVavodIvVect::~TVavodIvVect() = default;

// ---------------------------------------------------------------------------------------------
// Object mouse mode

void TVavodIvVect::SetObjectMouseMode(TIEVObjectMouseMode mode) {
  // This comes before the comparison, so even setting the current mode again ends a gesture or an
  // open text editor.
  EndEditing();
  if (mode == objectMouseMode_) return;
  TIEVObjectMouseMode chosen = mode;
  // A bit counts as new when it is in mode but not in the current value. With vmmBox (0x8)
  // current, a mode of 0x800C makes vmmLine (0x4) the new bit, and the result is 0x8004: the line
  // tool with drag-only, the box dropped. When no bit is new, as for a mode of 0, the loop runs
  // out and mode is taken unchanged.
  for (const TIEVObjectMouseMode bit : kModeOrder) {
    if ((mode & bit) == 0 || (objectMouseMode_ & bit) != 0) continue;
    // The measures work on the page view's own selection, so they leave its interaction alone. The
    // base version is called directly because the override would end editing a second time.
    if (bit != vmmMeasureArea && bit != vmmMeasureLength) TVavodIvView::SetMouseInteract(0);
    chosen = bit | (mode & vmmDragOnly);
    break;
  }
  const TIEVObjectMouseMode old = objectMouseMode_;
  objectMouseMode_ = chosen;
  measureHintVisible_ = (chosen & (vmmMeasureArea | vmmMeasureLength)) != 0;
  // The hint starts in the middle of the window until something moves it.
  if (measureHintVisible_) measureHintPos_ = {GetClientWidth() / 2, GetClientHeight() / 2};
  // The point grips of an edited polyline appear or go.
  if (((old | chosen) & vmmEditPolyline) != 0) Update();
}

void TVavodIvVect::SetMouseInteract(TIEMouseInteract value) {
  TVavodIvView::SetMouseInteract(value);
  // Emptying the interaction keeps the object tool. Otherwise a mode of 0x8009 is left as 0x8001,
  // the area measure and drag-only.
  if (value != 0) objectMouseMode_ &= ~kToolBits;
  EndEditing();
}

// ---------------------------------------------------------------------------------------------
// Measuring

double TVavodIvVect::MeasuredArea() {
  // The product of both factors turns square pixels into square units, also when the two
  // resolutions differ.
  const double a = GetUnitFactorX() * GetUnitFactorY();
  const std::vector<TPoint>& polygon = GetSelectionPolygon();
  if (polygon.size() > 2) {
    double sum = 0;
    size_t first = 0;
    // The loop runs one step past the end so that the end closes the last polygon just as a
    // separator does. A separator that follows another, or comes first, makes an empty run, which
    // is skipped.
    for (size_t i = 0; i <= polygon.size(); ++i) {
      if (i < polygon.size() && polygon[i].X != kPolygonSeparator) continue;
      if (i > first) sum += TwiceArea(polygon, first, i);
      first = i + 1;
    }
    return a * std::abs(sum) / 2;
  }
  const TIEMask* mask = GetSelectionMask();
  if (mask != nullptr && !mask->IsEmpty() && mask->GetBitsPerPixel() == 1) {
    return a * double(SetPixelCount(*mask));
  }
  return 0;
}

void TVavodIvVect::SetDpiX(int32_t dpi) {
  TVavodIvView::SetDpiX(dpi);
  // The base class takes the new resolution first, so that the factors are computed from it and
  // not from the old one.
  RecomputeUnitFactors();
  Update();
}

void TVavodIvVect::SetDpiY(int32_t dpi) {
  TVavodIvView::SetDpiY(dpi);
  RecomputeUnitFactors();
  Update();
}

int32_t TVavodIvVect::GetObjectsDpiX() const {
  // The page view's getter is not const; it only reads.
  return const_cast<TVavodIvVect*>(this)->GetDpiX();
}

int32_t TVavodIvVect::GetObjectsDpiY() const {
  return const_cast<TVavodIvVect*>(this)->GetDpiY();
}

// ---------------------------------------------------------------------------------------------
// Settings and files

void TVavodIvVect::SetObjGripImage(const QImage& image) {
  gripImage_ = image;
  // A null image goes back to the drawn shape but leaves GripSize at its last value. A picture of
  // 16 by 11 pixels gives 8.
  if (!image.isNull()) GripSize = std::max(image.width(), image.height()) / 2;
  Update();
}

void TVavodIvVect::SetDrawAntialiased(bool value) {
  drawAntialiased_ = value;
  Update();
}

void TVavodIvVect::MergeAllObjectsIntoImage(bool antialias) {
  MergeObjectIntoImage(IEV_ALL_OBJECTS, antialias);
}

void TVavodIvVect::RotateObjects(uint8_t mode, double angle) {
  TIEBitmap* image = GetIEBitmap();
  TIEVectObjects::RotateObjects(mode, angle, image->GetWidth(), image->GetHeight());
}

void TVavodIvVect::MergeObjectIntoImage(int32_t hobj, bool antialias) {
  MergeObjectsIntoBitmap(*GetIEBitmap(), antialias, hobj);
  // Reports the change only after the pixels are written, so whatever responds to it finds the
  // burnt-in objects.
  ImageChange();
}

// ---------------------------------------------------------------------------------------------
// Painting

bool TVavodIvVect::IsPrimaryMouseButtonDown() const {
  return (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0;
}

void TVavodIvVect::Paint() {
  // Fast drawing begins with the first paint that finds the button down, not with the press
  // itself. The flag and the timer go on together here and off together in QualityRedraw, so later
  // paints of the same drag don't restart the interval.
  if (!qualityTimer_->isActive() && !fastDrawing_ && IsPrimaryMouseButtonDown()) {
    fastDrawing_ = true;
    qualityTimer_->start();
  }
  // The editor follows its object when the view scrolls or zooms.
  UpdateTextEditorBounds();
  TVavodIvView::Paint();
}

void TVavodIvVect::QualityRedraw() {
  if (IsPrimaryMouseButtonDown()) return;
  qualityTimer_->stop();
  fastDrawing_ = false;
  viewport()->update();
}

void TVavodIvVect::DrawImageAndObjects(TIEBitmap& display) {
  // The order sets what covers what: the page, then objects with their grips, then the band of the
  // current gesture. The band is drawn even when the objects are suppressed.
  TVavodIvView::DrawImageAndObjects(display);
  if (!SuppressObjectDrawing && ObjectCount() > 0) DrawObjectsOnView(display);
  DrawGestureBand(display);
}

void TVavodIvVect::DrawObjectsOnView(TIEBitmap& display) {
  // DoAfterDrawObject counts up from here.
  drawnObjects_ = 0;
  TBitmap& destination = *display.GetTBitmap();
  DrawObjectsOnBitmap(destination, IEV_ALL_OBJECTS, true, true);
  DrawSelectionGrips(destination);
  if ((objectMouseMode_ & vmmEditPolyline) == 0 || SelectedCount() != 1) return;
  const TIEVObjectRecord* r = GetObjRecord(GetSelectedObject(0));
  if (r == nullptr || r->Kind != vokPolyline) return;
  TCanvas canvas(&destination);
  TIECanvas c(canvas, false, false);
  c.Pen().SetColor(clBlack);
  c.Pen().SetWidth(1);
  c.Brush().SetColor(clRed);
  c.Brush().SetStyle(bsSolid);
  // ViewPoints are used as window coordinates without conversion, unlike the grips, which go
  // through XBmp2Scr and YBmp2Scr. Each mark's box runs from p - 3 to p + 4.
  for (const TPoint& p : r->ViewPoints) {
    c.Ellipse(p.X - kPolylinePointHalf, p.Y - kPolylinePointHalf, p.X + kPolylinePointHalf + 1,
              p.Y + kPolylinePointHalf + 1);
  }
}

TRect TVavodIvVect::DisplayedImageRect() const {
  TIEBitmap* page = const_cast<TVavodIvVect*>(this)->GetIEBitmap();
  // Right and Bottom are inclusive in this rectangle, so an empty one has them at -1, before Left
  // and Top. For a page spanning 0 to 200 in a window 150 wide, the result is Left 0 and Right
  // 149.
  if (page == nullptr || page->IsEmpty()) return {0, 0, -1, -1};
  return {std::max(0, XBmp2Scr(0)), std::max(0, YBmp2Scr(0)),
          std::min(GetClientWidth() - 1, XBmp2Scr(page->GetWidth()) - 1),
          std::min(GetClientHeight() - 1, YBmp2Scr(page->GetHeight()) - 1)};
}

std::optional<TRect> TVavodIvVect::ImageBounds() const {
  TIEBitmap* page = const_cast<TVavodIvVect*>(this)->GetIEBitmap();
  if (page == nullptr || page->IsEmpty()) return std::nullopt;
  // Inclusive as well: a page of 100 by 50 pixels gives {0, 0, 99, 49}.
  return TRect{0, 0, page->GetWidth() - 1, page->GetHeight() - 1};
}

void TVavodIvVect::DrawGrip(TIECanvas& canvas, int32_t x, int32_t y, bool diamond) {
  const int32_t s = GripSize;
  // Tested before the picture, so a centre grip stays a diamond and can be told from the others
  // even when a grip picture is set.
  if (diamond) {
    const std::array<TPoint, 4> points{TPoint{x, y - s}, TPoint{x + s, y}, TPoint{x, y + s},
                                       TPoint{x - s, y}};
    canvas.Polygon(points);
  } else if (!gripImage_.isNull()) {
    canvas.GetCanvas().Paint([&](QPainter& p) {
      // The picture is drawn by QPainter directly, past the pen and brush transparency set in
      // DrawSelectionGrips, so it needs the same opacity given here.
      p.setOpacity(kGripAlpha / 255.0);
      p.drawImage(x - gripImage_.width() / 2, y - gripImage_.height() / 2, gripImage_);
    });
  } else if (GripShape == 0) {
    canvas.Rectangle(x - s, y - s, x + s + 1, y + s + 1);
  } else {
    canvas.Ellipse(x - s, y - s, x + s + 1, y + s + 1);
  }
}

void TVavodIvVect::DrawSelectionGrips(TBitmap& destination) {
  if (SelectedCount() == 0 || GetObjectsHidden()) return;
  TCanvas canvas(&destination);
  TIECanvas c(canvas, true, true);
  c.Pen().SetColor(GripPenColor);
  c.Pen().SetWidth(1);
  c.Pen().SetStyle(psSolid);
  c.Pen().SetTransparency(kGripAlpha);
  c.Brush().SetColor(GripBrushColor);
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetTransparency(kGripAlpha);
  const TRect shown = DisplayedImageRect();
  for (int32_t i = 0; i < SelectedCount(); ++i) {
    const TIEVObjectRecord* r = GetObjRecord(GetSelectedObject(i));
    // An object can be in the selection without being selectable; it then shows no grips.
    if (r == nullptr || (r->Flags & ievfSelectable) == 0) continue;
    const int32_t x1 = XBmp2Scr(r->Left);
    const int32_t y1 = YBmp2Scr(r->Top);
    int32_t x2 = XBmp2Scr(r->Right);
    int32_t y2 = YBmp2Scr(r->Bottom);
    // Converting Right gives the start of the last pixel, which is too short for a zoomed picture.
    // At 400 % without scrolling, a Right of 9 would give 36, while the start of pixel 10 less one
    // gives 39, the pixel's far side.
    if (r->Kind == vokBitmap && GetZoomObjectsWidth() && (GetZoomX() != 100 || GetZoomY() != 100)) {
      x2 = XBmp2Scr(r->Right + 1) - 1;
      y2 = YBmp2Scr(r->Bottom + 1) - 1;
    }
    // The corners of a line may be in either order, hence min and max. Only an object wholly
    // beyond one side of the shown page is skipped.
    if (std::max(x1, x2) < shown.Left || std::min(x1, x2) > shown.Right ||
        std::max(y1, y2) < shown.Top || std::min(y1, y2) > shown.Bottom) {
      continue;
    }
    if (r->Kind == vokAngle) {
      // An angle still being placed has fewer points set, and only those get a grip.
      for (int32_t k = 0; k < AnglePointsSet(*r); ++k) {
        const TPoint& p = r->AnglePoints[static_cast<size_t>(k)];
        DrawGrip(c, XBmp2Scr(p.X), YBmp2Scr(p.Y), false);
      }
    } else {
      DrawGrip(c, x1, y1, false);
      DrawGrip(c, x2, y2, false);
      // Line-like objects are sized by their two ends alone. The others also get the two remaining
      // corners and the four edge middles, eight grips in all.
      if (r->Kind != vokLine && r->Kind != vokRuler && r->Kind != vokLineLabel) {
        const int32_t cx = (x1 + x2) / 2;
        const int32_t cy = (y1 + y2) / 2;
        for (const TPoint& p : {TPoint{x2, y1}, TPoint{x1, y2}, TPoint{cx, y1}, TPoint{x2, cy},
                                TPoint{cx, y2}, TPoint{x1, cy}}) {
          DrawGrip(c, p.X, p.Y, false);
        }
      }
    }
    if (CenterGrip) DrawGrip(c, (x1 + x2) / 2, (y1 + y2) / 2, true);
  }
}

void TVavodIvVect::KeyDown(int32_t& key, TShiftState shift) {
  if (key == Qt::Key_Escape) {
    EndTextEditing();
  } else if (key == Qt::Key_F2 && SelectedCount() > 0) {
    // With several objects selected, F2 looks at the first one only.
    const TIEVObjectKind kind = GetObjKind(GetSelectedObject(0));
    if (kind == vokText || kind == vokMemo) EditObjectText(GetSelectedObject(0));
  }
  TVavodIvView::KeyDown(key, shift);
  // The selection is read after the base class has had the key, since its handling may have
  // changed it. The key is passed by reference, so the user object gets it as the base left it.
  if (SelectedCount() != 1) return;
  const TIEVObjectRecord* r = GetObjRecord(GetSelectedObject(0));
  if (r != nullptr && r->Kind == vokUserObject && r->UserObject) {
    r->UserObject->KeyDown(static_cast<uint16_t>(key), shift);
  }
}

// ---------------------------------------------------------------------------------------------
// Events

void TVavodIvVect::DoSelectObject() {
  if (OnSelectObject) OnSelectObject(*this);
}

void TVavodIvVect::DoBeforeDrawObject(int32_t hobj, TBitmap& destination, const TRect& destRect,
                                      bool& handled) {
  // The angle being placed is drawn by its preview, which stands the mouse in for the points
  // still missing.
  if (hobj >= 0 && hobj == angle_) {
    handled = true;
    return;
  }
  if (OnBeforeDrawObject) OnBeforeDrawObject(*this, hobj, destination, destRect, handled);
}

void TVavodIvVect::DoAfterDrawObject(int32_t hobj, TBitmap& destination, const TRect& destRect,
                                     bool& handled) {
  ++drawnObjects_;
  if (OnAfterDrawObject) OnAfterDrawObject(*this, hobj, destination, destRect, handled);
}

void TVavodIvVect::DoNewObject(int32_t hobj) {
  if (OnNewObject) OnNewObject(*this, hobj);
}

void TVavodIvVect::DoUserSelectObject(int32_t hobj) {
  if (OnUserSelectObject) OnUserSelectObject(*this, hobj);
}

void TVavodIvVect::DoUserDeselectObject(int32_t hobj) {
  if (OnUserDeselectObject) OnUserDeselectObject(*this, hobj);
}

void TVavodIvVect::DoObjectClick(int32_t hobj) {
  if (OnObjectClick) OnObjectClick(*this, hobj);
}

void TVavodIvVect::DoObjectDblClick(int32_t hobj) {
  if (OnObjectDblClick) OnObjectDblClick(*this, hobj);
}

void TVavodIvVect::DoObjectOver(int32_t hobj) {
  if (OnObjectOver) OnObjectOver(*this, hobj);
}

void TVavodIvVect::DoObjectMoveResize(int32_t hobj, int32_t grip, int32_t& offsetX,
                                      int32_t& offsetY) {
  // The offsets are passed by reference, so a handler can limit or change the step before the
  // caller uses it.
  if (OnObjectMoveResize) OnObjectMoveResize(*this, hobj, grip, offsetX, offsetY);
}

void TVavodIvVect::DoVectorialChanged() {
  modified_ = true;
  // Rearms DoVectorialChangedOnce: after this call its next call fires the event, and further ones
  // stay silent until this method runs again.
  changedOnce_ = false;
  if (OnVectorialChanged) OnVectorialChanged(*this);
}

void TVavodIvVect::DoVectorialChangedOnce() {
  if (!changedOnce_ && OnVectorialChanged) OnVectorialChanged(*this);
  changedOnce_ = true;
}
