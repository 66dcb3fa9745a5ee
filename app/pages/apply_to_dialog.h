// TfrmApplyTo: the small dialog that asks whether a change reaches all pages or the selected
// pages. The caller sets its caption, and its heading and page counts, so that the user sees
// what the change is and how many pages each choice changes; the choice is kept between uses.
#pragma once

#include <QDialog>
#include <cstdint>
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
  // The heading over the choice (the change asked for) and the pages of each choice; a count
  // below 0 is not shown.
  void SetPages(const QString& heading, int32_t allPages, int32_t selectedPages);
  // Shows the dialog modally; true for OK. Replaceable so that tests can answer it.
  std::function<bool(TfrmApplyTo&)> Ask;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  int32_t AllCount = -1;
  int32_t SelectedCount = -1;
};

// Names the two choices of a page range with the pages each changes: "All pages (7)",
// "Selected pages (2)"; a count below 0 leaves the name alone.
void SetPageChoiceTexts(QRadioButton& all, QRadioButton& selected, int32_t allPages, int32_t selectedPages);
