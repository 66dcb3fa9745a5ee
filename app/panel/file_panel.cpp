// The file panel's widgets and the list's own behaviour (see file_panel.h).
#include "app/panel/file_panel.h"

#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QRadioButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>
#include <filesystem>

#include "app/model/messages.h"
#include "app/panel/file_metadata.h"

namespace {

// Search hits are drawn on light green; the search box turns light green after a search with
// hits and light red after one without.
const QColor kHitColour(170, 255, 170);
const QColor kNoHitColour(255, 170, 170);

QString Q(const std::string& text) { return QString::fromStdString(text); }

// A folder as the list keeps it: absolute, cleaned, without a trailing "/" (but the root).
std::string CleanFolder(const std::string& folder) {
  // Folders are compared as strings, so each has to pass through here first: "/a/b/../c/" and
  // "/a/c" both give "/a/c". A relative path is taken from the current directory, and symbolic
  // links are not resolved.
  return QDir::cleanPath(QDir(Q(folder)).absolutePath()).toStdString();
}

// Draws the search hits on their colour.
class THitDelegate : public QStyledItemDelegate {
 public:
  explicit THitDelegate(TFilePanel* panel) : QStyledItemDelegate(panel), Panel(panel) {}

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // Hits are kept by path, and the path is taken from column 0 whichever cell is drawn, so the
    // whole row gets the colour. This runs for each cell painted and has to stay cheap.
    if (Panel->IsHit(Panel->PathOf(index.siblingAtColumn(0)))) option->backgroundBrush = kHitColour;
  }

 private:
  TFilePanel* Panel;
};

// The content of a group that its check box folds away.
QWidget* Foldable(QGroupBox* group) {
  auto* content = new QWidget(group);
  auto* layout = new QVBoxLayout(group);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->addWidget(content);
  group->setCheckable(true);
  // Connected before the setChecked(false) below: a group made checkable starts checked, so that
  // call emits toggled and hides the content through this handler.
  QObject::connect(group, &QGroupBox::toggled, content, [content](bool on) {
    content->setVisible(on);
    // A folded group keeps its title enabled.
    content->setEnabled(true);
  });
  // Folded until the settings ("FPanel1", "FPanel2") open it.
  group->setChecked(false);
  return content;
}

}  // namespace

TFilePanel::TFilePanel(QWidget* parent) : QWidget(parent) {
  setObjectName("FilePanel");
  QStyle* look = style();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);

  Tree1 = new QComboBox(this);
  Tree1->setObjectName("Tree1");
  layout->addWidget(Tree1);

  auto* buttons = new QToolBar(this);
  buttons->setObjectName("TBToolbar5");
  buttons->setIconSize(QSize(16, 16));
  TBItem3 = buttons->addAction(look->standardIcon(QStyle::SP_ArrowBack), Q(MsgText("btnFolderBack")));
  TBItem3->setObjectName("TBItem3");
  TBItem3->setEnabled(false);
  TBItem1 = buttons->addAction(look->standardIcon(QStyle::SP_FileDialogToParent), Q(MsgText("btnFolderUp")));
  TBItem1->setObjectName("TBItem1");
  TBItem4 = buttons->addAction(look->standardIcon(QStyle::SP_BrowserReload), Q(MsgText("IE_Refresh")));
  TBItem4->setObjectName("TBItem4");
  layout->addWidget(buttons);

  LV1 = new QTreeView(this);
  LV1->setObjectName("LV1");
  LV1->setRootIsDecorated(false);
  LV1->setItemsExpandable(false);
  LV1->setSelectionMode(QAbstractItemView::SingleSelection);
  LV1->setSelectionBehavior(QAbstractItemView::SelectRows);
  // The view never edits a name in place; F2 goes through RenameSelected, which asks for the name
  // and refuses to replace another file.
  LV1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  LV1->setSortingEnabled(true);
  LV1->setItemDelegate(new THitDelegate(this));
  // Without tracking, mouse moves would arrive only while a button is held, and the hint would not
  // follow the pointer.
  LV1->setMouseTracking(true);
  // Both objects are watched because Qt splits the events: keys and focus changes go to the view,
  // while mouse moves, enter, leave and tool tip requests go to its viewport.
  LV1->installEventFilter(this);
  LV1->viewport()->installEventFilter(this);
  layout->addWidget(LV1, 1);

  Filter1 = new QComboBox(this);
  Filter1->setObjectName("Filter1");
  layout->addWidget(Filter1);

  RzGroup1 = new QGroupBox(this);
  RzGroup1->setObjectName("RzGroup1");
  QWidget* search = Foldable(RzGroup1);
  auto* searchLayout = new QVBoxLayout(search);
  searchLayout->setContentsMargins(0, 0, 0, 0);
  auto* findRow = new QHBoxLayout;
  findRow->setSpacing(4);
  L_FindText = new QLabel(search);
  L_FindText->setObjectName("L_FindText");
  E_FindText = new QLineEdit(search);
  E_FindText->setObjectName("E_FindText");
  E_FindText->installEventFilter(this);
  tbStart = new QToolBar(search);
  tbStart->setObjectName("tbStart");
  tbStart->setIconSize(QSize(16, 16));
  btnStart = tbStart->addAction(look->standardIcon(QStyle::SP_FileDialogContentsView), QString());
  btnStart->setObjectName("btnStart");
  findRow->addWidget(L_FindText);
  findRow->addWidget(E_FindText, 1);
  findRow->addWidget(tbStart);
  searchLayout->addLayout(findRow);
  CH_IPTC = new QCheckBox(search);
  CH_IPTC->setObjectName("CH_IPTC");
  CH_IPTC->setChecked(true);
  CH_DICOM = new QCheckBox(search);
  CH_DICOM->setObjectName("CH_DICOM");
  CH_DICOM->setChecked(true);
  searchLayout->addWidget(CH_IPTC);
  searchLayout->addWidget(CH_DICOM);
  layout->addWidget(RzGroup1);

  RzGroup2 = new QGroupBox(this);
  RzGroup2->setObjectName("RzGroup2");
  QWidget* next = Foldable(RzGroup2);
  auto* nextLayout = new QVBoxLayout(next);
  nextLayout->setContentsMargins(0, 0, 0, 0);
  CHB_Open = new QRadioButton("Open file", next);
  CHB_Open->setObjectName("CHB_Open");
  CHB_Open->setChecked(true);
  CHB_Add = new QRadioButton("Merge file", next);
  CHB_Add->setObjectName("CHB_Add");
  nextLayout->addWidget(CHB_Open);
  nextLayout->addWidget(CHB_Add);
  layout->addWidget(RzGroup2);
  Retranslate();

  // A model without a folder is made at once, because Filter1Change and the other methods use
  // Model without testing it, and they may be called before the first SetFolder.
  CreateModel({});
  connect(TBItem3, &QAction::triggered, this, &TFilePanel::GoToClick);
  connect(TBItem1, &QAction::triggered, this, &TFilePanel::GoUpClick);
  connect(TBItem4, &QAction::triggered, this, &TFilePanel::Refresh);
  // The activated signal comes only from a choice by the user, not from setCurrentIndex. Code that
  // changes the filter therefore calls Filter1Change itself, as SetFilters and ApplyPendingFocus
  // do.
  connect(Filter1, &QComboBox::activated, this, [this] { Filter1Change(); });
  connect(Tree1, &QComboBox::activated, this, [this](int index) {
    // The item's text is an indented folder name; the full path travels in its data.
    SetFolder(Tree1->itemData(index).toString().toStdString());
  });
  connect(LV1, &QAbstractItemView::doubleClicked, this, &TFilePanel::Activated);
  connect(btnStart, &QAction::triggered, this, &TFilePanel::btnStartClick);
  connect(E_FindText, &QLineEdit::returnPressed, this, &TFilePanel::btnStartClick);
  // The search needs a place to look in.
  for (QCheckBox* box : {CH_IPTC, CH_DICOM}) {
    connect(box, &QCheckBox::toggled, this,
            [this] { btnStart->setEnabled(CH_IPTC->isChecked() || CH_DICOM->isChecked()); });
  }
}

TFilePanel::~TFilePanel() {
  // The flag has to be set before the join, or closing the panel would wait until every remaining
  // file had been read.
  if (SearchCancel) SearchCancel->store(true);
  JoinSearch();
}

// Cuts the panel off from its window: each callback is tested before it is called, so the panel
// goes on working without them. The search is only told to stop here; its thread is joined by the
// destructor or by the next search.
void TFilePanel::DetachWindow() {
  StopSearch();
  OnOpenFile = nullptr;
  OnPathChanged = nullptr;
  InfoTip = nullptr;
  OnMouseEnter = nullptr;
  OnHint = nullptr;
  Mode = nullptr;
  AskNewName = nullptr;
  ShowWarning = nullptr;
  OnSearchFinished = nullptr;
}

void TFilePanel::Retranslate() {
  RzGroup1->setTitle(Q(" " + MsgText("Search_Files") + " "));
  RzGroup2->setTitle(Q(" " + MsgText("MsgNextFile") + " "));
  CH_IPTC->setText(Q(ReplaceAll(MsgText("Search_LookIn"), "%f", "IPTC")));
  CH_DICOM->setText(Q(ReplaceAll(MsgText("Search_LookIn"), "%f", "DICOM")));
  L_FindText->setText(Q(MsgText("Search_FindText") + ":"));
  btnStart->setToolTip(Q(MsgText("Search_StartSearch")));
}

// Replaces the model and everything tied to it, keeping only the name filters. SetFolder records
// the new folder before calling this, because the directoryLoaded handler compares the path it
// gets with Folder() and ignores any other.
void TFilePanel::CreateModel(const QString& root) {
  const QStringList filters = Model != nullptr ? Model->nameFilters() : QStringList();
  QFileSystemModel* old = Model;
  // A model of its own for every folder: it reads the folder afresh and says when it has.
  Model = new QFileSystemModel(this);
  FolderLoaded = false;
  // Folders are listed whatever the filter; hidden files are shown.
  Model->setFilter(QDir::AllDirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  // Files that do not match the filter are hidden, not shown greyed, so row loops over the model
  // see just the files the user sees.
  Model->setNameFilterDisables(false);
  Model->setNameFilters(filters);
  Model->setReadOnly(true);
  // A rename still waiting belongs to the old listing and must not move the focus in the new one.
  PendingRename.clear();
  connect(Model, &QFileSystemModel::rowsInserted, this, [this] { FocusRenamed(); });
  connect(Model, &QFileSystemModel::directoryLoaded, this, [this](const QString& path) {
    if (CleanFolder(path.toStdString()) != Folder()) return;
    FolderLoaded = true;
    ApplyPendingFocus();
  });
  // The view keeps the selection model it made for the old model: it goes with it.
  QItemSelectionModel* oldSelection = LV1->selectionModel();
  LV1->setModel(Model);
  delete oldSelection;
  LV1->sortByColumn(0, Qt::AscendingOrder);
  LV1->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  // setModel gave the view a new selection model, so the connection made for the last one no
  // longer serves.
  connect(LV1->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TFilePanel::SelectionChanged);
  // The folder is set only after the signals are connected, so its loading cannot finish
  // unnoticed.
  if (!root.isEmpty()) LV1->setRootIndex(Model->setRootPath(root));
  // Deleted last, when the view no longer refers to it.
  delete old;
}

std::string TFilePanel::Folder() const { return Folders.PanelFolder; }

bool TFilePanel::SetFolder(const std::string& wanted) {
  if (wanted.empty()) return false;
  const std::string folder = CleanFolder(wanted);
  std::error_code ec;
  // Read permission is needed to list the folder and execute permission to reach what is in it. On
  // failure the panel stays where it was, with its list, hits and back folder unchanged.
  if (!std::filesystem::is_directory(folder, ec) || ::access(folder.c_str(), R_OK | X_OK) != 0) return false;
  // The folder already shown counts as success but is not read again; Refresh does that.
  if (folder == Folders.PanelFolder) return true;
  Folders.PathChanged(folder);
  CreateModel(Q(folder));
  TBItem3->setEnabled(Folders.BackEnabled());
  FillFolderBox();
  // The hits are paths in the folder just left, and a search still running there is of no more
  // use.
  ResetSearch();
  if (OnPathChanged) OnPathChanged(folder);
  return true;
}

void TFilePanel::FillFolderBox() {
  const QSignalBlocker blocker(Tree1);
  Tree1->clear();
  std::vector<std::string> chain;
  for (std::filesystem::path at(Folders.PanelFolder); !at.empty(); at = at.parent_path()) {
    chain.push_back(at.string());
    // The root is its own parent, so without this break the loop would never end.
    if (at == at.parent_path()) break;
  }
  // The chain was gathered from the folder upwards and is listed from the root down. For
  // "/home/docs" the items are "/", "home" indented by two spaces and "docs" by four, and the last
  // one, the current folder, is selected.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const std::string name = std::filesystem::path(*it).filename().string();
    const int depth = static_cast<int>(it - chain.rbegin());
    Tree1->addItem(style()->standardIcon(QStyle::SP_DirIcon), QString(depth * 2, ' ') + Q(name.empty() ? *it : name),
                   Q(*it));
  }
  Tree1->setCurrentIndex(Tree1->count() - 1);
}

void TFilePanel::SetFilters(const std::vector<TFileFilter>& filters, int32_t index) {
  Filters = filters;
  const QSignalBlocker blocker(Filter1);
  Filter1->clear();
  for (const TFileFilter& filter : Filters) Filter1->addItem(Q(filter.Description));
  // An index outside the list, such as one saved when there were more filters, falls back to the
  // first entry.
  Filter1->setCurrentIndex(index >= 0 && index < Filter1->count() ? index : 0);
  Filter1Change();
}

void TFilePanel::Filter1Change() {
  const int index = Filter1->currentIndex();
  QStringList patterns;
  // Without a chosen filter the pattern list stays empty and the model shows all files. A Patterns
  // text of "*.tif; *.tiff" gives two patterns, the space after the semicolon trimmed.
  if (index >= 0 && index < static_cast<int>(Filters.size())) {
    for (const QString& pattern : Q(Filters[static_cast<size_t>(index)].Patterns).split(';', Qt::SkipEmptyParts))
      patterns << pattern.trimmed();
  }
  Model->setNameFilters(patterns);
}

void TFilePanel::Refresh() {
  ResetSearch();
  CreateModel(Q(Folders.PanelFolder));
}

void TFilePanel::RefreshIfShowing(const std::string& folder) {
  // An empty name is turned away before CleanFolder, which would make it the current directory and
  // might match by accident.
  if (isVisible() && !folder.empty() && CleanFolder(folder) == Folder()) Refresh();
}

void TFilePanel::GoToClick() {
  // A copy is taken because SetFolder updates Folders, the back folder included.
  const std::string target = Folders.PanelBackFolder;
  if (target.empty()) return;
  SetFolder(target);
  // Going back is a single step: whatever back folder the move itself recorded is cleared, and the
  // button stays disabled until another folder is entered.
  Folders.PanelBackFolder.clear();
  Folders.PanelFolder = Folder();
  TBItem3->setEnabled(false);
}

void TFilePanel::GoUpClick() {
  const std::filesystem::path folder(Folders.PanelFolder);
  if (folder.empty() || folder == folder.parent_path()) return;
  const std::string left = folder.string();
  if (!SetFolder(folder.parent_path().string())) return;
  // Set only after the move succeeded. The new folder is usually still being read at this point,
  // so the call below does nothing and the directoryLoaded handler makes the selection later.
  PendingUpFolder = left;
  ApplyPendingFocus();
}

// Selects the row with exactly this name, letter case included, among the rows the model lists
// now. False means the name is filtered out, not loaded yet or not there, and the selection is
// unchanged.
bool TFilePanel::FocusListed(const std::string& name) {
  const QModelIndex root = LV1->rootIndex();
  for (int row = 0; row < Model->rowCount(root); ++row) {
    const QModelIndex at = Model->index(row, 0, root);
    if (Model->fileName(at).toStdString() != name) continue;
    LV1->setCurrentIndex(at);
    LV1->scrollTo(at);
    return true;
  }
  return false;
}

void TFilePanel::FocusFile(const std::string& name) {
  // One request is remembered at a time; a newer name replaces one still waiting for its folder.
  PendingFocus = name;
  PendingFilterRetry = true;
  ApplyPendingFocus();
}

void TFilePanel::ApplyPendingFocus() {
  // The list is asked again when its folder has been read.
  if (!FolderLoaded) return;
  // The folder just left is handled before the requested file, so when both are waiting the file
  // ends up selected.
  if (!PendingUpFolder.empty()) {
    const std::string name = std::filesystem::path(PendingUpFolder).filename().string();
    PendingUpFolder.clear();
    if (FocusListed(name)) {
      // The item before the folder left is the list's first row in view.
      const QModelIndex current = LV1->currentIndex();
      if (current.row() > 0) LV1->scrollTo(current.sibling(current.row() - 1, 0), QAbstractItemView::PositionAtTop);
    }
  }
  if (PendingFocus.empty()) return;
  const std::string name = PendingFocus;
  PendingFocus.clear();
  // The filter is given up only for a request from FocusFile that has not tried this yet, and only
  // when there is a filter to fall back on.
  if (FocusListed(name) || !PendingFilterRetry || Filter1->count() == 0) return;
  // Not listed under this filter: the first entry's, and one more look.
  PendingFilterRetry = false;
  // While this is set, Activated opens no file, so the change of filter cannot start one.
  ProgramChange = true;
  Filter1->setCurrentIndex(0);
  Filter1Change();
  ProgramChange = false;
  FocusListed(name);
}

std::string TFilePanel::PathOf(const QModelIndex& index) const {
  return index.isValid() ? Model->filePath(index).toStdString() : std::string();
}

std::string TFilePanel::PanelSelectedFile() const {
  const QModelIndexList rows = LV1->selectionModel()->selectedRows();
  // A folder, an empty selection and anything that is not a regular file, such as a file deleted
  // since it was listed, all give an empty path. Callers need to test only for that.
  if (rows.isEmpty() || Model->isDir(rows.front())) return {};
  const std::string path = PathOf(rows.front());
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) ? path : std::string();
}

bool TFilePanel::MergeMode() const { return CHB_Add->isChecked(); }

void TFilePanel::SetMergeMode(bool merge) { (merge ? CHB_Add : CHB_Open)->setChecked(true); }

void TFilePanel::Activated(const QModelIndex& index) {
  if (!index.isValid()) return;
  const QModelIndex item = index.siblingAtColumn(0);
  // Return and double click both arrive here, with an index in any column. Folders are entered
  // inside the panel; only files are passed on to OnOpenFile.
  if (Model->isDir(item)) {
    SetFolder(PathOf(item));
    return;
  }
  if (ProgramChange) return;
  // OnOpenFile carries no path, so the item is selected first and can then be had from
  // PanelSelectedFile.
  LV1->setCurrentIndex(item);
  if (OnOpenFile) OnOpenFile();
}

void TFilePanel::SelectionChanged() { ShowHint(); }

void TFilePanel::ShowHint() {
  if (!OnHint) return;
  const bool selected = LV1->selectionModel() != nullptr && LV1->selectionModel()->hasSelection();
  // Without a Mode callback the panel behaves as in dmNormal, the mode in which RenameSelected and
  // DeleteSelected are allowed too.
  OnHint(Q(PanelHint(LV1->hasFocus(), selected, Mode ? Mode() : dmNormal)));
}

void TFilePanel::RenameSelected() {
  if (Mode && Mode() != dmNormal) return;
  // Takes the selected row itself, not PanelSelectedFile, so a folder can be renamed as well as a
  // file.
  const QModelIndexList rows = LV1->selectionModel()->selectedRows();
  if (rows.isEmpty() || !AskNewName) return;
  const std::string path = PathOf(rows.front());
  const std::string oldName = std::filesystem::path(path).filename().string();
  const std::string newName = AskNewName(oldName);
  if (newName.empty() || newName == oldName) return;
  std::string error;
  if (!RenameWithoutReplacing(path, newName, error)) {
    if (ShowWarning)
      ShowWarning(Q(FillPlaceholders(MsgText("MsgRenameFailed"), {{"%f1", oldName}, {"%f2", error}})));
    return;
  }
  // The list learns of the new name a little later, from its watcher: until then no file is
  // selected (an F2 or a Delete meanwhile cannot take another file), and the renamed file is
  // focused when it comes, under the filter as it is.
  LV1->selectionModel()->clearSelection();
  LV1->setCurrentIndex(QModelIndex());
  PendingRename = newName;
  FocusRenamed();
}

void TFilePanel::FocusRenamed() {
  // The name stays pending until a row with it turns up; every rowsInserted signal of the model
  // tries again.
  if (!PendingRename.empty() && FocusListed(PendingRename)) PendingRename.clear();
}

void TFilePanel::DeleteSelected() {
  if (Mode && Mode() != dmNormal) return;
  // Unlike a rename this works on regular files only: for a selected folder the path is empty and
  // nothing is moved.
  const std::string file = PanelSelectedFile();
  if (file.empty()) return;
  std::string error;
  if (!MoveFileToTrash(file, error) && ShowWarning) {
    const std::string name = std::filesystem::path(file).filename().string();
    ShowWarning(Q(FillPlaceholders(MsgText("MsgTrashFailed"), {{"%f1", name}, {"%f2", error}})));
  }
}

bool TFilePanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == LV1 && event->type() == QEvent::KeyPress) {
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        Activated(LV1->currentIndex());
        // Returning true keeps the key from the view, which would otherwise handle it a second
        // time in its own way.
        return true;
      case Qt::Key_F2:
        RenameSelected();
        return true;
      case Qt::Key_Delete:
        DeleteSelected();
        return true;
      case Qt::Key_F5:
        Refresh();
        return true;
      default:
        break;
    }
  }
  if (watched == LV1 && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) ShowHint();
  if (watched == LV1->viewport()) {
    switch (event->type()) {
      case QEvent::Enter:
        if (OnMouseEnter) OnMouseEnter();
        break;
      case QEvent::MouseMove:
        ShowHint();
        break;
      case QEvent::Leave:
        if (OnHint) OnHint(QString());
        break;
      case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        // The position is relative to the viewport, the object watched here. Over blank space the
        // index is invalid, PathOf gives an empty path, and the event goes on to the default
        // handling without a tip.
        const std::string path = PathOf(LV1->indexAt(help->pos()).siblingAtColumn(0));
        const std::string tip = InfoTip && !path.empty() ? InfoTip(path) : std::string();
        if (tip.empty()) break;
        QToolTip::showText(help->globalPos(), Q(tip), LV1->viewport());
        return true;
      }
      default:
        break;
    }
  }
  // Entering the search box, by keyboard or mouse, clears the last search's marks.
  if (watched == E_FindText && (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress))
    ResetSearch();
  return QWidget::eventFilter(watched, event);
}

// --- Search ---------------------------------------------------------------------------------------

bool TFilePanel::Searching() const { return SearchRunning; }

std::vector<std::string> TFilePanel::Hits() const { return {HitFiles.begin(), HitFiles.end()}; }

bool TFilePanel::IsHit(const std::string& file) const { return HitFiles.count(file) != 0; }

void TFilePanel::SetSearchColour(int32_t result) {
  SearchColour = result;
  if (result == 0) {
    // An empty palette returns the box to the colours it inherits, so a result colour leaves no
    // trace.
    E_FindText->setPalette(QPalette());
    return;
  }
  QPalette palette = E_FindText->palette();
  palette.setColor(QPalette::Base, result == 1 ? kHitColour : kNoHitColour);
  E_FindText->setPalette(palette);
}

void TFilePanel::JoinSearch() {
  // A thread that has finished its work still counts as joinable, and assigning to a joinable
  // std::thread ends the program, so btnStartClick must join the last one first.
  if (SearchThread.joinable()) SearchThread.join();
}

void TFilePanel::StopSearch() {
  if (SearchCancel) SearchCancel->store(true);
}

void TFilePanel::ResetSearch() {
  StopSearch();
  // Calls posted by the old search may still wait in the event queue after it was cancelled. They
  // carry the old number, say 4 when this makes it 5, and drop themselves on arrival.
  ++SearchGeneration;
  SearchRunning = false;
  HitFiles.clear();
  SetSearchColour(0);
  LV1->viewport()->update();
}

void TFilePanel::btnStartClick() {
  const std::string query = E_FindText->text().toStdString();
  if (!SearchTextLongEnough(query)) return;
  // The reset comes before the join because it sets the old search's cancel flag; the window
  // thread then waits only until the reader gives up its current file.
  ResetSearch();
  JoinSearch();
  std::vector<std::string> files;
  const QModelIndex root = LV1->rootIndex();
  for (int row = 0; row < Model->rowCount(root); ++row) {
    const QModelIndex at = Model->index(row, 0, root);
    // The paths are gathered here because the model belongs to the window thread. The search
    // covers just the files listed under the present filter and does not enter subfolders.
    if (!Model->isDir(at)) files.push_back(PathOf(at));
  }
  const int32_t generation = SearchGeneration;
  // Each search gets a flag of its own, shared with its thread, so starting a new one never clears
  // the cancel of an earlier one.
  SearchCancel = std::make_shared<std::atomic<bool>>(false);
  SearchRunning = true;
  const bool iptc = CH_IPTC->isChecked(), dicom = CH_DICOM->isChecked();
  // The files are read on a thread of their own; each hit is marked on the window thread as it
  // is found. The panel joins the thread before it goes, so it outlives every call posted.
  SearchThread = std::thread([this, files = std::move(files), query, iptc, dicom, generation,
                              cancel = SearchCancel, reader = SearchText] {
    for (const std::string& file : files) {
      if (cancel->load()) break;
      const std::string text = reader ? reader(file, iptc, dicom, *cancel) : std::string();
      // Cancel is tested again because a read cut short may return only part of the text. An empty
      // text, as for a file that is not read, matches no query.
      if (cancel->load() || !SearchTextMatches(text, query)) continue;
      QMetaObject::invokeMethod(
          this,
          [this, generation, file] {
            // The number is changed and compared on the window thread alone, so neither it nor
            // HitFiles needs a lock.
            if (generation != SearchGeneration) return;
            HitFiles.insert(file);
            LV1->viewport()->update();
          },
          Qt::QueuedConnection);
    }
    // Posted after a cancelled run as well. Queued calls to one object from one thread arrive in
    // the order posted, so all hits are in HitFiles before this one picks the colour.
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
          if (generation != SearchGeneration) return;
          SearchRunning = false;
          SetSearchColour(HitFiles.empty() ? 2 : 1);
          LV1->viewport()->update();
          if (OnSearchFinished) OnSearchFinished();
        },
        Qt::QueuedConnection);
  });
}
