// Physical memory of the machine, as the kernel reports it.
#pragma once

#include <cstdint>

// Total physical memory in bytes, or 0 when it cannot be asked.
int64_t PlatformTotalPhysicalMemory();
// Physical memory available to new allocations in bytes (free plus reclaimable buffers), or 0
// when it cannot be asked.
int64_t PlatformAvailablePhysicalMemory();
