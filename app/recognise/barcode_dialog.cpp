// The barcode result window (see barcode_dialog.h).
#include "app/recognise/barcode_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include "app/recognise/barcode_reading.h"

TfrmBAR::TfrmBAR(QWidget* parent) : QDialog(parent) {
  setObjectName("frmBAR");
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  Lbl1 = new QLabel(this);
  Lbl1->setObjectName("Lbl1");
  E_Code = new QLineEdit(this);
  E_Code->setObjectName("E_Code");
  E_Code->setReadOnly(true);
  E_Code->setMinimumWidth(320);
  btnCopy = new QToolButton(this);
  btnCopy->setObjectName("btnCopy");
  btnCopy->setIcon(QIcon::fromTheme("edit-copy", style()->standardIcon(QStyle::SP_FileIcon)));
  btnCopy->setAutoRaise(true);
  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  auto* layout = new QGridLayout(this);
  layout->addWidget(Lbl1, 0, 0, 1, 2);
  layout->addWidget(E_Code, 1, 0);
  layout->addWidget(btnCopy, 1, 1);
  layout->addWidget(btnOK, 2, 0, 1, 2, Qt::AlignHCenter);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(btnCopy, &QToolButton::clicked, this, &TfrmBAR::btnCopyClick);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

void TfrmBAR::btnCopyClick() {
  QClipboard* clipboard = QApplication::clipboard();
  clipboard->clear();
  clipboard->setText(QString::fromStdString(BarcodeClipboardText(E_Code->text().toStdString())));
}
