// The page-loading workers without a window: counting a file's pages, reading single pages
// (through the short chain for TIFF, by index for other formats) with the normalisation of
// 4-bit grey and 1-bit palette pages, the three workers' shares and hand-overs in page order,
// stopping at any moment without a deadlock, and pages that cannot be read. Fixtures are
// written by ImageMagick and libtiff's tools; the pixels of every page are compared with
// ImageMagick's reading.
#include "app/files/page_loader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <map>
#include <set>

#include "io/formats/format_codecs.h"
#include "io/ioparams.h"
#include "io/iounit.h"
#include "tests/app/files/large_page.h"
#include "tests/support/image_oracles.h"
#include "tests/support/set_up.h"
#include "tests/support/test_support.h"

namespace {

using kestrava::test::HaveTool;
using kestrava::test::MagickPagePixels;
using kestrava::test::RunTool;
using kestrava::test::TempDir;

std::string ImagePixels(TIEBitmap& image) {
  std::string out;
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    for (int32_t x = 0; x < image.GetWidth(); ++x) {
      const TIERGBTriple c = image.GetPixelAsRGB(x, y);
      out += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
    }
  }
  return out;
}

// Steps posted by the workers, run when the test drains them (the test is the main thread).
struct TStepQueue {
  std::mutex Lock;
  std::deque<std::function<void()>> Calls;
  void Post(std::function<void()> call) {
    std::lock_guard<std::mutex> guard(Lock);
    Calls.push_back(std::move(call));
  }
  bool RunOne() {
    std::function<void()> call;
    {
      std::lock_guard<std::mutex> guard(Lock);
      if (Calls.empty()) return false;
      call = std::move(Calls.front());
      Calls.pop_front();
    }
    call();
    return true;
  }
  // Runs steps until done(), for as long as the tests wait for anything.
  bool RunUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kestrava::test::kPatienceMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      if (!RunOne()) std::this_thread::yield();
    }
    return true;
  }
};

class PageLoaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    IEInitVavodIvIOUnit();
    IEInstallFormatCodecs();
  }
  static void TearDownTestSuite() { IEFinalizeVavodIvIOUnit(); }

  void SetUp() override {
    Seven = SevenPages();
    ASSERT_FALSE(Seven.empty());
  }

  // The group's steps go to Queue.
  TPageLoadGroup::TPoster QueuePoster() {
    return [this](std::function<void()> call) { Queue.Post(std::move(call)); };
  }

  // Seven pages of different sizes and colours, LZW, written by ImageMagick.
  std::string SevenPages() {
    const std::string file = (Dir / "seven.tif").string();
    std::vector<std::string> command = {"convert"};
    for (int i = 0; i < 7; ++i) {
      command.insert(
          command.end(),
          {"-size", std::to_string(20 + i) + "x" + std::to_string(10 + 2 * i),
           "xc:rgb(" + std::to_string(30 * i) + ",90," + std::to_string(200 - 20 * i) + ")"});
    }
    command.insert(command.end(), {"-compress", "lzw", file});
    return RunTool(command) == 0 ? file : std::string();
  }

  // The load of the whole of file (a fresh document).
  static TLoadContext WholeFile(const std::string& file, int32_t pages) {
    TLoadContext context;
    context.total = pages;
    context.Format = ioTIFF;
    context.FileName = file;
    return context;
  }

  TempDir Dir;
  std::string Seven;  // the file of SevenPages
  TStepQueue Queue;
};

TEST_F(PageLoaderTest, CountsThePagesOfEveryKindOfFile) {
  struct Case {
    std::string name;
    std::vector<std::string> command;  // ImageMagick arguments before the file name
    int32_t pages;
    TIOFileType format;
  };
  const Case cases[] = {
      {"three.tif", {"-size", "8x8", "xc:red", "xc:blue", "xc:green"}, 3, ioTIFF},
      {"photo.jpg", {"-size", "16x8", "gradient:"}, 1, ioJPEG},
      {"picture.png", {"-size", "8x8", "xc:red"}, 1, ioPNG},
      {"two.dcx", {"-size", "8x8", "xc:red", "xc:blue"}, 2, ioDCX},
      // A TIFF under a name that says otherwise is still read as what it is.
      {"tiff.dat", {"-size", "8x8", "xc:red", "xc:blue", "tiff:"}, 2, ioTIFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> command = {"convert"};
    command.insert(command.end(), c.command.begin(), c.command.end());
    std::string target = (Dir / c.name).string();
    if (command.back() == "tiff:") {
      command.pop_back();
      target = "tiff:" + target;
    }
    command.push_back(target);
    ASSERT_EQ(RunTool(command), 0);
    TIOFileType format = ioUnknown;
    EXPECT_EQ(ReadPageCount((Dir / c.name).string(), format), c.pages);
    EXPECT_EQ(format, c.format);
  }
  std::ofstream(Dir / "junk.tif") << "not an image at all";
  TIOFileType format = ioTIFF;
  EXPECT_EQ(ReadPageCount((Dir / "junk.tif").string(), format), 0);
  EXPECT_EQ(format, ioUnknown);
  EXPECT_EQ(ReadPageCount((Dir / "missing.tif").string(), format), 0);
}

TEST_F(PageLoaderTest, ReaderLoadsEveryPageAsImageMagickReadsIt) {
  const std::string& file = Seven;
  TPageFileReader reader(file, ioTIFF, 7);
  TIEBitmap image;
  TVavodIvIO io(image);
  // Out of order, as three workers ask.
  for (int32_t page : {6, 0, 3, 1, 5, 2, 4}) {
    SCOPED_TRACE(page);
    ASSERT_TRUE(reader.Load(page, io, false));
    EXPECT_EQ(image.GetWidth(), 20 + page);
    EXPECT_EQ(image.GetHeight(), 10 + 2 * page);
    EXPECT_EQ(io.Params().TIFF_ImageIndex, page);
    EXPECT_EQ(io.Params().ImageCount, 7);
    EXPECT_EQ(ImagePixels(image), MagickPagePixels(file, page));
  }
  EXPECT_FALSE(reader.Load(7, io, false));
}

TEST_F(PageLoaderTest, ReaderWidensFourBitGreyAndTurnsOneBitPaletteToBlackAndWhite) {
  const std::string grey = (Dir / "grey4.tif").string();
  const std::string palette = (Dir / "palette1.tif").string();
  ASSERT_EQ(RunTool({"convert", "-size", "30x20", "gradient:black-white", "-depth", "4",
                     "-colorspace", "gray", "-compress", "none", grey}),
            0);
  ASSERT_EQ(RunTool({"convert", "-size", "30x20", "xc:white", "-fill", "black", "-draw",
                     "rectangle 5,5 20,15", "-type", "palette", "-colors", "2", "-depth", "1",
                     "-compress", "none", palette}),
            0);
  TIEBitmap image;
  TVavodIvIO io(image);
  ASSERT_TRUE(TPageFileReader(grey, ioTIFF, 1).Load(0, io, false));
  EXPECT_EQ(image.GetPixelFormat(), ie8g);
  EXPECT_EQ(io.Params().BitsPerSample, 8);
  EXPECT_EQ(ImagePixels(image), MagickPagePixels(grey, 0));

  ASSERT_TRUE(TPageFileReader(palette, ioTIFF, 1).Load(0, io, false));
  EXPECT_EQ(image.GetPixelFormat(), ie1g);
  EXPECT_EQ(io.Params().TIFF_PhotometInterpret, ioTIFF_WHITEISZERO);
  EXPECT_EQ(ImagePixels(image), MagickPagePixels(palette, 0));
}

TEST_F(PageLoaderTest, WorkersShareThePagesByResidueAndHandEachOverOnce) {
  const std::string& file = Seven;
  // The steps are posted from the workers' threads: their priority is seen there.
  std::mutex lock;
  std::set<int> workerNiceness;
  TPageLoadGroup group([&](std::function<void()> call) {
    {
      std::lock_guard<std::mutex> guard(lock);
      workerNiceness.insert(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())));
    }
    Queue.Post(std::move(call));
  });
  const int ownNiceness = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  std::map<int32_t, std::string> byPage;  // page -> worker
  std::map<int32_t, int32_t> widths;
  TLoadContext context = WholeFile(file, 9);
  context.first = 2;  // a merge after two pages
  ASSERT_TRUE(group.Start(context, [&](TPageWorker& worker) {
    EXPECT_FALSE(worker.LoadFailed);
    EXPECT_TRUE(byPage.emplace(worker.Tag, worker.Name).second)
        << "page " << worker.Tag << " twice";
    widths[worker.Tag] = worker.Image.GetWidth();
    ++group.Tag;
  }));
  EXPECT_FALSE(group.Start(context, [](TPageWorker&) {}));
  ASSERT_TRUE(Queue.RunUntil([&] { return group.Tag == 7; }));
  group.Join();
  EXPECT_FALSE(group.Running());
  const std::map<int32_t, std::string> expected = {
      {0, "THO2"}, {1, "THO1"}, {2, "THO3"}, {3, "THO2"}, {4, "THO1"}, {5, "THO3"}, {6, "THO2"}};
  EXPECT_EQ(byPage, expected);
  for (const auto& [page, width] : widths) EXPECT_EQ(width, 20 + page);
  // The workers load at the lowest priority; the thread that started them keeps its own.
  EXPECT_EQ(workerNiceness, std::set<int>{19});
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), ownNiceness);
}

TEST_F(PageLoaderTest, StopReleasesWaitingWorkersAndLaterStepsDoNothing) {
  const std::string& file = Seven;
  TPageLoadGroup group(QueuePoster());
  const TLoadContext context = WholeFile(file, 7);
  int32_t steps = 0;
  ASSERT_TRUE(group.Start(context, [&](TPageWorker&) {
    ++steps;
    // Stopping from inside a step, as ESC does.
    group.Stop();
  }));
  ASSERT_TRUE(Queue.RunUntil([&] { return steps == 1; }));
  // Every worker ends although nobody runs their posted steps...
  group.Join();
  // ... and the steps that were posted find the group stopped.
  while (Queue.RunOne()) {
  }
  EXPECT_EQ(steps, 1);

  // A new start runs again from the beginning; steps of the old run stay dead.
  int32_t second = 0;
  ASSERT_TRUE(group.Start(context, [&](TPageWorker&) { ++second; }));
  ASSERT_TRUE(Queue.RunUntil([&] { return second == 7; }));
  group.Join();
  EXPECT_EQ(steps, 1);
}

TEST_F(PageLoaderTest, UnreadablePageIsReportedAndTheOthersLoad) {
  const std::string& file = Seven;
  ASSERT_TRUE(kestrava::test::BreakTiffPageStrip(file, 4));
  TPageLoadGroup group(QueuePoster());
  const TLoadContext context = WholeFile(file, 7);
  std::set<int32_t> failed;
  ASSERT_TRUE(group.Start(context, [&](TPageWorker& worker) {
    if (worker.LoadFailed) failed.insert(worker.Tag);
    ++group.Tag;
  }));
  ASSERT_TRUE(Queue.RunUntil([&] { return group.Tag == 7; }));
  group.Join();
  EXPECT_EQ(failed, std::set<int32_t>{4});
}

TEST_F(PageLoaderTest, DestroyingARunningGroupEndsItsWorkers) {
  const std::string& file = Seven;
  {
    TPageLoadGroup group(QueuePoster());
    const TLoadContext context = WholeFile(file, 7);
    ASSERT_TRUE(group.Start(context, [](TPageWorker&) { FAIL() << "no step may run"; }));
    // Workers now wait for steps nobody runs; the destructor must not wait for them.
  }
}

// The pages come to the main thread in page order whichever worker reads its page first: the
// first page of the file is large and slow to read (8000 x 8000 pixels), the four after it
// small; the steps run for pages 0 to 4 in that order, each once. (The window lays its store
// out as the pages come: so it is the same at every open.)
TEST_F(PageLoaderTest, PagesAreHandedOverInPageOrder) {
  const std::string large = (Dir / "large.tif").string(), file = (Dir / "slow first.tif").string();
  if (!kestrava::test::WriteSlowG4Page(large)) GTEST_SKIP() << "needs libtiff's tools";
  ASSERT_EQ(RunTool({"tiffcp", large, Seven, file}), 0);
  TPageLoadGroup group(QueuePoster());
  std::vector<int32_t> order;
  ASSERT_TRUE(group.Start(WholeFile(file, 5), [&](TPageWorker& worker) {
    EXPECT_FALSE(worker.LoadFailed) << "page " << worker.Tag;
    order.push_back(worker.Tag);
    ++group.Tag;
  }));
  ASSERT_TRUE(Queue.RunUntil([&] { return group.Tag == 5; }));
  group.Join();
  EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 2, 3, 4}));
}

// A stop reaches a page while it is being read: a large page's load ends at its next progress
// report instead of running to its end, and no step is posted for it.
TEST_F(PageLoaderTest, AStopEndsTheLoadOfALargePageUnderWay) {
  const std::string file = (Dir / "large.tif").string();
  if (!kestrava::test::WriteSlowG4Page(file)) GTEST_SKIP() << "needs libtiff's tools";
  TPageLoadGroup group(QueuePoster());
  ASSERT_TRUE(group.Start(WholeFile(file, 1), [](TPageWorker&) { FAIL() << "the page was read to its end"; }));
  // THO2 reads page 0; the others have no page.
  ASSERT_TRUE(Queue.RunUntil([&] { return group.THO2.Reading.load() == 0; }));
  group.Stop();
  group.Join();
  while (Queue.RunOne()) {
  }
  EXPECT_TRUE(group.THO2.IO.Aborting);
}

}  // namespace
