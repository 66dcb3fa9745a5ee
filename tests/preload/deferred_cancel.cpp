// Loaded (LD_PRELOAD) into scanimage when the scanning tests run it as their oracle, so that the
// SANE backend's reader threads in it are cancelled only where they hold no lock
// (tests/support/deferred_cancel.h): scanimage hung now and then as a page ended, also between
// the pages of a batch.
#include "tests/support/deferred_cancel.h"

extern "C" int pthread_setcanceltype(int type, int* oldType) { return kestrava::test::DeferredCancelType(type, oldType); }
