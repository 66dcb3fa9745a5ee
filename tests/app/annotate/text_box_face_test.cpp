// A new text or text box keeps its face and its height through a save and a reopen: the file
// names the face the page drew it with and the style window showed, and holds its height whole,
// so that the reopened text draws the same pixels.
#include <QAction>
#include <QComboBox>
#include <QFontInfo>
#include <QImage>
#include <QTest>
#include <QTextEdit>

#include "annotations/ievect.h"
#include "app/annotate/memo_format_bar.h"
#include "app/annotate/text_style_dialog.h"
#include "platform/tbitmap.h"
#include "platform/tgraphics.h"
#include "tests/app/page_view_fixture.h"
#include "tests/support/set_up.h"

namespace {

using kestrava::test::TPageKind;

class TextBoxFace : public PageViewFixture {
 protected:
  // The object drawn alone, in page pixels, onto white.
  QImage Drawn(int32_t hobj) {
    TBitmap canvas;
    EXPECT_TRUE(canvas.SetSize(400, 300));
    canvas.Image().fill(Qt::white);
    View->DrawObjectsOnBitmap(canvas, hobj, false, false);
    return canvas.Image().copy();
  }

  // The face the object's font is drawn with.
  QString DrawnFace(int32_t hobj) {
    TFont font;
    font.Name = View->GetObjFontName(hobj);
    return QFontInfo(ToQFont(font)).family();
  }
};

TEST_F(TextBoxFace, ASavedAndReopenedTextNamesAndDrawsTheFaceAndHeightItWasDrawnWith) {
  const std::string file = (Dir / "pages.tif").string();
  const struct {
    const char* Name;
    QAction* (*Tool)(TfrmMain&);
    double Zoom;  // the tool's point size there falls between two whole points of the file
  } cases[] = {
      {"text box at 75 %", [](TfrmMain& w) { return w.btnAnnTextBox; }, 75},
      {"text at 100 %", [](TfrmMain& w) { return w.btnAnnText; }, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    QString shown, name, face;
    int32_t height = 0;
    QImage before;
    {
      auto window = StartWith({{TPageKind::Grey, 400, 300}});
      View->SetAutoFit(false);
      View->SetZoom(c.Zoom);
      c.Tool(*window)->trigger();
      Send(QEvent::MouseButtonPress, At(40, 40), Qt::LeftButton, Qt::LeftButton);
      Send(QEvent::MouseMove, At(170, 80), Qt::NoButton, Qt::LeftButton);
      Send(QEvent::MouseMove, At(300, 120), Qt::NoButton, Qt::LeftButton);
      Send(QEvent::MouseButtonRelease, At(300, 120), Qt::LeftButton, Qt::NoButton);
      ASSERT_EQ(View->ObjectCount(), 1);
      ASSERT_NE(View->GetMemoEditor(), nullptr);
      QTest::keyClicks(View->GetMemoEditor(), "Wide Memo Wording");
      shown = window->frmTxtStyle->StandardToolBar->FontName->currentText();
      window->btnSelectObj->trigger();
      ASSERT_FALSE(View->IsTextEditing());
      const int32_t box = View->GetObjectHandle(0);
      name = QString::fromStdString(View->GetObjFontName(box));
      face = DrawnFace(box);
      height = View->GetObjFontHeight(box);
      before = Drawn(box);
      ASSERT_TRUE(window->mnuSaveClick());
    }
    EXPECT_EQ(face, shown) << "the style window shows the face the text is drawn with";
    EXPECT_EQ(name, face) << "the text names the face it is drawn with, not an alias of it";

    auto window = Start({file});
    View = window->VavodIv1;
    ASSERT_EQ(View->ObjectCount(), 1);
    const int32_t box = View->GetObjectHandle(0);
    EXPECT_EQ(QString::fromStdString(View->GetObjFontName(box)), name);
    EXPECT_EQ(DrawnFace(box), face);
    EXPECT_EQ(View->GetObjFontHeight(box), height);
    const QImage after = Drawn(box);
    ASSERT_EQ(after.size(), before.size());
    int32_t differing = 0;
    for (int y = 0; y < after.height(); ++y)
      for (int x = 0; x < after.width(); ++x) differing += after.pixel(x, y) != before.pixel(x, y);
    EXPECT_EQ(differing, 0) << "the reopened text draws as it was drawn before the save";
  }
}

}  // namespace
