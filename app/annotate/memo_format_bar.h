// The format bar of the note editor and of the text style window: font face, size (typed, or
// stepped from 0 to 300), bold, italic, underline, alignment and text colour of the selection in
// a rich text editor. The bar follows the selection (Text2Controls) and applies the control the
// user changed (Controls2Text); a flag keeps the two from setting off each other.
#pragma once

#include <QToolBar>
#include <functional>

#include "app/annotate/color_panel.h"

class QActionGroup;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QTextEdit;
class QToolButton;

class TMemoFormatBar : public QToolBar {
  Q_OBJECT

 public:
  explicit TMemoFormatBar(QWidget* parent = nullptr);

  QComboBox* FontName = nullptr;  // the screen's fonts, sorted
  QLineEdit* FontSize = nullptr;
  QSpinBox* UpDown1 = nullptr;  // 0 to 300
  int32_t UpDown1Tag = 0;       // the position it was stepped to
  QToolButton* BoldButton = nullptr;
  QToolButton* ItalicButton = nullptr;
  QToolButton* UnderlineButton = nullptr;
  QToolButton* LeftAlign = nullptr;
  QToolButton* CenterAlign = nullptr;   // alignment 2
  QToolButton* RightAlign = nullptr;    // alignment 1
  QToolButton* JustifyAlign = nullptr;  // alignment 3, not shown
  TAnnColorPanel* ColorSelect = nullptr;

  // The editor whose selection the bar formats (none: the bar shows and applies nothing).
  std::function<QTextEdit*()> Editor;
  // After an attribute was applied (the owner marks its text changed and gives the focus back).
  std::function<void()> OnApplied;
  // The colour dialog (tests answer it).
  TColorChoice ColorDialog1;

  // Shows the attributes of the editor's selection.
  void Text2Controls();
  // Applies the attribute of the control that changed to the editor's selection.
  void Controls2Text(QObject* control);
  // The colour panel was pressed: a colour chosen is applied.
  void ColorSelectMouseDown();
  bool Updating() const { return updating_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool updating_ = false;
};
