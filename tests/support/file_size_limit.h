// A limit on the size of the files the process writes, standing in for a full disk: a write
// past it fails (EFBIG) instead of ending the process (SIGXFSZ is ignored meanwhile). Both are
// put back when the object goes.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstdint>

namespace kestrava::test {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(int64_t bytes) : previous_(std::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit capped = saved_;
    capped.rlim_cur = rlim_t(bytes);
    ::setrlimit(RLIMIT_FSIZE, &capped);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  void (*previous_)(int);
  rlimit saved_{};
};

}  // namespace kestrava::test
