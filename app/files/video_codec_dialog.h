// TfrmVideoCodec: the chooser of the codec a video is written with (io/video_codec_dialog.h),
// the encoders this machine offers in a list, uncompressed frames first.
#pragma once

#include <QDialog>

#include "io/video_codec_dialog.h"

class QComboBox;

class TfrmVideoCodec : public QDialog {
  Q_OBJECT

 public:
  TfrmVideoCodec(QWidget* parent, const TIEVideoCodecRequest& request);

  // One entry for each codec of the request, in its order; the data of each is its code.
  QComboBox* Codecs = nullptr;
};

// Shows the chooser over the main window for the request; true on OK (the request then names
// the codec chosen). What the program sets with IESetVideoCodecDialog.
bool ShowVideoCodecChooser(QWidget* parent, TIEVideoCodecRequest& request);
