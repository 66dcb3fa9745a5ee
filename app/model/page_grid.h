// How a step moves a page into a new grid of pixels, and the page's annotation marks with it.
// A TPageGridMove is one area of the old page become the whole new page (a crop keeps an area, a
// resize the whole page at another size, a division one half of it). A TPageGridChange is what
// a whole step did to the grid, one move after another: quarter turns, mirrors, turns by any
// angle, moves, a straightening, or a new picture in the page's place. The one routine that
// takes a page's new pixels is told it, and carries the page's marks, resolutions and map
// coordinates by it; the step's undo moves the marks made on the page since back into the old
// grid, so that they stay where they were drawn on the sheet.
#pragma once

#include <cstdint>
#include <vector>

#include "app/model/page_turn.h"

class TIEImagingAnnot;

// The area of the old page (OldWidth x OldHeight) whose top left pixel is (Left, Top), Width x
// Height pixels, becomes the whole new page of NewWidth x NewHeight.
struct TPageGridMove {
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  int32_t OldWidth = 0, OldHeight = 0;
  int32_t NewWidth = 0, NewHeight = 0;

  // The whole page resized, and an area of it cut out at its own size.
  static TPageGridMove Resize(int32_t oldWidth, int32_t oldHeight, int32_t newWidth,
                              int32_t newHeight);
  static TPageGridMove Crop(int32_t oldWidth, int32_t oldHeight, int32_t left, int32_t top,
                            int32_t width, int32_t height);

  // Marks of the old page into the new grid; those that lie wholly outside it go, as the area
  // they marked went. A password marker, which lies off the page on purpose, stays as it is.
  void Forward(TIEImagingAnnot& marks) const;
  // Marks of the new page into the old grid (the page given back its old pixels), a password
  // marker as it is.
  void Backward(TIEImagingAnnot& marks) const;
};

class TPageGridChange {
 public:
  // A page of width x height whose grid has not changed (its pixels changed in place).
  TPageGridChange(int32_t width, int32_t height) : OldWidth_(width), OldHeight_(height) {}

  // This, then the pixels turned by angle degrees counter-clockwise into a page of newWidth x
  // newHeight about their centre (a whole number of quarter turns maps pixel onto pixel).
  TPageGridChange Turned(double angle, int32_t newWidth, int32_t newHeight) const;
  // This, then the pixels mirrored: direction 0 exchanges left and right, 1 top and bottom.
  TPageGridChange Mirrored(int32_t direction) const;
  // This, then an area moved into a new grid (its old size is this change's new size).
  TPageGridChange Moved(const TPageGridMove& move) const;
  // This, then the pixels straightened into a page of newWidth x newHeight: the marks stay
  // where they were drawn.
  TPageGridChange Straightened(int32_t newWidth, int32_t newHeight) const;
  // This, then another picture of newWidth x newHeight in the page's place: the marks stay
  // where they lie when they fit, and are moved inside where they would fall outside.
  TPageGridChange NewPicture(int32_t newWidth, int32_t newHeight) const;

  int32_t OldWidth() const { return OldWidth_; }
  int32_t OldHeight() const { return OldHeight_; }
  int32_t NewWidth() const { return Steps_.empty() ? OldWidth_ : Steps_.back().NewWidth; }
  int32_t NewHeight() const { return Steps_.empty() ? OldHeight_ : Steps_.back().NewHeight; }
  // The grid changed: the map coordinates of the old one no longer fit the pixels.
  bool Changed() const { return !Steps_.empty(); }
  // Every whole quarter turn of the change leads to its page's sides exchanged, and every half
  // turn or mirror to the same sides: a turn told with sizes it cannot have made is one that
  // did not happen (the sides of a square page cannot tell).
  bool TurnsFit() const;
  // How the pixels stand against the old ones after the turns and mirrors of the change (a new
  // picture stands as none of them ever will).
  TPageTurn Turn() const;

  // Marks of the old page into the new grid, and back (a password marker stays as it is).
  void Forward(TIEImagingAnnot& marks) const;
  void Backward(TIEImagingAnnot& marks) const;

 private:
  enum class TKind { Turn, Mirror, Move, Straighten, Picture };
  struct TStep {
    TKind Kind = TKind::Move;
    int32_t OldWidth = 0, OldHeight = 0, NewWidth = 0, NewHeight = 0;
    double Angle = 0;       // Turn
    int32_t Direction = 0;  // Mirror
    TPageGridMove Move;     // Move
  };
  TPageGridChange Then(TStep step) const;
  static void StepForward(const TStep& step, TIEImagingAnnot& marks);
  static void StepBackward(const TStep& step, TIEImagingAnnot& marks);

  int32_t OldWidth_ = 0, OldHeight_ = 0;
  std::vector<TStep> Steps_;
};

// Turns a page's marks with its pixels by angle degrees counter-clockwise about a page of width
// x height, as the page view turns its objects (a page without marks keeps its block as read).
void TurnPageMarks(TIEImagingAnnot& marks, double angle, int32_t width, int32_t height);
