// LeakSanitizer told to leave out what one thread allocates, for the blocks a library loses where
// a suppression could name nothing narrower than the library itself. LeakSanitizer unwinds an
// allocation's stack through frame pointers, and the system's libraries are built without them
// and without symbols for their own functions: the stack of a block fontconfig or a SANE backend
// allocates shows a single frame, an address inside the library. Leaving out the allocations of
// the one call or thread that loses blocks keeps a leak of ours through the same library (a
// pattern we make and never destroy, a device we open and never close) reported.
#pragma once

// The sanitizer's interface, declared weak: GCC ships the runtime without its header, and a
// program built without the sanitizer links all the same (the calls are then skipped).
extern "C" {
__attribute__((weak)) void __lsan_disable();
__attribute__((weak)) void __lsan_enable();
}

namespace kestrava::test {

// What this thread allocates from now on, until it ends, is not reported as leaked.
inline void IgnoreLeaksOfThisThread() {
  if (__lsan_disable != nullptr) __lsan_disable();
}

// While it lives, what this thread allocates is not reported as leaked.
class TLeaksIgnored {
 public:
  TLeaksIgnored() { IgnoreLeaksOfThisThread(); }
  ~TLeaksIgnored() {
    if (__lsan_enable != nullptr) __lsan_enable();
  }
  TLeaksIgnored(const TLeaksIgnored&) = delete;
  TLeaksIgnored& operator=(const TLeaksIgnored&) = delete;
};

}  // namespace kestrava::test
