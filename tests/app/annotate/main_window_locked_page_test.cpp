// A page whose annotations are locked by a password, in the window off-screen as a user meets
// it: the document is opened again without the password. Whatever tool the user had chosen,
// whatever the mouse and the keys then do on that page, its annotations stay as they were: the
// page view keeps its objects, the status bar its count, nothing can be undone, and a save
// writes the same bytes under the protected pages' tag (tiffdump) and none under the standard
// one.
#include <QAction>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <functional>
#include <ostream>

#include "annotations/ievect.h"
#include "app/annotate/annotation_password.h"
#include "app/annotate/password_dialogs.h"
#include "app/annotate/sticky_note_dialog.h"
#include "core/iebitmap.h"
#include "io/tiff/ieimagingannot.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "tests/app/annotate/annotated_document.h"
#include "tests/app/page_view_fixture.h"
#include "tests/support/set_up.h"
#include "tests/support/tiff_tools.h"
#include "views/vavodivmview.h"

namespace {

namespace fs = std::filesystem;
using kestrava::test::TiffDumpTagBytes;

class LockedPageTest : public PageViewFixture {
 protected:
  // Page 0 carries a box under the password "abcd", pages 1 and 2 a box without one; the window is
  // opened on them, page 0 shown and locked, and the password window is always cancelled.
  std::unique_ptr<TfrmMain> OpenLocked() {
    kestrava::test::RequireSetUp(
        kestrava::test::WriteAnnotatedDocument(Document, {{MakePasswordMarker("abcd")}, {}, {}}, 300, 200),
        "writing the test document");
    auto window = StartOn(Document.string());
    window->frmPasswordGet->Ask = [this](TfrmPasswordGet&) {
      ++Asked;
      return false;
    };
    window->frmAnnNote->Ask = [this](TfrmAnnNote&) {
      ++NotesOpened;
      return true;
    };
    EXPECT_EQ(window->AnnPasswordState, apsLocked);
    return window;
  }

  // An annotation file of one box.
  static void WriteStamp(const fs::path& file) {
    TIEVectObjects stamp;
    const int32_t box = stamp.AddObjectFromTemplate();
    stamp.SetObjKind(box, vokBox);
    stamp.SetObjRect(box, {0, 0, 39, 19});
    kestrava::test::RequireSetUp(stamp.SaveObjectsToFile(file.string()), "writing the stamp");
  }

  // What the window holds of page 0's annotations: the page view's objects, the page's marks
  // and the status bar's count.
  struct TLockedState {
    int32_t Objects = 0;
    int32_t Marks = 0;
    std::string Status;
    bool operator==(const TLockedState&) const = default;
    friend void PrintTo(const TLockedState& state, std::ostream* out) {
      *out << state.Objects << " objects, " << state.Marks << " marks, \"" << state.Status << "\"";
    }
  };
  TLockedState State() const {
    return {View->ObjectCount(), Window->VavodIvMView1->GetMIO().GetParams(0)->GetImagingAnnot().CountMarks(),
            Window->RzGlyph1->text().toStdString()};
  }

  // Saved under another name: page 0's annotations are where and what they were.
  void ExpectSavedAsOpened() {
    const fs::path saved = Dir / "saved.tif";
    ASSERT_TRUE(Window->SaveAsTo(saved.string()));
    const std::vector<uint8_t> opened = TiffDumpTagBytes(Document, 0, kAnnotTagProtected);
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(TiffDumpTagBytes(saved, 0, kAnnotTagProtected), opened);
    EXPECT_TRUE(TiffDumpTagBytes(saved, 0, kAnnotTagStandard).empty());
  }

  fs::path Document = Dir / "locked.tif";
  int32_t Asked = 0;
  int32_t NotesOpened = 0;
};

TEST_F(LockedPageTest, NoToolAddsMovesOrRemovesAnything) {
  if (!kestrava::test::HaveTool("tiffdump")) GTEST_SKIP() << "needs libtiff's tools";
  auto window = OpenLocked();
  const TLockedState before = State();
  EXPECT_NE(before.Status.find("Annotations: 1"), std::string::npos) << before.Status;
  // A stamp of the stamp folder, and a picture for the image tool.
  fs::create_directories(window->Settings.StampFolder);
  WriteStamp(fs::path(window->Settings.StampFolder) / "approved.iev");
  TIEBitmap picture(20, 10, ie24RGB);
  picture.Fill(clRed);
  const std::string pictureFile = (Dir / "picture.bmp").string();
  TVavodIvIO(picture).SaveToFile(pictureFile);
  window->AskAnnotationPicture = [&] { return std::pair<std::string, int32_t>(pictureFile, 0); };

  struct Case {
    const char* Name;
    QAction* Tool;
    bool Drag;  // a drag; else a click
  };
  const Case cases[] = {
      {"note", window->btnAnnNote, false},       {"stamp", window->btnStamp, false},
      {"image", window->btnAnnImage, false},     {"freehand", window->btnAnnFH, true},
      {"line", window->btnAnnLine, true},        {"highlight", window->btnAnnHL, true},
      {"rectangle", window->btnAnnBox, true},    {"solid rectangle", window->btnAnnFBox, true},
      {"text", window->btnAnnText, true},        {"text box", window->btnAnnTextBox, true},
      {"select object", window->btnSelectObj, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Chosen on the open page, the tool goes along to the locked one.
    ClickPage(1);
    if (c.Tool == window->btnStamp) {
      window->SetStampMenu();
      ASSERT_EQ(window->btnStampMenu->actions().size(), 1);
      window->btnStampMenu->actions().front()->trigger();
    } else {
      ClickTool(c.Tool);
    }
    ASSERT_TRUE(c.Tool->isChecked());
    const int32_t asked = Asked;
    ClickPage(0);
    EXPECT_EQ(Asked, asked + 1);
    EXPECT_EQ(window->AnnPasswordState, apsLocked);
    // There it can be chosen no more: only the area and scroll tools are offered.
    for (QAction* tool : window->TBToolbar4->actions()) {
      if (!tool->isCheckable()) continue;
      EXPECT_EQ(tool->isEnabled(), tool == window->btnSelectArea || tool == window->btnHand)
          << tool->objectName().toStdString();
    }
    ClickTool(c.Tool);
    // On empty space, and over the hidden box (5, 5, 30, 20); a drag goes from the box out.
    for (const QPoint at : {At(150, 100), At(6, 12)}) {
      Hover(at);
      if (c.Drag) {
        Drag(at, at + QPoint(60, 40));
      } else {
        Click(at);
      }
    }
    View->setFocus();
    QTest::keyClick(View, Qt::Key_Delete);
    ASSERT_EQ(window->VavodIvMView1->ImageCount(), 3);
    EXPECT_EQ(State(), before);
    EXPECT_EQ(NotesOpened, 0);
    EXPECT_FALSE(window->mnuUndo->isEnabled());
    EXPECT_FALSE(window->Doc.Modified);
  }
  ExpectSavedAsOpened();
}

// Objects copied from an open page are not pasted onto the locked one, whichever way the paste
// comes: the keys, the menus, or the Edit menu's command run while its item still showed the
// open page's state.
TEST_F(LockedPageTest, ObjectsOnTheClipboardAreNotPastedOntoIt) {
  if (!kestrava::test::HaveTool("tiffdump")) GTEST_SKIP() << "needs libtiff's tools";
  auto window = OpenLocked();
  const TLockedState before = State();
  ClickPage(1);
  ClickTool(window->btnSelectObj);
  Click(At(5, 12));
  ASSERT_EQ(View->SelectedCount(), 1);
  View->setFocus();
  QTest::keyClick(View, Qt::Key_C, Qt::ControlModifier);
  ASSERT_TRUE(window->mnuPaste->isEnabled());
  ClickPage(0);
  EXPECT_FALSE(window->mnuPaste->isEnabled());
  EXPECT_FALSE(window->popPaste->isEnabled());
  struct Case {
    const char* Name;
    std::function<void()> Run;
  };
  const Case cases[] = {
      {"Ctrl+V in the page view",
       [&] {
         View->setFocus();
         QTest::keyClick(View, Qt::Key_V, Qt::ControlModifier);
       }},
      {"the page view's Paste", [&] { window->popPaste->trigger(); }},
      {"the Edit menu's Paste run all the same", [&] { window->mnuPasteClick(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Run();
    ASSERT_EQ(window->VavodIvMView1->ImageCount(), 3);
    EXPECT_EQ(State(), before);
    EXPECT_FALSE(window->mnuUndo->isEnabled());
    EXPECT_FALSE(window->Doc.Modified);
  }
  ExpectSavedAsOpened();
}

// An annotation file dropped on the locked page's view goes to the open routine, which does not
// take it as a document: its objects do not reach the locked page.
TEST_F(LockedPageTest, AnAnnotationFileDroppedOnItLeavesItsObjectsAsTheyWere) {
  if (!kestrava::test::HaveTool("tiffdump")) GTEST_SKIP() << "needs libtiff's tools";
  auto window = OpenLocked();
  window->Settings.FPanel_Merge = true;
  const TLockedState before = State();
  const fs::path stamp = Dir / "approved.iev";
  WriteStamp(stamp);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(stamp.string()))});
  const QPoint point = View->viewport()->rect().center();
  QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(View->viewport(), &enter);
  QDropEvent drop(QPointF(point), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(View->viewport(), &drop);
  for (int32_t k = 0; k < 20; ++k) QApplication::processEvents();
  ASSERT_TRUE(WaitUntilLoaded(*window));
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 3);
  ASSERT_FALSE(Shown.empty());
  EXPECT_EQ(Shown.back().rfind("Could not open file", 0), 0u) << Shown.back();
  EXPECT_EQ(window->AnnPasswordState, apsLocked);
  EXPECT_EQ(State(), before);
  ExpectSavedAsOpened();
}

// Once the user has cancelled the password window, the page stays locked and nothing asks
// again while it stays the page shown: not a command that shows it anew, not a save that
// looks at every page. Selecting it anew, and "Password...", ask again.
TEST_F(LockedPageTest, ACancelledPasswordIsNotAskedForAgainUntilThePageIsSelectedAnew) {
  auto window = OpenLocked();
  window->Settings.CopyAnnotations = true;
  ClickPage(1);
  ClickPage(0);
  ASSERT_EQ(Asked, 1);
  struct Case {
    const char* Name;
    std::function<void()> Run;
  };
  const Case cases[] = {
      {"an empty page inserted before it", [&] { window->mnuInsertBefore->trigger(); }},
      {"a save that burns annotations in", [&] { ASSERT_TRUE(window->SaveAsTo((Dir / "copy.tif").string())); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Run();
    EXPECT_EQ(Asked, 1);
    EXPECT_EQ(window->AnnPasswordState, apsLocked);
    EXPECT_TRUE(View->GetObjectsHidden());
  }
  ASSERT_EQ(window->VavodIvMView1->SelectedImage(), 1);
  ClickPage(2);
  ClickPage(1);
  EXPECT_EQ(Asked, 2);
  window->annSetPasswordClick();
  EXPECT_EQ(Asked, 3);
  EXPECT_EQ(window->AnnPasswordState, apsLocked);
}

// The press that selected the locked page lost its release to the password window: moving the
// mouse over the strip afterwards starts no page drag.
TEST_F(LockedPageTest, ThePressThatAskedForThePasswordStartsNoPageDrag) {
  auto window = OpenLocked();
  int32_t drags = 0;
  window->RunDrag = [&](QDrag&) { ++drags; };
  ClickPage(1);
  TVavodIvMView& strip = *window->VavodIvMView1;
  const QPoint centre(strip.ImageX(0) - strip.GetViewX() + strip.GetThumbWidth() / 2,
                      strip.ImageY(0) - strip.GetViewY() + strip.GetThumbHeight() / 2);
  const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(at), QPointF(strip.viewport()->mapToGlobal(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(strip.viewport(), &event);
  };
  send(QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
  ASSERT_EQ(Asked, 1);
  for (int32_t k = 1; k <= 12; ++k) send(QEvent::MouseMove, centre + QPoint(k, k), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(drags, 0);
  EXPECT_EQ(strip.SelectedImage(), 0);
  EXPECT_FALSE(window->Doc.Modified);
}

}  // namespace

