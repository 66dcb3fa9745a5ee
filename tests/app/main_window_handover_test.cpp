// A file handed over by another start (through the window's socket, as a double click in the
// file manager sends it) while a dialog of the window is open: the document under the dialog is
// not replaced while the dialog is open; once it is closed and the window idle, the file opens
// as any hand-over opens it, after the question about unsaved changes. What the dialog gave
// went into the document it was opened for, and the new document is as its file holds it.
// Files from second starts of the program, several while one waits: the status bar names the
// newest, which opens, and each file it replaces as not opened. A Cancel of the question about
// unsaved changes ends that one hand-over, or that one Close: the next file handed over asks
// again.
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "annotations/ievect.h"
#include "annotations/imagingannot_objects.h"
#include "app/annotate/annotation_properties_dialog.h"
#include "app/annotate/sticky_note_dialog.h"
#include "app/files/file_dialogs.h"
#include "app/metadata/metadata_dialog.h"
#include "app/model/single_instance.h"
#include "app/pages/properties_dialog.h"
#include "app/print/print_dialog.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/tiff/ieimagingannot.h"
#include "io/vavodivmio.h"
#include "tests/app/page_documents.h"
#include "tests/app/page_view_fixture.h"
#include "tests/support/exiftool_json.h"
#include "tests/support/set_up.h"
#include "tests/support/tiff_tools.h"
#include "views/vavodivmview.h"

namespace {

namespace fs = std::filesystem;
using kestrava::test::TPageKind;

class HandOverUnderDialogTest : public PageViewFixture {
 protected:
  // Another start hands file over to the window through its socket; true when the window took
  // it (acknowledged it). The window handles events meanwhile, as in any event loop.
  bool HandOver(const std::string& file) {
    std::atomic<int> taken{-1};
    const std::string folder = (Dir / "run").string();
    const int32_t id = Window->Handle();
    std::thread sender([&] { taken = SendHandOver(folder, id, file, kestrava::test::kPatienceMs) ? 1 : 0; });
    // The answer is what counts: the wait ends with it or at the patience.
    (void)QTest::qWaitFor([&] { return taken >= 0; }, kestrava::test::kPatienceMs * 2);
    sender.join();
    return taken == 1;
  }

  // Runs use once dialog() names a shown dialog, from the event loop (within a modal dialog's
  // own loop when it is modal).
  static void WhenShown(std::function<QDialog*()> dialog, std::function<void(QDialog&)> use) {
    QTimer::singleShot(10, [dialog = std::move(dialog), use = std::move(use)]() mutable {
      QDialog* shown = dialog();
      if (shown == nullptr || !shown->isVisible()) return WhenShown(std::move(dialog), std::move(use));
      use(*shown);
    });
  }

  // The tags tiffdump lists for the first directory, with their values but the offsets.
  static std::vector<std::string> TagLines(const fs::path& file) {
    const std::vector<std::string> directories = kestrava::test::TiffDumpDirectories(file);
    std::vector<std::string> lines;
    if (directories.empty()) return lines;
    std::istringstream in(directories[0]);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("Directory ", 0) == 0 || line.find("Offsets") != std::string::npos) continue;
      lines.push_back(line);
    }
    return lines;
  }

  // The pen width of the page's first object as the file's annotations hold it, read by our
  // reader (-1: none).
  static int32_t StoredPenWidth(const fs::path& file) {
    TIEMViewStore strip;
    strip.GetMIO().LoadFromFileTIFF(file.string());
    if (strip.ImageCount() == 0) return -1;
    TIEVectObjects layer;
    CreateVectObjects(strip.GetMIO().GetParams(0)->GetImagingAnnot(), &layer);
    return layer.ObjectCount() > 0 ? layer.GetObjPenWidth(layer.GetObjectHandle(0)) : -1;
  }
};

TEST_F(HandOverUnderDialogTest, AFileHandedOverWaitsForTheDialogAndTheDialogWritesIntoItsOwnDocument) {
  const fs::path handed = Dir / "handed over.tif";
  ASSERT_EQ(kestrava::test::RunTool({"convert", "-size", "64x48", "xc:white", "-depth", "8", "-orient", "RightTop",
                                     "-compress", "lzw", handed.string()}),
            0);
  const std::vector<std::string> handedTags = TagLines(handed);
  ASSERT_NE(std::find(handedTags.begin(), handedTags.end(), "Orientation (274) SHORT (3) 1<6>"), handedTags.end());
  const fs::path old = Dir / "pages.tif";

  struct Case {
    const char* name;
    std::function<void(TfrmMain&)> open;         // the user's way to the dialog (returns once a modal one closed)
    std::function<QDialog*(TfrmMain&)> dialog;   // the dialog, once it shows
    std::function<void(TfrmMain&)> type;         // what the user does in it before the file is handed over
    std::function<void(TfrmMain&, QDialog&)> close;
    // What the document's file holds after the question's Yes; none: the dialog changed
    // nothing, there is no question and the file is as it was.
    std::function<void()> kept;
  };
  const Case cases[] = {
      {"the note window with text typed",
       [this](TfrmMain& w) {
         ClickTool(w.btnAnnNote);
         Click(At(170, 130));
       },
       [](TfrmMain& w) -> QDialog* { return w.frmAnnNote; },
       [](TfrmMain& w) { QTest::keyClicks(w.frmAnnNote->Memo1, "Typed note"); },
       [](TfrmMain& w, QDialog&) { QTest::mouseClick(w.frmAnnNote->btnOK, Qt::LeftButton); },
       [&] {
         const std::vector<uint8_t> marks = kestrava::test::TiffDumpTagBytes(old, 0, 32932);
         EXPECT_NE(std::string(marks.begin(), marks.end()).find("Typed note"), std::string::npos)
             << "the note's text is in the page's annotations";
       }},
      {"the Save as dialog",
       [](TfrmMain& w) { w.mnuSaveAs->trigger(); },
       [](TfrmMain& w) -> QDialog* { return w.SaveVavodIvDialog1; },
       [](TfrmMain&) {},
       [](TfrmMain&, QDialog& d) { d.reject(); },
       {}},
      {"the print dialog",
       [](TfrmMain& w) { w.mnuPrint->trigger(); },
       [](TfrmMain&) -> QDialog* { return qobject_cast<TfrmPrint*>(QApplication::activeModalWidget()); },
       [](TfrmMain&) {},
       [](TfrmMain&, QDialog& d) { d.reject(); },
       {}},
      {"File Info with a page name typed",
       [](TfrmMain& w) { w.mnuTIFFProperties->trigger(); },
       [](TfrmMain& w) -> QDialog* { return w.frmProperties; },
       [](TfrmMain& w) {
         w.frmProperties->E6->setFocus();
         QTest::keyClicks(w.frmProperties->E6, "Typed name");
       },
       [](TfrmMain&, QDialog& d) { d.close(); },
       [&] { EXPECT_EQ(kestrava::test::TiffDumpTagText(old, 0, 285), "Typed name" + std::string(1, '\0')); }},
      {"IPTC / DICOM with a title typed",
       [](TfrmMain& w) {
         w.mnuTIFFProperties->trigger();
         QTest::mouseClick(w.frmProperties->btnMetaData, Qt::LeftButton);
       },
       [](TfrmMain& w) -> QDialog* { return w.frmMetaData; },
       [](TfrmMain& w) {
         auto* title = w.frmMetaData->findChild<QLineEdit*>("T_Title");
         ASSERT_NE(title, nullptr);
         title->setFocus();
         QTest::keyClicks(title, "Typed title");
       },
       [](TfrmMain& w, QDialog&) {
         // OK brings File Info back, which is closed too.
         QTest::mouseClick(w.frmMetaData->btnOK, Qt::LeftButton);
         EXPECT_TRUE(w.frmProperties->isVisible());
         w.frmProperties->close();
       },
       [&] {
         EXPECT_EQ(kestrava::test::JsonText(kestrava::test::ExifToolJson({"-IPTC:ObjectName"}, old.string()), "ObjectName"),
                   "Typed title");
       }},
      {"the annotation properties with a pen width chosen",
       [this](TfrmMain& w) {
         w.btnSelectObj->trigger();
         Click(At(5, 6));
         ASSERT_GE(w.CurrentAnnObject, 0);
         w.SetAnnotationMenu();
         ASSERT_TRUE(w.annPropertiesM->isEnabled());
         w.annPropertiesM->trigger();
       },
       [](TfrmMain& w) -> QDialog* { return w.frmAnnotationProperties; },
       [](TfrmMain& w) { w.frmAnnotationProperties->E9UD->setValue(7); },
       [](TfrmMain& w, QDialog&) { QTest::mouseClick(w.frmAnnotationProperties->btnOK, Qt::LeftButton); },
       [&] { EXPECT_EQ(StoredPenWidth(old), 7); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = StartWith({{TPageKind::Grey, 240, 180, true}});
    const std::vector<unsigned char> before = kestrava::test::ReadFileBytes(old);
    Answer = QMessageBox::Yes;
    Shown.clear();
    bool handedWhileOpen = false;
    WhenShown([&] { return c.dialog(*window); },
              [&](QDialog& dialog) {
                c.type(*window);
                ASSERT_TRUE(HandOver(handed.string()));
                // Not while the dialog is open, however often the window looks at the file
                // waiting: no question, the document as it was.
                window->TakePendingHandOver();
                QCoreApplication::processEvents();
                EXPECT_TRUE(dialog.isVisible());
                EXPECT_EQ(window->Doc.DocFileName, old.string());
                EXPECT_TRUE(Shown.empty());
                EXPECT_EQ(window->RzStatusPane1->text().toStdString(),
                          "\"" + handed.string() + "\" opens once the dialogs of this window are closed.");
                handedWhileOpen = true;
                c.close(*window, dialog);
              });
    c.open(*window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return handedWhileOpen; }, kestrava::test::kPatienceMs));
    // Once it is closed, the file opens after the question about the changes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Doc.DocFileName == handed.string(); }, kestrava::test::kPatienceMs));
    ASSERT_TRUE(WaitUntilLoaded(*window));
    if (c.kept) {
      EXPECT_EQ(Shown, std::vector<std::string>{"The document \"pages.tif\" has been changed. Do you want to save "
                                                "the changes?"});
      c.kept();
    } else {
      EXPECT_EQ(Shown, std::vector<std::string>{});
      EXPECT_EQ(kestrava::test::ReadFileBytes(old), before);
    }
    // The new document is as its file holds it: not changed, no objects; a save writes what
    // the file held.
    EXPECT_EQ(window->VavodIvMView1->ImageCount(), 1);
    EXPECT_FALSE(window->Doc.Modified);
    EXPECT_EQ(window->VavodIv1->ObjectCount(), 0);
    EXPECT_EQ(window->VavodIvMView1->GetMIO().GetParams(0)->GetImagingAnnot().CountMarks(), 0);
    EXPECT_TRUE(window->PageProperties[0].PageName.empty());
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(TagLines(handed), handedTags);
    EXPECT_FALSE(kestrava::test::TiffDumpTagValues(handed, 0, 33723).has_value()) << "no IPTC block";
    Window = nullptr;
  }
}

// Answers the window's own message boxes as they come up, in order, with a click on the
// answer's button; Meanwhile runs while its box is up, before the click. The texts asked are
// kept; a box beyond the answers is kept too and closed with Esc, so that nothing hangs.
class TBoxAnswers {
 public:
  struct TAnswer {
    QMessageBox::StandardButton Button;
    std::function<void()> Meanwhile;
  };
  explicit TBoxAnswers(std::vector<TAnswer> answers = {}) : Answers(std::move(answers)) {
    QObject::connect(&Look, &QTimer::timeout, [this] { AnswerShownBox(); });
    Look.start(10);
  }
  std::vector<std::string> Asked;

 private:
  void AnswerShownBox() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible() || Answering) return;
    Answering = true;
    Asked.push_back(box->text().toStdString());
    QAbstractButton* button = nullptr;
    if (Next < Answers.size()) {
      const TAnswer& answer = Answers[Next++];
      if (answer.Meanwhile) answer.Meanwhile();
      button = box->button(answer.Button);
    }
    if (button != nullptr) {
      QTest::mouseClick(button, Qt::LeftButton);
    } else {
      QTest::keyClick(box, Qt::Key_Escape);
    }
    Answering = false;
  }

  std::vector<TAnswer> Answers;
  size_t Next = 0;
  bool Answering = false;
  QTimer Look;
};

// The window as the user has it, the one instance with "OneInstance" on, asking in its own
// message boxes; files reach it from second starts of the program, as a double click in the
// file manager starts it.
class HandOverToTheInstanceTest : public MainWindowFixture {
 protected:
  HandOverToTheInstanceTest() : Runtime("XDG_RUNTIME_DIR", (Dir / "runtime").string()) {
    fs::create_directories(Dir / "runtime");
    ::chmod((Dir / "runtime").c_str(), 0700);
  }

  // The window on document, shown and loaded: the instance a second start hands its file to.
  std::unique_ptr<TfrmMain> StartInstance(const fs::path& document) {
    TfrmMain::TEnvironment environment = Environment({document.string()});
    // Where a second start looks for the running window.
    environment.InstanceFolder = InstanceFolder();
    auto window = std::make_unique<TfrmMain>(std::move(environment));
    window->show();
    kestrava::test::RequireSetUp(
        QTest::qWaitFor([&] { return window->FirstPaintDone; }, kestrava::test::kPatienceMs), "the first paint");
    kestrava::test::RequireSetUp(WaitUntilLoaded(*window), "loading the document");
    // As the options dialog sets it.
    window->Settings.OneInstance = true;
    window->writeini();
    return window;
  }

  // A second start of the program with file; true when it handed the file over and ended. The
  // window handles events meanwhile (within a message box's own loop while one is up).
  static bool SecondStart(const fs::path& file) {
    constexpr int kRunning = -100;
    std::atomic<int> exitCode{kRunning};
    // A start that did not hand its file over runs as a window of its own: it is stopped.
    std::thread start([&] {
      exitCode = kestrava::test::RunToolWithin({KESTRAVA_PROGRAM, file.string()},
                                               std::chrono::milliseconds(kestrava::test::kPatienceMs));
    });
    (void)QTest::qWaitFor([&] { return exitCode != kRunning; }, kestrava::test::kPatienceMs * 2);
    start.join();
    return exitCode == 0;
  }

  static void MakePicture(const fs::path& file, const char* size) {
    kestrava::test::RequireSetUp(kestrava::test::RunTool({"convert", "-size", size, "xc:white", file.string()}) == 0,
                                 "making a picture with ImageMagick");
  }

  kestrava::test::ScopedEnv Runtime;
};

// A changed document, its question answered Cancel: after the question of a hand-over, after
// File > Close's question, and after File > Close's question while a file was handed over
// meanwhile (that file then asks in turn). Every later file handed over asks again: Cancel
// keeps the document, No closes it unsaved and opens the file.
TEST_F(HandOverToTheInstanceTest, ACancelEndsThatOneHandOverAndEveryLaterFileAsksAgain) {
  const fs::path old = Dir / "pages.tif";
  const fs::path b = Dir / "b.tif", c = Dir / "c.tif", d = Dir / "d.tif";
  MakePicture(b, "40x30");
  MakePicture(c, "50x20");
  MakePicture(d, "70x60");
  const std::string question = "The document \"pages.tif\" has been changed. Do you want to save the changes?";
  TfrmMain* window = nullptr;
  const auto documentKept = [&](const std::vector<unsigned char>& bytes) {
    EXPECT_EQ(window->Doc.DocFileName, old.string());
    EXPECT_TRUE(window->Doc.Modified);
    EXPECT_EQ(window->VavodIvMView1->ImageCount(), 1);
    EXPECT_EQ(kestrava::test::ReadFileBytes(old), bytes);
  };
  using TAnswer = TBoxAnswers::TAnswer;
  struct Case {
    const char* name;
    std::vector<TAnswer> answers;  // the questions until the document is left as it was
    std::function<void()> cancel;
  };
  const Case cases[] = {
      {"the question of a hand-over", {{QMessageBox::Cancel, {}}}, [&] { ASSERT_TRUE(SecondStart(b)); }},
      {"File > Close's own question", {{QMessageBox::Cancel, {}}}, [&] { window->mnuClose->trigger(); }},
      {"File > Close's question with a file handed over while it is asked",
       {{QMessageBox::Cancel,
         [&] {
           ASSERT_TRUE(SecondStart(c));
           EXPECT_EQ(window->RzStatusPane1->text().toStdString(),
                     "\"" + c.string() + "\" opens once the dialogs of this window are closed.");
         }},
        {QMessageBox::Cancel, {}}},
       [&] { window->mnuClose->trigger(); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(kestrava::test::WriteTestDocument(old.string(), {{TPageKind::Grey, 240, 180}}));
    auto started = StartInstance(old);
    window = started.get();
    window->btnRotateRight->trigger();
    ASSERT_TRUE(WaitUntilLoaded(*window));
    const std::vector<unsigned char> bytes = kestrava::test::ReadFileBytes(old);
    std::vector<TAnswer> answers = k.answers;
    answers.push_back({QMessageBox::Cancel, {}});
    answers.push_back({QMessageBox::No, {}});
    TBoxAnswers boxes(answers);

    k.cancel();
    EXPECT_TRUE(QTest::qWaitFor([&] { return boxes.Asked.size() >= k.answers.size(); }, kestrava::test::kPatienceMs));
    QCoreApplication::processEvents();
    documentKept(bytes);
    EXPECT_TRUE(window->RzStatusPane1->text().isEmpty()) << "no file waits";
    // The next file asks again; Cancel keeps the document as it is.
    ASSERT_TRUE(SecondStart(c));
    EXPECT_EQ(boxes.Asked.size(), k.answers.size() + 1);
    documentKept(bytes);
    // And the one after it too; No closes the document without saving and opens the file.
    ASSERT_TRUE(SecondStart(d));
    EXPECT_EQ(window->Doc.DocFileName, d.string());
    EXPECT_TRUE(WaitUntilLoaded(*window));
    EXPECT_EQ(boxes.Asked, std::vector<std::string>(answers.size(), question));
    EXPECT_EQ(window->VavodIvMView1->ImageCount(), 1);
    EXPECT_EQ(window->windowTitle().toStdString(), "Kestrava [d.tif]");
    EXPECT_EQ(kestrava::test::ReadFileBytes(old), bytes);
  }
}

// File Info open, three files handed over one after another, the last one twice: each time the
// status bar names the file that is to open and how many it replaced (in the window's language,
// every word whole). Once File Info is closed, one message names every file not opened and the
// newest file opens; the others were never opened (the recent files do not hold them).
TEST_F(HandOverToTheInstanceTest, FilesHandedOverWhileOneWaitsAreNamedAndOnlyTheNewestOpens) {
  const fs::path old = Dir / "pages.tif";
  const fs::path first = Dir / "first.tif", second = Dir / "second.tif", third = Dir / "third.tif";
  MakePicture(first, "30x20");
  MakePicture(second, "40x20");
  MakePicture(third, "50x20");
  struct TLanguage {
    const char* name;
    bool german;
    std::string waits;      // with %1 for the file that is to open
    std::string replaced;   // with %1 for the number of files replaced
    std::string notOpened;  // with %1 for the files not opened, each on a line of its own
  };
  const TLanguage languages[] = {
      {"English", false, "\"%1\" opens once the dialogs of this window are closed.",
       "(%1 file(s) handed over before it are not opened.)",
       "These files handed over were not opened, as a file handed over after them was:%1"},
      {"German", true, "\"%1\" wird geöffnet, sobald die Dialoge dieses Fensters geschlossen sind.",
       "(%1 davor übergebene Datei(en) werden nicht geöffnet.)",
       "Diese übergebenen Dateien wurden nicht geöffnet, da eine danach übergebene Datei geöffnet "
       "wurde:%1"},
  };
  const auto fill = [](const std::string& text, const std::string& value) {
    return QString::fromStdString(text).arg(QString::fromStdString(value)).toStdString();
  };
  struct TStep {
    fs::path handed;
    int32_t replaced;  // the files it replaced so far
  };
  const TStep steps[] = {{first, 0}, {second, 1}, {third, 2}, {third, 2}};
  for (const TLanguage& language : languages) {
    SCOPED_TRACE(language.name);
    ASSERT_TRUE(kestrava::test::WriteTestDocument(old.string(), {{TPageKind::Grey, 240, 180}}));
    auto window = StartInstance(old);
    if (language.german) SpeakGerman(*window);
    TBoxAnswers boxes;
    window->mnuTIFFProperties->trigger();
    ASSERT_TRUE(window->frmProperties->isVisible());
    for (const TStep& step : steps) {
      SCOPED_TRACE(step.handed.filename().string());
      ASSERT_TRUE(SecondStart(step.handed));
      std::string said = fill(language.waits, step.handed.string());
      if (step.replaced > 0) said += " " + fill(language.replaced, std::to_string(step.replaced));
      EXPECT_EQ(window->RzStatusPane1->toolTip().toStdString(), said);
      // What the status bar shows fits it, and is the whole text or the text with the file's
      // name shortened: no word cut.
      const QString shown = window->RzStatusPane1->text();
      EXPECT_LE(QFontMetrics(window->RzStatusPane1->font()).horizontalAdvance(shown),
                window->RzStatusPane1->width());
      const std::string waitsWords = fill(language.waits, "\x01");
      const std::string before = waitsWords.substr(0, waitsWords.find('\x01'));
      const std::string after = waitsWords.substr(waitsWords.find('\x01') + 1);
      EXPECT_EQ(shown.toStdString().rfind(before, 0), 0u) << shown.toStdString();
      EXPECT_NE(shown.toStdString().find(after), std::string::npos) << shown.toStdString();
      EXPECT_EQ(window->Doc.DocFileName, old.string());
    }
    window->frmProperties->close();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window->Doc.DocFileName == third.string(); }, kestrava::test::kPatienceMs));
    ASSERT_TRUE(WaitUntilLoaded(*window));
    EXPECT_EQ(boxes.Asked,
              std::vector<std::string>{fill(language.notOpened, "\n\"" + first.string() + "\"\n\"" +
                                                                    second.string() + "\"")});
    std::vector<std::string> recent;
    for (QAction* item : window->mrud)
      if (item->isVisible()) recent.push_back(item->data().toString().toStdString());
    EXPECT_EQ(recent, (std::vector<std::string>{third.string(), old.string()}));
  }
}

// A changed document; a second start hands over a text file named ".tif": it is refused with
// the reason before the document is closed for it. No question is asked and the changes stay.
TEST_F(HandOverToTheInstanceTest, AFileThatIsNoPictureIsRefusedBeforeTheDocumentIsClosed) {
  const fs::path old = Dir / "pages.tif", text = Dir / "notes.tif";
  std::ofstream(text) << "Minutes of the meeting\n";
  ASSERT_TRUE(kestrava::test::WriteTestDocument(old.string(), {{TPageKind::Grey, 240, 180}}));
  auto window = StartInstance(old);
  window->btnRotateRight->trigger();
  ASSERT_TRUE(window->Doc.Modified);
  TBoxAnswers boxes(std::vector<TBoxAnswers::TAnswer>{{QMessageBox::Ok, {}}});
  ASSERT_TRUE(SecondStart(text));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Asked.empty(); }, kestrava::test::kPatienceMs));
  EXPECT_EQ(boxes.Asked, std::vector<std::string>{
                             "Could not open file \"" + text.string() +
                             "\".\nIt is not in a format this program reads, or it is damaged."});
  EXPECT_EQ(window->Doc.DocFileName, old.string());
  EXPECT_TRUE(window->Doc.Modified);
  EXPECT_FALSE(window->History.Empty()) << "the turn is still there to save or undo";
}

// A file handed over while a command runs (many pages turned, the batch letting events through)
// waits for the command: the status bar says so, and the file opens once it has ended.
TEST_F(HandOverToTheInstanceTest, AFileHandedOverWhileACommandRunsSaysItWaitsForTheCommand) {
  const fs::path old = Dir / "pages.tif", handed = Dir / "handed.tif";
  MakePicture(handed, "30x20");
  ASSERT_TRUE(kestrava::test::WriteTestDocument(
      old.string(), std::vector<kestrava::test::TTestPage>(40, {TPageKind::Grey, 300, 200})));
  auto window = StartInstance(old);
  window->Settings.Backup = false;
  TBoxAnswers boxes(std::vector<TBoxAnswers::TAnswer>{{QMessageBox::No, {}}});
  std::string said;
  bool handed_over = false;
  // Once the turn is under way, between two of its pages.
  QTimer::singleShot(0, window.get(), [&] {
    handed_over = SecondStart(handed);
    said = window->RzStatusPane1->toolTip().toStdString();
  });
  window->mnuSelectAll->trigger();
  window->mnuRotateRight->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return handed_over; }, kestrava::test::kPatienceMs));
  EXPECT_EQ(said, "\"" + handed.string() + "\" opens once the command under way has ended.");
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->Doc.DocFileName == handed.string(); },
                              kestrava::test::kPatienceMs));
}

}  // namespace
