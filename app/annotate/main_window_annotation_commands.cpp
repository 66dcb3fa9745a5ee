// The annotation commands of the "Annotations" menu and of the page view's pop-up menu: burn
// one or all objects into the page, remove, hide and show them, edit one's look, save one as
// an annotation file, and carry objects over the clipboard; and the state of those items.
// On a page whose annotations are locked by a password no command changes an object.
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <filesystem>

#include "annotations/ievclipboard.h"
#include "annotations/ievect.h"
#include "annotations/imagingannot_objects.h"
#include "app/annotate/annotation_properties_dialog.h"
#include "app/files/file_dialogs.h"
#include "app/main_window.h"
#include "app/model/messages.h"
#include "app/pages/unread_pages.h"
#include "app/widgets/asking_window.h"
#include "core/iebitmap.h"
#include "io/ioparams.h"
#include "io/vavodivmio.h"
#include "platform/ieclipboard.h"
#include "processing/iecleanup.h"
#include "views/vavodivmview.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// A pasted object lies this far right of and below where it was copied.
constexpr int32_t kPasteShift = 10;

}  // namespace

// --- Set-up -----------------------------------------------------------------------------------------

void TfrmMain::CreateAnnotationMenus() {
  mnuAnnotations = new QMenu("&Annotations", this);
  mnuAnnotations->menuAction()->setObjectName("mnuAnnotations");
  QAction* help = nullptr;
  for (QAction* menu : menuBar()->actions()) {
    if (menu->objectName() == "mnuHelp") help = menu;
  }
  menuBar()->insertMenu(help, mnuAnnotations);
  const auto item = [this](QMenu* menu, QAction*& action, const char* name, const std::string& text) {
    action = menu->addAction(Q(text));
    action->setObjectName(name);
  };
  struct TCommand {
    QAction** Main;
    QAction** Popup;
    const char* MainName;
    const char* PopupName;
    std::string Text;
    bool SeparatorAfter;
  };
  const TCommand commands[] = {
      {&annSaveAsM, &annSaveAs, "annSaveAsM", "annSaveAs", "Save annotation as...", true},
      {&annShowM, &annShow, "annShowM", "annShow", "Show all annotations", false},
      {&annHideM, &annHide, "annHideM", "annHide", "Hide all annotations", true},
      {&annSetPasswordM, &annSetPassword, "annSetPasswordM", "annSetPassword", MsgText("MsgSetPassword") + "...", false},
      {&annRemovePasswordM, &annRemovePassword, "annRemovePasswordM", "annRemovePassword",
       "Remove password from annotations", true},
      {&annCombineM, &annCombine, "annCombineM", "annCombine", "Copy the annotation to the main image", false},
      {&annCombineAllM, &annCombineAll, "annCombineAllM", "annCombineAll", "Copy all annotations to the main image",
       true},
      {&annDeleteM, &annDelete, "annDeleteM", "annDelete", "Remove the annotation", false},
      {&annDeleteAllM, &annDeleteAll, "annDeleteAllM", "annDeleteAll", "Remove all annotations from page", true},
      {&annPropertiesM, &annProperties, "annPropertiesM", "annProperties", MsgText("AnnProperties"), false},
  };
  TBPopupMenu2->addSeparator();
  for (const TCommand& command : commands) {
    item(mnuAnnotations, *command.Main, command.MainName, command.Text);
    item(TBPopupMenu2, *command.Popup, command.PopupName, command.Text);
    if (command.SeparatorAfter) {
      mnuAnnotations->addSeparator();
      TBPopupMenu2->addSeparator();
    }
  }
  // Delete removes the selected objects while the page view has the focus.
  annDelete->setShortcut(QKeySequence(Qt::Key_Delete));
  annDelete->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  VavodIv1->addAction(annDelete);

  const auto bind = [this](std::initializer_list<QAction*> actions, void (TfrmMain::*handler)()) {
    for (QAction* action : actions) BindCommand(action, [this, handler] { (this->*handler)(); });
  };
  bind({annSaveAsM, annSaveAs}, &TfrmMain::annSaveAsClick);
  bind({annShowM, annShow}, &TfrmMain::annShowClick);
  bind({annHideM, annHide}, &TfrmMain::annHideClick);
  bind({annSetPasswordM, annSetPassword}, &TfrmMain::annSetPasswordClick);
  bind({annRemovePasswordM, annRemovePassword}, &TfrmMain::annRemovePasswordClick);
  bind({annDeleteM, annDelete}, &TfrmMain::annDeleteClick);
  bind({annDeleteAllM, annDeleteAll}, &TfrmMain::annDeleteAllClick);
  bind({annPropertiesM, annProperties}, &TfrmMain::annPropertiesClick);
  for (QAction* burn : {annCombineM, annCombine, annCombineAllM, annCombineAll})
    BindCommand(burn, [this, burn] { annCombineAllClick(burn); });

  // The menus show the annotation items as they are when they open.
  connect(mnuAnnotations, &QMenu::aboutToShow, this, &TfrmMain::SetAnnotationMenu);
  connect(TBPopupMenu2, &QMenu::aboutToShow, this, &TfrmMain::SetAnnotationMenu);
  for (QMenu* menu : menuBar()->findChildren<QMenu*>()) {
    if (menu->menuAction()->objectName() == "mnuEdit") connect(menu, &QMenu::aboutToShow, this, &TfrmMain::SetAnnotationMenu);
  }

  AskAnnotationFileName = [this] {
    QFileDialog dialog(this, annSaveAsM->text().remove('&'), Q(Settings.StampFolder), "Annotations (*.IEV)");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("iev");
    if (ExecAsked(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::string();
    return dialog.selectedFiles().front().toStdString();
  };
  AskAnnotationPicture = [this] {
    SetODlgFilters(*OpenVavodIvDialog1, false);
    if (ExecAsked(*OpenVavodIvDialog1) != QDialog::Accepted || OpenVavodIvDialog1->selectedFiles().isEmpty())
      return std::pair<std::string, int32_t>{};
    return std::pair<std::string, int32_t>(OpenVavodIvDialog1->selectedFiles().front().toStdString(),
                                           OpenVavodIvDialog1->SelectedFrame());
  };
}

// --- Menu state -------------------------------------------------------------------------------------

TAnnMenuInputs TfrmMain::AnnMenuInputs() const {
  TAnnMenuInputs in;
  in.PageCount = VavodIvMView1->ImageCount();
  in.ObjectCount = VavodIv1->ObjectCount();
  in.SelectedCount = VavodIv1->SelectedCount();
  in.CurrentAnnObject = CurrentAnnObject;
  if (CurrentAnnObject >= 0) {
    in.CurrentKind = VavodIv1->GetObjKind(CurrentAnnObject);
    in.CurrentName = VavodIv1->GetObjName(CurrentAnnObject);
    in.CurrentSelected = VavodIv1->IsSelected(CurrentAnnObject);
  }
  in.AllObjectsNotes = AllObjectsBelongToNotes(*VavodIv1);
  in.AreaSelected = VavodIv1->GetSelected();
  in.ObjectsHidden = VavodIv1->GetObjectsHidden();
  in.annShowMTag = annShowMTag;
  in.AnnPasswordState = AnnPasswordState;
  in.DocMode = Doc.DocMode;
  in.Busy = Doc.Busy != TDocumentBusy::Idle;
  return in;
}

void TfrmMain::SetAnnotationMenu() {
  if (annDelete == nullptr) return;
  const TAnnMenuState state = AnnotationMenuState(AnnMenuInputs());
  for (const auto& [name, caption] : state.Captions) {
    if (QAction* action = Action(name)) action->setText(Q(caption));
  }
  for (const auto& [name, visible] : state.Visible) {
    if (QAction* action = Action(name)) action->setVisible(visible);
  }
  for (const auto& [name, enabled] : state.Enabled) {
    if (QAction* action = Action(name)) action->setEnabled(enabled);
  }
  FollowUndo();
  CheckClipboard();
}

void TfrmMain::SetAnnMenuView(bool objectMode) {
  const auto show = [this](bool visible) {
    for (std::string_view name : kAnnObjectModeHidden) {
      if (QAction* action = Action(std::string(name))) action->setVisible(visible);
    }
  };
  if (objectMode && TBPopupMenu2Tag != 1) {
    show(false);
    TBPopupMenu2Tag = 1;
  } else if (!objectMode && TBPopupMenu2Tag == 1) {
    show(true);
    TBPopupMenu2Tag = 0;
  }
}

// --- Burning in -------------------------------------------------------------------------------------

void TfrmMain::annCombineAllClick(QAction* sender) {
  const int32_t page = VavodIvMView1->SelectedImage();
  TIOParamsVals* params = page >= 0 ? VavodIvMView1->GetMIO().GetParams(page) : nullptr;
  // Locked annotations are neither seen nor burnt in.
  if (params == nullptr || AnnPasswordState == apsLocked || Doc.DocMode != dmNormal) return;
  const bool all = sender == annCombineAll || sender == annCombineAllM;
  const std::vector<int32_t> objects =
      VavodIv1->GetObjectsHidden() ? std::vector<int32_t>{} : BurnInObjects(*VavodIv1, all, CurrentAnnObject);
  // Nothing is burnt into a page that could not be read: the picture standing in for it never
  // reaches its file.
  if (objects.empty() || ReadablePages({page}, TPageUse::ChangesPicture).empty()) {
    ResetMenu();
    return;
  }
  // The window is repainted before the objects go into the page: the page must stay meanwhile.
  const TBusyMark busy(*this);
  RzStatusPane2->setText(Q(MsgText("MsgWait")));
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  const auto ready = [this] {
    ResetMenu();
    RzStatusPane2->setText(Q(MsgText("MsgReady")));
    QApplication::restoreOverrideCursor();
  };
  // The strip still holds the page as it was: its backup makes the burn-in undoable. Before a
  // save the burn-in is not undone and keeps no backup.
  TPixelStep step(mnuUndoTag != 1 ? "Edit" : "");
  std::string token;
  if (mnuUndoTag != 1) {
    token = BackupPageForUndo(page);
    if (token.empty()) {
      step.NotBackedUp.push_back(page);
      ready();
      EndPixelStep(step);
      return;
    }
  }
  // The objects are drawn into a copy of the page shown: the page view stays as it is until the
  // page has taken the copy.
  TIEBitmap image;
  image.Assign(VavodIv1->GetIEBitmap());
  const TIEPixelFormat format = image.GetPixelFormat();
  if (format != ie24RGB) image.SetPixelFormat(ie24RGB);
  for (int32_t object : objects) VavodIv1->MergeObjectsIntoBitmap(image, true, object);
  if (format == ie1g || format == ie8g || format == ie16g) {
    // A black-and-white page stays black and white and a grey page grey, with the compression
    // it has: the objects drawn in colour go back to the page's kind (dithered to two colours,
    // which leaves the page's own black and white pixels as they were).
    if (format == ie1g) {
      IEFloydSteinbergTo1Bit(image);
    } else {
      image.SetPixelFormat(format);
    }
  }
  const bool stored =
      PutPagePixels(step, page, image, SameGrid(page), token, ImageBackupFiles(token), [&] {
        if (format == ie1g || format == ie8g || format == ie16g) return;
        if (page < PageProperties.Count()) {
          TPageProperties& properties = PageProperties[page];
          SetDefColorCompr(properties, {Settings.DefColorCompression, Settings.DefGrayCompression,
                                        Settings.DefBWCompression});
          params->TIFF_Compression = static_cast<TIOTIFFCompression>(properties.PageCompression);
        }
        params->TIFF_PhotometInterpret = ioTIFF_RGB;
        params->SamplesPerPixel = 3;
        params->BitsPerSample = 8;
      });
  if (stored) VavodIvMView1ImageSelect(page);
  ready();
  EndPixelStep(step);
}

// --- Removing, hiding, showing ----------------------------------------------------------------------

void TfrmMain::annDeleteClick() {
  if (AnnPasswordState == apsLocked || Doc.DocMode != dmNormal || VavodIvMView1->SelectedImage() < 0) return;
  std::vector<int32_t> selected;
  for (int32_t k = 0; k < VavodIv1->SelectedCount(); ++k) selected.push_back(VavodIv1->GetSelectedObject(k));
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    const int32_t h = *it;
    if (VavodIv1->GetObjRecord(h) == nullptr || HoldsPasswordMarker(VavodIv1->GetObjText(h))) continue;
    const std::string name = VavodIv1->GetObjName(h);
    if (name.find("Icon-") != std::string::npos) {
      // The body takes the undo snapshot; the icon goes without one, so that one undo step
      // brings the note back whole.
      const int32_t body = VavodIv1->FindObjectByName(NoteBodyNameOf(name));
      if (body >= 0) VavodIv1->RemoveObject(body);
      VavodIv1->ObjAutoUndo = false;
      VavodIv1->RemoveObject(h);
      VavodIv1->ObjAutoUndo = true;
    } else {
      VavodIv1->RemoveObject(h);
    }
  }
  if (AnnPasswordState == apsUnlocked && VavodIv1->ObjectCount() == 1) {
    // Only the password marker is left: the page is no longer protected.
    VavodIv1->ClearObjects();
    AnnPasswordState = apsNone;
    if (TIOParamsVals* params = VavodIvMView1->GetMIO().GetParams(VavodIvMView1->SelectedImage()))
      params->ImagingAnnotTag = 0;
  }
  CurrentAnnObject = -1;
  StoreAnnotations();
  HistoryChange();
  VavodIv1ViewChange(1);
}

void TfrmMain::annDeleteAllClick() {
  const int32_t page = VavodIvMView1->SelectedImage();
  if (AnnPasswordState == apsLocked || Doc.DocMode != dmNormal || page < 0) return;
  VavodIv1->ClearObjects();
  if (TIOParamsVals* params = VavodIvMView1->GetMIO().GetParams(page)) params->ImagingAnnotTag = 0;
  AnnPasswordState = apsNone;
  CurrentAnnObject = -1;
  StoreAnnotations();
  if (mnuUndoTag != 1) HistoryChange();
  VavodIv1ViewChange(1);
}

void TfrmMain::annHideClick() {
  VavodIv1->SetObjectsHidden(true);
  VavodIv1->UnselectAllObjects();
  annShowMTag = 1;
  VavodIv1ViewChange(1);
}

void TfrmMain::annShowClick() {
  VavodIv1->SetObjectsHidden(false);
  annShowMTag = 0;
  // Showing the page again asks for the password of a protected page.
  PasswordCheckedPage = 0;
  if (const int32_t page = VavodIvMView1->SelectedImage(); page >= 0) VavodIvMView1ImageSelect(page);
}

// --- Properties and files ---------------------------------------------------------------------------

void TfrmMain::annPropertiesClick() {
  const int32_t object = CurrentAnnObject;
  if (object < 0 || VavodIv1->GetObjRecord(object) == nullptr || AnnPasswordState == apsLocked) return;
  const std::string name = VavodIv1->GetObjName(object);
  if (IsNoteIconName(name)) {
    const int32_t note = VavodIv1->FindObjectByName(NoteBodyNameOf(name));
    if (note >= 0) ShowNote(note, true);
    return;
  }
  const TIEVObjectKind kind = VavodIv1->GetObjKind(object);
  if (kind == vokBitmap || Doc.DocMode != dmNormal) return;
  const int32_t dialog = AnnotationDialogKind(kind, VavodIv1->GetObjBrushStyle(object), VavodIv1->GetObjHighlight(object));
  if (dialog == 11 || dialog == 12) {
    ShowTxtStyle(object);
    return;
  }
  TAnnotationLook look;
  const bool pen = dialog == 6 || dialog == 8 || dialog == 9;
  look.Color = pen ? VavodIv1->GetObjPenColor(object) : VavodIv1->GetObjBrushColor(object);
  look.PenWidth = VavodIv1->GetObjPenWidth(object);
  if (!ShowAnnotationProperties(object, dialog, look)) return;
  VavodIv1->SaveObjUndo();
  if (dialog == 7) VavodIv1->SetObjBrushColor(object, look.Color);
  if (dialog == 10) {
    VavodIv1->SetObjBrushColor(object, look.Color);
    VavodIv1->SetObjPenColor(object, look.Color);
    VavodIv1->SetObjPenWidth(object, 1);
  }
  if (pen) {
    VavodIv1->SetObjPenColor(object, look.Color);
    VavodIv1->SetObjPenWidth(object, look.PenWidth);
  }
  VavodIv1->Update();
  VavodIv1NewObject(object);
}

void TfrmMain::annSaveAsClick() {
  if (NoteBodyOrSelf(*VavodIv1, CurrentAnnObject) < 0 || !AskAnnotationFileName) return;
  const std::string file = AskAnnotationFileName();
  if (file.empty()) return;
  TIEVectObjects scratch;
  if (!CopyObjectForFile(*VavodIv1, CurrentAnnObject, scratch)) return;
  if (!scratch.SaveObjectsToFile(file)) {
    ShowMessage(QMessageBox::Critical, Q(ReplaceAll(MsgText("MsgErrorWriting"), "%f1", file)), QMessageBox::Ok);
    return;
  }
  SetStampMenu();
}

// --- The clipboard ----------------------------------------------------------------------------------

bool TfrmMain::AnnotationObjectCurrent() const {
  return VavodIv1->SelectedCount() > 0 && CurrentAnnObject >= 0 && AnnPasswordState != apsLocked;
}

void TfrmMain::annCopyClick() {
  if (VavodIv1->ObjectCount() == 0 || VavodIv1->SelectedCount() == 0) return;
  TIEVectObjects scratch;
  CopyObjectsForClipboard(*VavodIv1, scratch);
  scratch.SelectAllObjects();
  if (IEOpenClipboard()) IESetClipboardItems({{IEVClipboardFormat, IEVWriteClipboardBlock(scratch)}});
  ReadClipboardFacts();
  CheckClipboard();
}

void TfrmMain::annPasteClick() {
  const int32_t page = VavodIvMView1->SelectedImage();
  TIOParamsVals* params = page >= 0 ? VavodIvMView1->GetMIO().GetParams(page) : nullptr;
  if (params == nullptr || !CheckClipboard() || AnnPasswordState == apsLocked) return;
  // A page kept as stored takes no object (a save writes it as its file holds it), and says so.
  if (ReadablePages({page}, TPageUse::ChangesPicture).empty()) return;
  VavodIv1->ClearObjects();
  CreateVectObjects(params->GetImagingAnnot(), VavodIv1);
  VavodIv1->ObjAutoUndo = false;
  VavodIv1->PasteObjectsFromClipboard(kPasteShift, kPasteShift);
  VavodIv1NewObject(-1);
  VavodIv1->ObjAutoUndo = true;
  CurrentAnnObject = UnselectCollapsedMemos(*VavodIv1);
  CheckClipboard();
}

void TfrmMain::mnuCopyClick() {
  if (AnnotationObjectCurrent()) {
    annCopyClick();
  } else {
    CopyPages();
  }
}

void TfrmMain::mnuCutClick() {
  // An area selected in the page view is what the user means to cut, as the page view's own
  // Cut takes it: never the page it lies on.
  if (VavodIv1->GetSelected()) {
    popCutClick();
    return;
  }
  if (AnnotationObjectCurrent()) {
    if (Doc.DocMode != dmNormal) return;
    annCopyClick();
    annDeleteClick();
  } else {
    popCutPageClick();
  }
}
