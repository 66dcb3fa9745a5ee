// The main of every test program. CTest runs a program as several shards, told by
// GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX which share of the tests is theirs; once GoogleTest
// has picked that share, the two are dropped, so that a test starting this program again (to
// play a second process) runs the test it names and not a share of it. Every program sees the
// same machine, whatever this one has free (machine_figures.h). Threads of the libraries the
// tests load are cancelled only where they hold no lock (below).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>

#include "tests/support/machine_figures.h"

namespace {

class ShardVariablesDropped : public testing::Environment {
 public:
  void SetUp() override {
    ::unsetenv("GTEST_TOTAL_SHARDS");
    ::unsetenv("GTEST_SHARD_INDEX");
  }
};

}  // namespace

// SANE's backends end their reader threads with pthread_cancel, and set those threads to be
// cancelled asynchronously, at whatever instruction they are on. The test backend's reader frees
// its buffer as it writes the last bytes of a page, just when the scan's end cancels it: a reader
// cancelled inside malloc or free dies holding the allocator's lock, and the next allocation of
// any thread of the program then waits for ever (a shard hung so in the test after the scanning
// tests, now and then on a loaded machine). In the test programs such a thread is cancelled at
// its next cancellation point instead (the write into its pipe, or the sleep it ends in), where
// it holds no lock. (The program the tests start, and scanimage run as the oracle, are left as
// they are.)
extern "C" int pthread_setcanceltype(int type, int* oldType) {
  using Real = int (*)(int, int*);
  static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "pthread_setcanceltype"));
  return real(type == PTHREAD_CANCEL_ASYNCHRONOUS ? PTHREAD_CANCEL_DEFERRED : type, oldType);
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  kestrava::test::ReportFixedMachineFigures();
  testing::AddGlobalTestEnvironment(new ShardVariablesDropped);
  return RUN_ALL_TESTS();
}
