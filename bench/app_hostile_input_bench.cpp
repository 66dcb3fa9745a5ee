// Hostile inputs given to the main window off-screen, on a machine reported as 4 GB, through
// the commands a user gives:
//   - Paste (Edit > Paste) of a page file that decodes to 30,000 x 30,000 colour pixels (a TIFF
//     of 2.6 MB: Deflate strips of white rows);
//   - Paste of a page list of 1,000,000 lines, and of 100,000 lines (the most a list may have),
//     whose last line names a real page and whose other lines name page files that are not
//     there;
//   - the batch stamp (as annotations, on the three pages of the example document) with stamp
//     files of 1,000,000 boxes, of 64 pictures of 4000 x 4000, of a polyline of 30 million
//     points, of object records that inflate without end (a zlib bomb), and the pictures' file
//     cut short;
//   - the e-mail dialog with an address book of 1,000,000 lines and of 100,000 lines: the
//     dialog opened, its address book shown and a letter typed into the book's new address.
// Each case reports the seconds until the command is over, the longest time the window did not
// answer (the largest gap between the ticks of a 10 ms timer of the window's thread: input
// waits that long), the peak of the process's anonymous and shared memory over its start
// (sampled every 5 ms), the peak temporary disk (the files of the temporary folder and the
// deleted files the process holds open), the pages added and the messages shown (their texts go
// to the standard error). The paste and stamp cases run once more with ESC typed one second in:
// esc_stop_s is the time from ESC to the end of the command.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QClipboard>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/mail/address_book.h"
#include "app/mail/address_book_dialog.h"
#include "app/mail/mail_dialog.h"
#include "app_bench_home.h"
#include "bench_folder.h"
#include "core/iebitmap.h"
#include "core/iefilebuffer.h"
#include "core/ietempfiles.h"
#include "le_bytes.h"
#include "platform/tstream.h"
#include "tests/support/stamp_files.h"
#include "views/vavodivmview.h"
#include "window_answering.h"

namespace {

constexpr int64_t kMB = int64_t{1} << 20;
constexpr int64_t kReportedMemory = int64_t{4} << 30;
constexpr uint32_t kPageSide = 30000;
constexpr uint32_t kRowsPerStrip = 256;

// --- Measuring ---------------------------------------------------------------------------------

int64_t StatusValue(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string wanted = std::string(key) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(wanted, 0) == 0) return std::stoll(line.substr(wanted.size())) * 1024;
  }
  return 0;
}

// Anonymous memory and shared memory (the strip's store in memory is a memory file).
int64_t ProgramMemory() { return StatusValue("RssAnon") + StatusValue("RssShmem"); }

int64_t FolderBytes(const std::filesystem::path& folder) {
  int64_t bytes = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec); !ec && it != std::filesystem::end(it);
       it.increment(ec)) {
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) bytes += int64_t{info.st_blocks} * 512;
  }
  return bytes;
}

// The temporary disk the process holds: its temporary folder's files and the deleted files it
// keeps open (the strip's store and the pages on disk have no names).
int64_t TemporaryDisk() {
  int64_t bytes = FolderBytes(IETempPath());
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    char target[4096];
    const ssize_t n = ::readlink(fd.path().c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string link(target, static_cast<size_t>(n));
    if (link.rfind("/memfd:", 0) == 0 || link.find(" (deleted)") == std::string::npos) continue;
    struct stat info {};
    if (::stat(fd.path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) bytes += int64_t{info.st_blocks} * 512;
  }
  return bytes;
}

// The peaks of memory and temporary disk while a command runs, sampled on a thread of its own.
class TPeaks {
 public:
  TPeaks() : start_(ProgramMemory()), memory_(start_), thread_([this] {
    while (!done_) {
      memory_ = std::max(memory_.load(), ProgramMemory());
      disk_ = std::max(disk_.load(), TemporaryDisk());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }) {}
  ~TPeaks() { Stop(); }
  void Stop() {
    if (!thread_.joinable()) return;
    done_ = true;
    thread_.join();
  }
  int64_t Memory() const { return memory_ - start_; }
  int64_t Disk() const { return disk_; }

 private:
  int64_t start_;
  std::atomic<int64_t> memory_, disk_{0};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// A window on the example document (or empty), shown, answering every message box with OK
// and writing its text to the standard error.
struct TWindow {
  std::unique_ptr<TfrmMain> Window;
  int32_t Messages = 0;
  explicit TWindow(bool document) {
    Window = std::make_unique<TfrmMain>(
        BenchEnvironment(document ? std::vector<std::string>{KESTRAVA_EXAMPLE_DOCUMENT} : std::vector<std::string>{}));
    Window->ShowMessage = [this](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
      ++Messages;
      std::cerr << "message: " << text.toStdString() << "\n";
      return QMessageBox::Ok;
    };
    Window->show();
    while (!Window->FirstPaintDone || Window->Doc.Busy != TDocumentBusy::Idle || Window->LoadingPages())
      RunEventsAWhile();
    Window->Doc.Modified = false;
  }
  ~TWindow() {
    Window->Doc.Modified = false;
    Window->close();
  }
};

struct TOutcome {
  double Seconds = 0, Longest = 0, EscStop = -1;
  int64_t Memory = 0, Disk = 0;
};

// Runs a command as the window runs it, measured; with esc, ESC is typed a second in.
TOutcome Measure(TfrmMain& window, bool esc, const std::function<void()>& command) {
  TOutcome outcome;
  TEscapeLater escape(&window);
  TPeaks peaks;
  TAnswering answering;
  escape.Start(esc ? 1000 : 0);
  command();
  outcome.Seconds = escape.Elapsed();
  outcome.EscStop = escape.SinceEscape();
  outcome.Longest = answering.Longest();
  peaks.Stop();
  outcome.Memory = peaks.Memory();
  outcome.Disk = peaks.Disk();
  return outcome;
}

void Report(benchmark::State& state, const TOutcome& o, int32_t pages, int32_t messages) {
  state.counters["seconds"] = o.Seconds;
  state.counters["longest_gap_s"] = o.Longest;
  state.counters["memory_MB"] = static_cast<double>(o.Memory) / kMB;
  state.counters["temp_disk_MB"] = static_cast<double>(o.Disk) / kMB;
  state.counters["pages_added"] = pages;
  state.counters["messages"] = messages;
  if (o.EscStop >= 0) state.counters["esc_stop_s"] = o.EscStop;
}

// --- The files ---------------------------------------------------------------------------------

// zlib of `rows` copies of row, flushed strip by strip.
std::vector<uint8_t> DeflateRows(const std::vector<uint8_t>& row, uint32_t rows) {
  z_stream z{};
  deflateInit(&z, 9);
  std::vector<uint8_t> out, chunk(1 << 16);
  for (uint32_t y = 0; y < rows; ++y) {
    z.next_in = const_cast<uint8_t*>(row.data());
    z.avail_in = static_cast<uInt>(row.size());
    const int flush = y + 1 == rows ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = chunk.data();
      z.avail_out = static_cast<uInt>(chunk.size());
      deflate(&z, flush);
      out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
    } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in != 0));
  }
  deflateEnd(&z);
  return out;
}

// A page file of 30,000 x 30,000 white RGB pixels in Deflate strips of 256 rows, every strip the
// same stored bytes (the last, shorter one its own).
const std::vector<uint8_t>& LargePageFile() {
  static const std::vector<uint8_t> file = [] {
    const std::vector<uint8_t> row(size_t{kPageSide} * 3, 0xFF);
    const std::vector<uint8_t> strip = DeflateRows(row, kRowsPerStrip);
    const uint32_t last = kPageSide % kRowsPerStrip;
    const std::vector<uint8_t> lastStrip = DeflateRows(row, last);
    const uint32_t strips = (kPageSide + kRowsPerStrip - 1) / kRowsPerStrip;
    const uint16_t entries = 11;
    const uint32_t ifd = 8, offsets = ifd + 2 + entries * 12 + 4, counts = offsets + 4 * strips,
                   bits = counts + 4 * strips, data = bits + 6;
    std::vector<uint8_t> out = {'I', 'I', 42, 0};
    Put32(out, ifd);
    Put16(out, entries);
    const auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
      Put16(out, tag);
      Put16(out, type);
      Put32(out, count);
      if (type == 3 && count == 1) {
        Put16(out, uint16_t(value));
        Put16(out, 0);
      } else {
        Put32(out, value);
      }
    };
    entry(256, 4, 1, kPageSide);
    entry(257, 4, 1, kPageSide);
    entry(258, 3, 3, bits);
    entry(259, 3, 1, 8);
    entry(262, 3, 1, 2);
    entry(273, 4, strips, offsets);
    entry(277, 3, 1, 3);
    entry(278, 4, 1, kRowsPerStrip);
    entry(279, 4, strips, counts);
    entry(282, 5, 1, 0);  // no resolution (an offset of 0 is read as none)
    entry(284, 3, 1, 1);
    Put32(out, 0);
    uint32_t at = data;
    for (uint32_t s = 0; s < strips; ++s) {
      Put32(out, at);
      at += uint32_t(s + 1 == strips && last != 0 ? lastStrip.size() : strip.size());
    }
    for (uint32_t s = 0; s < strips; ++s) Put32(out, uint32_t(s + 1 == strips && last != 0 ? lastStrip.size() : strip.size()));
    for (int i = 0; i < 3; ++i) Put16(out, 8);
    for (uint32_t s = 0; s < strips; ++s) {
      const std::vector<uint8_t>& bytes = s + 1 == strips && last != 0 ? lastStrip : strip;
      out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
  }();
  return file;
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WritePageFile(TfrmMain& window, const std::string& name) {
  const std::filesystem::path file = window.PageFolder() + name;
  WriteFile(file, LargePageFile());
  ::chmod(file.c_str(), 0600);
}

void PutPageList(const std::string& text) {
  auto* data = new QMimeData;
  data->setData(kPageListMimeType, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
  data->setText(QString::fromStdString(text));
  QGuiApplication::clipboard()->setMimeData(data);
}

std::string StampFile(const std::string& kind) {
  const std::filesystem::path file = BenchFolder() / (kind + ".iev");
  if (std::filesystem::exists(file)) return file.string();
  if (kind == "boxes") {
    WriteFile(file, kestrava::test::BoxesStamp(1000000));
  } else if (kind == "pictures" || kind == "damaged") {
    std::vector<uint8_t> block = kestrava::test::PicturesStamp(64, 4000);
    if (kind == "damaged") block.resize(block.size() * 3 / 4);
    WriteFile(file, block);
  } else if (kind == "polyline") {
    WriteFile(file, kestrava::test::PolylineStamp(30000000));
  } else if (kind == "bomb") {
    WriteFile(file, kestrava::test::InflatingStamp(int64_t{1} << 30));
  }
  return file.string();
}

// --- The cases ---------------------------------------------------------------------------------

void Reported() {
  IEReportedMemory = kReportedMemory;
}

// Edit > Paste of a page list naming the 30,000 x 30,000 page file (args: 0, or 1 with ESC).
void BM_PasteLargePage(benchmark::State& state) {
  Application();
  Reported();
  const bool esc = state.range(0) != 0;
  for (auto _ : state) {
    TWindow w(false);
    const std::string name = "12345-1-Kestrava-0.tif";
    WritePageFile(*w.Window, name);
    PutPageList("Kestrava-Clipboard\r\n" + name + "\r\n");
    w.Window->ResetMenu();
    const TOutcome o = Measure(*w.Window, esc, [&] { w.Window->mnuPaste->trigger(); });
    Report(state, o, w.Window->VavodIvMView1->ImageCount(), w.Messages);
    std::filesystem::remove(w.Window->PageFolder() + name);
  }
}
BENCHMARK(BM_PasteLargePage)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

// Edit > Paste of a list of `lines` lines, the last one naming a real (small) page file.
void BM_PasteLongList(benchmark::State& state) {
  Application();
  Reported();
  const auto lines = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    TWindow w(false);
    // A small real page: the example's first page copied by the window itself.
    TWindow source(true);
    source.Window->mnuCopy->trigger();
    const std::string copied = QGuiApplication::clipboard()->text().toStdString();
    const std::string real = ReadPageList(copied).Names.front();
    std::string text = "Kestrava-Clipboard\r\n";
    for (int32_t i = 0; i + 1 < lines - 1; ++i) text += "9" + std::to_string(i) + "-7-Kestrava-" + std::to_string(i) + ".tif\r\n";
    text += real + "\r\n";
    PutPageList(text);
    w.Window->ResetMenu();
    const TOutcome o = Measure(*w.Window, false, [&] { w.Window->mnuPaste->trigger(); });
    Report(state, o, w.Window->VavodIvMView1->ImageCount(), w.Messages);
  }
}
BENCHMARK(BM_PasteLongList)->Arg(1000000)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);

// Tools > Batch Stamp Tool, as annotations on every page of the example document (args: the
// kind, and 1 for ESC).
void BM_StampFile(benchmark::State& state) {
  static const char* const kinds[] = {"boxes", "pictures", "polyline", "bomb", "damaged"};
  const std::string kind = kinds[state.range(0)];
  const bool esc = state.range(1) != 0;
  Application();
  Reported();
  const std::string file = StampFile(kind);
  state.SetLabel(kind);
  for (auto _ : state) {
    TWindow w(true);
    const int32_t before = static_cast<int32_t>(w.Window->History.Count());
    const TOutcome o = Measure(*w.Window, esc, [&] { w.Window->AddStampAnn(file, true, 5, 0, 0, 1); });
    Report(state, o, static_cast<int32_t>(w.Window->History.Count()) - before, w.Messages);
  }
}
BENCHMARK(BM_StampFile)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// File > Send by E-Mail with an address book of `lines` lines: the dialog opened, its book
// shown and a letter typed into the book's new address.
void BM_AddressBook(benchmark::State& state) {
  Application();
  Reported();
  const auto lines = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    TWindow w(true);
    {
      std::ofstream book(Home().Path / "Documents" / kAddressBookName, std::ios::binary | std::ios::trunc);
      // Short lines: a million of them stay under the 4 MB a book may have.
      for (int32_t i = 0; i < lines; ++i) book << (lines > 100000 ? std::string("p@q\n") : "person" + std::to_string(i) + "@example.org\r\n");
    }
    w.Window->ShowMailDialog = [](TfrmMail& dialog) {
      dialog.show();
      dialog.frmHandBook->show();
      RunEventsAWhile();
      TypeKey(dialog.frmHandBook->E_Add, Qt::Key_A, Qt::NoModifier, "a");
      dialog.frmHandBook->LB1->setCurrentRow(dialog.frmHandBook->LB1->count() / 2);
      RunEventsAWhile();
      dialog.frmHandBook->hide();
      dialog.hide();
    };
    const TOutcome o = Measure(*w.Window, false, [&] { w.Window->mnuMail->trigger(); });
    Report(state, o, 0, w.Messages);
  }
}
BENCHMARK(BM_AddressBook)->Arg(1000000)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
