// The chooser of a video's codec (see video_codec_dialog.h).
#include "app/files/video_codec_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/model/messages.h"
#include "app/widgets/asking_window.h"

namespace {

// Asks for a codec in a modal dialog and stores the answer as an index into the request. The
// constructor adds one row per codec in the request's order, so a row number is also a codec
// index, and sorting or filtering the list would break the answer. The request is written only
// after OK.
QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TfrmVideoCodec::TfrmVideoCodec(QWidget* parent, const TIEVideoCodecRequest& request) : QDialog(parent) {
  setObjectName("frmVideoCodec");
  setWindowTitle("Video Compression");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  Codecs = new QComboBox(this);
  Codecs->setObjectName("Codecs");
  for (size_t i = 0; i < request.Codecs.size(); ++i) {
    const TVideoEncoder& codec = request.Codecs[i];
    // The first entry, uncompressed frames, is known by its name alone.
    const QString code = Q(codec.FourCC).trimmed();
    Codecs->addItem(i == 0 ? Q(codec.Name) : Q(codec.Name) + " (" + code + ")", Q(codec.FourCC));
  }
  // An index past the end is ignored, which leaves the row that Qt selects when items join an
  // empty box.
  if (request.Chosen < request.Codecs.size()) Codecs->setCurrentIndex(static_cast<int>(request.Chosen));
  form->addRow("Compressor:", Codecs);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(Q(MsgText("IE_OK")));
  buttons->button(QDialogButtonBox::Cancel)->setText(Q(MsgText("IE_Cancel")));
  // An empty list offers no row to return, so only Cancel can end the dialog.
  buttons->button(QDialogButtonBox::Ok)->setEnabled(!request.Codecs.empty());
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

bool ShowVideoCodecChooser(QWidget* parent, TIEVideoCodecRequest& request) {
  TfrmVideoCodec dialog(parent, request);
  // The current index is -1 when no row is selected; cast to size_t, it would become a huge index.
  if (ExecAsked(dialog) != QDialog::Accepted || dialog.Codecs->currentIndex() < 0) return false;
  request.Chosen = static_cast<size_t>(dialog.Codecs->currentIndex());
  return true;
}
