// How a step moves a page into a new grid of pixels, and the page's annotation marks with it:
// a crop keeps an area of the page, a resize the whole page at another size, a division one
// half of it. The step moves the marks forward into the new grid; its undo moves the marks made
// on the page since back into the page's old grid, so that they stay where they were drawn on
// the sheet.
#pragma once

#include <cstdint>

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
