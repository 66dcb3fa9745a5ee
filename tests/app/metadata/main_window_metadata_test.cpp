// The metadata dialog driven through the main window: opened from the page properties dialog,
// edits stored when the user leaves a page (with one "Metadata" undo line) or on OK, undo,
// Cancel, and what a saved document says in exiftool and xmllint.
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <fstream>

#include "app/metadata/metadata_dialog.h"
#include "app/metadata/xmp_packet.h"
#include "app/pages/properties_dialog.h"
#include "tests/app/main_window_fixture.h"
#include "tests/app/page_documents.h"
#include "tests/support/exiftool_json.h"
#include "tests/support/set_up.h"
#include "views/vavodivmview.h"

namespace {

using kestrava::test::TPageKind;

class MetaDataDialogTest : public MainWindowFixture {
 protected:
  // A window on a document of two pages, the metadata dialog opened from the properties
  // dialog's button.
  std::unique_ptr<TfrmMain> Open(const std::string& file) {
    auto window = Start({file});
    window->mnuTIFFPropertiesClick();
    QPushButton* button = window->frmProperties->btnMetaData;
    EXPECT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    return window;
  }

  std::string TwoPages() {
    const std::string file = (Dir / "meta.tif").string();
    kestrava::test::RequireSetUp(kestrava::test::WriteTestDocument(
        file, {{TPageKind::G4, 40, 30}, {TPageKind::Grey, 50, 20}}), "writing the test document");
    return file;
  }

  template <typename T>
  static T* Control(TfrmMain& window, const char* name) {
    T* control = window.frmMetaData->findChild<T*>(name);
    EXPECT_NE(control, nullptr) << name;
    return control;
  }

  // The user clicks a page's thumbnail in the strip.
  static void ClickPage(TfrmMain& window, int32_t page) {
    TVavodIvMView& strip = *window.VavodIvMView1;
    const QPoint centre(strip.ImageX(page) - strip.GetViewX() + strip.GetThumbWidth() / 2,
                        strip.ImageY(page) - strip.GetViewY() + strip.GetThumbHeight() / 2);
    QTest::mouseClick(strip.viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_EQ(strip.SelectedImage(), page);
  }

  static std::string Value(const TPageProperties& page, const char* element) {
    return XmlTagValue(page.PageXMP, std::string("DICOM:") + element);
  }
};

TEST_F(MetaDataDialogTest, OpensFromThePropertiesDialogAndComesBackToIt) {
  auto window = Open(TwoPages());
  TfrmMetaData& d = *window->frmMetaData;
  EXPECT_TRUE(d.isVisible());
  EXPECT_FALSE(window->frmProperties->isVisible());
  EXPECT_FALSE(window->Doc.PageCommandIdle);
  const QStringList tabs = {d.PageControl1->tabText(0), d.PageControl1->tabText(1),
                            d.PageControl1->tabText(2), d.PageControl1->tabText(3)};
  EXPECT_EQ(tabs, (QStringList{"Description", "Keywords/Categories", "Origin", "DICOM"}));
  EXPECT_EQ(d.CB_PatientSex->itemText(0), "(select)");
  EXPECT_EQ(d.btnCancel->text(), "Cancel");
  // An empty date shows "N/A"; a long text is cut at 255 characters as it is typed.
  EXPECT_EQ(Control<QDateEdit>(*window, "T_StudyDate")->text(), "N/A");
  auto* title = Control<QLineEdit>(*window, "T_Title");
  title->setFocus();
  QTest::keyClicks(title, QString(300, 'x'));
  EXPECT_EQ(title->text().size(), 255);
  EXPECT_TRUE(d.Modified);
  // What is being typed marks the document changed, so that Save takes it.
  EXPECT_TRUE(window->Doc.Modified);

  // Cancel gives the edits up, brings the properties dialog back, and leaving the page
  // afterwards stores nothing; the document is as it was.
  QTest::mouseClick(d.btnCancel, Qt::LeftButton);
  EXPECT_FALSE(d.isVisible());
  EXPECT_TRUE(window->frmProperties->isVisible());
  ClickPage(*window, 1);
  EXPECT_TRUE(window->History.Empty());
  EXPECT_EQ(window->PageProperties[0].PageIPTCTitle, "");
  EXPECT_FALSE(window->Doc.Modified);
  window->frmProperties->close();
  EXPECT_TRUE(window->Doc.PageCommandIdle);
}

// Edit, leave the page by clicking another thumbnail: the first page holds the edit with one
// "Metadata" line and the dialog shows the second page; undo gives the first page its texts
// back.
TEST_F(MetaDataDialogTest, LeavingAPageStoresItsEditsAndUndoTakesThemBack) {
  auto window = Open(TwoPages());
  TfrmMetaData& d = *window->frmMetaData;
  const TPageProperties before = window->PageProperties[0];
  const TPageProperties second = window->PageProperties[1];

  auto* name = Control<QLineEdit>(*window, "T_PatientName");
  name->setFocus();
  QTest::keyClicks(name, "  Miller & <Sohn> ");
  Control<QDateEdit>(*window, "T_DateOfBirth")->setDate(QDate(1950, 3, 3));
  Control<QComboBox>(*window, "CB_PatientSex")->setCurrentIndex(2);
  Control<QPlainTextEdit>(*window, "T_StudyDescription")->setPlainText("first\nsecond");
  Control<QLineEdit>(*window, "T_Title")->setText("Gr\u00FC\u00DFe");
  Control<QPlainTextEdit>(*window, "T_Keywords")->setPlainText("one\ntwo");
  ClickPage(*window, 1);

  const TPageProperties& first = window->PageProperties[0];
  EXPECT_EQ(Value(first, "PatientName"), "Miller & <Sohn>");
  EXPECT_EQ(Value(first, "PatientDOB"), "1950-03-03");
  EXPECT_EQ(Value(first, "PatientSex"), "female");
  EXPECT_EQ(Value(first, "StudyDescription"), "first\r\nsecond");
  EXPECT_EQ(Value(first, "StudyDateTime"), "N/A");
  EXPECT_EQ(first.PageIPTCTitle, "Gr\u00FC\u00DFe");
  EXPECT_EQ(first.PageIPTCKeywords, "one\r\ntwo");
  EXPECT_EQ(window->PageProperties[1], second);
  ASSERT_EQ(window->History.Count(), 1);
  const std::string line = window->History.Last();
  EXPECT_EQ(line.rfind("Metadata, 0-", 0), 0u) << line;
  EXPECT_NE(line.back(), ' ');
  EXPECT_TRUE(window->Doc.Modified);
  EXPECT_TRUE(window->mnuUndo->isEnabled());
  // The dialog shows the second page and stays open.
  EXPECT_TRUE(d.isVisible());
  EXPECT_FALSE(d.Modified);
  EXPECT_EQ(name->text(), "");
  EXPECT_EQ(Control<QDateEdit>(*window, "T_DateOfBirth")->date(), EmptyDICOMDate());

  // Back on the first page: its values, the birth date as that date; nothing more logged.
  window->btnPreviousPageClick();
  EXPECT_EQ(name->text().toStdString(), "Miller & <Sohn>");
  EXPECT_EQ(Control<QDateEdit>(*window, "T_DateOfBirth")->date(), QDate(1950, 3, 3));
  EXPECT_EQ(Control<QComboBox>(*window, "CB_PatientSex")->currentIndex(), 2);
  EXPECT_EQ(Control<QPlainTextEdit>(*window, "T_StudyDescription")->toPlainText(), "first\nsecond");
  EXPECT_EQ(window->History.Count(), 1);

  // Leaving by the page buttons stores too.
  Control<QLineEdit>(*window, "T_City")->setText("Bern");
  window->btnNextPageClick();
  EXPECT_EQ(window->PageProperties[0].PageIPTCCity, "Bern");
  EXPECT_EQ(window->History.Count(), 2);

  window->mnuUndoClick();
  window->mnuUndoClick();
  EXPECT_EQ(window->PageProperties[0], before);
  EXPECT_TRUE(window->History.Empty());
  window->VavodIvMView1ImageSelect(0);
  EXPECT_EQ(name->text(), "");
}

// A Title typed for page 1 goes into page 1 however the user goes on to page 2: six notches of
// the mouse wheel over the page strip, the strip's Right key, the page box. The dialog then shows
// page 2, and the saved file's first page carries the Title as exiftool reads it.
TEST_F(MetaDataDialogTest, EveryWayToAnotherPageStoresTheTextsTypedForThePageLeft) {
  if (!kestrava::test::HaveTools({"exiftool"})) GTEST_SKIP() << "needs exiftool";
  for (const TPageStep& step : WaysToTheNextPage()) {
    SCOPED_TRACE(step.Name);
    const std::string file = TwoPages();
    auto window = Open(file);
    auto* title = Control<QLineEdit>(*window, "T_Title");
    title->setFocus();
    QTest::keyClicks(title, "Harbour plan");
    step.Go(*window);
    ASSERT_EQ(window->VavodIvMView1->SelectedImage(), 1);
    EXPECT_EQ(window->PageProperties[0].PageIPTCTitle, "Harbour plan");
    EXPECT_EQ(window->PageProperties[1].PageIPTCTitle, "");
    EXPECT_EQ(window->History.Count(), 1);
    EXPECT_EQ(title->text(), "");
    EXPECT_FALSE(window->frmMetaData->Modified);
    ASSERT_TRUE(window->mnuSaveClick());
    EXPECT_EQ(kestrava::test::JsonText(kestrava::test::ExifToolJson({"-IPTC:ObjectName"}, file), "ObjectName"),
              "Harbour plan");
  }
}

// Undo with a Title typed and not stored yet: the page left for the undo stores it with a line
// of its own, and that is the line undone; the turn logged before it stays for the next Undo.
TEST_F(MetaDataDialogTest, AnUndoWithTextsPendingUndoesThemAndNothingElse) {
  auto window = Open(TwoPages());
  window->mnuRotateRight->trigger();
  ASSERT_EQ(window->History.Count(), 1);
  const std::string turn = window->History.Last();
  auto* title = Control<QLineEdit>(*window, "T_Title");
  title->setFocus();
  QTest::keyClicks(title, "Harbour plan");
  window->mnuUndo->trigger();
  EXPECT_EQ(window->PageProperties[0].PageIPTCTitle, "");
  EXPECT_EQ(title->text(), "");
  ASSERT_EQ(window->History.Count(), 1);
  EXPECT_EQ(window->History.Last(), turn);
  window->mnuUndo->trigger();
  EXPECT_TRUE(window->History.Empty());
}

// A page whose packet and IPTC datasets exiftool wrote: after the dialog's OK and a save, the
// packet keeps every other property, holds the fourteen fields as typed and is well-formed;
// the IPTC texts read as typed (with exiftool's default settings), a cleared first Keywords item
// is empty and the second stays.
TEST_F(MetaDataDialogTest, ASavedPageReadsInExiftool) {
  using kestrava::test::ExifToolJson;
  using kestrava::test::RunTool;
  if (!kestrava::test::HaveTools({"exiftool", "xmllint"}))
    GTEST_SKIP() << "needs exiftool and xmllint";
  const std::string file = (Dir / "exif.tif").string();
  ASSERT_TRUE(kestrava::test::WriteTestDocument(file, {{TPageKind::Jpeg, 40, 30}}));
  ASSERT_EQ(RunTool({"exiftool", "-q", "-overwrite_original", "-XMP-dc:Title=The title",
                     "-XMP-xmp:CreatorTool=Scan 1.0", "-XMP-photoshop:City=Paris",
                     "-IPTC:Keywords=one", "-IPTC:Keywords=two", file}),
            0);
  const QJsonObject xmpBefore = ExifToolJson({"-XMP:all"}, file);
  ASSERT_EQ(kestrava::test::JsonText(xmpBefore, "CreatorTool"), "Scan 1.0");

  auto window = Open(file);
  struct Field {
    const char* Control;
    const char* Typed;
    const char* Tag;   // exiftool's name
    const char* Read;  // what exiftool reads
  };
  const Field fields[] = {
      {"T_PatientName", "Smith <Jr> & \"Sons\"", "PatientName", "Smith <Jr> & \"Sons\""},
      {"T_PatientID", "ID-7", "PatientID", "ID-7"},
      {"T_StudyID", "S1", "StudyID", "S1"},
      {"T_StudyPhysician", "Dr. \xC3\x96zt\xC3\xBCrk", "StudyPhysician",
       "Dr. \xC3\x96zt\xC3\xBCrk"},
      {"T_StudyDescription", "line one\nline 'two'", "StudyDescription", "line one\r\nline 'two'"},
      {"T_SeriesNumber", "12", "SeriesNumber", "12"},
      {"T_Modality", "CT", "SeriesModality", "CT"},
      {"T_SeriesDescription", "a < b", "SeriesDescription", "a < b"},
      {"T_EquipmentInstitution", "H\xC3\xB4pital", "EquipmentInstitution", "H\xC3\xB4pital"},
      {"T_EquipmentManufacturer", "ACME", "EquipmentManufacturer", "ACME"},
  };
  for (const Field& f : fields) {
    if (auto* memo = window->frmMetaData->findChild<QPlainTextEdit*>(f.Control)) {
      memo->setPlainText(QString::fromUtf8(f.Typed));
    } else {
      Control<QLineEdit>(*window, f.Control)->setText(QString::fromUtf8(f.Typed));
    }
  }
  Control<QDateEdit>(*window, "T_DateOfBirth")->setDate(QDate(1950, 3, 3));
  Control<QDateEdit>(*window, "T_StudyDate")->setDate(QDate(2024, 12, 1));
  Control<QComboBox>(*window, "CB_PatientSex")->setCurrentIndex(1);
  EXPECT_EQ(Control<QPlainTextEdit>(*window, "T_Keywords")->toPlainText(), "one");
  Control<QPlainTextEdit>(*window, "T_Keywords")->clear();
  Control<QLineEdit>(*window, "T_City")->setText("Z\xC3\xBCrich");
  QTest::mouseClick(window->frmMetaData->btnOK, Qt::LeftButton);
  EXPECT_FALSE(window->frmMetaData->isVisible());
  ASSERT_TRUE(window->mnuSaveClick());

  const QJsonObject dicom = ExifToolJson({"-XMP-DICOM:all", "-d", "%Y-%m-%d"}, file);
  for (const Field& f : fields) EXPECT_EQ(kestrava::test::JsonText(dicom, f.Tag), f.Read) << f.Tag;
  EXPECT_EQ(kestrava::test::JsonText(dicom, "PatientBirthDate"), "1950-03-03");
  EXPECT_EQ(kestrava::test::JsonText(dicom, "StudyDateTime"), "2024-12-01");
  EXPECT_EQ(kestrava::test::JsonText(dicom, "SeriesDateTime"), "N/A");
  EXPECT_EQ(kestrava::test::JsonText(dicom, "PatientSex"), "male");
  EXPECT_EQ(dicom.size(), 14);
  QJsonObject xmpAfter = ExifToolJson({"-XMP:all"}, file);
  for (const QString& key : dicom.keys()) xmpAfter.remove(key);
  EXPECT_EQ(xmpAfter, xmpBefore);

  const std::string packet = (Dir / "packet.xmp").string();
  std::string bytes;
  ASSERT_EQ(RunTool({"exiftool", "-b", "-XMP", file}, &bytes), 0);
  std::ofstream(packet, std::ios::binary) << bytes;
  EXPECT_EQ(RunTool({"xmllint", "--noout", packet}), 0);
  size_t packets = 0;
  for (size_t at = 0; (at = bytes.find("<?xpacket begin", at)) != std::string::npos; ++at)
    ++packets;
  EXPECT_EQ(packets, 1u);

  // As exiftool reads by default: the file declares its texts UTF-8.
  const QJsonObject iptc = ExifToolJson({"-IPTC:all"}, file);
  EXPECT_EQ(iptc.value("Keywords").toArray(), (QJsonArray{"", "two"}));
  EXPECT_EQ(kestrava::test::JsonText(iptc, "City"), "Z\xC3\xBCrich");
  EXPECT_EQ(kestrava::test::JsonText(iptc, "CodedCharacterSet"), "UTF8");
}

// In read-only and view-only mode the dialog shows a page's metadata but takes no input; in
// normal mode every field takes it.
TEST_F(MetaDataDialogTest, FieldsTakeNoInputWhenTheDocumentMayNotBeChanged) {
  const std::string file = TwoPages();
  for (const auto& [mode, editable] : std::vector<std::pair<std::string, bool>>{{"", true}, {"/r", false}, {"/l", false}}) {
    SCOPED_TRACE(mode);
    std::vector<std::string> arguments = {file};
    if (!mode.empty()) arguments.push_back(mode);
    auto window = Start(arguments);
    window->ShowPropertiesDialog();
    QTest::mouseClick(window->frmProperties->btnMetaData, Qt::LeftButton);
    TfrmMetaData& d = *window->frmMetaData;
    ASSERT_TRUE(d.isVisible());
    for (QWidget* control : d.IPTCControls) EXPECT_EQ(control->isEnabled(), editable) << control->objectName().toStdString();
    for (QWidget* control : d.DICOMControls) EXPECT_EQ(control->isEnabled(), editable) << control->objectName().toStdString();
    EXPECT_TRUE(d.btnOK->isEnabled());
    auto* title = Control<QLineEdit>(*window, "T_Title");
    QTest::keyClicks(title, "typed");
    EXPECT_EQ(title->text().isEmpty(), !editable);
    EXPECT_EQ(d.Modified, editable);
    d.btnCancelClick();
  }
}

}  // namespace
