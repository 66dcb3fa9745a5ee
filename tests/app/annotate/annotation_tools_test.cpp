// The annotation tools without a window: what each drawing tool puts into the template, text
// heights at the zoom, and where notes and stamps land for a click.
#include <gtest/gtest.h>

#include "annotations/ievectobjects.h"
#include "app/annotate/annotation_tools.h"

namespace {

TEST(AnnotationTools, TheToolTableNumbersTheDrawingToolsAndSetsTheirModes) {
  const struct {
    TAnnTool Tool;
    int32_t Tag;
    int32_t Mode;
    int32_t Cursor;
  } cases[] = {
      {TAnnTool::Freehand, 1, 1024, kCursorCross}, {TAnnTool::Line, 2, 4, kCursorCross},
      {TAnnTool::Highlight, 3, 8, kCursorCross},   {TAnnTool::Box, 4, 8, kCursorCross},
      {TAnnTool::FilledBox, 5, 8, kCursorCross},   {TAnnTool::Text, 6, 4096, kCursorCross},
      {TAnnTool::TextBox, 7, 4096, kCursorCross},  {TAnnTool::Image, 8, 32, kCursorDrag},
      {TAnnTool::Note, 9, 0, kCursorDrag},         {TAnnTool::Stamp, 0, 128, kCursorDrag},
      {TAnnTool::SelectObject, 0, 128, kCursorDefault}, {TAnnTool::SelectArea, 0, 0, kCursorCross},
      {TAnnTool::Hand, 0, 0, kCursorHandUp},
  };
  for (const auto& c : cases) {
    const TAnnToolInfo& info = AnnToolInfo(c.Tool);
    EXPECT_EQ(info.Tag, c.Tag) << info.Name;
    EXPECT_EQ(info.MouseMode, c.Mode) << info.Name;
    EXPECT_EQ(info.Cursor, c.Cursor) << info.Name;
  }
}

TEST(AnnotationTools, ATextShowsItsPointSizeAtEveryZoom) {
  const struct {
    double Ppi;
    int32_t Points;
    double Zoom;
    int32_t Height;
  } cases[] = {
      {96, 32, 100, -42},  // 42.67 pixels, cut to whole ones
      {96, 24, 50, -64},   // at half size the stored text is twice as high
      {96, 32, 200, -21},
      {72, 10, 100, -10},
  };
  for (const auto& c : cases) EXPECT_EQ(AnnTextFontHeight(c.Ppi, c.Points, c.Zoom), c.Height) << c.Points << " at " << c.Zoom;
}

// What the template holds after a tool was chosen with distinct settings.
TEST(AnnotationTools, EachDrawingToolTakesItsOwnColoursAndSizesFromTheSettings) {
  TSettings settings;
  settings.colA = {0x000001, 0x000002, 0x000003, 0x000004, 0x000005, 0x000006, 0x000007, 0x000008};
  settings.szA1 = 3;
  settings.szA2 = 4;
  settings.szA4 = 5;
  settings.szA5 = 18;
  settings.szA6 = 36;
  const struct {
    TAnnTool Tool;
    TColor Pen;
    int32_t Width;
    TColor Brush;
    TBrushStyle Style;
    bool Highlight;
    int32_t FontHeight;  // 0: not looked at
  } cases[] = {
      {TAnnTool::Freehand, 1, 3, clWhite, bsClear, false, 0},
      {TAnnTool::Line, 2, 4, clWhite, bsClear, false, 0},
      {TAnnTool::Highlight, 9, 9, 3, bsSolid, true, 0},
      {TAnnTool::Box, 4, 5, clWhite, bsClear, false, 0},
      {TAnnTool::FilledBox, 5, 1, 5, bsSolid, false, 0},
      {TAnnTool::Text, 6, 9, clWhite, bsClear, false, -19},  // 18 pixels: 13.5 points, kept as 14
      {TAnnTool::TextBox, 7, 1, 8, bsSolid, false, -36},
  };
  for (const auto& c : cases) {
    TIEVectObjects layer;
    // A template as another tool left it.
    layer.SetObjPenColor(-1, 9);
    layer.SetObjPenWidth(-1, 9);
    layer.SetObjBrushColor(-1, clWhite);
    layer.SetObjBrushStyle(-1, bsClear);
    layer.SetObjHighlight(-1, false);
    layer.SetObjText(-1, "left over");
    ApplyToolTemplate(layer, c.Tool, settings, 72, 100, "Sans");
    const std::string tool(AnnToolInfo(c.Tool).Name);
    EXPECT_EQ(layer.GetObjPenColor(-1), c.Pen) << tool;
    EXPECT_EQ(layer.GetObjPenWidth(-1), c.Width) << tool;
    EXPECT_EQ(layer.GetObjBrushColor(-1), c.Brush) << tool;
    EXPECT_EQ(layer.GetObjBrushStyle(-1), c.Style) << tool;
    EXPECT_EQ(layer.GetObjHighlight(-1), c.Highlight) << tool;
    if (c.FontHeight != 0) {
      EXPECT_EQ(layer.GetObjFontHeight(-1), c.FontHeight) << tool;
      EXPECT_EQ(layer.GetObjFontName(-1), "Sans") << tool;
      EXPECT_EQ(layer.GetObjText(-1), "") << tool;
    }
  }
}

TEST(AnnotationTools, ClicksMapToImagePixelsThroughOffsetScrollAndZoom) {
  TViewGeometry view;
  view.OffsetX = 20;
  view.OffsetY = 10;
  EXPECT_EQ(ImagePointAt(view, 70, 60), (TPoint{50, 50}));
  view = TViewGeometry{};
  view.ViewX = 100;
  view.ViewY = 40;
  view.ZoomX = view.ZoomY = 50;
  EXPECT_EQ(ImagePointAt(view, 10, 10), (TPoint{220, 100}));
  // A stamp 30 pixels high has its lower left corner at the click (4 pixels below the tip).
  view = TViewGeometry{};
  EXPECT_EQ(StampOffsetAt(view, 100, 204, 30), (TPoint{100, 170}));
  view.ZoomX = view.ZoomY = 200;
  EXPECT_EQ(StampOffsetAt(view, 100, 204, 30), (TPoint{50, 70}));
}

TEST(AnnotationTools, NoteSizesAndDistancesStayTheSameOnTheScreen) {
  EXPECT_EQ(ScreenPixels(2, 100), 2);
  EXPECT_EQ(ScreenPixels(2, 50), 4);
  EXPECT_EQ(ScreenPixels(24, 50), 48);
  EXPECT_EQ(ScreenPixels(24, 200), 12);
  EXPECT_EQ(NoteBodyBesideIcon(100, 200, 100, 100), (TPoint{110, 210}));
  EXPECT_EQ(NoteBodyBesideIcon(100, 200, 50, 25), (TPoint{120, 240}));
}

}  // namespace
