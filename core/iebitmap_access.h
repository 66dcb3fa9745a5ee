// A scoped change of an image's access mode, so that operations that only read rows (scans,
// sources of copies) or only write whole rows (fills) do not make the file location read or
// write rows needlessly. The previous mode comes back when the scope ends.
#pragma once

#include <cstdint>

#include "core/iebitmap.h"

class TIEAccessScope {
 public:
  TIEAccessScope(TIEBaseBitmap& image, uint8_t mode) : image_(image), saved_(image.AccessMode) {
    image.AccessMode = mode;
  }
  ~TIEAccessScope() { image_.AccessMode = saved_; }
  TIEAccessScope(const TIEAccessScope&) = delete;
  TIEAccessScope& operator=(const TIEAccessScope&) = delete;

 private:
  TIEBaseBitmap& image_;
  uint8_t saved_;
};
