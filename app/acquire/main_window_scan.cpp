// The main window's scanning: the choice of a scanner and the Scan command, which scans pages
// through the page strip's acquisition (SANE, read on a worker while the window stays
// responsive and ESC stops it) into the open document next to the selected page, or into a new
// untitled document. Each page stored by the acquisition gets its properties, captions, place
// and undo line in AfterTWAINPage; the lines of one scan share a tag, so that one Undo takes all
// its pages away. The rules without a window are in app/acquire/scan_rules.h.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QStyle>
#include <QToolBar>
#include <algorithm>
#include <optional>

#include "app/acquire/scan_dialogs.h"
#include "app/acquire/scan_rules.h"
#include "app/main_window.h"
#include "app/model/messages.h"
#include "app/widgets/asking_window.h"
#include "io/acquire_device.h"
#include "io/ioparams.h"
#include "io/vavodivmio.h"
#include "views/vavodivmview.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

void TfrmMain::CreateScanning() {
  mnuSelectScanner = new QAction("Select scanner...", this);
  mnuSelectScanner->setObjectName("mnuSelectScanner");
  mnuScan = new QAction(QIcon::fromTheme("scanner", style()->standardIcon(QStyle::SP_DesktopIcon)), "Scan...", this);
  mnuScan->setObjectName("mnuScan");
  btnScan = new QAction(mnuScan->icon(), mnuScan->text(), this);
  btnScan->setObjectName("btnScan");
  // In the File menu, a group of their own before the recent files.
  if (QMenu* file = mnuRecent->parentWidget() != nullptr ? qobject_cast<QMenu*>(mnuRecent->parentWidget()) : nullptr) {
    const QList<QAction*> items = file->actions();
    qsizetype at = items.indexOf(mnuRecent->menuAction());
    while (at > 0 && !items[at - 1]->isSeparator()) --at;
    QAction* before = at > 0 ? items[at - 1] : mnuRecent->menuAction();
    file->insertSeparator(before);
    file->insertActions(before, {mnuSelectScanner, mnuScan});
  }
  // On the main tool bar after Undo, in the order of the buttons' numbers.
  if (QToolBar* bar = findChild<QToolBar*>("TBToolbar2")) {
    const QList<QAction*> buttons = bar->actions();
    const qsizetype undo = buttons.indexOf(btnUndo);
    bar->insertAction(undo >= 0 && undo + 1 < buttons.size() ? buttons[undo + 1] : nullptr, btnScan);
  }
  connect(mnuSelectScanner, &QAction::triggered, this, &TfrmMain::mnuSelectScannerClick);
  for (QAction* scan : {mnuScan, btnScan}) BindCommand(scan, [this] { mnuScanClick(); });

  TVavodIvMIO& mio = VavodIvMView1->GetMIO();
  mio.OnAfterAcquireBitmap = [this](TVavodIvMIO& component, int32_t index) { AfterTWAINPage(component, index); };
  mio.TWainParams.OnSelectSource = [this](const std::vector<TIEAcquireSource>& sources, int32_t current) {
    if (sources.empty()) {
      ShowMessage(QMessageBox::Information, Q(MsgText("MsgNoScanner")), QMessageBox::Ok);
      return -1;
    }
    TScanSourceDialog dialog(sources, current, this);
    ExecAsked(dialog);
    return dialog.Chosen();
  };
  ShowScanOptionsDialog = [](TScanOptionsDialog& dialog) { return ExecAsked(dialog) == QDialog::Accepted; };
  mio.TWainParams.OnShowDialog = [this](TIEAcquireDevice& device) {
    // The device opened with its own defaults: the dialog shows what the user chose last time.
    const auto kept = ScanOptionsKept.find(device.Name());
    if (kept != ScanOptionsKept.end()) RestoreScanOptions(device, kept->second);
    TScanOptionsDialog dialog(device, this);
    if (!ShowScanOptionsDialog(dialog)) return false;
    ScanOptionsKept[device.Name()] = ScanOptionValues(device);
    return true;
  };
}

void TfrmMain::mnuSelectScannerClick() {
  TVavodIvMIO& mio = VavodIvMView1->GetMIO();
  mio.TWainParams.SelectedSource = Settings.ScanName;
  if (!mio.ChooseAcquireSource(0)) return;
  ScanSourceIndex = mio.TWainParams.SelectedSourceIndex();
  Settings.ScanName = mio.TWainParams.SelectedSource;
  ChangeSettings([this](TSettingsKey& key) { key.WriteString("ScanName", Settings.ScanName); });
  ResetMenu();
}

void TfrmMain::mnuScanClick() {
  if (!mnuScan->isEnabled() || Doc.Busy != TDocumentBusy::Idle || LoadingPages()) return;
  TVavodIvMIO& mio = VavodIvMView1->GetMIO();
  TwainScanActive = false;
  ScanSourceIndex = -1;
  if (!Settings.ScanName.empty()) {
    mio.TWainParams.FillSourceList();
    ScanSourceIndex = FindScanSource(mio.TWainParams.Sources, Settings.ScanName);
  }
  if (ScanSourceIndex < 0) mnuSelectScannerClick();
  bool scanned = false;
  std::string failure;
  if (ScanSourceIndex >= 0) {
    mio.TWainParams.SelectSourceByIndex(ScanSourceIndex);
    for (QAction* item : {mnuScan, btnScan, mnuSelectScanner}) item->setEnabled(false);
    const int32_t before = VavodIvMView1->ImageCount();
    const int32_t selected = VavodIvMView1->SelectedImage();
    // The document is busy until the pages are in; a stop asked meanwhile ends with the scan.
    std::optional<TBusyMark> busy(std::in_place, *this, TDocumentBusy::Scanning);
    WatchEscape();
    TwainScanActive = true;
    ScanUndoTag = NewUndoKey();
    ApplyScanSettings(Settings, mio.TWainParams);
    RzStatusPane2->setText(Q(MsgText("MsgScanTWAIN")));
    SHint(Q(MsgText("MsgESC")), RzStatusPane1);
    // A page scanned before the first page: the acquisition puts it after that page (its step
    // moves every page one place right), and the first page then goes behind the new ones.
    const bool beforeFirst = Settings.ScanInsertBefore && selected == 0 && before > 0;
    mio.Tag = Settings.ScanInsertBefore ? 1 : 0;
    // While a page is read the window stays responsive, shows how far the page is, and ESC stops
    // the scan.
    const auto stripProgress = VavodIvMView1->OnProgress;
    VavodIvMView1->OnProgress = [this, &mio](TVavodIvMView&, int32_t percent) {
      if (EscapeSeen()) mio.Aborting = true;
      ProgressBar1->setValue(percent);
      ProgressBar1->show();
      QCoreApplication::processEvents();
    };
    if (beforeFirst) VavodIvMView1->LockPaint();
    mio.Acquire(0);
    VavodIvMView1->OnProgress = stripProgress;
    const int32_t added = VavodIvMView1->ImageCount() - before;
    if (beforeFirst) {
      if (added > 0) {
        MoveFromTo(0, added);
        // Undone first, before the scanned pages are taken away from where they went in.
        History.Append(MoveFromToLine(ScanUndoTag, 0, added));
        VavodIvMView1->SetSelectedImage(added - 1);
      }
      VavodIvMView1->UnlockPaint();
    }
    mio.Tag = 0;
    // The reason in the program's language; the component's ErrorText is English.
    const std::string why = ScanProblemText(mio.AcquireFailure);
    if (mio.Aborting && !why.empty()) {
      failure = FillPlaceholders(MsgText("MsgScanStopped"), {{"%M", why}, {"%n", std::to_string(added)}});
    } else if (!why.empty()) {
      failure = FillPlaceholders(MsgText("MsgScanError"), {{"%M", why}});
    }
    // The commands the scan held back come back.
    busy.reset();
    if (added == 0) {
      RzStatusPane2->setText(Q(MsgText("MsgReady")));
      RzStatusPane1->clear();
      ProgressBar1->hide();
      for (QAction* item : {mnuScan, btnScan, mnuSelectScanner}) item->setEnabled(true);
      TwainScanActive = false;
      if (!failure.empty()) ShowMessage(QMessageBox::Warning, Q(failure), QMessageBox::Ok);
      return;
    }
    // The pages take the resolution they were scanned at.
    for (int32_t i = 0; i < PageProperties.Count(); ++i) {
      const TIOParamsVals* record = mio.GetParams(i);
      if (record == nullptr) continue;
      if (PageProperties[i].PageDpiX == 0) PageProperties[i].PageDpiX = record->DpiX;
      if (PageProperties[i].PageDpiY == 0) PageProperties[i].PageDpiY = record->DpiY;
    }
    if (VavodIvMView1->SelectedImage() < 0) VavodIvMView1->SetSelectedImage(VavodIvMView1->ImageCount() - 1);
    VavodIvMView1ImageSelect(VavodIvMView1->SelectedImage());
    SetModifiedMark(true, -1);
    TwainScanActive = false;
    ReDrawPageCaptions();
    scanned = true;
  }
  ResetMenu();
  RzStatusPane2->setText(Q(MsgText("MsgReady")));
  RzStatusPane1->clear();
  ProgressBar1->hide();
  for (QAction* item : {mnuScan, btnScan, mnuSelectScanner}) item->setEnabled(true);
  if (scanned && !failure.empty()) ShowMessage(QMessageBox::Warning, Q(failure), QMessageBox::Ok);
}

void TfrmMain::AfterTWAINPage(TVavodIvMIO& component, int32_t index) {
  if (!TwainScanActive) return;
  const int32_t count = VavodIvMView1->ImageCount();
  // The first page of an empty window makes a new untitled document.
  if (count == 1) {
    NameNewDocument();
    ClearHistory();
    PageCaptions.clear();
    ScanUndoTag.clear();
  }
  OpenPropertiesAt(PageProperties, count, index);
  PageCaptions.resize(static_cast<size_t>(std::max(count - 1, 0)));
  const TIOParamsVals* record = component.GetParams(index);
  TPageCaption caption;
  caption.Width = VavodIvMView1->ImageOriginalWidth(index);
  caption.Height = VavodIvMView1->ImageOriginalHeight(index);
  caption.SourceName = MsgText("MsgScan2");
  caption.Changed = true;
  PageCaptions.insert(PageCaptions.begin() + std::clamp(index, 0, count - 1), caption);
  VavodIvMView1->SetSelectedImage(index);
  const TDefaultCompressions defaults{Settings.DefColorCompression, Settings.DefGrayCompression,
                                      Settings.DefBWCompression};
  TPageProperties& properties = PageProperties[index];
  properties = TPageProperties{};
  SetScannedPageProperties(record != nullptr ? ScannedPixelFormat(record->BitsPerSample, record->SamplesPerPixel)
                                             : ie24RGB,
                           defaults, properties);
  properties.PageDpiX = properties.PageDpiY = 0;
  PageProperties.ResetTIFFProperties(index);
  properties.PageIPTCSource = Settings.ScanName;
  ApplyPageCaptions(index);
  // Each page goes after the one the insertion index stood on, so that the pages of one scan
  // keep their order behind the selected page.
  int32_t at = index;
  if (count > 1 && index + 1 < count) {
    MoveRight(index);
    at = index + 1;
    VavodIvMView1->SetSelectedImage(at);
  }
  // The page stays here while the scan goes on (the later pages go behind it); its line, one of
  // the scan's group, removes it from here.
  if (!ScanUndoTag.empty()) History.Append(DroppedPageLine(ScanUndoTag, at));
  QCoreApplication::processEvents();
}
