// Painting of the page view: the visible part of every layer is drawn, scaled, into a picture
// of the window's size (only what is in view is computed), then the selection outline and the
// layer frames go over it.
#include <QPainter>
#include <QPaintEvent>
#include <algorithm>
#include <cmath>

#include "core/iebitmap.h"
#include "core/iemask.h"
#include "platform/tbitmap.h"
#include "views/vavodivview.h"
#include "views/viewimage.h"
#include "views/viewinput.h"

namespace {

// Half the size of a layer grip in window pixels.
constexpr int32_t kGripHalf = 3;
// The grey of the pixel grid's lines.
constexpr int kGridGrey = 160;

// The eight grips of a rectangle, clockwise from the top left.
void GripPoints(const TRect& r, TPoint out[8]) {
  // Integer division keeps the middle grips on whole pixels: with Left 10 and Right 21, cx is 15.
  const int32_t cx = (r.Left + r.Right) / 2, cy = (r.Top + r.Bottom) / 2;
  // The order matters to LayerGripAt, which returns a point's index plus one. Moving an entry here
  // changes the grip numbers its callers receive.
  const TPoint points[8] = {{r.Left, r.Top}, {cx, r.Top}, {r.Right, r.Top}, {r.Right, cy},
                            {r.Right, r.Bottom}, {cx, r.Bottom}, {r.Left, r.Bottom}, {r.Left, cy}};
  std::copy(std::begin(points), std::end(points), out);
}

}  // namespace

void TVavodIvView::paintEvent(QPaintEvent*) {
  // While the lock is held no picture is composed, and OnPaint is not called either.
  if (PaintLock > 0) return;
  Paint();
}

// The picture is finished before a painter is opened on the viewport, so the window receives one
// complete image. The painter is ended before OnPaint runs because Qt allows one active painter on
// a device at a time, and a handler may want to open its own.
void TVavodIvView::Paint() {
  const QImage picture = Render();
  QPainter painter(viewport());
  painter.drawImage(0, 0, picture);
  painter.end();
  if (OnPaint) OnPaint(*this);
}

// Composes a frame from back to front: layers, pixel grid, selection outline, unfinished polygon,
// layer frames. The order of the calls decides what covers what.
QImage TVavodIvView::Render() {
  const int32_t cw = std::max(1, GetClientWidth()), ch = std::max(1, GetClientHeight());
  // Display is attached again after a resize because it and DisplayBitmap serve as one picture:
  // upright layers are drawn through Display, while the painters and the selection outline work on
  // DisplayBitmap.
  if (DisplayBitmap->GetWidth() != cw || DisplayBitmap->GetHeight() != ch) {
    DisplayBitmap->SetSize(cw, ch);
    Display->EncapsulateTBitmap(DisplayBitmap.get(), true);
  }
  // Translucent layers blend with what is already there, so without this fill they would mix with
  // the previous frame.
  Display->Fill(Background);
  DrawImageAndObjects(*Display);
  QImage& image = DisplayBitmap->Image();
  DrawPixelGrid(image);
  DrawSelection();
  DrawPolygonInProgress(image);
  DrawLayerFrames(image);
  return image;
}

// Draws the layers in index order, so a higher index covers a lower one. A layer takes one of
// three ways: as a magnifier, through DrawLayerPart when it is upright, or through a turned copy
// when it is rotated.
void TVavodIvView::DrawImageAndObjects(TIEBitmap& display) {
  const TIELayer& base = *LayerList->GetLayer(0);
  for (int32_t i = 0; i < LayerList->LayersCount(); ++i) {
    TIELayer& layer = *LayerList->GetLayer(i);
    TIEBitmap& image = *layer.GetBitmap();
    if (!layer.Visible || layer.IsMask || image.IsEmpty()) continue;
    const TRect& r = layer.ViewRect;
    // ViewRect includes its Right and Bottom pixels, hence the added one: Left 10 and Right 19
    // make a width of 10.
    const int32_t w = r.Right - r.Left + 1, h = r.Bottom - r.Top + 1;
    if (w <= 0 || h <= 0) continue;
    const TResampleFilter filter = layer.UseResampleFilter ? layer.ResampleFilter : ZoomFilter;
    TRect update{0, 0, display.GetWidth() - 1, display.GetHeight() - 1};
    // Narrows the update area to the part of the window that the base layer covers. The base
    // itself is exempt. The result can be empty, which DrawLayerPart detects by its crossed
    // bounds.
    if (layer.ClipToBackground && i > 0) {
      update.Left = std::max(update.Left, base.ViewRect.Left);
      update.Top = std::max(update.Top, base.ViewRect.Top);
      update.Right = std::min(update.Right, base.ViewRect.Right);
      update.Bottom = std::min(update.Bottom, base.ViewRect.Bottom);
    }
    // This test comes before the rotation test, so a magnifier is drawn upright whatever its
    // angle. With a rate below 1 the layer falls through and is drawn as an ordinary image.
    if (i > 0 && layer.MagnifyEnabled && layer.MagnifyRate >= 1) {
      DrawMagnifier(display, layer, update, filter);
      continue;
    }
    if (layer.GetRotate() == 0) {
      DrawLayerPart(display, layer, update, filter);
      continue;
    }
    // A rotated layer: drawn upright at its shown size, with its alpha channel, then turned
    // about its centre.
    TIEBitmap upright(w, h, ie24RGB);
    if (upright.IsEmpty()) continue;
    // The stretch uses full opacity (255) because the layer's transparency is applied later by the
    // painter; using it in both places would fade the layer twice.
    image.StretchRectTo(upright, 0, 0, w, h, 0, 0, image.GetWidth(), image.GetHeight(), filter, 255);
    const QImage source = EnableAlphaChannel ? IEBitmapToQImageWithAlpha(upright) : IEBitmapToQImage(upright);
    QPainter painter(&DisplayBitmap->Image());
    painter.setClipRect(update.Left, update.Top, update.Right - update.Left + 1, update.Bottom - update.Top + 1);
    painter.setOpacity(layer.Transparency / 255.0);
    // With a zoom filter the turned picture is smoothed as well.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, filter != rfNone);
    // The rotation centre is a fraction of the shown size: with Left 10, w 101 and RotateCenterX
    // 0.5, cx is 10 + 0.5 * 100 = 60.
    const double cx = r.Left + layer.RotateCenterX * (w - 1), cy = r.Top + layer.RotateCenterY * (h - 1);
    // QPainter applies the transform set last to the coordinates first: the picture is moved so
    // that its centre lies at the origin, turned there, and moved back.
    painter.translate(cx, cy);
    // Positive angles turn counter-clockwise on the screen.
    painter.rotate(-layer.GetRotate());
    painter.translate(-cx, -cy);
    painter.drawImage(r.Left, r.Top, source);
  }
}

void TVavodIvView::DrawPixelGrid(QImage& image) {
  // Both axes must reach the threshold; with one of them below it, no lines are drawn in either
  // direction.
  if (!PixelGrid || ZoomX < PixelGridZoomThreshold || ZoomY < PixelGridZoomThreshold) return;
  const TIEBitmap& page = *GetIEBitmap();
  if (page.IsEmpty()) return;
  // Only the borders of the pixels in the window are drawn.
  const int32_t right = std::min(XBmp2Scr(LayerList->GetLayersWidth()), GetClientWidth());
  // The right and bottom bounds are exclusive, which is why the lines below end at bottom - 1 and
  // right - 1.
  const int32_t bottom = std::min(YBmp2Scr(LayerList->GetLayersHeight()), GetClientHeight());
  const int32_t left = std::max(XBmp2Scr(0), 0), top = std::max(YBmp2Scr(0), 0);
  if (right <= left || bottom <= top) return;
  QPainter painter(&image);
  painter.setPen(QColor(kGridGrey, kGridGrey, kGridGrey));
  // Starts at the image pixel under the left bound. Line positions come from XBmp2Scr, the view's
  // own mapping, so they follow the pixel borders at any scroll position.
  for (int32_t x = std::max(XScr2Bmp(left), 0); XBmp2Scr(x) < right; ++x) {
    painter.drawLine(XBmp2Scr(x), top, XBmp2Scr(x), bottom - 1);
  }
  for (int32_t y = std::max(YScr2Bmp(top), 0); YBmp2Scr(y) < bottom; ++y) {
    painter.drawLine(left, YBmp2Scr(y), right - 1, YBmp2Scr(y));
  }
}

// Shows the polygon while it is being drawn. Its stored points are image positions and need
// converting, whereas DragLast is already a window position and is added unchanged. The polyline
// stays open between the last point and the first.
void TVavodIvView::DrawPolygonInProgress(QImage& image) {
  if (Drag != TDrag::Polygon || SelectionPolygon.empty()) return;
  QPolygon line;
  for (const TPoint& p : SelectionPolygon) line << QPoint(XBmp2Scr(p.X), YBmp2Scr(p.Y));
  line << QPoint(DragLast.X, DragLast.Y);
  QPainter painter(&image);
  painter.setPen(QPen(IEQColorOf(SelColor1), 1, Qt::DashLine));
  painter.drawPolyline(line);
}

void TVavodIvView::DrawSelection() {
  if (SelectionMask.IsEmpty() || !SelectionVisible) return;
  TIEBitmap& page = *GetIEBitmap();
  // The source rectangle below is computed from the page's size but read from the mask, so a mask
  // of another size is not drawn.
  if (SelectionMask.GetWidth() != page.GetWidth() || SelectionMask.GetHeight() != page.GetHeight()) return;
  // Only the visible part of the mask is scaled.
  const int32_t sx = std::clamp(XScr2Bmp(0), 0, page.GetWidth() - 1);
  const int32_t sy = std::clamp(YScr2Bmp(0), 0, page.GetHeight() - 1);
  // ex and ey are exclusive, and the added one keeps the pixel at the window's edge. If XScr2Bmp
  // gives 20 for the left edge and 59 for the right, sx is 20 and ex is 60, which makes 40
  // columns. The lower limit sx + 1 keeps at least one column, and it cannot exceed the page width
  // because sx is at most the width minus one.
  const int32_t ex = std::clamp(XScr2Bmp(GetClientWidth()) + 1, sx + 1, page.GetWidth());
  const int32_t ey = std::clamp(YScr2Bmp(GetClientHeight()) + 1, sy + 1, page.GetHeight());
  const int32_t x = XBmp2Scr(sx), y = YBmp2Scr(sy);
  // The size is measured between mapped pixel borders, not taken from the window, so the outline
  // keeps the image's scale even where it runs past the window's edge.
  const int32_t w = XBmp2Scr(ex) - x, h = YBmp2Scr(ey) - y;
  if (w < 1 || h < 1) return;
  IEDrawMaskOutline(SelectionMask, *DisplayBitmap, x, y, w, h, sx, sy, ex - sx, ey - sy,
                    (SelectionOptions & iesoAnimated) != 0 ? OutlinePhase : 0, SelColor1, SelColor2, nullptr);
}

void TVavodIvView::DrawLayerFrames(QImage& image) {
  QPainter painter(&image);
  // Starts at 1 because the base layer gets no frame.
  for (int32_t i = 1; i < LayerList->LayersCount(); ++i) {
    const TIELayer& layer = *LayerList->GetLayer(i);
    if (!layer.Visible || !layer.ShowBox) continue;
    const bool current = i == LayerList->GetCurrentLayerIndex();
    painter.setPen(QPen(current ? Qt::black : Qt::gray, 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    // RotatedCorners are window positions and are used unconverted. The continue also leaves out
    // the grips, in agreement with LayerGripAt, which finds none on a rotated layer.
    if (layer.GetRotate() != 0) {
      QPolygon polygon;
      for (const TPoint& p : layer.RotatedCorners) polygon << QPoint(p.X, p.Y);
      painter.drawPolygon(polygon);
      continue;
    }
    const TRect& r = layer.ViewRect;
    // With a one-pixel pen drawRect covers one pixel more than the width it is given, so Left 10
    // and Right 19 give width 9 and a frame on pixels 10 to 19.
    painter.drawRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    if (!current || layer.Locked || (MouseInteract & miResizeLayers) == 0) continue;
    TPoint grips[8];
    GripPoints(r, grips);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::white);
    // The outlined square covers g.X - 3 to g.X + 3, the same seven pixels that LayerGripAt
    // accepts.
    for (const TPoint& g : grips) painter.drawRect(g.X - kGripHalf, g.Y - kGripHalf, 2 * kGripHalf, 2 * kGripHalf);
  }
  // The current layer may ask to dim everything outside it.
  const TIELayer* current = LayerList->GetCurrentLayer();
  if (current != nullptr && current->DimOutside && LayerList->GetCurrentLayerIndex() > 0) {
    QRegion outside(image.rect());
    const TRect& r = current->ViewRect;
    // A region covers exactly the width it is given, so here the inclusive ViewRect needs the
    // added one, unlike drawRect above. The dimming comes last and therefore also darkens other
    // layers' frames outside this rectangle.
    outside -= QRegion(r.Left, r.Top, r.Right - r.Left + 1, r.Bottom - r.Top + 1);
    painter.setClipRegion(outside);
    painter.fillRect(image.rect(), QColor(0, 0, 0, 150));
  }
}

// Draws the part of an upright layer that lies inside update. The tables hold one source column
// for each window column from x1 to x2, and likewise for rows, so the work depends on the visible
// area and not on the zoomed size.
void TVavodIvView::DrawLayerPart(TIEBitmap& display, const TIELayer& layer, const TRect& update, TResampleFilter filter) {
  const TRect& r = layer.ViewRect;
  const int32_t x1 = std::max(r.Left, update.Left), x2 = std::min(r.Right, update.Right);
  const int32_t y1 = std::max(r.Top, update.Top), y2 = std::min(r.Bottom, update.Bottom);
  if (x2 < x1 || y2 < y1) return;
  TIEBitmap& image = *layer.GetBitmap();
  // The view's own mapping of window pixels to image pixels, given to the drawing as its tables
  // so that what is drawn agrees with XScr2Bmp and YScr2Bmp at every zoom and scroll position.
  TIEBitmap::TIEDrawTables tables;
  // Bitmap pixels per layer pixel, since a layer may be shown at a size other than its bitmap's. A
  // 200-pixel bitmap in a layer 100 wide gives fx 2; with PosX 10, page column 30 then reads
  // bitmap column (30 - 10) * 2 = 40.
  const double fx = double(image.GetWidth()) / std::max(1, layer.GetWidth());
  const double fy = double(image.GetHeight()) / std::max(1, layer.GetHeight());
  for (int32_t X = x1; X <= x2; ++X) {
    const auto c = static_cast<int32_t>(std::floor((XScr2Bmp(X) - layer.PosX) * fx));
    tables.Columns.push_back(std::clamp(c, 0, image.GetWidth() - 1));
  }
  for (int32_t Y = y1; Y <= y2; ++Y) {
    const auto c = static_cast<int32_t>(std::floor((YScr2Bmp(Y) - layer.PosY) * fy));
    tables.Rows.push_back(std::clamp(c, 0, image.GetHeight() - 1));
  }
  // The early return above guarantees at least one entry in each table. First and last entries
  // serve as the source bounds, which relies on the mapping never decreasing.
  const int32_t sx = tables.Columns.front(), sy = tables.Rows.front();
  image.DrawToTIEBitmap(display, &tables, &update, x1, y1, x2 - x1 + 1, y2 - y1 + 1, sx, sy,
                        tables.Columns.back() - sx + 1, tables.Rows.back() - sy + 1, EnableAlphaChannel, false,
                        layer.Transparency, filter, layer.Operation);
}

// Returns 1 to 8 in the order of GripPoints, or 0 for no grip. On a small layer the grips overlap
// and the lowest number wins. A grip centred at (10, 10) accepts (13, 7) but not (14, 10).
int32_t TVavodIvView::LayerGripAt(int32_t x, int32_t y) const {
  const TIELayer* layer = LayerList->GetCurrentLayer();
  if (layer == nullptr || LayerList->GetCurrentLayerIndex() == 0 || layer->Locked || layer->GetRotate() != 0) return 0;
  TPoint grips[8];
  GripPoints(layer->ViewRect, grips);
  for (int32_t i = 0; i < 8; ++i) {
    if (std::abs(grips[i].X - x) <= kGripHalf && std::abs(grips[i].Y - y) <= kGripHalf) return i + 1;
  }
  return 0;
}

// Builds the whole enlarged lens in its own bitmap, then paints it through a clip of the update
// area and the lens shape.
void TVavodIvView::DrawMagnifier(TIEBitmap& display, const TIELayer& layer, const TRect& update,
                                 TResampleFilter filter) {
  const TRect& r = layer.ViewRect;
  const int32_t w = r.Right - r.Left + 1, h = r.Bottom - r.Top + 1;
  TIEBitmap lens(w, h, ie24RGB);
  if (lens.IsEmpty()) return;
  lens.Fill(0);
  // Window pixel X of the lens shows window position cx + (X - cx) / rate of the source.
  const double cx = r.Left + (w - 1) / 2.0, cy = r.Top + (h - 1) / 2.0;
  const double rate = layer.MagnifyRate;
  // With Left 100, w 101 and rate 2, cx is 150: X 100 reads position 125 and X 200 reads 175, so
  // the middle half fills the lens. The caller's test for a rate of at least 1 rules out division
  // by zero.
  const auto under = [rate](int32_t X, double c) { return static_cast<int32_t>(std::floor(c + (X - c) / rate)); };
  TIEBitmap::TIEDrawTables tables;
  TIEBitmap* source = &display;
  TIEBitmap copy;
  // Source 0 enlarges the base layer's own bitmap, so other layers do not appear in the lens. Any
  // other value enlarges what has been drawn so far, which includes the layers below this one but
  // not those above.
  if (layer.MagnifySource == 0) {
    const TIELayer& base = *LayerList->GetLayer(0);
    source = base.GetBitmap();
    if (source->IsEmpty()) return;
    const double fx = double(source->GetWidth()) / std::max(1, base.GetWidth());
    const double fy = double(source->GetHeight()) / std::max(1, base.GetHeight());
    for (int32_t X = r.Left; X <= r.Right; ++X) {
      const auto c = static_cast<int32_t>(std::floor((XScr2Bmp(under(X, cx)) - base.PosX) * fx));
      tables.Columns.push_back(std::clamp(c, 0, source->GetWidth() - 1));
    }
    for (int32_t Y = r.Top; Y <= r.Bottom; ++Y) {
      const auto c = static_cast<int32_t>(std::floor((YScr2Bmp(under(Y, cy)) - base.PosY) * fy));
      tables.Rows.push_back(std::clamp(c, 0, source->GetHeight() - 1));
    }
  } else {
    // The display is read while the lens is drawn over it: enlarge a copy.
    copy.Assign(&display);
    source = &copy;
    // Positions beyond the display are clamped, so a lens that hangs over the window's edge
    // repeats the border pixels there.
    for (int32_t X = r.Left; X <= r.Right; ++X)
      tables.Columns.push_back(std::clamp(under(X, cx), 0, display.GetWidth() - 1));
    for (int32_t Y = r.Top; Y <= r.Bottom; ++Y)
      tables.Rows.push_back(std::clamp(under(Y, cy), 0, display.GetHeight() - 1));
  }
  const int32_t sx = tables.Columns.front(), sy = tables.Rows.front();
  source->DrawToTIEBitmap(lens, &tables, nullptr, 0, 0, w, h, sx, sy, tables.Columns.back() - sx + 1,
                          tables.Rows.back() - sy + 1, false, false, 255, filter);
  QPainter painter(&DisplayBitmap->Image());
  painter.setClipRect(update.Left, update.Top, update.Right - update.Left + 1, update.Bottom - update.Top + 1);
  // IntersectClip keeps the update clip set just before; replacing it would let the lens paint
  // outside the base layer when ClipToBackground is on.
  painter.setClipRegion(QRegion(r.Left, r.Top, w, h, layer.MagnifyShape == 1 ? QRegion::Ellipse : QRegion::Rectangle),
                        Qt::IntersectClip);
  painter.setOpacity(layer.Transparency / 255.0);
  painter.drawImage(r.Left, r.Top, IEBitmapToQImage(lens));
}
