// TfrmText: the floating panel beside the bitmap editor in which the current text layer's
// properties are shown and changed. The editor fills it from the layer's descriptor
// (TfrmMainEd::ShowProperties) and writes every changed control back into the descriptor,
// rendering the layer again (TfrmMainEd::PropertiesChanged). Its buttons add a text layer,
// remove the current one or merge all text layers into the page; closing it merges them, Esc
// drops them.
#pragma once

#include <QFont>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/tcolor.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class TfrmMainEd;
class TUpDown;

class TfrmText : public QWidget {
  Q_OBJECT

 public:
  static constexpr int32_t kClientWidth = 170;
  static constexpr int32_t kClientHeight = 510;

  explicit TfrmText(TfrmMainEd& editor);

  // --- Controls of text layers ---
  QGroupBox* grText = nullptr;
  QLineEdit* E_Left2 = nullptr;
  QLineEdit* E_Top2 = nullptr;
  QLineEdit* E_Width2 = nullptr;
  QLineEdit* E_Height2 = nullptr;
  QLineEdit* E_Angle2 = nullptr;
  QLineEdit* E_Transp2 = nullptr;
  QLineEdit* E_FSize2 = nullptr;
  QLineEdit* E_Spacing2 = nullptr;
  QLineEdit* E_BorderW2 = nullptr;
  TUpDown* UD_Left2 = nullptr;
  TUpDown* UD_Top2 = nullptr;
  TUpDown* UD_Width2 = nullptr;
  TUpDown* UD_Height2 = nullptr;
  TUpDown* UD_Angle2 = nullptr;
  TUpDown* UD_Transp2 = nullptr;
  TUpDown* UD_FSize2 = nullptr;
  TUpDown* UD_Spacing2 = nullptr;
  TUpDown* UD_BorderW2 = nullptr;
  QPushButton* BTN_Font2 = nullptr;
  QPushButton* BTN_FColor2 = nullptr;
  QPushButton* BTN_BorderCol2 = nullptr;
  QPushButton* BTN_StartCol2 = nullptr;
  QPushButton* BTN_EndCol2 = nullptr;
  QComboBox* CB_Fill2 = nullptr;
  QLineEdit* E_Text2 = nullptr;
  QCheckBox* CHB_AutoSize2 = nullptr;
  QCheckBox* CHB_Antialiasing2 = nullptr;
  QCheckBox* CHB_Visible2 = nullptr;
  // --- The group of shape layers (never shown: the editor makes none); the layer
  // notifications write a shape layer's place and size into its boxes ---
  QGroupBox* grEllipse = nullptr;
  QLineEdit* E_Left1 = nullptr;
  QLineEdit* E_Top1 = nullptr;
  QLineEdit* E_Width1 = nullptr;
  QLineEdit* E_Height1 = nullptr;
  // --- Buttons ---
  QPushButton* btnAdd = nullptr;
  QPushButton* btnRemove = nullptr;
  QPushButton* btnCompose = nullptr;

  // The index of the layer the panel shows (0 before it showed one).
  int32_t LayerIndex = 0;
  // The panel was placed beside the editor; it is placed again at its next showing when clear.
  bool Placed = false;
  // The font of the font dialog.
  QFont DialogFont;
  // Asks for a font starting from the given one; nothing when cancelled. Replaceable.
  std::function<std::optional<QFont>(const QFont& initial)> ChooseFont;

  // The colour a colour button shows, and setting it (the button-face colour when shown
  // disabled).
  static TColor ButtonColour(const QPushButton* button);
  static void SetButtonColour(QPushButton* button, TColor colour);
  static void ShowButtonFace(QPushButton* button);

  void btnAddClick();
  void btnRemoveClick();
  void btnComposeClick();
  // A colour button: the colour dialog from its colour; on OK the button takes the colour and
  // the change is written.
  void Color(QPushButton* button);
  void BTN_Font2Click();
  // Esc: every text layer is dropped (one undo step) and the panel closes.
  void FormKeyDown(int key);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Placed at the editor's bottom, at its right edge when the tool window is on the left, else
  // at its left edge; Merge All takes the focus.
  void FormShow();
  void CreateTextGroup();
  void CreateShapeGroup();

  TfrmMainEd& Editor;
};
