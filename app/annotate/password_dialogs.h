// The two annotation password dialogs: TfrmPasswordSet asks for a new password twice,
// TfrmPasswordGet asks for the password of a protected page. Their entries take only the
// characters a password may have ("!" to "]" and "a" to "}"), show them as "*", and keep ESC
// to themselves.
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

class TfrmPasswordSet : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmPasswordSet(QWidget* parent = nullptr);

  QLabel* Label1 = nullptr;  // set by the caller
  QLineEdit* Edit1 = nullptr;
  QLabel* Label2 = nullptr;  // "Retype password:"
  QLineEdit* Edit2 = nullptr;
  QPushButton* btnOK = nullptr;  // enabled while the entries are equal and long enough
  QPushButton* btnCancel = nullptr;

  // OK is enabled exactly when both entries agree and are at least 4 characters long.
  void Edit1Change();
  // Shows the dialog modally; true for OK. Replaceable so that tests can answer it.
  std::function<bool(TfrmPasswordSet&)> Ask;

 protected:
  // A new title widens the window to it.
  void changeEvent(QEvent* event) override;
};

class TfrmPasswordGet : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmPasswordGet(QWidget* parent = nullptr);

  QLabel* Label2 = nullptr;  // the message line
  QLabel* Label1 = nullptr;  // "Password to access annotations:"
  QLineEdit* Edit1 = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

  std::function<bool(TfrmPasswordGet&)> Ask;

 protected:
  void changeEvent(QEvent* event) override;
};

// Makes the dialog at least as wide as its title needs in a title bar.
void FitWidthToTitle(QDialog& dialog);

// Gives a line edit the password entry's rules (shown as "*", only typeable characters, ESC
// swallowed).
void MakePasswordEntry(QLineEdit& edit);
