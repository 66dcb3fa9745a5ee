// Drawing objects: one object at a time onto a platform bitmap, the blending of transparent,
// shadowed and highlighting objects through a layer, the simple kinds, pictures and the
// burning in of objects into page images.
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "annotations/ieqimage.h"
#include "annotations/ievectobjects.h"
#include "annotations/ievectobjects_drawcontext.h"
#include "core/iebitmap.h"
#include "core/ieconvert1bit.h"
#include "platform/tbitmap.h"
#include "processing/iesoftshadow.h"

namespace {

// The mid grey at which drawn pixels of a black-and-white page turn black.
constexpr int32_t kBlackAndWhiteThreshold = 128;
// Pictures of objects named "Icon..." keep this size in window pixels at every zoom.
constexpr int32_t kIconSize = 24;

// Searching backwards from position 0 can match only at the start, so the rest of the string is
// not scanned. The comparison is case-sensitive.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The rectangle clipped to the bitmap; empty (Right < Left) when nothing is left.
TRect ClipToBitmap(TRect r, TBitmap& bitmap) {
  // Edges are inclusive, so the last valid column is the width less 1. For a bitmap 100 wide, a
  // rectangle from 120 to 150 becomes 120 to 99, which IsEmptyRect recognises.
  r.Left = std::max(r.Left, 0);
  r.Top = std::max(r.Top, 0);
  r.Right = std::min(r.Right, bitmap.GetWidth() - 1);
  r.Bottom = std::min(r.Bottom, bitmap.GetHeight() - 1);
  return r;
}

// A rectangle with Left equal to Right is one pixel wide and not empty.
bool IsEmptyRect(const TRect& r) { return r.Right < r.Left || r.Bottom < r.Top; }

// Copies rows between a 24-bit image and a 24-bit platform bitmap of the same size.
void CopyRows(TIEBitmap& image, TBitmap& bitmap, bool toBitmap) {
  // Counts pixel bytes only, without row padding. Each row is fetched separately because the two
  // images may pad rows differently. The bytes are copied unswapped, so both sides must use the
  // same channel order.
  const auto length = static_cast<size_t>(image.GetWidth()) * 3;
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    if (toBitmap) {
      std::memcpy(bitmap.ScanLine(y), image.GetScanline(y), length);
    } else {
      std::memcpy(image.GetScanline(y), bitmap.ScanLine(y), length);
    }
  }
}

}  // namespace

// mergeAntialias_ has three states: -1 leaves the choice to the object setting and fast drawing,
// while 0 or 1, set during MergeObjectsIntoBitmap, overrides both.
bool TIEVectObjects::Smoothing() const {
  if (mergeAntialias_ >= 0) return mergeAntialias_ != 0;
  return objAntialias_ && !IsFastDrawing();
}

// Draws straight onto the destination. The layer that shadows and translucent text need is used
// only by DrawObjectsOnBitmap.
bool TIEVectObjects::DrawObject(TIEVObjectRecord& record, int32_t hobj, TBitmap& destination,
                                bool clipToView, bool useViewZoom) {
  return PaintObject(record, hobj, destination, clipToView, useViewZoom, false);
}

// Draws under the template's handle, zoomed like the view but not clipped to it. The last argument
// turns the drawing events off, so handlers are not called for a preview.
void TIEVectObjects::DrawPreviewObject(TIEVObjectRecord& record, TBitmap& destination) {
  PaintObject(record, IEV_TEMPLATE, destination, false, true, false, false);
}

// Computes the destination coordinates, prepares pen and brush, and lets DrawKind draw between the
// two events. Returns false if nothing was attempted: objects hidden, no destination area, object
// invisible or outside the view. BlendObject passes opaque as true because it applies the object's
// transparency itself when it copies the layer; using it here too would apply it twice.
bool TIEVectObjects::PaintObject(TIEVObjectRecord& r, int32_t hobj, TBitmap& destination,
                                 bool clipToView, bool useViewZoom, bool opaque, bool notify) {
  if (objectsHidden_ || destination.GetWidth() <= 0 || destination.GetHeight() <= 0) return false;
  DrawContext dc(r, hobj, destination, Smoothing());
  if (useViewZoom) {
    dc.zx = GetObjectsZoomX();
    dc.zy = GetObjectsZoomY();
    dc.x1 = XBmp2Scr(r.Left);
    dc.y1 = YBmp2Scr(r.Top);
    dc.x2 = XBmp2Scr(r.Right);
    dc.y2 = YBmp2Scr(r.Bottom);
    // Where the pixel after the far edge begins. If pixel 9 covers screen columns 36 to 39 at
    // fourfold zoom, x2 is 36 and x2p is 40, so x2p - 1 is the last column covered.
    dc.x2p = XBmp2Scr(r.Right + 1);
    dc.y2p = YBmp2Scr(r.Bottom + 1);
  } else {
    dc.x1 = r.Left;
    dc.y1 = r.Top;
    dc.x2 = r.Right;
    dc.y2 = r.Bottom;
    dc.x2p = r.Right + 1;
    dc.y2p = r.Bottom + 1;
  }
  // A highlighter draws with a one-pixel pen; the object itself keeps its width.
  const int32_t penWidth = r.Highlight != 0 ? 1 : r.PenWidth;
  // With width zooming the smaller of the two scales counts, and the result is rounded up to at
  // least one pixel: width 3 at 1.5 gives 4.5 and so 5, width 2 at 0.25 gives 0.5 and so 1.
  dc.penWidth =
      zoomObjectsWidth_
          ? static_cast<int32_t>(std::ceil(std::max(std::min(dc.zx, dc.zy) * penWidth, 1.0)))
          : penWidth;
  if (r.Kind == vokBitmap && zoomObjectsWidth_ && (dc.zx != 1.0 || dc.zy != 1.0)) {
    // The far edge of the last pixel, so that pictures meet their neighbours at high zoom.
    dc.x2 = dc.x2p - 1;
    dc.y2 = dc.y2p - 1;
  }
  dc.alpha = opaque ? 255 : std::clamp(r.Transparency, 0, 255);
  dc.ie.Pen().SetMode(pmCopy);
  dc.ie.Pen().SetStyle(r.PenStyle);
  dc.ie.Pen().SetWidth(static_cast<float>(dc.penWidth));
  dc.ie.Pen().SetColor(r.PenColor);
  dc.ie.Pen().SetTransparency(dc.alpha);
  dc.ie.Brush().SetTransparency(dc.alpha);
  // Set before the early returns, so an object that is not drawn this time does not keep the
  // bounds of an earlier drawing. They are stored again once drawing has extended them.
  r.DrawnBounds = dc.bounds;
  r.DrawnMargin = dc.penWidth;

  if ((r.Flags & ievfVisible) == 0) return false;
  // Sorted corners for the view test only; the drawing needs the original order, since a line may
  // run from right to left.
  const TRect screen{std::min(dc.x1, dc.x2), std::min(dc.y1, dc.y2), std::max(dc.x1, dc.x2),
                     std::max(dc.y1, dc.y2)};
  if (clipToView) {
    const TRect shown = DisplayedImageRect();
    if (screen.Right < shown.Left || screen.Left > shown.Right || screen.Bottom < shown.Top ||
        screen.Top > shown.Bottom) {
      return false;
    }
  }
  const TRect destRect{dc.x1, dc.y1, dc.x2, dc.y2};
  bool handled = false;
  // A handler that sets handled has replaced the built-in drawing, and DrawKind is skipped. The
  // event after drawing is still raised, with the flag reset.
  if (notify) DoBeforeDrawObject(hobj, destination, destRect, handled);
  if (!handled) DrawKind(dc);
  r.DrawnBounds = dc.bounds;
  handled = false;
  if (notify) DoAfterDrawObject(hobj, destination, destRect, handled);
  return true;
}

// Expects the pen as PaintObject set it up; each kind adds its own brush and line join. Whatever
// is drawn must be reported through dc.Extend, because BlendObject copies and clears the layer
// only within those bounds plus the margin.
void TIEVectObjects::DrawKind(DrawContext& dc) {
  TIEVObjectRecord& r = dc.r;
  TIECanvas& c = dc.ie;
  const auto useBrush = [&](TColor color, TBrushStyle style) {
    c.Brush().SetColor(color);
    c.Brush().SetStyle(style);
  };
  dc.Extend(dc.x1, dc.y1);
  dc.Extend(dc.x2, dc.y2);
  switch (r.Kind) {
    case vokLine:
    case vokLineLabel:
      c.DrawLine(dc.x1, dc.y1, dc.x2, dc.y2);
      useBrush(r.BrushColor, r.BrushStyle);
      // The end being decorated is passed first and the opposite end second, so the two calls have
      // the points swapped.
      DrawLineEnd(dc, r.StartShape, {dc.x1, dc.y1}, {dc.x2, dc.y2});
      DrawLineEnd(dc, r.EndShape, {dc.x2, dc.y2}, {dc.x1, dc.y1});
      if (r.Kind == vokLineLabel) DrawLineLabel(dc);
      break;
    case vokBox:
      useBrush(r.BrushColor, r.BrushStyle);
      // Mitred joins keep the corners of the outline sharp.
      c.Pen().SetLineJoin(ieljMiter);
      if (r.Highlight != 0) {
        DrawHighlight(dc);
      } else {
        // The corners are inclusive while the canvas takes the right and bottom edges as
        // exclusive, hence the added 1 here and for ellipses and arcs.
        c.Rectangle(dc.x1, dc.y1, dc.x2 + 1, dc.y2 + 1);
      }
      break;
    case vokEllipse:
      useBrush(r.BrushColor, r.BrushStyle);
      c.Ellipse(dc.x1, dc.y1, dc.x2 + 1, dc.y2 + 1);
      break;
    case vokArc: {
      useBrush(r.BrushColor, r.BrushStyle);
      const double hw = (dc.x2 - dc.x1) / 2.0;
      const double hh = (dc.y2 - dc.y1) / 2.0;
      // Finds the point on the ellipse for an angle in radians. For a box from (0,0) to (100,50),
      // angle 0 gives (100,25) and a quarter turn gives (50,50), the bottom, because Y grows
      // downwards.
      const auto radial = [&](double angle) {
        return TPoint{dc.x1 + static_cast<int32_t>(std::trunc(hw + std::cos(angle) * hw)),
                      dc.y1 + static_cast<int32_t>(std::trunc(hh + std::sin(angle) * hh))};
      };
      const TPoint from = radial(r.StartAngle);
      const TPoint to = radial(r.EndAngle);
      c.Arc(dc.x1, dc.y1, dc.x2 + 1, dc.y2 + 1, from.X, from.Y, to.X, to.Y);
      break;
    }
    case vokBitmap: {
      useBrush(r.BrushColor, r.BrushStyle);
      // An icon is anchored at the object's first corner and ignores the second, so zooming moves
      // it without scaling it.
      const bool icon = StartsWith(r.Name.value_or(std::string()), "Icon");
      DrawPicture(dc, r.BitmapIndex,
                  icon ? TRect{dc.x1, dc.y1, dc.x1 + kIconSize, dc.y1 + kIconSize}
                       : TRect{dc.x1, dc.y1, dc.x2, dc.y2});
      break;
    }
    case vokText:
    case vokMemo:
      c.Pen().SetLineJoin(ieljMiter);
      useBrush(r.BrushColor, r.BrushStyle);
      // The picture goes first so that the text lies on top of it.
      if (r.Kind == vokMemo && r.MemoHasPicture != 0)
        DrawPicture(dc, r.BitmapIndex, {dc.x1, dc.y1, dc.x2, dc.y2});
      DrawMemoText(dc);
      break;
    case vokRuler:
      c.Pen().SetLineJoin(ieljMiter);
      useBrush(r.BrushColor, r.BrushStyle);
      DrawRuler(dc);
      break;
    case vokPolyline: {
      useBrush(r.BrushColor, r.BrushStyle);
      c.Pen().SetLineJoin(ieljRound);
      if (r.Points.empty()) break;
      TRect extent{};
      double sx = 1;
      double sy = 1;
      PolylineScale(r, extent, sx, sy);
      const int32_t minX = extent.Left;
      const int32_t minY = extent.Top;
      // Tells from the coordinates whether PaintObject mapped them to the screen. If so, the
      // points need the same mapping; otherwise bitmap coordinates are used directly.
      const bool zoomed =
          dc.x1 != r.Left || dc.x2 != r.Right || dc.y1 != r.Top || dc.y2 != r.Bottom;
      r.ViewPoints.resize(r.Points.size());
      for (size_t i = 0; i < r.Points.size(); ++i) {
        // Scales relative to the points' own extent, then moves to the object's position: with an
        // extent starting at 10, a scale of 2 and Left at 40, a point at 15 lands on 50.
        const int32_t bx =
            static_cast<int32_t>(std::nearbyint((r.Points[i].X - minX) * sx)) + r.Left;
        const int32_t by =
            static_cast<int32_t>(std::nearbyint((r.Points[i].Y - minY) * sy)) + r.Top;
        r.ViewPoints[i] = zoomed ? TPoint{XBmp2Scr(bx), YBmp2Scr(by)} : TPoint{bx, by};
        dc.Extend(r.ViewPoints[i].X, r.ViewPoints[i].Y);
      }
      // A closed polyline is drawn as a polygon, which joins the last point to the first and can
      // be filled with the brush.
      if (r.PolylineClosed != 0) {
        c.Polygon(r.ViewPoints);
      } else {
        c.Polyline(r.ViewPoints);
      }
      break;
    }
    case vokAngle:
      c.Pen().SetLineJoin(ieljMiter);
      useBrush(r.BrushColor, r.BrushStyle);
      DrawAngle(dc);
      break;
    case vokUserObject:
      useBrush(r.BrushColor, r.BrushStyle);
      // The user object paints on the platform bitmap itself and gets the zoom factors, so scaling
      // its content is up to it. Without one attached, nothing is drawn.
      if (r.UserObject) r.UserObject->Paint(dc.dest, dc.x1, dc.y1, dc.x2, dc.y2, dc.zx, dc.zy);
      break;
    case vokNone:
      break;
  }
}

// Changes the destination's pixels in place, so the page must already be there. When BlendObject
// draws on its layer, it copies the page into it first.
void TIEVectObjects::DrawHighlight(DrawContext& dc) {
  // Each channel of the page is ANDed with the highlight colour: paper takes the colour, dark
  // print stays dark.
  const TRect area = ClipToBitmap({std::min(dc.x1, dc.x2p - 1), std::min(dc.y1, dc.y2p - 1),
                                   std::max(dc.x1, dc.x2p - 1), std::max(dc.y1, dc.y2p - 1)},
                                  dc.dest);
  if (IsEmptyRect(area)) return;
  dc.Extend(area);
  // The colour keeps red in its low byte and blue in its third. Yellow has red and green 255 and
  // blue 0, so white paper turns yellow and black print stays black.
  const TColor rgb = ColorToRGB(dc.r.BrushColor);
  const auto red = static_cast<uint8_t>(rgb & 0xFF);
  const auto green = static_cast<uint8_t>(rgb >> 8 & 0xFF);
  const auto blue = static_cast<uint8_t>(rgb >> 16 & 0xFF);
  QImage& image = dc.dest.Image();
  // The 24-bit format stores blue, green, red in three bytes; anything else reaching this loop is
  // treated as 32-bit pixels.
  const bool packed = image.format() == QImage::Format_BGR888;
  // The top byte is all ones, so the AND leaves the pixel's alpha as it was.
  const uint32_t mask = 0xFF000000u | uint32_t{red} << 16 | uint32_t{green} << 8 | blue;
  for (int32_t y = area.Top; y <= area.Bottom; ++y) {
    uint8_t* row = image.scanLine(y);
    for (int32_t x = area.Left; x <= area.Right; ++x) {
      if (packed) {
        row[3 * x] &= blue;
        row[3 * x + 1] &= green;
        row[3 * x + 2] &= red;
      } else {
        reinterpret_cast<uint32_t*>(row)[x] &= mask;
      }
    }
  }
}

void TIEVectObjects::DrawPicture(DrawContext& dc, int32_t index, TRect box) {
  TIECanvas& c = dc.ie;
  TIEBitmap* picture = GetSharedBitmap(index);
  if (picture == nullptr) {
    // A placeholder: the rectangle with its diagonals.
    c.DrawLine(box.Left, box.Top, box.Right, box.Bottom);
    c.DrawLine(box.Right, box.Top, box.Left, box.Bottom);
    c.Rectangle(box.Left, box.Top, box.Right + 1, box.Bottom + 1);
    dc.Extend(box);
    return;
  }
  // Sorting the corners means that an object with swapped edges shows its picture unmirrored, and
  // the frame and size calculations below can rely on positive extents.
  box = {std::min(box.Left, box.Right), std::min(box.Top, box.Bottom),
         std::max(box.Left, box.Right), std::max(box.Top, box.Bottom)};
  dc.Extend(box);
  if (dc.r.BitmapOption != 0) {
    // A frame as wide as the pen, inside the box; the picture fills what it leaves.
    const int32_t w = dc.penWidth;
    // The frame is filled by a painter directly, not with the canvas pen, so it has to carry the
    // alpha in its own colour.
    const QColor frame =
        QColor::fromRgba(IEColorToARGB(dc.r.PenColor, static_cast<uint8_t>(dc.alpha)));
    dc.canvas.Paint([&](QPainter& p) {
      const QRect outer(QPoint(box.Left, box.Top), QPoint(box.Right, box.Bottom));
      // Top and bottom bars span the full width and the side bars fit between them, so no pixel is
      // painted twice and a translucent frame has even corners. For a box of 0 to 9 and width 2,
      // the bars cover rows 0 to 1 and 8 to 9, the sides rows 2 to 7.
      p.fillRect(QRect(outer.left(), outer.top(), outer.width(), w), frame);
      p.fillRect(QRect(outer.left(), outer.bottom() - w + 1, outer.width(), w), frame);
      p.fillRect(QRect(outer.left(), outer.top() + w, w, outer.height() - 2 * w), frame);
      p.fillRect(QRect(outer.right() - w + 1, outer.top() + w, w, outer.height() - 2 * w), frame);
    });
    box = {box.Left + w, box.Top + w, box.Right - w, box.Bottom - w};
    // A frame that fills the whole box leaves no room for the picture.
    if (IsEmptyRect(box)) return;
  }
  const QImage image = IEPictureToQImage(*picture);
  if (image.isNull()) return;
  // Smooth scaling is skipped while objects are being moved, which keeps the redraw quick.
  const bool filtered = resampleFilter_ != rfNone && !IsMovingObjects();
  const double opacity = dc.alpha / 255.0;
  dc.canvas.Paint([&](QPainter& p) {
    p.setRenderHint(QPainter::SmoothPixmapTransform, filtered);
    p.setOpacity(opacity);
    // Stretches the picture to the box without keeping its proportions; the added 1 turns
    // inclusive edges into a size.
    p.drawImage(QRect(box.Left, box.Top, box.Right - box.Left + 1, box.Bottom - box.Top + 1),
                image);
  });
}

// ---------------------------------------------------------------------------------------------
// Compositing

bool TIEVectObjects::NeedsBlending(const TIEVObjectRecord& r) const {
  // Fast drawing goes without the layer, so shadows are left out and transparency comes only from
  // what PaintObject applies directly.
  if (IsFastDrawing()) return false;
  if (r.Shadow.Enabled) return true;
  // A highlighter blends only when it is partly transparent; opaque it is its AND alone.
  if (r.Highlight != 0) return r.Transparency < 255;
  // Other translucent kinds are drawn with alpha in pen and brush. Text and memos are composed
  // opaque on the layer first and then faded as a whole.
  return r.Transparency < 255 && (r.Kind == vokText || r.Kind == vokMemo);
}

void TIEVectObjects::DrawObjectsOnBitmap(TBitmap& destination, int32_t hobj, bool clipToView,
                                         bool useViewZoom) {
  if (objectsHidden_) return;
  // The order as it stands: handlers of the drawing events may add or remove objects.
  const std::vector<int32_t> order = hobj == IEV_ALL_OBJECTS ? zorder_ : std::vector<int32_t>{hobj};
  for (const int32_t h : order) {
    TIEVObjectRecord* r = Record(h);
    // Looked up anew for every handle, since a handler may have removed the object meanwhile.
    // Negative handles, which do not name an object in the list, are skipped.
    if (r == nullptr || h < 0) continue;
    if (NeedsBlending(*r)) {
      BlendObject(*r, h, destination, clipToView, useViewZoom);
    } else {
      PaintObject(*r, h, destination, clipToView, useViewZoom, false);
    }
  }
}

// Draws the object at full opacity on a layer the size of the destination, then copies the touched
// area over with the object's transparency. The layer is kept between calls and must be fully
// transparent on entry, or remains of one object would show up with the next. Layer and
// destination share coordinates.
void TIEVectObjects::BlendObject(TIEVObjectRecord& r, int32_t hobj, TBitmap& destination,
                                 bool clipToView, bool useViewZoom) {
  const int32_t w = destination.GetWidth();
  const int32_t h = destination.GetHeight();
  // Reallocated only when the size differs. If that fails, the layer is dropped so that the next
  // call tries again, and this object is not drawn.
  if (!layer_ || layer_->GetWidth() != w || layer_->GetHeight() != h) {
    layer_ = std::make_unique<TBitmap>();
    if (!layer_->SetPixelFormat(pf32bit) || !layer_->SetSize(w, h)) {
      layer_.reset();
      return;
    }
    layer_->Image().fill(Qt::transparent);
  }
  QImage& layer = layer_->Image();
  if (r.Highlight != 0) {
    // The highlighter works on a copy of the page under it.
    const TRect box{std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
                    std::max(r.Top, r.Bottom)};
    // Covers the same pixels as DrawHighlight: the zoomed far edge is the start of the next pixel
    // less 1. The painter lives only inside this block because Qt allows one active painter per
    // image, and PaintObject draws on the same layer next.
    const QRect under =
        useViewZoom ? QRect(QPoint(XBmp2Scr(box.Left), YBmp2Scr(box.Top)),
                            QPoint(XBmp2Scr(box.Right + 1) - 1, YBmp2Scr(box.Bottom + 1) - 1))
                    : QRect(QPoint(box.Left, box.Top), QPoint(box.Right, box.Bottom));
    QPainter p(&layer);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(under.topLeft(), destination.Image().copy(under));
  }
  if (!PaintObject(r, hobj, *layer_, clipToView, useViewZoom, true) || IsEmptyRect(r.DrawnBounds)) {
    // Clears everything, because the bounds are of no use here and a highlighter's page copy may
    // already be on the layer.
    layer.fill(Qt::transparent);
    return;
  }
  // The bounds follow the object's geometry; a wide pen reaches beyond it, so the area grows by
  // the pen width.
  const int32_t grow = r.DrawnMargin;
  TRect area = ClipToBitmap({r.DrawnBounds.Left - grow, r.DrawnBounds.Top - grow,
                             r.DrawnBounds.Right + grow, r.DrawnBounds.Bottom + grow},
                            destination);
  const double opacity = std::clamp(r.Transparency, 0, 255) / 255.0;
  if (!IsEmptyRect(area) && r.Shadow.Enabled) {
    // The shadow is cast on a copy of the area grown by the shadow's margin.
    const TIEVSoftShadow& s = r.Shadow;
    const int32_t m = IESoftShadowMargin(s.OffsetX, s.OffsetY, s.Radius);
    // Clipping may cut the margin. With area.Left at 3 and a margin of 10, grown.Left is 0 and the
    // object starts at 3 within the copy, which is why the positions passed to IEAddSoftShadow are
    // differences and not the margin.
    const TRect grown =
        ClipToBitmap({area.Left - m, area.Top - m, area.Right + m, area.Bottom + m}, destination);
    TIEBitmap work;
    IEQImageToPicture(layer.copy(grown.Left, grown.Top, grown.Right - grown.Left + 1,
                                 grown.Bottom - grown.Top + 1),
                      work);
    const uint32_t color =
        uint32_t{s.ShadowColor.r} << 16 | uint32_t{s.ShadowColor.g} << 8 | s.ShadowColor.b;
    IEAddSoftShadow(work, s.OffsetX, s.OffsetY, area.Left - grown.Left, area.Top - grown.Top,
                    area.Right - grown.Left, area.Bottom - grown.Top, color, s.Intensity, s.Radius);
    QPainter p(&destination.Image());
    // Applied to object and shadow together, so the shadow fades along with a translucent object.
    p.setOpacity(opacity);
    p.drawImage(QPoint(grown.Left, grown.Top), IEPictureToQImage(work));
    area = grown;
  } else if (!IsEmptyRect(area)) {
    QPainter p(&destination.Image());
    p.setOpacity(opacity);
    const QRect part(QPoint(area.Left, area.Top), QPoint(area.Right, area.Bottom));
    p.drawImage(part.topLeft(), layer, part);
  }
  // Back to transparent for the next object.
  QPainter clear(&layer);
  // Source mode overwrites pixels; with the default mode, painting a transparent colour would
  // change nothing. Only the used area is cleared, which relies on the bounds covering all that
  // was drawn.
  clear.setCompositionMode(QPainter::CompositionMode_Source);
  clear.fillRect(QRect(QPoint(area.Left, area.Top), QPoint(area.Right, area.Bottom)),
                 Qt::transparent);
}

// ---------------------------------------------------------------------------------------------
// Burning in

void TIEVectObjects::MergeObjectsIntoBitmap(TIEBitmap& target, bool antialias, int32_t hobj) {
  // Draws one object, or all with IEV_ALL_OBJECTS, into the image in bitmap coordinates, without
  // view zoom or clipping. The drawing happens on a 24-bit copy, so other formats are converted
  // there and back. If an allocation or the first conversion fails, the target is left as it was.
  if (objectsHidden_ || target.IsEmpty()) return;
  const int32_t w = target.GetWidth();
  const int32_t h = target.GetHeight();
  TIEBitmap converted;
  TIEBitmap* colour = &target;
  if (target.GetPixelFormat() != ie24RGB) {
    if (!converted.Allocate(w, h, ie24RGB) || !converted.CopyAndConvertFormat(target)) return;
    colour = &converted;
  }
  TBitmap canvas;
  if (!canvas.SetPixelFormat(pf24bit) || !canvas.SetSize(w, h)) return;
  CopyRows(*colour, canvas, true);
  // Overrides the view's smoothing for this merge only. It has to go back to -1 afterwards, or
  // drawing on screen would keep using the merge's choice.
  mergeAntialias_ = antialias ? 1 : 0;
  DrawObjectsOnBitmap(canvas, hobj, false, false);
  mergeAntialias_ = -1;
  CopyRows(*colour, canvas, false);
  // For a 24-bit target, the rows were copied back straight into it, so no conversion remains.
  if (colour == &target) return;
  if (target.GetPixelFormat() == ie1g) {
    // A fixed mid-grey threshold: an average-grey threshold would turn light colours (a
    // highlighter's yellow) black on a mostly white page and hide the print under them.
    IEThresholdInto1Bit(converted, target, kBlackAndWhiteThreshold, nullptr);
  } else {
    target.CopyAndConvertFormat(converted);
  }
}
