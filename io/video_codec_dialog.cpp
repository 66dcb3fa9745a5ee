// The choice of a video's codec (see io/video_codec_dialog.h).
#include "io/video_codec_dialog.h"

namespace {

TIEVideoCodecDialog& Dialog() {
  static TIEVideoCodecDialog dialog;
  return dialog;
}

// The code of uncompressed frames, what is written when nobody can be asked.
constexpr char kUncompressed[] = "DIB ";

}  // namespace

void IESetVideoCodecDialog(TIEVideoCodecDialog dialog) { Dialog() = std::move(dialog); }

std::optional<std::string> IEVideoCodecToWrite(const std::string& codec) {
  if (!codec.empty()) return codec;
  if (!Dialog()) return kUncompressed;
  TIEVideoCodecRequest request;
  request.Codecs = TVideoWriter::AviEncoders();
  if (!Dialog()(request) || request.Chosen >= request.Codecs.size()) return std::nullopt;
  return request.Codecs[request.Chosen].FourCC;
}
