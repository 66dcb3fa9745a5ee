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

#include "app/model/messages.h"
#include "core/iebitmap.h"
#include "io/ioparams.h"
#include "io/ioregistry.h"
#include "views/viewimage.h"

namespace {

// The longer side of the preview.
constexpr int kPreviewSide = 240;

// The TIFF compressions a page can be written with, in the order of the list.
struct TCompressionItem {
  const char* Text;
  TIOTIFFCompression Compression;
};
constexpr TCompressionItem kTiffCompressions[] = {
    {"None", ioTIFF_UNCOMPRESSED}, {"CCITT 1D", ioTIFF_CCITT1D}, {"Group 3 1D", ioTIFF_G3FAX1D},
    {"Group 3 2D", ioTIFF_G3FAX2D}, {"Group 4", ioTIFF_G4FAX},    {"LZW", ioTIFF_LZW},
    {"JPEG", ioTIFF_JPEG},          {"PackBits", ioTIFF_PACKBITS}, {"Deflate", ioTIFF_DEFLATE},
};

QCheckBox* Check(QFormLayout* form, const char* text, bool checked) {
  auto* box = new QCheckBox(text);
  box->setChecked(checked);
  form->addRow(box);
  return box;
}

QSpinBox* Spin(QFormLayout* form, const char* text, int low, int high, int value) {
  auto* spin = new QSpinBox;
  spin->setRange(low, high);
  spin->setValue(value);
  form->addRow(text, spin);
  return spin;
}

}  // namespace

TfrmIOPreviews::TfrmIOPreviews(QWidget* parent, const TIEParamsDialogRequest& request) : QDialog(parent) {
  setObjectName("frmIOPreviews");
  setWindowTitle("Format options");
  setModal(true);
  const TIOParamsVals& p = *request.Params;
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  Preview = new QLabel(this);
  Preview->setObjectName("Preview");
  Preview->setFixedSize(kPreviewSide, kPreviewSide);
  Preview->setAlignment(Qt::AlignCenter);
  Preview->setFrameShape(QFrame::StyledPanel);
  if (request.Image != nullptr && !request.Image->IsEmpty())
    Preview->setPixmap(QPixmap::fromImage(IEBitmapToQImage(*request.Image)
                                              .scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  row->addWidget(Preview);
  Pages = new QTabWidget(this);
  Pages->setObjectName("Pages");
  row->addWidget(Pages, 1);
  layout->addLayout(row);
  const auto page = [this, &request](uint16_t bit, const char* title) -> QFormLayout* {
    if ((request.Pages & bit) == 0) return nullptr;
    auto* tab = new QWidget;
    tab->setObjectName(QString(title) + "Page");
    Pages->addTab(tab, title);
    return new QFormLayout(tab);
  };
  if (QFormLayout* form = page(iedpTIFF, "TIFF")) {
    TiffCompression = new QComboBox;
    for (const TCompressionItem& item : kTiffCompressions) {
      TiffCompression->addItem(item.Text, static_cast<int>(item.Compression));
      if (item.Compression == p.TIFF_Compression) TiffCompression->setCurrentIndex(TiffCompression->count() - 1);
    }
    form->addRow("Compression:", TiffCompression);
    TiffJpegQuality = Spin(form, "JPEG quality:", 1, 100, p.TIFF_JPEGQuality);
  }
  if (QFormLayout* form = page(iedpJPEG, "JPEG")) {
    JpegQuality = Spin(form, "Quality:", 1, 100, p.JPEG_Quality);
    JpegProgressive = Check(form, "Progressive", p.JPEG_Progressive);
    JpegOptimal = Check(form, "Optimal Huffman tables", p.JPEG_OptimalHuffman);
  }
  if (QFormLayout* form = page(iedpGIF, "GIF")) GifInterlaced = Check(form, "Interlaced", p.GIF_Interlaced);
  if (QFormLayout* form = page(iedpBMP, "BMP")) BmpRle = Check(form, "Run-length coding", p.BMP_Compression != 0);
  if (QFormLayout* form = page(iedpPCX, "PCX")) PcxRle = Check(form, "Run-length coding", p.PCX_Compression != 0);
  if (QFormLayout* form = page(iedpPNG, "PNG")) {
    PngCompression = Spin(form, "Compression level:", 0, 9, p.PNG_Compression);
    PngInterlaced = Check(form, "Interlaced", p.PNG_Interlaced);
  }
  if (QFormLayout* form = page(iedpTGA, "TGA")) TgaRle = Check(form, "Run-length coding", p.TGA_Compressed);
  if (QFormLayout* form = page(iedpJ2000, "JPEG 2000")) {
    J2000Rate = new QDoubleSpinBox;
    J2000Rate->setRange(0.01, 1.0);
    J2000Rate->setSingleStep(0.05);
    J2000Rate->setValue(p.J2000_Rate);
    form->addRow("Rate:", J2000Rate);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QString::fromStdString(MsgText("IE_OK")));
  buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromStdString(MsgText("IE_Cancel")));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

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
}

bool ShowIOPreviews(QWidget* parent, TIEParamsDialogRequest& request) {
  if (request.Params == nullptr) return false;
  TfrmIOPreviews dialog(parent, request);
  if (dialog.exec() != QDialog::Accepted) return false;
  dialog.Apply(*request.Params);
  return true;
}
