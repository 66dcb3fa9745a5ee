// The main window's languages, help and about box: the Help menu, the start language and the
// switch of language, F1 on every window, and the about box.
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include "app/files/file_dialogs.h"
#include "app/main_window.h"
#include "app/model/messages.h"
#include "app/options/about_dialog.h"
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
  ShowAboutBox = [](TfrmAbout& box) { box.exec(); };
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
  TranslateWindow(*this, file, IsFixedMainWindowText);
  for (QWidget* window : findChildren<QWidget*>()) {
    if (window->isWindow() && qobject_cast<QMenu*>(window) == nullptr && !window->objectName().isEmpty())
      TranslateWindow(*window, file);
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
  // The open dialog's filters are named in the language; its chosen filter stays.
  const int32_t filter = OpenVavodIvDialog2->FilterIndex();
  SetODlgFilters(*OpenVavodIvDialog2, true);
  OpenVavodIvDialog2->SetFilterIndex(filter);
  UpdateCaption();
  ResetMenu();
}

void TfrmMain::OpenHelpTopic(int32_t helpContext) {
  OpenDocumentViewer((std::filesystem::path(Env.ProgramFolder) / "help" / HelpTopicFile(helpContext)).string());
}

void TfrmMain::mnuHelp2Click() { OpenHelpTopic(0); }

void TfrmMain::mnuAboutClick() {
  TfrmAbout box(this, mnuAbout->text(), Env.ProgramFolder, Locale.Primary);
  TranslateWindow(box, Languages().CurrentFile());
  box.OpenPage = [this](const std::string& page) { OpenDocumentViewer(page); };
  ShowAboutBox(box);
}
