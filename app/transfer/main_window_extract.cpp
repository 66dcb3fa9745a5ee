// The main window's extraction commands: the current page through the save dialog, and all or
// the selected pages through the output folder and mask dialog, one file per page or one
// multi-page file, in eleven kinds. The writing itself is app/transfer/page_extract.h.
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDate>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "annotations/ievect.h"
#include "annotations/imagingannot_objects.h"
#include "app/files/document_save.h"
#include "app/files/file_dialogs.h"
#include "app/files/format_options_dialog.h"
#include "app/files/video_codec_dialog.h"
#include "app/main_window.h"
#include "app/model/messages.h"
#include "app/model/reason_text.h"
#include "app/pages/unread_pages.h"
#include "app/panel/file_panel.h"
#include "app/transfer/page_extract.h"
#include "app/transfer/path_dialog.h"
#include "app/transfer/split_dialog.h"
#include "app/widgets/asking_window.h"
#include "app/widgets/up_down.h"
#include "core/iebitmap.h"
#include "io/iefilereplace.h"
#include "io/ioparams.h"
#include "io/ioparams_dialog.h"
#include "io/ioregistry.h"
#include "io/tiff/ieimagingannot.h"
#include "io/tiff/tiff_handler.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "platform/tstream.h"
#include "views/vavodivmview.h"

namespace {

namespace fs = std::filesystem;

QString Q(const std::string& text) { return QString::fromStdString(text); }

std::string NamePart(const std::string& path) { return fs::path(path).filename().string(); }

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string WithSlash(const std::string& folder) {
  return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

std::string LowerExtension(const std::string& name) {
  std::string extension = fs::path(name).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// The save dialog's formats for the current page, in this order; TIF is the ninth.
const std::vector<TFileFilter>& ExtractPageFilters() {
  static const std::vector<TFileFilter> filters = {
      {"Windows Bitmap (*.BMP)", "*.bmp"},
      {"CompuServe GIF (*.GIF)", "*.gif"},
      {"JPEG (*.JPG)", "*.jpg;*.jpeg"},
      {"Zsoft Paintbrush (*.PCX)", "*.pcx"},
      {"Adobe PDF (*.PDF)", "*.pdf"},
      {"Portable Network Graphics (*.PNG)", "*.png"},
      {"Portable Bitmaps (*.PXM)", "*.pxm;*.pbm;*.pgm;*.ppm"},
      {"Targa (*.TGA)", "*.tga"},
      {"TIFF (*.TIF)", "*.tif;*.tiff"},
  };
  return filters;
}
constexpr int32_t kTiffFilterIndex = 9;

// The page of the format-options dialog for files of the extension (".jpg"); DCX files are
// PCX pages.
uint16_t OptionsPageOf(const std::string& extension) {
  if (LowerExtension("x" + extension) == ".dcx") return iedpPCX;
  const TIEFileFormatInfo* format = IEFileFormatInfoByExtension(extension);
  return format != nullptr ? format->DialogPage : 0;
}

}  // namespace

void TfrmMain::CreateExtraction() {
  IE1 = std::make_unique<TVavodIvIO>();
  // The format-options dialog of every input/output component, over the window it is asked from.
  IESetParamsDialog([](TIEParamsDialogRequest& request) { return ShowIOPreviews(QApplication::activeWindow(), request); });
  // The choice of codec of every video written without one.
  IESetVideoCodecDialog(
      [](TIEVideoCodecRequest& request) { return ShowVideoCodecChooser(QApplication::activeWindow(), request); });
  // "Advanced..." of the extraction's save dialog: the options of the chosen format for the
  // page (Save as sets its own).
  SDlg1->OnAdvanced = [this](const std::string& extension) { IE1->DoPreviews(OptionsPageOf(extension)); };
  frmPath = new TfrmPath(this);
  frmPath->OnDrawExample = [this] { DrawFNExample(); };
  frmPath->OnFolderChosen = [this](const std::string& folder) { Settings.OutputFolder = folder; };

  QMenu* file = nullptr;
  for (QMenu* menu : menuBar()->findChildren<QMenu*>()) {
    if (menu->actions().contains(mnuSaveAs)) file = menu;
  }
  const auto submenu = [this](QMenu*& menu, const char* name, const QString& text, int32_t digit, bool all) {
    menu = new QMenu(text, this);
    menu->setObjectName(QString(name) + "Menu");
    menu->menuAction()->setObjectName(name);
    for (const TExtractKindInfo& info : kExtractKinds) {
      QAction* item = menu->addAction(Q(std::string(info.Format)));
      item->setObjectName(Q(ExtractItemName(info.Kind, digit, all)));
      // The hint holds the output extension.
      item->setStatusTip(Q(std::string(info.Extension)));
      BindCommand(item, [this, item] { mnuExtractAllClick(item); });
    }
  };
  submenu(mnuExtractAll, "mnuExtractAll", "Extract all pages to...", 1, true);
  submenu(mnuExtractSelected, "mnuExtractSelected", "Extract selected page(s) to...", 1, false);
  submenu(mnuExtractAll2, "mnuExtractAll2", "Extract all pages to...", 2, true);
  submenu(mnuExtractSelected2, "mnuExtractSelected2", "Extract selected page(s) to...", 2, false);
  // Split file..., after the extraction items of the File menu.
  mnuSplit = new QAction("Split file...", this);
  mnuSplit->setObjectName("mnuSplit");
  if (file != nullptr) {
    // After Convert to (the actions are not registered by name yet).
    const QList<QAction*> items = file->actions();
    const auto convert = std::find_if(items.begin(), items.end(),
                                      [](const QAction* item) { return item->objectName() == "mnuConvert"; });
    const qsizetype at = convert != items.end() ? convert - items.begin() : -1;
    QAction* before = at >= 0 && at + 1 < items.size() ? items[at + 1] : nullptr;
    file->insertSeparator(before);
    file->insertMenu(before, mnuExtractAll);
    file->insertMenu(before, mnuExtractSelected);
    file->insertAction(before, mnuSplit);
    mnuMerge = new QAction("Merge another file(s) into the current file...", this);
    mnuMerge->setObjectName("mnuMerge");
    file->insertAction(before, mnuMerge);
    BindCommand(mnuMerge, [this] { mnuMergeClick(); });
    mnuAppend = new QAction("Append selected page(s) to another TIFF file...", this);
    mnuAppend->setObjectName("mnuAppend");
    file->insertAction(before, mnuAppend);
    BindCommand(mnuAppend, [this] { mnuAppendClick(); });
  }
  popExtract = new QAction("Extract the page to...", this);
  popExtract->setObjectName("popExtract");
  annExtract = new QAction("Extract the page to...", this);
  annExtract->setObjectName("annExtract");
  TBPopupMenu1->insertSeparator(pop2TIFFProperties);
  TBPopupMenu1->insertAction(pop2TIFFProperties, popExtract);
  TBPopupMenu1->insertMenu(pop2TIFFProperties, mnuExtractAll2);
  TBPopupMenu1->insertMenu(pop2TIFFProperties, mnuExtractSelected2);
  TBPopupMenu1->insertSeparator(pop2TIFFProperties);
  BindCommand(mnuSplit, [this] { mnuSplitClick(); });
  frmSplit = new TfrmSplit(this);
  frmSplit->FolderPanel->OnFolderChosen = [this](const std::string& folder) { Settings.OutputFolder = folder; };
  TBPopupMenu2->insertAction(popTIFFProperties, annExtract);
  TBPopupMenu2->insertSeparator(popTIFFProperties);
  for (QAction* extract : {popExtract, annExtract})
    BindCommand(extract, [this] { mnuExtractClick(); });
}

TNameMaskContext TfrmMain::NameMaskContext() {
  TNameMaskContext context;
  context.DocFileName = Doc.DocFileName;
  const QLocale locale = QLocale::system();
  context.Date = locale.toString(QDate::currentDate(), QLocale::ShortFormat).toStdString();
  context.Time = locale.toString(QTime::currentTime(), QLocale::LongFormat).toStdString();
  context.SelectedPages = SelectedPageList();
  context.PageCount = VavodIvMView1->ImageCount();
  return context;
}

TDocumentFile TfrmMain::DocumentTargets() const {
  TDocumentFile document;
  document.Name = Doc.DocFileName;
  if (DocumentFile != nullptr) document.Identity = DocumentIdentity;
  return document;
}

void TfrmMain::DrawFNExample() {
  const std::string mask = frmPath->E4->text().toStdString();
  frmPath->ShowExample(::DrawFNExample(frmPath->Kind, mask, frmPath->lExt->text().toStdString(),
                                       frmPath->FolderPanel->Folder(), NameMaskContext(),
                                       [](const std::string& file) {
                                         std::error_code ec;
                                         return fs::exists(file, ec);
                                       }));
}

void TfrmMain::mnuExtractClick() {
  const int32_t c = VavodIvMView1->SelectedImage();
  if (c < 0 || c >= VavodIvMView1->ImageCount() || DocumentBusy()) return;
  // A page that could not be read goes out only into a TIFF file, as its file stores it.
  if (ReadablePages({c}, TPageUse::WritesTIFF).empty()) return;
  // The page and its properties go into the work image before the save dialog opens: the
  // format options that "Advanced..." shows edit them there, the resolution included.
  const bool tiffDocument = !IsDcxDocument(Doc) && c < PageProperties.Count();
  const bool prepared = PageImageForExtraction(*VavodIvMView1, c, true, *IE1->GetIEBitmap());
  TIOParamsVals& p = IE1->Params();
  if (prepared && tiffDocument) {
    // The annotation objects as the page view shows them now.
    BuildFromVectObjects(p.GetImagingAnnot(), VavodIv1);
    if (const TIOParamsVals* record = VavodIvMView1->GetMIO().GetParams(c)) {
      p.IPTC_Info.Assign(record->IPTC_Info);
      p.ImagingAnnotTag = record->ImagingAnnotTag;
    }
    SetTIFFProperties(PageProperties[c], p, Settings.ForceCompression ? &Forced : nullptr);
  } else if (const TIOParamsVals* record = VavodIvMView1->GetMIO().GetParams(c); prepared && record != nullptr) {
    p.SetDpiX(record->DpiX);
    p.SetDpiY(record->DpiY);
  }
  TSaveVavodIvDialog& dialog = *SDlg1;
  dialog.SetFilters(ExtractPageFilters());
  const std::string extension = LowerExtension(Doc.DocFileName);
  if (extension == ".tif" || extension == ".tiff") dialog.SetFilterIndex(kTiffFilterIndex);
  dialog.setDirectory(Q(Settings.OutputFolder));
  dialog.selectFile(Q(GetFN("", Settings.FNMask, c + 1, NameMaskContext())));
  const TDocumentFile document = DocumentTargets();
  std::string chosen;
  p.DialogDpi = true;
  while (chosen.empty()) {
    if (ExecAsked(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) break;
    const int32_t index = std::clamp<int32_t>(dialog.FilterIndex(), 1, static_cast<int32_t>(ExtractPageFilters().size()));
    const std::string name = WithFilterExtension(dialog.selectedFiles().front().toStdString(),
                                                 ExtractPageFilters()[static_cast<size_t>(index - 1)]);
    // The document's own file is never overwritten by one of its pages.
    if (document.IsTarget(name)) {
      ShowMessage(QMessageBox::Warning, Q(MsgText("MsgSameName")), QMessageBox::Ok);
    } else {
      chosen = name;
    }
  }
  p.DialogDpi = false;
  if (chosen.empty()) return;
  const std::string chosenExtension = LowerExtension(chosen);
  const bool tiff = chosenExtension == ".tif" || chosenExtension == ".tiff";
  if (ReadablePages({c}, tiff ? TPageUse::WritesTIFF : TPageUse::NeedsPicture).empty()) return;
  // The page is written while the window is repainted: nothing may change it meanwhile.
  const TBusyMark busy(*this);
  if (!ConfirmWritingChangedPages({c})) return;
  RzStatusPane2->setText(Q(MsgText("MsgWait")));
  QCoreApplication::processEvents();
  bool written = false;
  // The picture again in the form the chosen format writes (the options' preview may have
  // made it colour); the record keeps what the options set.
  if (TIETIFFHandler stored; tiff && UnreadPageAsStored(VavodIvMView1->GetMIO(), c, stored)) {
    written = WriteStoredPageFile(chosen, stored);
  } else if (prepared && PageImageForExtraction(*VavodIvMView1, c, tiff, *IE1->GetIEBitmap())) {
    if (tiffDocument) {
      // The paper of a PDF page follows the resolution as it now stands.
      TPageProperties paper = PageProperties[c];
      paper.PageDpiX = p.DpiX;
      paper.PageDpiY = p.DpiY;
      SetPDFPage(paper, IE1->GetIEBitmap()->GetWidth(), IE1->GetIEBitmap()->GetHeight(), p);
    }
    IETakeFileWriteFailure();
    IE1->SaveToFile(chosen);
    written = !IE1->Aborting;
  }
  const TIEReason refused = IETakeFileWriteFailure();
  QCoreApplication::processEvents();
  RzStatusPane2->setText(Q(MsgText("MsgReady")));
  if (written) {
    Settings.OutputFolder = fs::path(chosen).parent_path().string();
    ShowMessage(QMessageBox::Information, Q(ReplaceAll(MsgText("MsgPageExtracted"), "%f1", chosen)), QMessageBox::Ok);
  } else {
    std::string text = ReplaceAll(MsgText("MsgErrorWriting"), "%f1", NamePart(chosen));
    if (!refused.Empty()) text += "\n" + ReasonText(refused);
    ShowMessage(QMessageBox::Critical, Q(text), QMessageBox::Ok);
  }
}

void TfrmMain::mnuExtractAllClick(QAction* item) {
  const std::optional<TExtractItem> parsed = ParseExtractItem(item->objectName().toStdString());
  if (!parsed || DocumentBusy()) return;
  const int32_t count = VavodIvMView1->ImageCount();
  std::vector<int32_t> pages;
  if (parsed->AllPages) {
    for (int32_t p = 0; p < count; ++p) pages.push_back(p);
  } else {
    pages = SelectedPageList();
  }
  if (count == 0 || pages.empty()) return;
  // Pages that could not be read go into a TIFF file as their file stores them and are left out
  // of any other.
  std::string leftOut;
  pages = ReadablePages(pages, IsTIFFKind(parsed->Kind) ? TPageUse::WritesTIFF : TPageUse::NeedsPicture, &leftOut);
  if (pages.empty()) return;
  Doc.AbortRequested = false;
  const TExtractKindInfo& info = ExtractKindInfo(parsed->Kind);
  const bool oneFile = IsOneFileKind(parsed->Kind);
  const std::string extension(info.Extension);
  const TDocumentFile document = DocumentTargets();

  // The folder and the mask, asked until the folder may be written and no target is the
  // document's own file.
  const std::string previous = Settings.OutputFolder;
  std::string mask;
  while (true) {
    Settings.OutputFolder = WithSlash(Settings.OutputFolder);
    frmPath->FolderPanel->SetFolder(Settings.OutputFolder);
    frmPath->Kind = oneFile ? (parsed->AllPages ? TMaskDialogKind::AllPagesOneFile : TMaskDialogKind::SelectedPagesOneFile)
                            : (parsed->AllPages ? TMaskDialogKind::AllPagesEach : TMaskDialogKind::SelectedPagesEach);
    QMenu* captionOf = parsed->AllPages ? mnuExtractAll : mnuExtractSelected;
    frmPath->setWindowTitle(captionOf->title().remove('&'));
    frmPath->GroupBox1->setTitle(Q(" " + MsgText("MsgOutputFolderAndMask") + " "));
    frmPath->L_FN->setText(Q(MsgText(oneFile ? "MsgOutputFN1" : "MsgOutputFN2")));
    {
      const QSignalBlocker quiet(frmPath->E4);
      frmPath->E4->setText(Q(oneFile ? Settings.FNMask2 : Settings.FNMask));
    }
    frmPath->lExt->setText(Q(extension));
    DrawFNExample();
    if (ExecAsked(*frmPath) != QDialog::Accepted) return;
    mask = frmPath->E4->text().toStdString();
    Settings.OutputFolder = WithSlash(frmPath->FolderPanel->Folder());
    if (!CanWrite(Settings.OutputFolder)) {
      // The dialog comes back: the user hears why.
      std::error_code ec;
      const bool missing = !fs::is_directory(Settings.OutputFolder, ec);
      ShowMessage(QMessageBox::Warning,
                  Q(ReplaceAll(MsgText(missing ? "MsgFolderMissing" : "MsgPermissions"), "%f",
                               fs::path(Settings.OutputFolder).parent_path().string())),
                  QMessageBox::Ok);
      Settings.OutputFolder = previous;
      continue;
    }
    // Every name the mask gives for these pages must stand for another file than the document.
    const TNameMaskContext names = NameMaskContext();
    std::vector<std::string> targets;
    if (oneFile) {
      targets.push_back(GetFN(extension, mask, parsed->AllPages ? kMaskAllPages : kMaskSelectedPages, names));
    } else {
      for (const int32_t page : pages) targets.push_back(GetFN(extension, mask, page + 1, names));
    }
    if (std::any_of(targets.begin(), targets.end(),
                    [&](const std::string& name) { return document.IsTarget(Settings.OutputFolder + name); })) {
      ShowMessage(QMessageBox::Warning, Q(MsgText("MsgSameName")), QMessageBox::Ok);
      continue;
    }
    // Nor a file another window holds open for editing: its document is not changed behind its
    // back.
    if (const auto held = std::find_if(targets.begin(), targets.end(),
                                       [&](const std::string& name) {
                                         return DocumentLock.HeldByAnother(Settings.OutputFolder + name);
                                       });
        held != targets.end()) {
      ShowMessage(QMessageBox::Warning, Q(ReplaceAll(MsgText("MsgFileHeld"), "%f", *held)), QMessageBox::Ok);
      continue;
    }
    const std::string target = Settings.OutputFolder + targets.front();
    std::error_code ec;
    if (oneFile && Settings.Backup && fs::exists(target, ec)) {
      ShowMessage(QMessageBox::Information,
                  Q(ReplaceAll(ReplaceAll(MsgText("MsgFileWillBeRenamed"), "%f1", NamePart(target)), "%f2",
                               NamePart(MakeBackupName(target)))),
                  QMessageBox::Ok);
      RzStatusPane2->setText(Q(MsgText("MsgWriting")));
      std::string backup;
      IETakeFileWriteFailure();
      const bool kept = KeepBackupOf(target, backup);
      RzStatusPane2->setText(Q(MsgText("MsgReady")));
      if (!kept) {
        ShowMessage(QMessageBox::Critical, Q(BackupFailedText(target)), QMessageBox::Ok);
        return;
      }
    }
    break;
  }

  // The current page in the work image, so that the format options show it.
  if (const int32_t c = VavodIvMView1->SelectedImage(); c >= 0 && c < count)
    PageImageForExtraction(*VavodIvMView1, c, IsTIFFKind(parsed->Kind), *IE1->GetIEBitmap());
  // A document of another kind gives its pages as plain colour pages.
  if (IsDcxDocument(Doc)) {
    TIOParamsVals& p = IE1->Params();
    p.TIFF_Compression = ioTIFF_UNCOMPRESSED;
    p.TIFF_PhotometInterpret = ioTIFF_RGB;
    p.SamplesPerPixel = 3;
    p.BitsPerSample = 8;
    p.TIFF_XPos = p.TIFF_YPos = 0;
  }
  // The options of the format; a cancel ends the command before anything is written.
  IE1->SimplifiedParamsDialogs = false;
  if ((info.AsksOptions || (IsTIFFKind(parsed->Kind) && IsDcxDocument(Doc))) && !IE1->DoPreviews(OptionsPageOf(extension)))
    return;

  // The pages are written one by one while the window goes on: nothing else may read or
  // change them meanwhile.
  const TBusyMark busy(*this);
  if (!ConfirmWritingChangedPages(pages)) return;
  WatchEscape();
  ProgressBar1->setValue(0);
  ProgressBar1->show();
  RzStatusPane2->setText(Q(MsgText("MsgWait")));
  RzStatusPane1->setText(Q(MsgText("MsgESC")));
  QCoreApplication::processEvents();
  TExtractJob job;
  job.Kind = parsed->Kind;
  job.AllPages = parsed->AllPages;
  job.Pages = pages;
  job.Folder = Settings.OutputFolder;
  job.Mask = mask;
  job.Names = NameMaskContext();
  job.TiffDocument = !IsDcxDocument(Doc);
  job.Backup = Settings.Backup;
  job.Forced = Settings.ForceCompression ? &Forced : nullptr;
  job.Document = document;
  const auto step = [&](int32_t done, int32_t page) {
    if (EscapeSeen()) Doc.AbortRequested = true;
    if (Doc.AbortRequested) return false;
    const double value = parsed->AllPages ? (page + 1) * 100.0 / count : (done + 1) * 100.0 / pages.size();
    ProgressBar1->setValue(static_cast<int>(std::nearbyint(value)));
    QCoreApplication::processEvents();
    return !EscapeSeen();
  };
  IETakeFileWriteFailure();
  const TExtractResult result = ExtractPages(*VavodIvMView1, PageProperties, *IE1, job, step);
  const TIEReason refused = IETakeFileWriteFailure();
  if (!result.Aborted) FilePanel->RefreshIfShowing(Settings.OutputFolder);
  ProgressBar1->hide();
  RzStatusPane1->clear();
  RzStatusPane2->setText(Q(MsgText("MsgReady")));

  // An extraction that wrote nothing says only what went wrong, and why.
  const bool failed = result.Written == 0 && (!result.Failed.empty() || !result.Refused.empty());
  std::vector<std::string> lines;
  if (result.Aborted) {
    lines.push_back(MsgText("MsgAborted"));
  } else if (!failed) {
    lines.push_back(MsgText("MsgExtr1") + " " +
                    ReplaceAll(MsgText(parsed->Kind == TExtractKind::MultiTIFF ? "MsgExtr2" : "MsgExtr3"), "%n",
                               std::to_string(result.Written)));
  }
  if (!leftOut.empty()) lines.push_back(leftOut);
  for (const std::string& name : result.Failed) lines.push_back(ReplaceAll(MsgText("MsgErrorWriting"), "%f1", name));
  if (!result.Failed.empty() && !refused.Empty()) lines.push_back(ReasonText(refused));
  for (const std::string& name : result.Refused) lines.push_back(name + ": " + MsgText("MsgSameName"));
  if (oneFile) {
    Settings.FNMask2 = Trimmed(mask);
  } else {
    Settings.FNMask = WithPageNumber(Trimmed(mask));
  }
  std::string message;
  for (const std::string& line : lines) message += (message.empty() ? "" : "\n") + line;
  ShowMessage(failed ? QMessageBox::Critical : QMessageBox::Information, Q(message), QMessageBox::Ok);
}

void TfrmMain::mnuSplitClick() {
  if (Doc.Busy != TDocumentBusy::Idle || LoadingPages() || VavodIvMView1->ImageCount() == 0) return;
  // What is split is the TIFF file as stored, read through the file held since it was opened
  // or saved: a new, converted or DCX document has none, and unsaved changes are not in it.
  const bool held = DocumentFile != nullptr && !IsDcxDocument(Doc);
  // (A name that no longer stands for the file held is reported by the check itself.)
  if (held && !CheckDocumentFile()) return;
  // A file another program changed since it was opened gives nothing to split, also when the
  // change comes while it is being split.
  const auto saveFirst = [this, held] {
    const std::string changed = held && !DocumentFile->Intact()
                                    ? ReplaceAll(MsgText("MsgChangedFile"), "%f", NamePart(Doc.DocFileName)) + " "
                                    : std::string();
    ShowMessage(QMessageBox::Warning, Q(changed + MsgText("MsgSplitSaveFirst")), QMessageBox::Ok);
  };
  const int32_t count = held ? CountSourcePages(*DocumentFile) : 0;
  if (count == 0) return saveFirst();
  TfrmSplit& dialog = *frmSplit;
  const QString fileCaption = menuBar()->actions().value(0) != nullptr ? menuBar()->actions().front()->text().remove('&')
                                                                       : QString("File");
  dialog.L_FN1->setText(Q(MsgText("IE_FileName") + ":"));
  dialog.L_FN2->setText(dialog.L_FN1->text());
  dialog.L_FN11->setTitle(" " + fileCaption + " 1 ");
  dialog.L_FN12->setTitle(" " + fileCaption + " 2 ");
  dialog.SetPages(count, std::min(VavodIvMView1->SelectedImage(), count - 1));
  const std::string name = NamePart(Doc.DocFileName);
  dialog.setWindowTitle(mnuSplit->text().remove('.').remove('&') + Q(" [" + name + "]"));
  const std::string stem = fs::path(name).stem().string();
  dialog.E_FN1->setText(Q(stem + "-1"));
  dialog.E_FN2->setText(Q(stem + "-2"));
  Settings.OutputFolder = WithSlash(Settings.OutputFolder);
  dialog.FolderPanel->SetFolder(Settings.OutputFolder);
  if (ExecAsked(dialog) != QDialog::Accepted) return;

  // The file held is read while the window is repainted: nothing may save or close it meanwhile.
  const TBusyMark busy(*this);
  ProgressBar1->show();
  RzStatusPane2->setText(Q(MsgText("MsgWait")));
  QCoreApplication::processEvents();
  const std::string folder = WithSlash(dialog.FolderPanel->Folder());
  const TDocumentFile document = DocumentTargets();
  struct TPart {
    QLineEdit* Name;
    TUpDown *From, *To;
  };
  std::vector<std::string> failed, heldElsewhere;
  bool refused = false;
  int32_t written = 0;
  for (const TPart& part : {TPart{dialog.E_FN1, dialog.UD11, dialog.UD12}, TPart{dialog.E_FN2, dialog.UD21, dialog.UD22}}) {
    const std::string partName = Trimmed(part.Name->text().toStdString());
    if (partName.empty()) continue;
    const std::string target = folder + partName + ".tif";
    // Neither part may be the document's own file.
    if (document.IsTarget(target)) {
      refused = true;
      continue;
    }
    // Nor a file another window holds open for editing.
    if (DocumentLock.HeldByAnother(target)) {
      heldElsewhere.push_back(NamePart(target));
      continue;
    }
    std::string backup;
    if ((Settings.Backup && !KeepBackupOf(target, backup)) ||
        KeepPageRange(*DocumentFile, target, part.To->EditPosition() - 1, part.From->EditPosition() - 1) == 0) {
      failed.push_back(NamePart(target));
    } else {
      ++written;
    }
  }
  ProgressBar1->hide();
  RzStatusPane2->setText(Q(MsgText("MsgReady")));
  QCoreApplication::processEvents();
  if (written > 0 && failed.empty()) FilePanel->RefreshIfShowing(folder);
  if (refused) ShowMessage(QMessageBox::Warning, Q(MsgText("MsgSameName")), QMessageBox::Ok);
  for (const std::string& part : heldElsewhere)
    ShowMessage(QMessageBox::Warning, Q(ReplaceAll(MsgText("MsgFileHeld"), "%f", part)), QMessageBox::Ok);
  // A part not written because the file changed meanwhile is told as that.
  const bool changed = !failed.empty() && !DocumentFile->Intact();
  if (changed) saveFirst();
  for (const std::string& part : changed ? std::vector<std::string>() : failed)
    ShowMessage(QMessageBox::Critical, Q(ReplaceAll(MsgText("MsgErrorWriting"), "%f1", part)), QMessageBox::Ok);
  if (written > 0 && failed.empty() && !refused && heldElsewhere.empty())
    ShowMessage(QMessageBox::Information, Q(ReplaceAll(MsgText("MsgSplitOK"), "%f", name)), QMessageBox::Ok);
}
