// Memory blocks for pixels and work buffers that may be too large for the ordinary heap, and
// exchange of colour tables with platform bitmaps.
#pragma once

#include <cstdint>
#include <limits>

class TBitmap;
class TIEBitmap;

// --- Memory blocks ---

// A zero-filled block of size bytes; nullptr on failure or for a size below 1.
void* IEGlobalAllocZero(int64_t size);
// Frees a block of IEGlobalAllocZero (nothing for nullptr) and clears the reference.
void IEGlobalFreeAndNil(void*& block);

// A block that remembers where it came from: below 1 MB the heap (not cleared), falling back to
// a zero-filled block; from 1 MB up always zero-filled, and from IEMappedBlockMinimum up mapped
// from the system on its own. nullptr when no memory can be had.
void* IEAutoAlloc(int64_t size);
// IEAutoAlloc for a caller that writes every byte it reads: the contents are not cleared (a kept
// mapped block is handed out as it was left, and blocks below the mapped size come from the
// heap); a newly mapped block is still zero, as the system gives it. Freed by IEAutoFree.
void* IEAutoAllocUncleared(int64_t size);
// IEAutoAlloc blocks from this size up are mapped from the system on their own, starting on a
// large-page boundary and marked for large pages: the first writes into a new page image of many
// megabytes then take a few hundred page faults instead of thousands. The mapped block freed last
// is kept for the next that fits in it (cleared again). Process-wide, written once
// at start-up (tests lower it). Under AddressSanitizer no block is mapped, so that its checks
// cover every block.
#if defined(__SANITIZE_ADDRESS__)
inline int64_t IEMappedBlockMinimum = std::numeric_limits<int64_t>::max();
#else
inline int64_t IEMappedBlockMinimum = int64_t{4} << 20;
#endif
// Frees a block of IEAutoAlloc the way it was allocated and clears the reference.
void IEAutoFreeBlock(void*& block);
template <class T>
void IEAutoFree(T*& block) {
  void* p = block;
  IEAutoFreeBlock(p);
  block = nullptr;
}
// Where an IEAutoAlloc block came from: 0 the heap or memory not cleared, 1 (kAutoAllocZeroed)
// zero-filled memory.
inline constexpr uint8_t kAutoAllocZeroed = 1;
uint8_t IEAutoAllocOrigin(const void* block);

// A heap block of size bytes, or nullptr instead of an out-of-memory failure.
void IETryGetMem(void*& block, int64_t size);

// --- Colour tables of platform bitmaps ---

// Sets entries 0..255 of the bitmap's colour table to the grey ramp (i, i, i).
void IESetGrayPalette(TBitmap* bitmap);
// True when every entry of the bitmap's colour table (up to 256) is (i, i, i) for its index i,
// also when the bitmap has no table.
bool IEIsGrayPalette(TBitmap* bitmap);
// For an 8-bit platform bitmap and an ie8p image: the image's palette takes the bitmap's
// colour table.
void IECopyPaletteFromTBitmap(TBitmap* bitmap, TIEBitmap* image);
