// Helpers of the input/output tests: the unit started around each test, memory streams over
// byte tables, outside tools that write image files, and a recorder of the component's events.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "io/iounit.h"
#include "platform/tstream.h"
#include "tests/support/set_up.h"
#include "tests/support/test_support.h"

namespace kestrava::test {

// Starts the input/output unit before each test and stops it after.
class IOUnitTest : public ::testing::Test {
 protected:
  void SetUp() override { IEInitVavodIvIOUnit(); }
  void TearDown() override { IEFinalizeVavodIvIOUnit(); }
};

// Calls poll (a modeless scan's poll) until it answers false, for as long as the tests wait
// for anything; whether it did.
inline bool PollUntilDone(const std::function<bool()>& poll) {
  const auto patience = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (poll()) {
    if (std::chrono::steady_clock::now() > patience) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A memory stream holding the bytes, positioned at 0.
inline void FillStream(TMemoryStream& stream, const std::vector<uint8_t>& bytes) {
  stream.Clear();
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.Seek(0, soBeginning);
}

inline std::vector<uint8_t> StreamBytes(TMemoryStream& stream) {
  const auto* data = static_cast<const uint8_t*>(stream.Memory());
  return {data, data + stream.Size()};
}

// Runs ImageMagick's convert; true when it wrote what was asked.
inline bool Convert(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"convert"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunTool(argv) == 0;
}

#define KESTRAVA_REQUIRE_TOOL(tool) \
  if (!::kestrava::test::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed"

}  // namespace kestrava::test
