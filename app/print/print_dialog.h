// TfrmPrint: the print dialog. It shows every page of the document in a strip of its own, the
// page chosen there on the printer's page as it will print, and the layout: printer (the
// system's printers and a PDF file), margins, one of nine positions, size mode, units (inches
// or centimetres), gamma, all or the selected pages, copies and collation, and whether the
// annotations are drawn in. Each page is rendered before it is previewed or printed: its image
// with its annotations merged in, unless its annotations are protected and stay locked. The
// dialog starts from the print settings and writes them back when it closes; the window
// persists them.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/model/settings.h"
#include "core/ietypes.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QToolButton;
class TIEVectObjects;
class TVavodIvMView;
class TVavodIvVect;

// Two arrow buttons beside an edit, as one control.
class TPrintUpDown : public QWidget {
  Q_OBJECT

 public:
  explicit TPrintUpDown(QWidget* parent);
  QToolButton* Up = nullptr;
  QToolButton* Down = nullptr;
  std::function<void(bool up)> OnClick;
};

class TfrmPrint : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmPrint(QWidget* parent);
  ~TfrmPrint() override;

  // --- What the window hands over before showing the dialog ---
  TVavodIvMView* Document = nullptr;   // the document's page strip (its pages and records)
  TSettings* Settings = nullptr;       // the print settings, written back on closing
  std::string DocFileName;             // the print job's title is its file name
  int32_t PreselectTag = 0;            // 0 all pages, 1 selected pages
  TResampleFilter ZoomFilter = rfFastLinear;  // the page view's, for the preview
  // Whether a layer's annotations may be drawn: their password is known or has been entered
  // now (ask: the user may be asked). A page that stays locked prints without them.
  std::function<bool(TIEVectObjects& objects, bool ask)> AnnotationsUnlocked;
  // The file each job to the PDF printer writes (job counts from 0); "" cancels the job. By
  // default asked with a save dialog.
  std::function<std::string(int32_t job)> PdfFileName;
  // Shows a message (a refused layout); a message box by default.
  std::function<void(const QString& text)> ShowMessage;

  // --- Controls (the names are the object names) ---
  QComboBox* CB_Printers = nullptr;
  QPushButton* btnSetup = nullptr;
  QLineEdit* E1 = nullptr;  // top margin
  QLineEdit* E2 = nullptr;  // left margin
  QLineEdit* E3 = nullptr;  // right margin
  QLineEdit* E4 = nullptr;  // bottom margin
  QLineEdit* E5 = nullptr;  // specified width
  QLineEdit* E6 = nullptr;  // specified height
  QLineEdit* E7 = nullptr;  // gamma
  std::vector<TPrintUpDown*> UpDowns;  // UpDown1 .. UpDown7 for E1 .. E7
  QToolButton* SpeedButtons[9] = {};
  QButtonGroup* Positions = nullptr;
  QComboBox* CB1 = nullptr;  // size mode
  QComboBox* CB2 = nullptr;  // all or selected pages
  QRadioButton* RB1 = nullptr;  // inches
  QRadioButton* RB2 = nullptr;  // centimetres
  QLineEdit* ECopies = nullptr;
  TPrintUpDown* UpDown8 = nullptr;
  QCheckBox* CB_Collate = nullptr;
  QLabel* Image1 = nullptr;  // the collate picture
  QCheckBox* CB_annotations = nullptr;
  QCheckBox* CB_PrintAndClose = nullptr;
  TVavodIvMView* VavodIvMView1 = nullptr;  // the print strip
  QLabel* VavodIvView1 = nullptr;          // the preview
  QPushButton* btnPrint = nullptr;
  QPushButton* btnClose = nullptr;
  QLabel* RzStatusPane2 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QLabel* L6 = nullptr;  // "Width:"
  QLabel* L7 = nullptr;  // "Height:"

  // 2 inches, 3 centimetres.
  int32_t UnitsCode = 2;
  // The pages printed with "Selected pages", in the order they print: the pages selected in the
  // document, from the last to the first, then as the user selects in the print strip.
  std::vector<int32_t> SelectionList;
  // The printer the dialog prints on (its current choice).
  QPrinter& Printer() { return *PrinterDevice; }
  // The preview as last drawn (its bitmap), for the window and the tests.
  const QImage& PreviewImage() const;
  // The page last rendered for preview or printing, annotations merged in.
  TVavodIvVect* PrintView = nullptr;

  void SetCaptions();
  // Loads the settings into the controls, fills the strip, selects pages, sets the
  // orientation and shows the first preview (what showing the dialog does, once).
  void FormActivate();
  // Reads the controls; prints when sender is btnPrint, otherwise redraws the preview.
  void PrintPreview(QObject* sender);
  // False when the page's image could not be read from the document, or the print leaves the
  // page out (PrintView then holds an empty image, LeftOut says why for a page left out).
  bool RenderPage(int32_t index);
  void ShowCurrentPage();
  // The selection list follows the print strip's selection (FollowSelection).
  void FollowStripSelection();
  void CB1Change();
  void RB1Click();
  void SetLanguage_units();
  void StepEdit(QLineEdit* edit, bool up);
  void CB_CollateClick();
  void CB_PrintersChange();
  void btnSetupClick();
  void btnPrintClick();
  void btnCloseClick();
  void FormHide();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TLayout;
  TLayout ReadControls();
  void Print(const TLayout& layout);
  int32_t PressedPosition() const;
  void PrinterChosen();
  char LocaleSeparator() const;

  std::unique_ptr<QPrinter> PrinterDevice;
  std::unique_ptr<QImage> Preview;
  bool PreviewLocked = false;
  // What the user is told of the page rendered when the print leaves it out (one that could not
  // be read, TakeReadablePages); "" for a page printed.
  std::string LeftOut;
  bool Activated = false;
  int32_t WheelCount = 0;
  int32_t SystemPrinters = 0;
};
