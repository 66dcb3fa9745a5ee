// What the user is typing and has not confirmed (a text on the page, the IPTC / DICOM dialog's
// fields, File Info's names, a sticky note) is kept by every command that writes, closes or
// changes pages, and stays with the page it was typed for wherever that page goes. Driven
// through the window; the saved files are read by exiftool and tiffdump and by our own
// annotation reader.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <functional>
#include <map>

#include "annotations/iertf.h"
#include "annotations/ievect.h"
#include "annotations/ievectobjects.h"
#include "annotations/imagingannot_objects.h"
#include "app/annotate/sticky_note.h"
#include "app/annotate/sticky_note_dialog.h"
#include "app/metadata/metadata_dialog.h"
#include "app/pages/properties_dialog.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/vavodivmio.h"
#include "tests/app/page_documents.h"
#include "tests/app/page_view_fixture.h"
#include "tests/support/exiftool_json.h"
#include "tests/support/set_up.h"
#include "tests/support/tiff_tools.h"
#include "views/vavodivmview.h"

namespace {

using kestrava::test::TPageKind;

// Pages are told apart by their widths: page n (from 1) is kBaseWidth + n pixels wide.
constexpr int32_t kBaseWidth = 400;
constexpr int32_t kTagPageName = 285;
constexpr int32_t kTagIPTC = 33723;
constexpr const char* kTitle = "Harbour plan";
constexpr const char* kWord = "OnlyAnn";

// The plain text of the texts, memos and notes of a layer, one after the other.
std::string Texts(const TIEVectObjects& layer) {
  std::string all;
  for (int32_t k = 0; k < layer.ObjectCount(); ++k) {
    const int32_t h = layer.GetObjectHandle(k);
    if (layer.GetObjKind(h) != vokMemo && layer.GetObjKind(h) != vokText) continue;
    const TNoteText note = SplitNoteText(layer.GetObjText(h));
    QTextDocument document;
    if (IEReadRtf(note.Content, document, QFont(), Qt::black))
      all += document.toPlainText().toStdString();
  }
  return all;
}

// Page n's texts in a saved file, as our reader makes its annotation objects again.
std::string SavedTexts(const std::string& file, int32_t n) {
  TIEMViewStore strip;
  strip.GetMIO().LoadFromFileTIFF(file);
  for (int32_t i = 0; i < strip.ImageCount(); ++i) {
    if (strip.ImageOriginalWidth(i) != kBaseWidth + n) continue;
    TIEVectObjects layer;
    CreateVectObjects(strip.GetMIO().GetParams(i)->GetImagingAnnot(), &layer);
    return Texts(layer);
  }
  return "(page not saved)";
}

// The page names (tiffdump) and IPTC Object Names (exiftool) of a saved file, by page n (from
// 1) of the pages that have them. exiftool names the IPTC block of the first directory "IPTC"
// and those of later directories "IPTC2", "IPTC3" ... in file order; tiffdump tells which
// directories have one.
struct TSavedNames {
  std::map<int32_t, std::string> PageNames;
  std::map<int32_t, std::string> Titles;
};
TSavedNames SavedNames(const std::string& file) {
  TSavedNames saved;
  const std::vector<std::string> directories = kestrava::test::TiffDumpDirectories(file);
  const QJsonObject read = kestrava::test::ExifToolJson({"-a", "-G1", "-IPTC:ObjectName"}, file);
  int32_t later = 1;
  for (size_t d = 0; d < directories.size(); ++d) {
    const int32_t n =
        std::stoi(kestrava::test::TiffDumpTagIn(directories[d], 256).value_or("0")) - kBaseWidth;
    if (const auto name = kestrava::test::TiffDumpTagIn(directories[d], kTagPageName)) {
      const std::string text = kestrava::test::TiffDumpText(*name);
      saved.PageNames[n] = text.substr(0, text.find('\0'));
    }
    if (!kestrava::test::TiffDumpTagIn(directories[d], kTagIPTC)) continue;
    const std::string group = d == 0 ? "IPTC" : "IPTC" + std::to_string(++later);
    saved.Titles[n] = kestrava::test::JsonText(read, (group + ":ObjectName").c_str());
  }
  return saved;
}

// Rejects every modal dialog that opens while act runs (the user cancels it).
void CancellingDialogs(const std::function<void()>& act) {
  QTimer cancel;
  cancel.setInterval(20);
  QObject::connect(&cancel, &QTimer::timeout, [] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
  });
  cancel.start();
  act();
}

// A drag's data delivered to target at point, as the window system's drag loop would.
void DeliverDrop(QWidget* target, const QPoint& point, const QMimeData* data) {
  QDragEnterEvent enter(point, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDragMoveEvent move(point, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &move);
  QDropEvent drop(QPointF(point), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  QCoreApplication::processEvents();
}

class TypedInputTest : public PageViewFixture {
 protected:
  ~TypedInputTest() override { QGuiApplication::clipboard()->clear(); }

  // A window on a document of count grey pages (page n kBaseWidth + n wide) on page 3; the
  // outside editor and the dialogs with hooks do nothing.
  std::unique_ptr<TfrmMain> OnPage3(int32_t count) {
    std::vector<kestrava::test::TTestPage> pages;
    for (int32_t n = 1; n <= count; ++n) pages.push_back({TPageKind::Grey, kBaseWidth + n, 300});
    File = (Dir / "pages.tif").string();
    auto window = StartWith(pages);
    window->Settings.Backup = false;
    window->EditPageRoutine = [](TEditorHost&, const TEditorRequest&) { return TEditorResult{}; };
    window->ShowPrintDialog = [](TfrmPrint&) {};
    window->ShowMailDialog = [](TfrmMail&) {};
    window->ShowMailWhatDialog = [](TfrmMailWhat&) {};
    window->ShowStampDialog = [](TStampDialog&) {};
    window->AskAnnotationFileName = [] { return std::string(); };
    ClickThumbnail(*window, 2);
    return window;
  }

  // Where page n (from 1) is in the strip now; -1 when it is not there.
  int32_t IndexOf(int32_t n) const {
    for (int32_t i = 0; i < Window->VavodIvMView1->ImageCount(); ++i)
      if (Window->VavodIvMView1->ImageOriginalWidth(i) == kBaseWidth + n) return i;
    return -1;
  }

  // The Document Title and the texts the window holds for the page at index.
  std::string HeldTitle(int32_t index) const {
    return index >= 0 && index < Window->PageProperties.Count()
               ? Window->PageProperties[index].PageIPTCTitle
               : "(no page)";
  }
  std::string HeldTexts(int32_t index) const {
    if (index < 0 || index >= Window->VavodIvMView1->ImageCount()) return "(no page)";
    TIEVectObjects layer;
    CreateVectObjects(Window->VavodIvMView1->GetMIO().GetParams(index)->GetImagingAnnot(), &layer);
    return Texts(layer);
  }

  // File > File Info; the user types name into its Page Name field.
  void TypePageName(const char* name) {
    Window->mnuTIFFProperties->trigger();
    QLineEdit* field = Window->frmProperties->E6;
    field->setFocus();
    QTest::keyClicks(field, name);
  }

  // File > File Info and its "IPTC / DICOM" button; the user types the Document Title and
  // presses no OK.
  void TypeTitle() {
    if (!Window->frmProperties->isVisible()) Window->mnuTIFFProperties->trigger();
    QTest::mouseClick(Window->frmProperties->btnMetaData, Qt::LeftButton);
    ASSERT_TRUE(Window->frmMetaData->isVisible());
    auto* field = Window->frmMetaData->findChild<QLineEdit*>("T_Title");
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClicks(field, kTitle);
  }

  // The Text tool: a box dragged on the page shown and the word typed into it.
  void TypeText() {
    Window->btnAnnText->trigger();
    Drag(At(40, 40), At(300, 120));
    ASSERT_TRUE(View->IsTextEditing());
    QTest::keyClicks(View->GetMemoEditor(), kWord);
  }

  // Both at once: a title typed into IPTC / DICOM, then a text typed on the page.
  void TypeBoth() {
    TypeTitle();
    TypeText();
  }

  // The user clicks the button of item on the main tool bar.
  void ClickButton(QAction* item) {
    QWidget* button = Window->findChild<QToolBar*>("TBToolbar2")->widgetForAction(item);
    ASSERT_NE(button, nullptr) << item->objectName().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
  }

  QPoint Centre(int32_t page) const {
    const TVavodIvMView& strip = *Window->VavodIvMView1;
    return {strip.ImageX(page) - strip.GetViewX() + strip.GetThumbWidth() / 2,
            strip.ImageY(page) - strip.GetViewY() + strip.GetThumbHeight() / 2};
  }

  // The user drags page from's thumbnail onto page to's.
  void DragPage(int32_t from, int32_t to) {
    QWidget* strip = Window->VavodIvMView1->viewport();
    Window->RunDrag = [&](QDrag& drag) { DeliverDrop(strip, Centre(to), drag.mimeData()); };
    const QPoint start = Centre(from);
    QTest::mousePress(strip, Qt::LeftButton, Qt::NoModifier, start);
    for (int32_t k = 1; k <= 10; ++k) QTest::mouseMove(strip, start + QPoint(k, k));
    QTest::mouseRelease(strip, Qt::LeftButton, Qt::NoModifier, start + QPoint(10, 10));
  }

  std::string File;
};

// Page 3 of 12, a Document Title typed into IPTC / DICOM and a text on the page, neither
// confirmed: every way of saving writes both into page 3, and a document that is saved asks
// nothing when the window closes after.
TEST_F(TypedInputTest, EveryWayOfSavingWritesWhatIsBeingTyped) {
  if (!kestrava::test::HaveTools({"exiftool", "tiffdump"}))
    GTEST_SKIP() << "needs exiftool and tiffdump";
  for (const TWayOfSaving& c : WaysOfSaving()) {
    SCOPED_TRACE(c.Name);
    auto window = OnPage3(12);
    TypeBoth();
    Shown.clear();
    Answer = QMessageBox::Yes;
    c.Save(*window);
    const std::string saved = c.SavedAs != nullptr ? (Dir / c.SavedAs).string() : File;
    EXPECT_EQ(SavedNames(saved).Titles, (std::map<int32_t, std::string>{{3, kTitle}}));
    EXPECT_EQ(SavedTexts(saved, 3), kWord);
    if (c.Closes) {
      EXPECT_EQ(Shown.size(), 1u) << "the question whether to save";
      continue;
    }
    EXPECT_FALSE(window->windowTitle().contains('*'));
    EXPECT_TRUE(Shown.empty()) << Shown.front();
    window->mnuExit->trigger();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(Shown.empty()) << "a saved document closes without a question";
  }
}

// Every other command that writes, closes or changes pages stores what is being typed before
// it does anything (also when its dialog is then cancelled): page 3 holds both after it.
TEST_F(TypedInputTest, EveryCommandStoresWhatIsBeingTypedFirst) {
  struct Case {
    const char* Name;
    std::function<void(TfrmMain&)> Act;
    bool TakesThePage = false;  // page 3 goes: Undo brings it back
  };
  const auto item = [](QAction* TfrmMain::*action) {
    return [action](TfrmMain& w) { (w.*action)->trigger(); };
  };
  const Case cases[] = {
      {"File > Save as, cancelled", item(&TfrmMain::mnuSaveAs)},
      {"File > Convert to PDF, cancelled", item(&TfrmMain::mnuToPDF)},
      {"File > Convert to EPS, cancelled", item(&TfrmMain::mnuToEPS)},
      {"Extract all pages to TIFF, cancelled",
       [](TfrmMain& w) { w.mnuExtractAll->actions().front()->trigger(); }},
      {"the strip's Extract the page, cancelled", item(&TfrmMain::popExtract)},
      {"File > Append, cancelled", item(&TfrmMain::mnuAppend)},
      {"File > Split, cancelled", item(&TfrmMain::mnuSplit)},
      {"File > Merge, cancelled", item(&TfrmMain::mnuMerge)},
      {"File > Print", item(&TfrmMain::mnuPrint)},
      {"the strip's Print", item(&TfrmMain::popPrint)},
      {"File > Send by E-Mail", item(&TfrmMain::mnuMail)},
      {"File > Close, Cancel", item(&TfrmMain::mnuClose)},
      {"File > Exit, Cancel", item(&TfrmMain::mnuExit)},
      {"the window's close button, Cancel", [](TfrmMain& w) { w.close(); }},
      {"File > File Info", item(&TfrmMain::mnuTIFFProperties)},
      {"Page > Insert before", item(&TfrmMain::mnuInsertBefore)},
      {"the Insert after button", [this](TfrmMain& w) { ClickButton(w.btnInsertAfter); }},
      {"Page > Replace, cancelled", item(&TfrmMain::mnuLoad)},
      {"Page > Move left", item(&TfrmMain::mnuMoveLeft)},
      {"the Move right button", [this](TfrmMain& w) { ClickButton(w.btnMoveRight); }},
      {"Page > Rotate left", item(&TfrmMain::mnuRotateLeft)},
      {"the strip's Rotate 180", item(&TfrmMain::mnuRotateP180)},
      {"Page > Resize, cancelled", item(&TfrmMain::mnuResize)},
      {"Page > Deskew, cancelled", item(&TfrmMain::mnuDeskew)},
      {"Page > Edit the page", item(&TfrmMain::mnuEditPage)},
      {"a double click on the page's thumbnail",
       [this](TfrmMain& w) {
         QTest::mouseDClick(w.VavodIvMView1->viewport(), Qt::LeftButton, Qt::NoModifier, Centre(2));
       }},
      {"dragging the page's thumbnail onto page 1", [this](TfrmMain&) { DragPage(2, 0); }},
      {"the strip's Copy", item(&TfrmMain::popCopyPage)},
      {"Tools > Batch Stamp", item(&TfrmMain::mnuStamp)},
      {"Annotations > Save annotation as, cancelled",
       [](TfrmMain& w) {
         Q_EMIT w.mnuAnnotations->aboutToShow();
         w.annSaveAsM->trigger();
       }},
      {"Page > Delete", item(&TfrmMain::mnuDelete), true},
      {"the strip's Delete", item(&TfrmMain::popDelete), true},
      {"the Delete key in the strip",
       [](TfrmMain& w) {
         w.VavodIvMView1->setFocus();
         QTest::keyClick(w.VavodIvMView1, Qt::Key_Delete);
       },
       true},
      {"the strip's Cut", item(&TfrmMain::popCutPage), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto window = OnPage3(4);
    TypeBoth();
    const int32_t page = window->PageId(2);
    CancellingDialogs([&] { c.Act(*window); });
    EXPECT_FALSE(View->IsTextEditing());
    EXPECT_FALSE(window->frmMetaData->Modified);
    if (c.TakesThePage) {
      EXPECT_EQ(IndexOf(3), -1);
      window->mnuUndo->trigger();
    }
    const int32_t at = c.TakesThePage ? IndexOf(3) : window->PageOfId(page);
    EXPECT_EQ(HeldTitle(at), kTitle);
    EXPECT_EQ(HeldTexts(at), kWord);
  }
}

// An Undo while something is being typed takes back what was typed: it is stored as the newest
// step, and that is the step undone; the step before it stays for the next Undo.
TEST_F(TypedInputTest, AnUndoTakesBackWhatIsBeingTyped) {
  const std::function<void(TfrmMain&)> undos[] = {
      [](TfrmMain& w) { w.mnuUndo->trigger(); },
      [this](TfrmMain& w) { ClickButton(w.btnUndo); },
      [](TfrmMain& w) { w.popUndo2->trigger(); },
  };
  for (const auto& undo : undos) {
    auto window = OnPage3(4);
    window->mnuRotateRight->trigger();
    ASSERT_EQ(window->History.Count(), 1);
    const std::string turn = window->History.Last();
    TypeTitle();
    undo(*window);
    EXPECT_EQ(HeldTitle(2), "");
    EXPECT_EQ(window->History.Last(), turn);
    TypeText();
    undo(*window);
    EXPECT_FALSE(View->IsTextEditing());
    EXPECT_EQ(HeldTexts(2), "");
    EXPECT_EQ(View->ObjectCount(), 0);
    EXPECT_EQ(window->History.Last(), turn);
  }
}

// A sticky note typed and closed by any way the editor has (it has only OK) keeps its text.
TEST_F(TypedInputTest, ANoteClosedAnyWayKeepsItsText) {
  const struct {
    const char* Name;
    std::function<void(TfrmAnnNote&)> Close;
  } cases[] = {
      {"its close button", [](TfrmAnnNote& editor) { editor.close(); }},
      {"ESC", [](TfrmAnnNote& editor) { QTest::keyClick(editor.Memo1, Qt::Key_Escape); }},
      {"OK", [](TfrmAnnNote& editor) { QTest::mouseClick(editor.btnOK, Qt::LeftButton); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto window = OnPage3(4);
    TfrmAnnNote& editor = *window->frmAnnNote;
    std::function<void()> typeAndClose = [&] {
      if (!editor.isVisible()) return QTimer::singleShot(10, typeAndClose);
      QTest::keyClicks(editor.Memo1, "Note one");
      c.Close(editor);
    };
    QTimer::singleShot(10, typeAndClose);
    ClickTool(window->btnAnnNote);
    Click(At(100, 100));
    EXPECT_FALSE(editor.isVisible());
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(SavedTexts(File, 3), "Note one");
  }
}

// A page name typed into File Info and a Document Title typed into IPTC / DICOM on page 3 are
// page 3's however the pages are then put in another order, and are saved in page 3's
// directory and nowhere else.
TEST_F(TypedInputTest, WhatIsTypedForAPageIsSavedWithThatPageWhereverItGoes) {
  if (!kestrava::test::HaveTools({"exiftool", "tiffdump"}))
    GTEST_SKIP() << "needs exiftool and tiffdump";
  const struct {
    const char* Name;
    std::function<void(TfrmMain&)> Reorder;
  } cases[] = {
      {"page 10 dragged onto page 1", [this](TfrmMain&) { DragPage(9, 0); }},
      {"Page > Move page right", [](TfrmMain& w) { w.mnuMoveRight->trigger(); }},
      {"Page > Move page left", [](TfrmMain& w) { w.mnuMoveLeft->trigger(); }},
      {"Page > Insert before", [](TfrmMain& w) { w.mnuInsertBefore->trigger(); }},
      {"page 1 deleted",
       [](TfrmMain& w) {
         ClickThumbnail(w, 0);
         w.mnuDelete->trigger();
       }},
      {"deleted and brought back by Undo",
       [](TfrmMain& w) {
         w.mnuDelete->trigger();
         w.mnuUndo->trigger();
       }},
      {"page 10 dragged onto page 1 and the drag undone",
       [this](TfrmMain& w) {
         DragPage(9, 0);
         w.mnuUndo->trigger();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto window = OnPage3(12);
    TypePageName("Third");
    TypeTitle();
    c.Reorder(*window);
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(window->Doc.Modified);
    const TSavedNames saved = SavedNames(File);
    EXPECT_EQ(saved.PageNames, (std::map<int32_t, std::string>{{3, "Third"}}));
    EXPECT_EQ(saved.Titles, (std::map<int32_t, std::string>{{3, kTitle}}));
  }
}

// With no page selected (Edit > Deselect all) the dialogs still show page 3: a page name typed
// into File Info and a Document Title confirmed in IPTC / DICOM are page 3's.
TEST_F(TypedInputTest, TypedWithNoPageSelectedGoesToThePageTheDialogsShow) {
  if (!kestrava::test::HaveTools({"exiftool", "tiffdump"}))
    GTEST_SKIP() << "needs exiftool and tiffdump";
  auto window = OnPage3(4);
  window->mnuTIFFProperties->trigger();
  window->mnuDeselectAll->trigger();
  ASSERT_EQ(window->VavodIvMView1->SelectedImage(), -1);
  TypePageName("Third");
  TypeTitle();
  QTest::mouseClick(window->frmMetaData->btnOK, Qt::LeftButton);
  EXPECT_FALSE(window->frmMetaData->isVisible());
  QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
  const TSavedNames saved = SavedNames(File);
  EXPECT_EQ(saved.PageNames, (std::map<int32_t, std::string>{{3, "Third"}}));
  EXPECT_EQ(saved.Titles, (std::map<int32_t, std::string>{{3, kTitle}}));
}

}  // namespace
