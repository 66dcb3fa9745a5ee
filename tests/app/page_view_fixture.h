// A window on a document of test pages, with mouse events sent straight to its page view at
// page pixels: the base of the tests that draw, select and paste in the page view.
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <memory>
#include <string>
#include <vector>

#include "annotations/ievect.h"
#include "tests/app/main_window_fixture.h"
#include "tests/app/page_documents.h"
#include "tests/support/set_up.h"

class PageViewFixture : public MainWindowFixture {
 protected:
  // A 900 x 700 window on a document of the pages, its page view in View.
  std::unique_ptr<TfrmMain> StartWith(std::vector<kestrava::test::TTestPage> pages) {
    const std::string file = (Dir / "pages.tif").string();
    kestrava::test::RequireSetUp(kestrava::test::WriteTestDocument(file, pages), "writing the test document");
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

  TVavodIvVect* View = nullptr;
  TfrmMain* Window = nullptr;
};
