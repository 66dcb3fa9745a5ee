// The zoom box's texts: the list and the insertion of another zoom in order.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/model/zoom_list.h"

namespace {

// The texts are spelled out so that a change of the built-in list is noticed here.
const std::vector<std::string> kList = {"5%", "10%", "25%", "50%", "75%", "100%", "200%", "300%", "400%", "500%"};

TEST(ZoomList, ResetGivesTheTenTextsInOrder) {
  // The old entry must vanish: a reset replaces the contents and doesn't append to them.
  std::vector<std::string> items = {"stale"};
  ResetCBZoom(items);
  EXPECT_EQ(items, kList);
}

TEST(ZoomList, InsertKeepsTheItemsAscendingAndAddsEachTextOnce) {
  struct Case {
    const char* name;
    int32_t zoom;
    int32_t index;
  };
  // Indexes count from 0 in the resulting list. 150 follows the six items from 5% to 100%, so it
  // lands at 6; 1000 follows all ten, so at 10; 200 already stands at 6.
  const Case cases[] = {
      {"between 100 and 200", 150, 6}, {"below the first", 3, 0}, {"beyond the last", 1000, 10},
      {"already there", 200, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> items;
    ResetCBZoom(items);
    EXPECT_EQ(InsertToCBZoom(items, c.zoom), c.index);
    EXPECT_EQ(items[c.index], std::to_string(c.zoom) + "%");
    const size_t size = items.size();
    // Inserting the same zoom again finds the existing text, returns its index and leaves the size
    // alone.
    EXPECT_EQ(InsertToCBZoom(items, c.zoom), c.index);
    EXPECT_EQ(items.size(), size);
  }
}

TEST(ZoomList, TypedEntriesAndKeys) {
  struct Case {
    const char* entry;
    std::optional<int32_t> zoom;
  };
  // Whole numbers from 1 to 1000 pass, with at most one percent sign, at the end. The twenty-digit
  // entry must be refused and not wrap into the range.
  const Case cases[] = {
      {"150", 150},          {"150%", 150},         {"1000%", 1000},        {"0", std::nullopt},
      {"1001", std::nullopt}, {"%", std::nullopt},   {"15%0", std::nullopt}, {"%15", std::nullopt},
      {"", std::nullopt},    {"-5", std::nullopt},  {"1.5", std::nullopt},  {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ZoomBoxEntry(c.entry), c.zoom) << c.entry;
  EXPECT_TRUE(ZoomBoxKeyAccepted(U'%'));
  EXPECT_TRUE(ZoomBoxKeyAccepted(U'7'));
  EXPECT_FALSE(ZoomBoxKeyAccepted(U'-'));
  EXPECT_FALSE(ZoomBoxKeyAccepted(U'.'));
  EXPECT_FALSE(ZoomBoxKeyAccepted(U'a'));
  EXPECT_FALSE(ZoomBoxKeyAccepted(U'\u0663'));  // an Arabic-Indic digit
  EXPECT_EQ(ZoomOfEntry("38%"), 38);
  // Text without a number gives 0 here, where ZoomBoxEntry would give no value.
  EXPECT_EQ(ZoomOfEntry("x%"), 0);
}

}  // namespace
