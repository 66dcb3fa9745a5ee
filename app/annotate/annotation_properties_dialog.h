// TfrmAnnotationProperties: the colour and line width of one line, freehand line, rectangle,
// solid rectangle or highlight. Five group boxes share the dialog's place; the main window
// shows the one for its object, fills it, and applies the values on OK. Its number entries
// take digits only and keep ESC to themselves.
#pragma once

#include <QDialog>
#include <functional>

#include "app/annotate/color_panel.h"
#include "platform/tcolor.h"

class QFont;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

// The dialog kinds the main window shows the dialog for (the numbers of their group boxes).
inline constexpr int32_t kAnnDialogFreehand = 6;
inline constexpr int32_t kAnnDialogHighlight = 7;
inline constexpr int32_t kAnnDialogLine = 8;
inline constexpr int32_t kAnnDialogRectangle = 9;
inline constexpr int32_t kAnnDialogSolidRectangle = 10;

// What the properties dialog shows and returns: the colour of its group box and, for lines and
// rectangles, the pen width.
struct TAnnotationLook {
  TColor Color = 0;
  int32_t PenWidth = 1;
};

class TfrmAnnotationProperties : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmAnnotationProperties(QWidget* parent = nullptr);

  QGroupBox* Box9 = nullptr;  // straight line, freehand line, rectangle
  TAnnColorPanel* col9 = nullptr;
  QSpinBox* E9UD = nullptr;  // pen width 1 to 50
  QLineEdit* E9 = nullptr;   // its entry
  QGroupBox* Box7 = nullptr;  // highlight
  TAnnColorPanel* col7 = nullptr;
  QGroupBox* Box10 = nullptr;  // solid rectangle
  TAnnColorPanel* col10 = nullptr;
  QGroupBox* box11 = nullptr;  // text (not shown by the main window)
  QPushButton* btn11 = nullptr;
  QSpinBox* E11UD = nullptr;  // 6 to 900
  QLineEdit* E11 = nullptr;
  TAnnColorPanel* col11 = nullptr;
  QGroupBox* box12 = nullptr;  // text box (not shown by the main window)
  QPushButton* btn12 = nullptr;
  QSpinBox* E12UD = nullptr;
  QLineEdit* E12 = nullptr;
  TAnnColorPanel* col12 = nullptr;
  TAnnColorPanel* col122 = nullptr;  // box background
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;
  // Tag: the object the dialog edits.
  int32_t Tag = -1;

  // Hides every group box.
  void HideBoxes();
  // The clicked panel's colour through the colour choice.
  void col9Click(TAnnColorPanel& panel);
  // The font of a text box: its size from and to the size entry (the colour stays the panel's).
  void btn11Click();
  void btn12Click();

  // Replaceable so that tests can answer them.
  TColorChoice ColDlg;
  std::function<bool(QFont& font, QWidget* parent)> FontDialog1;
  // Shows the dialog modally; true for OK.
  std::function<bool(TfrmAnnotationProperties&)> Ask;
  // Places the dialog before it shows (the main window sets it).
  std::function<void(TfrmAnnotationProperties&)> Place;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FontClick(TAnnColorPanel& panel, QSpinBox& size);
};
