// The stamp dialogs' shared part and the stamp dialog (stamp_dialog.h).
#include "app/stamps/stamp_dialog.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <QAction>

#include "annotations/ievect.h"
#include "app/files/file_dialogs.h"
#include "app/main_window.h"
#include "app/model/messages.h"
#include "app/widgets/asking_window.h"
#include "core/iebitmap.h"
#include "views/vavodivview.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The anchor buttons' hints, row by row.
const char* const kAnchorHints[9] = {"Top Left",    "Top Center",    "Top Right",     "Center Left", "Center",
                                     "Center Right", "Bottom Left", "Bottom Center", "Bottom Right"};
// The anchor buttons' faces: arrows pointing to the anchored corner or edge.
const char* const kAnchorFaces[9] = {"\u2196", "\u2191", "\u2197", "\u2190", "\u2022",
                                     "\u2192", "\u2199", "\u2193", "\u2198"};

// std::nearbyint follows the current rounding mode, by default ties to even, so 12.5 gives 12 and
// 37.5 gives 38.
int32_t RoundHalfEven(double value) { return static_cast<int32_t>(std::nearbyint(value)); }

// The error_code overload reports a failed lookup as false instead of throwing. An empty name and
// a folder's name give false too.
bool FileExists(const std::string& name) {
  std::error_code ec;
  return !name.empty() && std::filesystem::is_regular_file(name, ec);
}

bool FolderExists(const std::string& name) {
  std::error_code ec;
  return !name.empty() && std::filesystem::is_directory(name, ec);
}

}  // namespace

// --- The shared part ---------------------------------------------------------------------

TStampDialog::TStampDialog(TfrmMain& main, QWidget* parent) : QDialog(parent), Main(main) { BuildControls(); }

// Creates the controls both dialogs share and connects them, but arranges only the insides of the
// group boxes. The derived constructor adds its own rows and then calls LayOut. User input on the
// anchors and edits ends in the virtual RB1Click, while mouse work in the preview ends in
// StampDragged.
void TStampDialog::BuildControls() {
  VavodIvView1 = new TVavodIvVect(this);
  VavodIvView1->setObjectName("VavodIvView1");
  VavodIvView1->SetAutoFit(true);
  VavodIvView1->setMinimumSize(300, 240);

  Gr2 = new QGroupBox(this);
  Gr2->setObjectName("Gr2");
  auto* anchors = new QGridLayout;
  auto* group = new QButtonGroup(this);
  group->setExclusive(true);
  for (int32_t i = 0; i < 9; ++i) {
    auto* button = new QToolButton(Gr2);
    button->setObjectName(QString("RB%1").arg(i + 1));
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setText(QString::fromUtf8(kAnchorFaces[i]));
    button->setToolTip(kAnchorHints[i]);
    button->setFixedSize(26, 26);
    // The button's id is its position code, 1 to 9 row by row: i = 5 is code 6 in row 1, column 2,
    // "Center Right".
    group->addButton(button, i + 1);
    anchors->addWidget(button, i / 3, i % 3);
    // clicked comes from the user, not from setChecked, so SetPositionCode can restore a stored
    // anchor without RB1Click setting the offsets back to 0.
    connect(button, &QToolButton::clicked, this, [this, button] { RB1Click(button); });
    RB.push_back(button);
  }
  RB[0]->setChecked(true);
  auto* values = new QGridLayout;
  const auto edit = [&](QSpinBox*& box, QLabel*& label, const char* name, const char* labelName, const QString& text,
                        int row, int minimum) {
    label = new QLabel(text, Gr2);
    label->setObjectName(labelName);
    box = new QSpinBox(Gr2);
    box->setObjectName(name);
    box->setRange(minimum, 10000);
    box->setValue(0);
    // With tracking on, valueChanged comes with each typed digit, so the preview follows the
    // typing and not just the finished entry.
    box->setKeyboardTracking(true);
    box->installEventFilter(this);
    // The filter sits on the box and on its inner line edit, so a key is checked whichever of the
    // two receives it.
    box->findChild<QLineEdit*>()->installEventFilter(this);
    label->setBuddy(box);
    values->addWidget(label, row, 0);
    values->addWidget(box, row, 1);
    connect(box, &QSpinBox::valueChanged, this, [this, box] {
      // Guard is set while the code itself fills the edits. Without it the first setValue would
      // place the stamp from a mix of new and old values.
      if (!Guard) RB1Click(box);
    });
  };
  edit(E1, L1, "E1", "L1", "X-offset:", 0, -10000);
  edit(E2, L2, "E2", "L2", "Y-offset:", 1, -10000);
  edit(E3, L3, "E3", "L3", "Width:", 2, 0);
  edit(E4, L4, "E4", "L4", "Height:", 3, 0);
  auto* gr2Layout = new QHBoxLayout(Gr2);
  gr2Layout->addLayout(anchors);
  gr2Layout->addSpacing(12);
  gr2Layout->addLayout(values);

  Gr4 = new QGroupBox(this);
  Gr4->setObjectName("Gr4");
  RB_Selected = new QRadioButton("Insert to selected pages only", Gr4);
  RB_Selected->setObjectName("RB_Selected");
  RB_All = new QRadioButton("Insert to all pages", Gr4);
  RB_All->setObjectName("RB_All");
  RB_Selected->setChecked(true);
  auto* gr4Layout = new QVBoxLayout(Gr4);
  gr4Layout->addWidget(RB_Selected);
  gr4Layout->addWidget(RB_All);
  Gr5 = new QGroupBox(this);
  Gr5->setObjectName("Gr5");
  RB_AsImage = new QRadioButton("Insert into the main image", Gr5);
  RB_AsImage->setObjectName("RB_AsImage");
  RB_AsAnnotation = new QRadioButton("Insert as annotation", Gr5);
  RB_AsAnnotation->setObjectName("RB_AsAnnotation");
  RB_AsImage->setChecked(true);
  auto* gr5Layout = new QVBoxLayout(Gr5);
  gr5Layout->addWidget(RB_AsImage);
  gr5Layout->addWidget(RB_AsAnnotation);

  btnStart = new QPushButton("OK", this);
  btnStart->setObjectName("btnStart");
  btnStart->setDefault(true);
  btnClose = new QPushButton("Close", this);
  btnClose->setObjectName("btnClose");
  // Nothing depends on the dialog's result: the stamp dialog stores its choices when it is hidden,
  // however it was closed.
  connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);

  RzStatusPane2 = new QLabel(this);
  RzStatusPane2->setObjectName("RzStatusPane2");
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setRange(0, 100);
  ProgressBar1->hide();
  RzStatusPane1 = new QLabel(this);
  RzStatusPane1->setObjectName("RzStatusPane1");
  RzStatusPane1->setMinimumWidth(120);

  // Layer 0 is the page and layer 1 an image stamp, so other layers' events are passed over. The
  // stamp is held inside the page only while it is moved; after other events the edits just take
  // over what the preview shows.
  VavodIvView1->OnLayerNotify = [this](TVavodIvView&, int32_t layer, TIELayerEvent event) {
    if (layer != 1) return;
    StampDragged(event == ielMoving);
    if (event == ielResized) StampResized();
  };
  // An object drag is reported before each step: the edits follow once the step is done.
  VavodIvView1->OnObjectMoveResize = [this](TVavodIvVect&, int32_t, int32_t, int32_t&, int32_t&) {
    // The zero timer fires once control is back in the event loop, and its context object cancels
    // it if the dialog is destroyed first. The stamp may have been removed in between, hence the
    // test inside.
    QTimer::singleShot(0, this, [this] {
      if (HasObjectStamp()) StampDragged(true);
    });
  };
}

// Reads a whole number from a settings text. Empty text, text without a number and a number too
// large for int make stoi throw and give the fallback.
int32_t TStampDialog::StoredNumber(const std::string& text, int32_t fallback) {
  try {
    size_t used = 0;
    const int value = std::stoi(text, &used);
    // stoi stops at the first character it cannot use, so "12px" would pass as 12; comparing the
    // used length turns it into the fallback.
    return used == text.size() ? value : fallback;
  } catch (const std::exception&) {
    return fallback;
  }
}

// The group is exclusive and starts with the first button checked, so one of codes 1 to 9 is
// found; the final 1 covers the case of none.
int32_t TStampDialog::PositionCode() const {
  for (size_t i = 0; i < RB.size(); ++i) {
    if (RB[i]->isChecked()) return static_cast<int32_t>(i) + 1;
  }
  return 1;
}

// A code outside 1 to 9, as a settings file may hold, falls back to the top left: 9 checks RB[8],
// while 0 and 12 both check RB[0].
void TStampDialog::SetPositionCode(int32_t code) {
  RB[static_cast<size_t>(code >= 2 && code <= 9 ? code - 1 : 0)]->setChecked(true);
}

// An image stamp is a layer above the page's layer 0, while an annotation stamp is a set of
// objects with no layer of its own. The size and position methods below use this test to choose
// where to look.
bool TStampDialog::HasImageStamp() const { return VavodIvView1->LayersCount() > 1; }

bool TStampDialog::HasObjectStamp() const { return VavodIvView1->ObjectCount() > 0; }

int32_t TStampDialog::PageWidth() const { return VavodIvView1->GetLayer(0)->GetWidth(); }

int32_t TStampDialog::PageHeight() const { return VavodIvView1->GetLayer(0)->GetHeight(); }

// The size in the preview is also the size that gets stamped: RunStamps asks the dialog for it. An
// object's bounds include both edges, so Left 10 and Right 19 make a width of 10. Without a stamp
// the result is 0.
int32_t TStampDialog::StampWidth() const {
  if (HasImageStamp()) return VavodIvView1->GetLayer(1)->GetWidth();
  const TRect box = ObjectsBounds(*VavodIvView1);
  return HasObjectStamp() ? box.Right - box.Left + 1 : 0;
}

int32_t TStampDialog::StampHeight() const {
  if (HasImageStamp()) return VavodIvView1->GetLayer(1)->GetHeight();
  const TRect box = ObjectsBounds(*VavodIvView1);
  return HasObjectStamp() ? box.Bottom - box.Top + 1 : 0;
}

// Uses the same coordinates that MoveStampTo writes, so StampDragged can read a position, limit it
// and write it back.
int32_t TStampDialog::StampLeft() const {
  return HasImageStamp() ? VavodIvView1->GetLayer(1)->PosX : ObjectsBounds(*VavodIvView1).Left;
}

int32_t TStampDialog::StampTop() const {
  return HasImageStamp() ? VavodIvView1->GetLayer(1)->PosY : ObjectsBounds(*VavodIvView1).Top;
}

// Starts the preview afresh with the page the main window shows. Earlier layers and objects go
// first, so a stamp must be put in after this call. Without a shown picture the preview gets an
// empty bitmap.
void TStampDialog::ShowPageInPreview() {
  VavodIvView1->SetBackground(static_cast<TColor>(Main.Settings.MainBackgr));
  VavodIvView1->SetZoomFilter(Main.VavodIv1->GetZoomFilter());
  VavodIvView1->LayersClear();
  VavodIvView1->ClearObjects();
  TIEBitmap page;
  if (TIEBitmap* shown = Main.VavodIv1->GetLayer(0)->GetBitmap(); shown != nullptr && !shown->IsEmpty())
    page.Assign(shown);
  VavodIvView1->AssignImage(page);
}

// Takes layers off from the top until the page alone is left, then clears the objects, so either
// kind of stamp goes. The current layer is set back to 0 so that it does not name a removed one.
void TStampDialog::RemoveStampFromPreview() {
  while (VavodIvView1->LayersCount() > 1) VavodIvView1->LayersRemove(VavodIvView1->LayersCount() - 1);
  VavodIvView1->SetCurrentLayer(0);
  VavodIvView1->ClearObjects();
  VavodIvView1->Update();
}

// Replaces the stamp in the preview, as objects for an annotation and as layer 1 for an image. A
// width or height of 0 becomes the own size for objects, while an image layer gets the 0 itself.
// The anchor and offsets are not applied here: callers follow with PlaceStamp.
void TStampDialog::PutStampInPreview(TStampSource& stamp, int32_t width, int32_t height) {
  RemoveStampFromPreview();
  if (stamp.Empty()) return;
  if (stamp.IsAnnotation()) {
    stamp.PlaceObjects(*VavodIvView1, 0, 0, width > 0 ? width : stamp.OwnWidth(), height > 0 ? height : stamp.OwnHeight());
    // Mouse handling is switched as a pair: object selection on and layer dragging off here, the
    // reverse for an image, so that a drag reaches the kind of stamp present.
    VavodIvView1->SelectAllObjects();
    VavodIvView1->SetMouseInteract(0);
    VavodIvView1->SetObjectMouseMode(vmmSelect);
  } else {
    auto picture = std::make_unique<TIEBitmap>();
    // The layer takes ownership of its bitmap while the stamp belongs to the caller, so the layer
    // needs a bitmap of its own. The cast is there because Assign takes a non-const pointer.
    picture->Assign(const_cast<TIEBitmap*>(&stamp.Image()));
    TIELayer* layer = VavodIvView1->GetLayer(VavodIvView1->Layers().LayersAdd(std::move(picture)));
    layer->Width = width;
    layer->Height = height;
    // Only a stamp whose Filter is rfNone, the value RunStamps gives barcodes for sharp edges,
    // turns on the layer's own filter setting.
    layer->UseResampleFilter = stamp.Filter == rfNone;
    layer->ResampleFilter = stamp.Filter;
    VavodIvView1->SetObjectMouseMode(0);
    VavodIvView1->SetMouseInteract(miMoveLayers | miResizeLayers);
  }
}

void TStampDialog::MoveStampTo(int32_t left, int32_t top) {
  if (HasImageStamp()) {
    TIELayer* layer = VavodIvView1->GetLayer(1);
    layer->PosX = left;
    layer->PosY = top;
  } else if (HasObjectStamp()) {
    // The objects move together, keeping their places around one another.
    const TRect box = ObjectsBounds(*VavodIvView1);
    // The bounds are taken once, before any object moves, since they change with the first move.
    // With a left bound of 40 and a target of 10, an object at 55 goes to 25 and stays 15 to the
    // right of the bound.
    for (int32_t k = 0; k < VavodIvView1->ObjectCount(); ++k) {
      const int32_t hobj = VavodIvView1->GetObjectHandle(k);
      VavodIvView1->SetObjLeft(hobj, VavodIvView1->GetObjLeft(hobj) + left - box.Left);
      VavodIvView1->SetObjTop(hobj, VavodIvView1->GetObjTop(hobj) + top - box.Top);
    }
  }
  VavodIvView1->Update();
}

// Goes from the edits to the preview: anchor, offsets and the two sizes give the top left corner.
// StampDragged goes the other way. Without a stamp the sizes are 0 and nothing is moved.
void TStampDialog::PlaceStamp() {
  const int32_t code = PositionCode(), w = StampWidth(), h = StampHeight();
  MoveStampTo(DecodePosX(code, PageWidth(), PageHeight(), w, h, E1->value(), E2->value()),
              DecodePosY(code, PageWidth(), PageHeight(), w, h, E1->value(), E2->value()));
}

// Brings the edits in line with the preview after the mouse changed the stamp: the position is
// turned back into offsets from the checked anchor, which itself stays as it is.
void TStampDialog::StampDragged(bool keepInside) {
  const int32_t W = PageWidth(), H = PageHeight(), w = StampWidth(), h = StampHeight();
  // A stamp smaller than the page cannot be dragged off it; a larger one is not held.
  if (keepInside && w < W && h < H) {
    // On a page 1000 wide a stamp 200 wide may have its left edge from 0 to 800, so 850 becomes
    // 800. The size test above also keeps std::clamp's lower limit from exceeding its upper one.
    const int32_t left = std::clamp(StampLeft(), 0, W - w), top = std::clamp(StampTop(), 0, H - h);
    if (left != StampLeft() || top != StampTop()) MoveStampTo(left, top);
  }
  // Each setValue below would otherwise call RB1Click and move the stamp back by offsets that are
  // only half updated.
  Guard = true;
  const int32_t code = PositionCode();
  E1->setValue(EncodePosX(code, W, H, w, h, StampLeft(), StampTop()));
  E2->setValue(EncodePosY(code, W, H, w, h, StampLeft(), StampTop()));
  // The derived dialog writes the size in its own unit, a percentage in the stamp dialog and page
  // pixels in the barcode dialog. It sets edits as well, so it must run while Guard is on.
  SizeFromPreview();
  Guard = false;
}

// Expects the side column already holding the derived dialog's own rows and adds the shared groups
// and buttons below them. It installs the dialog's layout, so it is called once, and before
// SetDesignedSize, because FitTexts does nothing without a layout.
void TStampDialog::LayOut(QVBoxLayout* side) {
  auto* modes = new QHBoxLayout;
  modes->addWidget(Gr4);
  modes->addWidget(Gr5);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnStart);
  buttons->addWidget(btnClose);
  side->addWidget(Gr2);
  side->addLayout(modes);
  side->addStretch(1);
  side->addLayout(buttons);
  auto* body = new QHBoxLayout;
  body->addWidget(VavodIvView1, 1);
  body->addLayout(side);
  auto* status = new QHBoxLayout;
  status->addWidget(RzStatusPane2, 1);
  status->addWidget(ProgressBar1);
  status->addWidget(RzStatusPane1);
  auto* all = new QVBoxLayout(this);
  all->addLayout(body, 1);
  all->addLayout(status);
}

void TStampDialog::SetDesignedSize(QSize minimum) {
  DesignedSize = minimum;
  FitTexts();
}

bool TStampDialog::event(QEvent* event) {
  // The layout has taken the request (the texts' sizes) before the dialog sees it.
  const bool handled = QDialog::event(event);
  // Labels get their message texts in FormShow, long after the constructor set the size; a longer
  // text posts a layout request, and the dialog grows here to fit it.
  if (event->type() == QEvent::LayoutRequest) FitTexts();
  return handled;
}

// Takes the larger of the designed and the needed size in each direction: 646 x 376 against 700 x
// 300 gives 700 x 376. The window is only ever enlarged, so a size the user has dragged wider
// stays.
void TStampDialog::FitTexts() {
  if (layout() == nullptr) return;
  const QSize needed = DesignedSize.expandedTo(layout()->totalMinimumSize());
  if (needed != minimumSize()) setMinimumSize(needed);
  if (width() < needed.width() || height() < needed.height()) resize(size().expandedTo(needed));
}

void TStampDialog::EnablePlacement(bool enabled) {
  for (QToolButton* button : RB) button->setEnabled(enabled);
  for (QWidget* w : std::initializer_list<QWidget*>{RB_Selected, RB_All, RB_AsImage, RB_AsAnnotation, L1, L2, L3, L4,
                                                    E1, E2, E3, E4})
    w->setEnabled(enabled);
}

// Passes the anchor and offsets but not the size: RunStamps uses the caller number to find the
// open dialog and reads the stamp's pixel size from its preview.
void TStampDialog::Run(const std::string& stampFile, int32_t caller) {
  const int32_t code = PositionCode();
  if (RB_AsImage->isChecked())
    Main.AddStamp(stampFile, RB_All->isChecked(), code, E1->value(), E2->value(), caller);
  else
    Main.AddStampAnn(stampFile, RB_All->isChecked(), code, E1->value(), E2->value(), caller);
}

// RunStamps processes events between pages, which lets the key arrive during a run, and it tests
// this flag before starting the next page.
void TStampDialog::EscapeTyped() {
  // Only a run under way is stopped: a stop asked while the dialog waits would be left standing
  // for whatever runs next.
  if (Main.CommandUnderWay()) Main.Doc.AbortRequested = true;
}

void TStampDialog::keyPressEvent(QKeyEvent* event) {
  // ESC stops a run before its next page; it does not close the dialog.
  if (event->key() == Qt::Key_Escape) {
    EscapeTyped();
    // QDialog's own handler would reject the dialog on ESC, so the base class is not called for
    // this key.
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool TStampDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) {
      EscapeTyped();
      // Returning true ends the key here, so neither the edit nor the dialog sees it as well.
      return true;
    }
    // Digits, Backspace and Tab are typed; any other character is dropped. Negative offsets
    // come from the arrows or a drag.
    const QString text = key->text();
    // Backspace and Tab carry control characters, which are not printable, and arrows carry no
    // text, so they pass. "5" passes as a digit, while "-" and letters are swallowed.
    if (!text.isEmpty() && text.at(0).isPrint() && !text.at(0).isDigit()) return true;
  }
  return QDialog::eventFilter(watched, event);
}

// --- The stamp dialog --------------------------------------------------------------------

TfrmStamp::TfrmStamp(TfrmMain& main, QWidget* parent) : TStampDialog(main, parent) {
  setObjectName("frmStamp");
  setWindowTitle("Batch Stamp Tool");
  setProperty("HelpContext", 6);
  L_File = new QLabel(this);
  L_File->setObjectName("L_File");
  E_File = new QLineEdit(this);
  E_File->setObjectName("E_File");
  // The field shows the bare file name; the full path is kept in FileName, so typing here could
  // not choose a file.
  E_File->setReadOnly(true);
  btnSelect = new QPushButton("...", this);
  btnSelect->setObjectName("btnSelect");
  btnSelect->setToolTip("Select a stamp file");
  btnClear = new QPushButton("X", this);
  btnClear->setObjectName("btnClear");
  btnClear->setToolTip("No stamp file");
  for (QPushButton* b : {btnSelect, btnClear}) b->setFixedWidth(28);

  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(L_File);
  fileRow->addWidget(E_File, 1);
  fileRow->addWidget(btnSelect);
  fileRow->addWidget(btnClear);
  auto* side = new QVBoxLayout;
  side->addLayout(fileRow);
  LayOut(side);
  SetDesignedSize(QSize(646, 376));
  resize(760, 420);

  connect(btnSelect, &QPushButton::clicked, this, &TfrmStamp::btnSelectClick);
  connect(btnClear, &QPushButton::clicked, this, &TfrmStamp::btnClearClick);
  connect(btnStart, &QPushButton::clicked, this, &TfrmStamp::btnStartClick);

  // Kept as a function object so that the choice can be replaced. An empty result means that
  // nothing was chosen, and btnSelectClick then leaves everything as it was.
  ChooseFile = [this](const std::vector<TFileFilter>& filters, int32_t index, const std::string& start) {
    TOpenVavodIvDialog dialog(this);
    dialog.SetFilters(filters);
    dialog.SetFilterIndex(index);
    dialog.AutoAdjustDPI = Main.Settings.DPI;
    const QFileInfo info(Q(start));
    // The start is either the current stamp file or just a folder. For a file its folder is opened
    // and its name preselected.
    if (info.isDir()) {
      dialog.setDirectory(info.absoluteFilePath());
    } else {
      dialog.setDirectory(info.absolutePath());
      dialog.selectFile(info.fileName());
    }
    if (ExecAsked(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::string();
    return dialog.selectedFiles().front().toStdString();
  };
}

// Adds annotation files to the first filter's patterns and gives them an entry of their own before
// the first description starting with "Compu". If no description starts so, the first filter still
// covers them.
std::vector<TFileFilter> TfrmStamp::StampFilters() {
  std::vector<TFileFilter> filters = OpenDialogFilters(false);
  filters.front().Patterns = "*.iev;" + filters.front().Patterns;
  for (size_t i = 0; i < filters.size(); ++i) {
    if (filters[i].Description.rfind("Compu", 0) == 0) {
      filters.insert(filters.begin() + static_cast<std::ptrdiff_t>(i), TFileFilter{"Annotations (*.IEV)", "*.iev"});
      // The insertion pushes the matched entry to i + 1, so without leaving the loop it would
      // match again on each pass and the list would grow without end.
      break;
    }
  }
  return filters;
}

// Asks the disk on each call, so a file deleted while the dialog is open counts as no stamp from
// the next check on.
bool TfrmStamp::StampFileExists() const { return FileExists(FileName); }

void TfrmStamp::showEvent(QShowEvent* event) {
  TStampDialog::showEvent(event);
  // Hidden makes FormShow and FormHide alternate: a repeated show event does not reload the
  // settings over the user's entries, and a repeated hide event does not store them twice.
  if (Hidden) FormShow();
  Hidden = false;
}

void TfrmStamp::hideEvent(QHideEvent* event) {
  TStampDialog::hideEvent(event);
  if (!Hidden) FormHide();
  Hidden = true;
}

// Fills the dialog from the settings. The page goes into the preview first because placing needs
// its size, and the edits and the anchor are set before DisplayLayer, which reads them to scale
// and place the stamp.
void TfrmStamp::FormShow() {
  const TSettings& s = Main.Settings;
  Gr2->setTitle(Q(" " + MsgText("IE_Position") + " "));
  Gr4->setTitle(Q(" " + MsgText("IE_Mode") + " "));
  L3->setText(Q(MsgText("IE_Width") + " (%):"));
  L4->setText(Q(MsgText("IE_Height") + " (%):"));
  const QAction* fileMenu = Main.Action("mnuFile");
  QString file = fileMenu != nullptr ? fileMenu->text() : QString("File");
  L_File->setText(file.remove('&') + ":");
  RzStatusPane2->setText(Q(MsgText("MsgReady")));
  ShowPageInPreview();
  Guard = true;
  E1->setValue(StoredNumber(s.St_TopMargin, 0));
  E2->setValue(StoredNumber(s.St_LeftMargin, 0));
  Guard = false;
  (s.St_Mode == 2 ? RB_All : RB_Selected)->setChecked(true);
  (s.St_Mode2 == 2 ? RB_AsAnnotation : RB_AsImage)->setChecked(true);
  std::string width = s.St_SWidth, height = s.St_SHeight;
  if (FileExists(s.St_File)) {
    FileName = s.St_File;
    Folder = std::filesystem::path(FileName).parent_path().string();
  } else {
    FileName.clear();
    // These zeros do not stay: with no stamp file, DisplayLabels below sets both edits to 100.
    width = height = "0";
    const std::string folder = std::filesystem::path(s.St_File).parent_path().string();
    // FormHide stores the folder in St_File when no file is chosen, so the value itself may be a
    // folder. Next comes the folder of a file that has gone, then the general stamp folder.
    Folder = FolderExists(s.St_File) ? s.St_File : FolderExists(folder) ? folder : s.StampFolder;
  }
  Guard = true;
  E3->setValue(StoredNumber(width, 0));
  E4->setValue(StoredNumber(height, 0));
  Guard = false;
  E_File->setText(Q(std::filesystem::path(FileName).filename().string()));
  SetPositionCode(s.St_Position);
  DisplayLabels();
  // Dialog keeps the stored percentages, where Select would reset them to 100.
  DisplayLayer(TOnBehalf::Dialog);
}

// Writes the choices back in the form FormShow reads. With no usable file the folder is stored in
// its place, so that the next selection starts there.
void TfrmStamp::FormHide() {
  TSettings& s = Main.Settings;
  s.St_TopMargin = std::to_string(E1->value());
  s.St_LeftMargin = std::to_string(E2->value());
  s.St_SWidth = std::to_string(E3->value());
  s.St_SHeight = std::to_string(E4->value());
  s.St_File = StampFileExists() ? FileName : Folder;
  s.St_Position = PositionCode();
  s.St_Mode = RB_All->isChecked() ? 2 : 1;
  s.St_Mode2 = RB_AsAnnotation->isChecked() ? 2 : 1;
}

// Allows placing, clearing and OK only while the stamp file exists, so FileName must be up to date
// before the call. Without a file the sizes return to 100 % under Guard, which keeps RB1Click from
// being entered.
void TfrmStamp::DisplayLabels() {
  Gr2->setProperty("Tag", PositionCode());
  const bool exists = StampFileExists();
  EnablePlacement(exists);
  btnClear->setEnabled(exists);
  btnStart->setEnabled(exists);
  if (!exists) {
    Guard = true;
    E3->setValue(100);
    E4->setValue(100);
    Guard = false;
  }
}

// Placement just moves the stamp already shown; Dialog and Select read the file again, the first
// at the percentages in the edits, the second at 100 %. While Guard is on nothing happens.
void TfrmStamp::DisplayLayer(TOnBehalf who) {
  if (Guard) return;
  if (who != TOnBehalf::Placement && StampFileExists()) {
    TStampSource stamp;
    RemoveStampFromPreview();
    if (!Main.ReadStamp(FileName, stamp)) {
      // A stamp that cannot be read (the window has said why) is not kept as the choice.
      E_File->clear();
      // Must be empty before DisplayLabels, which looks at the file: one that exists but cannot be
      // read would otherwise leave OK enabled.
      FileName.clear();
      // An own size of 0 marks that there is nothing to scale from; it keeps SizeFromPreview from
      // dividing by it and RB1Click from resizing.
      OwnW = OwnH = 0;
      DisplayLabels();
    } else {
      OwnW = stamp.OwnWidth();
      OwnH = stamp.OwnHeight();
      int32_t w = OwnW, h = OwnH;
      if (who == TOnBehalf::Select) {
        Guard = true;
        E3->setValue(100);
        E4->setValue(100);
        Guard = false;
      } else {
        // A stored size of 0 % shows the stamp at its own size, the edits keeping 0.
        w = RoundHalfEven(E3->value() * static_cast<double>(OwnW) / 100);
        h = RoundHalfEven(E4->value() * static_cast<double>(OwnH) / 100);
      }
      PutStampInPreview(stamp, stamp.IsAnnotation() && w == 0 ? OwnW : w, stamp.IsAnnotation() && h == 0 ? OwnH : h);
    }
  }
  PlaceStamp();
}

// Shows the preview's size as a percentage of the stamp's own: 300 pixels of 400 give 75. The
// edits hold whole percentages, so 100 of 300 shows 33, while the preview, and with it the run,
// keeps the 100 pixels.
void TfrmStamp::SizeFromPreview() {
  if (OwnW > 0) E3->setValue(RoundHalfEven(StampWidth() * 100.0 / OwnW));
  if (OwnH > 0) E4->setValue(RoundHalfEven(StampHeight() * 100.0 / OwnH));
}

// Handles the anchors and all four edits. An anchor click drops the offsets, so the stamp starts
// exactly at its new anchor; an offset needs just the placing at the end, and a size edit rescales
// first.
void TfrmStamp::RB1Click(QObject* sender) {
  if (qobject_cast<QToolButton*>(sender) != nullptr) {
    Guard = true;
    E1->setValue(0);
    E2->setValue(0);
    Guard = false;
  }
  // A typed size scales the stamp from its own size, objects as well as images.
  if ((sender == E3 || sender == E4) && OwnW > 0 && OwnH > 0) {
    const int32_t w = RoundHalfEven(E3->value() * static_cast<double>(OwnW) / 100);
    const int32_t h = RoundHalfEven(E4->value() * static_cast<double>(OwnH) / 100);
    if (HasImageStamp()) {
      TIELayer* layer = VavodIvView1->GetLayer(1);
      // Only the edited side changes. Recomputing the other from its rounded percentage could
      // shift a size set by dragging.
      if (sender == E3) layer->Width = w;
      if (sender == E4) layer->Height = h;
    } else if (HasObjectStamp() && w > 0 && h > 0) {
      // Objects are read from the file again and scaled from their own size, so that repeated
      // changes do not add up rounding errors. If the read fails, the objects already shown stay.
      TStampSource stamp;
      if (Main.ReadStamp(FileName, stamp)) PutStampInPreview(stamp, w, h);
    }
  }
  DisplayLabels();
  DisplayLayer(TOnBehalf::Placement);
}

void TfrmStamp::btnSelectClick() {
  const std::string start = StampFileExists() ? FileName : Folder;
  const std::string chosen = ChooseFile ? ChooseFile(StampFilters(), 1, start) : std::string();
  if (chosen.empty()) return;
  FileName = chosen;
  Folder = std::filesystem::path(chosen).parent_path().string();
  E_File->setText(Q(std::filesystem::path(chosen).filename().string()));
  DisplayLabels();
  DisplayLayer(TOnBehalf::Select);
  // The button is passed only as the sender: this clears the offsets and places the stamp again,
  // while the checked anchor stays the one the user chose.
  RB1Click(RB[0]);
}

// FileName is emptied before DisplayLabels and DisplayLayer, which both test the file, so the
// controls are disabled and nothing is loaded. Folder is kept, and the next selection starts
// there.
void TfrmStamp::btnClearClick() {
  E_File->clear();
  FileName.clear();
  DisplayLabels();
  RemoveStampFromPreview();
  OwnW = OwnH = 0;
  DisplayLayer(TOnBehalf::Select);
  RB1Click(RB[0]);
}

void TfrmStamp::btnStartClick() {
  // The file may have gone since the button was enabled, and the run reads it from disk again.
  if (!StampFileExists()) return;
  Run(FileName, scStamp);
}
