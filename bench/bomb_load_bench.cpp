// Memory and time of decompression bombs and of small files that declare huge images.
//
// BM_LoadGreyDeflateBomb: one TIFF page of 36,000 x 36,000 grey samples stored as a single
// Deflate strip of about 1.3 MB (bench/grey_deflate_page.h), through the multi-page load, as the
// main window opens a document into its strip kept in a temporary file.
// Reported: the peak of anonymous resident memory over the start, sampled every few
// milliseconds (the pixels belong in the strip's file, so this should stay a small multiple of
// the decode's own buffers), the resident peak with the strip file's mapped pages counted, the
// temporary disk the strip took, and whether the load ended with its abort flag (a machine
// without the disk refuses the page).
//
// BM_LoadDeclaredHuge: every file of tests/support/bomb_files.h (DICOM, icon, GIF, PCX, PNG,
// PSD, DCX, TGA and JPEG 2000 files of a few kilobytes that declare pages of gigabytes) and
// the grey Deflate page above, each loaded in a child process of its own through the
// single-image component (io) or the multi-page one into a strip on disk (mio), on this
// machine and with its memory reported as 4 GB. Reported: the
// peak of anonymous resident memory over the child's start (sampled as above) and the kernel's
// peak with file pages, the child's whole resident peak (the parent's pages it shares
// included), the temporary disk the loaded pages hold, the time of the load, and in the label
// the result: refused (with the reason where the component or the budget gives one), loaded,
// loaded into a temporary file, or the pages kept. A load still running after two minutes is
// stopped and reported so.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/grey_deflate_page.h"
#include "bench/process_memory.h"
#include "core/iebitmap.h"
#include "core/iefilebuffer.h"
#include "core/iepagebudget.h"
#include "io/formats/format_codecs.h"
#include "io/iomviewstore.h"
#include "io/iounit.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "tests/support/bomb_files.h"

namespace {

// Disk the process's unnamed files hold (temporary files are unlinked when made): the blocks
// allocated to every open regular file without a name, so that other programs writing to the
// same disk do not count.
int64_t UnnamedFileDisk() {
  int64_t total = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    struct stat st {};
    if (::stat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 0)
      total += int64_t(st.st_blocks) * 512;
  }
  return total;
}

void BM_LoadGreyDeflateBomb(benchmark::State& state) {
  IEInitVavodIvIOUnit();
  const std::filesystem::path& file = GreyDeflateFile();
  double peakOver = 0, anonOver = 0, diskTaken = 0;
  bool aborted = false;
  for (auto _ : state) {
    TIEMViewStore strip(true);
    const int64_t diskBefore = FreeDisk(std::filesystem::temp_directory_path());
    ResetPeakMemory();
    const int64_t start = ResidentMemory();
    AnonymousPeak anonymous;
    strip.GetMIO().LoadFromFileTIFF(file.string());
    anonOver = double(anonymous.Stop()) / (1 << 20);
    peakOver = double(PeakMemory() - start) / (1 << 20);
    diskTaken = double(diskBefore - FreeDisk(std::filesystem::temp_directory_path())) / (1 << 20);
    aborted = strip.GetMIO().Aborting;
  }
  state.counters["file_MB"] = double(std::filesystem::file_size(file)) / (1 << 20);
  state.counters["anon_peak_over_start_MB"] = anonOver;
  state.counters["peak_with_file_pages_MB"] = peakOver;
  state.counters["temp_disk_MB"] = diskTaken;
  state.counters["aborted"] = aborted ? 1 : 0;
}

BENCHMARK(BM_LoadGreyDeflateBomb)->Unit(benchmark::kSecond)->Iterations(1);

// The machine's memory as a small desktop reports it, beside the real machine's.
constexpr int64_t kReportedMemory = int64_t{4} << 30;
// A load that has not ended by then is stopped (its child killed) and reported as such: a file
// of a few kilobytes that keeps the reader busy for minutes is itself a fault.
constexpr int kLoadSeconds = 120;

// What a load in the child came to, sent to the parent through a pipe.
struct LoadOutcome {
  bool aborted = false;
  bool inFile = false;  // the single-image load's page lies in a temporary file
  int32_t pages = 0;
  int64_t anonPeakOver = 0;  // anonymous resident memory, peak over the start, in bytes
  int64_t peakOver = 0;      // resident memory with file pages, peak over the start
  int64_t diskTaken = 0;     // temporary disk the loaded pages hold at the end of the load
  char message[200] = {};    // why the load was refused, where the component says
};

LoadOutcome LoadAlone(const std::filesystem::path& file, bool multiPage, int64_t reportedMemory) {
  IEReportedMemory = reportedMemory;
  IEInitVavodIvIOUnit();
  IEInstallFormatCodecs();
  LoadOutcome outcome;
  const int64_t diskBefore = UnnamedFileDisk();
  ResetPeakMemory();
  const int64_t start = ResidentMemory();
  AnonymousPeak anonymous;
  const auto measure = [&] {
    outcome.anonPeakOver = anonymous.Stop();
    outcome.peakOver = PeakMemory() - start;
    // While the pages are still held: a strip's file, or the single page's.
    outcome.diskTaken = UnnamedFileDisk() - diskBefore;
  };
  if (multiPage) {
    TIEMViewStore strip(true);
    strip.GetMIO().LoadFromFile(file.string());
    measure();
    outcome.aborted = strip.GetMIO().Aborting;
    outcome.pages = strip.ImageCount();
    std::strncpy(outcome.message, strip.GetMIO().ErrorText.c_str(), sizeof outcome.message - 1);
  } else {
    TVavodIvIO io;
    IETakeBudgetRefusal();
    io.LoadFromFile(file.string());
    measure();
    outcome.aborted = io.Aborting;
    // The component has no place for a message: the budget tells why it refused, if it did.
    if (io.Aborting) std::strncpy(outcome.message, IETakeBudgetRefusal().Text.c_str(), sizeof outcome.message - 1);
    outcome.pages = io.GetIEBitmap()->IsEmpty() ? 0 : 1;
    outcome.inFile = outcome.pages > 0 && io.GetIEBitmap()->GetLocation() == ieFile;
  }
  return outcome;
}

// "refused: <message>", "loaded", "loaded on disk", "N pages", or how the child ended.
std::string Result(const LoadOutcome& outcome, bool multiPage) {
  if (outcome.aborted && outcome.pages == 0)
    return std::string("refused") + (outcome.message[0] != 0 ? std::string(": ") + outcome.message : "");
  std::string text = multiPage ? std::to_string(outcome.pages) + " pages" : std::string("loaded");
  if (outcome.inFile) text += " on disk";
  if (outcome.aborted) text += " then stopped" + (outcome.message[0] != 0 ? std::string(": ") + outcome.message : "");
  return text;
}

void BM_LoadDeclaredHuge(benchmark::State& state, const kestrava::test::BombFile& bomb, bool multiPage,
                         int64_t reportedMemory) {
  const std::filesystem::path file = BenchFolder() / bomb.name;
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bomb.bytes.data()), std::streamsize(bomb.bytes.size()));
  LoadOutcome outcome;
  rusage usage{};
  std::string ended;
  for (auto _ : state) {
    int channel[2];
    if (pipe(channel) != 0) {
      state.SkipWithError("no pipe");
      return;
    }
    const pid_t child = fork();
    if (child == 0) {
      close(channel[0]);
      const LoadOutcome result = LoadAlone(file, multiPage, reportedMemory);
      (void)!write(channel[1], &result, sizeof result);
      _exit(0);
    }
    close(channel[1]);
    outcome = {};
    ended.clear();
    pollfd wait{channel[0], POLLIN, 0};
    const int ready = poll(&wait, 1, kLoadSeconds * 1000);
    bool told = false;
    if (ready <= 0) {
      kill(child, SIGKILL);
      ended = "stopped after " + std::to_string(kLoadSeconds) + " s";
    } else {
      told = read(channel[0], &outcome, sizeof outcome) == sizeof outcome;
    }
    close(channel[0]);
    int status = 0;
    wait4(child, &status, 0, &usage);
    if (!told && ended.empty()) {
      ended = WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status)) : "ended without telling";
    }
  }
  constexpr double kMB = 1 << 20;
  state.counters["file_KB"] = double(bomb.bytes.size()) / 1024;
  state.counters["declared_MP"] = double(bomb.width) * double(bomb.height) / 1e6;
  state.counters["anon_peak_over_start_MB"] = double(outcome.anonPeakOver) / kMB;
  state.counters["peak_over_start_MB"] = double(outcome.peakOver) / kMB;
  state.counters["child_peak_MB"] = double(usage.ru_maxrss) / 1024;
  state.counters["temp_disk_MB"] = double(outcome.diskTaken) / kMB;
  state.counters["refused"] = outcome.aborted ? 1 : 0;
  state.counters["pages"] = outcome.pages;
  state.counters["in_file"] = outcome.inFile ? 1 : 0;
  state.SetLabel(ended.empty() ? Result(outcome, multiPage) : ended);
}

// The files are made once, before the benchmarks are listed.
const int kRegistered = [] {
  static const std::vector<kestrava::test::BombFile> bombs = [] {
    std::vector<kestrava::test::BombFile> files = kestrava::test::BombFiles();
    // The grey Deflate page above, which its data does fill, beside them.
    std::ifstream in(GreyDeflateFile(), std::ios::binary);
    files.push_back({"grey_deflate.tif", {std::istreambuf_iterator<char>(in), {}}, kGreyDeflateSide, kGreyDeflateSide});
    return files;
  }();
  for (const kestrava::test::BombFile& bomb : bombs) {
    for (const bool multiPage : {false, true}) {
      for (const int64_t memory : {int64_t{-1}, kReportedMemory}) {
        const std::string name = "BM_LoadDeclaredHuge/" + bomb.name + (multiPage ? "/mio" : "/io") +
                                 (memory < 0 ? "/machine" : "/4GB");
        benchmark::RegisterBenchmark(name.c_str(), BM_LoadDeclaredHuge, bomb, multiPage, memory)
            ->Unit(benchmark::kSecond)
            ->Iterations(1)
            ->UseRealTime();
      }
    }
  }
  return 0;
}();

}  // namespace
