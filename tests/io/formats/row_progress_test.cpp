// Tests of the per-row progress of the readers and writers: each whole percentage is reported
// once; given the row size, the same percentage is reported again after every IERowAskBytes of
// rows; and the reader may ask its caller between rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/ieprogress.h"
#include "io/formats/row_progress.h"
#include "tests/core/scoped_value.h"

namespace kestrava::test {
namespace {

struct Heard {
  std::vector<int32_t> percents;
  std::vector<int32_t> done;  // the rows done at each report
};

// 1000 rows of 100 bytes, one Advance a row, with `ask` calls of Ask after row 5.
Heard RowsOf(int64_t rowBytes, int32_t asks = 0) {
  Heard heard;
  TIEProgressInfo progress;
  progress.OnProgress = [&](void*, int32_t percent) {
    heard.percents.push_back(percent);
    heard.done.push_back(progress.Done);
  };
  TIERowProgress rows(progress, 1000, rowBytes);
  for (int32_t y = 0; y < 1000; ++y) {
    rows.Advance();
    if (y == 4)
      for (int32_t i = 0; i < asks; ++i) rows.Ask();
  }
  return heard;
}

TEST(RowProgressTest, EachPercentOnceAndAgainAfterTheAskBytes) {
  const ScopedValue<int64_t> ask(IERowAskBytes, 400);
  const Heard plain = RowsOf(0);
  ASSERT_EQ(plain.percents.size(), 101u);
  for (int32_t p = 0; p <= 100; ++p) EXPECT_EQ(plain.percents[size_t(p)], p);

  // Ten rows a percent, 400 bytes after four rows of 100: the percentage comes again after
  // four rows, and never more than four rows apart.
  const Heard sized = RowsOf(100);
  EXPECT_EQ(sized.done.front(), 1);
  EXPECT_EQ(sized.done[1], 5);
  EXPECT_EQ(sized.percents[1], 0);
  for (size_t i = 1; i < sized.done.size(); ++i) EXPECT_LE(sized.done[i] - sized.done[i - 1], 4) << i;
  EXPECT_EQ(sized.percents.back(), 100);
  EXPECT_TRUE(std::is_sorted(sized.percents.begin(), sized.percents.end()));

  // An ask gives the current percentage again at once.
  const Heard asked = RowsOf(0, 2);
  ASSERT_EQ(asked.percents.size(), 103u);
  EXPECT_EQ(asked.done[1], 5);
  EXPECT_EQ(asked.done[2], 5);
  EXPECT_EQ(asked.percents[2], 0);
}

}  // namespace
}  // namespace kestrava::test
