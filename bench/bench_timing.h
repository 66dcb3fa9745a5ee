// Timing shared by the benchmarks that measure a peer library in the same run.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>

// The fastest of a few timed runs, in seconds.
inline double FastestRun(const std::function<void()>& run) {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}
