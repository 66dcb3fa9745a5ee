// The file panel's reading of TIFF files: the information tip of a document of 1 and of 1000
// A4 pages (the tip reads the first page only, so its time should not follow the page count),
// and a search over a folder of 500 TIFF files. Each is set against exiftool reading the same
// fields of the same files (one exiftool run, its start included), as the ratio "vs_exiftool"
// (below 1: the panel is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/pages/page_properties.h"
#include "app/panel/file_metadata.h"
#include "bench_folder.h"
#include "core/iebitmap.h"
#include "io/ioparams.h"
#include "io/tiff/tiff_handler.h"
#include "io/vavodivio.h"
#include "scanned_document.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kSearchFiles = 500;
// The fields exiftool is asked for: what the tip and the search read.
const std::string kExiftoolFields =
    "-fast -q -ImageWidth -ImageHeight -DocumentName -PageName -ImageDescription -IPTC:ObjectName -IPTC:By-line "
    "-IPTC:Headline -IPTC:Caption-Abstract -IPTC:CopyrightNotice -XMP-DICOM:all";

// Seconds of one run of a shell command.
double CommandSeconds(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system((command + " > /dev/null 2>&1").c_str()) != 0) return 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// An A4 document of that many pages (pages repeated as stored).
std::string Document(int32_t pages) {
  const std::string one = (BenchFolder() / "tip-1.tif").string();
  if (!fs::exists(one)) WriteScannedDocument(one, 1);
  if (pages == 1) return one;
  const std::string file = (BenchFolder() / ("tip-" + std::to_string(pages) + ".tif")).string();
  if (fs::exists(file)) return file;
  TIETIFFHandler document;
  document.LoadFromFile(one);
  while (document.CountPages() < pages) document.InsertPagesFromFile(one, document.CountPages());
  document.SaveToFile(file);
  return file;
}

// A folder of small TIFF files with an IPTC author and a DICOM packet; every tenth author is a
// Smith.
fs::path SearchFolder() {
  const fs::path folder = BenchFolder() / "search";
  if (fs::exists(folder)) return folder;
  fs::create_directories(folder);
  for (int32_t i = 0; i < kSearchFiles; ++i) {
    TIEBitmap image;
    image.Allocate(200, 100, ie1g);
    TVavodIvIO io(image);
    TPageProperties page;
    page.PageIPTCAuthor = i % 10 == 0 ? "John Smith" : "Jane Doe";
    page.PageDocumentName = "Record " + std::to_string(i);
    UpdateCaptions(page, io.Params());
    io.Params().XMP_Info = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/"
                           "22-rdf-syntax-ns#\"><rdf:Description xmlns:DICOM=\"http://ns.adobe.com/DICOM/\">"
                           "<DICOM:PatientName>Patient " +
                           std::to_string(i) + "</DICOM:PatientName></rdf:Description></rdf:RDF></x:xmpmeta>";
    io.SaveToFileTIFF((folder / ("record-" + std::to_string(i) + ".tif")).string());
  }
  return folder;
}

void BM_PanelTip(benchmark::State& state) {
  const std::string file = Document(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(GetFileMetadata(file, 0, false, false));
  const double peer = CommandSeconds("exiftool " + kExiftoolFields + " " + ShellQuoted(file));
  state.counters["vs_exiftool"] =
      benchmark::Counter(peer, static_cast<benchmark::Counter::Flags>(benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert));
}
BENCHMARK(BM_PanelTip)->Arg(1)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_PanelSearch500(benchmark::State& state) {
  const fs::path folder = SearchFolder();
  int64_t hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
      hits += SearchTextMatches(GetFileMetadata(entry.path().string(), 1, true, true), "smith") ? 1 : 0;
  }
  state.counters["hits"] = static_cast<double>(hits);
  const double peer = CommandSeconds("exiftool " + kExiftoolFields + " -r " + ShellQuoted(folder));
  state.counters["vs_exiftool"] =
      benchmark::Counter(peer, static_cast<benchmark::Counter::Flags>(benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert));
}
BENCHMARK(BM_PanelSearch500)->Unit(benchmark::kMillisecond);

}  // namespace
