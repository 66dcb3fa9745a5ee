// The main of the main-window benchmarks: the private home and the off-screen application live
// for the whole run and the application ends before main returns.
#include <benchmark/benchmark.h>

#include "app_bench_home.h"

int main(int argc, char** argv) {
  Home();
  int qtArgc = 1;
  char name[] = "kestrava-bench";
  char* qtArgv[] = {name, nullptr};
  QApplication app(qtArgc, qtArgv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  for (const auto& step : BeforeApplicationEnds()) step();
  benchmark::Shutdown();
  return 0;
}
