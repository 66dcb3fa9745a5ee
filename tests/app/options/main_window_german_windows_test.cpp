// With German chosen, every window and dialog the user opens from the main window speaks German:
// each is opened through the window's own commands (menus, buttons, the page view), once in
// English and once in German, and no text it shows (title, labels, buttons, group boxes, menus,
// tool tips, list and combo entries, a date box's text for no date, thumbnail captions) is left
// as it showed in English, in whole or in part, nor is a text of the English message table; and
// no radio button, check box or one-line label shows its German text cut off. The few windows
// that need an outside program (a mail program, a scanner, a barcode reader, a video encoder) are
// shown as the window shows them.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/acquire/dpi_dialog.h"
#include "app/acquire/scan_dialogs.h"
#include "app/annotate/text_style_dialog.h"
#include "app/files/video_codec_dialog.h"
#include "app/mail/mail_dialog.h"
#include "app/mail/mail_what_dialog.h"
#include "app/main_window.h"
#include "app/metadata/metadata_dialog.h"
#include "app/pages/properties_dialog.h"
#include "app/print/print_dialog.h"
#include "app/recognise/barcode_dialog.h"
#include "app/transfer/path_dialog.h"
#include "io/acquire_device.h"
#include "io/video_codec_dialog.h"
#include "tests/app/annotate/annotated_document.h"
#include "tests/app/page_view_fixture.h"
#include "tests/app/shown_texts.h"

namespace {

using kestrava::test::Named;
using kestrava::test::ShownTexts;
using kestrava::test::TShownTexts;
using kestrava::test::TWindowWatch;

using TPick = std::function<bool(QWidget&)>;

// What each window showed, by the window's name.
using TWindowTexts = std::map<std::string, TShownTexts>;

void Reject(QWidget& window) {
  if (auto* dialog = qobject_cast<QDialog*>(&window)) {
    dialog->reject();
  } else {
    window.close();
  }
}

TPick FileDialog() {
  return [](QWidget& window) { return qobject_cast<QFileDialog*>(&window) != nullptr; };
}

class MainWindowGermanWindows : public PageViewFixture {
 protected:
  // What window shows goes into seen under name, and the texts it shows cut off into CutOff.
  void Record(TWindowTexts& seen, const std::string& name, QWidget& window) {
    seen[name] = ShownTexts(window);
    CutOff[name] = kestrava::test::TextsCutOff(window);
  }
  // Runs open, which shows the window pick chooses; its texts go into seen under name, and then
  // runs on it (which closes it).
  void Take(TWindowTexts& seen, const std::string& name, const TPick& pick, const std::function<void()>& open,
            const std::function<void(QWidget&)>& then = Reject) {
    TWindowWatch watch(pick, [&](QWidget& window) {
      Record(seen, name, window);
      then(window);
    });
    open();
    EXPECT_TRUE(watch.Saw()) << "no window " << name;
  }
  // The texts of a window that stays open beside the main window once it shows.
  void TakeShown(TWindowTexts& seen, QWidget& window) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kestrava::test::kPatienceMs)) << window.objectName().toStdString();
    Record(seen, window.objectName().toStdString(), window);
    window.close();
  }
  // The texts of a window made as the window makes it, shown and closed.
  void TakeMade(TWindowTexts& seen, QDialog& dialog) {
    dialog.show();
    TakeShown(seen, dialog);
  }

  // Opens every window and dialog of the window's commands and takes what each shows.
  TWindowTexts OpenEveryWindow(TfrmMain& window) {
    TWindowTexts seen;
    Record(seen, "frmMain", window);
    const auto trigger = [&](const char* action) { return [&window, action] { window.Action(action)->trigger(); }; };
    Take(seen, "frmOptions", Named("frmOptions"), trigger("mnuOptions"));
    Take(seen, "frmAbout", Named("frmAbout"), trigger("mnuAbout"));
    // Print, and its choice of the file a PDF printer writes.
    Take(seen, "frmPrint", Named("frmPrint"), trigger("mnuPrint"), [&](QWidget& shown) {
      auto& print = static_cast<TfrmPrint&>(shown);
      print.CB_Printers->setCurrentIndex(print.CB_Printers->count() - 1);
      emit print.CB_Printers->activated(print.CB_Printers->count() - 1);
      Take(seen, "print to file", FileDialog(), [&] { QTest::mouseClick(print.btnPrint, Qt::LeftButton); });
      QTest::mouseClick(print.btnClose, Qt::LeftButton);
    });
    // Extract all pages to JPEG files: the folder and mask, then the format's options.
    TWindowWatch options(Named("frmIOPreviews"), [&](QWidget& previews) {
      Record(seen, "frmIOPreviews", previews);
      Reject(previews);
    });
    Take(seen, "frmPath", Named("frmPath"), trigger("ss_JPEG_1all"), [&](QWidget& shown) {
      static_cast<TfrmPath&>(shown).FolderPanel->SetFolder((Dir / "out").string() + "/");
      static_cast<TfrmPath&>(shown).accept();
    });
    EXPECT_TRUE(options.Saw());
    Take(seen, "frmSplit", Named("frmSplit"), trigger("mnuSplit"));
    Take(seen, "frmStamp", Named("frmStamp"), trigger("mnuStamp"));
    Take(seen, "frmBarStamp", Named("frmBarStamp"), trigger("mnuBarStamp"));
    window.Settings.SendToExtMail = false;
    Take(seen, "frmMail", Named("frmMail"), trigger("mnuMail"), [&](QWidget& shown) {
      auto& mail = static_cast<TfrmMail&>(shown);
      Take(seen, "frmHandBook", Named("frmHandBook"), [&] { QTest::mouseClick(mail.SB1, Qt::LeftButton); });
      Reject(mail);
    });
    Take(seen, "frmResizeMain", Named("frmResizeMain"), trigger("mnuResize"));
    // File Info, a change of compression asked for more pages than one, and IPTC / DICOM.
    window.Action("mnuTIFFProperties")->trigger();
    TfrmProperties& properties = *window.frmProperties;
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&properties, kestrava::test::kPatienceMs));
    Record(seen, "frmProperties", properties);
    Take(seen, "frmApplyTo", Named("frmApplyTo"), [&] {
      properties.ComB2->setFocus();
      QTest::keyClick(properties.ComB2, Qt::Key_Down);
    });
    QTest::mouseClick(properties.btnMetaData, Qt::LeftButton);
    TakeShown(seen, *window.frmMetaData);
    // (File Info comes back when IPTC / DICOM closes.)
    properties.close();
    // The annotation dialogs: the password, an object's properties, the text style bar beside a
    // text being typed, a note, and the password a locked page asks.
    Take(seen, "frmPasswordSet", Named("frmPasswordSet"), trigger("annSetPassword"));
    window.btnSelectObj->trigger();
    Click(At(5, 12));
    window.SetAnnotationMenu();
    Take(seen, "frmAnnotationProperties", Named("frmAnnotationProperties"), trigger("annPropertiesM"));
    StartTyping("Wort");
    TakeShown(seen, *window.frmTxtStyle);
    ClickTool(window.btnSelectObj);
    Take(seen, "frmAnnNote", Named("frmAnnNote"), [&] {
      ClickTool(window.btnAnnNote);
      Click(At(150, 170));
    });
    Take(seen, "frmPasswordGet", Named("frmPasswordGet"), [&] { ClickPage(2); });
    // The resolution a PDF document is imported at.
    if (kestrava::test::HaveTools({"pdfinfo", "pdftoppm"})) {
      const std::string pdf = (Dir / "pages.pdf").string();
      EXPECT_TRUE(window.SaveAsTo(pdf));
      Take(seen, "frmDPI", Named("frmDPI"), [&] { window.OpenFileEx(pdf); });
      WaitUntilLoaded(window);
    }
    // The windows of outside programs, as the window makes them.
    TfrmMailWhat what(&window);
    TakeMade(seen, what);
    TScanSourceDialog sources({}, 0, &window);
    TakeMade(seen, sources);
    TfrmBAR barcodes(&window);
    TakeMade(seen, barcodes);
    TfrmVideoCodec codecs(&window, TIEVideoCodecRequest{});
    TakeMade(seen, codecs);
    return seen;
  }

  // The texts each window showed cut off, by the window's name.
  std::map<std::string, std::vector<std::string>> CutOff;
};

TEST_F(MainWindowGermanWindows, NoWindowOrDialogShowsAnEnglishTextInGerman) {
  const std::string document = (Dir / "three.tif").string();
  std::filesystem::create_directories(Dir / "out");
  ASSERT_TRUE(kestrava::test::WriteAnnotatedDocument(document, {{}, {}, {MakePasswordMarker("abcd")}}, 300, 200));
  auto window = StartOn(document);
  const TWindowTexts english = OpenEveryWindow(*window);
  window = StartOn(document);
  ASSERT_NO_FATAL_FAILURE(SpeakGerman(*window));
  CutOff.clear();
  const TWindowTexts german = OpenEveryWindow(*window);
  for (const auto& [name, texts] : german) {
    const auto before = english.find(name);
    ASSERT_NE(before, english.end()) << name;
    for (const std::string& left : kestrava::test::EnglishLeft(name, before->second, texts))
      ADD_FAILURE() << name << " " << left;
  }
  for (const auto& [name, cut] : CutOff) {
    for (const std::string& text : cut) ADD_FAILURE() << name << " cuts off " << text;
  }
}

}  // namespace
