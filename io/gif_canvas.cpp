// Composition of GIF frames on the logical screen. See gif_canvas.h.
#include "io/gif_canvas.h"

#include <algorithm>
#include <unordered_set>

#include "core/iecolors.h"
#include "core/iepagebudget.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"

namespace {

// GIF disposals: restore the frame's area to the background, or to what it was before the
// frame was drawn.
constexpr uint8_t kDisposeToBackground = 2;
constexpr uint8_t kDisposeToPrevious = 3;

// Draws frame (any format, with or without alpha) onto the ie24RGB canvas at (x, y), each pixel
// blended through the frame's alpha; the canvas's alpha takes the larger of the two values.
void DrawFrame(TIEBitmap& canvas, TIEBitmap& frame, int32_t x, int32_t y) {
  // A frame of another format is drawn from a colour copy of it.
  TIEBitmap converted;
  TIEBitmap& colours = frame.GetPixelFormat() == ie24RGB ? frame : converted;
  if (&colours == &converted) {
    converted.AssignImage(&frame);
    if (!converted.ConvertToPixelFormat(ie24RGB)) return;
  }
  TIEBitmap* alpha = frame.HasAlphaChannel() ? frame.GetAlphaChannel() : nullptr;
  const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int32_t x1 = std::min(x + frame.GetWidth(), canvas.GetWidth());
  const int32_t y1 = std::min(y + frame.GetHeight(), canvas.GetHeight());
  for (int32_t cy = y0; cy < y1; ++cy) {
    const uint8_t* f = colours.GetScanline(cy - y);
    const uint8_t* a = alpha != nullptr ? alpha->GetScanline(cy - y) : nullptr;
    uint8_t* c = canvas.GetScanline(cy);
    for (int32_t cx = x0; cx < x1; ++cx) {
      const int32_t weight = a != nullptr ? a[cx - x] : 255;
      for (int32_t k = 0; k < 3; ++k) {
        uint8_t& out = c[3 * cx + k];
        out = static_cast<uint8_t>((f[3 * (cx - x) + k] * weight + out * (255 - weight)) / 255);
      }
    }
  }
  frame.CopyAlphaRectTo(canvas, 0, 0, x, y, frame.GetWidth(), frame.GetHeight());
  canvas.GetAlphaChannel()->Full = false;
}

}  // namespace

TIEPixelFormat IEGifPageFormat(TIEBitmap& screen, TIEPixelFormat frameFormat) {
  if (screen.GetPixelFormat() != ie24RGB || (frameFormat != ie1g && frameFormat != ie8p)) return frameFormat;
  constexpr size_t kPaletteEntries = 256;
  std::unordered_set<uint32_t> colours;
  uint32_t previous = 0xFFFFFFFF;  // no colour: runs of one colour are looked up once
  const int32_t width = screen.GetWidth();
  for (int32_t y = 0; y < screen.GetHeight(); ++y) {
    const uint8_t* row = screen.GetScanline(y);
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* p = row + 3 * x;
      const uint32_t colour = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
      if (colour == previous) continue;
      previous = colour;
      if (frameFormat == ie1g ? colour != 0 && colour != 0xFFFFFF
                              : colours.insert(colour).second && colours.size() > kPaletteEntries)
        return ie24RGB;
    }
  }
  return frameFormat;
}

bool IEGifFrameFillsScreen(int32_t width, int32_t height, const TIOParamsVals& params) {
  return params.GIF_XPos == 0 && params.GIF_YPos == 0 && width >= params.GIF_ScreenWidth &&
         height >= params.GIF_ScreenHeight;
}

bool TIEGifCanvas::Compose(TIEBitmap& frame, TIOParamsVals& params) {
  const int32_t width = std::max(params.GIF_ScreenWidth, frame.GetWidth());
  const int32_t height = std::max(params.GIF_ScreenHeight, frame.GetHeight());
  if (int64_t{width} * height * 4 > IEMaxGifCanvasBytes) return false;
  const TColor background = IERGBToColor(params.GIF_Background);
  if (previousDisposal_ == kDisposeToBackground && !canvas_.IsEmpty()) {
    const int32_t x2 = previousX_ + previousWidth_ - 1, y2 = previousY_ + previousHeight_ - 1;
    canvas_.FillRect(previousX_, previousY_, x2, y2, background);
    canvas_.GetAlphaChannel()->FillRect(previousX_, previousY_, x2, y2, 0);
  }
  if (previousDisposal_ == kDisposeToPrevious && !saved_.IsEmpty()) {
    saved_.CopyRectTo(canvas_, 0, 0, previousX_, previousY_, saved_.GetWidth(), saved_.GetHeight());
    saved_.GetAlphaChannel()->CopyRectTo(*canvas_.GetAlphaChannel(), 0, 0, previousX_, previousY_, saved_.GetWidth(),
                                         saved_.GetHeight());
  }
  saved_.FreeImage(true);
  if (canvas_.IsEmpty()) {
    // The screen is a page of its own: where the load budget places it, black and transparent
    // as allocated, and only then filled when its background is another colour.
    if (!IEAllocatePage(canvas_, width, height, ie24RGB, true).Allowed()) return false;
    if (background != clBlack) canvas_.Fill(background);
  } else if ((canvas_.GetPixelFormat() != ie24RGB && !canvas_.ConvertToPixelFormat(ie24RGB)) ||
             ((canvas_.GetWidth() < width || canvas_.GetHeight() < height) &&
              !canvas_.ResizeCanvas(std::max(width, canvas_.GetWidth()), std::max(height, canvas_.GetHeight()),
                                    background, 255, 0, 0))) {
    return false;
  }
  // What the frame covers (positions are never negative), kept for a frame to be disposed of
  // by restoring it.
  if (params.GIF_Disposal == kDisposeToPrevious) {
    const int32_t x = params.GIF_XPos, y = params.GIF_YPos;
    const int32_t w = std::min(x + frame.GetWidth(), canvas_.GetWidth()) - x;
    const int32_t h = std::min(y + frame.GetHeight(), canvas_.GetHeight()) - y;
    if (w > 0 && h > 0 && saved_.Allocate(w, h, ie24RGB)) {
      canvas_.CopyRectTo(saved_, x, y, 0, 0, w, h);
      canvas_.GetAlphaChannel()->CopyRectTo(*saved_.GetAlphaChannel(), x, y, 0, 0, w, h);
    }
  }
  DrawFrame(canvas_, frame, params.GIF_XPos, params.GIF_YPos);
  previousX_ = params.GIF_XPos;
  previousY_ = params.GIF_YPos;
  previousWidth_ = frame.GetWidth();
  previousHeight_ = frame.GetHeight();
  previousDisposal_ = params.GIF_Disposal;
  params.GIF_Disposal = kDisposeToBackground;
  params.GIF_XPos = 0;
  params.GIF_YPos = 0;
  return true;
}
