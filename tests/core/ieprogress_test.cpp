// The progress record: what a codec reports through it and how it signals failure.
#include "core/ieprogress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The percentage is units times PercentPerUnit, cut toward zero and kept within int32_t: INT64_MAX
// x 1e9 is about 9.2e27 and must come out as INT32_MAX, and NaN as 0. Both need handling before
// the conversion, since casting such a double to an integer is undefined in C++.
TEST(ProgressInfo, ReportsTruncatedPercentagesToTheHandlerWithTheSender) {
  struct Case {
    int64_t units;
    double percentPerUnit;
    int32_t percent;
  };
  const Case cases[] = {
      {2, 49.99, 99},  // 99.98: truncated, not rounded
      {4, 25, 100},
      {7, 0, 0},
      {-1, 2.5, -2},  // toward zero
      {INT64_MAX, 1e9, INT32_MAX},
      {1, std::nan(""), 0},
  };
  int sender = 0;
  for (const Case& c : cases) {
    std::vector<int32_t> reported;
    TIEProgressInfo info;
    info.Sender = &sender;
    info.PercentPerUnit = c.percentPerUnit;
    info.OnProgress = [&](void* s, int32_t percent) {
      EXPECT_EQ(s, &sender);
      reported.push_back(percent);
    };
    info.Report(c.units);
    EXPECT_EQ(reported, std::vector<int32_t>{c.percent}) << c.units << " x " << c.percentPerUnit;
  }
}

TEST(ProgressInfo, WorksWithoutHandlerOrAbortFlag) {
  // The record is const and default-built, so a reader or writer can report and signal through it
  // unconditionally; without a flag to set, an abort request is simply lost.
  const TIEProgressInfo info;
  info.Report(5);
  info.SetAborting();
  EXPECT_FALSE(info.IsAborting());
}

TEST(ProgressInfo, FailureSetsTheCallersFlag) {
  bool aborting = false;
  TIEProgressInfo info;
  info.Aborting = &aborting;
  EXPECT_FALSE(info.IsAborting());
  // SetAborting writes through the pointer, so the caller's bool must outlive the record.
  info.SetAborting();
  EXPECT_TRUE(aborting);
  EXPECT_TRUE(info.IsAborting());
}

}  // namespace
