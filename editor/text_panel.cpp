// The text layer panel (see text_panel.h).
#include "editor/text_panel.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <span>

#include "app/model/messages.h"
#include "app/widgets/asking_window.h"
#include "editor/main_ed.h"
#include "editor/panel_controls.h"
#include "processing/vavodivproc.h"

namespace {

// Builds a fixed-size tool window from two groups of controls, one for text layers and one for
// shape layers, and reports their changes to the editor through PropertiesChanged. Small helpers
// create each control, store it in its member, place it in the group's grid and connect it, while
// a row counter passed by reference carries the layout downwards. The buttons and the Esc key work
// on the editor's view instead: they remove, merge or drop layers. Esc drops the layers before it
// closes the panel, so the merge on closing finds none left.
constexpr QSize kButtonSize(155, 25);
constexpr int kButtonGap = 6;
constexpr int kEditWidth = 44;
constexpr int kColourButtonWidth = 40;
// The panel sits this far inside the editor's edges.
constexpr int kPanelInset = 6;
constexpr int kPanelBottomGap = 4;

// TColor keeps red in its low byte and blue in the third, so 0x0000FF becomes QColor(255, 0, 0).
QColor QColourOf(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

}  // namespace

TfrmText::TfrmText(TfrmMainEd& editor)
    : QWidget(&editor, Qt::Tool | Qt::WindowStaysOnTopHint), Editor(editor) {
  setObjectName("frmText");
  // A tool window does not inherit the editor's font.
  setFont(editor.font());
  setAttribute(Qt::WA_ShowWithoutActivating);
  ChooseFont = [this](const QFont& initial) { return AskFont(initial, this); };
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kButtonGap, kButtonGap, kButtonGap, kButtonGap);
  column->setSpacing(kButtonGap);
  // Both groups must be built before the column takes them, since grText and grEllipse are null
  // until then.
  CreateTextGroup();
  CreateShapeGroup();
  column->addWidget(grText);
  column->addWidget(grEllipse);
  // The table holds the addresses of the members, so the loop fills btnAdd, btnRemove and
  // btnCompose themselves before their clicks are connected.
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
  // The search goes through all levels but finds only widgets that exist now, so it must follow
  // the creation of the controls. One added later would not pass its Esc to the panel.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
  // The width leaves room for the buttons: 155 plus two margins of 6 is 167, within 170.
  setFixedSize(kClientWidth, kClientHeight);
}

// Makes an edit and its up-down as children of the grid's group box and stores both through the
// pointers given. The up-down's object name comes from the edit's: E_Left2 gives UD_Left2.
void TfrmText::AddNumber(QGridLayout* grid, QLineEdit** edit, TUpDown** upDown, const QString& name, int32_t min,
                         int32_t max, int32_t length, int row) {
  QWidget* group = grid->parentWidget();
  *edit = new QLineEdit(group);
  (*edit)->setObjectName(name);
  (*edit)->setFixedWidth(kEditWidth);
  FilterNumberKeys(*edit, TNumberKeys::Digits, length);
  *upDown = new TUpDown(group, *edit, min, max);
  (*upDown)->setObjectName(QString(name).replace("E_", "UD_"));
  grid->addWidget(*edit, row, 2);
  grid->addWidget(*upDown, row, 3);
  // Fires for text set by code as well as typed text. The lambda copies the edit's own pointer,
  // because the parameter is only the address of a member and is gone after the call.
  connect(*edit, &QLineEdit::textChanged, this, [this, e = *edit] { Editor.PropertiesChanged(e); });
}

void TfrmText::AddColourButton(QGridLayout* grid, QPushButton** button, const QString& name, int row, int column) {
  *button = new QPushButton(grid->parentWidget());
  (*button)->setObjectName(name);
  (*button)->setFixedWidth(kColourButtonWidth);
  grid->addWidget(*button, row, column);
  connect(*button, &QPushButton::clicked, this, [this, b = *button] { Color(b); });
}

// "Transparent" goes last so that the five fills keep indexes 0 to 4 in both groups; it gets 5.
QComboBox* TfrmText::AddFillBox(QGridLayout* grid, const QString& name, int row, bool withTransparent) {
  auto* box = new QComboBox(grid->parentWidget());
  box->setObjectName(name);
  box->addItems({"Solid", "Gradient (horiz.)", "Gradient (vert.)", "Gradient 2 (horiz.)", "Gradient 2 (vert.)"});
  if (withTransparent) box->addItem("Transparent");
  grid->addWidget(box, row, 1, 1, 3);
  // Connected after the items are in, because the first item added moves the current index from -1
  // to 0 and would already report a change.
  connect(box, &QComboBox::currentIndexChanged, this, [this, box] { Editor.PropertiesChanged(box); });
  return box;
}

QCheckBox* TfrmText::AddCheckBox(QGridLayout* grid, const char* name, const char* caption, int row) {
  auto* box = new QCheckBox(caption, grid->parentWidget());
  box->setObjectName(name);
  grid->addWidget(box, row, 0, 1, 4);
  connect(box, &QCheckBox::toggled, this, [this, box] { Editor.PropertiesChanged(box); });
  return box;
}

// Creating the grid with the group as parent installs it there, which is what lets the helpers
// find the group through grid->parentWidget().
QGridLayout* TfrmText::GroupGrid(QGroupBox* group) {
  auto* grid = new QGridLayout(group);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->setHorizontalSpacing(2);
  grid->setVerticalSpacing(3);
  return grid;
}

void TfrmText::AddLabel(QGridLayout* grid, const QString& field, const char* text, int row, int columns) {
  auto* label = new QLabel(text, grid->parentWidget());
  // Known to the language by the field it names.
  label->setObjectName("L_" + field);
  grid->addWidget(label, row, 0, 1, columns);
}

// Leaves row at the first free row: six entries starting at 0 end with row 6. Labels span columns
// 0 and 1, as the edit and up-down take 2 and 3.
void TfrmText::AddNumbers(QGridLayout* grid, std::span<const TNumberRow> rows, int& row) {
  for (const TNumberRow& n : rows) {
    AddLabel(grid, n.Name, n.Label, row, 2);
    AddNumber(grid, n.Edit, n.UpDown, n.Name, n.Min, n.Max, n.Length, row++);
  }
}

// Adds four rows. The border's label, colour button, edit and up-down share the first one, so only
// the last call for a row advances the counter.
void TfrmText::AddFillRows(QGridLayout* grid, const TFillRows& controls, int& row) {
  // A QString, so that the + below joins names; two plain character pointers could not be added.
  const QString suffix = controls.Suffix;
  AddLabel(grid, "E_BorderW" + suffix, "Border: ", row, 1);
  AddColourButton(grid, controls.BorderColour, "BTN_BorderCol" + suffix, row, 1);
  AddNumber(grid, controls.BorderWidth, controls.BorderUpDown, "E_BorderW" + suffix, 0, 50, 2, row++);
  AddLabel(grid, "CB_Fill" + suffix, "Fill:", row, 1);
  *controls.Fill = AddFillBox(grid, "CB_Fill" + suffix, row++, controls.WithTransparent);
  AddLabel(grid, "BTN_StartCol" + suffix, "Gradient color 1:", row, 2);
  AddColourButton(grid, controls.StartColour, "BTN_StartCol" + suffix, row++, 2);
  AddLabel(grid, "BTN_EndCol" + suffix, "Gradient color 2:", row, 2);
  AddColourButton(grid, controls.EndColour, "BTN_EndCol" + suffix, row++, 2);
}

void TfrmText::CreateTextGroup() {
  grText = new QGroupBox(this);
  grText->setObjectName("grText");
  QGridLayout* grid = GroupGrid(grText);
  int row = 0;
  const TNumberRow numbers[] = {{"Left:", &E_Left2, &UD_Left2, "E_Left2", -500, 10000, 4},
                                {"Top:", &E_Top2, &UD_Top2, "E_Top2", -500, 10000, 4},
                                {"Width:", &E_Width2, &UD_Width2, "E_Width2", 2, 1000, 4},
                                {"Height:", &E_Height2, &UD_Height2, "E_Height2", 2, 1000, 4},
                                {"Angle:", &E_Angle2, &UD_Angle2, "E_Angle2", 0, 360, 3},
                                {"Transparency:", &E_Transp2, &UD_Transp2, "E_Transp2", 0, 255, 3}};
  AddNumbers(grid, numbers, row);
  // The font button stands where other rows have their label, with the text colour and the size
  // beside it in the same row.
  BTN_Font2 = new QPushButton("Font...", grText);
  BTN_Font2->setObjectName("BTN_Font2");
  grid->addWidget(BTN_Font2, row, 0);
  connect(BTN_Font2, &QPushButton::clicked, this, [this] { BTN_Font2Click(); });
  AddColourButton(grid, &BTN_FColor2, "BTN_FColor2", row, 1);
  AddNumber(grid, &E_FSize2, &UD_FSize2, "E_FSize2", 0, 150, 3, row++);
  const TNumberRow spacing[] = {{"Spacing:", &E_Spacing2, &UD_Spacing2, "E_Spacing2", -10, 200, 3}};
  AddNumbers(grid, spacing, row);
  AddFillRows(grid, {"2", &BTN_BorderCol2, &E_BorderW2, &UD_BorderW2, &CB_Fill2, &BTN_StartCol2, &BTN_EndCol2, false},
              row);
  AddLabel(grid, "E_Text2", "Text:", row, 1);
  E_Text2 = new QLineEdit(grText);
  E_Text2->setObjectName("E_Text2");
  // Set explicitly, so the edit does not inherit a right-to-left direction from its parent.
  E_Text2->setLayoutDirection(Qt::LeftToRight);
  grid->addWidget(E_Text2, row++, 1, 1, 3);
  connect(E_Text2, &QLineEdit::textChanged, this, [this] { Editor.PropertiesChanged(E_Text2); });
  CHB_AutoSize2 = AddCheckBox(grid, "CHB_AutoSize2", "Auto size", row++);
  CHB_Antialiasing2 = AddCheckBox(grid, "CHB_Antialiasing2", "Antialiasing", row++);
  CHB_Visible2 = AddCheckBox(grid, "CHB_Visible2", "Visible", row++);
}

void TfrmText::CreateShapeGroup() {
  grEllipse = new QGroupBox(this);
  grEllipse->setObjectName("grEllipse");
  QGridLayout* grid = GroupGrid(grEllipse);
  int row = 0;
  const TNumberRow numbers[] = {{"Left:", &E_Left1, &UD_Left1, "E_Left1", -500, 10000, 4},
                                {"Top:", &E_Top1, &UD_Top1, "E_Top1", -500, 10000, 4},
                                {"Width:", &E_Width1, &UD_Width1, "E_Width1", 2, 1000, 4},
                                {"Height:", &E_Height1, &UD_Height1, "E_Height1", 2, 1000, 4},
                                {"Angle:", &E_Angle1, &UD_Angle1, "E_Angle1", 0, 360, 3},
                                {"Transparency:", &E_Transp1, &UD_Transp1, "E_Transp1", 0, 255, 3}};
  AddNumbers(grid, numbers, row);
  AddLabel(grid, "BTN_BackgrCol1", "Background color:", row, 2);
  AddColourButton(grid, &BTN_BackgrCol1, "BTN_BackgrCol1", row++, 2);
  AddFillRows(grid, {"1", &BTN_BorderCol1, &E_BorderW1, &UD_BorderW1, &CB_Fill1, &BTN_StartCol1, &BTN_EndCol1, true},
              row);
  const TNumberRow radius[] = {{"Radius:", &E_Radius1, &UD_Radius1, "E_Radius1", 0, 500, 3}};
  AddNumbers(grid, radius, row);
  CHB_Visible1 = AddCheckBox(grid, "CHB_Visible1", "Visible", row++);
  // Both groups share the one column, so the panel starts with the text group alone.
  grEllipse->hide();
}

// A button that was never given a colour has no such property and yields 0, which is black.
TColor TfrmText::ButtonColour(const QPushButton* button) { return button->property("colour").toUInt(); }

// The property is the value read back by ButtonColour; the style sheet only paints it.
void TfrmText::SetButtonColour(QPushButton* button, TColor colour) {
  button->setProperty("colour", colour);
  button->setStyleSheet("background-color: " + QColourOf(colour).name());
}

// Clears the paint but not the property, so ButtonColour still returns the colour.
void TfrmText::ShowButtonFace(QPushButton* button) { button->setStyleSheet({}); }

// Does nothing while the text group is hidden.
void TfrmText::btnAddClick() {
  if (grText->isVisible()) Editor.btnLayerClick();
}

void TfrmText::btnRemoveClick() {
  TVavodIvView& view = *Editor.IE1;
  // Layer 0 is the page and must stay; an index past the last layer is refused too.
  if (LayerIndex <= 0 || LayerIndex >= view.LayersCount()) return;
  // Saved before the removal, so that the undo step still contains the layer.
  view.Proc().SaveUndo(TIEUndoSource::ieuObjectsAndLayers);
  view.LayersRemove(LayerIndex);
  Editor.IE1ImageChange();
  // At least 0, because LayerIndex is at least 1 here: removing layer 3 selects layer 2.
  const int32_t below = LayerIndex - 1;
  view.SetCurrentLayer(below);
  Editor.IE1LayerNotify(below, ielSelected);
  if (below == 0) {
    btnRemove->setEnabled(false);
    btnCompose->setEnabled(false);
  }
  // The ordinary threshold returns only when the page is the sole layer left.
  TVavodIvView::PixelGridZoomThreshold =
      view.LayersCount() == 1 ? TfrmMainEd::kGridThreshold : TfrmMainEd::kNoGridThreshold;
}

void TfrmText::btnComposeClick() { Editor.ComposeTextLayers(); }

void TfrmText::Color(QPushButton* button) {
  const std::optional<TColor> chosen = Editor.ChooseColour(ButtonColour(button));
  if (!chosen) return;
  // The button takes the colour first, so the editor can read the new value from it.
  SetButtonColour(button, *chosen);
  Editor.PropertiesChanged(button);
}

void TfrmText::BTN_Font2Click() {
  const std::optional<QFont> chosen = ChooseFont(DialogFont);
  if (!chosen) return;
  DialogFont = *chosen;
  // Rounded to whole points, halves away from zero: 10.5 becomes 11.
  UD_FSize2->SetPosition(static_cast<int32_t>(std::lround(chosen->pointSizeF())));
  // Reported separately, since a new family or style at the same size changes no edit text.
  Editor.PropertiesChanged(BTN_Font2);
}

void TfrmText::FormKeyDown(int key) {
  if (key != Qt::Key_Escape) return;
  TVavodIvView& view = *Editor.IE1;
  if (Editor.HasTextLayers()) {
    // One save before the loop makes the whole removal a single undo step. The loop takes the top
    // layer each time, so with three layers 2 goes, then 1, and the page remains.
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
  // Spontaneous events come from the window system, such as a restore after minimising; they must
  // neither move the panel nor take the focus.
  if (!event->spontaneous()) FormShow();
}

void TfrmText::FormShow() {
  if (!Placed) {
    const QRect editor = Editor.frameGeometry();
    // With the editor's top at 100, its height 900, the panel 510 high and a status bar of 22, top
    // is 100 + 900 - 510 - 22 - 4 = 464.
    const int top = editor.top() + editor.height() - height() - Editor.statusBar()->height() - kPanelBottomGap;
    const bool toolsLeft = Editor.dockWidgetArea(Editor.TBTools) == Qt::LeftDockWidgetArea;
    move(toolsLeft ? editor.right() - kPanelInset - width() : editor.left() + kPanelInset, top);
    // Later showings keep the place the user dragged the panel to.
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
    // Swallows the key, which otherwise could travel on to a parent widget that has the same
    // filter and be handled twice.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}
