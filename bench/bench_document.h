// What the benchmarks that load, save, print and stamp documents share: the input/output unit
// with every format's codec, started once for the program; the scanned document of typed-text
// pages (scanned_document.h), written once into the benchmark's folder, as this program and as
// a scanner stores it; running a peer tool as a child process, and the peer of the PDF writers.
#pragma once

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/scanned_document.h"
#include "io/formats/format_codecs.h"
#include "io/iounit.h"

extern char** environ;

// The input/output unit with the format codecs, for as long as the object lives: one object
// per program.
struct BenchIOUnit {
  BenchIOUnit() {
    IEInitVavodIvIOUnit();
    IEInstallFormatCodecs();
  }
  ~BenchIOUnit() { IEFinalizeVavodIvIOUnit(); }
  BenchIOUnit(const BenchIOUnit&) = delete;
  BenchIOUnit& operator=(const BenchIOUnit&) = delete;
};

// Where the benchmark documents are kept: the folder named by KESTRAVA_BENCH_DOCUMENTS, so that
// a script running a benchmark program many times makes its documents once, else the
// benchmark's own folder.
inline std::filesystem::path BenchDocumentFolder() {
  const char* kept = std::getenv("KESTRAVA_BENCH_DOCUMENTS");
  if (kept != nullptr && *kept != '\0' && std::filesystem::is_directory(kept)) return kept;
  return BenchFolder();
}

// Runs a peer tool (args[0], looked up on PATH) and waits for it; false when it could not be
// started or did not end with status 0.
inline bool RunPeerTool(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = 0;
  return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 && waitpid(pid, &status, 0) == pid &&
         status == 0;
}

// The scanned document of `pages` A4 pages at 300 dpi as a Group 4 TIFF written by this
// program (two strips a page), made on first use.
inline std::string ScannedDocumentFile(int32_t pages) {
  const std::filesystem::path file = BenchDocumentFolder() / ("scan" + std::to_string(pages) + ".tif");
  if (!std::filesystem::exists(file)) {
    const std::filesystem::path part = file.string() + ".part";
    WriteScannedDocument(part.string(), pages);
    std::filesystem::rename(part, file);
  }
  return file.string();
}

// The same document as a scanner or ImageMagick stores it, each page one strip (copied so by
// libtiff's tiffcp), made on first use; empty when tiffcp failed. This is what a user hands
// to a peer tool.
inline std::string ScannedDocumentOneStripFile(int32_t pages) {
  const std::filesystem::path file = BenchDocumentFolder() / ("scan" + std::to_string(pages) + "-one-strip.tif");
  if (!std::filesystem::exists(file)) {
    const std::filesystem::path part = file.string() + ".part";
    if (!RunPeerTool({"tiffcp", "-r", std::to_string(kScanHeight), ScannedDocumentFile(pages), part.string()}))
      return {};
    std::filesystem::rename(part, file);
  }
  return file.string();
}

// The peer of the PDF writers: libtiff's tiff2pdf converting the scanned document of `pages`
// pages as a scanner stores it (one strip a page, whose code tiff2pdf passes on), with the
// size of the file it writes.
inline void RunTiff2pdf(benchmark::State& state, int32_t pages) {
  const std::string tiff = ScannedDocumentOneStripFile(pages);
  const std::string pdf = (BenchFolder() / "tiff2pdf.pdf").string();
  for (auto _ : state) {
    if (!RunPeerTool({"tiff2pdf", "-o", pdf, tiff})) {
      state.SkipWithError("tiff2pdf failed");
      return;
    }
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(pdf));
}
