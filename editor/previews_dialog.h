// TfrmPreviews: the bitmap editor's adjustment previews dialog. The left view holds the image
// being adjusted (zoomable and scrollable on most pages); the right view shows its visible area
// with the active page's operation applied. "<<" makes the result part of the left image, Apply
// puts the left image into the editor at once, OK applies the active page and closes. Filter
// files of the user filter are read strictly (a wrong header leaves the filter as it was).
#pragma once

#include <QDialog>
#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/previews_hook.h"
#include "editor/previews_ops.h"

class QAbstractSlider;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QToolButton;
class TfrmMainEd;
class THSVBox;
class TIEBitmap;
class TUpDown;
class TVavodIvView;

class TfrmPreviews : public QDialog, public TEditorPreviews {
  Q_OBJECT

 public:
  explicit TfrmPreviews(TfrmMainEd& editor);
  ~TfrmPreviews() override;

  // --- TEditorPreviews ---
  void Localize() override;
  void SetStart(int32_t page, int32_t helpContext, int32_t previewPages) override;
  void ClearViews() override;
  int32_t Exec(TVavodIvView& source) override;
  TVavodIvView& Adjusted() override { return *IE1; }
  bool ApplyUsed() const override { return ApplyTag == 1; }

  // The view whose image is adjusted. Showing the dialog with it set loads its image (only its
  // selected area, on black, when it has a selection) into the left view, fitted, shows the
  // pages the bit set selects with their defaults and builds the preview.
  TVavodIvView* SourceView = nullptr;
  // This showing's activation is done (the source loaded, the pages at their defaults).
  bool Activated = false;

  // --- Views and common controls ---
  TVavodIvView* IE1 = nullptr;  // "Original:"
  TVavodIvView* IE2 = nullptr;  // "Result:"
  QLabel* L1 = nullptr;
  QLabel* L2 = nullptr;
  QLabel* L10 = nullptr;  // the zoom
  QTabWidget* PageControl = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;
  QPushButton* btnReset = nullptr;
  QPushButton* btnApply = nullptr;
  QToolButton* Button6 = nullptr;  // "<<"
  // --- Brightness, contrast, gamma ---
  QAbstractSlider *TB12 = nullptr, *TB1 = nullptr, *TB14 = nullptr;
  QLineEdit *E21 = nullptr, *E1 = nullptr, *E37 = nullptr;
  // --- Hue, saturation, luminance; red, green, blue ---
  QAbstractSlider *TB2 = nullptr, *TB3 = nullptr, *TB5 = nullptr, *TB6 = nullptr, *TB7 = nullptr,
                  *TB8 = nullptr;
  QLineEdit *E4 = nullptr, *E2 = nullptr, *E3 = nullptr, *E7 = nullptr, *E6 = nullptr,
            *E5 = nullptr;
  // --- User filter: the kernel edits by position (row x 3 + column), the divisor, presets ---
  QLineEdit* Kernel[9] = {};
  QLineEdit* E20 = nullptr;
  QListWidget* ListBox1 = nullptr;
  QPushButton *Button4 = nullptr, *Button5 = nullptr;  // load, save
  // --- Blur ---
  QAbstractSlider* SB2 = nullptr;
  QLineEdit* E39 = nullptr;
  // --- Prism: red x, y, green x, y, blue x, y ---
  QLineEdit *E40 = nullptr, *E41 = nullptr, *E42 = nullptr, *E43 = nullptr, *E44 = nullptr,
            *E45 = nullptr;
  // --- Bump map ---
  QLineEdit *E22 = nullptr, *E23 = nullptr, *E24 = nullptr, *E25 = nullptr, *E26 = nullptr;
  THSVBox* HSVBox2 = nullptr;
  // --- Lens ---
  QLineEdit *E27 = nullptr, *E28 = nullptr, *E29 = nullptr, *E30 = nullptr, *E31 = nullptr;
  // --- Wave ---
  QLineEdit *E32 = nullptr, *E33 = nullptr, *E34 = nullptr;
  QCheckBox* CB2 = nullptr;
  // --- Morphological filters ---
  QListWidget* LB2 = nullptr;
  QLineEdit* E35 = nullptr;
  // --- Reduce colours ---
  QAbstractSlider* SB1 = nullptr;
  QLineEdit* E17 = nullptr;

  // The stored values of every page.
  TPreviewValues Values;
  // OK applies (1) or closes as cancelled (0: pages 1 to 3 while nothing changed).
  int32_t OkResult = 1;
  // Apply was used during this showing.
  int32_t ApplyTag = 0;
  // Asks for a filter file to load (save false) or save; an empty name when cancelled.
  // Replaceable.
  std::function<std::string(bool save)> ChooseFilterFile;

  TPreviewPage ActivePage() const;
  void ActivatePage(TPreviewPage page);
  // The preview again: the left view's visible area at its zoom with the operation applied.
  void UpdatePreview();
  // The unchanged preview of the visible area (before the operation).
  TIEBitmap& PreviewSource() { return *PreviewBase; }
  // A mouse press or release in the right view at the window point: the light's or the lens's
  // place on those pages.
  void IE2MouseUp(int32_t x, int32_t y);

  void Button4Click();  // load a filter file
  void Button5Click();  // save a filter file
  void Button6Click();  // "<<"
  void btnOKClick();
  void btnResetClick();
  void btnApplyClick();

 private:
  struct TBarPair {
    QAbstractSlider* Bar;
    QLineEdit* Edit;
    bool Real;  // the edit shows the bar's position / 100
  };

  TfrmMainEd& Editor;
  int32_t StartPage = 0;
  int32_t PreviewPages = 1;
  // Change handlers do nothing while values are being set.
  bool Ready = false;
  // The kernel is being shown (its edits' changes are not stored).
  bool ShowingFilter = false;
  // The edit whose typing moved its bar (not written back while typed in).
  QLineEdit* TypedEdit = nullptr;
  bool DefaultsSet[14] = {};
  std::vector<TBarPair> BarPairs;
  std::vector<TUpDown*> UpDowns;
  std::unique_ptr<TIEBitmap> PreviewBase;

  void FormActivate();
  void CreatePages();
  QWidget* AddPage(TPreviewPage page);
  // The page's values read from its controls.
  void ReadPage(TPreviewPage page, TPreviewValues& values) const;
  // The stored values shown in the page's controls.
  void ShowPage(TPreviewPage page);
  void ShowFilterValues();
  void ResetPage(bool force);
  void PageControlChange();
  void ValueChanged();
  void EditChanged(QLineEdit* edit);
  void KernelChanged(QLineEdit* edit);
  void ListBox1Click();
  // The operation on the view's image; for the right view with positions scaled.
  void ApplyPreviewTo(TVavodIvView& view);
  void ApplyToWorkView();
  void SetInteraction();
  void ShowZoom();
  // On leaving an edit with an up-down: its integer held in the up-down's range.
  void EditCheck(QLineEdit* edit);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};
