// The process's resident memory as Linux reports it, for the benchmarks that show memory
// staying flat while a command works through many pages.
#pragma once

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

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

// The peak of the anonymous resident memory while a piece of code runs: sampled every few
// milliseconds on a thread of its own from construction to Stop (a page decoded and freed
// between two samples escapes it; the pages these benchmarks watch live for seconds). also,
// when given, runs at each sample as well (the free disk, say).
class AnonymousPeak {
 public:
  explicit AnonymousPeak(std::function<void()> also = {})
      : start_(AnonymousMemory()), peak_(start_), thread_([this, also = std::move(also)] {
          while (!done_) {
            Sample();
            if (also) also();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}
  ~AnonymousPeak() { Stop(); }
  AnonymousPeak(const AnonymousPeak&) = delete;
  AnonymousPeak& operator=(const AnonymousPeak&) = delete;

  // Ends the sampling with a last sample; the peak over the start, in bytes.
  int64_t Stop() {
    if (thread_.joinable()) {
      done_ = true;
      thread_.join();
      Sample();
    }
    return peak_ - start_;
  }

 private:
  void Sample() { peak_ = std::max<int64_t>(peak_, AnonymousMemory()); }

  std::atomic<bool> done_{false};
  const int64_t start_;
  std::atomic<int64_t> peak_;
  std::thread thread_;
};
