// The main of every test program. CTest runs a program as several shards, told by
// GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX which share of the tests is theirs; once GoogleTest
// has picked that share, the two are dropped, so that a test starting this program again (to
// play a second process) runs the test it names and not a share of it. Every program sees the
// same machine, whatever this one has free (machine_figures.h).
#include <gtest/gtest.h>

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

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  kestrava::test::ReportFixedMachineFigures();
  testing::AddGlobalTestEnvironment(new ShardVariablesDropped);
  return RUN_ALL_TESTS();
}
