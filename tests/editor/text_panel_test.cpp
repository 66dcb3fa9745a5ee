// The bitmap editor's layer panel off-screen: what each control writes into the layer's
// descriptor (values when unreadable, the maxima held for some edits and not for others), the
// layer rendered again, "TxtInit" following every change, the controls of an invisible layer,
// adding and removing layers, merging (what the page view showed goes into the page; a black-
// and-white page stays black and white; closing the panel merges), and Esc dropping every text
// layer as one step that one Undo brings back with the text tool; the size boxes of a layer that
// follows its text show the size the text gives it. A shape layer picked with the mouse shows
// its own group, each of whose controls writes its key and draws the layer again. A quarter
// turn while a text is edited ends the edit and turns the page with the text.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <set>

#include "editor/layer_descriptor.h"
#include "editor/panel_controls.h"
#include "editor/text_panel.h"
#include "processing/vavodivproc.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/image_oracles.h"

namespace {

class TextPanelTest : public EditorFixture {
 protected:
  void SetUp() override {
    Host.AddPage(400, 300, ie24RGB);
    Host.TxtInitSetting = SetPropValue(NewTextLayerDescriptor("", "", 0, 0), "FName=", "DejaVu Sans");
    Open();
    AtFullSize();
  }
  TIELayer& Layer(int32_t i) { return *Editor->IE1->GetLayer(i); }
  TfrmText& Panel() { return Editor->frmText(); }
  std::string Value(const char* key) { return ReadPropStr(Layer(1).Description, key); }
  // Types into an edit as the keyboard does, after emptying it.
  void Type(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    if (!text.isEmpty()) QTest::keyClicks(edit, text);
  }
  // The pixels of the page's colours.
  std::set<uint32_t> Colours() {
    std::set<uint32_t> colours;
    TIEBitmap& image = Editor->Image();
    for (int32_t y = 0; y < image.GetHeight(); ++y)
      for (int32_t x = 0; x < image.GetWidth(); ++x) {
        const TIERGBTriple p = image.GetPixelAsRGB(x, y);
        colours.insert(uint32_t{p.r} << 16 | uint32_t{p.g} << 8 | p.b);
      }
    return colours;
  }
};

TEST_F(TextPanelTest, EachControlWritesItsKeyAndTheLayerIsRenderedAgain) {
  Action("btnText")->trigger();
  ASSERT_TRUE(Panel().isVisible());
  EXPECT_EQ(Panel().LayerIndex, 1);
  EXPECT_EQ(Panel().E_Text2->text(), "-Text-");
  // The size edits take values once the layer no longer follows its text.
  Panel().CHB_AutoSize2->setChecked(false);
  EXPECT_EQ(Value("AutoSize"), "0");
  EXPECT_EQ(Value("W"), std::to_string(Layer(1).GetWidth()));
  struct Case {
    const char* name;
    QLineEdit* edit;
    QString typed;
    QString shown;  // the edit afterwards
    const char* key;
    std::string value;
  };
  const Case cases[] = {
      {"a width above the maximum", Panel().E_Width2, "5000", "1000", "W", "1000"},
      {"an emptied width", Panel().E_Width2, "", "", "W", "10"},
      {"a height", Panel().E_Height2, "40", "40", "H", "40"},
      {"a border width above its arrows' maximum", Panel().E_BorderW2, "99", "99", "BorderW", "99"},
      {"an emptied border width", Panel().E_BorderW2, "", "", "BorderW", "8"},
      {"an emptied font size", Panel().E_FSize2, "", "", "FSize", "28"},
      {"a font size", Panel().E_FSize2, "20", "20", "FSize", "20"},
      {"an angle above the maximum", Panel().E_Angle2, "400", "360", "Angle", "360"},
      {"an emptied transparency", Panel().E_Transp2, "", "", "Transp", "255"},
      {"a transparency", Panel().E_Transp2, "99", "99", "Transp", "99"},
      {"an emptied spacing", Panel().E_Spacing2, "", "", "Spacing", "1"},
      {"a text with commas", Panel().E_Text2, "a,b", "a,b", "Txt", "a=&#130;b"},
      {"a left edge, typed without its sign", Panel().E_Left2, "-30", "30", "X", "30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Type(c.edit, c.typed);
    EXPECT_EQ(c.edit->text(), c.shown);
    EXPECT_EQ(Value(c.key), c.value);
    EXPECT_EQ(Host.TxtInitSetting, Layer(1).Description);
  }
  // What the layer shows follows: the stretch, the transparency, the position.
  EXPECT_EQ(Layer(1).GetWidth(), 10);
  EXPECT_EQ(Layer(1).GetHeight(), 40);
  EXPECT_EQ(Layer(1).Transparency, 99);
  EXPECT_EQ(Layer(1).PosX, 30);
  EXPECT_EQ(Layer(1).GetRotate(), 360 % 360);
  Type(Panel().E_Angle2, "45");
  EXPECT_EQ(Layer(1).GetRotate(), 45);
  // A negative spacing comes from the arrows only.
  Panel().UD_Spacing2->SetPosition(-3);
  Panel().UD_Spacing2->Step(-1);
  EXPECT_EQ(Value("Spacing"), "-4");
  Panel().UD_Spacing2->SetPosition(-20);
  EXPECT_EQ(Value("Spacing"), "-10");

  Panel().CB_Fill2->setCurrentIndex(0);
  EXPECT_EQ(Value("Fill"), "0");
  ChosenColour = 0x00FF00;
  Panel().BTN_FColor2->click();
  EXPECT_EQ(Value("FColor"), std::to_string(0x00FF00));
  QFont font("DejaVu Serif");
  font.setPointSize(30);
  font.setItalic(true);
  Panel().ChooseFont = [&font](const QFont&) { return font; };
  Panel().BTN_Font2->click();
  EXPECT_EQ(Value("FName"), "DejaVu Serif");
  EXPECT_EQ(Value("FSize"), "30");
  EXPECT_EQ(Value("FItalic"), "1");
  EXPECT_EQ(Panel().E_FSize2->text(), "30");
}

// A layer that follows its text: its greyed size boxes show the size the text gives it, after
// the text grows and after a larger font, as typed into the panel.
TEST_F(TextPanelTest, TheSizeBoxesOfALayerFollowingItsTextShowItsSize) {
  Action("btnText")->trigger();
  ASSERT_TRUE(Panel().CHB_AutoSize2->isChecked());
  const int32_t width = Layer(1).GetWidth(), height = Layer(1).GetHeight();
  const std::string descriptorSize = Value("W") + "x" + Value("H");
  for (const auto& [edit, typed] : {std::pair{Panel().E_Text2, QString("a longer text")},
                                    std::pair{Panel().E_FSize2, QString("60")}}) {
    SCOPED_TRACE(typed.toStdString());
    Type(edit, typed);
    EXPECT_EQ(Panel().E_Width2->text(), QString::number(Layer(1).GetWidth()));
    EXPECT_EQ(Panel().E_Height2->text(), QString::number(Layer(1).GetHeight()));
  }
  EXPECT_GT(Layer(1).GetWidth(), width);
  EXPECT_GT(Layer(1).GetHeight(), height);
  // Shown only: the size the layer takes once it no longer follows its text is written then.
  EXPECT_EQ(Value("W") + "x" + Value("H"), descriptorSize);
}

TEST_F(TextPanelTest, AnInvisibleLayerLeavesOnlyVisibleToChange) {
  Action("btnText")->trigger();
  Panel().CHB_Visible2->setChecked(false);
  EXPECT_EQ(Value("Visible"), "0");
  EXPECT_EQ(Layer(1).Transparency, 0);
  for (QWidget* control : {static_cast<QWidget*>(Panel().E_Text2), static_cast<QWidget*>(Panel().E_Left2),
                           static_cast<QWidget*>(Panel().CB_Fill2), static_cast<QWidget*>(Panel().BTN_Font2),
                           static_cast<QWidget*>(Panel().CHB_AutoSize2), static_cast<QWidget*>(Panel().UD_Angle2)})
    EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
  EXPECT_TRUE(Panel().CHB_Visible2->isEnabled());
  Panel().CHB_Visible2->setChecked(true);
  EXPECT_TRUE(Panel().E_Text2->isEnabled());
  EXPECT_EQ(Layer(1).Transparency, 255);
  // Following the text, the size arrows are off.
  EXPECT_FALSE(Panel().UD_Width2->isEnabled());
}

TEST_F(TextPanelTest, AddCopiesTheLayerAndRemoveGoesDownToThePage) {
  Action("btnText")->trigger();
  Type(Panel().E_Text2, "first");
  Panel().btnAdd->click();
  ASSERT_EQ(Editor->IE1->LayersCount(), 3);
  EXPECT_EQ(ReadPropStr(Layer(2).Description, "Txt"), "first");
  EXPECT_EQ(Panel().LayerIndex, 2);
  Panel().btnRemove->click();
  EXPECT_EQ(Editor->IE1->LayersCount(), 2);
  EXPECT_EQ(Panel().LayerIndex, 1);
  EXPECT_TRUE(Panel().btnCompose->isEnabled());
  EXPECT_EQ(TVavodIvView::PixelGridZoomThreshold, TfrmMainEd::kNoGridThreshold);
  Panel().btnRemove->click();
  EXPECT_EQ(Editor->IE1->LayersCount(), 1);
  EXPECT_EQ(Editor->IE1->GetLayersCurrent(), 0);
  EXPECT_FALSE(Panel().btnCompose->isEnabled());
  EXPECT_FALSE(Panel().btnRemove->isEnabled());
  EXPECT_EQ(TVavodIvView::PixelGridZoomThreshold, TfrmMainEd::kGridThreshold);
  EXPECT_EQ(Editor->IE1->Proc().UndoCount(), 4);  // two layers added, two removed
}

TEST_F(TextPanelTest, MergingPutsWhatTheViewShowedIntoThePage) {
  // A page of colour bands under a plain layer and a turned one, shown at 100 % with the
  // zoom filter on and without layer frames.
  TIEBitmap& page = Editor->Image();
  for (int32_t y = 0; y < 300; ++y) page.FillRect(0, y, 399, y, (y * 7 & 0xFF) << 8 | 0x404000);
  Action("btnText")->trigger();
  Type(Panel().E_Text2, "Plain");
  Panel().btnAdd->click();
  Type(Panel().E_Text2, "Turned");
  Type(Panel().E_Angle2, "30");
  Type(Panel().E_Left2, "120");
  Type(Panel().E_Top2, "150");
  Type(Panel().E_Transp2, "180");
  Editor->SetStatus(true);
  for (int32_t i = 1; i <= 2; ++i) Layer(i).ShowBox = false;
  Editor->IE1->SetSelectionVisible(false);
  AtFullSize();
  Editor->IE1->SetCurrentLayer(0);
  const QImage shown = Editor->IE1->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const int32_t left = Editor->IE1->XBmp2Scr(0), top = Editor->IE1->YBmp2Scr(0);
  Panel().btnCompose->click();
  ASSERT_EQ(Editor->IE1->LayersCount(), 1);
  TIEBitmap& merged = Editor->Image();
  ASSERT_EQ(merged.GetWidth(), 400);
  // Every merged pixel is one the view showed there or a pixel away (a turned picture's
  // edges may round apart by a pixel).
  const auto distance = [&](int32_t x, int32_t y, const TIERGBTriple& m) {
    int best = 255;
    for (int32_t dy = -1; dy <= 1; ++dy)
      for (int32_t dx = -1; dx <= 1; ++dx) {
        const QRgb s = shown.pixel(std::clamp(left + x + dx, 0, shown.width() - 1),
                                   std::clamp(top + y + dy, 0, shown.height() - 1));
        best = std::min(best, std::max({std::abs(qRed(s) - m.r), std::abs(qGreen(s) - m.g), std::abs(qBlue(s) - m.b)}));
      }
    return best;
  };
  int64_t differing = 0, changed = 0;
  for (int32_t y = 0; y < 300; ++y)
    for (int32_t x = 0; x < 400; ++x) {
      const TIERGBTriple m = merged.GetPixelAsRGB(x, y);
      if (distance(x, y, m) > 16) ++differing;
      if (m.r != 0x00 || m.b != 0x40) ++changed;
    }
  EXPECT_GT(changed, 2000);
  EXPECT_LT(differing, changed / 100);
  EXPECT_FALSE(Panel().btnCompose->isEnabled());
  EXPECT_EQ(TVavodIvView::PixelGridZoomThreshold, TfrmMainEd::kGridThreshold);
  EXPECT_TRUE(Editor->Modified());
}

TEST_F(TextPanelTest, MergingKeepsABlackAndWhitePageBlackAndWhite) {
  Host = TFakeEditorHost();
  Host.AddPage(300, 200, ie1g, clWhite);
  Host.PageConvertSetting = false;
  Open();
  ASSERT_EQ(Editor->PageColorClass, 1);
  Editor->IE1->Select(0, 0, 50, 50);
  Action("btnText")->trigger();
  Type(Panel().E_FSize2, "60");
  // Closing the panel merges.
  Panel().close();
  EXPECT_EQ(Editor->IE1->LayersCount(), 1);
  EXPECT_EQ(Editor->Image().GetPixelFormat(), ie24RGB);
  EXPECT_EQ(Colours(), (std::set<uint32_t>{0x000000, 0xFFFFFF}));
  EXPECT_EQ(Editor->IE1->Proc().UndoCount(), 2);  // the layer added, then merged
}

TEST_F(TextPanelTest, EscDropsEveryTextLayerAndOneUndoBringsThemBack) {
  Action("btnText")->trigger();
  Type(Panel().E_Text2, "one");
  Panel().btnAdd->click();
  Type(Panel().E_Text2, "two");
  const std::string second = Layer(2).Description;
  const std::vector<uint8_t> page = kestrava::test::PackedPixels(*Layer(0).GetBitmap());
  QTest::keyClick(Panel().E_Text2, Qt::Key_Escape);
  EXPECT_EQ(Editor->IE1->LayersCount(), 1);
  EXPECT_FALSE(Panel().isVisible());
  EXPECT_TRUE(kestrava::test::PackedPixels(Editor->Image()) == page);
  const int32_t undo = Editor->IE1->Proc().UndoCount();

  Action("mnuUndo")->trigger();
  ASSERT_EQ(Editor->IE1->LayersCount(), 3);
  EXPECT_EQ(Editor->IE1->Proc().UndoCount(), undo - 1);
  EXPECT_EQ(Layer(2).Description, second);
  EXPECT_EQ(ReadPropStr(Layer(1).Description, "Txt"), "one");
  EXPECT_EQ(Editor->ActiveTool(), "btnText");
  EXPECT_TRUE(Action("btnText")->isChecked());
  EXPECT_EQ(Editor->IE1->GetLayersCurrent(), 2);
  EXPECT_TRUE(Panel().isVisible());
  EXPECT_EQ(Panel().E_Text2->text(), "two");
  EXPECT_TRUE(Panel().btnCompose->isEnabled());
  EXPECT_TRUE(Panel().btnRemove->isEnabled());
  EXPECT_EQ(TVavodIvView::PixelGridZoomThreshold, TfrmMainEd::kNoGridThreshold);
}

// A text typed into a layer on a grey page, then the tool bar's "90" clockwise button: the page
// turns as it does without the edit, which ends first (the text goes into the page, as when
// another tool is picked, one step of its own), and the text turns with the page, its
// proportions kept: the pixels after the turn are those of the finished edit turned
// (ImageMagick turns them). Undo takes the turn back, and once more brings the text layer back.
TEST_F(TextPanelTest, AQuarterTurnDuringATextEditTurnsThePageWithTheText) {
  if (!kestrava::test::HaveTool("convert")) GTEST_SKIP() << "ImageMagick";
  Host = TFakeEditorHost();
  Host.TxtInitSetting = SetPropValue(NewTextLayerDescriptor("", "", 0, 0), "FName=", "DejaVu Sans");
  Host.AddPage(300, 200, ie8g, 0x808080);
  Open();
  AtFullSize();
  Action("btnText")->trigger();
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, At(200, 150));
  Type(Panel().E_Text2, "ABC");
  QTest::keyClick(Panel().E_Text2, Qt::Key_Tab);
  ASSERT_EQ(Editor->IE1->LayersCount(), 2);

  ClickToolButton(*Editor, "btn90clock");
  EXPECT_FALSE(Editor->HasTextLayers());
  EXPECT_FALSE(Panel().isVisible());
  EXPECT_NE(Editor->ActiveTool(), "btnText");
  ASSERT_EQ(Editor->Image().GetWidth(), 200);
  ASSERT_EQ(Editor->Image().GetHeight(), 300);
  EXPECT_FALSE(Editor->EditorTurn().AsRead());
  TIEBitmap turned;
  turned.Assign(&Editor->Image());

  Action("mnuUndo")->trigger();
  EXPECT_TRUE(Editor->EditorTurn().AsRead());
  TIEBitmap& finished = Editor->Image();
  ASSERT_EQ(finished.GetWidth(), 300);
  ASSERT_GT(Colours().size(), 1u) << "the text is in the page";
  TIEBitmap expected;
  ASSERT_TRUE(kestrava::test::MagickConvert(finished, {"-rotate", "90"}, expected));
  EXPECT_TRUE(kestrava::test::PackedPixels(turned) == kestrava::test::PackedPixels(expected));
  Action("mnuUndo")->trigger();
  EXPECT_EQ(Editor->IE1->LayersCount(), 2);
}

// A rounded-rectangle layer, as a layer brought in with one would carry it (the editor makes
// none), picked with the mouse while the text tool is on.
class ShapePanelTest : public TextPanelTest {
 protected:
  void SetUp() override {
    TextPanelTest::SetUp();
    Shape = Editor->IE1->Layers().LayersAdd(std::make_unique<TIEBitmap>(1, 1, ie24RGB));
    Layer(Shape).Description =
        "Rounded Rectangle,X=200,Y=150,W=120,H=80,Transp=255,Radius=10,FillType=0,BackgrColor=255,BorderW=3,"
        "BorderColor=0,GradColor1=16777215,GradColor2=65280,Angle=0,Visible=1";
    Editor->RepaintLayer(Shape);
    Editor->IE1->SetCurrentLayer(0);
    Action("btnText")->trigger();
    ASSERT_TRUE(Panel().grText->isVisible());
    QTest::mouseClick(Viewport(), Qt::LeftButton, {}, At(260, 190));
  }
  std::string ShapeValue(const char* key) { return ReadPropStr(Layer(Shape).Description, key); }
  // What the layer's image holds, colour and alpha.
  std::vector<uint8_t> Drawn() {
    TIEBitmap& image = *Layer(Shape).GetBitmap();
    std::vector<uint8_t> bytes = kestrava::test::PackedPixels(image);
    if (image.HasAlphaChannel()) {
      const std::vector<uint8_t> alpha = kestrava::test::PackedPixels(*image.GetAlphaChannel());
      bytes.insert(bytes.end(), alpha.begin(), alpha.end());
    }
    return bytes;
  }
  // The colour and alpha of the layer's image at its centre.
  std::pair<TIERGBTriple, int> Centre() {
    TIEBitmap& image = *Layer(Shape).GetBitmap();
    const int32_t x = image.GetWidth() / 2, y = image.GetHeight() / 2;
    return {image.GetPixelAsRGB(x, y), image.GetAlpha(x, y)};
  }

  int32_t Shape = 0;
};

TEST_F(ShapePanelTest, ThePickedShapeShowsItsOwnGroup) {
  ASSERT_EQ(Editor->IE1->GetLayersCurrent(), Shape);
  EXPECT_TRUE(Panel().grEllipse->isVisible());
  EXPECT_FALSE(Panel().grText->isVisible());
  EXPECT_EQ(Panel().LayerIndex, Shape);
  EXPECT_EQ(Panel().windowTitle(), " Rounded Rectangle ");
  EXPECT_EQ(Panel().btnAdd->text(), "New Rounded Rectangle");
  EXPECT_FALSE(Panel().btnAdd->isEnabled()) << "the editor makes no shape layers";
  EXPECT_EQ(Panel().btnRemove->text(), "Remove Rnd. Rectangle");
  EXPECT_EQ(Panel().E_Left1->text(), "200");
  EXPECT_EQ(Panel().E_Top1->text(), "150");
  EXPECT_EQ(Panel().E_Width1->text(), "120");
  EXPECT_EQ(Panel().E_Height1->text(), "80");
  EXPECT_EQ(Panel().E_Radius1->text(), "10");
  EXPECT_EQ(Panel().E_BorderW1->text(), "3");
  EXPECT_EQ(Panel().CB_Fill1->count(), 6);
  EXPECT_EQ(Panel().CB_Fill1->itemText(5), "Transparent");
  EXPECT_EQ(Panel().CB_Fill1->currentIndex(), 0);
  EXPECT_EQ(TfrmText::ButtonColour(Panel().BTN_BackgrCol1), 255u);
  EXPECT_EQ(TfrmText::ButtonColour(Panel().BTN_EndCol1), 65280u);
  EXPECT_TRUE(Panel().CHB_Visible1->isChecked());
  // Picking the text layer again (where its text is) shows the text group.
  const TRect box = Layer(Shape + 1).ViewRect;
  QPoint onText;
  for (int32_t y = box.Top; y <= box.Bottom && onText.isNull(); ++y)
    for (int32_t x = box.Left; x <= box.Right && onText.isNull(); ++x)
      if (Editor->IE1->FindLayerAt(x, y, true) == Shape + 1) onText = QPoint(x, y);
  ASSERT_FALSE(onText.isNull());
  QTest::mouseClick(Viewport(), Qt::LeftButton, {}, onText);
  ASSERT_EQ(Editor->IE1->GetLayersCurrent(), Shape + 1);
  EXPECT_TRUE(Panel().grText->isVisible());
  EXPECT_FALSE(Panel().grEllipse->isVisible());
  EXPECT_TRUE(Panel().btnAdd->isEnabled());
}

TEST_F(ShapePanelTest, EachControlWritesItsKeyAndTheLayerIsDrawnAgain) {
  const std::string txtInit = Host.TxtInitSetting;
  struct Case {
    const char* name;
    QLineEdit* edit;
    QString typed;
    QString shown;  // the edit afterwards
    const char* key;
    std::string value;
    bool drawn;  // the layer's image is drawn anew
  };
  const Case cases[] = {
      {"a width above the maximum", Panel().E_Width1, "5000", "1000", "W", "1000", true},
      {"a width", Panel().E_Width1, "150", "150", "W", "150", true},
      {"an emptied height", Panel().E_Height1, "", "", "H", "10", true},
      {"a height", Panel().E_Height1, "90", "90", "H", "90", true},
      {"a radius above the maximum", Panel().E_Radius1, "900", "500", "Radius", "500", true},
      {"a radius", Panel().E_Radius1, "30", "30", "Radius", "30", true},
      {"a border width above its arrows' maximum", Panel().E_BorderW1, "70", "70", "BorderW", "70", true},
      {"an emptied border width", Panel().E_BorderW1, "", "", "BorderW", "8", true},
      {"a border width", Panel().E_BorderW1, "4", "4", "BorderW", "4", true},
      {"an angle above the maximum", Panel().E_Angle1, "400", "360", "Angle", "360", false},
      {"an angle", Panel().E_Angle1, "30", "30", "Angle", "30", false},
      {"an emptied transparency", Panel().E_Transp1, "", "", "Transp", "255", false},
      {"a transparency", Panel().E_Transp1, "120", "120", "Transp", "120", false},
      {"a left edge, typed without its sign", Panel().E_Left1, "-30", "30", "X", "30", false},
      {"a top edge", Panel().E_Top1, "40", "40", "Y", "40", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> before = Drawn();
    Type(c.edit, c.typed);
    EXPECT_EQ(c.edit->text(), c.shown);
    EXPECT_EQ(ShapeValue(c.key), c.value);
    EXPECT_EQ(Drawn() != before, c.drawn);
  }
  // What the layer shows follows the values that are no drawing.
  EXPECT_EQ(Layer(Shape).GetWidth(), 150);
  EXPECT_EQ(Layer(Shape).GetHeight(), 90);
  EXPECT_EQ(Layer(Shape).GetRotate(), 30);
  EXPECT_EQ(Layer(Shape).Transparency, 120);
  EXPECT_EQ(Layer(Shape).PosX, 30);
  EXPECT_EQ(Layer(Shape).PosY, 40);

  // The colour buttons, through the colour dialog; the fill box, its "Transparent" too.
  struct Colour {
    QPushButton* button;
    const char* key;
  };
  const Colour colours[] = {{Panel().BTN_BackgrCol1, "BackgrColor"},
                            {Panel().BTN_BorderCol1, "BorderColor"},
                            {Panel().BTN_StartCol1, "GradColor1"},
                            {Panel().BTN_EndCol1, "GradColor2"}};
  for (const Colour& c : colours) {
    SCOPED_TRACE(c.key);
    const TColor chosen = 0x00A0B0 + static_cast<TColor>(&c - colours);
    ChosenColour = chosen;
    Panel().CB_Fill1->setCurrentIndex(std::string(c.key) == "BackgrColor" ? 0 : 1);
    const std::vector<uint8_t> before = Drawn();
    QTest::mouseClick(c.button, Qt::LeftButton);
    EXPECT_EQ(ShapeValue(c.key), std::to_string(chosen));
    EXPECT_EQ(TfrmText::ButtonColour(c.button), chosen);
    EXPECT_NE(Drawn(), before);
  }
  Panel().CB_Fill1->setCurrentIndex(0);
  EXPECT_EQ(ShapeValue("FillType"), "0");
  EXPECT_EQ(Centre().first, (TIERGBTriple{0x00, 0xA0, 0xB0}));
  EXPECT_EQ(Centre().second, 255);
  Panel().CB_Fill1->setCurrentIndex(5);
  EXPECT_EQ(ShapeValue("FillType"), "5");
  EXPECT_EQ(Centre().second, 0) << "a transparent fill leaves the inside clear";

  // Unchecked, the shape draws nothing and leaves only "Visible" to change.
  // The box is clicked on its square.
  const QPoint square(6, Panel().CHB_Visible1->height() / 2);
  QTest::mouseClick(Panel().CHB_Visible1, Qt::LeftButton, {}, square);
  EXPECT_EQ(ShapeValue("Visible"), "0");
  TIEBitmap& image = *Layer(Shape).GetBitmap();
  EXPECT_EQ(image.GetAlphaChannel()->GetPixelAsRGB(image.GetWidth() / 2, 2).r, 0);
  for (QWidget* control : {static_cast<QWidget*>(Panel().E_Left1), static_cast<QWidget*>(Panel().CB_Fill1),
                           static_cast<QWidget*>(Panel().BTN_BackgrCol1), static_cast<QWidget*>(Panel().UD_Radius1)})
    EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
  QTest::mouseClick(Panel().CHB_Visible1, Qt::LeftButton, {}, square);
  EXPECT_EQ(ShapeValue("Visible"), "1");
  EXPECT_TRUE(Panel().E_Left1->isEnabled());
  // No shape becomes the template of text layers.
  EXPECT_EQ(Host.TxtInitSetting, txtInit);
}

TEST_F(ShapePanelTest, DraggingTheShapeWritesItsPlace) {
  Drag(At(260, 190), At(300, 210));
  EXPECT_EQ(Layer(Shape).PosX, 240);
  EXPECT_EQ(Panel().E_Left1->text(), "240");
  EXPECT_EQ(ShapeValue("X"), "240");
  EXPECT_EQ(ShapeValue("Y"), "170");
  // Drawn again from its descriptor, it stays where it was put.
  Type(Panel().E_Radius1, "20");
  EXPECT_EQ(Layer(Shape).PosX, 240);
  EXPECT_EQ(Layer(Shape).PosY, 170);
}

}  // namespace
