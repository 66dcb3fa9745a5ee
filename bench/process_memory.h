// The process's resident memory as Linux reports it, for the benchmarks that show memory
// staying flat while a command works through many pages.
#pragma once

#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

// The peak resident memory in bytes since the last ResetPeakMemory.
inline int64_t PeakMemory() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return -1;
}

inline void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

inline int64_t ResidentMemory() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

// Anonymous resident memory (heap and private maps, not file pages) in bytes.
inline int64_t AnonymousMemory() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("RssAnon:", 0) == 0) return std::stoll(line.substr(8)) * 1024;
  }
  return -1;
}

// The bytes free to this user on the file system holding folder; -1 when it cannot be asked.
inline int64_t FreeDisk(const std::filesystem::path& folder) {
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) return -1;
  return int64_t(st.f_bavail) * int64_t(st.f_frsize);
}
