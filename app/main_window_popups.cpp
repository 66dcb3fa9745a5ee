// The pop-up menus of the main window: the page strip's (TBPopupMenu1) and the page view's
// (TBPopupMenu2). Each item runs the handler of its main-menu twin and is enabled by the same
// menu state (app/model/menu_state.h); a menu opens on a right click or the menu key only
// while the state lets it open.
#include <QAction>
#include <QLabel>
#include <QMenu>

#include "annotations/ievect.h"
#include "app/main_window.h"
#include "views/vavodivmview.h"

void TfrmMain::CreatePopupMenus() {
  const auto item = [](QMenu* menu, QAction*& action, const char* name, const QString& text) {
    action = menu->addAction(text);
    action->setObjectName(name);
  };
  // The Undo items show the Edit menu's short cut; the short cut itself stays with mnuUndo.
  const auto undo = [&](QMenu* menu, QAction*& action, const char* name) {
    item(menu, action, name, mnuUndo->text());
    action->setShortcut(mnuUndo->shortcut());
    action->setShortcutContext(Qt::WidgetShortcut);
    action->setEnabled(false);
  };

  TBPopupMenu1 = new QMenu(this);
  TBPopupMenu1->setObjectName("TBPopupMenu1");
  undo(TBPopupMenu1, popUndo, "popUndo");
  TBPopupMenu1->addSeparator();
  item(TBPopupMenu1, popLoad, "popLoad", mnuLoad->text());
  item(TBPopupMenu1, popDelete, "popDelete", mnuDelete->text());
  TBPopupMenu1->addSeparator();
  item(TBPopupMenu1, mnuRotatePLeft, "mnuRotatePLeft", mnuRotateLeft->text());
  item(TBPopupMenu1, mnuRotatePRight, "mnuRotatePRight", mnuRotateRight->text());
  item(TBPopupMenu1, mnuRotateP180, "mnuRotateP180", mnuRotate180->text());
  TBPopupMenu1->addSeparator();
  item(TBPopupMenu1, mnuResizePage, "mnuResizePage", mnuResize->text());
  item(TBPopupMenu1, popDeskew, "popDeskew", mnuDeskew->text());
  TBPopupMenu1->addSeparator();
  item(TBPopupMenu1, mnuUnbookletV2, "mnuUnbookletV2", mnuUnbookletV->text());
  item(TBPopupMenu1, mnuUnbookletH2, "mnuUnbookletH2", mnuUnbookletH->text());
  TBPopupMenu1->addSeparator();
  item(TBPopupMenu1, pop2TIFFProperties, "pop2TIFFProperties", mnuTIFFProperties->text());

  TBPopupMenu2 = new QMenu(this);
  TBPopupMenu2->setObjectName("TBPopupMenu2");
  undo(TBPopupMenu2, popUndo2, "popUndo2");
  TBPopupMenu2->addSeparator();
  item(TBPopupMenu2, annLoad, "annLoad", mnuLoad->text());
  item(TBPopupMenu2, annResizePage, "annResizePage", mnuResize->text());
  TBPopupMenu2->addSeparator();
  item(TBPopupMenu2, popTIFFProperties, "popTIFFProperties", mnuTIFFProperties->text());

  for (QAction* action : {popUndo, popUndo2})
    BindCommand(action, kActsOnFloatingPaste, [this] { mnuUndoClick(); });
  for (QAction* action : {popLoad, annLoad}) BindCommand(action, [this] { Load1Click(); });
  BindCommand(popDelete, [this] { Delete1Click(popDelete); });
  for (QAction* rotate : {mnuRotatePLeft, mnuRotatePRight, mnuRotateP180})
    BindCommand(rotate, [this, rotate] { mnuRotateLeftClick(rotate); });
  for (QAction* resize : {mnuResizePage, annResizePage})
    BindCommand(resize, [this, resize] { mnuResizeClick(resize); });
  BindCommand(popDeskew, [this] { mnuDeskewClick(); });
  for (QAction* divide : {mnuUnbookletV2, mnuUnbookletH2})
    BindCommand(divide, [this, divide] { mnuUnbookletVClick(divide); });
  for (QAction* properties : {pop2TIFFProperties, popTIFFProperties})
    BindCommand(properties, [this] { mnuTIFFPropertiesClick(); });
}

void TfrmMain::TBPopupMenu1Popup() {
  RzStatusPane1->clear();
  TBPopupMenu1Tag = SelectedPageList().size() == 1 ? 1 : 0;
  ApplyMenuState(StripPopupState(TBPopupMenu1Tag == 1));
  mnuResizePageTag = TBPopupMenu1Tag;
}

bool TfrmMain::OpenPopupMenu(QObject* watched, const QPoint& at) {
  const bool strip = watched == VavodIvMView1 || watched == VavodIvMView1->viewport();
  const bool view = watched == VavodIv1 || watched == VavodIv1->viewport();
  if (!strip && !view) return false;
  // The items follow the document as it is at this moment.
  ResetMenu();
  if (strip && StripPopupEnabled) {
    TBPopupMenu1Popup();
    TBPopupMenu1->popup(at);
  } else if (view && ViewPopupEnabled) {
    TBPopupMenu2->popup(at);
  }
  return true;
}

void TfrmMain::FollowUndo() {
  if (popUndo == nullptr || popUndo2 == nullptr) return;
  popUndo->setEnabled(mnuUndo->isEnabled() && !PopUndoOff);
  popUndo2->setEnabled(mnuUndo->isEnabled() && !PopUndo2Off);
}
