// TfrmIOPreviews: the format-options dialog of the input/output components
// (io/ioparams_dialog.h). A preview of the image beside one tab per format asked for, each
// with the options its writer takes: JPEG quality, progressive and optimised coding; TIFF
// compression and its JPEG quality; GIF interlacing; BMP and PCX run-length coding; PNG
// compression level and interlacing; TGA run-length coding; the JPEG 2000 rate. The record
// takes the values only on OK.
#pragma once

#include <QDialog>
#include <cstdint>

#include "io/ioparams_dialog.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;
class QTabWidget;

class TfrmIOPreviews : public QDialog {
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

  // Writes the controls' values into the record.
  void Apply(TIOParamsVals& record) const;
};

// Shows the dialog over the main window for the request; true on OK (the record then holds
// the values). What the program sets with IESetParamsDialog.
bool ShowIOPreviews(QWidget* parent, TIEParamsDialogRequest& request);
