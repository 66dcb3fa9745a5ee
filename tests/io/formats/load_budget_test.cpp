// The load budget through the readers. Small files that declare huge pages
// (tests/support/bomb_files.h: DICOM, icon, GIF, PCX, PNG, PSD, DCX, TGA and JPEG 2000 files of
// a few kilobytes asking for one to four gigabytes, or more), each loaded on a machine whose memory is
// reported as 4 GB, through the single-image component and into a strip kept on disk: the load
// is refused with the abort flag, or its page lies in a temporary file. Each load runs in a
// child process of its own, whose resident peak (the kernel's count) stays under 1 GB and whose
// heap never comes near the declared size. And an animation costs its screen once per page.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/iefilebuffer.h"
#include "core/iepagebudget.h"
#include "core/iestreams.h"
#include "io/formats/format_codecs.h"
#include "io/gif_lzw.h"
#include "io/iomviewstore.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "tests/io/io_test_support.h"
#include "tests/support/bomb_files.h"
#include "tests/support/heap_peak.h"

namespace kestrava::test {
namespace {

constexpr int64_t kMB = int64_t(1) << 20;
constexpr int64_t kReportedMemory = int64_t(4) << 30;
constexpr int64_t kMaxResident = int64_t(1) << 30;
// The most a load may hold on the heap: its file, buffers of a few rows, the strip's chunks.
constexpr int64_t kMaxHeap = 64 * kMB;

// What a load in the child came to, sent to the test through a pipe.
struct Outcome {
  bool aborted = false;
  bool imageEmpty = true;   // single-image load: no page
  bool inFile = false;      // single-image load: the page lies in a temporary file
  int32_t pagesWithImage = 0;  // strip load: pages that hold an image
  int64_t heapPeak = 0;
  char message[160] = {};
};

Outcome Load(const std::filesystem::path& file, bool strip) {
  IEReportedMemory = kReportedMemory;
  IEInstallFormatCodecs();
  Outcome outcome;
  HeapPeak meter;
  if (strip) {
    TIEMViewStore view(true);
    view.GetMIO().LoadFromFile(file.string());
    outcome.aborted = view.GetMIO().Aborting;
    outcome.pagesWithImage = view.Images().ImageCount();
    std::strncpy(outcome.message, view.GetMIO().ErrorText.c_str(), sizeof outcome.message - 1);
  } else {
    TVavodIvIO io;
    io.LoadFromFile(file.string());
    outcome.aborted = io.Aborting;
    outcome.imageEmpty = io.GetIEBitmap()->IsEmpty();
    outcome.inFile = io.GetIEBitmap()->GetLocation() == ieFile;
  }
  outcome.heapPeak = meter.Peak();
  return outcome;
}

// Runs the load in a child process; the child's resident peak in bytes goes to `resident`.
bool LoadInChild(const std::filesystem::path& file, bool strip, Outcome& outcome, int64_t& resident) {
  int channel[2];
  if (pipe(channel) != 0) return false;
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    const Outcome result = Load(file, strip);
    const bool sent = write(channel[1], &result, sizeof result) == sizeof result;
    _exit(sent ? 0 : 1);
  }
  close(channel[1]);
  const bool told = read(channel[0], &outcome, sizeof outcome) == sizeof outcome;
  close(channel[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  resident = int64_t(usage.ru_maxrss) * 1024;
  return told && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class LoadBudget : public IOUnitTest {
 protected:
  void SetUp() override {
    if (!HeapPeak::Available()) GTEST_SKIP() << "the heap can be measured in the sanitizer build only";
    IOUnitTest::SetUp();
  }
  TempDir dir_;
};

TEST_F(LoadBudget, DeclaredHugeFilesAreRefusedOrGoToDisk) {
  // The one file whose page its data fills: a screen of frames, loaded as one page into a file
  // and refused as a document of a thousand such pages.
  const std::string kScreen = "gif_frames.gif";
  for (const BombFile& bomb : BombFiles()) {
    const std::filesystem::path file = dir_ / bomb.name;
    WriteFileBytes(file, bomb.bytes);
    for (const bool strip : {false, true}) {
      SCOPED_TRACE(bomb.name + (strip ? " into a strip" : " alone"));
      Outcome outcome;
      int64_t resident = 0;
      ASSERT_TRUE(LoadInChild(file, strip, outcome, resident));
      EXPECT_LT(resident, kMaxResident) << resident / kMB << " MB";
      EXPECT_LT(outcome.heapPeak, kMaxHeap) << outcome.heapPeak / kMB << " MB";
      if (bomb.name == kScreen && !strip) {
        EXPECT_FALSE(outcome.aborted);
        EXPECT_FALSE(outcome.imageEmpty);
        EXPECT_TRUE(outcome.inFile);
        continue;
      }
      EXPECT_TRUE(outcome.aborted);
      EXPECT_TRUE(outcome.imageEmpty);
      EXPECT_EQ(outcome.pagesWithImage, 0);
      if (bomb.name == kScreen) {
        EXPECT_EQ(std::string(outcome.message).rfind("The document needs about ", 0), 0u);
      }
    }
  }
}

// An animation of two frames that each fill a screen of side x side, in two of four colours,
// as a viewer shows it: every page is the whole screen.
std::vector<uint8_t> TwoScreenFrames(uint32_t side) {
  std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
  bomb::Le16(out, side);
  bomb::Le16(out, side);
  out.insert(out.end(), {0x81, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF});
  for (uint8_t colour : {1, 2}) {
    bomb::GifFrameHead(out, 0, 0, side, side);
    const std::vector<uint8_t> indices(size_t(side) * side, colour);
    TMemoryStream data;
    GIFLZWCompress(data, int32_t(side), int32_t(side), 2, indices, false);
    const auto* bytes = static_cast<const uint8_t*>(data.Memory());
    out.insert(out.end(), bytes, bytes + data.Size());
  }
  out.push_back(0x3B);
  return out;
}

// Composing frames takes the screen and the frame being drawn; the page is the screen itself,
// handed on rather than copied, in the single-image load (of the second frame) and in a strip.
TEST_F(LoadBudget, AnAnimationCostsItsScreenOncePerPage) {
  IEInstallFormatCodecs();
  constexpr uint32_t kSide = 1500;
  const std::filesystem::path file = dir_ / "two.gif";
  WriteFileBytes(file, TwoScreenFrames(kSide));
  const int64_t page = IEPageBytes(kSide, kSide, ie24RGB, true);
  const int64_t frame = IEPageBytes(kSide, kSide, ie24RGB) + int64_t{kSide} * kSide;  // with its indices
  const int64_t limit = page + frame + 2 * kMB;
  {
    TVavodIvIO io;
    io.Params().GIF_ImageIndex = 1;
    HeapPeak meter;
    io.LoadFromFile(file.string());
    const int64_t peak = meter.Peak();
    ASSERT_FALSE(io.Aborting);
    EXPECT_EQ(io.GetIEBitmap()->GetWidth(), int32_t(kSide));
    EXPECT_LE(peak, limit) << peak / kMB << " MB for a page of " << page / kMB << " MB";
  }
  TIEMViewStore strip(true);
  HeapPeak meter;
  strip.GetMIO().LoadFromFile(file.string());
  const int64_t peak = meter.Peak();
  ASSERT_FALSE(strip.GetMIO().Aborting) << strip.GetMIO().ErrorText;
  EXPECT_EQ(strip.ImageCount(), 2);
  EXPECT_LE(peak, limit) << peak / kMB << " MB for a page of " << page / kMB << " MB";
}

// A header declaring more than a reader takes for any picture (46,000 x 46,000 in three
// channels: 6 GB of pixels) is refused before anything is allocated, and the reason names the
// size, for the single-image component's caller to show. Every reader shares the bound of the
// image it allocates.
class FormatSizeLimit : public IOUnitTest {};

TEST_F(FormatSizeLimit, AHeaderBeyondTheBoundIsRefusedWithItsSize) {
  IEInstallFormatCodecs();
  TempDir dir;
  const BombFile files[] = {bomb::Jpeg2000Huge(46000), bomb::PnmCut(46000), bomb::Bmp24Cut(46000)};
  for (const BombFile& bomb : files) {
    SCOPED_TRACE(bomb.name);
    const std::filesystem::path file = dir / bomb.name;
    WriteFileBytes(file, bomb.bytes);
    IETakeBudgetRefusal();
    HeapPeak meter;
    TVavodIvIO io;
    io.LoadFromFile(file.string());
    EXPECT_TRUE(io.Aborting);
    EXPECT_TRUE(io.GetIEBitmap()->IsEmpty());
    if (HeapPeak::Available()) {
      EXPECT_LT(meter.Peak(), kMaxHeap);
    }
    const std::string reason = IETakeBudgetRefusal().Text;
    EXPECT_EQ(reason.rfind("The picture is too large: 46000 x 46000 pixels need about ", 0), 0u) << reason;
    EXPECT_NE(reason.find(" MB of memory to decode; a picture may take at most 2048 MB. Nothing was loaded."),
              std::string::npos)
        << reason;
  }
  // A picture within the bound whose data ends early is damaged: it gives no such reason.
  const std::filesystem::path small = dir / "small.png";
  WriteFileBytes(small, bomb::PngCutBytes(64, 2, 3));
  TVavodIvIO io;
  io.LoadFromFile(small.string());
  EXPECT_TRUE(IETakeBudgetRefusal().Empty());
}

}  // namespace
}  // namespace kestrava::test
