// The choice of the codec an AVI is written with when the caller names none. The chooser is the
// program's (it needs a display); it is reached through one process-wide function that the
// program sets at start, as the format-options dialog is (io/ioparams_dialog.h). Without it
// nobody can be asked, and the video is written uncompressed.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/tvideofile.h"

struct TIEVideoCodecRequest {
  std::vector<TVideoEncoder> Codecs;  // the encoders offered, uncompressed first
  size_t Chosen = 0;                  // the one the chooser starts on, and the one chosen
};

// Shows the chooser modally; true when a codec was chosen (OK), false on Cancel.
using TIEVideoCodecDialog = std::function<bool(TIEVideoCodecRequest& request)>;
void IESetVideoCodecDialog(TIEVideoCodecDialog dialog);

// The four-character code of the codec to write a video with: codec when it names one, else
// the one chosen in the program's chooser over TVideoWriter::AviEncoders() (uncompressed,
// "DIB ", without a chooser). Nothing when the user cancelled.
std::optional<std::string> IEVideoCodecToWrite(const std::string& codec);
