// A page's marks moved with its pixels into a new grid and back (see page_grid.h).
#include "app/model/page_grid.h"

#include <algorithm>
#include <cmath>

#include "annotations/ievectobjects.h"
#include "annotations/imagingannot_objects.h"
#include "app/annotate/annotation_password.h"
#include "core/iegeometry.h"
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

// Every mark but the markers shifted by (dx, dy) pixels: bounds and points together.
void ShiftMarks(TIEImagingAnnot& marks, int32_t dx, int32_t dy) {
  for (int32_t k = 0; k < marks.CountMarks(); ++k) {
    TIEImagingObject& mark = marks.GetMark(k);
    if (IsMarker(mark)) continue;
    const TRect b = mark.GetBounds();
    mark.SetBounds({b.Left + dx, b.Top + dy, b.Right + dx, b.Bottom + dy});
  }
}

// The shift of a page turned by any other angle than quarter turns: it grows about its centre,
// so its old corner lies inside the new page by half the growth.
int32_t Growth(int32_t newSize, int32_t oldSize) { return (newSize - oldSize) / 2; }

bool QuarterTurn(double angle) { return std::fmod(angle, 90.0) == 0; }

// Marks mirrored with their page's pixels (direction 0: left and right, 1: top and bottom), as
// a half turn maps them along one axis; a text or picture keeps reading as it did, at its
// mirrored place. The points of lines are mirrored one by one, relative to the new corner.
void MirrorMarks(TIEImagingAnnot& marks, int32_t direction, int32_t width, int32_t height) {
  const bool across = direction == 0;
  const auto flip = [&](TPoint p) {
    return across ? TPoint{width - 1 - p.X, p.Y} : TPoint{p.X, height - 1 - p.Y};
  };
  for (int32_t k = 0; k < marks.CountMarks(); ++k) {
    TIEImagingObject& mark = marks.GetMark(k);
    if (IsMarker(mark)) continue;
    const TRect b = mark.GetBounds();
    const TPoint a = flip({b.Left, b.Top}), c = flip({b.Right, b.Bottom});
    const TRect mirrored{std::min(a.X, c.X), std::min(a.Y, c.Y), std::max(a.X, c.X),
                         std::max(a.Y, c.Y)};
    for (TPoint& p : mark.Points) {
      const TPoint at = flip({b.Left + p.X, b.Top + p.Y});
      p = {at.X - mirrored.Left, at.Y - mirrored.Top};
    }
    mark.SetBounds(mirrored);
  }
}

// Each mark but the markers that would lie partly outside a page of width x height moved
// inside it as far as it fits (one larger than the page to its top left corner).
void MoveMarksInside(TIEImagingAnnot& marks, int32_t width, int32_t height) {
  for (int32_t k = 0; k < marks.CountMarks(); ++k) {
    TIEImagingObject& mark = marks.GetMark(k);
    if (IsMarker(mark)) continue;
    const TRect b = mark.GetBounds();
    const int32_t dx =
        IEShiftInside(std::min(b.Left, b.Right), std::max(b.Left, b.Right), 0, width - 1);
    const int32_t dy =
        IEShiftInside(std::min(b.Top, b.Bottom), std::max(b.Top, b.Bottom), 0, height - 1);
    mark.SetBounds({b.Left + dx, b.Top + dy, b.Right + dx, b.Bottom + dy});
  }
}

}  // namespace

void TurnPageMarks(TIEImagingAnnot& marks, double angle, int32_t width, int32_t height) {
  TIEVectObjects objects;
  CreateVectObjects(marks, &objects);
  // A page without objects keeps its annotation block exactly as it was read.
  if (objects.ObjectCount() == 0) return;
  objects.RotateObjects(1, angle, width, height);
  // An older password marker is stored in its hashed form from now on.
  UpgradePasswordMarker(objects);
  BuildFromVectObjects(marks, &objects);
}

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

// --- A step's change of grid ------------------------------------------------------------------

TPageGridChange TPageGridChange::Then(TStep step) const {
  TPageGridChange next = *this;
  step.OldWidth = NewWidth();
  step.OldHeight = NewHeight();
  next.Steps_.push_back(step);
  return next;
}

TPageGridChange TPageGridChange::Turned(double angle, int32_t newWidth, int32_t newHeight) const {
  TStep step;
  step.Kind = TKind::Turn;
  step.Angle = angle;
  step.NewWidth = newWidth;
  step.NewHeight = newHeight;
  return Then(step);
}

TPageGridChange TPageGridChange::Mirrored(int32_t direction) const {
  TStep step;
  step.Kind = TKind::Mirror;
  step.Direction = direction;
  step.NewWidth = NewWidth();
  step.NewHeight = NewHeight();
  return Then(step);
}

TPageGridChange TPageGridChange::Moved(const TPageGridMove& move) const {
  TStep step;
  step.Kind = TKind::Move;
  step.Move = move;
  step.NewWidth = move.NewWidth;
  step.NewHeight = move.NewHeight;
  return Then(step);
}

TPageGridChange TPageGridChange::Straightened(int32_t newWidth, int32_t newHeight) const {
  TStep step;
  step.Kind = TKind::Straighten;
  step.NewWidth = newWidth;
  step.NewHeight = newHeight;
  return Then(step);
}

TPageGridChange TPageGridChange::NewPicture(int32_t newWidth, int32_t newHeight) const {
  TStep step;
  step.Kind = TKind::Picture;
  step.NewWidth = newWidth;
  step.NewHeight = newHeight;
  return Then(step);
}

bool TPageGridChange::TurnsFit() const {
  return std::all_of(Steps_.begin(), Steps_.end(), [](const TStep& step) {
    const bool turn = step.Kind == TKind::Turn && QuarterTurn(step.Angle);
    if (!turn && step.Kind != TKind::Mirror) return true;
    const bool across = turn && std::fmod(std::abs(step.Angle), 180.0) == 90.0;
    return across ? step.NewWidth == step.OldHeight && step.NewHeight == step.OldWidth
                  : step.NewWidth == step.OldWidth && step.NewHeight == step.OldHeight;
  });
}

TPageTurn TPageGridChange::Turn() const {
  TPageTurn turn;
  for (const TStep& step : Steps_) {
    if (step.Kind == TKind::Turn) turn = turn.Turned(step.Angle);
    if (step.Kind == TKind::Mirror) turn = turn.Flipped(step.Direction);
    if (step.Kind == TKind::Picture) turn = turn.Replaced();
  }
  return turn;
}

void TPageGridChange::StepForward(const TStep& step, TIEImagingAnnot& marks) {
  switch (step.Kind) {
    case TKind::Turn:
      TurnPageMarks(marks, step.Angle, step.OldWidth, step.OldHeight);
      if (!QuarterTurn(step.Angle))
        ShiftMarks(marks, Growth(step.NewWidth, step.OldWidth),
                   Growth(step.NewHeight, step.OldHeight));
      break;
    case TKind::Mirror:
      MirrorMarks(marks, step.Direction, step.OldWidth, step.OldHeight);
      break;
    case TKind::Move:
      step.Move.Forward(marks);
      break;
    case TKind::Straighten:
      break;
    case TKind::Picture:
      MoveMarksInside(marks, step.NewWidth, step.NewHeight);
      break;
  }
}

void TPageGridChange::StepBackward(const TStep& step, TIEImagingAnnot& marks) {
  switch (step.Kind) {
    case TKind::Turn:
      if (!QuarterTurn(step.Angle)) {
        ShiftMarks(marks, -Growth(step.NewWidth, step.OldWidth),
                   -Growth(step.NewHeight, step.OldHeight));
        TurnPageMarks(marks, -step.Angle, step.OldWidth, step.OldHeight);
      } else {
        TurnPageMarks(marks, 360 - std::fmod(step.Angle, 360.0), step.NewWidth, step.NewHeight);
      }
      break;
    case TKind::Mirror:
      MirrorMarks(marks, step.Direction, step.NewWidth, step.NewHeight);
      break;
    case TKind::Move:
      step.Move.Backward(marks);
      break;
    case TKind::Straighten:
    case TKind::Picture:
      // Where the step left them is where they were drawn on the sheet.
      break;
  }
}

void TPageGridChange::Forward(TIEImagingAnnot& marks) const {
  for (const TStep& step : Steps_) StepForward(step, marks);
}

void TPageGridChange::Backward(TIEImagingAnnot& marks) const {
  for (auto step = Steps_.rbegin(); step != Steps_.rend(); ++step) StepBackward(*step, marks);
}
