// An image of a strip followed through the changes the strip reports: inserts, deletes, moves
// (past the end too) and exchanges.
#include <gtest/gtest.h>

#include "io/iomview.h"

namespace {

TEST(IEMViewIndexAfter, FollowsAnImageThroughTheChangesOfItsStrip) {
  using C = TIEMViewChange;
  struct Case {
    const char* name;
    TIEMViewChange change;
    int32_t first, second;
    int32_t count;  // images after the change
    int32_t index, after;
  };
  const Case cases[] = {
      {"inserted before it", C::Insert, 2, -1, 6, 3, 4},
      {"inserted at its place", C::Insert, 3, -1, 6, 3, 4},
      {"inserted after it", C::Insert, 4, -1, 6, 3, 3},
      {"it deleted", C::Delete, 3, -1, 4, 3, -1},
      {"deleted before it", C::Delete, 1, -1, 4, 3, 2},
      {"deleted after it", C::Delete, 4, -1, 4, 3, 3},
      {"it moved left", C::Move, 3, 2, 5, 3, 2},
      {"its left neighbour moved right", C::Move, 2, 3, 5, 3, 2},
      {"moved from after it to before it", C::Move, 4, 1, 5, 3, 4},
      {"it moved past the end", C::Move, 1, 9, 5, 1, 4},
      {"a move beside it", C::Move, 0, 1, 5, 3, 3},
      {"it exchanged as the first", C::Exchange, 3, 0, 5, 3, 0},
      {"it exchanged as the second", C::Exchange, 0, 3, 5, 3, 0},
      {"no image", C::Insert, 0, -1, 5, -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IEMViewIndexAfter(c.change, c.first, c.second, c.count, c.index), c.after) << c.name;
  }
}

}  // namespace
