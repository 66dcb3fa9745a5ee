// The main of every test program. CTest runs a program as several shards, told by
// GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX which share of the tests is theirs; once GoogleTest
// has picked that share, the two are dropped, so that a test starting this program again (to
// play a second process) runs the test it names and not a share of it. Every program sees the
// same machine, whatever this one has free (machine_figures.h). Threads of the libraries the
// tests load are cancelled only where they hold no lock (below).
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/deferred_cancel.h"
#include "tests/support/leaks_ignored.h"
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

// Threads the backends of SANE set to be cancelled asynchronously are cancelled only at their
// cancellation points (deferred_cancel.h): one cancelled inside malloc or free held the
// allocator's lock for good, and a shard hung in the test after the scanning tests. (The program
// the tests start is left as it is.) Such a thread is a backend's reader, which is cancelled while
// it holds its buffers: what it allocates is not reported as leaked (leaks_ignored.h), while
// what the backend allocates in the calls of the program (opening a device, starting a scan) is.
extern "C" int pthread_setcanceltype(int type, int* oldType) {
  if (type == PTHREAD_CANCEL_ASYNCHRONOUS) kestrava::test::IgnoreLeaksOfThisThread();
  return kestrava::test::DeferredCancelType(type, oldType);
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  kestrava::test::ReportFixedMachineFigures();
  testing::AddGlobalTestEnvironment(new ShardVariablesDropped);
  return RUN_ALL_TESTS();
}
