// Physical memory of the machine, as the kernel reports it.
#pragma once

#include <cstdint>

// Total physical memory in bytes, no more than the process's data-size limit allows; 0 when it
// cannot be asked.
int64_t PlatformTotalPhysicalMemory();
// Memory available to new allocations in bytes without swapping (free memory plus what the
// kernel can reclaim), no more than the process's control group and its data-size limit still
// allow; 0 when it cannot be asked.
int64_t PlatformAvailablePhysicalMemory();
