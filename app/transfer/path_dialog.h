// TfrmPath: the output folder and file name mask dialog of the extraction commands. It shows the
// folder the files go to (with a button that chooses another), the mask, the extension the
// files get, a live example of the names and the warnings of the mask (app/transfer/name_mask.h);
// the main window draws the example whenever the mask or the folder changes.
//
// TOutputFolderPanel: the folder row that the mask dialog and the split dialog share: the
// folder as a path label, and "..." that opens a folder chooser at it.
#pragma once

#include <QDialog>
#include <QWidget>
#include <functional>
#include <string>

#include "app/transfer/name_mask.h"

class QBoxLayout;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class TOutputFolderPanel : public QWidget {
  Q_OBJECT

 public:
  explicit TOutputFolderPanel(QWidget* parent);

  QLabel* L_folder = nullptr;
  QWidget* Panel1 = nullptr;
  QLabel* JamPathLabel1 = nullptr;  // the folder; its tool tip the same
  QToolButton* SpeedButton1 = nullptr;
  QFileDialog* dcBrowseDialog1 = nullptr;

  // The folder shown, with a trailing '/'.
  std::string Folder() const { return Path; }
  void SetFolder(const std::string& folder);
  // Opens the folder chooser at the folder; a chosen folder is shown and reported.
  void btnSelectFolderClick();

  std::function<void(const std::string& folder)> OnFolderChosen;

 private:
  std::string Path;
};

// The OK and Cancel buttons of a dialog, right-aligned in a row at the end of layout.
void AddOkCancelRow(QDialog& dialog, QBoxLayout& layout, QPushButton*& ok, QPushButton*& cancel);

class TfrmPath : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmPath(QWidget* parent);

  QGroupBox* GroupBox1 = nullptr;
  TOutputFolderPanel* FolderPanel = nullptr;
  QLabel* L_FN = nullptr;
  QLineEdit* E_Ex = nullptr;  // the example, read-only
  QLabel* L_Mask = nullptr;
  QLineEdit* E4 = nullptr;    // the mask
  QLabel* lExt = nullptr;     // the extension, after the mask
  QLabel* L_legend = nullptr;
  QLabel* L_Help = nullptr;   // a warning about the mask, hidden without one
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

  // The kind of extraction the example is drawn for (the dialog's Tag).
  TMaskDialogKind Kind = TMaskDialogKind::SelectedPagesEach;
  // Draws the example: called before the dialog is shown and on every change of the mask and
  // the folder.
  std::function<void()> OnDrawExample;
  // A folder was chosen with "...".
  std::function<void(const std::string& folder)> OnFolderChosen;

  // Shows what DrawFNExample decided.
  void ShowExample(const TMaskExample& example);
  void E4Change();
};
