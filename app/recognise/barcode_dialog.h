// TfrmBAR: the barcode result window, with the symbology, the code in an edit field that the
// user can select from, and a button that copies the code to the clipboard.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class TfrmBAR : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmBAR(QWidget* parent = nullptr);

  QLabel* Lbl1 = nullptr;
  QLineEdit* E_Code = nullptr;
  QToolButton* btnCopy = nullptr;
  QPushButton* btnOK = nullptr;

  // Empties the clipboard, then puts the code on it, trimmed of blanks and control characters.
  void btnCopyClick();
};
