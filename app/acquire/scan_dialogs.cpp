// The dialogs of scanning (see scan_dialogs.h).
#include "app/acquire/scan_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "app/acquire/scan_rules.h"
#include "app/model/messages.h"
#include "io/acquire_device.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The unit shown after an option's name, by SANE's unit code.
QString UnitSuffix(int32_t unit) {
  // Codes outside 1 to 6 get no suffix, so an option without a unit shows its bare title.
  switch (unit) {
    case 1: return " (px)";
    case 2: return " (bit)";
    case 3: return " (mm)";
    case 4: return " (dpi)";
    case 5: return " (%)";
    case 6: return QString::fromUtf8(" (\u00b5s)");
    default: return {};
  }
}

// Room for the options of a large scanner before the dialog scrolls.
constexpr int kOptionsWidth = 420;
// Only a floor for the height: a longer page scrolls, whereas Build raises the minimum width to
// fit the controls.
constexpr int kOptionsHeight = 480;

}  // namespace

// --- The choice of a scanner ---------------------------------------------------------------------

TScanSourceDialog::TScanSourceDialog(const std::vector<TIEAcquireSource>& sources, int32_t current, QWidget* parent)
    : QDialog(parent) {
  setObjectName("ScanSourceDialog");
  setWindowTitle("Select scanner");
  LB_Sources = new QListWidget(this);
  LB_Sources->setObjectName("LB_Sources");
  for (const TIEAcquireSource& source : sources) LB_Sources->addItem(Q(source.DisplayName()));
  // A current row outside the list falls back to the first one, so with three sources a current of
  // 5 or -1 selects row 0. An empty list keeps no selection.
  if (!sources.empty()) LB_Sources->setCurrentRow(current >= 0 && current < LB_Sources->count() ? current : 0);
  Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  Buttons->setObjectName("Buttons");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(LB_Sources);
  layout->addWidget(Buttons);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // A double click counts as choosing that row and pressing OK.
  connect(LB_Sources, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

// The row in the order of the sources given to the constructor. It is -1 unless the dialog was
// accepted, and also when it was accepted with no row selected, so callers need only test for a
// negative value.
int32_t TScanSourceDialog::Chosen() const {
  if (result() != QDialog::Accepted) return -1;
  return LB_Sources->currentRow();
}

// --- The options of a scanner --------------------------------------------------------------------

TScanOptionsDialog::TScanOptionsDialog(TIEAcquireDevice& device, QWidget* parent) : QDialog(parent), Device(device) {
  setObjectName("ScanOptionsDialog");
  setWindowTitle(Q(device.Name()));
  Area = new QScrollArea(this);
  Area->setObjectName("Area");
  Area->setWidgetResizable(true);
  Area->setMinimumSize(kOptionsWidth, kOptionsHeight);
  L_Error = new QLabel(this);
  L_Error->setObjectName("L_Error");
  L_Error->setWordWrap(true);
  Buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  Buttons->setObjectName("Buttons");
  // The accept role makes this button fire accepted, as an OK button would. The settings are
  // already in the device by then, because each control writes its value as it changes.
  QPushButton* scan = Buttons->addButton(Q(MsgText("MsgScanButton")), QDialogButtonBox::AcceptRole);
  scan->setObjectName("btnScan");
  scan->setDefault(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Area);
  layout->addWidget(L_Error);
  layout->addWidget(Buttons);
  connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // No control's signal is running yet, so the first page can be built directly rather than
  // through the timer in Changed.
  Build();
}

// Finds a control by the option name that Build gave it, null for an option that got none. The
// pointer holds only until the next Build, which replaces the page, so don't keep it across a
// change.
QWidget* TScanOptionsDialog::Control(const std::string& name) const {
  return Area->widget() != nullptr ? Area->widget()->findChild<QWidget*>(Q(name)) : nullptr;
}

// Every control ends its handler here, whether or not the device took the value. The rebuild then
// shows what the device reports, not what the user entered. The label lies outside the scrolled
// page and so outlives the rebuild.
void TScanOptionsDialog::Changed(const TIEAcquireError& error) {
  L_Error->setText(Q(ScanProblemText(error)));
  // Built again once the control that changed has finished its signal.
  QTimer::singleShot(0, this, [this] { Build(); });
}

// Makes a whole new page from the device's present options, since setting one option can alter the
// values, limits or availability of others.
void TScanOptionsDialog::Build() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  QFormLayout* form = nullptr;
  // Redirects form, so the rows that follow land in the newest group.
  const auto newGroup = [&](const std::string& title) {
    auto* group = new QGroupBox(Q(title), page);
    form = new QFormLayout(group);
    layout->addWidget(group);
  };
  for (const TIEAcquireOption& option : Device.Options()) {
    if (option.Type == TIEAcquireOptionType::Group) {
      newGroup(option.Title);
      continue;
    }
    // A control holds a single value and is addressed by its name, so options with several values
    // or no name are left out.
    if (option.Name.empty() || option.Count > 1) continue;
    // Options listed before the first heading still need a form to go into.
    if (form == nullptr) newGroup("");
    // Copied because the handlers run long after this loop's reference to the option is gone.
    const std::string name = option.Name;
    const QString title = Q(option.Title.empty() ? name : option.Title);
    QWidget* control = nullptr;
    // Check boxes and buttons carry their title themselves and take a full row without a label or
    // unit.
    bool labelled = true;
    switch (option.Type) {
      case TIEAcquireOptionType::Bool: {
        auto* box = new QCheckBox(title);
        // Set before connecting, so that filling in the value doesn't write it back to the device.
        box->setChecked(option.Flag);
        connect(box, &QCheckBox::toggled, this, [this, name](bool on) {
          TIEAcquireError error;
          Device.SetFlag(name, on, error);
          Changed(error);
        });
        control = box;
        labelled = false;
        break;
      }
      case TIEAcquireOptionType::Button: {
        auto* button = new QPushButton(title);
        connect(button, &QPushButton::clicked, this, [this, name] {
          TIEAcquireError error;
          Device.Press(name, error);
          Changed(error);
        });
        control = button;
        labelled = false;
        break;
      }
      case TIEAcquireOptionType::String: {
        if (option.Constraint == TIEAcquireConstraint::StringList) {
          auto* list = new QComboBox;
          for (const std::string& item : option.Strings) list->addItem(Q(item));
          // A text missing from the list gives index -1, which leaves the box without a selection.
          list->setCurrentIndex(list->findText(Q(option.Text)));
          // The activated signal comes only from the user's choice, not from setCurrentIndex
          // above.
          connect(list, &QComboBox::activated, this, [this, name, list](int index) {
            TIEAcquireError error;
            Device.SetText(name, list->itemText(index).toStdString(), error);
            Changed(error);
          });
          control = list;
        } else {
          auto* text = new QLineEdit(Q(option.Text));
          // Fires on Enter or loss of focus, not on each keystroke, which would rebuild the page
          // in mid-word.
          connect(text, &QLineEdit::editingFinished, this, [this, name, text] {
            TIEAcquireError error;
            Device.SetText(name, text->text().toStdString(), error);
            Changed(error);
          });
          control = text;
        }
        break;
      }
      // Every remaining type is handled as a number.
      default: {
        if (option.Constraint == TIEAcquireConstraint::WordList) {
          auto* list = new QComboBox;
          // The label is rounded to six significant digits, but the item's data keeps the full
          // value, and that is what goes to the device.
          for (double word : option.Words) list->addItem(QString::number(word), word);
          list->setCurrentIndex(list->findData(option.Number));
          connect(list, &QComboBox::activated, this, [this, name, list](int index) {
            TIEAcquireError error;
            Device.SetNumber(name, list->itemData(index).toDouble(), error);
            Changed(error);
          });
          control = list;
        } else {
          auto* number = new QDoubleSpinBox;
          // Decimals come before the range, because the spin box rounds its limits to them.
          number->setDecimals(option.Type == TIEAcquireOptionType::Fixed ? 2 : 0);
          if (option.Constraint == TIEAcquireConstraint::Range) {
            // The range must precede setValue: the spin box's default maximum is about 100, so a
            // value of 300 would be cut down.
            number->setRange(option.Min, option.Max);
            // Without a quantum the step stays at the default of 1. The step guides the arrows
            // only; typed values may fall between steps.
            if (option.Quant > 0) number->setSingleStep(option.Quant);
          } else {
            number->setRange(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
          }
          number->setValue(option.Number);
          connect(number, &QDoubleSpinBox::editingFinished, this, [this, name, number] {
            TIEAcquireError error;
            Device.SetNumber(name, number->value(), error);
            Changed(error);
          });
          control = number;
        }
        break;
      }
    }
    control->setObjectName(Q(name));
    control->setToolTip(Q(option.Description));
    // An option that can't be set now stays visible but greyed, and a later rebuild enables it
    // once the device reports it active.
    control->setEnabled(option.Active && option.Settable);
    if (labelled) {
      form->addRow(title + UnitSuffix(option.Unit), control);
    } else {
      form->addRow(control);
    }
  }
  // Takes up spare height, so that a short page keeps its groups at the top.
  layout->addStretch();
  // The old page goes with its controls; the scroll position stays.
  const int scrolled = Area->verticalScrollBar() != nullptr ? Area->verticalScrollBar()->value() : 0;
  // The scroll area takes ownership of the new page and deletes the previous one, which is why the
  // scroll position is read first.
  Area->setWidget(page);
  // Wide enough for every control: only the height scrolls.
  Area->setMinimumWidth(std::max(kOptionsWidth, page->sizeHint().width() + Area->verticalScrollBar()->sizeHint().width() +
                                                    2 * Area->frameWidth()));
  // A position beyond the new page's range is cut to its end.
  if (Area->verticalScrollBar() != nullptr) Area->verticalScrollBar()->setValue(scrolled);
}
