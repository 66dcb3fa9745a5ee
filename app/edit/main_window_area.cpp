// The page view's area commands: Copy and Cut of the selected objects and of the selected area,
// Crop to the area, and Paste of a picture from the clipboard as the whole page or as an area
// floating over the page until it is merged (the merge is in main_window_annotate.cpp). Every
// change to the page is a "Paste" step of the undo log with the image backup of the page it
// changed; a floating picture is a change of the document that every save, close and page
// command puts into the page first.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>
#include <cmath>
#include <optional>

#include "app/edit/area_clipboard.h"
#include "app/main_window.h"
#include "app/model/messages.h"
#include "app/pages/property_rules.h"
#include "app/pages/unread_pages.h"
#include "annotations/ievect.h"
#include "core/iebitmap.h"
#include "io/ioparams.h"
#include "io/vavodivmio.h"
#include "platform/ieclipboard.h"
#include "processing/ieclipboard.h"
#include "processing/vavodivproc.h"
#include "views/vavodivmview.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

constexpr TIEMouseInteract kAreaInteract = miSelect | miMoveLayers | miResizeLayers;

// Inserts an action into a menu before another one (at the end when that one is not in it).
void InsertBefore(QMenu* menu, QAction* before, QAction* action) {
  menu->insertAction(menu->actions().contains(before) ? before : nullptr, action);
}

}  // namespace

void TfrmMain::CreateAreaCommands() {
  const auto popup = [this](const char* name, QAction* twin) {
    auto* action = new QAction(twin->text(), this);
    action->setObjectName(name);
    // The short cut is shown; the key itself stays with the Edit menu's item.
    action->setShortcut(twin->shortcut());
    action->setShortcutContext(Qt::WidgetShortcut);
    return action;
  };
  popCut = popup("popCut", mnuCut);
  popCopy = popup("popCopy", mnuCopy);
  InsertBefore(TBPopupMenu2, popPaste, popCut);
  InsertBefore(TBPopupMenu2, popPaste, popCopy);
  popCrop = new QAction("Crop", this);
  popCrop->setObjectName("popCrop");
  const QList<QAction*> items = TBPopupMenu2->actions();
  const qsizetype at = items.indexOf(popPaste);
  TBPopupMenu2->insertAction(at >= 0 && at + 1 < items.size() ? items[at + 1] : nullptr, popCrop);
  mnuCrop = new QAction(popCrop->text(), this);
  mnuCrop->setObjectName("mnuCrop");
  if (auto* page = menuBar()->findChild<QMenu*>("mnuPage")) {
    page->addAction(mnuCrop);
    // Crop needs an area selected in the page view.
    connect(page, &QMenu::aboutToShow, this, [this] {
      mnuCrop->setEnabled(VavodIv1->GetSelected() && Doc.Busy == TDocumentBusy::Idle && Doc.DocMode == dmNormal);
    });
  }
  BindCommand(popCopy, [this] { popCopyClick(); });
  BindCommand(popCut, [this] { popCutClick(); });
  BindCommand(popCrop, [this] { CutCrop(popCrop); });
  BindCommand(mnuCrop, [this] { CutCrop(mnuCrop); });
  // The view's own undo is not used by the window: the log keeps the page's backups.
  VavodIv1->Proc().AutoUndo = false;
}

void TfrmMain::popCopyClick() {
  if (VavodIv1->SelectedCount() > 0 && CurrentAnnObject >= 0) annCopyClick();
  if (VavodIv1->GetSelected()) CopyAreaPage(popCopy);
}

void TfrmMain::popCutClick() {
  if (VavodIv1->SelectedCount() > 0 && CurrentAnnObject >= 0 && Doc.DocMode == dmNormal) {
    annCopyClick();
    annDeleteClick();
  }
  if (VavodIv1->GetSelected()) CutCrop(mnuCut);
}

void TfrmMain::CopyAreaPage(QAction*) {
  TIEBitmap* image = VavodIv1->GetIEBitmap();
  if (image == nullptr || image->IsEmpty() || !VavodIv1->GetSelected() || DocumentBusy()) return;
  // A page that could not be read shows a picture standing in for it, which is not copied.
  if (ReadablePages({VavodIvMView1->SelectedImage()}, TPageUse::NeedsPicture).empty()) return;
  // The window is repainted before the area is taken: the page shown must stay meanwhile.
  const TBusyMark busy(*this);
  RzStatusPane2->setText(Q(MsgText("MsgWait")));
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  // The selected pixels, those outside the selected shape in the view's background.
  TIEBitmap area;
  if (VavodIv1->CopySelectionToBitmap(area)) {
    const TIEPixelFormat format = image->GetPixelFormat();
    bool copied = false;
    if (format == ie1g || format == ie24RGB || format == ieCIELab) {
      // These the processor copies in their own format too, for a paste that keeps it.
      copied = VavodIv1->Proc().SelCopyToClip(true);
    } else {
      area.SetPixelFormat(ie24RGB);
      const std::vector<uint8_t> dib =
          IECopyBitmaptoDIBEx(area, 0, 0, 0, 0, VavodIv1->GetDpiX(), VavodIv1->GetDpiY());
      copied = !dib.empty() && IESetClipboardItems({{IEBmpClipboardFormat, IEDIBToBMPFile(dib)}});
    }
    if (copied) AddPngToClipboard(area);
  }
  ReadClipboardFacts();
  CheckClipboard();
  RzStatusPane2->setText(Q(MsgText("MsgReady")));
  QApplication::restoreOverrideCursor();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TfrmMain::CutCrop(QAction* item) {
  // A floating area is put into the page before any command (StoreTypedInput); until then the
  // page view shows more than the page.
  if (!VavodIv1->GetSelected() || VavodIv1->LayersCount() > 1 || DocumentBusy() || Doc.DocMode != dmNormal) return;
  const int32_t cur = VavodIvMView1->SelectedImage();
  if (cur >= 0 && cur < VavodIvMView1->ImageCount() && !ReadablePages({cur}, TPageUse::ChangesPicture).empty()) {
    // The window is repainted before the page changes: nothing else may change it meanwhile.
    const TBusyMark busy(*this);
    Doc.PageCommandIdle = false;
    RzStatusPane2->setText(Q(MsgText("MsgWait")));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Without its backup the change could not be undone: the page then stays as it is.
    TPixelStep step("Paste");
    const std::string token = BackupPageForUndo(cur);
    const auto finish = [&] {
      RzStatusPane2->setText(Q(MsgText("MsgReady")));
      QApplication::restoreOverrideCursor();
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      Doc.PageCommandIdle = true;
      EndPixelStep(step);
    };
    if (token.empty()) {
      step.NotBackedUp.push_back(cur);
      finish();
      return;
    }
    const std::vector<std::string> backup = ImageBackupFiles(token);
    TVavodIvProc& proc = VavodIv1->Proc();
    TPageGridChange grid = SameGrid(cur);
    if (item == mnuCut || item == popCut) {
      TIEBitmap area;
      VavodIv1->CopySelectionToBitmap(area);
      // The area cut out is left white, whatever the view's background.
      VavodIv1->SetBackground(clWhite);
      const bool cut = proc.SelCutToClip(true);
      VavodIv1->SetBackground(static_cast<TColor>(Settings.MainBackgr));
      if (!cut) {
        // The page is as it was: no step to undo, and the user hears why.
        RemoveBackupFile(backup.front());
        finish();
        ShowMessage(QMessageBox::Critical, Q(MsgText("MsgAreaNotCut")), QMessageBox::Ok);
        return;
      }
      AddPngToClipboard(area);
    } else {
      // The page becomes the selection's bounding box: its objects move by the box's corner.
      TIEBitmap& page = *VavodIv1->GetIEBitmap();
      const TIEMask& mask = *VavodIv1->GetSelectionMask();
      const int32_t width = page.GetWidth(), height = page.GetHeight();
      const int32_t left = std::max(mask.GetX1(), 0), top = std::max(mask.GetY1(), 0);
      proc.CropSel();
      grid = grid.Moved(
          TPageGridMove::Crop(width, height, left, top, page.GetWidth(), page.GetHeight()));
    }
    PutPagePixels(step, cur, *VavodIv1->GetIEBitmap(), grid, token, backup);
    // The view shows the page as it now is: cut or cropped, or as it was.
    VavodIvMView1ImageSelect(cur);
    finish();
  }
  ReadClipboardFacts();
  CheckClipboard();
}

void TfrmMain::PasteAreaPage(QAction* item) {
  const int32_t a = VavodIvMView1->SelectedImage();
  if (!CheckClipboard() || a < 0 || a >= VavodIvMView1->ImageCount() || DocumentBusy()) return;
  // A picture replaces a page that could not be read; one pasted into it would never reach its
  // file.
  if (item != popPastePage && ReadablePages({a}, TPageUse::ChangesPicture).empty()) return;
  TIEBitmap picture;
  if (!ReadClipboardPicture(picture) || picture.IsEmpty()) return;
  // The window is repainted before the page changes: nothing else may change it meanwhile.
  const TBusyMark busy(*this);
  Doc.PageCommandIdle = false;
  RzStatusPane2->setText(Q(MsgText("MsgWait")));
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  const auto finish = [this] {
    ReadClipboardFacts();
    CheckClipboard();
    RzStatusPane2->setText(Q(MsgText("MsgReady")));
    QApplication::restoreOverrideCursor();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    Doc.PageCommandIdle = true;
  };
  TPixelStep step("Paste");
  const std::string token = BackupPageForUndo(a);
  if (token.empty()) {
    step.NotBackedUp.push_back(a);
    finish();
    EndPixelStep(step);
    return;
  }
  if (item == popPastePage) {
    TIEBitmap* shown = VavodIv1->GetLayer(0)->GetBitmap();
    const TIEPixelFormat before = shown != nullptr ? shown->GetPixelFormat() : ieNone;
    // Another picture in the page's place: the page keeps what describes it, and its objects
    // stay where they lie on the sheet, moved inside where the picture is smaller.
    PutPagePixels(
        step, a, picture, SameGrid(a).NewPicture(picture.GetWidth(), picture.GetHeight()), token,
        ImageBackupFiles(token), [&] {
          // The page has a picture of its own now, which a save writes (the backup keeps what it
          // was).
          VavodIvMView1->GetMIO().ForgetStoredPage(a);
          TIOParamsVals* record = VavodIvMView1->GetMIO().GetParams(a);
          if (record != nullptr && a < PageProperties.Count() &&
              PageTakesPixelFormat(before, picture.GetPixelFormat(), PageProperties[a]))
            UpdateMIOProperties(picture.GetPixelFormat(),
                                {Settings.DefColorCompression, Settings.DefGrayCompression,
                                 Settings.DefBWCompression},
                                *record, PageProperties[a]);
          if (a < static_cast<int32_t>(PageCaptions.size())) {
            TPageCaption& caption = PageCaptions[static_cast<size_t>(a)];
            caption.NewEmpty = caption.LoadFailed = false;
            caption.SourceName = MsgText("MsgInserted");
          }
          // Its names, notes, XMP and IPTC still describe the page; only where its picture came
          // from is new.
          if (!IsDcxDocument(Doc) && a < PageProperties.Count())
            PageProperties[a].PageIPTCSource = "Clipboard";
        });
    VavodIvMView1ImageSelect(a);
    finish();
    EndPixelStep(step);
  } else {
    // The picture floats over the page until it is put into it (PutFloatingPaste), which then
    // takes it with its record, its line and the page's mark. It is a change of the document
    // already: a save or a close finds it marked.
    const bool marked = !Doc.Modified;
    SetModifiedMark(true, -1);
    FloatingPaste = {PageId(a), token, marked};
    if (!btnSelectArea->isChecked()) btnSelectArea->trigger();
    VavodIv1->SetMouseInteract(0);
    VavodIv1->SetMouseInteract(kAreaInteract);
    const int32_t layer = VavodIv1->LayersAdd();
    VavodIv1->SetCurrentLayer(layer);
    TIELayer& floating = *VavodIv1->GetLayer(layer);
    floating.GetBitmap()->Assign(&picture);
    // The picture floats at the page position shown at the view's top-left corner.
    floating.PosX = static_cast<int32_t>(std::lround(VavodIv1->GetViewX() * 100.0 / VavodIv1->GetZoomX()));
    floating.PosY =
        static_cast<int32_t>(std::lround(VavodIv1->GetViewY() * 100.0 / VavodIv1->GetZoomY()));
    floating.Width = picture.GetWidth();
    floating.Height = picture.GetHeight();
    VavodIv1->SetMouseInteract(kAreaInteract);
    VavodIv1->Update();
    // Undo now takes the floating picture away.
    HistoryChange();
    finish();
  }
}
