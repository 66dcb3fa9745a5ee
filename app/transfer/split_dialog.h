// TfrmSplit: the dialog of the split command. It names the two files the document's file is
// split into (in the output folder, each ".tif") and the page range each keeps. The range
// edits take digits only; a number that is no page of the document (0, too big, empty) puts
// all four back to the ranges the dialog started with; OK needs two different names.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TOutputFolderPanel;
class TUpDown;

class TfrmSplit : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmSplit(QWidget* parent);

  TOutputFolderPanel* FolderPanel = nullptr;
  QLabel *L_FN1 = nullptr, *L_FN2 = nullptr;
  QLineEdit *E_FN1 = nullptr, *E_FN2 = nullptr;
  QLabel *L_Ext1 = nullptr, *L_Ext2 = nullptr;
  QGroupBox *L_FN11 = nullptr, *L_FN12 = nullptr;  // the part captions
  QLabel *L_PG1 = nullptr, *L_PG2 = nullptr;
  QLineEdit *E11 = nullptr, *E12 = nullptr, *E21 = nullptr, *E22 = nullptr;
  TUpDown *UD11 = nullptr, *UD12 = nullptr, *UD21 = nullptr, *UD22 = nullptr;
  QLabel *L_Sep1 = nullptr, *L_Sep2 = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

  // The document's pages and the current page (0-based): the ranges' limits and defaults.
  void SetPages(int32_t count, int32_t current);
  // Puts the four range numbers back to 1 .. current + 1 and current + 2 .. the page count.
  void ResetRanges();
  // A range edit lost the focus: an invalid number resets the ranges.
  void E11Exit(QLineEdit* edit);
  void E_FN1Change();

 private:
  int32_t Count = 1, Current = 0;
};
