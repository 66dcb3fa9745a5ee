// TfrmExif: the bitmap editor's image information dialog, a read-only list of the lines the
// editor writes each time the dialog shows.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

class QPlainTextEdit;
class QPushButton;

class TfrmExif : public QDialog {
  Q_OBJECT

 public:
  // itemCaption: the editor's information item (the caption is it without its first "...");
  // info: the lines to show.
  TfrmExif(QWidget* parent, std::string itemCaption, std::function<std::vector<std::string>()> info);

  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* btnOK = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::string ItemCaption;
  std::function<std::vector<std::string>()> Info;
};

// The text without its first "...".
std::string WithoutFirstEllipsis(std::string text);
