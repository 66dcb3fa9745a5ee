// The text layer panel (see text_panel.h).
#include "editor/text_panel.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>

#include "app/model/messages.h"
#include "editor/main_ed.h"
#include "editor/panel_controls.h"
#include "processing/vavodivproc.h"

namespace {

constexpr QSize kButtonSize(155, 25);
constexpr int kButtonGap = 6;
constexpr int kEditWidth = 44;
constexpr int kColourButtonWidth = 40;
// The panel sits this far inside the editor's edges.
constexpr int kPanelInset = 6;
constexpr int kPanelBottomGap = 4;

QColor QColourOf(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

}  // namespace

TfrmText::TfrmText(TfrmMainEd& editor)
    : QWidget(&editor, Qt::Tool | Qt::WindowStaysOnTopHint), Editor(editor) {
  setObjectName("frmText");
  // A tool window does not inherit the editor's font.
  setFont(editor.font());
  setAttribute(Qt::WA_ShowWithoutActivating);
  ChooseFont = [this](const QFont& initial) -> std::optional<QFont> {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, initial, this);
    if (!ok) return std::nullopt;
    return chosen;
  };
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kButtonGap, kButtonGap, kButtonGap, kButtonGap);
  column->setSpacing(kButtonGap);
  CreateTextGroup();
  CreateShapeGroup();
  column->addWidget(grText);
  column->addWidget(grEllipse);
  const std::pair<QPushButton**, const char*> buttons[] = {
      {&btnAdd, "btnAdd"}, {&btnRemove, "btnRemove"}, {&btnCompose, "btnCompose"}};
  for (const auto& [button, name] : buttons) {
    *button = new QPushButton(this);
    (*button)->setObjectName(name);
    (*button)->setFixedSize(kButtonSize);
    column->addWidget(*button, 0, Qt::AlignHCenter);
  }
  btnCompose->setText("Merge All");
  connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
  connect(btnRemove, &QPushButton::clicked, this, [this] { btnRemoveClick(); });
  connect(btnCompose, &QPushButton::clicked, this, [this] { btnComposeClick(); });
  // Key preview: Esc anywhere in the panel reaches FormKeyDown.
  installEventFilter(this);
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
  setFixedSize(kClientWidth, kClientHeight);
}

void TfrmText::CreateTextGroup() {
  grText = new QGroupBox(this);
  grText->setObjectName("grText");
  auto* grid = new QGridLayout(grText);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->setHorizontalSpacing(2);
  grid->setVerticalSpacing(3);
  int row = 0;
  // A label takes the colour buttons' column too where its row has no colour button.
  const auto label = [&](const char* text, int r, int columns = 2) {
    grid->addWidget(new QLabel(text, grText), r, 0, 1, columns);
  };
  // A number edit with its up-down in the row.
  const auto number = [&](QLineEdit** edit, TUpDown** upDown, const char* name, int32_t min, int32_t max,
                          int32_t length, int r) {
    *edit = new QLineEdit(grText);
    (*edit)->setObjectName(name);
    (*edit)->setFixedWidth(kEditWidth);
    FilterNumberKeys(*edit, TNumberKeys::Digits, length);
    *upDown = new TUpDown(grText, *edit, min, max);
    (*upDown)->setObjectName(QString(name).replace("E_", "UD_"));
    grid->addWidget(*edit, r, 2);
    grid->addWidget(*upDown, r, 3);
    connect(*edit, &QLineEdit::textChanged, this, [this, e = *edit] { Editor.PropertiesChanged(e); });
  };
  const auto colourButton = [&](QPushButton** button, const char* name, int r, int column = 1) {
    *button = new QPushButton(grText);
    (*button)->setObjectName(name);
    (*button)->setFixedWidth(kColourButtonWidth);
    grid->addWidget(*button, r, column);
    connect(*button, &QPushButton::clicked, this, [this, b = *button] { Color(b); });
  };
  const struct {
    const char* Label;
    QLineEdit** Edit;
    TUpDown** UpDown;
    const char* Name;
    int32_t Min, Max, Length;
  } numbers[] = {{"Left:", &E_Left2, &UD_Left2, "E_Left2", -500, 10000, 4},
                 {"Top:", &E_Top2, &UD_Top2, "E_Top2", -500, 10000, 4},
                 {"Width:", &E_Width2, &UD_Width2, "E_Width2", 2, 1000, 4},
                 {"Height:", &E_Height2, &UD_Height2, "E_Height2", 2, 1000, 4},
                 {"Angle:", &E_Angle2, &UD_Angle2, "E_Angle2", 0, 360, 3},
                 {"Transparency:", &E_Transp2, &UD_Transp2, "E_Transp2", 0, 255, 3}};
  for (const auto& n : numbers) {
    label(n.Label, row);
    number(n.Edit, n.UpDown, n.Name, n.Min, n.Max, n.Length, row++);
  }
  BTN_Font2 = new QPushButton("Font...", grText);
  BTN_Font2->setObjectName("BTN_Font2");
  grid->addWidget(BTN_Font2, row, 0);
  connect(BTN_Font2, &QPushButton::clicked, this, [this] { BTN_Font2Click(); });
  colourButton(&BTN_FColor2, "BTN_FColor2", row);
  number(&E_FSize2, &UD_FSize2, "E_FSize2", 0, 150, 3, row++);
  label("Spacing:", row);
  number(&E_Spacing2, &UD_Spacing2, "E_Spacing2", -10, 200, 3, row++);
  label("Border: ", row, 1);
  colourButton(&BTN_BorderCol2, "BTN_BorderCol2", row);
  number(&E_BorderW2, &UD_BorderW2, "E_BorderW2", 0, 50, 2, row++);
  label("Fill:", row, 1);
  CB_Fill2 = new QComboBox(grText);
  CB_Fill2->setObjectName("CB_Fill2");
  CB_Fill2->addItems({"Solid", "Gradient (horiz.)", "Gradient (vert.)", "Gradient 2 (horiz.)", "Gradient 2 (vert.)"});
  grid->addWidget(CB_Fill2, row++, 1, 1, 3);
  connect(CB_Fill2, &QComboBox::currentIndexChanged, this, [this] { Editor.PropertiesChanged(CB_Fill2); });
  label("Gradient color 1:", row);
  colourButton(&BTN_StartCol2, "BTN_StartCol2", row++, 2);
  label("Gradient color 2:", row);
  colourButton(&BTN_EndCol2, "BTN_EndCol2", row++, 2);
  label("Text:", row, 1);
  E_Text2 = new QLineEdit(grText);
  E_Text2->setObjectName("E_Text2");
  E_Text2->setLayoutDirection(Qt::LeftToRight);
  grid->addWidget(E_Text2, row++, 1, 1, 3);
  connect(E_Text2, &QLineEdit::textChanged, this, [this] { Editor.PropertiesChanged(E_Text2); });
  const std::pair<QCheckBox**, std::pair<const char*, const char*>> checks[] = {
      {&CHB_AutoSize2, {"CHB_AutoSize2", "Auto size"}},
      {&CHB_Antialiasing2, {"CHB_Antialiasing2", "Antialiasing"}},
      {&CHB_Visible2, {"CHB_Visible2", "Visible"}}};
  for (const auto& [box, names] : checks) {
    *box = new QCheckBox(names.second, grText);
    (*box)->setObjectName(names.first);
    grid->addWidget(*box, row++, 0, 1, 4);
    connect(*box, &QCheckBox::toggled, this, [this, b = *box] { Editor.PropertiesChanged(b); });
  }
}

void TfrmText::CreateShapeGroup() {
  grEllipse = new QGroupBox(this);
  grEllipse->setObjectName("grEllipse");
  auto* grid = new QGridLayout(grEllipse);
  const std::pair<QLineEdit**, std::pair<const char*, const char*>> boxes[] = {{&E_Left1, {"E_Left1", "Left:"}},
                                                                              {&E_Top1, {"E_Top1", "Top:"}},
                                                                              {&E_Width1, {"E_Width1", "Width:"}},
                                                                              {&E_Height1, {"E_Height1", "Height:"}}};
  int row = 0;
  for (const auto& [edit, names] : boxes) {
    grid->addWidget(new QLabel(names.second, grEllipse), row, 0);
    *edit = new QLineEdit(grEllipse);
    (*edit)->setObjectName(names.first);
    grid->addWidget(*edit, row++, 1);
  }
  grEllipse->hide();
}

TColor TfrmText::ButtonColour(const QPushButton* button) { return button->property("colour").toUInt(); }

void TfrmText::SetButtonColour(QPushButton* button, TColor colour) {
  button->setProperty("colour", colour);
  button->setStyleSheet("background-color: " + QColourOf(colour).name());
}

void TfrmText::ShowButtonFace(QPushButton* button) { button->setStyleSheet({}); }

void TfrmText::btnAddClick() {
  if (grText->isVisible()) Editor.btnLayerClick();
}

void TfrmText::btnRemoveClick() {
  TVavodIvView& view = *Editor.IE1;
  if (LayerIndex <= 0 || LayerIndex >= view.LayersCount()) return;
  view.Proc().SaveUndo(TIEUndoSource::ieuObjectsAndLayers);
  view.LayersRemove(LayerIndex);
  Editor.IE1ImageChange();
  const int32_t below = LayerIndex - 1;
  view.SetCurrentLayer(below);
  Editor.IE1LayerNotify(below, ielSelected);
  if (below == 0) {
    btnRemove->setEnabled(false);
    btnCompose->setEnabled(false);
  }
  TVavodIvView::PixelGridZoomThreshold =
      view.LayersCount() == 1 ? TfrmMainEd::kGridThreshold : TfrmMainEd::kNoGridThreshold;
}

void TfrmText::btnComposeClick() { Editor.ComposeTextLayers(); }

void TfrmText::Color(QPushButton* button) {
  const std::optional<TColor> chosen = Editor.ChooseColour(ButtonColour(button));
  if (!chosen) return;
  SetButtonColour(button, *chosen);
  Editor.PropertiesChanged(button);
}

void TfrmText::BTN_Font2Click() {
  const std::optional<QFont> chosen = ChooseFont(DialogFont);
  if (!chosen) return;
  DialogFont = *chosen;
  UD_FSize2->SetPosition(static_cast<int32_t>(std::lround(chosen->pointSizeF())));
  Editor.PropertiesChanged(BTN_Font2);
}

void TfrmText::FormKeyDown(int key) {
  if (key != Qt::Key_Escape) return;
  TVavodIvView& view = *Editor.IE1;
  if (Editor.HasTextLayers()) {
    view.Proc().SaveUndo(TIEUndoSource::ieuObjectsAndLayers);
    while (view.LayersCount() > 1) view.LayersRemove(view.LayersCount() - 1);
    Editor.IE1ImageChange();
    view.SetCurrentLayer(0);
    TVavodIvView::PixelGridZoomThreshold = TfrmMainEd::kGridThreshold;
  }
  close();
}

void TfrmText::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TfrmText::FormShow() {
  if (!Placed) {
    const QRect editor = Editor.frameGeometry();
    const int top = editor.top() + editor.height() - height() - Editor.statusBar()->height() - kPanelBottomGap;
    const bool toolsLeft = Editor.dockWidgetArea(Editor.TBTools) == Qt::LeftDockWidgetArea;
    move(toolsLeft ? editor.right() - kPanelInset - width() : editor.left() + kPanelInset, top);
    Placed = true;
  }
  btnCompose->setFocus();
}

void TfrmText::closeEvent(QCloseEvent* event) {
  if (Editor.HasTextLayers()) Editor.ComposeTextLayers();
  QWidget::closeEvent(event);
}

bool TfrmText::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    FormKeyDown(Qt::Key_Escape);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}
