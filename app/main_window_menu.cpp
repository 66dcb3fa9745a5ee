// The main window's menu state: its actions by name, the refresh that applies the state
// decided by ResetMenu (app/model/menu_state.h), the tool bars' set-up, and the hints of the
// status bar.
#include <QAction>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusTipEvent>
#include <QToolBar>
#include <algorithm>

#include "annotations/ievect.h"
#include "app/main_window.h"
#include "app/metadata/metadata_dialog.h"
#include "app/options/options_dialog.h"
#include "app/pages/properties_dialog.h"
#include "app/widgets/greyed_icon.h"
#include "core/iebitmap.h"
#include "views/vavodivmview.h"
#include "views/vavodivview.h"

void TfrmMain::RegisterActions() {
  for (QAction* action : findChildren<QAction*>()) {
    if (!action->objectName().isEmpty()) Actions[action->objectName().toStdString()] = action;
  }
  // Recent-file menu: its own action is the submenu's.
  Actions["mnuRecent"] = mnuRecent->menuAction();
}

QAction* TfrmMain::Action(const std::string& name) const {
  const auto found = Actions.find(name);
  return found != Actions.end() ? found->second : nullptr;
}

TMenuInputs TfrmMain::MenuInputs() const {
  TMenuInputs in;
  in.PageCount = VavodIvMView1->ImageCount();
  in.CurrentPage = VavodIvMView1->SelectedImage();
  in.SelectedCount = VavodIvMView1->MultiSelectedImagesCount();
  if (in.SelectedCount == 0 && in.CurrentPage >= 0) in.SelectedCount = 1;
  in.CurrentPageReady = CurrentPageReady();
  if (in.CurrentPageReady) in.CurrentPageEmptyMark = PageCaptions[static_cast<size_t>(in.CurrentPage)].NewEmpty;
  in.DocMode = Doc.DocMode;
  in.Busy = Doc.Busy;
  in.Modified = Doc.Modified;
  in.NewDocument = Doc.NewDocument;
  in.AnnPasswordState = in.CurrentPageReady ? AnnPasswordState : apsNone;
  in.CurrentPageKeptAsStored = in.CurrentPageReady && !ShownPageKeptNote().empty();
  in.Zoom = VavodIv1->GetZoom();
  in.AutoFit = VavodIv1->GetAutoFit();
  in.PrinterInstalled = PrintersInstalled;
  in.TiffDocument = in.PageCount > 0 && !IsDcxDocument(Doc);
  in.Tools = FindOutsideTools(TessdataFolders());
  in.AreaSelected = VavodIv1->GetSelected();
  return in;
}

void TfrmMain::ApplyMenuState(const TMenuState& state) {
  for (const auto& [name, caption] : state.Captions) {
    if (QAction* action = Action(name)) action->setText(QString::fromStdString(caption));
  }
  for (const auto& [target, source] : state.CaptionCopies) {
    QAction* to = Action(target);
    const QAction* from = Action(source);
    if (to != nullptr && from != nullptr) to->setText(from->text());
  }
  for (const auto& [name, enabled] : state.Enabled) {
    if (QAction* action = Action(name)) action->setEnabled(enabled);
  }
}

void TfrmMain::ResetMenu() {
  const TMenuState state = ::ResetMenu(MenuInputs());
  // A stamp tool that comes back on lists the stamp folder's files again.
  if (const QAction* stamp = Action("btnStamp"); stamp != nullptr && !stamp->isEnabled() && state.AnnotationTools.value_or(false))
    SetStampMenu();
  ApplyMenuState(state);
  // The state only ever switches the pop-up Undo items off; otherwise they follow mnuUndo.
  const auto off = [&state](const char* item) { return state.Enabled.count(item) != 0 && !state.IsEnabled(item); };
  PopUndoOff = off("popUndo");
  PopUndo2Off = off("popUndo2");
  FollowUndo();
  if (state.HandChecked) {
    if (QAction* hand = Action("btnHand")) hand->setChecked(*state.HandChecked);
  }
  // The properties dialog shows but does not edit a document that may not be changed, nor a
  // page kept as stored, whose fields say why.
  if (frmProperties != nullptr) {
    frmProperties->Gr3TIFF->setEnabled(state.DialogsEditable);
    frmProperties->Gr3TIFF->setToolTip(QString::fromStdString(ShownPageKeptNote()));
  }
  if (frmMetaData != nullptr) frmMetaData->SetFieldsEnabled(state.DialogsEditable);
  StripPopupEnabled = state.StripPopup;
  // While a text is edited in place the page view has no menu.
  ViewPopupEnabled = state.ViewPopup && !TextEditActive;
  if (state.ClearPageView && VavodIv1->GetIEBitmap()->GetWidth() > 0) VavodIv1->Clear();
  if (state.IsEnabled("mnuRecent")) mrud_read();
  SetAnnotationMenu();
  CheckClipboard();
  UpdateNavigation();
  ApplyViewState(state);
  // The main tool bar's buttons show their menu item's caption as a tool tip only.
  if (const auto* bar = findChild<QToolBar*>("TBToolbar2")) {
    for (QAction* button : bar->actions()) {
      QString name = button->objectName();
      if (!name.startsWith("btn")) continue;
      if (const QAction* item = Action("mnu" + name.mid(3).toStdString())) {
        button->setToolTip(QString(item->text()).remove('&'));
        button->setStatusTip(QString());
      }
    }
  }
}

void TfrmMain::ApplyDockRules() {
  for (QToolBar* bar : findChildren<QToolBar*>()) {
    // A disabled button is greyed as its menu item is, also one of a black-and-white icon.
    for (QAction* button : bar->actions()) button->setIcon(GreyedWhenDisabled(button->icon()));
    Qt::ToolBarAreas areas = Qt::NoToolBarArea;
    for (const TToolbarDock& dock : kToolbarDocks) {
      if (bar->objectName().toStdString() == dock.Toolbar)
        areas |= dock.Side == TDockSide::Top ? Qt::TopToolBarArea : Qt::RightToolBarArea;
    }
    if (areas != Qt::NoToolBarArea) bar->setAllowedAreas(areas);
  }
}

void TfrmMain::DisplayTB() {
  for (const auto& [name, visible] : ToolbarVisibility(Settings.TB)) {
    if (QAction* button = Action(name)) button->setVisible(visible);
  }
}

void TfrmMain::StoreMMenu() {
  for (QAction* menu : menuBar()->actions()) menu->setEnabled(false);
  Tag2.clear();
  for (const char* bar : {"TBToolbar2", "TBToolbar3", "TBToolbar4"}) {
    const auto* toolbar = findChild<QToolBar*>(bar);
    if (toolbar == nullptr) continue;
    for (QAction* button : toolbar->actions()) {
      if (button->isSeparator() || button->objectName() == "btnEditPage") continue;
      Tag2[button] = button->isEnabled();
      button->setEnabled(false);
    }
  }
}

void TfrmMain::RestoreMMenu() {
  for (QAction* menu : menuBar()->actions()) menu->setEnabled(true);
  for (const auto& [button, enabled] : Tag2) button->setEnabled(enabled);
  Tag2.clear();
  if (QAction* undo = Action("btnUndo"); undo != nullptr && Action("mnuUndo") != nullptr)
    undo->setEnabled(Action("mnuUndo")->isEnabled());
  // What changed while the buttons were locked (an edit put in, the clipboard) shows now: the
  // buttons are as the document now is, not as they were.
  ResetMenu();
}

void TfrmMain::TBToolbar3MouseDown(Qt::MouseButton button) {
  if (button == Qt::RightButton) {
    if (btnAnnFH->isEnabled()) mnuOptionsClick(TfrmOptions::pgAnnotations);
    return;
  }
  if (button != Qt::LeftButton || !btnStamp->isEnabled()) return;
  const QList<QAction*> stamps = btnStampMenu->actions();
  if (std::any_of(stamps.begin(), stamps.end(), [](const QAction* stamp) { return stamp->isChecked(); }))
    btnStamp->setChecked(true);
}

void TfrmMain::SHint(const QString& text, QLabel* pane) {
  const int32_t width = QFontMetrics(font()).horizontalAdvance(text);
  if (HintFits(width, pane->width())) {
    pane->setText(text);
  } else {
    pane->clear();
  }
}

void TfrmMain::ShowHint(const QString& hint) {
  // While a text is typed into the page, or the options are open, the status bar keeps what it
  // shows.
  if (TextEditActive || (frmOptions != nullptr && frmOptions->isVisible())) return;
  if (EditorHintPane) {
    EditorHintPane(StatusHintText(hint.toStdString()));
    return;
  }
  SHint(QString::fromStdString(StatusHintText(hint.toStdString())), RzStatusPane1);
}

bool TfrmMain::event(QEvent* event) {
  // Status tips of actions and widgets (their hints' long parts) go through the hint rules
  // into the first pane, not over the whole status bar.
  if (event->type() == QEvent::StatusTip) {
    ShowHint(static_cast<QStatusTipEvent*>(event)->tip());
    return true;
  }
  return QMainWindow::event(event);
}
