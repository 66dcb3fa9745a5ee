// TfrmApplyTo: the small dialog that asks whether a change reaches all pages or the selected
// pages. The caller sets its caption; the choice is kept between uses.
#pragma once

#include <QDialog>
#include <functional>

class QGroupBox;
class QPushButton;
class QRadioButton;

class TfrmApplyTo : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmApplyTo(QWidget* parent = nullptr);

  QGroupBox* Gr2 = nullptr;
  QRadioButton* RB1 = nullptr;  // all pages (chosen when created)
  QRadioButton* RB2 = nullptr;  // selected pages
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

  bool AllPages() const;
  // Shows the dialog modally; true for OK. Replaceable so that tests can answer it.
  std::function<bool(TfrmApplyTo&)> Ask;

 protected:
  void showEvent(QShowEvent* event) override;
};
