// Memory blocks and platform colour tables.
#include "core/iememory.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/iebitmap.h"
#include "platform/tbitmap.h"

namespace {

// Blocks from this size up skip the plain heap and are always zero-filled.
constexpr int64_t kAutoAllocHeapLimit = 1048576;
// Bytes in front of an IEAutoAlloc block: the origin marker, padded so that the address handed
// out keeps the allocator's alignment.
constexpr int64_t kAutoAllocHeader = 16;
// Largest request handed to the C allocator, so that size + header never overflows.
constexpr int64_t kMaxBlock = int64_t{1} << 60;

constexpr uint8_t kOriginHeap = 0;
constexpr uint8_t kOriginZeroed = kAutoAllocZeroed;

bool PlausibleSize(int64_t size) { return size >= 0 && size <= kMaxBlock; }

}  // namespace

void* IEGlobalAllocZero(int64_t size) {
  if (size < 1 || !PlausibleSize(size)) return nullptr;
  return std::calloc(1, static_cast<size_t>(size));
}

void IEGlobalFreeAndNil(void*& block) {
  std::free(block);
  block = nullptr;
}

void* IEAutoAlloc(int64_t size) {
  if (!PlausibleSize(size)) return nullptr;
  const auto total = static_cast<size_t>(size + kAutoAllocHeader);
  uint8_t* base = nullptr;
  uint8_t origin = kOriginHeap;
  if (size < kAutoAllocHeapLimit) base = static_cast<uint8_t*>(std::malloc(total));
  if (base == nullptr) {
    base = static_cast<uint8_t*>(std::calloc(1, total));
    origin = kOriginZeroed;
  }
  if (base == nullptr) return nullptr;
  base[0] = origin;
  return base + kAutoAllocHeader;
}

void IEAutoFreeBlock(void*& block) {
  if (block == nullptr) return;
  // Both origins come from the C allocator here, so one free serves either marker.
  std::free(static_cast<uint8_t*>(block) - kAutoAllocHeader);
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
