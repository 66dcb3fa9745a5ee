// Memory and time of decompression bombs and of small files that declare huge images.
//
// BM_LoadGreyDeflateBomb: one TIFF page of 36,000 x 36,000 grey samples stored as a single
// Deflate strip of about 1.3 MB, through the multi-page load, as the main window opens a
// document into its strip kept in a temporary file. The page is made once at start by zlib.
// Reported: the peak of anonymous resident memory over the start, sampled every few
// milliseconds (the pixels belong in the strip's file, so this should stay a small multiple of
// the decode's own buffers), the resident peak with the strip file's mapped pages counted, the
// temporary disk the strip took, and whether the load ended with its abort flag (a machine
// without the disk refuses the page).
//
// BM_LoadDeclaredHuge: every file of tests/support/bomb_files.h (DICOM, icon, GIF, PCX, PNG,
// PSD, DCX and TGA files of a few kilobytes that declare pages of gigabytes), each loaded in a
// child process of its own through the single-image component (io) or the multi-page one into
// a strip on disk (mio), on this machine and with its memory reported as 4 GB. Reported: the
// child's peak resident memory, the time of the load, whether it was refused (abort flag), the
// pages kept, and whether the single-image load's page lies in a temporary file.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/le_bytes.h"
#include "bench/process_memory.h"
#include "core/iebitmap.h"
#include "core/iefilebuffer.h"
#include "io/formats/format_codecs.h"
#include "io/iomviewstore.h"
#include "io/iounit.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "tests/support/bomb_files.h"

namespace {

constexpr uint32_t kSide = 36000;

// Deflate of kSide rows of white grey samples, made row by row so that the raw page is never
// held in memory.
std::vector<uint8_t> DeflatedWhitePage() {
  z_stream z{};
  deflateInit(&z, 9);
  const std::vector<uint8_t> row(kSide, 0xFF);
  std::vector<uint8_t> out, chunk(1 << 16);
  for (uint32_t y = 0; y < kSide; ++y) {
    z.next_in = const_cast<uint8_t*>(row.data());
    z.avail_in = kSide;
    const int flush = y + 1 == kSide ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = chunk.data();
      z.avail_out = uInt(chunk.size());
      deflate(&z, flush);
      out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
    } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in != 0));
  }
  deflateEnd(&z);
  return out;
}

// A little-endian TIFF of one page: the IFD first, then the strip.
const std::filesystem::path& BombFile() {
  static const std::filesystem::path path = [] {
    const std::vector<uint8_t> strip = DeflatedWhitePage();
    const uint16_t entries = 9;
    const uint32_t ifd = 8, data = ifd + 2 + entries * 12 + 4;
    std::vector<uint8_t> file = {'I', 'I', 42, 0};
    Put32(file, ifd);
    Put16(file, entries);
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
      Put16(file, tag);
      Put16(file, type);
      Put32(file, 1);
      if (type == 3) {
        Put16(file, uint16_t(value));
        Put16(file, 0);
      } else {
        Put32(file, value);
      }
    };
    entry(256, 4, kSide);                    // width
    entry(257, 4, kSide);                    // length
    entry(258, 3, 8);                        // bits per sample
    entry(259, 3, 8);                        // Deflate
    entry(262, 3, 1);                        // black is zero
    entry(273, 4, data);                     // strip offset
    entry(277, 3, 1);                        // samples per pixel
    entry(278, 4, kSide);                    // rows per strip
    entry(279, 4, uint32_t(strip.size()));   // strip bytes
    Put32(file, 0);
    file.insert(file.end(), strip.begin(), strip.end());
    const std::filesystem::path p = BenchFolder() / "bomb.tif";
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    return p;
  }();
  return path;
}

// Anonymous resident memory (heap and private maps, not file pages) in bytes.
int64_t AnonymousMemory() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("RssAnon:", 0) == 0) return std::stoll(line.substr(8)) * 1024;
  }
  return -1;
}

int64_t FreeDisk(const std::filesystem::path& folder) {
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) return -1;
  return int64_t(st.f_bavail) * int64_t(st.f_frsize);
}

void BM_LoadGreyDeflateBomb(benchmark::State& state) {
  IEInitVavodIvIOUnit();
  const std::filesystem::path& file = BombFile();
  double peakOver = 0, anonOver = 0, diskTaken = 0;
  bool aborted = false;
  for (auto _ : state) {
    TIEMViewStore strip(true);
    const int64_t diskBefore = FreeDisk(std::filesystem::temp_directory_path());
    ResetPeakMemory();
    const int64_t start = ResidentMemory(), anonStart = AnonymousMemory();
    std::atomic<bool> done{false};
    std::atomic<int64_t> anonPeak{anonStart};
    std::thread sampler([&] {
      while (!done) {
        anonPeak = std::max<int64_t>(anonPeak, AnonymousMemory());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    strip.GetMIO().LoadFromFileTIFF(file.string());
    done = true;
    sampler.join();
    peakOver = double(PeakMemory() - start) / (1 << 20);
    anonOver = double(anonPeak - anonStart) / (1 << 20);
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

// What a load in the child came to, sent to the parent through a pipe.
struct LoadOutcome {
  bool aborted = false;
  bool inFile = false;  // the single-image load's page lies in a temporary file
  int32_t pages = 0;
};

LoadOutcome LoadAlone(const std::filesystem::path& file, bool multiPage, int64_t reportedMemory) {
  IEReportedMemory = reportedMemory;
  IEInitVavodIvIOUnit();
  IEInstallFormatCodecs();
  LoadOutcome outcome;
  if (multiPage) {
    TIEMViewStore strip(true);
    strip.GetMIO().LoadFromFile(file.string());
    outcome.aborted = strip.GetMIO().Aborting;
    outcome.pages = strip.ImageCount();
  } else {
    TVavodIvIO io;
    io.LoadFromFile(file.string());
    outcome.aborted = io.Aborting;
    outcome.pages = io.GetIEBitmap()->IsEmpty() ? 0 : 1;
    outcome.inFile = outcome.pages > 0 && io.GetIEBitmap()->GetLocation() == ieFile;
  }
  return outcome;
}

void BM_LoadDeclaredHuge(benchmark::State& state, const kestrava::test::BombFile& bomb, bool multiPage,
                         int64_t reportedMemory) {
  const std::filesystem::path file = BenchFolder() / bomb.name;
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bomb.bytes.data()), std::streamsize(bomb.bytes.size()));
  LoadOutcome outcome;
  rusage usage{};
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
    const bool told = read(channel[0], &outcome, sizeof outcome) == sizeof outcome;
    close(channel[0]);
    int status = 0;
    wait4(child, &status, 0, &usage);
    if (!told) state.SkipWithError("the load ended the child process");
  }
  state.counters["file_KB"] = double(bomb.bytes.size()) / 1024;
  state.counters["declared_MP"] = double(bomb.width) * double(bomb.height) / 1e6;
  state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024;
  state.counters["refused"] = outcome.aborted ? 1 : 0;
  state.counters["pages"] = outcome.pages;
  state.counters["in_file"] = outcome.inFile ? 1 : 0;
}

// The files are made once, before the benchmarks are listed.
const int kRegistered = [] {
  static const std::vector<kestrava::test::BombFile> bombs = kestrava::test::BombFiles();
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
