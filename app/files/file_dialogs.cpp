// Open and save dialogs with preview and page chooser (see file_dialogs.h).
#include "app/files/file_dialogs.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/files/document_open.h"
#include "app/model/messages.h"
#include "app/model/page_navigation.h"
#include "app/widgets/asking_window.h"
#include "core/iebitmap.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "platform/iedownload.h"
#include "views/viewimage.h"

namespace {

// Side of the preview picture in pixels.
constexpr int kPreviewSize = 200;

}  // namespace

// The Qt-drawn dialog is required, not a matter of taste: the derived dialogs add widgets to its
// grid layout and find its name field and type list by object name, none of which a native dialog
// offers.
TVavodIvDialog::TVavodIvDialog(QWidget* parent, AcceptMode mode) : QFileDialog(parent) {
  setOption(QFileDialog::DontUseNativeDialog, true);
  setAcceptMode(mode);
  setSizeGripEnabled(true);
}

void TVavodIvDialog::SetFilters(const std::vector<TFileFilter>& filters) {
  Filters = filters;
  // QtFilters holds the strings handed to Qt. The index lookups below rely on its entry i
  // belonging to entry i of Filters, so both are replaced together.
  QtFilters = QtNameFilters(filters);
  QStringList names;
  for (const std::string& f : QtFilters) names << QString::fromStdString(f);
  setNameFilters(names);
}

// Finds the chosen filter by comparing its text with QtFilters and counts from 1: a match at i = 2
// gives 3. 0 means that no entry matches, which SelectedFilter turns into nullptr.
int32_t TVavodIvDialog::FilterIndex() const {
  const std::string selected = selectedNameFilter().toStdString();
  for (size_t i = 0; i < QtFilters.size(); ++i) {
    if (QtFilters[i] == selected) return static_cast<int32_t>(i) + 1;
  }
  return 0;
}

const TFileFilter* TVavodIvDialog::SelectedFilter() const {
  const int32_t index = FilterIndex();
  return index >= 1 && index <= static_cast<int32_t>(Filters.size()) ? &Filters[static_cast<size_t>(index) - 1]
                                                                      : nullptr;
}

// Takes the same 1-based index that FilterIndex returns; one out of range leaves the current
// choice as it is.
void TVavodIvDialog::SetFilterIndex(int32_t index) {
  if (index >= 1 && index <= static_cast<int32_t>(QtFilters.size()))
    selectNameFilter(QString::fromStdString(QtFilters[static_cast<size_t>(index) - 1]));
}

void TVavodIvDialog::showEvent(QShowEvent* event) {
  QFileDialog::showEvent(event);
  // A spontaneous event comes from the window system, for example when a minimised window is
  // restored. Going on would move a dialog the user has placed and call OnShow again.
  if (event->spontaneous()) return;
  if (QWidget* owner = parentWidget()) {
    const QRect frame = owner->window()->frameGeometry();
    const TScreenRect place = CenterOver({frame.x(), frame.y(), frame.width(), frame.height()}, width(), height());
    move(place.Left, place.Top);
  }
  if (OnShow) OnShow();
}

TOpenVavodIvDialog::TOpenVavodIvDialog(QWidget* parent) : TVavodIvDialog(parent, QFileDialog::AcceptOpen) {
  setFileMode(QFileDialog::ExistingFile);
  auto* panel = new QWidget(this);
  auto* column = new QVBoxLayout(panel);
  PreviewPicture = new QLabel(panel);
  PreviewPicture->setObjectName("Preview");
  PreviewPicture->setFixedSize(kPreviewSize, kPreviewSize);
  PreviewPicture->setAlignment(Qt::AlignCenter);
  PreviewPicture->setFrameShape(QFrame::StyledPanel);
  PreviewText = new QLabel(panel);
  PreviewText->setObjectName("PreviewText");
  FrameBar = new QScrollBar(Qt::Horizontal, panel);
  FrameBar->setObjectName("FrameBar");
  FrameBar->setVisible(false);
  column->addWidget(PreviewPicture);
  column->addWidget(FrameBar);
  column->addWidget(PreviewText);
  column->addStretch();
  // columnCount() is one past the last column, so the panel gets a new column at the right edge,
  // spanning every existing row.
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) grid->addWidget(panel, 0, grid->columnCount(), grid->rowCount(), 1);
  connect(this, &QFileDialog::currentChanged, this, [this](const QString& path) { Preview(path.toStdString()); });
  connect(FrameBar, &QScrollBar::valueChanged, this, [this](int frame) { ShowFrame(frame); });
}

int32_t TOpenVavodIvDialog::SelectedFrame() const { return Frames > 1 ? FrameBar->value() : 0; }

// Moving the bar emits valueChanged, which draws the frame through ShowFrame. With one frame or
// none the call does nothing, and SelectedFrame stays 0.
void TOpenVavodIvDialog::SetSelectedFrame(int32_t frame) {
  if (Frames > 1) FrameBar->setValue(frame);
}

void TOpenVavodIvDialog::Preview(const std::string& file) {
  // Set before anything is drawn, because ShowFrame loads from Previewed and takes only a frame
  // number.
  Previewed = file;
  Frames = 0;
  PreviewPicture->clear();
  PreviewText->clear();
  QFileInfo info(QString::fromStdString(file));
  if (info.isFile()) {
    TVavodIvIO io;
    io.Params().SetPageCount(0);
    io.ReadParamsFromFile(file);
    // A recognised file counts as at least one frame even if its ImageCount is 0; an unknown type
    // gives 0, which leaves the preview empty.
    Frames = io.Params().FileType != ioUnknown ? std::max(io.Params().ImageCount, 1) : 0;
  }
  // Without the blocker, resetting the bar from, say, frame 4 of the previous file would itself
  // call ShowFrame, and frame 0 would then be loaded a second time below.
  const QSignalBlocker block(FrameBar);
  FrameBar->setRange(0, std::max(Frames - 1, 0));
  FrameBar->setValue(0);
  FrameBar->setVisible(Frames > 1);
  if (Frames > 0) ShowFrame(0);
  if (OnSelectionChange) OnSelectionChange();
}

// Each call reads the frame from the file again with an io object of its own; nothing is kept
// between frames. A load that is aborted or gives no pixels empties both picture and text.
void TOpenVavodIvDialog::ShowFrame(int32_t frame) {
  TVavodIvIO io;
  io.AutoAdjustDPI = AutoAdjustDPI;
  io.Params().SetPageIndex(frame);
  io.LoadFromFile(Previewed);
  TIEBitmap* image = io.GetIEBitmap();
  if (io.Aborting || image == nullptr || image->GetWidth() == 0) {
    PreviewPicture->clear();
    PreviewText->clear();
    return;
  }
  // Pages of other kinds (black-and-white, grey, palette) are drawn from a 24-bit copy.
  TIEBitmap colour;
  // If the conversion fails, shown still points to the loaded image, which is then drawn in its
  // own format.
  TIEBitmap* shown = image;
  if (image->GetPixelFormat() != ie24RGB) {
    colour.Assign(image);
    if (colour.ConvertToPixelFormat(ie24RGB)) shown = &colour;
  }
  const QImage picture = IEBitmapToQImage(*shown);
  // Scaling goes both ways within the 200-pixel square: a 1000 x 500 page is shown as 200 x 100, a
  // 50 x 100 page as 100 x 200. The text below gives the size of the loaded image instead.
  PreviewPicture->setPixmap(QPixmap::fromImage(
      picture.scaled(kPreviewSize, kPreviewSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  QString text = QString("%1 x %2 %3").arg(image->GetWidth()).arg(image->GetHeight()).arg(QString::fromStdString(MsgText("IE_pixels")));
  if (Frames > 1) text += "\n" + QString::fromStdString(PageBoxText(frame, Frames));
  PreviewText->setText(text);
}

void TOpenVavodIvDialog::accept() {
  // Cleared first, so that an address from an earlier use is not left behind when a file is chosen
  // this time.
  Address.clear();
  if (const auto* name = findChild<QLineEdit*>("fileNameEdit")) {
    const std::string typed = name->text().trimmed().toStdString();
    if (IEGetURLType(typed) != 0) {
      Address = typed;
      // Goes past QFileDialog::accept, which in ExistingFile mode would look for the typed address
      // on disk and refuse it. done() is still reached, so OnClose runs.
      QDialog::accept();
      return;
    }
  }
  TVavodIvDialog::accept();
}

// Accepting and cancelling both end here, so OnClose is called either way, after the base class
// has hidden the dialog and set its result.
void TOpenVavodIvDialog::done(int result) {
  TVavodIvDialog::done(result);
  if (OnClose) OnClose();
}

TSaveVavodIvDialog::TSaveVavodIvDialog(QWidget* parent) : TVavodIvDialog(parent, QFileDialog::AcceptSave) {
  setFileMode(QFileDialog::AnyFile);
  ShowWarning = [this](const QString& text) { MessageAsked(this, QMessageBox::Warning, "Kestrava", text); };
  // accept calls HeldElsewhere and ShowWarning without testing whether they are set, unlike
  // Refusal, so both get a value here.
  HeldElsewhere = TDocumentLock::LockedElsewhere;
  btnAdvanced = new QPushButton(this);
  btnAdvanced->setObjectName("btnAdvanced");
  btnAdvanced->hide();
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) grid->addWidget(btnAdvanced, grid->rowCount(), 0);
  connect(btnAdvanced, &QPushButton::clicked, this, [this] {
    const std::string extension = SelectedExtension();
    if (!extension.empty() && OnAdvanced) OnAdvanced(extension);
  });
  // The entry chosen in the list, by the user or by SetFilterIndex.
  if (auto* types = findChild<QComboBox*>("fileTypeCombo"))
    connect(types, &QComboBox::currentIndexChanged, this, &TSaveVavodIvDialog::ShowAdvanced);
}

// Uses the filter's first pattern only: "*.tif;*.tiff" is cut to "*.tif" and gives ".tif". A
// pattern without a dot gives an empty string, which disables the Advanced button.
std::string TSaveVavodIvDialog::SelectedExtension() const {
  const TFileFilter* filter = SelectedFilter();
  if (filter == nullptr) return {};
  const std::string first = filter->Patterns.substr(0, filter->Patterns.find(';'));
  const size_t dot = first.rfind('.');
  return dot != std::string::npos ? first.substr(dot) : std::string();
}

// The button is visible only when there is a handler for it. It is enabled when the filter has an
// extension and OffersOptions, if set, agrees.
void TSaveVavodIvDialog::ShowAdvanced() {
  btnAdvanced->setVisible(static_cast<bool>(OnAdvanced));
  const std::string extension = SelectedExtension();
  btnAdvanced->setEnabled(!extension.empty() && (!OffersOptions || OffersOptions(extension)));
}

void TSaveVavodIvDialog::showEvent(QShowEvent* event) {
  // The dialog lives as long as the window: it speaks the language it is shown in.
  btnAdvanced->setText(QString::fromStdString(MsgText("MsgAdvanced")));
  // Repeated at each show because OnAdvanced and OffersOptions may have been set since the last
  // change in the type list, the other event that updates the button.
  ShowAdvanced();
  TVavodIvDialog::showEvent(event);
}

// Completes the name first, then runs the checks on the completed name. Each refusal returns
// without calling the base class, so the dialog stays open for another name.
void TSaveVavodIvDialog::accept() {
  const QStringList files = selectedFiles();
  if (files.isEmpty()) return TVavodIvDialog::accept();
  std::string name = files.front().toStdString();
  // A folder gets no extension and skips the checks below; the base class deals with it.
  if (const TFileFilter* filter = SelectedFilter(); filter != nullptr && !QFileInfo(files.front()).isDir()) {
    const std::string withExtension = WithFilterExtension(name, *filter);
    if (withExtension != name) {
      // The name as it will be written, so that the question before replacing a file is asked
      // of that file.
      name = withExtension;
      selectFile(QString::fromStdString(name));
    }
  }
  const QFileInfo info(QString::fromStdString(name));
  if (!info.isDir()) {
    if (const std::string refusal = Refusal ? Refusal(name) : std::string(); !refusal.empty()) {
      ShowWarning(QString::fromStdString(refusal));
      return;
    }
    if (!info.absoluteDir().exists()) {
      ShowWarning(QString::fromStdString(ReplaceAll(MsgText("MsgFolderMissing"), "%f", info.absolutePath().toStdString())));
      return;
    }
    // Both checks from here on need NoReadOnlyReturn and an existing file: a new name has neither
    // a read-only attribute nor another holder.
    if (NoReadOnlyReturn && info.isFile() && HasReadOnlyAttribute(name)) {
      ShowWarning(
          QString::fromStdString(ReplaceAll(MsgText("MsgReadOnlyTarget"), "%f", info.fileName().toStdString())));
      return;
    }
    if (NoReadOnlyReturn && info.isFile() && HeldElsewhere(name)) {
      const std::string held = ReplaceAll(MsgText("MsgFileHeld"), "%f", info.fileName().toStdString());
      ShowWarning(QString::fromStdString(held));
      return;
    }
  }
  TVavodIvDialog::accept();
}
