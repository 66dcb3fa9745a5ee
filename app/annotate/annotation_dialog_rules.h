// The rules of the annotation dialogs that need no window: where the dialogs open beside the
// object they edit, and what their number entries accept.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/tpoint.h"

// Where things lie on the screen for a placement: the screen point of the page image's origin
// (image pixel 0, 0 as the view shows it now), the main window's frame, the view's zoom in
// percent, and the object's rectangle in image pixels.
struct TPlacementInput {
  int32_t OriginX = 0, OriginY = 0;
  int32_t MainLeft = 0, MainTop = 0, MainWidth = 0, MainHeight = 0;
  double Zoom = 100, ZoomY = 100;
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
};

// The text style window and the properties dialog: right of the object when its middle lies
// in the left half of the main window, else left of it; below it when its middle lies in the
// upper half, else above it.
TPoint PlaceBesideObject(const TPlacementInput& in, int32_t windowWidth, int32_t windowHeight);

// The note editor: 24 pixels right of the note's left edge, or its own width and 24 pixels
// left of there when that lies right of the main window's middle; level with the note's top,
// raised so that it ends with the main window's bottom.
TPoint PlaceNoteEditor(const TPlacementInput& in, int32_t windowWidth, int32_t windowHeight);

// What a key press of the properties dialog's number entries becomes: ESC is swallowed (0),
// digits, Backspace and Tab stay, every other key becomes a line feed (10), which the entries
// ignore.
int32_t FilterNumberKey(int32_t key);

// The font size a typed text gives: its whole number, 8 when it is not one.
int32_t FontSizeFromText(std::string_view text);
