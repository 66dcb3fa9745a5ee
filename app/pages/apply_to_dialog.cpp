// The apply-to dialog (see apply_to_dialog.h).
#include "app/pages/apply_to_dialog.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/model/messages.h"
#include "app/widgets/asking_window.h"

// Builds the dialog with its choices and buttons still unnamed; their texts come from the message
// table at each showing. SetPages stores the page counts, and showEvent uses them again to name
// the choices. Ask runs the dialog, and AllPages then tells which choice stands.
TfrmApplyTo::TfrmApplyTo(QWidget* parent) : QDialog(parent) {
  setObjectName("frmApplyTo");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  Gr2 = new QGroupBox(this);
  Gr2->setObjectName("Gr2");
  auto* range = new QVBoxLayout(Gr2);
  RB1 = new QRadioButton(Gr2);
  RB1->setObjectName("RB1");
  RB1->setChecked(true);
  RB2 = new QRadioButton(Gr2);
  RB2->setObjectName("RB2");
  range->addWidget(RB1);
  range->addWidget(RB2);
  layout->addWidget(Gr2);
  auto* buttons = new QDialogButtonBox(this);
  btnOK = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  btnCancel = buttons->addButton(QString(), QDialogButtonBox::RejectRole);
  btnCancel->setObjectName("btnCancel");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  Ask = [](TfrmApplyTo& dialog) { return ExecAsked(dialog) == QDialog::Accepted; };
}

// Reading RB1 is enough: the two radio buttons share the parent Gr2, so Qt unchecks one when the
// other is checked.
bool TfrmApplyTo::AllPages() const { return RB1->isChecked(); }

void TfrmApplyTo::SetPages(const QString& heading, int32_t allPages, int32_t selectedPages) {
  Gr2->setTitle(heading);
  // Kept because showEvent builds both names anew and would otherwise lose the counts.
  AllCount = allPages;
  SelectedCount = selectedPages;
  SetPageChoiceTexts(*RB1, *RB2, AllCount, SelectedCount);
}

void SetPageChoiceTexts(QRadioButton& all, QRadioButton& selected, int32_t allPages, int32_t selectedPages) {
  const auto named = [](const char* message, int32_t count) {
    QString text = QString::fromStdString(MsgText(message));
    // Zero still counts as known: 0 adds " (0)", while -1 adds nothing.
    if (count >= 0) text += QStringLiteral(" (%1)").arg(count);
    return text;
  };
  all.setText(named("IE_AllPages", allPages));
  selected.setText(named("IE_SelectedPages", selectedPages));
}

void TfrmApplyTo::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The heading in Gr2 is not rebuilt here; it stays as SetPages last set it.
  SetPageChoiceTexts(*RB1, *RB2, AllCount, SelectedCount);
  btnOK->setText(QString::fromStdString(MsgText("IE_OK")));
  btnCancel->setText(QString::fromStdString(MsgText("IE_Cancel")));
}
