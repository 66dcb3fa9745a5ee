// The main window's print command: File > Print..., its tool-bar button and the items of both
// pop-up menus open the print dialog on the document's pages (all pages from the menu and the
// button, the selected pages from the pop-up menus), with the print settings of the window.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QToolBar>

#include "annotations/ievect.h"
#include "app/main_window.h"
#include "app/annotate/annotation_password.h"
#include "app/print/print_dialog.h"
#include "app/widgets/asking_window.h"
#include "views/vavodivmview.h"
#include "views/vavodivview.h"

void TfrmMain::CreatePrint() {
  QMenu* file = menuBar()->actions().value(0) != nullptr ? menuBar()->actions().value(0)->menu() : nullptr;
  mnuPrint = new QAction(style()->standardIcon(QStyle::SP_FileDialogDetailedView), "&Print...", this);
  mnuPrint->setObjectName("mnuPrint");
  mnuPrint->setShortcut(QKeySequence("Ctrl+P"));
  if (file != nullptr) file->insertAction(mnuRecent->menuAction(), mnuPrint);
  btnPrint = new QAction(mnuPrint->icon(), "Print...", this);
  btnPrint->setObjectName("btnPrint");
  if (auto* bar = findChild<QToolBar*>("TBToolbar2")) bar->addAction(btnPrint);
  popPrint = new QAction("Print...", this);
  popPrint->setObjectName("popPrint");
  TBPopupMenu1->addAction(popPrint);
  pop2Print = new QAction("Print...", this);
  pop2Print->setObjectName("pop2Print");
  TBPopupMenu2->addAction(pop2Print);
  for (QAction* all : {mnuPrint, btnPrint}) BindCommand(all, [this] { Print1Click(0); });
  for (QAction* selected : {popPrint, pop2Print}) BindCommand(selected, [this] { Print1Click(1); });
  // Qt's PDF output is always there, whatever printers the system has.
  PrintersInstalled = true;
}

void TfrmMain::Print1Click(int32_t preselect) {
  if (VavodIvMView1->ImageCount() == 0 || DocumentBusy()) return;
  // The dialog reads the pages while the window goes on (its preview, the printing): nothing
  // else may change them until it closes.
  const TBusyMark busy(*this);
  TfrmPrint dialog(this);
  dialog.Document = VavodIvMView1;
  dialog.Settings = &Settings;
  dialog.DocFileName = Doc.DocFileName;
  dialog.PreselectTag = preselect;
  dialog.ZoomFilter = VavodIv1->GetZoomFilter();
  dialog.AnnotationsUnlocked = [this](TIEVectObjects& objects, bool ask) {
    return CheckAnnPassword(objects, ask) != apsLocked;
  };
  dialog.SetCaptions();
  if (ShowPrintDialog) {
    ShowPrintDialog(dialog);
  } else {
    ExecAsked(dialog);
  }
}
