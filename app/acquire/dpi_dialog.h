// TfrmDPI: the resolution a PDF's pages are rendered at, chosen from a list.
#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;

class TfrmDPI : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmDPI(QWidget* parent = nullptr);

  QComboBox* CB_DPI = nullptr;  // the resolutions of kPdfDpiList
  QLabel* L1 = nullptr;
  QLabel* L2 = nullptr;
  QPushButton* btnOK = nullptr;
};
