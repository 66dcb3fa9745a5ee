// Growable byte buffer with a fixed growth step.
#include "core/iebytearray.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

#include "platform/tstream.h"

namespace {

// Largest capacity: sizes and capacities are int32 throughout the byte array.
constexpr int64_t kMaxByteArraySize = std::numeric_limits<int32_t>::max();

}  // namespace

TIEByteArray::TIEByteArray(int32_t block) : block_(block) {
  if (block < 0) throw std::invalid_argument("TIEByteArray: negative block size");
  Reallocate(block);
}

void TIEByteArray::Reallocate(int64_t newCapacity) {
  if (newCapacity > kMaxByteArraySize) throw std::bad_alloc();
  std::vector<uint8_t> fresh(static_cast<size_t>(newCapacity));
  std::copy_n(data_.begin(), std::min<int64_t>(size_, newCapacity), fresh.begin());
  data_ = std::move(fresh);
  capacity_ = static_cast<int32_t>(newCapacity);
}

void TIEByteArray::SetSize(int32_t n) {
  if (n < 0) return;
  // Growing past the capacity leaves a block of slack; shrinking by more than a block
  // gives the memory back but keeps a block of slack too.
  const bool grow = n > size_ && n > capacity_;
  const bool shrink = n <= size_ && int64_t{n} < int64_t{capacity_} - block_;
  if (grow || shrink) Reallocate(int64_t{n} + block_);
  size_ = n;
}

void TIEByteArray::AddByte(uint8_t b) {
  if (size_ == kMaxByteArraySize) throw std::bad_alloc();
  SetSize(size_ + 1);
  data_[size_t(size_) - 1] = b;
}

int32_t TIEByteArray::AppendFromStream(TStream& stream, int32_t n) {
  int64_t wanted = n;
  const int64_t streamSize = stream.Size();
  const int64_t position = stream.Position();
  if (streamSize >= 0 && position >= 0) wanted = std::min(wanted, streamSize - position);
  if (wanted <= 0) return 0;
  if (size_ + wanted > kMaxByteArraySize) throw std::bad_alloc();
  const int32_t oldSize = size_;
  SetSize(static_cast<int32_t>(oldSize + wanted));
  const int64_t got = std::clamp<int64_t>(stream.Read(data_.data() + oldSize, wanted), 0, wanted);
  if (got < wanted) SetSize(static_cast<int32_t>(oldSize + got));
  return static_cast<int32_t>(got);
}
