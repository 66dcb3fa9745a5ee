// ESC typed while a very large picture opens in the main window off-screen (File > Open, the
// file named in the open dialog): how long after the key the work is over, that is the document
// is idle again and no page worker still reads. The pictures look like a scanned page (lines of
// text-like marks on a lightly noisy ground, a coloured heading and a photograph-like block),
// drawn from a fixed seed:
//   - 16,000 x 16,000 colour JPEG 2000 made by opj_compress: one tile with the default options
//     (lossless), one tile at a 20:1 ratio, and lossless tiles of 1024 x 1024;
//   - 25,000 x 25,000 24-bit TGA, uncompressed and run-length coded.
// Each case opens the file once without ESC (open_s: until every page is in and the window is
// idle), then once for each moment ESC is typed at (0.5 s, 1 s and 3 s after the open starts):
// esc_stop_<moment> is the seconds from ESC to the end of the work, esc_stop_worst_s the worst
// of them (a moment after the open had ended is left out), longest_gap_s and esc_longest_gap_s
// the longest time the window did not answer in the whole open and in the stopped ones, and
// pages_after_esc the pages left by the stopped opens (0: the document was dropped). The files are made once into the benchmark's document folder
// (KESTRAVA_BENCH_DOCUMENTS keeps them between runs); without the OpenJPEG tools the JPEG 2000
// cases report an error.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/files/file_dialogs.h"
#include "app_bench_home.h"
#include "bench_document.h"
#include "io/formats/tga.h"
#include "views/vavodivmview.h"
#include "window_answering.h"

namespace {

constexpr int32_t kJ2kSide = 16000;
constexpr int32_t kTgaSide = 25000;
constexpr uint32_t kSeed = 20240611;

// A mixing hash of a position, for the ground's noise.
uint32_t Hash(uint32_t x, uint32_t y) {
  uint32_t h = x * 0x9E3779B1u ^ (y + kSeed) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

// One row of the page as RGB triples: the text lines' letters are outlines, stems and bars of
// seeded sizes, words of two to nine letters, one line in seven left empty.
void PageRow(int32_t side, int32_t y, uint8_t* rgb) {
  const int32_t margin = side / 12, pitch = std::max(side / 160, 40);
  const int32_t letter = pitch * 3 / 10, stroke = std::max(pitch / 14, 2);
  const bool heading = y >= side / 20 && y < side / 12;
  const int32_t photoTop = side * 5 / 8, photoLeft = side / 2;
  const bool photoRow = y >= photoTop && y < side - 2 * margin;
  for (int32_t x = 0; x < side; ++x) {
    const uint32_t h = Hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    const int32_t ground = 246 - y * 8 / side - ((h & 7) == 0 ? static_cast<int32_t>(h >> 3 & 7) : 0);
    uint8_t* p = rgb + 3 * static_cast<size_t>(x);
    if (heading && x >= margin && x < side - margin) {
      p[0] = static_cast<uint8_t>(ground - 70), p[1] = static_cast<uint8_t>(ground - 40), p[2] = static_cast<uint8_t>(ground - 5);
    } else if (photoRow && x >= photoLeft && x < side - margin) {
      const int32_t u = (x - photoLeft) * 255 / (side - margin - photoLeft), v = (y - photoTop) * 255 / (side - 2 * margin - photoTop);
      const int32_t grain = static_cast<int32_t>(h >> 8 & 31) - 16;
      p[0] = static_cast<uint8_t>(std::clamp(60 + u / 2 + grain, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(90 + v / 2 + grain, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(140 - (u + v) / 5 + grain, 0, 255));
    } else {
      p[0] = p[1] = p[2] = static_cast<uint8_t>(ground);
    }
  }
  const int32_t top = side / 10;
  if (y < top || y >= side - 2 * margin) return;
  const int32_t line = (y - top) / pitch, within = (y - top) % pitch;
  uint32_t state = kSeed + static_cast<uint32_t>(line) * 7919u;
  const auto next = [&] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  if (next() % 7 == 0) return;
  const int32_t base = pitch * 3 / 4, right = photoRow ? photoLeft - letter : side - margin;
  for (int32_t x = margin; x + letter < right;) {
    const auto letters = static_cast<int32_t>(2 + next() % 8);
    for (int32_t k = 0; k < letters && x + letter < right; ++k, x += letter + letter / 3) {
      const uint32_t shape = next();
      const int32_t height = shape % 3 == 0 ? pitch * 11 / 20 : pitch * 2 / 5;
      if (within < base - height || within >= base) continue;
      const bool edge = within < base - height + stroke || within >= base - stroke;
      for (int32_t dx = 0; dx < letter; ++dx) {
        const bool stem = dx < stroke || (shape % 4 != 1 && dx >= letter - stroke);
        const bool bar = edge && shape % 4 != 2;
        if (!stem && !bar) continue;
        uint8_t* p = rgb + 3 * static_cast<size_t>(x + dx);
        const auto ink = static_cast<uint8_t>(28 + (Hash(static_cast<uint32_t>(x + dx), static_cast<uint32_t>(y)) & 15));
        p[0] = p[1] = ink;
        p[2] = static_cast<uint8_t>(ink + 10);
      }
    }
    x += 2 * letter;
  }
}

// Makes the file when it is not in the folder yet, through a temporary name; false when the
// maker failed.
template <class Make>
bool MadeFile(const std::filesystem::path& file, Make make) {
  if (std::filesystem::exists(file)) return true;
  const std::filesystem::path part = file.string() + ".part";
  if (!make(part)) {
    std::filesystem::remove(part);
    return false;
  }
  std::filesystem::rename(part, file);
  return true;
}

// The JPEG 2000 page: "lossless", "lossy" (20:1) or "tiled"; empty when opj_compress failed.
std::string Jpeg2000Page(const std::string& kind) {
  const std::filesystem::path folder = BenchDocumentFolder();
  const std::filesystem::path ppm = folder / "esc-page.ppm";
  const std::filesystem::path file = folder / ("esc-page-" + kind + ".jp2");
  const bool made = MadeFile(file, [&](const std::filesystem::path& part) {
    const bool picture = MadeFile(ppm, [](const std::filesystem::path& to) {
      std::ofstream out(to, std::ios::binary);
      out << "P6\n" << kJ2kSide << " " << kJ2kSide << "\n255\n";
      std::vector<uint8_t> row(size_t{kJ2kSide} * 3);
      for (int32_t y = 0; y < kJ2kSide; ++y) {
        PageRow(kJ2kSide, y, row.data());
        out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
      }
      return static_cast<bool>(out);
    });
    std::vector<std::string> command = {"opj_compress", "-i", ppm.string(), "-o", part.string() + ".jp2"};
    if (kind == "lossy") command.insert(command.end(), {"-r", "20"});
    if (kind == "tiled") command.insert(command.end(), {"-t", "1024,1024"});
    // opj_compress takes the format from the name's extension.
    if (!picture || !RunPeerTool(command)) return false;
    std::filesystem::rename(part.string() + ".jp2", part);
    return true;
  });
  return made ? file.string() : std::string();
}

// The TGA page, uncompressed or run-length coded, rows top-down.
std::string TgaPage(bool runLength) {
  const std::filesystem::path file = BenchDocumentFolder() / (runLength ? "esc-page-rle.tga" : "esc-page.tga");
  MadeFile(file, [&](const std::filesystem::path& part) {
    std::ofstream out(part, std::ios::binary);
    const uint8_t header[18] = {0, 0, static_cast<uint8_t>(runLength ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                static_cast<uint8_t>(kTgaSide), static_cast<uint8_t>(kTgaSide >> 8),
                                static_cast<uint8_t>(kTgaSide), static_cast<uint8_t>(kTgaSide >> 8), 24, 0x20};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    std::vector<uint8_t> row(size_t{kTgaSide} * 3), coded;
    for (int32_t y = 0; y < kTgaSide; ++y) {
      PageRow(kTgaSide, y, row.data());
      for (size_t x = 0; x < row.size(); x += 3) std::swap(row[x], row[x + 2]);
      coded.clear();
      if (runLength) IEEncodeTgaRow(row, 3, coded);
      const std::vector<uint8_t>& stored = runLength ? coded : row;
      out.write(reinterpret_cast<const char*>(stored.data()), static_cast<std::streamsize>(stored.size()));
    }
    return static_cast<bool>(out);
  });
  return file.string();
}

struct TOpenRun {
  double Seconds = 0;   // from the open to the end of the work
  double EscStop = -1;  // from ESC to the end of the work; -1 when the open ended first
  double Longest = 0;   // the longest time the window did not answer
  int32_t Pages = 0;
};

// Opens the file through File > Open in a new window and waits until the work is over; ESC is
// typed escMs after the open starts (0: never).
TOpenRun OpenThroughMenu(const std::string& file, int escMs) {
  auto window = ReadyWindow();
  TfrmMain* w = window.get();
  TOpenRun run;
  TEscapeLater escape(w);
  QTimer::singleShot(0, w, [w, file] {
    w->OpenVavodIvDialog2->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromStdString(file));
    QMetaObject::invokeMethod(w->OpenVavodIvDialog2, "accept");
  });
  TAnswering answering;
  escape.Start(escMs);
  w->mnuOpen->trigger();
  WaitInEventLoop([w] { return w->Doc.Busy == TDocumentBusy::Idle && !w->LoadingPages(); });
  run.Seconds = escape.Elapsed();
  run.EscStop = escape.SinceEscape();
  run.Longest = answering.Longest();
  run.Pages = w->VavodIvMView1->ImageCount();
  CloseWindow(window);
  return run;
}

void BM_OpenAndEsc(benchmark::State& state) {
  static const char* const kinds[] = {"j2k lossless", "j2k lossy", "j2k tiled", "tga", "tga rle"};
  Application();
  const auto which = state.range(0);
  const std::string file = which == 0   ? Jpeg2000Page("lossless")
                           : which == 1 ? Jpeg2000Page("lossy")
                           : which == 2 ? Jpeg2000Page("tiled")
                                        : TgaPage(which == 4);
  state.SetLabel(kinds[which]);
  if (file.empty()) {
    state.SkipWithError("the OpenJPEG tools are not installed");
    return;
  }
  for (auto _ : state) {
    const TOpenRun whole = OpenThroughMenu(file, 0);
    state.counters["open_s"] = whole.Seconds;
    state.counters["pages"] = whole.Pages;
    double worst = -1, longest = 0;
    int32_t left = 0;
    for (const int moment : {500, 1000, 3000}) {
      const TOpenRun stopped = OpenThroughMenu(file, moment);
      longest = std::max(longest, stopped.Longest);
      if (stopped.EscStop < 0) continue;
      left += stopped.Pages;
      worst = std::max(worst, stopped.EscStop);
      state.counters["esc_stop_" + std::to_string(moment) + "ms"] = stopped.EscStop;
    }
    state.counters["esc_stop_worst_s"] = worst;
    state.counters["longest_gap_s"] = whole.Longest;
    state.counters["esc_longest_gap_s"] = longest;
    state.counters["pages_after_esc"] = left;
  }
}
BENCHMARK(BM_OpenAndEsc)->DenseRange(0, 4)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
