// Per-row progress of a reader or writer: counts the rows in the progress record and calls its
// handler only when the whole percentage changes, as every codec reports.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/ieprogress.h"

class TIERowProgress {
 public:
  // Starts a pass of rows units: Done = 0, PercentPerUnit = 100 / rows.
  TIERowProgress(TIEProgressInfo& progress, int32_t rows) : progress_(progress) {
    progress_.Done = 0;
    progress_.PercentPerUnit = rows > 0 ? 100.0 / rows : 0;
  }

  // Adds rows to Done and reports std::trunc(Done x PercentPerUnit) when it differs from the last
  // value reported.
  void Advance(int32_t rows = 1) {
    progress_.Done += rows;
    if (!progress_.OnProgress) return;
    const auto percent = static_cast<int32_t>(std::trunc(progress_.Done * progress_.PercentPerUnit));
    if (percent == last_) return;
    last_ = percent;
    progress_.OnProgress(progress_.Sender, percent);
  }

 private:
  TIEProgressInfo& progress_;
  int32_t last_ = -1;
};
