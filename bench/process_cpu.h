// The CPU time a process has used, with that of its child processes that have ended: the
// measure of the benchmarks that set a command of the program beside a peer program (which
// runs as a child), taken before and after the work.
#pragma once

#include <sys/resource.h>

inline double ProcessCpuSeconds() {
  const auto seconds = [](const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  };
  rusage self{}, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  return seconds(self) + seconds(children);
}
