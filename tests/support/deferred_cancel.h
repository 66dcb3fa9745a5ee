// Threads of the libraries the tests load are cancelled only where they hold no lock. SANE's
// backends end their reader threads with pthread_cancel, and set those threads to be cancelled
// asynchronously, at whatever instruction they are on. The test backend's reader frees its
// buffer as it writes the last bytes of a page, just when the end of the page cancels it: a
// reader cancelled inside malloc or free dies holding the allocator's lock (or, while its stack
// is unwound, the dynamic loader's), and the next allocation of any thread of the process then
// waits for ever. A program that defines pthread_setcanceltype as below has such threads
// cancelled at their next cancellation point instead (the write into their pipe, or the sleep
// they end in). The test programs define it (tests/support/test_main.cpp), and scanimage, run
// as the scanning tests' oracle, is given it by tests/preload/deferred_cancel.cpp.
#pragma once

#include <dlfcn.h>
#include <pthread.h>

namespace kestrava::test {

inline int DeferredCancelType(int type, int* oldType) {
  using Real = int (*)(int, int*);
  static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "pthread_setcanceltype"));
  return real(type == PTHREAD_CANCEL_ASYNCHRONOUS ? PTHREAD_CANCEL_DEFERRED : type, oldType);
}

}  // namespace kestrava::test
