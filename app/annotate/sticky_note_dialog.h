// TfrmAnnNote: the note editor. A rich text editor (Memo1) under its own format bar, opened
// beside the note; OK closes it, and so does every other way of closing it (its close button,
// ESC), each keeping the text as OK does. Memo1Tag tells whether the text or its format changed
// since it was opened, so that an unchanged note is not stored again. A left click on a link hands
// its address to OnLink.
#pragma once

#include <QDialog>
#include <functional>

#include "app/annotate/memo_format_bar.h"

class QPushButton;
class QTextEdit;

class TfrmAnnNote : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmAnnNote(QWidget* parent = nullptr);

  TMemoFormatBar* StandardToolBar = nullptr;
  QTextEdit* Memo1 = nullptr;
  QPushButton* btnOK = nullptr;
  // Memo1's Tag: 1 once the text or its formatting changed.
  int32_t Memo1Tag = 0;
  // Tag: the note body being edited.
  int32_t Tag = -1;

  void Memo1Change() { Memo1Tag = 1; }
  void Text2Controls() { StandardToolBar->Text2Controls(); }
  // The link under a window point of Memo1: an anchor's address, or a written address of a
  // scheme ("https://...", "mailto:...") or starting "www."; empty when none.
  QString LinkAt(const QPoint& point) const;

  // Shows the editor modally; true for OK. Replaceable so that tests can work in it.
  std::function<bool(TfrmAnnNote&)> Ask;
  // The editor has no Cancel: closing it otherwise than by OK is OK.
  void reject() override { accept(); }
  // Places the editor before it shows (the main window sets it).
  std::function<void(TfrmAnnNote&)> Place;
  // A link was clicked.
  std::function<void(const QString& address)> OnLink;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPoint pressedAt_;
};
