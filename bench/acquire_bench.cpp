// Ten feeder pages scanned in colour at 300 dpi from SANE's "test" backend: the program's
// acquisition (pages read on its worker and stored into a strip kept in a temporary file, as
// the document window does) beside scanimage writing the same pages as PNM files. SANE reads
// a private configuration that lists the test backend alone. Compare the times as a ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_folder.h"
#include "io/acquire_device.h"
#include "io/iomviewstore.h"
#include "io/iounit.h"
#include "io/vavodivmio.h"

extern char** environ;

namespace {

constexpr int32_t kPages = 10;

const std::vector<std::pair<std::string, std::string>> kOptions{{"source", "Automatic Document Feeder"},
                                                                  {"mode", "Color"},
                                                                  {"depth", "8"},
                                                                  {"resolution", "300"},
                                                                  {"test-picture", "Color pattern"}};

struct Unit {
  Unit() {
    IEInitVavodIvIOUnit();
    const std::filesystem::path config = BenchFolder() / "sane";
    std::filesystem::create_directories(config);
    std::ofstream(config / "dll.conf") << "test\n";
    setenv("SANE_CONFIG_DIR", config.c_str(), 1);
  }
  ~Unit() { IEFinalizeVavodIvIOUnit(); }
};
const Unit unit;

void BM_KestravaFeeder(benchmark::State& state) {
  for (auto _ : state) {
    TIEMViewStore strip(true);
    TVavodIvMIO& mio = strip.GetMIO();
    mio.NativePixelFormat = true;
    mio.TWainParams.SelectedSource = "test:0";
    mio.TWainParams.OnShowDialog = [](TIEAcquireDevice& device) {
      TIEAcquireError error;
      for (const auto& [name, value] : kOptions)
        if (!device.SetFromText(name, value, error)) return false;
      return true;
    };
    if (!mio.Acquire(0) || strip.ImageCount() != kPages) state.SkipWithError(mio.ErrorText.c_str());
  }
}

void BM_Scanimage(benchmark::State& state) {
  const std::filesystem::path folder = BenchFolder() / "scanimage";
  std::filesystem::create_directories(folder);
  std::vector<std::string> args{"scanimage", "-d", "test:0", "--format=pnm",
                                "--batch=" + (folder / "p%d.pnm").string()};
  for (const auto& [name, value] : kOptions) args.push_back("--" + name + "=" + value);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = 0;
    int status = 0;
    if (posix_spawnp(&pid, "scanimage", &quiet, nullptr, argv.data(), environ) != 0 ||
        waitpid(pid, &status, 0) != pid || status != 0) {
      state.SkipWithError("scanimage failed");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&quiet);
}

BENCHMARK(BM_KestravaFeeder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Scanimage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
