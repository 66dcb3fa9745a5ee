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
#include <span>

#include "platform/tcolor.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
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
  // --- Controls of shape (rounded-rectangle) layers. The editor makes none, but shows and
  // edits one that a layer carries; the layer notifications write its place and size into the
  // boxes as it is dragged ---
  QGroupBox* grEllipse = nullptr;
  QLineEdit* E_Left1 = nullptr;
  QLineEdit* E_Top1 = nullptr;
  QLineEdit* E_Width1 = nullptr;
  QLineEdit* E_Height1 = nullptr;
  QLineEdit* E_Angle1 = nullptr;
  QLineEdit* E_Transp1 = nullptr;
  QLineEdit* E_BorderW1 = nullptr;
  QLineEdit* E_Radius1 = nullptr;
  TUpDown* UD_Left1 = nullptr;
  TUpDown* UD_Top1 = nullptr;
  TUpDown* UD_Width1 = nullptr;
  TUpDown* UD_Height1 = nullptr;
  TUpDown* UD_Angle1 = nullptr;
  TUpDown* UD_Transp1 = nullptr;
  TUpDown* UD_BorderW1 = nullptr;
  TUpDown* UD_Radius1 = nullptr;
  QPushButton* BTN_BackgrCol1 = nullptr;
  QPushButton* BTN_BorderCol1 = nullptr;
  QPushButton* BTN_StartCol1 = nullptr;
  QPushButton* BTN_EndCol1 = nullptr;
  // "Fill:": the text's five fills and "Transparent".
  QComboBox* CB_Fill1 = nullptr;
  QCheckBox* CHB_Visible1 = nullptr;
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
  // A row of a number edit with its label and up-down.
  struct TNumberRow {
    const char* Label;
    QLineEdit** Edit;
    TUpDown** UpDown;
    const char* Name;
    int32_t Min, Max, Length;
  };
  void CreateTextGroup();
  void CreateShapeGroup();
  // The controls of a group, each reporting its changes to the editor: a number edit that
  // takes at most length characters with its up-down (columns 2 and 3), labelled rows of them,
  // a colour button, the fill box (with "Transparent" as the last item when asked) and a check
  // box across the row.
  static QGridLayout* GroupGrid(QGroupBox* group);
  // A label of the field of that name from the first column over columns of the row.
  static void AddLabel(QGridLayout* grid, const QString& field, const char* text, int row, int columns);
  void AddNumber(QGridLayout* grid, QLineEdit** edit, TUpDown** upDown, const QString& name, int32_t min,
                 int32_t max, int32_t length, int row);
  void AddNumbers(QGridLayout* grid, std::span<const TNumberRow> rows, int& row);
  void AddColourButton(QGridLayout* grid, QPushButton** button, const QString& name, int row, int column);
  QComboBox* AddFillBox(QGridLayout* grid, const QString& name, int row, bool withTransparent);
  QCheckBox* AddCheckBox(QGridLayout* grid, const char* name, const char* caption, int row);
  // The rows both groups have: "Border: " (colour and width), "Fill:", "Gradient color 1:" and
  // "Gradient color 2:", their controls named with the group's suffix.
  struct TFillRows {
    const char* Suffix;
    QPushButton** BorderColour;
    QLineEdit** BorderWidth;
    TUpDown** BorderUpDown;
    QComboBox** Fill;
    QPushButton** StartColour;
    QPushButton** EndColour;
    bool WithTransparent;
  };
  void AddFillRows(QGridLayout* grid, const TFillRows& controls, int& row);

  TfrmMainEd& Editor;
};
