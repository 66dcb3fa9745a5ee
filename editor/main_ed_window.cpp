// The bitmap editor's window behaviour: showing and closing with its result, apply, exit,
// reload, page switching, undo, the menu state and the busy states (see main_ed.h).
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusTipEvent>
#include <QToolBar>

#include "app/model/editor_host.h"
#include "app/model/messages.h"
#include "core/iebitmap.h"
#include "editor/editor_rules.h"
#include "editor/main_ed.h"
#include "editor/text_panel.h"
#include "platform/ieclipboard.h"
#include "processing/ieclipboard.h"
#include "processing/vavodivproc.h"

// --- Showing and closing ----------------------------------------------------------------------

int32_t TfrmMainEd::ShowModal() {
  // Runs a local event loop until closeEvent emits Closed, then returns Tag, which is 1 when the
  // edit was applied.
  setWindowModality(Qt::ApplicationModal);
  QEventLoop loop;
  const QMetaObject::Connection done = connect(this, &TfrmMainEd::Closed, &loop, &QEventLoop::quit);
  show();
  // A window that is already gone after show() has sent its Closed, and a quit before exec is
  // lost, so the loop would never end.
  if (isVisible()) loop.exec();
  disconnect(done);
  // Nothing hands the keys back to the window under a closed main window (a dialog's exec
  // does): its owner takes them.
  if (QWidget* owner = parentWidget(); owner != nullptr && owner->isVisible()) owner->activateWindow();
  return Tag;
}

void TfrmMainEd::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Spontaneous events come from the window system, for instance when a minimised window is
  // restored. Running FormShow then would clear FModified in the middle of an edit.
  if (!event->spontaneous()) FormShow();
}

void TfrmMainEd::FormShow() {
  TVavodIvView::PixelGridZoomThreshold = kGridThreshold;
  // Cleared before ResetMMenu, which sets the Apply actions and the star in the caption from it.
  FModified = false;
  ResetMMenu();
  Action("btnApply")->setToolTip({});
  Action("mnuExit")->setText(QString::fromStdString(MsgText("EdMsgExit")));
  SetHint(Action("btnExit"), MsgText("EdMsgExit") + "|");
  ColorPanel->setToolTip(QString::fromStdString(MsgText("IE_Color") + " F"));
  ColorPanelBack->setToolTip(QString::fromStdString(MsgText("IE_Color") + " B"));
  // A tool-bar button takes the caption of its menu twin as its hint.
  for (QAction* button : TBToolbar1->actions()) {
    const std::string name = button->objectName().toStdString();
    if (!name.starts_with("btn")) continue;
    // "btnUndo" looks for "mnuUndo"; a button without such a twin keeps its hint.
    if (QAction* twin = Action("mnu" + name.substr(3))) SetHint(button, twin->text().toStdString() + "|");
  }
  // These buttons take their hints from the host's buttons, whose names partly differ: the first
  // name is the editor's, the second the host's.
  const std::pair<const char*, const char*> hosts[] = {{"btnZoomIn", "btnZoomIn"},   {"btnZoomOut", "btnZoomOut"},
                                                       {"btnZoom100", "btn100"},     {"btnAutoZoom", "btnAZ"},
                                                       {"btnPrevPg", "btnPreviousPage"}, {"btnNextPg", "btnNextPage"}};
  for (const auto& [own, hosts_] : hosts) SetHint(Action(own), Host.ButtonHint(hosts_));
  CheckClipbrd();
  IE1->setFocus();
}

void TfrmMainEd::closeEvent(QCloseEvent* event) {
  // What floats over the page is part of the edit the question is about.
  Insert();
  if (FModified) {
    const QMessageBox::StandardButton answer =
        ShowMessage(QMessageBox::Question, QString::fromStdString(MsgText("EdMsgPageEdited")),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // An ignored event keeps the window open, and since Closed is not emitted, ShowModal goes on
    // waiting.
    if (answer == QMessageBox::Cancel) {
      event->ignore();
      return;
    }
    // "No" leaves Tag as it is, so without an earlier apply the edit is dropped.
    if (answer == QMessageBox::Yes) Tag = 1;
  }
  // Text layers have to be merged before Image() is handed to the host below.
  ComposeTextLayers();
  // An applied edit goes into the page before the editor closes: when the page cannot take it
  // (the window has said why), the editor stays open with the edit.
  if (Tag == 1 && !Host.PutEditedPage(Host.SelectedPage(), Image(), EditorGrid())) {
    // Both are set back because mnuApplyClick may have changed them: the next attempt to close
    // asks again instead of applying unasked.
    Tag = 0;
    FModified = true;
    event->ignore();
    return;
  }
  if (Text != nullptr) Text->close();
  event->accept();
  QMainWindow::closeEvent(event);
  // Sent only when the close was accepted, as this is what ends the loop in ShowModal.
  emit Closed();
}

// Clearing FModified makes closeEvent skip its question, and Tag 1 makes it put the page. The
// paste is inserted first so that it belongs to what is applied.
void TfrmMainEd::mnuApplyClick() {
  Insert();
  Tag = 1;
  FModified = false;
  close();
}

void TfrmMainEd::mnuExitClick() {
  // The paste is dropped rather than inserted: closeEvent calls Insert, which does nothing once
  // the floating view is hidden. With FModified cleared, the window closes without a question.
  HidePaste();
  FModified = false;
  close();
}

void TfrmMainEd::mnuReloadClick() {
  HardWait();
  HidePaste();
  while (IE1->LayersCount() > 1) IE1->LayersRemove(IE1->LayersCount() - 1);
  // Only the page layer is left by now, and LoadPage loads with it current.
  IE1->SetCurrentLayer(0);
  LoadPage(false);
  Enable({"mnuUndo", "btnUndo"}, false);
  btnRectClick(Action("btnRect"));
  HardFinished();
  // Cleared after loading and the tool change, so that a change reported by either does not leave
  // the fresh page marked as edited.
  FModified = false;
  Enable({"mnuApply", "btnApply"}, false);
  MarkCaption(false);
}

// --- Changes --------------------------------------------------------------------------------

void TfrmMainEd::IE1ImageChange() {
  FModified = true;
  TVavodIvProc& proc = IE1->Proc();
  // While a layer above the page is current, the oldest undo step is checked, at the highest
  // index: with 3 steps, index 2. If its caption contains "Resample", the whole undo list is
  // emptied, not just that step.
  if (IE1->GetLayersCurrent() > 0 && proc.UndoCount() > 0) {
    std::string oldest;
    proc.GetUndoCaption(proc.UndoCount() - 1, oldest);
    if (oldest.find("Resample") != std::string::npos) proc.ClearAllUndo();
  }
  // Asked after the possible clearing above, so the undo actions match the list as it is now.
  Enable({"mnuUndo", "btnUndo"}, proc.CanUndo());
  Enable({"mnuReload", "btnReload", "mnuApply", "btnApply"}, true);
  Action("mnuExit")->setText(QString::fromStdString(MsgText("EdMsgExitWithout")));
  SetHint(Action("btnExit"), MsgText("EdMsgExitWithout") + "|");
  MarkCaption(true);
}

void TfrmMainEd::MarkCaption(bool modified) {
  QString caption = windowTitle();
  // Old stars go first, so repeated calls leave one star at most. This takes out every star in the
  // title, wherever it stands.
  caption.remove('*');
  if (modified) caption += '*';
  setWindowTitle(caption);
}

// Changes only what the window shows; FModified is left to the callers.
void TfrmMainEd::ShowUnmodified(const std::string& exitCaption) {
  Action("btnApply")->setToolTip({});
  Enable({"mnuApply", "btnApply"}, false);
  MarkCaption(false);
  Action("mnuExit")->setText(QString::fromStdString(exitCaption));
  SetHint(Action("btnExit"), exitCaption + "|");
}

// --- Page switching -------------------------------------------------------------------------

void TfrmMainEd::EditSelectedUpDown(int32_t page) {
  // Covers the previous button on the first page, which asks for -1, and the next button on the
  // last page, which asks for PageCount().
  if (page < 0 || page >= Host.PageCount()) return;
  Insert();
  // Text layers that are not yet merged count as an edit even when FModified is not set.
  if (HasTextLayers() || FModified) {
    const QMessageBox::StandardButton answer =
        ShowMessage(QMessageBox::Question, QString::fromStdString(MsgText("EdMsgPageEdited")),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer == QMessageBox::Cancel) return;
    // Merged for "No" as well as "Yes". The answer is stored afterwards, so it overrides anything
    // that merging did to FModified.
    ComposeTextLayers();
    FModified = answer == QMessageBox::Yes;
  }
  if (FModified) {
    // The edit goes into the page as an undoable step of the document. When the page cannot
    // take it (the window has said why), the editor stays on its page with the edit.
    if (!Host.PutEditedPage(Host.SelectedPage(), Image(), EditorGrid())) return;
    ShowUnmodified(Host.ExitCaption());
    FModified = false;
  }
  // The selection moves only now, because PutEditedPage above needs SelectedPage() to be the page
  // that was edited.
  Host.SelectPageQuietly(page);
  ShowPageNavigation();
  // A result from the page just left must not count for the new one.
  Tag = 0;
  LoadPage(false);
  ResetMMenu();
  if (!FModified) ShowUnmodified(Host.ExitCaption());
}

void TfrmMainEd::PgEditNrAcceptText(const QString& text) {
  const std::optional<int32_t> page =
      PageBoxTarget(text.toStdString(), MsgText("MsgPageOf"), Host.SelectedPage() + 1, Host.PageCount());
  // The box goes on showing the page it shows.
  ShowPageNavigation();
  if (page) EditSelectedUpDown(*page);
}

void TfrmMainEd::btnPrevPgClick() { EditSelectedUpDown(Host.SelectedPage() - 1); }

void TfrmMainEd::btnNextPgClick() { EditSelectedUpDown(Host.SelectedPage() + 1); }

// --- Undo -----------------------------------------------------------------------------------

void TfrmMainEd::mnuUndoClick() {
  TVavodIvProc& proc = IE1->Proc();
  if (!proc.CanUndo()) return;
  HardWait();
  // Compared after the undo to see whether it brought layers back.
  const int32_t layers = IE1->LayersCount();
  proc.Undo(false);
  // Text layers brought back are edited with the text tool again.
  if (IE1->LayersCount() > layers) ActivateTextTool();
  // The pixel grid threshold is shared by all views, and it is switched to the no-grid value as
  // long as text layers are present.
  TVavodIvView::PixelGridZoomThreshold = HasTextLayers() ? kNoGridThreshold : kGridThreshold;
  // The step just undone leaves the list, so that CanUndo and the next undo refer to the step
  // before it.
  proc.ClearUndoAt(0);
  Enable({"mnuUndo", "btnUndo"}, proc.CanUndo());
  if (Text != nullptr) {
    Text->btnCompose->setEnabled(HasTextLayers());
    Text->btnRemove->setEnabled(HasTextLayers() && IE1->GetLayersCurrent() > 0);
  }
  HardFinished();
}

// --- Menu state -----------------------------------------------------------------------------

void TfrmMainEd::Enable(std::initializer_list<const char*> names, bool enabled) {
  // Each name must belong to an existing action, as the result of Action is used untested.
  for (const char* name : names) Action(name)->setEnabled(enabled);
}

bool TfrmMainEd::ImageEmpty() { return Image().GetWidth() == 0 || Image().GetHeight() == 0; }

// Works in passes: first everything follows whether there is an image, then the page's format and
// kind take entries away. Later lines override earlier ones, so their order matters.
void TfrmMainEd::ResetMMenu() {
  const bool e = !ImageEmpty();
  const bool selected = IE1->GetSelected();
  Action("mnuCut")->setEnabled(e && selected);
  Enable({"mnuCutOut", "mnuCopy", "mnuInformation", "btnCut", "btnCopy", "btnPaste", "mnuEffects", "btnEffects",
          "mnuNegative", "mnuConvertToGray", "btn90clock", "btn90anticlock", "btn180", "mnuFlip", "mnuMirror",
          "mnuDeskew", "mnuResize", "btnText", "btnAdjust", "btnRect", "btnPoly", "mnuAdjust", "mnuHistogram",
          "mnuConvertToBW", "mnuReduceColors", "mnuEdge", "mnuBalance", "mnuSelectAll", "mnuRemovePixels",
          "mnuRemoveNoise"},
         e);
  mnuRotate->menuAction()->setEnabled(e);
  Enable({"mnuConvertTo24", "mnuUndo", "btnUndo", "mnuCrop", "mnuDeselect", "mnuRedEye", "mnuInvert"}, false);
  RzStatus6->hide();
  Enable({"mnuApply", "btnApply"}, FModified);
  MarkCaption(FModified);
  // Choosing the rectangle tool can drop the selection, which is why the selection is read anew
  // further down.
  UpdateSelection();
  CheckClipbrd();
  CheckZoom();
  if (!e) {
    RzStatus5->clear();
    RzStatus5->setCursor(Qt::ArrowCursor);
    RzStatus5->setProperty("clickable", false);
    return;
  }
  const TIEPixelFormat format = Image().GetPixelFormat();
  // Only a 24-bit page of colour class 0 keeps the colour entries. A black and white page may also
  // be held in 24 bits, as Insert leaves it with class 1, so the format alone does not decide.
  // Conversion to 24 bits is offered for class 0 in another format.
  if (!(format == ie24RGB && PageColorClass == 0)) {
    Action("mnuConvertTo24")->setEnabled(PageColorClass == 0);
    Enable({"mnuAdjust", "btnAdjust", "mnuEffects", "btnEffects", "mnuEdge", "mnuBalance", "mnuReduceColors",
            "mnuConvertToGray", "mnuConvertToBW", "mnuHistogram"},
           false);
  }
  if (!MakePreviews) Enable({"mnuAdjust", "btnAdjust", "mnuEffects", "btnEffects", "mnuReduceColors"}, false);
  const bool blackAndWhite = format == ie1g || PageColorClass > 0;
  for (const char* name : {"mnuRemovePixels", "mnuRemoveNoise"}) {
    Action(name)->setEnabled(blackAndWhite);
    // While the entry is disabled, its hint says why.
    SetHint(Action(name), blackAndWhite ? std::string() : "|" + MsgText("EdMsgBW"));
  }
  CheckClipbrd();
  const bool selectedNow = IE1->GetSelected();
  Enable({"mnuCrop", "mnuDeselect", "mnuRedEye", "mnuInvert"}, selectedNow);
  Enable({"mnuUndo", "btnUndo"}, IE1->Proc().CanUndo());
}

void TfrmMainEd::mnuMEditClick() {
  const bool selected = IE1->GetSelected();
  Enable({"mnuCut", "btnCut", "mnuCutOut", "mnuCrop", "mnuDeselect", "mnuInvert"}, selected);
  Action("mnuRedEye")->setEnabled(selected && Image().GetPixelFormat() == ie24RGB);
  CheckClipbrd();
}

void TfrmMainEd::CheckClipbrd() {
  // Stays false when the clipboard cannot be opened, which disables pasting. Otherwise one of the
  // four formats is enough.
  bool picture = false;
  if (IEOpenClipboard()) {
    for (const char* format : {IERawClipboardFormat, IEPngClipboardFormat, IEBmpClipboardFormat, IEEmfClipboardFormat})
      picture = picture || !IEFindClipboardFormat(format).empty();
  }
  Enable({"mnuPaste", "btnPaste"}, picture);
}

// --- Busy states ----------------------------------------------------------------------------

void TfrmMainEd::Wait(const std::string& text) {
  if (IE1->GetSelected()) IE1->viewport()->setCursor(Qt::WaitCursor);
  // Qt stacks override cursors. ScreenBusy keeps it to one, so a Wait inside a HardWait, as in
  // Insert, still needs a single restore.
  if (!ScreenBusy) QApplication::setOverrideCursor(Qt::WaitCursor);
  ScreenBusy = true;
  RzStatus1->setText(QString::fromStdString(text.empty() ? MsgText("MsgWait") : text));
  // Lets the new text and cursor appear, but holds back clicks and keys that could start another
  // command meanwhile.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TfrmMainEd::Finished() {
  RzProgressBar->setValue(0);
  RzProgressBar->hide();
  // Inside a HardWait only the progress bar is reset; the rest of the busy state lasts until
  // HardFinished.
  if (HardBusy) return;
  RzStatus1->setText(QString::fromStdString(MsgText("MsgReady")));
  RestoreToolCursor();
  if (ScreenBusy) QApplication::restoreOverrideCursor();
  ScreenBusy = false;
}

void TfrmMainEd::HardWait(const std::string& text) {
  IE1->viewport()->setCursor(Qt::WaitCursor);
  if (!ScreenBusy) QApplication::setOverrideCursor(Qt::WaitCursor);
  ScreenBusy = true;
  // This is a flag, not a count: the first HardFinished ends the busy state for any outer caller
  // too.
  HardBusy = true;
  RzStatus1->setText(QString::fromStdString(text.empty() ? MsgText("MsgWait") : text));
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TfrmMainEd::HardFinished() {
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  RestoreToolCursor();
  if (ScreenBusy) QApplication::restoreOverrideCursor();
  ScreenBusy = false;
  HardBusy = false;
  RzProgressBar->setValue(0);
  RzProgressBar->hide();
  RzStatus1->setText(QString::fromStdString(MsgText("MsgReady")));
}

// --- Events ---------------------------------------------------------------------------------

bool TfrmMainEd::event(QEvent* event) {
  if (event->type() == QEvent::StatusTip) {
    // Hints go into the hint pane when they fit there.
    const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
    // A tip too wide for the pane is left out altogether, not cut off.
    RzStatus3->setText(RzStatus3->fontMetrics().horizontalAdvance(tip) <= RzStatus3->width() ? tip : QString());
    // Handled here, so QMainWindow does not also send the tip to a status bar of its own.
    return true;
  }
  return QMainWindow::event(event);
}

bool TfrmMainEd::eventFilter(QObject* watched, QEvent* event) {
  // Any mouse button on the pane counts as a click, and the press goes no further.
  if (watched == RzStatus5 && event->type() == QEvent::MouseButtonPress) {
    RzStatus5Click();
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TfrmMainEd::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (FilterOn()) {
    // Records that the zoom filter was on before it is switched off for the resize.
    FFilterRestorePending = true;
    IE1->SetZoomFilter(rfNone);
  }
  CheckZoom();
}


// The empty name for no tool matches none of the names the mouse handlers compare with, so nothing
// is painted then.
std::string TfrmMainEd::ActiveTool() const {
  return CurrentTool != nullptr ? CurrentTool->objectName().toStdString() : std::string();
}
