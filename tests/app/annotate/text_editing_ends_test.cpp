// A text typed into the page view ends, kept as typed, when the user moves the main window,
// drags the splitter between the page strip and the page view, or goes to another page.
#include <QSplitter>
#include <QSplitterHandle>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <functional>

#include "annotations/iertf.h"
#include "tests/app/page_view_fixture.h"
#include "tests/support/set_up.h"

namespace {

using kestrava::test::TPageKind;

class TextEditingEnds : public PageViewFixture {
 protected:
  // The text of the newest object, as stored.
  QString NewestText() {
    QTextDocument document;
    EXPECT_TRUE(IEReadRtf(View->GetObjText(View->GetObjectHandle(View->ObjectCount() - 1)), document, QFont(), Qt::black));
    return document.toPlainText();
  }
};

TEST_F(TextEditingEnds, MovingTheWindowOrDraggingTheSplitterEndsTheText) {
  auto window = StartWith({{TPageKind::Grey, 400, 300}});
  struct Case {
    const char* name;
    const char* word;
    std::function<void()> act;
  };
  const Case cases[] = {
      {"the window moved", "Moved",
       [&] {
         const QPoint to = window->pos() + QPoint(30, 20);
         window->move(to);
         EXPECT_TRUE(QTest::qWaitFor([&] { return window->pos() == to; }, kestrava::test::kPatienceMs));
       }},
      {"the splitter dragged", "Dragged",
       [&] {
         QSplitterHandle* handle = window->RzSplitter1->handle(1);
         const QPoint from = handle->rect().center();
         const auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
           QMouseEvent event(type, QPointF(at), QPointF(handle->mapToGlobal(at)), Qt::LeftButton, held, Qt::NoModifier);
           QApplication::sendEvent(handle, &event);
         };
         const int before = window->RzSplitter1->sizes().value(0);
         mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
         mouse(QEvent::MouseMove, from + QPoint(40, 0), Qt::LeftButton);
         mouse(QEvent::MouseButtonRelease, from + QPoint(40, 0), Qt::NoButton);
         EXPECT_NE(window->RzSplitter1->sizes().value(0), before);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartTyping(c.word);
    c.act();
    EXPECT_FALSE(View->IsTextEditing());
    EXPECT_FALSE(window->TextEditActive);
    EXPECT_EQ(NewestText().toStdString(), c.word);
  }
}

// A text typed on page 1 ends and stays on page 1 however the user goes on to page 2: six
// notches of the mouse wheel over the page strip, the strip's Right key, the page box.
TEST_F(TextEditingEnds, GoingToAnotherPageEndsTheTextOnThePageLeft) {
  for (const TPageStep& step : WaysToTheNextPage()) {
    SCOPED_TRACE(step.Name);
    const std::string word = std::string("Left by ") + step.Name;
    auto window = StartWith({{TPageKind::Grey, 400, 300}, {TPageKind::Grey, 400, 300}});
    StartTyping(word.c_str());
    step.Go(*window);
    ASSERT_EQ(window->VavodIvMView1->SelectedImage(), 1);
    EXPECT_FALSE(View->IsTextEditing());
    EXPECT_FALSE(window->TextEditActive);
    EXPECT_EQ(View->ObjectCount(), 0);
    window->VavodIvMView1ImageSelect(0);
    ASSERT_EQ(View->ObjectCount(), 1);
    EXPECT_EQ(NewestText().toStdString(), word);
  }
}

}  // namespace
