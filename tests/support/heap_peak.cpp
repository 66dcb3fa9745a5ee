// Heap peak through the sanitizer's malloc and free hooks (see heap_peak.h).
#include "tests/support/heap_peak.h"

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocation interface (GCC ships the runtime without its header).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* pointer);
}
#define KESTRAVA_HEAP_HOOKS 1
#endif

namespace kestrava::test {
namespace {

std::atomic<bool> measuring{false};
// Signed, because OnFree also subtracts blocks that were allocated before measuring began.
std::atomic<int64_t> live{0};
std::atomic<int64_t> peak{0};

#ifdef KESTRAVA_HEAP_HOOKS
void OnMalloc(const volatile void*, size_t size) {
  if (!measuring.load(std::memory_order_relaxed)) return;
  const int64_t now = live.fetch_add(int64_t(size), std::memory_order_relaxed) + int64_t(size);
  int64_t seen = peak.load(std::memory_order_relaxed);
  // A failed exchange reloads seen: with now 300 and seen 200, if another thread stores 350 first,
  // seen becomes 350 and the loop ends, leaving the higher peak.
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
}

void OnFree(const volatile void* pointer) {
  if (!measuring.load(std::memory_order_relaxed) || pointer == nullptr) return;
  // The hook is given no size, so the runtime is asked for it while the block is still allocated.
  live.fetch_sub(int64_t(__sanitizer_get_allocated_size(pointer)), std::memory_order_relaxed);
}

bool InstallHooks() { return __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0; }
#endif

}  // namespace

bool HeapPeak::Available() {
#ifdef KESTRAVA_HEAP_HOOKS
  // The static installs the hooks once per process, however many meters are made; afterwards
  // measuring alone switches the counting.
  static const bool installed = InstallHooks();
  return installed;
#else
  return false;
#endif
}

HeapPeak::HeapPeak() {
  Available();
  live = 0;
  peak = 0;
  // Set last, so that no allocation is counted before both counters are zero.
  measuring = true;
}

HeapPeak::~HeapPeak() { measuring = false; }

// Stays 0 where the hooks are not compiled in.
int64_t HeapPeak::Peak() const { return peak.load(); }

}  // namespace kestrava::test
