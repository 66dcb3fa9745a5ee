// The load budget: where pages go by their size against the reported memory and the temporary
// disk, what a document needs, the refusal message, the data check of the readers, and the
// page allocation that follows the budget's answer.
#include "core/iepagebudget.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/iebitmap.h"
#include "core/iefilebuffer.h"
#include "core/ietempfiles.h"
#include "tests/core/scoped_value.h"
#include "tests/support/child_process.h"
#include "tests/support/machine_figures.h"
#include "tests/support/test_support.h"

namespace {

using kestrava::test::ChildResult;
using kestrava::test::ScopedValue;

constexpr int64_t kMB = int64_t(1) << 20;
constexpr int64_t kGB = int64_t(1) << 30;

TEST(PageBudget, PageBytesAreRowsAndAlphaRows) {
  EXPECT_EQ(IEPageBytes(10, 3, ie24RGB), 32 * 3);       // 30 bytes a row, 32 with the alignment
  EXPECT_EQ(IEPageBytes(10, 3, ie1g), 4 * 3);
  EXPECT_EQ(IEPageBytes(10, 3, ie24RGB, true), (32 + 12) * 3);
  EXPECT_EQ(IEPageBytes(0, 3, ie24RGB), -1);
  EXPECT_EQ(IEPageBytes(10, int64_t{1} << 40, ie24RGB), -1);  // no image has that many rows
  EXPECT_EQ(IEPageBytes(10, 3, ieNone), -1);
}

// With a machine of 1 GB (threshold 787 MB, memory reserve 256 MB unless a case says): a page
// goes to memory while it takes at most a quarter of the memory and the memory can take it twice
// over and keep the reserve, else to the temporary disk, else nowhere.
TEST(PageBudget, PlacesAPageByWhatTheMachineReports) {
  ScopedValue<int64_t> memory(IEReportedMemory, kGB);
  ScopedValue<int64_t> threshold(IEMemoryThresholdOverride, -1);
  struct Case {
    const char* name;
    int64_t bytes;
    int64_t diskReserve;
    TIEPagePlace place;
    int64_t memoryReserve = 256 * kMB;
  };
  const Case cases[] = {
      {"Small", 3 * kMB, IETempDiskReserve, TIEPagePlace::Memory},
      {"AQuarterOfTheMemory", 250 * kMB, IETempDiskReserve, TIEPagePlace::Memory},
      {"MoreThanAQuarterOfTheMemory", 300 * kMB, IETempDiskReserve, TIEPagePlace::Disk},
      {"TwiceEatsIntoTheReserve", 250 * kMB, IETempDiskReserve, TIEPagePlace::Disk, 600 * kMB},
      {"AboveTheThreshold", 900 * kMB, IETempDiskReserve, TIEPagePlace::Disk},
      {"NeitherMemoryNorDisk", 450 * kMB, INT64_MAX / 2, TIEPagePlace::Refused},
      {"NoImageAtAll", -1, IETempDiskReserve, TIEPagePlace::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedValue<int64_t> reserve(IETempDiskReserve, c.diskReserve);
    ScopedValue<int64_t> memoryReserve(IEMemoryReserve, c.memoryReserve);
    const TIEBudgetAnswer answer = IEAskPageBytes(c.bytes);
    EXPECT_EQ(answer.Place, c.place);
    EXPECT_EQ(answer.Allowed(), c.place != TIEPagePlace::Refused);
    EXPECT_EQ(answer.Needed, c.place == TIEPagePlace::Memory ? 0 : c.bytes < 0 ? INT64_MAX : c.bytes);
    EXPECT_EQ(answer.Reason.Empty(), c.place != TIEPagePlace::Refused);
    if (c.place == TIEPagePlace::Refused) {
      EXPECT_EQ(answer.Reason.Text, IEBudgetReason(answer.Needed, answer.Free).Text);
    }
  }
  // The page's size and format come to the same.
  EXPECT_EQ(IEAskPageBudget(10000, 10000, ie24RGB, true).Place, IEAskPageBytes(IEPageBytes(10000, 10000, ie24RGB, true)).Place);
}

// A document's pages all go into the strip's temporary file: more than the disk can take is
// refused up front, with what they need.
TEST(PageBudget, ADocumentNeedsTheDiskForAllItsPages) {
  const TIEBudgetAnswer few = IEAskDocumentBudget(3, 1000, 1000, ie24RGB);
  EXPECT_TRUE(few.Allowed());
  EXPECT_EQ(few.Needed, 3 * IEPageBytes(1000, 1000, ie24RGB));
  const int64_t pages = int64_t{1} << 24;  // 48 TB of pages of 3 MB
  const TIEBudgetAnswer many = IEAskDocumentBudget(pages, 1000, 1000, ie24RGB);
  ASSERT_FALSE(many.Allowed());
  EXPECT_EQ(many.Needed, pages * IEPageBytes(1000, 1000, ie24RGB));
  EXPECT_GE(many.Free, 0);
  EXPECT_EQ(many.Reason.Text, IEBudgetReason(many.Needed, many.Free).Text);
}

// A decode whose library keeps its own buffers in memory beside the page, on a machine of 1 GB
// (threshold 787 MB, 768 MB beyond the reserve): the buffers stay under the threshold and, with
// the page's part in memory, within what the memory can take.
TEST(PageBudget, ADecodersOwnBuffersMustFitInMemoryBesideThePage) {
  ScopedValue<int64_t> memory(IEReportedMemory, kGB);
  ScopedValue<int64_t> threshold(IEMemoryThresholdOverride, -1);
  struct Case {
    const char* name;
    int64_t work, page;
    TIEPagePlace place;
  };
  const Case cases[] = {
      {"Small", 10 * kMB, 3 * kMB, TIEPagePlace::Memory},
      {"BothInMemory", 400 * kMB, 100 * kMB, TIEPagePlace::Memory},
      {"BuffersAndPageTooMuchTogether", 700 * kMB, 100 * kMB, TIEPagePlace::Refused},
      {"PageOnDiskBuffersInMemory", 600 * kMB, 900 * kMB, TIEPagePlace::Disk},
      {"BuffersAboveTheThreshold", 800 * kMB, kMB, TIEPagePlace::Refused},
      {"NoImageAtAll", kMB, -1, TIEPagePlace::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TIEBudgetAnswer answer = IEAskDecodeBudget(c.work, c.page);
    EXPECT_EQ(answer.Place, c.place);
    EXPECT_EQ(answer.Reason.Empty(), c.place != TIEPagePlace::Refused);
  }
  const TIEBudgetAnswer refused = IEAskDecodeBudget(700 * kMB, 100 * kMB);
  EXPECT_EQ(refused.Reason.Text, "The picture needs about 800 MB of memory to decode; 768 MB are available. Nothing was loaded.");
}

// The message gives what the temporary disk has free as the disk shows it, and the part of it
// kept for the system, also when the disk is smaller than that part (an empty temporary folder
// of 120 MB); what is needed is rounded up and what is free down.
TEST(PageBudget, TheMessageGivesTheDisksFreeSpaceAndWhatIsKeptOfIt) {
  ScopedValue<int64_t> reserve(IETempDiskReserve, 256 * kMB);
  ScopedValue<int64_t> small(IEReportedDiskFree, 120 * kMB);
  EXPECT_EQ(IEBudgetReason(209 * kMB, 0).Text,
            "The document needs about 209 MB of temporary space; 120 MB are free, and 256 MB are kept free for the "
            "system. Nothing was loaded.");
  // The reason carries the same figures for the program's own sentence.
  EXPECT_EQ(IEBudgetReason(209 * kMB, 0).Kind, TIEReasonKind::NoTempRoom);
  EXPECT_EQ(IEBudgetReason(209 * kMB, 0).Numbers, (std::vector<int64_t>{209, 120, 256}));
  ScopedValue<int64_t> large(IEReportedDiskFree, kGB + 5);
  EXPECT_EQ(IEBudgetReason(5 * kGB + 1, kGB + 5 - 256 * kMB).Text,
            "The document needs about 5121 MB of temporary space; 1024 MB are free, and 256 MB are kept free for the "
            "system. Nothing was loaded.");
  // A page the budget refuses says the same.
  EXPECT_EQ(IEAskPageBytes(5 * kGB + 1).Reason.Text, IEBudgetReason(5 * kGB + 1, kGB + 5 - 256 * kMB).Text);
}

// The temporary disk keeps free a tenth of a file system smaller than 2.5 GB and 256 MB of a
// larger one: a page sent to the disk that fits beside that is taken, one that does not is
// refused, and the message gives the reserve in force.
TEST(PageBudget, TheTemporaryDiskKeepsFreeInProportionToItsSize) {
  ScopedValue<int64_t> reserve(IETempDiskReserve, 256 * kMB);
  ScopedValue<int64_t> toDisk(IEMemoryThresholdOverride, 0);
  constexpr int64_t kTenthOf128MB = 13421772;
  struct Case {
    const char* name;
    int64_t size, free, needed;
    int64_t kept;         // the reserve in force
    const char* refusal;  // "" when the disk takes the page
  };
  const Case cases[] = {
      {"SmallDiskTakesAFewMB", 128 * kMB, 120 * kMB, 3 * kMB, kTenthOf128MB, ""},
      {"SmallDiskUpToWhatItKeeps", 128 * kMB, 120 * kMB, 120 * kMB - kTenthOf128MB, kTenthOf128MB, ""},
      {"SmallDiskNotIntoWhatItKeeps", 128 * kMB, 120 * kMB, 120 * kMB - kTenthOf128MB + 1, kTenthOf128MB,
       "The document needs about 108 MB of temporary space; 120 MB are free, and 12 MB are kept free for the system. "
       "Nothing was loaded."},
      {"SmallDiskWithLessFreeThanItKeeps", 128 * kMB, 10 * kMB, 1, kTenthOf128MB,
       "The document needs about 1 MB of temporary space; 10 MB are free, and 12 MB are kept free for the system. "
       "Nothing was loaded."},
      {"DiskUnder2560MBTakesWhatAQuarterGBWouldRefuse", 2000 * kMB, 300 * kMB, 100 * kMB, 200 * kMB, ""},
      {"DiskOf2560MBKeepsAQuarterGB", 2560 * kMB, 300 * kMB, 44 * kMB, 256 * kMB, ""},
      {"LargeDiskNotIntoWhatItKeeps", int64_t{1} << 40, 300 * kMB, 44 * kMB + 1, 256 * kMB,
       "The document needs about 45 MB of temporary space; 300 MB are free, and 256 MB are kept free for the "
       "system. Nothing was loaded."},
      {"LargeDiskNearlyFull", int64_t{1} << 40, 120 * kMB, 3 * kMB, 256 * kMB,
       "The document needs about 3 MB of temporary space; 120 MB are free, and 256 MB are kept free for the "
       "system. Nothing was loaded."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const kestrava::test::TemporaryDisk disk(c.size, c.free);
    const std::string folder = IETempPath();
    EXPECT_EQ(IETempDiskReserveOf(folder), c.kept);
    EXPECT_EQ(IETempDiskRoom(folder), std::max<int64_t>(c.free - c.kept, 0));
    EXPECT_EQ(IETempDiskCanTake(folder, c.needed), *c.refusal == '\0');
    const TIEBudgetAnswer answer = IEAskPageBytes(c.needed);
    EXPECT_EQ(answer.Place, *c.refusal == '\0' ? TIEPagePlace::Disk : TIEPagePlace::Refused);
    EXPECT_EQ(answer.Reason.Text, c.refusal);
  }
}

// The same on a real file system of 16 MB held in memory, by the kernel's figures: with 15 MB
// free, a temporary file takes all but the tenth kept free and nothing more, and the budget's
// message names that tenth.
TEST(PageBudget, ARealSmallFileSystemKeepsATenthOfItselfFree) {
  const kestrava::test::TempDir dir;
  const std::filesystem::path disk = dir / "disk";
  std::filesystem::create_directory(disk);
  constexpr int64_t kSize = 16 * kMB, kKept = kSize / 10, kRoom = 15 * kMB - kKept;
  const ChildResult result = kestrava::test::OnASmallDisk(disk, kSize, [&] {
    IEReportedDiskFree = -1;
    IEReportedDiskTotal = -1;
    IEMemoryThresholdOverride = 0;
    IESetTempFolder(disk.string() + "/");
    kestrava::test::WriteFileBytes(disk / "taken", std::vector<unsigned char>(kMB, 1));
    std::string failed;
    const auto expect = [&failed](bool ok, const char* what) {
      if (!ok) failed += std::string(" ") + what;
    };
    const std::string folder = IETempPath();
    expect(IEGetDiskTotal(folder) == kSize, "size");
    expect(IEGetDiskFree(folder) == 15 * kMB, "free");
    expect(IETempDiskReserveOf(folder) == kKept, "reserve");
    expect(IEAskPageBytes(kRoom + 1).Reason.Text ==
               "The document needs about 14 MB of temporary space; 15 MB are free, and 1 MB are kept free for the "
               "system. Nothing was loaded.",
           "message");
    TIEFileBuffer room, beyond;
    expect(room.Open("IMG", true, kRoom), "room");
    expect(!beyond.Open("IMG", true, 1), "beyond");
    if (!failed.empty()) std::fprintf(stderr, "failed:%s\n", failed.c_str());
    return failed.empty();
  });
  if (result == ChildResult::Skipped) GTEST_SKIP() << "a small disk needs the right to mount";
  EXPECT_EQ(result, ChildResult::Passed);
}

TEST(PageBudget, DataCanFillWhatItsCodingCanExpandTo) {
  struct Case {
    const char* name;
    int64_t stored, expansion, decoded;
    bool fills;
  };
  const Case cases[] = {
      {"SmallPageWithoutData", 0, kIEExpandStored, kIESmallPageBytes, true},
      {"StoredSamplesAllThere", 1000000, kIEExpandStored, 1000000, true},
      {"StoredSamplesOneShort", 999999, kIEExpandStored, 1000000, false},
      {"RunsUpToTheirLimit", 10000, kIEExpandPackBits, 640000, true},
      {"RunsBeyondTheirLimit", 10000, kIEExpandPackBits, 640001, false},
      {"FewKilobytesForGigabytes", 4096, kIEExpandDeflate, 2 * kGB, false},
      {"ProductBeyondInt64", INT64_MAX / 2, kIEExpandGifLzw, INT64_MAX, true},
  };
  for (const Case& c : cases) EXPECT_EQ(IEDataCanFill(c.stored, c.expansion, c.decoded), c.fills) << c.name;
}

// True when every byte of every row of the image is 0.
bool AllZero(TIEBitmap& image) {
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    const uint8_t* row = image.GetScanline(y);
    for (int32_t i = 0; i < image.GetRowLen(); ++i)
      if (row[i] != 0) return false;
  }
  return true;
}

// A page goes where the budget says, its alpha channel with it, zero throughout (also storage
// that held another page), and the image keeps its own threshold for what comes later.
TEST(PageBudget, AllocatesThePageWhereTheBudgetPlacesIt) {
  struct Case {
    const char* name;
    int64_t threshold;  // of new images and of the budget
    TIEBitmapLocation location;
  };
  const Case cases[] = {{"Memory", -1, ieMemory}, {"Disk", kMB, ieFile}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedValue<int64_t> threshold(IEMemoryThresholdOverride, c.threshold);
    TIEBitmap image;
    image.MemoryThreshold = 12345678;  // above the page: the budget alone sends it to disk
    for (int round = 0; round < 2; ++round) {
      const TIEBudgetAnswer answer = IEAllocatePage(image, 1200, 1000, ie24RGB, true);
      ASSERT_TRUE(answer.Allowed());
      EXPECT_EQ(image.GetLocation(), c.location);
      ASSERT_TRUE(image.HasAlphaChannel());
      EXPECT_EQ(image.GetAlphaChannel()->GetLocation(), c.location);
      EXPECT_FALSE(image.GetAlphaChannel()->Full);
      EXPECT_TRUE(AllZero(image)) << round;
      EXPECT_TRUE(AllZero(*image.GetAlphaChannel())) << round;
      EXPECT_EQ(image.MemoryThreshold, 12345678);
      // The next round gets the same size again, over these pixels.
      for (int32_t y = 0; y < image.GetHeight(); ++y) std::memset(image.GetScanline(y), 0x5A, 100);
    }
  }
}

TEST(PageBudget, ARefusedPageLeavesTheImageEmpty) {
  ScopedValue<int64_t> memory(IEReportedMemory, kGB);
  ScopedValue<int64_t> reserve(IETempDiskReserve, INT64_MAX / 2);
  TIEBitmap image(10, 10, ie8g);
  const TIEBudgetAnswer answer = IEAllocatePage(image, 20000, 20000, ie24RGB);  // 1.2 GB
  EXPECT_FALSE(answer.Allowed());
  EXPECT_TRUE(image.IsEmpty());
  EXPECT_EQ(answer.Needed, IEPageBytes(20000, 20000, ie24RGB));
}

// A load without a place for a message learns the reason from the budget: the last refusal's
// message on the calling thread, a page's or a decode's, taken once; answers that place a page
// leave it, and another thread neither sees nor takes it.
TEST(PageBudget, TheLastRefusalOfAThreadIsTakenOnce) {
  ScopedValue<int64_t> memory(IEReportedMemory, kGB);
  ScopedValue<int64_t> threshold(IEMemoryThresholdOverride, -1);
  ScopedValue<int64_t> reserve(IETempDiskReserve, INT64_MAX / 2);
  IETakeBudgetRefusal();
  const TIEBudgetAnswer decode = IEAskDecodeBudget(700 * kMB, 100 * kMB);
  ASSERT_FALSE(decode.Allowed());
  EXPECT_TRUE(IEAskDecodeBudget(10 * kMB, 3 * kMB).Allowed());
  TIEReason elsewhere{TIEReasonKind::ReadFailed, {}, {}, "unset", nullptr, 0};
  std::thread([&] { elsewhere = IETakeBudgetRefusal(); }).join();
  EXPECT_TRUE(elsewhere.Empty());
  EXPECT_EQ(IETakeBudgetRefusal().Text, decode.Reason.Text);
  EXPECT_TRUE(IETakeBudgetRefusal().Empty());
  TIEBitmap image;
  const TIEBudgetAnswer page = IEAllocatePage(image, 20000, 20000, ie24RGB);
  ASSERT_FALSE(page.Allowed());
  EXPECT_EQ(IETakeBudgetRefusal().Text, page.Reason.Text);
}

// The memory and disk a test reports are what the program sees: the total, an available memory
// no larger, the threshold of new images and the free temporary disk, whatever the machine has.
TEST(PageBudget, TheReportedFiguresStandForTheMachines) {
  ScopedValue<int64_t> memory(IEReportedMemory, 4 * kGB);
  ScopedValue<int64_t> available(IEReportedAvailableMemory, 3 * kGB);
  ScopedValue<int64_t> disk(IEReportedDiskFree, 5 * kGB);
  ScopedValue<int64_t> threshold(IEMemoryThresholdOverride, -1);
  EXPECT_EQ(IEGetMemoryInfo(false), 4 * kGB);
  EXPECT_EQ(IEGetMemoryInfo(true), 3 * kGB);
  EXPECT_EQ(TIEBitmap().MemoryThreshold, static_cast<int64_t>(static_cast<double>(4 * kGB) / 1.3));
  EXPECT_EQ(IEGetDiskFree(IETempPath()), 5 * kGB);
  {
    ScopedValue<int64_t> more(IEReportedAvailableMemory, 6 * kGB);
    EXPECT_EQ(IEGetMemoryInfo(true), 4 * kGB);
  }
  // The budget follows the figures: 3 GB available take a page of 900 MB (under a quarter of
  // the 4 GB) twice over beside the reserve, 1 GB available send it to the disk, and 1 GB of
  // free disk cannot take it.
  ScopedValue<int64_t> reserve(IETempDiskReserve, 256 * kMB);
  ScopedValue<int64_t> memoryReserve(IEMemoryReserve, 256 * kMB);
  const int64_t page = 900 * kMB;
  EXPECT_EQ(IEAskPageBytes(page).Place, TIEPagePlace::Memory);
  ScopedValue<int64_t> less(IEReportedAvailableMemory, kGB);
  EXPECT_EQ(IEAskPageBytes(page).Place, TIEPagePlace::Disk);
  ScopedValue<int64_t> full(IEReportedDiskFree, kGB);
  EXPECT_EQ(IEAskPageBytes(page).Place, TIEPagePlace::Refused);
}

}  // namespace
