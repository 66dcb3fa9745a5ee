// The format-options dialog (see format_options_dialog.h).
#include "app/files/format_options_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "app/model/messages.h"
#include "app/widgets/asking_window.h"
#include "core/iebitmap.h"
#include "io/ioparams.h"
#include "io/ioregistry.h"
#include "io/vavodivio.h"
#include "platform/tgraphics.h"
#include "platform/tstream.h"
#include "processing/vavodivproc.h"
#include "views/viewimage.h"

namespace {

// The longer side of the preview.
constexpr int kPreviewSide = 240;
// The small form: the options area is this many 96ths of an inch high (the preview as well).
constexpr int kSmallAreaHeight = 122;
// The highest resolution the dialog takes, in dots per inch.
constexpr int kLargestDpi = 99999;
constexpr double kCmPerInch = 2.54;
// The lowest resolution per centimetre: one that still comes to a dot per inch.
constexpr double kSmallestDpcm = 0.4;

// The TIFF compressions a page can be written with, in the order of the list.
struct TCompressionItem {
  const char* Text;
  // Stored as the list entry's data and read back from there by Apply, so reordering the table
  // does not change which compression is written.
  TIOTIFFCompression Compression;
};
constexpr TCompressionItem kTiffCompressions[] = {
    {"None", ioTIFF_UNCOMPRESSED}, {"CCITT 1D", ioTIFF_CCITT1D}, {"Group 3 1D", ioTIFF_G3FAX1D},
    {"Group 3 2D", ioTIFF_G3FAX2D}, {"Group 4", ioTIFF_G4FAX},    {"LZW", ioTIFF_LZW},
    {"JPEG", ioTIFF_JPEG},          {"PackBits", ioTIFF_PACKBITS}, {"Deflate", ioTIFF_DEFLATE},
};

// The option's box of that name; its text in English, which the language translates by the name.
QCheckBox* Check(QFormLayout* form, const char* name, const char* text, bool checked) {
  // Made without a parent: addRow hands the box to the tab that owns the form, which is how the
  // constructor's findChildren loops over Pages reach it later.
  auto* box = new QCheckBox(text);
  box->setObjectName(name);
  box->setChecked(checked);
  form->addRow(box);
  return box;
}

// A row of form: the field of that name after its label (which the language knows as "L_" and
// the name).
void Row(QFormLayout* form, const char* name, const QString& text, QWidget* field) {
  field->setObjectName(name);
  form->addRow(text, field);
}

QSpinBox* Spin(QFormLayout* form, const char* name, const char* text, int low, int high, int value) {
  auto* spin = new QSpinBox;
  // The range goes in before the value. A new spin box stops at 99, so a quality of 100 set first
  // would be cut to 99. A value outside low to high is moved to the nearer end.
  spin->setRange(low, high);
  spin->setValue(value);
  Row(form, name, text, spin);
  return spin;
}

}  // namespace

// Fills the controls from the request's record, connects the tabs' controls to the preview once
// they hold their values, so that filling them draws nothing, and then draws once. Image and
// Record are kept as plain pointers, so both must outlive the dialog. Params must not be null,
// which ShowIOPreviews checks beforehand.
TfrmIOPreviews::TfrmIOPreviews(QWidget* parent, const TIEParamsDialogRequest& request) : QDialog(parent) {
  setObjectName("frmIOPreviews");
  // Set before the first call of Text, which picks its table by this member.
  Language = request.Language;
  setWindowTitle(Text("IE_Preview"));
  setModal(true);
  setFont(ToQFont(request.Font));
  const TIOParamsVals& p = *request.Params;
  BWConversion = request.BWConversion;
  Image = request.Image;
  Record = request.Params;
  // Scales with the screen: 122 pixels at 96 dots per inch, 183 at 144. Multiplying before
  // dividing keeps the integer division from losing the fraction of the scale.
  const int smallArea = logicalDpiY() * kSmallAreaHeight / 96;
  PreviewSide = request.Simplified ? smallArea : kPreviewSide;
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  Preview = new QLabel(this);
  Preview->setObjectName("Preview");
  Preview->setFixedSize(PreviewSide, PreviewSide);
  Preview->setAlignment(Qt::AlignCenter);
  Preview->setFrameShape(QFrame::StyledPanel);
  row->addWidget(Preview);
  Pages = new QTabWidget(this);
  Pages->setObjectName("Pages");
  if (request.Simplified) Pages->setFixedHeight(smallArea);
  row->addWidget(Pages, 1);
  layout->addLayout(row);
  // Adds the tab for one format and returns its form, or nullptr when the request's bit for it is
  // clear, so that its controls stay nullptr. Each tab pushes its format as it is added, which
  // keeps TabFormats[i] the format of tab i; UpdatePreview relies on that.
  const auto page = [this, &request](uint16_t bit, const char* title, TIOFileType format) -> QFormLayout* {
    if ((request.Pages & bit) == 0) return nullptr;
    auto* tab = new QWidget;
    tab->setObjectName(QString(title) + "Page");
    Pages->addTab(tab, title);
    TabFormats.push_back(format);
    return new QFormLayout(tab);
  };
  if (QFormLayout* form = page(iedpTIFF, "TIFF", ioTIFF)) {
    TiffCompression = new QComboBox;
    for (const TCompressionItem& item : kTiffCompressions) {
      TiffCompression->addItem(item.Text, static_cast<int>(item.Compression));
      // The entry just added is the last, hence count() - 1. When no entry matches the record, the
      // list stays on its first one, "None".
      if (item.Compression == p.TIFF_Compression) TiffCompression->setCurrentIndex(TiffCompression->count() - 1);
    }
    Row(form, "TiffCompression", Text("IE_Compression") + ":", TiffCompression);
    TiffJpegQuality = Spin(form, "TiffJpegQuality", "JPEG quality:", 1, 100, p.TIFF_JPEGQuality);
  }
  if (QFormLayout* form = page(iedpJPEG, "JPEG", ioJPEG)) {
    JpegQuality = Spin(form, "JpegQuality", "Quality:", 1, 100, p.JPEG_Quality);
    JpegProgressive = Check(form, "JpegProgressive", "Progressive", p.JPEG_Progressive);
    JpegOptimal = Check(form, "JpegOptimal", "Optimal Huffman tables", p.JPEG_OptimalHuffman);
  }
  if (QFormLayout* form = page(iedpGIF, "GIF", ioGIF))
    GifInterlaced = Check(form, "GifInterlaced", "Interlaced", p.GIF_Interlaced);
  // Any non-zero compression ticks the box; Apply turns a ticked box back into 1.
  if (QFormLayout* form = page(iedpBMP, "BMP", ioBMP))
    BmpRle = Check(form, "BmpRle", "Run-length coding", p.BMP_Compression != 0);
  if (QFormLayout* form = page(iedpPCX, "PCX", ioPCX))
    PcxRle = Check(form, "PcxRle", "Run-length coding", p.PCX_Compression != 0);
  if (QFormLayout* form = page(iedpPNG, "PNG", ioPNG)) {
    PngCompression = Spin(form, "PngCompression", "Compression level:", 0, 9, p.PNG_Compression);
    PngInterlaced = Check(form, "PngInterlaced", "Interlaced", p.PNG_Interlaced);
  }
  if (QFormLayout* form = page(iedpTGA, "TGA", ioTGA)) TgaRle = Check(form, "TgaRle", "Run-length coding", p.TGA_Compressed);
  if (QFormLayout* form = page(iedpJ2000, "JPEG 2000", ioJP2)) {
    J2000Rate = new QDoubleSpinBox;
    // The box keeps Qt's default of two decimals, so a rate of 0.074 is held as 0.07.
    J2000Rate->setRange(0.01, 1.0);
    J2000Rate->setSingleStep(0.05);
    J2000Rate->setValue(p.J2000_Rate);
    Row(form, "J2000Rate", "Rate:", J2000Rate);
  }
  if (p.DialogDpi) {
    auto* form = new QFormLayout;
    auto* dpi = new QHBoxLayout;
    // Makes one resolution box in the member passed by reference. Its parent is the dialog, not a
    // tab, so the loops over Pages further down do not connect it and a change of resolution does
    // not redraw the preview.
    const auto number = [this, dpi](QDoubleSpinBox*& spin, const char* name, int32_t value) {
      spin = new QDoubleSpinBox(this);
      spin->setObjectName(name);
      spin->setDecimals(0);
      spin->setRange(1, kLargestDpi);
      // The record's value is brought into range first: an unset resolution of 0 shows as 1.
      spin->setValue(std::clamp(value, 1, kLargestDpi));
      dpi->addWidget(spin);
    };
    number(DpiX, "DpiX", p.DpiX);
    auto* by = new QLabel("x", this);
    by->setObjectName("L_By");
    dpi->addWidget(by);
    number(DpiY, "DpiY", p.DpiY);
    const bool selectable =
        request.MeasureUnit == ieduSelectableDefInches || request.MeasureUnit == ieduSelectableDefCm;
    if (selectable) {
      MeasureUnit = new QComboBox(this);
      MeasureUnit->setObjectName("MeasureUnit");
      MeasureUnit->addItems({Text("IE_inches"), Text("IE_cm")});
      MeasureUnit->setToolTip(Text("IE_Units"));
      dpi->addWidget(MeasureUnit);
      // Connected after the entries are added: the first one moves the index from -1 to 0, which
      // would call ShowResolutionIn while DpiUnit is still nullptr.
      connect(MeasureUnit, &QComboBox::currentIndexChanged, this, [this](int index) { ShowResolutionIn(index == 1); });
    }
    dpi->addStretch();
    DpiUnit = new QLabel(this);
    DpiUnit->setObjectName("DpiUnit");
    form->addRow(DpiUnit, dpi);
    layout->addLayout(form);
    const bool centimetres = request.MeasureUnit == ieduCm || request.MeasureUnit == ieduSelectableDefCm;
    // The record holds dots per inch, so the row starts in that unit. This call is also what sets
    // the label when inches are wanted, since choosing index 0 below changes nothing and sends no
    // signal.
    ShowResolutionIn(false);
    if (MeasureUnit != nullptr) {
      // Moving to index 1 runs ShowResolutionIn(true) through the connection above, which converts
      // the values once.
      MeasureUnit->setCurrentIndex(centimetres ? 1 : 0);
    } else {
      ShowResolutionIn(centimetres);
    }
  }
  auto* previewRow = new QHBoxLayout;
  LockPreview = new QCheckBox("Lock preview", this);
  LockPreview->setObjectName("LockPreview");
  LockPreview->setChecked(request.LockPreview);
  previewRow->addWidget(LockPreview);
  previewRow->addStretch();
  layout->addLayout(previewRow);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(Text("IE_OK"));
  buttons->button(QDialogButtonBox::Cancel)->setText(Text("IE_Cancel"));
  btnApply = buttons->addButton(QDialogButtonBox::Apply);
  btnApply->setObjectName("btnApply");
  btnApply->setVisible(request.ApplyButton);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Goes straight to UpdatePreview, past the lock check in OptionsChanged, so it redraws while the
  // preview is locked. The request's record is not written here.
  connect(btnApply, &QPushButton::clicked, this, &TfrmIOPreviews::UpdatePreview);
  // Every option redraws the preview unless it is locked.
  connect(Pages, &QTabWidget::currentChanged, this, &TfrmIOPreviews::OptionsChanged);
  // Unlocking redraws at once, catching up with options changed meanwhile; locking leaves the
  // picture as it stands.
  connect(LockPreview, &QCheckBox::toggled, this, &TfrmIOPreviews::OptionsChanged);
  for (QCheckBox* box : Pages->findChildren<QCheckBox*>()) connect(box, &QCheckBox::toggled, this, &TfrmIOPreviews::OptionsChanged);
  // QSpinBox and QDoubleSpinBox are separate classes in Qt, neither derived from the other, so
  // each needs its own search.
  for (QSpinBox* spin : Pages->findChildren<QSpinBox*>())
    connect(spin, &QSpinBox::valueChanged, this, &TfrmIOPreviews::OptionsChanged);
  for (QDoubleSpinBox* spin : Pages->findChildren<QDoubleSpinBox*>())
    connect(spin, &QDoubleSpinBox::valueChanged, this, &TfrmIOPreviews::OptionsChanged);
  for (QComboBox* list : Pages->findChildren<QComboBox*>())
    connect(list, &QComboBox::currentIndexChanged, this, &TfrmIOPreviews::OptionsChanged);
  // The first picture is drawn even when the request opens the dialog locked.
  UpdatePreview();
  // SimplifiedHeight is in inches: a height of 3 gives 288 pixels at 96 dots per inch.
  if (request.Simplified) resize(sizeHint().width(), static_cast<int>(logicalDpiY() * request.SimplifiedHeight));
}

// The built-in table serves msEnglish alone; any other setting, msSystem included, goes through
// MsgText.
QString TfrmIOPreviews::Text(const char* name) const {
  // A table without translations gives the built-in English texts.
  static const TMessageTable english;
  return QString::fromStdString(Language == msEnglish ? english.Text(name) : MsgText(name));
}

void TfrmIOPreviews::ShowResolutionIn(bool centimetres) {
  // The factor is 1 when the unit stays the same, so a repeated call does not convert twice. 300
  // per inch becomes 118.11 per centimetre, and going back gives 299.9994, shown as 300.
  const double factor = centimetres == Centimetres ? 1.0 : centimetres ? 1.0 / kCmPerInch : kCmPerInch;
  for (QDoubleSpinBox* spin : {DpiX, DpiY}) {
    // Read before the decimals change: 39.37 per centimetre rounded to 39 first would come back as
    // 99 per inch instead of 100.
    const double value = spin->value() * factor;
    spin->setDecimals(centimetres ? 2 : 0);
    // Follows setDecimals, because the box rounds its limits to its decimals and 0.4 would become
    // 0 with none. It precedes setValue so that the new value is held to the new unit's limits.
    spin->setRange(centimetres ? kSmallestDpcm : 1.0, centimetres ? kLargestDpi / kCmPerInch : kLargestDpi);
    spin->setValue(value);
  }
  Centimetres = centimetres;
  DpiUnit->setText(centimetres ? Text("MsgDotsPerCm") + ":" : Text("IE_DPI").toUpper() + ":");
}

void TfrmIOPreviews::OptionsChanged() {
  if (!LockPreview->isChecked()) UpdatePreview();
}

void TfrmIOPreviews::UpdatePreview() {
  Preview->clear();
  if (Image == nullptr || Image->IsEmpty()) return;
  // A small colour copy is written and read back: what the options do to the picture shows
  // at the preview's size.
  TIEBitmap picture;
  // Works on a copy, so the reduction and the conversions below leave the request's image alone.
  picture.Assign(Image);
  picture.SetPixelFormat(ie24RGB);
  picture.BWConversion = BWConversion;
  // A picture of 4000 by 3000 gets a scale of 0.06 and becomes 240 by 180 on the large form. The
  // cap of 1.0 writes a smaller picture at its own size.
  const double scale = std::min(1.0, static_cast<double>(PreviewSide) / std::max(picture.GetWidth(), picture.GetHeight()));
  const int32_t width = std::max(1, static_cast<int32_t>(picture.GetWidth() * scale));
  // A strip of 5000 by 10 would come to 0.48, cut to 0, so each side is kept to at least one
  // pixel.
  const int32_t height = std::max(1, static_cast<int32_t>(picture.GetHeight() * scale));
  TVavodIvProc::CreateFromBitmap(&picture)->Resample(width, height, rfTriangle);
  // The reduced picture is what shows if there is no tab, or if writing or reading back fails or
  // is aborted.
  QImage shown = IEBitmapToQImage(picture);
  const int tab = Pages->currentIndex();
  if (tab >= 0 && tab < static_cast<int>(TabFormats.size())) {
    try {
      TVavodIvIO writer(picture);
      // Starts from the record's values, so settings without a control here keep them; Apply then
      // lays the controls' values over this copy, not over the record.
      writer.Params().Assign(*Record);
      Apply(writer.Params());
      TMemoryStream stream;
      writer.SaveToStreamAsFormat(stream, TabFormats[static_cast<size_t>(tab)]);
      TIEBitmap read;
      TVavodIvIO reader(read);
      if (!writer.Aborting) {
        // Writing leaves the stream at its end, so it must be rewound before reading.
        stream.Seek(0, soBeginning);
        reader.LoadFromStreamAsFormat(stream, TabFormats[static_cast<size_t>(tab)]);
      }
      if (!writer.Aborting && !reader.Aborting && !read.IsEmpty()) {
        read.SetPixelFormat(ie24RGB);
        shown = IEBitmapToQImage(read);
      }
    } catch (const std::exception&) {
      // Options the writer refuses leave the picture as it is.
    }
  }
  // Fits the picture to the preview square with its proportions kept, which also enlarges one
  // smaller than the square.
  Preview->setPixmap(QPixmap::fromImage(shown.scaled(PreviewSide, PreviewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

// A control that is nullptr belongs to a tab that was not asked for, and its fields in the record
// are left as they are. One check covers a whole tab, as its controls are made together.
void TfrmIOPreviews::Apply(TIOParamsVals& p) const {
  if (TiffCompression != nullptr) {
    p.TIFF_Compression = static_cast<TIOTIFFCompression>(TiffCompression->currentData().toInt());
    p.TIFF_JPEGQuality = TiffJpegQuality->value();
  }
  if (JpegQuality != nullptr) {
    p.JPEG_Quality = JpegQuality->value();
    p.JPEG_Progressive = JpegProgressive->isChecked();
    p.JPEG_OptimalHuffman = JpegOptimal->isChecked();
  }
  if (GifInterlaced != nullptr) p.GIF_Interlaced = GifInterlaced->isChecked();
  if (BmpRle != nullptr) p.BMP_Compression = BmpRle->isChecked() ? 1 : 0;
  if (PcxRle != nullptr) p.PCX_Compression = PcxRle->isChecked() ? 1 : 0;
  if (PngCompression != nullptr) {
    p.PNG_Compression = PngCompression->value();
    p.PNG_Interlaced = PngInterlaced->isChecked();
  }
  if (TgaRle != nullptr) p.TGA_Compressed = TgaRle->isChecked();
  if (J2000Rate != nullptr) p.J2000_Rate = J2000Rate->value();
  if (DpiX != nullptr) {
    const double inches = Centimetres ? kCmPerInch : 1.0;
    // Back to whole dots per inch. Rounding matters: 118.11 per centimetre gives 299.9994, which
    // cutting would make 299.
    p.SetDpiX(static_cast<int32_t>(std::lround(DpiX->value() * inches)));
    p.SetDpiY(static_cast<int32_t>(std::lround(DpiY->value() * inches)));
  }
}

bool ShowIOPreviews(QWidget* parent, TIEParamsDialogRequest& request) {
  if (request.Params == nullptr) return false;
  TfrmIOPreviews dialog(parent, request);
  // Runs on the finished dialog, controls filled and first preview drawn, before the user sees it.
  if (request.BeforeShow) request.BeforeShow(dialog);
  if (ExecAsked(dialog) != QDialog::Accepted) return false;
  // Reached on OK alone, so Cancel leaves the record untouched.
  dialog.Apply(*request.Params);
  return true;
}
