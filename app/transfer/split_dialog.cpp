// The split dialog (see split_dialog.h).
#include "app/transfer/split_dialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>

#include "app/transfer/path_dialog.h"
#include "app/widgets/up_down.h"

TfrmSplit::TfrmSplit(QWidget* parent) : QDialog(parent) {
  setObjectName("frmSplit");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  FolderPanel = new TOutputFolderPanel(this);
  layout->addWidget(FolderPanel);
  // Builds one of the two parts. The pointers are taken by reference, so each call fills that
  // part's members, and n goes into the object names: with n = 2 the range edits are "E21" and
  // "E22", as the members are called.
  const auto part = [this, layout](QGroupBox*& box, QLabel*& name, QLineEdit*& edit, QLabel*& ext, QLabel*& pages,
                                   QLineEdit*& from, TUpDown*& fromArrows, QLabel*& separator, QLineEdit*& to,
                                   TUpDown*& toArrows, int32_t n) {
    const QString k = QString::number(n);
    box = new QGroupBox(this);
    box->setObjectName("L_FN1" + k);
    auto* grid = new QGridLayout(box);
    name = new QLabel(box);
    name->setObjectName("L_FN" + k);
    edit = new QLineEdit(box);
    edit->setObjectName("E_FN" + k);
    ext = new QLabel(".tif", box);
    ext->setObjectName("L_Ext" + k);
    pages = new QLabel("Pages:", box);
    pages->setObjectName("L_PG" + k);
    auto* range = new QHBoxLayout;
    from = new QLineEdit(box);
    from->setObjectName("E" + k + "1");
    fromArrows = new TUpDown(box, from, 1, 1);
    fromArrows->setObjectName("UD" + k + "1");
    separator = new QLabel("-", box);
    separator->setObjectName("L_Sep" + k);
    to = new QLineEdit(box);
    to->setObjectName("E" + k + "2");
    toArrows = new TUpDown(box, to, 1, 1);
    toArrows->setObjectName("UD" + k + "2");
    // Nine digits at most keep the number within an int, 999999999 being the largest. The pattern
    // also accepts an empty text on purpose: QLineEdit holds back editingFinished while its
    // validator does not accept the text, and E11Exit would then never see an emptied field.
    for (QLineEdit* number : {from, to}) {
      // Digits only (typed or pasted).
      number->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,9}"), number));
      number->setMaximumWidth(70);
      connect(number, &QLineEdit::editingFinished, this, [this, number] { E11Exit(number); });
    }
    range->addWidget(from);
    range->addWidget(fromArrows);
    range->addWidget(separator);
    range->addWidget(to);
    range->addWidget(toArrows);
    range->addStretch();
    grid->addWidget(name, 0, 0);
    grid->addWidget(edit, 0, 1);
    grid->addWidget(ext, 0, 2);
    grid->addWidget(pages, 1, 0);
    grid->addLayout(range, 1, 1, 1, 2);
    layout->addWidget(box);
    connect(edit, &QLineEdit::textChanged, this, &TfrmSplit::E_FN1Change);
  };
  // The names are still empty and btnOK is still null while the parts are built; E_FN1Change uses
  // both, so texts may be set only once AddOkCancelRow has run.
  part(L_FN11, L_FN1, E_FN1, L_Ext1, L_PG1, E11, UD11, L_Sep1, E12, UD12, 1);
  part(L_FN12, L_FN2, E_FN2, L_Ext2, L_PG2, E21, UD21, L_Sep2, E22, UD22, 2);
  AddOkCancelRow(*this, *layout, btnOK, btnCancel);
}

// Count is kept at 1 or more, which gives the clamp of current a valid range even for a count of
// 0. The arrows get their new limit before ResetRanges sets positions that may reach it.
void TfrmSplit::SetPages(int32_t count, int32_t current) {
  Count = std::max(count, 1);
  Current = std::clamp(current, 0, Count - 1);
  for (TUpDown* arrows : {UD11, UD12, UD21, UD22}) arrows->Max = Count;
  ResetRanges();
}

// With 10 pages and Current 3 the ranges are 1 to 4 and 5 to 10. On the last page, Current 9, the
// first is 1 to 10, and the minimum holds the second at 10 to 10 instead of starting it at 11.
void TfrmSplit::ResetRanges() {
  UD11->SetPosition(1);
  UD12->SetPosition(Current + 1);
  UD21->SetPosition(std::min(Current + 2, Count));
  UD22->SetPosition(Count);
}

// An empty text fails toInt and is treated like a number out of range. One bad number resets the
// other three edits as well.
void TfrmSplit::E11Exit(QLineEdit* edit) {
  bool ok = false;
  const int32_t value = edit->text().toInt(&ok);
  if (!ok || value < 1 || value > Count) ResetRanges();
}

// Compares both names whichever was edited, without the spaces around them: "part" and " part "
// count as the same and disable OK, as do two empty names.
void TfrmSplit::E_FN1Change() { btnOK->setEnabled(E_FN1->text().trimmed() != E_FN2->text().trimmed()); }
