// The main window's page commands that add, replace, remove and move whole pages, with their
// menu items and tool buttons, and the two selection commands of the Edit menu. The page steps
// are in app/pages/page_order.h; each command writes its undo line (app/model/undo_log.h).
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QStyle>
#include <QToolBar>
#include <algorithm>
#include <filesystem>

#include "app/files/file_dialogs.h"
#include "app/main_window.h"
#include "app/model/messages.h"
#include "app/pages/page_commands.h"
#include "app/widgets/asking_window.h"
#include "core/iebitmap.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "processing/vavodivproc.h"
#include "views/vavodivmview.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

std::string FileNamePart(const std::string& path) { return std::filesystem::path(path).filename().string(); }

std::string LowerExtension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

// The backups of a page that a delete or a replacement writes.
const std::vector<std::string> kPageBackups = {"_old.tif", "_old.dat"};

}  // namespace

// --- Menus ------------------------------------------------------------------------------------

void TfrmMain::CreateEditMenus() {
  QStyle* look = style();
  const auto item = [this](QMenu* menu, const char* name, const QString& text) {
    QAction* action = menu->addAction(text);
    action->setObjectName(name);
    return action;
  };
  QMenu* edit = menuBar()->addMenu("&Edit");
  edit->setObjectName("mnuEditMenu");
  edit->menuAction()->setObjectName("mnuEdit");
  mnuUndo = item(edit, "mnuUndo", "&Undo");
  mnuUndo->setShortcut(QKeySequence::Undo);
  edit->addSeparator();
  mnuSelectAll = item(edit, "mnuSelectAll", "Select &all");
  mnuDeselectAll = item(edit, "mnuDeselectAll", "&Deselect all");

  QMenu* page = menuBar()->addMenu("&Page");
  page->setObjectName("mnuPage");
  page->menuAction()->setObjectName("mnuPages");
  mnuInsertBefore = item(page, "mnuInsertBefore", "Insert a page &before the selected page");
  mnuInsertAfter = item(page, "mnuInsertAfter", "Insert a page &after the selected page");
  mnuLoad = item(page, "mnuLoad", "&Replace Page...");
  mnuDelete = item(page, "mnuDelete", "&Delete");
  page->addSeparator();
  mnuMoveLeft = item(page, "mnuMoveLeft", "Move page &left");
  mnuMoveRight = item(page, "mnuMoveRight", "Move page &right");

  const auto button = [this](const char* name, const QIcon& icon, const QString& text) {
    QAction* action = new QAction(icon, text, this);
    action->setObjectName(name);
    return action;
  };
  btnUndo = button("btnUndo", look->standardIcon(QStyle::SP_ArrowBack), mnuUndo->text());
  btnInsertBefore = button("btnInsertBefore", look->standardIcon(QStyle::SP_FileDialogStart), mnuInsertBefore->text());
  btnInsertAfter = button("btnInsertAfter", look->standardIcon(QStyle::SP_FileDialogEnd), mnuInsertAfter->text());
  btnDelete = button("btnDelete", look->standardIcon(QStyle::SP_TrashIcon), mnuDelete->text());
  btnMoveLeft = button("btnMoveLeft", look->standardIcon(QStyle::SP_MediaSeekBackward), mnuMoveLeft->text());
  btnMoveRight = button("btnMoveRight", look->standardIcon(QStyle::SP_MediaSeekForward), mnuMoveRight->text());
  if (QToolBar* bar = findChild<QToolBar*>("TBToolbar2")) {
    bar->addSeparator();
    for (QAction* action : {btnUndo, btnInsertBefore, btnInsertAfter, btnDelete, btnMoveLeft, btnMoveRight})
      bar->addAction(action);
  }
  mnuUndo->setEnabled(false);
  btnUndo->setEnabled(false);

  for (QAction* undo : {mnuUndo, btnUndo})
    BindCommand(undo, kActsOnFloatingPaste, [this] { mnuUndoClick(); });
  connect(mnuSelectAll, &QAction::triggered, this, &TfrmMain::mnuSelectAllClick);
  connect(mnuDeselectAll, &QAction::triggered, this, &TfrmMain::mnuDeselectAllClick);
  for (QAction* insert : {mnuInsertBefore, mnuInsertAfter, btnInsertBefore, btnInsertAfter})
    BindCommand(insert, [this, insert] { Insert1Click(insert); });
  BindCommand(mnuLoad, [this] { Load1Click(); });
  for (QAction* remove : {mnuDelete, btnDelete})
    BindCommand(remove, [this, remove] { Delete1Click(remove); });
  for (QAction* left : {mnuMoveLeft, btnMoveLeft}) BindCommand(left, [this] { Button1Click(); });
  for (QAction* right : {mnuMoveRight, btnMoveRight})
    BindCommand(right, [this] { Button2Click(); });
  // A double click on a new empty page replaces it by a picture; on any other page it edits it.
  VavodIvMView1->OnDblClick = [this](TVavodIvMView&) {
    const int32_t page = VavodIvMView1->SelectedImage();
    if (page < 0 || Doc.DocMode != dmNormal || !StoreTypedInput()) return;
    RzStatusPane1->clear();
    if (page < static_cast<int32_t>(PageCaptions.size()) && PageCaptions[static_cast<size_t>(page)].NewEmpty) {
      Load1Click();
    } else {
      EditSelected();
    }
  };
  History.OnChange = [this] { HistoryChange(); };
  History.OnAppend = [this](const std::string& line) { KeepObjectsLeft(line); };
}

// --- Insert, delete, replace --------------------------------------------------------------------

void TfrmMain::Insert1Click(QAction* sender) {
  if (Doc.Busy != TDocumentBusy::Idle || LoadingPages() || VavodIvMView1->ImageCount() == 0) return;
  const bool after = sender == mnuInsertAfter || sender == btnInsertAfter;
  if (InsertPage(after, imUser) >= 0) return;
  // The white page found no room in the store: no page was added, and the message names the
  // place it was to take.
  TPixelStep step("NewEmptyPage");
  const int32_t selected = std::max(VavodIvMView1->SelectedImage(), 0);
  PagesNotAdded(step, {after ? selected + 1 : selected});
  EndPixelStep(step);
}

int32_t TfrmMain::InsertPage(bool after, TInsertMode mode, TIEVirtualImageEntry* picture) {
  const int32_t selected = std::max(VavodIvMView1->SelectedImage(), 0);
  TPageDocument doc = PageDocument();
  const int32_t index = InsertEmptyPage(doc, selected, after, mode == imRestore, picture);
  if (index < 0) return index;
  SetModifiedMark(true, -1);
  ReDrawPageCaptions();
  const int32_t shown = index == selected ? selected + 1 : selected;
  VavodIvMView1ImageSelect(std::min(shown, VavodIvMView1->ImageCount() - 1));
  if (after && (!VavodIvMView1->IsVisible(index) || index == VavodIvMView1->ImageCount() - 1)) {
    const int32_t top = VavodIvMView1->ImageY(index) - VavodIvMView1->GetVerticalBorder();
    VavodIvMView1->SetViewXY(VavodIvMView1->GetViewX(), std::max(top, 0));
  }
  if (mode == imUser) History.Append("NewEmptyPage, " + std::to_string(index));
  return index;
}

void TfrmMain::Delete1Click(QAction* sender) {
  if (DocumentBusy()) return;
  DeleteSelectedPages(sender);
}

void TfrmMain::DeleteSelectedPages(QAction* sender) {
  const int32_t count = VavodIvMView1->ImageCount();
  const std::vector<int32_t> pages = SelectedPageList();
  if (count <= 1 || static_cast<int32_t>(pages.size()) >= count) {
    ShowMessage(QMessageBox::Information, Q(MsgText("MsgOnePage")), QMessageBox::Ok);
    return;
  }
  if (pages.empty()) return;
  const int32_t remembered = VavodIvMView1->SelectedImage();
  // An Undo that takes out a page it added logs no step, and needs no backup.
  const bool undo = sender == mnuUndo;
  const std::string folder = TempFolder();
  const std::string key = undo ? std::string() : ReserveBackupKey(folder, pages, kPageBackups, Temp);
  if (!undo && key.empty()) {
    ReportPagesNotBackedUp(pages);
    return;
  }
  // Many pages take a while: the batch frame shows the progress and lets events through
  // between the pages, while nothing else may read or change them.
  const TBusyMark busy(*this);
  const bool many = pages.size() > 1;
  if (many) {
    BatchStartFinishMainForm(true);
  } else {
    WatchEscape();
  }
  const auto total = static_cast<int32_t>(pages.size());
  int32_t done = 0;
  TPageDocument doc = PageDocument();
  VavodIvMView1->DeselectNone();
  const TDeleteResult result =
      DeletePages(doc, pages, folder, key, [&] { return many && BatchStep(++done, total); });
  if (!result.Deleted.empty() && !undo) History.Append("Delete, " + PageTokens(result.Deleted, key));
  if (many) BatchStartFinishMainForm(false);
  RzStatusPane2->setText(Q(MsgText(Doc.AbortRequested ? "MsgAborted" : "MsgReady")));
  if (result.Deleted.empty()) {
    // Not one page went: the document and its selection are as they were.
    RestoreSelection(pages, remembered);
  } else {
    SetModifiedMark(true, -1);
    ReDrawPageCaptions();
    VavodIvMView1ImageSelect(std::clamp(remembered, 0, VavodIvMView1->ImageCount() - 1));
  }
  ReportPagesNotBackedUp(result.NotBackedUp);
  ResetMenu();
}

void TfrmMain::Load1Click() {
  if (Doc.Busy != TDocumentBusy::Idle || LoadingPages()) return;
  SetODlgFilters(*OpenVavodIvDialog1, false);
  OpenVavodIvDialog1->setWindowTitle(QString(mnuLoad->text()).remove('&'));
  // The first replacement of a run starts in the document's folder; later ones where the last
  // one was chosen.
  if (!OpenVavodIvDialog1->property("kestravaFolderChosen").toBool()) {
    const std::filesystem::path folder = std::filesystem::path(Doc.DocFileName).parent_path();
    std::error_code ec;
    if (!folder.empty() && std::filesystem::is_directory(folder, ec))
      OpenVavodIvDialog1->setDirectory(Q(folder.string()));
  }
  OpenVavodIvDialog1->selectFile(QString());
  if (ExecAsked(*OpenVavodIvDialog1) != QDialog::Accepted || OpenVavodIvDialog1->selectedFiles().isEmpty()) return;
  OpenVavodIvDialog1->setProperty("kestravaFolderChosen", true);
  ReplacePage(OpenVavodIvDialog1->selectedFiles().front().toStdString(), OpenVavodIvDialog1->SelectedFrame());
}

bool TfrmMain::ReplacePage(const std::string& file, int32_t frame) {
  if (DocumentBusy()) return false;
  // The read lets events through: nothing else may read or change the pages meanwhile.
  const TBusyMark busy(*this);
  RzStatusPane2->setText(Q(MsgText("MsgWait")));
  QCoreApplication::processEvents();
  const int32_t idx = VavodIvMView1->SelectedImage();
  const auto ready = [this](bool outcome) {
    RzStatusPane2->setText(Q(MsgText("MsgReady")));
    return outcome;
  };
  if (idx < 0) return ready(false);

  // The new picture is read first: a file that cannot be read, or whose read ESC stops,
  // changes nothing.
  TIEBitmap image;
  TVavodIvIO io(image);
  // In its own pixel format, as the strip keeps every page, with its pixels made square as
  // "DPI" says.
  io.SetNativePixelFormat(true);
  io.AutoAdjustDPI = Settings.DPI;
  WatchEscape();
  io.OnProgress = [this](TVavodIvIO& sender, int32_t) {
    if (EscapeSeen()) {
      sender.Aborting = true;
      Doc.AbortRequested = true;
    }
    QCoreApplication::processEvents();
  };
  const std::string extension = LowerExtension(file);
  const bool pagedFile = extension == ".tif" || extension == ".tiff" || extension == ".dcx";
  io.Params().SetPageIndex(pagedFile ? std::max(frame, 0) : 0);
  if (pagedFile) {
    io.LoadFromFile(file);
  } else {
    io.LoadFromFileByContent(file);
  }
  if (Doc.AbortRequested) {
    ShowMessage(QMessageBox::Information, Q(MsgText("MsgAborted")), QMessageBox::Ok);
    return ready(false);
  }
  if (io.Aborting || image.GetWidth() <= 0 || image.GetHeight() <= 0) {
    ShowMessage(QMessageBox::Critical, Q(ReplaceAll(MsgText("MsgCouldNotOpen"), "%f", file)), QMessageBox::Ok);
    return ready(false);
  }
  if (io.Params().EXIF_HasEXIFData && !pagedFile) {
    const double turn = ExifUprightTurn(io.Params().EXIF_Orientation);
    if (turn != 0) {
      TVavodIvProc::CreateFromBitmap(&image)->Rotate(turn, false, 0);
      io.Params().LoadLeftStoredGrid(turn != 180);
    }
    io.Params().SetEXIFOrientation(0);
  }

  // Only now is the page backed up; without its backup, or without room for its new pixels, the
  // page stays.
  const std::string folder = TempFolder();
  const std::string key = ReserveBackupKey(folder, {idx}, kPageBackups, Temp);
  const std::string token = std::to_string(idx) + "-" + key;
  TPageDocument doc = PageDocument();
  TPixelStep step("Load");
  if (key.empty() || !BackupPage(doc, idx, folder, token)) {
    step.NotBackedUp.push_back(idx);
    EndPixelStep(step);
    return ready(false);
  }
  // The page and its record are replaced whole by the file's.
  const bool stored = PutPagePixels(
      step, idx, image, SameGrid(idx).NewPicture(image.GetWidth(), image.GetHeight()), token,
      {ImageBackupName(folder, token), InfoBackupName(folder, token)}, [&] {
        VavodIvMView1->GetMIO().ForgetStoredPage(idx);
        TIOParamsVals* params = VavodIvMView1->GetMIO().GetParams(idx);
        if (params != nullptr) {
          params->Assign(io.Params());
          params->ImagingAnnotTag = io.Params().ImagingAnnotTag;
        }
        if (params != nullptr && idx < PageProperties.Count()) {
          const TDefaultCompressions defaults{
              Settings.DefColorCompression, Settings.DefGrayCompression, Settings.DefBWCompression};
          TPageProperties& properties = PageProperties[idx];
          // A new picture: its pixels stand as read.
          properties.PageTurn = {};
          ReadTIFFParameters(*params, defaults, properties);
          if (params->FileType != ioTIFF)
            properties.PageCompression = GetDefCompression(pkColor, defaults);
          if (params->FileType == ioJPEG && params->JPEG_ColorSpace == ioJPEG_CMYK)
            properties.PagePhotometric = ioTIFF_CMYK;
          const auto blank = [](unsigned char c) { return c <= ' '; };
          if (std::all_of(properties.PageIPTCSource.begin(), properties.PageIPTCSource.end(),
                          blank))
            properties.PageIPTCSource = FileNamePart(file);
        }
        if (idx < static_cast<int32_t>(PageCaptions.size())) {
          TPageCaption& caption = PageCaptions[static_cast<size_t>(idx)];
          caption.NewEmpty = caption.Loading = caption.LoadFailed = false;
          caption.SourceName = FileNamePart(file);
        }
      });
  if (stored) {
    VavodIvMView1ImageSelect(idx);
    ResetMenu();
  }
  EndPixelStep(step);
  return ready(stored);
}

// --- Moves and selection ------------------------------------------------------------------------

void TfrmMain::Button1Click() {
  const int32_t selected = VavodIvMView1->SelectedImage();
  if (Doc.Busy != TDocumentBusy::Idle || LoadingPages() || selected < 1) return;
  History.Append("MoveLeft, " + std::to_string(selected));
  MoveLeft(selected);
}

void TfrmMain::Button2Click() {
  const int32_t selected = VavodIvMView1->SelectedImage();
  if (Doc.Busy != TDocumentBusy::Idle || LoadingPages() || selected < 0 ||
      selected >= VavodIvMView1->ImageCount() - 1)
    return;
  History.Append("MoveRight, " + std::to_string(selected));
  MoveRight(selected);
}

void TfrmMain::MoveLeft(int32_t i) { MoveFromTo(i, i - 1); }

void TfrmMain::MoveRight(int32_t i) { MoveFromTo(i, i + 1); }

void TfrmMain::MoveFromTo(int32_t a, int32_t b) {
  if (a == b) return;
  TPageDocument doc = PageDocument();
  MovePage(doc, a, b);
  // The moved page carries the modified mark; its image and record are still what its file
  // stores, so a save keeps writing it as stored.
  const int32_t moved = std::min(b, VavodIvMView1->ImageCount() - 1);
  if (moved >= 0 && moved < static_cast<int32_t>(PageCaptions.size())) PageCaptions[static_cast<size_t>(moved)].Changed = true;
  ResetMenu();
  ReDrawPageCaptions();
  UpdateNavigation();
  SetModifiedMark(true, -1);
}

void TfrmMain::mnuSelectAllClick() {
  if (CommandUnderWay()) return;
  // Every page joins the selection and the user stays on the page shown. With none shown (after
  // Deselect all) the first page is shown first, as the page box goes to it.
  if (VavodIvMView1->SelectedImage() < 0) VavodIvMView1ImageSelect(0);
  VavodIvMView1->SelectAll();
  VavodIvMView1->Update();
  ResetMenu();
}

void TfrmMain::mnuDeselectAllClick() {
  if (CommandUnderWay()) return;
  VavodIvMView1->DeselectNone();
  VavodIvMView1->Update();
  // The page box and buttons follow the page view, which shows no page now.
  UpdateNavigation();
  ResetMenu();
}
