// The main window's stamps: the two Tools items that open the stamp dialogs, the batch that
// burns a stamp into pages or adds it to their annotations (with one undo line, progress in
// the calling dialog and ESC), the submenu of annotation stamps under the stamp tool button and
// the switch of the annotation tools. The work on one page is app/stamps/stamp_placement.h.
// Stamp objects travel from file to page in memory: the user's clipboard is never touched.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <atomic>
#include <exception>
#include <filesystem>

#include "app/main_window.h"
#include "app/model/messages.h"
#include "app/pages/page_commands.h"
#include "app/pages/property_rules.h"
#include "app/pages/unread_pages.h"
#include "app/stamps/barcode_stamp_dialog.h"
#include "app/stamps/stamp_dialog.h"
#include "app/stamps/stamp_placement.h"
#include "app/widgets/asking_window.h"
#include "core/iebitmap.h"
#include "io/ioparams.h"
#include "io/vavodivmio.h"
#include "views/vavodivmview.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

void TfrmMain::CreateStamps() {
  QMenu* tools = nullptr;
  for (QMenu* menu : menuBar()->findChildren<QMenu*>()) {
    if (menu->menuAction()->objectName() == "mnuTools") tools = menu;
  }
  if (tools == nullptr) {
    tools = menuBar()->addMenu("&Tools");
    tools->menuAction()->setObjectName("mnuTools");
  }
  tools->addSeparator();
  mnuStamp = tools->addAction("Batch Stamp Tool...");
  mnuStamp->setObjectName("mnuStamp");
  mnuBarStamp = tools->addAction("Barcode Stamp Tool...");
  mnuBarStamp->setObjectName("mnuBarStamp");
  BindCommand(mnuStamp, [this] { mnuStampClick(); });
  BindCommand(mnuBarStamp, [this] { mnuBarStampClick(); });
  ShowStampDialog = [](TStampDialog& dialog) { ExecAsked(dialog); };
}

void TfrmMain::mnuStampClick() {
  if (DocumentBusy()) return;
  TfrmStamp dialog(*this, this);
  frmStamp = &dialog;
  ShowStampDialog(dialog);
  dialog.hide();
  frmStamp = nullptr;
}

void TfrmMain::mnuBarStampClick() {
  if (DocumentBusy()) return;
  TfrmBarStamp dialog(*this, this);
  frmBarStamp = &dialog;
  ShowStampDialog(dialog);
  dialog.hide();
  frmBarStamp = nullptr;
}

void TfrmMain::AddStamp(const std::string& file, bool allPages, int32_t code, int32_t offsetX, int32_t offsetY,
                        int32_t caller) {
  RunStamps(file, allPages, code, offsetX, offsetY, caller, false);
}

void TfrmMain::AddStampAnn(const std::string& file, bool allPages, int32_t code, int32_t offsetX, int32_t offsetY,
                           int32_t caller) {
  RunStamps(file, allPages, code, offsetX, offsetY, caller, true);
}

void TfrmMain::RunStamps(const std::string& file, bool allPages, int32_t code, int32_t offsetX, int32_t offsetY,
                         int32_t caller, bool asAnnotation) {
  TStampDialog* dialog = nullptr;
  if (caller == scBarcode)
    dialog = frmBarStamp;
  else
    dialog = frmStamp;
  const int32_t count = VavodIvMView1->ImageCount();
  if (count == 0 || DocumentBusy()) return;
  const TBusyMark busy(*this);

  TStampPlacement placement;
  placement.Code = code;
  placement.OffsetX = offsetX;
  placement.OffsetY = offsetY;
  if (dialog != nullptr) {
    placement.Width = dialog->StampWidth();
    placement.Height = dialog->StampHeight();
  }
  TStampSource stamp;
  if (!ReadStamp(file, stamp)) {
    // The window has said why; the dialog, which stays open, says that nothing was stamped.
    if (dialog != nullptr) dialog->RzStatusPane2->setText(Q(ReplaceAll(MsgText("MsgPagesStamped"), "%n", "0")));
    return;
  }
  // A barcode keeps its sharp edges at any size.
  if (caller == scBarcode) stamp.Filter = rfNone;
  // A page that could not be read is passed over: a stamp on the picture standing in for it would
  // never reach its file, in the image or as an object.
  std::string unread;
  const std::vector<int32_t> pages = ReadablePages(MarkedPages(allPages), TPageUse::ChangesPicture, &unread);

  Doc.AbortRequested = false;
  Doc.PageCommandIdle = false;
  WatchEscape();
  if (dialog != nullptr) {
    SHint(Q(MsgText("MsgESC")), dialog->RzStatusPane1);
    dialog->RzStatusPane2->setText(Q(MsgText("MsgWait")));
    dialog->ProgressBar1->setValue(0);
    dialog->ProgressBar1->show();
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QCoreApplication::processEvents();

  const TSelectionMemo memo = SelectionBracketStart();
  const auto total = static_cast<int32_t>(pages.size());
  const TDefaultCompressions defaults{Settings.DefColorCompression, Settings.DefGrayCompression,
                                      Settings.DefBWCompression};
  TPixelStep step("Stamp");
  int32_t n = 0;
  int32_t stamped = 0;
  int32_t locked = 0;
  for (const int32_t i : pages) {
    if (EscapeSeen()) Doc.AbortRequested = true;
    if (Doc.AbortRequested) break;
    ++n;
    if (dialog != nullptr) dialog->ProgressBar1->setValue(BatchProgressValue(n, total));
    QCoreApplication::processEvents();
    // Whatever goes wrong on a page leaves that page and goes on with the next.
    try {
      if (stamp.Empty()) continue;
      // Annotations locked by a password take no new object: the page is passed over, and the
      // end of the run says how many were.
      if (asAnnotation && PageAnnotationsLocked(i)) {
        ++locked;
        continue;
      }
      TIOParamsVals* params = VavodIvMView1->GetMIO().GetParams(i);
      if (params == nullptr) continue;
      // A page that cannot be kept for undo is not stamped.
      const std::string token = BackupPageForUndo(i);
      if (token.empty()) {
        step.NotBackedUp.push_back(i);
        continue;
      }
      const std::vector<std::string> backup = ImageBackupFiles(token);
      if (asAnnotation) {
        const TStampedPage done = AddStampObjects(params->GetImagingAnnot(), VavodIvMView1->ImageOriginalWidth(i),
                                                  VavodIvMView1->ImageOriginalHeight(i), stamp, placement);
        if (!done.Done) {
          RemoveBackupFile(backup.front());
          continue;
        }
        step.Tokens += token + " ";
        SetModifiedMark(true, i);
      } else {
        TIEBitmap page;
        const bool read = VavodIvMView1->CopyToIEBitmap(i, page);
        if (!read || !BurnStamp(page, stamp, placement, caller == scBarcode).Done) {
          RemoveBackupFile(backup.front());
          continue;
        }
        // A stamp past the page's right or bottom edge makes the page larger there: its old
        // pixels, and so its objects, keep their places.
        TPageGridChange grid = SameGrid(i);
        if (page.GetWidth() != grid.OldWidth() || page.GetHeight() != grid.OldHeight())
          grid = grid.Moved(TPageGridMove::Crop(grid.OldWidth(), grid.OldHeight(), 0, 0,
                                                page.GetWidth(), page.GetHeight()));
        const bool stored = PutPagePixels(step, i, page, grid, token, backup, [&] {
          if (page.GetPixelFormat() != ie24RGB) return;
          // A page not written in colour becomes a colour page with the stamp's colours.
          if (i < PageProperties.Count() && !WrittenInColour(PageProperties[i])) {
            SetDefColorCompr(PageProperties[i], defaults);
            params->TIFF_Compression = PageProperties[i].PageCompression;
          }
          params->TIFF_PhotometInterpret = ioTIFF_RGB;
          params->SamplesPerPixel = 3;
          params->BitsPerSample = 8;
        });
        if (!stored) continue;
      }
      ++stamped;
    } catch (const std::exception&) {
    }
  }
  SelectionBracketEnd(memo);

  if (dialog != nullptr) {
    dialog->RzStatusPane1->clear();
    // The dialog stays open with its preview as it was: the run says what it did.
    std::string done = ReplaceAll(MsgText("MsgPagesStamped"), "%n", std::to_string(stamped));
    if (locked > 0) done += " " + ReplaceAll(MsgText("MsgLockedPagesPassed"), "%n", std::to_string(locked));
    if (!unread.empty()) done += " " + unread;
    dialog->RzStatusPane2->setText(Q(Doc.AbortRequested ? MsgText("MsgAborted") + " " + done : done));
    dialog->ProgressBar1->hide();
  }
  QApplication::restoreOverrideCursor();
  Doc.PageCommandIdle = true;
  EndPixelStep(step);
  HistoryChange();
}

bool TfrmMain::ReadStamp(const std::string& file, TStampSource& stamp) {
  bool read = false;
  bool finished = false;
  {
    // Nothing may change the document while the window waits for the read.
    const TBusyMark busy(*this);
    WatchEscape();
    finished = RunOffWindowThread([&](const std::atomic<bool>& cancel) { read = stamp.Load(file, &cancel); });
  }
  if (!finished) {
    ShowMessage(QMessageBox::Information, Q(MsgText("MsgAborted")), QMessageBox::Ok);
    return false;
  }
  if (!read) {
    ShowMessage(QMessageBox::Warning,
                Q(FillPlaceholders(MsgText("MsgStampNotRead"), {{"%f", std::filesystem::path(file).filename().string()}, {"%M", stamp.LoadError()}})),
                QMessageBox::Ok);
  }
  return read;
}

void TfrmMain::SetStampMenu() {
  QAction* button = Action("btnStamp");
  QMenu* menu = button != nullptr ? button->menu() : nullptr;
  if (menu == nullptr) return;
  // The item of the stamp the tool places is the checked one.
  std::vector<TStampMenuItem> items;
  if (!StampMenuItems(Settings.StampFolder, StampAnnFile, items)) return;
  menu->clear();
  for (const TStampMenuItem& entry : items) {
    QAction* item = menu->addAction(Q(entry.Caption));
    item->setStatusTip(Q(entry.Hint));
    item->setToolTip(Q(entry.Hint));
    item->setCheckable(true);
    item->setChecked(entry.Checked);
    connect(item, &QAction::triggered, this, [this, item] { A17Click(item); });
  }
}

void TfrmMain::SetA(bool enabled) {
  if (Doc.DocMode != dmNormal) {
    if (QAction* hand = Action("btnHand")) hand->setChecked(enabled);
    return;
  }
  if (QAction* stamp = Action("btnStamp"); enabled && stamp != nullptr && !stamp->isEnabled()) SetStampMenu();
  for (std::string_view tool : kAnnotationTools) {
    if (QAction* action = Action(std::string(tool))) action->setEnabled(enabled);
  }
}
