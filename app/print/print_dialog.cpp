// The print dialog (see print_dialog.h).
#include "app/print/print_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "annotations/ievect.h"
#include "annotations/imagingannot_objects.h"
#include "app/model/messages.h"
#include "app/model/reason_text.h"
#include "app/pages/unread_pages.h"
#include "app/print/print_file.h"
#include "app/print/print_rules.h"
#include "app/widgets/asking_window.h"
#include "app/widgets/up_down.h"
#include "core/iebitmap.h"
#include "io/ioparams.h"
#include "io/print_layout.h"
#include "io/tiff/ieimagingannot.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "platform/tbitmap.h"
#include "platform/tcanvas.h"
#include "views/vavodivmview.h"

namespace {

// fromStdString reads the bytes as UTF-8, so the std::string texts that pass through here must be
// UTF-8.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// The mouse-wheel events of the print strip that make one page step.
constexpr int32_t kWheelEventsPerStep = 4;
// The smallest width of the strip and of the preview beside it, beyond a thumbnail.
constexpr int32_t kPaneReserve = 10;
// Pixels at 96 dpi. FormActivate scales this one by the screen's logical resolution (20 becomes 30
// at 144 dpi) but adds kPaneReserve as it stands.
constexpr int32_t kPaneBorder = 20;

// Red sits in the lowest byte: 0xFF8000 gives red 0, green 128, blue 255. Bits above the third
// byte are dropped.
QColor ColorOf(int32_t colour) {
  return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

QLineEdit* MakeEdit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setMaximumWidth(70);
  return edit;
}

// The collate picture: the sheets of two copies, in order (collated) or page by page.
QPixmap CollatePicture(bool collated, bool enabled) {
  QPixmap picture(64, 32);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  const QColor ink = enabled ? Qt::black : Qt::gray;
  const char* order = collated ? "1212" : "1122";
  for (int k = 0; k < 4; ++k) {
    // Neighbouring sheets are 15 pixels apart and alternately 4 lower. The last begins at x = 47
    // and the lower ones end at y = 28, so all four stay inside the 64 x 32 picture.
    const QRect sheet(2 + k * 15, 4 + (k % 2) * 4, 12, 20);
    p.fillRect(sheet, Qt::white);
    p.setPen(ink);
    p.drawRect(sheet);
    p.drawText(sheet, Qt::AlignCenter, QString(QChar(order[k])));
  }
  return picture;
}

// Whether a page's picture as it prints (after its annotations were drawn into it) is black
// and white or grey: 1-bit, grey or a palette of greys.
bool GreyPicture(TIEBitmap& image) {
  switch (image.GetPixelFormat()) {
    case ie1g:
    case ie8g:
    case ie16g:
    case ie32f: return true;
    case ie8p:
      // The whole palette is looked at, not the entries the pixels use: one coloured entry makes
      // the page a colour page, and an empty palette counts as grey.
      for (int32_t i = 0; i < std::min(image.GetPaletteLength(), 256); ++i) {
        TIERGBTriple c;
        image.GetPaletteColor(i, c);
        if (c.r != c.g || c.g != c.b) return false;
      }
      return true;
    // A 24-bit picture counts as colour even if each of its pixels is grey. RenderPage turns a
    // page into 24 bits when it draws annotations into it, so such a page is no longer grey here.
    default: return false;
  }
}

// The sheet of a page the print leaves out says so across its middle, in black, as large as a
// tenth of the sheet's height allows and no wider than three quarters of the sheet.
void WriteOnSheet(QImage& sheet, const QString& text) {
  if (sheet.isNull() || text.isEmpty()) return;
  QPainter painter(&sheet);
  painter.setRenderHint(QPainter::TextAntialiasing);
  QFont font = painter.font();
  font.setPixelSize(std::max(sheet.height() / 10, 1));
  const int width = QFontMetrics(font).horizontalAdvance(text);
  const int room = sheet.width() * 3 / 4;
  // The width grows about in step with the pixel size, so one proportional step is enough. On a
  // sheet 400 x 600 the font starts at 60; a text 450 wide against a room of 300 gets 60 * 300 /
  // 450 = 40. The division cannot meet a zero width, as width is above room here, and the lower
  // bound of 1 is there because a font takes no pixel size of 0.
  if (width > room) font.setPixelSize(std::max(font.pixelSize() * room / width, 1));
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(sheet.rect(), Qt::AlignCenter, text);
}

}  // namespace

// The arrows hold no value of their own: a click passes on its direction, true for up, and the
// owner's OnClick changes the text. OnClick is looked up at the click, so it may be set after
// construction, and an unset one makes the click do nothing.
TPrintUpDown::TPrintUpDown(QWidget* parent) : QWidget(parent) {
  AddUpDownArrows(this, Up, Down);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(Up, &QToolButton::clicked, this, [this] {
    if (OnClick) OnClick(true);
  });
  connect(Down, &QToolButton::clicked, this, [this] {
    if (OnClick) OnClick(false);
  });
}

// The values of the controls for one preview or one print, taken by ReadControls. Margins, width
// and height are in inches whatever unit the dialog shows, so the drawing code never needs to know
// the unit.
struct TfrmPrint::TLayout {
  int32_t Copies = 1;
  int32_t Vertical = 1, Horizontal = 1, SizeMode = 0;
  double Top = 0, Left = 0, Right = 0, Bottom = 0, Width = 1, Height = 1, Gamma = 1;
};

// Builds and connects the controls. The caller sets Document, Settings and the other public
// members after construction, so nothing here may rely on them; the stored settings and the pages
// come in with FormActivate at the first show. The calls to PrintPreview made before then stop at
// its Activated test.
TfrmPrint::TfrmPrint(QWidget* parent) : QDialog(parent) {
  setObjectName("frmPrint");
  setWindowTitle("Print");
  PrinterDevice = std::make_unique<QPrinter>(QPrinter::HighResolution);
  // Puts the origin at the corner of the paper instead of the printable area, so that margins
  // count from the paper's edge. PrinterChosen sets it again after each switch of printer or
  // format.
  PrinterDevice->setFullPage(true);
  Preview = std::make_unique<QImage>();
  ShowMessage = [this](const QString& text) { MessageAsked(this, QMessageBox::Information, "Kestrava", text); };
  // An empty name means the user gave up, and Print then stops with the jobs still to come. The
  // argument is the job's number from 0, which this default does not use.
  PdfFileName = [this](int32_t) {
    QFileDialog dialog(this, Q(MsgText("MsgPrintToFile")), QString(), "PDF (*.pdf)");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (ExecAsked(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::string();
    return dialog.selectedFiles().front().toStdString();
  };

  auto* top = new QVBoxLayout(this);
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->setObjectName("Splitter1");
  top->addWidget(splitter, 1);
  VavodIvMView1 = new TVavodIvMView(splitter, false);
  VavodIvMView1->setObjectName("VavodIvMView1");
  VavodIvView1 = new QLabel(splitter);
  VavodIvView1->setObjectName("VavodIvView1");
  VavodIvView1->setAlignment(Qt::AlignCenter);
  VavodIvView1->setMinimumSize(200, 250);
  VavodIvView1->setAutoFillBackground(true);
  // Each preview is drawn to the label's present size. Ignoring the size hint keeps that picture
  // from driving the label's size in its turn.
  VavodIvView1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);

  auto* side = new QWidget(splitter);
  auto* settings = new QVBoxLayout(side);
  // Extra width goes to the preview alone; the strip and the settings keep theirs when the dialog
  // grows.
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setStretchFactor(2, 0);
  // No pane is ever dragged shut, the settings least of all.
  splitter->setChildrenCollapsible(false);

  auto* printerRow = new QHBoxLayout;
  CB_Printers = new QComboBox(side);
  CB_Printers->setObjectName("CB_Printers");
  btnSetup = new QPushButton("Setup...", side);
  btnSetup->setObjectName("btnSetup");
  printerRow->addWidget(CB_Printers, 1);
  printerRow->addWidget(btnSetup);
  settings->addLayout(printerRow);

  auto* gr1 = new QGroupBox(side);
  gr1->setObjectName("Gr1");
  auto* margins = new QGridLayout(gr1);
  E1 = MakeEdit(gr1, "E1");
  E2 = MakeEdit(gr1, "E2");
  E3 = MakeEdit(gr1, "E3");
  E4 = MakeEdit(gr1, "E4");
  // The width and height edits start on the side panel because their group box does not exist yet;
  // adding them to its grid makes the group box their parent.
  E5 = MakeEdit(side, "E5");
  E6 = MakeEdit(side, "E6");
  E7 = MakeEdit(side, "E7");
  // Entry k serves the edit E(k + 1): 0 to 3 the margins, 4 and 5 width and height, 6 gamma. The
  // code below relies on this order. The copies edit has its own arrows outside the list.
  for (int k = 0; k < 7; ++k) {
    auto* upDown = new TPrintUpDown(side);
    upDown->setObjectName(QString("UpDown%1").arg(k + 1));
    UpDowns.push_back(upDown);
  }
  // One cell takes three grid columns, for caption, edit and arrows, so column 1 starts at grid
  // column 3. The caption is made without a parent and gets it from the grid.
  const auto cell = [](QGridLayout* grid, const char* name, const QString& label, QLineEdit* edit, TPrintUpDown* upDown,
                       int row, int column) {
    auto* caption = new QLabel(label);
    caption->setObjectName(name);
    grid->addWidget(caption, row, column * 3);
    grid->addWidget(edit, row, column * 3 + 1);
    grid->addWidget(upDown, row, column * 3 + 2);
  };
  cell(margins, "L_Top", "Top:", E1, UpDowns[0], 0, 0);
  cell(margins, "L_Left", "Left:", E2, UpDowns[1], 0, 1);
  cell(margins, "L_Right", "Right:", E3, UpDowns[2], 1, 1);
  cell(margins, "L_Bottom", "Bottom:", E4, UpDowns[3], 1, 0);
  settings->addWidget(gr1);

  auto* gr2 = new QGroupBox(side);
  gr2->setObjectName("Gr2");
  auto* positions = new QGridLayout(gr2);
  Positions = new QButtonGroup(this);
  Positions->setExclusive(true);
  // The button ids run from 1 to 9 row by row: k = 5 is id 6, the right end of the middle row. The
  // id is what Settings stores and PositionOfTag turns into a vertical and a horizontal position;
  // 0 is kept for no button pressed.
  for (int k = 0; k < 9; ++k) {
    auto* button = new QToolButton(gr2);
    button->setObjectName(QString("SpeedButton%1").arg(k + 1));
    button->setCheckable(true);
    button->setFixedSize(22, 22);
    button->setText(QString(QChar(0x25A0)));
    Positions->addButton(button, k + 1);
    positions->addWidget(button, k / 3, k % 3);
    SpeedButtons[k] = button;
  }
  settings->addWidget(gr2);

  auto* gr3 = new QGroupBox(side);
  gr3->setObjectName("Gr3");
  auto* size = new QGridLayout(gr3);
  CB1 = new QComboBox(gr3);
  CB1->setObjectName("CB1");
  size->addWidget(CB1, 0, 0, 1, 6);
  L6 = new QLabel("Width:", gr3);
  L6->setObjectName("L6");
  L7 = new QLabel("Height:", gr3);
  L7->setObjectName("L7");
  size->addWidget(L6, 1, 0);
  size->addWidget(E5, 1, 1);
  size->addWidget(UpDowns[4], 1, 2);
  size->addWidget(L7, 1, 3);
  size->addWidget(E6, 1, 4);
  size->addWidget(UpDowns[5], 1, 5);
  settings->addWidget(gr3);

  auto* unitsRow = new QHBoxLayout;
  auto* l1 = new QLabel(side);
  l1->setObjectName("L1");
  RB1 = new QRadioButton(side);
  RB1->setObjectName("RB1");
  RB2 = new QRadioButton(side);
  RB2->setObjectName("RB2");
  // Radio buttons with the same parent exclude each other, which is why the pair needs no button
  // group. Another radio button put straight on this panel would join them.
  RB1->setChecked(true);
  unitsRow->addWidget(l1);
  unitsRow->addWidget(RB1);
  unitsRow->addWidget(RB2);
  settings->addLayout(unitsRow);

  auto* gammaRow = new QHBoxLayout;
  auto* gammaLabel = new QLabel("Gamma:", side);
  gammaLabel->setObjectName("L5");
  gammaRow->addWidget(gammaLabel);
  gammaRow->addWidget(E7);
  gammaRow->addWidget(UpDowns[6]);
  gammaRow->addStretch();
  settings->addLayout(gammaRow);

  auto* gr4 = new QGroupBox(side);
  gr4->setObjectName("Gr4");
  // One row per control or pair, each at its own size: the copies edit with its arrows, the
  // collate box with its picture.
  auto* print = new QVBoxLayout(gr4);
  CB2 = new QComboBox(gr4);
  CB2->setObjectName("CB2");
  print->addWidget(CB2);
  auto* copiesRow = new QHBoxLayout;
  auto* copiesLabel = new QLabel("Copies:", gr4);
  copiesLabel->setObjectName("L8");
  ECopies = new QLineEdit("1", gr4);
  ECopies->setObjectName("ECopies");
  ECopies->setMaximumWidth(50);
  UpDown8 = new TPrintUpDown(gr4);
  UpDown8->setObjectName("UpDown8");
  copiesRow->addWidget(copiesLabel);
  copiesRow->addWidget(ECopies);
  copiesRow->addWidget(UpDown8);
  copiesRow->addStretch();
  print->addLayout(copiesRow);
  auto* collateRow = new QHBoxLayout;
  CB_Collate = new QCheckBox("Collate", gr4);
  CB_Collate->setObjectName("CB_Collate");
  Image1 = new QLabel(gr4);
  Image1->setObjectName("Image1");
  Image1->setPixmap(CollatePicture(false, false));
  // Both collate pictures are 64 x 32, so the size fixed from the first one fits the other and a
  // change of picture does not move the row.
  Image1->setFixedSize(Image1->sizeHint());
  collateRow->addWidget(CB_Collate);
  collateRow->addWidget(Image1);
  collateRow->addStretch();
  print->addLayout(collateRow);
  CB_annotations = new QCheckBox("Print annotations", gr4);
  CB_annotations->setObjectName("CB_annotations");
  print->addWidget(CB_annotations);
  settings->addWidget(gr4);

  CB_PrintAndClose = new QCheckBox("Close after printing", side);
  CB_PrintAndClose->setObjectName("CB_PrintAndClose");
  settings->addWidget(CB_PrintAndClose);
  settings->addStretch();
  auto* buttons = new QHBoxLayout;
  btnPrint = new QPushButton("Print", side);
  btnPrint->setObjectName("btnPrint");
  btnClose = new QPushButton("Close", side);
  btnClose->setObjectName("btnClose");
  buttons->addWidget(btnPrint);
  buttons->addWidget(btnClose);
  settings->addLayout(buttons);

  auto* status = new QHBoxLayout;
  RzStatusPane2 = new QLabel(this);
  RzStatusPane2->setObjectName("RzStatusPane2");
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->hide();
  status->addWidget(RzStatusPane2, 1);
  status->addWidget(ProgressBar1);
  top->addLayout(status);

  // The page rendered for preview and printing, never shown.
  PrintView = new TVavodIvVect(this);
  PrintView->setObjectName("PrintView");
  PrintView->hide();

  // Printers: the system's, then a PDF file.
  for (const QString& name : QPrinterInfo::availablePrinterNames()) CB_Printers->addItem(name);
  // Counted before the PDF entry is added, so this is both the number of system printers and the
  // index of the PDF entry: with two printers they are 0 and 1, and PDF is 2.
  SystemPrinters = CB_Printers->count();
  CB_Printers->addItem(Q(MsgText("MsgPdfFilePrinter")));
  const QString preferred = QPrinterInfo::defaultPrinterName();
  const int found = preferred.isEmpty() ? -1 : CB_Printers->findText(preferred);
  // Without a default printer, or with one that is not in the list, the PDF entry is chosen.
  CB_Printers->setCurrentIndex(found >= 0 ? found : SystemPrinters);
  PrinterChosen();

  // Every edit and every position button redraws the preview.
  for (QLineEdit* edit : {E1, E2, E3, E4, E5, E6, E7, ECopies}) {
    // The copies do not change the picture, yet their edit is connected too: PrintPreview runs
    // ReadControls, which switches the collate box on or off by the number of copies.
    connect(edit, &QLineEdit::textChanged, this, [this] { PrintPreview(nullptr); });
    edit->installEventFilter(this);
  }
  connect(Positions, &QButtonGroup::idClicked, this, [this] { PrintPreview(nullptr); });
  QLineEdit* const stepped[] = {E1, E2, E3, E4, E5, E6};
  // The edit is captured by value, since the array is a local that is gone by the time an arrow is
  // clicked.
  for (int k = 0; k < 6; ++k) UpDowns[k]->OnClick = [this, edit = stepped[k]](bool up) { StepEdit(edit, up); };
  UpDowns[6]->OnClick = [this](bool up) { E7->setText(Q(StepGammaText(E7->text().toStdString(), up, LocaleSeparator()))); };
  UpDown8->OnClick = [this](bool up) {
    // toInt gives 0 for an empty or unreadable text, so the up arrow then gives 1, and the down
    // arrow is held at 1 as well.
    const int copies = std::max(1, ECopies->text().toInt() + (up ? 1 : -1));
    ECopies->setText(QString::number(copies));
  };
  connect(CB1, &QComboBox::currentIndexChanged, this, [this] { CB1Change(); });
  connect(CB2, &QComboBox::currentIndexChanged, this, [this] { PrintPreview(nullptr); });
  for (QRadioButton* unit : {RB1, RB2}) connect(unit, &QRadioButton::clicked, this, [this] { RB1Click(); });
  connect(CB_Collate, &QCheckBox::clicked, this, [this] { CB_CollateClick(); });
  // Annotations are drawn into the page's picture, so the page must be rendered anew; PrintPreview
  // alone would show the old picture. The clicked signal does not come from setChecked, so loading
  // the settings renders nothing.
  connect(CB_annotations, &QCheckBox::clicked, this, [this] { ShowCurrentPage(); });
  connect(CB_Printers, &QComboBox::activated, this, [this] { CB_PrintersChange(); });
  connect(btnSetup, &QPushButton::clicked, this, [this] { btnSetupClick(); });
  connect(btnPrint, &QPushButton::clicked, this, [this] { btnPrintClick(); });
  connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
  // SelectionList is brought up to date at each selection, because the order of the clicks could
  // not be told from the strip's flags afterwards.
  VavodIvMView1->OnImageSelect = [this](TVavodIvMView&, int32_t) {
    FollowStripSelection();
    ShowCurrentPage();
  };
  VavodIvMView1->OnMouseWheel = [this](TVavodIvMView&, TShiftState, int32_t delta, int32_t, int32_t, bool& handled) {
    handled = true;
    // The count runs on whatever the direction, and the direction of each fourth event decides the
    // step: wheel up goes to the previous page, wheel down to the next.
    if (++WheelCount % kWheelEventsPerStep != 0) return;
    const int32_t current = VavodIvMView1->SelectedImage();
    const int32_t next = std::clamp(current + (delta > 0 ? -1 : 1), 0, VavodIvMView1->ImageCount() - 1);
    if (next != current && next >= 0) {
      VavodIvMView1->SetSelectedImage(next);
      ShowCurrentPage();
    }
  };
  SetCaptions();
  resize(900, 600);
}

// Defined here, where the includes make QPrinter and QImage complete types, which deleting them
// needs.
TfrmPrint::~TfrmPrint() = default;

const QImage& TfrmPrint::PreviewImage() const { return *Preview; }

// The one separator for both reading and writing the number texts, so that what the arrows or a
// change of unit write can be read back by ReadControls. A locale that names none gets the point.
char TfrmPrint::LocaleSeparator() const {
  const QString point = QLocale::system().decimalPoint();
  return point.isEmpty() ? '.' : point.at(0).toLatin1();
}

// Can be called again at any time after the controls exist, which it finds by object name and does
// not test for null. It rebuilds the lists of both combo boxes and puts their choices back.
void TfrmPrint::SetCaptions() {
  findChild<QGroupBox*>("Gr2")->setTitle(Q(" " + MsgText("IE_Position") + " "));
  findChild<QGroupBox*>("Gr4")->setTitle(Q(" " + MsgText("IE_Print") + " "));
  findChild<QLabel*>("L1")->setText(Q(" " + MsgText("IE_Units") + " "));
  L7->setText(Q(MsgText("IE_Height") + ":"));
  L6->setText(Q(MsgText("IE_Width") + ":"));
  // clear() and the first new item change the current index; unblocked, that would run CB1Change
  // and PrintPreview on half-filled lists.
  const QSignalBlocker blockPages(CB2), blockSizes(CB1);
  // Both are -1 on the first call, when the lists are still empty; the max below then picks the
  // first item.
  const int pages = CB2->currentIndex(), sizes = CB1->currentIndex();
  CB2->clear();
  CB2->addItems({Q(MsgText("IE_PrintAll")), Q(MsgText("IE_PrintSelected"))});
  CB1->clear();
  // The order of the items is their meaning: the index is stored as Pr_Size and handed to the
  // drawing as the size mode, and index 3 is the one that frees the width and height edits. A new
  // item in between would shift stored choices.
  CB1->addItems({Q(MsgText("IE_PrintNormal")), Q(MsgText("IE_PrintFit")), Q(MsgText("IE_PrintStretch")),
                 Q(MsgText("IE_PrintSpecified"))});
  CB2->setCurrentIndex(std::max(pages, 0));
  CB1->setCurrentIndex(std::max(sizes, 0));
  SetLanguage_units();
}

void TfrmPrint::SetLanguage_units() {
  RB1->setText(Q(MsgText("IE_inches")));
  RB2->setText(Q(MsgText("IE_cm")));
  // UnitsCode is 3 for centimetres and 2 for inches.
  const std::string unit = MsgText(UnitsCode == 3 ? "IE_cm" : "IE_inches");
  findChild<QGroupBox*>("Gr1")->setTitle(Q(" " + MsgText("IE_Margins") + " (" + unit + ") "));
  findChild<QGroupBox*>("Gr3")->setTitle(Q(" " + MsgText("IE_Size") + " (" + unit + ") "));
}

void TfrmPrint::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The window's "DPI" option: pages loaded by the print strip and the preview get square
  // pixels as in the window.
  if (Settings != nullptr) {
    VavodIvMView1->GetMIO().AutoAdjustDPI = Settings->DPI;
    PrintView->IO().AutoAdjustDPI = Settings->DPI;
  }
  if (!Activated) {
    // Set before FormActivate, whose closing PrintPreview would otherwise return without drawing.
    Activated = true;
    FormActivate();
    // The strip and the preview get their least widths from the thumbnail size when the
    // dialog is filled: the dialog grows to hold them beside the settings, and is never made
    // smaller than that.
    const QSize least = size().expandedTo(minimumSizeHint());
    setMinimumSize(least);
    resize(least);
  }
}

// accept() and reject() both hide the dialog, so the settings are stored here however it is
// closed, printed or not.
void TfrmPrint::hideEvent(QHideEvent* event) {
  FormHide();
  QDialog::hideEvent(event);
}

void TfrmPrint::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // The preview is drawn to the size of its label, so a new size needs a new picture.
  if (Activated) PrintPreview(nullptr);
}

void TfrmPrint::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    btnCloseClick();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Returning true swallows the key. Only key presses are checked: text that is pasted with the
// mouse or set by code gets past, which is why ReadControls gives each number a fallback.
bool TfrmPrint::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (edit == nullptr) return false;
    // Keys without text (arrows, Home, Delete) move and edit as ever.
    if (key->key() == Qt::Key_Escape) return true;
    const QString text = key->text();
    if (text.isEmpty() || key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Tab) return false;
    // A key that yields more than one character, or one outside Latin-1, is tested as 0. Length
    // edits are judged with the text they already hold, the copies edit by the character alone.
    const char c = text.size() == 1 ? text.at(0).toLatin1() : 0;
    const bool takes = edit == ECopies ? CopiesEditTakes(c) : LengthEditTakes(edit->text().toStdString(), c);
    return !takes;
  }
  return QDialog::eventFilter(watched, event);
}

// checkedId is -1 with no button pressed; that becomes 0, which is not the id of any button, so a
// stored 0 presses none at the next load.
int32_t TfrmPrint::PressedPosition() const { return std::max(Positions->checkedId(), 0); }

// Runs once, at the first show: loads the settings into the controls, copies the document's pages
// into the strip, takes over their selection, sets the paper's orientation and draws the first
// preview. Settings must be set by then; Document may be null, which leaves the strip empty.
void TfrmPrint::FormActivate() {
  ProgressBar1->setValue(0);
  ProgressBar1->show();
  RzStatusPane2->setText(Q(MsgText("MsgWait")));
  QApplication::processEvents();
  TSettings& s = *Settings;
  // Each setText below fires textChanged and with it PrintPreview; the lock makes those calls
  // return before they draw a mixture of old and new values.
  PreviewLocked = true;
  if (s.Pr_Units == 1) {
    RB2->setChecked(true);
    // The stored texts were saved in this same unit, so they go into the edits unconverted, unlike
    // in RB1Click.
    UnitsCode = 3;
  } else {
    RB1->setChecked(true);
    UnitsCode = 2;
  }
  CB1->setCurrentIndex(std::clamp(s.Pr_Size, 0, 3));
  // Called by hand because setting an index that is already current sends no signal, and the width
  // and height edits would then keep a wrong enabled state.
  CB1Change();
  E1->setText(Q(s.Pr_TopMargin));
  E2->setText(Q(s.Pr_LeftMargin));
  E3->setText(Q(s.Pr_RightMargin));
  E4->setText(Q(s.Pr_BottomMargin));
  E5->setText(Q(s.Pr_Width));
  E6->setText(Q(s.Pr_Height));
  E7->setText(Q(s.Pr_Gamma));
  // button() gives null for an id without a button, so a stored position outside 1 to 9 leaves the
  // buttons as they are.
  if (QAbstractButton* pressed = Positions->button(s.Pr_Position)) pressed->setChecked(true);
  CB2->setCurrentIndex(PreselectTag == 1 ? 1 : 0);
  CB_Collate->setChecked(s.Pr_Collate);
  CB_annotations->setChecked(s.Pr_Annotations);
  CB_PrintAndClose->setChecked(s.Pr_PrintAndClose);
  SetLanguage_units();
  PreviewLocked = false;

  // The main strip's look.
  VavodIvMView1->SetThumbWidth(s.ThSize);
  VavodIvMView1->SetThumbHeight(s.ThSize);
  VavodIvMView1->SetVisibleSelection(true);
  VavodIvMView1->SetSelectionColor(static_cast<TColor>(s.ThBorder));
  VavodIvMView1->SetBackground(static_cast<TColor>(s.MainBackgr));
  VavodIvMView1->SetThumbnailsBackground(static_cast<TColor>(s.ThBackgr));
  QPalette palette = VavodIvView1->palette();
  palette.setColor(QPalette::Window, ColorOf(s.MainBackgr));
  VavodIvView1->setPalette(palette);
  // With thumbnails of 100 pixels this is 20 + 100 + 10 = 130 at 96 dpi and 30 + 100 + 10 = 140 at
  // 144 dpi.
  const int32_t reserve =
      static_cast<int32_t>(std::lround(screen()->logicalDotsPerInch() / 96 * kPaneBorder)) + s.ThSize + kPaneReserve;
  VavodIvMView1->setMinimumWidth(reserve);
  VavodIvView1->setMinimumWidth(reserve);

  const int32_t count = Document != nullptr ? Document->ImageCount() : 0;
  VavodIvMView1->LockPaint();
  for (int32_t i = 0; i < count; ++i) {
    TIEBitmap page;
    Document->CopyToIEBitmap(i, page);
    // A page the print leaves out shows as an empty sheet that says so, not as the picture
    // standing in for it.
    const bool leftOut = TakeReadablePages(Document->GetMIO(), {i}, TPageUse::NeedsPicture).Taken.empty();
    // page is a copy, so whitening it leaves the document's own picture alone.
    if (leftOut) page.Fill(clWhite);
    VavodIvMView1->InsertImage(i);
    VavodIvMView1->SetImage(i, page);
    VavodIvMView1->ImageTopText(i)->Caption = MsgText("MsgPage") + " " + std::to_string(i + 1);
    VavodIvMView1->ImageInfoText(i)->Caption =
        leftOut ? MsgText("MsgNotPrinted") : std::to_string(page.GetWidth()) + " x " + std::to_string(page.GetHeight());
    if (TIEMText* bottom = Document->ImageBottomText(i)) *VavodIvMView1->ImageBottomText(i) = *bottom;
    if (TIEMText* top = Document->ImageTopText(i)) {
      VavodIvMView1->ImageTopText(i)->FontColor = top->FontColor;
      VavodIvMView1->ImageTopText(i)->Background = top->Background;
    }
    // Lets the window repaint and the progress bar move during a long copy. User input is handled
    // here as well, so the dialog's handlers can run while the strip is still filling.
    QApplication::processEvents();
    // Four pages give 0, 25, 50 and 75; the bar is hidden at the end without reaching 100.
    ProgressBar1->setValue(static_cast<int>(std::lround(i * 100.0 / count)));
  }
  VavodIvMView1->UnlockPaint();

  // The selection from the last selected page down to the first: the order "Selected pages"
  // prints in.
  VavodIvMView1->DeselectNone();
  SelectionList.clear();
  std::vector<int32_t> selected;
  for (int32_t i = 0; i < count; ++i) {
    if (Document->IsSelected(i)) selected.push_back(i);
  }
  // With nothing selected the document's current page stands in, so that "Selected pages" has
  // something to print.
  if (selected.empty() && Document != nullptr && Document->SelectedImage() >= 0) selected.push_back(Document->SelectedImage());
  VavodIvMView1->MultiSelecting = true;
  // MultiSelecting lets each page join the selection instead of replacing it. Indices 0, 2 and 3
  // are selected as 3, 2, 0, and SelectionList holds them in that order.
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    VavodIvMView1->SetSelectedImage(*it);
    SelectionList.push_back(*it);
  }
  VavodIvMView1->MultiSelecting = false;
  // The orientation of the lowest selected page, the strip's current page (selected last): as
  // the page is in inches, whatever the shape of its pixels.
  if (!selected.empty()) {
    const int32_t lowest = selected.front();
    const TIOParamsVals* params = Document->GetMIO().GetParams(lowest);
    const int32_t printerDpi = PrinterDevice->resolution();
    // Pixels alone could mislead: a fax page of 1728 x 1100 pixels at 204 x 98 dpi is wider than
    // high in pixels but about 8.5 x 11.2 inches, so it is portrait.
    const TIEInches page =
        IEImageInches(Document->ImageOriginalWidth(lowest), Document->ImageOriginalHeight(lowest),
                      params != nullptr ? params->DpiX : 0, params != nullptr ? params->DpiY : 0, printerDpi, printerDpi);
    // A square page goes to landscape, as the comparison is strict.
    PrinterDevice->setPageOrientation(page.Width < page.Height ? QPageLayout::Portrait : QPageLayout::Landscape);
  }
  const int32_t current = Document != nullptr ? Document->SelectedImage() : -1;
  if (current >= 0) {
    VavodIvMView1->EnsureVisible(current);
    RenderPage(current);
  }
  PrintPreview(nullptr);
  ProgressBar1->hide();
  RzStatusPane2->setText(Q(MsgText("MsgReady")));
}

// Puts one page, as it is to print, into PrintView: picture, resolution and, if wanted and
// unlocked, its annotations. Preview and printing both draw from there, so each call replaces what
// the other would see. False means there is nothing to print; LeftOut then holds the reason if the
// page is one the print leaves out. An index out of range leaves PrintView as it was.
bool TfrmPrint::RenderPage(int32_t index) {
  LeftOut.clear();
  if (Document == nullptr || index < 0 || index >= Document->ImageCount()) return false;
  LeftOut = TakeReadablePages(Document->GetMIO(), {index}, TPageUse::NeedsPicture).Note;
  TIEBitmap image;
  const bool copied = LeftOut.empty() && Document->CopyToIEBitmap(index, image) && !image.IsEmpty();
  PrintView->ClearObjects();
  // Assigned before the result is tested: after a failed copy the empty picture replaces the
  // previous page, which would otherwise be previewed in its place.
  PrintView->AssignImage(image);
  if (!copied) return false;
  TIOParamsVals* params = Document->GetMIO().GetParams(index);
  if (params != nullptr) {
    PrintView->SetDpiX(params->DpiX);
    PrintView->SetDpiY(params->DpiY);
  }
  // Leaves before the change to 24 bits below, so a page without annotations to draw keeps its
  // pixel format and can go into a PDF file in grey.
  if (!CB_annotations->isChecked() || params == nullptr || params->GetImagingAnnot().CountMarks() == 0) return true;
  // The objects stay hidden until the password check has passed; on a locked page they are cleared
  // without being drawn.
  PrintView->SetObjectsHidden(true);
  CreateVectObjects(params->GetImagingAnnot(), PrintView);
  // Without a callback the annotations count as unlocked. The main window's callback may ask the
  // user for a password, so rendering can open a window, also in the middle of a print.
  const bool unlocked = !AnnotationsUnlocked || AnnotationsUnlocked(*PrintView, true);
  if (unlocked) PrintView->SetObjectsHidden(false);
  if (PrintView->ObjectCount() > 0) {
    // Only a page its annotations are drawn into becomes 24 bits; a locked page prints without
    // them, as it is.
    if (unlocked) {
      PrintView->GetIEBitmap()->ConvertToPixelFormat(ie24RGB);
      PrintView->MergeAllObjectsIntoImage(false);
    }
    PrintView->ClearObjects();
  }
  return true;
}

void TfrmPrint::FollowStripSelection() {
  std::vector<bool> selected(static_cast<size_t>(VavodIvMView1->ImageCount()));
  for (size_t i = 0; i < selected.size(); ++i) selected[i] = VavodIvMView1->IsSelected(static_cast<int32_t>(i));
  // The strip tells which pages are selected but not in what order; that is kept in the old list,
  // which therefore goes in together with the flags.
  SelectionList = FollowSelection(SelectionList, selected);
}

void TfrmPrint::ShowCurrentPage() {
  // The result is not needed: after a failure PrintPreview draws from the empty picture and shows
  // LeftOut or the print error.
  RenderPage(VavodIvMView1->SelectedImage());
  PrintPreview(nullptr);
}

void TfrmPrint::CB1Change() {
  const bool specified = CB1->currentIndex() == 3;
  // The two edits can be changed in size mode 3 only, though ReadControls reads them in each mode.
  for (QWidget* control : std::initializer_list<QWidget*>{E5, E6, UpDowns[4], UpDowns[5], L6, L7})
    control->setEnabled(specified);
  PrintPreview(nullptr);
}

void TfrmPrint::RB1Click() {
  // Until UnitsCode has changed too, a preview would read converted texts in the old unit: 1 inch
  // turned into 2.54 would count as 2.54 inches. No redraw follows, since the lengths stay the
  // same.
  PreviewLocked = true;
  const int32_t code = RB2->isChecked() ? 3 : 2;
  // A click on the unit already chosen must not convert the texts a second time.
  if (code != UnitsCode) {
    for (QLineEdit* edit : {E1, E2, E3, E4, E5, E6})
      edit->setText(Q(ConvertLengthText(edit->text().toStdString(), code == 3, LocaleSeparator())));
    UnitsCode = code;
  }
  SetLanguage_units();
  PreviewLocked = false;
}

void TfrmPrint::StepEdit(QLineEdit* edit, bool up) {
  edit->setText(Q(StepMarginText(edit->text().toStdString(), up, LocaleSeparator())));
}

void TfrmPrint::CB_CollateClick() {
  Image1->setPixmap(CollatePicture(CB_Collate->isChecked(), CB_Collate->isEnabled()));
}

void TfrmPrint::PrinterChosen() {
  const int index = CB_Printers->currentIndex();
  // Anything that is not a system printer, also an empty choice of -1, means output to PDF.
  if (index >= 0 && index < SystemPrinters) {
    PrinterDevice->setOutputFormat(QPrinter::NativeFormat);
    PrinterDevice->setPrinterName(CB_Printers->currentText());
  } else {
    PrinterDevice->setOutputFormat(QPrinter::PdfFormat);
  }
  PrinterDevice->setFullPage(true);
}

void TfrmPrint::CB_PrintersChange() {
  PrinterChosen();
  PrintPreview(nullptr);
}

void TfrmPrint::btnSetupClick() {
  QPrintDialog setup(PrinterDevice.get(), this);
  // The set-up dialog has already written its choices into PrinterDevice; the combo box merely
  // follows, and PrinterChosen is not run again.
  if (ExecAsked(setup) == QDialog::Accepted) {
    const int found = CB_Printers->findText(PrinterDevice->printerName());
    const QSignalBlocker block(CB_Printers);
    CB_Printers->setCurrentIndex(PrinterDevice->outputFormat() == QPrinter::PdfFormat || found < 0 ? SystemPrinters : found);
  }
  PrintPreview(nullptr);
}

void TfrmPrint::btnPrintClick() { PrintPreview(btnPrint); }

void TfrmPrint::btnCloseClick() { reject(); }

void TfrmPrint::FormHide() {
  // Before activation the edits do not hold the stored values yet, and saving would overwrite the
  // settings with empty texts.
  if (Settings == nullptr || !Activated) return;
  TSettings& s = *Settings;
  s.Pr_Size = CB1->currentIndex();
  // Unit and texts are stored as a pair, since the texts are kept as typed in the unit shown.
  s.Pr_Units = UnitsCode == 3 ? 1 : 0;
  s.Pr_TopMargin = E1->text().toStdString();
  s.Pr_LeftMargin = E2->text().toStdString();
  s.Pr_RightMargin = E3->text().toStdString();
  s.Pr_BottomMargin = E4->text().toStdString();
  s.Pr_Width = E5->text().toStdString();
  s.Pr_Height = E6->text().toStdString();
  s.Pr_Gamma = E7->text().toStdString();
  s.Pr_Collate = CB_Collate->isChecked();
  s.Pr_Annotations = CB_annotations->isChecked();
  s.Pr_PrintAndClose = CB_PrintAndClose->isChecked();
  s.Pr_Position = PressedPosition();
}

// More than a reading: it also enables or disables the collate box and redraws its picture, and
// Print relies on that state. Unreadable input gives a usable value instead of an error.
TfrmPrint::TLayout TfrmPrint::ReadControls() {
  TLayout layout;
  bool number = false;
  const int copies = ECopies->text().toInt(&number);
  // Empty, unreadable, zero and negative copies all count as one.
  layout.Copies = number && copies >= 1 ? copies : 1;
  const int32_t pages = Document != nullptr ? Document->ImageCount() : 0;
  // Collating makes a difference from two copies of two pages on. The document's page count is
  // what matters here, not how many pages are selected.
  CB_Collate->setEnabled(layout.Copies >= 2 && pages >= 2);
  CB_CollateClick();
  const TPrintPosition position = PositionOfTag(PressedPosition());
  layout.Vertical = position.Vertical;
  layout.Horizontal = position.Horizontal;
  layout.SizeMode = CB1->currentIndex();
  const char sep = LocaleSeparator();
  const auto length = [&](QLineEdit* edit, double fallback) {
    const double value = ReadPrintNumber(edit->text().toStdString(), sep, fallback);
    // 5.08 cm becomes 5.08 / 2.54 = 2 inches. The fallback passes through here too, so an
    // unreadable width counts as 1 of the unit shown.
    return UnitsCode == 3 ? value / kCentimetresPerInch : value;
  };
  layout.Top = length(E1, 0);
  layout.Left = length(E2, 0);
  layout.Right = length(E3, 0);
  layout.Bottom = length(E4, 0);
  layout.Width = length(E5, 1);
  layout.Height = length(E6, 1);
  layout.Gamma = ReadPrintNumber(E7->text().toStdString(), sep, 1);
  return layout;
}

// The one way to both drawing and printing: with the print button as sender it prints, with any
// other or none it redraws the preview. ReadControls comes before the lock test, so the collate
// box follows the copies even while the preview is locked.
void TfrmPrint::PrintPreview(QObject* sender) {
  const TLayout layout = ReadControls();
  if (sender == btnPrint) {
    Print(layout);
    return;
  }
  if (PreviewLocked || !Activated) return;
  // Override cursors are stacked, so each needs its restore; a return added between here and the
  // restore would leave the wait cursor on.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  TVavodIvIO io(*PrintView->GetIEBitmap());
  io.Params().SetDpiX(PrintView->GetDpiX());
  io.Params().SetDpiY(PrintView->GetDpiY());
  io.PrintResampleFilter = ZoomFilter;
  // The full sheet in printer pixels, matching the full-page mode. The preview is laid out on this
  // page and scaled into the label, so it follows printer, paper and orientation.
  const QRect page = PrinterDevice->pageLayout().fullRectPixels(PrinterDevice->resolution());
  const TIEPrinterPage printer{page.width(), page.height(), PrinterDevice->resolution(), PrinterDevice->resolution()};
  TBitmap bitmap;
  const bool drawn = io.DrawPrintPreview(bitmap, VavodIvView1->width(), VavodIvView1->height(), printer, layout.Left,
                                         layout.Top, layout.Right, layout.Bottom, layout.Vertical, layout.Horizontal,
                                         layout.SizeMode, layout.Width, layout.Height, layout.Gamma);
  // The preview says why the page cannot be printed on; the empty sheet of a page left out
  // reads "Not printed", as its thumbnail does, and its tip says why.
  const std::string why = drawn ? std::string() : ReasonText(io.PrintError);
  *Preview = bitmap.Image().copy();
  if (!LeftOut.empty()) WriteOnSheet(*Preview, Q(MsgText("MsgNotPrinted")));
  if (Preview->isNull()) VavodIvView1->setText(Q(why));
  else VavodIvView1->setPixmap(QPixmap::fromImage(*Preview));
  // The note on a left-out page takes precedence over a drawing error; the tip is empty when the
  // page can be printed.
  VavodIvView1->setToolTip(Q(!LeftOut.empty() ? LeftOut : why));
  QApplication::restoreOverrideCursor();
}

// Gathers the pages, checks the layout, drops the pages that cannot be read, splits the rest into
// jobs and runs them one after another. It stops at the first job that fails or is given up; jobs
// finished before that stand.
void TfrmPrint::Print(const TLayout& layout) {
  if (Document == nullptr || Document->ImageCount() == 0) return;
  std::vector<int32_t> pages;
  if (CB2->currentIndex() == 0) {
    for (int32_t i = 0; i < Document->ImageCount(); ++i) pages.push_back(i);
  } else {
    // The pages the user has selected in the print strip, in the order of the list.
    FollowStripSelection();
    pages = SelectionList;
  }
  if (pages.empty()) return;
  // A layout the printer's page cannot take is refused before any job starts.
  const QRect paper = PrinterDevice->pageLayout().fullRectPixels(PrinterDevice->resolution());
  const int32_t dpi = PrinterDevice->resolution();
  // A trial placement of a 1 x 1 picture: its rectangle is thrown away and only the refusal
  // counts. Sizes are in inches, so 4960 pixels at 600 dpi are 8.27; a resolution of 0 gives a
  // page of size 0 instead of a division by zero.
  TIEPrintPlacement check;
  check.PageWidth = dpi > 0 ? double(paper.width()) / dpi : 0;
  check.PageHeight = dpi > 0 ? double(paper.height()) / dpi : 0;
  check.MarginLeft = layout.Left;
  check.MarginTop = layout.Top;
  check.MarginRight = layout.Right;
  check.MarginBottom = layout.Bottom;
  TIEPrintRect unused;
  const TIEReason refused = IEPlaceOnPage(check, 1, 1, 1, 1, dpi, dpi, unused);
  if (!refused.Empty()) {
    ShowMessage(Q(ReasonText(refused)));
    return;
  }
  // A page that could not be read has only a picture standing in for it: it is left out.
  const TPagesTaken taken = TakeReadablePages(Document->GetMIO(), pages, TPageUse::NeedsPicture);
  if (!taken.Note.empty()) ShowMessage(Q(taken.Note));
  pages = taken.Taken;
  if (pages.empty()) return;
  // The box can stay checked while it is disabled, for example after the copies went back to 1, so
  // both states are asked.
  const bool collate = CB_Collate->isEnabled() && CB_Collate->isChecked();
  // Copies and collating become plain lists of page indices. Each list is one job, so with several
  // lists the PDF output asks for a file name several times.
  const std::vector<std::vector<int32_t>> jobs = PrintJobs(pages, layout.Copies, collate);
  const bool toFile = PrinterDevice->outputFormat() == QPrinter::PdfFormat;
  // In a PDF file each grey or black-and-white page is written in grey, so that its picture goes
  // in as grey samples without loss, also beside colour pages, which go in colour. The
  // printer's colour mode comes back after the jobs.
  struct ColourModeKept {
    QPrinter& printer;
    const QPrinter::ColorMode mode = printer.colorMode();
    // Runs on each return below, so a cancelled file name or a failed job also gives the printer
    // its mode back.
    ~ColourModeKept() { printer.setColorMode(mode); }
  } kept{*PrinterDevice};
  // One job from its start to its end, on the printer or into the file output: false with why
  // set when it could not start or a page could not be drawn (the job is then ended there),
  // false without when the printer could not end it.
  const auto printJob = [&](const std::vector<int32_t>& job, const std::string& output, std::string& why) {
    // The file name must be set before the painter begins, as that starts the job. For a printer
    // the name is empty and the device is left alone.
    if (!output.empty()) PrinterDevice->setOutputFileName(Q(output));
    PrinterDevice->setDocName(Q(std::filesystem::path(DocFileName).filename().string()));
    QPainter painter;
    if (!painter.begin(PrinterDevice.get())) {
      why = MsgText("MsgPrinterNotStarted");
      return false;
    }
    TCanvas canvas(painter);
    bool first = true;
    for (const int32_t page : job) {
      // begin() has already opened the first page. A new page before each later one, and not after
      // each, avoids an empty sheet at the end.
      if (!first) PrinterDevice->newPage();
      first = false;
      if (!RenderPage(page)) {
        why = ReplaceAll(MsgText("MsgPageNotPrinted"), "%n", std::to_string(page + 1));
        // Leaves the loop, not the function, so that the painter is still ended below and the job
        // closed. Page indices count from 0, the message from 1.
        break;
      }
      if (toFile) {
        // The PDF writer takes the colour mode of each picture as it is drawn.
        const bool grey = kept.mode == QPrinter::GrayScale || GreyPicture(*PrintView->GetIEBitmap());
        PrinterDevice->printEngine()->setProperty(QPrintEngine::PPK_ColorMode,
                                                  grey ? QPrinter::GrayScale : QPrinter::Color);
      }
      TVavodIvIO io(*PrintView->GetIEBitmap());
      io.Params().SetDpiX(PrintView->GetDpiX());
      io.Params().SetDpiY(PrintView->GetDpiY());
      // A PDF file takes each image in its own pixels and lets its reader scale it to the
      // layout's rectangle; a printer gets an image reduced to its resolution filtered.
      if (toFile) io.PrintResampleFilter = rfNone;
      if (!io.PrintImage(canvas, layout.Left, layout.Top, layout.Right, layout.Bottom, layout.Vertical,
                         layout.Horizontal, layout.SizeMode, layout.Width, layout.Height, layout.Gamma)) {
        why = ReasonText(io.PrintError);
        break;
      }
    }
    // end() stands first so that it runs even when a page failed; the other way round, the
    // short-circuit would skip it.
    return painter.end() && why.empty();
  };
  for (size_t job = 0; job < jobs.size(); ++job) {
    std::string why;
    if (toFile) {
      // A job that fails leaves no file of a blank or partial page, and a file that stood under
      // the name as it was.
      const std::string file = PdfFileName ? PdfFileName(static_cast<int32_t>(job)) : std::string();
      // Giving up one name ends the whole print, not just this file.
      if (file.empty()) return;
      // PrintToFile decides which name the job is written under and passes it in, so the job must
      // use newName and not the chosen file.
      const auto intoFile = [&](const std::string& newName, std::string& stopped) {
        return printJob(jobs[job], newName, stopped);
      };
      const bool printed = PrintToFile(file, intoFile, why);
      // The printer's set-up shows the file chosen, not the one the job was written into.
      PrinterDevice->setOutputFileName(Q(file));
      if (!printed) {
        ShowMessage(Q(why));
        return;
      }
    } else if (!printJob(jobs[job], {}, why)) {
      // A printer that could not end the job says so itself.
      if (!why.empty()) ShowMessage(Q(why));
      return;
    }
  }
  // The preview shows the chosen page again.
  ShowCurrentPage();
  // Reached when all jobs went through; after a failure the dialog stays open, so the settings can
  // be changed and the print tried again.
  if (CB_PrintAndClose->isChecked()) accept();
}
