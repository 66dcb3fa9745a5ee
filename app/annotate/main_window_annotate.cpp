// The main window's annotation tools: the tool bar "Annotations" (TBToolbar4) that chooses what
// a drag in the page view makes, and the page view's events. Every change of the page's objects
// is written at once into the page's imaging annotations, so that the strip and a save always
// hold the current annotations.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <utility>

#include "annotations/ievclipboard.h"
#include "annotations/ievect.h"
#include "annotations/imagingannot_objects.h"
#include "app/annotate/memo_char_info.h"
#include "app/main_window.h"
#include "app/pages/property_rules.h"
#include "app/stamps/stamp_placement.h"
#include "app/model/messages.h"
#include "app/pages/unread_pages.h"
#include "core/iebitmap.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "views/vavodivmview.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// How near (window pixels) a press must be to an object to hit it.
constexpr int32_t kHitDistance = 6;
// Page Up and Page Down scroll by this many steps.
constexpr int32_t kPageSteps = 10;
// The mouse interaction of the area tool: select, move and resize the pasted area's layer.
constexpr TIEMouseInteract kAreaInteract = miSelect | miMoveLayers | miResizeLayers;
constexpr int32_t kToolIconSize = 24;

bool FileExists(const std::string& file) {
  std::error_code ec;
  return !file.empty() && std::filesystem::is_regular_file(file, ec);
}

// The stamp file an item of the stamp tool's menu stands for: its hint, without the bars that
// split hints.
std::string StampItemFile(const QAction& item) {
  QString hint = item.toolTip();
  if (hint.isEmpty() || hint == item.text()) hint = item.statusTip();
  return hint.remove('|').toStdString();
}

// A small picture of each tool, drawn so that the program needs no image files.
QIcon ToolIcon(TAnnTool tool) {
  QPixmap pixmap(kToolIconSize, kToolIconSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QPen ink(QColor(40, 40, 40), 2);
  p.setPen(ink);
  switch (tool) {
    case TAnnTool::Freehand: {
      QPainterPath path(QPointF(3, 17));
      path.cubicTo(8, 2, 12, 24, 21, 6);
      p.setPen(QPen(QColor(200, 0, 0), 2));
      p.drawPath(path);
      break;
    }
    case TAnnTool::Line:
      p.setPen(QPen(QColor(0, 0, 200), 2));
      p.drawLine(4, 20, 20, 4);
      break;
    case TAnnTool::Highlight:
      p.fillRect(3, 8, 18, 9, QColor(255, 240, 0));
      p.setPen(QPen(QColor(90, 90, 90), 1));
      p.drawLine(5, 12, 19, 12);
      break;
    case TAnnTool::Box:
      p.setPen(QPen(QColor(0, 0, 200), 2));
      p.drawRect(4, 6, 16, 12);
      break;
    case TAnnTool::FilledBox:
      p.fillRect(4, 6, 16, 12, QColor(255, 200, 0));
      break;
    case TAnnTool::Text:
    case TAnnTool::TextBox: {
      if (tool == TAnnTool::TextBox) {
        p.fillRect(2, 3, 20, 18, QColor(226, 226, 226));
        p.setPen(QPen(Qt::black, 1));
        p.drawRect(2, 3, 20, 18);
      }
      QFont font = p.font();
      font.setBold(true);
      font.setPixelSize(16);
      p.setFont(font);
      p.setPen(QColor(200, 0, 0));
      p.drawText(QRect(0, 0, kToolIconSize, kToolIconSize), Qt::AlignCenter, "T");
      break;
    }
    case TAnnTool::Image:
      p.fillRect(3, 5, 18, 14, QColor(120, 180, 255));
      p.setBrush(QColor(40, 140, 40));
      p.setPen(Qt::NoPen);
      p.drawPolygon(QPolygonF({QPointF(3, 19), QPointF(10, 10), QPointF(15, 15), QPointF(21, 19)}));
      break;
    case TAnnTool::Note:
      p.setBrush(QColor(255, 236, 120));
      p.setPen(QPen(QColor(150, 120, 0), 1));
      p.drawPolygon(QPolygonF({QPointF(4, 3), QPointF(20, 3), QPointF(20, 15), QPointF(14, 21), QPointF(4, 21)}));
      p.drawLine(7, 8, 17, 8);
      p.drawLine(7, 12, 17, 12);
      break;
    case TAnnTool::Stamp:
      p.setPen(QPen(QColor(200, 0, 0), 2));
      p.drawRoundedRect(3, 7, 18, 10, 2, 2);
      p.drawLine(6, 12, 18, 12);
      break;
    case TAnnTool::SelectObject:
      p.setBrush(Qt::white);
      p.setPen(QPen(Qt::black, 1));
      p.drawPolygon(QPolygonF({QPointF(6, 3), QPointF(6, 19), QPointF(10, 15), QPointF(13, 21), QPointF(15, 20),
                               QPointF(12, 14), QPointF(17, 14)}));
      break;
    case TAnnTool::SelectArea:
      p.setPen(QPen(Qt::black, 1, Qt::DashLine));
      p.drawRect(3, 4, 18, 15);
      break;
    case TAnnTool::Hand:
      p.setBrush(QColor(250, 220, 190));
      p.setPen(QPen(QColor(90, 60, 30), 1));
      p.drawRoundedRect(6, 9, 12, 12, 3, 3);
      for (int finger = 0; finger < 4; ++finger) p.drawRoundedRect(6 + finger * 3, 3 + (finger % 2), 3, 9, 1, 1);
      break;
  }
  return QIcon(pixmap);
}

Qt::CursorShape CursorShape(int32_t cursor) {
  switch (cursor) {
    case kCursorCross:
      return Qt::CrossCursor;
    case kCursorDrag:
      return Qt::DragCopyCursor;
    case kCursorHandUp:
      return Qt::OpenHandCursor;
    case kCursorHandDown:
      return Qt::ClosedHandCursor;
    default:
      return Qt::ArrowCursor;
  }
}

}  // namespace

// --- Set-up -----------------------------------------------------------------------------------------

void TfrmMain::CreateAnnotations() {
  VavodIv1->ObjUndoLimit = 20;
  VavodIv1->ObjAutoUndo = true;
  VavodIv1->SetEnableAlphaChannel(false);
  VavodIv1->EnableInteractionHints = true;
  VavodIv1->MaxHitDistance = kHitDistance;
  // A freehand line ends where the drag ends.
  VavodIv1->PolylineEndMode = 2;
  VavodIv1->SetObjMemoMarginLeft(-1, 4.0);
  VavodIv1->SetObjMemoMarginTop(-1, 4.0);
  VavodIv1->SetObjMemoMarginRight(-1, 1.0);

  TBToolbar4 = new QToolBar("Annotations", this);
  TBToolbar4->setObjectName("TBToolbar4");
  TBToolbar4->setIconSize(QSize(kToolIconSize, kToolIconSize));
  addToolBar(Qt::RightToolBarArea, TBToolbar4);
  AnnToolGroup = new QActionGroup(this);
  AnnToolGroup->setExclusive(true);
  const std::map<TAnnTool, QAction**> buttons = {
      {TAnnTool::Freehand, &btnAnnFH},       {TAnnTool::Line, &btnAnnLine},         {TAnnTool::Highlight, &btnAnnHL},
      {TAnnTool::Box, &btnAnnBox},           {TAnnTool::FilledBox, &btnAnnFBox},    {TAnnTool::Text, &btnAnnText},
      {TAnnTool::TextBox, &btnAnnTextBox},   {TAnnTool::Image, &btnAnnImage},       {TAnnTool::Note, &btnAnnNote},
      {TAnnTool::Stamp, &btnStamp},          {TAnnTool::SelectObject, &btnSelectObj},
      {TAnnTool::SelectArea, &btnSelectArea}, {TAnnTool::Hand, &btnHand}};
  const std::map<TAnnTool, void (TfrmMain::*)()> handlers = {
      {TAnnTool::Freehand, &TfrmMain::btnAnnFHClick},         {TAnnTool::Line, &TfrmMain::btnAnnLineClick},
      {TAnnTool::Highlight, &TfrmMain::btnAnnHLClick},        {TAnnTool::Box, &TfrmMain::btnAnnBoxClick},
      {TAnnTool::FilledBox, &TfrmMain::btnAnnFBoxClick},      {TAnnTool::Text, &TfrmMain::btnAnnTextClick},
      {TAnnTool::TextBox, &TfrmMain::btnAnnTextBoxClick},     {TAnnTool::Image, &TfrmMain::btnAnnImageClick},
      {TAnnTool::Note, &TfrmMain::btnAnnNoteClick},           {TAnnTool::SelectObject, &TfrmMain::btnSelectObjClick},
      {TAnnTool::SelectArea, &TfrmMain::btnSelectAreaClick},  {TAnnTool::Hand, &TfrmMain::btnHandClick}};
  for (const TAnnToolInfo& info : kAnnTools) {
    QAction* button = TBToolbar4->addAction(ToolIcon(info.Tool), Q(std::string(info.Hint)));
    button->setObjectName(Q(std::string(info.Name)));
    button->setToolTip(Q(std::string(info.Hint)).trimmed());
    button->setCheckable(true);
    button->setEnabled(false);
    AnnToolGroup->addAction(button);
    *buttons.at(info.Tool) = button;
    if (info.Tool == TAnnTool::Stamp) {
      connect(button, &QAction::triggered, this, [this] { A17Click(btnStamp); });
    } else {
      const auto handler = handlers.at(info.Tool);
      connect(button, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    }
  }
  btnStampMenu = new QMenu(this);
  btnStampMenu->setObjectName("btnStampMenu");
  btnStamp->setMenu(btnStampMenu);
  if (auto* stampButton = qobject_cast<QToolButton*>(TBToolbar4->widgetForAction(btnStamp)))
    stampButton->setPopupMode(QToolButton::MenuButtonPopup);
  btnSelectObj->setChecked(true);

  CreateAnnotationMenus();

  VavodIv1->OnMouseDown = [this](TVavodIvView&, TMouseButton button, TShiftState, int32_t x, int32_t y) {
    VavodIv1MouseDown(button, x, y);
  };
  VavodIv1->OnMouseMove = [this](TVavodIvView&, TShiftState shift, int32_t x, int32_t y) {
    VavodIv1MouseMove(shift, x, y);
  };
  VavodIv1->OnMouseUp = [this](TVavodIvView&, TMouseButton button, TShiftState, int32_t x, int32_t y) {
    VavodIv1MouseUp(button, x, y);
  };
  VavodIv1->OnMouseWheel = [this](TVavodIvView&, TShiftState, int32_t delta, int32_t, int32_t, bool& handled) {
    VavodIv1MouseWheel(delta, handled);
  };
  VavodIv1->OnKeyDown = [this](TVavodIvView&, int32_t& key, TShiftState) { VavodIv1KeyDown(key); };
  VavodIv1->OnNewObject = [this](TVavodIvVect&, int32_t hobj) { VavodIv1NewObject(hobj); };
  VavodIv1->OnObjectClick = [this](TVavodIvVect&, int32_t hobj) { VavodIv1ObjectClick(hobj); };
  // Objects taken by a rubber band: the object commands (Delete, Properties) follow at once, so
  // that their keys act on what is now selected.
  VavodIv1->OnSelectObject = [this](TVavodIvVect&) { SetAnnotationMenu(); };
  VavodIv1->OnObjectDblClick = [this](TVavodIvVect&, int32_t) { VavodIv1ObjectDblClick(); };
  // Fired before each step of a drag and once more at its release: the page then keeps the
  // objects as they are drawn.
  VavodIv1->OnObjectMoveResize = [this](TVavodIvVect&, int32_t hobj, int32_t, int32_t&, int32_t&) {
    VavodIv1ObjectMoveResize(hobj);
  };
  VavodIv1->OnActivateTextEdit = [this](TVavodIvVect&) { VavodIv1ActivateTextEdit(); };
  VavodIv1->OnDeactivateTextEdit = [this](TVavodIvVect&) { VavodIv1DeactivateTextEdit(); };
  VavodIv1->OnTextEditCursorMoved = [this](TVavodIvVect&) { VavodIv1TextEditCursorMoved(); };
  VavodIv1->OnLayerNotify = [this](TVavodIvView&, int32_t layer, TIELayerEvent event) {
    VavodIv1LayerNotify(layer, event);
  };

  // Undo takes the page view's object edits first: the objects come back and go into the page.
  ObjUndoCount = [this] { return VavodIv1->GetObjUndoCount(); };
  ObjUndoNewest = [this] {
    VavodIv1->UndoObjects();
    VavodIv1->DiscardLastObjUndo();
    CurrentAnnObject = -1;
    StoreAnnotations();
    VavodIv1ViewChange(1);
  };
}

void TfrmMain::SetViewCursor(int32_t cursor) {
  if (cursor == VavodIv1Cursor) return;
  VavodIv1Cursor = cursor;
  VavodIv1->viewport()->setCursor(CursorShape(cursor));
}

void TfrmMain::StoreAnnotations() {
  const int32_t page = VavodIvMView1->SelectedImage();
  TIOParamsVals* params = page >= 0 ? VavodIvMView1->GetMIO().GetParams(page) : nullptr;
  if (params == nullptr) return;
  BuildFromVectObjects(params->GetImagingAnnot(), VavodIv1);
  SetModifiedMark(true, page);
}

// --- Tools ------------------------------------------------------------------------------------------

namespace {

// What every drawing tool does first: no area selection, no interaction of the page view.
void StartDrawing(TVavodIvVect& view) {
  if (view.GetSelected()) view.Deselect();
  view.SetMouseInteract(0);
}

}  // namespace

void TfrmMain::btnAnnFHClick() { DrawingTool(TAnnTool::Freehand); }
void TfrmMain::btnAnnLineClick() { DrawingTool(TAnnTool::Line); }
void TfrmMain::btnAnnHLClick() { DrawingTool(TAnnTool::Highlight); }
void TfrmMain::btnAnnBoxClick() { DrawingTool(TAnnTool::Box); }
void TfrmMain::btnAnnFBoxClick() { DrawingTool(TAnnTool::FilledBox); }
void TfrmMain::btnAnnTextClick() { DrawingTool(TAnnTool::Text); }
void TfrmMain::btnAnnTextBoxClick() { DrawingTool(TAnnTool::TextBox); }

void TfrmMain::DrawingTool(TAnnTool tool) {
  const TAnnToolInfo& info = AnnToolInfo(tool);
  StartDrawing(*VavodIv1);
  VavodIv1->SetObjectMouseMode(info.MouseMode);
  // The face the window's font is drawn with, not its family name: that may be an alias such as
  // "Sans Serif", which the file would keep and another screen would draw with another face.
  ApplyToolTemplate(*VavodIv1, tool, Settings, VavodIv1->logicalDpiY(), VavodIv1->GetZoomY(),
                    ScreenFontNameOf(font().family()).toStdString());
  SetViewCursor(info.Cursor);
}

void TfrmMain::btnAnnNoteClick() {
  VavodIv1->SetMouseInteract(0);
  VavodIv1->SetObjectMouseMode(kModeNone);
  SetViewCursor(kCursorDrag);
}

void TfrmMain::btnAnnImageClick() {
  if (VavodIv1->GetSelected()) VavodIv1->Deselect();
  const auto [file, frame] = AskAnnotationPicture ? AskAnnotationPicture() : std::pair<std::string, int32_t>{};
  const auto fallBack = [this] {
    btnSelectObjClick();
    btnSelectObj->setChecked(true);
  };
  if (file.empty()) {
    fallBack();
    return;
  }
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  // The page chosen goes straight into the template's picture.
  TIEBitmap picture;
  TVavodIvIO reader(picture);
  const std::filesystem::path path(file);
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
  const bool pagedFile = extension == ".tif" || extension == ".tiff" || extension == ".dcx";
  reader.Params().SetPageIndex(pagedFile ? std::max(frame, 0) : 0);
  if (pagedFile) {
    reader.LoadFromFile(file);
  } else {
    reader.LoadFromFileByContent(file);
  }
  if (reader.Aborting || picture.GetWidth() <= 0 || picture.GetHeight() <= 0) {
    ShowMessage(QMessageBox::Critical, Q(ReplaceAll(MsgText("MsgCouldNotOpen"), "%f", file)), QMessageBox::Ok);
    fallBack();
    return;
  }
  VavodIv1->AssignObjBitmap(-1, &picture);
  TIEBitmap* page = VavodIv1->GetIEBitmap();
  if (picture.GetWidth() < page->GetWidth() && picture.GetHeight() < page->GetHeight()) {
    VavodIv1->SetObjWidth(-1, picture.GetWidth());
    VavodIv1->SetObjHeight(-1, picture.GetHeight());
  } else {
    VavodIv1->SetObjWidth(-1, page->GetWidth() / 4);
    VavodIv1->SetObjHeight(-1, page->GetHeight() / 4);
  }
  VavodIv1->SetObjHighlight(-1, false);
  VavodIv1->SetMouseInteract(0);
  VavodIv1->SetObjectMouseMode(kModePicture);
  SetViewCursor(kCursorDrag);
}

void TfrmMain::btnHandClick() {
  VavodIv1->UnselectAllObjects();
  VavodIv1->SetObjectMouseMode(kModeNone);
  VavodIv1->SetMouseInteract((VavodIv1->GetMouseInteract() & miSelect) != 0 ? miScroll | miSelect : miScroll);
  SetViewCursor(kCursorHandUp);
}

void TfrmMain::btnSelectAreaClick() {
  for (int32_t k = 0; k < VavodIv1->ObjectCount(); ++k) VavodIv1->UnselectObject(VavodIv1->GetObjectHandle(k));
  VavodIv1->SetObjectMouseMode(kModeNone);
  if (VavodIv1->GetMouseInteract() != kAreaInteract) VavodIv1->SetMouseInteract(kAreaInteract);
  SetViewCursor(kCursorCross);
}

void TfrmMain::btnSelectObjClick() {
  if (VavodIv1->GetSelected()) VavodIv1->Deselect();
  VavodIv1->SetMouseInteract(0);
  VavodIv1->SetObjectMouseMode(kModeSelect);
  // In read-only and view-only mode objects can be neither selected nor moved.
  VavodIv1->SetObjectMouseMode(Doc.DocMode == dmNormal ? kModeSelect : kModeNone);
  SetViewCursor(kCursorDefault);
}

void TfrmMain::A17Click(QAction* item) {
  const auto arm = [this] {
    if (VavodIv1->GetSelected()) VavodIv1->Deselect();
    VavodIv1->SetMouseInteract(0);
    VavodIv1->SetObjectMouseMode(kModeSelect);
    SetViewCursor(kCursorDrag);
  };
  if (item == btnStamp) {
    arm();
    return;
  }
  StampAnnFile = StampItemFile(*item);
  if (!FileExists(StampAnnFile)) {
    StampAnnFile.clear();
    return;
  }
  for (QAction* stamp : btnStampMenu->actions()) stamp->setChecked(false);
  btnStamp->setChecked(true);
  item->setCheckable(true);
  item->setChecked(true);
  arm();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TfrmMain::CarryAnnotationTool() {
  const std::pair<QAction*, void (TfrmMain::*)()> drawing[] = {
      {btnAnnLine, &TfrmMain::btnAnnLineClick}, {btnAnnFH, &TfrmMain::btnAnnFHClick},
      {btnAnnHL, &TfrmMain::btnAnnHLClick},     {btnAnnBox, &TfrmMain::btnAnnBoxClick},
      {btnAnnFBox, &TfrmMain::btnAnnFBoxClick}, {btnAnnText, &TfrmMain::btnAnnTextClick},
      {btnAnnTextBox, &TfrmMain::btnAnnTextBoxClick}};
  for (const auto& [button, handler] : drawing) {
    if (button->isChecked()) (this->*handler)();
  }
  if (btnAnnImage->isChecked()) {
    btnSelectObj->setChecked(true);
    btnSelectObjClick();
  }
  if (btnHand->isChecked()) btnHandClick();
  if (btnSelectObj->isChecked()) btnSelectObjClick();
  if (btnSelectArea->isChecked()) {
    btnHandClick();
    btnSelectAreaClick();
  }
  if (btnAnnNote->isChecked()) btnAnnNoteClick();
  if (btnStamp->isChecked()) {
    bool found = false;
    for (QAction* stamp : btnStampMenu->actions()) {
      if (stamp->isChecked() && FileExists(StampItemFile(*stamp))) {
        found = true;
        break;
      }
    }
    if (found || FileExists(StampAnnFile)) {
      VavodIv1->SetObjectMouseMode(kModeSelect);
      SetViewCursor(kCursorDrag);
    } else {
      btnSelectObj->setChecked(true);
      btnSelectObjClick();
    }
  }
  if (AnnToolGroup->checkedAction() == nullptr) {
    btnSelectObj->setChecked(true);
    btnSelectObjClick();
  }
  if (ShownPageTakesNoObjects() && !btnSelectArea->isChecked() && !btnHand->isChecked()) {
    VavodIv1->SetObjectMouseMode(kModeNone);
    SetViewCursor(kCursorDefault);
  }
}

// --- Mouse and keys ---------------------------------------------------------------------------------

void TfrmMain::VavodIv1MouseDown(int32_t button, int32_t x, int32_t y) {
  if (button != mbLeft) return;
  if (VavodIv1Cursor == kCursorHandUp) SetViewCursor(kCursorHandDown);
  // A page kept as stored takes no object: a tool that would add one says so.
  if (const QAction* tool = AnnToolGroup->checkedAction();
      Doc.DocMode == dmNormal && tool != nullptr && tool != btnSelectObj && tool != btnSelectArea && tool != btnHand &&
      ReadablePages({VavodIvMView1->SelectedImage()}, TPageUse::ChangesPicture).empty())
    return;
  if (!(btnSelectObj->isEnabled() || Doc.DocMode != dmNormal) || btnSelectArea->isChecked()) return;
  // Locked objects are neither hit nor opened, and nothing is added beside them.
  if (AnnPasswordState == apsLocked) return;
  AnnMouseDownX = x;
  AnnMouseDownY = y;
  if (TextEditActive) {
    VavodIv1->SetObjectMouseMode(kModeSelect);
    SetViewCursor(kCursorDefault);
    TextEditActive = false;
  }
  CurrentAnnObject = -1;
  double distance = 0;
  CurrentAnnObject = VavodIv1->FindObjectAt(x, y, distance);
  if (Doc.DocMode != dmNormal && CurrentAnnObject >= 0) {
    const std::string name = VavodIv1->GetObjName(CurrentAnnObject);
    if (IsNoteIconName(name)) {
      const int32_t note = VavodIv1->FindObjectByName(NoteBodyNameOf(name));
      if (note >= 0) ShowNote(note, false);
    }
  }
  if (CurrentAnnObject < 0 && btnStamp->isChecked() && FileExists(StampAnnFile)) PlaceStamp(x, y);
  if (CurrentAnnObject < 0 && btnAnnNote->isChecked()) CreateNote(x, y);
}

TViewGeometry TfrmMain::ViewGeometry() const {
  TViewGeometry view;
  view.OffsetX = VavodIv1->GetOffsetX();
  view.OffsetY = VavodIv1->GetOffsetY();
  view.ViewX = VavodIv1->GetViewX();
  view.ViewY = VavodIv1->GetViewY();
  view.ZoomX = VavodIv1->GetZoomX();
  view.ZoomY = VavodIv1->GetZoomY();
  return view;
}

void TfrmMain::PlaceStamp(int32_t x, int32_t y) {
  // The stamp goes from its file into the page through memory: the user's clipboard is left
  // as it is.
  TStampSource stamp;
  if (!ReadStamp(StampAnnFile, stamp) || !stamp.IsAnnotation()) return;
  TIEVectObjects& bench = stamp.Objects();
  const int32_t first = bench.GetObjectHandle(0);
  bench.SetObjLeft(first, 0);
  bench.SetObjTop(first, 0);
  const int32_t height = bench.GetObjHeight(first);
  bench.SelectAllObjects();
  const std::vector<uint8_t> block = IEVWriteClipboardBlock(bench);
  VavodIv1->UnselectAllObjects();
  const TPoint offset = StampOffsetAt(ViewGeometry(), x, y, height);
  if (!VavodIv1->PasteObjectsBlock(block, offset.X, offset.Y)) return;
  VavodIv1NewObject(-1);
  CheckClipboard();
}

void TfrmMain::CreateNote(int32_t x, int32_t y) {
  VavodIv1->SaveObjUndo();
  const int32_t note = VavodIv1->AddObjectFromTemplate();
  VavodIv1->SetObjKind(note, vokMemo);
  VavodIv1->SetObjText(note, GetFreeAnnNoteName());
  const TPoint at = ImagePointAt(ViewGeometry(), x, y);
  VavodIv1->SetObjLeft(note, at.X);
  VavodIv1->SetObjTop(note, at.Y);
  VavodIv1->SetObjWidth(note, ScreenPixels(2, VavodIv1->GetZoomX()));
  VavodIv1->SetObjHeight(note, ScreenPixels(2, VavodIv1->GetZoomY()));
  btnSelectObj->setChecked(true);
  if (VavodIv1->GetSelected()) VavodIv1->Deselect();
  VavodIv1->SetMouseInteract(0);
  VavodIv1->SetObjectMouseMode(kModeSelect);
  SetViewCursor(kCursorDefault);
  VavodIv1->ObjUndoMode = TIEVUndoMode::ieumShared;
  CurrentAnnObject = note;
  ShowNote(note, false);
  if (VavodIv1->GetObjUndoCount() > 0) {
    mnuUndo->setEnabled(true);
    btnUndo->setEnabled(true);
    FollowUndo();
  }
  StoreAnnotations();
}

void TfrmMain::VavodIv1MouseMove(uint8_t shift, int32_t x, int32_t y) {
  VavodIv1->ObjUndoMode = TIEVUndoMode::ieumSeparated;
  if (!btnSelectObj->isEnabled() || btnSelectArea->isChecked() || VavodIv1->LayersCount() > 1 || TextEditActive)
    return;
  if (shift == ssLeft) return;
  const QString hint1 = Doc.DocMode != dmNormal ? QString() : Q(MsgText("MsgHint1"));
  const QString hint3 = Doc.DocMode != dmNormal ? QString() : Q(MsgText("MsgHint3"));
  double distance = 0;
  const int32_t h = VavodIv1->FindObjectAt(x, y, distance);
  SetAnnMenuView(h >= 0 && VavodIv1->SelectedCount() == 1);
  if (VavodIv1->ObjectCount() == 0) return;
  const bool editing = VavodIv1->IsTextEditing();
  if (h >= 0) {
    if (!btnHand->isChecked() && !btnSelectObj->isChecked() && !btnAnnImage->isChecked() && !editing) {
      // Over an object a drawing tool lets the user take hold of it.
      VavodIv1->SetObjectMouseMode(kModeSelect);
      SetViewCursor(kCursorDefault);
    }
    QString hint;
    if (h == CurrentAnnObject) {
      const bool picture = VavodIv1->GetObjKind(h) == vokBitmap &&
                           VavodIv1->GetObjName(h).find("Icon-") == std::string::npos;
      hint = picture ? hint3 : hint1;
    }
    VavodIv1->setToolTip(hint);
  } else {
    const std::pair<QAction*, void (TfrmMain::*)()> tools[] = {
        {btnAnnNote, &TfrmMain::btnAnnNoteClick}, {btnAnnFH, &TfrmMain::btnAnnFHClick},
        {btnAnnHL, &TfrmMain::btnAnnHLClick},     {btnAnnLine, &TfrmMain::btnAnnLineClick},
        {btnAnnBox, &TfrmMain::btnAnnBoxClick},   {btnAnnFBox, &TfrmMain::btnAnnFBoxClick}};
    for (const auto& [button, handler] : tools) {
      if (button->isChecked()) (this->*handler)();
    }
    if (!editing) {
      if (btnAnnText->isChecked()) btnAnnTextClick();
      if (btnAnnTextBox->isChecked()) btnAnnTextBoxClick();
    }
    if (btnStamp->isChecked()) {
      VavodIv1->SetObjectMouseMode(kModeSelect);
      SetViewCursor(kCursorDrag);
    }
    VavodIv1->setToolTip(QString());
  }
  if (ShownPageTakesNoObjects()) {
    // Locked objects cannot be touched, nor can a page kept as stored take any.
    VavodIv1->SetObjectMouseMode(kModeNone);
    SetViewCursor(kCursorDefault);
  }
}

void TfrmMain::VavodIv1MouseUp(int32_t button, int32_t x, int32_t y) {
  VavodIv1->ObjUndoMode = TIEVUndoMode::ieumSeparated;
  if (button == mbLeft && VavodIv1->GetObjectMouseMode() == kModeFreehand) {
    CurrentAnnObject = -1;
    double distance = 0;
    const int32_t h = VavodIv1->FindObjectAt(x, y, distance);
    if (h >= 0) {
      VavodIv1NewObject(h);
      VavodIv1->SelectObject(h);
    }
    if (VavodIv1->GetObjUndoCount() > 0) {
      mnuUndo->setEnabled(true);
      btnUndo->setEnabled(true);
      FollowUndo();
    }
  }
  if (VavodIv1Cursor == kCursorHandDown) SetViewCursor(kCursorHandUp);
}

void TfrmMain::VavodIv1MouseWheel(int32_t delta, bool& handled) {
  handled = true;
  VavodIv1->SetViewXY(VavodIv1->GetViewX(), VavodIv1->GetViewY() + (delta > 0 ? -ScrollStep : ScrollStep));
}

void TfrmMain::VavodIv1KeyDown(int32_t& key) {
  const int32_t x = VavodIv1->GetViewX(), y = VavodIv1->GetViewY();
  switch (key) {
    case Qt::Key_Up:
      VavodIv1->SetViewXY(x, y - ScrollStep);
      break;
    case Qt::Key_Down:
      VavodIv1->SetViewXY(x, y + ScrollStep);
      break;
    case Qt::Key_Left:
      VavodIv1->SetViewXY(x - ScrollStep, y);
      break;
    case Qt::Key_Right:
      VavodIv1->SetViewXY(x + ScrollStep, y);
      break;
    case Qt::Key_PageUp:
      VavodIv1->SetViewXY(x, y - kPageSteps * ScrollStep);
      break;
    case Qt::Key_PageDown:
      VavodIv1->SetViewXY(x, y + kPageSteps * ScrollStep);
      break;
    case Qt::Key_Home:
      VavodIv1->SetViewXY(x, 0);
      break;
    case Qt::Key_End:
      VavodIv1->SetViewXY(x, std::max(0, VavodIv1->GetExtentY() - VavodIv1->GetClientHeight()));
      break;
    default:
      return;
  }
  key = 0;
}

// --- Object events ----------------------------------------------------------------------------------

void TfrmMain::VavodIv1NewObject(int32_t hobj) {
  if (VavodIv1->GetObjectMouseMode() == kModePicture) {
    // One picture per choice of the image tool.
    btnSelectObjClick();
    btnSelectObj->setChecked(true);
  }
  if (hobj >= 0 && VavodIv1->GetObjKind(hobj) == vokMemo &&
      (btnAnnText->isChecked() || btnAnnTextBox->isChecked())) {
    // A text drawn lower than one line of its font would show nothing of what is typed.
    const int32_t line = VavodIv1->GetMemoLineHeight(hobj, VavodIv1->GetZoomY());
    TRect r = VavodIv1->GetObjRect(hobj);
    if (std::abs(r.Bottom - r.Top) < line) {
      r.Top = std::min(r.Top, r.Bottom);
      r.Bottom = r.Top + line;
      VavodIv1->SetObjRect(hobj, r);
    }
  }
  CurrentAnnObject = hobj;
  StoreAnnotations();
  HistoryChange();
  VavodIv1ViewChange(1);
}

void TfrmMain::VavodIv1ObjectClick(int32_t hobj) {
  CurrentAnnObject = hobj;
  const bool note = hobj >= 0 && VavodIv1->SelectedCount() == 1 &&
                    VavodIv1->GetObjName(hobj).find("Icon-") != std::string::npos;
  const QString caption = Q(MsgText(note ? "AnnNoteOpen" : "AnnProperties"));
  annPropertiesM->setText(caption);
  annProperties->setText(caption);
  // The object commands follow the click, not only the next menu: Delete removes the object
  // just selected.
  SetAnnotationMenu();
}

void TfrmMain::VavodIv1ObjectDblClick() {
  if (CurrentAnnObject >= 0 && VavodIv1->GetObjKind(CurrentAnnObject) != vokMemo) annPropertiesClick();
}

void TfrmMain::VavodIv1ObjectMoveResize(int32_t hobj) {
  const std::string note = NoteNameFromIcon(VavodIv1->GetObjName(hobj));
  if (!note.empty()) {
    const int32_t body = VavodIv1->FindObjectByName(note);
    if (body >= 0) {
      const TPoint at = NoteBodyBesideIcon(VavodIv1->GetObjLeft(hobj), VavodIv1->GetObjTop(hobj),
                                           VavodIv1->GetZoomX(), VavodIv1->GetZoomY());
      VavodIv1->SetObjLeft(body, at.X);
      VavodIv1->SetObjTop(body, at.Y);
    }
  }
  StoreAnnotations();
  HistoryChange();
}

void TfrmMain::VavodIv1ActivateTextEdit() {
  VavodIv1->setContextMenuPolicy(Qt::NoContextMenu);
  ViewPopupEnabled = false;
  VavodIv1->setToolTip(QString());
  RzStatusPane1->clear();
  TextEditActive = true;
  annDelete->setShortcut(QKeySequence());
  HistoryChange();
  SetModifiedMark(true, VavodIvMView1->SelectedImage());
  ShowTxtStyle(CurrentAnnObject);
  // The keys go to the text being edited: the window takes the keyboard back from the style
  // window or from wherever a closed dialog left it, and the view hands the focus on to the
  // editor.
  activateWindow();
  VavodIv1->setFocus();
}

void TfrmMain::VavodIv1DeactivateTextEdit() {
  VavodIv1->setContextMenuPolicy(Qt::DefaultContextMenu);
  ViewPopupEnabled = CurrentPageReady();
  TextEditActive = false;
  annDelete->setShortcut(QKeySequence(Qt::Key_Delete));
  HideTxtStyle();
  if (VavodIvMView1->SelectedImage() >= 0) StoreAnnotations();
}

void TfrmMain::VavodIv1TextEditCursorMoved() { RefreshTxtStyle(); }

// --- A pasted area ----------------------------------------------------------------------------------

bool TfrmMain::PasteFloats() const { return VavodIv1->LayersCount() > 1; }

bool TfrmMain::PutFloatingPaste() {
  const int32_t page = VavodIvMView1->SelectedImage();
  if (!PasteFloats() || page < 0) return true;
  // The pictures as they float, kept until the page has taken them: a page that cannot take
  // them leaves them floating where they were, for Undo or for another try.
  std::vector<std::unique_ptr<TIELayer>> floating;
  for (int32_t n = 1; n < VavodIv1->LayersCount(); ++n) {
    floating.push_back(std::make_unique<TIELayer>(nullptr, nullptr));
    floating.back()->Assign(*VavodIv1->GetLayer(n));
  }
  TIEBitmap* image = VavodIv1->GetLayer(0)->GetBitmap();
  const TIEPixelFormat held = image->GetPixelFormat();
  if (image->GetPixelFormat() != ie1g && image->GetPixelFormat() != ie24RGB)
    image->SetPixelFormat(ie24RGB);
  // The page as the window shows it, the pictures merged into it from the top down. A picture
  // reaching past the page's right or bottom edge makes the page larger there; one reaching
  // past its left or top edge moves the page's own pixels right or down as well. The grid
  // change is what the merges did.
  TPageGridChange grid = SameGrid(page);
  bool merged = true;
  for (int32_t n = VavodIv1->LayersCount() - 1; n >= 1 && merged; --n) {
    const int32_t width = image->GetWidth(), height = image->GetHeight();
    const std::optional<TPoint> at = VavodIv1->LayersMerge(0, n, true);
    merged = at.has_value();
    image = VavodIv1->GetLayer(0)->GetBitmap();
    if (merged && (at->X != 0 || at->Y != 0 || image->GetWidth() != width ||
                   image->GetHeight() != height))
      grid = grid.Moved(TPageGridMove::Crop(width, height, -at->X, -at->Y, image->GetWidth(),
                                            image->GetHeight()));
  }
  VavodIv1->SetCurrentLayer(0);
  image = VavodIv1->GetIEBitmap();
  // A page holds no see-through pixels, which its file could not keep: the area no picture
  // covers keeps the page view's background it was given, as the view shows it.
  if (merged) image->RemoveAlphaChannel(false, VavodIv1->GetBackground());
  // The paste's step began when the picture was pasted: the page's backup is there, and its
  // line comes now with the change.
  const TFloatingPaste pasted = std::exchange(FloatingPaste, {});
  const bool begun = !pasted.Token.empty() && pasted.Page == PageId(page);
  TPixelStep step(begun ? "Paste" : "");
  const TDefaultCompressions defaults{Settings.DefColorCompression, Settings.DefGrayCompression,
                                      Settings.DefBWCompression};
  const std::vector<std::string> backup = ImageBackupFiles(begun ? pasted.Token : std::string());
  const bool stored =
      merged &&
      PutPagePixels(
          step, page, *image, grid, pasted.Token, backup,
          [&] {
            // The page keeps how it is written while that holds the pixels put into it; else it
            // becomes a colour page, as the picture put into it.
            TIOParamsVals* record = VavodIvMView1->GetMIO().GetParams(page);
            if (record == nullptr || page >= PageProperties.Count() ||
                !PageTakesPixelFormat(held, image->GetPixelFormat(), PageProperties[page]))
              return;
            SetDefColorCompr(PageProperties[page], defaults);
            KeepRecordFormat(page);
            record->SamplesPerPixel = 3;
            record->BitsPerSample = 8;
          },
          kKeepBackupOnFailure);
  if (!merged) {
    step.NotStored.push_back(page);
    step.Failure = ENOMEM;
  }
  // The page shown as it now is, with the picture, or as it was with the picture still
  // floating over it where it was, its step begun, its backup and the document's mark kept.
  while (VavodIv1->LayersCount() > 1) VavodIv1->LayersRemove(VavodIv1->LayersCount() - 1);
  VavodIvMView1ImageSelect(page);
  btnSelectAreaClick();
  VavodIv1->SetMouseInteract(kAreaInteract);
  if (!stored) {
    for (const std::unique_ptr<TIELayer>& picture : floating) {
      const int32_t layer = VavodIv1->LayersAdd();
      VavodIv1->GetLayer(layer)->Assign(*picture);
      VavodIv1->SetCurrentLayer(layer);
    }
    FloatingPaste = pasted;
    VavodIv1->Update();
  }
  EndPixelStep(step, stored ? std::string() : MsgText("MsgPictureStillFloats"));
  HistoryChange();
  return stored;
}

void TfrmMain::TakeBackFloatingPaste() {
  const TFloatingPaste pasted = std::exchange(FloatingPaste, {});
  while (VavodIv1->LayersCount() > 1) VavodIv1->LayersRemove(VavodIv1->LayersCount() - 1);
  VavodIv1->SetCurrentLayer(0);
  for (const std::string& backup : ImageBackupFiles(pasted.Token)) RemoveBackupFile(backup);
  if (pasted.MarkedDocument) SetModifiedMark(false, -1);
  VavodIv1->Update();
  HistoryChange();
}

void TfrmMain::VavodIv1LayerNotify(int32_t layer, int32_t event) {
  if (event == ielSelected && layer == 0 && PasteFloats()) {
    PutFloatingPaste();
  } else if (event == ielMoving && layer > 0 && layer < VavodIv1->LayersCount()) {
    TIELayer& moving = *VavodIv1->GetLayer(layer);
    TIEBitmap& pageImage = *VavodIv1->GetLayer(0)->GetBitmap();
    if (moving.PosX < 0) moving.PosX = 0;
    if (moving.PosY < 0) moving.PosY = 0;
    moving.PosX = std::min(moving.PosX, pageImage.GetWidth() - moving.GetWidth());
    moving.PosY = std::min(moving.PosY, pageImage.GetHeight() - moving.GetHeight());
  }
}
