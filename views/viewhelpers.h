// Small helpers around windows and the screen that the views and the components share: the
// widget that owns a component, centring a window, the primary mouse button, environment
// tests, scroll-bar setters, the two option objects of the page view, and the drawing of 3-D
// frames, a dimmed surround, view shadows, a soft shadow and hint boxes. (The clipboard is
// platform/ieclipboard.h.)
#pragma once

#include <cstdint>
#include <string>

#include "platform/tcolor.h"

class QObject;
class QScrollBar;
class QWidget;
class TBitmap;
class TCanvas;
class TIECanvas;
struct TFont;

// --- Windows and input ---
// The first widget from object up through its parents that has a native window already; its
// window id, or 0 when none has one.
uintptr_t IEFindWindowHandle(QObject* object);
// Replaces the centring below (for tests and embedding hosts); nullptr restores it.
using TIECenterWindowHook = bool (*)(QWidget* window);
inline TIECenterWindowHook IECenterWindowHook = nullptr;
// Moves the window, keeping its size, to ((screen width - width) div 2, (screen height -
// height) div 3) of its screen; the hook's result when one is set.
bool IECenterWindow(QWidget* window);
// The primary (left, or right when the buttons are swapped) mouse button is held now.
bool IEIsPrimaryMouseButtonDown();
// The program shows its windows on a remote display (an SSH or remote-desktop session).
bool IEIsRemoteSession();
// The processor has the MMX instructions.
bool IEHasMMX();

// --- Scroll bars ---
void IESetScrollParams(QScrollBar* bar, int32_t minimum, int32_t maximum, int32_t page, int32_t position);
void IESetScrollRange(QScrollBar* bar, int32_t minimum, int32_t maximum);
void IESetScrollPos(QScrollBar* bar, int32_t position);
void IEShowScrollBar(QScrollBar* bar, bool show);
void IEEnableScrollBar(QScrollBar* bar, bool enable);

// --- Option objects of the page view ---
struct TIEScrollBarParams {
  int32_t LineStep = -1;  // -1: the view's own step
  int32_t PageStep = -1;
  bool Tracking = true;   // scroll while the thumb is dragged
};

struct TIEMouseWheelParams {
  uint8_t Action = 0;     // 0 scroll, 1 zoom
  uint8_t Variation = 2;  // 2: a step of Value pixels
  bool InvertDirection = true;
  int32_t Value = 8;
  int32_t Zoom = 0;
};

// --- Drawing (24-bit canvases) ---
// A one-pixel frame: left and top edges in topLeft, bottom and right edges in bottomRight
// (each line leaving out its end point).
void IEDraw3DFrame(TCanvas& canvas, int32_t left, int32_t top, int32_t right, int32_t bottom, TColor topLeft,
                   TColor bottomRight);
// Darkens (black, 150 of 255) the area of the outer rectangle around the inner one; nothing
// when the inner rectangle is empty.
void IEDarkenOutsideRect(TCanvas& canvas, int32_t outerLeft, int32_t outerTop, int32_t outerWidth, int32_t outerHeight,
                         int32_t innerLeft, int32_t innerTop, int32_t innerRight, int32_t innerBottom);
// The shadow strip at the right side (A) or the bottom (B) of the rectangle x1..x2, y1..y2:
// kind 1 fills with the canvas brush, kind 2 darkens with an exponential fall-off, kind 3
// paints a grey ramp; other kinds draw nothing.
void IEDrawViewShadowA(TCanvas& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t kind);
void IEDrawViewShadowB(TCanvas& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t kind);
// IEDraw3DFrame through a TIECanvas's pen (copy mode, solid; its width is left as it is).
void IEDraw3DFrameIE(TIECanvas& canvas, int32_t left, int32_t top, int32_t right, int32_t bottom, TColor topLeft,
                     TColor bottomRight);
// Darkens the pixels of a 24-bit bitmap around the rectangle (left, top)-(right, bottom) with a
// shadow blurred from the rectangle moved 2 pixels to the lower right, reaching 5 pixels out.
// The rectangle's own pixels stay; so do pixels outside the bitmap and every pixel of a bitmap
// of another format.
void IEDrawSoftShadow(TBitmap& bitmap, int32_t left, int32_t top, int32_t right, int32_t bottom);

// --- Hint boxes ---
// A box with the text in the font on the brush colour, framed in colour1 (left and top) and
// colour2 (bottom and right), at (x, y) moved so that it ends inside the canvas of the given
// size; x and y receive the point used. The canvas area the box covers is copied first into
// save (made 24-bit), so that the caller can put it back.
void IEDrawTextHint(TCanvas& canvas, int32_t& x, int32_t& y, const std::string& text, const TFont& font,
                    TColor brush, TBitmap& save, int32_t canvasWidth, int32_t canvasHeight, TColor colour1,
                    TColor colour2);
// A half-transparent light-yellow box with the text, wide enough for the longer of text and
// second (which only widens it), at (x, y) raised to 0 when negative.
void IEDrawTwoLineHint(TCanvas& canvas, int32_t& x, int32_t& y, const std::string& text, const std::string& second);
