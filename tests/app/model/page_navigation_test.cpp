// The page box of the preview tool bar and the strip's progress display.
#include "app/model/page_navigation.h"

#include <gtest/gtest.h>

namespace {

TEST(PageBox, AcceptedAndIgnoredEntries) {
  struct Case {
    const char* typed;
    int32_t expected;  // 0-based page, -1 for no change
  };
  // Nine pages, the second selected.
  const Case cases[] = {
      {"5", 4},            {" 7 ", 6},          {"+3", 2},          {"Pg. 5 of 9", 4},   {"Pg. 9 of 9", 8},
      {"Pg.  5 of 9", -1},  // the number must follow the blank at once
      {"Pg. 5", -1},        // no blank after the number
      {"0", -1},           {"10", -1},          {"2", -1},          {"-3", -1},          {"five", -1},
      {"5a", -1},          {"", -1},            {"Pg. x of 9", -1}, {"99999999999999999999", -1},
      {"Page 5", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(PageFromPageBox(c.typed, 9, 1), c.expected);
  }
  EXPECT_EQ(PageFromPageBox("1", 0, -1), -1);
  EXPECT_EQ(PageFromPageBox("1", 3, -1), 0);
}

TEST(PageBox, ShowsThePageAndTheCount) {
  EXPECT_EQ(PageBoxText(4, 9), "Pg. 5 of 9");
  EXPECT_EQ(PageFromPageBox(PageBoxText(6, 9), 9, 1), 6);
}

TEST(StripProgress, MergingRunsTheBarOverAllFiles) {
  struct Case {
    int32_t percent, tag, file, value;
  };
  const Case cases[] = {
      {40, -1, 0, 40}, {0, 2, 1, 0},    {100, 2, 1, 33},  {0, 2, 2, 33},
      {50, 2, 2, 50},  {100, 2, 2, 67}, {100, 2, 3, 100}, {50, 1, 2, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.percent) + " " + std::to_string(c.tag) + " " + std::to_string(c.file));
    EXPECT_EQ(StripProgressValue(c.percent, c.tag, c.file), c.value);
  }
}

TEST(StripProgress, BarAndStatusFollowTheReports) {
  TProgressDisplay d;
  d.Status = "Ready";
  ShowStripProgress(d, 10, -1, 0);
  EXPECT_TRUE(d.BarVisible);
  EXPECT_EQ(d.BarValue, 10);
  EXPECT_EQ(d.Status, "Please wait...");
  EXPECT_TRUE(d.ProcessEvents);
  ShowStripProgress(d, 60, -1, 0);
  EXPECT_FALSE(d.ProcessEvents);
  EXPECT_EQ(d.Status, "Please wait...");
  ShowStripProgress(d, 100, -1, 0);
  EXPECT_FALSE(d.BarVisible);
  EXPECT_EQ(d.Status, "Ready");
  // The first of three merged files ends at a third: the bar stays.
  ShowStripProgress(d, 0, 2, 1);
  ShowStripProgress(d, 100, 2, 1);
  EXPECT_TRUE(d.BarVisible);
  EXPECT_EQ(d.BarValue, 33);
  EXPECT_EQ(d.Status, "Please wait...");
}

}  // namespace
