// Item lists, record lists, the pointer-list copy and the callback-driven quick sort.
#include "core/ielists.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>
#include <typeinfo>
#include <utility>

namespace {

// Largest block a list may hold: item offsets stay within int32, as the item indexes are.
constexpr int64_t kMaxBlockBytes = std::numeric_limits<int32_t>::max();

}  // namespace

TIEList::TIEList(int32_t itemSize) : itemSize_(itemSize) {
  if (itemSize <= 0) throw std::invalid_argument("TIEList: item size must be positive");
}

void TIEList::Reallocate(int32_t newCapacity, int32_t keep) {
  const int64_t bytes = int64_t{newCapacity} * itemSize_;
  if (bytes > kMaxBlockBytes) throw std::bad_alloc();
  std::vector<uint8_t> fresh(static_cast<size_t>(bytes));
  std::copy_n(block_.begin(), static_cast<size_t>(keep) * itemSize_, fresh.begin());
  block_ = std::move(fresh);
  capacity_ = newCapacity;
}

void TIEList::SetCount(int32_t n) {
  if (n < 0) return;
  if (capacity_ < n) {
    // Doubling keeps appends amortised constant; the doubled size is bounded by the block
    // limit but never below what was asked for (Reallocate refuses that case).
    const int64_t maxItems = kMaxBlockBytes / itemSize_;
    const int64_t doubled = std::min<int64_t>(int64_t{2} * capacity_, maxItems);
    Reallocate(static_cast<int32_t>(std::max<int64_t>(doubled, n)), std::min(count_, n));
  }
  count_ = n;
  MarkChanged(ieflItemsChanged);
}

void TIEList::Delete(int32_t i) {
  if (i < 0 || i >= count_) return;
  std::vector<uint8_t> fresh(static_cast<size_t>(count_ - 1) * itemSize_);
  const size_t before = static_cast<size_t>(i) * itemSize_;
  std::copy_n(block_.begin(), before, fresh.begin());
  std::copy(block_.begin() + before + itemSize_, block_.begin() + size_t(count_) * itemSize_,
            fresh.begin() + before);
  block_ = std::move(fresh);
  --count_;
  capacity_ = count_;
  MarkChanged(ieflItemsChanged);
}

void TIEList::Clear() {
  block_ = {};
  capacity_ = 0;
  count_ = 0;
  flags_ = 0;
}

void TIEList::Assign(const TIEList* source) {
  if (source == nullptr || source == this) return;
  count_ = source->count_;
  itemSize_ = source->itemSize_;
  flags_ = source->flags_;
  // The block is exactly the copied items, so the next Add must reallocate.
  block_.assign(source->block_.begin(),
                source->block_.begin() + size_t(source->count_) * source->itemSize_);
  capacity_ = count_;
}

int32_t TIEList::IndexOf(const void* item) const {
  if (item == nullptr) return -1;
  for (int32_t i = 0; i < count_; ++i)
    if (std::memcmp(block_.data() + size_t(i) * itemSize_, item, itemSize_) == 0) return i;
  return -1;
}

int32_t TIEList::Add(const void* item) {
  if (item == nullptr) return -1;
  // An item taken from this list's own block must be read after the block moves.
  const auto* bytes = static_cast<const uint8_t*>(item);
  const bool inside = !block_.empty() && std::less_equal<>()(block_.data(), bytes) &&
                      std::less<>()(bytes, block_.data() + block_.size());
  const size_t offset = inside ? size_t(bytes - block_.data()) : 0;
  const int32_t index = count_;
  SetCount(count_ + 1);
  std::memmove(block_.data() + size_t(index) * itemSize_,
               inside ? block_.data() + offset : bytes, itemSize_);
  return index;
}

uint8_t* TIEList::GetItemPtr(int32_t i) {
  return const_cast<uint8_t*>(std::as_const(*this).GetItemPtr(i));
}

const uint8_t* TIEList::GetItemPtr(int32_t i) const {
  if (i < 0 || i >= count_) return nullptr;
  return block_.data() + size_t(i) * itemSize_;
}

void TIEList::SetItem(int32_t i, const void* item) {
  if (i < 0 || i >= count_ || item == nullptr) return;
  std::memmove(block_.data() + size_t(i) * itemSize_, item, itemSize_);
  MarkChanged(ieflItemsChanged);
}

template <class T>
void TIEValueList<T>::Assign(const TIEList* source) {
  if (source == nullptr || source == this) return;
  const auto& typed = dynamic_cast<const TIEValueList<T>&>(*source);
  TIEList::Assign(source);
  rangeMin_ = typed.rangeMin_;
  rangeMax_ = typed.rangeMax_;
  rangeStep_ = typed.rangeStep_;
  currentValue_ = typed.currentValue_;
}

template class TIEValueList<double>;
template class TIEValueList<int32_t>;

TIERecordList::TIERecordList(int32_t itemSize) : TIEList(itemSize) {}

void TIERecordList::CheckRecordSize(size_t size) const {
  if (size != static_cast<size_t>(ItemSize()))
    throw std::invalid_argument("TIERecordList: record size differs from the item size");
}

void IEQuickSort(int32_t count, const TIECompareFunction& compare,
                 const TIESwapFunction& exchange) {
  if (count > 1) IEQuickSortIndexed(0, count - 1, compare, exchange);
}

void IEQuickSortIndexed(int32_t low, int32_t high, const TIECompareFunction& compare,
                        const TIESwapFunction& exchange) {
  // Scan positions run one past the range ends, so they are kept in 64 bits.
  int64_t lo = low;
  int64_t hi = high;
  while (lo < hi) {
    int64_t i = lo;
    int64_t j = hi;
    int64_t p = lo + (hi - lo) / 2;
    do {
      // The bounds only matter for a comparer that is not a consistent order: the pivot
      // itself stops both scans otherwise.
      while (i < hi && compare(int32_t(i), int32_t(p)) < 0) ++i;
      while (j > lo && compare(int32_t(j), int32_t(p)) > 0) --j;
      if (i <= j) {
        // The pivot entry moves with the exchange, so its index follows it.
        if (i == p)
          p = j;
        else if (j == p)
          p = i;
        exchange(int32_t(i), int32_t(j));
        ++i;
        --j;
      }
    } while (i <= j);
    // Recursing into the smaller part and looping on the larger keeps the stack depth
    // logarithmic; the two parts are disjoint, so the order gives the same result.
    if (j - lo < hi - i) {
      if (lo < j) IEQuickSortIndexed(int32_t(lo), int32_t(j), compare, exchange);
      lo = i;
    } else {
      if (i < hi) IEQuickSortIndexed(int32_t(i), int32_t(hi), compare, exchange);
      hi = j;
    }
  }
}
