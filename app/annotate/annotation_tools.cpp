// The annotation tool table and the template each drawing tool sets (see annotation_tools.h).
#include "app/annotate/annotation_tools.h"

#include <algorithm>
#include <cmath>

#include "annotations/ievectobjects.h"
#include "annotations/imagingannot_objects.h"

namespace {

// Memo border styles: a text shows no border, a text box its frame.
constexpr uint8_t kTextBorderStyle = 5;
constexpr uint8_t kTextBoxBorderStyle = 0;
// The pointer's tip lies this many window pixels above the point a stamp's corner takes.
constexpr int32_t kStampPointerLift = 4;
// A note's body lies this many screen pixels right of and below its icon.
constexpr int32_t kNoteBodyDistance = 10;

int32_t Round(double value) { return static_cast<int32_t>(std::nearbyint(value)); }

// Image pixels per window pixel at the zoom (percent); a view without zoom counts as 100 %.
double PerZoom(double zoom) { return zoom > 0 ? 100.0 / zoom : 1.0; }

TColor Colour(const TSettings& settings, size_t n) { return static_cast<TColor>(settings.colA[n - 1]); }

}  // namespace

const std::array<TAnnToolInfo, 13> kAnnTools = {{
    {TAnnTool::Freehand, "btnAnnFH", 1, "New Freehand Annotation", kModeFreehand, kCursorCross},
    {TAnnTool::Line, "btnAnnLine", 2, "New Straight Line Annotation", kModeLine, kCursorCross},
    {TAnnTool::Highlight, "btnAnnHL", 3, "New Highlight Annotation", kModeBox, kCursorCross},
    {TAnnTool::Box, "btnAnnBox", 4, "New Rectangle Annotation", kModeBox, kCursorCross},
    {TAnnTool::FilledBox, "btnAnnFBox", 5, "New Solid Rectangle Annotation", kModeBox, kCursorCross},
    {TAnnTool::Text, "btnAnnText", 6, "New Text Annotation ", kModeMemo, kCursorCross},
    {TAnnTool::TextBox, "btnAnnTextBox", 7, "New Text Box Annotation", kModeMemo, kCursorCross},
    {TAnnTool::Image, "btnAnnImage", 8, "New Image Annotation", kModePicture, kCursorDrag},
    {TAnnTool::Note, "btnAnnNote", 9, "New Sticky Note Annotation", kModeNone, kCursorDrag},
    {TAnnTool::Stamp, "btnStamp", 0, "New Stamp Annotation", kModeSelect, kCursorDrag},
    {TAnnTool::SelectObject, "btnSelectObj", 0, "Select Annotation", kModeSelect, kCursorDefault},
    {TAnnTool::SelectArea, "btnSelectArea", 0, "Select Area", kModeNone, kCursorCross},
    {TAnnTool::Hand, "btnHand", 0, "Scroll", kModeNone, kCursorHandUp},
}};

const TAnnToolInfo& AnnToolInfo(TAnnTool tool) {
  return *std::find_if(kAnnTools.begin(), kAnnTools.end(), [tool](const TAnnToolInfo& info) { return info.Tool == tool; });
}

bool IsDrawingTool(TAnnTool tool) { return tool <= TAnnTool::TextBox; }

int32_t AnnTextFontHeight(double screenPpi, int32_t points, double zoom) {
  if (zoom <= 0) return 0;
  // Multiplied out before the one division, so that whole results stay whole.
  return -static_cast<int32_t>(std::trunc(screenPpi * 100 * points / (72 * zoom)));
}

namespace {

// A new text's height: its point size at the zoom, made one the page's marks keep, so that the
// text is drawn after a save and a reopen as it was drawn before.
int32_t TextHeight(double screenPpi, int32_t points, double zoom) {
  return IEAnnotKeptFontHeight(AnnTextFontHeight(screenPpi, points, zoom));
}

}  // namespace

void ApplyToolTemplate(TIEVectObjects& layer, TAnnTool tool, const TSettings& settings, double screenPpi,
                       double zoom, const std::string& fontName) {
  constexpr int32_t t = -1;  // the template
  switch (tool) {
    case TAnnTool::Freehand:
      layer.SetObjHighlight(t, false);
      layer.SetObjPenColor(t, Colour(settings, 1));
      layer.SetObjPenWidth(t, settings.szA1);
      break;
    case TAnnTool::Line:
      layer.SetObjHighlight(t, false);
      layer.SetObjPenColor(t, Colour(settings, 2));
      layer.SetObjPenWidth(t, settings.szA2);
      break;
    case TAnnTool::Highlight:
      layer.SetObjHighlight(t, true);
      layer.SetObjBrushColor(t, Colour(settings, 3));
      layer.SetObjBrushStyle(t, bsSolid);
      break;
    case TAnnTool::Box:
      layer.SetObjHighlight(t, false);
      layer.SetObjBrushStyle(t, bsClear);
      layer.SetObjMemoBackgroundStyle(t, bsClear);
      layer.SetObjPenColor(t, Colour(settings, 4));
      layer.SetObjPenWidth(t, settings.szA4);
      break;
    case TAnnTool::FilledBox:
      layer.SetObjHighlight(t, false);
      layer.SetObjBrushColor(t, Colour(settings, 5));
      layer.SetObjPenColor(t, Colour(settings, 5));
      layer.SetObjPenWidth(t, 1);
      layer.SetObjBrushStyle(t, bsSolid);
      break;
    case TAnnTool::Text:
      layer.SetObjText(t, std::string());
      layer.SetObjHighlight(t, false);
      layer.SetObjBrushStyle(t, bsClear);
      layer.SetObjMemoBackgroundStyle(t, bsClear);
      layer.SetObjMemoBorderStyle(t, kTextBorderStyle);
      layer.SetObjFontHeight(t, TextHeight(screenPpi, settings.szA5, zoom));
      layer.SetObjFontName(t, fontName);
      layer.SetObjPenColor(t, Colour(settings, 6));
      break;
    case TAnnTool::TextBox:
      layer.SetObjPenWidth(t, 1);
      layer.SetObjText(t, std::string());
      layer.SetObjHighlight(t, false);
      layer.SetObjPenColor(t, Colour(settings, 7));
      layer.SetObjBrushColor(t, Colour(settings, 8));
      layer.SetObjBrushStyle(t, bsSolid);
      layer.SetObjMemoBackgroundStyle(t, bsSolid);
      layer.SetObjMemoBorderStyle(t, kTextBoxBorderStyle);
      layer.SetObjFontName(t, fontName);
      layer.SetObjFontHeight(t, TextHeight(screenPpi, settings.szA6, zoom));
      break;
    default:
      break;
  }
}

TPoint ImagePointAt(const TViewGeometry& view, int32_t x, int32_t y) {
  return {Round((x + view.ViewX - view.OffsetX) * PerZoom(view.ZoomX)),
          Round((y + view.ViewY - view.OffsetY) * PerZoom(view.ZoomY))};
}

TPoint StampOffsetAt(const TViewGeometry& view, int32_t x, int32_t y, int32_t height) {
  return {Round((x - view.OffsetX + view.ViewX) * PerZoom(view.ZoomX)),
          Round((y - view.OffsetY + view.ViewY - kStampPointerLift) * PerZoom(view.ZoomY)) - height};
}

int32_t ScreenPixels(int32_t pixels, double zoom) { return Round(pixels * PerZoom(zoom)); }

TPoint NoteBodyBesideIcon(int32_t iconLeft, int32_t iconTop, double zoomX, double zoomY) {
  return {iconLeft + ScreenPixels(kNoteBodyDistance, zoomX), iconTop + ScreenPixels(kNoteBodyDistance, zoomY)};
}
