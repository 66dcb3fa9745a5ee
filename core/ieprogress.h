// The progress record handed to readers, writers and image operations at every level: where to
// report progress, how many units are done, how much one unit is worth, and the caller's abort
// flag through which a codec reports failure.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

struct TIEProgressInfo {
  // Called with Sender and a whole percentage; may be empty.
  std::function<void(void* sender, int32_t percent)> OnProgress;
  void* Sender = nullptr;
  int32_t Done = 0;              // units (rows, strips) processed so far
  double PercentPerUnit = 0;     // 100 divided by the units of the main pass
  double PercentPerUnit2 = 0;    // the same for a second pass, for codecs that have one
  bool* Aborting = nullptr;      // the caller's abort flag; may be absent

  bool IsAborting() const { return Aborting != nullptr && *Aborting; }
  // Reports failure to the caller.
  void SetAborting() const {
    if (Aborting != nullptr) *Aborting = true;
  }
  // Reports units x PercentPerUnit percent, truncated, when a handler is set (held inside the int32
  // range; a result that is not a number reports 0).
  void Report(int64_t units) const {
    if (!OnProgress) return;
    const double percent = std::trunc(static_cast<double>(units) * PercentPerUnit);
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    OnProgress(Sender, std::isnan(percent) ? 0 : static_cast<int32_t>(std::clamp(percent, lo, hi)));
  }
};
