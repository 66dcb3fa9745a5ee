// The print dialog's rules without a window: edit numbers read with either separator, arrow
// steps of margins and gamma, inches and centimetres both ways, the keys the edits take, the
// position buttons and the job orders of collated and uncollated copies.
#include "app/print/print_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct StepCase {
  const char* name;
  const char* text;
  bool up;
  char separator;
  const char* stepped;
};

// The number is cut before the step: 1.234 becomes 1.23, and 0.01 more gives 1.24; 12.345 goes
// through 12.34 to 12.35. A comma in the text is read as a decimal separator whichever separator
// is passed, and the stepped text has a point in the comma case too.
const StepCase kSteps[] = {
    {"CutToTwoDecimalsThenUp", "1.234", true, '.', "1.24"},
    {"CommaOfAnotherLocaleIsReadToo", "1,234", true, '.', "1.24"},
    {"CommaLocale", "1,234", true, ',', "1.24"},
    {"Down", "0.5", false, '.', "0.49"},
    {"NeverBelowZero", "0", false, '.', "0"},
    {"EmptyCountsAsZero", "", true, '.', "0.01"},
    {"FourSignificantDigits", "12.345", true, '.', "12.35"},
};

class MarginStepTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(MarginStepTest, Steps) {
  const StepCase& c = GetParam();
  EXPECT_EQ(StepMarginText(c.text, c.up, c.separator), c.stepped);
}

// The case name becomes part of the test name, where GoogleTest takes no blanks or punctuation, so
// the names in kSteps are single words and must differ from each other.
INSTANTIATE_TEST_SUITE_P(Edits, MarginStepTest, ::testing::ValuesIn(kSteps),
                         [](const auto& info) { return std::string(info.param.name); });

// A gamma step is 0.1 and keeps the decimals a margin step would drop: 1.234 becomes 1.334. Going
// down from 0.05 would give -0.05 and stops at 0.
TEST(GammaStepTest, TenthsWithoutTheCut) {
  EXPECT_EQ(StepGammaText("1", true, '.'), "1.1");
  EXPECT_EQ(StepGammaText("1.234", true, '.'), "1.334");
  EXPECT_EQ(StepGammaText("0.05", false, '.'), "0");
}

// True turns inches into centimetres, false goes back. The result has four significant digits:
// 1.234 times 2.54 is 3.13436 and is written 3.134.
TEST(UnitTest, InchesToCentimetresAndBack) {
  EXPECT_EQ(ConvertLengthText("1", true, '.'), "2.54");
  EXPECT_EQ(ConvertLengthText("2.54", false, '.'), "1");
  EXPECT_EQ(ConvertLengthText("0.5", true, '.'), "1.27");
  EXPECT_EQ(ConvertLengthText("1.234", true, '.'), "3.134");
  // Centimetres 10.16 x 15.24 print as 4 x 6 inches.
  EXPECT_DOUBLE_EQ(ReadPrintNumber("10.16", '.', 1) / kCentimetresPerInch, 4);
  // The comma is read although the separator is a point; a failed reading would give the fallback
  // 1, and so about 0.39 instead of 6.
  EXPECT_DOUBLE_EQ(ReadPrintNumber("15,24", '.', 1) / kCentimetresPerInch, 6);
}

TEST(ReadNumberTest, UnreadableTextGivesTheFallback) {
  EXPECT_EQ(ReadPrintNumber("", '.', 1), 1);
  EXPECT_EQ(ReadPrintNumber("abc", '.', 0), 0);
  EXPECT_EQ(ReadPrintNumber("1.2.3", '.', 7), 7);
  EXPECT_EQ(ReadPrintNumber("inf", '.', 1), 1);
  EXPECT_EQ(ReadPrintNumber("2.5", ',', 1), 2.5);
}

// The first argument is the text already in the edit, the second the key. A separator of either
// kind shuts out a second one, while backspace still passes.
TEST(KeyTest, DigitsEditingKeysAndOneSeparator) {
  EXPECT_TRUE(LengthEditTakes("", '7'));
  EXPECT_TRUE(LengthEditTakes("1", '.'));
  EXPECT_TRUE(LengthEditTakes("1", ','));
  EXPECT_FALSE(LengthEditTakes("1.2", '.'));
  EXPECT_FALSE(LengthEditTakes("1,2", '.'));
  EXPECT_TRUE(LengthEditTakes("1.2", '\b'));
  EXPECT_FALSE(LengthEditTakes("1", '-'));
  EXPECT_FALSE(LengthEditTakes("1", 'e'));
  EXPECT_TRUE(CopiesEditTakes('3'));
  EXPECT_FALSE(CopiesEditTakes('.'));
}

// The row is (tag - 1) / 3 and the column (tag - 1) % 3, so tag 6 is {1, 2}.
TEST(PositionTest, TagsInReadingOrder) {
  const TPrintPosition expected[] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}};
  for (int32_t tag = 1; tag <= 9; ++tag) {
    EXPECT_EQ(PositionOfTag(tag).Vertical, expected[tag - 1].Vertical) << tag;
    EXPECT_EQ(PositionOfTag(tag).Horizontal, expected[tag - 1].Horizontal) << tag;
  }
}

struct JobCase {
  const char* name;
  std::vector<int32_t> pages;
  int32_t copies;
  bool collate;
  std::vector<std::vector<int32_t>> jobs;
};

// Collated copies repeat the page list, one job each; uncollated ones repeat each page inside a
// single job.
const JobCase kJobs[] = {
    {"ThreeCollatedCopiesAreThreeJobs", {0, 1}, 3, true, {{0, 1}, {0, 1}, {0, 1}}},
    {"ThreeUncollatedCopiesAreOneJob", {0, 1}, 3, false, {{0, 0, 0, 1, 1, 1}}},
    {"OneCopyOfOnePage", {0}, 1, true, {{0}}},
    {"SelectionOrderIsKept", {4, 1}, 2, false, {{4, 4, 1, 1}}},
    {"NoCopiesCountAsOne", {2}, 0, false, {{2}}},
};

class JobTest : public ::testing::TestWithParam<JobCase> {};

TEST_P(JobTest, PagesOfEveryJob) {
  const JobCase& c = GetParam();
  EXPECT_EQ(PrintJobs(c.pages, c.copies, c.collate), c.jobs);
}

INSTANTIATE_TEST_SUITE_P(Copies, JobTest, ::testing::ValuesIn(kJobs),
                         [](const auto& info) { return std::string(info.param.name); });

// Pages still selected keep their place in the list, deselected ones drop out and new ones follow
// in ascending order. The flags are indexed by page, so page 7 lies beyond a two-entry selection
// and is dropped like a deselected one.
TEST(SelectionListTest, FollowsTheUsersSelection) {
  struct Case {
    const char* name;
    std::vector<int32_t> list;
    std::vector<bool> selected;
    std::vector<int32_t> followed;
  };
  const Case cases[] = {
      {"unchanged", {4, 1}, {false, true, false, false, true}, {4, 1}},
      {"one deselected", {4, 1}, {false, true, false, false, false}, {1}},
      {"new pages after the kept ones", {4, 1}, {true, true, true, false, true}, {4, 1, 0, 2}},
      {"all replaced", {4, 1}, {false, false, true, false, false}, {2}},
      {"pages the strip no longer has", {7, 1}, {false, true}, {1}},
  };
  for (const Case& c : cases) EXPECT_EQ(FollowSelection(c.list, c.selected), c.followed) << c.name;
}

}  // namespace
