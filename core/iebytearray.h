// A growable byte buffer that grows and shrinks in steps of a block size fixed at
// construction; the GIF decoder collects a frame's data sub-blocks in one, and the image
// operations use it as a scratch buffer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

class TStream;

class TIEByteArray {
 public:
  // An empty buffer with room for block bytes; block is also the growth step
  // (block < 0 throws std::invalid_argument).
  explicit TIEByteArray(int32_t block);

  int32_t Size() const { return size_; }
  int32_t Capacity() const { return capacity_; }
  int32_t Block() const { return block_; }
  uint8_t* Data() { return data_.data(); }
  const uint8_t* Data() const { return data_.data(); }
  // The bytes in use.
  std::span<uint8_t> Bytes() { return {data_.data(), static_cast<size_t>(size_)}; }
  std::span<const uint8_t> Bytes() const { return {data_.data(), static_cast<size_t>(size_)}; }

  // Sets the bytes in use, keeping the first min(Size(), n). Growing past the capacity
  // reallocates to n + Block(); shrinking below Capacity() - Block() reallocates to
  // n + Block(); otherwise only the size changes. A negative n is ignored; a buffer past
  // kMaxByteArraySize (see iebytearray.cpp) throws std::bad_alloc.
  void SetSize(int32_t n);
  // Appends one byte.
  void AddByte(uint8_t b);
  // Appends up to n bytes read from the stream's position and returns how many came. The
  // buffer grows by at most the bytes the stream still holds, when it knows its size.
  int32_t AppendFromStream(TStream& stream, int32_t n);

 private:
  void Reallocate(int64_t newCapacity);

  std::vector<uint8_t> data_;
  int32_t size_ = 0;
  int32_t capacity_ = 0;
  int32_t block_ = 0;
};
