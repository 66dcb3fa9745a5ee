// Mouse and key interaction of the page view (zoom, scroll, area selection, moving and resizing
// layers) and the selection itself.
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "core/iebitmap.h"
#include "views/vavodivview.h"
#include "views/viewinput.h"

namespace {

// Zoom step of a click with miZoom.
constexpr double kClickZoomFactor = 2;
// One wheel notch as Qt counts it.
constexpr int32_t kWheelNotch = 120;



}  // namespace

void TVavodIvView::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  MouseDown(IEMouseButtonOf(event->button()), IEShiftStateOf(event->modifiers(), event->buttons()), p.x(), p.y());
}

void TVavodIvView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  if (LeftHeld && !event->buttons().testFlag(Qt::LeftButton)) {
    // The release of the left button never came here: a window opened by the press (a note
    // editor, a message) took it. The gesture ends where the view last saw the mouse, as the
    // release would have ended it, before this move is taken as a move without a button.
    MouseUp(mbLeft, IEShiftStateOf(event->modifiers(), event->buttons()), DragLast.X, DragLast.Y);
  }
  MouseMove(IEShiftStateOf(event->modifiers(), event->buttons()), p.x(), p.y());
}

void TVavodIvView::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  MouseUp(IEMouseButtonOf(event->button()), IEShiftStateOf(event->modifiers(), event->buttons()), p.x(), p.y());
}

void TVavodIvView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (Drag == TDrag::Polygon) {
    // The double click ends the polygon; it starts no new one.
    Drag = TDrag::None;
    const std::vector<TPoint> points = SelectionPolygon;
    SelectPolygon(points);
    if (OnDblClick) OnDblClick(*this);
    event->accept();
    return;
  }
  if (OnDblClick) OnDblClick(*this);
  QAbstractScrollArea::mouseDoubleClickEvent(event);
}

void TVavodIvView::wheelEvent(QWheelEvent* event) {
  const QPoint p = event->position().toPoint();
  bool handled = false;
  const int32_t delta = event->angleDelta().y();
  if (OnMouseWheel) OnMouseWheel(*this, IEShiftStateOf(event->modifiers(), event->buttons()), delta, p.x(), p.y(), handled);
  if (!handled && MouseWheelParams.Action == 0) {
    // Turning the wheel towards the user scrolls down, unless the direction is inverted.
    const int32_t step = MouseWheelParams.InvertDirection ? -MouseWheelParams.Value : MouseWheelParams.Value;
    SetViewXY(ViewX, ViewY + delta * step / kWheelNotch);
  }
  event->accept();
}

void TVavodIvView::keyPressEvent(QKeyEvent* event) {
  int32_t key = event->key();
  KeyDown(key, IEShiftStateOf(event->modifiers(), Qt::NoButton));
  if (key == 0) {
    event->accept();
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

void TVavodIvView::KeyDown(int32_t& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(*this, key, shift);
}

void TVavodIvView::MouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (button == mbLeft) LeftHeld = true;
  MouseDownX = x;
  MouseDownY = y;
  DragLast = {x, y};
  // A polygon goes on collecting clicks until the double click.
  if (Drag != TDrag::Polygon) Drag = TDrag::None;
  if (button == mbLeft) {
    const int32_t grip = (MouseInteract & miResizeLayers) != 0 ? LayerGripAt(x, y) : 0;
    const int32_t layer = (MouseInteract & miMoveLayers) != 0 ? FindLayerAt(x, y, true) : -1;
    if (grip != 0) {
      Drag = TDrag::ResizeLayer;
      DragGrip = grip;
      const TIELayer& current = *GetCurrentLayer();
      DragStartRect = {current.PosX, current.PosY, current.PosX + current.GetWidth(), current.PosY + current.GetHeight()};
    } else if (layer > 0 || (layer == 0 && (MouseInteract & (miSelect | miSelectPolygon | miScroll)) == 0)) {
      SetCurrentLayer(layer);
      if (OnLayerNotify) OnLayerNotify(*this, GetLayersCurrent(), ielSelected);
      const TIELayer& current = *GetCurrentLayer();
      if (!current.Locked) {
        Drag = TDrag::MoveLayer;
        DragStartRect = {current.PosX, current.PosY, current.PosX + current.GetWidth(), current.PosY + current.GetHeight()};
      }
    } else if ((MouseInteract & miSelect) != 0) {
      // A press on the page beside the layer that was taken gives the page's own layer back
      // (the main window puts a picture floating over the page into it then), and selects.
      if (layer == 0 && GetLayersCurrent() != 0) {
        SetCurrentLayer(0);
        if (OnLayerNotify) OnLayerNotify(*this, 0, ielSelected);
      }
      Drag = TDrag::Select;
    } else if ((MouseInteract & miSelectPolygon) != 0) {
      if (Drag != TDrag::Polygon) SelectionPolygon.clear();
      Drag = TDrag::Polygon;
      SelectionPolygon.push_back({XScr2Bmp(x), YScr2Bmp(y)});
    } else if ((MouseInteract & miScroll) != 0) {
      Drag = TDrag::Scroll;
    } else if ((MouseInteract & miZoom) != 0) {
      ZoomAt(0, x, y);
      SetZoomInternal(ZoomX * kClickZoomFactor, ZoomY * kClickZoomFactor);
    }
  } else if (button == mbRight && (MouseInteract & miZoom) != 0) {
    ZoomAt(0, x, y);
    SetZoomInternal(ZoomX / kClickZoomFactor, ZoomY / kClickZoomFactor);
  }
  if (OnMouseDown) OnMouseDown(*this, button, shift, x, y);
}

void TVavodIvView::MouseMove(TShiftState shift, int32_t x, int32_t y) {
  const double zx = ZoomX / 100, zy = ZoomY / 100;
  switch (Drag) {
    case TDrag::Scroll:
      SetViewXY(ViewX - (x - DragLast.X), ViewY - (y - DragLast.Y));
      break;
    case TDrag::Select:
      Select(XScr2Bmp(MouseDownX), YScr2Bmp(MouseDownY), XScr2Bmp(x), YScr2Bmp(y));
      break;
    case TDrag::Polygon:
      if (PaintLock == 0) viewport()->update();
      break;
    case TDrag::MoveLayer: {
      TIELayer& layer = *GetCurrentLayer();
      layer.PosX = DragStartRect.Left + static_cast<int32_t>(std::lround((x - MouseDownX) / zx));
      layer.PosY = DragStartRect.Top + static_cast<int32_t>(std::lround((y - MouseDownY) / zy));
      // The handler may keep the layer elsewhere (on the page): the view shows it, and takes
      // its grips, where the handler left it.
      if (OnLayerNotify) OnLayerNotify(*this, GetLayersCurrent(), ielMoving);
      Update();
      break;
    }
    case TDrag::ResizeLayer: {
      TIELayer& layer = *GetCurrentLayer();
      const int32_t dx = static_cast<int32_t>(std::lround((x - MouseDownX) / zx));
      const int32_t dy = static_cast<int32_t>(std::lround((y - MouseDownY) / zy));
      TRect r = DragStartRect;
      // Grips clockwise from the top left: which edges each one moves.
      if (DragGrip == 1 || DragGrip == 7 || DragGrip == 8) r.Left = std::min(r.Left + dx, r.Right - 1);
      if (DragGrip >= 3 && DragGrip <= 5) r.Right = std::max(r.Right + dx, r.Left + 1);
      if (DragGrip >= 1 && DragGrip <= 3) r.Top = std::min(r.Top + dy, r.Bottom - 1);
      if (DragGrip >= 5 && DragGrip <= 7) r.Bottom = std::max(r.Bottom + dy, r.Top + 1);
      if ((shift & ssShift) != 0) {
        const double aspect = double(DragStartRect.Bottom - DragStartRect.Top) / (DragStartRect.Right - DragStartRect.Left);
        r.Bottom = r.Top + std::max(1, static_cast<int32_t>(std::lround((r.Right - r.Left) * aspect)));
      }
      layer.PosX = r.Left;
      layer.PosY = r.Top;
      layer.Width = r.Right - r.Left;
      layer.Height = r.Bottom - r.Top;
      if (OnLayerNotify) OnLayerNotify(*this, GetLayersCurrent(), ielResizing);
      Update();
      break;
    }
    default:
      break;
  }
  DragLast = {x, y};
  if (OnMouseMove) OnMouseMove(*this, shift, x, y);
}

void TVavodIvView::DragScroll(int32_t x, int32_t y) {
  const auto past = [](int32_t at, int32_t size) { return at < 0 ? at : at >= size ? at - size + 1 : 0; };
  const int32_t dx = past(x, GetClientWidth()), dy = past(y, GetClientHeight());
  if (dx != 0 || dy != 0) SetViewXY(ViewX + dx, ViewY + dy);
}

void TVavodIvView::MouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (button == mbLeft) LeftHeld = false;
  const TDrag ended = Drag;
  if (Drag != TDrag::Polygon) Drag = TDrag::None;
  if (ended == TDrag::Select) {
    if (x == MouseDownX && y == MouseDownY) {
      Deselect();
    } else {
      SelectionChanged();
    }
  } else if (ended == TDrag::MoveLayer && OnLayerNotify) {
    OnLayerNotify(*this, GetLayersCurrent(), ielMoved);
  } else if (ended == TDrag::ResizeLayer && OnLayerNotify) {
    OnLayerNotify(*this, GetLayersCurrent(), ielResized);
  }
  if (OnMouseUp) OnMouseUp(*this, button, shift, x, y);
}

void TVavodIvView::SetMouseInteract(TIEMouseInteract value) {
  MouseInteract = value;
  Drag = TDrag::None;
  Update();
}

// --- Selection ----------------------------------------------------------------------------

bool TVavodIvView::GetSelected() const { return !SelectionMask.IsEmpty(); }

void TVavodIvView::Select(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t left = std::min(x1, x2), right = std::max(x1, x2);
  const int32_t top = std::min(y1, y2), bottom = std::max(y1, y2);
  // A polygon edge covers up to one before its right and bottom ends.
  SelectPolygon({{left, top}, {right + 1, top}, {right + 1, bottom + 1}, {left, bottom + 1}});
}

void TVavodIvView::SelectPolygon(const std::vector<TPoint>& points) {
  TIEBitmap& page = *GetIEBitmap();
  if (page.IsEmpty() || points.size() < 3) {
    Deselect();
    return;
  }
  if (SelectionMask.GetWidth() != page.GetWidth() || SelectionMask.GetHeight() != page.GetHeight() ||
      SelectionMask.GetBitsPerPixel() != 1) {
    SelectionMask.AllocateBits(page.GetWidth(), page.GetHeight(), 1);
  } else {
    SelectionMask.Clear();
  }
  SelectionPolygon = points;
  SelectionMask.FillPolygons(1, SelectionPolygon);
  SelectionChanged();
}

void TVavodIvView::Deselect() {
  const bool had = !SelectionMask.IsEmpty();
  SelectionMask.FreeBits();
  SelectionMask.Clear();
  SelectionPolygon.clear();
  if (had) SelectionChanged();
}

void TVavodIvView::InvertSelection() {
  if (SelectionMask.IsEmpty()) return;
  SelectionMask.Invert(1);
  // The inverse of a polygon is no polygon: the outline follows the mask alone.
  SelectionPolygon.clear();
  SelectionChanged();
}

void TVavodIvView::SetSelectionVisible(bool visible) {
  SelectionVisible = visible;
  if (PaintLock == 0) viewport()->update();
}

bool TVavodIvView::IsPointInsideSelection(int32_t x, int32_t y) { return SelectionMask.IsPixelSelected(x, y); }

bool TVavodIvView::CopySelectionToBitmap(TIEBitmap& destination) {
  if (SelectionMask.IsEmpty()) return false;
  IECopySelectionFilled(*GetIEBitmap(), destination, SelectionMask, Background);
  return !destination.IsEmpty();
}

void TVavodIvView::SelectionChanged() {
  if (PaintLock == 0) viewport()->update();
  if (OnSelectionChange) OnSelectionChange(*this);
}
