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
  const struct {
    const char* name;
    std::function<bool()> work;
    TIEIsolatedResult expected;
  } cases[] = {
      {"returns false", [] { return false; }, TIEIsolatedResult::Failed},
      {"throws", []() -> bool { throw std::runtime_error("damaged"); }, TIEIsolatedResult::Failed},
      {"aborts", []() -> bool { std::abort(); }, TIEIsolatedResult::Crashed},
      {"hangs", [] {
         for (;;) ::pause();
         return true;
       },
       TIEIsolatedResult::TimedOut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IERunIsolated(c.work, 300), c.expected);
  }
  // A wild write ends the child by its signal, or through the address checker's report in an
  // instrumented build; either way the call has not succeeded.
  EXPECT_NE(IERunIsolated([&] { return *nowhere == 1; }, 10000), TIEIsolatedResult::Done);
}

}  // namespace
}  // namespace kestrava::test
