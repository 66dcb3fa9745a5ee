// Progress of the image operations: a notification with a sender and a whole percentage, and a
// small reporter that the kernels feed with the fraction done.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

// Called with the sender named by the caller and a percentage 0..100.
using TIEProgressEvent = std::function<void(void* sender, int32_t percent)>;

// Reports whole percentages to an optional handler. Values are truncated and held inside
// 0..100 (some row formulas would pass 100 on the last rows).
class TIEProcProgress {
 public:
  TIEProcProgress() = default;
  TIEProcProgress(void* sender, const TIEProgressEvent* onProgress)
      : sender_(sender), onProgress_(onProgress != nullptr && *onProgress ? onProgress : nullptr) {}

  bool Active() const { return onProgress_ != nullptr; }
  void* Sender() const { return sender_; }
  const TIEProgressEvent* Handler() const { return onProgress_; }

  // Reports Trunc(percent) limited to 0..100.
  void Report(double percent) const {
    if (onProgress_ == nullptr) return;
    (*onProgress_)(sender_, Whole(percent));
  }
  // Reports only when the whole percentage differs from the last one reported.
  void ReportChanged(double percent) {
    if (onProgress_ == nullptr) return;
    const int32_t whole = Whole(percent);
    if (whole == last_) return;
    last_ = whole;
    (*onProgress_)(sender_, whole);
  }
  // The row formula of the image operations: after row y of rows y1..y1 + rows - 1,
  // Trunc((y - y1 + 1) x 100 / (rows - 1 + 0.5)).
  void Row(int32_t y, int32_t y1, int32_t rows) const {
    if (onProgress_ != nullptr) Report((y - y1 + 1) * (100.0 / (rows - 1 + 0.5)));
  }

 private:
  static int32_t Whole(double percent) {
    if (!(percent > 0)) return 0;
    return static_cast<int32_t>(std::min(std::trunc(percent), 100.0));
  }

  void* sender_ = nullptr;
  const TIEProgressEvent* onProgress_ = nullptr;
  int32_t last_ = -1;
};
