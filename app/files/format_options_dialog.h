// TfrmIOPreviews: the format-options dialog of the input/output components
// (io/ioparams_dialog.h). A preview of the image beside one tab per format asked for, each
// with the options its writer takes: JPEG quality, progressive and optimised coding; TIFF
// compression and its JPEG quality; GIF interlacing; BMP and PCX run-length coding; PNG
// compression level and interlacing; TGA run-length coding; the JPEG 2000 rate; and the
// resolution when the record lets the dialog change it. The preview shows the image as the
// shown tab's options write it (turned black and white by the request's method where they
// need it), redrawn on every change unless it is locked (then on Apply). The small form is the
// short one with a small preview. The resolution is per inch or per centimetre as the request's
// unit says, with a choice between the two when it is selectable. The texts the message table
// has for the dialog (its title, the TIFF compression's label, OK, Cancel, the resolution's
// units) are in the program's language or, when the request asks for it, in English; the
// others are English. The dialog takes the request's font. The record takes the values only
// on OK.
#pragma once

#include <QDialog>
#include <cstdint>
#include <vector>

#include "io/ioparams_dialog.h"
#include "io/iotypes.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class TIEBitmap;

class TfrmIOPreviews : public QDialog, public TIEParamsDialogForm {
  Q_OBJECT

 public:
  TfrmIOPreviews(QWidget* parent, const TIEParamsDialogRequest& request);

  QLabel* Preview = nullptr;
  QTabWidget* Pages = nullptr;
  // The controls of the tabs shown (the others stay nullptr).
  QSpinBox* JpegQuality = nullptr;
  QCheckBox* JpegProgressive = nullptr;
  QCheckBox* JpegOptimal = nullptr;
  QComboBox* TiffCompression = nullptr;
  QSpinBox* TiffJpegQuality = nullptr;
  QCheckBox* GifInterlaced = nullptr;
  QCheckBox* BmpRle = nullptr;
  QCheckBox* PcxRle = nullptr;
  QSpinBox* PngCompression = nullptr;
  QCheckBox* PngInterlaced = nullptr;
  QCheckBox* TgaRle = nullptr;
  QDoubleSpinBox* J2000Rate = nullptr;
  // The resolution, when the record's DialogDpi lets the dialog change it, in dots per inch or
  // per centimetre; the choice of the unit when the request lets the user choose.
  QLabel* DpiUnit = nullptr;
  QDoubleSpinBox* DpiX = nullptr;
  QDoubleSpinBox* DpiY = nullptr;
  QComboBox* MeasureUnit = nullptr;
  // The preview follows the options only through Apply while it is locked; Apply shows when
  // the request asks for it.
  QCheckBox* LockPreview = nullptr;
  QPushButton* btnApply = nullptr;

  // Writes the controls' values into the record.
  void Apply(TIOParamsVals& record) const;
  // Draws the preview: the image written with the shown tab's options and read back.
  void UpdatePreview();

 private:
  // An option changed: the preview follows unless it is locked.
  void OptionsChanged();
  // The resolution shown per centimetre or per inch; the values shown are converted.
  void ShowResolutionIn(bool centimetres);
  // The text of the message name in the request's language.
  QString Text(const char* name) const;

  TMsgLanguage Language = msSystem;
  bool Centimetres = false;
  uint8_t BWConversion = 1;
  TIEBitmap* Image = nullptr;
  const TIOParamsVals* Record = nullptr;
  std::vector<TIOFileType> TabFormats;  // the format each tab writes
  int PreviewSide = 0;
};

// Shows the dialog over the main window for the request; true on OK (the record then holds
// the values). What the program sets with IESetParamsDialog.
bool ShowIOPreviews(QWidget* parent, TIEParamsDialogRequest& request);
