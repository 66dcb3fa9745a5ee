// A window on a document of test pages, with mouse events sent straight to its page view at
// page pixels (presses, hovers, clicks and drags) and clicks on the strip's thumbnails and the
// annotation tool bar: the base of the tests that draw, select and paste in the page view.
#pragma once

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "annotations/ievect.h"
#include "app/main_window.h"
#include "io/tiff/ieimagingannot.h"
#include "io/vavodivmio.h"
#include "platform/ieclipboard.h"
#include "processing/ieclipboard.h"
#include "tests/app/main_window_fixture.h"
#include "tests/app/page_documents.h"
#include "tests/app/save_as_dialog.h"
#include "tests/support/same_pixels.h"
#include "tests/support/set_up.h"
#include "tests/support/tiff_tools.h"
#include "views/vavodivmview.h"

// What a refused command leaves as it found in the document: each page's pixels, stored objects,
// properties and caption, the strip's selection and current page (the page shown), the objects
// of the page view, the undo log and the modified mark.
struct TPagesLeft {
  std::vector<std::unique_ptr<TIEBitmap>> Pixels;
  std::vector<std::vector<uint8_t>> Annotations;
  TPagePropertyList Properties;
  std::vector<std::string> Captions;
  std::vector<int32_t> Selected;
  int32_t Current = -1;
  int32_t Objects = 0;
  std::vector<std::string> Lines;
  bool Modified = false;
};

class PageViewFixture : public MainWindowFixture {
 protected:
  // A 900 x 700 window on a document of the pages, its page view in View.
  std::unique_ptr<TfrmMain> StartWith(std::vector<kestrava::test::TTestPage> pages) {
    const std::string file = (Dir / "pages.tif").string();
    kestrava::test::RequireSetUp(kestrava::test::WriteTestDocument(file, pages), "writing the test document");
    return StartOn(file);
  }

  // The same window on a document file.
  std::unique_ptr<TfrmMain> StartOn(const std::string& file) {
    auto window = Start({file});
    window->resize(900, 700);
    QApplication::processEvents();
    View = window->VavodIv1;
    Window = window.get();
    return window;
  }

  // The view's point of a page pixel.
  QPoint At(int32_t x, int32_t y) const { return {View->XBmp2Scr(x), View->YBmp2Scr(y)}; }
  void Send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(at), QPointF(View->viewport()->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(View->viewport(), &event);
  }
  void Press(QPoint at) { Send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton); }
  void Release(QPoint at) { Send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }
  void Hover(QPoint at) { Send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton); }
  void Drag(QPoint from, QPoint to) {
    Press(from);
    for (int step = 1; step <= 4; ++step) {
      const QPoint p = from + (to - from) * step / 4;
      Send(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
    }
    Release(to);
  }
  void Click(QPoint at) {
    Press(at);
    Release(at);
  }

  // Selects an area with the area tool and the mouse, from one page pixel to another.
  void SelectWithMouse(QPoint from, QPoint to) {
    if (!Window->btnSelectArea->isChecked()) Window->btnSelectArea->trigger();
    Drag(At(from.x(), from.y()), At(to.x(), to.y()));
  }

  // The user clicks a page's thumbnail in the strip.
  void ClickPage(int32_t page) {
    TVavodIvMView& strip = *Window->VavodIvMView1;
    const QPoint centre(strip.ImageX(page) - strip.GetViewX() + strip.GetThumbWidth() / 2,
                        strip.ImageY(page) - strip.GetViewY() + strip.GetThumbHeight() / 2);
    QTest::mouseClick(strip.viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    ASSERT_EQ(strip.SelectedImage(), page);
  }

  // The user clicks a button of the annotation tool bar.
  void ClickTool(QAction* tool) {
    QWidget* button = Window->TBToolbar4->widgetForAction(tool);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
  }

  // A text object drawn with the Text tool from one point of the page to another and a word typed
  // into it; the text stays open for typing until another tool is chosen.
  void TypeText(QPoint from, QPoint to, const char* word) {
    ClickTool(Window->btnAnnText);
    Drag(from, to);
    ASSERT_TRUE(View->IsTextEditing());
    QTest::keyClicks(View->GetMemoEditor(), word);
  }

  // A new text box drawn with its tool and a word typed into it.
  void StartTyping(const char* word) {
    Window->btnAnnTextBox->trigger();
    Send(QEvent::MouseButtonPress, At(40, 40), Qt::LeftButton, Qt::LeftButton);
    Send(QEvent::MouseMove, At(170, 80), Qt::NoButton, Qt::LeftButton);
    Send(QEvent::MouseMove, At(300, 120), Qt::NoButton, Qt::LeftButton);
    Send(QEvent::MouseButtonRelease, At(300, 120), Qt::LeftButton, Qt::NoButton);
    ASSERT_TRUE(Window->TextEditActive);
    ASSERT_NE(View->GetMemoEditor(), nullptr);
    QTest::keyClicks(View->GetMemoEditor(), word);
  }

  // The user clicks a button of the main tool bar.
  static void ClickToolBar(TfrmMain& window, QAction* action) {
    auto* bar = window.findChild<QToolBar*>("TBToolbar2");
    ASSERT_NE(bar, nullptr);
    QWidget* button = bar->widgetForAction(action);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
  }

  // Page > Resize of the selected pages to width x height, bicubic, as the resize dialog's OK asks.
  static std::function<void(TfrmMain&)> ResizeSelected(int32_t width, int32_t height) {
    return [width, height](TfrmMain& w) {
      TfrmMain::TResizeRequest request;
      request.Width = width;
      request.Height = height;
      request.Filter = rfBicubic;
      w.Resize(request);
    };
  }

  // The user's ways of saving the document: with keys, the tool bar and File > Save as (into
  // SavedAs in Dir, else into the document's own file), and by closing it with the question
  // whether to save answered (Closes).
  struct TWayOfSaving {
    const char* Name;
    std::function<void(TfrmMain&)> Save;
    bool Closes;
    const char* SavedAs;
  };
  static std::vector<TWayOfSaving> WaysOfSaving() {
    return {
        {"Ctrl+S", [](TfrmMain& w) { QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier); }, false,
         nullptr},
        {"the Save button", [](TfrmMain& w) { ClickToolBar(w, w.btnSave); }, false, nullptr},
        {"File > Save as",
         [](TfrmMain& w) { kestrava::test::SaveAsThroughTheDialog(w, "other.tif"); }, false,
         "other.tif"},
        {"File > Exit, Yes", [](TfrmMain& w) { w.mnuExit->trigger(); }, true, nullptr},
        {"the window's close button, Yes", [](TfrmMain& w) { w.close(); }, true, nullptr},
        {"File > Close, Yes", [](TfrmMain& w) { w.mnuClose->trigger(); }, true, nullptr},
    };
  }

  // A picture of other programs on the clipboard, as PNG.
  static void PictureOnClipboard(int32_t width, int32_t height) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 60));
    PictureOnClipboard(picture);
  }
  static void PictureOnClipboard(const QImage& picture) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    ASSERT_TRUE(IESetClipboardItems(
        {{IEPngClipboardFormat, std::vector<uint8_t>(png.begin(), png.end())}}));
  }

  // The document's pages as the window holds them now.
  TPagesLeft PagesLeft() const {
    TPagesLeft s;
    TVavodIvMView& strip = *Window->VavodIvMView1;
    for (int32_t i = 0; i < strip.ImageCount(); ++i) {
      s.Pixels.push_back(std::make_unique<TIEBitmap>());
      EXPECT_TRUE(strip.CopyToIEBitmap(i, *s.Pixels.back()));
      s.Annotations.push_back(strip.GetMIO().GetParams(i)->GetImagingAnnot().BuildTagData());
      s.Captions.push_back(strip.ImageTopText(i)->Caption);
      if (strip.IsSelected(i)) s.Selected.push_back(i);
    }
    s.Current = strip.SelectedImage();
    s.Properties = Window->PageProperties;
    s.Objects = View->ObjectCount();
    s.Lines = Window->History.GetLines();
    s.Modified = Window->Doc.Modified;
    return s;
  }

  static void ExpectPagesAsBefore(const TPagesLeft& before, const TPagesLeft& after) {
    ASSERT_EQ(after.Pixels.size(), before.Pixels.size());
    for (size_t i = 0; i < before.Pixels.size(); ++i) {
      EXPECT_TRUE(kestrava::test::SamePixels(*after.Pixels[i], *before.Pixels[i])) << "page " << i + 1;
      EXPECT_EQ(after.Annotations[i], before.Annotations[i]) << "page " << i + 1;
      EXPECT_EQ(after.Properties[static_cast<int32_t>(i)], before.Properties[static_cast<int32_t>(i)])
          << "page " << i + 1;
    }
    EXPECT_EQ(after.Captions, before.Captions);
    EXPECT_EQ(after.Selected, before.Selected);
    EXPECT_EQ(after.Current, before.Current);
    EXPECT_EQ(after.Objects, before.Objects);
    EXPECT_EQ(after.Lines, before.Lines);
    EXPECT_EQ(after.Modified, before.Modified);
  }

  // A line drawn next on the page shown (page shown, showing what original's page holds), then
  // Save As: in the saved file (our annotation reader, tiffdump's annotation tag) the page shown
  // has its objects and the line, every other page just the objects it had. Catches a page view
  // whose objects are stored onto a page it does not show.
  void ExpectALineDrawnGoesToThePageShown(const std::filesystem::path& original, int32_t shown) {
    EXPECT_EQ(Window->VavodIvMView1->SelectedImage(), shown);
    const int32_t objects = View->ObjectCount();
    ClickTool(Window->btnAnnLine);
    Drag(At(20, 100), At(150, 130));
    ClickTool(Window->btnSelectObj);
    ASSERT_EQ(View->ObjectCount(), objects + 1);
    const std::filesystem::path saved = Dir / "line drawn.tif";
    std::filesystem::remove(saved);
    ASSERT_TRUE(Window->SaveAsTo(saved.string()));
    const int32_t count = Window->VavodIvMView1->ImageCount();
    ASSERT_EQ(kestrava::test::TiffDumpDirectories(saved).size(), static_cast<size_t>(count));
    for (int32_t page = 0; page < count; ++page) {
      std::vector<TRect> rects = kestrava::test::AnnotationRects(saved, page);
      if (page != shown) {
        EXPECT_EQ(rects, kestrava::test::AnnotationRects(original, page)) << "page " << page + 1;
        const std::optional<std::string> tag =
            kestrava::test::TiffDumpTagValues(saved, page, 32932);
        EXPECT_TRUE(tag == kestrava::test::TiffDumpTagValues(original, page, 32932))
            << "page " << page + 1;
        continue;
      }
      ASSERT_EQ(rects.size(), kestrava::test::AnnotationRects(original, page).size() + 1)
          << "page " << page + 1;
      rects.pop_back();
      EXPECT_EQ(rects, kestrava::test::AnnotationRects(original, page)) << "page " << page + 1;
    }
  }

  TVavodIvVect* View = nullptr;
  TfrmMain* Window = nullptr;
};
