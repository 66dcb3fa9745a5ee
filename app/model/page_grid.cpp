// A page's marks moved with its pixels into a new grid and back (see page_grid.h).
#include "app/model/page_grid.h"

#include <algorithm>
#include <cmath>

#include "app/annotate/annotation_password.h"
#include "io/tiff/ieimagingannot.h"

namespace {

// value x to / from, rounded (halves to even).
int32_t Scaled(int64_t value, int32_t to, int32_t from) {
  return static_cast<int32_t>(std::nearbyint(static_cast<double>(value) * to / from));
}

// A page's password marker lies off the page on purpose: it stays where it is and is never
// cut away with what a crop leaves out.
bool IsMarker(const TIEImagingObject& mark) { return IsPasswordMarker(mark.Text); }

bool WhollyOutside(const TIEImagingObject& mark, int32_t width, int32_t height) {
  const TRect b = mark.GetBounds();
  return std::max(b.Left, b.Right) < 0 || std::min(b.Left, b.Right) >= width ||
         std::max(b.Top, b.Bottom) < 0 || std::min(b.Top, b.Bottom) >= height;
}

// The marks moved by move (MoveToGrid with its arguments), the markers as they were; with a
// page size, those wholly outside it left out.
void MoveMarks(TIEImagingAnnot& marks, int32_t left, int32_t top, int32_t oldWidth,
               int32_t oldHeight, int32_t newWidth, int32_t newHeight, bool removeOutside) {
  TIEImagingAnnot moved;
  moved.Assign(marks);
  moved.MoveToGrid(left, top, oldWidth, oldHeight, newWidth, newHeight);
  TIEImagingAnnot result;
  for (int32_t k = 0; k < marks.CountMarks(); ++k) {
    const TIEImagingObject& mark = marks.GetMark(k);
    if (IsMarker(mark)) {
      result.AddMark() = mark;
    } else if (!removeOutside || !WhollyOutside(moved.GetMark(k), newWidth, newHeight)) {
      result.AddMark() = moved.GetMark(k);
    }
  }
  result.ChangedByUser = marks.ChangedByUser;
  marks.Assign(result);
}

}  // namespace

TPageGridMove TPageGridMove::Resize(int32_t oldWidth, int32_t oldHeight, int32_t newWidth,
                                    int32_t newHeight) {
  return {0, 0, oldWidth, oldHeight, oldWidth, oldHeight, newWidth, newHeight};
}

TPageGridMove TPageGridMove::Crop(int32_t oldWidth, int32_t oldHeight, int32_t left, int32_t top,
                                  int32_t width, int32_t height) {
  return {left, top, width, height, oldWidth, oldHeight, width, height};
}

void TPageGridMove::Forward(TIEImagingAnnot& marks) const {
  if (Width <= 0 || Height <= 0 || NewWidth <= 0 || NewHeight <= 0) return;
  MoveMarks(marks, Left, Top, Width, Height, NewWidth, NewHeight, true);
}

void TPageGridMove::Backward(TIEImagingAnnot& marks) const {
  if (Width <= 0 || Height <= 0 || NewWidth <= 0 || NewHeight <= 0 || OldWidth <= 0 ||
      OldHeight <= 0)
    return;
  // The old page as an area of the new grid: its corner lies before the new page's by the
  // area's corner, at the new grid's scale.
  MoveMarks(marks, Scaled(-int64_t{Left}, NewWidth, Width),
            Scaled(-int64_t{Top}, NewHeight, Height), Scaled(OldWidth, NewWidth, Width),
            Scaled(OldHeight, NewHeight, Height), OldWidth, OldHeight, false);
}
