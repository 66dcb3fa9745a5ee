// The options dialog driven off-screen: what OK takes over, writes and shows, what Cancel
// leaves, the page it opens on, the password, the tool-bar rows, the associations and the
// language page.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <fstream>
#include <numeric>

#include "app/model/messages.h"
#include "app/options/option_rules.h"
#include "app/options/options_dialog.h"
#include "tests/app/main_window_fixture.h"
#include "views/vavodivmview.h"

namespace {

using kestrava::test::HaveTool;
using kestrava::test::RunTool;

// Takes the file byte for byte, so two readings can be compared for any change at all. A file that
// cannot be opened gives an empty string.
std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class MainWindowOptions : public MainWindowFixture {
 protected:
  // Opens the dialog on page (-1: the page last shown), lets change act on it and closes it
  // with result; returns the page it showed.
  int32_t Options(TfrmMain& window, const std::function<void(TfrmOptions&)>& change,
                  int result = QDialog::Accepted, int32_t page = -1) {
    // Stays -1 if the dialog never comes up, which a comparison with a page number then shows.
    int32_t shown = -1;
    // The hook takes the place of the modal run: it acts on the dialog as the user would and
    // returns the result that the OK or Cancel button would give. It refers to local variables,
    // which is fine because it runs inside the mnuOptionsClick call below and is replaced on the
    // next use.
    window.ShowOptionsDialog = [&](TfrmOptions& dialog) {
      dialog.show();
      // Read before change runs, so the returned page is the one the dialog opened on, even if
      // change moves to another.
      shown = dialog.Pages->currentIndex();
      change(dialog);
      dialog.hide();
      return result;
    };
    window.mnuOptionsClick(page);
    return shown;
  }
  std::filesystem::path SettingsPath() { return Dir / "config" / "Orlenby" / "Kestrava.ini"; }
  std::string SettingText(const char* name) {
    // Reads the file from disk anew, so a test sees what was really written and not what the
    // window holds in memory. The result is empty when the key is missing.
    TSettingsFile file(SettingsPath());
    file.Load();
    std::string value;
    if (const TSettingsKey* key = file.FindKey(kSettingsKeyPath)) key->ReadString(name, value);
    return value;
  }
};

TEST_F(MainWindowOptions, OkTakesOverEveryPageWritesTheSettingsAndTheWindowShowsThem) {
  auto window = Start({KESTRAVA_EXAMPLE_DOCUMENT});
  const std::filesystem::path paint = Dir / "paint";
  std::ofstream(paint) << "#!/bin/sh\n";
  std::filesystem::permissions(paint, std::filesystem::perms::owner_all);
  Options(*window, [&](TfrmOptions& d) {
    d.CHB_Exclusive->setChecked(false);
    d.CHB_1Copy->setChecked(true);
    d.CHB_WarningNew->setChecked(false);
    // The array counts from 0 and the settings from 1, so colA[1] is stored as "colA2".
    d.colA[1]->SetColor(0x123456);
    d.AE1->setValue(7);
    d.AE6->setValue(40);
    d.Jam_StampFolder->setText("/tmp/stamps");
    d.CB_Zoom->setCurrentIndex(5);
    d.CB_ExternalBMP->setChecked(true);
    d.E_ExeFN->setText(QString::fromStdString(paint.string()));
    d.E_host->setText("smtp.example.org");
    d.E_Port->setText("587");
    d.CHB_UseSaveAsFolder->setChecked(true);
    d.JamSaveAsPath->setText("/tmp/out");
    d.CHB_Backup->setChecked(false);
    d.CHB_ForceCompression->setChecked(true);
    // The index in the box is the option's own number, which is stored as it is; the window
    // translates it into the file format's constant, checked at the end of this part.
    d.ComB2->setCurrentIndex(ocG4FAX);
    d.ComB3->setCurrentIndex(opBlackIsZero);
    d.RB_Quick->setChecked(true);
    d.CB_ScanDPI->setCurrentText("600");
    d.RB_Before->setChecked(true);
    d.colBackgr->SetColor(0x00FF00);
    d.colCell->SetColor(0x0000FF);
    d.E1->setValue(200);
  });
  // From here on the values come from the settings file, so they prove that OK wrote them and did
  // not merely keep them in memory.
  EXPECT_EQ(SettingValue("Exclusive"), 0);
  EXPECT_EQ(SettingValue("OneInstance"), 1);
  EXPECT_EQ(SettingValue("WarningNew"), 0);
  EXPECT_EQ(SettingValue("colA2"), 0x123456);
  EXPECT_EQ(SettingValue("szA1"), 7);
  EXPECT_EQ(SettingValue("szA6"), 40);
  EXPECT_EQ(SettingText("StampFolder"), "/tmp/stamps");
  EXPECT_EQ(SettingValue("ZoomFilter"), 5);
  EXPECT_EQ(SettingValue("ExtBMP"), 1);
  EXPECT_EQ(SettingText("BMPPath"), paint.string());
  EXPECT_EQ(SettingText("MailHost"), "smtp.example.org");
  EXPECT_EQ(SettingText("MailPort"), "587");
  EXPECT_EQ(SettingValue("UseSaveAsPath"), 1);
  EXPECT_EQ(SettingText("SaveAsPath"), "/tmp/out");
  EXPECT_EQ(SettingValue("Backup"), 0);
  EXPECT_EQ(SettingValue("ForceCompression"), 1);
  EXPECT_EQ(SettingValue("DefCompression"), ocG4FAX);
  EXPECT_EQ(SettingValue("DefPhotometry"), opBlackIsZero);
  // The two scan buttons are stored as one flag, and the quick one gives 0.
  EXPECT_EQ(SettingValue("ScanDialog"), 0);
  // The resolution was entered as the text "600" and is stored as a number.
  EXPECT_EQ(SettingValue("ScanDPI"), 600);
  EXPECT_EQ(SettingValue("ScanInsertBefore"), 1);
  EXPECT_EQ(SettingValue("MainBackgr"), 0x00FF00);
  EXPECT_EQ(SettingValue("ThBackgr"), 0x0000FF);
  EXPECT_EQ(SettingValue("ThSize"), 200);
  // The window takes them at once.
  EXPECT_EQ(window->VavodIvMView1->GetThumbWidth(), 200);
  EXPECT_EQ(window->VavodIvMView1->GetBackground(), 0x00FF00u);
  EXPECT_EQ(window->VavodIvMView1->GetThumbnailsBackground(), 0x0000FFu);
  // These are the file format's constants for the two choices above, ready for the next save.
  EXPECT_EQ(window->Forced.ForcedCompression, ioTIFF_G4FAX);
  EXPECT_EQ(window->Forced.ForcedPhotometric, ioTIFF_BLACKISZERO);

  // A paint program that is gone switches the outside editor off; an empty save folder its use.
  std::filesystem::remove(paint);
  // The second dialog still finds the box checked, as the setting was 1; the missing program is
  // noticed only when OK takes the values over.
  Options(*window, [&](TfrmOptions& d) {
    EXPECT_TRUE(d.CB_ExternalBMP->isChecked());
    // Two blanks count as an empty folder.
    d.JamSaveAsPath->setText("  ");
  });
  EXPECT_EQ(SettingValue("ExtBMP"), 0);
  // The box for the save folder was not touched, so it is the blank path alone that switches its
  // use off.
  EXPECT_EQ(SettingValue("UseSaveAsPath"), 0);
}

TEST_F(MainWindowOptions, CancelChangesNothingAndPutsTheToolbarBack) {
  auto window = Start({});
  // Writes the file once, so that there is a complete state to compare with after Cancel.
  window->writeini();
  const std::string before = ReadFile(SettingsPath());
  QAction* undo = window->Action("btnUndo");
  Options(
      *window,
      [&](TfrmOptions& d) {
        d.CHB_Backup->setChecked(false);
        d.E1->setValue(300);
        d.E_Password->setText("typed");
        // Unchecking a row hides its button at once.
        for (int i = 0; i < d.LV1->topLevelItemCount(); ++i) {
          // Rows are found by the button number kept in their user data, not by their position; 7
          // is the number of Undo.
          if (d.LV1->topLevelItem(i)->data(0, Qt::UserRole).toInt() == 7) d.LV1->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
        }
        EXPECT_FALSE(undo->isVisible());
      },
      QDialog::Rejected);
  // The button was hidden while the dialog was open, so Cancel has to undo that step actively; not
  // storing anything would not be enough.
  EXPECT_TRUE(undo->isVisible());
  // The whole file is compared, so a change to any setting at all would fail here.
  EXPECT_EQ(ReadFile(SettingsPath()), before);
  EXPECT_TRUE(window->Settings.MailPassword.empty());
  EXPECT_EQ(window->VavodIvMView1->GetThumbWidth(), window->Settings.ThSize);
}

TEST_F(MainWindowOptions, UncheckingEveryToolbarRowKeepsTheLastButton) {
  auto window = Start({});
  std::vector<int32_t> checked;
  Options(*window, [&](TfrmOptions& d) {
    // In a lambda an ASSERT leaves only the lambda. The list checked then stays empty, and the
    // size check after the dialog fails as well.
    ASSERT_GE(d.LV1->topLevelItemCount(), 3);
    // Goes from top to bottom, so the last row is the one whose check mark the dialog must refuse
    // to give up.
    for (int i = 0; i < d.LV1->topLevelItemCount(); ++i) d.LV1->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
    for (int i = 0; i < d.LV1->topLevelItemCount(); ++i) {
      if (d.LV1->topLevelItem(i)->checkState(0) == Qt::Checked) checked.push_back(d.LV1->topLevelItem(i)->data(0, Qt::UserRole).toInt());
    }
  });
  ASSERT_EQ(checked.size(), 1u);
  // The last row stays, its button visible; the others are hidden and stored so.
  const int32_t last = checked.front();
  // The buttons' numbers start at 1 and the array at 0, hence the - 1.
  EXPECT_TRUE(window->Action(std::string(kToolbarButtons[last - 1]))->isVisible());
  EXPECT_FALSE(window->Action("btnSave")->isVisible());
  EXPECT_EQ(SettingValue("TB2"), 0);
  // The name of the setting is put together from the number, as "TB" and then 17 for button 17.
  EXPECT_EQ(SettingValue(("TB" + std::to_string(last)).c_str()), 1);
}

// Every numbered button of the main tool bar has its row, in the bar's order, captioned with its
// tool tip; the rows of Open ("TB1") and Close ("TB4") hide their buttons, and so do the
// settings they store when the window starts again.
TEST_F(MainWindowOptions, TheMainToolbarPageListsEveryButtonAndItsRowsHideThem) {
  // Lives outside the block below, because the numbers are checked after the first window is gone.
  std::vector<int32_t> groups;
  {
    // The block destroys this window before a second one starts, so what the second shows can only
    // come from the stored settings.
    auto window = Start({});
    Options(*window, [&](TfrmOptions& d) {
      d.TreeView1Change(TfrmOptions::pgMainToolbar);
      EXPECT_TRUE(d.LV1->isVisible());
      ASSERT_EQ(d.LV1->topLevelItemCount(), 17);
      EXPECT_EQ(d.LV1->topLevelItem(0)->text(0), "Open...");
      EXPECT_EQ(d.LV1->topLevelItem(3)->text(0), "Close");
      for (int i = 0; i < d.LV1->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = d.LV1->topLevelItem(i);
        // Collects the numbers in the order of the rows; they are needed both as they stand and
        // sorted.
        groups.push_back(row->data(0, Qt::UserRole).toInt());
        EXPECT_EQ(row->checkState(0), Qt::Checked) << i;
        if (groups.back() == 1 || groups.back() == 4) row->setCheckState(0, Qt::Unchecked);
      }
      // Checked while the dialog is still open: a button disappears as soon as its row is
      // unchecked, before OK.
      EXPECT_FALSE(window->btnOpen->isVisible());
      EXPECT_FALSE(window->btnClose->isVisible());
    });
    EXPECT_EQ(SettingValue("TB1"), 0);
    EXPECT_EQ(SettingValue("TB4"), 0);
    EXPECT_EQ(SettingValue("TB2"), 1);
  }
  std::vector<int32_t> sorted = groups;
  std::sort(sorted.begin(), sorted.end());
  std::vector<int32_t> all(17);
  std::iota(all.begin(), all.end(), 1);
  // Sorted, the numbers must be exactly 1 to 17, so one that is missing or appears twice fails
  // even though the count of 17 is right.
  EXPECT_EQ(sorted, all);
  // The unsorted list shows the order: the first four rows follow the bar.
  EXPECT_EQ(std::vector<int32_t>(groups.begin(), groups.begin() + 4), (std::vector<int32_t>{1, 2, 3, 4}));
  auto again = Start({});
  EXPECT_FALSE(again->btnOpen->isVisible());
  EXPECT_FALSE(again->btnClose->isVisible());
  EXPECT_TRUE(again->btnSave->isVisible());
}

TEST_F(MainWindowOptions, ThePasswordIsNeverShownNorWrittenToTheSettingsFile) {
  auto window = Start({});
  Options(*window, [&](TfrmOptions& d) {
    EXPECT_EQ(d.E_Password->echoMode(), QLineEdit::Password);
    // No Secret Service runs here: the dialog says the password is not stored.
    EXPECT_EQ(d.L_Password->text().toStdString(), MsgText("MsgNoSecretService"));
    QTest::keyClicks(d.E_Password, "Sesame-4711");
  });
  EXPECT_EQ(window->Settings.MailPassword, "Sesame-4711");
  // Looks for just a part of the password, so a file that holds it with the rest altered would be
  // found too.
  EXPECT_EQ(ReadFile(SettingsPath()).find("Sesame"), std::string::npos);
  // Opens the dialog a second time and accepts it with the box left empty, which must not be taken
  // as a wish to clear the password.
  Options(*window, [&](TfrmOptions& d) { EXPECT_TRUE(d.E_Password->text().isEmpty()); });
  // An empty box keeps the password of the session.
  EXPECT_EQ(window->Settings.MailPassword, "Sesame-4711");
}

TEST_F(MainWindowOptions, ThePageLastShownIsKeptAndTheMailPageOpensOnItsOwn) {
  auto window = Start({});
  // The result is the page at opening, so General is expected although the dialog is then moved to
  // Saving. Cancel does not matter for this: the page is remembered all the same.
  EXPECT_EQ(Options(*window, [](TfrmOptions& d) { d.TreeView1Change(TfrmOptions::pgSaving); }, QDialog::Rejected),
            TfrmOptions::pgGeneral);
  EXPECT_EQ(Options(*window, [](TfrmOptions&) {}, QDialog::Rejected), TfrmOptions::pgSaving);
  // Asks for the mail page by its number, as a caller outside the menu would; its help topic is 4,
  // the e-mail page.
  EXPECT_EQ(Options(*window, [](TfrmOptions& d) { EXPECT_EQ(d.property("HelpContext").toInt(), 4); },
                    QDialog::Rejected, TfrmOptions::pgEMail),
            TfrmOptions::pgEMail);
  // A page that was asked for does not replace the remembered one, so the dialog returns to Saving
  // and not to the mail page.
  EXPECT_EQ(Options(*window, [](TfrmOptions&) {}, QDialog::Rejected), TfrmOptions::pgSaving);
}

TEST_F(MainWindowOptions, ControlsFollowTheirBoxes) {
  auto window = Start({});
  // Set directly in the window's settings, because the dialog's list does not offer this value.
  window->Settings.ScanDPI = 123;
  Options(*window, [&](TfrmOptions& d) {
    // A stored resolution not in the list selects nothing.
    EXPECT_EQ(d.CB_ScanDPI->currentIndex(), -1);
    // Without forced compression the boxes are off but keep their values.
    d.CHB_ForceCompression->setChecked(false);
    EXPECT_FALSE(d.ComB2->isEnabled());
    EXPECT_EQ(d.ComB2->currentIndex(), window->Settings.DefCompression);
    d.CHB_ForceCompression->setChecked(true);
    // The user's choice of JPEG makes the colour model RGB.
    d.ComB3->setCurrentIndex(opCMYK);
    d.ComB2->setCurrentIndex(ocJPEG);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so
    // the test sends it itself. The colour model was set to CMYK beforehand so that the change to
    // RGB can be seen.
    emit d.ComB2->activated(ocJPEG);
    EXPECT_EQ(d.ComB3->currentIndex(), opRGB);
    d.ComB3->setCurrentIndex(opBlackIsZero);
    emit d.ComB3->activated(opBlackIsZero);
    // The rule works the other way too: a black and white colour model cannot stay with JPEG, so
    // the compression moves to CCITT1D.
    EXPECT_EQ(d.ComB2->currentIndex(), ocCCITT1D);
    // Digits only in the port box.
    d.E_Port->clear();
    // The letter and the dash are dropped as they are typed, which leaves 587.
    QTest::keyClicks(d.E_Port, "5a8-7");
    EXPECT_EQ(d.E_Port->text(), "587");
    d.RB_ExtMail->setChecked(true);
    if (d.RB_ExtMail->isChecked()) {
      EXPECT_FALSE(d.E_host->isEnabled());
    }
    d.RB_Dialog->setChecked(true);
    EXPECT_FALSE(d.CB_ScanDPI->isEnabled());
    d.CB_ExternalBMP->setChecked(false);
    EXPECT_FALSE(d.btnSelEXE->isEnabled());
    // The example thumbnail follows each colour and size.
    d.ChooseColor = [](TColor) { return std::optional<TColor>(0x00ABCD); };
    // The click goes through the replaced ChooseColor, so no colour dialog opens and waits.
    QTest::mouseClick(d.colCell, Qt::LeftButton);
    EXPECT_EQ(d.colCell->Color(), 0x00ABCDu);
    EXPECT_EQ(d.ThExample->GetThumbnailsBackground(), 0x00ABCDu);
    d.E1->setValue(77);
    EXPECT_EQ(d.ThExample->GetThumbWidth(), 77);
    EXPECT_EQ(d.ThExample->ImageBottomText(0)->Caption, "file.jpg");
  });
  // OK with nothing selected in the list stores 150 and does not keep the 123 that was set above.
  EXPECT_EQ(SettingValue("ScanDPI"), 150);
  EXPECT_EQ(SettingValue("InfoText"), window->Settings.InfoText);
}

TEST_F(MainWindowOptions, CheckingTifAssociatesTheProgramForThisUser) {
  // The test asks the real tool for the result, so it has nothing to check where that tool is
  // missing.
  if (!HaveTool("xdg-mime")) GTEST_SKIP() << "xdg-mime is not installed";
  // xdg-mime picks its way of working by the desktop's name; fixing it keeps the result the same
  // on each developer's machine.
  kestrava::test::ScopedEnv desktop("XDG_CURRENT_DESKTOP", "");
  auto window = Start({});
  Options(*window, [](TfrmOptions& d) {
    EXPECT_FALSE(d.TIF->isChecked());
    EXPECT_TRUE(d.TIF->isEnabled());
    d.TIF->setChecked(true);
    // Checking one of the two TIFF endings checks the other, as both belong to the same type.
    EXPECT_TRUE(d.TIFF->isChecked());
    d.PDF->setChecked(true);
  });
  const auto query = [](const char* type) {
    std::string out;
    // The output is taken as it comes, so the expected names end with a line break.
    RunTool({"xdg-mime", "query", "default", type}, &out);
    return out;
  };
  EXPECT_EQ(query("image/tiff"), "kestrava.desktop\n");
  EXPECT_EQ(query("application/pdf"), "kestrava.desktop\n");
  EXPECT_TRUE(std::filesystem::exists(Dir / "data" / "applications" / "kestrava.desktop"));
  // A new dialog reads the associations back from the system, which shows that they were stored
  // and not just remembered.
  Options(*window, [](TfrmOptions& d) {
    EXPECT_TRUE(d.TIF->isChecked());
    EXPECT_TRUE(d.PDF->isChecked());
    d.PDF->setChecked(false);
  });
  // Only says that the program is no longer the default: which one follows depends on what the
  // machine has installed.
  EXPECT_NE(query("application/pdf"), "kestrava.desktop\n");
  EXPECT_EQ(query("image/tiff"), "kestrava.desktop\n");
}

// A file of the associations that cannot be written (a folder stands in its place, which no
// user can replace by a file) is named in a message; nothing is said when all went well.
TEST_F(MainWindowOptions, AnAssociationThatCannotBeWrittenIsSaid) {
  kestrava::test::ScopedEnv desktop("XDG_CURRENT_DESKTOP", "");
  // The two files an association needs: the user's list of defaults and the desktop entry that
  // describes the program. Each case blocks one of them.
  const std::filesystem::path list = Dir / "config" / "mimeapps.list";
  const std::filesystem::path entry = Dir / "data" / "applications" / "kestrava.desktop";
  struct Case {
    const char* name;
    std::filesystem::path blocked;  // empty: nothing blocked
  };
  const Case cases[] = {{"the user's list", list}, {"the desktop entry", entry}, {"nothing", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before left, be it a folder or a written file; remove_all does not mind
    // a path that does not exist.
    std::filesystem::remove_all(list);
    std::filesystem::remove_all(entry);
    // Creates the parent folders and, as the last step, a folder with the very name of the file.
    if (!c.blocked.empty()) std::filesystem::create_directories(c.blocked);
    auto window = Start({});
    Options(*window, [](TfrmOptions& d) {
      d.TIF->setChecked(true);
      d.PDF->setChecked(true);
    });
    if (c.blocked.empty()) {
      EXPECT_TRUE(Shown.empty());
      EXPECT_TRUE(std::filesystem::is_regular_file(entry));
    } else {
      // Two types were checked, yet the blocked file is named once, in a single message.
      ASSERT_EQ(Shown.size(), 1u);
      EXPECT_EQ(Shown[0], "The file associations could not all be written: \"" + c.blocked.string() +
                              "\" could not be changed. Those files stay as they were.");
      EXPECT_TRUE(std::filesystem::is_directory(c.blocked));
    }
    // Shown belongs to the fixture and not to the window, so a message of this case would be
    // counted in the next.
    Shown.clear();
  }
}

TEST_F(MainWindowOptions, TheLanguagePageSwitchesTheLanguageAndEditsItsFile) {
  std::filesystem::create_directories(Dir / "program");
  std::filesystem::copy_file(kestrava::test::SourceDir() / "resources" / "lang" / "deutsch.lng",
                             Dir / "program" / "deutsch.lng");
  auto window = Start({});
  std::string edited;
  Options(*window, [&](TfrmOptions& d) {
    // The built-in English and the copied German file.
    ASSERT_EQ(d.LangBox->topLevelItemCount(), 2);
    EXPECT_EQ(d.LangBox->currentItem()->text(1), "1033");
    // The built-in English has no file, so there is nothing to edit until the German row is
    // chosen.
    EXPECT_FALSE(d.btnEditLng->isEnabled());
    d.LangBox->setCurrentItem(d.LangBox->topLevelItem(1));
    EXPECT_EQ(d.E_EditLng->text().toStdString(), (Dir / "program" / "deutsch.lng").string());
    ASSERT_TRUE(d.btnEditLng->isEnabled());
    // Takes the place of starting an editor and keeps the path that would be opened.
    d.EditFile = [&](const std::string& file) { edited = file; };
    QTest::mouseClick(d.btnEditLng, Qt::LeftButton);
  });
  EXPECT_EQ(edited, (Dir / "program" / "deutsch.lng").string());
  // The language changes once OK has been given, and with it the stored setting and the menus.
  EXPECT_EQ(Languages().CurrentId(), 1031);
  EXPECT_EQ(SettingValue("Language"), 1031);
  EXPECT_EQ(window->Action("mnuOptions")->text(), "&Optionen...");
  // No row selected keeps the language.
  Options(*window, [](TfrmOptions& d) { d.LangBox->setCurrentItem(nullptr); });
  EXPECT_EQ(Languages().CurrentId(), 1031);
  // The dialog's tree follows the language.
  Options(*window, [](TfrmOptions& d) { EXPECT_EQ(d.TreeView1->topLevelItem(0)->text(0), "Allgemein"); });
  // The language is shared by the whole process and this fixture does not put it back by itself,
  // so it is done here for the tests that follow.
  Languages().SetCurrent(1033);
}

}  // namespace
