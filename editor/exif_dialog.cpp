// The image information dialog (see exif_dialog.h).
#include "editor/exif_dialog.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>

#include "app/model/messages.h"

namespace {

// Shows lines of text in a fixed-size dialog with a read-only box and an OK button; the
// constructor builds the controls and keeps the caption and the callback, and showEvent fills in
// the texts and calls the callback for the lines on each show.
constexpr QSize kClientSize(290, 345);
constexpr QRect kMemo(8, 8, 273, 293);
constexpr QRect kOK(107, 310, 75, 25);

}  // namespace

std::string WithoutFirstEllipsis(std::string text) {
  if (const size_t at = text.find("..."); at != std::string::npos) text.erase(at, 3);
  return text;
}

TfrmExif::TfrmExif(QWidget* parent, std::string itemCaption, std::function<std::vector<std::string>()> info)
    : QDialog(parent), ItemCaption(std::move(itemCaption)), Info(std::move(info)) {
  setObjectName("frmExif");
  setFixedSize(kClientSize);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setGeometry(kMemo);
  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setGeometry(kOK);
  btnOK->setDefault(true);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

void TfrmExif::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  btnOK->setText(QString::fromStdString(MsgText("IE_OK")));
  setWindowTitle(QString::fromStdString(WithoutFirstEllipsis(ItemCaption)));
  // The same dialog can be shown again, and the new lines would otherwise be appended under the
  // old ones.
  Memo1->clear();
  // Pending paint events run before Info is called, so the emptied box can appear first; user
  // input is left queued, so a click on OK waits until the lines are in.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  for (const std::string& line : Info()) Memo1->appendPlainText(QString::fromStdString(line));
}
