// TfrmRotate: the bitmap editor's "Any Angle" dialog. It shows the page small in its preview
// view, turned by the angle typed or stepped (-360 to 360) with or without antialiasing over a
// background colour; every preview starts again from the unturned picture.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/tcolor.h"

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QToolButton;
class TIEBitmap;
class TVavodIvView;

class TfrmRotate : public QDialog {
  Q_OBJECT

 public:
  static constexpr int32_t kMaxAngle = 360;
  static constexpr TColor kDefaultBackground = 8421504;

  explicit TfrmRotate(QWidget* parent);

  QGroupBox* Gr1 = nullptr;
  TVavodIvView* IE = nullptr;  // the preview
  QLabel* L1 = nullptr;
  QLineEdit* E1 = nullptr;
  QToolButton* UpDownUp = nullptr;  // the up-down's two arrows
  QToolButton* UpDownDown = nullptr;
  QLabel* L3 = nullptr;
  QFrame* btnColor = nullptr;
  QCheckBox* CB1 = nullptr;

  // Runs when the dialog shows (the editor ends its busy state there).
  std::function<void()> OnShown;
  // Asks for a colour starting from the given one; nothing when cancelled. Replaceable.
  std::function<std::optional<TColor>(TColor initial)> ChooseColour;

  // The unturned picture of the preview (fitted into it).
  void SetPreview(TIEBitmap& picture);
  // The up-down's position (-360 to 360), the antialiasing box and the background colour.
  int32_t Angle() const { return UpDown1Position; }
  void SetUpDown1Position(int32_t position);
  bool Antialias() const;
  TColor BackgroundColour() const { return Background; }
  // The preview again from the unturned picture at the typed angle.
  void E1Change();
  void btnColorClick();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowColour();

  int32_t UpDown1Position = 0;
  TColor Background = kDefaultBackground;
  bool SettingText = false;
};
