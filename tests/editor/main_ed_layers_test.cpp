// The bitmap editor's text layers off-screen: the text tool adds a layer at the view's top left
// in the style the settings give (a damaged "TxtInit" gives the built-in style), a second layer
// copies the first, a layer is dragged by any point of its box, and a layer dragged beyond each
// edge of the page stops at it.
#include "editor/layer_descriptor.h"
#include "tests/editor/editor_fixture.h"

namespace {

class EditorLayersTest : public EditorFixture {
 protected:
  void SetUp() override {
    Host.AddPage(400, 300, ie24RGB);
    Open();
    AtFullSize();
  }
  TIELayer& Layer(int32_t i) { return *Editor->IE1->GetLayer(i); }
};

TEST_F(EditorLayersTest, TheTextToolAddsALayerInTheStyleOfTheSetting) {
  const std::string setting = SetPropValue(
      SetPropValue(NewTextLayerDescriptor("", "", 0, 0), "FName=", "DejaVu Sans"), "FColor=", "255");
  struct Case {
    const char* name;
    std::string setting;
    std::string fontColour;
  };
  const Case cases[] = {{"a usable setting", setting, "255"},
                        {"no setting", "", "0"},
                        {"a damaged setting", SetPropValue(setting, "FSize=", "99999999"), "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host.TxtInitSetting = c.setting;
    Open();
    AtFullSize();
    Editor->IE1->SetViewXY(0, 0);
    Action("btnText")->trigger();
    ASSERT_EQ(Editor->IE1->LayersCount(), 2);
    EXPECT_EQ(Editor->IE1->GetLayersCurrent(), 1);
    const std::string& d = Layer(1).Description;
    EXPECT_EQ(ReadPropStr(d, ""), "Text");
    EXPECT_EQ(ReadPropStr(d, "Txt"), "-Text-");
    EXPECT_EQ(ReadPropStr(d, "FColor"), c.fontColour);
    // Rendered: four times its shown size, transparent around the text.
    EXPECT_EQ(Layer(1).GetBitmap()->GetWidth(), Layer(1).GetWidth() * 4);
    EXPECT_EQ(Layer(1).GetBitmap()->GetAlpha(0, 0), 0);
    EXPECT_TRUE(Editor->Modified());
    EXPECT_EQ(TVavodIvView::PixelGridZoomThreshold, TfrmMainEd::kNoGridThreshold);
  }
}

TEST_F(EditorLayersTest, ASecondLayerCopiesTheFirstAtTheNewAnchor) {
  Editor->IE1->SetZoom(400);
  Editor->IE1->SetViewXY(100, 60);
  Action("btnText")->trigger();
  TIELayer& first = Layer(1);
  EXPECT_EQ(first.PosX, 25);
  EXPECT_EQ(first.PosY, 15);
  first.Description = SetPropValue(SetPropValue(first.Description, "Txt=", "Other=&#130;text"), "Spacing=", "4");
  Editor->RepaintLayer(1);
  Editor->IE1->SetViewXY(302, 98);
  Editor->btnLayerClick();
  ASSERT_EQ(Editor->IE1->LayersCount(), 3);
  EXPECT_EQ(Layer(2).Description, SetPropValue(SetPropValue(first.Description, "X=", "76"), "Y=", "24"));
  EXPECT_EQ(Layer(2).GetWidth(), first.GetWidth());
  EXPECT_EQ(Layer(2).PosX, 76);
}

TEST_F(EditorLayersTest, ADraggedLayerStopsAtEachEdgeOfThePage) {
  Action("btnText")->trigger();
  TIELayer& layer = Layer(1);
  const int32_t w = layer.GetWidth(), h = layer.GetHeight();
  ASSERT_LT(w, 300);
  struct Case {
    const char* name;
    int32_t dx, dy;
    int32_t x, y;
  };
  const Case cases[] = {{"right", 1000, 0, 400 - w, 100},
                        {"down", 0, 1000, 100, 300 - h},
                        {"left", -1000, 0, 0, 100},
                        {"up", 0, -1000, 100, 0},
                        {"down and left", -1000, 1000, 0, 300 - h}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layer.PosX = 100;
    layer.PosY = 100;
    Editor->IE1->Update();
    const QPoint grab = At(100 + w / 2, 100 + h / 2);
    Drag(grab, grab + QPoint(c.dx, c.dy));
    EXPECT_EQ(layer.PosX, c.x);
    EXPECT_EQ(layer.PosY, c.y);
    EXPECT_FALSE(Editor->FRepaintOnResize);
  }
}

// A text layer is taken by a press anywhere in its box, also where no letter covers the page.
TEST_F(EditorLayersTest, ATextLayerIsDraggedByAPointBetweenItsLetters) {
  Action("btnText")->trigger();
  TIELayer& layer = Layer(1);
  layer.PosX = 100;
  layer.PosY = 80;
  Editor->IE1->Update();
  // A point of the layer's box whose pixel is transparent.
  TIEBitmap& picture = *layer.GetBitmap();
  ASSERT_TRUE(picture.HasAlphaChannel());
  int32_t px = -1, py = -1;
  for (int32_t y = picture.GetHeight() / 4; y < picture.GetHeight() * 3 / 4 && px < 0; ++y)
    for (int32_t x = picture.GetWidth() / 8; x < picture.GetWidth() * 7 / 8 && px < 0; ++x)
      if (picture.GetAlpha(x, y) == 0) px = x, py = y;
  ASSERT_GE(px, 0) << "a transparent pixel inside the layer";
  const QPoint grab = At(100 + px * layer.GetWidth() / picture.GetWidth(), 80 + py * layer.GetHeight() / picture.GetHeight());
  Drag(grab, grab + QPoint(30, 20));
  EXPECT_EQ(layer.PosX, 130);
  EXPECT_EQ(layer.PosY, 100);
}

}  // namespace
