// A hash set of 64-bit keys with one value per key, in 2^bits buckets chosen by the low bits
// of the key. The colour-counting routines key it by packed colours (13 bits, 8192 buckets).
// A bucket holds a single key directly; a second key in the same bucket turns it into a
// chain of items, kept in insertion order.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

// One key of a chained bucket. Items belong to their THash1 and live as long as it does.
struct THash1Item {
  uint64_t key = 0;
  THash1Item* next = nullptr;
  int64_t value = 0;
};

class THash1 {
 public:
  // 2^bits buckets; bits is taken modulo 32 and then limited to kMaxHashBits (see
  // iehash.cpp).
  explicit THash1(int32_t bits);
  THash1(const THash1&) = delete;
  THash1& operator=(const THash1&) = delete;

  int32_t Bits() const { return bits_; }
  int32_t BucketCount() const { return static_cast<int32_t>(buckets_.size()); }
  // Keys held.
  int32_t ItemCount() const { return itemCount_; }

  // The bucket of a key: key AND (BucketCount() - 1).
  int32_t HashKey(uint64_t key) const;
  // Adds key; false when it was already present. Either way bucket is the key's bucket and
  // item the chain item holding it, or nullptr when the key sits alone in its bucket. A new
  // key's value is 0.
  bool Insert(uint64_t key, int32_t& bucket, THash1Item*& item);
  bool AddKey(uint64_t key);
  // Value of the key that Insert reported at (bucket, item). A bucket outside the set reads
  // 0 and is not written.
  void SetValue(int32_t bucket, THash1Item* item, int64_t value);
  int64_t GetValue(int32_t bucket, const THash1Item* item) const;

  // Visits every key: buckets in ascending order, a chain in insertion order. IterateFirst
  // and IterateNext return false when no key is left; IterateValue is the current key's value.
  bool IterateFirst();
  bool IterateNext();
  int64_t IterateValue() const;

 private:
  enum : uint8_t { kEmpty = 0, kSingle = 1, kChain = 2 };
  struct Bucket {
    uint8_t state = kEmpty;
    uint64_t key = 0;            // the single key (kSingle)
    int64_t value = 0;           // its value (kSingle)
    THash1Item* first = nullptr; // head of the chain (kChain)
  };

  THash1Item* NewItem(uint64_t key, int64_t value);

  std::vector<Bucket> buckets_;
  std::deque<THash1Item> items_;  // owns every chain item; a deque keeps their addresses
  int32_t bits_ = 0;
  int32_t itemCount_ = 0;
  int32_t iterBucket_ = -1;
  const THash1Item* iterItem_ = nullptr;
};
