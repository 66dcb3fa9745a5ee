// The page-loading workers of an open: three threads, each with an input/output component and
// an image of its own (IEV1 to IEV3), load every third page of a file and hand the loaded pages
// to the main thread in page order, a large page with its reduced preview
// (TIEBitmap::MakePreview), made here so that the window draws the page small without reading
// it. The hand-over is a step posted to the main thread once the pages before have been handed
// over; the worker waits until that step has run (or the group was stopped), so the main
// thread may read the worker's image and parameters in the step. Nothing here needs
// a window: the poster decides where steps run (the window queues them to its thread, tests
// run them on theirs). The workers run at the lowest priority (niceness 19), the window's
// thread keeps its own.
//
// Stopping never waits on the main thread: a stop releases every waiting worker, a worker busy
// with a load stops it at the load's next progress report (the page then counts as not read),
// and steps already posted find the group stopped and do nothing.
// So the main thread can stop and join the group from inside a step or while closing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/iebitmap.h"
#include "core/iereason.h"
#include "io/iotypes.h"
#include "io/tiff/tiff_chain_view.h"
#include "io/vavodivio.h"

// What the workers load, set before they start and only read while they run.
struct TLoadContext {
  int32_t total = 0;  // the strip's page count after the placeholders
  int32_t first = 0;  // strip index of the file's page 0 (the old page count for a merge)
  // The file's pages before this one are in the strip already (the first page of a TIFF
  // document is loaded before its pages are counted).
  int32_t firstFilePage = 0;
  // Only the file's first page is known yet: once it is in, the open counts the rest.
  bool CountLater = false;
  TIOFileType Format = ioUnknown;
  std::string FileName;
  // The name the workers open: the descriptor of the file the open holds (FileName's file as
  // it was opened), or FileName.
  std::string ReadName;
  // The pages of a TIFF file's chain as the open walked it, which the workers take instead of
  // walking it again; none, or a chain of another length, makes each worker walk it.
  std::shared_ptr<const std::vector<TIFFChainPage>> Chain;
  bool ChainLittleEndian = true;
  bool ApplyOrientation = false;  // turn JPEG pages by their stored orientation
  // Turn every page with EXIF data upright by its EXIF orientation, which then reads 0 (the
  // pages of a merge of several files).
  bool ExifUpright = false;
  bool AutoAdjustDPI = true;      // make the pixels of pages square (the setting "DPI")
  int32_t FilePages() const { return total - first; }
  int32_t PagesToLoad() const { return FilePages() - firstFilePage; }
};

// The pages of a file, counted from its parameters alone: read with the format found from the
// content, and once more as TIFF when that finds no page. Sets format to what was read; 0
// when the file cannot be opened. These are the pages the file holds; declared, when given,
// is set to the pages it declares, which may be more (a DICOM file's frames).
int32_t ReadPageCount(const std::string& fileName, TIOFileType& format, int64_t* declared = nullptr);

// One worker: its residue (the pages i with i mod 3 = Residue), its image and component, and
// the page it has just loaded.
struct TPageWorker {
  TPageWorker(const char* name, int32_t residue);
  const char* Name;
  int32_t Residue;
  TIEBitmap Image;
  TVavodIvIO IO{Image};
  int32_t Tag = 0;          // file page index of the page just loaded
  bool LoadFailed = false;  // that page could not be read (Image is then meaningless)
  // Why the load budget refused that page (no memory or temporary disk for it), when it did;
  // none for a page read, or one that failed for its data.
  TIEReason LoadRefusal;
  std::thread Thread;
  std::atomic<bool> Running{false};
  std::atomic<int32_t> Reading{-1};  // file page index being read now, -1 between reads
  bool Waiting = false;  // a step is posted for this worker and has not run yet
};

// Loads page `page` of a file into a component: a TIFF page through a view of the file that
// shows it as a chain of one page (so no page costs a walk of the chain before it), any other
// format by its page index; a page outside the count fails. Then normalises a page of 2 to 7
// bits to 8 bits (grey pages to 8-bit grey, palette pages keep their colours) and a 1-bit
// palette page of black and white to a black-and-white page (WhiteIsZero). False when the page
// could not be read.
class TPageFileReader {
 public:
  // A TIFF file's chain as walked, when the caller has it (see TLoadContext::Chain).
  TPageFileReader(const std::string& fileName, TIOFileType format, int32_t pageCount,
                  const std::vector<TIFFChainPage>* walked = nullptr, bool littleEndian = true);
  ~TPageFileReader();
  bool Load(int32_t page, TVavodIvIO& io, bool applyOrientation);

 private:
  struct TChain;
  std::string FileName;
  TIOFileType Format;
  int32_t PageCount;
  std::unique_ptr<TChain>
      Chain;  // TIFF: the file and its walked chain, when it has pageCount pages
};

// A TIFF file's chain as the group's counting thread walked it (see TPageLoadGroup::StartCount).
struct TChainCount {
  std::vector<TIFFChainPage> Pages;
  bool LittleEndian = true;
  bool Damaged = false;  // the chain ended at damage instead of at its end
};

class TPageLoadGroup {
 public:
  // Runs a call on the main thread later (never at once).
  using TPoster = std::function<void(std::function<void()>)>;
  // The main-thread step for a worker that has loaded a page.
  using TStep = std::function<void(TPageWorker& worker)>;

  explicit TPageLoadGroup(TPoster post);
  // Stops and joins.
  ~TPageLoadGroup();
  TPageLoadGroup(const TPageLoadGroup&) = delete;
  TPageLoadGroup& operator=(const TPageLoadGroup&) = delete;

  // Starts the three workers on context; refused (false) until the group has been stopped.
  bool Start(const TLoadContext& context, TStep step);
  // The main-thread step once a chain is walked.
  using TCounted = std::function<void(const TChainCount& counted)>;
  // Walks the chain of the TIFF file fileName on a thread of its own (the first page of a
  // document is shown and used meanwhile) and hands it to counted on the main thread, where the
  // group counts as stopped again; the context stays as it was. Refused (false) until the group
  // has been stopped. A stop ends the walk between two pages, and counted does not run.
  bool StartCount(const std::string& fileName, TCounted counted);
  // Tells the workers to stop: no further step runs, waiting workers are released.
  void Stop();
  // Stop, then wait until every worker has returned.
  void Join();
  // Some worker has not returned yet.
  bool Running() const;
  const TLoadContext& Context() const { return Loading; }

  // Pages handed over so far (counted by the main thread's step).
  int32_t Tag = 0;
  // Why the main thread refused the open after the workers started (a page the load budget
  // refused), for the message the open ends with; empty for an open ended with ESC. Cleared by
  // Start.
  std::string Refusal;
  // The pages of a file of several pages that the load budget refused (strip indices, in the
  // order they came in) and the reason it gave for the first page of them, for the message the
  // open ends with. Cleared by Start.
  std::vector<int32_t> RefusedPages;
  std::string PageRefusal;
  // The pages that could not be read for their data (damaged, or coded in a way not read here),
  // strip indices in the order they came in, for the message the open ends with. Cleared by
  // Start.
  std::vector<int32_t> UndecodedPages;
  TPageWorker THO1{"THO1", 1}, THO2{"THO2", 0}, THO3{"THO3", 2};
  // Runs on the counting thread before its walk, with the flag a stop sets (tests hold a count
  // under way with it).
  std::function<void(const std::atomic<bool>& stopped)> BeforeCount;

 private:
  void Execute(TPageWorker& worker, uint64_t generation);
  void Count(const std::string& fileName, uint64_t generation);
  void RunStep(TPageWorker& worker, uint64_t generation);
  void JoinThreads();

  TPoster Post;
  TStep Step;
  TLoadContext Loading;
  mutable std::mutex Lock;
  std::condition_variable Released;
  uint64_t Generation = 0;  // one per start; a stop starts none, so old steps see Stopped
  bool Stopped = true;
  int32_t NextHandOver = 0;  // the file page whose step comes next
  // The count: its thread, the step it hands the chain to, the flag that ends its walk, and
  // whether it has not been handed over (or stopped) yet, as the main thread sees it.
  std::thread CountThread;
  TCounted Counted;
  std::atomic<bool> StopCount{false};
  std::atomic<bool> CountPending{false};
};
