// Calls run in a child process: what the child hands back through shared memory, and every way
// a child can end, none of which may take this process with it.
#include "platform/isolated_call.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace kestrava::test {
namespace {

TEST(IERunIsolated, HandsBackWhatTheChildWrote) {
  TIESharedBuffer shared(4096);
  ASSERT_FALSE(shared.Empty());
  EXPECT_EQ(shared.Data()[0], 0) << "shared memory starts zeroed";
  const auto result = IERunIsolated(
      [&] {
        std::memcpy(shared.Data(), "decoded", 7);
        return true;
      },
      10000);
  EXPECT_EQ(result, TIEIsolatedResult::Done);
  EXPECT_EQ(std::memcmp(shared.Data(), "decoded", 7), 0);
}

TEST(IERunIsolated, EveryOtherEndIsAFailureThatSparesThisProcess) {
  int* volatile nowhere = nullptr;
  // The child's time limit is short only for the one that hangs: a child that ends may take
  // long to start and unwind on a busy machine, and must not be taken for a hang.
  constexpr int64_t kEnds = 60000, kHangs = 300;
  const struct {
    const char* name;
    std::function<bool()> work;
    int64_t limit;
    TIEIsolatedResult expected;
  } cases[] = {
      {"returns false", [] { return false; }, kEnds, TIEIsolatedResult::Failed},
      {"throws", []() -> bool { throw std::runtime_error("damaged"); }, kEnds,
       TIEIsolatedResult::Failed},
      {"aborts", []() -> bool { std::abort(); }, kEnds, TIEIsolatedResult::Crashed},
      {"hangs",
       [] {
         for (;;) ::pause();
         return true;
       },
       kHangs, TIEIsolatedResult::TimedOut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IERunIsolated(c.work, c.limit), c.expected);
  }
  // A wild write ends the child by its signal, or through the address checker's report in an
  // instrumented build; either way the call has not succeeded.
  EXPECT_NE(IERunIsolated([&] { return *nowhere == 1; }, kEnds), TIEIsolatedResult::Done);
}

}  // namespace
}  // namespace kestrava::test
