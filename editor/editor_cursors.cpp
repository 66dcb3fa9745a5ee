// The tools' cursors (see editor_cursors.h): small black-and-white pictures with a white rim,
// each with its hot spot where the tool acts.
#include "editor/editor_cursors.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <map>

namespace {

// Draws the tools' cursors from vector outlines and keeps each one after its first use.
// EditorCursor looks in its cache and on a miss calls Make, which picks the outline and hot spot
// and has Drawn paint them into a pixmap. The outlines and hot spots share the pixmap's pixel
// coordinates, so moving an outline means moving its hot spot too. Pixmaps need a running
// QGuiApplication, so the first request must come after it is created.
constexpr int kSize = 32;

// A cursor picture: the drawing is stroked in black over a wider white stroke of itself.
QCursor Drawn(const QPainterPath& path, const QPoint& hotSpot, bool filled = false) {
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing, false);
  // The white stroke is 3 wide and the black one 1, which leaves a rim of one pixel on both sides.
  // The order matters: white drawn last would hide the black line.
  painter.strokePath(path, QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  if (filled) painter.fillPath(path, Qt::black);
  painter.strokePath(path, QPen(Qt::black, 1));
  painter.end();
  return QCursor(pixmap, hotSpot.x(), hotSpot.y());
}

QPainterPath Polygon(std::initializer_list<QPointF> points) {
  QPainterPath path;
  path.addPolygon(QPolygonF(points));
  // addPolygon leaves the outline open; this adds the edge from the last point back to the first.
  path.closeSubpath();
  return path;
}

QCursor Make(TEditorCursor which) {
  switch (which) {
    case TEditorCursor::Pencil:
      return Drawn(Polygon({{1, 1}, {5, 3}, {20, 18}, {18, 20}, {3, 5}}), {1, 1});
    case TEditorCursor::Brush: {
      QPainterPath path = Polygon({{2, 2}, {7, 3}, {9, 9}, {3, 7}});
      // This part bypasses Polygon, so it repeats its first point to close itself.
      path.addPolygon(QPolygonF({QPointF(8, 8), QPointF(21, 19), QPointF(19, 21), QPointF(8, 8)}));
      return Drawn(path, {2, 2});
    }
    case TEditorCursor::Eraser:
      return Drawn(Polygon({{2, 10}, {10, 2}, {20, 12}, {12, 20}}), {6, 16});
    case TEditorCursor::Fill: {
      QPainterPath path = Polygon({{4, 12}, {12, 4}, {20, 12}, {12, 20}});
      path.addEllipse(QPointF(22, 18), 2, 3);
      // The hot spot is the lowest point of the drop: centre 18 plus a vertical radius of 3 gives
      // 21.
      return Drawn(path, {22, 21});
    }
    case TEditorCursor::Spray: {
      QPainterPath path = Polygon({{10, 8}, {16, 8}, {16, 22}, {10, 22}});
      for (const QPointF& p : {QPointF(3, 2), QPointF(6, 4), QPointF(2, 6), QPointF(5, 8), QPointF(1, 10)})
        path.addRect(QRectF(p, QSizeF(1, 1)));
      return Drawn(path, {3, 6});
    }
    case TEditorCursor::Pipe:
      return Drawn(Polygon({{1, 22}, {3, 18}, {14, 7}, {16, 9}, {5, 20}}), {1, 22}, true);
  }
  return QCursor(Qt::ArrowCursor);
}

}  // namespace

QCursor EditorCursor(TEditorCursor which) {
  // Lives until the program ends and is not locked. Later calls return a copy of the stored cursor
  // without drawing again.
  static std::map<TEditorCursor, QCursor> made;
  const auto found = made.find(which);
  if (found != made.end()) return found->second;
  return made.emplace(which, Make(which)).first->second;
}
