// Memory status through sysinfo(2).
#include "platform/memstatus.h"

#include <sys/sysinfo.h>

#include <limits>

namespace {

// Bytes of count units of unitSize bytes, saturated instead of overflowing.
int64_t Bytes(unsigned long count, unsigned int unitSize) {
  const unsigned int unit = unitSize == 0 ? 1 : unitSize;
  const auto max = static_cast<unsigned long>(std::numeric_limits<int64_t>::max());
  if (count > max / unit) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(count * unit);
}

}  // namespace

int64_t PlatformTotalPhysicalMemory() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  return Bytes(info.totalram, info.mem_unit);
}

int64_t PlatformAvailablePhysicalMemory() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  const int64_t free = Bytes(info.freeram, info.mem_unit);
  const int64_t buffers = Bytes(info.bufferram, info.mem_unit);
  return free > std::numeric_limits<int64_t>::max() - buffers ? std::numeric_limits<int64_t>::max()
                                                              : free + buffers;
}
