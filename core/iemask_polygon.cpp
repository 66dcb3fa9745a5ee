// Polygon fills of the selection mask: an even-odd scan fill whose edges step from row to row
// with integer error terms, so no per-pixel tests and no floating point are involved. Only the
// rows of the polygon that lie inside the mask are visited: an edge that starts above the first
// of them enters at that row with its position computed directly, which gives exactly what
// stepping row by row from its upper end would give. A polygon far outside the mask, or one
// spanning the whole coordinate range, therefore costs no more than its visible part.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/iemask.h"

namespace {

using Wide = __int128;

// One polygon edge between two points of different y. It covers rows Upper..End-1; on each
// row it crosses at X, the exact crossing rounded to the nearest column with halves toward
// the upper end's x.
struct TEdge {
  int32_t Upper = 0;    // y of the upper end (the smaller y)
  int32_t End = 0;      // y of the lower end
  int32_t UpperX = 0;   // x of the upper end
  int64_t Dy = 0;       // End - Upper, > 0
  int64_t Step = 0;     // dx div dy (truncated toward zero)
  int64_t Rest = 0;     // dx - Step * dy: same sign as dx, |Rest| < dy
  int64_t X = 0;        // crossing at the current row
  int64_t Error = 0;    // twice the accumulated remainder, kept within one dy of 0

  TEdge(const TPoint& a, const TPoint& b) {
    const TPoint& up = a.Y < b.Y ? a : b;
    const TPoint& down = a.Y < b.Y ? b : a;
    Upper = up.Y;
    End = down.Y;
    UpperX = up.X;
    Dy = static_cast<int64_t>(down.Y) - up.Y;
    const int64_t dx = static_cast<int64_t>(down.X) - up.X;
    Step = dx / Dy;
    Rest = dx - Step * Dy;
  }

  // Position after k row steps from the upper end, as k calls of Advance would leave it:
  // the error term has then absorbed c corrections, c = ceil((2 |Rest| k - dy) / (2 dy)).
  void EnterAt(int32_t row) {
    const int64_t k = static_cast<int64_t>(row) - Upper;
    const Wide twiceRest = static_cast<Wide>(2) * (Rest < 0 ? -Rest : Rest) * k;
    const Wide corrections = (twiceRest + Dy - 1) / (static_cast<Wide>(2) * Dy);
    const Wide error = twiceRest - static_cast<Wide>(2) * Dy * corrections;
    const Wide x = static_cast<Wide>(UpperX) + static_cast<Wide>(Step) * k +
                   (Rest < 0 ? -corrections : corrections);
    X = static_cast<int64_t>(x);
    Error = static_cast<int64_t>(Rest < 0 ? -error : error);
  }

  // One row down.
  void Advance() {
    X += Step;
    Error += 2 * Rest;
    if (Error > Dy) {
      ++X;
      Error -= 2 * Dy;
    } else if (Error < -Dy) {
      --X;
      Error += 2 * Dy;
    }
  }
};

// The row on which an edge enters the fill: its upper end, or the first visited row.
int32_t EntryRow(const TEdge& e, int32_t firstRow) { return std::max(e.Upper, firstRow); }

}  // namespace

void TIEMask::FillPolygon(int32_t value, std::span<const TPoint> points) {
  if (!Bits || points.empty()) return;
  // A polygon that selects nothing adds nothing to the box.
  const int32_t savedBox[4] = {X1, Y1, X2, Y2};
  const auto keepEarlierBox = [&] {
    X1 = savedBox[0];
    Y1 = savedBox[1];
    X2 = savedBox[2];
    Y2 = savedBox[3];
  };
  int32_t yMin = std::numeric_limits<int32_t>::max();
  int32_t yMax = std::numeric_limits<int32_t>::min();
  for (const TPoint& p : points) {
    if (value != 0) {
      X1 = std::min(X1, p.X);
      Y1 = std::min(Y1, p.Y);
      // A span stops one column before its right edge and an edge one row before its end.
      if (p.X > X2) X2 = p.X - 1;
      if (p.Y > Y2) Y2 = p.Y - 1;
    }
    yMin = std::min(yMin, p.Y);
    yMax = std::max(yMax, p.Y);
  }
  if (value != 0) LimitBox();

  // Rows visited: those of the polygon (its lowest y is covered by no edge) inside the mask.
  const int32_t firstRow = std::max(yMin, 0);
  const int64_t lastPolygonRow = std::min<int64_t>(static_cast<int64_t>(yMax) - 1, Height - 1);
  if (lastPolygonRow < firstRow) {
    keepEarlierBox();
    return;
  }
  const auto lastRow = static_cast<int32_t>(lastPolygonRow);

  std::vector<TEdge> pending;
  for (size_t i = 0; i < points.size(); ++i) {
    const TPoint& a = points[i];
    const TPoint& b = points[(i + 1) % points.size()];
    if (a.Y == b.Y) continue;  // horizontal edges cross no row
    const TEdge edge(a, b);
    if (edge.End > firstRow && edge.Upper <= lastRow) pending.push_back(edge);
  }
  // Latest-entering first, so that the next edge to enter is always at the back.
  std::sort(pending.begin(), pending.end(), [firstRow](const TEdge& a, const TEdge& b) {
    return EntryRow(a, firstRow) > EntryRow(b, firstRow);
  });

  int64_t written = 0;
  std::vector<TEdge> active;
  for (int32_t y = firstRow; y <= lastRow; ++y) {
    std::erase_if(active, [y](const TEdge& e) { return e.End <= y; });
    for (TEdge& e : active) e.Advance();
    while (!pending.empty() && EntryRow(pending.back(), firstRow) == y) {
      active.push_back(pending.back());
      active.back().EnterAt(y);
      pending.pop_back();
    }
    // Sorted again on every row, so that crossing edges keep the even-odd pairing.
    std::sort(active.begin(), active.end(), [](const TEdge& a, const TEdge& b) { return a.X < b.X; });
    for (size_t i = 0; i + 1 < active.size(); i += 2) {
      // Limited to just outside the mask on either side, which FillSpan then clips.
      const auto column = [this](int64_t x) {
        return static_cast<int32_t>(std::clamp<int64_t>(x, -1, Width));
      };
      const int64_t left = active[i].X;
      const int64_t right = active[i + 1].X - 1;
      if (right >= left) written += FillSpan(value, column(left), column(right), y);
    }
  }

  if (written == 0) keepEarlierBox();
}

void TIEMask::FillPolygons(int32_t value, std::span<const TPoint> points) {
  size_t start = 0;
  for (size_t i = 0; i <= points.size(); ++i) {
    if (i < points.size() && points[i].X != IEMaskPolygonSeparator) continue;
    FillPolygon(value, points.subspan(start, i - start));
    start = i + 1;
  }
  RecheckFull();
}
