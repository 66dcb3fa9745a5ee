// The bitmap editor's window: its construction (menus, main tool bar, tool window, status bar,
// views) and the set-up for a page that the caller runs before showing it (see main_ed.h).
#include "editor/main_ed.h"

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionDockWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>

#include "app/model/editor_host.h"
#include "app/model/messages.h"
#include "app/model/zoom_list.h"
#include "app/view/zoom_box.h"
#include "app/widgets/asking_window.h"
#include "core/iebitmap.h"
#include "editor/editor_cursors.h"
#include "editor/editor_rules.h"
#include "editor/previews_dialog.h"
#include "processing/vavodivproc.h"

namespace {

// Sizes of the window layout.
constexpr int kToolButtonSize = 30;
// Two columns of 30-pixel tool buttons take 60 of the 62 pixels. CreateTools makes the rest the
// gap between the two colour panels, 62 - 2 x 30 = 2, so this must not drop below twice
// kColourPanelSize.
constexpr int kToolWindowWidth = 62;
constexpr int kPaneWidth = 120;
constexpr int kZoomBoxWidth = 56;
constexpr int kPageBoxWidth = 78;
constexpr int kColourPanelSize = 30;
constexpr int kWidthBoxHeight = 30;
constexpr int kWidthPanelHeight = 20;
constexpr int kToolIconSize = 20;
constexpr QSize kWidthPicture(54, 24);
// The swatch panel: 14-pixel swatches 15 pixels apart, four to a row, nine rows at most.
constexpr int kSwatchSize = 14;
// With a left margin of 1, the fourth swatch of a row starts at 1 + 15 x 3 = 46 and ends at 60,
// inside the 62 pixels of the tool window.
constexpr int kSwatchPitch = 15;
constexpr int kSwatchColumns = 4;
constexpr int kMaxSwatches = 36;
// The rows start kWidthPanelHeight below the panel's top, so the ninth starts at 20 + 15 x 8 = 140
// and ends at 154, which fits here.
constexpr int kSwatchPanelTall = 170;
// Room for two rows, eight swatches: the second ends at 20 + 15 + 14 = 49.
constexpr int kSwatchPanelShort = 52;
// The page view's background until the caller gives the strip's.
constexpr TColor kViewGrey = 0x808080;

// A colour panel that reports presses; a swatch also shows its bevel while the mouse is over it.
class TSwatch : public QFrame {
 public:
  // The flag picks both the resting look and the hover behaviour: a swatch with a bevel rests
  // without a frame, while a panel without one keeps its box. The background must fill itself,
  // because the colour is shown through the palette's Window role.
  TSwatch(QWidget* parent, std::function<void()> pressed, bool bevel)
      : QFrame(parent), Pressed(std::move(pressed)), Bevel(bevel) {
    setFrameShape(bevel ? QFrame::NoFrame : QFrame::Box);
    setAutoFillBackground(true);
  }

 protected:
  // Reacts to the press, not the release, and to any mouse button, since the event is not looked
  // at.
  void mousePressEvent(QMouseEvent*) override { Pressed(); }
  void enterEvent(QEnterEvent*) override {
    if (!Bevel) return;
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
  }
  void leaveEvent(QEvent*) override {
    if (Bevel) setFrameShape(QFrame::NoFrame);
  }

 private:
  // Must hold a target: calling an empty std::function throws.
  std::function<void()> Pressed;
  bool Bevel;
};

// The pictures of the tool buttons, drawn small.
QIcon ToolIcon(const std::string& tool) {
  QPixmap pixmap(kToolIconSize, kToolIconSize);
  // A new QPixmap has undefined content, so it is cleared before the strokes are drawn over it.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(Qt::black, 1.5));
  const QRectF box(3, 4, 14, 12);
  if (tool == "btnRect") {
    p.setPen(QPen(Qt::black, 1, Qt::DashLine));
    p.drawRect(box);
  } else if (tool == "btnPoly") {
    p.setPen(QPen(Qt::black, 1, Qt::DashLine));
    p.drawPolygon(QPolygonF({QPointF(3, 16), QPointF(6, 3), QPointF(17, 7), QPointF(12, 17)}));
  } else if (tool == "btnRect2") {
    p.drawRect(box);
  } else if (tool == "btnFilledRect") {
    p.setBrush(Qt::gray);
    p.drawRect(box);
  } else if (tool == "btnLine") {
    p.drawLine(QPointF(3, 17), QPointF(17, 3));
  } else if (tool == "btnText") {
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(16);
    p.setFont(font);
    p.drawText(pixmap.rect(), Qt::AlignCenter, "T");
  } else {
    // Tools without a drawing of their own borrow the picture of their cursor. A name that is
    // neither in a branch above nor in this map makes at() throw std::out_of_range, so a new tool
    // needs an entry in one of the two.
    const std::map<std::string, TEditorCursor> cursors = {
        {"btnPipe", TEditorCursor::Pipe},   {"btnFill", TEditorCursor::Fill},     {"btnPencil", TEditorCursor::Pencil},
        {"btnBrush", TEditorCursor::Brush}, {"btnSpray", TEditorCursor::Spray}, {"btnEraser", TEditorCursor::Eraser}};
    // Takes the top left 24 x 24 pixels of the cursor picture and scales them down to the 20 x 20
    // icon.
    p.drawPixmap(pixmap.rect(), EditorCursor(cursors.at(tool)).pixmap().copy(0, 0, 24, 24));
  }
  return QIcon(pixmap);
}

// Changes the label in place and hands it back, so that CreateStatusBar can pass the result
// straight to the status bar.
QWidget* FixedPane(QLabel* label, int width) {
  label->setFixedWidth(width);
  label->setFrameShape(QFrame::StyledPanel);
  return label;
}

}  // namespace

// Builds the widgets and wires them, but loads no page: the page image, the swatches and the
// captions that depend on the host come with PrepareForPage.
TfrmMainEd::TfrmMainEd(TEditorHost& host, QWidget* parent)
    : QMainWindow(parent),
      SprayGenerator(static_cast<std::mt19937::result_type>(std::chrono::steady_clock::now().time_since_epoch().count())),
      Host(host) {
  setObjectName("frmMainEd");
  QFont tahoma("Tahoma");
  tahoma.setPointSize(8);
  setFont(tahoma);
  // The order matters. The menus, the tool bar and the tools register their actions by name, and
  // ConnectHandlers looks these names up and also uses the views, ToolButtons, PgEditNr, CB_Zoom
  // and WBox, so it has to run after all the others.
  CreateViews();
  CreateMenus();
  CreateToolbar();
  CreateTools();
  CreateStatusBar();
  ConnectHandlers();
  // The size of a main window includes its bars, so their heights are added to the design size.
  // This needs the menu bar, tool bar and status bar to be filled already, or their size hints
  // would be too small.
  resize(kDesignWidth, kDesignHeight + menuBar()->sizeHint().height() + TBToolbar1->sizeHint().height() +
                           statusBar()->sizeHint().height());
  // ShowMessage, ChooseColour and MakePreviews are callables that can be replaced after
  // construction. The first two capture this window, so a copy of them must not be called once the
  // window is gone.
  ShowMessage = [this](QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, QString::fromStdString(MsgText("EdMsgCaption")), text, buttons, this);
    return static_cast<QMessageBox::StandardButton>(ExecAsked(box));
  };
  // A TColor keeps red in its low byte, then green, then blue, hence the shifts both ways: red
  // 255, green 128, blue 0 comes back as 0x0080FF. When the dialog gives no colour the result is
  // nullopt, which a caller must tell apart from black (0).
  ChooseColour = [this](TColor initial) -> std::optional<TColor> {
    const std::optional<QColor> chosen =
        AskColor(QColor(initial & 0xFF, (initial >> 8) & 0xFF, (initial >> 16) & 0xFF), this);
    if (!chosen) return std::nullopt;
    return TColor(chosen->red()) | TColor(chosen->green()) << 8 | TColor(chosen->blue()) << 16;
  };
  MakePreviews = [](TfrmMainEd& editor) { return std::make_unique<TfrmPreviews>(editor); };

  // Creation: grips in black and white, the pixel grid on from 500 %, six undo steps.
  IE1->SelColor1 = clBlack;
  IE1->SelColor2 = clWhite;
  IE1->PixelGrid = true;
  // A static member, so the threshold applies to every TVavodIvView in the program and not just to
  // IE1.
  TVavodIvView::PixelGridZoomThreshold = kGridThreshold;
  IE1->Proc().SetUndoLimit(kUndoLimit);
  ResetCBZoom(FZoomSteps);
  // The combo box is still empty here, so each item gets the same index as its step in FZoomSteps.
  for (const std::string& step : FZoomSteps) CB_Zoom->addItem(QString::fromStdString(step));
  // The swatches are children of P2 and set no cursor of their own, so they show this one too.
  P2->setCursor(EditorCursor(TEditorCursor::Pipe));
}

TfrmMainEd::~TfrmMainEd() = default;

// Gives null for a name that MakeAction has not registered. Callers such as CreateMenus and
// PrepareForPage use the result without a check, so the names they pass must match the registered
// ones letter for letter.
QAction* TfrmMainEd::Action(const std::string& name) const {
  const auto found = Actions.find(name);
  return found != Actions.end() ? found->second : nullptr;
}

// The window is the action's parent and deletes it; the map only finds it. Names must be unique: a
// second action with the same name would take over the map entry, and the first could no longer be
// found. The owner may be null, as it is for the menus, the tool bar and the tools, which place
// the action themselves.
QAction* TfrmMainEd::MakeAction(const char* name, const QString& caption, QWidget* owner) {
  auto* action = new QAction(caption, this);
  action->setObjectName(name);
  Actions[name] = action;
  if (owner != nullptr) owner->addAction(action);
  return action;
}

// IE1 is the central widget; IE2 and IE5 are small views lying over it that stay hidden until
// other code shows them, so their 10 x 10 size is only a starting value.
void TfrmMainEd::CreateViews() {
  IE1 = new TVavodIvView(this);
  IE1->setObjectName("IE1");
  IE1->setFrameShape(QFrame::NoFrame);
  IE1->SetBackground(kViewGrey);
  IE1->SelectionOptions = iesoAnimated | iesoSizeable | iesoMoveable | iesoSelectTranspLayers;
  ToolCursor = QCursor(Qt::CrossCursor);
  // Set on the viewport and not on the view itself, so that the scroll bars beside it do not
  // inherit the tool's cursor.
  IE1->viewport()->setCursor(ToolCursor);
  setCentralWidget(IE1);

  IE2 = new TVavodIvView(IE1);
  IE2->setObjectName("IE2");
  IE2->resize(10, 10);
  IE2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  IE2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  IE2->hide();

  // As a child of IE1's viewport, this view is positioned in viewport coordinates and is clipped
  // at its edges, so it cannot cover the scroll bars of IE1.
  IE5 = new TVavodIvView(IE1->viewport());
  IE5->setObjectName("IE5");
  IE5->resize(10, 10);
  IE5->setFrameShape(QFrame::NoFrame);
  IE5->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  IE5->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  IE5->viewport()->setCursor(Qt::SizeAllCursor);
  IE5->setToolTip("Right-click the layer to display context menu");
  // With this policy Qt sends customContextMenuRequested on a right click, which ConnectHandlers
  // answers with PopMenu; without it the signal would not come.
  IE5->setContextMenuPolicy(Qt::CustomContextMenu);
  IE5->hide();
  PopMenu = new QMenu(this);
  PopMenu->setObjectName("PopMenu");
  // These two entries are made without MakeAction, so Action() does not find them; use the members
  // popInser and popDelete.
  popInser = PopMenu->addAction("Insert");
  popInser->setObjectName("popInser");
  popDelete = PopMenu->addAction("Delete");
  popDelete->setObjectName("popDelete");
}

// Creates the entries and registers each by name; what they do is attached later in
// ConnectHandlers under the same names, so renaming an entry means changing it in both places.
void TfrmMainEd::CreateMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName("MenuToolBar");
  QMenu* file = bar->addMenu("&File");
  file->setObjectName("mnuFile");
  file->addAction(MakeAction("mnuReload", "Reload the page", nullptr));
  QAction* apply = MakeAction("mnuApply", "Apply changes to page and exit", nullptr);
  apply->setShortcut(QKeySequence("Ctrl+S"));
  // Disabled at the start, as is btnApply on the tool bar. The two are separate actions, so
  // enabling one does not enable the other.
  apply->setEnabled(false);
  file->addAction(apply);
  file->addAction(MakeAction("mnuExit", "Exit", nullptr));

  struct TItem {
    const char* name;
    const char* caption;
    const char* shortcut;
  };
  // Appends the entries in the order given; a null shortcut means that the entry has none.
  const auto fill = [this](QMenu* menu, std::initializer_list<TItem> items) {
    for (const TItem& item : items) {
      QAction* action = MakeAction(item.name, item.caption, nullptr);
      if (item.shortcut != nullptr) action->setShortcut(QKeySequence(item.shortcut));
      menu->addAction(action);
    }
  };
  QMenu* edit = bar->addMenu("&Edit");
  edit->setObjectName("mnuMEdit");
  fill(edit, {{"mnuUndo", "Undo", "Ctrl+Z"},
              {"mnuCut", "Cut", "Ctrl+X"},
              {"mnuCopy", "Copy", "Ctrl+C"},
              {"mnuPaste", "Paste", "Ctrl+V"},
              {"mnuCrop", "Crop", nullptr}});
  QMenu* image = bar->addMenu("&Image");
  image->setObjectName("mnuImage");
  fill(image, {{"mnuAdjust", "Adjust...", nullptr}, {"mnuEffects", "Filters...", nullptr}});
  // Entries appear in the order they are added, so the Image menu is filled in two steps to place
  // this submenu after Filters.
  mnuRotate = image->addMenu("Rotate");
  mnuRotate->setObjectName("mnuRotate");
  fill(mnuRotate, {{"mnu90anticlock", "Rotate 90\u00b0 left", nullptr},
                   {"mnu180", "Rotate 180\u00b0", nullptr},
                   {"mnu90clock", "Rotate 90\u00b0 right", nullptr},
                   {"mnuAnyAngle", "Any Angle...", nullptr}});
  fill(image, {{"mnuCutOut", "Cut", nullptr},
               {"mnuFlip", "Flip Vertical", nullptr},
               {"mnuMirror", "Flip Horizontal", nullptr},
               {"mnuNegative", "Negative", nullptr},
               {"mnuEdge", "Edge Detection", nullptr},
               {"mnuResize", "Resize...", nullptr},
               {"mnuRemovePixels", "Remove Isolated Pixels", nullptr},
               {"mnuRemoveNoise", "Remove Noise", nullptr},
               {"mnuRedEye", "Red Eye Reduction", nullptr},
               {"mnuDeskew", "Deskew", nullptr},
               {"mnuBalance", "Auto White Balance", nullptr},
               {"mnuConvertTo24", "Convert to True Color", nullptr},
               {"mnuReduceColors", "Reduce Colors...", nullptr},
               {"mnuConvertToGray", "Convert to Grayscale", nullptr},
               {"mnuConvertToBW", "Convert to Black and White", nullptr},
               {"mnuHistogram", "Histogram", nullptr},
               {"mnuInformation", "Image Properties", nullptr}});
  // Hidden but still registered, because ConnectHandlers looks it up and ties it to the same
  // handler as mnuCut.
  Action("mnuCutOut")->setVisible(false);
  SetHint(Action("mnuRedEye"), "Select an area that contains the red eye and click this item.");
  SetHint(Action("mnuBalance"), "For more accuracy you can pre-select an area that should be white.");
  QMenu* selection = bar->addMenu("&Selection");
  selection->setObjectName("mnuSelection");
  fill(selection, {{"mnuSelectAll", "Select All", "Ctrl+A"},
                   {"mnuInvert", "Invert Selection", "Ctrl+D"},
                   {"mnuDeselect", "Deselect", nullptr}});
  QMenu* help = bar->addMenu("&Help");
  help->setObjectName("mnuHelp");
  fill(help, {{"mnuAbout", "About...", nullptr}});
  // The signal comes just before a menu opens, so whatever mnuMEditClick changes is in place when
  // the entries appear. One handler serves all three menus.
  for (QMenu* menu : {edit, image, selection}) connect(menu, &QMenu::aboutToShow, this, [this] { mnuMEditClick(); });
  // The angle in degrees counter-clockwise, carried by the action itself: a quarter turn to the
  // right is 360 - 90 = 270. The tool bar's buttons carry the same values, since both sets go to
  // mnu90clockClick.
  Action("mnu90anticlock")->setData(90);
  Action("mnu180")->setData(180);
  Action("mnu90clock")->setData(270);
}

void TfrmMainEd::CreateToolbar() {
  TBToolbar1 = addToolBar("Main Toolbar");
  TBToolbar1->setObjectName("TBToolbar1");
  TBToolbar1->setAllowedAreas(Qt::TopToolBarArea);
  TBToolbar1->setFloatable(false);
  QStyle* style = QApplication::style();
  // SP_CustomBase stands for "no icon" here; such a button shows its caption instead. The action
  // is returned so that a call can go on to set its data, visibility or enabled state.
  const auto button = [&](const char* name, const QString& caption, QStyle::StandardPixmap icon = QStyle::SP_CustomBase) {
    QAction* action = MakeAction(name, caption, nullptr);
    if (icon != QStyle::SP_CustomBase) action->setIcon(style->standardIcon(icon));
    TBToolbar1->addAction(action);
    return action;
  };
  button("btnReload", "Reload", QStyle::SP_BrowserReload);
  button("btnCut", "Cut");
  button("btnCopy", "Copy");
  button("btnPaste", "Paste");
  button("btnUndo", "Undo", QStyle::SP_ArrowBack);
  TBToolbar1->addSeparator();
  button("btn90anticlock", "\u21ba 90")->setData(90);
  button("btn180", "180")->setData(180);
  button("btn90clock", "90 \u21bb")->setData(270);
  // This button and the next are hidden but must exist, as ConnectHandlers connects them by name.
  button("btnAdjust", "Adjust")->setVisible(false);
  button("btnEffects", "Filters")->setVisible(false);
  TBToolbar1->addSeparator();
  button("btnPrevPg", "Previous page", QStyle::SP_MediaSeekBackward);
  button("btnNextPg", "Next page", QStyle::SP_MediaSeekForward);
  PgEditNr = new QLineEdit(TBToolbar1);
  PgEditNr->setObjectName("PgEditNr");
  PgEditNr->setFixedWidth(kPageBoxWidth);
  TBToolbar1->addWidget(PgEditNr);
  TBToolbar1->addSeparator();
  button("btnZoomOut", "\u2212");
  button("btnZoomIn", "+");
  button("btnZoom100", "1:1");
  button("btnAutoZoom", "Fit");
  CB_Zoom = new QComboBox(TBToolbar1);
  CB_Zoom->setObjectName("CB_Zoom");
  CB_Zoom->setEditable(true);
  // Without this, Enter in the editable box would add the typed text to the list, and the items
  // would no longer match FZoomSteps.
  CB_Zoom->setInsertPolicy(QComboBox::NoInsert);
  CB_Zoom->setMinimumWidth(kZoomBoxWidth);
  WatchZoomBoxKeys(*CB_Zoom, [this] { CB_ZoomEnter(); });
  TBToolbar1->addWidget(CB_Zoom);
  TBToolbar1->addSeparator();
  button("btnApply", "Apply", QStyle::SP_DialogApplyButton)->setEnabled(false);
  button("btnExit", "Exit", QStyle::SP_DialogCloseButton);
}

// Stacks the tool grid, P1, the width box, the swatch panel P2 and the two colour panels in one
// column. The swatches themselves are made later, by CreatePaletteColors.
void TfrmMainEd::CreateTools() {
  TBTools = new QDockWidget("Tools", this);
  TBTools->setObjectName("TBTools");
  TBTools->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
  // The panel can be moved between the left and right side but neither closed nor floated, since
  // those features are left out.
  TBTools->setFeatures(QDockWidget::DockWidgetMovable);
  auto* panel = new QWidget(TBTools);
  panel->setFixedWidth(kToolWindowWidth);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* grid = new QGridLayout;
  grid->setSpacing(0);
  // Names and captions are parallel tables read with the same row and column, so a change to one
  // needs the same change in the other, and in the loop bounds 6 and 2. Each name must also be
  // known to ToolIcon.
  const char* const rows[][2] = {{"btnRect", "btnPoly"},     {"btnPipe", "btnFill"},        {"btnPencil", "btnBrush"},
                                 {"btnSpray", "btnEraser"}, {"btnRect2", "btnFilledRect"}, {"btnLine", "btnText"}};
  const char* const captions[][2] = {{"Rectangle selection", "Polygon selection"}, {"Pipette", "Fill"},
                                     {"Pencil", "Brush"},                          {"Spray", "Eraser"},
                                     {"Rectangle", "Filled rectangle"},            {"Line", "Text"}};
  for (int r = 0; r < 6; ++r) {
    for (int c = 0; c < 2; ++c) {
      QAction* tool = MakeAction(rows[r][c], captions[r][c], nullptr);
      // No action group ties the tools together, so Qt does not uncheck the others when one is
      // clicked; code that switches tools has to do that.
      tool->setCheckable(true);
      tool->setIcon(ToolIcon(rows[r][c]));
      // Stored row by row, so a tool's index is 2 x row + column: btnEraser in row 3, column 1 is
      // entry 7.
      ToolButtons.push_back(tool);
      auto* b = new QToolButton(panel);
      // The button takes its icon, tool tip and checked state from the action and follows later
      // changes, so code need only touch the action.
      b->setDefaultAction(tool);
      b->setFixedSize(kToolButtonSize, kToolButtonSize);
      b->setAutoRaise(true);
      grid->addWidget(b, r, c);
    }
  }
  column->addLayout(grid);
  P1 = new QWidget(panel);
  P1->setObjectName("P1");
  P1->setFixedHeight(kWidthPanelHeight);
  column->addWidget(P1);
  WBox = new QComboBox(panel);
  WBox->setObjectName("WBox");
  WBox->setFixedHeight(kWidthBoxHeight);
  WBox->setIconSize(kWidthPicture);
  WBox->setMaxVisibleItems(20);
  column->addWidget(WBox);
  P2 = new QWidget(panel);
  P2->setObjectName("P2");
  P2->setFixedHeight(kSwatchPanelTall);
  column->addWidget(P2);
  auto* p3 = new QWidget(panel);
  p3->setObjectName("P3");
  auto* colours = new QHBoxLayout(p3);
  colours->setContentsMargins(0, 0, 0, 0);
  colours->setSpacing(kToolWindowWidth - 2 * kColourPanelSize);
  // Loops over the addresses of the two members. The lambda copies that address, not the loop
  // variable itself, and reads the member only when pressed, so it stays valid after the loop and
  // passes the right panel to ColorPanelClick.
  for (QFrame** frame : {&ColorPanel, &ColorPanelBack}) {
    *frame = new TSwatch(p3, [this, frame] { ColorPanelClick(*frame); }, false);
    (*frame)->setFixedSize(kColourPanelSize, kColourPanelSize);
    colours->addWidget(*frame);
  }
  ColorPanel->setObjectName("ColorPanel");
  ColorPanelBack->setObjectName("ColorPanelBack");
  column->addWidget(p3);
  column->addStretch(1);
  // The tools keep their width, centred in a panel as wide as the title needs.
  auto* holder = new QWidget(TBTools);
  holder->setObjectName("ToolsHolder");
  auto* centred = new QHBoxLayout(holder);
  centred->setContentsMargins(0, 0, 0, 0);
  centred->setSpacing(0);
  centred->addStretch(1);
  centred->addWidget(panel);
  centred->addStretch(1);
  TBTools->setWidget(holder);
  // The title may change after construction, and a longer one needs a wider panel, so the fit is
  // repeated each time.
  connect(TBTools, &QWidget::windowTitleChanged, this, [this] { FitToolsToTitle(); });
  // Needs setWidget to have run, because the width is set on TBTools->widget().
  FitToolsToTitle();
  addDockWidget(Qt::RightDockWidgetArea, TBTools);
  // Sets the members and paints the panels together, so it can come only after the loop above has
  // created both panels.
  SetForegroundColour(clBlack);
  SetBackgroundColour(clWhite);
}

// Panes added with addWidget stand on the left and are covered while a temporary message shows,
// such as the status tips that SetHint sets; the permanent ones on the right, RzStatus5 and
// RzStatus4, stay visible. The order of the calls is the order on screen, which is why 6 and 5
// come before 4.
void TfrmMainEd::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName("StatusPanel");
  bar->setSizeGripEnabled(false);
  RzStatus1 = new QLabel(QString::fromStdString(MsgText("MsgReady")), bar);
  RzProgressBar = new QProgressBar(bar);
  RzStatus2 = new QLabel(bar);
  RzStatus3 = new QLabel(bar);
  RzStatus6 = new QLabel(bar);
  RzStatus5 = new QLabel(bar);
  RzStatus4 = new QLabel(bar);
  const std::pair<QWidget*, const char*> names[] = {{RzStatus1, "RzStatus1"}, {RzProgressBar, "RzProgressBar"},
                                                    {RzStatus2, "RzStatus2"}, {RzStatus3, "RzStatus3"},
                                                    {RzStatus6, "RzStatus6"}, {RzStatus5, "RzStatus5"},
                                                    {RzStatus4, "RzStatus4"}};
  for (const auto& [widget, name] : names) widget->setObjectName(name);
  bar->addWidget(FixedPane(RzStatus1, kPaneWidth));
  bar->addWidget(RzProgressBar);
  bar->addWidget(RzStatus2);
  RzStatus3->setAlignment(Qt::AlignCenter);
  // The only pane with a stretch factor, so it takes the spare width.
  bar->addWidget(RzStatus3, 1);
  bar->addWidget(RzStatus6);
  bar->addPermanentWidget(FixedPane(RzStatus5, kPaneWidth));
  bar->addPermanentWidget(FixedPane(RzStatus4, kPaneWidth));
  RzProgressBar->hide();
  RzStatus2->hide();
  RzStatus6->hide();
  // A QLabel has no click signal, so the window receives this pane's events through its event
  // filter.
  RzStatus5->installEventFilter(this);
}

// Ties actions to handlers by name; a menu entry and its tool bar twin share one handler. Needs
// every action and widget to exist already, so it runs after the Create methods.
void TfrmMainEd::ConnectHandlers() {
  const auto on = [this](const char* name, std::function<void()> handler) {
    connect(Action(name), &QAction::triggered, this, [handler = std::move(handler)] { handler(); });
  };
  // For handlers that serve several actions: the triggering action is passed along, so that the
  // handler can tell them apart by name or data.
  const auto withSender = [this](const char* name, void (TfrmMainEd::*handler)(QAction*)) {
    QAction* action = Action(name);
    connect(action, &QAction::triggered, this, [this, handler, action] { (this->*handler)(action); });
  };
  for (const char* name : {"mnuReload", "btnReload"}) on(name, [this] { mnuReloadClick(); });
  for (const char* name : {"mnuApply", "btnApply"}) on(name, [this] { mnuApplyClick(); });
  for (const char* name : {"mnuExit", "btnExit"}) on(name, [this] { mnuExitClick(); });
  for (const char* name : {"mnuUndo", "btnUndo"}) on(name, [this] { mnuUndoClick(); });
  for (const char* name : {"mnuCut", "btnCut", "mnuCutOut"}) on(name, [this] { mnuCutClick(); });
  for (const char* name : {"mnuCopy", "btnCopy"}) on(name, [this] { mnuCopyClick(); });
  for (const char* name : {"mnuPaste", "btnPaste"}) on(name, [this] { mnuPasteClick(); });
  on("mnuCrop", [this] { mnuCropClick(); });
  for (const char* name : {"mnuAdjust", "btnAdjust", "mnuEffects", "btnEffects", "mnuReduceColors"})
    withSender(name, &TfrmMainEd::mnuAdjustClick);
  for (const char* name : {"mnu90anticlock", "mnu180", "mnu90clock", "btn90anticlock", "btn180", "btn90clock"})
    withSender(name, &TfrmMainEd::mnu90clockClick);
  on("mnuAnyAngle", [this] { mnuAnyAngleClick(); });
  for (const char* name : {"mnuFlip", "mnuMirror", "mnuNegative", "mnuRemovePixels", "mnuRemoveNoise", "mnuDeskew",
                           "mnuConvertTo24", "mnuConvertToGray", "mnuConvertToBW"})
    withSender(name, &TfrmMainEd::mnuFlipClick);
  on("mnuEdge", [this] { mnuEdgeClick(); });
  on("mnuResize", [this] { mnuResizeClick(); });
  on("mnuRedEye", [this] { mnuRedEyeClick(); });
  on("mnuBalance", [this] { mnuBalanceClick(); });
  on("mnuHistogram", [this] { mnuHistogramClick(); });
  on("mnuInformation", [this] { mnuInformationClick(); });
  on("mnuAbout", [this] { mnuAboutClick(); });
  for (const char* name : {"mnuSelectAll", "mnuInvert", "mnuDeselect"}) withSender(name, &TfrmMainEd::mnuSelectAllClick);
  on("btnPrevPg", [this] { btnPrevPgClick(); });
  on("btnNextPg", [this] { btnNextPgClick(); });
  for (const char* name : {"btnZoom100", "btnAutoZoom"}) withSender(name, &TfrmMainEd::btnZoom100Click);
  for (const char* name : {"btnZoomIn", "btnZoomOut"}) withSender(name, &TfrmMainEd::btnZoomInClick);
  // The triggered signal comes from a click or a shortcut but not from setChecked, so code can
  // change the checked tool without running btnRectClick again.
  for (QAction* tool : ToolButtons) connect(tool, &QAction::triggered, this, [this, tool] { btnRectClick(tool); });
  connect(PgEditNr, &QLineEdit::returnPressed, this, [this] { PgEditNrAcceptText(PgEditNr->text()); });
  // The activated signal is sent only when the user picks an item, so setting the index or text
  // from code does not call the handler. The same holds for WBox below.
  connect(CB_Zoom, &QComboBox::activated, this, [this] { CB_ZoomSelect(); });
  connect(WBox, &QComboBox::activated, this, [this](int item) { WBoxChange(item); });
  connect(popInser, &QAction::triggered, this, [this] { popInserClick(); });
  connect(popDelete, &QAction::triggered, this, [this] { popDeleteClick(); });
  connect(IE5, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopMenu->exec(IE5->mapToGlobal(at)); });

  // LoadPage clears and refills IE1 with LoadingPage set; the test keeps those changes from being
  // handled as edits.
  IE1->OnImageChange = [this](TVavodIvView&) {
    if (!LoadingPage) IE1ImageChange();
  };
  IE1->OnSelectionChange = [this](TVavodIvView&) {
    const bool selected = IE1->GetSelected();
    // The menu entry and the tool bar button are separate actions, so both have to follow the
    // selection.
    Action("mnuCut")->setEnabled(selected);
    Action("btnCut")->setEnabled(selected);
  };
  IE1->OnPaint = [this](TVavodIvView&) { IE1Paint(); };
  IE1->OnMouseDown = [this](TVavodIvView&, TMouseButton b, TShiftState s, int32_t x, int32_t y) { IE1MouseDown(b, s, x, y); };
  IE1->OnMouseMove = [this](TVavodIvView&, TShiftState s, int32_t x, int32_t y) { IE1MouseMove(s, x, y); };
  IE1->OnMouseUp = [this](TVavodIvView&, TMouseButton b, TShiftState s, int32_t x, int32_t y) { IE1MouseUp(b, s, x, y); };
  // The last argument is a reference through which IE1MouseWheel tells the view whether it has
  // dealt with the wheel.
  IE1->OnMouseWheel = [this](TVavodIvView&, TShiftState, int32_t delta, int32_t, int32_t, bool& handled) {
    IE1MouseWheel(delta, handled);
  };
  // The key is passed by reference, so the handler can change what the view sees after it.
  IE1->OnKeyDown = [this](TVavodIvView&, int32_t& key, TShiftState) { IE1KeyDown(key); };
  IE1->OnLayerNotify = [this](TVavodIvView&, int32_t layer, TIELayerEvent event) { IE1LayerNotify(layer, event); };
  IE1->OnMouseEnterScroll = [this](TVavodIvView&) { IE1MouseEnterScroll(); };
  IE1->OnMouseLeaveScroll = [this](TVavodIvView&) { IE1MouseLeaveScroll(); };
  IE5->OnMouseDown = [this](TVavodIvView&, TMouseButton b, TShiftState, int32_t x, int32_t y) { IE5MouseDown(b, x, y); };
  IE5->OnMouseMove = [this](TVavodIvView&, TShiftState, int32_t x, int32_t y) { IE5MouseMove(x, y); };
  // Only releasing the left button ends the drag; letting go of another button leaves it running.
  IE5->OnMouseUp = [this](TVavodIvView&, TMouseButton b, TShiftState, int32_t, int32_t) {
    if (b == mbLeft) FPasteDragging = false;
  };
  IE5->OnKeyDown = [this](TVavodIvView&, int32_t& key, TShiftState) { IE5KeyDown(key); };
}

// Splits a hint at its first bar: "Cut|Cut the selection" gives the tool tip "Cut" and the status
// tip "Cut the selection", and any further bars stay in the status tip. Without a bar both get the
// whole text.
void TfrmMainEd::SetHint(QAction* action, const std::string& hint) {
  const QString text = QString::fromStdString(hint);
  const qsizetype bar = text.indexOf('|');
  action->setToolTip(bar < 0 ? text : text.left(bar));
  action->setStatusTip(bar < 0 ? text : text.mid(bar + 1));
}

// Keeps the converted colour and shows it on the panel, so that what is painted with and what is
// displayed cannot differ. Code that changes the foreground should go through here instead of
// setting the member. The low byte is red, so 0x0000FF shows as pure red.
void TfrmMainEd::SetForegroundColour(TColor colour) {
  Foreground = ColorToRGB(colour);
  QPalette palette = ColorPanel->palette();
  palette.setColor(QPalette::Window, QColor(Foreground & 0xFF, (Foreground >> 8) & 0xFF, (Foreground >> 16) & 0xFF));
  ColorPanel->setPalette(palette);
  ColorPanel->setAutoFillBackground(true);
}

void TfrmMainEd::SetBackgroundColour(TColor colour) {
  BackgroundPaint = ColorToRGB(colour);
  QPalette palette = ColorPanelBack->palette();
  palette.setColor(QPalette::Window,
                   QColor(BackgroundPaint & 0xFF, (BackgroundPaint >> 8) & 0xFF, (BackgroundPaint >> 16) & 0xFF));
  ColorPanelBack->setPalette(palette);
  ColorPanelBack->setAutoFillBackground(true);
}

void TfrmMainEd::CreatePaletteColors() {
  // Starts at the number of swatches already made, so a second call, as when PrepareForPage runs
  // again, adds none.
  for (int32_t i = static_cast<int32_t>(FSwatches.size()); i < kMaxSwatches; ++i) {
    auto* swatch = new TSwatch(P2, [this, i] { Panel1MouseDown(i); }, true);
    swatch->setObjectName(QString("Swatch%1").arg(i));
    // Column and row come from the remainder and quotient by four: swatch 5 is in column 1, row 1,
    // at x = 1 + 15 = 16 and y = 20 + 15 = 35.
    swatch->setGeometry(1 + kSwatchPitch * (i % kSwatchColumns), kWidthPanelHeight + kSwatchPitch * (i / kSwatchColumns),
                        kSwatchSize, kSwatchSize);
    // Stays hidden until DisplayPalette has a colour for it.
    swatch->hide();
    FSwatches.push_back(swatch);
  }
}

// Recolours the existing swatches and creates none, so CreatePaletteColors has to run first.
// Colours beyond the 36th would have no swatch and are not shown.
void TfrmMainEd::DisplayPalette(int32_t paletteType) {
  PaletteType = paletteType;
  const std::vector<TColor> colours = SwatchColours(paletteType);
  for (size_t i = 0; i < FSwatches.size(); ++i) {
    QFrame* swatch = FSwatches[i];
    swatch->setVisible(i < colours.size());
    // Swatches without a colour have just been hidden; going on would read past the end of
    // colours.
    if (i >= colours.size()) continue;
    const TColor c = colours[i];
    const QColor colour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    QPalette palette = swatch->palette();
    palette.setColor(QPalette::Window, colour);
    swatch->setPalette(palette);
    // The name is in the form #rrggbb, the reverse of the byte order in a TColor: 0x0000FF reads
    // #ff0000.
    swatch->setToolTip(colour.name());
  }
  P2->setFixedHeight(paletteType == 0 ? kSwatchPanelShort : kSwatchPanelTall);
}

// Fills the constructed window from the host: navigation, background, page image, zoom filter,
// swatches and the resize caption. The image is asked for as 24-bit, whatever the page's own
// format.
void TfrmMainEd::PrepareForPage() {
  ShowPageNavigation();
  Tag = 0;
  IE1->SetBackground(Host.StripBackground());
  LoadPage(true);
  IE1->SetZoomFilter(SettingFilter());
  RzStatus5->setText(QString::fromStdString(MsgText("MsgZoomON")));
  const int32_t page = Host.SelectedPage();
  // The kind is worked out from the host's figures for the page and not from IE1, whose image
  // LoadPage(true) has already turned into 24-bit.
  const TEditorPageKind kind = EditorPageKind(Host.PageConvert(), Host.PageSamplesPerPixel(page), Host.PageBitsPerSample(page));
  PageColorClass = kind.ColorClass;
  CreatePaletteColors();
  DisplayPalette(kind.PaletteType);
  Action("mnuResize")->setText(QString::fromStdString(Host.ResizeCaption()));
}

// Tries widths one pixel at a time, from the tools' own 62 up to 62 plus the title's width. If the
// title fits in none of them, the loop ends with the upper limit, which is then used; an empty
// title gives 62 at once.
void TfrmMainEd::FitToolsToTitle() {
  QStyleOptionDockWidget option;
  option.initFrom(TBTools);
  option.title = TBTools->windowTitle();
  // The option has to mirror the dock's real features, because the style reserves room for the
  // buttons they bring.
  option.movable = TBTools->features().testFlag(QDockWidget::DockWidgetMovable);
  option.closable = TBTools->features().testFlag(QDockWidget::DockWidgetClosable);
  option.floatable = TBTools->features().testFlag(QDockWidget::DockWidgetFloatable);
  const QFontMetrics metrics = TBTools->fontMetrics();
  // The narrowest panel, from the tools' own width on, whose title bar the style draws the
  // title in whole (the style takes margins and buttons beside the text, and elides by the
  // text's exact width).
  const int widest = kToolWindowWidth + metrics.horizontalAdvance(option.title);
  int width = kToolWindowWidth;
  for (; width < widest; ++width) {
    option.rect = QRect(0, 0, width, metrics.height());
    const int room = TBTools->style()
                         ->subElementRect(QStyle::SE_DockWidgetTitleBarText, &option, TBTools)
                         .width();
    // elidedText returns the text unchanged when it fits, so equality means that nothing is cut
    // off.
    if (metrics.elidedText(option.title, Qt::ElideRight, room) == option.title) break;
  }
  // Widens the holder only; the tools keep their fixed width and the stretches on both sides
  // centre them.
  TBTools->widget()->setMinimumWidth(width);
}

// The host counts pages from 0 and the user sees them from 1: page 0 of 5 disables the previous
// button, enables the next one and fills the placeholders with 1 and 5. With a single page both
// buttons are off.
void TfrmMainEd::ShowPageNavigation() {
  const int32_t page = Host.SelectedPage(), count = Host.PageCount();
  Action("btnPrevPg")->setEnabled(page > 0);
  Action("btnNextPg")->setEnabled(page < count - 1);
  std::string pageOf = ReplaceAll(MsgText("MsgPageOf"), "%n1", std::to_string(page + 1));
  PgEditNr->setText(QString::fromStdString(ReplaceAll(pageOf, "%n2", std::to_string(count))));
  setWindowTitle(QString::fromStdString(MsgText("EdMsgCaption") + " [" + Host.DocumentFileName() + "] " + MsgText("MsgPage") + " " +
                                        std::to_string(page + 1)));
}

// Replaces the view's image with the host's page and starts a fresh history. If the host cannot
// supply the image, IE1 stays empty.
void TfrmMainEd::LoadPage(bool to24Bit) {
  LoadingPage = true;
  IE1->Clear();
  IE1->Deselect();
  // Undo steps of the image shown before must not be applied to the new page.
  IE1->Proc().ClearAllUndo();
  TIEBitmap page;
  if (Host.CopyPageImage(Host.SelectedPage(), page)) {
    if (to24Bit && page.GetPixelFormat() != ie24RGB) page.ConvertToPixelFormat(ie24RGB);
    IE1->AssignImage(page);
  }
  // The image as taken stands on its page's grid.
  Grids = {TPageGridChange(page.GetWidth(), page.GetHeight())};
  IE1->Proc().UndoTag = 0;
  // Has to be reached on every way out: while the flag is set, OnImageChange is ignored and edits
  // would go unnoticed.
  LoadingPage = false;
}

// The host's setting is a plain number, so it is limited to rfNone to rfBicubic before the cast; a
// value beyond either end becomes the nearest valid filter.
TResampleFilter TfrmMainEd::SettingFilter() const {
  return static_cast<TResampleFilter>(std::clamp<int32_t>(Host.ZoomFilter(), rfNone, rfBicubic));
}
