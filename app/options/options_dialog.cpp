// The options dialog's controls and the rules between them (see options_dialog.h).
#include "app/options/options_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/model/document_state.h"
#include "app/model/messages.h"
#include "app/options/languages.h"
#include "app/options/option_rules.h"
#include "core/iebitmap.h"
#include "views/vavodivmview.h"

namespace {

// Builds a nine-page settings window in code and keeps its controls consistent while the user
// works. The constructor creates the pages in a fixed order, and selecting a tree row shows the
// page with the same index. Handlers then enable dependent controls, pass the compression and
// colour model through the option rules, or redraw the example thumbnail. Picking a colour or
// program, editing a file and showing a tool-bar button go out through callbacks, and an unset
// callback makes the action do nothing. SetCaptions, SetLangBox and SetToolbarRows bring in texts
// and rows, and Tag remembers the current page for the next show.
QString Q(const std::string& text) { return QString::fromStdString(text); }
QString Msg(const char* name) { return Q(MsgText(name)); }
// A frame caption: the text between blanks.
QString Framed(const QString& text) { return " " + text + " "; }

// The help context of each page, in tree order.
constexpr int32_t kHelpContexts[TfrmOptions::kPageCount] = {5, 2, 7, 0, 4, 9, 0, 0, 0};
// One index ties everything together: entry i here, kHelpContexts[i], tree row i and page i of the
// stack belong to the same page. A page that is added or moved has to change in both tables, in
// TPage and in the order of the Create calls.
constexpr const char* kTreeCaptions[TfrmOptions::kPageCount] = {
    "Tree_General", "Tree_Annotations", "Tree_BitmapEditor", "Tree_ChangeLanguage", "Tree_EMail",
    "Tree_Saving",  "Tree_MainToolbar", "Tree_Scanning",     "Tree_Thumbnails"};
// The width of the tool-bar list's one column.
constexpr int kToolbarColumnWidth = 350;
// The example thumbnail's border when the thumbnail fills the view.
constexpr int kExampleBorder = 6;

// Red sits in the lowest byte and blue in the third, the reverse of the usual web order: 0x336699
// gives red 0x99, green 0x66 and blue 0x33.
QColor ToQColor(TColor color) { return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF); }

// Returns the pointer with its own type, so that creating, naming and storing a widget fit in one
// expression. The object name is what findChild and style sheets can refer to.
template <class T>
T* Named(T* object, const char* name) {
  object->setObjectName(name);
  return object;
}

QCheckBox* Check(QWidget* parent, const char* name, const char* caption) {
  return Named(new QCheckBox(caption, parent), name);
}

QComboBox* Combo(QWidget* parent, const char* name, const QStringList& items) {
  auto* box = Named(new QComboBox(parent), name);
  box->addItems(items);
  return box;
}

// A new spin box holds 0, so setRange at once lifts it to low; E1, with 50 to 500, starts at 50.
// Values set later are clamped to the same range.
QSpinBox* Number(QWidget* parent, const char* name, int low, int high) {
  auto* box = Named(new QSpinBox(parent), name);
  box->setRange(low, high);
  return box;
}

}  // namespace

TColorPanel::TColorPanel(QWidget* parent) : QPushButton(parent) {
  setFixedSize(48, 20);
  SetColor(0);
}

void TColorPanel::SetColor(TColor color) {
  // Only the three colour bytes are kept, so a value with something in the top byte, such as
  // 0x020000FF, is stored as 0x0000FF and shown as pure red.
  Value = color & 0xFFFFFF;
  setStyleSheet("background-color: " + ToQColor(Value).name() + "; border: 1px solid gray;");
}

TfrmOptions::TfrmOptions(QWidget* parent) : QDialog(parent) {
  setObjectName("frmOptions");
  setWindowTitle("Options");
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  TreeView1 = Named(new QTreeWidget(this), "TreeView1");
  TreeView1->setHeaderHidden(true);
  TreeView1->setFixedWidth(170);
  for (const char* caption : kTreeCaptions) TreeView1->addTopLevelItem(new QTreeWidgetItem({Msg(caption)}));
  // The stack has to exist before the first Create call, because Page makes each group a child of
  // it and adds the group to it.
  Pages = Named(new QStackedWidget(this), "Pages");
  // The order of these nine calls fixes the page indexes, since each one appends its group to the
  // stack. Swapping two would make the tree open the wrong page.
  CreateGeneral();
  CreateAnnotations();
  CreateBitmapEditor();
  CreateLanguage();
  CreateEMail();
  CreateSaving();
  CreateMainToolbar();
  CreateScanning();
  CreateThumbnails();
  btnOK = Named(new QPushButton("OK", this), "btnOK");
  btnCancel = Named(new QPushButton("Cancel", this), "btnCancel");
  btnOK->setDefault(true);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* body = new QHBoxLayout;
  body->addWidget(TreeView1);
  body->addWidget(Pages, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body);
  layout->addLayout(buttons);

  // The current item can become null, for example when a tree is emptied, hence the test. The
  // connection is made after the pages are built, so a selection cannot ask for a page that does
  // not exist yet.
  connect(TreeView1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (item != nullptr) TreeView1Change(TreeView1->indexOfTopLevelItem(item));
  });
  // This reads the colour panels, E1 and ThExample, so it can run only after CreateThumbnails.
  DrawTExample();
}

// The group is filed in Groups under its TPage value, but its place in the stack comes from the
// order of the calls. The two agree only while pages are created in TPage order.
QGroupBox* TfrmOptions::Page(TPage page, const char* name) {
  auto* group = Named(new QGroupBox(Pages), name);
  Groups[static_cast<size_t>(page)] = group;
  Pages->addWidget(group);
  return group;
}

// Makes a colour button that asks ChooseColor for a new value, starting from the present one. The
// callback is looked up at the click, so the owner may set it after construction. An empty result
// leaves the panel as it was. The example is redrawn after a change to whichever panel, also for
// the annotation colours, which it does not show.
TColorPanel* TfrmOptions::Panel(QWidget* parent, const char* name) {
  auto* panel = Named(new TColorPanel(parent), name);
  connect(panel, &QPushButton::clicked, this, [this, panel] {
    if (!ChooseColor) return;
    if (const std::optional<TColor> chosen = ChooseColor(panel->Color())) {
      panel->SetColor(*chosen);
      DrawTExample();
    }
  });
  return panel;
}

void TfrmOptions::CreateGeneral() {
  QGroupBox* group = Page(pgGeneral, "GrExtensions");
  auto* layout = new QVBoxLayout(group);
  auto* boxes = new QHBoxLayout;
  struct TBox {
    QCheckBox** Box;
    const char* Name;
    const char* Caption;
    const char* ProgId;
  };
  // The rows hold the addresses of the member pointers, so the loop below can create each box and
  // store it in its member in one pass.
  const TBox associations[] = {{&DCX, "DCX", "DCX", "Kestrava.DCX"},
                               {&TIF, "TIF", "TIF, TIFF", "Kestrava.TIFF"},
                               {&TIFF, "TIFF", "TIFF", "Kestrava.TIFF"},
                               {&PDF, "PDF", "PDF", "Kestrava.PDF"},
                               {&MDI, "MDI", "MDI", "Kestrava.MDI"}};
  for (const TBox& box : associations) {
    *box.Box = Check(group, box.Name, box.Caption);
    (*box.Box)->setToolTip(box.ProgId);
    boxes->addWidget(*box.Box);
  }
  boxes->addStretch();
  // ".tiff" follows ".tif".
  TIFF->hide();
  // The link runs one way and fires on a change of state only: checking TIF checks the hidden box,
  // but setting TIFF by itself does not come back to TIF.
  connect(TIF, &QCheckBox::toggled, TIFF, &QCheckBox::setChecked);
  layout->addLayout(boxes);
  CHB_1Copy = Check(group, "CHB_1Copy", "Allow only 1 copy of Kestrava at a time");
  CHB_Exclusive = Check(group, "CHB_Exclusive", "Lock the file for exclusive writing access");
  CHB_ReadOnlyForUsers =
      Check(group, "CHB_ReadOnlyForUsers", "Use Read-Only mode for users without administrative rights");
  CHB_DPI = Check(group, "CHB_DPI", "Auto adjust DPI");
  CHB_WarningRO = Check(group, "CHB_WarningRO", "Warn when opening Read-Only files");
  CHB_WarningNew = Check(group, "CHB_WarningNew", "Warn when creating a new TIFF file");
  CHB_NetFolder = Check(group, "CHB_NetFolder", "Remember the last network folder");
  for (QCheckBox* box : {CHB_1Copy, CHB_Exclusive, CHB_ReadOnlyForUsers, CHB_DPI, CHB_WarningRO, CHB_WarningNew,
                         CHB_NetFolder})
    layout->addWidget(box);
  layout->addStretch();
}

void TfrmOptions::CreateAnnotations() {
  QGroupBox* group = Page(pgAnnotations, "GrAnnotations");
  auto* form = new QFormLayout(group);
  const char* captions[] = {"Freehand:",      "Line:", "Highlight:",       "Rectangle:",
                            "Solid Rectangle:", "Text:", "Text (Text Box):", "Background (Text Box):"};
  const char* names[] = {"colA1", "colA2", "colA3", "colA4", "colA5", "colA6", "colA7", "colA8"};
  // Both arrays are read with the index of colA, so each needs at least as many entries as colA
  // has panels. A new colour takes a caption and a name at the same position.
  for (size_t i = 0; i < colA.size(); ++i) {
    colA[i] = Panel(group, names[i]);
    form->addRow(captions[i], colA[i]);
  }
  AE1 = Number(group, "AE1", 1, 50);
  AE2 = Number(group, "AE2", 1, 50);
  AE4 = Number(group, "AE4", 1, 50);
  AE5 = Number(group, "AE5", 1, 100);
  AE6 = Number(group, "AE6", 1, 100);
  form->addRow("Freehand line width:", AE1);
  form->addRow("Line width:", AE2);
  form->addRow("Rectangle line width:", AE4);
  form->addRow("Text font size:", AE5);
  form->addRow("Text box font size:", AE6);
  Jam_StampFolder = Named(new QLineEdit(group), "Jam_StampFolder");
  form->addRow("Stamp folder:", Jam_StampFolder);
}

void TfrmOptions::CreateBitmapEditor() {
  QGroupBox* group = Page(pgBitmapEditor, "GrBitmap");
  auto* layout = new QVBoxLayout(group);
  auto* zoom = new QFormLayout;
  CB_Zoom = Combo(group, "CB_Zoom",
                  {"None", "Triangle", "Hermite", "Bell", "BSpline", "Lanczos3", "Mitchell", "Nearest", "Linear",
                   "FastLinear", "Bilinear", "Bicubic"});
  zoom->addRow("Default Zoom Filter:", CB_Zoom);
  layout->addLayout(zoom);
  L_Ext = Named(new QLabel(group), "L_Ext");
  layout->addWidget(L_Ext);
  // The caption is empty until SetCaptions fills it, because the text contains the name of the
  // edit command.
  CB_ExternalBMP = Check(group, "CB_ExternalBMP", "");
  layout->addWidget(CB_ExternalBMP);
  auto* program = new QHBoxLayout;
  L_ExeFN = Named(new QLabel("EXE file:", group), "L_ExeFN");
  E_ExeFN = Named(new QLineEdit(group), "E_ExeFN");
  // The path cannot be typed; the user changes it through btnSelEXEClick, which also keeps the
  // tooltip equal to the text.
  E_ExeFN->setReadOnly(true);
  btnSelEXE = Named(new QPushButton("...", group), "btnSelEXE");
  program->addWidget(L_ExeFN);
  program->addWidget(E_ExeFN, 1);
  program->addWidget(btnSelEXE);
  layout->addLayout(program);
  CB_IEConvert = Check(group, "CB_IEConvert", "Convert B/W page to 24-bit RGB");
  layout->addWidget(CB_IEConvert);
  layout->addStretch();
  // toggled is also sent when code changes the box, so filling the dialog updates the program
  // controls as a click would.
  connect(CB_ExternalBMP, &QCheckBox::toggled, this, &TfrmOptions::CB_ExternalBMPClick);
  connect(btnSelEXE, &QPushButton::clicked, this, &TfrmOptions::btnSelEXEClick);
}

void TfrmOptions::CreateLanguage() {
  QGroupBox* group = Page(pgLanguage, "GrLanguage");
  auto* layout = new QVBoxLayout(group);
  LangBox = Named(new QTreeWidget(group), "LangBox");
  LangBox->setRootIsDecorated(false);
  layout->addWidget(LangBox, 1);
  auto* edit = new QHBoxLayout;
  E_EditLng = Named(new QLineEdit(group), "E_EditLng");
  E_EditLng->setReadOnly(true);
  btnEditLng = Named(new QPushButton("Edit", group), "btnEditLng");
  edit->addWidget(E_EditLng, 1);
  edit->addWidget(btnEditLng);
  layout->addLayout(edit);
  // This also fires while SetLangBox fills the list, so SetEdButton has to cope with there being
  // no current row.
  connect(LangBox, &QTreeWidget::currentItemChanged, this, &TfrmOptions::SetEdButton);
  connect(btnEditLng, &QPushButton::clicked, this, &TfrmOptions::btnEditLngClick);
}

void TfrmOptions::CreateEMail() {
  QGroupBox* group = Page(pgEMail, "GrEMail");
  group->setTitle(" SMTP ");
  auto* layout = new QVBoxLayout(group);
  RB_SMTP = Named(new QRadioButton("Use built-in SMTP client", group), "RB_SMTP");
  RB_ExtMail = Named(new QRadioButton(group), "RB_ExtMail");
  layout->addWidget(RB_SMTP);
  layout->addWidget(RB_ExtMail);
  // The layout is kept in MailForm because RB_ExtMailClick later needs it to find the label that
  // addRow made for each box.
  auto* form = MailForm = new QFormLayout;
  E_host = Named(new QLineEdit(group), "E_host");
  E_Port = Named(new QLineEdit(group), "E_Port");
  // The pattern has to match the whole text, so the user can type digits or leave the box empty,
  // but cannot enter a sign, blank or letter.
  E_Port->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), E_Port));
  E_user = Named(new QLineEdit(group), "E_user");
  E_Password = Named(new QLineEdit(group), "E_Password");
  E_Password->setEchoMode(QLineEdit::Password);
  E_From = Named(new QLineEdit(group), "E_From");
  E_ReplyTo = Named(new QLineEdit(group), "E_ReplyTo");
  form->addRow("Host:", E_host);
  form->addRow("Port:", E_Port);
  form->addRow("Username:", E_user);
  form->addRow("Password:", E_Password);
  form->addRow("From:", E_From);
  form->addRow("Reply To:", E_ReplyTo);
  layout->addLayout(form);
  L_Password = Named(new QLabel(group), "L_Password");
  L_Password->setWordWrap(true);
  layout->addWidget(L_Password);
  layout->addStretch();
  // The two radio buttons share a parent and exclude each other, so watching one of them catches a
  // switch in either direction.
  connect(RB_ExtMail, &QRadioButton::toggled, this, &TfrmOptions::RB_ExtMailClick);
}

void TfrmOptions::CreateSaving() {
  QGroupBox* group = Page(pgSaving, "GrSaving");
  auto* layout = new QVBoxLayout(group);
  CHB_UseSaveAsFolder = Check(group, "CHB_UseSaveAsFolder", "Use default folder");
  JamSaveAsPath = Named(new QLineEdit(group), "JamSaveAsPath");
  CHB_Backup = Check(group, "CHB_Backup", "Create backup file when saving");
  L_DefaultCompression = Named(new QLabel(group), "L_DefaultCompression");
  CHB_ForceCompression = Check(group, "CHB_ForceCompression", "Apply when saving TIFF files");
  // ComB2Change uses the index of an entry directly as its TOptCompression value, for example
  // "LZW" at index 5 for ocLZW, and likewise for ComB3 and TOptPhotometric. Reordering or sorting
  // the texts would silently apply the wrong rules.
  ComB2 = Combo(group, "ComB2", {"UNCOMPRESSED", "CCITT1D", "G3FAX1D", "G3FAX2D", "G4FAX", "LZW", "JPEG", "PACKBITS"});
  ComB3 = Combo(group, "ComB3",
                {"WHITEISZERO", "BLACKISZERO", "RGB Palette (16 Colors)", "RGB Palette (256 Colors)", "RGB", "CMYK",
                 "CIE Lab"});
  L_ComB2 = Named(new QLabel(group), "L_ComB2");
  L_ComB3 = Named(new QLabel(group), "L_ComB3");
  CHB_CopyAnnToImg = Check(group, "CHB_CopyAnnToImg", "");
  CHB_RemoveAnn = Check(group, "CHB_RemoveAnn", "");
  for (QWidget* widget : std::initializer_list<QWidget*>{CHB_UseSaveAsFolder, JamSaveAsPath, CHB_Backup,
                                                         L_DefaultCompression, CHB_ForceCompression})
    layout->addWidget(widget);
  auto* form = new QFormLayout;
  form->addRow(L_ComB2, ComB2);
  form->addRow(L_ComB3, ComB3);
  layout->addLayout(form);
  layout->addWidget(CHB_CopyAnnToImg);
  layout->addWidget(CHB_RemoveAnn);
  layout->addStretch();
  connect(CHB_UseSaveAsFolder, &QCheckBox::toggled, this, &TfrmOptions::CHB_UseSaveAsFolderClick);
  connect(CHB_ForceCompression, &QCheckBox::toggled, this, &TfrmOptions::CHB_ForceCompressionClick);
  // Only a choice of the user is brought into line, not the boxes being filled.
  connect(ComB2, &QComboBox::activated, this, [this] { ComB2Change(ComB2); });
  connect(ComB3, &QComboBox::activated, this, [this] { ComB2Change(ComB3); });
}

void TfrmOptions::CreateMainToolbar() {
  QGroupBox* group = Page(pgMainToolbar, "GrMainTb");
  auto* layout = new QVBoxLayout(group);
  LBL_ShowHideButtons = Named(new QLabel("Show/hide toolbar buttons:", group), "LBL_ShowHideButtons");
  LV1 = Named(new QTreeWidget(group), "LV1");
  LV1->setHeaderHidden(true);
  LV1->setRootIsDecorated(false);
  LV1->setColumnWidth(0, kToolbarColumnWidth);
  layout->addWidget(LBL_ShowHideButtons);
  layout->addWidget(LV1, 1);
  // itemChanged reports a change to any data of an item, not just the check mark, and also changes
  // made by code. LV1ItemChecked therefore tests FillingRows before it acts.
  connect(LV1, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { LV1ItemChecked(item); });
}

void TfrmOptions::CreateScanning() {
  QGroupBox* group = Page(pgScanning, "GrScanning");
  auto* layout = new QVBoxLayout(group);
  RB_Dialog = Named(new QRadioButton("Show dialog", group), "RB_Dialog");
  RB_Quick = Named(new QRadioButton("Quick scanning", group), "RB_Quick");
  layout->addWidget(RB_Dialog);
  layout->addWidget(RB_Quick);
  auto* quick = new QFormLayout;
  CB_ScanType = Combo(group, "CB_ScanType", {"B/W", "Grayscale", "Color"});
  // The entries are bare numbers because ScanDpiFromText accepts nothing else: "300 dpi" would be
  // read as 150.
  CB_ScanDPI = Combo(group, "CB_ScanDPI",
                     {"50", "72", "96", "150", "200", "240", "266", "300", "350", "360", "400", "600", "720", "800",
                      "1200", "2400", "3200", "4800", "9600", "12800"});
  L_ScanType = Named(new QLabel("Type:", group), "L_ScanType");
  L_ScanDPI = Named(new QLabel("DPI:", group), "L_ScanDPI");
  quick->addRow(L_ScanType, CB_ScanType);
  quick->addRow(L_ScanDPI, CB_ScanDPI);
  layout->addLayout(quick);
  Label25 = Named(new QLabel(group), "Label25");
  layout->addWidget(Label25);
  auto* compression = new QFormLayout;
  // These three lists are shorter than that of ComB2, and their indexes are not TOptCompression
  // values. "LZW" is at 4 here and at 1 in the colour and grayscale lists, while ocLZW is 5.
  CB_DefBWCompression = Combo(group, "CB_DefBWCompression", {"CCITT1D", "G3FAX1D", "G3FAX2D", "G4FAX", "LZW"});
  CB_DefColorCompression = Combo(group, "CB_DefColorCompression", {"UNCOMPRESSED", "LZW", "JPEG", "PACKBITS"});
  CB_DefGrayCompression = Combo(group, "CB_DefGrayCompression", {"UNCOMPRESSED", "LZW", "PACKBITS"});
  compression->addRow("For B/W pages:", CB_DefBWCompression);
  compression->addRow("For color pages:", CB_DefColorCompression);
  compression->addRow("For grayscale pages:", CB_DefGrayCompression);
  layout->addLayout(compression);
  Label24 = Named(new QLabel(group), "Label24");
  layout->addWidget(Label24);
  // The insert place is a choice of its own, apart from the dialog choice.
  auto* place = new QWidget(group);
  auto* placeLayout = new QVBoxLayout(place);
  placeLayout->setContentsMargins(0, 0, 0, 0);
  // Radio buttons exclude each other among the children of one parent. As children of the group
  // itself, these two would clear RB_Dialog or RB_Quick when chosen.
  RB_Before = Named(new QRadioButton(place), "RB_Before");
  RB_After = Named(new QRadioButton(place), "RB_After");
  placeLayout->addWidget(RB_Before);
  placeLayout->addWidget(RB_After);
  layout->addWidget(place);
  layout->addStretch();
  connect(RB_Quick, &QRadioButton::toggled, this, &TfrmOptions::RB_DialogClick);
}

void TfrmOptions::CreateThumbnails() {
  QGroupBox* group = Page(pgThumbnails, "GrTh");
  auto* layout = new QHBoxLayout(group);
  auto* form = new QFormLayout;
  colBackgr = Panel(group, "colBackgr");
  colCell = Panel(group, "colCell");
  colFileBackgr = Panel(group, "colFileBackgr");
  colSelected = Panel(group, "colSelected");
  colRow = Panel(group, "colRow");
  colFN = Panel(group, "colFN");
  form->addRow("Main background:", colBackgr);
  form->addRow("Thumbnail background:", colCell);
  form->addRow("Filename text background:", colFileBackgr);
  form->addRow("Thumbnail borderline:", colSelected);
  form->addRow("Image info text:", colRow);
  form->addRow("Filename text:", colFN);
  E1 = Number(group, "E1", 50, 500);
  form->addRow("Thumbnail size (in pixels):", E1);
  layout->addLayout(form);
  ThExample = Named(new TVavodIvMView(group, false), "ThExample");
  ThExample->setFixedSize(220, 220);
  layout->addWidget(ThExample);
  // The example page: a sheet with a few lines of "text".
  TIEBitmap picture;
  // Three bytes make one pixel in this format, which is why the inner loop below steps by 3 * x
  // and fills 3 bytes.
  picture.Allocate(80, 60, ie24RGB);
  for (int32_t y = 0; y < 60; ++y) {
    uint8_t* row = picture.GetScanline(y);
    // True for the rows 10, 18, 26, 34 and 42, which gives five lines one pixel high; row 50 would
    // fit the pattern too but is cut off by the upper bound.
    const bool line = y >= 10 && y < 50 && y % 8 == 2;
    // The whole condition before the question mark decides the colour, so a pixel is black only on
    // a line and from x 8 to 71. That leaves a white margin of 8 pixels on both sides.
    for (int32_t x = 0; x < 80; ++x) std::fill_n(row + 3 * x, 3, line && x >= 8 && x < 72 ? 0 : 255);
  }
  // The slot has to be there before a picture can be put in it. DrawTExample later writes its
  // texts to the same index 0.
  ThExample->InsertImage(0);
  ThExample->SetImage(0, picture);
  ThExample->SetVisibleSelection(true);
  ThExample->SetSelectedImage(0);
  // Connected last, because DrawTExample uses ThExample, and setting the range of E1 above has
  // already changed its value once.
  connect(E1, &QSpinBox::valueChanged, this, &TfrmOptions::DrawTExample);
}

// Texts are fetched again at each show, so a language changed in the meantime appears in the tree
// and the list headers without rebuilding the dialog.
void TfrmOptions::showEvent(QShowEvent* event) {
  for (int i = 0; i < kPageCount; ++i) TreeView1->topLevelItem(i)->setText(0, Msg(kTreeCaptions[i]));
  LangBox->setHeaderLabels({Msg("Options_Language"), "ID", Msg("IE_FileName")});
  // Tag may hold a number outside the pages and is clamped: -1 opens the first page and 12 the
  // last one, index 8.
  TreeView1->setCurrentItem(TreeView1->topLevelItem(std::clamp(Tag, 0, kPageCount - 1)));
  // Selecting the row sends no signal when it is already the current one, so the page is also
  // switched directly. Doing it twice has no further effect.
  TreeView1Change(std::clamp(Tag, 0, kPageCount - 1));
  DrawTExample();
  QDialog::showEvent(event);
}

// Sets the texts that come from the message table or from menu commands. The e-mail page is left
// out because its title is fixed when the page is built.
void TfrmOptions::SetCaptions(const QString& editCommand, const QString& insertBefore, const QString& insertAfter,
                              const QString& copyAnnotations) {
  Groups[pgGeneral]->setTitle(Framed(Msg("MsgAssociatedExt")));
  Groups[pgAnnotations]->setTitle(Framed(Msg("MsgDefaultColors")));
  Groups[pgBitmapEditor]->setTitle(Framed(Msg("Tree_BitmapEditor")));
  Groups[pgSaving]->setTitle(Framed(Msg("Options_DefSaveAsFolder")));
  Groups[pgScanning]->setTitle(Framed(Msg("Tree_Scanning")));
  Groups[pgThumbnails]->setTitle(Framed(Msg("IE_Colors")));
  Groups[pgLanguage]->setTitle(Framed(Msg("Tree_ChangeLanguage")));
  Groups[pgMainToolbar]->setTitle(Framed(Msg("Tree_MainToolbar")));
  L_Ext->setText(Framed(Msg("MsgExternalEditor")));
  // The command name comes with a menu's shortcut mark, so "&Edit" is put in for %f as "Edit". It
  // is copied first because remove changes the string it is called on.
  CB_ExternalBMP->setText(Q(ReplaceAll(MsgText("MsgUseExternalEditor"), "%f", QString(editCommand).remove('&').toStdString())));
  L_DefaultCompression->setText(Framed(Msg("Options_DefaultCompression")));
  L_ComB2->setText(Msg("IE_Compression") + ":");
  L_ComB3->setText(Msg("IE_Photometric") + ":");
  // Taken over unchanged, unlike the insert captions below, so an ampersand in it still marks a
  // shortcut key on the check box.
  CHB_CopyAnnToImg->setText(copyAnnotations);
  CHB_RemoveAnn->setText(Msg("FSave_RemoveAnnotations"));
  Label25->setText(Framed(Msg("IE_Compression")));
  Label24->setText(Framed(Msg("Options_NewPage")));
  RB_Before->setText(QString(insertBefore).remove('&'));
  RB_After->setText(QString(insertAfter).remove('&'));
}

void TfrmOptions::TreeView1Change(int32_t page) {
  // indexOfTopLevelItem gives -1 for an item that is not at the top level. The test protects both
  // the stack and the read from kHelpContexts, and such a call leaves Tag alone.
  if (page < 0 || page >= kPageCount) return;
  Pages->setCurrentIndex(page);
  setProperty("HelpContext", kHelpContexts[page]);
  Tag = page;
}

void TfrmOptions::CB_ExternalBMPClick() {
  // The list type is spelled out because the pointers have different widget types, from which no
  // common element type can be deduced.
  for (QWidget* widget : std::initializer_list<QWidget*>{L_ExeFN, E_ExeFN, btnSelEXE})
    widget->setEnabled(CB_ExternalBMP->isChecked());
}

void TfrmOptions::CHB_UseSaveAsFolderClick() { JamSaveAsPath->setEnabled(CHB_UseSaveAsFolder->isChecked()); }

void TfrmOptions::CHB_ForceCompressionClick() {
  for (QWidget* widget : std::initializer_list<QWidget*>{ComB2, ComB3, L_ComB2, L_ComB3})
    widget->setEnabled(CHB_ForceCompression->isChecked());
}

void TfrmOptions::RB_ExtMailClick() {
  const bool smtp = !RB_ExtMail->isChecked();
  for (QLineEdit* box : {E_host, E_Port, E_user, E_Password, E_From, E_ReplyTo}) {
    box->setEnabled(smtp);
    // The labels have no members of their own, so they are looked up through the form layout,
    // which returns null for a field without one.
    if (QWidget* label = MailForm->labelForField(box)) label->setEnabled(smtp);
  }
}

void TfrmOptions::RB_DialogClick() {
  const bool quick = RB_Quick->isChecked();
  for (QWidget* widget : std::initializer_list<QWidget*>{CB_ScanType, CB_ScanDPI, L_ScanType, L_ScanDPI})
    widget->setEnabled(quick);
}

// The box the user touched wins and the other one follows. Picking LZW while WHITEISZERO is shown
// passes {5, 0} to AfterCompressionChange, which returns {5, 1}, so ComB3 moves to BLACKISZERO.
void TfrmOptions::ComB2Change(QComboBox* sender) {
  const TSaveFormatChoice choice{ComB2->currentIndex(), ComB3->currentIndex()};
  const TSaveFormatChoice result = sender == ComB3 ? AfterPhotometricChange(choice) : AfterCompressionChange(choice);
  // Setting an index in code does not send activated, so these two lines do not call this method
  // again.
  ComB2->setCurrentIndex(result.Compression);
  ComB3->setCurrentIndex(result.Photometric);
}

// Brings the example in line with E1 and the colour panels. In a viewport 220 pixels wide, a size
// of 100 gets a border of (220 - 100) / 2 = 60 and so sits in the middle, while a size of 300 gets
// kExampleBorder. Width and height are worked out separately.
void TfrmOptions::DrawTExample() {
  const int32_t size = E1->value();
  ThExample->SetThumbWidth(size);
  ThExample->SetThumbHeight(size);
  // Centred while it is smaller than the view.
  const int32_t horizontal = size < ThExample->viewport()->width() ? (ThExample->viewport()->width() - size) / 2 : kExampleBorder;
  const int32_t vertical = size < ThExample->viewport()->height() ? (ThExample->viewport()->height() - size) / 2 : kExampleBorder;
  ThExample->SetBorders(horizontal, vertical);
  ThExample->SetBackground(colBackgr->Color());
  ThExample->SetThumbnailsBackground(colCell->Color());
  ThExample->SetSelectionColor(colSelected->Color());
  // The first page's label as the strip shows it, in the program's language.
  if (TIEMText* top = ThExample->ImageTopText(0))
    *top = TIEMText{PageLabel(TPageCaption{}, 0), colRow->Color(), colCell->Color()};
  // Each text is overwritten in place through the pointer, colours included, and a null pointer is
  // skipped. The size and file name are fixed samples and do not describe the drawn picture.
  if (TIEMText* info = ThExample->ImageInfoText(0)) *info = TIEMText{"800x600", colRow->Color(), colCell->Color()};
  if (TIEMText* bottom = ThExample->ImageBottomText(0))
    *bottom = TIEMText{"file.jpg", colFN->Color(), colFileBackgr->Color()};
  ThExample->Update();
}

void TfrmOptions::btnSelEXEClick() {
  if (!ChooseProgram) return;
  const std::string chosen = ChooseProgram(E_ExeFN->text().toStdString());
  // An empty answer means nothing was chosen, and the former path and tooltip stay.
  if (chosen.empty()) return;
  E_ExeFN->setText(Q(chosen));
  E_ExeFN->setToolTip(Q(chosen));
}

void TfrmOptions::SetLangBox(const std::string& programFolder) {
  // The folder is stored before the list is touched, because clearing the list and selecting a row
  // can both run SetEdButton, which builds its path from it.
  ProgramFolder = programFolder;
  LangBox->clear();
  const int32_t width = LangBox->viewport()->width();
  LangBox->setColumnWidth(0, width * 55 / 100);
  LangBox->setColumnWidth(1, width * 10 / 100);
  for (const TLanguageEntry& entry : Languages().Entries()) {
    auto* row = new QTreeWidgetItem({Q(entry.Name), QString::number(entry.Id), Q(entry.FileName)});
    LangBox->addTopLevelItem(row);
    if (entry.Id == Languages().CurrentId()) {
      LangBox->setCurrentItem(row);
      LangBox->scrollToItem(row);
    }
  }
  // Selecting a row has already done this when an entry matches the current language. The call is
  // needed for an empty list or when no identifier matches, so that no old path stays in the box.
  SetEdButton();
}

// Starts from an empty box and a disabled button, so leaving early for a missing row or an empty
// file name needs no cleaning up. The path appears even if the file cannot be edited; only the
// button depends on LanguageFileEditable.
void TfrmOptions::SetEdButton() {
  E_EditLng->clear();
  btnEditLng->setEnabled(false);
  const QTreeWidgetItem* row = LangBox->currentItem();
  if (row == nullptr || row->text(2).isEmpty()) return;
  // The name in column 2 is joined to the program folder, so "/opt/app" and "de.lng" give
  // "/opt/app/de.lng". An absolute name would replace the folder, as the path operator does.
  const std::filesystem::path file = std::filesystem::path(ProgramFolder) / row->text(2).toStdString();
  E_EditLng->setText(Q(file.string()));
  btnEditLng->setEnabled(LanguageFileEditable(file));
}

void TfrmOptions::btnEditLngClick() {
  // The path is the one SetEdButton wrote; the box is read-only, so it still belongs to the
  // selected row.
  if (EditFile && btnEditLng->isEnabled()) EditFile(E_EditLng->text().toStdString());
}

void TfrmOptions::SetToolbarRows(const std::vector<TToolbarRow>& rows) {
  // While this is set, LV1ItemChecked returns at once, so filling the list does not show or hide a
  // button.
  FillingRows = true;
  LV1->clear();
  for (const TToolbarRow& row : rows) {
    auto* item = new QTreeWidgetItem({row.Caption});
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // The button's tag travels with the item, so LV1ItemChecked can name the button without
    // relying on the position of the row.
    item->setData(0, Qt::UserRole, row.Tag);
    item->setCheckState(0, row.Visible ? Qt::Checked : Qt::Unchecked);
    LV1->addTopLevelItem(item);
  }
  FillingRows = false;
}

// Passes a changed check mark on to the tool bar. With one button visible, unchecking its row
// gives KeepToolbarRowChecked(1, true), so the mark is put back and the button is reported as
// shown. With two visible, the row stays unchecked and the button is reported as hidden.
void TfrmOptions::LV1ItemChecked(QTreeWidgetItem* item) {
  if (FillingRows || !ShowToolbarButton || !VisibleToolbarButtons) return;
  const bool unchecked = item->checkState(0) != Qt::Checked;
  if (KeepToolbarRowChecked(VisibleToolbarButtons(), unchecked)) {
    // Putting the mark back sends itemChanged again; without the flag this method would run a
    // second time inside itself and report the button twice.
    FillingRows = true;
    item->setCheckState(0, Qt::Checked);
    FillingRows = false;
  }
  // The state is read from the item again instead of using unchecked, since the mark may just have
  // been put back.
  ShowToolbarButton(item->data(0, Qt::UserRole).toInt(), item->checkState(0) == Qt::Checked);
}
