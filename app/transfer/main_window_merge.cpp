// The main window's commands that combine the document with other files: merging other files'
// pages in at the end, and appending the selected pages to another TIFF file. The writing
// itself is app/transfer/page_extract.h.
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <cmath>
#include <filesystem>

#include "app/files/document_save.h"
#include "app/files/file_dialogs.h"
#include "app/main_window.h"
#include "app/model/messages.h"
#include "app/model/reason_text.h"
#include "app/model/regular_file.h"
#include "app/model/undo_log.h"
#include "app/pages/unread_pages.h"
#include "app/transfer/page_extract.h"
#include "app/widgets/asking_window.h"
#include "core/iereason.h"
#include "io/tiff/tiff_detect.h"
#include "platform/tstream.h"
#include "views/vavodivmview.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

std::string NamePart(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

void TfrmMain::mnuMergeClick() {
  if (Doc.Busy != TDocumentBusy::Idle || LoadingPages()) return;
  const int32_t count0 = VavodIvMView1->ImageCount();
  TOpenVavodIvDialog& dialog = *OpenVavodIvDialog2;
  SetODlgFilters(dialog, true);
  dialog.SetFilterIndex(1);
  dialog.setDirectory(Q(Doc.LastDir));
  dialog.selectFile(QString());
  dialog.setFileMode(QFileDialog::ExistingFiles);
  RzStatusPane1->setText(Q(MsgText("MsgCtrl")));
  const bool chosen = ExecAsked(dialog) == QDialog::Accepted;
  dialog.setFileMode(QFileDialog::ExistingFile);
  RzStatusPane1->clear();
  std::vector<std::string> files;
  if (chosen) {
    for (const QString& file : dialog.selectedFiles()) files.push_back(file.toStdString());
  }
  if (files.empty()) return;
  if (!Doc.DocFileName.empty() && !CanWrite(Doc.DocFileName)) {
    const std::string folder = std::filesystem::path(Doc.DocFileName).parent_path().string();
    ShowMessage(QMessageBox::Warning, Q(ReplaceAll(MsgText("MsgPermissions"), "%f", folder)), QMessageBox::Ok);
    return;
  }
  // The hint shows before the files open; drawing it lets no other command in meanwhile.
  RzStatusPane1->setText(Q(MsgText("MsgESC")));
  RzStatusPane1->repaint();
  if (files.size() == 1) {
    // One file goes through the open routine, which writes its own Merge line; the strip's
    // painting of the new thumbnails shows on the bar too.
    SingleMergeProgress = true;
    MergeFile(files.front());
    SingleMergeProgress = false;
  } else {
    // One Merge line per file under one tag, each naming the first file chosen.
    MergeFiles(files, files.front());
  }
  if (VavodIvMView1->ImageCount() > count0) {
    SelectLastImage();
    ScrollStripToPage(VavodIvMView1->ImageCount() - 1);
  } else if (!OpenPagesNotAdded) {
    // (Pages the store had no room for were named as they were left out.)
    ShowMessage(QMessageBox::Critical, Q(MsgText("MsgCouldNotAppend")), QMessageBox::Ok);
  }
  RzStatusPane2->setText(Q(MsgText("MsgReady")));
  ProgressBar1->hide();
  RzStatusPane1->clear();
}

bool TfrmMain::MergeFile(const std::string& file) {
  if (Doc.Busy != TDocumentBusy::Idle || LoadingPages()) return false;
  const int32_t before = VavodIvMView1->ImageCount();
  Doc.ConvertedSource = false;
  OpenPagesNotAdded = false;
  if (OpenFileEx(file)) WaitForOpen();
  return VavodIvMView1->ImageCount() > before;
}

void TfrmMain::MergeFiles(const std::vector<std::string>& files, const std::string& namedBy) {
  if (Doc.Busy != TDocumentBusy::Idle || LoadingPages() || files.empty()) return;
  const int32_t before = VavodIvMView1->ImageCount();
  // The command ends also when an exception leaves it: a merge left under way would keep the
  // window from closing.
  struct TRunEnd {
    TfrmMain& Main;
    ~TRunEnd() {
      Main.MergeRun = {};
      Main.Progress.MergeTag = -1;
      Main.Progress.MergeFileNumber = 0;
      Main.ForgetStop();
    }
  };
  {
    const TRunEnd end{*this};
    MergeRun = {true, before > 0, NewUndoKey(), namedBy, {}};
    Progress.MergeTag = static_cast<int32_t>(files.size()) - 1;
    ProgressBar1->setValue(0);
    WatchEscape();
    for (size_t k = 0; k < files.size(); ++k) {
      // ESC stopped the file before (whose open took its pages out again), or came between two.
      if (EscapeSeen()) break;
      Progress.MergeFileNumber = static_cast<int32_t>(k) + 1;
      MergeRun.FilesAfter.assign(files.begin() + static_cast<std::ptrdiff_t>(k) + 1, files.end());
      MergeFile(files[k]);
      // The store had no room for a page of it: the files after it are not merged (its message
      // named them).
      if (OpenPagesNotAdded) break;
    }
  }
  ProgressBar1->hide();
  // A merge that added nothing leaves the page selected that was.
  if (VavodIvMView1->ImageCount() > before) {
    SelectLastImage();
    ScrollStripToPage(VavodIvMView1->ImageCount() - 1);
  }
  ResetMenu();
}

void TfrmMain::mnuAppendClick() {
  if (DocumentBusy()) return;
  // A page that could not be read goes in as its file stores it.
  std::string leftOut;
  const std::vector<int32_t> pages = ReadablePages(SelectedPageList(), TPageUse::WritesTIFF, &leftOut);
  if (pages.empty()) return;
  TOpenVavodIvDialog& dialog = *OpenVavodIvDialog2;
  dialog.SetFilters({{"TIFF files", "*.tif;*.tiff"}});
  dialog.SetFilterIndex(1);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDirectory(Q(Doc.LastDir));
  dialog.selectFile(QString());
  // Asked until the chosen file may be written and no other window holds it.
  std::string target;
  while (target.empty()) {
    if (ExecAsked(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const std::string chosen = dialog.selectedFiles().front().toStdString();
    if (DocumentLock.HeldByAnother(chosen)) {
      // Another window's document is not changed behind its back.
      ShowMessage(QMessageBox::Warning, Q(ReplaceAll(MsgText("MsgFileHeld"), "%f", NamePart(chosen))),
                  QMessageBox::Ok);
    } else if (CanWrite(chosen)) {
      target = chosen;
    } else {
      ShowMessage(QMessageBox::Warning,
                  Q(ReplaceAll(MsgText("MsgPermissions"), "%f", std::filesystem::path(chosen).parent_path().string())),
                  QMessageBox::Ok);
    }
  }
  // The pages are written one by one while the window goes on: nothing else may read or
  // change them meanwhile.
  const TBusyMark busy(*this);
  if (!ConfirmWritingChangedPages(pages)) return;
  QCoreApplication::processEvents();
  // The file as it is now, held while the pages are appended; what is not TIFF is left alone.
  std::unique_ptr<THandleStream> file = OpenRegularFile(target);
  if (file == nullptr || !IsTiffStream(*file)) {
    ShowMessage(QMessageBox::Information, Q(ReplaceAll(MsgText("MsgNotTIFF"), "%f1", NamePart(target))), QMessageBox::Ok);
    RzStatusPane2->setText(Q(MsgText("MsgReady")));
    return;
  }
  RzStatusPane2->setText(Q(MsgText("MsgWait")));
  QCoreApplication::processEvents();
  std::string backup;
  IETakeFileWriteFailure();
  if (Settings.Backup) {
    file->Seek(0, soBeginning);
    backup = CopyToBackup(*file, target);
    if (backup.empty()) {
      RzStatusPane2->setText(Q(MsgText("MsgReady")));
      ShowMessage(QMessageBox::Critical, Q(BackupFailedText(target)), QMessageBox::Ok);
      return;
    }
  }
  ProgressBar1->setValue(0);
  ProgressBar1->show();
  TExtractJob job;
  job.Kind = TExtractKind::MultiTIFF;
  job.Pages = pages;
  job.TiffDocument = !IsDcxDocument(Doc);
  const auto step = [&](int32_t done, int32_t) {
    ProgressBar1->setValue(static_cast<int>(std::nearbyint((done + 1) * 100.0 / pages.size())));
    QCoreApplication::processEvents();
    return true;
  };
  const TExtractResult result = AppendPagesToTIFF(*VavodIvMView1, PageProperties, *IE1, job, *file, target, step);
  const TIEReason refused = IETakeFileWriteFailure();
  file.reset();
  RzStatusPane2->setText(Q(MsgText("MsgReady")));
  ProgressBar1->hide();
  if (result.Written == 0) {
    // The file is as it was (the pages go in by a new file that replaces it only once whole):
    // the copy kept of it goes too, unless the file, written in place, could not be put back.
    std::error_code ec;
    if (!backup.empty() && refused.Kind != TIEReasonKind::FileKeptAs)
      std::filesystem::remove(backup, ec);
    std::string text = ReplaceAll(MsgText("MsgErrorWriting"), "%f1", NamePart(target));
    if (!refused.Empty()) text += "\n" + ReasonText(refused);
    ShowMessage(QMessageBox::Critical, Q(text), QMessageBox::Ok);
    return;
  }
  std::string message = result.Written == 1 ? MsgText("MsgAdded1")
                                            : ReplaceAll(MsgText("MsgAdded2"), "%n", std::to_string(result.Written));
  message = ReplaceAll(message, "%f1", NamePart(target));
  if (!backup.empty()) message += " " + ReplaceAll(MsgText("MsgCreated3"), "%f2", NamePart(backup));
  if (!leftOut.empty()) message += "\n" + leftOut;
  ShowMessage(QMessageBox::Information, Q(message), QMessageBox::Ok);
}
