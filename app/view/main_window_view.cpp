// The main window's view commands: the zoom box and the zoom buttons and items, the View menu,
// the page view's status texts (page, annotation count, zoom) and the keys the window takes
// itself whichever control has the focus.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QWindow>
#include <algorithm>

#include "annotations/ievect.h"
#include "app/main_window.h"
#include "app/model/messages.h"
#include "app/model/view_status.h"
#include "app/model/zoom_list.h"
#include "app/view/zoom_box.h"
#include "app/panel/file_panel.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "views/vavodivmview.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Wide enough for "1000%".
constexpr int kZoomBoxWidth = 72;

}  // namespace

void TfrmMain::CreateView() {
  QStyle* look = style();
  mnuZoomIn = new QAction(look->standardIcon(QStyle::SP_ArrowUp), "Zoom &In", this);
  mnuZoomIn->setObjectName("mnuZoomIn");
  mnuZoomOut = new QAction(look->standardIcon(QStyle::SP_ArrowDown), "Zoom &Out", this);
  mnuZoomOut->setObjectName("mnuZoomOut");
  mnu100 = new QAction("Zoom &100%", this);
  mnu100->setObjectName("mnu100");
  mnuAZ = new QAction(look->standardIcon(QStyle::SP_TitleBarMaxButton), "&Auto-Fit Zoom", this);
  mnuAZ->setObjectName("mnuAZ");
  // "+" and "-" zoom where no text is typed (a text field takes the key as a character).
  mnuZoomIn->setShortcuts({QKeySequence(Qt::Key_Plus), QKeySequence(Qt::KeypadModifier | Qt::Key_Plus)});
  mnuZoomOut->setShortcuts({QKeySequence(Qt::Key_Minus), QKeySequence(Qt::KeypadModifier | Qt::Key_Minus)});

  QMenu* view = new QMenu("&View", this);
  view->menuAction()->setObjectName("mnuView");
  view->addAction(mnuShowFP);
  view->addSeparator();
  for (QAction* item : {mnuZoomIn, mnuZoomOut, mnu100, mnuAZ}) view->addAction(item);
  // After the Page menu, before the Tools, Annotations and Help menus.
  QAction* before = nullptr;
  for (QAction* menu : menuBar()->actions()) {
    const QString name = menu->objectName();
    if (name == "mnuTools" || name == "mnuAnnotations" || name == "mnuHelp") {
      before = menu;
      break;
    }
  }
  menuBar()->insertMenu(before, view);

  if (auto* preview = findChild<QToolBar*>("TBToolbar3")) {
    preview->addSeparator();
    btnZoomOut = preview->addAction(mnuZoomOut->icon(), mnuZoomOut->text());
    btnZoomOut->setObjectName("btnZoomOut");
    btnZoomIn = preview->addAction(mnuZoomIn->icon(), mnuZoomIn->text());
    btnZoomIn->setObjectName("btnZoomIn");
    btn100 = preview->addAction(look->standardIcon(QStyle::SP_TitleBarNormalButton), mnu100->text());
    btn100->setObjectName("btn100");
    btnAZ = preview->addAction(mnuAZ->icon(), mnuAZ->text());
    btnAZ->setObjectName("btnAZ");
    CB_Zoom = new QComboBox(preview);
    CB_Zoom->setObjectName("CB_Zoom");
    CB_Zoom->setEditable(true);
    CB_Zoom->setInsertPolicy(QComboBox::NoInsert);
    CB_Zoom->setMinimumWidth(kZoomBoxWidth);
    // The box takes digits, Backspace, Tab, Enter and "%"; Enter applies the text.
    WatchZoomBoxKeys(*CB_Zoom, [this] { CB_ZoomEnter(); });
    preview->addWidget(CB_Zoom);
  }
  for (QAction* button : {btnZoomIn, btnZoomOut, btn100, btnAZ}) button->setEnabled(false);
  CB_Zoom->setEnabled(false);
  for (QAction* in : {mnuZoomIn, btnZoomIn, mnuZoomOut, btnZoomOut})
    connect(in, &QAction::triggered, this, [this, in] { btnZoomInClick(in); });
  for (QAction* fixed : {mnu100, btn100, mnuAZ, btnAZ})
    connect(fixed, &QAction::triggered, this, [this, fixed] { btn100Click(fixed); });
  connect(CB_Zoom, &QComboBox::activated, this, [this] { CB_ZoomSelect(); });

  RzStatusPane3 = new QLabel(this);
  RzStatusPane3->setObjectName("RzStatusPane3");
  // The padlock shown beside the page text while the page's annotations carry a password.
  auto* padlock = new QLabel(this);
  padlock->setObjectName("RzGlyph1Picture");
  padlock->setPixmap(look->standardIcon(QStyle::SP_VistaShield).pixmap(16, 16));
  padlock->hide();
  RzGlyph1 = new QLabel(this);
  RzGlyph1->setObjectName("RzGlyph1");
  statusBar()->addPermanentWidget(padlock);
  statusBar()->addPermanentWidget(RzGlyph1);
  statusBar()->addPermanentWidget(RzStatusPane3);
}

void TfrmMain::EndTextEditing() {
  if (!VavodIv1->IsTextEditing()) return;
  VavodIv1->SetObjectMouseMode(vmmSelect);
  if (VavodIv1->IsTextEditing()) VavodIv1->DeactivateTextEdit();
  TextEditActive = false;
}

void TfrmMain::CB_ZoomEnter() {
  if (const std::optional<int32_t> zoom = ZoomBoxEntry(CB_Zoom->currentText().toStdString())) {
    EndTextEditing();
    VavodIv1->SetAutoFit(false);
    VavodIv1->SetZoom(*zoom);
  }
  // The box shows the view's zoom again, also after a text it did not take.
  ResetMenu();
}

void TfrmMain::CB_ZoomSelect() {
  const int32_t zoom = ZoomOfEntry(CB_Zoom->itemText(CB_Zoom->currentIndex()).toStdString());
  if (zoom > 0) {
    VavodIv1->SetAutoFit(false);
    VavodIv1->SetZoom(zoom);
  }
  ResetMenu();
}

void TfrmMain::btnZoomInClick(QAction* sender) {
  EndTextEditing();
  const int step = sender == btnZoomIn || sender == mnuZoomIn ? 1 : -1;
  const int index = std::clamp(CB_Zoom->currentIndex() + step, 0, CB_Zoom->count() - 1);
  CB_Zoom->setCurrentIndex(index);
  CB_ZoomSelect();
}

void TfrmMain::btn100Click(QAction* sender) {
  if (sender == btn100 || sender == mnu100) {
    VavodIv1->SetAutoFit(false);
    VavodIv1->SetZoom(100);
  } else {
    EndTextEditing();
    VavodIv1->SetAutoFit(true);
    VavodIv1->Fit();
  }
  ResetMenu();
}

void TfrmMain::ApplyViewState(const TMenuState& state) {
  // Menu refreshes made while the window is being built come before the view's controls.
  if (CB_Zoom == nullptr) return;
  {
    const QSignalBlocker blocker(CB_Zoom);
    CB_Zoom->clear();
    for (const std::string& item : state.Zoom.Items) CB_Zoom->addItem(Q(item));
    CB_Zoom->setCurrentIndex(state.Zoom.ItemIndex);
    CB_Zoom->setEnabled(state.Zoom.Enabled);
  }
  if (FilePanel != nullptr) FilePanel->Retranslate();
  VavodIv1ViewChange(1);
}

void TfrmMain::VavodIv1ViewChange(int32_t change) {
  if (change != 1) return;
  const int32_t page = CurrentPageReady() ? VavodIvMView1->SelectedImage() : -1;
  std::vector<std::string> names;
  if (page >= 0) {
    for (int32_t k = 0; k < VavodIv1->ObjectCount(); ++k) names.push_back(VavodIv1->GetObjName(VavodIv1->GetObjectHandle(k)));
  }
  TViewStatusInputs in;
  in.CurrentPage = page;
  in.PageCount = VavodIvMView1->ImageCount();
  in.PasswordState = page >= 0 ? AnnPasswordState : 0;
  in.Annotations = CountedAnnotations(names, in.PasswordState);
  const QAction* show = Action("annShowM");
  in.AnnotationsHidden = show != nullptr && show->isEnabled();
  in.Zoom = VavodIv1->GetZoom();
  const TViewStatus status = ViewStatus(in);
  RzGlyph1->setText(Q(status.GlyphCaption));
  RzGlyph1->setCursor(status.GlyphHandCursor ? Qt::PointingHandCursor : Qt::ArrowCursor);
  if (auto* padlock = findChild<QLabel*>("RzGlyph1Picture")) padlock->setVisible(status.GlyphPicture);
  RzStatusPane3->setText(Q(status.ZoomText));
}

bool TfrmMain::FormKeyDown(QKeyEvent& key) {
  const QWidget* focus = focusWidget();
  const bool stripFocused = focus != nullptr && (focus == VavodIvMView1 || VavodIvMView1->isAncestorOf(focus));
  const TWindowKeyCommand command =
      WindowKeyCommand(key.key(), key.modifiers().testFlag(Qt::ControlModifier), stripFocused);
  switch (command.Action) {
    case TWindowKeyAction::None:
      return false;
    case TWindowKeyAction::Abort:
      // Only a command under way is stopped: a flag set at rest would stop the next command
      // (a save reads it without clearing it first).
      if (Doc.Busy != TDocumentBusy::Idle || LoadingPages()) {
        Doc.AbortRequested = true;
        VavodIvMView1->GetMIO().Aborting = true;
        if (IE1) IE1->Aborting = true;
      }
      if (FilePanel != nullptr) FilePanel->StopSearch();
      return true;
    case TWindowKeyAction::Help:
      if (mnuHelp2 == nullptr) return false;
      mnuHelp2->trigger();
      return true;
    case TWindowKeyAction::DeletePages:
      if (!btnDelete->isEnabled()) return false;
      btnDelete->trigger();
      return true;
    case TWindowKeyAction::ClickItem: {
      QAction* item = Action(std::string(command.Item));
      if (item == nullptr || !item->isEnabled() || (command.NeedsVisible && !item->isVisible())) return false;
      item->trigger();
      return true;
    }
  }
  return false;
}

bool TfrmMain::ViewEventFilter(QObject* watched, QEvent* event) {
  if (watched == RzGlyph1 && event->type() == QEvent::MouseButtonPress) {
    // A click on the glyph while the annotations are hidden shows them.
    if (QAction* show = Action("annShowM"); show != nullptr && show->isEnabled()) show->trigger();
  }
  // Every key press is offered to the shortcuts first (as ShortcutOverride, to the focused
  // object of a window): the window's table takes its keys there, once, and a key it took runs
  // no shortcut after it. The key press itself still reaches the focused control. While a menu
  // or another pop-up is open the keys are the pop-up's: a menu passes a key it does not use on
  // to the menu bar, which offers it to the shortcuts once more, at the window's focused
  // control, where it would run its command a second time, on whatever is current by then (the
  // press of a key whose command lets events through reaches a menu opened meanwhile).
  if (event->type() == QEvent::ShortcutOverride && QApplication::activePopupWidget() == nullptr) {
    const auto* widget = qobject_cast<const QWidget*>(watched);
    const bool ours = widget != nullptr ? widget->window() == this : watched == windowHandle();
    if (ours && FormKeyDown(*static_cast<QKeyEvent*>(event))) {
      event->accept();
      return true;
    }
  }
  return false;
}
