// The format bar (see memo_format_bar.h).
#include "app/annotate/memo_format_bar.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSpinBox>
#include <QTextEdit>
#include <QToolButton>
#include <algorithm>

#include "app/annotate/annotation_dialog_rules.h"
#include "app/annotate/memo_char_info.h"

namespace {

constexpr int32_t kFontNameWidth = 145;
constexpr int32_t kFontSizeWidth = 32;
// Bounds the stepping only: a size typed into FontSize goes through FontSizeFromText and is not
// held to this limit here.
constexpr int32_t kMaxStep = 300;

QToolButton* Button(TMemoFormatBar& bar, const char* name, const QString& text, bool checkable) {
  auto* button = new QToolButton(&bar);
  button->setObjectName(name);
  button->setText(text);
  button->setCheckable(checkable);
  bar.addWidget(button);
  return button;
}

}  // namespace

TMemoFormatBar::TMemoFormatBar(QWidget* parent) : QToolBar(parent) {
  setObjectName("StandardToolBar");
  FontName = new QComboBox(this);
  FontName->setObjectName("FontName");
  FontName->setFixedWidth(kFontNameWidth);
  FontName->addItems(ScreenFontNames());
  addWidget(FontName);
  FontSize = new QLineEdit("0", this);
  FontSize->setObjectName("FontSize");
  FontSize->setFixedWidth(kFontSizeWidth);
  addWidget(FontSize);
  UpDown1 = new QSpinBox(this);
  UpDown1->setObjectName("UpDown1");
  UpDown1->setRange(0, kMaxStep);
  addWidget(UpDown1);
  BoldButton = Button(*this, "BoldButton", "B", true);
  QFont bold = BoldButton->font();
  bold.setBold(true);
  BoldButton->setFont(bold);
  ItalicButton = Button(*this, "ItalicButton", "I", true);
  QFont italic = ItalicButton->font();
  italic.setItalic(true);
  ItalicButton->setFont(italic);
  UnderlineButton = Button(*this, "UnderlineButton", "U", true);
  QFont underline = UnderlineButton->font();
  underline.setUnderline(true);
  UnderlineButton->setFont(underline);
  addSeparator();
  LeftAlign = Button(*this, "LeftAlign", "Left", true);
  CenterAlign = Button(*this, "CenterAlign", "Center", true);
  RightAlign = Button(*this, "RightAlign", "Right", true);
  JustifyAlign = Button(*this, "JustifyAlign", "Justify", true);
  // The ids are the Align values (0 left, 1 right, 2 centre, 3 justify), not the order on the bar.
  // Being exclusive, the group releases the other buttons when one is checked, which both
  // directions of the bar rely on.
  auto* alignment = new QButtonGroup(this);
  alignment->setExclusive(true);
  alignment->addButton(LeftAlign, 0);
  alignment->addButton(RightAlign, 1);
  alignment->addButton(CenterAlign, 2);
  alignment->addButton(JustifyAlign, 3);
  // Justified text is kept when read but not offered.
  for (QAction* action : actions()) {
    // A toolbar shows and hides an added widget through the action that wraps it, so the action is
    // hidden and not the button, which stays in the group and can still be checked.
    if (widgetForAction(action) == JustifyAlign) action->setVisible(false);
  }
  addSeparator();
  ColorSelect = new TAnnColorPanel(this);
  ColorSelect->setObjectName("ColorSelect");
  addWidget(ColorSelect);
  ColorDialog1 = StandardColorChoice();

  // This signal also comes when Text2Controls sets the index; updating_ makes Controls2Text return
  // at once then.
  connect(FontName, &QComboBox::currentTextChanged, this, [this] { Controls2Text(FontName); });
  // Enter applies a typed size and goes no further (not to a dialog's default button).
  FontSize->installEventFilter(this);
  connect(UpDown1, &QSpinBox::valueChanged, this, [this](int value) {
    UpDown1Tag = value;
    Controls2Text(UpDown1);
  });
  // The clicked signal comes from the user and not from setChecked, and only after the button has
  // toggled, so Controls2Text reads the new states.
  for (QToolButton* button : {BoldButton, ItalicButton, UnderlineButton, LeftAlign, CenterAlign, RightAlign, JustifyAlign})
    connect(button, &QToolButton::clicked, this, [this, button] { Controls2Text(button); });
  connect(ColorSelect, &TAnnColorPanel::Pressed, this, &TMemoFormatBar::ColorSelectMouseDown);
}

bool TMemoFormatBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FontSize && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      Controls2Text(FontSize);
      return true;
    }
  }
  return QToolBar::eventFilter(watched, event);
}

void TMemoFormatBar::Text2Controls() {
  if (updating_) return;
  updating_ = true;
  const std::optional<TIEMemoEditCharInfo> info = GetMemoSelectionCharInfo(Editor ? Editor() : nullptr);
  if (info) {
    // A face the screen lacks (the notes' "Tahoma") shows as the face drawn in its place.
    FontName->setCurrentIndex(FontName->findText(ScreenFontNameOf(info->FontName)));
    FontSize->setText(QString::number(info->Size));
    // The spin box clamps to its range: a size of 400 reads 400 in FontSize but 300 here, and the
    // tag takes the clamped value.
    UpDown1->setValue(info->Size);
    UpDown1Tag = UpDown1->value();
    BoldButton->setChecked((info->Style & fsBold) != 0);
    ItalicButton->setChecked((info->Style & fsItalic) != 0);
    UnderlineButton->setChecked((info->Style & fsUnderline) != 0);
    ColorSelect->SetColor(info->Color);
    QToolButton* const aligned[] = {LeftAlign, RightAlign, CenterAlign, JustifyAlign};
    // The array follows the Align values, so 2 checks CenterAlign; a value above 3 is held to 3,
    // which keeps the index inside the array.
    aligned[std::min<uint8_t>(info->Align, 3)]->setChecked(true);
  }
  updating_ = false;
}

// Starts from the selection's present attributes, overwrites the one the control stands for and
// passes a mask naming it. updating_ is held meanwhile, so a Text2Controls set off by the change
// cannot reset the controls halfway.
void TMemoFormatBar::Controls2Text(QObject* control) {
  if (updating_) return;
  QTextEdit* editor = Editor ? Editor() : nullptr;
  if (editor == nullptr) return;
  updating_ = true;
  std::optional<TIEMemoEditCharInfo> info = GetMemoSelectionCharInfo(editor);
  int32_t attribute = 0;
  if (control == BoldButton || control == ItalicButton || control == UnderlineButton) {
    // The three buttons are read together because they share one Style value. Strikeout has no
    // button, so its bit is carried over: bold pressed on struck out text gives fsBold with
    // fsStrikeOut.
    info->Style = static_cast<TFontStyles>((BoldButton->isChecked() ? fsBold : 0) |
                                           (ItalicButton->isChecked() ? fsItalic : 0) |
                                           (UnderlineButton->isChecked() ? fsUnderline : 0) |
                                           (info->Style & fsStrikeOut));
    attribute = maStyle;
  } else if (control == FontName) {
    info->FontName = FontName->currentText();
    attribute = maFontName;
  } else if (control == FontSize) {
    info->Size = FontSizeFromText(FontSize->text().trimmed().toStdString());
    attribute = maSize;
  } else if (control == UpDown1) {
    info->Size = UpDown1Tag;
    attribute = maSize;
  } else if (control == ColorSelect) {
    info->Color = ColorSelect->Color();
    attribute = maColor;
  } else if (control == LeftAlign || control == CenterAlign || control == RightAlign || control == JustifyAlign) {
    info->Align = RightAlign->isChecked() ? 1 : CenterAlign->isChecked() ? 2 : JustifyAlign->isChecked() ? 3 : 0;
    attribute = maAlign;
  }
  if (attribute != 0) SetMemoSelectionCharInfo(*editor, *info, attribute);
  // Released before OnApplied, so that the owner may call Text2Controls from it.
  updating_ = false;
  if (OnApplied) OnApplied();
}

void TMemoFormatBar::ColorSelectMouseDown() {
  QColor color = ColorSelect->Color();
  // An accepted colour must be in the panel before Controls2Text, which reads it from there and
  // calls OnApplied itself. A cancelled dialog changes nothing but still calls OnApplied, so the
  // owner can take the focus back.
  if (ColorDialog1(color, this)) {
    ColorSelect->SetColor(color);
    Controls2Text(ColorSelect);
  } else if (OnApplied) {
    OnApplied();
  }
}
