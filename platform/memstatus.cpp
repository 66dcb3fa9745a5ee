// Memory status: the kernel's estimate of available memory (/proc/meminfo), bounded by the
// memory limit of the process's control group and by its data-size limit (ulimit -d) when it
// has them; sysinfo(2) where those are missing.
#include "platform/memstatus.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <string>

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Bytes of count units of unitSize bytes, saturated instead of overflowing.
int64_t Bytes(unsigned long count, unsigned int unitSize) {
  const unsigned int unit = unitSize == 0 ? 1 : unitSize;
  const auto max = static_cast<unsigned long>(kMax);
  if (count > max / unit) return kMax;
  return static_cast<int64_t>(count * unit);
}

// The value of a "Name:   1234 kB" line of /proc/meminfo in bytes; -1 when absent.
int64_t MemInfoValue(const std::string& name) {
  std::ifstream file("/proc/meminfo");
  for (std::string line; std::getline(file, line);) {
    if (line.rfind(name + ":", 0) != 0) continue;
    try {
      const int64_t kilobytes = std::stoll(line.substr(name.size() + 1));
      return kilobytes >= 0 && kilobytes < kMax / 1024 ? kilobytes * 1024 : -1;
    } catch (const std::exception&) {
      return -1;
    }
  }
  return -1;
}

// A number read from a control-group file; -1 when absent or not a number ("max").
int64_t CgroupValue(const std::string& file) {
  std::ifstream in("/sys/fs/cgroup/" + file);
  std::string text;
  if (!(in >> text) || text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return -1;
  try {
    return std::stoll(text);
  } catch (const std::exception&) {
    return -1;
  }
}

// The process's data-size limit (heap and private mappings, as setrlimit's RLIMIT_DATA counts
// them) in bytes; -1 when it has none.
int64_t DataLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_DATA, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  return limit.rlim_cur > static_cast<rlim_t>(kMax) ? kMax : static_cast<int64_t>(limit.rlim_cur);
}

// The process's data size as that limit counts it ("VmData" of /proc/self/status); -1 when
// absent.
int64_t DataSize() {
  std::ifstream file("/proc/self/status");
  for (std::string line; std::getline(file, line);) {
    if (line.rfind("VmData:", 0) != 0) continue;
    try {
      const int64_t kilobytes = std::stoll(line.substr(7));
      return kilobytes >= 0 && kilobytes < kMax / 1024 ? kilobytes * 1024 : -1;
    } catch (const std::exception&) {
      return -1;
    }
  }
  return -1;
}

}  // namespace

int64_t PlatformTotalPhysicalMemory() {
  // The machine's memory does not change while the program runs; ask the kernel once, as masks
  // check against it for every page.
  static const int64_t total = [] {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return int64_t{0};
    return Bytes(info.totalram, info.mem_unit);
  }();
  // A process held to a data size has no more memory than that.
  const int64_t limit = DataLimit();
  return limit >= 0 && total > 0 ? std::min(total, limit) : total;
}

int64_t PlatformAvailablePhysicalMemory() {
  int64_t available = MemInfoValue("MemAvailable");
  if (available < 0) {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return 0;
    const int64_t free = Bytes(info.freeram, info.mem_unit);
    const int64_t buffers = Bytes(info.bufferram, info.mem_unit);
    available = free > kMax - buffers ? kMax : free + buffers;
  }
  // A process in a control group with a memory limit has no more than the limit allows.
  const int64_t limit = CgroupValue("memory.max");
  const int64_t used = CgroupValue("memory.current");
  if (limit >= 0 && used >= 0) available = std::min(available, std::max<int64_t>(limit - used, 0));
  const int64_t dataLimit = DataLimit();
  const int64_t dataSize = dataLimit >= 0 ? DataSize() : -1;
  if (dataSize >= 0) available = std::min(available, std::max<int64_t>(dataLimit - dataSize, 0));
  return available;
}
