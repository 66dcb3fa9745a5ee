// The barcode stamp dialog (barcode_stamp_dialog.h).
#include "app/stamps/barcode_stamp_dialog.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <cerrno>
#include <cmath>
#include <QPalette>

#include "annotations/ieqimage.h"
#include "annotations/ievect.h"
#include "app/main_window.h"
#include "app/model/messages.h"
#include "app/stamps/barcode_symbols.h"
#include "core/iebitmap.h"
#include "views/vavodivview.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// How far inside the anchored edges a newly anchored barcode starts.
constexpr int32_t kAnchorInset = 20;
// The largest drawing (pixels): a barcode larger than this at twice its size is drawn at its
// size, and one larger at its size is not drawn.
constexpr int64_t kMaxDrawnPixels = int64_t{32} << 20;
// Attempts at an unused name for the barcode's image.
constexpr int kNameAttempts = 100;

// Writes the drawing as a PNG file that replaces name in one rename, so that a read of the file
// under way or to come finds a whole drawing, the last one or this one.
bool SaveWhole(const QImage& drawing, const std::string& name) {
  QSaveFile file(Q(name));
  return file.open(QIODevice::WriteOnly) && drawing.save(&file, "PNG") && file.commit();
}

// A new empty file of the folder, made by this process alone (exclusive create, mode 0600);
// empty when none could be made.
std::string ReserveFile(const std::string& folder, const std::string& prefix, const std::string& suffix) {
  if (folder.empty()) return {};
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name =
        folder + prefix + std::to_string(QRandomGenerator::global()->bounded(1u << 30)) + suffix;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) return {};
  }
  return {};
}

void Colour(QLineEdit* edit, unsigned rgb) {
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Base, QColor::fromRgb(rgb));
  edit->setPalette(palette);
  edit->setAutoFillBackground(true);
}

}  // namespace

TfrmBarStamp::TfrmBarStamp(TfrmMain& main, QWidget* parent) : TStampDialog(main, parent) {
  setObjectName("frmBarStamp");
  setWindowTitle("Barcode Stamp Tool");
  setProperty("HelpContext", 8);
  L_Type = new QLabel("Type:", this);
  L_Type->setObjectName("L_Type");
  EanCB = new QComboBox(this);
  EanCB->setObjectName("EanCB");
  for (int32_t i = 0; i < kBarcodeSymbologyCount; ++i) EanCB->addItem(Q(BarcodeListText(i)));
  EanCB->setMaxVisibleItems(20);
  L_Barcode = new QLabel("Barcode:", this);
  L_Barcode->setObjectName("L_Barcode");
  E_BC = new QLineEdit(this);
  E_BC->setObjectName("E_BC");
  CB_Lines = new QCheckBox("Start/Stop lines", this);
  CB_Lines->setObjectName("CB_Lines");
  CB_Lines->setChecked(true);
  Ean1 = new QLabel(this);
  Ean1->setObjectName("Ean1");
  Ean1->setFixedSize(kSampleWidth, kSampleHeight);
  Ean1->setAlignment(Qt::AlignCenter);
  Ean1->setStyleSheet("background: white");
  L3->setText("Width:");
  L4->setText("Height:");

  auto* code = new QHBoxLayout;
  code->addWidget(L_Type);
  code->addWidget(EanCB, 1);
  auto* text = new QHBoxLayout;
  text->addWidget(L_Barcode);
  text->addWidget(E_BC, 1);
  auto* side = new QVBoxLayout;
  side->addLayout(code);
  side->addLayout(text);
  side->addWidget(CB_Lines);
  side->addWidget(Ean1, 0, Qt::AlignHCenter);
  LayOut(side);
  SetDesignedSize(QSize(646, 516));
  resize(780, 560);

  // The barcode is drawn into a file of the program's private temporary folder, made for this
  // dialog alone and deleted when the program closes.
  FileName = ReserveFile(Main.TempFolder(), "BC_", ".png");
  if (!FileName.empty()) Main.Temp.push_back(FileName);

  connect(E_BC, &QLineEdit::textChanged, this, [this] { EanCBChange(); });
  connect(EanCB, &QComboBox::currentIndexChanged, this, [this] { EanCBChange(); });
  connect(CB_Lines, &QCheckBox::clicked, this, [this] { EanCBChange(); });
  connect(btnStart, &QPushButton::clicked, this, &TfrmBarStamp::btnStartClick);
}

void TfrmBarStamp::showEvent(QShowEvent* event) {
  TStampDialog::showEvent(event);
  if (Hidden) FormShow();
  Hidden = false;
}

void TfrmBarStamp::hideEvent(QHideEvent* event) {
  TStampDialog::hideEvent(event);
  if (!Hidden) FormHide();
  Hidden = true;
}

void TfrmBarStamp::FormShow() {
  TSettings& s = Main.Settings;
  Gr2->setTitle(Q(" " + MsgText("IE_Position") + " "));
  Gr4->setTitle(Q(" " + MsgText("IE_Mode") + " "));
  RzStatusPane2->setText(Q(MsgText("MsgReady")));
  ShowPageInPreview();
  (s.BC_Mode == 2 ? RB_All : RB_Selected)->setChecked(true);
  (s.BC_Mode2 == 2 ? RB_AsAnnotation : RB_AsImage)->setChecked(true);
  // A barcode that does not fit the page gets a third of the page's width and a twelfth of it
  // as its height; none stored gets the sample's size.
  const int32_t width = StoredNumber(s.BC_SWidth, kSampleWidth), height = StoredNumber(s.BC_SHeight, kSampleHeight);
  if (width >= PageWidth() || height >= PageHeight()) {
    s.BC_SWidth = std::to_string(static_cast<int32_t>(std::nearbyint(PageWidth() / 3.0)));
    s.BC_SHeight = std::to_string(static_cast<int32_t>(std::nearbyint(PageWidth() / 12.0)));
  }
  if (s.BC_SWidth == "0" || s.BC_SHeight == "0") {
    s.BC_SWidth = std::to_string(kSampleWidth);
    s.BC_SHeight = std::to_string(kSampleHeight);
  }
  Guard = true;
  E1->setValue(StoredNumber(s.BC_TopMargin, 0));
  E2->setValue(StoredNumber(s.BC_LeftMargin, 0));
  E3->setValue(StoredNumber(s.BC_SWidth, kSampleWidth));
  E4->setValue(StoredNumber(s.BC_SHeight, kSampleHeight));
  CB_Lines->setChecked(s.BC_SSL);
  {
    const QSignalBlocker list(EanCB), code(E_BC);
    EanCB->setCurrentIndex(s.BC_Type >= 0 && s.BC_Type < kBarcodeSymbologyCount ? s.BC_Type : 1);
    E_BC->setText(Q(s.BC_Code));
  }
  SetPositionCode(s.BC_Position);
  Guard = false;
  EanCBChange();
}

void TfrmBarStamp::FormHide() {
  TSettings& s = Main.Settings;
  s.BC_TopMargin = std::to_string(E1->value());
  s.BC_LeftMargin = std::to_string(E2->value());
  s.BC_SWidth = std::to_string(E3->value());
  s.BC_SHeight = std::to_string(E4->value());
  s.BC_Code = E_BC->text().toStdString();
  s.BC_Type = EanCB->currentIndex();
  s.BC_Position = PositionCode();
  s.BC_Mode = RB_All->isChecked() ? 2 : 1;
  s.BC_Mode2 = RB_AsAnnotation->isChecked() ? 2 : 1;
  s.BC_SSL = CB_Lines->isChecked();
}

void TfrmBarStamp::EanCBChange() {
  const int32_t index = EanCB->currentIndex();
  const std::string code = BarcodeCode(index, E_BC->text().toStdString());
  const bool lines = CB_Lines->isChecked();
  Valid = CheckBarcode(index, code);
  Colour(E_BC, Valid ? kValidColour : kInvalidColour);
  btnStart->setEnabled(Valid);
  // An invalid code leaves the last drawing as it is.
  if (!Valid) return;
  const QImage sample = DrawBarcode(index, code, lines, kSampleWidth, kSampleHeight);
  Ean1->setPixmap(QPixmap::fromImage(sample));
  const int64_t w = std::max(E3->value(), 1), h = std::max(E4->value(), 1);
  const int64_t factor = 4 * w * h <= kMaxDrawnPixels ? 2 : w * h <= kMaxDrawnPixels ? 1 : 0;
  const QImage drawn = factor == 0 ? QImage() : DrawBarcode(index, code, lines, static_cast<int32_t>(factor * w),
                                                             static_cast<int32_t>(factor * h));
  if (FileName.empty() || drawn.isNull() || !SaveWhole(drawn, FileName)) {
    Valid = false;
    btnStart->setEnabled(false);
    return;
  }
  DisplayLabels();
  DisplayLayer(true);
}

void TfrmBarStamp::DisplayLabels() {
  Gr2->setProperty("Tag", PositionCode());
  EnablePlacement(true);
}

void TfrmBarStamp::DisplayLayer(bool reload) {
  if (Guard) return;
  if (reload && Valid) {
    // The read lets events through, and a key typed meanwhile draws the barcode anew: that
    // drawing is read once this read is over, and the preview shows the last one read whole.
    if (PreviewReading) {
      PreviewStale = true;
      return;
    }
    PreviewReading = true;
    do {
      PreviewStale = false;
      TStampSource stamp;
      if (!Main.ReadStamp(FileName, stamp)) break;
      stamp.Filter = rfNone;
      if (!PreviewStale) PutStampInPreview(stamp, E3->value(), E4->value());
    } while (PreviewStale && Valid);
    PreviewReading = false;
  }
  PlaceStamp();
}

void TfrmBarStamp::SizeFromPreview() {
  E3->setValue(StampWidth());
  E4->setValue(StampHeight());
}

void TfrmBarStamp::RB1Click(QObject* sender) {
  if (qobject_cast<QToolButton*>(sender) != nullptr) {
    const int32_t code = PositionCode();
    const int32_t column = AnchorColumn(code), row = AnchorRow(code);
    Guard = true;
    E1->setValue(column == 0 ? kAnchorInset : column == 2 ? -kAnchorInset : 0);
    E2->setValue(row == 0 ? kAnchorInset : row == 2 ? -kAnchorInset : 0);
    Guard = false;
  }
  // A typed size stretches the shown barcode; OK draws it again at that size.
  if (HasImageStamp()) {
    if (sender == E3) VavodIvView1->GetLayer(1)->Width = E3->value();
    if (sender == E4) VavodIvView1->GetLayer(1)->Height = E4->value();
  }
  DisplayLabels();
  DisplayLayer(false);
}

void TfrmBarStamp::StampResized() { EanCBChange(); }

void TfrmBarStamp::btnStartClick() {
  EanCBChange();
  if (!Valid) return;
  Run(FileName, scBarcode);
}
