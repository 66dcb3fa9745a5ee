// The output folder and mask dialog, and the folder row it shares with the split dialog (see
// path_dialog.h).
#include "app/transfer/path_dialog.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/widgets/asking_window.h"

namespace {

// The mask box's colours for its warnings.
const QColor kMissingColour(255, 170, 170);
const QColor kExistsColour(255, 255, 170);

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// The child widgets belong to the panel through Qt's parent links, so nothing here is deleted by
// hand. The chooser is built once and reused for each click on the button.
TOutputFolderPanel::TOutputFolderPanel(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  L_folder = new QLabel("Output folder:", this);
  L_folder->setObjectName("L_folder");
  Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");
  auto* inside = new QHBoxLayout(Panel1);
  inside->setContentsMargins(0, 0, 0, 0);
  JamPathLabel1 = new QLabel(Panel1);
  JamPathLabel1->setObjectName("JamPathLabel1");
  JamPathLabel1->setFrameShape(QFrame::StyledPanel);
  JamPathLabel1->setMinimumWidth(300);
  JamPathLabel1->setTextInteractionFlags(Qt::TextSelectableByMouse);
  inside->addWidget(JamPathLabel1, 1);
  SpeedButton1 = new QToolButton(this);
  SpeedButton1->setObjectName("SpeedButton1");
  SpeedButton1->setText("...");
  row->addWidget(L_folder);
  row->addWidget(Panel1, 1);
  row->addWidget(SpeedButton1);
  dcBrowseDialog1 = new QFileDialog(this);
  dcBrowseDialog1->setObjectName("dcBrowseDialog1");
  // Qt's own chooser is asked for in place of the platform's, so the dialog that opens is this
  // child widget itself.
  dcBrowseDialog1->setOption(QFileDialog::DontUseNativeDialog, true);
  dcBrowseDialog1->setFileMode(QFileDialog::Directory);
  dcBrowseDialog1->setOption(QFileDialog::ShowDirsOnly, true);
  connect(SpeedButton1, &QToolButton::clicked, this, &TOutputFolderPanel::btnSelectFolderClick);
}

// Adds the slash only where it is missing: "/data/out" becomes "/data/out/", while "/data/out/"
// stays as it is. An empty folder stays empty, since a slash added to it would name the root.
// OnFolderChosen is not called from here, so a caller that sets the folder by program must redraw
// what depends on it.
void TOutputFolderPanel::SetFolder(const std::string& folder) {
  Path = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  JamPathLabel1->setText(Q(Path));
  JamPathLabel1->setToolTip(Q(Path));
}

void TOutputFolderPanel::btnSelectFolderClick() {
  // Set on each click, because the chooser is kept between uses and would otherwise not follow a
  // folder set through SetFolder in the meantime.
  dcBrowseDialog1->setDirectory(Q(Path));
  if (ExecAsked(*dcBrowseDialog1) != QDialog::Accepted || dcBrowseDialog1->selectedFiles().isEmpty()) return;
  SetFolder(dcBrowseDialog1->selectedFiles().front().toStdString());
  // Reported after SetFolder, so that a listener that asks Folder() gets the new folder, and
  // reported as Path, which has the trailing slash the chooser's own answer may lack.
  if (OnFolderChosen) OnFolderChosen(Path);
}

// The caller's two pointers are filled in before the function returns; the dialog owns the
// buttons. Both end the dialog through accept and reject, and Enter presses OK as the default
// button.
void AddOkCancelRow(QDialog& dialog, QBoxLayout& layout, QPushButton*& ok, QPushButton*& cancel) {
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  ok = new QPushButton("OK", &dialog);
  ok->setObjectName("btnOK");
  ok->setDefault(true);
  cancel = new QPushButton("Cancel", &dialog);
  cancel->setObjectName("btnCancel");
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout.addLayout(buttons);
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
}

TfrmPath::TfrmPath(QWidget* parent) : QDialog(parent) {
  setObjectName("frmPath");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  GroupBox1 = new QGroupBox(this);
  GroupBox1->setObjectName("GroupBox1");
  auto* grid = new QGridLayout(GroupBox1);
  FolderPanel = new TOutputFolderPanel(GroupBox1);
  grid->addWidget(FolderPanel, 0, 0, 1, 3);
  L_FN = new QLabel(GroupBox1);
  L_FN->setObjectName("L_FN");
  E_Ex = new QLineEdit(GroupBox1);
  E_Ex->setObjectName("E_Ex");
  E_Ex->setReadOnly(true);
  E_Ex->setBackgroundRole(QPalette::Button);
  // A line edit paints its background with the Base colour, so Base takes the button colour here
  // to make the read-only example look unlike a field to type in.
  QPalette face = E_Ex->palette();
  face.setColor(QPalette::Base, face.color(QPalette::Button));
  E_Ex->setPalette(face);
  grid->addWidget(L_FN, 1, 0);
  grid->addWidget(E_Ex, 1, 1, 1, 2);
  L_Mask = new QLabel("Filename mask:", GroupBox1);
  L_Mask->setObjectName("L_Mask");
  E4 = new QLineEdit(GroupBox1);
  E4->setObjectName("E4");
  lExt = new QLabel(GroupBox1);
  lExt->setObjectName("lExt");
  grid->addWidget(L_Mask, 2, 0);
  grid->addWidget(E4, 2, 1);
  grid->addWidget(lExt, 2, 2);
  L_legend = new QLabel("# - page number; $F - original filename; $D - date stamp; $T - time stamp", GroupBox1);
  L_legend->setObjectName("L_legend");
  grid->addWidget(L_legend, 3, 1, 1, 2);
  L_Help = new QLabel(GroupBox1);
  L_Help->setObjectName("L_Help");
  L_Help->hide();
  grid->addWidget(L_Help, 4, 1, 1, 2);
  layout->addWidget(GroupBox1);
  AddOkCancelRow(*this, *layout, btnOK, btnCancel);
  // textChanged also fires when the program sets the mask, so filling E4 in code draws the example
  // too, if OnDrawExample is already set.
  connect(E4, &QLineEdit::textChanged, this, &TfrmPath::E4Change);
  // The order matters: the dialog's owner hears of the new folder first, and only then is the
  // example drawn, so that it can be drawn for that folder. Capturing this is sound because the
  // panel is a descendant of the dialog.
  FolderPanel->OnFolderChosen = [this](const std::string& folder) {
    if (OnFolderChosen) OnFolderChosen(folder);
    E4Change();
  };
}

void TfrmPath::E4Change() {
  if (OnDrawExample) OnDrawExample();
}

// Changes only the look of E4, never its text, so showing an example does not set off E4Change and
// another drawing.
void TfrmPath::ShowExample(const TMaskExample& example) {
  E_Ex->setText(Q(example.Example));
  btnOK->setEnabled(example.OkEnabled);
  QPalette palette = E4->palette();
  switch (example.State) {
    // The normal colour comes from the dialog's palette, since E4's own may still hold the colour
    // of an earlier warning. The QWidget:: is needed because the local variable hides the method's
    // name.
    case TMaskState::Normal: palette.setColor(QPalette::Base, QWidget::palette().color(QPalette::Base)); break;
    case TMaskState::Missing: palette.setColor(QPalette::Base, kMissingColour); break;
    case TMaskState::Exists: palette.setColor(QPalette::Base, kExistsColour); break;
  }
  E4->setPalette(palette);
  L_Help->setText(Q(example.Help));
  L_Help->setVisible(!example.Help.empty());
}
