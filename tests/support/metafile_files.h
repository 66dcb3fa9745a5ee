// Metafiles for the tests of the metafile interpreter: written record by record by
// metafile_files.py from a description of shapes (the description's format is in the script),
// and the same description drawn directly with QPainter as the picture the metafile must give.
#pragma once

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace kestrava::test {

// The bytes of the metafile the description asks for; empty when the script failed.
inline std::vector<uint8_t> MetafileBytes(const std::string& description) {
  // The script leaves its result in a file, so the bytes are read back while dir is still in
  // scope.
  TempDir dir;
  const auto out = dir / "picture";
  const std::string script = (SourceDir() / "tests/support/metafile_files.py").string();
  if (RunTool({"/usr/bin/python3", script, description, out.string()}) != 0) return {};
  const std::vector<unsigned char> bytes = ReadFileBytes(out);
  return {bytes.begin(), bytes.end()};
}

// The 4 x 2 bitmap of "bitmap" items (the script's BITMAP).
inline QImage MetafileTestBitmap() {
  // The values carry no alpha byte, which RGB32 ignores.
  static const QRgb colours[2][4] = {{0xff0000, 0x00ff00, 0x0000ff, 0x000000},
                                     {0xffff00, 0x00ffff, 0xff00ff, 0x808080}};
  QImage image(4, 2, QImage::Format_RGB32);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) image.setPixel(x, y, colours[y][x]);
  return image;
}

namespace detail {

// The text is "none" or a hexadecimal colour, a colon and a width: "ff0000:3" gives a red pen 3
// window units wide with round caps.
inline QPen MetafilePen(const std::string& text) {
  if (text == "none") return Qt::NoPen;
  const size_t colon = text.find(':');
  QPen pen(QColor(QRgb(std::stoul(text.substr(0, colon), nullptr, 16))));
  const int width = std::stoi(text.substr(colon + 1));
  // Width 0 is Qt's cosmetic pen, one pixel wide whatever the painter's transform, so thin lines
  // do not grow or vanish when the window is scaled.
  pen.setWidth(width <= 1 ? 0 : width);
  pen.setCapStyle(width <= 1 ? Qt::FlatCap : Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

// Takes "none", a plain hexadecimal colour, or "hatch", a pattern index, a colon and the colour:
// "hatch2:0000ff" gives a blue Qt::FDiagPattern.
inline QBrush MetafileBrush(const std::string& text) {
  if (text == "none") return Qt::NoBrush;
  if (text.rfind("hatch", 0) == 0) {
    static const Qt::BrushStyle hatches[] = {Qt::HorPattern,   Qt::VerPattern,   Qt::FDiagPattern,
                                             Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
    const size_t colon = text.find(':');
    // stoi stops at the colon, so only the digits after "hatch" make the index, which must be 0 to
    // 5.
    return QBrush(QColor(QRgb(std::stoul(text.substr(colon + 1), nullptr, 16))), hatches[std::stoi(text.substr(5))]);
  }
  return QBrush(QColor(QRgb(std::stoul(text, nullptr, 16))));
}

// Splits at white space; repeated spaces give no empty words, so the positions read by the callers
// hold.
inline std::vector<std::string> Words(const std::string& item) {
  std::istringstream in(item);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Reads x and y pairs as whole numbers from word `from` to the end; a last word without a partner
// is dropped.
inline QPolygonF Points(const std::vector<std::string>& words, size_t from) {
  QPolygonF points;
  for (size_t k = from; k + 1 < words.size(); k += 2) points << QPointF(std::stoi(words[k]), std::stoi(words[k + 1]));
  return points;
}

}  // namespace detail

// The description drawn with QPainter over white, without smoothing, its window mapped onto
// width x height pixels (by default the size the description names). Text items are left out.
inline QImage MetafileReference(const std::string& description, int width = 0, int height = 0) {
  std::vector<std::string> items;
  std::istringstream in(description);
  for (std::string item; std::getline(in, item, '|');) items.push_back(item);
  // The first item is the head: words 1 and 2 give the size in pixels, 3 and 4 the window's
  // origin, 5 and 6 its extent, which must not be zero because the scale divides by it.
  const std::vector<std::string> head = detail::Words(items.at(0));
  const double ox = std::stod(head[3]), oy = std::stod(head[4]), ex = std::stod(head[5]), ey = std::stod(head[6]);
  if (width == 0) width = std::stoi(head[1]);
  if (height == 0) height = std::stoi(head[2]);
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  // Qt applies the left factor first: the origin is taken off, then the rest is scaled. With
  // origin 100, extent 200 and width 400, x = 150 becomes 50 and then pixel 100.
  p.setTransform(QTransform::fromTranslate(-ox, -oy) * QTransform::fromScale(width / ex, height / ey));
  // In opaque mode the gaps of a hatched brush are painted white instead of showing what was drawn
  // below.
  p.setBackgroundMode(Qt::OpaqueMode);
  p.setBackground(Qt::white);
  for (size_t i = 1; i < items.size(); ++i) {
    const std::vector<std::string> w = detail::Words(items[i]);
    const std::string& kind = w[0];
    const auto n = [&](size_t k) { return std::stod(w[k]); };
    if (kind == "rect" || kind == "ellipse" || kind == "roundrect") {
      const QRectF box(QPointF(n(1), n(2)), QPointF(n(3), n(4)));
      // A roundrect has two more words, its corner sizes, before the pen and the brush.
      const size_t at = kind == "roundrect" ? 7 : 5;
      p.setPen(detail::MetafilePen(w[at]));
      p.setBrush(detail::MetafileBrush(w[at + 1]));
      if (kind == "rect") p.drawRect(box);
      if (kind == "ellipse") p.drawEllipse(box);
      // The item gives the corner ellipse's full width and height, while Qt takes radii, hence the
      // halves.
      if (kind == "roundrect") p.drawRoundedRect(box, n(5) / 2, n(6) / 2);
    } else if (kind == "pie" || kind == "chord" || kind == "arc") {
      const QRectF box(QPointF(n(1), n(2)), QPointF(n(3), n(4)));
      // Angles are in degrees and the arc runs from the first to the second: 350 to 20 gives -330,
      // then 30. Equal angles give the whole ellipse.
      double sweep = n(6) - n(5);
      if (sweep <= 0) sweep += 360;
      QPainterPath path;
      if (kind == "pie") path.moveTo(box.center()), path.arcTo(box, n(5), sweep), path.closeSubpath();
      // Without arcMoveTo the path would begin at (0, 0), and arcTo would add a line from there to
      // the arc.
      if (kind != "pie") path.arcMoveTo(box, n(5)), path.arcTo(box, n(5), sweep);
      if (kind == "chord") path.closeSubpath();
      p.setPen(detail::MetafilePen(w[7]));
      if (kind == "arc") {
        // strokePath uses no brush; drawPath would fill the arc with the brush an earlier item
        // left set.
        p.strokePath(path, p.pen());
      } else {
        p.setBrush(detail::MetafileBrush(w[8]));
        p.drawPath(path);
      }
    } else if (kind == "polygon" || kind == "path") {
      p.setPen(detail::MetafilePen(w[1]));
      p.setBrush(detail::MetafileBrush(w[2]));
      p.drawPolygon(detail::Points(w, 3));
    } else if (kind == "polyline") {
      p.setPen(detail::MetafilePen(w[1]));
      p.drawPolyline(detail::Points(w, 2));
    } else if (kind == "line") {
      p.setPen(detail::MetafilePen(w[1]));
      p.drawLine(QPointF(n(2), n(3)), QPointF(n(4), n(5)));
    } else if (kind == "polypolygon") {
      // Word 3 is the number of polygons k, followed by k point counts and then all the points:
      // with k = 2 the counts are words 4 and 5, and the points start at word 6.
      const size_t k = std::stoul(w[3]);
      const QPolygonF all = detail::Points(w, 4 + k);
      QPainterPath path;
      // All the polygons go into one path, so that one lying inside another cuts a hole; drawn one
      // by one, they would cover each other.
      path.setFillRule(Qt::OddEvenFill);
      qsizetype used = 0;
      for (size_t j = 0; j < k; ++j) {
        const qsizetype count = std::stoi(w[4 + j]);
        path.addPolygon(all.mid(used, count));
        path.closeSubpath();
        used += count;
      }
      p.setPen(detail::MetafilePen(w[1]));
      p.setBrush(detail::MetafileBrush(w[2]));
      p.drawPath(path);
    } else if (kind == "bitmap") {
      // Words 3 and 4 are a width and a height here, not the opposite corner as for a rect.
      p.drawImage(QRectF(n(1), n(2), n(3), n(4)), MetafileTestBitmap());
    }
  }
  return image;
}

// The share of pixels whose colours differ by more than tolerance in some channel.
inline double DifferentPixels(const QImage& a, const QImage& b, int tolerance = 48) {
  // Pictures that cannot be compared count as wholly different; this also keeps an empty size out
  // of the division below.
  if (a.size() != b.size() || a.isNull()) return 1;
  // Both become 32-bit pixels, as the QRgb pointers below need, whatever format came in.
  const QImage x = a.convertToFormat(QImage::Format_RGB32);
  const QImage y = b.convertToFormat(QImage::Format_RGB32);
  int64_t different = 0;
  for (int row = 0; row < x.height(); ++row) {
    const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int col = 0; col < x.width(); ++col) {
      // Each channel is judged alone and must exceed the tolerance: at 48, a difference of 48 in
      // all three still counts as equal.
      if (std::abs(qRed(p[col]) - qRed(q[col])) > tolerance || std::abs(qGreen(p[col]) - qGreen(q[col])) > tolerance ||
          std::abs(qBlue(p[col]) - qBlue(q[col])) > tolerance)
        ++different;
    }
  }
  return static_cast<double>(different) / (static_cast<double>(x.width()) * x.height());
}

// The share of pixels that are not white.
inline double DrawnPixels(const QImage& image) {
  QImage white(image.size(), QImage::Format_RGB32);
  white.fill(Qt::white);
  // With tolerance 0 even a channel of 254 counts as drawn. A null image gives 1, not 0.
  return DifferentPixels(image, white, 0);
}

}  // namespace kestrava::test
