// A file handed over by another start (through the window's socket, as a double click in the
// file manager sends it) while a dialog of the window is open: the document under the dialog is
// not replaced while the dialog is open; once it is closed and the window idle, the file opens
// as any hand-over opens it, after the question about unsaved changes. What the dialog gave
// went into the document it was opened for, and the new document is as its file holds it.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <functional>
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

}  // namespace
