// TfrmBarStamp, the "Barcode Stamp Tool": a symbology and a code, checked as typed (green when
// valid, pink when not), drawn at twice the chosen size into an image in the program's private
// temporary folder, shown over the current page and placed like the stamp dialog's stamp, with
// the size in page pixels. OK stamps the image on the pages through the main window.
#pragma once

#include <string>

#include "app/stamps/stamp_dialog.h"

class QCheckBox;
class QComboBox;

class TfrmBarStamp : public TStampDialog {
  Q_OBJECT

 public:
  explicit TfrmBarStamp(TfrmMain& main, QWidget* parent = nullptr);

  QLabel* L_Type = nullptr;
  QComboBox* EanCB = nullptr;  // the symbology list, by stored index
  QLabel* L_Barcode = nullptr;
  QLineEdit* E_BC = nullptr;  // the code
  QCheckBox* CB_Lines = nullptr;  // start/stop lines
  QLabel* Ean1 = nullptr;  // the sample barcode, 230 x 88

  // The sample's size, also the barcode's size when none is stored.
  static constexpr int32_t kSampleWidth = 230;
  static constexpr int32_t kSampleHeight = 88;
  // The colours of the code field: valid and not.
  static constexpr unsigned kValidColour = 0xAAFFAA;    // red 170, green 255, blue 170
  static constexpr unsigned kInvalidColour = 0xFFAAAA;  // red 255, green 170, blue 170

  // The image of the barcode drawn last (the stamp file); empty until one could be made.
  const std::string& ImageFile() const { return FileName; }
  // The code is valid and its drawing current.
  bool CodeValid() const { return Valid; }

  void FormShow();
  void FormHide();
  void EanCBChange();
  void btnStartClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void SizeFromPreview() override;
  void RB1Click(QObject* sender) override;
  void StampResized() override;

 private:
  void DisplayLabels();
  // Loads the barcode's image into the preview at the chosen size (reload), then places it.
  void DisplayLayer(bool reload);

  std::string FileName;
  bool Valid = false;
  bool Hidden = true;
  bool PreviewReading = false;  // the preview's drawing is being read (events go on meanwhile)
  bool PreviewStale = false;    // the barcode was drawn again during that read
};
