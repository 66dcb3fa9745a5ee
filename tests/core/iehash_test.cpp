// Tests of the hash set: chaining on shared buckets, values at the reported place,
// iteration order and the limit on the table size.
#include "core/iehash.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace {

TEST(THash1, SharedBucketKeepsEachKeysOwnValue) {
  THash1 hash(13);
  ASSERT_EQ(hash.BucketCount(), 8192);
  int32_t bucket = -1;
  THash1Item* item = nullptr;

  ASSERT_TRUE(hash.Insert(1, bucket, item));
  EXPECT_EQ(bucket, 1);
  EXPECT_EQ(item, nullptr);  // alone in its bucket
  hash.SetValue(bucket, item, 100);

  ASSERT_TRUE(hash.Insert(8193, bucket, item));
  EXPECT_EQ(bucket, 1);
  ASSERT_NE(item, nullptr);
  hash.SetValue(bucket, item, 200);

  // Found again: the chain item of 8193 and its own value, not that of 1.
  EXPECT_FALSE(hash.Insert(8193, bucket, item));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->key, 8193u);
  EXPECT_EQ(hash.GetValue(bucket, item), 200);
  // 1 moved into the chain with its value.
  EXPECT_FALSE(hash.Insert(1, bucket, item));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(hash.GetValue(bucket, item), 100);
  EXPECT_EQ(hash.ItemCount(), 2);
}

TEST(THash1, KeysAreComparedInFull) {
  THash1 hash(8);
  const uint64_t low = 5, high = 5 + (uint64_t{1} << 32);
  EXPECT_TRUE(hash.AddKey(low));
  EXPECT_TRUE(hash.AddKey(high));
  EXPECT_FALSE(hash.AddKey(high));
  EXPECT_EQ(hash.ItemCount(), 2);
}

TEST(THash1, IterationGoesByBucketThenByInsertionOrder) {
  THash1 hash(2);  // 4 buckets
  const uint64_t keys[] = {6, 1, 10, 3, 2, 14, 7};
  for (uint64_t k : keys) {
    int32_t bucket;
    THash1Item* item;
    ASSERT_TRUE(hash.Insert(k, bucket, item));
    hash.SetValue(bucket, item, int64_t(k));
  }
  std::vector<int64_t> seen;
  for (bool more = hash.IterateFirst(); more; more = hash.IterateNext())
    seen.push_back(hash.IterateValue());
  // Bucket 1: 1; bucket 2: 6, 10, 2, 14; bucket 3: 3, 7.
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 6, 10, 2, 14, 3, 7}));
  EXPECT_FALSE(hash.IterateNext());
  EXPECT_FALSE(hash.IterateNext());
}

TEST(THash1, EmptySetHasNothingToIterate) {
  THash1 hash(13);
  EXPECT_FALSE(hash.IterateFirst());
  EXPECT_EQ(hash.IterateValue(), 0);
  EXPECT_EQ(hash.ItemCount(), 0);
}

TEST(THash1, CountsLikeAMapUnderHeavyCollisions) {
  // Occurrence counting as the colour counters do it, with few buckets so chains are long.
  THash1 hash(4);
  std::map<uint64_t, int64_t> expected;
  std::mt19937_64 rng(7);
  for (int n = 0; n < 5000; ++n) {
    const uint64_t key = rng() % 300 * 0x10001;
    int32_t bucket;
    THash1Item* item;
    hash.Insert(key, bucket, item);
    hash.SetValue(bucket, item, hash.GetValue(bucket, item) + 1);
    ++expected[key];
  }
  EXPECT_EQ(hash.ItemCount(), int32_t(expected.size()));
  int64_t total = 0, visited = 0;
  for (bool more = hash.IterateFirst(); more; more = hash.IterateNext()) {
    total += hash.IterateValue();
    ++visited;
  }
  EXPECT_EQ(visited, int64_t(expected.size()));
  EXPECT_EQ(total, 5000);
  for (const auto& [key, count] : expected) {
    int32_t bucket;
    THash1Item* item;
    EXPECT_FALSE(hash.Insert(key, bucket, item));
    EXPECT_EQ(hash.GetValue(bucket, item), count) << key;
  }
}

TEST(THash1, TableSizeIsBounded) {
  struct Case {
    int32_t bits;
    int32_t expectedBits;
  };
  const Case cases[] = {{0, 0}, {13, 13}, {20, 20}, {31, 20}, {32, 0}, {45, 13}, {-1, 20}};
  for (const Case& c : cases) {
    THash1 hash(c.bits);
    EXPECT_EQ(hash.Bits(), c.expectedBits) << c.bits;
    EXPECT_EQ(hash.BucketCount(), 1 << c.expectedBits) << c.bits;
  }
}

TEST(THash1, BucketsOutsideTheTableAreIgnored) {
  THash1 hash(2);
  hash.SetValue(4, nullptr, 9);
  hash.SetValue(-1, nullptr, 9);
  EXPECT_EQ(hash.GetValue(4, nullptr), 0);
  EXPECT_EQ(hash.GetValue(-1, nullptr), 0);
}

}  // namespace
