// The main window's Save and Save as: backups with their names, the document renamed by a
// Save as of its own kind and left alone by a conversion, every kind of document written under
// the name typed and any other name refused before anything is written, Advanced... offered
// where what it chooses is written, the messages of a failed write, the question before saving
// pages that could not be read, a video written with the codec chosen, the close question's
// Yes, and an ESC that only closes a list stopping no save.
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "app/files/document_open.h"
#include "app/files/document_save.h"
#include "app/files/file_dialogs.h"
#include "app/files/format_options_dialog.h"
#include "app/files/video_codec_dialog.h"
#include "app/model/document_state.h"
#include "app/model/messages.h"
#include "app/options/language_file.h"
#include "app/options/options_dialog.h"
#include "app/pages/properties_dialog.h"
#include "app/panel/file_panel.h"
#include "core/ietempfiles.h"
#include "io/iocount.h"
#include "tests/app/file_info_dialog.h"
#include "tests/app/main_window_fixture.h"
#include "tests/app/page_documents.h"
#include "tests/app/save_as_dialog.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/folder_contents.h"
#include "tests/support/no_room.h"
#include "tests/support/tiff_tools.h"
#include "tests/support/video_probe.h"
#include "views/vavodivmview.h"

namespace {

namespace fs = std::filesystem;
using kestrava::test::FolderContents;
using kestrava::test::ReadFileBytes;

class MainWindowSaveTest : public MainWindowFixture {
 protected:
  // A three-page document written by ImageMagick, or empty when it cannot be made.
  std::string MakeDocument(const std::string& name = "report.tif") {
    const std::string file = (Dir / name).string();
    if (kestrava::test::RunTool({"convert", "-size", "40x30", "xc:gray20", "xc:gray50", "xc:gray80", "-compress",
                                 "lzw", file}) != 0) {
      return {};
    }
    return file;
  }

  // Runs act on the codec chooser once it shows.
  static void WhenCodecChooserShows(TfrmMain& window, std::function<void(TfrmVideoCodec&)> act) {
    QTimer::singleShot(0, &window, [&window, act] {
      auto* chooser = qobject_cast<TfrmVideoCodec*>(QApplication::activeModalWidget());
      if (chooser == nullptr) return WhenCodecChooserShows(window, act);
      act(*chooser);
    });
  }

  // The codec chooser, once it shows, lists its codes into offered and is answered with code
  // (nullptr: Cancel); the save has not begun meanwhile: the document is not busy and the
  // status bar does not say it is being written.
  static void AnswerCodecChooser(TfrmMain& window, const char* code, std::vector<std::string>& offered) {
    WhenCodecChooserShows(window, [&window, code, &offered](TfrmVideoCodec& chooser) {
      EXPECT_EQ(window.Doc.Busy, TDocumentBusy::Idle);
      EXPECT_NE(window.RzStatusPane2->text().toStdString(), MsgText("MsgWriting"));
      for (int i = 0; i < chooser.Codecs->count(); ++i)
        offered.push_back(chooser.Codecs->itemData(i).toString().toStdString());
      if (code == nullptr) return chooser.reject();
      chooser.Codecs->setCurrentIndex(chooser.Codecs->findData(QString(code)));
      chooser.accept();
    });
  }

  bool ShownContains(const std::string& text) const {
    for (const std::string& shown : Shown) {
      if (shown.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(MainWindowSaveTest, SaveKeepsBackupsAndClearsTheMarks) {
  const std::string document = MakeDocument();
  if (document.empty()) GTEST_SKIP() << "needs ImageMagick";
  auto window = Start({document});
  window->Settings.Backup = true;
  window->SetModifiedMark(true, 1);
  window->ResetMenu();
  ASSERT_TRUE(window->mnuSave->isEnabled());
  const std::vector<unsigned char> original = ReadFileBytes(document);
  window->mnuSave->trigger();
  EXPECT_FALSE(window->SaveFailed);
  EXPECT_FALSE(window->Doc.Modified);
  EXPECT_FALSE(window->mnuSave->isEnabled());
  EXPECT_EQ(window->windowTitle(), "Kestrava [report.tif]");
  EXPECT_EQ(window->VavodIvMView1->ImageTopText(1)->Caption, "Page 2");
  EXPECT_EQ(ReadFileBytes(Dir / "report_BAK.tif"), original);
  EXPECT_EQ(CountTiffPagesInFile(document), 3);
  window->SetModifiedMark(true, 0);
  EXPECT_TRUE(window->mnuSaveClick());
  EXPECT_TRUE(fs::exists(Dir / "report_BAK1.tif"));
  EXPECT_EQ(window->Doc.Busy, TDocumentBusy::Idle);
  EXPECT_TRUE(Shown.empty());
}

TEST_F(MainWindowSaveTest, ABackupIsNoMoreReadableThanTheDocument) {
  const std::string document = MakeDocument();
  if (document.empty()) GTEST_SKIP() << "needs ImageMagick";
  fs::permissions(document, fs::perms(0600));
  auto window = Start({document});
  window->Settings.Backup = true;
  window->SetModifiedMark(true, 1);
  ASSERT_TRUE(window->mnuSaveClick());
  EXPECT_EQ(fs::status(Dir / "report_BAK.tif").permissions(), fs::perms(0600));
  EXPECT_EQ(fs::status(document).permissions(), fs::perms(0600));
}

// Another member of a shared folder (mode 2775, not sticky) puts something else under the open
// document's name: the save neither follows a link nor replaces a file it did not open, and no
// backup copies what the name now leads to. A document opened through a link saves as before.
TEST_F(MainWindowSaveTest, ASaveWritesOnlyTheFileThatWasOpened) {
  const std::string document = MakeDocument();
  if (document.empty()) GTEST_SKIP() << "needs ImageMagick";
  fs::permissions(Dir.path(), fs::perms(02775));
  const fs::path secret = Dir / "secret.tif";
  const std::vector<unsigned char> secretBytes = {'p', 'r', 'i', 'v', 'a', 't', 'e'};
  kestrava::test::WriteFileBytes(secret, secretBytes);
  fs::permissions(secret, fs::perms(0600));
  struct Case {
    const char* name;
    std::function<void()> swap;
  };
  const Case cases[] = {
      {"the name turned into a link to another file",
       [&] {
         fs::remove(document);
         fs::create_symlink(secret, document);
       }},
      {"another file renamed over the name",
       [&] {
         kestrava::test::WriteFileBytes(Dir / "other.tif", secretBytes);
         fs::rename(Dir / "other.tif", document);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeDocument();
    auto window = Start({document});
    window->Settings.Backup = true;
    window->SetModifiedMark(true, 1);
    c.swap();
    const auto before = kestrava::test::FolderContents(Dir.path());
    Shown.clear();
    EXPECT_FALSE(window->mnuSaveClick());
    EXPECT_TRUE(window->SaveFailed);
    EXPECT_FALSE(window->SaveAsTo(document));
    ASSERT_EQ(Shown.size(), 2u);
    EXPECT_TRUE(ShownContains("is no longer the file that was opened"));
    EXPECT_EQ(ReadFileBytes(secret), secretBytes);
    EXPECT_EQ(fs::status(secret).permissions(), fs::perms(0600));
    EXPECT_EQ(kestrava::test::FolderContents(Dir.path()), before);
    EXPECT_TRUE(window->Doc.Modified);
    window->SetModifiedMark(false, -2);
    fs::remove(document);
  }

  // Opened through a link: the link stays, the file it leads to gets the pages.
  MakeDocument("real.tif");
  fs::create_symlink(Dir / "real.tif", Dir / "link.tif");
  auto window = Start({(Dir / "link.tif").string()});
  window->Settings.Backup = false;
  window->SetModifiedMark(true, 1);
  Shown.clear();
  EXPECT_TRUE(window->mnuSaveClick());
  EXPECT_TRUE(Shown.empty());
  EXPECT_TRUE(fs::is_symlink(Dir / "link.tif"));
  EXPECT_EQ(CountTiffPagesInFile((Dir / "real.tif").string()), 3);
  // And a second save finds the file just written as the document's.
  window->SetModifiedMark(true, 0);
  EXPECT_TRUE(window->mnuSaveClick());
  EXPECT_TRUE(Shown.empty());
}

TEST_F(MainWindowSaveTest, SaveAsOfItsOwnKindRenamesAConversionDoesNot) {
  const std::string document = MakeDocument();
  if (document.empty()) GTEST_SKIP() << "needs ImageMagick";
  auto window = Start({document});
  window->Settings.Backup = false;
  window->SetModifiedMark(true, 0);
  const std::string pdf = (Dir / "report.pdf").string();
  ASSERT_TRUE(window->SaveAsTo(pdf));
  EXPECT_TRUE(fs::exists(pdf));
  EXPECT_EQ(window->Doc.DocFileName, document);
  EXPECT_TRUE(window->Doc.Modified);
  EXPECT_EQ(window->Settings.LastSaveAsFolder, Dir.path().string());

  const std::string renamed = (Dir / "renamed.tiff").string();
  ASSERT_TRUE(window->SaveAsTo(renamed));
  EXPECT_EQ(window->Doc.DocFileName, renamed);
  EXPECT_FALSE(window->Doc.Modified);
  EXPECT_EQ(window->windowTitle(), "Kestrava [renamed.tiff]");
  EXPECT_EQ(window->VavodIvMView1->ImageBottomText(2)->Caption, "renamed.tiff");
  EXPECT_EQ(window->mrud[0]->data().toString().toStdString(), renamed);
  EXPECT_EQ(CountTiffPagesInFile(renamed), 3);
  EXPECT_TRUE(Shown.empty());
}

TEST_F(MainWindowSaveTest, SaveAsOntoItsOwnFileNamesTheBackup) {
  const std::string document = MakeDocument();
  if (document.empty()) GTEST_SKIP() << "needs ImageMagick";
  auto window = Start({document});
  window->Settings.Backup = true;
  ASSERT_TRUE(window->SaveAsTo(document));
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0], "File \"report.tif\" has been successfully created! The unmodified copy of the original file has "
                      "been stored as \"report_BAK.tif\".");
}

TEST_F(MainWindowSaveTest, SaveAsStartsInTheFixedFolderElseInThePanelsElseInTheDocuments) {
  const std::string document = MakeDocument();
  if (document.empty()) GTEST_SKIP() << "needs ImageMagick";
  const fs::path shown = Dir / "shown", fixed = Dir / "fixed";
  fs::create_directories(shown);
  fs::create_directories(fixed);
  auto window = Start({document});
  // The folder the dialog opens on; the dialog is then cancelled.
  const auto startFolder = [&] {
    std::string folder;
    QTimer::singleShot(0, window.get(), [&] {
      folder = window->SaveVavodIvDialog1->directory().absolutePath().toStdString();
      QMetaObject::invokeMethod(window->SaveVavodIvDialog1, "reject");
    });
    window->mnuSaveAs->trigger();
    return folder;
  };
  const auto useFixedFolder = [&](bool use) {
    window->ShowOptionsDialog = [&](TfrmOptions& dialog) {
      dialog.CHB_UseSaveAsFolder->setChecked(use);
      dialog.JamSaveAsPath->setText(QString::fromStdString(fixed.string()));
      return static_cast<int>(QDialog::Accepted);
    };
    window->mnuOptions->trigger();
  };
  ASSERT_TRUE(window->mnuShowFP->isChecked());
  ASSERT_TRUE(window->FilePanel->SetFolder(shown.string()));
  EXPECT_EQ(startFolder(), shown.string());
  useFixedFolder(true);
  EXPECT_EQ(startFolder(), fixed.string());
  useFixedFolder(false);
  window->mnuShowFP->trigger();
  ASSERT_FALSE(window->FilePanel->isVisible());
  EXPECT_EQ(startFolder(), Dir.path().string());
  EXPECT_TRUE(Shown.empty());
}

// What the user is told of a name of no kind a document is saved as.
std::string NoDocumentKindText(const std::string& name) {
  return "\"" + name +
         "\" cannot hold the whole document: a document is saved as TIFF (.tif, .tiff, .fax, .g3f, .g3n), DCX "
         "(.dcx), PDF (.pdf), PostScript (.ps, .eps), GIF (.gif), ICO (.ico), AVI (.avi). To write pages as single "
         "pictures, use \"Extract all pages to...\" or \"Extract selected page(s) to...\" in the File menu. Nothing "
         "was written.";
}

// Every kind of file the multi-page component writes is written when its name is typed into
// the Save as dialog, with every page as an outside reader counts them (a GIF that loops).
TEST_F(MainWindowSaveTest, EveryKindOfDocumentIsWrittenUnderTheNameTyped) {
  if (!kestrava::test::HaveTools({"tiffinfo", "identify", "pdfinfo", "gs", "gifsicle", "icotool", "ffprobe"}))
    GTEST_SKIP() << "needs libtiff's tools, ImageMagick, poppler, Ghostscript, gifsicle, icoutils and ffprobe";
  const std::string document = (Dir / "letter.tif").string();
  kestrava::test::RequireSetUp(
      kestrava::test::WriteTestDocument(document, {{kestrava::test::TPageKind::G4}, {kestrava::test::TPageKind::G4}}),
      "writing the test document");
  auto window = Start({document});
  // How many times the tool's output holds marker.
  const auto count = [](const std::vector<std::string>& command, const std::string& marker,
                        kestrava::test::ToolOutput output = kestrava::test::ToolOutput::Stdout) {
    std::string out;
    kestrava::test::RunTool(command, &out, output);
    int32_t found = 0;
    for (size_t at = out.find(marker); at != std::string::npos; at = out.find(marker, at + 1)) ++found;
    return found;
  };
  const auto tiff = [](const std::string& file) {
    return static_cast<int32_t>(kestrava::test::TiffInfoDirectories(file).size());
  };
  const auto postScript = [&count](const std::string& file) {
    return count({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=bbox", file}, "%%BoundingBox:",
                 kestrava::test::ToolOutput::Stderr);
  };
  struct Case {
    const char* name;
    std::function<int32_t(const std::string&)> pages;  // as the outside reader counts them
  };
  const Case cases[] = {
      {"out.tif", tiff},
      {"out.TIFF", tiff},
      {"out.fax", tiff},
      {"out.g3f", tiff},
      {"out.g3n", tiff},
      {"out.dcx", [&](const std::string& file) { return count({"identify", file}, " DCX "); }},
      {"out.pdf",
       [](const std::string& file) {
         std::string out;
         kestrava::test::RunTool({"pdfinfo", file}, &out);
         const size_t at = out.find("Pages:");
         return at == std::string::npos ? 0 : std::stoi(out.substr(at + 6));
       }},
      {"out.ps", postScript},
      {"out.eps", postScript},
      {"out.gif", [&](const std::string& file) { return count({"gifsicle", "--info", file}, "+ image #"); }},
      {"out.ico", [&](const std::string& file) { return count({"icotool", "-l", file}, "--icon"); }},
      {"out.avi",
       [](const std::string& file) { return std::stoi("0" + kestrava::test::ProbeVideoStream(file, "nb_read_frames")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = (Dir / c.name).string();
    Shown.clear();
    std::vector<std::string> offered;
    if (fs::path(file).extension() == ".avi") AnswerCodecChooser(*window, "DIB ", offered);
    kestrava::test::SaveAsThroughTheDialog(*window, file);
    EXPECT_FALSE(window->SaveAsFailed);
    EXPECT_TRUE(Shown.empty()) << Shown.front();
    EXPECT_EQ(c.pages(file), 2);
  }
  std::string info;
  kestrava::test::RunTool({"gifsicle", "--info", (Dir / "out.gif").string()}, &info);
  EXPECT_NE(info.find("loop forever"), std::string::npos) << info;
}

// A document of a black-and-white, a grey and a colour page saved as an icon file: each page
// keeps its depth (icotool lists them) and its colours (icotool's extraction, read by
// ImageMagick, is the page as the window holds it, pixel for pixel); the grey page is an 8-bit
// image of its greys, not two colours.
TEST_F(MainWindowSaveTest, AnIconFileKeepsEveryPagesDepthAndColours) {
  if (!kestrava::test::HaveTools({"icotool", "convert"})) GTEST_SKIP() << "needs icoutils and ImageMagick";
  using kestrava::test::TPageKind;
  const std::string document = (Dir / "three.tif").string();
  kestrava::test::RequireSetUp(kestrava::test::WriteTestDocument(document, {{TPageKind::G4, 32, 32},
                                                                             {TPageKind::Grey, 48, 48},
                                                                             {TPageKind::Jpeg, 256, 256}}),
                               "writing the test document");
  auto window = Start({document});
  const std::string icon = (Dir / "i.ico").string();
  kestrava::test::SaveAsThroughTheDialog(*window, icon);
  EXPECT_FALSE(window->SaveAsFailed);
  EXPECT_TRUE(Shown.empty()) << Shown.front();
  std::string listed;
  ASSERT_EQ(kestrava::test::RunTool({"icotool", "-l", icon}, &listed), 0);
  EXPECT_EQ(listed,
            "--icon --index=1 --width=32 --height=32 --bit-depth=1 --palette-size=2\n"
            "--icon --index=2 --width=48 --height=48 --bit-depth=8 --palette-size=256\n"
            "--icon --index=3 --width=256 --height=256 --bit-depth=24 --palette-size=0\n");
  for (int32_t page = 0; page < 3; ++page) {
    SCOPED_TRACE(page + 1);
    const std::string png = (Dir / ("image" + std::to_string(page) + ".png")).string();
    ASSERT_EQ(kestrava::test::RunTool({"icotool", "-x", "-i", std::to_string(page + 1), "-o", png, icon}), 0);
    std::string extracted;
    ASSERT_EQ(kestrava::test::RunTool({"convert", png, "-alpha", "off", "-depth", "8", "rgb:-"}, &extracted), 0);
    TIEBitmap image;
    ASSERT_TRUE(window->VavodIvMView1->CopyToIEBitmap(page, image));
    std::string pixels;
    for (int32_t y = 0; y < image.GetHeight(); ++y)
      for (int32_t x = 0; x < image.GetWidth(); ++x) {
        const TIERGBTriple c = image.GetPixelAsRGB(x, y);
        pixels += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
      }
    EXPECT_TRUE(extracted == pixels) << "the icon image differs from the page";
  }
}

// Pages larger than an icon image may be are named before anything is asked or written: the
// dialog says which and stays open, SaveAsTo says the same, and no file is made or touched (a
// file of that name keeps its bytes and gets no backup). A page of 256 x 256 fits.
TEST_F(MainWindowSaveTest, PagesLargerThanAnIconImageAreNamedBeforeAnythingIsWritten) {
  using kestrava::test::TPageKind;
  const std::string document = (Dir / "sizes.tif").string();
  kestrava::test::RequireSetUp(kestrava::test::WriteTestDocument(document, {{TPageKind::G4, 32, 32},
                                                                             {TPageKind::Grey, 300, 20},
                                                                             {TPageKind::G4, 256, 256},
                                                                             {TPageKind::Jpeg, 20, 257}}),
                               "writing the test document");
  auto window = Start({document});
  window->Settings.Backup = true;
  const std::string icon = (Dir / "i.ico").string();
  std::vector<std::string> files = kestrava::test::FolderContents(Dir.path());
  const std::string said =
      "Icon images are at most 256 x 256 pixels; page(s) 2, 4 are larger. Nothing was written.";
  bool stayed = false;
  QTimer::singleShot(0, window.get(), [&] {
    TSaveVavodIvDialog& dialog = *window->SaveVavodIvDialog1;
    auto* box = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(box, nullptr);
    box->setText(QString::fromStdString(icon));
    QTest::keyClick(box, Qt::Key_Return);
    stayed = dialog.isVisible();
    if (stayed) dialog.reject();
  });
  window->mnuSaveAs->trigger();
  EXPECT_TRUE(stayed);
  EXPECT_EQ(Shown, std::vector<std::string>{said});
  EXPECT_EQ(kestrava::test::FolderContents(Dir.path()), files);
  // Over a file of that name, with backups on: neither it nor a backup is touched.
  kestrava::test::WriteFileBytes(icon, {'o', 'l', 'd'});
  files = kestrava::test::FolderContents(Dir.path());
  Shown.clear();
  EXPECT_FALSE(window->SaveAsTo(icon));
  EXPECT_TRUE(window->SaveAsFailed);
  EXPECT_EQ(Shown, std::vector<std::string>{said});
  EXPECT_EQ(kestrava::test::FolderContents(Dir.path()), files);
  EXPECT_EQ(ReadFileBytes(icon), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

// Any other name is refused by the dialog, which says so and stays open, before anything is
// asked, burnt in or written; SaveAsTo refuses it in the same words.
TEST_F(MainWindowSaveTest, ANameOfNoDocumentKindIsRefusedBeforeAnythingIsWritten) {
  const std::string document = MakeDocument();
  if (document.empty()) GTEST_SKIP() << "needs ImageMagick";
  auto window = Start({document});
  window->Settings.Backup = true;
  window->SetModifiedMark(true, -1);
  const std::vector<std::string> files = kestrava::test::FolderContents(Dir.path());
  for (const char* name : {"out.png", "out.jpg", "out.bmp", "out.pcx", "report.tif.v2"}) {
    SCOPED_TRACE(name);
    Shown.clear();
    bool stayed = false;
    QTimer::singleShot(0, window.get(), [&] {
      TSaveVavodIvDialog& dialog = *window->SaveVavodIvDialog1;
      auto* box = dialog.findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(box, nullptr);
      box->setText(QString::fromStdString((Dir / name).string()));
      QTest::keyClick(box, Qt::Key_Return);
      stayed = dialog.isVisible();
      if (stayed) dialog.reject();
    });
    window->mnuSaveAs->trigger();
    EXPECT_TRUE(stayed);
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(Shown[0], NoDocumentKindText(name));
  }
  Shown.clear();
  EXPECT_FALSE(window->SaveAsTo((Dir / "name.jpg").string()));
  EXPECT_TRUE(window->SaveAsFailed);
  EXPECT_EQ(Shown, std::vector<std::string>{NoDocumentKindText("name.jpg")});
  EXPECT_EQ(kestrava::test::FolderContents(Dir.path()), files);
  EXPECT_EQ(window->Doc.DocFileName, document);
  EXPECT_TRUE(window->Doc.Modified);
  EXPECT_TRUE(window->mnuSaveAs->isEnabled());
}

// Advanced... of Save as is offered where what is chosen there is written: for a DCX document,
// whose pages are PCX pages, usable for the DCX entry and greyed for the others; every page,
// the ones nobody changed too, is then written with that choice. A TIFF document's pages are
// written with the compression of their page properties: its Save as offers no Advanced...,
// and Convert to PDF and EPS offer it for neither document.
TEST_F(MainWindowSaveTest, AdvancedIsOfferedWhereWhatIsChosenThereIsWritten) {
  if (!kestrava::test::HaveTools({"convert", "compare"})) GTEST_SKIP() << "needs ImageMagick";
  const std::string tiff = MakeDocument();
  const fs::path dcx = Dir / "fax.dcx", copy = Dir / "copy.dcx";
  ASSERT_EQ(kestrava::test::RunTool({"convert", "-size", "40x30", "xc:red", "xc:lime", "xc:blue", dcx.string()}), 0);
  // Whether the command's dialog shows Advanced..., and for which of its entries it is usable.
  const auto offered = [](TfrmMain& window, QAction* command) {
    bool shown = false;
    std::vector<bool> usable;
    QTimer::singleShot(0, &window, [&] {
      TSaveVavodIvDialog& dialog = *window.SaveVavodIvDialog1;
      shown = dialog.btnAdvanced->isVisible();
      for (int32_t entry = 1; entry <= dialog.nameFilters().size(); ++entry) {
        dialog.SetFilterIndex(entry);
        usable.push_back(dialog.btnAdvanced->isEnabled());
      }
      dialog.reject();
    });
    command->trigger();
    return shown ? usable : std::vector<bool>{};
  };
  {
    auto window = Start({tiff});
    for (QAction* command : {window->mnuSaveAs, window->mnuToPDF, window->mnuToEPS})
      EXPECT_EQ(offered(*window, command), std::vector<bool>{}) << command->objectName().toStdString();
  }
  auto window = Start({dcx.string()});
  window->Settings.Backup = false;
  // DCX, EPS, PDF, TIFF.
  EXPECT_EQ(offered(*window, window->mnuSaveAs), (std::vector<bool>{true, false, false, false}));
  for (QAction* command : {window->mnuToPDF, window->mnuToEPS})
    EXPECT_EQ(offered(*window, command), std::vector<bool>{}) << command->objectName().toStdString();

  // Run-length coding turned off for the pages, none of which was changed.
  bool chosen = false;
  QTimer::singleShot(0, window.get(), [&] {
    TSaveVavodIvDialog& dialog = *window->SaveVavodIvDialog1;
    QTimer::singleShot(0, &dialog, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* options = qobject_cast<TfrmIOPreviews*>(modal); options != nullptr && options->PcxRle != nullptr) {
        chosen = true;
        options->PcxRle->setChecked(false);
        options->accept();
      } else if (modal != &dialog) {
        modal->close();
      }
    });
    QTest::mouseClick(dialog.btnAdvanced, Qt::LeftButton);
    auto* box = dialog.findChild<QLineEdit*>("fileNameEdit");
    box->setText(QString::fromStdString(copy.string()));
    QTest::keyClick(box, Qt::Key_Return);
  });
  window->mnuSaveAs->trigger();
  ASSERT_TRUE(chosen);
  EXPECT_TRUE(Shown.empty()) << Shown.front();
  // Each page's PCX header says it is not run-length coded, and ImageMagick reads the pages as
  // they were.
  const std::vector<unsigned char> bytes = ReadFileBytes(copy);
  const auto le32 = [&bytes](size_t at) {
    return static_cast<size_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
  };
  ASSERT_GT(bytes.size(), 16u);
  ASSERT_EQ(le32(16), 0u) << "three pages";
  for (size_t page = 0; page < 3; ++page) {
    SCOPED_TRACE(page);
    ASSERT_GT(bytes.size(), le32(4 + 4 * page) + 2);
    EXPECT_EQ(bytes[le32(4 + 4 * page) + 2], 0);
    std::string differ;
    kestrava::test::RunTool({"compare", "-metric", "AE", dcx.string() + "[" + std::to_string(page) + "]",
                             copy.string() + "[" + std::to_string(page) + "]", "null:"},
                            &differ, kestrava::test::ToolOutput::Stderr);
    EXPECT_EQ(differ, "0");
  }
}

// A page the temporary disk has no room for stops Convert to PDF with the message Open gives
// for such a disk, naming the folder and the room the page needs, in the program's language;
// no file is left behind. The 16-bit page needs 72 MB as the 24-bit picture the PDF takes.
TEST_F(MainWindowSaveTest, AConversionTheTemporaryDiskHasNoRoomForSaysSo) {
  const std::string file = (Dir / "deep.tif").string();
  ASSERT_TRUE(kestrava::test::WriteDeepGreyPage(file, 30000));
  auto window = Start({file});
  const std::optional<TLanguageFile> german =
      LoadLanguageFile(kestrava::test::SourceDir() / "resources" / "lang" / "deutsch.lng");
  ASSERT_TRUE(german);
  struct Case {
    std::map<std::string, std::string> translations;
    std::string full;  // the temporary folder's part of the message
  };
  const Case cases[] = {
      {german->Messages,
       "Der tempor\u00e4re Ordner \"" + IETempPath() + "\" ist voll: Seite 1 braucht etwa 69 MB tempor\u00e4ren Speicherplatz."},
      {{}, "The temporary folder \"" + IETempPath() + "\" is full: page 1 needs about 69 MB of temporary space."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.full);
    Messages().SetTranslations(c.translations);
    Shown.clear();
    const fs::path pdf = Dir / "deep.pdf";
    {
      // Files of up to 10 MB still fit: the PDF itself.
      kestrava::test::NoRoomForLargePictures full(int64_t{10} << 20);
      kestrava::test::AnswerTheSaveDialog(*window, pdf.string());
      window->mnuToPDF->trigger();
    }
    EXPECT_TRUE(window->SaveAsFailed);
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(Shown[0], ReplaceAll(MsgText("MsgErrorWriting"), "%f1", "deep.pdf") + "\n" + c.full);
    EXPECT_FALSE(fs::exists(pdf));
  }
}

// tiffdump's entries of each directory, without the directory's own offset and without the
// strip offsets (the pages lie elsewhere in a file written anew); with stripCounts false, the
// strip byte counts go too.
std::vector<std::string> DumpedDirectories(const fs::path& file, bool stripCounts = true) {
  std::string out;
  EXPECT_EQ(kestrava::test::RunTool({"tiffdump", file.string()}, &out), 0);
  std::vector<std::string> directories;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("Directory ")) {
      directories.emplace_back();
    } else if (!directories.empty() && !line.starts_with("StripOffsets (273)") &&
               (stripCounts || !line.starts_with("StripByteCounts (279)"))) {
      directories.back() += line + "\n";
    }
  }
  return directories;
}

// The bytes of the first strip of page `page`, as far as they lie in the file.
std::vector<unsigned char> FirstStrip(const fs::path& file, int32_t page) {
  std::string out;
  kestrava::test::RunTool({"tiffdump", file.string()}, &out);
  const auto value = [&](const std::string& directory, const char* tag) -> int64_t {
    const size_t at = directory.find(tag);
    if (at == std::string::npos) return -1;
    return std::stoll(directory.substr(directory.find('<', at) + 1));
  };
  size_t at = 0;
  for (int32_t k = 0; k <= page && at != std::string::npos; ++k) at = out.find("Directory ", at + 1);
  const std::string directory = out.substr(at, out.find("Directory ", at + 1) - at);
  const std::vector<unsigned char> bytes = ReadFileBytes(file);
  const int64_t offset = std::min<int64_t>(value(directory, "StripOffsets (273)"), static_cast<int64_t>(bytes.size()));
  const int64_t count = std::min<int64_t>(value(directory, "StripByteCounts (279)"), static_cast<int64_t>(bytes.size()) - offset);
  return {bytes.begin() + offset, bytes.begin() + offset + count};
}

// A page of a document that cannot be read keeps its place and its stored bytes: a TIFF save
// writes them back unchanged (every other page too, as none was changed), and a PDF leaves it
// out after the user agreed to that.
TEST_F(MainWindowSaveTest, PagesThatCouldNotBeReadAreKeptByATiffAndLeftOutOfAPdf) {
  if (!kestrava::test::HaveTools({"convert", "tiffdump", "qpdf", "pdfinfo"}))
    GTEST_SKIP() << "needs ImageMagick, libtiff's tools, qpdf and pdfinfo";
  struct Case {
    const char* name;
    int32_t page;    // the page damaged (0-based)
    uint16_t tag;    // the entry of that page that is damaged
    uint32_t value;  // and its new value
    bool cut;        // the strip runs past the end: only what is in the file is kept
  };
  const Case cases[] = {
      {"strip outside the file", 2, 273, 0x7FFFFF00u, true},
      // The last page, whose strip then runs over its own directory to the end of the file.
      {"strip cut short", 3, 279, 4000000, true},
      // The first page's deflate data without its header.
      {"strip of garbage", 2, 273, 10, false},
      {"unknown compression", 2, 259, 34712, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path document = Dir / "damaged.tif";
    ASSERT_EQ(kestrava::test::RunTool({"convert", "-size", "30x20", "xc:red", "xc:lime", "xc:blue", "xc:black",
                                       "-depth", "8", "-compress", "zip", document.string()}),
              0);
    ASSERT_TRUE(kestrava::test::SetTiffPageTag(document, c.page, c.tag, c.value));
    Shown.clear();
    auto window = Start({document.string()}, QMessageBox::Yes);
    ASSERT_EQ(PagesThatFailedToLoad(window->PageCaptions), std::vector<int32_t>{c.page});
    // The open has said which page could not be read; the Save as says nothing more.
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_TRUE(Shown[0].starts_with("Page(s) " + std::to_string(c.page + 1) + " could not be read:")) << Shown[0];
    Shown.clear();

    const fs::path copy = Dir / "copy.tif";
    ASSERT_TRUE(window->SaveAsTo(copy.string()));
    EXPECT_TRUE(Shown.empty()) << Shown.front();
    EXPECT_EQ(DumpedDirectories(copy, !c.cut), DumpedDirectories(document, !c.cut));
    for (int32_t page = 0; page < 4; ++page) EXPECT_EQ(FirstStrip(copy, page), FirstStrip(document, page)) << page;

    const fs::path pdf = Dir / "copy.pdf";
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
      Shown.clear();
      Answer = answer;
      EXPECT_EQ(window->SaveAsTo(pdf.string()), answer == QMessageBox::Yes);
      ASSERT_EQ(Shown.size(), 1u);
      EXPECT_NE(Shown[0].find("Page(s) " + std::to_string(c.page + 1) + " could not be read"), std::string::npos)
          << Shown[0];
      EXPECT_NE(Shown[0].find("left out"), std::string::npos) << Shown[0];
      EXPECT_EQ(fs::exists(pdf), answer == QMessageBox::Yes);
    }
    EXPECT_EQ(kestrava::test::RunTool({"qpdf", "--check", pdf.string()}), 0);
    std::string info;
    ASSERT_EQ(kestrava::test::RunTool({"pdfinfo", pdf.string()}, &info), 0);
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +3\n"))) << info;
    fs::remove(pdf);
  }
}

// In German a save that fails says so, and why, in German from end to end: a document whose
// page could not be read, saved as a DCX (which cannot hold that page's TIFF form), and a save
// whose backup copy cannot be made (the disk full, standing in for by a limit on file sizes).
TEST_F(MainWindowSaveTest, InGermanASaveThatFailsSaysWhyInGerman) {
  if (!kestrava::test::HaveTools({"convert", "tiffdump"})) GTEST_SKIP() << "needs ImageMagick and libtiff's tools";
  const fs::path damaged = Dir / "damaged.tif";
  ASSERT_EQ(kestrava::test::RunTool({"convert", "-size", "30x20", "xc:red", "xc:lime", "xc:blue", "-depth", "8",
                                     "-compress", "zip", damaged.string()}),
            0);
  // Page 2 of an unknown compression.
  ASSERT_TRUE(kestrava::test::SetTiffPageTag(damaged, 1, 259, 34712));
  auto window = Start({damaged.string()});
  ASSERT_NO_FATAL_FAILURE(SpeakGerman(*window));
  ASSERT_EQ(PagesThatFailedToLoad(window->PageCaptions), std::vector<int32_t>{1});
  Shown.clear();
  EXPECT_FALSE(window->SaveAsTo((Dir / "copy.dcx").string()));
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0],
            "Seite(n) 2 konnten nicht gelesen werden und lassen sich nicht in diese Datei schreiben; es wurde nichts "
            "gespeichert.");
  EXPECT_FALSE(fs::exists(Dir / "copy.dcx"));

  const std::string document = (Dir / "large.tif").string();
  ASSERT_EQ(kestrava::test::RunTool({"convert", "-size", "400x400", "plasma:", "-depth", "8", document}), 0);
  window = Start({document});
  ASSERT_NO_FATAL_FAILURE(SpeakGerman(*window));
  window->Settings.Backup = true;
  window->SetModifiedMark(true, 0);
  window->ResetMenu();
  const std::vector<unsigned char> original = ReadFileBytes(document);
  Shown.clear();
  {
    const kestrava::test::FileSizeLimit full(64 * 1024);
    window->mnuSave->trigger();
  }
  EXPECT_TRUE(window->SaveFailed);
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(
      Shown[0],
      "Fehler beim Schreiben der Datei \"large.tif\".\nDie Sicherungskopie \"" +
          (Dir / "large_BAK.tif").string() +
          "\" konnte nicht angelegt werden. Die Datei ist größer, als eine Datei im Ordner \"" +
          Dir.path().string() + "\" sein darf.");
  EXPECT_EQ(ReadFileBytes(document), original);
}

// A disk that fills up under the document's folder (a limit on file sizes stands in for it):
// Save and Save as say that the folder has no room, in the program's language, and the file
// stays as it was.
TEST_F(MainWindowSaveTest, ASaveOnAFullDiskSaysTheFolderHasNoRoom) {
  if (!kestrava::test::HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
  const std::string document = (Dir / "large.tif").string();
  ASSERT_EQ(kestrava::test::RunTool({"convert", "-size", "400x400", "plasma:", "-depth", "8", document}), 0);
  const std::vector<unsigned char> original = ReadFileBytes(document);
  const std::string folder = Dir.path().string();
  const std::pair<bool, std::string> languages[] = {
      {false,
       "Error writing the file \"%f\".\nThe file is larger than a file may be in the folder \"" +
           folder + "\"."},
      {true,
       "Fehler beim Schreiben der Datei \"%f\".\nDie Datei ist größer, als eine Datei im Ordner "
       "\"" +
           folder + "\" sein darf."},
  };
  for (const auto& [german, said] : languages) {
    auto window = Start({document});
    if (german) {
      ASSERT_NO_FATAL_FAILURE(SpeakGerman(*window));
    }
    window->Settings.Backup = false;
    window->SetModifiedMark(true, 0);
    window->ResetMenu();
    Shown.clear();
    {
      const kestrava::test::FileSizeLimit full(64 * 1024);
      window->mnuSave->trigger();
      EXPECT_FALSE(window->SaveAsTo((Dir / "copy.tif").string()));
    }
    EXPECT_EQ(Shown, (std::vector<std::string>{ReplaceAll(said, "%f", "large.tif"), ReplaceAll(said, "%f", "copy.tif")}));
    EXPECT_EQ(ReadFileBytes(document), original);
    EXPECT_FALSE(fs::exists(Dir / "copy.tif"));
  }
}

// A DCX or GIF file is first gathered in a scratch file of the temporary folder: when that file
// finds no room (a limit on file sizes stands in for a full disk), Save as through its dialog
// says so with the temporary folder and the cause that happened, in the window's language (it
// said "Stream write error", or nothing but that the file was not written), and writes nothing.
TEST_F(MainWindowSaveTest, ASaveWhoseScratchFileFindsNoRoomSaysTheTemporaryFolderAndWhy) {
  if (!kestrava::test::HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
  const std::string document = (Dir / "large.tif").string();
  ASSERT_EQ(kestrava::test::RunTool(
                {"convert", "-size", "1200x1200", "plasma:", "-depth", "8", document}),
            0);
  const std::string temporary = fs::path(IETempPath()).parent_path().string();
  const std::pair<bool, std::string> languages[] = {
      {false,
       "Error writing the file \"%f\".\nThe file is larger than a file may be in the folder \"" +
           temporary + "\"."},
      {true,
       "Fehler beim Schreiben der Datei \"%f\".\nDie Datei ist größer, als eine Datei im Ordner "
       "\"" +
           temporary + "\" sein darf."},
  };
  for (const auto& [german, said] : languages) {
    for (const char* name : {"copy.dcx", "copy.gif"}) {
      SCOPED_TRACE(std::string(german ? "German " : "English ") + name);
      auto window = Start({document});
      if (german) {
        ASSERT_NO_FATAL_FAILURE(SpeakGerman(*window));
      }
      const auto before = FolderContents(Dir.path());
      Shown.clear();
      {
        const kestrava::test::FileSizeLimit full(200 * 1024);
        kestrava::test::SaveAsThroughTheDialog(*window, (Dir / name).string());
      }
      EXPECT_EQ(Shown, std::vector<std::string>{ReplaceAll(said, "%f", name)});
      EXPECT_EQ(FolderContents(Dir.path()), before);
    }
  }
}

// A full disk under the document's folder (a limit on file sizes stands in for it), in English
// and in German; every message names the folder and the disk's want of room:
// - Ctrl+S whose backup copy does not fit says the copy could not be made, and why;
// - Save as .tif of the unchanged document (its pages copied as the file stores them) and Save
//   as .pdf say the folder has no room;
// - Ctrl+S whose backup copy fits but whose file does not says so too and leaves no backup copy
//   behind: with room again the next Ctrl+S takes the first backup name again, keeps the file
//   as it was there and writes a file tiffinfo reads.
// No helper file is left in the folder, and the document stays as it was until that save.
TEST_F(MainWindowSaveTest, EveryWriteOnAFullDiskNamesTheFolderAndLeavesNoBackupBehind) {
  if (!kestrava::test::HaveTools({"convert", "tiffinfo"})) GTEST_SKIP() << "needs ImageMagick and libtiff's tools";
  struct Language {
    bool german;
    std::string notWritten;     // %f the file
    std::string noRoom;         // %d the folder
    std::string backupNotMade;  // %f the backup copy
  };
  const Language languages[] = {
      {false, "Error writing the file \"%f\".",
       "The file is larger than a file may be in the folder \"%d\".",
       "The backup copy \"%f\" could not be made."},
      {true, "Fehler beim Schreiben der Datei \"%f\".",
       "Die Datei ist größer, als eine Datei im Ordner \"%d\" sein darf.",
       "Die Sicherungskopie \"%f\" konnte nicht angelegt werden."},
  };
  for (const Language& l : languages) {
    SCOPED_TRACE(l.german ? "German" : "English");
    const fs::path folder = Dir / (l.german ? "de" : "en");
    fs::create_directory(folder);
    const fs::path document = folder / "scan.tif";
    // 400 x 400 colour pixels, each row of one colour: Deflate packs them into a few KB, and
    // uncompressed they take 480 KB.
    ASSERT_EQ(kestrava::test::RunTool({"convert", "-size", "400x400", "gradient:red-blue", "-depth", "8", "-compress",
                                       "zip", document.string()}),
              0);
    const std::vector<unsigned char> original = ReadFileBytes(document);
    ASSERT_LT(original.size(), 32u * 1024);
    auto window = Start({document.string()});
    if (l.german) {
      ASSERT_NO_FATAL_FAILURE(SpeakGerman(*window));
    }
    window->Settings.Backup = true;
    const std::string noRoom = ReplaceAll(l.noRoom, "%d", folder.string());
    const auto notWritten = [&](const std::string& name) { return ReplaceAll(l.notWritten, "%f", name) + "\n"; };
    const auto saveWith = [&](int64_t limit) {
      Shown.clear();
      window->SetModifiedMark(true, 0);
      window->ResetMenu();
      const kestrava::test::FileSizeLimit full(limit);
      QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    };

    // Not even the backup copy fits.
    saveWith(static_cast<int64_t>(original.size() / 2));
    EXPECT_TRUE(window->SaveFailed);
    EXPECT_EQ(Shown, std::vector<std::string>{notWritten("scan.tif") +
                                              ReplaceAll(l.backupNotMade, "%f", (folder / "scan_BAK.tif").string()) +
                                              " " + noRoom});
    EXPECT_EQ(FolderContents(folder), std::vector<std::string>{"scan.tif"});

    // A PDF just fails to fit: its pictures are gathered in a temporary file first, which does
    // fit. (A PDF leaves the document as it was.)
    ASSERT_TRUE(window->SaveAsTo((folder / "copy.pdf").string()));
    const auto pdfSize = static_cast<int64_t>(fs::file_size(folder / "copy.pdf"));
    fs::remove(folder / "copy.pdf");
    const std::pair<const char*, int64_t> saves[] = {{"copy.tif", static_cast<int64_t>(original.size() / 2)},
                                                     {"copy.pdf", pdfSize - 64}};
    for (const auto& [name, limit] : saves) {
      SCOPED_TRACE(name);
      Shown.clear();
      {
        const kestrava::test::FileSizeLimit full(limit);
        EXPECT_FALSE(window->SaveAsTo((folder / name).string()));
      }
      EXPECT_EQ(Shown, std::vector<std::string>{notWritten(name) + noRoom});
      EXPECT_EQ(FolderContents(folder), std::vector<std::string>{"scan.tif"});
    }

    // Every page written uncompressed: the backup copy fits, the file does not.
    window->Settings.ForceCompression = true;
    window->Forced = {ioTIFF_UNCOMPRESSED, ioTIFF_RGB, 8, 3};
    saveWith(64 * 1024);
    EXPECT_TRUE(window->SaveFailed);
    EXPECT_EQ(Shown, std::vector<std::string>{notWritten("scan.tif") + noRoom});
    EXPECT_EQ(FolderContents(folder), std::vector<std::string>{"scan.tif"});
    EXPECT_EQ(ReadFileBytes(document), original);

    // Room again.
    saveWith(int64_t{64} << 20);
    EXPECT_FALSE(window->SaveFailed);
    EXPECT_TRUE(Shown.empty()) << Shown.front();
    EXPECT_EQ(FolderContents(folder), (std::vector<std::string>{"scan.tif", "scan_BAK.tif"}));
    EXPECT_EQ(ReadFileBytes(folder / "scan_BAK.tif"), original);
    std::string info;
    EXPECT_EQ(kestrava::test::RunTool({"tiffinfo", document.string()}, &info), 0) << info;
    EXPECT_NE(info.find("Image Width: 400 Image Length: 400"), std::string::npos) << info;
    EXPECT_NE(info.find("Compression Scheme: None"), std::string::npos) << info;
  }
}

// Pages nobody changed are written as they are stored, saved once or twice: a JPEG page is
// never encoded again. A page that was changed is encoded, the others stay as they were.
TEST_F(MainWindowSaveTest, UntouchedPagesAreWrittenAsTheyAreStored) {
  if (!kestrava::test::HaveTool("tiffdump")) GTEST_SKIP() << "needs libtiff's tools";
  using kestrava::test::TPageKind;
  const fs::path document = Dir / "kinds.tif", original = Dir / "original.tif";
  ASSERT_TRUE(kestrava::test::WriteTestDocument(
      document.string(), {{TPageKind::G4, 120, 90}, {TPageKind::Grey, 90, 60}, {TPageKind::Palette, 70, 50},
                          {TPageKind::Jpeg, 160, 120, true}}));
  fs::copy_file(document, original);
  auto window = Start({document.string()});
  window->Settings.Backup = false;
  for (int32_t save = 0; save < 2; ++save) {
    SCOPED_TRACE(save);
    window->SetModifiedMark(true, -1);
    ASSERT_TRUE(window->mnuSaveClick());
    EXPECT_EQ(DumpedDirectories(document), DumpedDirectories(original));
    for (int32_t page = 0; page < 4; ++page)
      EXPECT_EQ(FirstStrip(document, page), FirstStrip(original, page)) << page;
  }
  // A name changed on page 2: only that page is written anew.
  window->VavodIvMView1ImageSelect(1);
  window->PageProperties[1].PageName = "renamed";
  window->SetModifiedMark(true, 1);
  ASSERT_TRUE(window->mnuSaveClick());
  const std::vector<std::string> now = DumpedDirectories(document), before = DumpedDirectories(original);
  ASSERT_EQ(now.size(), 4u);
  EXPECT_NE(now[1].find("PageName (285) ASCII (2) 8<renamed\\0>"), std::string::npos) << now[1];
  for (int32_t page : {0, 2, 3}) {
    EXPECT_EQ(now[size_t(page)], before[size_t(page)]) << page;
    EXPECT_EQ(FirstStrip(document, page), FirstStrip(original, page)) << page;
  }
}

// A JPEG page nobody changed goes into a PDF as the JPEG data its file holds, also after it was
// moved (which marks it but changes nothing in it), and a Group 4 page as its fax code;
// pdfimages extracts that data unchanged.
TEST_F(MainWindowSaveTest, AnUntouchedJpegOrGroup4PageGoesIntoAPdfAsItIsStored) {
  if (!kestrava::test::HaveTools({"tiffdump", "pdfimages", "qpdf"})) GTEST_SKIP() << "needs libtiff's tools and poppler";
  using kestrava::test::TPageKind;
  const fs::path document = Dir / "letter.tif", original = Dir / "original.tif";
  ASSERT_TRUE(kestrava::test::WriteTestDocument(document.string(), {{TPageKind::G4, 120, 90}, {TPageKind::Jpeg, 160, 120}}));
  fs::copy_file(document, original);
  auto window = Start({document.string()});
  window->Settings.Backup = false;
  window->VavodIvMView1ImageSelect(1);
  window->Button1Click();
  EXPECT_EQ(window->VavodIvMView1->ImageTopText(0)->Caption, "Page 1*");
  EXPECT_EQ(window->VavodIvMView1->ImageTopText(1)->Caption, "Page 2");
  EXPECT_TRUE(window->Doc.Modified);

  const fs::path pdf = Dir / "letter.pdf";
  ASSERT_TRUE(window->SaveAsTo(pdf.string()));
  EXPECT_EQ(kestrava::test::RunTool({"qpdf", "--check", pdf.string()}), 0);
  std::string list;
  ASSERT_EQ(kestrava::test::RunTool({"pdfimages", "-list", pdf.string()}, &list), 0);
  EXPECT_TRUE(std::regex_search(list, std::regex("\\n +1 +0 +image +160 +120 +rgb +3 +8 +jpeg "))) << list;
  ASSERT_EQ(kestrava::test::RunTool({"pdfimages", "-j", "-f", "1", "-l", "1", pdf.string(), (Dir / "raw").string()}), 0);
  EXPECT_EQ(ReadFileBytes(Dir / "raw-000.jpg"), FirstStrip(original, 1));
  EXPECT_TRUE(std::regex_search(list, std::regex("\\n +2 +1 +image +120 +90 +gray +1 +1 +ccitt "))) << list;
  ASSERT_EQ(kestrava::test::RunTool({"pdfimages", "-ccitt", "-f", "2", "-l", "2", pdf.string(), (Dir / "fax").string()}),
            0);
  EXPECT_EQ(ReadFileBytes(Dir / "fax-000.ccitt"), FirstStrip(original, 0));

  // Saved as TIFF, the moved page is still written as it is stored.
  ASSERT_TRUE(window->mnuSaveClick());
  EXPECT_EQ(FirstStrip(document, 0), FirstStrip(original, 1));
  EXPECT_EQ(FirstStrip(document, 1), FirstStrip(original, 0));
}

// A DCX page that cannot be read keeps its PCX data: Save writes it back byte for byte, as it
// writes the pages nobody changed; a PDF asks to leave it out.
TEST_F(MainWindowSaveTest, AnUnreadableDcxPageIsWrittenBackAsItIsStored) {
  if (!kestrava::test::HaveTools({"convert", "qpdf"})) GTEST_SKIP() << "needs ImageMagick and qpdf";
  const fs::path document = Dir / "fax.dcx";
  ASSERT_EQ(kestrava::test::RunTool({"convert", "-size", "40x30", "xc:red", "xc:lime", "xc:blue", document.string()}), 0);
  std::vector<unsigned char> bytes = ReadFileBytes(document);
  const auto le32 = [&bytes](size_t at) {
    return static_cast<size_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
  };
  // The second page's PCX header gets an unknown bit depth.
  ASSERT_GT(bytes.size(), le32(8) + 3);
  bytes[le32(8) + 3] = 7;
  kestrava::test::WriteFileBytes(document, bytes);
  const auto pages = [&le32](const std::vector<unsigned char>& file) {
    std::vector<std::vector<unsigned char>> parts;
    for (size_t k = 0; k < 3; ++k) {
      const size_t from = le32(4 + 4 * k), to = k < 2 ? le32(8 + 4 * k) : file.size();
      parts.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(from), file.begin() + static_cast<std::ptrdiff_t>(to));
    }
    return parts;
  };
  const std::vector<std::vector<unsigned char>> before = pages(bytes);

  auto window = Start({document.string()}, QMessageBox::Yes);
  ASSERT_EQ(PagesThatFailedToLoad(window->PageCaptions), std::vector<int32_t>{1});
  window->Settings.Backup = false;
  window->SetModifiedMark(true, -1);
  Shown.clear();
  ASSERT_TRUE(window->mnuSaveClick());
  EXPECT_TRUE(Shown.empty()) << Shown.front();
  bytes = ReadFileBytes(document);
  EXPECT_EQ(pages(bytes), before);

  const fs::path pdf = Dir / "fax.pdf";
  Shown.clear();
  ASSERT_TRUE(window->SaveAsTo(pdf.string()));
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_NE(Shown[0].find("Page(s) 2 could not be read"), std::string::npos) << Shown[0];
  EXPECT_EQ(kestrava::test::RunTool({"qpdf", "--check", pdf.string()}), 0);
}

TEST_F(MainWindowSaveTest, YesToTheCloseQuestionSaves) {
  const std::string document = MakeDocument();
  if (document.empty()) GTEST_SKIP() << "needs ImageMagick";
  auto window = Start({document}, QMessageBox::Yes);
  window->Settings.Backup = true;
  window->SetModifiedMark(true, 0);
  ASSERT_TRUE(window->Clear1Click());
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 0);
  EXPECT_TRUE(fs::exists(Dir / "report_BAK.tif"));
  EXPECT_EQ(CountTiffPagesInFile(document), 3);
}

// A file another window holds open for editing is refused as a read-only one is; the window's
// own document, which it holds itself, is not.
TEST_F(MainWindowSaveTest, TheSaveDialogAddsTheExtensionAndRefusesReadOnlyAndHeldFilesAndMissingFolders) {
  const std::string document = MakeDocument();
  if (document.empty()) GTEST_SKIP() << "needs ImageMagick";
  const std::string locked = (Dir / "locked.tif").string(), held = (Dir / "held.tif").string();
  fs::copy_file(document, locked);
  ::chmod(locked.c_str(), 0444);
  fs::copy_file(document, held);
  auto holder = Start({held});
  auto window = Start({document});
  for (TSaveVavodIvDialog* dialog : {window->SaveVavodIvDialog1, window->SDlg1}) {
    SCOPED_TRACE(dialog->objectName().toStdString());
    const TSaveAsDialogSetup setup = SaveAsDialogSetup(document, TSaveAsKind::Document, false);
    dialog->SetFilters(setup.Filters);
    dialog->SetFilterIndex(setup.FilterIndex);
    dialog->setDirectory(QString::fromStdString(Dir.path().string()));
    struct Case {
      std::string typed;
      std::string refusal;  // what the user is told; empty: the dialog takes the name
      bool replaces = false;  // the name is a file: the dialog asks before replacing it (Yes)
    };
    const Case cases[] = {
        // Typed without extension: the TIFF filter's is added, and the file it names is read-only.
        {"locked", "The file \"locked.tif\" is read-only. Choose another name."},
        {"held", "The file \"held.tif\" is open for editing in another window of Kestrava. Choose another file."},
        {(Dir / "no such folder" / "copy.tif").string(), "does not exist."},
        {"copy", ""},
        {"report", "", true},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.typed);
      Shown.clear();
      if (!dialog->isVisible()) dialog->open();
      dialog->selectFile(QString::fromStdString(c.typed));
      // The question before replacing a file, when the dialog asks it: Yes where a file is to be
      // replaced, else No. (The timer goes with the case.)
      bool asked = false;
      QTimer answer;
      answer.setSingleShot(true);
      QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (question == nullptr) return;
        asked = true;
        question->button(c.replaces ? QMessageBox::Yes : QMessageBox::No)->click();
      });
      answer.start(0);
      dialog->accept();
      EXPECT_EQ(asked, c.replaces);
      if (c.refusal.empty()) {
        EXPECT_TRUE(Shown.empty());
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_EQ(dialog->selectedFiles().value(0).toStdString(), (Dir / (c.typed + ".tif")).string());
      } else {
        ASSERT_EQ(Shown.size(), 1u);
        EXPECT_NE(Shown[0].find(c.refusal), std::string::npos) << Shown[0];
        EXPECT_TRUE(dialog->isVisible());
      }
    }
  }
}

TEST_F(MainWindowSaveTest, AFolderTheUserMayNotWriteProtectsTheDocument) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser may write into any folder";
  const std::string document = MakeDocument();
  if (document.empty()) GTEST_SKIP() << "needs ImageMagick";
  auto window = Start({document});
  window->SetModifiedMark(true, 0);
  ::chmod(Dir.path().c_str(), 0555);
  EXPECT_FALSE(window->mnuSaveClick());
  ::chmod(Dir.path().c_str(), 0755);
  EXPECT_TRUE(window->SaveFailed);
  EXPECT_EQ(window->Doc.WriteProtected, wpFolder);
  EXPECT_TRUE(ShownContains("You have no permission to write files in the folder"));
  EXPECT_EQ(window->windowTitle().toStdString(), "Kestrava (ReadOnly) [report.tif*]");
  // Save stays and says why again: the document stays write-protected, as one opened so does.
  window->ResetMenu();
  EXPECT_TRUE(window->mnuSave->isEnabled());
  Shown.clear();
  EXPECT_FALSE(window->mnuSaveClick());
  EXPECT_TRUE(ShownContains("so the document cannot be saved there"));
  window->SetModifiedMark(false, -2);
}

// A document whose file cannot be written back, because another window holds the file open for
// editing or because the file is read-only, shows as read-only alike: the same title and the
// same items. Every way to save it (Ctrl+S, the menu, the tool button, Yes to the question of
// Close or of quitting) says why and offers Save as, and Cancel there leaves all as it was. Save
// as to another name makes that file the document, writable and locked by this window, while
// the window that holds the first file keeps it as it was.
TEST_F(MainWindowSaveTest, ADocumentThatCannotBeWrittenBackSaysWhyAndOffersSaveAs) {
  if (!kestrava::test::HaveTiffTools()) GTEST_SKIP() << "needs libtiff's tools";
  const std::string held = MakeDocument("held.tif"), readOnly = MakeDocument("readonly.tif");
  if (held.empty() || readOnly.empty()) GTEST_SKIP() << "needs ImageMagick";
  ::chmod(readOnly.c_str(), 0444);
  auto holder = Start({held});
  ASSERT_TRUE(TDocumentLock::LockedElsewhere(held));
  const std::vector<unsigned char> heldBytes = ReadFileBytes(held), readOnlyBytes = ReadFileBytes(readOnly);
  // Every named item's state, but the recent-file entries' (which follow the recent list that
  // each case adds to).
  const auto enabledItems = [](const TfrmMain& window) {
    std::map<std::string, bool> items;
    for (const QAction* item : window.findChildren<QAction*>()) {
      const std::string name = item->objectName().toStdString();
      if (!name.empty() && !name.starts_with("mrud")) items[name] = item->isEnabled();
    }
    return items;
  };
  struct Case {
    const char* name;
    std::string file;
    std::string why;
  };
  const Case cases[] = {
      {"held by another window", held,
       "The file \"held.tif\" was opened here while another window of Kestrava held it open for editing, so the "
       "document cannot be saved to it. Do you want to save it under another name?"},
      {"read-only file", readOnly,
       "The file \"readonly.tif\" is read-only, so the document cannot be saved to it. Do you want to save it "
       "under another name?"},
  };
  std::map<std::string, bool> itemsOfTheFirst;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = fs::path(c.file).filename().string();
    Shown.clear();
    auto window = Start({c.file});
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(Shown[0], "The file \"" + name + "\" is read-only. You can view it, but changes cannot be saved to it.");
    EXPECT_EQ(window->windowTitle().toStdString(), "Kestrava (ReadOnly) [" + name + "]");
    window->btnRotateRight->trigger();
    ASSERT_TRUE(WaitUntilLoaded(*window));
    ASSERT_TRUE(window->Doc.Modified);
    EXPECT_EQ(window->windowTitle().toStdString(), "Kestrava (ReadOnly) [" + name + "*]");
    const std::map<std::string, bool> items = enabledItems(*window);
    if (itemsOfTheFirst.empty()) {
      itemsOfTheFirst = items;
    } else {
      EXPECT_EQ(items, itemsOfTheFirst);
    }

    // The boxes the window shows, with the buttons they offer, answered in turn (then Cancel).
    std::vector<std::pair<std::string, QMessageBox::StandardButtons>> boxes;
    std::vector<QMessageBox::StandardButton> answers;
    window->ShowMessage = [&](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons buttons) {
      boxes.emplace_back(text.toStdString(), buttons);
      if (answers.empty()) return QMessageBox::Cancel;
      const QMessageBox::StandardButton answer = answers.front();
      answers.erase(answers.begin());
      return answer;
    };
    struct Way {
      const char* name;
      std::function<void()> save;
      std::vector<QMessageBox::StandardButton> answers;  // before the one that says why
    };
    const Way ways[] = {
        {"Ctrl+S", [&] { QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier); }, {}},
        {"the menu", [&] { window->mnuSave->trigger(); }, {}},
        {"the tool button", [&] { window->btnSave->trigger(); }, {}},
        {"Yes to Close", [&] { window->mnuClose->trigger(); }, {QMessageBox::Yes}},
        {"Yes to quitting", [&] { window->close(); }, {QMessageBox::Yes}},
    };
    for (const Way& way : ways) {
      SCOPED_TRACE(way.name);
      boxes.clear();
      answers = way.answers;
      // Cancel comes before any Save as dialog: one that shows all the same is cancelled.
      bool dialogShown = false;
      QTimer dialogWatch;
      QObject::connect(&dialogWatch, &QTimer::timeout, [&] {
        if (!window->SaveVavodIvDialog1->isVisible()) return;
        dialogShown = true;
        window->SaveVavodIvDialog1->reject();
      });
      dialogWatch.start(0);
      way.save();
      EXPECT_FALSE(dialogShown);
      ASSERT_EQ(boxes.size(), way.answers.size() + 1);
      EXPECT_EQ(boxes.back().first, c.why);
      EXPECT_EQ(boxes.back().second, QMessageBox::Save | QMessageBox::Cancel);
      EXPECT_TRUE(window->isVisible());
      EXPECT_EQ(window->VavodIvMView1->ImageCount(), 3);
      EXPECT_TRUE(window->Doc.Modified);
      EXPECT_EQ(window->Doc.DocFileName, c.file);
    }

    // The offer taken: the copy becomes the document, and is saved to from then on.
    const std::string copy = (Dir / ("copy of " + name)).string();
    boxes.clear();
    answers = {QMessageBox::Save};
    kestrava::test::AnswerTheSaveDialog(*window, copy);
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(window->Doc.DocFileName, copy);
    EXPECT_FALSE(window->Doc.Modified);
    EXPECT_EQ(window->windowTitle().toStdString(), "Kestrava [copy of " + name + "]");
    EXPECT_TRUE(TDocumentLock::LockedElsewhere(copy));
    EXPECT_EQ(kestrava::test::TiffInfoDirectories(copy).size(), 3u);
    window->btnRotateRight->trigger();
    ASSERT_TRUE(WaitUntilLoaded(*window));
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(window->Doc.Modified);
    EXPECT_EQ(kestrava::test::TiffInfoDirectories(copy).size(), 3u);
    window.reset();
    EXPECT_FALSE(TDocumentLock::LockedElsewhere(copy));
  }
  // Neither file was touched, and the window that holds the first still holds it as it was.
  EXPECT_EQ(ReadFileBytes(held), heldBytes);
  EXPECT_EQ(ReadFileBytes(readOnly), readOnlyBytes);
  EXPECT_TRUE(TDocumentLock::LockedElsewhere(held));
  EXPECT_EQ(holder->windowTitle().toStdString(), "Kestrava [held.tif]");
  EXPECT_FALSE(holder->Doc.Modified);
}

// A document whose file was moved or deleted since it was opened: Save (Ctrl+S, or Yes to the
// question of Close) says so and offers Save as, where it did nothing without a word; the name
// chosen there, the old one too, takes the document with every page.
TEST_F(MainWindowSaveTest, ASaveOfADocumentWhoseFileIsGoneSaysSoAndOffersSaveAs) {
  if (!kestrava::test::HaveTiffTools()) GTEST_SKIP() << "needs libtiff's tools";
  const std::string file = MakeDocument("gone.tif");
  if (file.empty()) GTEST_SKIP() << "needs ImageMagick";
  auto window = Start({file});
  window->btnRotateRight->trigger();
  ASSERT_TRUE(WaitUntilLoaded(*window));
  ASSERT_TRUE(window->Doc.Modified);
  ASSERT_TRUE(fs::remove(file));
  const std::string why =
      "The file \"gone.tif\" is no longer there: it was moved or deleted since it was opened. Do you want to save "
      "the document under a name you choose?";
  std::vector<std::string> boxes;
  std::vector<QMessageBox::StandardButton> answers;
  window->ShowMessage = [&](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
    boxes.push_back(text.toStdString());
    if (answers.empty()) return QMessageBox::Cancel;
    const QMessageBox::StandardButton answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  };
  QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], why);
  EXPECT_TRUE(window->Doc.Modified);
  EXPECT_FALSE(fs::exists(file));
  // Yes to Close's question, the offer taken, the old name chosen again.
  boxes.clear();
  answers = {QMessageBox::Yes, QMessageBox::Save};
  kestrava::test::AnswerTheSaveDialog(*window, file);
  window->mnuClose->trigger();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1], why);
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 0);
  EXPECT_EQ(kestrava::test::TiffInfoDirectories(file).size(), 3u);
  // Every page as ImageMagick reads it: the turned grey page and the two as they were stored.
  std::string means;
  ASSERT_EQ(kestrava::test::RunTool({"identify", "-format", "%wx%h %[fx:round(mean*10)]\n", file}, &means), 0);
  EXPECT_EQ(means, "30x40 2\n40x30 5\n40x30 8\n");
}

// The box that offers Save as (the window's own message box, not a test's stand-in) names that
// command on its button.
TEST_F(MainWindowSaveTest, TheOfferOfSaveAsNamesTheCommandOnItsButton) {
  TfrmMain window(Environment({}));
  std::string offered;
  QTimer::singleShot(0, &window, [&offered] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    offered = box->button(QMessageBox::Save)->text().toStdString();
    box->button(QMessageBox::Cancel)->click();
  });
  EXPECT_EQ(window.ShowMessage(QMessageBox::Warning, "why", QMessageBox::Save | QMessageBox::Cancel),
            QMessageBox::Cancel);
  EXPECT_EQ(offered, "Save &As...");
}

// Save As to a video: the codec is chosen in the chooser (uncompressed first) and every page
// is a frame of it, the document staying as it was; Cancel there says nothing, and leaves an
// existing file as it was, without a backup or anything else beside it.
TEST_F(MainWindowSaveTest, SaveAsToAVideoAsksForItsCodec) {
  if (!kestrava::test::HaveTool("ffprobe")) GTEST_SKIP() << "needs ffprobe";
  const std::string document = MakeDocument();
  if (document.empty()) GTEST_SKIP() << "needs ImageMagick";
  auto window = Start({document});
  window->Settings.Backup = true;
  window->SetModifiedMark(true, -1);
  const std::string video = (Dir / "pages.avi").string();
  std::vector<std::string> offered;
  QTimer::singleShot(0, window.get(), [&] {
    auto* name = window->SaveVavodIvDialog1->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromStdString(video));
    AnswerCodecChooser(*window, "FFV1", offered);
    QMetaObject::invokeMethod(window->SaveVavodIvDialog1, "accept");
  });
  window->mnuSaveAs->trigger();
  ASSERT_FALSE(offered.empty());
  EXPECT_EQ(offered.front(), "DIB ");
  EXPECT_EQ(kestrava::test::ProbeVideoStream(video, "codec_name"), "ffv1");
  EXPECT_EQ(kestrava::test::ProbeVideoStream(video, "nb_read_frames"), "3");
  EXPECT_EQ(kestrava::test::ProbeVideoStream(video, "width"), "40");
  EXPECT_TRUE(Shown.empty());
  EXPECT_EQ(window->Doc.DocFileName, document);
  EXPECT_TRUE(window->Doc.Modified);

  const std::vector<unsigned char> before = ReadFileBytes(video);
  const std::vector<std::string> files = kestrava::test::FolderContents(Dir.path());
  offered.clear();
  AnswerCodecChooser(*window, nullptr, offered);
  EXPECT_FALSE(window->SaveAsTo(video));
  EXPECT_FALSE(offered.empty());
  EXPECT_FALSE(window->SaveAsFailed);
  EXPECT_EQ(ReadFileBytes(video), before);
  EXPECT_EQ(kestrava::test::FolderContents(Dir.path()), files);
  EXPECT_TRUE(Shown.empty());
  EXPECT_EQ(window->Doc.Busy, TDocumentBusy::Idle);
}

// ESC typed into the open list of a choice box of the page properties dialog, which stays open
// beside the window, while a save runs: it closes the list and stops nothing.
// Esc pressed while Ctrl+S writes, with backups on: the save stops, says so in the window's
// language, and leaves the folder as it was: the file as it was (tiffinfo reads its three
// pages) and no "_BAK" copy of it, which a save that did not replace the file has no use for.
TEST_F(MainWindowSaveTest, EscDuringASaveLeavesTheFileAndNoBackupCopy) {
  const std::string document = MakeDocument();
  if (document.empty()) GTEST_SKIP() << "needs ImageMagick";
  for (const bool german : {false, true}) {
    SCOPED_TRACE(german ? "German" : "English");
    auto window = Start({document});
    if (german) {
      ASSERT_NO_FATAL_FAILURE(SpeakGerman(*window));
    }
    window->Settings.Backup = true;
    window->SetModifiedMark(true, -1);
    const std::vector<unsigned char> before = ReadFileBytes(document);
    const auto folder = FolderContents(Dir.path());
    bool pressed = false;
    QTimer::singleShot(0, window.get(), [&] {
      pressed = window->Doc.Busy == TDocumentBusy::Saving;
      QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    });
    Shown.clear();
    EXPECT_FALSE(window->mnuSaveClick());
    EXPECT_TRUE(pressed);
    EXPECT_EQ(Shown,
              std::vector<std::string>{german ? "Vom Benutzer abgebrochen." : "Aborted by user."});
    EXPECT_TRUE(window->Doc.Modified);
    EXPECT_EQ(ReadFileBytes(document), before);
    EXPECT_EQ(CountTiffPagesInFile(document), 3);
    EXPECT_EQ(FolderContents(Dir.path()), folder);
  }
}

TEST_F(MainWindowSaveTest, EscThatClosesAListBesideARunningSaveStopsNothing) {
  const std::string document = MakeDocument();
  if (document.empty()) GTEST_SKIP() << "needs ImageMagick";
  auto window = Start({document});
  window->SetModifiedMark(true, -1);
  window->mnuTIFFPropertiesClick();
  ASSERT_TRUE(window->frmProperties->isVisible());
  bool closed = false;
  // The first events the save lets through.
  QTimer::singleShot(0, window.get(), [&] {
    EXPECT_EQ(window->Doc.Busy, TDocumentBusy::Saving);
    window->frmProperties->ComB2->showPopup();
    QWidget* list = QApplication::activePopupWidget();
    ASSERT_NE(list, nullptr);
    // The key as the keyboard gives it, to the list's window, which holds the keyboard.
    QTest::keyClick(list->windowHandle(), Qt::Key_Escape);
    closed = QApplication::activePopupWidget() == nullptr;
  });
  EXPECT_TRUE(window->mnuSaveClick());
  EXPECT_TRUE(closed);
  EXPECT_TRUE(Shown.empty()) << Shown.front();
  EXPECT_FALSE(window->Doc.Modified);
  EXPECT_EQ(CountTiffPagesInFile(document), 3);
}

// ESC typed while the chooser's list of codecs is open closes the list and nothing else: the
// chooser stays, and its OK writes the video.
TEST_F(MainWindowSaveTest, EscThatClosesTheCodecListStopsNoSave) {
  if (!kestrava::test::HaveTool("ffprobe")) GTEST_SKIP() << "needs ffprobe";
  const std::string document = MakeDocument();
  if (document.empty()) GTEST_SKIP() << "needs ImageMagick";
  auto window = Start({document});
  const std::string video = (Dir / "x.avi").string();
  bool answered = false;
  QTimer::singleShot(0, window.get(), [&] {
    auto* name = window->SaveVavodIvDialog1->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(QString::fromStdString(video));
    WhenCodecChooserShows(*window, [&](TfrmVideoCodec& chooser) {
      chooser.Codecs->setCurrentIndex(chooser.Codecs->findData(QString("FFV1")));
      chooser.Codecs->showPopup();
      QWidget* list = QApplication::activePopupWidget();
      EXPECT_NE(list, nullptr);
      // The key as the keyboard gives it, to the list's window, which holds the keyboard.
      if (list != nullptr) QTest::keyClick(list->windowHandle(), Qt::Key_Escape);
      EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
      EXPECT_TRUE(chooser.isVisible());
      if (!chooser.isVisible()) return;
      QTest::mouseClick(chooser.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
      answered = true;
    });
    QMetaObject::invokeMethod(window->SaveVavodIvDialog1, "accept");
  });
  window->mnuSaveAs->trigger();
  EXPECT_TRUE(answered);
  EXPECT_TRUE(Shown.empty()) << Shown.front();
  EXPECT_FALSE(window->SaveAsFailed);
  EXPECT_EQ(kestrava::test::ProbeVideoStream(video, "codec_name"), "ffv1");
  EXPECT_EQ(kestrava::test::ProbeVideoStream(video, "nb_read_frames"), "3");
  EXPECT_EQ(window->Doc.Busy, TDocumentBusy::Idle);
}

}  // namespace

// A page given a resolution so fine in File Info that it would measure less than a point on
// paper stops Save as PDF with a message that names the page, its size and resolution; nothing
// is written, and the document stays as it was.
TEST_F(MainWindowSaveTest, APdfPageSmallerThanAPointIsNamedAndNothingIsWritten) {
  const std::string document = MakeDocument();
  if (document.empty()) GTEST_SKIP() << "needs ImageMagick";
  auto window = Start({document});
  window->VavodIvMView1->SetSelectedImage(1);
  kestrava::test::ChangeInFileInfo(
      *window, [](TfrmProperties& d) { kestrava::test::SetResolution(d, "2147483647"); });
  ASSERT_EQ(window->PageProperties[1].PageDpiX, 2147483647);
  const std::vector<std::string> files = FolderContents(Dir.path());
  Shown.clear();
  const fs::path pdf = Dir / "report.pdf";
  kestrava::test::AnswerTheSaveDialog(*window, pdf.string());
  window->mnuSaveAs->trigger();
  EXPECT_TRUE(window->SaveAsFailed);
  EXPECT_EQ(Shown, std::vector<std::string>{
                       "Page 2 cannot be written as PDF: at 2147483647 x 2147483647 dpi its "
                       "40 x 30 pixels measure less than a point on paper. Nothing was "
                       "written; give the page another resolution in File Info."});
  EXPECT_EQ(FolderContents(Dir.path()), files);
  EXPECT_EQ(window->DocumentFileName(), "report.tif");
  // Another resolution for the page, and the same Save as writes all three pages.
  kestrava::test::ChangeInFileInfo(
      *window, [](TfrmProperties& d) { kestrava::test::SetResolution(d, "300"); });
  Shown.clear();
  ASSERT_TRUE(window->SaveAsTo(pdf.string()));
  EXPECT_TRUE(Shown.empty());
  if (kestrava::test::HaveTools({"pdfinfo"})) {
    std::string info;
    ASSERT_EQ(kestrava::test::RunTool({"pdfinfo", pdf.string()}, &info), 0);
    EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
  }
}
