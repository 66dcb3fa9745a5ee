// The page-loading workers and the page reader they share (see page_loader.h).
#include "app/files/page_loader.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <vector>

#include "app/pages/page_commands.h"
#include "core/iefiles.h"
#include "core/iepagebudget.h"
#include "core/iestreams.h"
#include "io/formats/dicom.h"
#include "io/iomview.h"
#include "io/ioparams.h"
#include "io/tiff/tiff_chain_view.h"
#include "processing/vavodivproc.h"

struct TPageFileReader::TChain {
  std::unique_ptr<TStream> File;
  std::unique_ptr<TIFFChainView> View;
  std::vector<TIFFChainPage> Pages;
  bool LittleEndian = true;
};

namespace {

// The niceness of the workers: the lowest priority there is, so that the window and the rest
// of the desktop stay responsive while a large file loads.
constexpr int kWorkerNiceness = 19;

// Lowers the calling thread alone (Linux keeps a niceness per thread).
void LowerToIdlePriority() {
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kWorkerNiceness);
}

int32_t PagesRead(TVavodIvIO& counter, const std::string& fileName, TIOFileType asFormat) {
  TIOParamsVals& params = counter.Params();
  params.SetPageIndex(0);
  params.SetPageCount(0);
  params.FileType = ioUnknown;
  if (asFormat == ioUnknown) {
    counter.ReadParamsFromFile(fileName);
  } else {
    counter.ReadParamsFromFileAsFormat(fileName, asFormat);
  }
  if (counter.Aborting || params.FileType == ioUnknown) return 0;
  return params.ImageCount;
}

// A palette of black and white only (the page's colour map as read, else the image's palette):
// such a two-colour page is a black-and-white page. A two-colour palette of other colours is
// kept as it is.
bool IsBlackAndWhitePalette(const TIOParamsVals& params, TIEBitmap& image) {
  std::vector<TIERGBTriple> colours = params.ColorMap;
  if (colours.empty() && image.GetPixelFormat() == ie8p) {
    colours.resize(2);
    for (int32_t i = 0; i < 2; ++i) image.GetPaletteColor(i, colours[static_cast<size_t>(i)]);
  }
  if (colours.empty()) return image.GetPixelFormat() == ie1g;
  return std::all_of(colours.begin(), colours.begin() + std::min<size_t>(colours.size(), 2),
                     [](const TIERGBTriple& c) {
                       return (c.r == 0 && c.g == 0 && c.b == 0) ||
                              (c.r == 255 && c.g == 255 && c.b == 255);
                     });
}

// A photo of any format turned upright by its EXIF orientation, as the merge of several files
// takes it.
void TurnUprightByExif(TVavodIvIO& io) {
  TIOParamsVals& params = io.Params();
  if (!params.EXIF_HasEXIFData) return;
  if (const double turn = ExifUprightTurn(params.EXIF_Orientation); turn != 0) {
    TVavodIvProc::CreateFromBitmap(io.GetIEBitmap())->Rotate(turn, false, 0);
    params.LoadLeftStoredGrid(turn != 180);
  }
  params.SetEXIFOrientation(0);
}

}  // namespace

int32_t ReadPageCount(const std::string& fileName, TIOFileType& format, int64_t* declared) {
  TVavodIvIO counter;
  int32_t count = PagesRead(counter, fileName, ioUnknown);
  if (count <= 0) count = PagesRead(counter, fileName, ioTIFF);
  format = count > 0 ? counter.Params().FileType : ioUnknown;
  count = std::max(count, 0);
  if (declared != nullptr)
    *declared =
        format == ioDICOM ? std::max<int64_t>(IEDicomDeclaredFrames(counter.Params().DICOM_Tags), count) : count;
  return count;
}

TPageWorker::TPageWorker(const char* name, int32_t residue) : Name(name), Residue(residue) {}

TPageFileReader::TPageFileReader(const std::string& fileName, TIOFileType format, int32_t pageCount,
                                 const std::vector<TIFFChainPage>* walked, bool littleEndian)
    : FileName(fileName), Format(format), PageCount(pageCount) {
  // A file of one page has no chain to walk past; the first page of a long one is read through
  // the chain the caller found it in.
  if (format != ioTIFF || (pageCount < 2 && walked == nullptr)) return;
  try {
    auto chain = std::make_unique<TChain>();
    chain->File = std::make_unique<TIEWideFileStream>(fileName, fmOpenRead | fmShareDenyWrite);
    chain->View = std::make_unique<TIFFChainView>(*chain->File, 0);
    if (walked != nullptr && static_cast<int64_t>(walked->size()) == pageCount) {
      chain->Pages = *walked;
      chain->LittleEndian = littleEndian;
    } else {
      chain->Pages = TIFFWalkChain(*chain->View, chain->LittleEndian);
    }
    // Only a walk that found the pages the open counted stands for the file's chain.
    if (static_cast<int64_t>(chain->Pages.size()) == pageCount) Chain = std::move(chain);
  } catch (const std::exception&) {
    Chain.reset();
  }
}

TPageFileReader::~TPageFileReader() = default;

bool TPageFileReader::Load(int32_t page, TVavodIvIO& io, bool applyOrientation) {
  if (page < 0 || page >= PageCount) return false;
  TIOParamsVals& params = io.Params();
  io.SetNativePixelFormat(true);
  params.SetApplyOrientation(applyOrientation);
  params.SetPageCount(0);
  try {
    if (Chain != nullptr) {
      const TIFFChainPage& at = Chain->Pages[static_cast<size_t>(page)];
      params.SetPageIndex(0);
      Chain->View->ShowFirstIFD(at.IFD, Chain->LittleEndian);
      Chain->View->CutChainAt(at.Link);
      Chain->View->Seek(0, soBeginning);
      io.LoadFromStreamTIFF(*Chain->View);
      params.SetPageCount(static_cast<int32_t>(Chain->Pages.size()));
      params.FileName = FileName;
    } else {
      params.SetPageIndex(page);
      io.LoadFromFileAsFormat(FileName, Format);
    }
    params.SetPageIndex(page);
    params.FileType = Format;
    if (io.Aborting || io.GetIEBitmap()->IsEmpty()) return false;
    const int32_t bits = params.BitsPerSample;
    if (params.SamplesPerPixel == 1 && bits > 1 && bits < 8) {
      // Grey levels widen to 8-bit grey; a palette page (of a TIFF or of a format that read
      // a colour map) keeps its colours.
      if (params.TIFF_PhotometInterpret != ioTIFF_RGBPALETTE && params.ColorMap.empty())
        io.GetIEBitmap()->SetPixelFormat(ie8g);
      params.BitsPerSample = 8;
    } else if (params.SamplesPerPixel == 1 && bits == 1 &&
               params.TIFF_PhotometInterpret == ioTIFF_RGBPALETTE &&
               IsBlackAndWhitePalette(params, *io.GetIEBitmap())) {
      io.GetIEBitmap()->SetPixelFormat(ie1g);
      params.TIFF_PhotometInterpret = ioTIFF_WHITEISZERO;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

TPageLoadGroup::TPageLoadGroup(TPoster post) : Post(std::move(post)) {}

TPageLoadGroup::~TPageLoadGroup() { Join(); }

bool TPageLoadGroup::Running() const {
  return THO1.Running.load() || THO2.Running.load() || THO3.Running.load() || CountPending.load();
}

bool TPageLoadGroup::Start(const TLoadContext& context, TStep step) {
  {
    std::lock_guard<std::mutex> guard(Lock);
    if (!Stopped) return false;
  }
  // Workers of a stopped group end after the load they are in.
  JoinThreads();
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> guard(Lock);
    Loading = context;
    Step = std::move(step);
    Tag = 0;
    Refusal.clear();
    RefusedPages.clear();
    PageRefusal.clear();
    UndecodedPages.clear();
    NextHandOver = Loading.firstFilePage;
    Stopped = false;
    generation = ++Generation;
  }
  for (TPageWorker* worker : {&THO1, &THO2, &THO3}) {
    worker->Waiting = false;
    worker->Running = true;
    worker->Thread = std::thread([this, worker, generation] { Execute(*worker, generation); });
  }
  return true;
}

bool TPageLoadGroup::StartCount(const std::string& fileName, TCounted counted) {
  {
    std::lock_guard<std::mutex> guard(Lock);
    if (!Stopped) return false;
  }
  JoinThreads();
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> guard(Lock);
    Counted = std::move(counted);
    Stopped = false;
    generation = ++Generation;
  }
  StopCount = false;
  CountPending = true;
  CountThread = std::thread([this, fileName, generation] { Count(fileName, generation); });
  return true;
}

void TPageLoadGroup::Count(const std::string& fileName, uint64_t generation) {
  LowerToIdlePriority();
  if (BeforeCount) BeforeCount(StopCount);
  auto counted = std::make_shared<TChainCount>();
  try {
    TIEWideFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    counted->Pages = TIFFWalkChain(file, counted->LittleEndian, &counted->Damaged,
                                   std::numeric_limits<int32_t>::max(), &StopCount);
  } catch (const std::exception&) {
    counted->Pages.clear();
  }
  std::lock_guard<std::mutex> guard(Lock);
  if (Stopped || generation != Generation) return;
  Post([this, counted, generation] {
    {
      std::lock_guard<std::mutex> guard(Lock);
      if (Stopped || generation != Generation) return;
      Stopped = true;
    }
    CountPending = false;
    // The step may start the workers, which joins this thread first: it has returned by then.
    const TCounted step = std::move(Counted);
    Counted = nullptr;
    step(*counted);
  });
}

void TPageLoadGroup::Stop() {
  {
    std::lock_guard<std::mutex> guard(Lock);
    Stopped = true;
  }
  StopCount = true;
  CountPending = false;
  Released.notify_all();
}

void TPageLoadGroup::Join() {
  Stop();
  JoinThreads();
}

void TPageLoadGroup::JoinThreads() {
  for (TPageWorker* worker : {&THO1, &THO2, &THO3}) {
    if (worker->Thread.joinable()) worker->Thread.join();
  }
  if (CountThread.joinable()) CountThread.join();
}

void TPageLoadGroup::Execute(TPageWorker& worker, uint64_t generation) {
  LowerToIdlePriority();
  TPageFileReader reader(Loading.ReadName.empty() ? Loading.FileName : Loading.ReadName, Loading.Format,
                         Loading.FilePages(), Loading.Chain.get(), Loading.ChainLittleEndian);
  worker.IO.AutoAdjustDPI = Loading.AutoAdjustDPI;
  // Each worker asks for its pages in rising order: an animated GIF's screen goes on from the
  // worker's previous page instead of being composed from the first frame for every page.
  worker.IO.SetGifFramesInOrder(true);
  // A stop reaches a load under way at its next progress report, so that one large page does
  // not hold the stop up until it is read.
  worker.IO.OnProgress = [this, generation](TVavodIvIO& io, int32_t) {
    std::lock_guard<std::mutex> guard(Lock);
    if (Stopped || generation != Generation) io.Aborting = true;
  };
  // The worker's pages from the first page still to load.
  const int32_t start = Loading.firstFilePage + ((worker.Residue - Loading.firstFilePage) % 3 + 3) % 3;
  for (int32_t i = start; i < Loading.FilePages(); i += 3) {
    {
      std::lock_guard<std::mutex> guard(Lock);
      if (Stopped || generation != Generation) break;
    }
    worker.Reading = i;
    IETakeBudgetRefusal();
    worker.LoadFailed = !reader.Load(i, worker.IO, Loading.ApplyOrientation);
    worker.LoadRefusal = worker.LoadFailed ? IETakeBudgetRefusal() : TIEReason();
    if (!worker.LoadFailed && Loading.ExifUpright) TurnUprightByExif(worker.IO);
    // A large page is averaged down here, off the window's thread, for its thumbnail and the
    // page view fitted to the window, which would otherwise read every row of it there; and it
    // is put into the temporary file the strip keeps it in (TIEMViewStore::TakeImage), which
    // would otherwise hold the window while it is written.
    if (!worker.LoadFailed) {
      worker.Image.MakePreview([this, generation] {
        std::lock_guard<std::mutex> guard(Lock);
        return Stopped || generation != Generation;
      });
      TIEBitmap& page = worker.Image;
      if (IEPageBytes(page.GetWidth(), page.GetHeight(), page.GetPixelFormat(),
                      page.HasAlphaChannel()) >= TIEMView::TakenPageBytes)
        page.MoveRowsToFile();
    }
    worker.Reading = -1;
    worker.Tag = i;
    std::unique_lock<std::mutex> guard(Lock);
    // The pages go to the main thread in page order, whichever worker has read its page first:
    // the strip lays its store out as the pages come, so a document's store is laid out the
    // same at every open, and what a later page change finds room for with it.
    Released.wait(guard, [&] { return NextHandOver == i || Stopped || generation != Generation; });
    if (Stopped || generation != Generation) break;
    worker.Waiting = true;
    guard.unlock();
    Post([this, &worker, generation] { RunStep(worker, generation); });
    guard.lock();
    Released.wait(guard, [&] { return !worker.Waiting || Stopped || generation != Generation; });
    if (worker.Waiting) break;
  }
  worker.IO.SetGifFramesInOrder(false);
  {
    std::lock_guard<std::mutex> guard(Lock);
    worker.Waiting = false;
  }
  worker.Running = false;
}

void TPageLoadGroup::RunStep(TPageWorker& worker, uint64_t generation) {
  {
    std::lock_guard<std::mutex> guard(Lock);
    if (Stopped || generation != Generation || !worker.Waiting) return;
  }
  // The worker waits for this step to end, so its image and parameters hold still.
  Step(worker);
  {
    std::lock_guard<std::mutex> guard(Lock);
    worker.Waiting = false;
    // A step that started the group anew has set where its hand-overs begin.
    if (generation == Generation) NextHandOver = worker.Tag + 1;
  }
  Released.notify_all();
}
