// TfrmResizeMain: the resize dialog of the page commands. It asks for the new width and height
// of the pages (the aspect ratio of the page it was opened with kept when asked), the
// resampling filter and whether all pages or only the selected ones are resized; the range
// choice is hidden when only the current page is to be resized.
#pragma once

#include <QDialog>
#include <cstdint>

#include "core/ietypes.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TfrmResizeMain : public QDialog {
  Q_OBJECT

 public:
  // pageWidth x pageHeight: the selected page's size; filter: the "ZoomFilter" setting;
  // onlyCurrentPage hides the range choice.
  TfrmResizeMain(QWidget* parent, int32_t pageWidth, int32_t pageHeight, int32_t filter, bool onlyCurrentPage);

  QLabel* L1 = nullptr;
  QLabel* L2 = nullptr;
  QLineEdit* E1 = nullptr;  // width
  QLineEdit* E2 = nullptr;  // height
  QComboBox* ComboBox1 = nullptr;
  QCheckBox* CB1 = nullptr;  // preserve aspect ratio
  QGroupBox* Gr2 = nullptr;
  QRadioButton* RB1 = nullptr;  // all pages
  QRadioButton* RB2 = nullptr;  // selected pages
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

  // The pages each range choice would resize, named beside the choices.
  void SetPageCounts(int32_t allPages, int32_t selectedPages);

  int32_t PageWidth() const { return Width; }
  int32_t PageHeight() const { return Height; }
  // The typed sides (0 when not a number) and the chosen filter.
  int32_t NewWidth() const;
  int32_t NewHeight() const;
  TResampleFilter Filter() const;
  // "Preserve aspect ratio" is checked; the height is the side the user typed last (the width
  // followed it), rather than the width.
  bool KeepsAspect() const;
  bool HeightTypedLast() const { return HeightLast; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void SideEdited(QLineEdit* edited);

  int32_t Width;
  int32_t Height;
  bool Coupling = false;  // one box is being written by the coupling
  bool HeightLast = false;
  int32_t AllCount = -1;
  int32_t SelectedCount = -1;
};
