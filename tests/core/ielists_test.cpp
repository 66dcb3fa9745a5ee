// Tests of the item lists, record lists, the pointer-list copy and the quick sort.
#include "core/ielists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <ostream>
#include <random>
#include <typeinfo>
#include <vector>

namespace {

// Reads through Count and GetItem, so spare capacity past the count never shows up in a
// comparison.
std::vector<int32_t> Items(const TIEIntegerList& list) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < list.Count(); ++i) out.push_back(list.GetItem(i));
  return out;
}

// Appends one value at a time, so the block grows as Add grows it: three values leave a capacity
// of 4, not 3. Tests that check capacities depend on this.
void Fill(TIEIntegerList& list, const std::vector<int32_t>& values) {
  for (int32_t v : values) list.Add(v);
}

struct GrowthCase {
  const char* name;
  int32_t first;  // SetCount from an empty list, giving this capacity
  int32_t second;
  // Capacity after the second SetCount, which may be larger than the count asked for.
  int32_t expectedCapacity;
};

// Growing past the block takes the larger of twice the old capacity and the request: 3 to 4 gives
// max(6, 4) = 6, while 3 to 10 gives max(6, 10) = 10. A request that fits leaves the block as it
// is, so 8 to 2 stays at 8.
const GrowthCase kGrowthCases[] = {
    {"one_more_doubles", 3, 4, 6},
    {"far_more_takes_the_request", 3, 10, 10},
    {"exactly_double", 3, 6, 6},
    {"shrinking_keeps_the_block", 8, 2, 8},
    {"same_count_keeps_the_block", 5, 5, 5},
    {"from_empty_takes_the_request", 0, 1, 1},
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const GrowthCase& c, std::ostream* os) { *os << c.name; }

class IEListGrowth : public testing::TestWithParam<GrowthCase> {};

TEST_P(IEListGrowth, CapacityAndItemsKept) {
  const GrowthCase& c = GetParam();
  TIEIntegerList list;
  list.SetCount(c.first);
  ASSERT_EQ(list.Capacity(), c.first);
  for (int32_t i = 0; i < c.first; ++i) list.SetItem(i, 100 + i);
  // The setup has already marked the items as changed. Clearing the flags here ties the later
  // check to the second SetCount alone, which sets the mark even when the count stays the same (5
  // to 5).
  list.SetFlags(0);

  list.SetCount(c.second);
  EXPECT_EQ(list.Capacity(), c.expectedCapacity);
  EXPECT_EQ(list.Count(), c.second);
  EXPECT_EQ(list.Flags(), ieflItemsChanged);
  // Only the items present both before and after can be compared: min(3, 10) = 3 when growing,
  // min(8, 2) = 2 when shrinking.
  for (int32_t i = 0; i < std::min(c.first, c.second); ++i) EXPECT_EQ(list.GetItem(i), 100 + i);
  // A fresh block reads as zeros past the kept items.
  for (int32_t i = c.first; i < c.second; ++i) EXPECT_EQ(list.GetItem(i), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, IEListGrowth, testing::ValuesIn(kGrowthCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Add returns the index of the new item. Reallocation happens when the count has reached the
// capacity, so with nine adds the block grows at the first, second, third, fifth and ninth.
TEST(IEListGrowth, AddDoublesTheCapacity) {
  TIEIntegerList list;
  std::vector<int32_t> capacities;
  for (int32_t v = 0; v < 9; ++v) {
    EXPECT_EQ(list.Add(v), v);
    capacities.push_back(list.Capacity());
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
  EXPECT_EQ(Items(list), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(IEListGrowth, NegativeCountAndOversizedBlockAreRefused) {
  TIEIntegerList list;
  Fill(list, {1, 2});
  list.SetCount(-1);
  EXPECT_EQ(Items(list), (std::vector<int32_t>{1, 2}));

  // Items of 1 MiB make the limit reachable without a huge count: 4096 * 2^20 is 2^32 bytes, one
  // more than 32 unsigned bits can hold. The refused call must leave count and capacity at 1, so
  // the list still describes the block it owns.
  TIERecordList big(1 << 20);
  big.SetCount(1);
  EXPECT_THROW(big.SetCount(4096), std::bad_alloc);  // 4 GiB
  EXPECT_EQ(big.Count(), 1);
  EXPECT_EQ(big.Capacity(), 1);
}

struct DeleteCase {
  const char* name;
  int32_t index;
  std::vector<int32_t> expected;
  int32_t expectedCapacity;
};

// Unlike SetCount, a successful Delete cuts the block down to the remaining count, here from 4 to
// 3. An index outside 0..3 changes neither the items nor the capacity.
const DeleteCase kDeleteCases[] = {
    {"first", 0, {20, 30, 40}, 3},
    {"middle", 2, {10, 20, 40}, 3},
    {"last", 3, {10, 20, 30}, 3},
    {"negative_ignored", -1, {10, 20, 30, 40}, 4},
    {"past_end_ignored", 4, {10, 20, 30, 40}, 4},
};

void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.name; }

class IEListDelete : public testing::TestWithParam<DeleteCase> {};

TEST_P(IEListDelete, RemovesOneItemAndShrinksTheBlock) {
  const DeleteCase& c = GetParam();
  TIEIntegerList list;
  Fill(list, {10, 20, 30, 40});
  list.SetFlags(0);
  list.Delete(c.index);
  EXPECT_EQ(Items(list), c.expected);
  EXPECT_EQ(list.Capacity(), c.expectedCapacity);
  // The list starts with four items, so a shorter expected result means the index was valid. An
  // ignored index must leave the flags at 0 as well.
  const bool removed = c.expected.size() < 4;
  EXPECT_EQ(list.Flags(), removed ? ieflItemsChanged : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, IEListDelete, testing::ValuesIn(kDeleteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Removing the last remaining item releases the block, so the pointer for index 0 is null. The
// list must still be usable afterwards: the next Add starts again from a capacity of 0.
TEST(IEListDelete, OnlyItemLeavesNoBlock) {
  TIEIntegerList list;
  Fill(list, {7});
  list.Delete(0);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 0);
  EXPECT_EQ(list.GetItemPtr(0), nullptr);
  EXPECT_EQ(list.Add(8), 0);
  EXPECT_EQ(Items(list), std::vector<int32_t>{8});
}

TEST(IEListAccess, IndexesOutsideTheListAreHarmless) {
  TIEIntegerList list;
  Fill(list, {1, 2, 3});
  list.SetFlags(0);
  EXPECT_EQ(list.GetItemPtr(-1), nullptr);
  EXPECT_EQ(list.GetItemPtr(3), nullptr);
  EXPECT_EQ(list.GetItem(3), 0);
  EXPECT_EQ(list.GetItem(-5), 0);
  // Writes outside the list are dropped without setting the changed flag, since nothing was
  // modified.
  list.SetItem(3, 99);
  list.SetItem(-1, 99);
  EXPECT_EQ(Items(list), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(list.Flags(), 0);
  // Items past the count but inside the block are not reachable either.
  list.SetCount(1);
  EXPECT_EQ(list.GetItemPtr(1), nullptr);
}

// The argument points into the list's own block. Four adds fill a capacity of 4, so AddItem has to
// reallocate, and the value 22 must be copied before the old block goes away.
TEST(IEListAccess, AddingAnItemOfTheSameListSurvivesTheReallocation) {
  TIERecordList list(sizeof(int64_t));
  for (int64_t v : {11, 22, 33, 44}) list.AddRecord(v);
  ASSERT_EQ(list.Count(), list.Capacity());  // the next Add moves the block
  EXPECT_EQ(list.AddItem(list.GetItemPtr(1)), 4);
  EXPECT_EQ(list.GetRecord<int64_t>(4), 22);
  list.SetItem(0, list.GetItemPtr(3));
  EXPECT_EQ(list.GetRecord<int64_t>(0), 44);
}

TEST(IEListSearch, IndexOfFindsTheFirstEqualItem) {
  TIEIntegerList list;
  Fill(list, {5, 7, 5, -1});
  EXPECT_EQ(list.IndexOf(5), 0);
  EXPECT_EQ(list.IndexOf(-1), 3);
  EXPECT_EQ(list.IndexOf(6), -1);
  // The typed IndexOf hides the base version, which takes a pointer, so the call is qualified to
  // reach it. A null pointer matches no item.
  EXPECT_EQ(list.TIEList::IndexOf(nullptr), -1);
  list.SetCount(2);  // items past the count are not searched
  EXPECT_EQ(list.IndexOf(-1), -1);
}

// Comparing bytes differs from operator== in two cases: -0.0 equals 0.0 but has another sign bit,
// so it is not found, while a NaN never equals itself but is found when its bits are the same.
TEST(IEListSearch, RealsCompareByTheirStoredBytes) {
  TIEDoubleList list;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  list.Add(0.0);
  list.Add(nan);
  list.Add(2.5);
  EXPECT_EQ(list.IndexOf(-0.0), -1);
  EXPECT_EQ(list.IndexOf(nan), 1);
  EXPECT_EQ(list.IndexOf(2.5), 2);
  EXPECT_TRUE(std::isnan(list.GetItem(1)));
}

TEST(IEListFlags, EachSetterMarksItsOwnChange) {
  struct Case {
    const char* name;
    // The lambdas in the table capture nothing, so they convert to plain function pointers.
    void (*change)(TIEDoubleList&);
    uint8_t expected;
  };
  const Case cases[] = {
      {"add", [](TIEDoubleList& l) { l.Add(1.0); }, ieflItemsChanged},
      {"set_item", [](TIEDoubleList& l) { l.SetItem(0, 2.0); }, ieflItemsChanged},
      {"range_min", [](TIEDoubleList& l) { l.SetRangeMin(1.0); }, ieflRangeChanged},
      {"range_max", [](TIEDoubleList& l) { l.SetRangeMax(1.0); }, ieflRangeChanged},
      {"range_step", [](TIEDoubleList& l) { l.SetRangeStep(1.0); }, ieflRangeChanged},
      {"current", [](TIEDoubleList& l) { l.SetCurrentValue(1.0); }, ieflCurrentValueChanged},
      {"index_of", [](TIEDoubleList& l) { l.IndexOf(0.5); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEDoubleList list;
    // One item must exist beforehand, or SetItem(0, ...) would be out of range and ignored. Its
    // own change mark is cleared before the case runs, and the exact comparison below also catches
    // a setter that marks too much.
    list.Add(0.5);
    list.SetFlags(0);
    c.change(list);
    EXPECT_EQ(list.Flags(), c.expected);
  }
}

// Clear leaves no flag set although it removes items, because it resets the flags along with the
// range and the current value. The item size survives, so the list can be filled again.
TEST(IEListClear, ResetsItemsFlagsRangeAndCurrentValue) {
  TIEIntegerList list;
  Fill(list, {1, 2, 3});
  list.SetRangeMin(-4);
  list.SetRangeMax(9);
  list.SetRangeStep(2);
  list.SetCurrentValue(3);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 0);
  EXPECT_EQ(list.Flags(), 0);
  EXPECT_EQ(list.ItemSize(), 4);
  EXPECT_EQ(list.RangeMin(), 0);
  EXPECT_EQ(list.RangeMax(), 0);
  EXPECT_EQ(list.RangeStep(), 0);
  EXPECT_EQ(list.CurrentValue(), 0);
}

// The target's block of 16 is not reused: Assign sizes it to the two items in use, whatever either
// capacity was. The following Add therefore grows it to max(4, 3) = 4, and the unchanged source
// shows that the two lists share no block.
TEST(IEListAssign, CopiesExactlyTheItemsSoTheNextAddReallocates) {
  TIEIntegerList source;
  Fill(source, {3, 4, 9});
  source.SetCount(2);  // capacity 4, two items in use
  TIEIntegerList target;
  target.SetCount(16);
  target.Assign(&source);
  EXPECT_EQ(target.Capacity(), 2);
  EXPECT_EQ(target.Add(5), 2);
  EXPECT_EQ(target.Capacity(), 4);
  EXPECT_EQ(Items(target), (std::vector<int32_t>{3, 4, 5}));
  EXPECT_EQ(Items(source), (std::vector<int32_t>{3, 4}));
}

TEST(IEListAssign, TypedListsCopyRangeCurrentValueAndFlags) {
  TIEDoubleList source;
  source.Add(150.0);
  source.Add(300.0);
  source.SetRangeMin(75.0);
  source.SetRangeMax(1200.0);
  source.SetRangeStep(0.5);
  source.SetCurrentValue(300.0);
  TIEDoubleList target;
  target.Add(1.0);
  // With the target's flags cleared, the final comparison shows that Assign takes over the
  // source's item, range and current value marks.
  target.SetFlags(0);
  target.Assign(&source);
  EXPECT_EQ(target.Count(), 2);
  EXPECT_EQ(target.GetItem(1), 300.0);
  EXPECT_EQ(target.RangeMin(), 75.0);
  EXPECT_EQ(target.RangeMax(), 1200.0);
  EXPECT_EQ(target.RangeStep(), 0.5);
  EXPECT_EQ(target.CurrentValue(), 300.0);
  EXPECT_EQ(target.Flags(), source.Flags());
}

// Null and self-assignment are silent no-ops, but a list of another class throws. The record list
// of 4-byte items is refused too, so matching item sizes are not enough. After a throw, the items
// and the current value must be as before.
TEST(IEListAssign, NullSelfAndOtherClassLeaveTheListAlone) {
  TIEIntegerList list;
  Fill(list, {1, 2, 3});
  list.SetCurrentValue(2);
  list.Assign(nullptr);
  list.Assign(&list);
  EXPECT_EQ(Items(list), (std::vector<int32_t>{1, 2, 3}));

  TIEDoubleList reals;
  reals.Add(1.0);
  EXPECT_THROW(list.Assign(&reals), std::bad_cast);
  TIERecordList records(4);
  EXPECT_THROW(list.Assign(&records), std::bad_cast);
  EXPECT_EQ(Items(list), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(list.CurrentValue(), 2);

  // A record list takes any list's items and item size.
  records.Assign(&reals);
  EXPECT_EQ(records.ItemSize(), 8);
  EXPECT_EQ(records.GetRecord<double>(0), 1.0);
}

struct Segment {
  int32_t row, left, right, direction;
};

// The record type's size must match the item size given to the constructor: a 4-byte int32_t is
// refused by a list of 16-byte segments. Item sizes of zero or less are refused at construction.
TEST(IERecordList, StoresRecordsOfItsItemSize) {
  TIERecordList stack(sizeof(Segment));
  for (int32_t r = 0; r < 5; ++r) EXPECT_EQ(stack.AddRecord(Segment{r, r * 2, r * 3, -1}), r);
  stack.SetRecord(2, Segment{9, 8, 7, 1});
  const Segment s = stack.GetRecord<Segment>(2);
  EXPECT_EQ(s.row, 9);
  EXPECT_EQ(s.direction, 1);
  EXPECT_EQ(stack.GetRecord<Segment>(4).right, 12);
  EXPECT_EQ(stack.GetRecord<Segment>(5).row, 0);  // outside: a zero record

  EXPECT_THROW(stack.AddRecord(int32_t{1}), std::invalid_argument);
  EXPECT_THROW(TIERecordList(0), std::invalid_argument);
  EXPECT_THROW(TIERecordList(-8), std::invalid_argument);
}

// Covers a destination that must shrink and one that must grow. The entries are pointers and are
// compared as such, not by what they point to.
TEST(IEPointerListCopy, DestinationTakesTheSourceCountAndEntries) {
  int a = 1, b = 2, c = 3;
  const std::vector<void*> source{&a, &b};
  std::vector<void*> longer{&c, &c, &c};
  IECopyList(source, longer);
  EXPECT_EQ(longer, source);
  std::vector<void*> empty;
  IECopyList(source, empty);
  EXPECT_EQ(empty, source);
}

// Sorts values through IEQuickSort, checking that every callback stays inside the range.
struct SortRun {
  std::vector<int32_t> values;
  // Both bounds are inclusive.
  int32_t low, high;
  int compares = 0, exchanges = 0;
  // Set with |= and so never reset during a run: one bad index is enough to fail the test.
  bool outside = false;

  SortRun(std::vector<int32_t> v, int32_t lo, int32_t hi) : values(std::move(v)), low(lo), high(hi) {}
  bool In(int32_t i) const { return i >= low && i <= high; }
  // Indexes are recorded first and swapped only if both lie in the range, so a stray exchange is
  // reported through the flag and does not alter items the test expects untouched.
  void Run(const TIECompareFunction& compare) {
    IEQuickSortIndexed(low, high, compare, [&](int32_t i, int32_t j) {
      ++exchanges;
      outside |= !In(i) || !In(j);
      if (In(i) && In(j)) std::swap(values[size_t(i)], values[size_t(j)]);
    });
  }
  // The comparer looks up values by their current position, so it sees the effect of earlier
  // exchanges. It yields -1, or the bool 1 or 0 for greater or equal.
  void RunOrdered() {
    Run([&](int32_t i, int32_t j) {
      ++compares;
      outside |= !In(i) || !In(j);
      return values[size_t(i)] < values[size_t(j)] ? -1 : values[size_t(i)] > values[size_t(j)];
    });
  }
};

// The upper bound is inclusive, so a spread of 4 gives the five values 0 to 4. The fixed seed
// makes a run repeatable.
std::vector<int32_t> RandomValues(size_t n, int32_t spread, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> dist(0, spread);
  std::vector<int32_t> v(n);
  for (auto& x : v) x = dist(rng);
  return v;
}

struct SortCase {
  const char* name;
  std::vector<int32_t> values;
};

void PrintTo(const SortCase& c, std::ostream* os) { *os << c.name; }

class IEQuickSortOrder : public testing::TestWithParam<SortCase> {};

TEST_P(IEQuickSortOrder, GivesTheSortedOrder) {
  const SortCase& c = GetParam();
  // Used here just to hold the values; the sort itself goes through IEQuickSort, which takes a
  // count and covers indexes 0 to count - 1.
  SortRun run(c.values, 0, int32_t(c.values.size()) - 1);
  IEQuickSort(
      int32_t(c.values.size()),
      [&](int32_t i, int32_t j) {
        return run.values[size_t(i)] < run.values[size_t(j)] ? -1
                                                              : run.values[size_t(i)] > run.values[size_t(j)];
      },
      [&](int32_t i, int32_t j) { std::swap(run.values[size_t(i)], run.values[size_t(j)]); });
  std::vector<int32_t> expected = c.values;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(run.values, expected);
}

// Ascending gives 0 to n - 1, descending gives n down to 1.
std::vector<int32_t> Iota(int32_t n, bool descending) {
  std::vector<int32_t> v(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) v[size_t(i)] = descending ? n - i : i;
  return v;
}

// The extremes case needs a comparer that compares rather than subtracts, as the maximum minus the
// minimum would overflow int32_t.
INSTANTIATE_TEST_SUITE_P(
    Cases, IEQuickSortOrder,
    testing::Values(SortCase{"two_sorted", {1, 2}}, SortCase{"two_reversed", {2, 1}},
                    SortCase{"three_pivot_smallest", {3, 1, 2}},
                    SortCase{"all_equal", std::vector<int32_t>(50, 7)},
                    SortCase{"ascending", Iota(300, false)}, SortCase{"descending", Iota(300, true)},
                    SortCase{"organ_pipe", {1, 3, 5, 7, 9, 8, 6, 4, 2, 0}},
                    SortCase{"many_duplicates", RandomValues(1000, 4, 1)},
                    SortCase{"random", RandomValues(2000, 1 << 30, 2)},
                    SortCase{"negative_and_extremes",
                             {0, -1, std::numeric_limits<int32_t>::max(),
                              std::numeric_limits<int32_t>::min(), 5, -1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IEQuickSortRange, EmptyAndSingleCallNothing) {
  for (int32_t count : {0, 1, -3}) {
    int calls = 0;
    // The comma expression counts the call and then returns 0, meaning equal.
    IEQuickSort(count, [&](int32_t, int32_t) { return ++calls, 0; },
                [&](int32_t, int32_t) { ++calls; });
    EXPECT_EQ(calls, 0) << count;
  }
}

// Indexes 2 to 6 hold 7, 6, 5, 4, 3 and become 3 to 7, while 9, 8 before and 2, 1, 0 after keep
// their places.
TEST(IEQuickSortRange, SubRangeLeavesTheRestAlone) {
  SortRun run({9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 2, 6);
  run.RunOrdered();
  EXPECT_EQ(run.values, (std::vector<int32_t>{9, 8, 3, 4, 5, 6, 7, 2, 1, 0}));
  EXPECT_FALSE(run.outside);
}

// The answers are random and contradict each other, so no order can be expected, only that the
// sort ends and keeps its indexes within 10..150.
TEST(IEQuickSortRange, InconsistentComparerStaysInRangeAndEnds) {
  for (uint32_t seed = 0; seed < 20; ++seed) {
    SortRun run(RandomValues(200, 100, seed), 10, 150);
    std::mt19937 rng(seed);
    run.Run([&](int32_t i, int32_t j) {
      run.outside |= !run.In(i) || !run.In(j);
      // The remainder is unsigned, so it is cast before 1 is subtracted, giving -1, 0 or 1.
      return int32_t(rng() % 3) - 1;
    });
    EXPECT_FALSE(run.outside) << seed;
  }
}

}  // namespace
