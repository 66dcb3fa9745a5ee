// The resize dialog (see resize_dialog.h).
#include "app/pages/resize_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>

#include "app/pages/apply_to_dialog.h"
#include "app/model/messages.h"
#include "app/pages/page_commands.h"

namespace {

// The boxes take at most four digits.
constexpr int kSideDigits = 4;
// The filter list, in the order of TResampleFilter.
const char* const kFilterNames[] = {"None",     "Triangle", "Hermite", "Bell",       "BSpline",  "Lanczos3",
                                    "Mitchell", "Nearest",  "Linear",  "FastLinear", "Bilinear", "Bicubic"};
constexpr int kFilterCount = static_cast<int>(std::size(kFilterNames));

// An empty box fails the conversion and counts as 0, so clearing a side is not an error at this
// level.
int32_t BoxValue(const QLineEdit* box) {
  bool ok = false;
  const int32_t value = box->text().toInt(&ok);
  return ok ? value : 0;
}

// Empty text passes the pattern, so the user can clear the box before typing a new number.
QLineEdit* SideBox(QWidget* parent, const char* name) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(name);
  box->setMaxLength(kSideDigits);
  // Only digits reach the box.
  box->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), box));
  return box;
}

}  // namespace

// The page size is kept in Width and Height as the fixed base of the aspect ratio. The page choice
// has no texts yet; showEvent supplies them.
TfrmResizeMain::TfrmResizeMain(QWidget* parent, int32_t pageWidth, int32_t pageHeight, int32_t filter,
                               bool onlyCurrentPage)
    : QDialog(parent), Width(pageWidth), Height(pageHeight) {
  setObjectName("frmResizeMain");
  setWindowTitle(QString::fromStdString(MsgText("Resize")));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  E1 = SideBox(this, "E1");
  E2 = SideBox(this, "E2");
  L1 = new QLabel("Width (pixels):", this);
  L1->setObjectName("L1");
  L2 = new QLabel("Height (pixels):", this);
  L2->setObjectName("L2");
  form->addRow(L1, E1);
  form->addRow(L2, E2);
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName("ComboBox1");
  for (const char* name : kFilterNames) ComboBox1->addItem(name);
  // A filter index outside the list falls back to entry 0, "None".
  ComboBox1->setCurrentIndex(filter >= 0 && filter < kFilterCount ? filter : 0);
  form->addRow(ComboBox1);
  CB1 = new QCheckBox("Preserve aspect ratio", this);
  CB1->setObjectName("CB1");
  CB1->setChecked(true);
  form->addRow(CB1);
  layout->addLayout(form);

  Gr2 = new QGroupBox(this);
  Gr2->setObjectName("Gr2");
  Gr2->setTitle(windowTitle());
  auto* range = new QVBoxLayout(Gr2);
  RB1 = new QRadioButton(Gr2);
  RB1->setObjectName("RB1");
  RB2 = new QRadioButton(Gr2);
  RB2->setObjectName("RB2");
  RB2->setChecked(true);
  range->addWidget(RB1);
  range->addWidget(RB2);
  layout->addWidget(Gr2);
  // RB2 stays checked while the group is hidden, so the state of the buttons alone does not tell
  // that the choice was never offered.
  Gr2->setVisible(!onlyCurrentPage);

  auto* buttons = new QDialogButtonBox(this);
  btnOK = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  btnCancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  btnCancel->setObjectName("btnCancel");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  // The textChanged signal also comes from setText, so writing one box from the other comes back
  // into SideEdited. The Coupling flag stops that echo.
  connect(E1, &QLineEdit::textChanged, this, [this] { SideEdited(E1); });
  connect(E2, &QLineEdit::textChanged, this, [this] { SideEdited(E2); });
  // The boxes show the page's size (without coupling).
  Coupling = true;
  E1->setText(QString::number(Width));
  E2->setText(QString::number(Height));
  Coupling = false;
}

// Only stores the counts. Call it before the dialog is shown, because showEvent is what turns them
// into button texts.
void TfrmResizeMain::SetPageCounts(int32_t allPages, int32_t selectedPages) {
  AllCount = allPages;
  SelectedCount = selectedPages;
}

void TfrmResizeMain::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  SetPageChoiceTexts(*RB1, *RB2, AllCount, SelectedCount);
  // Without the page choice the dialog shrinks to the controls that remain.
  if (!Gr2->isVisible()) adjustSize();
  E1->setFocus();
  // With the width selected, the first digit typed replaces it.
  E1->selectAll();
}

// The other side is derived from the page's own size, not from the previous box contents, so
// rounding does not build up over several edits. On a page of 2000 by 1000, typing 500 as the
// width calls CoupledSide(500, 2000, 1000); typing 500 as the height passes the page sides the
// other way round.
void TfrmResizeMain::SideEdited(QLineEdit* edited) {
  if (Coupling) return;
  // Recorded before the aspect check, so it follows the user's last edit even with the check box
  // off. The coupled write has already returned above and can't overwrite it.
  HeightLast = edited == E2;
  // Switching the check box on recomputes nothing by itself; the sides are coupled again at the
  // next edit.
  if (!CB1->isChecked()) return;
  Coupling = true;
  if (edited == E1) {
    E2->setText(QString::number(CoupledSide(BoxValue(E1), Width, Height)));
  } else {
    E1->setText(QString::number(CoupledSide(BoxValue(E2), Height, Width)));
  }
  // Must be cleared after the write, or later edits would be ignored.
  Coupling = false;
}

bool TfrmResizeMain::KeepsAspect() const { return CB1->isChecked(); }

// Both sides are 0 for an empty box, so the caller has to handle a zero size.
int32_t TfrmResizeMain::NewWidth() const { return BoxValue(E1); }
int32_t TfrmResizeMain::NewHeight() const { return BoxValue(E2); }

// The cast works because the list order is that of the enum. The clamp turns the -1 of a list
// without a selection into entry 0.
TResampleFilter TfrmResizeMain::Filter() const {
  return static_cast<TResampleFilter>(std::clamp(ComboBox1->currentIndex(), 0, kFilterCount - 1));
}
