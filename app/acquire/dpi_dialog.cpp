// The PDF resolution dialog (see dpi_dialog.h).
#include "app/acquire/dpi_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/acquire/pdf_import.h"

// Builds a small window of fixed size whose only button accepts it. The labels and the button have
// no text yet: OpenFilePDF fills them in and selects the last choice before showing it.
TfrmDPI::TfrmDPI(QWidget* parent) : QDialog(parent) {
  setObjectName("frmDPI");
  setWindowTitle("PDF");
  L1 = new QLabel(this);
  L1->setObjectName("L1");
  CB_DPI = new QComboBox(this);
  CB_DPI->setObjectName("CB_DPI");
  // Order matters: the caller stores the chosen index, not the number, and PdfDpiOfIndex turns it
  // back.
  for (int32_t dpi : kPdfDpiList) CB_DPI->addItem(QString::number(dpi));
  L2 = new QLabel(this);
  L2->setObjectName("L2");
  btnOK = new QPushButton(this);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  auto* row = new QHBoxLayout;
  row->addWidget(L1);
  row->addWidget(CB_DPI);
  row->addWidget(L2);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(btnOK, 0, Qt::AlignHCenter);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}
