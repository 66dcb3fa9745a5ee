// TfrmTxtStyle: the floating format bar of a text or text box being edited in the page view. It
// formats the selected characters of the in-place editor, and its background button recolours
// the whole text box (hidden for a text without background). It stays on top, next to the
// object it edits.
#pragma once

#include <QWidget>
#include <functional>

#include "app/annotate/memo_format_bar.h"

class TfrmTxtStyle : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmTxtStyle(QWidget* parent = nullptr);

  TMemoFormatBar* StandardToolBar = nullptr;
  TAnnColorPanel* BackGround = nullptr;  // the text box's background colour
  // Tag: the object the window formats.
  int32_t Tag = -1;

  // Shows the attributes of the edited text's selection (when editing starts and the caret
  // moves).
  void Text2Controls() { StandardToolBar->Text2Controls(); }
  // Background shown with the colour, or hidden for a text whose brush is clear.
  void SetBackground(bool shown, const QColor& color);
  // The background button pressed: a colour chosen becomes the object's background at once.
  void BackgroundMouseDown();

  // The main window's side: the object's new background colour, and the placement before the
  // window shows.
  std::function<void(const QColor&)> OnBackground;
  std::function<void(TfrmTxtStyle&)> Place;
  // Gives the page view the focus back.
  std::function<void()> FocusView;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QAction* backgroundAction_ = nullptr;
};
