// TfrmHandBook: the address book of the e-mail dialog, a small tool window shown modally under
// the address fields. It lists the book's addresses; the three "<<" buttons put the selected
// entry into the To, Cc or Bcc field of the e-mail dialog; "Add" takes a typed address into
// the book, "Remove" deletes the selected entry and the two arrows move it up and down. The
// book is read and written by the e-mail dialog.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;
class TfrmMail;

class TfrmHandBook : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmHandBook(TfrmMail& mail);

  QListWidget* LB1 = nullptr;
  QLabel* L_NewAddr = nullptr;
  QLineEdit* E_Add = nullptr;
  QPushButton* btnAdd1 = nullptr;  // to the To field
  QPushButton* btnAdd2 = nullptr;  // Cc
  QPushButton* btnAdd3 = nullptr;  // Bcc
  QToolButton* btnAdd = nullptr;     // "Add"
  QToolButton* btnDelete = nullptr;  // "Remove"
  QToolButton* btnPgUp = nullptr;
  QToolButton* btnPgDown = nullptr;
  QPushButton* btnClose = nullptr;   // "Exit"

  // The book's entries, and the book replaced by entries (nothing selected).
  std::vector<std::string> Entries() const;
  void SetEntries(const std::vector<std::string>& entries);

  // The enabled state of every button after the selection and the typed address.
  void SetButtons();
  // The selected entry into the field of the button (btnAdd1, btnAdd2 or btnAdd3); a double
  // click on an entry puts it into the To field.
  void btnAdd1Click(QPushButton* sender);
  // "Add": the typed address joins the book, selected; the typed text is cleared.
  void btnCopy1Click();
  void btnDeleteClick();
  void btnPgUpClick();
  void btnPgDownClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // The selected entry changes places with the one offset rows away and stays selected.
  void MoveSelected(int offset);

  TfrmMail& Mail;
};
