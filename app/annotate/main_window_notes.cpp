// The main window's sticky notes, text style window and annotation properties dialog: the
// dialogs made at start, the note editor opened on a note and storing its text, the note
// objects kept consistent after each drawing, note links, and the properties of one object.
#include <QApplication>
#include <QDesktopServices>
#include <QGroupBox>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>

#include "annotations/ieqimage.h"
#include "annotations/iertf.h"
#include "annotations/ievect.h"
#include "app/annotate/annotation_dialog_rules.h"
#include "app/annotate/annotation_properties_dialog.h"
#include "app/annotate/password_dialogs.h"
#include "app/annotate/shown_page.h"
#include "app/annotate/sticky_note.h"
#include "app/annotate/sticky_note_dialog.h"
#include "app/annotate/text_style_dialog.h"
#include "app/main_window.h"
#include "app/model/messages.h"
#include "core/iebitmap.h"
#include "views/vavodivmview.h"
#include "views/viewinput.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Packs the colour with red in the lowest byte, then green, then blue: red 255, green 230, blue 90
// gives 0x5AE6FF. Alpha is dropped.
TColor ToTColor(const QColor& color) {
  return static_cast<TColor>(color.red() | (color.green() << 8) | (color.blue() << 16));
}

// The note icon: a yellow sheet with its lower right corner turned over and a few lines.
void DrawNotePicture(TIEBitmap& bitmap) {
  constexpr int kSize = 24;
  QImage image(kSize, kSize, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter paint(&image);
  paint.setRenderHint(QPainter::Antialiasing);
  // The sheet has five corners: the slanted edge from (21, 15) to (15, 21) is the fold, and the
  // darker triangle drawn afterwards lies along that edge with its tip at (15, 15).
  const QPolygonF sheet({{2, 2}, {21, 2}, {21, 15}, {15, 21}, {2, 21}});
  paint.setPen(QPen(QColor(150, 120, 0), 1));
  paint.setBrush(QColor(255, 230, 90));
  paint.drawPolygon(sheet);
  paint.setBrush(QColor(220, 190, 50));
  paint.drawPolygon(QPolygonF({{21, 15}, {15, 15}, {15, 21}}));
  paint.setPen(QPen(QColor(120, 100, 30), 1));
  // The lowest line ends at 12 instead of 18, which keeps it clear of the folded corner starting
  // at x 15.
  for (int y : {7, 11, 15}) paint.drawLine(5, y, y == 15 ? 12 : 18, y);
  // Painting has to be finished before the image is converted.
  paint.end();
  IEQImageToPicture(image, bitmap);
}

}  // namespace

void TfrmMain::CreateAnnotationDialogs() {
  frmPasswordSet = new TfrmPasswordSet(this);
  frmPasswordGet = new TfrmPasswordGet(this);

  // Where an object of the page shown lies on the screen, for the dialogs that open beside it.
  const auto placement = [this](int32_t hobj) {
    TPlacementInput in;
    // Screen position of the page's pixel (0, 0) at the present scroll and zoom. The object's own
    // rectangle below stays in page pixels, so the placement rules get the zoom as well.
    const QPoint origin = VavodIv1->viewport()->mapToGlobal(QPoint(VavodIv1->XBmp2Scr(0), VavodIv1->YBmp2Scr(0)));
    in.OriginX = origin.x();
    in.OriginY = origin.y();
    const QRect frame = frameGeometry();
    in.MainLeft = frame.left();
    in.MainTop = frame.top();
    in.MainWidth = frame.width();
    in.MainHeight = frame.height();
    in.Zoom = VavodIv1->GetZoomX();
    in.ZoomY = VavodIv1->GetZoomY();
    const TRect r = VavodIv1->GetObjRect(hobj);
    // The corners of an object may be stored in either order: with Left 80 and Right 30 the left
    // edge is 30.
    in.Left = std::min(r.Left, r.Right);
    in.Top = std::min(r.Top, r.Bottom);
    in.Width = VavodIv1->GetObjWidth(hobj);
    in.Height = VavodIv1->GetObjHeight(hobj);
    return in;
  };

  frmAnnNote = new TfrmAnnNote(this);
  // The note is found through the editor's Tag, so Tag must hold its handle before the editor is
  // placed. ShowNote sets it before asking; the other two windows work the same way with their own
  // Tag.
  frmAnnNote->Place = [this, placement](TfrmAnnNote& editor) {
    const TPoint at = PlaceNoteEditor(placement(editor.Tag), editor.frameGeometry().width(), editor.frameGeometry().height());
    editor.move(at.X, at.Y);
  };
  frmAnnNote->OnLink = [this](const QString& address) { OpenNoteLink(address); };

  frmTxtStyle = new TfrmTxtStyle(this);
  // Looked up anew on each call, so no pointer to a memo editor is kept. The result is null unless
  // a text is being edited and its editor is visible; callers must test for that.
  frmTxtStyle->StandardToolBar->Editor = [this]() -> QTextEdit* {
    QTextEdit* editor = VavodIv1->GetMemoEditor();
    return VavodIv1->IsTextEditing() && editor != nullptr && editor->isVisible() ? editor : nullptr;
  };
  frmTxtStyle->FocusView = [this] {
    QTextEdit* editor = frmTxtStyle->StandardToolBar->Editor();
    if (editor != nullptr) {
      editor->setFocus();
    } else {
      VavodIv1->setFocus();
    }
  };
  // A background colour takes effect at once, with no confirmation: it goes to the object in Tag,
  // then into the page's stored annotations, and the page is marked as modified.
  frmTxtStyle->OnBackground = [this](const QColor& color) {
    VavodIv1->SetObjBrushColor(frmTxtStyle->Tag, ToTColor(color));
    StorePageAnnotations(*this);
    SetModifiedMark(true, VavodIvMView1->SelectedImage());
  };
  frmTxtStyle->Place = [placement](TfrmTxtStyle& window) {
    const TPoint at = PlaceBesideObject(placement(window.Tag), window.frameGeometry().width(), window.frameGeometry().height());
    window.move(at.X, at.Y);
  };

  frmAnnotationProperties = new TfrmAnnotationProperties(this);
  frmAnnotationProperties->Place = [placement](TfrmAnnotationProperties& dialog) {
    const TPoint at = PlaceBesideObject(placement(dialog.Tag), dialog.frameGeometry().width(), dialog.frameGeometry().height());
    dialog.move(at.X, at.Y);
  };

  OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  VavodIv1->OnAfterDrawObject = [this](TVavodIvVect&, int32_t hobj, TBitmap&, const TRect&, bool&) {
    VavodIv1AfterDrawObject(hobj);
  };
}

// Gathers the texts of all memos on the page, notes or not, because a note's marker is kept at the
// start of its text. The caller treats an empty result as no marker being available.
std::string TfrmMain::GetFreeAnnNoteName() {
  std::vector<std::string> memoTexts;
  for (int32_t position = 0; position < VavodIv1->ObjectCount(); ++position) {
    const int32_t h = VavodIv1->GetObjectHandle(position);
    if (VavodIv1->GetObjKind(h) == vokMemo) memoTexts.push_back(VavodIv1->GetObjText(h));
  }
  return FreeNoteMarker(memoTexts);
}

// Opens the editor on one note and stores the text if it was accepted and changed. The marker is
// split off before editing and put back on storing, so the user never sees it. With saveUndo false
// no object undo snapshot is taken here.
void TfrmMain::ShowNote(int32_t note, bool saveUndo) {
  if (VavodIv1->GetObjRecord(note) == nullptr) return;
  TfrmAnnNote& editor = *frmAnnNote;
  editor.setWindowTitle(" " + Q(MsgText("AnnNote")));
  editor.btnOK->setText(Q(MsgText("IE_OK")));
  // Outside dmNormal the note can still be read; the mode is tested again before anything is
  // stored.
  editor.Memo1->setReadOnly(Doc.DocMode != dmNormal);
  editor.Tag = note;
  editor.Memo1->clear();
  const TNoteText text = SplitNoteText(VavodIv1->GetObjText(note));
  if (IsRichNoteContent(text.Content)) {
    IEReadRtf(RichNoteContent(text.Content), *editor.Memo1->document(), editor.Memo1->document()->defaultFont(),
              editor.Memo1->palette().text().color());
  } else {
    editor.Memo1->setPlainText(PlainNoteContent(text.Content));
  }
  // Reset only after the editor is filled, so that loading the text does not count as an edit.
  // Unless it has become 1 by the time the editor closes, nothing is stored.
  editor.Memo1Tag = 0;
  // Taken before the editor opens, to be compared afterwards: the handle alone would not tell
  // whether the same object is still shown.
  const TObjectTarget target = ObjectTarget(*this, note);
  const bool ok = editor.Ask(editor);
  if (!ok) return;
  // The window is repainted before the text goes into the note: the page shown must stay.
  const TBusyMark busy(*this);
  editor.hide();
  // Pending events can run other handlers here, so the mode and the target are tested after this
  // call, not before it.
  QApplication::processEvents();
  if (editor.Memo1Tag != 1 || Doc.DocMode != dmNormal) return;
  // The text is the note's it was opened for, and goes nowhere else.
  if (!TargetStillShown(*this, target)) return;
  // The snapshot has to come before SetObjText, or undo would bring back the new text.
  if (saveUndo) VavodIv1->SaveObjUndo();
  // The text is written from RTF even if the note was read as plain text. The old marker must stay
  // in front: the icon's name is derived from it, and another marker would part the note from its
  // icon.
  VavodIv1->SetObjText(note, text.Marker + NoteContentFromRtf(IEWriteRtf(*editor.Memo1->document())));
  const int32_t page = VavodIvMView1->SelectedImage();
  if (page >= 0) {
    StorePageAnnotations(*this);
    SetModifiedMark(true, page);
  }
  HistoryChange();
}

// Runs after an object is drawn and brings notes into their expected form: a marker, a name, an
// icon, and sizes that suit the zoom. Sizes are set only where they differ, so drawing again at
// the same zoom leaves them alone.
void TfrmMain::VavodIv1AfterDrawObject(int32_t hobj) {
  TVavodIvVect& view = *VavodIv1;
  const double zoomX = view.GetZoomX(), zoomY = view.GetZoomY();
  if (zoomX <= 0 || zoomY <= 0) return;
  const TNoteSizes sizes = NoteSizes(zoomX, zoomY);
  const TIEVObjectKind kind = view.GetObjKind(hobj);
  std::string text = view.GetObjText(hobj);
  // A collapsed memo without marker (pasted, or from another program) becomes a new note.
  if (kind == vokMemo && !HasNoteMarker(text) &&
      IsCollapsedMemo(view.GetObjWidth(hobj), view.GetObjHeight(hobj), zoomX, zoomY)) {
    // If no marker is to be had, the memo stays as it is. Otherwise the local text is updated too,
    // because the next block tests it and can then add the icon in the same pass.
    const std::string marker = GetFreeAnnNoteName();
    if (!marker.empty()) {
      text = marker + text;
      view.SetObjText(hobj, text);
      view.SetObjName(hobj, NoteBodyName(marker));
    }
  }
  if (kind == vokMemo && text.rfind("=$Note-", 0) == 0) {
    if (view.GetObjWidth(hobj) != sizes.BodyWidth) view.SetObjWidth(hobj, sizes.BodyWidth);
    if (view.GetObjHeight(hobj) != sizes.BodyHeight) view.SetObjHeight(hobj, sizes.BodyHeight);
    const std::string marker = SplitNoteText(text).Marker;
    const std::string iconName = NoteIconName(marker);
    if (view.GetObjName(hobj).empty()) view.SetObjName(hobj, NoteBodyName(marker));
    // The icon is looked up by the name made from the marker, so a note gets one only while none
    // of that name exists.
    if (view.FindObjectByName(iconName) < 0) {
      const TRect body = view.GetObjRect(hobj);
      const int32_t icon = view.AddObjectFromTemplate();
      view.SetObjName(icon, iconName);
      view.SetObjKind(icon, vokBitmap);
      view.SetObjHighlight(icon, false);
      view.SetObjTransparency(icon, 255);
      TIEBitmap picture;
      DrawNotePicture(picture);
      view.SetObjBitmap(icon, &picture);
      const int32_t left = std::min(body.Left, body.Right) - sizes.IconOffsetX;
      const int32_t top = std::min(body.Top, body.Bottom) - sizes.IconOffsetY;
      // Right and bottom are inclusive, hence the minus one: left 100 with a width of 24 ends at
      // 123.
      view.SetObjRect(icon, TRect{left, top, left + sizes.IconWidth - 1, top + sizes.IconHeight - 1});
    }
  }
  // Icons are resized when they are drawn themselves, by name alone; their position is not touched
  // here.
  if (view.GetObjName(hobj).rfind("Icon", 0) == 0) {
    if (view.GetObjWidth(hobj) != sizes.IconWidth) view.SetObjWidth(hobj, sizes.IconWidth);
    if (view.GetObjHeight(hobj) != sizes.IconHeight) view.SetObjHeight(hobj, sizes.IconHeight);
  }
}

void TfrmMain::OpenNoteLink(const QString& address) {
  const QUrl url(address, QUrl::StrictMode);
  // A valid address is shown in encoded form, where é in a path reads %C3%A9; an invalid one is
  // shown as it was typed, for the refusal message.
  const QString shown = url.isValid() ? QString::fromUtf8(url.toEncoded()) : address;
  if (!NoteLinkAllowed(url)) {
    ShowMessage(QMessageBox::Warning, Q(MsgText("MsgNoteLinkRefused")).replace("%f", shown), QMessageBox::Ok);
    return;
  }
  // The whole address is shown, so that the user sees where the link really leads.
  if (ShowMessage(QMessageBox::Question, Q(MsgText("MsgOpenNoteLink")).replace("%f", shown),
                  QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
    // Any answer other than Yes leaves the link unopened.
    return;
  }
  OpenUrl(url);
}

// Returns at once and leaves the window open beside the page. Tag is set first, since both the
// window's placement and its background handler find the object through it.
void TfrmMain::ShowTxtStyle(int32_t object) {
  frmTxtStyle->Tag = object;
  frmTxtStyle->SetBackground(VavodIv1->GetObjBrushStyle(object) != bsClear, IEQColorOf(VavodIv1->GetObjBrushColor(object)));
  frmTxtStyle->Text2Controls();
  frmTxtStyle->show();
  frmTxtStyle->raise();
}

void TfrmMain::RefreshTxtStyle() { frmTxtStyle->Text2Controls(); }

void TfrmMain::HideTxtStyle() { frmTxtStyle->hide(); }

// Lets the user edit the look without touching the object itself: the caller applies the result.
// On false, look is unchanged, whether the kind has no box, the dialog was cancelled or the object
// is no longer the one shown.
bool TfrmMain::ShowAnnotationProperties(int32_t object, int32_t kind, TAnnotationLook& look) {
  TfrmAnnotationProperties& dialog = *frmAnnotationProperties;
  // One dialog serves all kinds, so the box of the previous call must be hidden first; the pen
  // width test at the end relies on this too.
  dialog.HideBoxes();
  const auto title = [](const char* message) { return " " + Q(MsgText(message)) + " "; };
  switch (kind) {
    case kAnnDialogHighlight:
      dialog.Box7->setTitle(title("MsgAnnotationHighlight"));
      dialog.Box7->show();
      dialog.col7->SetColor(IEQColorOf(look.Color));
      break;
    case kAnnDialogFreehand:
    case kAnnDialogLine:
    case kAnnDialogRectangle:
      dialog.Box9->setTitle(title(kind == kAnnDialogFreehand ? "MsgAnnotationFreehand"
                                  : kind == kAnnDialogLine   ? "MsgAnnotationLine"
                                                             : "MsgAnnotationBox"));
      dialog.Box9->show();
      dialog.col9->SetColor(IEQColorOf(look.Color));
      dialog.E9UD->setValue(look.PenWidth);
      break;
    case kAnnDialogSolidRectangle:
      dialog.Box10->setTitle(title("MsgAnnotationFilledBox"));
      dialog.Box10->show();
      dialog.col10->SetColor(IEQColorOf(look.Color));
      break;
    default:
      // No other kind has anything the dialog could change.
      return false;
  }
  dialog.setWindowTitle(" " + Q(MsgText("MsgAnnotationProperties")));
  dialog.Tag = object;
  frmTxtStyle->Tag = object;
  const TObjectTarget target = ObjectTarget(*this, object);
  // What is chosen is the object's it was opened for, and goes nowhere else.
  if (!dialog.Ask(dialog) || !TargetStillShown(*this, target)) return false;
  // The switch has let through only five kinds, so the last branch means freehand, line or
  // rectangle, which share Box9.
  const TAnnColorPanel* chosen = kind == kAnnDialogHighlight ? dialog.col7 : kind == kAnnDialogSolidRectangle ? dialog.col10 : dialog.col9;
  look.Color = ToTColor(chosen->Color());
  // isHidden tells whether the box itself was hidden, even when the dialog around it has closed;
  // isVisible would then be false for every box. For a highlight or a filled box the pen width
  // goes back as it came.
  if (!dialog.Box9->isHidden()) look.PenWidth = dialog.E9UD->value();
  return true;
}
