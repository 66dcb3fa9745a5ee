// The address book window (see address_book_dialog.h).
#include "app/mail/address_book_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

#include "app/mail/address_book.h"
#include "app/mail/mail_dialog.h"

namespace {

// Keeps the addresses in the list widget itself, with no second copy: Entries and SetEntries
// translate between its rows and plain strings for the dialog that loads and saves them. A change
// of selection or of the typed text runs SetButtons, which works out afresh which buttons may be
// used. The handlers that change the list call it again, because the number of rows counts too.
// Copying an entry goes through the Mail reference straight into an address field of the e-mail
// dialog.
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

}  // namespace

// The e-mail dialog is the Qt parent as well as the target of Mail, so it deletes this window.
TfrmHandBook::TfrmHandBook(TfrmMail& mail) : QDialog(&mail, Qt::Tool), Mail(mail) {
  setObjectName("frmHandBook");
  setWindowTitle("Address Book");
  const auto named = [](auto* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
  };
  LB1 = named(new QListWidget(this), "LB1");
  btnAdd1 = named(new QPushButton(this), "btnAdd1");
  btnAdd2 = named(new QPushButton(this), "btnAdd2");
  btnAdd3 = named(new QPushButton(this), "btnAdd3");
  L_NewAddr = named(new QLabel("New address:", this), "L_NewAddr");
  E_Add = named(new QLineEdit(this), "E_Add");
  L_NewAddr->setBuddy(E_Add);
  btnAdd = named(new QToolButton(this), "btnAdd");
  btnAdd->setText("Add");
  btnDelete = named(new QToolButton(this), "btnDelete");
  btnDelete->setText("Remove");
  btnPgUp = named(new QToolButton(this), "btnPgUp");
  btnPgUp->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
  btnPgDown = named(new QToolButton(this), "btnPgDown");
  btnPgDown->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
  btnClose = named(new QPushButton("Exit", this), "btnClose");

  auto* copy = new QVBoxLayout;
  for (QPushButton* button : {btnAdd1, btnAdd2, btnAdd3}) copy->addWidget(button);
  copy->addStretch();
  auto* order = new QVBoxLayout;
  order->addWidget(btnPgUp);
  order->addWidget(btnPgDown);
  order->addStretch();
  auto* list = new QHBoxLayout;
  list->addLayout(copy);
  list->addWidget(LB1, 1);
  list->addLayout(order);
  auto* add = new QHBoxLayout;
  add->addWidget(L_NewAddr);
  add->addWidget(E_Add, 1);
  add->addWidget(btnAdd);
  add->addWidget(btnDelete);
  auto* close = new QHBoxLayout;
  close->addStretch();
  close->addWidget(btnClose);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(list, 1);
  layout->addLayout(add);
  layout->addLayout(close);

  // Each lambda captures its button by value, since btnAdd1Click tells the target field by the
  // button it is given.
  for (QPushButton* button : {btnAdd1, btnAdd2, btnAdd3})
    connect(button, &QPushButton::clicked, this, [this, button] { btnAdd1Click(button); });
  // The item the signal carries is dropped; btnAdd1Click works on the current item, and passing
  // btnAdd1 selects the To field.
  connect(LB1, &QListWidget::itemDoubleClicked, this, [this] { btnAdd1Click(btnAdd1); });
  connect(btnAdd, &QToolButton::clicked, this, &TfrmHandBook::btnCopy1Click);
  connect(btnDelete, &QToolButton::clicked, this, &TfrmHandBook::btnDeleteClick);
  connect(btnPgUp, &QToolButton::clicked, this, &TfrmHandBook::btnPgUpClick);
  connect(btnPgDown, &QToolButton::clicked, this, &TfrmHandBook::btnPgDownClick);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
  connect(LB1, &QListWidget::currentRowChanged, this, &TfrmHandBook::SetButtons);
  connect(E_Add, &QLineEdit::textChanged, this, &TfrmHandBook::SetButtons);
  // The signals above report changes only, so the state of the still empty window is set here.
  SetButtons();
}

std::vector<std::string> TfrmHandBook::Entries() const {
  std::vector<std::string> entries;
  for (int i = 0; i < LB1->count(); ++i) entries.push_back(S(LB1->item(i)->text()));
  return entries;
}

void TfrmHandBook::SetEntries(const std::vector<std::string>& entries) {
  LB1->clear();
  QStringList items;
  items.reserve(static_cast<qsizetype>(entries.size()));
  for (const std::string& entry : entries) items.push_back(Q(entry));
  LB1->addItems(items);
  LB1->setCurrentRow(-1);
  // No row is current after the clear, so setCurrentRow(-1) need not emit a change; the buttons
  // are refreshed by a direct call.
  SetButtons();
}

// The captions are taken from the labels of the e-mail dialog at each showing, so they follow the
// label texts of that moment.
void TfrmHandBook::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Each button names the field it fills: "To:" << and so on.
  for (auto [button, label] : {std::pair{btnAdd1, Mail.L_To}, std::pair{btnAdd2, Mail.L_CC}, std::pair{btnAdd3, Mail.L_BCC}})
    button->setText("\"" + label->text() + "\" << ");
  SetButtons();
}

void TfrmHandBook::SetButtons() {
  const int selected = LB1->currentRow();
  btnPgUp->setEnabled(selected > 0);
  // With three entries, row 0 can only move down and row 2 only up (2 < 2 is false). With nothing
  // selected the row is -1 and both arrows are off.
  btnPgDown->setEnabled(selected >= 0 && selected < LB1->count() - 1);
  for (QWidget* button : std::initializer_list<QWidget*>{btnDelete, btnAdd1, btnAdd2, btnAdd3})
    button->setEnabled(selected >= 0);
  // Looked up in the list itself: a copy of a long book at every key press would be slow.
  const std::string typed = TrimAddressText(S(E_Add->text()));
  // CanAddAddress gets an empty first argument, so the entries already there are compared by
  // findItems alone: the whole text, with case, so "Info" does not count as a duplicate of "info".
  btnAdd->setEnabled(CanAddAddress({}, typed) && LB1->findItems(Q(typed), Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty());
}

void TfrmHandBook::btnAdd1Click(QPushButton* sender) {
  const QListWidgetItem* item = LB1->currentItem();
  // SetEntries takes rows unchecked, so a blank one is possible; it is not copied.
  if (item == nullptr || TrimAddressText(S(item->text())).empty()) return;
  QLineEdit* field = sender == btnAdd2 ? Mail.E_CC : sender == btnAdd3 ? Mail.E_BC : Mail.E_To;
  // setText emits textChanged, so filling the To field also makes the e-mail dialog decide again
  // whether Send is enabled.
  field->setText(Q(AppendAddress(S(field->text()), S(item->text()))));
}

void TfrmHandBook::btnCopy1Click() {
  // The enabled state of btnAdd serves as the test of the typed text, so it is brought up to date
  // first; this also covers a direct call of the method.
  SetButtons();
  if (!btnAdd->isEnabled()) return;
  LB1->addItem(Q(TrimAddressText(S(E_Add->text()))));
  LB1->setCurrentRow(LB1->count() - 1);
  E_Add->clear();
  SetButtons();
}

void TfrmHandBook::btnDeleteClick() {
  const int row = LB1->currentRow();
  if (row < 0) return;
  // takeItem passes ownership to the caller, so the item must be deleted here.
  delete LB1->takeItem(row);
  // The list may report its new current row while the item is still being removed; this call uses
  // the final count.
  SetButtons();
}

void TfrmHandBook::MoveSelected(int offset) {
  const int row = LB1->currentRow();
  const int other = row + offset;
  // The test of row is needed besides the range of other: with nothing selected, -1 + 1 gives 0,
  // which would pass as a valid target.
  if (row < 0 || other < 0 || other >= LB1->count()) return;
  QListWidgetItem* item = LB1->takeItem(row);
  // The target index holds after the removal too: moving row 1 of three down leaves two rows, and
  // inserting at 2 appends it.
  LB1->insertItem(other, item);
  // Taking the item out moved the selection to another row; setting it back lets repeated clicks
  // carry the same entry on.
  LB1->setCurrentRow(other);
  SetButtons();
}

void TfrmHandBook::btnPgUpClick() { MoveSelected(-1); }
void TfrmHandBook::btnPgDownClick() { MoveSelected(1); }
