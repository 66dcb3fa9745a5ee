// Pages handed to an outside paint program as BMP files, and the watch that takes each saved
// change back. A handed-out file belongs to a page by the page's id (which goes with the page
// when it moves), not by its place: a moved page gets its own edit, and a deleted page's file is
// passed over. A change is taken only once the file has stood still between two looks and reads
// as a whole BMP file, so that a file still being written is never taken half. The program gets
// the file as its one argument, never through a shell.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QProcess;
class TIEBitmap;

// A file's size and last-write time as one look saw them.
struct TFileStamp {
  bool Exists = false;
  int64_t Size = 0;
  int64_t Time = 0;  // nanoseconds of the last write
  bool operator==(const TFileStamp&) const = default;
};
TFileStamp StampOf(const std::string& file);

// The BMP file of a page: folder + "/" + the document's file name without folder and extension
// + "-" + pageWord + the page's number (from 1) + ".bmp".
std::string PaintFileName(const std::string& folder, const std::string& documentFile, const std::string& pageWord,
                          int32_t pageNumber);

// Reads a BMP file that is whole (every size and offset of its header within the file, all its
// rows there); false, image unchanged, for anything else. Files above maxBytes are refused.
bool ReadWholeBmp(const std::string& file, TIEBitmap& image, int64_t maxBytes = int64_t{1} << 31);

class TPaintWatch : public QObject {
 public:
  explicit TPaintWatch(QObject* parent);
  ~TPaintWatch() override;

  // The page's file has just been written for the program: what it holds now counts as taken.
  void HandOut(int32_t pageId, const std::string& file);
  // The file handed out for the page; empty when none is.
  std::string FileOf(int32_t pageId) const;
  // The page whose hand-over the file is; 0 when it is none's.
  int32_t PageIdOfFile(const std::string& file) const;
  // The program started for the page is still running.
  bool Running(int32_t pageId) const;
  // Starts the program with the page's file as its one argument; false when it did not start.
  bool Start(int32_t pageId, const std::string& program);
  // One look at every file: a file changed since it was last taken, unchanged since the last
  // look (at once with final) and whole goes to Take. Hand-overs of pages that no longer exist
  // end; with none left the timer stops. While Held says so, the timer's looks wait for its
  // next tick.
  void Look(bool final = false);
  // Ends every hand-over; the programs go on, unwatched.
  void Clear();
  bool Empty() const { return Entries.empty(); }

  // Supplied by the window: the page of that id exists, puts an edited image into it, and no
  // page may be taken now (a command works on the pages).
  std::function<bool(int32_t pageId)> PageExists;
  std::function<void(int32_t pageId, TIEBitmap& image)> Take;
  std::function<bool()> Held;
  // The look every second while files are handed out.
  QTimer Timer;

 private:
  struct TEntry {
    int32_t PageId = 0;
    std::string File;
    TFileStamp Taken;    // as written for the program or last taken
    TFileStamp Seen;     // at the last look
    TFileStamp Refused;  // last read and found not whole
    QProcess* Program = nullptr;
  };
  TEntry* Find(int32_t pageId);
  const TEntry* Find(int32_t pageId) const;
  void Forget(TEntry& entry);

  std::vector<TEntry> Entries;
  QFileSystemWatcher Watcher;
  bool Looking = false;
};
