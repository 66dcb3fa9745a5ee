// The logical screen of an animated GIF, on which its frames are composed as a viewer shows
// them: each frame drawn at its position through its transparency, the area of a frame that
// asks to be disposed of restored to the background, or to what it showed before the frame
// (disposal 3), before the next one. Shared by the
// single-image loader (the frame it is asked for) and the multi-page loader (every frame).
#pragma once

#include <cstdint>

#include "core/iebitmap.h"

class TIOParamsVals;

// The pixel format a composed screen is given as a page: the format of the frame drawn last
// when the screen's colours fit it without loss (ie1g: black and white only; ie8p: at most 256
// colours), else the screen's own ie24RGB. Frames with palettes of their own, drawn over one
// another, make more colours than one palette holds, and a page reduced to one would show
// other colours than the frames.
TIEPixelFormat IEGifPageFormat(TIEBitmap& screen, TIEPixelFormat frameFormat);

// True when a lone frame of width x height, read with params, is the whole picture: it covers the
// logical screen from its origin. A smaller frame, or one placed elsewhere, is composed on the
// screen as the frames of an animation are.
bool IEGifFrameFillsScreen(int32_t width, int32_t height, const TIOParamsVals& params);

class TIEGifCanvas {
 public:
  // Draws frame (just read with params: position, disposal, screen size, background) onto the
  // screen, made 24-bit on first use and grown when a frame needs more room. The frame's
  // disposal is then recorded and params say what the composed image is: GIF_Disposal 2 at
  // position 0, 0. False, nothing drawn, when the screen cannot be made: larger than
  // IEMaxGifCanvasBytes (the screen size comes from the file) or out of memory.
  bool Compose(TIEBitmap& frame, TIOParamsVals& params);
  // The composed screen (24-bit with an alpha channel); empty before the first frame.
  TIEBitmap& Image() { return canvas_; }

 private:
  TIEBitmap canvas_;
  // The area under a frame to be disposed of by restoring it, with its alpha.
  TIEBitmap saved_;
  // Where the previous frame lay and how it asked to be disposed of.
  int32_t previousX_ = 0, previousY_ = 0, previousWidth_ = 0, previousHeight_ = 0;
  uint8_t previousDisposal_ = 0;
};
