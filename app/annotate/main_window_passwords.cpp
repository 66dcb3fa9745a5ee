// The main window's annotation passwords: the check of every page shown, setting a password on
// a page and removing it (see annotation_password.h for the marker).
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "annotations/ievect.h"
#include "annotations/imagingannot_objects.h"
#include "app/annotate/annotation_password.h"
#include "app/annotate/shown_page.h"
#include "app/annotate/password_dialogs.h"
#include "app/main_window.h"
#include "app/model/messages.h"
#include "io/ioparams.h"
#include "io/vavodivmio.h"
#include "views/vavodivmview.h"

namespace {

// Where the marker object lies: outside every page, so that it is never drawn, hit or selected.
constexpr TRect kMarkerRect{-1000, -1000, -991, -991};

QString Q(const std::string& text) { return QString::fromStdString(text); }

std::string TrimmedEntry(const QLineEdit& edit) { return edit.text().trimmed().toStdString(); }

}  // namespace

void TfrmMain::CheckPageAnnPassword() {
  bool ask = Doc.PageCommandIdle && annShowMTag == 0;
  if (ask) {
    // Asked once as the user chooses the page: a command or a reload that shows it again (a
    // Cancel only ends the request) leaves it as the user left it.
    const int32_t page = PageId(VavodIvMView1->SelectedImage());
    ask = page != PasswordCheckedPage;
    PasswordCheckedPage = page;
  }
  AnnPasswordState = CheckAnnPassword(*VavodIv1, ask);
  // An older marker (its password in clear or scrambled) is stored hashed from now on.
  UpgradePasswordMarker(*VavodIv1);
  if (AnnPasswordState == apsLocked) {
    // Locked objects can be neither seen nor touched.
    VavodIv1->SetObjectMouseMode(0);
  } else if (annShowMTag == 0) {
    VavodIv1->SetObjectsHidden(false);
  }
}

TAnnPasswordState TfrmMain::CheckAnnPassword(const TIEVectObjects& objects, bool ask) {
  const TAnnotationPassword marker = FindAnnotationPassword(objects);
  const TAnnPasswordState state = AnnPasswordStateFor(marker, Doc.DocumentPasswords);
  if (state != apsLocked || !ask) return state;
  frmPasswordGet->setWindowTitle(" " + Q(MsgText("MsgPassword")));
  frmPasswordGet->Label2->setText(Q(MsgText("MsgPageContainsAnn")));
  frmPasswordGet->Edit1->clear();
  // The press that selected the page starts no page drag once the dialog has taken the mouse.
  StripDragCounter.MouseUp();
  if (!frmPasswordGet->Ask(*frmPasswordGet)) return apsLocked;
  const std::string entry = TrimmedEntry(*frmPasswordGet->Edit1);
  frmPasswordGet->Edit1->clear();
  if (PasswordMatches(marker, entry)) {
    Doc.DocumentPasswords.Add(entry);
    return apsUnlocked;
  }
  ShowMessage(QMessageBox::Information, Q(MsgText("MsgInvalidPw")), QMessageBox::Ok);
  return apsLocked;
}

bool TfrmMain::PageAnnotationsLocked(int32_t page) {
  TIOParamsVals* params = VavodIvMView1->GetMIO().GetParams(page);
  if (params == nullptr) return false;
  TIEVectObjects objects;
  CreateVectObjects(params->GetImagingAnnot(), &objects);
  return CheckAnnPassword(objects, false) == apsLocked;
}

void TfrmMain::annSetPasswordClick() {
  const int32_t page = VavodIvMView1->SelectedImage();
  TIOParamsVals* params = VavodIvMView1->GetMIO().GetParams(page);
  if (params == nullptr) return;
  if (AnnPasswordState == apsLocked) {
    // "Password...": the annotations are shown again, and showing the page asks once more.
    annShowMTag = 0;
    PasswordCheckedPage = 0;
    VavodIvMView1ImageSelect(page);
    ResetMenu();
    return;
  }
  frmPasswordSet->setWindowTitle(" " + Q(MsgText("MsgSetPassword")));
  frmPasswordSet->Label1->setText(Q(MsgText("MsgPassword") + ":"));
  frmPasswordSet->Edit1->clear();
  frmPasswordSet->Edit2->clear();
  frmPasswordSet->btnOK->setEnabled(false);
  const bool ok = frmPasswordSet->Ask(*frmPasswordSet);
  const std::string password = TrimmedEntry(*frmPasswordSet->Edit1);
  frmPasswordSet->Edit1->clear();
  frmPasswordSet->Edit2->clear();
  if (!ok || !PasswordEntriesAcceptable(password, password)) return;
  AnnPasswordState = apsLocked;
  // A page protected already gets the new password in its marker; otherwise a new marker.
  int32_t marker = -1;
  FindAnnotationPassword(*VavodIv1, &marker);
  if (marker < 0) {
    marker = VavodIv1->AddObjectFromTemplate();
    VavodIv1->SetObjKind(marker, vokText);
    VavodIv1->SetObjRect(marker, kMarkerRect);
  }
  Doc.DocumentPasswords.Add(password);
  VavodIv1->SetObjText(marker, MakePasswordMarker(password));
  StorePageAnnotations(*this);
  SetModifiedMark(true, page);
  params->ImagingAnnotTag = kAnnotTagProtected;
  // Shown again, the page finds its marker and the password just set: it stays open.
  VavodIvMView1ImageSelect(page);
}

void TfrmMain::annRemovePasswordClick() {
  if (AnnPasswordState != apsUnlocked) return;
  int32_t marker = -1;
  FindAnnotationPassword(*VavodIv1, &marker);
  if (marker < 0) return;
  const int32_t page = VavodIvMView1->SelectedImage();
  AnnPasswordState = apsNone;
  VavodIv1->RemoveObject(marker);
  StorePageAnnotations(*this);
  // The removal cannot be undone.
  VavodIv1->ClearObjUndo();
  HistoryChange();
  SetModifiedMark(true, page);
  if (TIOParamsVals* params = VavodIvMView1->GetMIO().GetParams(page)) params->ImagingAnnotTag = 0;
  ResetMenu();
}
