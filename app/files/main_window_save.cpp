// The main window's Save and Save as commands: a video's codec asked before anything begins,
// the checks and questions before anything changes, then the annotations burnt in or removed as
// the settings ask, the page preparation, the write through WriteDocument
// (app/files/document_save.h), and what the window shows and becomes afterwards.
#include <sys/stat.h>

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <filesystem>
#include <numeric>

#include "annotations/ievect.h"
#include "app/annotate/annotation_menu_state.h"
#include "app/files/file_dialogs.h"
#include "app/main_window.h"
#include "app/model/messages.h"
#include "app/model/reason_text.h"
#include "app/panel/file_panel.h"
#include "app/pages/properties_dialog.h"
#include "app/widgets/asking_window.h"
#include "views/vavodivmview.h"
#include "io/iodcxpages.h"
#include "io/vavodivmio.h"
#include "platform/tstream.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

std::string FileNamePart(const std::string& path) { return std::filesystem::path(path).filename().string(); }

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

bool TfrmMain::CopyAllAnnAndRemove() {
  const bool copy = Settings.CopyAnnotations, remove = Settings.RemoveAnnotations;
  const int32_t count = VavodIvMView1->ImageCount();
  if ((!copy && !remove) || count == 0) return true;
  EndTextEditing();
  const TSelectionMemo memo = SelectionBracketStart();
  VavodIvMView1->LockPaint();
  VavodIv1->LockPaint();
  // Pages selected by the pass ask for no password: a locked page stays locked and untouched.
  Doc.PageCommandIdle = false;
  // First every page the pass changes is backed up as it is now, for the one Undo step of the
  // whole pass; only when all of them are does any page change.
  struct TChange {
    int32_t Page;
    bool Burn, Clear;
  };
  std::vector<TChange> changes;
  std::vector<int32_t> notBackedUp;
  std::string tokens;
  for (int32_t page = 0; page < count; ++page) {
    VavodIvMView1ImageSelect(page);
    // What the page view's menu offers for the page shown as it does while the window is idle
    // (the save runs the pass while the document is busy).
    TAnnMenuInputs inputs = AnnMenuInputs();
    inputs.Busy = false;
    const TAnnMenuState offered = AnnotationMenuState(inputs);
    const auto enabled = [&offered](const char* item) {
      const auto found = offered.Enabled.find(item);
      return found != offered.Enabled.end() && found->second;
    };
    const bool burn = copy && enabled("annCombineAllM") && !VavodIv1->GetObjectsHidden() &&
                      !BurnInObjects(*VavodIv1, true, CurrentAnnObject).empty();
    const bool clear = remove && enabled("annDeleteAllM");
    if (!burn && !clear) continue;
    if (const std::string token = BackupPageForUndo(page); !token.empty()) {
      tokens += token + " ";
      changes.push_back({page, burn, clear});
    } else {
      notBackedUp.push_back(page);
    }
  }
  if (notBackedUp.empty()) {
    for (const TChange& change : changes) {
      VavodIvMView1ImageSelect(change.Page);
      // The commands themselves log nothing and keep no backup.
      mnuUndoTag = 1;
      if (change.Burn) annCombineAllClick(annCombineAllM);
      if (change.Clear) annDeleteAllClick();
      mnuUndoTag = 0;
    }
  }
  Doc.PageCommandIdle = true;
  SelectionBracketEnd(memo);
  VavodIv1->UnlockPaint();
  VavodIvMView1->UnlockPaint();
  if (!notBackedUp.empty()) {
    ReportPagesNotBackedUp(notBackedUp, MsgText("MsgChangedNotSaved"));
    return false;
  }
  VavodIv1->ClearObjUndo();
  if (!tokens.empty()) History.Append("Edit, " + tokens);
  HistoryChange();
  return true;
}

void TfrmMain::BeginSave() {
  Doc.Busy = TDocumentBusy::Saving;
  WatchEscape();
  ResetMenu();
}

void TfrmMain::EndSave() {
  Doc.Busy = TDocumentBusy::Idle;
  VavodIvMView1->GetMIO().LeaveOutUnreadablePages = false;
  ResetMenu();
  // An open properties dialog shows the file as it is now written (name, size, times).
  if (frmProperties->isVisible() && mnuTIFFProperties->isEnabled())
    ShowTIFFParameters(VavodIvMView1->SelectedImage());
  ProgressBar1->hide();
  RzStatusPane2->setText(Q(MsgText("MsgReady")));
  RzStatusPane1->clear();
  ForgetStop();
}

void TfrmMain::HoldDocumentFile() {
  std::error_code ec;
  const std::string resolved = std::filesystem::canonical(Doc.DocFileName, ec).string();
  DocumentFile = ec ? nullptr : std::shared_ptr<TSourceFileStream>(OpenRegularFile(resolved, &DocumentIdentity));
}

bool TfrmMain::CheckDocumentFile() {
  // The name as it is followed now must lead to the very file that was opened.
  struct stat now {};
  const bool same = DocumentFile != nullptr && ::stat(Doc.DocFileName.c_str(), &now) == 0 && S_ISREG(now.st_mode) &&
                    TFileIdentity{now.st_dev, now.st_ino} == DocumentIdentity;
  if (!same)
    ShowMessage(QMessageBox::Critical, Q(ReplaceAll(MsgText("MsgFileReplaced"), "%f1", FileNamePart(Doc.DocFileName))),
                QMessageBox::Ok);
  return same;
}

bool TfrmMain::ConfirmSaveWithFailedPages(const std::string& fileName) {
  TVavodIvMIO& mio = VavodIvMView1->GetMIO();
  mio.LeaveOutUnreadablePages = false;
  const TIOFileType kind = IEDocumentFileType(fileName);
  // A TIFF or DCX save writes such a page as its file stores it, when it keeps a stored form of
  // that kind (a page of a PDF the renderer could not draw keeps none).
  std::vector<int32_t> failed = PagesThatFailedToLoad(PageCaptions);
  std::erase_if(failed, [&](int32_t page) { return (kind == ioTIFF || kind == ioDCX) && mio.HasStoredForm(page, kind); });
  if (failed.empty()) return true;
  // Only a PDF or PostScript file may leave them out; any other save refuses the document, naming
  // them, before anything is written.
  if (kind != ioPDF && kind != ioPS) {
    ShowMessage(QMessageBox::Warning, Q(ReplaceAll(MsgText("MsgReasonPagesUnwritable"), "%n", PageNumberList(failed))),
                QMessageBox::Ok);
    return false;
  }
  const std::string text = ReplaceAll(MsgText("MsgUnreadPages"), "%n", PageNumberList(failed));
  mio.LeaveOutUnreadablePages =
      ShowMessage(QMessageBox::Warning, Q(text), QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  return mio.LeaveOutUnreadablePages;
}

bool TfrmMain::ConfirmSaveWithChangedSources(const std::string& fileName) {
  std::error_code ec;
  const bool over = DocumentFile != nullptr && std::filesystem::equivalent(fileName, Doc.DocFileName, ec);
  std::vector<int32_t> pages(static_cast<size_t>(VavodIvMView1->ImageCount()));
  std::iota(pages.begin(), pages.end(), 0);
  return AnswerChangedSources(ChangedSourcesReport(VavodIvMView1->GetMIO(), pages, over ? DocumentFile.get() : nullptr,
                                                   TChangedSourcesUse::Save));
}

bool TfrmMain::ConfirmWritingChangedPages(const std::vector<int32_t>& pages) {
  return AnswerChangedSources(
      ChangedSourcesReport(VavodIvMView1->GetMIO(), pages, nullptr, TChangedSourcesUse::WritePages));
}

bool TfrmMain::AnswerChangedSources(const TChangedSourcesReport& report) {
  if (report.Text.empty()) return true;
  if (report.Refused) {
    ShowMessage(QMessageBox::Warning, Q(report.Text), QMessageBox::Ok);
    return false;
  }
  return ShowMessage(QMessageBox::Warning, Q(report.Text), QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

std::string TfrmMain::SaveAsRefusal(const std::string& fileName) const {
  const auto caption = [](const QMenu* menu) { return menu->title().remove('&').toStdString(); };
  if (std::string refusal = NotADocumentKind(fileName, caption(mnuExtractAll), caption(mnuExtractSelected));
      !refusal.empty())
    return refusal;
  return ReasonText(VavodIvMView1->GetMIO().PagesTooLargeFor(IEDocumentFileType(fileName)));
}

void TfrmMain::StorePagesFromDocumentFile() {
  if (DocumentFile == nullptr) return;
  if (IsDcxDocument(Doc)) {
    // A DCX page's stored form is its PCX data in the file just written.
    const std::vector<TDcxPageSpan> pages = IEDcxPageSpans(*DocumentFile);
    TVavodIvMIO& mio = VavodIvMView1->GetMIO();
    for (int32_t i = 0; i < mio.ParamsCount() && static_cast<size_t>(i) < pages.size(); ++i) {
      const TDcxPageSpan& page = pages[static_cast<size_t>(i)];
      mio.SetStoredPage(i, IEStreamPart(DocumentFile, page.Offset, page.Size), mio.IsPageUnreadable(i), ioDCX);
    }
    return;
  }
  bool littleEndian = true;
  const std::vector<TIFFChainPage> chain = TIFFWalkChain(*DocumentFile, littleEndian);
  TVavodIvMIO& mio = VavodIvMView1->GetMIO();
  for (int32_t i = 0; i < mio.ParamsCount() && static_cast<size_t>(i) < chain.size(); ++i)
    mio.SetStoredPage(i, TIFFOnePageStream(DocumentFile, chain[static_cast<size_t>(i)], littleEndian),
                      mio.IsPageUnreadable(i));
}

TSaveResult TfrmMain::WriteDocumentTo(const std::string& fileName, TSaveWriter writer,
                                      const std::string& videoCodec, std::string& backupName) {
  RzStatusPane2->setText(Q(MsgText("MsgWriting")));
  SHint(Q(MsgText("MsgESC")), RzStatusPane1);
  QCoreApplication::processEvents();
  // The document's own file is backed up from the file as it was opened.
  std::error_code ec;
  const bool ownFile = DocumentFile != nullptr && std::filesystem::equivalent(fileName, Doc.DocFileName, ec);
  const TSaveOutcome outcome =
      WriteDocument(VavodIvMView1->GetMIO(), fileName, writer, videoCodec, Settings.Backup,
                    ownFile ? DocumentFile.get() : nullptr, Doc.AbortRequested);
  backupName = outcome.BackupName;
  RzStatusPane1->clear();
  RzStatusPane2->setText(Q(MsgText("MsgReady")));
  switch (outcome.Result) {
    case TSaveResult::Saved:
      break;
    case TSaveResult::Aborted:
      ShowMessage(QMessageBox::Information, Q(MsgText("MsgAborted")), QMessageBox::Ok);
      break;
    case TSaveResult::Failed: {
      std::string text = ReplaceAll(MsgText("MsgErrorWriting"), "%f1", FileNamePart(fileName));
      if (!outcome.Error.empty()) text += "\n" + outcome.Error;
      ShowMessage(QMessageBox::Critical, Q(text), QMessageBox::Ok);
      break;
    }
  }
  return outcome.Result;
}

bool TfrmMain::mnuSaveClick() {
  // Not while another command (or another save) works on the document.
  if (Doc.Busy != TDocumentBusy::Idle || LoadingPages()) {
    SaveFailed = true;
    return false;
  }
  Doc.AbortRequested = false;
  std::error_code ec;
  if (VavodIvMView1->ImageCount() == 0) return false;
  // A file moved or deleted since it was opened is not made anew behind the user's back: the
  // user is told and chooses the name.
  if (!std::filesystem::exists(Doc.DocFileName, ec))
    return OfferSaveAs(
        ReplaceAll(MsgText("MsgCannotSaveMissing"), "%f", std::filesystem::path(Doc.DocFileName).filename().string()));
  // A file that could not be written back when it was opened is not written now either (another
  // window may have changed it since); one that has become read-only since is found here.
  if (Doc.WriteProtected == wpNone) Doc.WriteProtected = WriteProtectionOf(Doc.DocFileName);
  if (Doc.WriteProtected != wpNone) return OfferSaveAs(CannotSaveMessage(Doc));
  BeginSave();
  SaveFailed = false;
  bool saved = false;
  // Every check and question comes before the pages change.
  if (!CheckDocumentFile() || !ConfirmSaveWithChangedSources(Doc.DocFileName) ||
      !ConfirmSaveWithFailedPages(Doc.DocFileName) || !CopyAllAnnAndRemove()) {
    SaveFailed = true;
  } else {
    const bool dcx = IsDcxDocument(Doc);
    if (!dcx) PreparePagesForTIFF(*VavodIvMView1, VavodIvMView1->GetMIO(), PageProperties,
                                  Settings.ForceCompression ? &Forced : nullptr);
    Doc.NewDocument = false;
    std::string backupName;
    switch (WriteDocumentTo(Doc.DocFileName, dcx ? TSaveWriter::DCX : TSaveWriter::TIFF, {},
                            backupName)) {
      case TSaveResult::Saved:
        HoldDocumentFile();
        StorePagesFromDocumentFile();
        SetModifiedMark(false, -2);
        RelockDocument();
        saved = true;
        break;
      case TSaveResult::Failed:
        SaveFailed = true;
        break;
      case TSaveResult::Aborted:
        break;
    }
  }
  EndSave();
  return saved;
}

bool TfrmMain::OfferSaveAs(const std::string& reason) {
  UpdateCaption();
  SaveFailed = true;
  if (ShowMessage(QMessageBox::Warning, Q(reason), QMessageBox::Save | QMessageBox::Cancel) !=
      QMessageBox::Save)
    return false;
  const bool saved = SaveAsClick(mnuSaveAs);
  SaveFailed = !saved;
  return saved;
}

bool TfrmMain::SaveAsClick(QAction* sender) {
  SaveAsFailed = Doc.Busy != TDocumentBusy::Idle || LoadingPages();
  if (SaveAsFailed) return false;
  Doc.AbortRequested = false;
  if (VavodIvMView1->ImageCount() == 0) return false;
  const TSaveAsKind kind = sender == mnuToPDF ? TSaveAsKind::PDF
                           : sender == mnuToEPS ? TSaveAsKind::EPS
                                                : TSaveAsKind::Document;
  const TSaveAsDialogSetup setup = SaveAsDialogSetup(Doc.DocFileName, kind, IsDcxDocument(Doc));
  // The start folder: the fixed Save as folder when it is used, else the folder the file panel
  // shows, else the document's own.
  std::string folder = std::filesystem::path(Doc.DocFileName).parent_path().string();
  std::error_code ec;
  if (Settings.UseSaveAsPath && std::filesystem::is_directory(Settings.SaveAsPath, ec)) {
    folder = Settings.SaveAsPath;
  } else if (mnuShowFP->isChecked() && !FilePanel->Folder().empty()) {
    folder = FilePanel->Folder();
  }
  TSaveVavodIvDialog& dialog = *SaveVavodIvDialog1;
  dialog.SetFilters(setup.Filters);
  dialog.SetFilterIndex(setup.FilterIndex);
  dialog.setDirectory(Q(folder));
  dialog.selectFile(Q(setup.FileName));
  // Advanced shows every option of the format, for every page; it is greyed for the kinds whose
  // pages take no options from it.
  VavodIvMView1->GetMIO().SimplifiedParamsDialogs = false;
  dialog.OnAdvanced = nullptr;
  if (setup.Advanced)
    dialog.OnAdvanced = [this](const std::string& extension) {
      VavodIvMView1->GetMIO().DoPreviews(-1, SaveAsOptionsPage(extension));
    };
  dialog.OffersOptions = [](const std::string& extension) { return SaveAsOptionsPage(extension) != 0; };
  // A name of no kind a document is saved as, or of a kind that cannot hold its pages, is
  // refused before the dialog closes.
  dialog.Refusal = [this](const std::string& file) { return SaveAsRefusal(file); };
  std::string chosen;
  while (chosen.empty()) {
    if (ExecAsked(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    const int32_t index = std::clamp<int32_t>(dialog.FilterIndex(), 1, static_cast<int32_t>(setup.Filters.size()));
    const std::string name =
        WithFilterExtension(dialog.selectedFiles().front().toStdString(), setup.Filters[static_cast<size_t>(index - 1)]);
    if (CanWrite(name)) {
      chosen = name;
    } else {
      const std::string where = std::filesystem::path(name).parent_path().string();
      ShowMessage(QMessageBox::Warning, Q(ReplaceAll(MsgText("MsgPermissions"), "%f", where)), QMessageBox::Ok);
    }
  }
  return SaveAsTo(chosen);
}

bool TfrmMain::SaveAsTo(const std::string& fileName) {
  // Not while another command (or another save) works on the document, nor without pages.
  const auto canStart = [this] {
    SaveAsFailed = Doc.Busy != TDocumentBusy::Idle || LoadingPages();
    return !SaveAsFailed && VavodIvMView1->ImageCount() > 0;
  };
  if (!canStart()) return false;
  // The kind of file is decided by the name, and whether it can hold the pages, before anything
  // else is asked or written.
  if (const std::string refusal = SaveAsRefusal(fileName); !refusal.empty()) {
    SaveAsFailed = true;
    ShowMessage(QMessageBox::Warning, Q(refusal), QMessageBox::Ok);
    return false;
  }
  // A video's codec is asked before the save begins: only an answered chooser starts it (and
  // only then does an ESC stop it); Cancel leaves everything as it was. The window went on
  // while the chooser was open, so the document is looked at again.
  const std::optional<std::string> videoCodec = VideoCodecFor(fileName, TSaveWriter::ByExtension);
  if (!videoCodec || !canStart()) return false;
  Doc.AbortRequested = false;
  BeginSave();
  bool saved = false;
  // Onto the document's own name: only while it still stands for the file that was opened, or
  // for nothing (the file was moved or deleted: nothing there is replaced).
  std::error_code ec;
  const bool ownName = !Doc.NewDocument && !Doc.DocFileName.empty() &&
                       (SameNameIgnoringCase(fileName, Doc.DocFileName) ||
                        std::filesystem::equivalent(fileName, Doc.DocFileName, ec)) &&
                       std::filesystem::exists(std::filesystem::symlink_status(fileName, ec));
  // Every check and question comes before the pages change.
  if ((ownName && !CheckDocumentFile()) || !ConfirmSaveWithChangedSources(fileName) ||
      !ConfirmSaveWithFailedPages(fileName) || !CopyAllAnnAndRemove()) {
    SaveAsFailed = true;
    EndSave();
    return false;
  }
  const bool keeps = SaveAsKeepsDocument(IsDcxDocument(Doc), fileName);
  // The pages whose IPTC source names the document's file name the file they are written
  // into, as they will once it is the document's; a save that writes nothing gives them their
  // old source back.
  const std::string oldSource = FileNamePart(Doc.DocFileName), newSource = FileNamePart(fileName);
  const std::vector<int32_t> renamed =
      keeps ? PageProperties.RenameSourceFile(oldSource, newSource) : std::vector<int32_t>{};
  TVavodIvMIO& mio = VavodIvMView1->GetMIO();
  const TIOFileType kind = IEDocumentFileType(fileName);
  if (kind == ioTIFF) {
    PreparePagesForTIFF(*VavodIvMView1, mio, PageProperties, Settings.ForceCompression ? &Forced : nullptr);
  } else if (kind == ioPDF) {
    PreparePagesForPDF(*VavodIvMView1, mio, PageProperties);
    // A page that would measure less than a point is named, and nothing is written.
    if (const std::string tooSmall = PdfPagesTooSmall(*VavodIvMView1, mio, PageProperties);
        !tooSmall.empty()) {
      ShowMessage(QMessageBox::Critical, Q(tooSmall), QMessageBox::Ok);
      SaveAsFailed = true;
      EndSave();
      return false;
    }
  }
  std::string backupName;
  const TSaveResult result =
      WriteDocumentTo(fileName, TSaveWriter::ByExtension, *videoCodec, backupName);
  if (result == TSaveResult::Saved) {
    saved = true;
    if (!backupName.empty() && SameNameIgnoringCase(fileName, Doc.DocFileName)) {
      const std::string text = ReplaceAll(MsgText("MsgCreated"), "%f1", FileNamePart(fileName)) + " " +
                               ReplaceAll(MsgText("MsgCreated2"), "%f2", FileNamePart(backupName));
      ShowMessage(QMessageBox::Information, Q(text), QMessageBox::Ok);
    }
    if (keeps) {
      // The document is that file now, locked as an opened one is.
      Doc.WriteProtected = WriteProtectionOf(fileName);
      Doc.LockDocument = Settings.Exclusive;
      Doc.NewDocument = false;
      Doc.DocFileName = fileName;
      HoldDocumentFile();
      StorePagesFromDocumentFile();
      Doc.LastDir = std::filesystem::path(fileName).parent_path().string();
      for (TPageCaption& caption : PageCaptions) caption.SourceName = FileNamePart(fileName);
      mrud_write(fileName);
      FindFileLV(fileName);
      SetModifiedMark(false, -2);
      RelockDocument();
    }
  } else if (result == TSaveResult::Failed) {
    SaveAsFailed = true;
  }
  if (!saved)
    for (const int32_t page : renamed) PageProperties[page].PageIPTCSource = oldSource;
  Settings.LastSaveAsFolder = std::filesystem::path(fileName).parent_path().string();
  EndSave();
  return saved;
}
