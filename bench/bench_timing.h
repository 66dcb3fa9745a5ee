// Timing shared by the benchmarks that measure a peer library in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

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

// Times ours in the benchmark's loop, then sets the counter to the fastest run of the peer tool
// (a shell command) divided by the fastest run of ours: above 1, we are faster. Returns the
// fastest run of ours in seconds.
inline double TimeAgainstPeerTool(benchmark::State& state, const std::function<void()>& ours,
                                  const std::string& peerCommand, const std::string& counter) {
  for (auto _ : state) ours();
  const double oursTime = FastestRun(ours);
  const double theirs = FastestRun([&] { benchmark::DoNotOptimize(std::system(peerCommand.c_str())); });
  state.counters[counter] = theirs / oursTime;
  return oursTime;
}
