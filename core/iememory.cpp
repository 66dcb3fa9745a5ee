// Memory blocks and platform colour tables.
#include "core/iememory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/iebitmap.h"
#include "platform/tbitmap.h"

namespace {

// Blocks from this size up skip the plain heap and are always zero-filled.
constexpr int64_t kAutoAllocHeapLimit = 1048576;
// Mapped blocks start on this boundary, the size of a large page.
constexpr size_t kLargePage = size_t{2} << 20;
// Bytes in front of an IEAutoAlloc block, padded so that the address handed out keeps the
// allocator's alignment: the origin marker, whether the block is mapped, and a mapped block's
// length.
constexpr int64_t kAutoAllocHeader = 16;
constexpr size_t kHeaderMapped = 1;
constexpr size_t kHeaderLength = 8;
// Largest request handed to the C allocator, so that size + header never overflows.
constexpr int64_t kMaxBlock = int64_t{1} << 60;

constexpr uint8_t kOriginHeap = 0;
constexpr uint8_t kOriginZeroed = kAutoAllocZeroed;

bool PlausibleSize(int64_t size) { return size >= 0 && size <= kMaxBlock; }

// size zero-filled bytes mapped on a large-page boundary; nullptr when the system refuses. The
// mapped length (size rounded up to whole pages) goes to length.
uint8_t* MapZeroed(size_t size, size_t& length) {
  const long page = sysconf(_SC_PAGESIZE);
  const size_t pageSize = page > 0 ? size_t(page) : 4096;
  length = (size + pageSize - 1) / pageSize * pageSize;
  const size_t span = length + kLargePage;
  void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  auto* start = static_cast<uint8_t*>(raw);
  const size_t head = (kLargePage - reinterpret_cast<uintptr_t>(start) % kLargePage) % kLargePage;
  if (head > 0) munmap(start, head);
  if (span - head > length) munmap(start + head + length, span - head - length);
#ifdef MADV_HUGEPAGE
  madvise(start + head, length, MADV_HUGEPAGE);  // advice only: without large pages it still works
#endif
  return start + head;
}

size_t MappedLength(const uint8_t* base) {
  uint64_t length = 0;
  std::memcpy(&length, base + kHeaderLength, sizeof length);
  return size_t(length);
}

// The mapped block freed last, kept for the next request it can hold: an operation that makes a
// new page image as its old one goes (a turn, a resize, page after page) then reuses memory the
// system has already handed over, cleared in place, instead of new memory the system must clear
// and fault in. Its header still holds its length. Taken and given back by atomic exchange, so
// that a child process forked while another thread holds it cannot wait for a lock. Blocks above
// kSpareMaximum go back at once.
constexpr size_t kSpareMaximum = size_t{128} << 20;
std::atomic<uint8_t*> spare{nullptr};

// The kept block when it holds size bytes without wasting more than half of it, else nullptr.
uint8_t* TakeSpare(size_t size, size_t& length) {
  uint8_t* block = spare.exchange(nullptr);
  if (block == nullptr) return nullptr;
  length = MappedLength(block);
  if (length >= size && length / 2 <= size) return block;
  uint8_t* none = nullptr;
  if (!spare.compare_exchange_strong(none, block)) munmap(block, length);  // another came back
  return nullptr;
}

// Keeps a freed mapped block as the spare (returning the one kept before) or returns it.
void GiveBack(uint8_t* block) {
  if (MappedLength(block) <= kSpareMaximum) block = spare.exchange(block);
  if (block != nullptr) munmap(block, MappedLength(block));
}

}  // namespace

void* IEGlobalAllocZero(int64_t size) {
  if (size < 1 || !PlausibleSize(size)) return nullptr;
  return std::calloc(1, static_cast<size_t>(size));
}

void IEGlobalFreeAndNil(void*& block) {
  std::free(block);
  block = nullptr;
}

namespace {

// IEAutoAlloc, with the contents cleared or not.
void* AutoAlloc(int64_t size, bool clear) {
  if (!PlausibleSize(size)) return nullptr;
  const auto total = static_cast<size_t>(size + kAutoAllocHeader);
  uint8_t* base = nullptr;
  uint8_t origin = kOriginHeap;
  size_t mapped = 0;
  if (size < kAutoAllocHeapLimit || (!clear && size < IEMappedBlockMinimum))
    base = static_cast<uint8_t*>(std::malloc(total));
  if (base == nullptr) {
    origin = kOriginZeroed;
    if (size >= IEMappedBlockMinimum) {
      base = TakeSpare(total, mapped);
      if (base != nullptr) {
        if (clear) {
          std::memset(base, 0, total);
        } else {
          origin = kOriginHeap;
        }
      } else {
        base = MapZeroed(total, mapped);
      }
    }
    if (base == nullptr) {
      base = static_cast<uint8_t*>(std::calloc(1, total));
      mapped = 0;
    }
  }
  if (base == nullptr) return nullptr;
  base[0] = origin;
  base[kHeaderMapped] = mapped > 0 ? 1 : 0;
  const uint64_t length = mapped;
  std::memcpy(base + kHeaderLength, &length, sizeof length);
  return base + kAutoAllocHeader;
}

}  // namespace

void* IEAutoAlloc(int64_t size) { return AutoAlloc(size, true); }

void* IEAutoAllocUncleared(int64_t size) { return AutoAlloc(size, false); }

void IEAutoFreeBlock(void*& block) {
  if (block == nullptr) return;
  uint8_t* base = static_cast<uint8_t*>(block) - kAutoAllocHeader;
  if (base[kHeaderMapped] != 0) {
    GiveBack(base);
  } else {
    std::free(base);  // both origins of the C allocator
  }
  block = nullptr;
}

uint8_t IEAutoAllocOrigin(const void* block) {
  return static_cast<const uint8_t*>(block)[-kAutoAllocHeader];
}

void IETryGetMem(void*& block, int64_t size) {
  block = PlausibleSize(size) && size > 0 ? std::malloc(static_cast<size_t>(size)) : nullptr;
}

void IESetGrayPalette(TBitmap* bitmap) {
  if (bitmap == nullptr) return;
  std::vector<TRGBQuad> ramp(256);
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i);
    ramp[static_cast<size_t>(i)] = {v, v, v, 0};
  }
  bitmap->SetColorTable(ramp);
}

bool IEIsGrayPalette(TBitmap* bitmap) {
  if (bitmap == nullptr) return true;
  const std::vector<TRGBQuad> table = bitmap->GetColorTable();
  const size_t n = std::min<size_t>(table.size(), 256);
  for (size_t i = 0; i < n; ++i) {
    const auto v = static_cast<uint8_t>(i);
    if (table[i].rgbRed != v || table[i].rgbGreen != v || table[i].rgbBlue != v) return false;
  }
  return true;
}

void IECopyPaletteFromTBitmap(TBitmap* bitmap, TIEBitmap* image) {
  if (bitmap == nullptr || image == nullptr) return;
  if (bitmap->GetPixelFormat() != pf8bit || image->GetPixelFormat() != ie8p) return;
  // Written straight into the palette: the table already holds these entries, so the
  // palette setter's write-back to the bitmap would change nothing.
  const std::vector<TRGBQuad> table = bitmap->GetColorTable();
  TIERGBTriple* palette = image->GetPaletteBuffer();
  const size_t n = std::min(table.size(), static_cast<size_t>(image->GetPaletteLength()));
  for (size_t i = 0; i < n; ++i) {
    palette[i] = TIERGBTriple{table[i].rgbBlue, table[i].rgbGreen, table[i].rgbRed};
  }
}
