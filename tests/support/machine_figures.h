// The machine as every test sees it. The load budget asks how much memory is available and how
// much temporary disk is free before it places a page; on a busy machine those figures change
// from one moment to the next, and a test that passed alone failed beside other builds. Every
// test program (and every helper program the tests start) reports the same fixed figures
// through the budget's hooks before its first test; a test that needs other figures sets them
// for its own time (ScopedValue) and gets these back afterwards.
#pragma once

#include <cstdint>

#include "core/iefilebuffer.h"

namespace kestrava::test {

inline constexpr int64_t kTestMachineMemory = int64_t{16} << 30;
inline constexpr int64_t kTestAvailableMemory = int64_t{12} << 30;
inline constexpr int64_t kTestTemporaryDiskFree = int64_t{64} << 30;

inline void ReportFixedMachineFigures() {
  IEReportedMemory = kTestMachineMemory;
  IEReportedAvailableMemory = kTestAvailableMemory;
  IEReportedDiskFree = kTestTemporaryDiskFree;
}

}  // namespace kestrava::test
