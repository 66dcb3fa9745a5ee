// The main window's e-mail command: "Send by E-Mail..." in the File menu and in both pop-up
// menus. It opens the e-mail dialog with its address book, or, when the settings ask for the
// desktop's mail program and one is there, the hand-over dialog; it makes the attachment
// files: a copy of the document's file, or each selected page as a TIFF file, in the private
// temporary folder (deleted when the window closes) for the e-mail dialog, which sends them
// before it closes, and in the cache folder for the mail program, which may read them much
// later.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <algorithm>
#include <filesystem>

#include "app/files/document_save.h"
#include "app/mail/address_book.h"
#include "app/mail/address_book_dialog.h"
#include "app/mail/mail_attachments.h"
#include "app/mail/mail_dialog.h"
#include "app/mail/mail_what_dialog.h"
#include "app/main_window.h"
#include "app/model/messages.h"
#include "app/model/user_folders.h"
#include "app/options/options_dialog.h"
#include "app/pages/unread_pages.h"
#include "app/widgets/asking_window.h"
#include "io/vavodivio.h"
#include "views/vavodivmview.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

void TfrmMain::CreateMail() {
  QMenu* file = nullptr;
  for (QAction* menu : menuBar()->actions()) {
    if (menu->objectName() == "mnuFile") file = menu->menu();
  }
  mnuMail = new QAction("Send by &E-Mail...", this);
  mnuMail->setObjectName("mnuMail");
  mnuMail->setShortcut(QKeySequence("Ctrl+M"));
  // In the File menu, after the conversions.
  if (file != nullptr) file->insertAction(mnuRecent->menuAction(), mnuMail);
  popMail = new QAction(mnuMail->text(), this);
  popMail->setObjectName("popMail");
  TBPopupMenu1->addSeparator();
  TBPopupMenu1->addAction(popMail);
  pop2Mail = new QAction(mnuMail->text(), this);
  pop2Mail->setObjectName("pop2Mail");
  TBPopupMenu2->addSeparator();
  TBPopupMenu2->addAction(pop2Mail);
  for (QAction* item : {mnuMail, popMail, pop2Mail}) {
    item->setEnabled(false);
    BindCommand(item, [this, item] { mnuMailClick(item); });
  }
  ShowMailDialog = [](TfrmMail& dialog) { ExecAsked(dialog); };
  ShowMailWhatDialog = [](TfrmMailWhat& dialog) { ExecAsked(dialog); };
  RemoveOldMailHandOvers(CacheFolder());
}

void TfrmMain::mnuMailClick(QAction* sender) {
  if (DocumentBusy() || VavodIvMView1->ImageCount() == 0) return;
  // The pages are written as attachments and sent while the window goes on: nothing else may
  // change them until the dialog closes.
  const TBusyMark busy(*this);
  mnuMailTag = sender == mnuMail ? 0 : 1;
  if (Settings.SendToExtMail && !MailCommand.empty()) {
    TfrmMailWhat dialog(this);
    dialog.AttachmentChoice = mnuMailTag;
    dialog.MakeAttachments = [this](bool pages, const std::function<void(int32_t, int32_t)>& step,
                                    std::vector<std::string>& files, std::string& error) {
      return MakeMailAttachments(pages, true, step, files, error);
    };
    dialog.StartMailProgram = [this](const std::vector<std::string>& arguments, std::string& error) {
      QStringList list;
      for (const std::string& argument : arguments) list << Q(argument);
      if (QProcess::startDetached(Q(MailCommand), list)) return true;
      error = ReplaceAll(MsgText("Mail_ProgramFailed"), "%f", MailCommand);
      return false;
    };
    dialog.ShowError = [this](const QString& text) { ShowMessage(QMessageBox::Critical, text, QMessageBox::Ok); };
    ShowMailWhatDialog(dialog);
    return;
  }
  TfrmMail dialog(Settings, this);
  dialog.AttachmentChoice = mnuMailTag;
  dialog.AddressBookFile = DocsFolder() + kAddressBookName;
  dialog.MakeAttachments = [this](bool pages, std::vector<std::string>& files, std::string& error) {
    return MakeMailAttachments(pages, false, {}, files, error);
  };
  dialog.OpenMailOptions = [this] { mnuOptionsClick(TfrmOptions::pgEMail); };
  dialog.ShowMessage = [this](QMessageBox::Icon icon, const QString& text) { ShowMessage(icon, text, QMessageBox::Ok); };
  dialog.email_read();
  ShowMailDialog(dialog);
  dialog.email_write();
}

bool TfrmMain::MakeMailAttachments(bool selectedPages, bool forMailProgram,
                                   const std::function<void(int32_t n, int32_t count)>& step,
                                   std::vector<std::string>& files, std::string& error) {
  files.clear();
  // The files go into the temporary folder (listed in Temp) or a hand-over folder of their own.
  const auto attachmentFolder = [&] { return forMailProgram ? NewMailHandOverFolder(CacheFolder()) : GetDir("temp"); };
  const auto attach = [&](const std::string& name, const std::function<bool()>& write) {
    if (!forMailProgram && std::find(Temp.begin(), Temp.end(), name) == Temp.end()) Temp.push_back(name);
    if (!write()) {
      error = ReplaceAll(MsgText("Mail_AttachmentFailed"), "%f", name);
      return false;
    }
    files.push_back(name);
    return true;
  };
  if (!selectedPages) {
    // The document as saved in its file (a document never saved has none): a copy of the file
    // held since it was opened or saved, taken while no other program changes it, so that what
    // goes is never another file put under its name nor one another program rewrote. A file
    // changed so is refused as a save over it would be asked about.
    if (Doc.NewDocument || DocumentFile == nullptr) return true;
    const auto fileAsHeld = [this] {
      return AnswerChangedSources(ChangedSourcesReport(VavodIvMView1->GetMIO(), {}, DocumentFile.get(),
                                                       TChangedSourcesUse::SendFile));
    };
    if (!fileAsHeld()) return false;
    const std::string folder = attachmentFolder();
    const std::string name = folder + std::filesystem::path(Doc.DocFileName).filename().string();
    const bool copied = attach(name, [&] { return !folder.empty() && CopyHeldFile(*DocumentFile, name); });
    // A change while it was copied is said as that, in place of the failed attachment.
    if (!copied && !fileAsHeld()) error.clear();
    return copied;
  }
  // A page that could not be read goes as its file stores it.
  std::string leftOut;
  const std::vector<int32_t> pages = ReadablePages(SelectedPageList(), TPageUse::WritesTIFF, &leftOut);
  if (pages.empty() || !ConfirmWritingChangedPages(pages)) return false;
  if (!leftOut.empty()) ShowMessage(QMessageBox::Warning, Q(leftOut), QMessageBox::Ok);
  const std::string folder = attachmentFolder();
  const auto count = static_cast<int32_t>(pages.size());
  for (int32_t k = 0; k < count; ++k) {
    const int32_t page = pages[static_cast<size_t>(k)];
    const std::string name = PageAttachmentName(folder, Doc.DocFileName, page);
    if (!attach(name, [&] { return !folder.empty() && WritePageAttachment(*VavodIvMView1, page, *IE1, name); }))
      return false;
    if (step) step(k + 1, count);
  }
  return true;
}
