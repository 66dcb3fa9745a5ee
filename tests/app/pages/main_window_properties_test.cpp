// The page properties dialog driven through the main window: filling it, the combination
// rules as the user meets them, apply-to (all, selected, cancelled), the resolution check, the
// backups and undo lines of each change, and what a saved page says in tiffdump and exiftool.
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QWindow>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "annotations/ievect.h"
#include "app/model/user_folders.h"
#include "app/pages/apply_to_dialog.h"
#include "app/pages/properties_dialog.h"
#include "app/pages/property_rules.h"
#include "core/iebitmap.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "tests/app/main_window_fixture.h"
#include "tests/app/page_documents.h"
#include "tests/support/exiftool_json.h"
#include "tests/support/image_oracles.h"
#include "tests/support/same_pixels.h"
#include "tests/support/set_up.h"
#include "tests/support/temp_folder_gone.h"
#include "tests/support/tiff_tools.h"
#include "views/vavodivmview.h"

namespace {

namespace fs = std::filesystem;
using kestrava::test::TPageKind;

class PropertiesDialogTest : public MainWindowFixture {
 protected:
  // A window on a document of the pages, its properties dialog shown; the apply-to dialog
  // answers with ApplyAnswer and AllPages.
  std::unique_ptr<TfrmMain> Open(const std::vector<kestrava::test::TTestPage>& pages) {
    const std::string file = (Dir / "props.tif").string();
    kestrava::test::RequireSetUp(kestrava::test::WriteTestDocument(file, pages), "writing the test document");
    auto window = Start({file});
    window->frmApplyTo->Ask = [this](TfrmApplyTo& dialog) {
      ++ApplyAsked;
      ApplyCaption = dialog.windowTitle().toStdString();
      ApplyChoices = (dialog.Gr2->title() + " / " + dialog.RB1->text() + " / " + dialog.RB2->text()).toStdString();
      (ApplyAll ? dialog.RB1 : dialog.RB2)->setChecked(true);
      return ApplyAnswer;
    };
    window->mnuTIFFPropertiesClick();
    return window;
  }

  // The user picks an entry of a list: it got the focus first.
  static void Choose(TfrmMain& window, QComboBox* list, int32_t index) {
    window.ComB2Enter(list);
    list->setCurrentIndex(index);
    window.ComboBox2Click(list);
  }

  // Types the text into the field the way a keyboard of its script does: a key for each
  // character, carrying it (QTest's own typing passes Latin-1 characters only).
  static void Type(QWidget* field, const QString& text) {
    field->setFocus();
    for (const QChar ch : text)
      QTest::sendKeyEvent(QTest::Click, field, Qt::Key(ch.toUpper().unicode()), QString(ch), Qt::NoModifier);
  }

  // The text a name or description field of the dialog shows.
  static std::string FieldText(const TfrmProperties& dialog, const char* field) {
    if (const auto* box = dialog.findChild<QLineEdit*>(field)) return box->text().toStdString();
    if (const auto* memo = dialog.findChild<QPlainTextEdit*>(field)) return memo->toPlainText().toStdString();
    return "(no field " + std::string(field) + ")";
  }

  static std::string ReadText(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  bool ApplyAnswer = true;
  bool ApplyAll = true;
  int ApplyAsked = 0;
  std::string ApplyCaption;
  std::string ApplyChoices;  // the heading and the two choices as the dialog names them
};

TEST_F(PropertiesDialogTest, TheDialogShowsThePage) {
  auto window = Open({{TPageKind::G4, 40, 30}, {TPageKind::Jpeg, 50, 20}, {TPageKind::Palette, 10, 10}});
  TfrmProperties& d = *window->frmProperties;
  EXPECT_TRUE(d.isVisible());
  EXPECT_FALSE(window->Doc.PageCommandIdle);
  EXPECT_EQ(d.ComB2->currentText(), "G4FAX");
  EXPECT_EQ(d.ComB3->currentText(), "B/W WHITEISZERO");
  EXPECT_EQ(d.E_DPIX->text(), "150");
  EXPECT_EQ(d.E_WH->text(), "40 x 30 pixels");
  EXPECT_EQ(d.E_Pg->text(), "1 of 3");
  EXPECT_EQ(d.E_FN->text(), "props.tif");
  EXPECT_NE(d.E_FSize->text(), "-");
  EXPECT_EQ(d.btnMetaData->text(), "IPTC / DICOM");
  EXPECT_TRUE(d.btnMetaData->isEnabled());
  window->VavodIvMView1ImageSelect(1);
  EXPECT_EQ(d.ComB2->currentText(), "JPEG");
  EXPECT_EQ(d.ComB3->currentText(), "RGB True Color (24 Bit)");
  EXPECT_EQ(d.E_Pg->text(), "2 of 3");
  window->VavodIvMView1ImageSelect(2);
  EXPECT_EQ(d.ComB3->currentText(), "RGB 256 Colors (8 Bit)");
  d.close();
  EXPECT_TRUE(window->Doc.PageCommandIdle);
}

TEST_F(PropertiesDialogTest, AnOpenDialogFollowsTheDocument) {
  const std::string file = (Dir / "props.tif").string();
  ASSERT_TRUE(kestrava::test::WriteTestDocument(
      file, {{TPageKind::G4, 40, 30}, {TPageKind::Grey, 50, 20}, {TPageKind::Palette, 10, 12}}));
  const std::string other = (Dir / "other.tif").string();
  ASSERT_TRUE(kestrava::test::WriteTestDocument(other, {{TPageKind::Jpeg, 33, 22}}));
  auto window = Start({});
  TfrmProperties& d = *window->frmProperties;
  // Shown before there is a document; it stays open through every step.
  window->mnuTIFFPropertiesClick();
  struct Step {
    const char* name;
    std::function<void(TfrmMain&)> action;
    std::vector<std::pair<QLineEdit*, QString>> shown;
    QString compression;
  };
  const Step steps[] = {
      {"the document opened: its first page once its properties are read",
       [&](TfrmMain& w) {
         ASSERT_TRUE(w.OpenFileEx(file));
         ASSERT_TRUE(WaitUntilLoaded(w));
       },
       {{d.E_Pg, "1 of 3"}, {d.E_WH, "40 x 30 pixels"}, {d.E_DPIX, "150"}, {d.E_DPIY, "150"}, {d.E_FN, "props.tif"}},
       "G4FAX"},
      {"a page deleted: the page selected after it",
       [](TfrmMain& w) {
         w.VavodIvMView1ImageSelect(1);
         w.Delete1Click(w.mnuDelete);
       },
       {{d.E_Pg, "2 of 2"}, {d.E_WH, "10 x 12 pixels"}},
       "LZW"},
      {"a page replaced", [&](TfrmMain& w) { ASSERT_TRUE(w.ReplacePage(other, 0)); },
       {{d.E_Pg, "2 of 2"}, {d.E_WH, "33 x 22 pixels"}},
       "JPEG"},
      {"saved under another name: the written file",
       [&](TfrmMain& w) { ASSERT_TRUE(w.SaveAsTo((Dir / "renamed.tif").string())); },
       {{d.E_FN, "renamed.tif"}, {d.E_Pg, "2 of 2"}},
       "JPEG"},
      {"a new document", [](TfrmMain& w) { w.mnuTIFFClick(); },
       {{d.E_Pg, "1 of 1"}, {d.E_WH, "200 x 300 pixels"}, {d.E_FSize, "-"}},
       ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.action(*window);
    EXPECT_TRUE(d.isVisible());
    for (const auto& [box, text] : step.shown)
      EXPECT_EQ(box->text().toStdString(), text.toStdString()) << box->objectName().toStdString();
    if (!step.compression.isEmpty()) { EXPECT_EQ(d.ComB2->currentText().toStdString(), step.compression.toStdString()); }
  }
  EXPECT_TRUE(Shown.empty()) << Shown.front();
}

TEST_F(PropertiesDialogTest, CCITTOnAColourPageMakesItBlackAndWhiteForTheChosenPages) {
  auto window = Open({{TPageKind::Jpeg, 30, 20}, {TPageKind::Jpeg, 30, 20}, {TPageKind::Jpeg, 30, 20}});
  TfrmProperties& d = *window->frmProperties;
  window->VavodIvMView1ImageSelect(1);
  ApplyAll = false;
  // Pages 1 and 2 selected.
  window->VavodIvMView1->MultiSelecting = true;
  window->VavodIvMView1->SetSelectedImage(2);
  window->VavodIvMView1->MultiSelecting = false;
  Choose(*window, d.ComB2, ciCCITT1D);
  EXPECT_EQ(ApplyAsked, 1);
  EXPECT_EQ(ApplyCaption, "COMPRESSION");
  EXPECT_EQ(ApplyChoices, "Compression / Apply to all pages (3) / Apply to selected pages (2)");
  EXPECT_EQ(d.ComB3->currentIndex(), piBlackIsZero);
  for (const int32_t page : {1, 2}) {
    const TPageProperties& p = window->PageProperties[page];
    EXPECT_EQ(p.PageCompression, ioTIFF_CCITT1D);
    EXPECT_EQ(p.PagePhotometric, ioTIFF_BLACKISZERO);
    EXPECT_EQ(p.PageBitsPerSample, 1);
    EXPECT_EQ(p.PageSamplesPerPixel, 1);
  }
  EXPECT_EQ(window->PageProperties[0].PageCompression, ioTIFF_JPEG);
  // One snapshot of every page before the change, and its line.
  ASSERT_EQ(window->History.Count(), 1);
  const std::string line = window->History.Last();
  ASSERT_EQ(line.rfind("Compression, ", 0), 0u);
  const std::string id = line.substr(13, line.size() - 14);
  EXPECT_EQ(line, "Compression, " + id + " ");
  // Compression code 8 (JPEG), then photometric, samples, bits and both resolutions.
  std::istringstream snapshot(ReadText(GetDir("temp") + id + ".txt"));
  int lines = 0;
  for (std::string row; std::getline(snapshot, row); ++lines) {
    EXPECT_EQ(row.rfind("8,", 0), 0u) << row;
    EXPECT_NE(row.find(",3,8,150,150\r"), std::string::npos) << row;
  }
  EXPECT_EQ(lines, 3);

  // JPEG always means true colour, for all pages.
  ApplyAll = true;
  Choose(*window, d.ComB2, ciJPEG);
  EXPECT_EQ(d.ComB3->currentIndex(), piRGB);
  for (int32_t page = 0; page < 3; ++page) EXPECT_EQ(window->PageProperties[page].PagePhotometric, ioTIFF_RGB);
  EXPECT_EQ(window->VavodIvMView1->ImageTopText(0)->Caption, "Page 1*");
  EXPECT_EQ(window->History.Count(), 2);
}

TEST_F(PropertiesDialogTest, CancelInTheApplyToDialogChangesNothing) {
  auto window = Open({{TPageKind::Jpeg, 30, 20}, {TPageKind::G4, 30, 20}});
  TfrmProperties& d = *window->frmProperties;
  ApplyAnswer = false;
  const TPageProperties before = window->PageProperties[0];
  Choose(*window, d.ComB3, piCIELab);
  EXPECT_EQ(d.ComB2->currentIndex(), ciJPEG);
  EXPECT_EQ(d.ComB3->currentIndex(), piRGB);
  EXPECT_EQ(window->PageProperties[0], before);
  EXPECT_TRUE(window->History.Empty());
  EXPECT_FALSE(window->Doc.Modified);
}

// On a one-page document a change of compression, colours or resolution goes without the
// apply-to dialog and writes its undo line as on a longer document: after a turn of the page and
// a save, Ctrl+Z takes the change back (not the turn), and the next save writes the page as the
// one before the change did (tiffdump: its encoding and resolution; ImageMagick: its pixels).
TEST_F(PropertiesDialogTest, OnePageChangesGoWithoutAskingAndAreUndoneOnTheirOwn) {
  if (!kestrava::test::HaveTiffTools() || !kestrava::test::HaveTool("convert"))
    GTEST_SKIP() << "needs libtiff's tools and ImageMagick";
  struct Case {
    const char* name;
    std::function<void(TfrmMain&, TfrmProperties&)> change;
  };
  const Case cases[] = {
      {"compression", [](TfrmMain& w, TfrmProperties& d) { Choose(w, d.ComB2, ciPackBits); }},
      {"colours", [](TfrmMain& w, TfrmProperties& d) { Choose(w, d.ComB3, piWhiteIsZero); }},
      {"resolution",
       [](TfrmMain& w, TfrmProperties& d) {
         w.ComB2Enter(d.E_DPIX);
         d.E_DPIX->setFocus();
         d.E_DPIX->selectAll();
         QTest::keyClicks(d.E_DPIX, "300");
         QTest::mouseClick(d.btn_SetDPI, Qt::LeftButton);
       }},
  };
  const fs::path file = Dir / "props.tif", before = Dir / "before.tif";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = Open({{TPageKind::Palette, 30, 20}});
    TfrmProperties& d = *window->frmProperties;
    window->Settings.Backup = false;
    window->mnuRotateRight->trigger();
    ASSERT_EQ(window->History.Count(), 1);
    ASSERT_TRUE(window->mnuSaveClick());
    fs::copy_file(file, before, fs::copy_options::overwrite_existing);
    const TPageProperties saved = window->PageProperties[0];

    c.change(*window, d);
    EXPECT_EQ(ApplyAsked, 0);
    EXPECT_NE(window->PageProperties[0], saved);
    ASSERT_EQ(window->History.Count(), 2);
    EXPECT_TRUE(window->History.Last().starts_with("Compression, ")) << window->History.Last();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(window->PageProperties[0], saved);
    ASSERT_EQ(window->History.Count(), 1);
    EXPECT_EQ(window->VavodIvMView1->ImageOriginalWidth(0), 20);

    ASSERT_TRUE(window->mnuSaveClick());
    EXPECT_TRUE(Shown.empty()) << Shown.front();
    for (const int32_t tag : {259, 262, 258, 277, 282, 283})
      EXPECT_EQ(kestrava::test::TiffDumpTagNumbers(file, 0, tag), kestrava::test::TiffDumpTagNumbers(before, 0, tag))
          << tag;
    const std::string pixels = kestrava::test::MagickPagePixels(before.string(), 0);
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(kestrava::test::MagickPagePixels(file.string(), 0), pixels);
  }
}

TEST_F(PropertiesDialogTest, AResolutionMustBeANumberAboveZero) {
  auto window = Open({{TPageKind::Grey, 30, 20}, {TPageKind::Grey, 30, 20}});
  TfrmProperties& d = *window->frmProperties;
  window->ComB2Enter(d.E_DPIX);
  window->ComB2Enter(d.E_DPIY);
  d.E_DPIX->setText("0");
  d.E_DPIX->setModified(true);
  d.btn_SetDPI->click();
  EXPECT_EQ(d.E_DPIX->text(), "150");
  EXPECT_EQ(ApplyAsked, 0);
  d.E_DPIX->setText("300");
  d.E_DPIX->setModified(true);
  d.E_DPIY->setText("200");
  d.E_DPIY->setModified(true);
  d.btn_SetDPI->click();
  EXPECT_EQ(ApplyAsked, 1);
  EXPECT_EQ(ApplyCaption, "DPI");
  for (int32_t page = 0; page < 2; ++page) {
    EXPECT_EQ(window->PageProperties[page].PageDpiX, 300);
    EXPECT_EQ(window->PageProperties[page].PageDpiY, 200);
  }
  // Letters and minus signs never reach the box.
  d.E_DPIX->clear();
  QTest::keyClicks(d.E_DPIX, "-7x2");
  EXPECT_EQ(d.E_DPIX->text(), "72");
}

// Without the backup for its Undo (the temporary folder gone) a change of the dialog is not
// made: the pages and the dialog keep what they had, the user is told which pages, and Undo
// still takes back the step before.
TEST_F(PropertiesDialogTest, AChangeWhoseUndoBackupCannotBeWrittenIsNotMade) {
  auto window = Open({{TPageKind::G4, 40, 30}, {TPageKind::Grey, 50, 20}, {TPageKind::Jpeg, 30, 20}});
  TfrmProperties& d = *window->frmProperties;
  window->VavodIvMView1ImageSelect(1);
  window->mnuRotateRight->trigger();
  ASSERT_EQ(window->History.Count(), 1);
  const std::string turned = window->History.Last();
  const TPagePropertyList before = window->PageProperties;
  const QString compression = d.ComB2->currentText(), colours = d.ComB3->currentText();
  struct Case {
    const char* name;
    std::function<void(TfrmMain&)> change;
    const char* pages;
    QWidget* field;  // the field that must show its old text again
    QString shown;
  };
  const Case cases[] = {
      {"compression of every page", [&](TfrmMain& w) { Choose(w, d.ComB2, ciPackBits); }, "1, 2, 3", nullptr, {}},
      {"colours of every page", [&](TfrmMain& w) { Choose(w, d.ComB3, piRGB); }, "1, 2, 3", nullptr, {}},
      {"resolution of every page",
       [&](TfrmMain& w) {
         w.ComB2Enter(d.E_DPIX);
         d.E_DPIX->setFocus();
         d.E_DPIX->selectAll();
         QTest::keyClicks(d.E_DPIX, "300");
         QTest::mouseClick(d.btn_SetDPI, Qt::LeftButton);
       },
       "1, 2, 3", d.E_DPIX, "150"},
      {"page name", [&](TfrmMain&) { Type(d.E6, "x"); }, "2", d.E6, ""},
      {"description", [&](TfrmMain&) { Type(d.E5, "y"); }, "2", d.E5, ""},
      {"position", [&](TfrmMain&) { Type(d.E2, "5"); }, "2", d.E2, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shown.clear();
    {
      const kestrava::test::TemporaryFolderGone gone(Dir / "gone");
      c.change(*window);
    }
    EXPECT_EQ(Shown, std::vector<std::string>{
                         "The backup for Undo of page(s) " + std::string(c.pages) +
                         " could not be written: The folder \"" + (Dir / "gone").string() +
                         "\" does not exist. These pages were left as they were."});
    EXPECT_EQ(window->History.Last(), turned);
    EXPECT_EQ(window->History.Count(), 1);
    for (int32_t page = 0; page < 3; ++page) EXPECT_EQ(window->PageProperties[page], before[page]) << page;
    // The untouched pages are still written as they are stored.
    EXPECT_TRUE(window->VavodIvMView1->GetMIO().WritesStoredPage(0));
    EXPECT_TRUE(window->VavodIvMView1->GetMIO().WritesStoredPage(2));
    EXPECT_EQ(d.ComB2->currentText(), compression);
    EXPECT_EQ(d.ComB3->currentText(), colours);
    if (c.field != nullptr) {
      EXPECT_EQ(QString::fromStdString(FieldText(d, c.field->objectName().toUtf8().constData())), c.shown);
    }
  }
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(window->History.Empty());
  EXPECT_EQ(window->VavodIvMView1->ImageOriginalWidth(1), 50);
}

TEST_F(PropertiesDialogTest, ATextFieldKeepsItsFirstOldTextPerVisit) {
  auto window = Open({{TPageKind::Grey, 30, 20}, {TPageKind::Grey, 30, 20}});
  TfrmProperties& d = *window->frmProperties;
  d.OnFieldEnter(d.E4);
  const std::string pid = window->PID;
  d.E4->setText("First");
  window->ComboBox2Click(d.E4);
  d.E4->setText("Second");
  window->ComboBox2Click(d.E4);
  ASSERT_EQ(window->History.Count(), 1);
  EXPECT_EQ(window->History.Last(), "Properties, " + pid + "-1-0 ");
  EXPECT_EQ(ReadText(GetDir("temp") + pid + "-1-0.txt"), "");
  EXPECT_EQ(window->PageProperties[0].PageDocumentName, "Second");
  // A new visit draws a new id.
  d.OnFieldEnter(d.E2);
  d.E2->setText("12");
  window->ComboBox2Click(d.E2);
  EXPECT_EQ(window->History.Count(), 2);
  EXPECT_EQ(window->PageProperties[0].PageXPosition, 12);
}

TEST_F(PropertiesDialogTest, ASavedPageCarriesTheChosenEncodingInTiffdump) {
  if (!kestrava::test::HaveTiffTools()) GTEST_SKIP() << "needs libtiff's tools";
  auto window = Open({{TPageKind::Jpeg, 30, 20}, {TPageKind::Grey, 30, 20}});
  TfrmProperties& d = *window->frmProperties;
  ApplyAll = false;
  window->VavodIvMView1ImageSelect(0);
  Choose(*window, d.ComB2, ciG4Fax);
  window->ComB2Enter(d.E_DPIX);
  d.E_DPIX->setText("200");
  d.E_DPIX->setModified(true);
  d.btn_SetDPI->click();
  window->VavodIvMView1ImageSelect(1);
  Choose(*window, d.ComB3, piRGB);
  window->Settings.Backup = false;
  ASSERT_TRUE(window->mnuSaveClick());
  std::string dump;
  ASSERT_EQ(kestrava::test::RunTool({"tiffdump", (Dir / "props.tif").string()}, &dump), 0);
  const size_t second = dump.find("Directory 1");
  ASSERT_NE(second, std::string::npos) << dump;
  const std::string first = dump.substr(0, second), next = dump.substr(second);
  // The colour page as Group 4 black and white (the writer stores 1-bit pages white-is-zero or
  // black-is-zero; both are black and white) at 200 x 150 dpi.
  EXPECT_NE(first.find("Compression (259) SHORT (3) 1<4>"), std::string::npos) << first;
  EXPECT_TRUE(first.find("Photometric (262) SHORT (3) 1<0>") != std::string::npos ||
              first.find("Photometric (262) SHORT (3) 1<1>") != std::string::npos)
      << first;
  EXPECT_NE(first.find("BitsPerSample (258) SHORT (3) 1<1>"), std::string::npos) << first;
  EXPECT_NE(first.find("XResolution (282) RATIONAL (5) 1<200>"), std::string::npos) << first;
  EXPECT_NE(first.find("YResolution (283) RATIONAL (5) 1<150>"), std::string::npos) << first;
  // The grey LZW page as LZW true colour.
  EXPECT_NE(next.find("Compression (259) SHORT (3) 1<5>"), std::string::npos) << next;
  EXPECT_NE(next.find("Photometric (262) SHORT (3) 1<2>"), std::string::npos) << next;
  EXPECT_NE(next.find("SamplesPerPixel (277) SHORT (3) 1<3>"), std::string::npos) << next;
}

// Texts typed into the dialog keep every character through a save: the file holds them as
// UTF-8, which exiftool reads as typed, and the document opened again shows them.
TEST_F(PropertiesDialogTest, TypedTextsKeepEveryCharacterThroughASave) {
  if (!kestrava::test::HaveTiffTools() || !kestrava::test::HaveTool("exiftool"))
    GTEST_SKIP() << "needs libtiff's tools and exiftool";
  auto window = Open({{TPageKind::Grey, 30, 20}});
  TfrmProperties& d = *window->frmProperties;
  struct Typed {
    const char* field;
    int32_t tag;
    const char* name;  // exiftool's
    std::string text;
  };
  const Typed typed[] = {
      {"E6", 285, "PageName", "Seite 1 - Ελλάδα"},
      {"E4", 269, "DocumentName", "Angebot Müller"},
      {"E5", 270, "ImageDescription", "Preis 5 € netto"},
  };
  for (const Typed& t : typed) Type(d.findChild<QWidget*>(t.field), QString::fromStdString(t.text));
  for (const Typed& t : typed) EXPECT_EQ(FieldText(d, t.field), t.text) << t.field;
  QTest::mouseClick(d.btnOK, Qt::LeftButton);
  EXPECT_FALSE(d.isVisible());
  window->Settings.Backup = false;
  ASSERT_TRUE(window->mnuSaveClick());
  window.reset();

  const fs::path file = Dir / "props.tif";
  const QJsonObject exif = kestrava::test::ExifToolJson({}, file.string());
  for (const Typed& t : typed) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(kestrava::test::TiffDumpTagText(file, 0, t.tag), t.text + '\0');
    EXPECT_EQ(kestrava::test::JsonText(exif, t.name), t.text);
  }
  auto reopened = Start({file.string()});
  reopened->mnuTIFFPropertiesClick();
  for (const Typed& t : typed) EXPECT_EQ(FieldText(*reopened->frmProperties, t.field), t.text) << t.field;
  EXPECT_TRUE(Shown.empty()) << Shown.front();
}

// Another program's texts in the Windows code page read as they always did. A page saved
// unchanged keeps its bytes; a page saved anew stores them as UTF-8.
TEST_F(PropertiesDialogTest, CodePageTextsOfAnotherProgramStillReadRight) {
  if (!kestrava::test::HaveTiffTools() || !kestrava::test::HaveTool("tiffset") ||
      !kestrava::test::HaveTool("exiftool"))
    GTEST_SKIP() << "needs libtiff's tools and exiftool";
  const std::string file = (Dir / "props.tif").string();
  ASSERT_TRUE(kestrava::test::WriteTestDocument(file, {{TPageKind::Grey, 30, 20}, {TPageKind::Grey, 30, 20}}));
  // "Angebot Müller" and "Preis 5 €" in Windows-1252.
  const std::string documentName = "Angebot M\xFCller", pageName = "Preis 5 \x80";
  for (const char* page : {"0", "1"}) {
    ASSERT_EQ(kestrava::test::RunTool({"tiffset", "-d", page, "-s", "269", documentName, file}), 0);
    ASSERT_EQ(kestrava::test::RunTool({"tiffset", "-d", page, "-s", "285", pageName, file}), 0);
  }
  auto window = Start({file});
  window->mnuTIFFPropertiesClick();
  TfrmProperties& d = *window->frmProperties;
  for (const int32_t page : {1, 0}) {
    window->VavodIvMView1ImageSelect(page);
    EXPECT_EQ(d.E4->text().toStdString(), "Angebot Müller") << page;
    EXPECT_EQ(d.E6->text().toStdString(), "Preis 5 €") << page;
  }
  // The first page gets a description; the second stays as it is.
  Type(d.E5, "neu");
  window->Settings.Backup = false;
  ASSERT_TRUE(window->mnuSaveClick());
  window.reset();

  EXPECT_EQ(kestrava::test::TiffDumpTagText(file, 0, 269), "Angebot Müller" + std::string(1, '\0'));
  EXPECT_EQ(kestrava::test::TiffDumpTagText(file, 0, 285), "Preis 5 €" + std::string(1, '\0'));
  const QJsonObject exif = kestrava::test::ExifToolJson({"-G1", "-a"}, file);
  EXPECT_EQ(kestrava::test::JsonText(exif, "IFD0:DocumentName"), "Angebot Müller");
  EXPECT_EQ(kestrava::test::JsonText(exif, "IFD0:PageName"), "Preis 5 €");
  EXPECT_EQ(kestrava::test::TiffDumpTagText(file, 1, 269), documentName + '\0');
  EXPECT_EQ(kestrava::test::TiffDumpTagText(file, 1, 285), pageName + '\0');
  auto reopened = Start({file});
  reopened->mnuTIFFPropertiesClick();
  for (const int32_t page : {1, 0}) {
    reopened->VavodIvMView1ImageSelect(page);
    EXPECT_EQ(reopened->frmProperties->E4->text().toStdString(), "Angebot Müller") << page;
    EXPECT_EQ(reopened->frmProperties->E6->text().toStdString(), "Preis 5 €") << page;
  }
  EXPECT_EQ(reopened->frmProperties->E5->toPlainText().toStdString(), "neu");
  EXPECT_TRUE(Shown.empty()) << Shown.front();
}

// Colour pages given Group 4 for all pages: their thumbnails and the page view show them black
// and white, pixel for pixel as the saved file holds them, while the pages keep their colours
// (undo brings them back on the screen).
TEST_F(PropertiesDialogTest, PagesMadeBlackAndWhiteAreShownAsTheirFileWillHoldThem) {
  auto window = Open({{TPageKind::Jpeg, 60, 40}, {TPageKind::Jpeg, 60, 40}, {TPageKind::Jpeg, 60, 40}});
  TfrmProperties& d = *window->frmProperties;
  TVavodIvMView& strip = *window->VavodIvMView1;
  // Whether the thumbnail of page drawn now has any coloured pixel (inside the frame that marks
  // a selected page).
  const auto colouredThumbnail = [&](int32_t page) {
    const QImage shown = strip.Render();
    constexpr int32_t kFrame = 6;
    const int32_t left = strip.ImageX(page) - strip.GetViewX(), top = strip.ImageY(page) - strip.GetViewY();
    for (int32_t y = top + kFrame; y < top + strip.GetThumbHeight() - kFrame; ++y)
      for (int32_t x = left + kFrame; x < left + strip.GetThumbWidth() - kFrame; ++x) {
        const QColor c = shown.pixelColor(x, y);
        if (c.red() != c.green() || c.green() != c.blue()) return true;
      }
    return false;
  };
  for (int32_t page = 0; page < 3; ++page) EXPECT_TRUE(colouredThumbnail(page)) << page;
  window->VavodIvMView1ImageSelect(1);
  Choose(*window, d.ComB2, ciG4Fax);
  for (int32_t page = 0; page < 3; ++page) EXPECT_FALSE(colouredThumbnail(page)) << page;
  TIEBitmap& shown = *window->VavodIv1->GetIEBitmap();
  EXPECT_EQ(shown.GetPixelFormat(), ie1g);
  TIEBitmap kept;
  ASSERT_TRUE(strip.CopyToIEBitmap(1, kept));
  EXPECT_EQ(kept.GetPixelFormat(), ie24RGB);

  window->Settings.Backup = false;
  ASSERT_TRUE(window->mnuSaveClick());
  TIEBitmap saved;
  TVavodIvIO io(saved);
  io.Params().SetPageIndex(1);
  io.LoadFromFile((Dir / "props.tif").string());
  ASSERT_FALSE(io.Aborting);
  EXPECT_TRUE(kestrava::test::SamePixels(saved, *window->VavodIv1->GetIEBitmap()));

  // Saved, the change can no longer be undone; choosing true colour again brings the colours
  // back.
  Choose(*window, d.ComB2, ciJPEG);
  for (int32_t page = 0; page < 3; ++page) EXPECT_TRUE(colouredThumbnail(page)) << page;
  EXPECT_EQ(window->VavodIv1->GetIEBitmap()->GetPixelFormat(), ie24RGB);
  // And undo of that choice shows them black and white again.
  window->mnuUndoClick();
  for (int32_t page = 0; page < 3; ++page) EXPECT_FALSE(colouredThumbnail(page)) << page;
  EXPECT_EQ(window->VavodIv1->GetIEBitmap()->GetPixelFormat(), ie1g);
}

// What a modal dialog looked like while it ran: its owner, the window it was shown over and
// whether it was kept on top.
struct TRunningDialog {
  QWidget* Dialog = nullptr;
  QWidget* Parent = nullptr;
  QWindow* TransientParent = nullptr;
  bool KeptOnTop = false;
};
// File Info is a tool window kept on top. The question it asks (all or selected pages) opens on
// it, owned by it, so that it is seen and answered; Resize and Deskew asked from the main
// window while File Info is shown are kept on top of it. Each dialog is answered by a click.
TEST_F(PropertiesDialogTest, QuestionsAndDialogsOpenOnTopOfTheWindowThatAsks) {
  const std::string file = (Dir / "props.tif").string();
  ASSERT_TRUE(kestrava::test::WriteTestDocument(file, {{TPageKind::G4, 40, 30}, {TPageKind::G4, 50, 20}}));
  auto window = Start({file});
  window->mnuTIFFPropertiesClick();
  TfrmProperties& d = *window->frmProperties;
  ASSERT_TRUE(d.isVisible());

  // Notes the modal dialog that runs next, then presses its Cancel button.
  TRunningDialog seen;
  const auto cancelTheNextDialog = [&seen] {
    QTimer::singleShot(0, [&seen] {
      ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; },
                                  kestrava::test::kPatienceMs));
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      seen = {dialog, dialog->parentWidget(),
              dialog->windowHandle() != nullptr ? dialog->windowHandle()->transientParent() : nullptr,
              dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint)};
      auto* cancel = dialog->findChild<QPushButton*>("btnCancel");
      ASSERT_NE(cancel, nullptr);
      QTest::mouseClick(cancel, Qt::LeftButton);
    });
  };

  // In File Info the user picks another compression with the keyboard.
  // (A tool window counts as active while its owner is: wait for the program's active window.)
  d.activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &d; }, kestrava::test::kPatienceMs));
  d.ComB2->setFocus();
  const QString before = d.ComB2->currentText();
  cancelTheNextDialog();
  QTest::keyClick(d.ComB2, Qt::Key_Down);
  EXPECT_EQ(seen.Dialog, window->frmApplyTo);
  EXPECT_EQ(seen.Parent, &d);
  ASSERT_NE(d.windowHandle(), nullptr);
  EXPECT_EQ(seen.TransientParent, d.windowHandle());
  EXPECT_TRUE(seen.KeptOnTop);
  // Cancelled: the choice is put back, and the question is the main window's again.
  EXPECT_EQ(d.ComB2->currentText(), before);
  EXPECT_EQ(window->frmApplyTo->parentWidget(), window.get());
  EXPECT_FALSE(window->frmApplyTo->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

  // From the main window while File Info stays shown: Resize from the page view and Deskew.
  window->activateWindow();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return QApplication::activeWindow() == window.get(); }, kestrava::test::kPatienceMs));
  for (QAction* command : {window->annResizePage, window->mnuDeskew}) {
    SCOPED_TRACE(command->objectName().toStdString());
    seen = {};
    cancelTheNextDialog();
    command->trigger();
    ASSERT_NE(seen.Dialog, nullptr);
    EXPECT_EQ(seen.Parent, window.get());
    EXPECT_EQ(seen.TransientParent, window->windowHandle());
    EXPECT_TRUE(seen.KeptOnTop);
  }
  EXPECT_TRUE(d.isVisible());
  EXPECT_FALSE(window->Doc.Modified);
}

}  // namespace
