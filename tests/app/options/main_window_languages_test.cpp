// The main window's languages, help and about box: the start language from the settings, the
// switch of language over menus, computed captions and fixed texts, hostile language files,
// and help pages reaching a stand-in xdg-open; the shipped German file's window texts each
// reaching an object of their window, and German in every menu, the file panel and the status
// bar.
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <QTreeView>
#include <fstream>
#include <set>

#include "app/acquire/scan_dialogs.h"
#include "app/annotate/password_dialogs.h"
#include "app/annotate/annotation_properties_dialog.h"
#include "app/annotate/sticky_note_dialog.h"
#include "app/annotate/text_style_dialog.h"
#include "app/files/format_options_dialog.h"
#include "app/files/video_codec_dialog.h"
#include "app/mail/address_book_dialog.h"
#include "app/mail/mail_dialog.h"
#include "app/mail/mail_what_dialog.h"
#include "app/main_window.h"
#include "app/model/messages.h"
#include "app/options/about_dialog.h"
#include "app/options/language_file.h"
#include "app/options/languages.h"
#include "app/options/options_dialog.h"
#include "app/options/window_translation.h"
#include "app/pages/properties_dialog.h"
#include "app/pages/resize_dialog.h"
#include "app/panel/file_panel.h"
#include "app/print/print_dialog.h"
#include "app/stamps/barcode_stamp_dialog.h"
#include "app/stamps/stamp_dialog.h"
#include "app/transfer/path_dialog.h"
#include "app/transfer/split_dialog.h"
#include "io/ioparams.h"
#include "io/ioparams_dialog.h"
#include "io/ioregistry.h"
#include "io/video_codec_dialog.h"
#include "tests/app/main_window_fixture.h"
#include "tests/app/page_documents.h"
#include "tests/app/shown_texts.h"

namespace {

using kestrava::test::ScopedEnv;

// The length comes from the string_view, so content with zero bytes in it is written whole, as the
// test with the binary language file needs.
void WriteFile(const std::filesystem::path& file, std::string_view text) {
  std::ofstream(file, std::ios::binary) << text;
}

class MainWindowLanguages : public MainWindowFixture {
 protected:
  // Lays out the program folder and a folder with a replacement for xdg-open before any window
  // starts, so that help pages never reach a real browser and a test can read which page was asked
  // for.
  MainWindowLanguages() {
    std::filesystem::create_directories(Dir / "program");
    std::filesystem::create_directories(Dir / "bin");
    // The stand-in xdg-open appends each argument it gets to a file.
    const std::filesystem::path opener = Dir / "bin" / "xdg-open";
    // The doubled backslashes leave %s\n for the shell's printf, which ends each page with a line
    // break. As >> appends, the lines stand in the order of the calls, and Opened can count them.
    WriteFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + (Dir / "opened.txt").string() + "\"\n");
    // The search through PATH passes over a file that may not be executed, and an installed
    // xdg-open would then run instead.
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    Path.emplace("PATH", (Dir / "bin").string() + ":" + std::getenv("PATH"));
  }
  // Languages() is shared by all tests of the process, so a test that ends in German, or fails
  // halfway, must not hand German to the next one.
  ~MainWindowLanguages() override { Languages().SetCurrent(1033); }

  // The tests call this before they start the window, so that the language is there to be found.
  // It can be called once per test, since copy_file throws when the target exists.
  void ShipGerman() {
    std::filesystem::copy_file(kestrava::test::SourceDir() / "resources" / "lang" / "deutsch.lng",
                               Dir / "program" / "deutsch.lng");
  }
  // Puts the identifier into the user's settings file under the same key the window reads at its
  // start, so it has to run before Start.
  void StoreLanguage(int32_t id) {
    TSettingsFile file(Dir / "config" / "Orlenby" / "Kestrava.ini");
    file.OpenKey(kSettingsKeyPath, true)->WriteInteger("Language", id);
    ASSERT_TRUE(file.Save());
  }
  // A window started with a system-wide settings file.
  std::unique_ptr<TfrmMain> StartWithSystemFile(const std::filesystem::path& system) {
    // The environment is the fixture's usual one, apart from the system-wide file.
    TfrmMain::TEnvironment env = Environment({});
    env.SystemSettingsFile = system;
    auto window = std::make_unique<TfrmMain>(env);
    // A real message box would wait for a click that never comes. The text is kept in Shown for
    // the test to compare, and the answer is Cancel.
    window->ShowMessage = [this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
      Shown.push_back(text.toStdString());
      return QMessageBox::Cancel;
    };
    window->show();
    // Returning before the first paint would let a test look at a window that is not yet fully set
    // up.
    kestrava::test::RequireSetUp(
        QTest::qWaitFor([&] { return window->FirstPaintDone; }, kestrava::test::kPatienceMs),
        "the window's first paint");
    return window;
  }
  // The pages the stand-in xdg-open was given, once there are count of them (what it was given
  // when they do not come within the wait: the caller compares them).
  std::vector<std::string> Opened(size_t count) {
    std::vector<std::string> lines;
    // The outcome of the wait is dropped on purpose: on a timeout lines still holds what the last
    // poll read, and the caller's comparison of the size reports the failure.
    static_cast<void>(QTest::qWaitFor(
        [&] {
          // Each poll reads the file from its start, so without this the lines of earlier polls
          // would be counted again.
          lines.clear();
          // Until the first page is opened the file does not exist; the stream then yields no line
          // and the wait goes on.
          std::ifstream in(Dir / "opened.txt");
          for (std::string line; std::getline(in, line);) lines.push_back(line);
          return lines.size() >= count;
        },
        kestrava::test::kPatienceMs));
    return lines;
  }
  // The text comes back with its & marks for the access keys, so the expected strings carry them
  // too.
  static QString Text(TfrmMain& window, const char* action) { return window.Action(action)->text(); }

  // An optional because the value depends on folders that the constructor's body creates first. It
  // keeps the changed PATH in force as long as the fixture lives.
  std::optional<ScopedEnv> Path;
};

TEST_F(MainWindowLanguages, SwitchingTranslatesMenusRebuildsCaptionsAndKeepsFixedTexts) {
  ShipGerman();
  auto window = Start({});
  EXPECT_EQ(Languages().CurrentId(), 1033);
  EXPECT_EQ(Text(*window, "mnuOpen"), "&Open...");
  // Kept from before the switch, because this text is one of the fixed ones and has to read the
  // same in German.
  const QString pdf = Text(*window, "mnuToPDF");

  window->SetSysLanguageFromLCID(1031);
  EXPECT_EQ(Languages().CurrentId(), 1031);
  // The record follows the identifier: 1031 is 0x0407, which splits into primary language 7 and
  // sub-language 1.
  EXPECT_EQ(window->Locale, (TLocaleRecord{1031, 7, 1}));
  EXPECT_EQ(Text(*window, "mnuOpen"), "Ö&ffnen...");
  EXPECT_EQ(Text(*window, "mnuFile"), "&Datei");
  EXPECT_EQ(Text(*window, "mnuAbout"), "Ü&ber...");
  // Captions the menu state builds come from the German messages, after the window's texts.
  EXPECT_EQ(Text(*window, "mnuRotateLeft"), "Seite(n) nach links drehen");
  EXPECT_EQ(window->RzStatusPane2->text(), "Bereit");
  EXPECT_EQ(Text(*window, "mnuToPDF"), pdf);
  window->writeini();
  EXPECT_EQ(SettingValue("Language"), 1031);

  // Back to English: every translated text returns.
  window->SetSysLanguageFromLCID(0);
  // The German file is no longer in use at this point, so the English texts must have been kept or
  // be rebuilt when the language goes back.
  EXPECT_EQ(Text(*window, "mnuOpen"), "&Open...");
  EXPECT_EQ(Text(*window, "mnuRotateLeft"), "Rotate page(s) left");
  EXPECT_EQ(window->Locale, (TLocaleRecord{1033, 9, 1}));
  window->writeini();
  // The identifier 0 is stored as the language it led to, not as 0.
  EXPECT_EQ(SettingValue("Language"), 1033);
}

// Switched to German, the menus, the tool bars, the file panel and the status bar speak German:
// the shipped file gives a German text for every item and button of the main window and for
// every message the program builds its texts from, and what shows reads so.
TEST_F(MainWindowLanguages, GermanReachesEveryMenuTheFilePanelAndTheStatusBar) {
  ShipGerman();
  const std::string document = (Dir / "three.tif").string();
  // Three pages, so that the page counter has a total to show: "S. 1 von 3" below.
  ASSERT_TRUE(kestrava::test::WriteTestDocument(
      document, {{kestrava::test::TPageKind::G4}, {kestrava::test::TPageKind::Grey}, {kestrava::test::TPageKind::G4}}));
  auto window = Start({document});
  window->SetSysLanguageFromLCID(1031);
  const TLanguageFile* german = Languages().CurrentFile();
  // CurrentFile is null for the built-in English, so this also proves that the switch took place
  // before the pointer is used.
  ASSERT_NE(german, nullptr);
  // Goes from the program's table to the file, so a message added to the program without a German
  // text fails here by name.
  for (const TMessage& message : BuiltInMessages()) {
    const bool given = std::any_of(german->Messages.begin(), german->Messages.end(), [&](const auto& entry) {
      // The name is handed over with its length, and the comparison ignores case just as the
      // lookup of messages does.
      return QString::fromStdString(entry.first).compare(QString::fromUtf8(message.Name.data(), message.Name.size()),
                                                         Qt::CaseInsensitive) == 0;
    });
    EXPECT_TRUE(given) << "no German text for the message " << message.Name;
  }
  std::set<std::string> named;
  // at throws when the file has no section for the main window, which fails the test instead of
  // passing with an empty set.
  for (const TLanguageText& text : german->Windows.at("frmMain")) named.insert(text.Object);
  // findChildren goes down through the whole tree of children, so the actions of the window's
  // dialogs turn up too; that is why some names have to be left out below.
  for (QAction* action : window->findChildren<QAction*>()) {
    const std::string name = action->objectName().toStdString();
    // (The file dialogs' own items are the toolkit's; the recent files are names of files.)
    if (name.empty() || name.starts_with("qt_") || name.starts_with("mrud") || action->text().isEmpty() ||
        IsFixedMainWindowText(name))
      continue;
    // Checks that the file names the object, not what the text says; a few of the texts themselves
    // are compared further down.
    EXPECT_TRUE(named.count(name) != 0) << "no German text for " << name << " \"" << action->text().toStdString() << "\"";
  }
  EXPECT_EQ(window->RzStatusPane2->text(), "Bereit");
  EXPECT_EQ(window->RzGlyph1->text(), "S. 1 von 3");
  EXPECT_EQ(Text(*window, "mnuView"), "&Ansicht");
  EXPECT_EQ(Text(*window, "mnuPrint"), "&Drucken...");
  TFilePanel& panel = *window->FilePanel;
  EXPECT_EQ(panel.RzGroup1->title(), " Dateien durchsuchen ");
  EXPECT_EQ(panel.RzGroup2->title(), " Nächste Datei ");
  EXPECT_EQ(panel.CHB_Add->text(), "Datei zusammenführen");
  EXPECT_EQ(panel.CH_IPTC->text(), "In IPTC-Daten suchen");
  // The file list's column heads are the toolkit's own texts, in German where its translations
  // are installed.
  const QString qtGerman = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_de.qm";
  // Without the toolkit's translation file the column heads stay in another language, so the check
  // is made only where that file is installed.
  if (QFile::exists(qtGerman)) {
    EXPECT_EQ(panel.LV1->model()->headerData(1, Qt::Horizontal).toString(), "Größe");
  }
}

// The windows of the bitmap editor, whose texts the editor's tests check.
const std::set<std::string> kEditorWindows = {"frmMainEd", "frmText", "frmRotate", "frmAboutEd"};

// Works in both directions: each section of the file must belong to a known window, and each text
// in it must reach an object there. It thus finds entries left behind when a window or control is
// renamed.
TEST_F(MainWindowLanguages, EveryWindowTextOfTheGermanFileReachesItsObject) {
  ShipGerman();
  auto window = Start({});
  window->SetSysLanguageFromLCID(1031);
  const TLanguageFile* german = Languages().CurrentFile();
  ASSERT_NE(german, nullptr);
  // Dialogs made afresh for each use are built here by hand, after the switch to German. Those the
  // main window keeps are taken from its members in the list below.
  TfrmMail mail(window->Settings, window.get());
  TfrmMailWhat what(window.get());
  TfrmAbout about(window.get(), "About", Dir / "program", 7);
  TfrmPrint print(window.get());
  TIOParamsVals params;
  TIEParamsDialogRequest request;
  // The request holds only a pointer, so params is declared before the dialog and outlives it.
  request.Params = &params;
  // Asks for the pages of all these formats at once, so that the texts the file gives for each of
  // them find their objects.
  request.Pages = iedpTIFF | iedpJPEG | iedpGIF | iedpBMP | iedpPCX | iedpPNG | iedpTGA | iedpJ2000;
  TfrmIOPreviews previews(window.get(), request);
  TfrmStamp stamp(*window, window.get());
  TfrmBarStamp barcode(*window, window.get());
  TfrmResizeMain resize(window.get(), 10, 10, 0, false);
  TfrmVideoCodec codecs(window.get(), TIEVideoCodecRequest{});
  TScanSourceDialog sources({}, 0, window.get());
  const std::vector<QWidget*> dialogs = {window->frmOptions,  &mail,
                                         mail.frmHandBook,    &what,
                                         &about,              &print,
                                         window->frmPath,     window->frmSplit,
                                         &previews,           &stamp,
                                         &barcode,            &resize,
                                         window->frmProperties, window->frmPasswordSet,
                                         window->frmPasswordGet, window->frmAnnotationProperties,
                                         window->frmTxtStyle, window->frmAnnNote,
                                         &codecs,             &sources};
  // The file's texts as they stand (the window's menu state later sets a few captions of its
  // own from the messages).
  TranslateWindow(*window, german, IsFixedMainWindowText);
  // The filter for fixed texts belongs to the main window alone; a dialog takes everything its
  // section gives.
  for (QWidget* dialog : dialogs) TranslateWindow(*dialog, german);
  // Starts with the editor's windows, whose sections are in the same file but which are not built
  // here.
  std::set<std::string> covered = kEditorWindows;
  // An object name is also the name of the section in the file, so a dialog without its proper
  // name would be reported as a section without a window.
  for (QWidget* shown : dialogs) covered.insert(shown->objectName().toStdString());
  covered.insert("frmMain");
  for (const auto& [section, texts] : german->Windows) EXPECT_TRUE(covered.count(section) != 0) << "no window " << section;
  for (QWidget* shown : std::initializer_list<QWidget*>{window.get()}) {
    for (const std::string& missing : kestrava::test::SectionTextsNotShown(*german, *shown)) ADD_FAILURE() << missing;
  }
  for (QWidget* shown : dialogs) {
    for (const std::string& missing : kestrava::test::SectionTextsNotShown(*german, *shown)) ADD_FAILURE() << missing;
  }
  // Texts the program builds from the German messages.
  EXPECT_EQ(what.windowTitle(), "Mit dem E-Mail-Programm des Desktops senden");
  mail.show();
  EXPECT_EQ(mail.E_Message->toPlainText(), "Nachricht");
  mail.hide();
}

TEST_F(MainWindowLanguages, StoredLanguageStartsTheWindowInIt) {
  ShipGerman();
  // Stored before the start, since the point is that the window comes up in German without any
  // switch.
  StoreLanguage(1031);
  auto window = Start({});
  EXPECT_EQ(Languages().CurrentId(), 1031);
  EXPECT_EQ(Text(*window, "mnuSave"), "&Speichern");
}

TEST_F(MainWindowLanguages, SystemStrLanguageStartsGermanAndIsWrittenAtOnce) {
  ShipGerman();
  const std::filesystem::path system = Dir / "etc" / "Kestrava.ini";
  // The folder has to exist before the settings file can be saved into it.
  std::filesystem::create_directories(system.parent_path());
  TSettingsFile file(system);
  // Characters 4 to 7 give 1031. The user's own settings hold no language yet, so the system's
  // value decides.
  file.OpenKey(kSettingsKeyPath, true)->WriteString("StrLanguage", "LNG1031");
  ASSERT_TRUE(file.Save());
  auto window = StartWithSystemFile(system);
  EXPECT_EQ(Languages().CurrentId(), 1031);
  EXPECT_EQ(Text(*window, "mnuOpen"), "Ö&ffnen...");
  // The test never calls writeini, so the value can only have been stored by the start itself.
  EXPECT_EQ(SettingValue("Language"), 1031);
}

TEST_F(MainWindowLanguages, HostileLanguageFilesLeaveEnglish) {
  std::string binary(4096, '\0');
  // A fixed pattern, the same in each run: byte 1 is 7919 % 251 = 138. As 251 is prime, 251 bytes
  // in a row take each value from 0 to 250 once, so zero bytes, line breaks and brackets all
  // occur.
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7919 % 251);
  WriteFile(Dir / "program" / "binary.lng", binary);
  // The last line carries 4 << 20, that is 4194304, characters and has no line break at its end.
  WriteFile(Dir / "program" / "hugeline.lng",
            "[Language]\nName=Deutsch\nID=1031\n[frmMain]\nmnuOpen.Caption=" + std::string(4 << 20, 'x'));
  // The byte D6 is Ö in Latin-1 but no valid UTF-8 before an f. The literal is split because f is
  // a hexadecimal digit, and the escape would otherwise swallow the letters after it.
  WriteFile(Dir / "program" / "latin1.lng", "[Language]\nName=Deutsch\nID=1031\n[frmMain]\nmnuOpen.Caption=\xD6" "ffnen\n");
  // Asks for the very language two of the files claim to be, so the fall back to English is a real
  // choice and not just the default.
  StoreLanguage(1031);
  auto window = Start({});
  EXPECT_EQ(Languages().CurrentId(), 1033);
  // The single entry is the built-in English: none of the three files gets into the list.
  EXPECT_EQ(Languages().Entries().size(), 1u);
  EXPECT_EQ(Text(*window, "mnuOpen"), "&Open...");
  window->writeini();
  // The stored 1031 is replaced by the language in use, so the next start does not ask for the
  // unusable one again.
  EXPECT_EQ(SettingValue("Language"), 1033);
}

TEST_F(MainWindowLanguages, HelpAndF1OpenTheirPagesWithXdgOpen) {
  auto window = Start({});
  const std::string help = (Dir / "program" / "help").string() + "/";
  window->mnuHelp2->trigger();
  // An ASSERT, because the next line reads element 0 and must not do so on an empty list.
  ASSERT_EQ(Opened(1).size(), 1u);
  EXPECT_EQ(Opened(1)[0], help + "index.html");

  QTest::keyClick(window.get(), Qt::Key_F1);
  // The file keeps the page of the first step, so each step waits for one line more and looks at
  // the last of them.
  ASSERT_EQ(Opened(2).size(), 2u);
  EXPECT_EQ(Opened(2)[1], help + "index.html");

  // A dialog with a help context opens its topic.
  QDialog dialog(window.get());
  // Topic 4 is the e-mail page, as HelpTopicFile maps it; the main window above has no topic and
  // gets the index.
  dialog.setProperty("HelpContext", 4);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, kestrava::test::kPatienceMs));
  QTest::keyClick(&dialog, Qt::Key_F1);
  ASSERT_EQ(Opened(3).size(), 3u);
  EXPECT_EQ(Opened(3)[2], help + "email.html");
}

TEST_F(MainWindowLanguages, AboutBoxShowsTheVersionAndLinksToLocalPages) {
  ShipGerman();
  std::filesystem::create_directories(Dir / "program" / "help");
  // Only the German page is created, which is enough for it to be chosen; the English one needs no
  // file.
  WriteFile(Dir / "program" / "help" / "index-de.html", "<p>");
  auto window = Start({});
  struct Seen {
    QString Caption, Version, Email;
  };
  // Opens the box through its menu item and returns what it showed. It can be called again after a
  // switch of language, since each call puts in a new hook.
  const auto about = [&] {
    Seen seen;
    // The hook stands in for the modal run of the box. It refers to the local variable seen, so it
    // is good only while about() is running; open the box through about() and not by the menu item
    // directly.
    window->ShowAboutBox = [&](TfrmAbout& box) {
      box.show();
      // Read while the box is still open, before Escape closes it.
      seen = {box.windowTitle(), box.L1->text(), box.L5->text()};
      QTest::mouseClick(box.L4, Qt::LeftButton);
      QTest::keyClick(&box, Qt::Key_Escape);
      EXPECT_FALSE(box.isVisible());
    };
    window->mnuAbout->trigger();
    return seen;
  };
  Seen english = about();
  EXPECT_EQ(english.Caption, "About");
  EXPECT_EQ(english.Version, "Kestrava Version 2.9.5.742");
  EXPECT_EQ(english.Email, "E-mail:");
  // The page is opened by another process, so Opened waits for its line instead of reading the
  // file once.
  EXPECT_EQ(Opened(1).back(), (Dir / "program" / "help" / "index.html").string());

  window->SetSysLanguageFromLCID(1031);
  Seen german = about();
  EXPECT_EQ(german.Caption, "Über");
  EXPECT_EQ(german.Email, "E-Mail:");
  // The second line comes from the German box, and the page follows the language because
  // index-de.html exists.
  EXPECT_EQ(Opened(2).back(), (Dir / "program" / "help" / "index-de.html").string());
}

}  // namespace
