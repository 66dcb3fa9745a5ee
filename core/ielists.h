// Growable lists of fixed-size items shared by the imaging code: the byte-level TIEList, its
// typed descendants for reals and integers (which also carry a range and a current value, as
// scanner capabilities do), a list of caller-defined records, and two helpers: a copy of one
// pointer list into another and an index-based quick sort driven by callbacks.
// Nothing here locks; one thread uses a list at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

// Change flags of a TIEList (TIEList::Flags).
inline constexpr uint8_t ieflItemsChanged = 0x01;
inline constexpr uint8_t ieflRangeChanged = 0x02;
inline constexpr uint8_t ieflCurrentValueChanged = 0x04;

// A contiguous block of Capacity() items of ItemSize() bytes, Count() of them in use.
// Every index argument is checked: reads outside 0..Count()-1 give nullptr (or 0 in the typed
// lists), writes and deletes outside it do nothing. A block that would pass kMaxBlockBytes
// (see ielists.cpp) is refused with std::bad_alloc, as an allocation failure would be.
class TIEList {
 public:
  virtual ~TIEList() = default;
  TIEList(const TIEList&) = delete;
  TIEList& operator=(const TIEList&) = delete;

  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  int32_t ItemSize() const { return itemSize_; }
  uint8_t Flags() const { return flags_; }
  void SetFlags(uint8_t flags) { flags_ = flags; }

  // Sets the number of items in use. Growing past the capacity allocates
  // max(2 x capacity, n) items and keeps the items in use; shrinking keeps the block.
  // The new items' bytes are whatever the block holds there (zero in a fresh block).
  // A negative n is ignored.
  virtual void SetCount(int32_t n);
  // Removes item i; the block shrinks to exactly the remaining items.
  virtual void Delete(int32_t i);
  // Frees the block; count, capacity and flags become 0.
  virtual void Clear();
  // Takes count, item size, flags and items of source (the block holds exactly Count()
  // items afterwards). Nothing happens for nullptr or source == this.
  virtual void Assign(const TIEList* source);

  // Index of the first item whose bytes equal the ItemSize() bytes at item; -1 when none.
  int32_t IndexOf(const void* item) const;
  // Appends a copy of the ItemSize() bytes at item (which may lie inside this list) and
  // returns its index; -1 (nothing added) for nullptr.
  int32_t Add(const void* item);
  // Address of item i, nullptr when i is outside the list. Valid until the block changes.
  uint8_t* GetItemPtr(int32_t i);
  const uint8_t* GetItemPtr(int32_t i) const;
  // Copies the ItemSize() bytes at item over item i.
  void SetItem(int32_t i, const void* item);

 protected:
  explicit TIEList(int32_t itemSize);
  void MarkChanged(uint8_t flag) { flags_ |= flag; }

 private:
  // Replaces the block by one of newCapacity items holding the first keep items.
  void Reallocate(int32_t newCapacity, int32_t keep);

  std::vector<uint8_t> block_;
  int32_t capacity_ = 0;
  int32_t count_ = 0;
  int32_t itemSize_ = 0;
  uint8_t flags_ = 0;
};

// A list of values of one arithmetic type with a range (minimum, maximum, step) and a
// current value. Items compare by their stored bytes, so for reals 0.0 and -0.0 differ.
template <class T>
class TIEValueList : public TIEList {
  static_assert(std::is_arithmetic_v<T>);

 public:
  TIEValueList() : TIEList(sizeof(T)) {}

  int32_t Add(T v) { return TIEList::Add(&v); }
  // Item i, or 0 when i is outside the list.
  T GetItem(int32_t i) const {
    T v{};
    if (const uint8_t* p = GetItemPtr(i)) std::memcpy(&v, p, sizeof(T));
    return v;
  }
  void SetItem(int32_t i, T v) { TIEList::SetItem(i, &v); }
  int32_t IndexOf(T v) const { return TIEList::IndexOf(&v); }

  T RangeMin() const { return rangeMin_; }
  T RangeMax() const { return rangeMax_; }
  T RangeStep() const { return rangeStep_; }
  T CurrentValue() const { return currentValue_; }
  void SetRangeMin(T v) { rangeMin_ = v; MarkChanged(ieflRangeChanged); }
  void SetRangeMax(T v) { rangeMax_ = v; MarkChanged(ieflRangeChanged); }
  void SetRangeStep(T v) { rangeStep_ = v; MarkChanged(ieflRangeChanged); }
  void SetCurrentValue(T v) { currentValue_ = v; MarkChanged(ieflCurrentValueChanged); }

  // Also zeroes the range and the current value.
  void Clear() override {
    TIEList::Clear();
    rangeMin_ = rangeMax_ = rangeStep_ = currentValue_ = T{};
  }
  // The source must be a list of the same class; another class throws std::bad_cast and
  // leaves this list unchanged.
  void Assign(const TIEList* source) override;

 private:
  T rangeMin_{};
  T rangeMax_{};
  T rangeStep_{};
  T currentValue_{};
};

class TIEDoubleList final : public TIEValueList<double> {};
class TIEIntegerList final : public TIEValueList<int32_t> {};

// A list of records of a size given at construction (itemSize > 0, else
// std::invalid_argument). The templates copy trivially copyable records whose size is the
// item size in and out of the list.
class TIERecordList final : public TIEList {
 public:
  explicit TIERecordList(int32_t itemSize);

  int32_t AddItem(const void* item) { return Add(item); }

  template <class R>
  int32_t AddRecord(const R& record) {
    CheckRecordType<R>();
    return Add(&record);
  }
  // Record i, or a value-initialised record when i is outside the list.
  template <class R>
  R GetRecord(int32_t i) const {
    CheckRecordType<R>();
    R record{};
    if (const uint8_t* p = GetItemPtr(i)) std::memcpy(&record, p, sizeof(R));
    return record;
  }
  template <class R>
  void SetRecord(int32_t i, const R& record) {
    CheckRecordType<R>();
    SetItem(i, &record);
  }

 private:
  template <class R>
  void CheckRecordType() const {
    static_assert(std::is_trivially_copyable_v<R>);
    CheckRecordSize(sizeof(R));
  }
  // Throws std::invalid_argument when size is not the item size.
  void CheckRecordSize(size_t size) const;
};

// Makes destination an element-by-element copy of source.
template <class T>
void IECopyList(const std::vector<T>& source, std::vector<T>& destination) {
  destination.resize(source.size());
  for (size_t i = 0; i < source.size(); ++i) destination[i] = source[i];
}

// Callbacks of IEQuickSort: compare(i, j) < 0, 0 or > 0 as entry i sorts before, with or
// after entry j; exchange(i, j) swaps entries i and j in the caller's storage.
using TIECompareFunction = std::function<int32_t(int32_t, int32_t)>;
using TIESwapFunction = std::function<void(int32_t, int32_t)>;

// Sorts entries 0..count-1 (not stable). Nothing is called when count <= 1.
void IEQuickSort(int32_t count, const TIECompareFunction& compare,
                 const TIESwapFunction& exchange);
// Sorts entries low..high. The callbacks are only ever called with indexes inside that
// range, even when compare is inconsistent.
void IEQuickSortIndexed(int32_t low, int32_t high, const TIECompareFunction& compare,
                        const TIESwapFunction& exchange);
