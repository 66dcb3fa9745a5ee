// The main window's page commands that change page images: turning the selected pages with
// their annotation objects, resizing, straightening skewed pages and dividing pages into
// halves, with the batch frame (progress, ESC) and the selection bracket around them. The work
// on each page is done by app/pages/page_commands.h through the strip's image processor.
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QRadioButton>
#include <QToolBar>
#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <utility>

#include "annotations/ievect.h"
#include "app/main_window.h"
#include "app/model/messages.h"
#include "app/model/reason_text.h"
#include "app/model/user_folders.h"
#include "app/pages/apply_to_dialog.h"
#include "app/pages/page_commands.h"
#include "app/pages/resize_dialog.h"
#include "app/pages/unread_pages.h"
#include "app/widgets/asking_window.h"
#include "core/iebitmap.h"
#include "core/iepagebudget.h"
#include "core/iereason.h"
#include "core/ietempfiles.h"
#include "core/ievirtualimagelist.h"
#include "io/ioparams.h"
#include "io/tiff/ieimagingannot.h"
#include "io/tiff/tiff_other_tags.h"
#include "io/vavodivmio.h"
#include "processing/vavodivproc.h"
#include "views/vavodivmview.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

void TfrmMain::CreatePageMenus() {
  // The turning, resizing and dividing commands join the page-order commands in one Page menu.
  QMenu* pages = findChild<QMenu*>("mnuPage");
  if (pages == nullptr) {
    pages = menuBar()->addMenu("&Page");
    pages->setObjectName("mnuPage");
    pages->menuAction()->setObjectName("mnuPages");
  } else {
    pages->addSeparator();
  }
  const auto item = [&](QAction*& action, const char* name, const QString& text) {
    action = pages->addAction(text);
    action->setObjectName(name);
  };
  item(mnuRotateLeft, "mnuRotateLeft", "Rotate page(s) left");
  item(mnuRotateRight, "mnuRotateRight", "Rotate page(s) right");
  item(mnuRotate180, "mnuRotate180", "Rotate page(s) 180");
  pages->addSeparator();
  item(mnuResize, "mnuResize", "Resize page(s)...");
  item(mnuDeskew, "mnuDeskew", "Deskew...");
  pages->addSeparator();
  item(mnuUnbookletV, "mnuUnbookletV", "Divide page(s) vertically");
  item(mnuUnbookletH, "mnuUnbookletH", "Divide page(s) horizontally");

  auto* main = findChild<QToolBar*>("TBToolbar2");
  const auto button = [&](QAction*& action, const char* name, const QAction* like, const char* icon) {
    action = new QAction(like->text(), this);
    action->setObjectName(name);
    if (icon != nullptr) action->setIcon(QIcon(icon));
    if (main != nullptr) main->addAction(action);
  };
  button(btnRotateLeft, "btnRotateLeft", mnuRotateLeft, ":/icons/rotate-left.svg");
  button(btnRotate180, "btnRotate180", mnuRotate180, ":/icons/rotate-180.svg");
  button(btnRotateRight, "btnRotateRight", mnuRotateRight, ":/icons/rotate-right.svg");
  button(btnUnbookletV, "btnUnbookletV", mnuUnbookletV, nullptr);
  button(btnUnbookletH, "btnUnbookletH", mnuUnbookletH, nullptr);
  // The divide buttons stay hidden.
  btnUnbookletV->setVisible(false);
  btnUnbookletH->setVisible(false);

  for (QAction* rotate : {mnuRotateLeft, mnuRotate180, mnuRotateRight, btnRotateLeft, btnRotate180, btnRotateRight})
    BindCommand(rotate, [this, rotate] { mnuRotateLeftClick(rotate); });
  BindCommand(mnuResize, [this] { mnuResizeClick(mnuResize); });
  BindCommand(mnuDeskew, [this] { mnuDeskewClick(); });
  for (QAction* divide : {mnuUnbookletV, mnuUnbookletH, btnUnbookletV, btnUnbookletH})
    BindCommand(divide, [this, divide] { mnuUnbookletVClick(divide); });

  frmApplyTo = new TfrmApplyTo(this);

  // A turn is undone by the opposite turn of the image and the objects turned on to a full turn.
  // The pages turned back are put into the store before any page changes.
  const auto turnedBack = [](const TUndoToken& token) { return "turned back " + std::to_string(token.Page); };
  TUndoAction turned;
  turned.Stage = [this, turnedBack](const std::string& word, const TUndoToken& token, TStagedPages& staged) {
    TIEBitmap picture;
    // The picture turned back is made in memory first.
    if (!TurnedStripPage(*VavodIvMView1, token.Page, -RotateWordAngle(word), picture)) {
      const int32_t width = VavodIvMView1->ImageOriginalWidth(token.Page),
                    height = VavodIvMView1->ImageOriginalHeight(token.Page);
      return staged.Refuse(ENOMEM, IEPageBytes(width, height, ie24RGB));
    }
    return staged.StageImage(turnedBack(token), picture);
  };
  turned.Page = [this, turnedBack](const std::string& word, const TUndoToken& token) {
    const int32_t angle = RotateWordAngle(word);
    const int32_t width = VavodIvMView1->ImageOriginalWidth(token.Page);
    const int32_t height = VavodIvMView1->ImageOriginalHeight(token.Page);
    if (StagedUndo == nullptr || !StagedUndo->GiveImage(token.Page, turnedBack(token))) return;
    TurnPageRecord(VavodIvMView1->GetMIO(), PageProperties, token.Page, -angle, 360 - angle, width, height);
    // Turned back, the page is what it was, also to a save (the line undone is the newest): on
    // its grid again, with the map coordinates the turn took away.
    const std::string key = TurnStoredKey(History.Count() - 1, token.Page);
    const TIOStoredTags grid = PageProperties.TakeGridTags(key);
    if (TIOParamsVals* record = VavodIvMView1->GetMIO().GetParams(token.Page);
        record != nullptr && !grid.empty())
      TIFFPutGridTags(record->TIFF_OtherTags, grid);
    PutBackAsStored(token.Page, key, true);
  };
  for (const int32_t angle : {90, 180, 270}) UndoWords.Register(RotateWord(angle), turned);
}

// --- Shared parts -------------------------------------------------------------------------

std::string TfrmMain::ReserveImageBackups(const std::vector<int32_t>& pages) {
  return ReserveBackupKey(TempFolder(), pages, {"_old.tif"}, Temp);
}

bool TfrmMain::BackupPageImage(int32_t page, const std::string& token) {
  const std::string backup = ImageBackupName(TempFolder(), token);
  if (!WriteImageBackup(*VavodIvMView1, PageProperties, page, backup)) return false;
  BackedUpPages[backup] = PageId(page);
  return true;
}

std::vector<std::string> TfrmMain::ImageBackupFiles(const std::string& token) {
  if (token.empty()) return {};
  return {ImageBackupName(TempFolder(), token)};
}

std::string TfrmMain::BackupPageForUndo(int32_t page) {
  const std::string key = ReserveImageBackups({page});
  const std::string token = std::to_string(page) + "-" + key;
  return !key.empty() && BackupPageImage(page, token) ? token : std::string();
}

std::string TfrmMain::PagesNotBackedUpText(const std::vector<int32_t>& pages) const {
  // The cause the system gave for the first backup that failed (the folder full, not writable),
  // said as every write failure is; a folder that is gone takes no backup at all (TempFolder is
  // empty then) and notes nothing; the folder alone when nothing tells more.
  const TIEReason refused = IETakeFileWriteFailure();
  std::string why;
  if (!refused.Empty()) {
    why = ReasonText(refused);
  } else {
    const std::string folder = std::filesystem::path(IETempPath()).parent_path().string();
    std::error_code ec;
    why = WriteFailureText(folder, std::filesystem::is_directory(folder, ec) ? 0 : ENOENT, {});
  }
  return FillPlaceholders(MsgText("MsgPagesNotBackedUp"),
                          {{"%n", PageNumberList(pages)}, {"%M", why}});
}

void TfrmMain::ReportPagesNotBackedUp(const std::vector<int32_t>& pages, const std::string& more) {
  if (pages.empty()) return;
  const std::string text = PagesNotBackedUpText(pages);
  ShowMessage(QMessageBox::Warning, Q(more.empty() ? text : text + " " + more), QMessageBox::Ok);
}

// --- A page change ---------------------------------------------------------------------------

bool TfrmMain::PutPagePixels(TPixelStep& step, int32_t page, TIEBitmap& pixels,
                             const TPageGridChange& grid, const std::string& token,
                             const std::vector<std::string>& backup,
                             const std::function<void()>& change, bool keepBackupOnFailure) {
  const std::vector<std::string> none;
  const std::vector<std::string>& removed = keepBackupOnFailure ? none : backup;
  // Pixels of another size that do not say how they came, or a turn told with sizes it cannot
  // have made, would leave the page's objects, resolutions and map coordinates on a grid they no
  // longer fit: such a change is refused. It is a fault of the program, which the step names as
  // such.
  const bool fits = grid.TurnsFit() && grid.OldWidth() == VavodIvMView1->ImageOriginalWidth(page) &&
                    grid.OldHeight() == VavodIvMView1->ImageOriginalHeight(page) &&
                    grid.NewWidth() == pixels.GetWidth() && grid.NewHeight() == pixels.GetHeight();
  assert(fits && "the new pixels' grid does not say how it came");
  if (!fits) {
    for (const std::string& file : removed) RemoveBackupFile(file);
    step.NotFitted.push_back(page);
    return false;
  }
  // The store keeps the page's old pixels when it cannot take the new ones, and says so.
  if (!VavodIvMView1->SetImage(page, pixels)) {
    PagePixelsNotMade(step, page, removed, VavodIvMView1->Images().LastFailure());
    return false;
  }
  CarryPageToGrid(page, grid, backup.empty() ? std::string() : backup.front());
  if (change) change();
  RefreshPageSize(page);
  step.Tokens += token + " ";
  SetModifiedMark(true, page);
  return true;
}

TPageGridChange TfrmMain::SameGrid(int32_t page) const {
  return {VavodIvMView1->ImageOriginalWidth(page), VavodIvMView1->ImageOriginalHeight(page)};
}

void TfrmMain::CarryPageToGrid(int32_t page, const TPageGridChange& grid,
                               const std::string& backup) {
  if (!grid.Changed()) return;
  TIOParamsVals* record = VavodIvMView1->GetMIO().GetParams(page);
  // The turns and mirrors of the change count into the page's turn: a quarter turn swaps its
  // resolutions, and the orientation it tells viewers holds only while its pixels stand as read.
  if (page < PageProperties.Count())
    SetPageTurn(PageProperties[page], record, PageProperties[page].PageTurn.Then(grid.Turn()));
  if (record == nullptr) return;
  if (record->ImagingAnnot != nullptr) grid.Forward(*record->ImagingAnnot);
  TIFFDropGridTags(record->TIFF_OtherTags);
  if (!backup.empty()) PageProperties.KeepGridChange(backup, grid);
}

void TfrmMain::PagePixelsNotMade(TPixelStep& step, int32_t page,
                                 const std::vector<std::string>& backup, int failure) {
  // A backup of a step that does not come to be is of no use to an Undo.
  for (const std::string& file : backup) RemoveBackupFile(file);
  step.NotStored.push_back(page);
  if (step.Failure == 0) step.Failure = failure;
}

void TfrmMain::PagesNotAdded(TPixelStep& step, const std::vector<int32_t>& pages) {
  step.NotAdded.insert(step.NotAdded.end(), pages.begin(), pages.end());
  if (step.Failure == 0) step.Failure = VavodIvMView1->StoreFailure();
}

std::string TfrmMain::PixelStepText(const TPixelStep& step) const {
  std::string text;
  if (!step.NotBackedUp.empty()) text = PagesNotBackedUpText(step.NotBackedUp);
  const std::string folder = IETempPath();
  const std::string cause = StoreFailureText(folder, step.Failure);
  const auto left = [&](const char* message, std::vector<int32_t> pages, const std::string& of) {
    if (pages.empty()) return;
    std::sort(pages.begin(), pages.end());
    text += (text.empty() ? "" : " ") +
            FillPlaceholders(MsgText(message), {{"%n", PageNumberList(pages)},
                                                {"%f1", of},
                                                {"%f", folder},
                                                {" %M", cause.empty() ? cause : " " + cause}});
  };
  left("MsgPagesNotStored", step.NotStored, {});
  left("MsgPagesNotFitted", step.NotFitted, {});
  left(step.NotAddedOf.empty() ? "MsgPagesNotAdded" : "MsgPagesOfNotAdded", step.NotAdded,
       step.NotAddedOf);
  return text;
}

void TfrmMain::EndPixelStep(const TPixelStep& step, const std::string& more) {
  if (!step.Word.empty() && !step.Tokens.empty()) History.Append(step.Word + ", " + step.Tokens);
  const std::string text = PixelStepText(step);
  if (text.empty()) return;
  ShowMessage(QMessageBox::Warning, Q(more.empty() ? text : text + " " + more), QMessageBox::Ok);
}

void TfrmMain::ReportPagesNotPutBack(const TUndoResult& result) {
  // Why the page's picture could not be had: memory, or the store's own cause (the disk full, a
  // size limit, the folder gone or not writable ...), as the commands say it.
  constexpr int64_t kMB = int64_t{1} << 20;
  const std::string cause = FillPlaceholders(
      MsgText(result.NoRoomFailure == ENOMEM ? "MsgPageNotPutBackMemory" : "MsgPageNotPutBack"),
      {{"%n1", std::to_string(result.NoRoomPage + 1)},
       {"%n2", std::to_string(std::max<int64_t>((result.NoRoomBytes + kMB - 1) / kMB, 1))},
       {"%f", IETempPath()},
       {" %M", result.NoRoomFailure == 0
                   ? std::string()
                   : " " + StoreFailureText(IETempPath(), result.NoRoomFailure)}});
  const std::string text =
      cause + " " +
      FillPlaceholders(MsgText("MsgPagesNotPutBack"), {{"%n", PageNumberList(result.Pages)}});
  ShowMessage(QMessageBox::Warning, Q(text), QMessageBox::Ok);
}

std::vector<int32_t> TfrmMain::MarkedPages(bool allPages) const {
  std::vector<int32_t> pages;
  for (int32_t i = 0; i < VavodIvMView1->ImageCount(); ++i) {
    if (allPages || VavodIvMView1->IsSelected(i)) pages.push_back(i);
  }
  return pages;
}

std::vector<int32_t> TfrmMain::ReadablePages(const std::vector<int32_t>& pages, TPageUse use, std::string* note) {
  TPagesTaken taken = TakeReadablePages(VavodIvMView1->GetMIO(), pages, use);
  if (note != nullptr && !taken.Taken.empty()) {
    *note = taken.Note;
  } else if (!taken.Note.empty()) {
    ShowMessage(QMessageBox::Warning, Q(taken.Note), QMessageBox::Ok);
  }
  return std::move(taken.Taken);
}

std::string TfrmMain::ShownPageKeptNote() const {
  const int32_t page = VavodIvMView1->SelectedImage();
  return page < 0 ? std::string() : TakeReadablePages(VavodIvMView1->GetMIO(), {page}, TPageUse::ChangesPicture).Note;
}

bool TfrmMain::ShownPageTakesNoObjects() const {
  return AnnPasswordState == apsLocked || !ShownPageKeptNote().empty();
}

TfrmMain::TSelectionMemo TfrmMain::SelectionBracketStart() {
  TSelectionMemo memo;
  memo.Index = std::max(VavodIvMView1->SelectedImage(), 0);
  const int32_t count = VavodIvMView1->ImageCount();
  memo.Selected.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) memo.Selected[static_cast<size_t>(i)] = VavodIvMView1->IsSelected(i);
  VavodIvMView1->DeselectNone();
  return memo;
}

void TfrmMain::SelectionBracketEnd(const TSelectionMemo& memo) {
  VavodIvMView1->DeselectNone();
  const int32_t count = VavodIvMView1->ImageCount();
  VavodIvMView1->MultiSelecting = true;
  for (int32_t i = 0; i < count && i < static_cast<int32_t>(memo.Selected.size()); ++i) {
    if (memo.Selected[static_cast<size_t>(i)] && i != memo.Index) VavodIvMView1->SetSelectedImage(i);
  }
  const int32_t index = std::min(memo.Index, count - 1);
  VavodIvMView1->SetSelectedImage(index);
  VavodIvMView1ImageSelect(index);
  VavodIvMView1->MultiSelecting = false;
}

void TfrmMain::BatchStartFinishMainForm(bool start) {
  if (start) {
    VavodIvMView1->OnProgress = nullptr;
    VavodIvMView1->OnIOProgress = nullptr;
    VavodIvMView1->OnDrawProgress = nullptr;
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    const QWidget* focus = QApplication::focusWidget();
    BatchFocus = nullptr;
    for (QWidget* held : {static_cast<QWidget*>(VavodIvMView1), static_cast<QWidget*>(VavodIv1)}) {
      if (focus != nullptr && (focus == held || held->isAncestorOf(focus))) BatchFocus = held;
    }
    VavodIvMView1->setEnabled(false);
    VavodIv1->setEnabled(false);
    SHint(Q(MsgText("MsgESC")), RzStatusPane1);
    RzStatusPane2->setText(Q(MsgText("MsgWait")));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QCoreApplication::processEvents();
    WatchEscape();
    Doc.PageCommandIdle = false;
    return;
  }
  VavodIvMView1->OnProgress = [this](TVavodIvMView&, int32_t percent) { StripProgress(percent); };
  VavodIvMView1->OnIOProgress = VavodIvMView1->OnProgress;
  VavodIvMView1->OnDrawProgress = [this](TVavodIvMView&, int32_t percent, int32_t) { VavodIvMView1DrawProgress(percent); };
  ProgressBar1->hide();
  VavodIvMView1->setEnabled(true);
  VavodIv1->setEnabled(true);
  if (BatchFocus != nullptr) BatchFocus->setFocus();
  BatchFocus = nullptr;
  RzStatusPane1->clear();
  RzStatusPane2->setText(Q(MsgText("MsgReady")));
  QApplication::restoreOverrideCursor();
  Doc.PageCommandIdle = true;
}

bool TfrmMain::BatchStep(int32_t k, int32_t count) {
  if (EscapeSeen()) Doc.AbortRequested = true;
  if (Doc.AbortRequested) return true;
  ProgressBar1->setValue(BatchProgressValue(k, count));
  QCoreApplication::processEvents();
  return false;
}

namespace {

bool PageCommandsAllowed(const TDocumentState& doc, int32_t pageCount, bool loading) {
  return doc.Busy == TDocumentBusy::Idle && !loading && pageCount > 0;
}

}  // namespace

// --- Rotate ----------------------------------------------------------------------------------

void TfrmMain::mnuRotateLeftClick(QAction* sender) {
  if (!PageCommandsAllowed(Doc, VavodIvMView1->ImageCount(), LoadingPages())) return;
  const auto any = [sender](std::initializer_list<const QAction*> actions) {
    return std::find(actions.begin(), actions.end(), sender) != actions.end();
  };
  const int32_t angle = any({mnuRotateLeft, btnRotateLeft, mnuRotatePLeft})      ? 90
                        : any({mnuRotateRight, btnRotateRight, mnuRotatePRight}) ? 270
                                                                                 : 180;
  const std::vector<int32_t> turned = ReadablePages(MarkedPages(false), TPageUse::ChangesPicture);
  // Turning many pages takes a while: the batch frame shows progress, and ESC stops before the
  // next page, keeping the pages already turned and their line. No other command may change,
  // save or close the document meanwhile.
  const TBusyMark busy(*this);
  BatchStartFinishMainForm(true);
  const TSelectionMemo memo = SelectionBracketStart();
  const auto total = static_cast<int32_t>(turned.size());
  // The turn is undone by the opposite turn: it keeps no backup.
  TPixelStep step(RotateWord(angle));
  int32_t k = 0;
  for (const int32_t i : turned) {
    if (BatchStep(++k, total)) break;
    TIEBitmap picture;
    const int32_t width = VavodIvMView1->ImageOriginalWidth(i),
                  height = VavodIvMView1->ImageOriginalHeight(i);
    if (!TurnedStripPage(*VavodIvMView1, i, angle, picture)) {
      PagePixelsNotMade(step, i, {}, ENOMEM);
      continue;
    }
    // The undo turns the page back to what its file stores (the line goes at the log's end),
    // and onto the grid whose map coordinates the turn takes away.
    const std::string key = TurnStoredKey(History.Count(), i);
    VavodIvMView1->GetMIO().KeepStoredPage(i, key);
    const TIOParamsVals* record = VavodIvMView1->GetMIO().GetParams(i);
    const TIOStoredTags grid =
        record != nullptr ? TIFFGridTags(record->TIFF_OtherTags) : TIOStoredTags{};
    PutPagePixels(
        step, i, picture,
        TPageGridChange(width, height).Turned(angle, picture.GetWidth(), picture.GetHeight()),
        std::to_string(i), {}, [&] { PageProperties.KeepGridTags(key, grid); });
  }
  SelectionBracketEnd(memo);
  BatchStartFinishMainForm(false);
  EndPixelStep(step);
}

// --- Resize ----------------------------------------------------------------------------------

void TfrmMain::mnuResizeClick(QAction* sender) {
  const int32_t current = VavodIvMView1->SelectedImage();
  if (!PageCommandsAllowed(Doc, VavodIvMView1->ImageCount(), LoadingPages()) || current < 0) return;
  // From the page view the page shown alone is resized; from the strip's menu too when one page
  // was selected as it opened; otherwise the all/selected choice is offered.
  const bool onePage = sender == annResizePage || (sender == mnuResizePage && mnuResizePageTag == 1);
  TfrmResizeMain dialog(this, VavodIvMView1->ImageOriginalWidth(current), VavodIvMView1->ImageOriginalHeight(current),
                        Settings.ZoomFilter, onePage);
  dialog.SetPageCounts(VavodIvMView1->ImageCount(), VavodIvMView1->MultiSelectedImagesCount());
  if (ExecAsked(dialog) != QDialog::Accepted) return;
  TResizeRequest request;
  request.Width = dialog.NewWidth();
  request.Height = dialog.NewHeight();
  request.Filter = dialog.Filter();
  request.AllPages = dialog.RB1->isChecked();
  request.OnlyCurrentPage = !dialog.Gr2->isVisibleTo(&dialog);
  request.KeepAspect = dialog.KeepsAspect();
  request.FromHeight = dialog.HeightTypedLast();
  Resize(request);
}

void TfrmMain::Resize(const TResizeRequest& request) {
  if (!PageCommandsAllowed(Doc, VavodIvMView1->ImageCount(), LoadingPages())) return;
  // Pages that could not be read are passed over.
  const int32_t current = std::max(VavodIvMView1->SelectedImage(), 0);
  std::vector<int32_t> wanted;
  if (request.Width > kResizeMinSide && request.Height > kResizeMinSide) {
    for (const int32_t i : MarkedPages(request.AllPages)) {
      if (!request.OnlyCurrentPage || i == current) wanted.push_back(i);
    }
  }
  wanted = ReadablePages(wanted, TPageUse::ChangesPicture);
  // Events are let through between the pages: no other command may change, save or close the
  // document meanwhile.
  const TBusyMark busy(*this);
  BatchStartFinishMainForm(true);
  ResizeBusy = true;
  const std::string key = wanted.empty() ? std::string() : ReserveImageBackups(wanted);
  // The line carries the key; its tokens are the bare pages.
  TPixelStep step("MultEd-" + key);
  if (!wanted.empty()) {
    const TSelectionMemo memo = SelectionBracketStart();
    const auto total = static_cast<int32_t>(wanted.size());
    int32_t k = 0;
    for (const int32_t i : wanted) {
      if (BatchStep(++k, total)) break;
      VavodIvMView1->SetSelectedImage(i);
      // A page that cannot be kept for undo is left as it is.
      const std::string token = std::to_string(i) + "-" + key;
      if (key.empty() || !BackupPageImage(i, token)) {
        step.NotBackedUp.push_back(i);
        continue;
      }
      const std::vector<std::string> backup = ImageBackupFiles(token);
      const int32_t width = VavodIvMView1->ImageOriginalWidth(i),
                    height = VavodIvMView1->ImageOriginalHeight(i);
      // A page of another shape keeps its own proportions when the dialog keeps them.
      const int32_t newWidth = request.KeepAspect && request.FromHeight
                                   ? CoupledSide(request.Height, height, width)
                                   : request.Width;
      const int32_t newHeight = request.KeepAspect && !request.FromHeight
                                    ? CoupledSide(request.Width, width, height)
                                    : request.Height;
      // A side its proportions make too small leaves the page as it is, as a typed one does.
      if (newWidth <= kResizeMinSide || newHeight <= kResizeMinSide) {
        RemoveBackupFile(backup.front());
        continue;
      }
      TIEBitmap resized;
      if (!ResizedStripPage(*VavodIvMView1, i, newWidth, newHeight, request.Filter, resized)) {
        PagePixelsNotMade(step, i, backup, ENOMEM);
        continue;
      }
      PutPagePixels(step, i, resized,
                    TPageGridChange(width, height)
                        .Moved(TPageGridMove::Resize(width, height, newWidth, newHeight)),
                    std::to_string(i), backup);
    }
    SelectionBracketEnd(memo);
  }
  ResizeBusy = false;
  BatchStartFinishMainForm(false);
  EndPixelStep(step);
}

// --- Deskew ----------------------------------------------------------------------------------

void TfrmMain::mnuDeskewClick() {
  if (!PageCommandsAllowed(Doc, VavodIvMView1->ImageCount(), LoadingPages())) return;
  const QString title = mnuDeskew->text().remove("...").remove('&');
  frmApplyTo->setWindowTitle(title);
  frmApplyTo->SetPages(title, VavodIvMView1->ImageCount(), VavodIvMView1->MultiSelectedImagesCount());
  if (!frmApplyTo->Ask(*frmApplyTo)) return;
  frmApplyTo->hide();
  Deskew(frmApplyTo->AllPages());
}

void TfrmMain::Deskew(bool allPages) {
  if (!PageCommandsAllowed(Doc, VavodIvMView1->ImageCount(), LoadingPages())) return;
  const std::vector<int32_t> pages = ReadablePages(MarkedPages(allPages), TPageUse::ChangesPicture);
  // Events are let through between the pages: no other command may change, save or close the
  // document meanwhile.
  const TBusyMark busy(*this);
  BatchStartFinishMainForm(true);
  const TSelectionMemo memo = SelectionBracketStart();
  const auto total = static_cast<int32_t>(pages.size());
  TPixelStep step("Deskew");
  int32_t k = 0;
  for (const int32_t i : pages) {
    if (BatchStep(++k, total)) break;
    std::string token;
    TIEBitmap straightened;
    const TDeskewResult result =
        DeskewStripPage(*VavodIvMView1, i, VavodIvMView1->GetBackground(), straightened, [&] {
          token = BackupPageForUndo(i);
          if (token.empty()) step.NotBackedUp.push_back(i);
          return !token.empty();
        });
    // The page's objects stay where they are; the map coordinates of its old grid go.
    if (result.Straightened)
      PutPagePixels(step, i, straightened,
                    SameGrid(i).Straightened(straightened.GetWidth(), straightened.GetHeight()),
                    token, ImageBackupFiles(token));
  }
  SelectionBracketEnd(memo);
  BatchStartFinishMainForm(false);
  EndPixelStep(step);
}

// --- Divide ----------------------------------------------------------------------------------

void TfrmMain::mnuUnbookletVClick(QAction* sender) {
  Doc.PageCommandIdle = false;
  const bool horizontal = sender == mnuUnbookletH || sender == btnUnbookletH || sender == mnuUnbookletH2;
  Unbooklet(horizontal ? dmHorizontal : dmVertical);
  Doc.PageCommandIdle = true;
}

void TfrmMain::Unbooklet(int32_t mode) {
  if (!PageCommandsAllowed(Doc, VavodIvMView1->ImageCount(), LoadingPages())) return;
  if (VavodIvMView1->MultiSelectedImagesCount() == 0) return;
  const std::vector<int32_t> selected = ReadablePages(MarkedPages(false), TPageUse::ChangesPicture);
  if (selected.empty()) return;
  // Events are let through between the pages: nothing else may change the pages meanwhile.
  const TBusyMark busy(*this);
  RzStatusPane2->setText(Q(MsgText("MsgWait")));
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QCoreApplication::processEvents();
  // The strip follows the pages backed up; a Divide that divides no page gives the selection
  // and the page shown back as they were, so that the page view's objects stay those of the
  // page it shows.
  const TSelectionMemo memo = SelectionBracketStart();
  TPixelStep step("Divide" + std::to_string(mode));
  std::vector<std::pair<int32_t, std::string>> backedUp;
  for (const int32_t j : selected) {
    VavodIvMView1->SetSelectedImage(j);
    // A page that cannot be kept for undo is not divided.
    const std::string token = BackupPageForUndo(j);
    if (token.empty()) {
      step.NotBackedUp.push_back(j);
    } else {
      backedUp.emplace_back(j, token);
    }
  }
  // From the last page to the first, so that the pages still to come keep their places.
  std::vector<std::string> tokens;
  TIEVirtualImageList& store = VavodIvMView1->Images();
  for (auto it = backedUp.rbegin(); it != backedUp.rend(); ++it) {
    const auto& [j, token] = *it;
    TIEBitmap first, second;
    if (!DividedStripPage(*VavodIvMView1, j, static_cast<TDivideMode>(mode), first, second)) {
      RemoveBackupFile(ImageBackupFiles(token).front());
      continue;
    }
    // Both halves go into the store before the page is divided: a page whose halves find no
    // room there stays whole, and no page comes in for it.
    TIEVirtualImageEntry* right = store.AddBitmap(second);
    TIEVirtualImageEntry* left = right != nullptr ? store.AddBitmap(first) : nullptr;
    if (left == nullptr) {
      const int failure = store.LastFailure();
      if (right != nullptr) store.DeleteImage(right);
      PagePixelsNotMade(step, j, ImageBackupFiles(token), failure);
      continue;
    }
    const int32_t width = VavodIvMView1->ImageOriginalWidth(j),
                  height = VavodIvMView1->ImageOriginalHeight(j);
    VavodIvMView1->SetSelectedImage(j);
    InsertPage(true, imDivide, right);
    VavodIvMView1->SetImageEntry(j, left);
    // The second half is the rest of the same sheet: its record is the page's (how its pixels
    // are coded, its resolution, the tags that describe it), and each half takes the objects
    // that lie on it, where they lie on it; the second half's are objects of their own.
    const bool vertical = mode == dmVertical;
    const int32_t firstWidth = first.GetWidth(), firstHeight = first.GetHeight();
    TIOParamsVals& whole = *VavodIvMView1->GetMIO().GetParams(j);
    if (TIOParamsVals* half = VavodIvMView1->GetMIO().GetParams(j + 1); half != nullptr) {
      half->Assign(whole);
      half->ImagingAnnotTag = whole.ImagingAnnotTag;
      // A page of its own (its name, titles and notes start empty), described as the page is.
      if (j + 1 < PageProperties.Count())
        DescribeDividedHalf(PageProperties[j], PageProperties[j + 1], *half);
      CarryPageToGrid(j + 1,
                      TPageGridChange(width, height)
                          .Moved(TPageGridMove::Crop(width, height, vertical ? firstWidth : 0,
                                                     vertical ? 0 : firstHeight, second.GetWidth(),
                                                     second.GetHeight())),
                      {});
      if (half->ImagingAnnot != nullptr) {
        std::vector<uint64_t> ids = half->ImagingAnnot->MarkIds();
        for (uint64_t& id : ids) id = IENewObjectId();
        half->ImagingAnnot->SetMarkIds(ids);
      }
    }
    CarryPageToGrid(j,
                    TPageGridChange(width, height)
                        .Moved(TPageGridMove::Crop(width, height, 0, 0, firstWidth, firstHeight)),
                    ImageBackupFiles(token).front());
    VavodIvMView1ImageSelect(j);
    QCoreApplication::processEvents();
    PageCaptions[static_cast<size_t>(j + 1)].NewEmpty = false;
    SetModifiedMark(true, j);
    SetModifiedMark(true, j + 1);
    RefreshPageSize(j + 1);
    RefreshPageSize(j);
    tokens.insert(tokens.begin(), token);
  }
  for (const std::string& token : tokens) step.Tokens += token + " ";
  if (tokens.empty()) SelectionBracketEnd(memo);
  ReDrawPageCaptions();
  UpdateNavigation();
  ResetMenu();
  RzStatusPane2->setText(Q(MsgText("MsgReady")));
  QApplication::restoreOverrideCursor();
  EndPixelStep(step);
}

