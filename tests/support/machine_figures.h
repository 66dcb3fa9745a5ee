// The machine as every test sees it. The load budget asks how much memory is available and how
// much temporary disk is free before it places a page; on a busy machine those figures change
// from one moment to the next, and a test that passed alone failed beside other builds. Every
// test program (and every helper program the tests start) reports the same fixed figures
// through the budget's hooks before its first test; a test that needs other figures sets them
// for its own time (ScopedValue) and gets these back afterwards.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/iefilebuffer.h"

namespace kestrava::test {

inline constexpr int64_t kTestMachineMemory = int64_t{16} << 30;
inline constexpr int64_t kTestAvailableMemory = int64_t{12} << 30;
inline constexpr int64_t kTestTemporaryDiskFree = int64_t{64} << 30;
// Large enough that the temporary disk keeps its whole reserve, also one a test sets beyond what
// the disk has free.
inline constexpr int64_t kTestTemporaryDiskSize = int64_t{1} << 40;

inline void ReportFixedMachineFigures() {
  IEReportedMemory = kTestMachineMemory;
  IEReportedAvailableMemory = kTestAvailableMemory;
  IEReportedDiskFree = kTestTemporaryDiskFree;
  IEReportedDiskTotal = kTestTemporaryDiskSize;
}

// The fixed machine (of machineMemory bytes) with room for `memory` bytes of pixels and `disk`
// bytes of temporary files beyond what the budget leaves to other programs, for the time of the
// object: the reserves are set from the reported figures, never from what this machine has free
// at the moment. Every figure comes back when the object goes, also when an assertion ends the
// test early.
class RoomLeft {
 public:
  RoomLeft(int64_t memory, int64_t disk, int64_t machineMemory = kTestMachineMemory)
      : memory_(IEReportedMemory),
        available_(IEReportedAvailableMemory),
        disk_(IEReportedDiskFree),
        diskSize_(IEReportedDiskTotal),
        memoryReserve_(IEMemoryReserve),
        diskReserve_(IETempDiskReserve) {
    IEReportedMemory = machineMemory;
    IEReportedAvailableMemory = std::min(kTestAvailableMemory, machineMemory);
    IEReportedDiskFree = kTestTemporaryDiskFree;
    IEReportedDiskTotal = kTestTemporaryDiskSize;
    IEMemoryReserve = std::max<int64_t>(IEReportedAvailableMemory - memory, 0);
    IETempDiskReserve = std::max<int64_t>(IEReportedDiskFree - disk, 0);
  }
  ~RoomLeft() {
    IEReportedMemory = memory_;
    IEReportedAvailableMemory = available_;
    IEReportedDiskFree = disk_;
    IEReportedDiskTotal = diskSize_;
    IEMemoryReserve = memoryReserve_;
    IETempDiskReserve = diskReserve_;
  }
  RoomLeft(const RoomLeft&) = delete;
  RoomLeft& operator=(const RoomLeft&) = delete;

 private:
  int64_t memory_, available_, disk_, diskSize_, memoryReserve_, diskReserve_;
};

// A temporary disk of `size` bytes with `free` of them free, for every folder (as the fixed
// figures are) for the time of the object; the reserve kept there follows from its size. The
// figures come back when the object goes.
class TemporaryDisk {
 public:
  TemporaryDisk(int64_t size, int64_t free) : size_(IEReportedDiskTotal), free_(IEReportedDiskFree) {
    IEReportedDiskTotal = size;
    IEReportedDiskFree = free;
  }
  ~TemporaryDisk() {
    IEReportedDiskTotal = size_;
    IEReportedDiskFree = free_;
  }
  TemporaryDisk(const TemporaryDisk&) = delete;
  TemporaryDisk& operator=(const TemporaryDisk&) = delete;

 private:
  int64_t size_, free_;
};

}  // namespace kestrava::test
