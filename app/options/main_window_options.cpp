// The main window's options, languages, help and about box: the options dialog with its
// exchange of settings, the Help menu, the start language and the switch of language, F1 on
// every window, and the about box.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QTranslator>

#include "app/files/dialog_filters.h"
#include "app/files/file_dialogs.h"
#include "app/main_window.h"
#include "app/model/messages.h"
#include "app/model/secret_store.h"
#include "app/options/about_dialog.h"
#include "app/options/file_associations.h"
#include "app/options/option_rules.h"
#include "app/options/options_dialog.h"
#include "app/pages/page_properties.h"
#include "app/panel/file_panel.h"
#include "app/widgets/asking_window.h"
#include "views/vavodivmview.h"
#include "app/options/window_translation.h"

namespace {


// F1 on a window other than the main window opens the topic of that window's help context
// (the property "HelpContext"; the contents when it has none). The main window's F1 is the
// shortcut of its Help item.
class THelpKeyFilter : public QObject {
 public:
  THelpKeyFilter(TfrmMain* window) : QObject(window), Window(window) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_F1) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget->window() == Window || !widget->isVisible()) return false;
    Window->OpenHelpTopic(widget->window()->property("HelpContext").toInt());
    return true;
  }

 private:
  TfrmMain* Window;
};

}  // namespace

void TfrmMain::CreateOptions() {
  QMenu* help = menuBar()->addMenu("&Help");
  help->setObjectName("mnuHelpMenu");
  help->menuAction()->setObjectName("mnuHelp");
  mnuHelp2 = help->addAction("&Help");
  mnuHelp2->setObjectName("mnuHelp2");
  mnuHelp2->setShortcut(Qt::Key_F1);
  help->addSeparator();
  mnuAbout = help->addAction("&About...");
  mnuAbout->setObjectName("mnuAbout");
  connect(mnuHelp2, &QAction::triggered, this, &TfrmMain::mnuHelp2Click);
  connect(mnuAbout, &QAction::triggered, this, &TfrmMain::mnuAboutClick);
  qApp->installEventFilter(new THelpKeyFilter(this));
  TranslateWindowsWhenMade(*this);
  ShowAboutBox = [](TfrmAbout& box) { ExecAsked(box); };
  CreateOptionsDialog();
}

void TfrmMain::GetSysLanguageFromReg() {
  Languages().Scan(Env.ProgramFolder);
  std::optional<TSettingsFile> system;
  if (!Env.SystemSettingsFile.empty()) {
    system.emplace(Env.SystemSettingsFile);
    system->Load();
  }
  const TSettingsKey* systemKey = system ? system->FindKey(kSettingsKeyPath) : nullptr;
  TStartLanguage start;
  ChangeSettings([&](TSettingsKey& key) {
    start = StartLanguage(&key, systemKey);
    if (start.WriteLanguage) key.WriteInteger("Language", start.Id);
  });
  SetSysLanguageFromLCID(start.Id);
}

void TfrmMain::SetSysLanguageFromLCID(int32_t id) {
  Languages().SetCurrent(id == 0 ? kEnglishLanguage : id);
  Locale = LocaleFor(id);
  // Every window of the program that is made once takes the language's texts.
  const TLanguageFile* file = Languages().CurrentFile();
  // The toolkit's own texts (the file dialogs, the file list's column heads, the buttons of
  // message boxes) in the language too, when its translations are installed.
  QtTexts.reset();
  if (const std::string code = file != nullptr ? LanguageCode(Locale.Primary) : std::string(); !code.empty()) {
    auto texts = std::make_unique<QTranslator>();
    if (texts->load(QString::fromStdString("qtbase_" + code), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(texts.get()))
      QtTexts = std::move(texts);
  }
  TranslateToActiveLanguage(*this);
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window != this && qobject_cast<QMenu*>(window) == nullptr && !window->objectName().isEmpty())
      TranslateToActiveLanguage(*window);
  }
  // The zoom buttons' hints are the captions of their menu items.
  for (const char* name : {"ZoomIn", "ZoomOut", "100", "AZ"}) {
    QAction* button = Action(std::string("btn") + name);
    const QAction* item = Action(std::string("mnu") + name);
    if (button != nullptr && item != nullptr) button->setToolTip(QString(item->text()).remove('&'));
  }
  // The hints of the preview and annotation tool bars show as tool tips only.
  for (const char* name : {"TBToolbar3", "TBToolbar4"}) {
    const auto* bar = findChild<QToolBar*>(name);
    if (bar == nullptr) continue;
    for (QAction* button : bar->actions()) button->setStatusTip(QString());
  }
  // The open dialog's filters and the file panel's are named in the language; the chosen
  // filters stay.
  const int32_t filter = OpenVavodIvDialog2->FilterIndex();
  SetODlgFilters(*OpenVavodIvDialog2, true);
  OpenVavodIvDialog2->SetFilterIndex(filter);
  FilePanel->SetFilters(OpenDialogFilters(true), FilePanel->Filter1->currentIndex());
  UpdateCaption();
  // The pages' labels and states in the strip too.
  if (VavodIvMView1 != nullptr) ReDrawPageCaptions();
  // The status bar speaks the language at once (the page and zoom texts follow the menus).
  if (Doc.Busy == TDocumentBusy::Idle && !LoadingPages()) {
    RzStatusPane1->clear();
    RzStatusPane2->setText(QString::fromStdString(MsgText("MsgReady")));
  }
  ResetMenu();
}

void TfrmMain::OpenHelpTopic(int32_t helpContext) {
  OpenDocumentViewer((std::filesystem::path(Env.ProgramFolder) / "help" / HelpTopicFile(helpContext)).string());
}

void TfrmMain::mnuHelp2Click() { OpenHelpTopic(0); }

void TfrmMain::mnuAboutClick() {
  TfrmAbout box(this, mnuAbout->text(), Env.ProgramFolder, Locale.Primary);
  box.OpenPage = [this](const std::string& page) { OpenDocumentViewer(page); };
  ShowAboutBox(box);
}

// --- The options dialog ---

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

void TfrmMain::CreateOptionsDialog() {
  if (auto* edit = menuBar()->findChild<QMenu*>("mnuEditMenu")) {
    edit->addSeparator();
    mnuOptions = edit->addAction("&Options...");
    mnuOptions->setObjectName("mnuOptions");
    connect(mnuOptions, &QAction::triggered, this, [this] { mnuOptionsClick(); });
  }
  frmOptions = new TfrmOptions(this);
  frmOptions->ChooseColor = [this](TColor current) -> std::optional<TColor> {
    const std::optional<QColor> chosen =
        AskColor(QColor(current & 0xFF, (current >> 8) & 0xFF, (current >> 16) & 0xFF), frmOptions);
    if (!chosen) return std::nullopt;
    return static_cast<TColor>(chosen->red() | chosen->green() << 8 | chosen->blue() << 16);
  };
  // Any executable file may be the paint program.
  frmOptions->ChooseProgram = [this](const std::string& current) {
    const QFileInfo now(Q(current));
    QFileDialog dialog(frmOptions, QString(), now.isFile() ? now.absoluteFilePath() : QString("/usr/bin"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (ExecAsked(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::string();
    const QString chosen = dialog.selectedFiles().front();
    return QFileInfo(chosen).isExecutable() ? chosen.toStdString() : std::string();
  };
  frmOptions->EditFile = [this](const std::string& file) { OpenDocumentViewer(file); };
  frmOptions->ShowToolbarButton = [this](int32_t tag, bool visible) {
    if (tag < 1 || tag > kToolbarCount) return;
    if (QAction* button = Action(std::string(kToolbarButtons[tag - 1]))) button->setVisible(visible);
  };
  frmOptions->VisibleToolbarButtons = [this] {
    int32_t visible = 0;
    for (std::string_view name : kToolbarButtons) {
      const QAction* button = Action(std::string(name));
      visible += button != nullptr && button->isVisible() ? 1 : 0;
    }
    return visible;
  };
  ShowOptionsDialog = [](TfrmOptions& dialog) { return ExecAsked(dialog); };
}

void TfrmMain::mnuOptionsClick(int32_t page) {
  TfrmOptions& d = *frmOptions;
  const int32_t lastShown = d.Tag;
  if (page >= 0) d.Tag = page;
  // The values of the settings.
  d.colBackgr->SetColor(static_cast<TColor>(Settings.MainBackgr));
  d.colCell->SetColor(static_cast<TColor>(Settings.ThBackgr));
  d.colFileBackgr->SetColor(static_cast<TColor>(Settings.FNBackgr));
  d.colSelected->SetColor(static_cast<TColor>(Settings.ThBorder));
  d.colRow->SetColor(static_cast<TColor>(Settings.InfoText));
  d.colFN->SetColor(static_cast<TColor>(Settings.FNText));
  d.E1->setValue(Settings.ThSize);
  d.CHB_1Copy->setChecked(Settings.OneInstance);
  d.CHB_Exclusive->setChecked(Settings.Exclusive);
  d.CHB_ReadOnlyForUsers->setChecked(Settings.ReadOnlyForUsers);
  d.CHB_ReadOnlyForUsers->setEnabled(UserIsAdmin);
  d.CHB_DPI->setChecked(Settings.DPI);
  d.CHB_WarningRO->setChecked(Settings.WarningRO);
  d.CHB_WarningNew->setChecked(Settings.WarningNew);
  d.CHB_NetFolder->setChecked(Settings.NetFolder);
  for (size_t i = 0; i < d.colA.size(); ++i) d.colA[i]->SetColor(static_cast<TColor>(Settings.colA[i]));
  d.AE1->setValue(Settings.szA1);
  d.AE2->setValue(Settings.szA2);
  d.AE4->setValue(Settings.szA4);
  d.AE5->setValue(Settings.szA5);
  d.AE6->setValue(Settings.szA6);
  d.Jam_StampFolder->setText(Q(Settings.StampFolder));
  d.CB_Zoom->setCurrentIndex(Settings.ZoomFilter);
  if (Settings.BMPPath.empty()) Settings.ExtBMP = false;
  d.CB_ExternalBMP->setChecked(Settings.ExtBMP);
  d.E_ExeFN->setText(Q(Settings.BMPPath));
  d.E_ExeFN->setToolTip(Q(Settings.BMPPath));
  d.CB_IEConvert->setChecked(Settings.PageConvert);
  d.RB_ExtMail->setText(Q(MsgText("Options_SendToMailProgram")));
  d.RB_ExtMail->setEnabled(!MailCommand.empty());
  if (MailCommand.empty()) Settings.SendToExtMail = false;
  (Settings.SendToExtMail ? d.RB_ExtMail : d.RB_SMTP)->setChecked(true);
  d.E_host->setText(Q(Settings.MailHost));
  d.E_Port->setText(Q(Settings.MailPort));
  d.E_user->setText(Q(Settings.MailUser));
  // The stored password is never shown: a password typed here replaces it.
  d.E_Password->clear();
  d.L_Password->setText(
      Q(MsgText(Env.Secrets != nullptr && Env.Secrets->Available() ? "MsgSecretServiceStores" : "MsgNoSecretService")));
  d.E_From->setText(Q(Settings.MailFrom));
  d.E_ReplyTo->setText(Q(Settings.MailReplyTo));
  d.CHB_UseSaveAsFolder->setChecked(Settings.UseSaveAsPath);
  d.JamSaveAsPath->setText(Q(Settings.SaveAsPath));
  d.CHB_Backup->setChecked(Settings.Backup);
  d.CHB_ForceCompression->setChecked(Settings.ForceCompression);
  d.ComB2->setCurrentIndex(Settings.DefCompression);
  d.ComB3->setCurrentIndex(Settings.DefPhotometry);
  d.CHB_CopyAnnToImg->setChecked(Settings.CopyAnnotations);
  d.CHB_RemoveAnn->setChecked(Settings.RemoveAnnotations);
  (Settings.ScanDialog ? d.RB_Dialog : d.RB_Quick)->setChecked(true);
  d.CB_ScanType->setCurrentIndex(Settings.ScanType);
  d.CB_ScanDPI->setCurrentIndex(d.CB_ScanDPI->findText(QString::number(Settings.ScanDPI)));
  d.CB_DefBWCompression->setCurrentIndex(Settings.DefBWCompression);
  d.CB_DefColorCompression->setCurrentIndex(Settings.DefColorCompression);
  d.CB_DefGrayCompression->setCurrentIndex(Settings.DefGrayCompression);
  (Settings.ScanInsertBefore ? d.RB_Before : d.RB_After)->setChecked(true);
  // The boxes that follow others.
  d.CB_ExternalBMPClick();
  d.CHB_UseSaveAsFolderClick();
  d.RB_ExtMailClick();
  d.RB_DialogClick();
  d.CHB_ForceCompressionClick();
  // The associations as the desktop now resolves them.
  const TXdgFolders folders = TXdgFolders::FromEnvironment();
  const std::vector<TAssociation> boxes = AssociationBoxes();
  for (const TAssociation& box : boxes) {
    if (auto* check = d.findChild<QCheckBox*>(Q(box.Box))) check->setChecked(IsAssociated(folders, box.MimeType));
  }
  // The texts of each showing.
  d.SetCaptions(popEdit != nullptr ? popEdit->text() : QString(), mnuInsertBefore->text(), mnuInsertAfter->text(),
                Action("annCombineAll") != nullptr ? Action("annCombineAll")->text() : "Copy all annotations to the main image");
  d.SetLangBox(Env.ProgramFolder);
  std::vector<TfrmOptions::TToolbarRow> rows;
  if (const auto* bar = findChild<QToolBar*>("TBToolbar2")) {
    for (QAction* button : bar->actions()) {
      const auto* tag = std::find(std::begin(kToolbarButtons), std::end(kToolbarButtons), button->objectName().toStdString());
      if (tag == std::end(kToolbarButtons)) continue;
      rows.push_back({Q(ToolTipText(button->toolTip().toStdString())).remove('&'),
                      static_cast<int32_t>(tag - std::begin(kToolbarButtons)) + 1, button->isVisible()});
    }
  }
  d.SetToolbarRows(rows);
  d.DrawTExample();

  const int result = ShowOptionsDialog(d);
  // An opening on a page of its own leaves the page to open on as it was.
  if (page >= 0) d.Tag = lastShown;
  if (result == QDialog::Accepted) {
    Settings.MainBackgr = static_cast<int32_t>(d.colBackgr->Color());
    Settings.ThBackgr = static_cast<int32_t>(d.colCell->Color());
    Settings.FNBackgr = static_cast<int32_t>(d.colFileBackgr->Color());
    Settings.ThBorder = static_cast<int32_t>(d.colSelected->Color());
    Settings.InfoText = static_cast<int32_t>(d.colRow->Color());
    Settings.FNText = static_cast<int32_t>(d.colFN->Color());
    Settings.ThSize = d.E1->value();
    Settings.Exclusive = d.CHB_Exclusive->isChecked();
    if (const std::string folder = d.Jam_StampFolder->text().toStdString(); folder != Settings.StampFolder) {
      Settings.StampFolder = folder;
      SetStampMenu();
    }
    Settings.CopyAnnotations = d.CHB_CopyAnnToImg->isChecked();
    Settings.RemoveAnnotations = d.CHB_RemoveAnn->isChecked();
    Settings.SaveAsPath = d.JamSaveAsPath->text().toStdString();
    Settings.UseSaveAsPath = d.CHB_UseSaveAsFolder->isChecked() && !d.JamSaveAsPath->text().trimmed().isEmpty();
    Settings.MailHost = d.E_host->text().toStdString();
    Settings.MailPort = d.E_Port->text().toStdString();
    Settings.MailUser = d.E_user->text().toStdString();
    if (!d.E_Password->text().isEmpty()) Settings.MailPassword = d.E_Password->text().toStdString();
    d.E_Password->clear();
    Settings.MailFrom = d.E_From->text().toStdString();
    Settings.MailReplyTo = d.E_ReplyTo->text().toStdString();
    Settings.SendToExtMail = d.RB_ExtMail->isChecked();
    Settings.BMPPath = d.E_ExeFN->text().toStdString();
    std::error_code ec;
    Settings.ExtBMP = d.CB_ExternalBMP->isChecked() && std::filesystem::is_regular_file(Settings.BMPPath, ec);
    for (size_t i = 0; i < d.colA.size(); ++i) Settings.colA[i] = static_cast<int32_t>(d.colA[i]->Color());
    Settings.DefBWCompression = d.CB_DefBWCompression->currentIndex();
    Settings.DefColorCompression = d.CB_DefColorCompression->currentIndex();
    Settings.DefGrayCompression = d.CB_DefGrayCompression->currentIndex();
    Settings.ScanType = d.CB_ScanType->currentIndex();
    Settings.ScanDPI = ScanDpiFromText(d.CB_ScanDPI->currentIndex() < 0 ? "" : d.CB_ScanDPI->currentText().toStdString());
    Settings.ScanDialog = d.RB_Dialog->isChecked();
    Settings.DefCompression = d.ComB2->currentIndex();
    Settings.DefPhotometry = d.ComB3->currentIndex();
    SetForceCompression(Settings.DefCompression, Settings.DefPhotometry, Forced);
    Settings.ScanInsertBefore = d.RB_Before->isChecked();
    Settings.szA1 = d.AE1->value();
    Settings.szA2 = d.AE2->value();
    Settings.szA4 = d.AE4->value();
    Settings.szA5 = d.AE5->value();
    Settings.szA6 = d.AE6->value();
    Settings.ReadOnlyForUsers = d.CHB_ReadOnlyForUsers->isChecked();
    Settings.OneInstance = d.CHB_1Copy->isChecked();
    Settings.NetFolder = d.CHB_NetFolder->isChecked();
    Settings.WarningRO = d.CHB_WarningRO->isChecked();
    Settings.WarningNew = d.CHB_WarningNew->isChecked();
    Settings.Backup = d.CHB_Backup->isChecked();
    Settings.ForceCompression = d.CHB_ForceCompression->isChecked();
    Settings.DPI = d.CHB_DPI->isChecked();
    Settings.PageConvert = d.CB_IEConvert->isChecked();
    Settings.ZoomFilter = d.CB_Zoom->currentIndex();
    // Only the user's own desktop files are written, so every user may change them.
    std::vector<TAssociationRequest> requests;
    for (const TAssociation& box : boxes) {
      if (const auto* check = d.findChild<QCheckBox*>(Q(box.Box))) requests.push_back({box.MimeType, check->isChecked()});
    }
    std::vector<std::filesystem::path> notWritten;
    ChangeSettings([&](TSettingsKey& key) {
      notWritten = WriteAssociations(folders, QCoreApplication::applicationFilePath().toStdString(), requests, key);
    });
    if (!notWritten.empty()) {
      std::string files;
      for (const std::filesystem::path& file : notWritten)
        files += (files.empty() ? "\"" : ", \"") + file.string() + "\"";
      ShowMessage(QMessageBox::Warning, Q(ReplaceAll(MsgText("MsgAssociationsNotWritten"), "%f", files)),
                  QMessageBox::Ok);
    }
    ResetMView();
    if (const QTreeWidgetItem* row = d.LangBox->currentItem()) {
      const int32_t id = LanguageIdFromText(row->text(1).toStdString());
      if (id != Languages().CurrentId()) {
        SetSysLanguageFromLCID(id);
      }
    }
    UpdateCaption();
    for (int i = 0; i < d.LV1->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* row = d.LV1->topLevelItem(i);
      const int32_t tag = row->data(0, Qt::UserRole).toInt();
      if (tag >= 1 && tag <= kToolbarCount) Settings.TB[static_cast<size_t>(tag - 1)] = row->checkState(0) == Qt::Checked;
    }
    writeini();
  }
  DisplayTB();
}
