// The annotation properties dialog (see annotation_properties_dialog.h).
#include "app/annotate/annotation_properties_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/annotate/annotation_dialog_rules.h"
#include "app/model/messages.h"
#include "app/widgets/asking_window.h"

namespace {

// Builds the modal properties window with its five group boxes, number entries and colour panels,
// and routes their clicks and keys. Colour panels share col9Click and both font buttons end in
// FontClick; each asks through a replaceable function and writes the answer back into the control,
// so the controls themselves hold the dialog's values. The constructor leaves the boxes unhidden,
// so HideBoxes has to run before the wanted one is shown. When the window appears, showEvent sizes
// it and then calls Place.
constexpr int32_t kHelpContext = 2;

// The spin box gets the name with "UD" appended and its inner line edit the plain name, for
// example "E9UD" and "E9". The line edit is handed back through entry, which becomes null if the
// spin box has none.
QSpinBox* NumberEntry(QWidget* parent, const char* name, int32_t low, int32_t high, QLineEdit*& entry) {
  auto* box = new QSpinBox(parent);
  box->setObjectName(QString(name) + "UD");
  box->setRange(low, high);
  entry = box->findChild<QLineEdit*>();
  if (entry != nullptr) entry->setObjectName(name);
  return box;
}

TAnnColorPanel* Panel(QWidget* parent, const char* name) {
  auto* panel = new TAnnColorPanel(parent);
  panel->setObjectName(name);
  return panel;
}

}  // namespace

TfrmAnnotationProperties::TfrmAnnotationProperties(QWidget* parent) : QDialog(parent, Qt::Tool) {
  setObjectName("frmAnnotationProperties");
  setModal(true);
  setProperty("HelpContext", kHelpContext);
  auto* layout = new QVBoxLayout(this);

  Box9 = new QGroupBox(this);
  Box9->setObjectName("Box9");
  auto* line = new QFormLayout(Box9);
  col9 = Panel(Box9, "col9");
  E9UD = NumberEntry(Box9, "E9", 1, 50, E9);
  line->addRow("Pen color:", col9);
  line->addRow("Pen width:", E9UD);

  Box7 = new QGroupBox(this);
  Box7->setObjectName("Box7");
  auto* highlight = new QFormLayout(Box7);
  col7 = Panel(Box7, "col7");
  highlight->addRow("Highlight color:", col7);

  Box10 = new QGroupBox(this);
  Box10->setObjectName("Box10");
  auto* solid = new QFormLayout(Box10);
  col10 = Panel(Box10, "col10");
  solid->addRow("Rectangle:", col10);

  box11 = new QGroupBox(this);
  box11->setObjectName("box11");
  auto* text = new QFormLayout(box11);
  btn11 = new QPushButton("Font...", box11);
  btn11->setObjectName("btn11");
  E11UD = NumberEntry(box11, "E11", 6, 900, E11);
  col11 = Panel(box11, "col11");
  text->addRow(btn11, E11UD);
  text->addRow(QString(), col11);

  box12 = new QGroupBox(this);
  box12->setObjectName("box12");
  auto* textBox = new QFormLayout(box12);
  btn12 = new QPushButton("Font...", box12);
  btn12->setObjectName("btn12");
  E12UD = NumberEntry(box12, "E12", 6, 900, E12);
  col12 = Panel(box12, "col12");
  col122 = Panel(box12, "col122");
  textBox->addRow(btn12, E12UD);
  textBox->addRow(QString(), col12);
  textBox->addRow("Box background:", col122);

  for (QGroupBox* box : {Box9, Box7, Box10, box11, box12}) layout->addWidget(box);
  // The panel pointer is captured by value, because the loop variable is gone by the time a click
  // arrives.
  for (TAnnColorPanel* panel : {col9, col7, col10, col11, col12, col122})
    connect(panel, &TAnnColorPanel::Pressed, this, [this, panel] { col9Click(*panel); });
  // The keys reach the spin box or its entry, whichever has the focus.
  for (QSpinBox* box : {E9UD, E11UD, E12UD}) box->installEventFilter(this);
  // NumberEntry may have left an entry null, so each is tested before the filter is installed.
  for (QLineEdit* entry : {E9, E11, E12}) {
    if (entry != nullptr) entry->installEventFilter(this);
  }
  connect(btn11, &QPushButton::clicked, this, &TfrmAnnotationProperties::btn11Click);
  connect(btn12, &QPushButton::clicked, this, &TfrmAnnotationProperties::btn12Click);

  auto* buttons = new QDialogButtonBox(this);
  btnOK = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  btnCancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  btnCancel->setObjectName("btnCancel");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // The window follows the layout's size hint, so hidden boxes take no room and the user cannot
  // resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  ColDlg = StandardColorChoice();
  // These defaults are set last and can be replaced after construction. A cancelled font choice
  // returns false and leaves the caller's font as it was.
  FontDialog1 = [](QFont& font, QWidget* parent) {
    const std::optional<QFont> chosen = AskFont(font, parent);
    if (chosen) font = *chosen;
    return chosen.has_value();
  };
  Ask = [](TfrmAnnotationProperties& dialog) { return ExecAsked(dialog) == QDialog::Accepted; };
}

void TfrmAnnotationProperties::HideBoxes() {
  // An explicit hide also holds when the dialog itself is shown later, so a box stays away until
  // it is shown by its own call.
  for (QGroupBox* box : {Box9, Box7, Box10, box11, box12}) box->hide();
}

void TfrmAnnotationProperties::col9Click(TAnnColorPanel& panel) {
  QColor color = panel.Color();
  // The choice works on a copy of the colour, and the panel changes only when it returns true.
  if (ColDlg(color, this)) panel.SetColor(color);
}

void TfrmAnnotationProperties::FontClick(TAnnColorPanel&, QSpinBox& size) {
  QFont font;
  font.setPointSize(size.value());
  // Just the point size is taken over from the chosen font. The spin box clamps it to its range of
  // 6 to 900, so a choice of 4 points becomes 6.
  if (FontDialog1(font, this)) size.setValue(font.pointSize());
}

void TfrmAnnotationProperties::btn11Click() { FontClick(*col11, *E11UD); }

void TfrmAnnotationProperties::btn12Click() { FontClick(*col12, *E12UD); }

void TfrmAnnotationProperties::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The size must be settled before Place runs, so that a position worked out from the dialog's
  // dimensions fits what is shown.
  adjustSize();
  if (Place) Place(*this);
}

// Returning true swallows the key before the watched entry sees it.
bool TfrmAnnotationProperties::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Without this, ESC could travel on from the entry to QDialog, which closes on it.
    if (key->key() == Qt::Key_Escape) return true;
    const QString typed = key->text();
    // Only single printable characters go to FilterNumberKey, and one that it changes is
    // swallowed. Backspace (8), Delete (127) and arrow keys, which carry no text, skip the test,
    // so editing and moving in the entry keep working.
    if (typed.size() == 1 && typed[0].unicode() >= 32 && typed[0].unicode() != 127)
      return FilterNumberKey(typed[0].unicode()) != typed[0].unicode();
  }
  return QDialog::eventFilter(watched, event);
}
