// Pages handed to an outside paint program (see paint_watch.h).
#include "app/edit/paint_watch.h"

#include <QProcess>
#include <QString>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <span>

#include "core/iebitmap.h"
#include "processing/ieclipboard.h"

namespace fs = std::filesystem;

TFileStamp StampOf(const std::string& file) {
  TFileStamp stamp;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return stamp;
  const auto size = fs::file_size(file, ec);
  if (ec) return stamp;
  const auto time = fs::last_write_time(file, ec);
  if (ec) return stamp;
  stamp.Exists = true;
  stamp.Size = static_cast<int64_t>(size);
  stamp.Time = static_cast<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count());
  return stamp;
}

std::string PaintFileName(const std::string& folder, const std::string& documentFile, const std::string& pageWord,
                          int32_t pageNumber) {
  const std::string stem = fs::path(documentFile).stem().string();
  return (fs::path(folder) / (stem + "-" + pageWord + std::to_string(pageNumber) + ".bmp")).string();
}

bool ReadWholeBmp(const std::string& file, TIEBitmap& image, int64_t maxBytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size <= 0 || size > maxBytes) return false;
  in.seekg(0);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return false;
  // The header's rows must all be in the file; the reader checks every size and offset.
  return IELoadClipboardBlock(IEBmpClipboardFormat, std::span<const uint8_t>(bytes), image);
}

TPaintWatch::TPaintWatch(QObject* parent) : QObject(parent) {
  Timer.setInterval(1000);
  connect(&Timer, &QTimer::timeout, this, [this] { Look(); });
  // A change seen by the system starts the looks at once; the file is taken once it stands still.
  const auto changed = [this](const QString&) {
    if (!Entries.empty() && !Timer.isActive()) Timer.start();
  };
  connect(&Watcher, &QFileSystemWatcher::fileChanged, this, changed);
  connect(&Watcher, &QFileSystemWatcher::directoryChanged, this, changed);
}

// Programs still running go on after the window has gone.
TPaintWatch::~TPaintWatch() { Clear(); }

TPaintWatch::TEntry* TPaintWatch::Find(int32_t pageId) {
  const auto found = std::find_if(Entries.begin(), Entries.end(), [&](const TEntry& e) { return e.PageId == pageId; });
  return found != Entries.end() ? &*found : nullptr;
}

const TPaintWatch::TEntry* TPaintWatch::Find(int32_t pageId) const {
  return const_cast<TPaintWatch*>(this)->Find(pageId);
}

void TPaintWatch::HandOut(int32_t pageId, const std::string& file) {
  TEntry* entry = Find(pageId);
  if (entry == nullptr) {
    Entries.push_back(TEntry{});
    entry = &Entries.back();
    entry->PageId = pageId;
  }
  if (entry->File != file) {
    if (!entry->File.empty()) Watcher.removePath(QString::fromStdString(entry->File));
    entry->File = file;
  }
  entry->Taken = entry->Seen = StampOf(file);
  entry->Refused = {};
  const QString path = QString::fromStdString(file);
  Watcher.addPath(path);
  Watcher.addPath(QString::fromStdString(fs::path(file).parent_path().string()));
  Timer.start();
}

std::string TPaintWatch::FileOf(int32_t pageId) const {
  const TEntry* entry = Find(pageId);
  return entry != nullptr ? entry->File : std::string();
}

int32_t TPaintWatch::PageIdOfFile(const std::string& file) const {
  for (const TEntry& entry : Entries) {
    if (entry.File == file) return entry.PageId;
  }
  return 0;
}

bool TPaintWatch::Running(int32_t pageId) const {
  const TEntry* entry = Find(pageId);
  if (entry == nullptr || entry->Program == nullptr) return false;
  return entry->Program->state() != QProcess::NotRunning;
}

bool TPaintWatch::Start(int32_t pageId, const std::string& program) {
  TEntry* entry = Find(pageId);
  if (entry == nullptr) return false;
  // The program gets the file as its only argument, exactly as it is: no shell reads it.
  auto* process = new QProcess(this);
  process->setProgram(QString::fromStdString(program));
  process->setArguments({QString::fromStdString(entry->File)});
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  process->setStandardInputFile(QProcess::nullDevice());
  process->start();
  if (!process->waitForStarted(5000)) {
    delete process;
    return false;
  }
  if (entry->Program != nullptr) entry->Program->deleteLater();
  entry->Program = process;
  connect(process, &QProcess::finished, this, [this, process] {
    for (TEntry& e : Entries) {
      if (e.Program == process) e.Program = nullptr;
    }
    process->deleteLater();
  });
  return true;
}

void TPaintWatch::Forget(TEntry& entry) {
  Watcher.removePath(QString::fromStdString(entry.File));
  if (entry.Program != nullptr) {
    // The program goes on by itself: the process object lets go of it rather than ending it.
    entry.Program->disconnect(this);
    QProcess* program = entry.Program;
    entry.Program = nullptr;
    if (program->state() != QProcess::NotRunning) {
      connect(program, &QProcess::finished, program, &QObject::deleteLater);
      program->setParent(nullptr);
    } else {
      program->deleteLater();
    }
  }
}

void TPaintWatch::Look(bool final) {
  // Take may run events (a page shown): a second look meanwhile waits for the next tick.
  if (Looking || (!final && Held && Held())) return;
  Looking = true;
  for (size_t k = 0; k < Entries.size();) {
    TEntry& entry = Entries[k];
    if (!PageExists || !PageExists(entry.PageId)) {
      Forget(entry);
      Entries.erase(Entries.begin() + static_cast<std::ptrdiff_t>(k));
      continue;
    }
    const TFileStamp now = StampOf(entry.File);
    const bool steady = now == entry.Seen;
    entry.Seen = now;
    if (now.Exists && now != entry.Taken && now != entry.Refused && (steady || final)) {
      // The system drops its watch of a file that was replaced; it is watched again.
      Watcher.addPath(QString::fromStdString(entry.File));
      TIEBitmap image;
      if (ReadWholeBmp(entry.File, image)) {
        entry.Taken = now;
        const int32_t page = entry.PageId;
        if (Take) Take(page, image);
      } else {
        entry.Refused = now;
      }
    }
    ++k;
  }
  if (Entries.empty()) Timer.stop();
  Looking = false;
}

void TPaintWatch::Clear() {
  for (TEntry& entry : Entries) Forget(entry);
  Entries.clear();
  Timer.stop();
}
