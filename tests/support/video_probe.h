// ffprobe as the oracle of written videos: a field of the first video stream, with the frames
// counted by decoding them ("nb_read_frames").
#pragma once

#include <string>

#include "tests/support/test_support.h"

namespace kestrava::test {

// ffprobe's value of a field of the first video stream ("codec_name", "width", ...); empty
// when ffprobe cannot read the file.
inline std::string ProbeVideoStream(const std::string& file, const std::string& field) {
  std::string out;
  RunTool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries", "stream=" + field,
           "-of", "default=noprint_wrappers=1:nokey=1", file},
          &out);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

}  // namespace kestrava::test
