// The bitmap editor's tools: choosing a tool, the mouse on the page view (selections, painting,
// fill, pipette, rectangles and lines), the width box, the swatches and colour panels, and the
// Selection menu (see main_ed.h). Every coordinate handed to painting is an image pixel of the
// page layer, the one the view shows under the mouse.
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPainter>

#include "app/model/editor_host.h"
#include "app/model/messages.h"
#include "core/iebitmap.h"
#include "editor/editor_canvas.h"
#include "editor/editor_cursors.h"
#include "editor/editor_rules.h"
#include "editor/main_ed.h"
#include "editor/text_panel.h"
#include "processing/vavodivproc.h"

namespace {

// What each tool does with the mouse on the page view, whether the selection shows, its
// cursor, and its width list (-1: no width box).
struct TToolSetting {
  const char* Name;
  TIEMouseInteract Interact;
  bool SelectionShown;
  std::optional<TEditorCursor> Cursor;  // unset: the cross
  // The number picks the list in ToolWidth, WidthPicture and FWidthIndex alike: 0 for the pen, 1
  // for the eraser, 2 for the spray.
  int32_t WidthList;
  // A code n stands for entry n - 1 of the returns array in IE1MouseUp, so the two must change
  // together: btnBrush has 7, and entry 6 there is "btnBrush".
  int32_t ReturnCode;  // what the pipette goes back to (0: it stays)
};
constexpr TToolSetting kTools[] = {
    {"btnRect", miSelect, true, std::nullopt, -1, 0},
    {"btnPoly", miSelectPolygon, true, std::nullopt, -1, 0},
    {"btnRect2", miSelect, true, std::nullopt, 0, 3},
    {"btnFilledRect", miSelect, true, std::nullopt, 0, 4},
    {"btnLine", miSelectPolygon, true, TEditorCursor::Pencil, 0, 5},
    {"btnPencil", 0, false, TEditorCursor::Pencil, -1, 2},
    {"btnBrush", 0, false, TEditorCursor::Brush, 0, 7},
    {"btnSpray", 0, false, TEditorCursor::Spray, 2, 6},
    {"btnEraser", 0, false, TEditorCursor::Eraser, 1, 0},
    {"btnFill", 0, false, TEditorCursor::Fill, -1, 1},
    {"btnPipe", 0, false, TEditorCursor::Pipe, -1, 0},
    {"btnText", miMoveLayers, true, std::nullopt, -1, 0},
};

// An unknown name gives nullptr, and so does the empty one that ActiveTool returns while no tool
// is chosen; callers have to test for it.
const TToolSetting* ToolSetting(const std::string& name) {
  for (const TToolSetting& tool : kTools)
    if (name == tool.Name) return &tool;
  return nullptr;
}

bool IsOneOf(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (name == n) return true;
  return false;
}

// Red sits in the low byte of a TColor: red 255, green 128, blue 0 gives 0x0080FF.
TColor ColourOf(const TIERGBTriple& p) { return TColor{p.r} | TColor{p.g} << 8 | TColor{p.b} << 16; }

// The inverse of ColourOf. The initialiser runs blue, green, red, so 0x0080FF becomes {0, 128,
// 255}.
TIERGBTriple TripleOf(TColor c) {
  return {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
}

// The picture of item i of a width list: the pen's line, the eraser's square or the spray's disc.
QIcon WidthPicture(int32_t list, int32_t item) {
  constexpr int kWidth = 54, kHeight = 24;
  QPixmap pixmap(kWidth, kHeight);
  pixmap.fill(Qt::white);
  QPainter p(&pixmap);
  // Widths above 22 are drawn as 22, so that the picture keeps a margin in its 24 pixel height.
  const int size = std::min(ToolWidth(list, item), kHeight - 2);
  if (list == 0) {
    p.fillRect(4, (kHeight - size) / 2, kWidth - 8, size, Qt::black);
  } else if (list == 1) {
    p.fillRect((kWidth - size) / 2, (kHeight - size) / 2, size, size, Qt::black);
  } else {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // Dots lie 3 pixels apart, with every second column shifted down by one. Distances from the
    // centre are doubled to stay in whole numbers: at size 10 the dot (3, 4) gives 16 + 4 = 20,
    // within 100, and is drawn, while (0, 0) gives 200 and is left out.
    for (int i = 0; i < size; i += 3)
      for (int j = (i / 3) % 2; j < size; j += 3)
        if ((2 * i - size) * (2 * i - size) + (2 * j - size) * (2 * j - size) <= size * size)
          p.drawRect((kWidth - size) / 2 + i, (kHeight - size) / 2 + j, 1, 1);
  }
  return QIcon(pixmap);
}

}  // namespace

// --- Choosing a tool --------------------------------------------------------------------------

void TfrmMainEd::btnRectClick(QAction* sender) {
  // Every tool comes through here, and the sender's object name decides which. A name that is not
  // in kTools changes nothing.
  const TToolSetting* chosen = ToolSetting(sender->objectName().toStdString());
  if (chosen == nullptr) return;
  // A floating paste goes into the page first, while the old tool and its state still stand.
  Insert();
  SetStatus(false);
  if (IE1->GetLayersCurrent() != 0) IE1->SetCurrentLayer(0);
  // Read before CurrentTool changes below, because it asks for the tool being left. Going from the
  // brush to the pipette stores 7; leaving a tool with code 0 makes the pipette stay after use.
  const TToolSetting* active = ToolSetting(ActiveTool());
  FReturnTool = active != nullptr ? active->ReturnCode : 0;
  for (QAction* tool : ToolButtons) tool->setChecked(false);
  // A selection made with a selection tool survives into the next tool and limits it.
  if ((IE1->GetMouseInteract() & (miSelect | miSelectPolygon)) == 0) IE1->Deselect();
  sender->setChecked(true);
  CurrentTool = sender;
  if (chosen->WidthList >= 0) SetWBoxItems(chosen->WidthList);
  WBox->setVisible(chosen->WidthList >= 0);
  P1->setVisible(chosen->WidthList >= 0);
  // Any tool but the text tool ends text editing: the text layers are merged and the panel is
  // closed before the new mouse mode is set.
  if (std::string(chosen->Name) != "btnText") {
    ComposeTextLayers();
    if (HasTextPanel()) frmText().close();
  }
  IE1->SetMouseInteract(chosen->Interact);
  IE1->SetSelectionVisible(chosen->SelectionShown);
  SetToolCursor(chosen->Cursor ? EditorCursor(*chosen->Cursor) : QCursor(Qt::CrossCursor));
  // The text tool starts its layer work last, when the mouse mode, selection display and cursor
  // are already its own.
  if (std::string(chosen->Name) == "btnText") {
    SetStatus(false);
    btnLayerClick();
  }
}

// Falls back to the rectangle selection with all that a tool change brings, including inserting a
// floating paste and composing text layers.
void TfrmMainEd::UpdateSelection() {
  QAction* rect = Action("btnRect");
  rect->setChecked(true);
  btnRectClick(rect);
}

// The cursor is remembered as well as shown, so that RestoreToolCursor can bring it back after a
// busy state or after the mouse has been over a layer.
void TfrmMainEd::SetToolCursor(const QCursor& cursor) {
  ToolCursor = cursor;
  RestoreToolCursor();
}

void TfrmMainEd::RestoreToolCursor() { IE1->viewport()->setCursor(ToolCursor); }

// --- The mouse on the page ----------------------------------------------------------------------

void TfrmMainEd::IE1MouseDown(TMouseButton button, TShiftState, int32_t x, int32_t y) {
  // The click does not end with the insertion: it goes on below as an ordinary press of the active
  // tool.
  if (PasteFloating() && button == mbLeft) Insert();
  const std::string tool = ActiveTool();
  const bool painting = IsOneOf(tool, {"btnPencil", "btnSpray", "btnBrush", "btnEraser", "btnPipe", "btnFilledRect",
                                       "btnRect2", "btnLine", "btnFill"});
  const int32_t layer = IE1->FindLayerAt(x, y, true);
  // Cleared on every press, so that a release draws a shape only if this same press began one.
  ShapeStarted = false;
  // A press on a layer above the page makes that layer current instead of painting. The same
  // branch serves the selection and text tools and the other mouse buttons; a negative result
  // means that no layer was hit.
  if (layer >= 1 || !painting || button != mbLeft) {
    if (layer >= 0) IE1->SetCurrentLayer(layer);
    return;
  }
  if (IE1->GetLayersCurrent() != 0) IE1->SetCurrentLayer(0);
  const int32_t ix = IE1->XScr2Bmp(x), iy = IE1->YScr2Bmp(y);
  // The line that PaintIE draws first starts here; without this it would run from the end of the
  // previous stroke.
  PenX = ix;
  PenY = iy;
  TVavodIvProc& proc = IE1->Proc();
  TEditorCanvas canvas(Image());
  // The mouse may be over the view but beside the image, where there is no pixel to read for the
  // fill or the pipette.
  const bool inside = ix >= 0 && iy >= 0 && ix < Image().GetWidth() && iy < Image().GetHeight();
  if (tool == "btnFill") {
    IE1->SetSelectionVisible(true);
    if (inside) {
      const TIERGBTriple clicked = Image().GetPixelAsRGB(ix, iy);
      // Both ends of the range are the clicked colour, so it spans that one colour and no similar
      // shades.
      proc.CastColorRange(clicked, clicked, TripleOf(Foreground));
    }
    IE1->Deselect();
    IE1->SetMouseInteract(0);
  } else if (tool == "btnPipe") {
    if (inside) SetForegroundColour(ColourOf(Image().GetPixelAsRGB(ix, iy)));
  } else if (IsOneOf(tool, {"btnFilledRect", "btnRect2", "btnLine"})) {
    // Nothing is painted yet: the shape is drawn in IE1MouseUp, from this corner to the point of
    // release.
    FShapeStartX = ix;
    FShapeStartY = iy;
    ShapeStarted = true;
  } else {
    // A stroke is one undo step, saved as it starts.
    proc.SaveUndo(TIEUndoSource::ieuImage);
    // The pixel under the press is set directly, because the first line from StrokeTo starts and
    // ends at this same point.
    canvas.SetPixel(ix, iy, tool == "btnEraser" ? BackgroundPaint : Foreground);
    StrokeTo(tool, ix, iy);
  }
}

// Maps a tool to its colour, mode and width for PaintIE. The pencil is always 1 wide, the others
// take the width last chosen in their own list. Other tools paint nothing, which IE1MouseMove
// relies on when it passes the pipette or the line tool.
void TfrmMainEd::StrokeTo(const std::string& tool, int32_t x, int32_t y) {
  if (tool == "btnPencil") {
    PaintIE(x, y, Foreground, 0, 1);
  } else if (tool == "btnBrush") {
    PaintIE(x, y, Foreground, 0, ToolWidth(0, FWidthIndex[0]));
  } else if (tool == "btnSpray") {
    PaintIE(x, y, Foreground, 1, ToolWidth(2, FWidthIndex[2]));
  } else if (tool == "btnEraser") {
    PaintIE(x, y, BackgroundPaint, 0, ToolWidth(1, FWidthIndex[1]));
  }
}

void TfrmMainEd::IE1MouseMove(TShiftState shift, int32_t x, int32_t y) {
  const std::string tool = ActiveTool();
  if ((shift & ssLeft) != 0 && IsOneOf(tool, {"btnPencil", "btnSpray", "btnBrush", "btnEraser", "btnPipe", "btnLine"})) {
    const int32_t ix = IE1->XScr2Bmp(x), iy = IE1->YScr2Bmp(y);
    // Dragging the pipette off the image keeps the last colour it picked.
    if (tool == "btnPipe" && ix >= 0 && iy >= 0 && ix < Image().GetWidth() && iy < Image().GetHeight()) {
      SetForegroundColour(ColourOf(Image().GetPixelAsRGB(ix, iy)));
    }
    StrokeTo(tool, ix, iy);
    return;
  }
  RzStatus3->clear();
  if (IE1->FindLayerAt(x, y, true) > 0) {
    IE1->viewport()->setCursor(Qt::SizeAllCursor);
  } else {
    RestoreToolCursor();
  }
}

void TfrmMainEd::IE1MouseUp(TMouseButton, TShiftState, int32_t x, int32_t y) {
  const std::string tool = ActiveTool();
  const int32_t ix = IE1->XScr2Bmp(x), iy = IE1->YScr2Bmp(y);
  if (ShapeStarted && IsOneOf(tool, {"btnFilledRect", "btnLine", "btnRect2"})) {
    ShapeStarted = false;
    // Saved before the canvas paints, so that undo brings back the page without the shape.
    IE1->Proc().SaveUndo(TIEUndoSource::ieuImage);
    TEditorCanvas canvas(Image());
    canvas.PenColor = Foreground;
    canvas.BrushColor = BackgroundPaint;
    canvas.PenWidth = ToolWidth(0, FWidthIndex[0]);
    if (tool == "btnFilledRect") {
      canvas.Rectangle(FShapeStartX, FShapeStartY, ix, iy);
    } else if (tool == "btnLine") {
      canvas.MoveTo(FShapeStartX, FShapeStartY);
      canvas.LineTo(ix, iy);
    } else {
      // Four lines leave the inside untouched, where Rectangle would fill it. From (10, 10) to
      // (50, 30) the pen goes to (50, 10), (50, 30), (10, 30) and back to (10, 10).
      canvas.MoveTo(FShapeStartX, FShapeStartY);
      canvas.LineTo(ix, FShapeStartY);
      canvas.LineTo(ix, iy);
      canvas.LineTo(FShapeStartX, iy);
      canvas.LineTo(FShapeStartX, FShapeStartY);
    }
    IE1->Update();
    // The drag also made a selection in the view, which has no use once the shape is painted.
    IE1->Deselect();
    IE1ImageChange();
  } else if (tool == "btnPipe" && FReturnTool != 0) {
    // Back to the painting tool the pipette was taken from.
    const char* const returns[] = {"btnFill", "btnPencil", "btnRect2", "btnFilledRect", "btnLine", "btnSpray", "btnBrush"};
    Action("btnPipe")->setChecked(false);
    btnRectClick(Action(returns[FReturnTool - 1]));
  }
}

// Mode 0 draws a line from the last pen position and moves the pen to its end, so successive mouse
// moves join into one stroke. Other modes spray around the point and leave the pen where it was.
void TfrmMainEd::PaintIE(int32_t x, int32_t y, TColor colour, int32_t mode, int32_t width) {
  TEditorCanvas canvas(Image());
  if (mode == 0) {
    canvas.MoveTo(PenX, PenY);
    canvas.PenColor = colour;
    canvas.PenWidth = width;
    canvas.LineTo(x, y);
    PenX = x;
    PenY = y;
  } else if (canvas.CanPaint()) {
    SprayDisc(x, y, width, Image().GetWidth(), Image().GetHeight(), SprayGenerator,
              [&](int32_t i, int32_t j) { canvas.SetPixel(i, j, colour); });
  }
  IE1->Update();
  IE1ImageChange();
}

// --- Widths ----------------------------------------------------------------------------------

void TfrmMainEd::SetWBoxItems(int32_t list) {
  // Refilling the box changes its current index. If that reached WBoxChange, it would overwrite
  // the remembered width of the list still named by the old Tag.
  const QSignalBlocker blocker(WBox);
  WBox->clear();
  for (int32_t i = 0; i < kWidthListItems; ++i) WBox->addItem(WidthPicture(list, i), QString());
  WBox->setCurrentIndex(FWidthIndex[static_cast<size_t>(list)]);
  WBox->setProperty("Tag", list);
}

void TfrmMainEd::WBoxChange(int32_t item) {
  // The Tag set by SetWBoxItems tells which list the index belongs to. The range check also drops
  // the -1 of a box with no current item.
  const int32_t list = WBox->property("Tag").toInt();
  if (list >= 0 && list < 3 && item >= 0 && item < kWidthListItems) FWidthIndex[static_cast<size_t>(list)] = item;
}

// --- Colours ---------------------------------------------------------------------------------

void TfrmMainEd::ColorPanelClick(QFrame* panel) {
  // With other palette types the panels do not open the colour choice.
  if (PaletteType != 2) return;
  const bool fore = panel == ColorPanel;
  const std::optional<TColor> chosen = ChooseColour(fore ? Foreground : BackgroundPaint);
  if (!chosen) return;
  if (fore) {
    SetForegroundColour(*chosen);
  } else {
    SetBackgroundColour(*chosen);
  }
}

void TfrmMainEd::Panel1MouseDown(int32_t swatch) {
  // The number of swatches depends on the palette type, so a swatch beyond the current list is
  // ignored.
  const std::vector<TColor> colours = SwatchColours(PaletteType);
  if (swatch >= 0 && swatch < static_cast<int32_t>(colours.size())) SetForegroundColour(colours[static_cast<size_t>(swatch)]);
}

// --- Selection menu ----------------------------------------------------------------------------

void TfrmMainEd::mnuSelectAllClick(QAction* sender) {
  const std::string name = sender->objectName().toStdString();
  if (name == "mnuSelectAll") {
    IE1->Deselect();
    // Both corners are inclusive: an 800 by 600 image is selected from (0, 0) to (799, 599). An
    // empty image would give -1.
    if (!ImageEmpty()) IE1->Select(0, 0, Image().GetWidth() - 1, Image().GetHeight() - 1);
  } else if (name == "mnuDeselect") {
    IE1->Deselect();
  } else {
    IE1->InvertSelection();
  }
}
