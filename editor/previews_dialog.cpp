// The adjustment previews dialog (see previews_dialog.h).
#include "editor/previews_dialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStandardPaths>
#include <QTabWidget>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

#include "app/model/messages.h"
#include "app/widgets/asking_window.h"
#include "core/iebitmap.h"
#include "editor/hsv_box.h"
#include "editor/main_ed.h"
#include "editor/panel_controls.h"
#include "views/vavodivview.h"

namespace {

constexpr QSize kViewSize(300, 230);
constexpr int32_t kStep10 = 10;
constexpr int32_t kMaxExtent = 32767;

QString Text(std::string_view name) { return QString::fromStdString(MsgText(name)); }
QString Label(std::string_view name, const char* suffix = ":") { return Text(name) + suffix; }

// The real an edit shows for a bar position (gamma, radius: position / 100).
QString RealText(int32_t position) { return QLocale().toString(position / 100.0); }

// An edit's real (0 when it holds none).
double RealOf(const QLineEdit* edit) {
  bool ok = false;
  // The text is read by the current locale, the same one RealText writes with, so what a bar puts
  // into its edit reads back as the same number.
  const double value = QLocale().toDouble(edit->text(), &ok);
  return ok ? value : 0;
}

// The picture into an ie24RGB image of its size.
void CopyPicture(const QImage& picture, TIEBitmap& image) {
  // BGR888 stores blue, green, red, the order in which TIERGBTriple is filled in ReadPage, so the
  // bytes need no swapping. The rows are copied one at a time because each image may pad its rows
  // differently: a row 101 pixels wide holds 303 bytes of picture, whatever its stride.
  const QImage rows = picture.convertToFormat(QImage::Format_BGR888);
  if (!image.Allocate(rows.width(), rows.height(), ie24RGB)) return;
  const auto bytes = static_cast<size_t>(rows.width()) * 3;
  for (int32_t y = 0; y < rows.height(); ++y)
    std::memcpy(image.GetScanline(y), rows.constScanLine(y), bytes);
}

}  // namespace

TfrmPreviews::TfrmPreviews(TfrmMainEd& editor)
    : QDialog(&editor), Editor(editor), PreviewBase(std::make_unique<TIEBitmap>()) {
  setObjectName("frmPreviews");
  // An empty string means that no file was chosen; Button4Click and Button5Click then leave
  // everything as it was.
  ChooseFilterFile = [this](bool save) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QFileDialog dialog(this, Text(save ? "IE_SaveFilter" : "IE_LoadFilter"), folder,
                       "Filter (*.flt)");
    dialog.setDefaultSuffix("flt");
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (ExecAsked(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
      return std::string();
    return dialog.selectedFiles().front().toStdString();
  };
  auto* grid = new QGridLayout(this);
  L1 = new QLabel(this);
  L2 = new QLabel(this);
  IE1 = new TVavodIvView(this);
  IE2 = new TVavodIvView(this);
  for (TVavodIvView* view : {IE1, IE2}) view->setMinimumSize(kViewSize);
  IE1->setObjectName("IE1");
  IE2->setObjectName("IE2");
  IE1->viewport()->installEventFilter(this);
  // IE2 shows what is visible in IE1, so a scroll or zoom there needs a new cut of the picture as
  // well as a new zoom text.
  IE1->OnViewChange = [this](TVavodIvView&, int32_t) {
    UpdatePreview();
    ShowZoom();
  };
  // Press and release both place the light or the lens, so after a drag the position of the
  // release is the one that stays.
  const auto placeByMouse = [this](TVavodIvView&, TMouseButton, TShiftState, int32_t x, int32_t y) {
    IE2MouseUp(x, y);
  };
  IE2->OnMouseDown = placeByMouse;
  IE2->OnMouseUp = placeByMouse;
  Button6 = new QToolButton(this);
  Button6->setObjectName("Button6");
  Button6->setText("<<");
  L10 = new QLabel(this);
  grid->addWidget(L1, 0, 0);
  grid->addWidget(L2, 0, 2);
  grid->addWidget(IE1, 1, 0);
  grid->addWidget(Button6, 1, 1);
  grid->addWidget(IE2, 1, 2);
  grid->addWidget(L10, 2, 0);
  PageControl = new QTabWidget(this);
  grid->addWidget(PageControl, 3, 0, 1, 3);
  auto* buttons = new QHBoxLayout;
  btnReset = new QPushButton(this);
  btnApply = new QPushButton(this);
  btnOK = new QPushButton(this);
  btnCancel = new QPushButton(this);
  for (QPushButton* button : {btnReset, btnApply, btnOK, btnCancel}) buttons->addWidget(button);
  btnOK->setDefault(true);
  grid->addLayout(buttons, 4, 0, 1, 3);
  connect(Button6, &QToolButton::clicked, this, [this] { Button6Click(); });
  connect(btnReset, &QPushButton::clicked, this, [this] { btnResetClick(); });
  connect(btnApply, &QPushButton::clicked, this, [this] { btnApplyClick(); });
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  CreatePages();
  // Connected after CreatePages, so adding the tabs doesn't call it. Later, Ready mutes it while
  // FormActivate hides tabs and picks the first one, when the values aren't set yet.
  connect(PageControl, &QTabWidget::currentChanged, this, [this] {
    if (Ready) PageControlChange();
  });
  Localize();
}

TfrmPreviews::~TfrmPreviews() = default;

// --- Pages --------------------------------------------------------------------------------------

QWidget* TfrmPreviews::AddPage(TPreviewPage page) {
  auto* widget = new QWidget(PageControl);
  // The page's identity travels with the widget, because the tabs are added in an order of their
  // own and a tab's index is not its TPreviewPage value. ActivePage, ActivatePage and Localize
  // read this property.
  widget->setProperty("tag", static_cast<int>(page));
  PageControl->addTab(widget, {});
  return widget;
}

// The helpers below share grid, group and row by reference. A call of page must come first, since
// it points them to a new group and sets row back to 0. After that, bar moves to the next row by
// itself, while label and number leave row alone, so two numbers can stand side by side and the
// caller advances it.
void TfrmPreviews::CreatePages() {
  QGridLayout* grid = nullptr;
  QGroupBox* group = nullptr;
  int row = 0;
  const auto page = [&](TPreviewPage tag) {
    QWidget* widget = AddPage(tag);
    auto* outer = new QVBoxLayout(widget);
    group = new QGroupBox(widget);
    group->setObjectName(QString("group%1").arg(tag));
    outer->addWidget(group);
    grid = new QGridLayout(group);
    row = 0;
  };
  const auto label = [&](const char* name, int column = 0) {
    auto* l = new QLabel(group);
    l->setObjectName(name);
    grid->addWidget(l, row, column);
  };
  const auto edit = [&](QLineEdit** e, const char* name, TNumberKeys keys) {
    *e = new QLineEdit(group);
    (*e)->setObjectName(name);
    (*e)->setFixedWidth(56);
    FilterNumberKeys(*e, keys);
    return *e;
  };
  // A bar (a track bar or a scroll bar) with the edit of its value.
  const auto bar = [&](QAbstractSlider** b, QLineEdit** e, const char* barName,
                       const char* editName, int32_t min, int32_t max, bool scrollBar, bool real) {
    if (scrollBar) {
      *b = new QScrollBar(Qt::Horizontal, group);
    } else {
      *b = new QSlider(Qt::Horizontal, group);
    }
    (*b)->setObjectName(barName);
    (*b)->setRange(min, max);
    grid->addWidget(*b, row, 1);
    edit(e, editName,
         real      ? TNumberKeys::DigitsAndPoint
         : min < 0 ? TNumberKeys::DigitsAndMinus
                   : TNumberKeys::Digits);
    grid->addWidget(*e, row++, 2);
    // BarPairs is how the other methods find the partner of a bar or an edit, and whether the edit
    // shows the position itself or a hundredth of it.
    BarPairs.push_back({*b, *e, real});
    connect(*b, &QAbstractSlider::valueChanged, this, [this] { ValueChanged(); });
    // The edit's pointer is captured by value, because e is a parameter that no longer exists when
    // the signal comes.
    connect(*e, &QLineEdit::textChanged, this, [this, ed = *e] { EditChanged(ed); });
  };
  // A number edit with an up-down.
  const auto number = [&](QLineEdit** e, const char* name, int32_t min, int32_t max, int32_t step,
                          int column = 1) {
    edit(e, name, TNumberKeys::Digits);
    auto* upDown = new TUpDown(group, *e, min, max, step);
    grid->addWidget(*e, row, column);
    grid->addWidget(upDown, row, column + 1);
    // HeldNumber and SetNumber look up an edit's range in this list. The dialog also becomes the
    // edit's event filter, so that eventFilter can put the number in range when the focus leaves.
    UpDowns.push_back(upDown);
    (*e)->installEventFilter(this);
    connect(*e, &QLineEdit::textChanged, this, [this] { ValueChanged(); });
  };

  page(ppBrightness);
  label("LBrightness");
  bar(&TB12, &E21, "TB12", "E21", -100, 100, false, false);
  label("LContrast");
  bar(&TB1, &E1, "TB1", "E1", -100, 100, false, false);
  label("LGamma");
  bar(&TB14, &E37, "TB14", "E37", 1, 700, false, true);

  page(ppHSL);
  label("LHue");
  bar(&TB2, &E4, "TB2", "E4", -180, 180, false, false);
  label("LSaturation");
  bar(&TB3, &E2, "TB3", "E2", -100, 100, false, false);
  label("LLuminance");
  bar(&TB5, &E3, "TB5", "E3", -100, 100, false, false);

  page(ppRGB);
  label("LRed");
  bar(&TB6, &E7, "TB6", "E7", -255, 255, false, false);
  label("LGreen");
  bar(&TB7, &E6, "TB7", "E6", -255, 255, false, false);
  label("LBlue");
  bar(&TB8, &E5, "TB8", "E5", -255, 255, false, false);

  page(ppBumpMap);
  // Replaces the numbered name given by page; Localize looks for this one to set the title.
  group->setObjectName("groupLight");
  const struct {
    QLineEdit** Edit;
    const char* Name;
    const char* Label;
  } bumpEdits[] = {{&E22, "E22", "LLeft"},
                   {&E23, "E23", "LTop"},
                   {&E24, "E24", "LWidth"},
                   {&E25, "E25", "LHeight"}};
  for (const auto& b : bumpEdits) {
    label(b.Label);
    number(b.Edit, b.Name, 0, kMaxExtent, kStep10);
    ++row;
  }
  label("LOrigQty");
  number(&E26, "E26", 0, 100, kStep10);
  ++row;
  HSVBox2 = new THSVBox(group);
  HSVBox2->setObjectName("HSVBox2");
  // The colour box spans the rows counted so far, four for the light's place and one for the
  // quantity, so it has to be added after them.
  grid->addWidget(HSVBox2, 0, 3, row, 1);
  connect(HSVBox2, &THSVBox::Changed, this, [this] { ValueChanged(); });

  page(ppBlur);
  label("LRadius");
  bar(&SB2, &E39, "SB2", "E39", 1, 700, true, true);

  page(ppPrism);
  const std::pair<QLineEdit**, QLineEdit**> shifts[] = {{&E40, &E41}, {&E42, &E43}, {&E44, &E45}};
  const char* shiftLabels[] = {"LPrismRed", "LPrismGreen", "LPrismBlue"};
  const char* shiftNames[] = {"E40", "E41", "E42", "E43", "E44", "E45"};
  for (int i = 0; i < 3; ++i) {
    label(shiftLabels[i]);
    number(shifts[i].first, shiftNames[2 * i], 0, 40, 1, 1);
    // The first number of a pair takes column 1 and its up-down column 2; the second takes 3 and
    // 4. The row moves on after both.
    number(shifts[i].second, shiftNames[2 * i + 1], 0, 40, 1, 3);
    ++row;
  }

  page(ppWave);
  label("LAmplitude");
  number(&E32, "E32", 0, kMaxExtent, 1);
  ++row;
  label("LWaveLength");
  number(&E33, "E33", 0, kMaxExtent, 1);
  ++row;
  label("LPhase");
  number(&E34, "E34", 0, 359, 1);
  ++row;
  CB2 = new QCheckBox(group);
  CB2->setObjectName("CB2");
  grid->addWidget(CB2, row++, 0, 1, 3);
  connect(CB2, &QCheckBox::toggled, this, [this] { ValueChanged(); });

  page(ppLens);
  const std::pair<QLineEdit**, const char*> lensEdits[] = {
      {&E27, "E27"}, {&E28, "E28"}, {&E29, "E29"}, {&E30, "E30"}};
  const char* lensLabels[] = {"LLensLeft", "LLensTop", "LLensWidth", "LLensHeight"};
  for (int i = 0; i < 4; ++i) {
    label(lensLabels[i]);
    number(lensEdits[i].first, lensEdits[i].second, 0, kMaxExtent, kStep10);
    ++row;
  }
  label("LRefraction");
  number(&E31, "E31", 0, kMaxExtent, 1);
  ++row;

  page(ppMorph);
  label("LFilter");
  LB2 = new QListWidget(group);
  LB2->setObjectName("LB2");
  // Four empty rows must exist here, because Localize fills them by index.
  LB2->addItems({"", "", "", ""});
  LB2->setFixedHeight(4 * 18 + 4);
  grid->addWidget(LB2, row++, 1, 1, 2);
  connect(LB2, &QListWidget::currentRowChanged, this, [this] { ValueChanged(); });
  label("LWinSize");
  number(&E35, "E35", 1, 64, 1);
  ++row;

  page(ppUserFilter);
  auto* values = group;
  values->setObjectName("groupFilterValues");
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      // Kernel is stored row by row although the names run down the columns: row 1, column 0 is
      // Kernel[3] and named E9, while row 0, column 1 is Kernel[1] and named E11. The tag holds
      // the storage index, which KernelChanged uses to reach the value.
      QLineEdit*& e = Kernel[r * 3 + c];
      // The edits are named column by column: E8, E9, E10 down the first column.
      edit(&e, QString("E%1").arg(8 + c * 3 + r).toLatin1().constData(),
           TNumberKeys::DigitsAndMinus);
      e->setProperty("tag", r * 3 + c);
      grid->addWidget(e, r, c);
      connect(e, &QLineEdit::textChanged, this, [this, e] { KernelChanged(e); });
    }
  }
  row = 3;
  label("LDivisor");
  edit(&E20, "E20", TNumberKeys::DigitsAndMinus);
  // Nine follows the kernel's tags 0 to 8 and tells KernelChanged that this edit is the divisor.
  E20->setProperty("tag", 9);
  grid->addWidget(E20, row++, 1);
  connect(E20, &QLineEdit::textChanged, this, [this] { KernelChanged(E20); });
  auto* presets = new QGroupBox(values->parentWidget());
  presets->setObjectName("groupPresets");
  values->parentWidget()->layout()->addWidget(presets);
  auto* presetColumn = new QVBoxLayout(presets);
  ListBox1 = new QListWidget(presets);
  ListBox1->setObjectName("ListBox1");
  for (int32_t i = 0; i < IEPredefinedFilterCount; ++i) ListBox1->addItem(QString());
  presetColumn->addWidget(ListBox1);
  // Only a click loads a preset. ShowPage selects row 0 in code, and with a signal for the current
  // row that would overwrite the filter being shown.
  connect(ListBox1, &QListWidget::itemClicked, this, [this] { ListBox1Click(); });
  Button4 = new QPushButton(presets);
  Button5 = new QPushButton(presets);
  Button4->setObjectName("Button4");
  Button5->setObjectName("Button5");
  presetColumn->addWidget(Button4);
  presetColumn->addWidget(Button5);
  connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
  connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
  // The cast holds because page gives its widget a QVBoxLayout, which is a QBoxLayout. Turning its
  // direction puts the presets to the right of the values.
  static_cast<QBoxLayout*>(values->parentWidget()->layout())->setDirection(QBoxLayout::LeftToRight);

  page(ppReduceColors);
  label("LColors");
  bar(&SB1, &E17, "SB1", "E17", 2, 256, true, false);
}

void TfrmPreviews::Localize() {
  setWindowTitle(Text("IE_Preview"));
  L1->setText(Label("IE_Original"));
  L2->setText(Label("IE_Result"));
  btnOK->setText(Text("IE_OK"));
  btnCancel->setText(Text("IE_Cancel"));
  btnReset->setText(Text("IE_Reset"));
  btnApply->setText(Text("IE_Apply"));
  Button6->setToolTip(Text("IE_CopyResult"));
  Button4->setText(Text("IE_Load"));
  Button5->setText(Text("IE_Save"));
  CB2->setText(Text("IE_Reflective"));
  const char* morph[] = {"IE_Maximum", "IE_Minimum", "IE_Opening", "IE_Closing"};
  for (int i = 0; i < 4; ++i) LB2->item(i)->setText(Text(morph[i]));
  // The predefined filters in their order (processing/iefilter3x3.h).
  const std::pair<const char*, int> presets[] = {{"IE_FilterNone", 0},     {"IE_FilterBlur", 0},
                                                 {"IE_FilterEdges", 0},    {"IE_FilterEmboss", 0},
                                                 {"IE_FilterHighPass", 1}, {"IE_FilterHighPass", 2},
                                                 {"IE_FilterHighPass", 3}, {"IE_FilterLowPass", 1},
                                                 {"IE_FilterLowPass", 2}};
  // The list has IEPredefinedFilterCount rows and ListBox1Click uses the row as the filter's
  // index, so a filter added there must get its name here too.
  static_assert(std::size(presets) == IEPredefinedFilterCount);
  for (int i = 0; i < IEPredefinedFilterCount; ++i) {
    const auto [name, number] = presets[i];
    // A number above 0 takes the place of %n in the text, so the three high pass filters share one
    // message and differ by 1, 2 and 3.
    ListBox1->item(i)->setText(number == 0 ? Text(name) : Text(name).replace("%n", QString::number(number)));
  }
  const QString adjust = Text("IE_Brightness") + "/" + Text("IE_Contrast") + "/" + Text("IE_Gamma");
  const std::pair<TPreviewPage, QString> captions[] = {
      {ppBrightness, adjust},
      {ppHSL, Text("IE_Hue") + "/" + Text("IE_Saturation") + "/" + Text("IE_Luminance")},
      {ppRGB, Text("IE_Red") + "/" + Text("IE_Green") + "/" + Text("IE_Blue")},
      {ppUserFilter, Text("IE_UserFilter")},
      {ppBlur, Text("IE_Blur")},
      {ppPrism, Text("IE_Prism")},
      {ppBumpMap, Text("IE_BumpMap")},
      {ppLens, Text("IE_Lens")},
      {ppWave, Text("IE_Wave")},
      {ppMorph, Text("IE_MorphFilters")},
      {ppReduceColors, Text("IE_DecreaseColorDepth")}};
  // Captions are matched by tag and not by position, so moving a tab can't give it another page's
  // caption.
  for (int i = 0; i < PageControl->count(); ++i) {
    const auto tag = static_cast<TPreviewPage>(PageControl->widget(i)->property("tag").toInt());
    for (const auto& [page, caption] : captions)
      if (page == tag) PageControl->setTabText(i, caption);
  }
  // The number in a group's name is its TPreviewPage value, put there by CreatePages. If the enum
  // is renumbered, these names must follow, because a name that isn't found is skipped silently
  // and its group stays without a title.
  const std::pair<const char*, QString> groups[] = {
      {"group1", " " + adjust + " "},
      {"group5", " " + Text("IE_Blur") + " "},
      {"group6", " " + Text("IE_Prism") + " "},
      {"group13", " " + Text("IE_DecreaseColorDepth") + " "},
      {"groupLight", " " + Text("IE_Light") + " "},
      {"group8", Text("IE_Lens")},
      {"group9", Text("IE_Wave")},
      {"group10", Text("IE_MorphFilters")},
      {"groupFilterValues", " " + Text("IE_FilterValues") + " "}};
  for (const auto& [name, caption] : groups)
    if (auto* group = findChild<QGroupBox*>(name)) group->setTitle(caption);
  const std::pair<const char*, QString> labels[] = {
      {"LBrightness", Label("IE_Brightness")},
      {"LContrast", Label("IE_Contrast")},
      {"LGamma", Label("IE_Gamma")},
      {"LHue", Text("IE_Hue") + " (H):"},
      {"LSaturation", Text("IE_Saturation") + " (S):"},
      {"LLuminance", Text("IE_Luminance") + " (L):"},
      {"LRed", Text("IE_Red") + " (R):"},
      {"LGreen", Text("IE_Green") + " (G):"},
      {"LBlue", Text("IE_Blue") + " (B):"},
      {"LDivisor", Label("IE_Divisor")},
      {"LRadius", Label("IE_Radius")},
      {"LPrismRed", Label("IE_Red")},
      {"LPrismGreen", Label("IE_Green")},
      {"LPrismBlue", Label("IE_Blue")},
      {"LLeft", Label("IE_Left")},
      {"LTop", Label("IE_Top")},
      {"LWidth", Label("IE_Width")},
      {"LHeight", Label("IE_Height")},
      {"LOrigQty", Text("IE_OrigQty") + " (%):"},
      {"LLensLeft", Label("IE_Left")},
      {"LLensTop", Label("IE_Top")},
      {"LLensWidth", Label("IE_Width")},
      {"LLensHeight", Label("IE_Height")},
      {"LRefraction", Label("IE_Refraction")},
      {"LAmplitude", Label("IE_Amplitude")},
      {"LWaveLength", Label("IE_WaveLength")},
      {"LPhase", Label("IE_Phase")},
      {"LFilter", Label("IE_Filter")},
      {"LWinSize", Label("IE_WinSize")},
      {"LColors", Label("IE_Colors", ": ")}};
  for (const auto& [name, caption] : labels)
    if (auto* label = findChild<QLabel*>(name)) label->setText(caption);
  ShowZoom();
}

void TfrmPreviews::SetStart(int32_t page, int32_t helpContext, int32_t previewPages) {
  StartPage = page;
  PreviewPages = previewPages;
  setProperty("helpContext", helpContext);
}

void TfrmPreviews::ClearViews() {
  IE1->Clear();
  IE2->Clear();
}

// The source must be stored before exec, since the call queued by showEvent activates the dialog
// only when there is one. The result is 1 for accepted and 2 for any other way of closing.
int32_t TfrmPreviews::Exec(TVavodIvView& source) {
  SourceView = &source;
  return exec() == QDialog::Accepted ? 1 : 2;
}

void TfrmPreviews::showEvent(QShowEvent* event) {
  Activated = false;
  QDialog::showEvent(event);
  ApplyTag = 0;
  // The editor's work is finished and the dialog activated once the dialog's own event loop
  // runs, so that it can close from there. Nothing may let events through before: the window
  // is not on the screen yet, and a first showing would take back its initial size.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // The dialog may have been closed before the queued call got its turn.
        if (!isVisible()) return;
        Editor.HardFinished();
        if (SourceView != nullptr) FormActivate();
      },
      Qt::QueuedConnection);
}

void TfrmPreviews::hideEvent(QHideEvent* event) {
  Activated = false;
  QDialog::hideEvent(event);
}

// Prepares the dialog for one showing: picks the tabs, takes the picture from SourceView and sets
// the defaults. Ready stays false until the values are in place, so the signals of tabs, bars and
// edits are ignored; PageControlChange is then called by hand for the page that came up.
void TfrmPreviews::FormActivate() {
  Ready = false;
  PageControl->hide();
  int32_t first = -1;
  for (int i = 0; i < PageControl->count(); ++i) {
    const auto tag = static_cast<TPreviewPage>(PageControl->widget(i)->property("tag").toInt());
    const bool shown = PreviewPageShown(tag, PreviewPages);
    PageControl->setTabVisible(i, shown);
    if (shown && first < 0) first = i;
  }
  // StartPage is taken as a tab index. With 0, an index out of range or a hidden tab, the first
  // visible tab is opened instead, and tab 0 if none is visible.
  const bool startShown =
      StartPage > 0 && StartPage < PageControl->count() && PageControl->isTabVisible(StartPage);
  PageControl->setCurrentIndex(startShown ? StartPage : std::max(0, first));
  PageControl->show();
  btnApply->setEnabled(false);
  btnReset->setEnabled(false);
  const bool reduceOnly = PreviewPages == kReducePreviewPages;
  btnApply->setVisible(!reduceOnly);
  Button6->setVisible(!reduceOnly);
  L1->setText(Label("IE_Original"));
  // Gives the views their layout before the picture is fitted to the size of IE1.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  TVavodIvView& source = *SourceView;
  if (source.GetSelected()) {
    // The selected area on black, at its place in an image of the source's size.
    TIEBitmap& from = *source.GetIEBitmap();
    TIEBitmap area(from.GetWidth(), from.GetHeight(), ie24RGB);
    area.Fill(clBlack);
    TIEBitmap colour;
    // The conversion works on a copy, so the editor's bitmap keeps its pixel format. It is needed
    // because the loop reads each pixel as a three-byte triple.
    colour.Assign(&from);
    if (colour.GetPixelFormat() != ie24RGB) colour.ConvertToPixelFormat(ie24RGB);
    for (int32_t y = 0; y < area.GetHeight(); ++y) {
      const auto* in = reinterpret_cast<const TIERGBTriple*>(colour.GetScanline(y));
      auto* out = reinterpret_cast<TIERGBTriple*>(area.GetScanline(y));
      for (int32_t x = 0; x < area.GetWidth(); ++x)
        if (source.IsPointInsideSelection(x, y)) out[x] = in[x];
    }
    IE1->AssignImage(area);
  } else {
    IE1->Assign(&source);
  }
  IE1->Fit();
  // Must follow the assignment of the picture: the defaults are worked out from it, and with an
  // empty IE1 ResetPage does nothing but clear its flags.
  ResetPage(true);
  Ready = true;
  ShowZoom();
  PageControlChange();
  Activated = true;
}

// --- Values -------------------------------------------------------------------------------------

TPreviewPage TfrmPreviews::ActivePage() const {
  const QWidget* page = PageControl->currentWidget();
  return static_cast<TPreviewPage>(page != nullptr ? page->property("tag").toInt() : ppBrightness);
}

// Changing the tab runs PageControlChange through the tab signal when Ready is set. A page without
// a tab changes nothing.
void TfrmPreviews::ActivatePage(TPreviewPage page) {
  for (int i = 0; i < PageControl->count(); ++i)
    if (PageControl->widget(i)->property("tag").toInt() == page) PageControl->setCurrentIndex(i);
}

namespace {

// The number of an edit with an up-down: held in its range; fallback when it holds none.
int32_t HeldNumber(const std::vector<TUpDown*>& upDowns, const QLineEdit* edit, int32_t fallback) {
  // The result lies in the up-down's range whatever the edit says: for a range of 0 to 359, a
  // typed 400 counts as 359. The fallback is clamped too. The edit's text is not touched, so
  // typing isn't disturbed.
  for (const TUpDown* upDown : upDowns)
    if (upDown->Associate == edit)
      return std::clamp(EditNumber(edit).value_or(fallback), upDown->Min, upDown->Max);
  return EditNumber(edit).value_or(fallback);
}

void SetNumber(const std::vector<TUpDown*>& upDowns, QLineEdit* edit, int32_t value) {
  // Goes through the up-down where the edit has one, and writes the text directly otherwise.
  for (TUpDown* upDown : upDowns)
    if (upDown->Associate == edit) return upDown->SetPosition(value);
  edit->setText(QString::number(value));
}

}  // namespace

// Copies the controls of one page into v and leaves the parts of the other pages as they are, so v
// must come in holding the current values. ShowPage is its counterpart, and a field added to one
// needs the same conversion in the other.
void TfrmPreviews::ReadPage(TPreviewPage page, TPreviewValues& v) const {
  const auto held = [&](const QLineEdit* e, int32_t fallback = 0) {
    return HeldNumber(UpDowns, e, fallback);
  };
  switch (page) {
    case ppBrightness:
      v.Adjust.Brightness = TB12->value();
      v.Adjust.Contrast = TB1->value();
      v.Adjust.Gamma = TB14->value();
      return;
    case ppHSL:
      v.HSL.Hue = TB2->value();
      v.HSL.Saturation = TB3->value();
      v.HSL.Luminance = TB5->value();
      return;
    case ppRGB:
      v.RGB.Red = TB6->value();
      v.RGB.Green = TB7->value();
      v.RGB.Blue = TB8->value();
      return;
    case ppUserFilter:
      return;  // the kernel edits store their own values
    case ppBlur:
      v.BlurRadius = SB2->value();
      return;
    case ppPrism:
      v.Prism.RedX = held(E40);
      v.Prism.RedY = held(E41);
      v.Prism.GreenX = held(E42);
      v.Prism.GreenY = held(E43);
      v.Prism.BlueX = held(E44);
      v.Prism.BlueY = held(E45);
      return;
    case ppBumpMap: {
      // An edit without a number keeps the light's present value here, while the prism, lens and
      // wave edits fall back to 0, clamped to their range.
      v.Bump.Left = held(E22, v.Bump.Left);
      v.Bump.Top = held(E23, v.Bump.Top);
      v.Bump.Width = held(E24, v.Bump.Width);
      v.Bump.Height = held(E25, v.Bump.Height);
      v.Bump.Quantity = held(E26, v.Bump.Quantity);
      const QColor c = HSVBox2->Colour().toRgb();
      v.Bump.Colour = TIERGBTriple{uint8_t(c.blue()), uint8_t(c.green()), uint8_t(c.red())};
      return;
    }
    case ppLens:
      v.Lens.X = held(E27);
      v.Lens.Y = held(E28);
      v.Lens.Width = held(E29);
      v.Lens.Height = held(E30);
      // The edit holds tenths above 1: 5 means a refraction of 1.5. ShowPage turns it back with
      // (1.5 - 1) * 10 and rounds, since a binary fraction may land just below the whole number.
      v.Lens.Refraction = held(E31) / 10.0 + 1;
      return;
    case ppWave:
      v.Wave.Amplitude = held(E32);
      v.Wave.WaveLength = held(E33);
      v.Wave.Phase = held(E34);
      v.Wave.Reflective = CB2->isChecked();
      return;
    case ppMorph:
      v.Morph.Filter = std::max(0, LB2->currentRow());
      v.Morph.WindowSize = held(E35);
      return;
    case ppReduceColors:
      v.Colors = SB1->value();
      return;
  }
}

void TfrmPreviews::ShowPage(TPreviewPage page) {
  // The old state is put back at the end instead of true, because ResetPage also calls this from
  // FormActivate, where the signals must stay muted afterwards.
  const bool wasReady = Ready;
  Ready = false;
  const auto set = [&](QLineEdit* e, int32_t value) { SetNumber(UpDowns, e, value); };
  const auto bars = [&](std::initializer_list<std::pair<QAbstractSlider*, int32_t>> list) {
    for (const auto& [b, value] : list) {
      b->setValue(value);
      // The edits are written here because ValueChanged, which does it otherwise, is muted. The
      // text comes from the bar and not from the value, so it shows what the bar accepted after
      // clamping to its range.
      for (const TBarPair& pair : BarPairs)
        if (pair.Bar == b)
          pair.Edit->setText(pair.Real ? RealText(b->value()) : QString::number(b->value()));
    }
  };
  const TPreviewValues& v = Values;
  switch (page) {
    case ppBrightness:
      bars({{TB12, v.Adjust.Brightness}, {TB1, v.Adjust.Contrast}, {TB14, v.Adjust.Gamma}});
      break;
    case ppHSL:
      bars({{TB2, v.HSL.Hue}, {TB3, v.HSL.Saturation}, {TB5, v.HSL.Luminance}});
      break;
    case ppRGB:
      bars({{TB6, v.RGB.Red}, {TB7, v.RGB.Green}, {TB8, v.RGB.Blue}});
      break;
    case ppUserFilter:
      ListBox1->setCurrentRow(0);
      ShowFilterValues();
      break;
    case ppBlur:
      bars({{SB2, v.BlurRadius}});
      break;
    case ppPrism:
      set(E40, v.Prism.RedX);
      set(E41, v.Prism.RedY);
      set(E42, v.Prism.GreenX);
      set(E43, v.Prism.GreenY);
      set(E44, v.Prism.BlueX);
      set(E45, v.Prism.BlueY);
      break;
    case ppBumpMap:
      set(E22, v.Bump.Left);
      set(E23, v.Bump.Top);
      set(E24, v.Bump.Width);
      set(E25, v.Bump.Height);
      set(E26, v.Bump.Quantity);
      HSVBox2->SetColour(QColor(v.Bump.Colour.r, v.Bump.Colour.g, v.Bump.Colour.b));
      break;
    case ppLens:
      set(E27, v.Lens.X);
      set(E28, v.Lens.Y);
      set(E29, v.Lens.Width);
      set(E30, v.Lens.Height);
      set(E31, static_cast<int32_t>(std::lround((v.Lens.Refraction - 1) * 10)));
      break;
    case ppWave:
      set(E32, v.Wave.Amplitude);
      set(E33, v.Wave.WaveLength);
      set(E34, v.Wave.Phase);
      CB2->setChecked(v.Wave.Reflective);
      break;
    case ppMorph:
      LB2->setCurrentRow(v.Morph.Filter);
      set(E35, v.Morph.WindowSize);
      break;
    case ppReduceColors:
      bars({{SB1, v.Colors}});
      break;
  }
  Ready = wasReady;
}

void TfrmPreviews::ShowFilterValues() {
  // Ten edits change one after another. Without the flag, KernelChanged would run for each and
  // draw a preview for every half-filled kernel.
  ShowingFilter = true;
  for (int i = 0; i < 9; ++i)
    Kernel[i]->setText(QString::number(Values.Filter.Values[static_cast<size_t>(i)]));
  E20->setText(QString::number(Values.Filter.Divisor));
  ShowingFilter = false;
}

// Gives the active page its defaults once, and later calls keep what the user has set there. With
// force, the flags of all pages are cleared, but only the active one is refilled now; the others
// get their defaults when they are next opened.
void TfrmPreviews::ResetPage(bool force) {
  if (force) std::fill(std::begin(DefaultsSet), std::end(DefaultsSet), false);
  const TPreviewPage page = ActivePage();
  // For an empty picture the page's flag stays false, so the defaults are set on a later call,
  // when there is a picture to derive them from.
  if (DefaultsSet[page] || IE1->GetIEBitmap()->IsEmpty()) return;
  SetPreviewDefaults(Values, page, *IE1->GetIEBitmap());
  ShowPage(page);
  DefaultsSet[page] = true;
}

void TfrmPreviews::PageControlChange() {
  ResetPage(false);
  const TPreviewPage page = ActivePage();
  // With 0, btnOKClick closes the dialog as cancelled. Brightness, HSL and RGB start that way and
  // go to 1 in ValueChanged, while the other pages are applied even if no control was touched.
  OkResult = page == ppBrightness || page == ppHSL || page == ppRGB ? 0 : 1;
  Ready = false;
  switch (page) {
    case ppBlur:
    case ppPrism:
      // At 100% one pixel of the picture is one on the screen, so the blur radius and the prism
      // shifts show at their real size.
      IE1->SetZoom(100);
      break;
    case ppBumpMap:
    case ppLens:
    case ppWave:
      // For these pages the whole picture is brought into view, as the light and the lens are
      // placed by image coordinates that can lie anywhere in it.
      IE1->Fit();
      break;
    default:
      break;
  }
  Ready = true;
  SetInteraction();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  UpdatePreview();
  ShowZoom();
}

void TfrmPreviews::SetInteraction() {
  const TPreviewPage page = ActivePage();
  // Blur, prism, bump map, lens and wave get their zoom from PageControlChange, so the mouse may
  // only scroll there. The miZoom bit also decides whether eventFilter shows the grabbing hand.
  const bool zooming =
      !(page == ppBlur || page == ppPrism || page == ppBumpMap || page == ppLens || page == ppWave);
  IE1->SetMouseInteract(zooming ? miZoom | miScroll : miScroll);
  IE1->viewport()->setCursor(zooming ? Qt::CrossCursor : Qt::ArrowCursor);
}

void TfrmPreviews::ShowZoom() {
  L10->setText(Text("MsgZoom") + " " + QString::number(std::lround(IE1->GetZoom())) + " %");
}

// Common handler of the bars, up-down edits, lists, check box and colour box. It reads the page
// into a copy and stops if nothing differs from Values, so a control that changes its text but not
// its value costs no new preview.
void TfrmPreviews::ValueChanged() {
  if (!Ready) return;
  const TPreviewPage page = ActivePage();
  TPreviewValues v = Values;
  ReadPage(page, v);
  if (v == Values) return;
  Values = v;
  // Apply is switched on by Button6Click, once the result has been copied to the left view; a
  // value changed since then hasn't been.
  btnApply->setEnabled(false);
  btnReset->setEnabled(true);
  if (page == ppBrightness || page == ppHSL || page == ppRGB || page == ppPrism) OkResult = 1;
  Ready = false;
  // The edit being typed in is left out, because rewriting it would spoil the entry: "1." on the
  // way to "1.5" would become "1". Ready is off meanwhile, as the other edits' signals would lead
  // back here through EditChanged.
  for (const TBarPair& pair : BarPairs)
    if (pair.Edit != TypedEdit)
      pair.Edit->setText(pair.Real ? RealText(pair.Bar->value())
                                   : QString::number(pair.Bar->value()));
  Ready = true;
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  // Starts again from the unchanged cut. Applied to the present content of IE2, each move of a bar
  // would add to the one before.
  IE2->AssignImage(*PreviewBase);
  ApplyPreviewTo(*IE2);
}

void TfrmPreviews::EditChanged(QLineEdit* edit) {
  if (!Ready) return;
  for (const TBarPair& pair : BarPairs) {
    if (pair.Edit != edit) continue;
    // A real is typed in units and held in hundredths: "1.5" sets the bar to 150. The rounding
    // matters because the product may fall just short of the whole number. Text without a number
    // counts as 0, which the bar raises to its minimum if that is higher.
    const int32_t value = pair.Real ? static_cast<int32_t>(std::lround(RealOf(edit) * 100))
                                    : EditNumber(edit).value_or(0);
    if (value == pair.Bar->value()) return;
    // Setting the bar calls ValueChanged before setValue returns, so TypedEdit is in force for
    // just that call. A typed value beyond the range moves the bar to its end while the text stays
    // as typed.
    TypedEdit = edit;
    pair.Bar->setValue(value);
    TypedEdit = nullptr;
    return;
  }
}

void TfrmPreviews::KernelChanged(QLineEdit* edit) {
  if (!Ready || ShowingFilter) return;
  TPreviewValues v = Values;
  v.Filter.Divisor = EditNumber(E20).value_or(1);
  const int tag = edit->property("tag").toInt();
  const int32_t value = EditNumber(edit).value_or(0);
  if (tag == 9) {
    v.Filter.Divisor = value;
  } else {
    // The tag is the index in the row-by-row kernel: the edit with tag 4 holds the centre.
    v.Filter.Values[static_cast<size_t>(tag)] = value;
  }
  if (v == Values) return;
  Values = v;
  btnApply->setEnabled(false);
  btnReset->setEnabled(true);
  IE2->AssignImage(*PreviewBase);
  ApplyPreviewTo(*IE2);
}

void TfrmPreviews::ListBox1Click() {
  // The row number is the index of the predefined filter, in the order Localize names them.
  Values.Filter = IEGetPredefinedFilter(ListBox1->currentRow());
  ShowFilterValues();
  btnReset->setEnabled(true);
  IE2->AssignImage(*PreviewBase);
  ApplyPreviewTo(*IE2);
}

// --- Previews -----------------------------------------------------------------------------------

void TfrmPreviews::UpdatePreview() {
  IE2->Clear();
  if (IE1->GetIEBitmap()->IsEmpty()) return;
  // The cut is the smaller of the zoomed picture and the window: a picture 200 wide in a window of
  // 300 gives 200, one of 900 gives 300. So no background around a small picture gets into the
  // preview.
  const int32_t w = std::min(IE1->GetExtentX(), IE1->GetClientWidth());
  const int32_t h = std::min(IE1->GetExtentY(), IE1->GetClientHeight());
  if (w <= 0 || h <= 0) return;
  // The rendered view is cut where the picture starts in the window, so PreviewBase holds zoomed
  // screen pixels and not the image's own. ApplyPreviewTo passes the scale for that reason.
  CopyPicture(IE1->Render().copy(IE1->GetOffsetX(), IE1->GetOffsetY(), w, h), *PreviewBase);
  IE2->AssignImage(*PreviewBase);
  ApplyPreviewTo(*IE2);
}

void TfrmPreviews::ApplyPreviewTo(TVavodIvView& view) {
  const TPreviewScale scale{IE1->GetZoom(), IE1->GetViewX(), IE1->GetViewY()};
  // IE2 holds a zoomed and scrolled cut, so sizes and places given for the whole image need the
  // zoom and view position to fit it. IE1 holds the image itself and gets no scale.
  ApplyPreviewOperation(*view.GetIEBitmap(), ActivePage(), Values, &view == IE2 ? &scale : nullptr);
  view.Update();
  SetInteraction();
}

// Makes the result the new picture of IE1. The values stay as they are, so the preview drawn here
// shows the operation a second time until the caller resets them.
void TfrmPreviews::ApplyToWorkView() {
  ApplyPreviewTo(*IE1);
  IE1->ImageChange();
  UpdatePreview();
}

void TfrmPreviews::IE2MouseUp(int32_t x, int32_t y) {
  const TPreviewPage page = ActivePage();
  if (page != ppBumpMap && page != ppLens) return;
  const double zoom = IE1->GetZoom();
  if (zoom <= 0) return;
  // From the window to the image: the scroll position is added, then the zoom divided out. At 50%
  // with the view scrolled by 30, a click at 20 gives (20 + 30) * 100 / 50 = 100. The check above
  // keeps a zoom of 0 out of the division.
  const auto imageX =
      static_cast<int32_t>(std::trunc((IE2->XScr2Bmp(x) + IE1->GetViewX()) * 100 / zoom));
  const auto imageY =
      static_cast<int32_t>(std::trunc((IE2->YScr2Bmp(y) + IE1->GetViewY()) * 100 / zoom));
  // Both numbers are set with the signals muted and read together, so one preview is drawn for the
  // new place and none for a new left with the old top.
  Ready = false;
  SetNumber(UpDowns, page == ppBumpMap ? E22 : E27, imageX);
  SetNumber(UpDowns, page == ppBumpMap ? E23 : E28, imageY);
  Ready = true;
  ReadPage(page, Values);
  IE2->AssignImage(*PreviewBase);
  ApplyPreviewTo(*IE2);
}

// --- Buttons ------------------------------------------------------------------------------------

void TfrmPreviews::Button4Click() {
  const std::string name = ChooseFilterFile(false);
  if (name.empty()) return;
  // Loads into a copy, so a file that fails halfway leaves the filter in use unchanged. An
  // exception is shown to the user, while a plain false ends the loading without a message.
  TIEFilter3x3 filter = Values.Filter;
  try {
    if (!IELoadFilter3x3(name, filter)) return;
  } catch (const std::exception& error) {
    MessageAsked(this, QMessageBox::Warning, Text("IE_LoadFilter"), QString::fromStdString(error.what()));
    return;
  }
  Values.Filter = filter;
  ShowFilterValues();
  btnReset->setEnabled(true);
  IE2->AssignImage(*PreviewBase);
  ApplyPreviewTo(*IE2);
}

void TfrmPreviews::Button5Click() {
  const std::string name = ChooseFilterFile(true);
  if (name.empty()) return;
  try {
    IESaveFilter3x3(name, Values.Filter);
  } catch (const std::exception& error) {
    MessageAsked(this, QMessageBox::Warning, Text("IE_SaveFilter"), QString::fromStdString(error.what()));
  }
}

void TfrmPreviews::Button6Click() {
  Editor.Wait();
  L1->setText(Label("IE_Summary"));
  btnApply->setEnabled(true);
  btnReset->setEnabled(false);
  // The order counts: the operation needs the present values, and ResetPage then returns them to
  // the defaults so that the next change builds on the result. UpdatePreview must come last to
  // redraw with those defaults.
  ApplyToWorkView();
  ResetPage(true);
  UpdatePreview();
  Editor.Finished();
}

void TfrmPreviews::btnOKClick() {
  if (OkResult == 0) {
    reject();
    return;
  }
  Editor.Wait();
  // The preview so far exists only in IE2, on a cut of the picture; here the operation runs on the
  // whole image in IE1 before the dialog closes and Exec returns 1.
  ApplyPreviewTo(*IE1);
  IE1->ImageChange();
  accept();
}

// Resets the values of the dialog but not the picture: results that Button6Click has already put
// into IE1 stay. PageControlChange then restores the page's zoom, mouse mode and OkResult and
// redraws the preview.
void TfrmPreviews::btnResetClick() {
  btnReset->setEnabled(false);
  ResetPage(true);
  PageControlChange();
}

void TfrmPreviews::btnApplyClick() {
  // Tells that something was applied during this showing; showEvent sets it back to 0. It is set
  // before the editor is called, so it already holds while ApplyPreviews runs.
  ApplyTag = 1;
  Editor.ApplyPreviews();
  btnApply->setEnabled(false);
}

// Writes the number in use back into the edit once typing is over: 400 in an edit that ends at 359
// becomes 359, and an edit left empty gets the up-down's present position again.
void TfrmPreviews::EditCheck(QLineEdit* edit) {
  for (TUpDown* upDown : UpDowns)
    if (upDown->Associate == edit)
      upDown->SetPosition(HeldNumber(UpDowns, edit, upDown->Position()));
}

bool TfrmPreviews::eventFilter(QObject* watched, QEvent* event) {
  // The filter watches the number edits and the viewport of IE1. The cast leaves out the viewport,
  // which can lose the focus as well.
  if (event->type() == QEvent::FocusOut) {
    if (auto* edit = qobject_cast<QLineEdit*>(watched)) EditCheck(edit);
  } else if (watched == IE1->viewport() && (IE1->GetMouseInteract() & miZoom) != 0) {
    // A held button shows the grabbing hand.
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
      IE1->viewport()->setCursor(Qt::ClosedHandCursor);
    if (event->type() == QEvent::MouseButtonRelease) IE1->viewport()->setCursor(Qt::CrossCursor);
  }
  // The event goes on to its widget, as both branches just react to it; swallowing it would stop
  // the edit's focus handling or the view's own dragging.
  return QDialog::eventFilter(watched, event);
}
