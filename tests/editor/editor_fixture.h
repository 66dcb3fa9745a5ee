// The bitmap editor off-screen for tests: a host standing in for the main window (pages held in
// memory, every call recorded) and a fixture with an editor shown for one of its pages, whose
// message boxes and colour dialogs answer what the test sets; a click on a button of the
// editor's tool bar, for an editor opened by either host, and the main window's Edit item run
// with a look at the editor it opens.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/model/editor_host.h"
#include "core/iebitmap.h"
#include "editor/main_ed.h"
#include "tests/support/qt_app.h"
#include "tests/support/set_up.h"

// Clicks the button of the editor's tool-bar item.
inline void ClickToolButton(TfrmMainEd& editor, const char* name) {
  QWidget* button = editor.TBToolbar1->widgetForAction(editor.Action(name));
  ASSERT_NE(button, nullptr) << name;
  QTest::mouseClick(button, Qt::LeftButton);
}

// Runs the main window's Edit item; while the editor is open, look runs on it.
inline void EditWith(QAction* item, const std::function<void(TfrmMainEd&)>& look) {
  bool seen = false;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* editor = qobject_cast<TfrmMainEd*>(w);
      if (editor == nullptr || !editor->isVisible()) continue;
      seen = true;
      look(*editor);
      if (editor->isVisible()) editor->close();
    }
  });
  item->trigger();
  EXPECT_TRUE(seen);
}

class TFakeEditorHost : public TEditorHost {
 public:
  struct TPage {
    std::unique_ptr<TIEBitmap> Image;
    int32_t Samples = 3;
    int32_t Bits = 8;
  };
  std::vector<TPage> Pages;
  int32_t Selected = 0;
  // Every page put back by the editor (an "Edit" step of the document each), and those of them
  // put back turned.
  std::vector<int32_t> EditSteps;
  std::vector<int32_t> TurnedSteps;
  // The grid each applied edit said it came on.
  std::vector<TPageGridChange> Grids;
  bool DocumentModified = false;
  std::vector<int32_t> QuietSelections;
  int32_t ZoomFilterSetting = rfFastLinear;
  bool PageConvertSetting = true;
  std::string TxtInitSetting;
  std::function<void(const std::string&)> HintPane;

  // A page of the format filled with the colour.
  void AddPage(int32_t width, int32_t height, TIEPixelFormat format, TColor colour = clWhite) {
    TPage page;
    page.Image = std::make_unique<TIEBitmap>(width, height, format);
    if (width > 0) {
      page.Image->Fill(format == ie1g ? double(colour != 0) : format == ie8g ? double(colour & 0xFF) : double(colour));
    }
    page.Samples = format == ie24RGB ? 3 : 1;
    page.Bits = format == ie1g ? 1 : 8;
    Pages.push_back(std::move(page));
  }

  int32_t PageCount() override { return static_cast<int32_t>(Pages.size()); }
  int32_t SelectedPage() override { return Selected; }
  bool CopyPageImage(int32_t page, TIEBitmap& image) override {
    if (page < 0 || page >= PageCount()) return false;
    image.Assign(Pages[static_cast<size_t>(page)].Image.get());
    return true;
  }
  int32_t PageSamplesPerPixel(int32_t page) override { return Pages[static_cast<size_t>(page)].Samples; }
  int32_t PageBitsPerSample(int32_t page) override { return Pages[static_cast<size_t>(page)].Bits; }
  bool PutEditedPage(int32_t page, TIEBitmap& image, const TPageGridChange& grid) override {
    Pages[static_cast<size_t>(page)].Image->Assign(&image);
    EditSteps.push_back(page);
    if (!grid.Turn().AsRead()) TurnedSteps.push_back(page);
    Grids.push_back(grid);
    DocumentModified = true;
    return true;
  }
  void SelectPageQuietly(int32_t page) override {
    Selected = page;
    QuietSelections.push_back(page);
  }
  int32_t ZoomFilter() override { return ZoomFilterSetting; }
  TColor MainBackground() override { return 0x808080; }
  bool PageConvert() override { return PageConvertSetting; }
  std::string TxtInit() override { return TxtInitSetting; }
  void SetTxtInit(const std::string& descriptor) override { TxtInitSetting = descriptor; }
  std::string DocumentFileName() override { return "test.tif"; }
  std::string ExitCaption() override { return "E&xit"; }
  std::string ResizeCaption() override { return "Resize the page..."; }
  std::string ButtonHint(std::string_view button) override { return "hint of " + std::string(button); }
  TColor StripBackground() override { return 0x646464; }
  void SetHintPane(std::function<void(const std::string&)> writer) override { HintPane = std::move(writer); }
};

class EditorFixture : public ::testing::Test {
 protected:
  EditorFixture() { kestrava::test::EnsureQtApplication<QApplication>(); }

  // An editor shown for the selected page of the host, answering questions with Answer.
  void Open() {
    Editor = std::make_unique<TfrmMainEd>(Host);
    Editor->ShowMessage = [this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
      Questions.push_back(text.toStdString());
      return Answer;
    };
    Editor->ChooseColour = [this](TColor) { return ChosenColour; };
    Editor->PrepareForPage();
    Editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Editor.get(), kestrava::test::kPatienceMs));
  }
  QAction* Action(const char* name) { return Editor->Action(name); }
  QWidget* Viewport() { return Editor->IE1->viewport(); }
  // The window point of an image pixel's centre.
  QPoint At(int32_t x, int32_t y) {
    const double z = Editor->IE1->GetZoom() / 100;
    return QPoint(Editor->IE1->XBmp2Scr(x) + static_cast<int>(z / 2), Editor->IE1->YBmp2Scr(y) + static_cast<int>(z / 2));
  }
  TIERGBTriple Pixel(int32_t x, int32_t y) { return Editor->Image().GetPixelAsRGB(x, y); }
  // Shows the image at 100 % from its top left.
  void AtFullSize() {
    Editor->IE1->SetAutoFit(false);
    Editor->IE1->SetZoom(100);
    Editor->IE1->SetViewXY(0, 0);
  }
  void Drag(const QPoint& from, const QPoint& to, int steps = 8) {
    QTest::mousePress(Viewport(), Qt::LeftButton, {}, from);
    for (int i = 1; i <= steps; ++i) {
      const QPoint p = from + (to - from) * i / steps;
      QMouseEvent move(QEvent::MouseMove, p, Viewport()->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(Viewport(), &move);
    }
    QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, to);
  }

  TFakeEditorHost Host;
  std::unique_ptr<TfrmMainEd> Editor;
  QMessageBox::StandardButton Answer = QMessageBox::Cancel;
  std::vector<std::string> Questions;
  std::optional<TColor> ChosenColour;
};
