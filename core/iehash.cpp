// Hash set of 64-bit keys with chained buckets.
#include "core/iehash.h"

#include <algorithm>

namespace {

// 2^20 buckets of 32 bytes is 32 MiB; larger tables are never needed (the colour counters
// use 13 bits) and a stray argument must not reserve gigabytes.
constexpr int32_t kMaxHashBits = 20;

}  // namespace

THash1::THash1(int32_t bits) : bits_(std::min(bits & 31, kMaxHashBits)) {
  buckets_.resize(size_t{1} << bits_);
}

int32_t THash1::HashKey(uint64_t key) const {
  return static_cast<int32_t>(key & (buckets_.size() - 1));
}

THash1Item* THash1::NewItem(uint64_t key, int64_t value) {
  items_.push_back(THash1Item{key, nullptr, value});
  return &items_.back();
}

bool THash1::Insert(uint64_t key, int32_t& bucket, THash1Item*& item) {
  bucket = HashKey(key);
  item = nullptr;
  Bucket& b = buckets_[size_t(bucket)];
  switch (b.state) {
    case kEmpty:
      b.state = kSingle;
      b.key = key;
      b.value = 0;
      break;
    case kSingle: {
      if (b.key == key) return false;
      // The bucket's key and its value move into the first item of a new chain.
      THash1Item* existing = NewItem(b.key, b.value);
      item = NewItem(key, 0);
      existing->next = item;
      b.first = existing;
      b.state = kChain;
      break;
    }
    default: {
      THash1Item* last = nullptr;
      for (THash1Item* it = b.first; it != nullptr; it = it->next) {
        if (it->key == key) {
          item = it;
          return false;
        }
        last = it;
      }
      item = NewItem(key, 0);
      last->next = item;
      break;
    }
  }
  ++itemCount_;
  return true;
}

bool THash1::AddKey(uint64_t key) {
  int32_t bucket = 0;
  THash1Item* item = nullptr;
  return Insert(key, bucket, item);
}

void THash1::SetValue(int32_t bucket, THash1Item* item, int64_t value) {
  if (item != nullptr)
    item->value = value;
  else if (bucket >= 0 && bucket < BucketCount())
    buckets_[size_t(bucket)].value = value;
}

int64_t THash1::GetValue(int32_t bucket, const THash1Item* item) const {
  if (item != nullptr) return item->value;
  if (bucket >= 0 && bucket < BucketCount()) return buckets_[size_t(bucket)].value;
  return 0;
}

bool THash1::IterateFirst() {
  iterBucket_ = -1;
  iterItem_ = nullptr;
  return IterateNext();
}

bool THash1::IterateNext() {
  if (iterItem_ != nullptr) {
    iterItem_ = iterItem_->next;
    if (iterItem_ != nullptr) return true;
  }
  while (++iterBucket_ < BucketCount()) {
    const Bucket& b = buckets_[size_t(iterBucket_)];
    if (b.state == kSingle) return true;
    if (b.state == kChain) {
      iterItem_ = b.first;
      return true;
    }
  }
  // Stay past the end, so further calls keep returning false.
  iterBucket_ = BucketCount();
  return false;
}

int64_t THash1::IterateValue() const {
  if (iterItem_ != nullptr) return iterItem_->value;
  return GetValue(iterBucket_, nullptr);
}
