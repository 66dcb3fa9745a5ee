// The memory the program believes it has: a process held to a data size (ulimit -d) sees no
// more total memory than the limit and no more available memory than the limit leaves.
#include "platform/memstatus.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/isolated_call.h"

namespace kestrava::test {
namespace {

// VmData of this process in bytes.
int64_t DataSize() {
  std::ifstream file("/proc/self/status");
  for (std::string line; std::getline(file, line);)
    if (line.rfind("VmData:", 0) == 0) return std::stoll(line.substr(7)) * 1024;
  return -1;
}

TEST(PlatformMemory, ADataLimitBoundsTheTotalAndTheAvailableMemory) {
  ASSERT_GT(PlatformAvailablePhysicalMemory(), 0);
  // The child sets a limit 512 MB above what it uses now and reports both figures.
  constexpr int64_t kRoom = int64_t{512} << 20;
  TIESharedBuffer shared(3 * sizeof(int64_t));
  ASSERT_FALSE(shared.Empty());
  const auto result = IERunIsolated(
      [&] {
        const int64_t limit = DataSize() + kRoom;
        const rlimit bound{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
        if (setrlimit(RLIMIT_DATA, &bound) != 0) return false;
        const int64_t figures[3] = {limit, PlatformTotalPhysicalMemory(), PlatformAvailablePhysicalMemory()};
        std::memcpy(shared.Data(), figures, sizeof figures);
        return true;
      },
      20000);
  ASSERT_EQ(result, TIEIsolatedResult::Done);
  int64_t figures[3];
  std::memcpy(figures, shared.Data(), sizeof figures);
  EXPECT_LE(figures[1], figures[0]);
  EXPECT_GT(figures[2], 0);
  EXPECT_LE(figures[2], kRoom);
}

}  // namespace
}  // namespace kestrava::test
