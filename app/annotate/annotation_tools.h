// The annotation tool bar of the main window without its window: the table of tools (what a
// drag in the page view makes, the cursor, the hint), what each drawing tool puts into the
// template from which the view makes new objects, and the geometry rules of the page view's
// annotation events (text heights at the zoom, notes and stamps placed at a click, a note's
// body kept beside its icon).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/model/settings.h"
#include "platform/tcolor.h"
#include "platform/tpoint.h"

class TIEVectObjects;

// The page view's cursors by the numbers the window keeps: the two hands are the scroll
// tool's, open while the mouse is up and closed while it drags.
inline constexpr int32_t kCursorDefault = 0;
inline constexpr int32_t kCursorCross = -3;
inline constexpr int32_t kCursorDrag = -12;
inline constexpr int32_t kCursorHandUp = 5;
inline constexpr int32_t kCursorHandDown = 6;

// Object mouse modes the tools set.
inline constexpr int32_t kModeNone = 0;
inline constexpr int32_t kModeLine = 4;
inline constexpr int32_t kModeBox = 8;
inline constexpr int32_t kModePicture = 32;
inline constexpr int32_t kModeSelect = 128;
inline constexpr int32_t kModeFreehand = 1024;
inline constexpr int32_t kModeMemo = 4096;

enum class TAnnTool : uint8_t {
  Freehand,
  Line,
  Highlight,
  Box,
  FilledBox,
  Text,
  TextBox,
  Image,
  Note,
  Stamp,
  SelectObject,
  SelectArea,
  Hand
};

struct TAnnToolInfo {
  TAnnTool Tool;
  std::string_view Name;  // the button's object name
  int32_t Tag;            // 0 for the tools that draw nothing
  std::string_view Hint;
  int32_t MouseMode;  // the object mouse mode the tool sets
  int32_t Cursor;
};

// Every tool in the tool bar's order.
extern const std::array<TAnnToolInfo, 13> kAnnTools;
const TAnnToolInfo& AnnToolInfo(TAnnTool tool);
// The tools that draw an object by a drag and take their look from the settings.
bool IsDrawingTool(TAnnTool tool);

// The character height (negative: pixels of the character itself) that shows a text of points
// at the zoom (percent) on a screen of screenPpi pixels per inch.
int32_t AnnTextFontHeight(double screenPpi, int32_t points, double zoom);

// Puts the look of a drawing tool's objects into the layer's template: colours from "colA1" to
// "colA8", widths and point sizes from "szA*" (texts sized for the zoom), and the window's font
// for the texts. Nothing for the other tools.
void ApplyToolTemplate(TIEVectObjects& layer, TAnnTool tool, const TSettings& settings, double screenPpi,
                       double zoom, const std::string& fontName);

// The page view's geometry: where the image lies in the window, how far it is scrolled (in
// window pixels) and its zoom in percent.
struct TViewGeometry {
  int32_t OffsetX = 0, OffsetY = 0;
  int32_t ViewX = 0, ViewY = 0;
  double ZoomX = 100, ZoomY = 100;
};
// The image pixel under a window point.
TPoint ImagePointAt(const TViewGeometry& view, int32_t x, int32_t y);
// How far a stamp whose top object is height pixels high and lies at (0, 0) moves so that its
// lower left corner lies at the window point (the pointer's tip sits 4 pixels above it).
TPoint StampOffsetAt(const TViewGeometry& view, int32_t x, int32_t y, int32_t height);
// Image pixels that make pixels on the screen at the zoom.
int32_t ScreenPixels(int32_t pixels, double zoom);
// Where a note's body lies for its icon at (left, top): 10 screen pixels right and down.
TPoint NoteBodyBesideIcon(int32_t iconLeft, int32_t iconTop, double zoomX, double zoomY);
