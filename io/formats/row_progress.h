// Per-row progress of a reader or writer: counts the rows in the progress record and calls its
// handler only when the whole percentage changes, as every codec reports. A caller stops a
// reader from its handler (it sets the abort flag there); on a large page one percent of the
// rows takes long, so a reader that knows its row size also hands the handler the same
// percentage again after every IERowAskBytes of rows, and a reader with work between its
// rows (a decoder's next band) asks it there.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/ieprogress.h"

// Bytes of rows after which the handler hears the percentage again when it has not changed: a
// few milliseconds of work for a reader that only decodes and stores its rows (tests lower it).
inline int64_t IERowAskBytes = int64_t{4} << 20;

class TIERowProgress {
 public:
  // Starts a pass of rows units: Done = 0, PercentPerUnit = 100 / rows. rowBytes: the bytes of
  // one row, for the repeated reports (0: none).
  TIERowProgress(TIEProgressInfo& progress, int32_t rows, int64_t rowBytes = 0)
      : progress_(progress), rowBytes_(rowBytes) {
    progress_.Done = 0;
    progress_.PercentPerUnit = rows > 0 ? 100.0 / rows : 0;
  }

  // Adds rows to Done and reports std::trunc(Done x PercentPerUnit) when it differs from the last
  // value reported, or when IERowAskBytes of rows have passed since the last report.
  void Advance(int32_t rows = 1) {
    progress_.Done += rows;
    if (!progress_.OnProgress) return;
    bytesSinceReport_ += rows * rowBytes_;
    const auto percent = static_cast<int32_t>(std::trunc(progress_.Done * progress_.PercentPerUnit));
    if (percent == last_ && (rowBytes_ == 0 || bytesSinceReport_ < IERowAskBytes)) return;
    Report(percent);
  }

  // Reports the current percentage again (0 before the first report), so that the handler may
  // stop the work before the reader goes on.
  void Ask() {
    if (progress_.OnProgress) Report(last_ < 0 ? 0 : last_);
  }

 private:
  void Report(int32_t percent) {
    last_ = percent;
    bytesSinceReport_ = 0;
    progress_.OnProgress(progress_.Sender, percent);
  }

  TIEProgressInfo& progress_;
  int64_t rowBytes_;
  int64_t bytesSinceReport_ = 0;
  int32_t last_ = -1;
};
