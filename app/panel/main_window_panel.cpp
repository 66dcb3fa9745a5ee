// The main window's file panel: where it sits, its settings, its start folder, opening and
// merging files taken from it, the information tips and the search's reading (see
// app/panel/file_panel.h for the panel itself).
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QSplitter>
#include <filesystem>

#include "app/files/dialog_filters.h"
#include "app/main_window.h"
#include "app/model/messages.h"
#include "app/panel/file_metadata.h"
#include "app/panel/file_panel.h"
#include "app/panel/panel_rules.h"
#include "app/widgets/asking_window.h"
#include "views/vavodivmview.h"

namespace {

// Builds the file panel into the main window's splitters and connects its hooks, so the panel
// reports events and this code decides what they do. Doc.LastDir is the shared folder: folder
// changes in the panel and opened files write it, and showing the panel reads it back. Opening a
// file from the list raises OpenFromPanel, which FindFileLV checks so that it does not move the
// list again. CreateFilePanel must run before ApplyPanelSettings and ShowFP, which use the panel
// and its menu action unchecked.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// The panel and the strip keep this much room beside the page view when the panel is shown.
constexpr int kPanelStripRoom = 227;
// The panel is never made narrower than this.
constexpr int kPanelMinWidth = 245;
// The filter entry the panel starts with (TIFF).
constexpr int32_t kStartFilter = 10;

}  // namespace

void TfrmMain::CreateFilePanel() {
  RzSplitter2 = new QSplitter(Qt::Horizontal, RzSplitter1);
  RzSplitter2->setObjectName("RzSplitter2");
  // A splitter appends a new child at its end, so the inner splitter is moved explicitly to the
  // front.
  RzSplitter1->insertWidget(0, RzSplitter2);
  FilePanel = new TFilePanel(RzSplitter2);
  FilePanel->setMinimumWidth(kPanelMinWidth);
  RzSplitter2->addWidget(FilePanel);
  // Adding the page view here takes it out of its former parent; with the only stretch factor, it
  // gets the extra width when the window grows.
  RzSplitter2->addWidget(VavodIvMView1);
  RzSplitter2->setStretchFactor(1, 1);
  RzSplitter2->setCollapsible(0, false);
  FilePanel->hide();

  FilePanel->OnOpenFile = [this] { LV1DblClick(); };
  FilePanel->OnPathChanged = [this](const std::string& folder) { Doc.LastDir = folder; };
  FilePanel->InfoTip = [this](const std::string& file) { return LV1InfoTip(file); };
  // Forgetting the cached tip on entry makes the next tip read the file again, so changes made
  // meanwhile show.
  FilePanel->OnMouseEnter = [this] {
    TipFileName.clear();
    TipText.clear();
  };
  FilePanel->OnHint = [this](const QString& hint) { SHint(hint, RzStatusPane1); };
  FilePanel->Mode = [this] { return Doc.DocMode; };
  FilePanel->AskNewName = [this](const std::string& oldName) {
    QInputDialog dialog(this);
    dialog.setWindowTitle("Kestrava");
    dialog.setLabelText(Q(MsgText("IE_Rename")));
    dialog.setTextValue(Q(oldName));
    // A name of blanks only trims to empty and therefore counts as cancelled.
    return ExecAsked(dialog) == QDialog::Accepted ? dialog.textValue().trimmed().toStdString() : std::string();
  };
  FilePanel->ShowWarning = [this](const QString& text) { ShowMessage(QMessageBox::Warning, text, QMessageBox::Ok); };
  // Captures nothing of the window, since the panel keeps a separate thread for its search; the
  // cancel flag is handed on to the reader.
  FilePanel->SearchText = [](const std::string& file, bool iptc, bool dicom, const std::atomic<bool>& cancel) {
    return GetFileMetadata(file, 1, iptc, dicom, TFileMetadataBudget{}, &cancel);
  };
  connect(FilePanel->CHB_Add, &QRadioButton::toggled, this, [this](bool merge) { Settings.FPanel_Merge = merge; });
  connect(FilePanel->RzGroup1, &QGroupBox::toggled, this, [this](bool open) { Settings.FPanel1 = open; });
  connect(FilePanel->RzGroup2, &QGroupBox::toggled, this, [this](bool open) { Settings.FPanel2 = open; });
  connect(RzSplitter2, &QSplitter::splitterMoved, this, [this] {
    if (FilePanel->isVisible()) Settings.Splitter2 = RzSplitter2->sizes().value(0);
  });

  mnuShowFP = new QAction("File &Panel", this);
  mnuShowFP->setObjectName("mnuShowFP");
  mnuShowFP->setCheckable(true);
  connect(mnuShowFP, &QAction::triggered, this, &TfrmMain::mnuShowFPClick);
}

void TfrmMain::ApplyPanelSettings() {
  // setChecked does not emit triggered, so this sets the tick without showing the panel.
  mnuShowFP->setChecked(Settings.ShowFP);
  FilePanel->SetMergeMode(Settings.FPanel_Merge);
  FilePanel->RzGroup1->setChecked(Settings.FPanel1);
  FilePanel->RzGroup2->setChecked(Settings.FPanel2);
  FilePanel->SetFilters(OpenDialogFilters(true), kStartFilter);
}

void TfrmMain::mnuShowFPClick() {
  Settings.ShowFP = mnuShowFP->isChecked();
  ShowFP(mnuShowFP->isChecked());
}

void TfrmMain::ShowFP(bool show) {
  mnuShowFP->setChecked(show);
  if (show) {
    FilePanel->show();
    const int panel = Settings.Splitter2.value_or(FilePanel->sizeHint().width());
    RzSplitter2->setSizes({panel, std::max(RzSplitter2->width() - panel, 0)});
    const QList<int> sizes = RzSplitter1->sizes();
    // The inner sizes are read back because the minimum width can override the saved one. With the
    // panel at 245, wanted is 472, so outer sizes of 400 and 600 become 472 and 528; a left side
    // already wide enough is left alone.
    const int wanted = RzSplitter2->sizes().value(0) + kPanelStripRoom;
    if (sizes.value(0) < wanted) RzSplitter1->setSizes({wanted, std::max(sizes.value(0) + sizes.value(1) - wanted, 0)});
    if (!FilePanel->SetFolder(Doc.LastDir)) FilePanel->SetFolder(DocsFolder());
  } else {
    FilePanel->hide();
  }
  ResetMenu();
}

void TfrmMain::ReadInitFolder() {
  if (!Doc.LastDir.empty()) return;
  Doc.LastDir = DocsFolder() + "TIFF_files";
  std::error_code ec;
  std::filesystem::create_directories(Doc.LastDir, ec);
}

// The leading :: picks the free function, which this member's name would otherwise hide. A
// fallback result does not change Doc.LastDir.
std::string TfrmMain::GetCurrentFolder() const { return ::GetCurrentFolder(Doc.LastDir, DocsFolder()); }

void TfrmMain::FindFileLV(const std::string& file) {
  // The panel's own open: the file is in the list already.
  if (OpenFromPanel) {
    // The flag serves for one file only, so it is cleared as it is used.
    OpenFromPanel = false;
    return;
  }
  const std::filesystem::path path(file);
  // Stored even while the panel is hidden, so that ShowFP later starts in this folder.
  Doc.LastDir = path.parent_path().string();
  if (FilePanel == nullptr || !FilePanel->isVisible()) return;
  if (std::filesystem::path(FilePanel->Folder()) != path.parent_path()) {
    if (!FilePanel->SetFolder(Doc.LastDir)) FilePanel->SetFolder(DocsFolder() + "TIFF_files");
  } else {
    FilePanel->Refresh();
  }
  FilePanel->FocusFile(path.filename().string());
}

void TfrmMain::LV1DblClick() {
  if (Doc.Busy != TDocumentBusy::Idle || LoadingPages() || FilePanel->ProgramChanging() ||
      !StoreTypedInput())
    return;
  // Taken before the document is cleared and events run, as either could change the selection.
  const std::string file = FilePanel->PanelSelectedFile();
  if (file.empty()) return;
  if (!FilePanel->MergeMode()) {
    // Open: the document goes first, with its save question.
    if (!Clear1Click()) return;
    QCoreApplication::processEvents();
    OpenFromPanel = true;
    Doc.ConvertedSource = false;
    // After a successful start the flag stays up for FindFileLV; after a failure it must drop, or
    // the next file opened elsewhere would not be shown in the list.
    if (!OpenFileEx(file)) OpenFromPanel = false;
    return;
  }
  OpenFromPanel = true;
  Doc.ConvertedSource = false;
  if (!OpenFileEx(file)) {
    OpenFromPanel = false;
    return;
  }
  // The page count below is only meaningful once the merged pages have loaded. With five pages
  // last is 4; with none it is -1 and nothing is selected.
  WaitForOpen();
  OpenFromPanel = false;
  const int32_t last = VavodIvMView1->ImageCount() - 1;
  if (last < 0) return;
  SelectLastImage();
  ScrollStripToPage(last);
}

std::string TfrmMain::LV1InfoTip(const std::string& file) {
  if (!PanelReadsFile(file)) return {};
  // One file's text is kept, so repeated tips over the same item do not read its metadata again.
  if (file != TipFileName) {
    TipFileName = file;
    TipText = GetFileMetadata(file, 0, false, false);
  }
  return TipText;
}
