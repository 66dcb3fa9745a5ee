// Sticky notes, the annotation properties dialog and the text style window in the main window
// off-screen: a note written in the editor is stored as rich text, gets its icon when drawn (of
// the same screen size at any zoom), survives a save and an open; an unchanged or read-only note
// stores nothing; links open only for web and mail addresses after the user agreed; a collapsed
// memo pasted in becomes the next note; the properties dialog shows the object's box beside it;
// the format bar applies what its controls say.
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <QUrl>
#include <cstdlib>

#include "annotations/ievect.h"
#include "annotations/imagingannot_objects.h"
#include "app/annotate/annotation_properties_dialog.h"
#include "app/annotate/memo_format_bar.h"
#include "app/annotate/shown_page.h"
#include "app/annotate/sticky_note_dialog.h"
#include "app/annotate/text_style_dialog.h"
#include "io/tiff/ieimagingannot.h"
#include "tests/app/annotate/annotated_document.h"
#include "tests/app/main_window_fixture.h"
#include "tests/support/set_up.h"
#include "views/vavodivmview.h"

namespace {

namespace fs = std::filesystem;

// Fixture that drives the dialogs without a user: a test puts a lambda in a dialog's Ask, which
// works the dialog's controls and returns true for OK or false for Cancel. Objects are added
// straight to the page view in page pixels, and Draw must run before a test looks for note names
// or icons, because painting makes them. Results are read either from the view's objects or,
// through MarkCount, from the annotations held for saving.
class MainWindowNotesTest : public MainWindowFixture {
 protected:
  // Questions are answered No by default, so a test in which a link should open has to set Yes
  // itself.
  MainWindowNotesTest() { Answer = QMessageBox::No; }

  // A shown window on a one-page document with a box, the page shown at zoom 100 %.
  std::unique_ptr<TfrmMain> OpenWindow(std::vector<std::string> switches = {}) {
    const fs::path file = Dir / "notes.tif";
    // Written only when missing: a test may save, close its window and call OpenWindow again, and
    // a fresh file here would wipe out what it wants to read back.
    if (!fs::exists(file)) {
      kestrava::test::RequireSetUp(kestrava::test::WriteAnnotatedDocument(file, {{}}, 300, 200), "writing the test document");
    }
    switches.push_back(file.string());
    auto window = Start(switches, QMessageBox::No);
    window->resize(900, 600);
    ShowAtZoom(*window, 100);
    return window;
  }

  static void ShowAtZoom(TfrmMain& window, double zoom) {
    // Auto fit goes off first, so that the zoom stays the one asked for; the icon sizes and dialog
    // places expected below are worked out from exact zooms.
    window.VavodIv1->SetAutoFit(false);
    window.VavodIv1->SetZoom(zoom);
    Draw(window);
  }

  // The page view painted now (the after-draw step runs for every object drawn), twice so that
  // what the first painting changed is drawn too.
  static void Draw(TfrmMain& window) {
    for (int i = 0; i < 2; ++i) {
      window.VavodIv1->viewport()->repaint();
      QCoreApplication::processEvents();
    }
  }

  // A note body as the note tool makes it: a collapsed memo with the next free marker.
  static int32_t NewNoteBody(TfrmMain& window, int32_t left, int32_t top, const std::string& content = {}) {
    TVavodIvVect& view = *window.VavodIv1;
    const int32_t body = view.AddObjectFromTemplate();
    view.SetObjKind(body, vokMemo);
    // The marker comes first and the content follows it directly, as in "=$Note-1$=first". The
    // free number depends on the notes already in the view, so calls made one after another get
    // different markers.
    view.SetObjText(body, window.GetFreeAnnNoteName() + content);
    // The one-pixel step from left to right and top to bottom is the collapsed form; the paste
    // test gives its memo the same size to have it taken for a note.
    view.SetObjRect(body, TRect{left, top, left + 1, top + 1});
    return body;
  }

  static int32_t MarkCount(TfrmMain& window) {
    // Counts the marks held for page 0, not the view's objects. The two differ once icons exist: a
    // box, a note body and its icon are three objects but two marks.
    return window.VavodIvMView1->GetMIO().GetParams(0)->GetImagingAnnot().CountMarks();
  }
};

// The first window lives in its own block, so it is gone before the second one opens the saved
// file.
TEST_F(MainWindowNotesTest, ANoteIsWrittenStoredAndReopenedWithItsIcon) {
  {
    auto window = OpenWindow();
    TVavodIvVect& view = *window->VavodIv1;
    const int32_t body = NewNoteBody(*window, 100, 80);
    EXPECT_EQ(view.GetObjText(body), "=$Note-1$=");
    // The lambda stands in for the user: it types, makes all the text bold with the toolbar button
    // and accepts.
    window->frmAnnNote->Ask = [](TfrmAnnNote& editor) {
      EXPECT_FALSE(editor.Memo1->isReadOnly());
      QTest::keyClicks(editor.Memo1, "Hello");
      editor.Memo1->selectAll();
      editor.StandardToolBar->BoldButton->click();
      return true;
    };
    window->ShowNote(body, false);
    const std::string text = view.GetObjText(body);
    // rfind with position 0 can match only at the start, so this checks that the marker is kept
    // and the rich text follows it at once.
    EXPECT_EQ(text.rfind("=$Note-1$={\\rtf", 0), 0u) << text;
    EXPECT_NE(text.find("Hello"), std::string::npos);
    EXPECT_NE(text.find("\\b"), std::string::npos) << "the bold button formats the text";
    EXPECT_TRUE(window->PageCaptions[0].Changed);
    // Two marks are the document's own box and the new note.
    EXPECT_EQ(MarkCount(*window), 2) << "the page's annotations hold the note at once";

    // Drawn, the body gets its name and its icon, 10 screen pixels up and left of it.
    Draw(*window);
    EXPECT_EQ(view.GetObjName(body), "Note-1");
    const int32_t icon = view.FindObjectByName("Icon-1");
    ASSERT_GE(icon, 0);
    EXPECT_EQ(view.GetObjKind(icon), vokBitmap);
    EXPECT_EQ(view.GetObjRect(icon), (TRect{90, 70, 113, 93}));
    // At 50 % both keep their screen size.
    ShowAtZoom(*window, 50);
    // The icon is 24 screen pixels wide, edges 90 and 113 both counted, so at 50 % it needs 24 *
    // 100 / 50 = 48 page pixels. The body's 2 screen pixels become 4 in the same way.
    EXPECT_EQ(view.GetObjWidth(icon), 48);
    EXPECT_EQ(view.GetObjHeight(icon), 48);
    EXPECT_EQ(view.GetObjWidth(body), 4);
    // Stored again while the view holds the icon too, so an icon written by mistake would raise
    // the count to 3.
    StorePageAnnotations(*window);
    EXPECT_EQ(MarkCount(*window), 2) << "the icon is never stored";
    ASSERT_TRUE(window->mnuSaveClick());
  }
  auto window = OpenWindow();
  TVavodIvVect& view = *window->VavodIv1;
  ASSERT_EQ(view.ObjectCount(), 3) << "box, body and its icon made again";
  const int32_t body = view.FindObjectByName("Note-1");
  ASSERT_GE(body, 0);
  EXPECT_GE(view.FindObjectByName("Icon-1"), 0);
  QString shown;
  // Accepts without touching the text, so the check on Doc.Modified below sees only what opening
  // the note and pressing OK do.
  window->frmAnnNote->Ask = [&](TfrmAnnNote& editor) {
    shown = editor.Memo1->toPlainText();
    return true;
  };
  window->ShowNote(body, false);
  EXPECT_EQ(shown, "Hello");
  EXPECT_FALSE(window->Doc.Modified) << "OK without a change stores nothing";
}

TEST_F(MainWindowNotesTest, PlainNotesOpenWithLineBreaksAndReadOnlyNotesStoreNothing) {
  auto window = OpenWindow({"/r"});
  TVavodIvVect& view = *window->VavodIv1;
  // The content holds a backslash, r, backslash and n as four plain characters, not a real line
  // break. The editor shows them as a break, while the stored text must keep them as written.
  const int32_t body = NewNoteBody(*window, 50, 50, "first\\r\\nsecond");
  bool readOnly = false;
  QString shown;
  window->frmAnnNote->Ask = [&](TfrmAnnNote& editor) {
    readOnly = editor.Memo1->isReadOnly();
    shown = editor.Memo1->toPlainText();
    // The tag is set by hand and the dialog accepted, to show that neither gets a read-only note
    // stored.
    editor.Memo1Tag = 1;
    return true;
  };
  window->ShowNote(body, true);
  EXPECT_TRUE(readOnly);
  EXPECT_EQ(shown, "first\nsecond");
  EXPECT_EQ(view.GetObjText(body), "=$Note-1$=first\\r\\nsecond");
  // Adding objects straight to the view leaves no undo step, so any count above 0 would come from
  // ShowNote.
  EXPECT_EQ(view.GetObjUndoCount(), 0);
  EXPECT_FALSE(window->Doc.Modified);
}

TEST_F(MainWindowNotesTest, EditingAPlainNoteMakesItRichTextWithOneUndoStep) {
  auto window = OpenWindow();
  TVavodIvVect& view = *window->VavodIv1;
  const int32_t body = NewNoteBody(*window, 50, 50, "first\\r\\nsecond");
  window->frmAnnNote->Ask = [](TfrmAnnNote& editor) {
    // The cursor goes to the end so that the typed mark lands right behind "second" and the two
    // can be found as one string.
    editor.Memo1->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor.Memo1, "!");
    return true;
  };
  window->ShowNote(body, true);
  const std::string text = view.GetObjText(body);
  // Typing one plain character is enough to turn the whole note into rich text; no formatting is
  // needed.
  EXPECT_EQ(text.rfind("=$Note-1$={\\rtf", 0), 0u) << text;
  EXPECT_NE(text.find("second!"), std::string::npos) << text;
  EXPECT_EQ(view.GetObjUndoCount(), 1);
  EXPECT_TRUE(window->Doc.Modified);
}

TEST_F(MainWindowNotesTest, LinksOpenOnlyForWebAndMailAddressesAfterYes) {
  auto window = OpenWindow();
  std::vector<std::string> opened;
  // Replaces the real opening of addresses, so no browser or mail program starts and the test sees
  // which ones got through.
  window->OpenUrl = [&](const QUrl& url) {
    opened.push_back(url.toString().toStdString());
    return true;
  };
  const char* addresses[] = {"https://example.org/a?b=1", "http://example.org/", "mailto:someone@example.org",
                             "file:///etc/passwd", "javascript:alert(1)", "ftp://example.org/f", "smb://host/x"};
  // With Yes given to every question, an address that stays unopened was refused for its kind and
  // not by the answer.
  Answer = QMessageBox::Yes;
  for (const char* address : addresses) window->OpenNoteLink(address);
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/a?b=1", "http://example.org/",
                                              "mailto:someone@example.org"}));
  // One message for each address: three questions and four refusals. Shown[3] therefore belongs to
  // the file address, the first one refused.
  ASSERT_EQ(Shown.size(), 7u);
  EXPECT_NE(Shown[0].find("https://example.org/a?b=1"), std::string::npos) << "the whole address is asked about";
  EXPECT_NE(Shown[3].find("Only web"), std::string::npos) << Shown[3];
  opened.clear();
  Answer = QMessageBox::No;
  window->OpenNoteLink("https://example.org/");
  EXPECT_TRUE(opened.empty());

  // A click on a written address in the editor goes the same way.
  Answer = QMessageBox::Yes;
  const int32_t body = NewNoteBody(*window, 50, 50, "see https://example.org/x here");
  window->frmAnnNote->Ask = [](TfrmAnnNote& editor) {
    // The editor must be on screen before the click, so that its text is laid out and cursorRect
    // gives a real place.
    editor.show();
    const QTextBlock line = editor.Memo1->document()->firstBlock();
    QTextCursor at(line);
    // "see " takes positions 0 to 3 and the address starts at 4, so position 8 is inside "https".
    at.setPosition(line.position() + 8);
    const QPoint point = editor.Memo1->cursorRect(at).center();
    // cursorRect counts from the viewport, so the click is sent there and not to the editor's
    // frame.
    QTest::mouseClick(editor.Memo1->viewport(), Qt::LeftButton, {}, point);
    editor.hide();
    return false;
  };
  window->ShowNote(body, false);
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/x"});
}

TEST_F(MainWindowNotesTest, APastedCollapsedMemoBecomesTheNextNote) {
  auto window = OpenWindow();
  TVavodIvVect& view = *window->VavodIv1;
  NewNoteBody(*window, 40, 40);
  const int32_t third = NewNoteBody(*window, 60, 60);
  // This note was given Note-2; changing its marker to Note-3 leaves 2 free between two used
  // numbers.
  view.SetObjText(third, "=$Note-3$=");
  const int32_t pasted = view.AddObjectFromTemplate();
  view.SetObjKind(pasted, vokMemo);
  view.SetObjText(pasted, "pasted");
  view.SetObjRect(pasted, TRect{120, 120, 121, 121});
  Draw(*window);
  // The gap is filled first: with 1 and 3 in use the pasted memo becomes 2, not 4, and its own
  // text follows the marker.
  EXPECT_EQ(view.GetObjText(pasted), "=$Note-2$=pasted");
  EXPECT_EQ(view.GetObjName(pasted), "Note-2");
  EXPECT_GE(view.FindObjectByName("Icon-2"), 0);
  EXPECT_GE(view.FindObjectByName("Icon-3"), 0);
}

TEST_F(MainWindowNotesTest, PropertiesDialogShowsTheObjectsBoxBesideItAndReturnsTheChoice) {
  auto window = OpenWindow();
  TVavodIvVect& view = *window->VavodIv1;
  const int32_t line = view.AddObjectFromTemplate();
  view.SetObjKind(line, vokLine);
  view.SetObjRect(line, TRect{200, 20, 280, 60});
  // At 300 % the 300 pixel wide page takes 900 screen pixels and the line starts 600 from its left
  // edge, which leaves room for the dialog on that side.
  ShowAtZoom(*window, 300);

  TfrmAnnotationProperties& dialog = *window->frmAnnotationProperties;
  dialog.ColDlg = [](QColor& color, QWidget*) {
    color = QColor(0, 0, 255);
    return true;
  };
  QString title, caption;
  std::vector<bool> shown;
  QRect placed;
  dialog.Ask = [&](TfrmAnnotationProperties& d) {
    d.show();
    placed = d.frameGeometry();
    title = d.Box9->title();
    caption = d.windowTitle();
    // isHidden tells whether a box itself was hidden, whatever the state of the dialog. The second
    // Ask below never shows the dialog, where isVisible would be false for every box.
    shown = {!d.Box9->isHidden(), !d.Box7->isHidden(), !d.Box10->isHidden(), !d.box11->isHidden(), !d.box12->isHidden()};
    EXPECT_EQ(d.E9UD->value(), 2);
    EXPECT_EQ(d.col9->Color(), QColor(255, 0, 0));
    d.col9Click(*d.col9);
    d.E9UD->setValue(7);
    d.hide();
    return true;
  };
  TAnnotationLook look{clRed, 2};
  ASSERT_TRUE(window->ShowAnnotationProperties(line, kAnnDialogLine, look));
  // TColor keeps red in the lowest byte and blue in the highest, so the chosen QColor(0, 0, 255)
  // comes back as 0xFF0000.
  EXPECT_EQ(look.Color, TColor(0xFF0000));
  EXPECT_EQ(look.PenWidth, 7);
  EXPECT_EQ(title, " Line ");
  EXPECT_EQ(caption, " Annotation Properties");
  EXPECT_EQ(shown, (std::vector<bool>{true, false, false, false, false}));
  // The line lies in the right half of the window: the dialog opens on its left.
  EXPECT_LT(placed.left(), view.viewport()->mapToGlobal(QPoint(view.XBmp2Scr(200), 0)).x());

  dialog.Ask = [&](TfrmAnnotationProperties& d) {
    shown = {!d.Box9->isHidden(), !d.Box7->isHidden(), !d.Box10->isHidden()};
    // The click handler takes the button as its argument, so the one named for col9 serves the
    // highlight box's col7 as well.
    d.col9Click(*d.col7);
    return true;
  };
  look = {0x00FFFF, 1};
  ASSERT_TRUE(window->ShowAnnotationProperties(line, kAnnDialogHighlight, look));
  EXPECT_EQ(shown, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(look.Color, TColor(0xFF0000));

  // Cancel gives nothing back.
  dialog.Ask = [](TfrmAnnotationProperties& d) {
    d.E9UD->setValue(40);
    return false;
  };
  look = {clRed, 3};
  EXPECT_FALSE(window->ShowAnnotationProperties(line, kAnnDialogRectangle, look));
  // The 40 entered before Cancel must not reach the caller's look.
  EXPECT_EQ(look.PenWidth, 3);
}

TEST_F(MainWindowNotesTest, TextObjectsGetTheStyleWindowWithBackgroundOnlyForTextBoxes) {
  auto window = OpenWindow();
  TVavodIvVect& view = *window->VavodIv1;
  const int32_t text = view.AddObjectFromTemplate();
  view.SetObjKind(text, vokMemo);
  // A clear brush makes this memo a plain text object; the solid brush of the second one makes it
  // a text box, and only that one gets the background button.
  view.SetObjBrushStyle(text, bsClear);
  view.SetObjText(text, "plain text");
  view.SetObjRect(text, TRect{200, 20, 280, 60});
  const int32_t box = view.AddObjectFromTemplate();
  view.SetObjKind(box, vokMemo);
  view.SetObjBrushStyle(box, bsSolid);
  view.SetObjBrushColor(box, 0x00FFFF);
  view.SetObjText(box, "boxed text");
  view.SetObjRect(box, TRect{20, 120, 100, 160});
  ShowAtZoom(*window, 300);
  TfrmTxtStyle& style = *window->frmTxtStyle;
  const auto backgroundShown = [&] {
    // A widget in a QToolBar is shown and hidden through the action that holds it, so the button's
    // action is looked up and asked.
    for (QAction* action : style.StandardToolBar->actions()) {
      if (style.StandardToolBar->widgetForAction(action) == style.BackGround) return action->isVisible();
    }
    return false;
  };
  window->ShowTxtStyle(text);
  EXPECT_TRUE(style.isVisible());
  EXPECT_FALSE(backgroundShown());
  EXPECT_EQ(style.Tag, text);
  // An object in the right half: the window opens on its left.
  const QPoint objectLeft = view.viewport()->mapToGlobal(QPoint(view.XBmp2Scr(200), 0));
  EXPECT_LT(style.frameGeometry().left(), objectLeft.x());
  style.hide();

  window->ShowTxtStyle(box);
  EXPECT_TRUE(backgroundShown());
  // 0x00FFFF has red and green full and blue 0, which is yellow.
  EXPECT_EQ(style.BackGround->Color(), QColor(255, 255, 0));
  style.StandardToolBar->ColorDialog1 = [](QColor& color, QWidget*) {
    color = QColor(0, 255, 0);
    return true;
  };
  style.BackgroundMouseDown();
  // The colour reaches the object as soon as it is picked; this window has no OK to wait for.
  EXPECT_EQ(view.GetObjBrushColor(box), TColor(0x00FF00));
  EXPECT_TRUE(window->Doc.Modified);
  style.hide();
}

TEST_F(MainWindowNotesTest, FormatBarAppliesItsControlsToTheSelection) {
  // No main window is started here, and widgets cannot be made without an application object.
  kestrava::test::EnsureQtApplication<QApplication>();
  TMemoFormatBar bar;
  QTextEdit edit;
  bar.Editor = [&] { return &edit; };
  int32_t applied = 0;
  bar.OnApplied = [&] { ++applied; };
  edit.setPlainText("Hello");
  edit.selectAll();
  bar.show();
  bar.FontSize->setText("abc");
  QTest::keyClick(bar.FontSize, Qt::Key_Return);
  EXPECT_EQ(edit.textCursor().charFormat().fontPointSize(), 8) << "a size that is no number is 8";
  bar.FontSize->setText("14");
  QTest::keyClick(bar.FontSize, Qt::Key_Enter);
  EXPECT_EQ(edit.textCursor().charFormat().fontPointSize(), 14);
  bar.UnderlineButton->click();
  EXPECT_TRUE(edit.textCursor().charFormat().fontUnderline());
  bar.RightAlign->click();
  EXPECT_TRUE(edit.document()->firstBlock().blockFormat().alignment() & Qt::AlignRight);
  // Two sizes, the underline and the alignment make four; the entry "abc" counts too, since it
  // applies size 8.
  EXPECT_EQ(applied, 4);
  // The bar follows the selection.
  QTextCursor start(edit.document());
  // The new cursor selects nothing and stands at the start, so the bar has to read the format at a
  // bare position.
  edit.setTextCursor(start);
  bar.Text2Controls();
  EXPECT_TRUE(bar.RightAlign->isChecked());
  EXPECT_FALSE(bar.BoldButton->isChecked());
}

TEST_F(MainWindowNotesTest, PropertiesNumberEntriesTakeDigitsOnlyAndKeepEsc) {
  kestrava::test::EnsureQtApplication<QApplication>();
  TfrmAnnotationProperties dialog;
  dialog.show();
  ASSERT_NE(dialog.E9, nullptr);
  dialog.E9->selectAll();
  // The letter and the minus are dropped and the digits join to 12; the old number was selected
  // first, so it is replaced and not added to.
  QTest::keyClicks(dialog.E9, "1a-2");
  EXPECT_EQ(dialog.E9UD->value(), 12);
  // Esc would close a QDialog if it got that far, so the dialog staying open shows that the entry
  // kept the key.
  QTest::keyClick(dialog.E9, Qt::Key_Escape);
  EXPECT_TRUE(dialog.isVisible());
  dialog.reject();
}

// Not a check: with KESTRAVA_SCREENSHOT naming a file (and a real display), the window with a
// note open in its editor beside the page is written there.
TEST_F(MainWindowNotesTest, Screenshot) {
  const char* target = std::getenv("KESTRAVA_SCREENSHOT");
  if (target == nullptr || QGuiApplication::platformName() == "offscreen") GTEST_SKIP() << "no screenshot asked for";
  auto window = OpenWindow();
  window->move(0, 0);
  window->resize(1000, 700);
  TVavodIvVect& view = *window->VavodIv1;
  const int32_t line = view.AddObjectFromTemplate();
  view.SetObjKind(line, vokLine);
  view.SetObjPenColor(line, clRed);
  view.SetObjPenWidth(line, 3);
  view.SetObjRect(line, TRect{40, 140, 260, 180});
  const int32_t body = NewNoteBody(*window, 150, 60, "Check the totals\\r\\nbefore sending: https://example.org");
  ShowAtZoom(*window, 200);
  window->frmAnnNote->Ask = [&](TfrmAnnNote& editor) {
    editor.show();
    editor.Memo1->selectAll();
    editor.StandardToolBar->BoldButton->click();
    // Gives the real display time to paint the editor before the screen is grabbed.
    QTest::qWait(800);
    QScreen* screen = QGuiApplication::primaryScreen();
    // Window id 0 stands for the whole screen, so the page and the editor beside it are both in
    // the picture.
    screen->grabWindow(0).save(QString::fromUtf8(target));
    editor.hide();
    return false;
  };
  window->ShowNote(body, false);
  EXPECT_TRUE(fs::exists(target));
}

}  // namespace
