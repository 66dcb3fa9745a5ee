// The file panel: the left pane beside the page strip. A folder box (Tree1) and a list of the
// folder (LV1, over the file system, hidden files shown, one item selected at a time) filtered
// by file type (Filter1), with Back, Up and Refresh; the search group (RzGroup1), which marks
// the TIFF files whose metadata hold a text, and the "Next file" group (RzGroup2), which says
// whether a file taken from the list opens or is merged. What a file taken from the list does,
// and what the tip of a TIFF file says, the main window decides through the hooks below.
#pragma once

#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/files/dialog_filters.h"
#include "app/model/settings.h"
#include "app/panel/panel_rules.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QGroupBox;
class QLabel;
class QLineEdit;
class QModelIndex;
class QRadioButton;
class QToolBar;
class QTreeView;

class TFilePanel : public QWidget {
  Q_OBJECT

 public:
  explicit TFilePanel(QWidget* parent = nullptr);
  ~TFilePanel() override;

  QComboBox* Tree1 = nullptr;
  QTreeView* LV1 = nullptr;
  QComboBox* Filter1 = nullptr;
  QAction* TBItem3 = nullptr;  // Back
  QAction* TBItem1 = nullptr;  // Up
  QAction* TBItem4 = nullptr;  // Refresh
  QGroupBox* RzGroup1 = nullptr;
  QLabel* L_FindText = nullptr;
  QLineEdit* E_FindText = nullptr;
  QCheckBox* CH_IPTC = nullptr;
  QCheckBox* CH_DICOM = nullptr;
  QToolBar* tbStart = nullptr;
  QAction* btnStart = nullptr;
  QGroupBox* RzGroup2 = nullptr;
  QRadioButton* CHB_Open = nullptr;
  QRadioButton* CHB_Add = nullptr;

  // --- Hooks of the main window ---
  // A file was double-clicked or Enter was pressed on it.
  std::function<void()> OnOpenFile;
  // The list changed its folder (after the panel's own bookkeeping).
  std::function<void(const std::string& folder)> OnPathChanged;
  // The information tip of a TIFF file (empty: the list's own tip).
  std::function<std::string(const std::string& file)> InfoTip;
  // The mouse entered the list.
  std::function<void()> OnMouseEnter;
  // The status hint ("" clears it).
  std::function<void(const QString& hint)> OnHint;
  // The document's mode: rename and delete act in normal mode only.
  std::function<TDocMode()> Mode;
  // Asks for a file's new name (empty: cancelled); tests answer it.
  std::function<std::string(const std::string& oldName)> AskNewName;
  // Shows a message (a failed rename or delete).
  std::function<void(const QString& text)> ShowWarning;

  // The window goes: no hook is called any more (the panel's own end sends focus and hint events).
  void DetachWindow();

  // --- Folder and filter ---
  // Moves the list to folder; false (nothing changed) when it is no folder that can be read.
  bool SetFolder(const std::string& folder);
  std::string Folder() const;
  // The filter box's entries (the open dialog's), and the entry chosen.
  void SetFilters(const std::vector<TFileFilter>& filters, int32_t index);
  void Filter1Change();
  // Reads the folder again.
  void Refresh();
  // Reads the folder again when the panel is shown and lists folder: after a command wrote
  // files there.
  void RefreshIfShowing(const std::string& folder);
  // Back to the folder before the last change, and up to the parent folder (the folder left is
  // focused).
  void GoToClick();
  void GoUpClick();
  // Focuses the item of that file name in the list (once the folder is read); when it is not
  // listed, the first filter entry is chosen and the file looked for again.
  void FocusFile(const std::string& name);
  // The program itself is changing the folder or filter: a double click is ignored meanwhile.
  bool ProgramChanging() const { return ProgramChange; }

  // --- Selection and the list's commands ---
  // The full path of the selected file; empty when a folder or nothing is selected.
  std::string PanelSelectedFile() const;
  bool MergeMode() const;
  void SetMergeMode(bool merge);
  // F2 and Delete on the selected file.
  void RenameSelected();
  void DeleteSelected();

  // --- Search ---
  // Starts the search for the box's text over the listed files (nothing for fewer than four
  // characters); hits are marked as they are found.
  void btnStartClick();
  // Stops a running search; the marks found so far stay.
  void StopSearch();
  // Clears every mark and the box's colour.
  void ResetSearch();
  bool Searching() const;
  // The files marked as hits, and whether the file is one.
  std::vector<std::string> Hits() const;
  bool IsHit(const std::string& file) const;
  // The search box's colour: 0 none, 1 hits, 2 no hits.
  int32_t SearchResult() const { return SearchColour; }
  // The search reads a file's search text through this (the main window's GetFileMetadata).
  std::function<std::string(const std::string& file, bool iptc, bool dicom, const std::atomic<bool>& cancel)>
      SearchText;
  // Called on the window thread when a search has ended.
  std::function<void()> OnSearchFinished;

  // The texts of the current language.
  void Retranslate();
  // The list's full path of a row.
  std::string PathOf(const QModelIndex& index) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateModel(const QString& root);
  void FillFolderBox();
  void Activated(const QModelIndex& index);
  void SelectionChanged();
  void SetSearchColour(int32_t result);
  void JoinSearch();
  bool FocusListed(const std::string& name);
  void ApplyPendingFocus();
  void ShowHint();

  QFileSystemModel* Model = nullptr;
  std::vector<TFileFilter> Filters;
  TPanelFolders Folders;
  bool ProgramChange = false;
  bool FolderLoaded = false;  // the model has read the list's folder
  std::string PendingFocus;       // a file to focus once the folder is read
  std::string PendingUpFolder;    // the folder Up left, focused once the parent is read
  bool PendingFilterRetry = false;
  std::string PendingRename;      // a file just renamed, focused once the list shows it
  void FocusRenamed();
  std::set<std::string> HitFiles;
  int32_t SearchColour = 0;
  // The running search: its thread, its stop flag and its number (results of an earlier search
  // that arrive late are dropped).
  std::thread SearchThread;
  std::shared_ptr<std::atomic<bool>> SearchCancel;
  int32_t SearchGeneration = 0;
  bool SearchRunning = false;
};
