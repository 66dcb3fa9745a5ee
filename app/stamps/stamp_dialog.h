// The two stamp dialogs: TfrmStamp ("Batch Stamp Tool": an image or annotation file as the
// stamp) and TfrmBarStamp ("Barcode Stamp Tool", barcode_stamp_dialog.h). Both show the stamp
// over a copy of the current page in a preview, place it with the 3 x 3 anchor grid, offsets
// and a size, or by dragging it, and hand the run to the main window's AddStamp or AddStampAnn,
// which reports its progress in the dialog's status bar and reads the stamp's size from the
// preview. TStampDialog holds what the two share.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/files/dialog_filters.h"
#include "app/stamps/stamp_placement.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;
class QVBoxLayout;
class TfrmMain;
class TVavodIvVect;

class TStampDialog : public QDialog {
  Q_OBJECT

 public:
  TStampDialog(TfrmMain& main, QWidget* parent);

  // --- Controls ---
  QGroupBox* Gr2 = nullptr;  // anchors, offsets, size
  std::vector<QToolButton*> RB;  // RB1..RB9 at RB[0]..RB[8]
  QLabel *L1 = nullptr, *L2 = nullptr, *L3 = nullptr, *L4 = nullptr;
  // X and Y offset (page pixels), width and height; the up-down arrows are the boxes' own.
  QSpinBox *E1 = nullptr, *E2 = nullptr, *E3 = nullptr, *E4 = nullptr;
  QGroupBox* Gr4 = nullptr;
  QRadioButton *RB_Selected = nullptr, *RB_All = nullptr;
  QGroupBox* Gr5 = nullptr;
  QRadioButton *RB_AsImage = nullptr, *RB_AsAnnotation = nullptr;
  QPushButton *btnStart = nullptr, *btnClose = nullptr;
  TVavodIvVect* VavodIvView1 = nullptr;  // layer 0 the page, the stamp as layer 1 or objects
  QLabel* RzStatusPane2 = nullptr;  // left status text
  QProgressBar* ProgressBar1 = nullptr;
  QLabel* RzStatusPane1 = nullptr;  // right status text

  // The code of the anchor button that is down (1..9).
  int32_t PositionCode() const;
  void SetPositionCode(int32_t code);
  // The stamp's size in the preview: layer 1's shown size, or the box around the objects.
  int32_t StampWidth() const;
  int32_t StampHeight() const;
  // The stamp's top left corner in the preview, in page pixels.
  int32_t StampLeft() const;
  int32_t StampTop() const;
  // The preview shows an image stamp (layer 1) or an annotation stamp (objects).
  bool HasImageStamp() const;
  bool HasObjectStamp() const;
  // The preview's page size.
  int32_t PageWidth() const;
  int32_t PageHeight() const;

 protected:
  // Runs AddStamp or AddStampAnn for the stamp file with the dialog's choices and caller.
  void Run(const std::string& stampFile, int32_t caller);
  // The preview: a copy of the page shown in the main window's page view.
  void ShowPageInPreview();
  // Puts the stamp into the preview (image as layer 1 at width x height, or objects scaled to
  // it), replacing any stamp there.
  void PutStampInPreview(TStampSource& stamp, int32_t width, int32_t height);
  void RemoveStampFromPreview();
  // Places the preview's stamp by the anchor and offsets; repaints.
  void PlaceStamp();
  // Moves the preview's stamp (the layer, or all objects together) to (left, top); repaints.
  void MoveStampTo(int32_t left, int32_t top);
  // The stamp was dragged or resized in the preview: kept inside the page when it is smaller
  // than the page and the event asks for it, then the edits follow its place and size.
  void StampDragged(bool keepInside);
  // Lays the dialog out: the preview on the left; on its right the dialog's own rows (side,
  // filled by the caller), the placement group, the two mode groups side by side and the
  // buttons; the status bar below.
  void LayOut(QVBoxLayout* side);
  // The dialog can be enlarged but not made smaller than minimum, its designed size, nor than
  // its controls need to show their texts whole in the language it speaks (a German mode is
  // longer than the English one): whenever its layout changes, it grows to that.
  void SetDesignedSize(QSize minimum);
  bool event(QEvent* event) override;
  // Every anchor button, offset and size edit, mode button and label enabled or not.
  void EnablePlacement(bool enabled);
  // Writes the size edits from the preview's stamp (the dialogs count the size differently).
  virtual void SizeFromPreview() = 0;
  // The stamp was resized in the preview with the mouse.
  virtual void StampResized() {}
  // An anchor button or an offset or size edit changed.
  virtual void RB1Click(QObject* sender) = 0;

  // A stored setting's number; fallback when the text is not a whole number.
  static int32_t StoredNumber(const std::string& text, int32_t fallback);

  // ESC stops the run under way before its next page; while none runs it does nothing.
  void EscapeTyped();
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  TfrmMain& Main;
  // Set while the dialog writes values back from the preview into the edits, so that those
  // changes do not move the stamp again.
  bool Guard = false;

 private:
  void BuildControls();
  void FitTexts();

  QSize DesignedSize;
};

class TfrmStamp : public TStampDialog {
  Q_OBJECT

 public:
  explicit TfrmStamp(TfrmMain& main, QWidget* parent = nullptr);

  QLabel* L_File = nullptr;
  QLineEdit* E_File = nullptr;  // the stamp file's name, without folder
  QPushButton* btnSelect = nullptr;
  QPushButton* btnClear = nullptr;

  // Asks for the stamp file; the dialog's own file dialog unless a test replaces it. Gets the
  // filters, the entry to preselect (1-based) and the file or folder to open on; returns the
  // chosen file, empty when cancelled.
  std::function<std::string(const std::vector<TFileFilter>&, int32_t, const std::string&)> ChooseFile;

  const std::string& StampFile() const { return FileName; }
  const std::string& StampFolder() const { return Folder; }
  int32_t OwnWidth() const { return OwnW; }
  int32_t OwnHeight() const { return OwnH; }

  // The filters of the file choice: the open dialog's, with annotation files added to the
  // first entry's patterns and an entry of their own before the GIF entry.
  static std::vector<TFileFilter> StampFilters();

  void FormShow();
  void FormHide();
  void btnSelectClick();
  void btnClearClick();
  void btnStartClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void SizeFromPreview() override;
  void RB1Click(QObject* sender) override;

 private:
  enum class TOnBehalf { Dialog, Select, Placement };
  void DisplayLabels();
  void DisplayLayer(TOnBehalf who);
  bool StampFileExists() const;

  std::string FileName;  // empty when none
  std::string Folder;
  int32_t OwnW = 0, OwnH = 0;
  bool Hidden = true;
};
