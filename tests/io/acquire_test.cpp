// Tests of the acquisition of the multi-page component through SANE's "test" backend, with a
// private configuration that lists that backend alone: pages scanned through the component
// equal scanimage's output for the same options, pixel for pixel; the settings used without
// the dialog set mode, depth and resolution as the device's options take them; a feeder gives
// its pages in order at the insertion index; a jam, a stop during a feeder scan, a cancel in the
// middle of a page and a page beyond the size limit add no partial page; a page the strip cannot
// store ends the scan; the modeless pair scans while the caller goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/iefilebuffer.h"
#include "core/ietempfiles.h"
#include "io/acquire_device.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/vavodivmio.h"
#include "tests/io/io_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/sane_backend.h"

namespace {

using kestrava::test::DiffersFromPnm;
using kestrava::test::FeederOptions;
using kestrava::test::PrivateSane;
using kestrava::test::ReadPnmFile;
using kestrava::test::SaneOptions;
using kestrava::test::ScanImage;
using kestrava::test::ScanImageBatch;
using kestrava::test::ScanOptions;
using kestrava::test::TempDir;

constexpr const char* kDevice = "test:0";

class AcquireTest : public kestrava::test::IOUnitTest {
 protected:
  void SetUp() override {
    IOUnitTest::SetUp();
    KESTRAVA_REQUIRE_TOOL("scanimage");
  }

  // A strip of count white pages, page selected (-1: none).
  TVavodIvMIO& StripOf(int32_t count, int32_t selected) {
    for (int32_t i = 0; i < count; ++i) {
      TIEBitmap page(4 + i, 4, ie8g);
      page.Fill(255);
      strip.InsertImage(i);
      strip.SetImage(i, page);
    }
    strip.SetSelectedImage(selected);
    TVavodIvMIO& mio = strip.GetMIO();
    mio.NativePixelFormat = true;
    mio.TWainParams.SelectedSource = kDevice;
    return mio;
  }

  // The dialog of a scan: it sets the options as the user would.
  static void SetOptionsByDialog(TVavodIvMIO& mio, const SaneOptions& options) {
    kestrava::test::SetOptionsByDialog(mio.TWainParams, options);
  }

  PrivateSane sane;
  TempDir dir;
  TIEMViewStore strip{false};
};

// --- Pages equal scanimage's for the same options ----------------------------------------------

struct ScanCase {
  const char* name;
  SaneOptions options;
  TIEPixelFormat format;
  int32_t dpi, bits;
};

class AcquireOracleTest : public AcquireTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(AcquireOracleTest, PageEqualsScanimagePixelForPixel) {
  const ScanCase& c = GetParam();
  TVavodIvMIO& mio = StripOf(0, -1);
  SetOptionsByDialog(mio, c.options);
  ASSERT_TRUE(mio.Acquire(0)) << mio.ErrorText;
  ASSERT_EQ(strip.ImageCount(), 1);

  ASSERT_EQ(ScanImage(kDevice, c.options, dir / "oracle.pnm"), 0);
  const auto oracle = ReadPnmFile(dir / "oracle.pnm");
  ASSERT_TRUE(oracle.has_value());
  TIEBitmap page;
  ASSERT_TRUE(strip.CopyToIEBitmap(0, page));
  EXPECT_EQ(page.GetPixelFormat(), c.format);
  EXPECT_EQ(DiffersFromPnm(page, *oracle), "");
  const TIOParamsVals& record = *mio.GetParams(0);
  EXPECT_EQ(record.DpiX, c.dpi);
  EXPECT_EQ(record.DpiY, c.dpi);
  EXPECT_EQ(record.BitsPerSample, c.bits);
  EXPECT_EQ(record.Width, oracle->width);
  EXPECT_EQ(record.Height, oracle->height);
}

INSTANTIATE_TEST_SUITE_P(
    SaneTestBackend, AcquireOracleTest,
    ::testing::Values(
        ScanCase{"BlackAndWhite100", ScanOptions("Gray", "1", "100", "Grid"), ie1g, 100, 1},
        ScanCase{"BlackAndWhite300", ScanOptions("Gray", "1", "300", "Color pattern"), ie1g, 300, 1},
        ScanCase{"Grey8At100", ScanOptions("Gray", "8", "100", "Color pattern"), ie8g, 100, 8},
        ScanCase{"Grey8At300", ScanOptions("Gray", "8", "300", "Color pattern"), ie8g, 300, 8},
        ScanCase{"Grey16At100", ScanOptions("Gray", "16", "100", "Color pattern"), ie16g, 100, 16},
        ScanCase{"Grey16At300", ScanOptions("Gray", "16", "300", "Color pattern"), ie16g, 300, 16},
        ScanCase{"ColourAt100", ScanOptions("Color", "8", "100", "Color pattern"), ie24RGB, 100, 8},
        ScanCase{"ColourAt300", ScanOptions("Color", "8", "300", "Color pattern"), ie24RGB, 300, 8},
        ScanCase{"Colour16", ScanOptions("Color", "16", "100", "Color pattern"), ieRGB48, 100, 16},
        // Colour sent as three frames, one a colour.
        ScanCase{"ThreePassColour", ScanOptions("Color", "8", "75", "Color pattern", {{"three-pass", "yes"}}),
                 ie24RGB, 75, 8},
        // A hand scanner does not know the page's height before it ends.
        ScanCase{"HandScanner", ScanOptions("Gray", "8", "50", "Grid", {{"hand-scanner", "yes"}}), ie8g, 50, 8}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

// Rows the device sends longer than their pixels: the page holds the pixels alone. scanimage
// writes the padding into its PNM as if it were pixels, so its data is cut at its row length here.
TEST_F(AcquireTest, PaddingAtTheEndOfEachRowIsLeftOut) {
  const SaneOptions options = ScanOptions("Color", "8", "60", "Color pattern", {{"ppl-loss", "7"}});
  TVavodIvMIO& mio = StripOf(0, -1);
  SetOptionsByDialog(mio, options);
  ASSERT_TRUE(mio.Acquire(0)) << mio.ErrorText;
  ASSERT_EQ(ScanImage(kDevice, options, dir / "padded.pnm"), 0);
  auto oracle = ReadPnmFile(dir / "padded.pnm");
  ASSERT_TRUE(oracle.has_value());
  const std::vector<unsigned char> file = kestrava::test::ReadFileBytes(dir / "padded.pnm");
  const size_t rowPixels = size_t(oracle->width) * 3;
  // The samples follow the header; every row of the device is rowBytes long.
  const std::string text(file.begin(), file.end());
  const size_t start = text.find("255\n") + 4;
  const size_t rowBytes = (file.size() - start) / size_t(oracle->height);
  ASSERT_GT(rowBytes, rowPixels);
  for (int32_t y = 0; y < oracle->height; ++y)
    std::copy_n(file.begin() + std::ptrdiff_t(start + size_t(y) * rowBytes), rowPixels,
                oracle->pixels.begin() + std::ptrdiff_t(size_t(y) * rowPixels));
  TIEBitmap page;
  ASSERT_TRUE(strip.CopyToIEBitmap(0, page));
  EXPECT_EQ(DiffersFromPnm(page, *oracle), "");
}

// --- Settings without the dialog ----------------------------------------------------------------

TEST_F(AcquireTest, SettingsSetModeDepthAndTheFixedResolutionAsTheDeviceTakesThem) {
  struct Case {
    int32_t pixelType;
    double dpi;
    const char* mode;
    double depth;
    TIEPixelFormat format;
  };
  const Case cases[] = {{0, 300, "Gray", 1, ie1g}, {1, 150, "Gray", 8, ie8g}, {2, 100, "Color", 8, ie24RGB}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pixelType);
    TIEAcquireError error;
    auto device = TIEAcquireDevice::Open(kDevice, error);
    ASSERT_NE(device, nullptr) << error.Text;
    TIETWainParams params;
    params.VisibleDialog = false;
    params.PixelType = c.pixelType;
    params.XResolution = params.YResolution = c.dpi;
    ASSERT_TRUE(params.ApplyTo(*device, error)) << error.Text;
    EXPECT_EQ(device->Option("mode")->Text, c.mode);
    EXPECT_EQ(device->Option("depth")->Number, c.depth);
    // The resolution is a fixed-point option: a plain integer would be read as a tiny fraction.
    EXPECT_EQ(device->Option("resolution")->Number, c.dpi);
    EXPECT_EQ(device->ResolutionX(), c.dpi);
    device.reset();

    TIEMViewStore pages(false);
    TVavodIvMIO& mio = pages.GetMIO();
    mio.NativePixelFormat = true;
    mio.TWainParams = params;
    mio.TWainParams.SelectedSource = kDevice;
    ASSERT_TRUE(mio.Acquire(0)) << mio.ErrorText;
    TIEBitmap page;
    ASSERT_TRUE(pages.CopyToIEBitmap(0, page));
    EXPECT_EQ(page.GetPixelFormat(), c.format);
    ASSERT_EQ(ScanImage(kDevice, {{"mode", c.mode}, {"depth", std::to_string(int(c.depth))},
                                  {"resolution", std::to_string(int(c.dpi))}},
                        dir / "settings.pnm"),
              0);
    const auto oracle = ReadPnmFile(dir / "settings.pnm");
    ASSERT_TRUE(oracle.has_value());
    EXPECT_EQ(DiffersFromPnm(page, *oracle), "");
  }
}

TEST_F(AcquireTest, NativePixelFormatOffGivesColourForEveryPageButBlackAndWhite) {
  TVavodIvMIO& mio = StripOf(0, -1);
  mio.NativePixelFormat = false;
  SetOptionsByDialog(mio, ScanOptions("Gray", "16", "50", "Color pattern"));
  ASSERT_TRUE(mio.Acquire(0)) << mio.ErrorText;
  SetOptionsByDialog(mio, ScanOptions("Gray", "1", "50", "Grid"));
  ASSERT_TRUE(mio.Acquire(0)) << mio.ErrorText;
  TIEBitmap page;
  ASSERT_TRUE(strip.CopyToIEBitmap(0, page));
  EXPECT_EQ(page.GetPixelFormat(), ie24RGB);
  ASSERT_TRUE(strip.CopyToIEBitmap(1, page));
  EXPECT_EQ(page.GetPixelFormat(), ie1g);
}

// --- The feeder and the insertion index ---------------------------------------------------------

TEST_F(AcquireTest, TenFeederPagesArriveInOrderFromTheInsertionIndex) {
  struct Case {
    int32_t selected, tag, first;
  };
  // After the selected page's place; one before it with the Tag; at the end without a selection;
  // the first place when the first page is selected with the Tag.
  const Case cases[] = {{3, 0, 3}, {3, 1, 2}, {-1, 0, 5}, {0, 1, 0}};
  ASSERT_EQ(ScanImageBatch(kDevice, FeederOptions(), dir.path()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    TIEMViewStore pages(false);
    for (int32_t i = 0; i < 5; ++i) {
      TIEBitmap page(1 + i, 1, ie8g);
      pages.InsertImage(i);
      pages.SetImage(i, page);
    }
    pages.SetSelectedImage(c.selected);
    TVavodIvMIO& mio = pages.GetMIO();
    mio.NativePixelFormat = true;
    mio.TWainParams.SelectedSource = kDevice;
    mio.Tag = c.tag;
    SetOptionsByDialog(mio, FeederOptions());
    std::vector<int32_t> indices;
    mio.OnAfterAcquireBitmap = [&](TVavodIvMIO&, int32_t index) { indices.push_back(index); };
    ASSERT_TRUE(mio.Acquire(0)) << mio.ErrorText;
    ASSERT_EQ(pages.ImageCount(), 15);
    ASSERT_EQ(indices.size(), 10u);
    for (int32_t k = 0; k < 10; ++k) {
      EXPECT_EQ(indices[size_t(k)], std::max(c.first, 0) + k);
      TIEBitmap page;
      ASSERT_TRUE(pages.CopyToIEBitmap(c.first + k, page));
      const auto oracle = ReadPnmFile(dir / ("p" + std::to_string(k + 1) + ".pnm"));
      ASSERT_TRUE(oracle.has_value());
      EXPECT_EQ(DiffersFromPnm(page, *oracle), "") << "page " << k;
      EXPECT_EQ(mio.GetParams(c.first + k)->DpiX, 25);
    }
    // The pages that were there keep their order around the scanned ones.
    for (int32_t i = 0, at = 0; i < 5; ++i, ++at) {
      if (at == c.first) at += 10;
      EXPECT_EQ(pages.ImageOriginalWidth(at), 1 + i);
    }
  }
}

// --- Failures ----------------------------------------------------------------------------------

TEST_F(AcquireTest, AJamAddsNoPartialPageAndSaysSo) {
  TVavodIvMIO& mio = StripOf(2, 1);
  SetOptionsByDialog(mio, FeederOptions({{"read-return-value", "SANE_STATUS_JAMMED"}}));
  EXPECT_FALSE(mio.Acquire(0));
  EXPECT_TRUE(mio.Aborting);
  EXPECT_NE(mio.ErrorText.find("jammed"), std::string::npos) << mio.ErrorText;
  EXPECT_EQ(strip.ImageCount(), 2);
  EXPECT_EQ(mio.ParamsCount(), 2);
}

// A stop asked once the first page is in: the feeder reads its next page only once the component
// is done with the one before, so the scan ends there, however slow the component is.
TEST_F(AcquireTest, AStopDuringAFeederScanKeepsThePagesDone) {
  TVavodIvMIO& mio = StripOf(1, 0);
  SetOptionsByDialog(mio, FeederOptions());
  mio.OnProgress = [&](TVavodIvMIO& sender, int32_t) {
    if (strip.ImageCount() == 2) sender.Aborting = true;
  };
  EXPECT_FALSE(mio.Acquire(0));
  EXPECT_TRUE(mio.Aborting);
  EXPECT_EQ(mio.ErrorText, "Scanning was stopped.");
  EXPECT_EQ(strip.ImageCount(), 2);
  EXPECT_EQ(mio.ParamsCount(), 2);
}

// A cancel while a page is being read (set by the progress of its first rows) ends the read with
// nothing of that page, and the device scans its next page whole.
TEST_F(AcquireTest, ACancelInTheMiddleOfAPageDropsThatPage) {
  TIEAcquireError failure;
  const std::unique_ptr<TIEAcquireDevice> device = TIEAcquireDevice::Open(kDevice, failure);
  ASSERT_NE(device, nullptr) << failure.Text;
  TIEAcquireError error;
  for (const auto& [name, value] : ScanOptions("Gray", "8", "150", "Grid")) {
    ASSERT_TRUE(device->SetFromText(name, value, error)) << name << ": " << error.Text;
  }
  std::atomic<bool> cancel{false};
  std::vector<int32_t> seen;
  TIEBitmap page;
  EXPECT_EQ(device->ReadPage(
                page, cancel,
                [&](int32_t percent) {
                  seen.push_back(percent);
                  if (percent > 0) cancel = true;
                },
                failure),
            TIEAcquireRead::Cancelled);
  ASSERT_FALSE(seen.empty());
  EXPECT_LT(seen.back(), 100);
  cancel = false;
  TIEBitmap whole;
  ASSERT_EQ(device->ReadPage(whole, cancel, nullptr, failure), TIEAcquireRead::Page) << failure.Text;
  ASSERT_EQ(ScanImage(kDevice, ScanOptions("Gray", "8", "150", "Grid"), dir / "whole.pnm"), 0);
  const auto oracle = ReadPnmFile(dir / "whole.pnm");
  ASSERT_TRUE(oracle.has_value());
  EXPECT_EQ(DiffersFromPnm(whole, *oracle), "");
  device->EndScan();
}

TEST_F(AcquireTest, APageBeyondTheSizeLimitIsRefused) {
  const int64_t limit = IEAcquireMemoryLimit;
  IEAcquireMemoryLimit = 10000;
  TVavodIvMIO& mio = StripOf(0, -1);
  SetOptionsByDialog(mio, ScanOptions("Color", "8", "300", "Grid"));
  EXPECT_FALSE(mio.Acquire(0));
  IEAcquireMemoryLimit = limit;
  EXPECT_NE(mio.ErrorText.find("larger than a page may be"), std::string::npos) << mio.ErrorText;
  EXPECT_EQ(strip.ImageCount(), 0);
}

// A feeder scan into a strip whose store lies on the temporary disk, run until the disk is full:
// what differs from what is expected ("" when nothing does). The page the strip cannot store
// leaves no page behind and ends the scan, so that the feeder gives no further page; the pages
// before it stay, equal to scanimage's p1.pnm, p2.pnm ... in oracles.
std::string ScanUntilTheDiskIsFull(const SaneOptions& options, bool modeless, const std::filesystem::path& oracles) {
  TIEMViewStore strip(true);
  TVavodIvMIO& mio = strip.GetMIO();
  mio.NativePixelFormat = true;
  mio.TWainParams.SelectedSource = kDevice;
  kestrava::test::SetOptionsByDialog(mio.TWainParams, options);
  int32_t arrived = 0;
  mio.OnAcquireBitmap = [&](TVavodIvMIO&, TIEBitmap&, bool&) { ++arrived; };
  std::ostringstream problems;
  if (modeless) {
    if (!mio.OpenModelessAcquire()) return "the scan did not start: " + mio.ErrorText;
    if (!kestrava::test::PollUntilDone([&] { return mio.PollModelessAcquire(); })) return "the scan did not end";
  } else if (mio.Acquire(0)) {
    problems << "the scan said it was done; ";
  }
  if (!mio.Aborting) problems << "Aborting is not set; ";
  // The store's folder and the system's cause of the write that failed (EFBIG under a limit
  // on the size of files, ENOSPC on a full disk).
  const TIEAcquireError& failure = mio.AcquireFailure;
  if (failure.Problem != TIEAcquireProblem::NotStored || failure.Subject != IETempPath() ||
      (failure.Error != EFBIG && failure.Error != ENOSPC) ||
      mio.ErrorText != "The scanned page could not be stored in the temporary folder \"" +
                           IETempPath() + "\": " + std::strerror(failure.Error) + ".")
    problems << "the reason given: \"" << mio.ErrorText << "\" (error " << failure.Error << "); ";
  const int32_t stored = strip.ImageCount();
  if (stored < 1 || stored >= 10) problems << stored << " pages stored; ";
  if (arrived != stored + 1) problems << arrived << " pages came from the feeder for " << stored << " stored; ";
  if (mio.ParamsCount() != stored) problems << mio.ParamsCount() << " records for " << stored << " pages; ";
  for (int32_t k = 0; k < stored; ++k) {
    TIEBitmap page;
    const auto oracle = ReadPnmFile(oracles / ("p" + std::to_string(k + 1) + ".pnm"));
    const std::string differs = !strip.CopyToIEBitmap(k, page) ? "no image"
                                : !oracle                      ? "no page from scanimage"
                                                               : DiffersFromPnm(page, *oracle);
    if (!differs.empty()) problems << "page " << k + 1 << ": " << differs << "; ";
  }
  return problems.str();
}

// The temporary disk fills up in the middle of a feeder scan of pages of 124 KB. A limit on the
// size of the files the process writes stands in for it; and, where the process may mount one,
// a file system of 600 KB of its own holds the store, with no reserve kept, so that the disk
// itself refuses the store's growth.
TEST_F(AcquireTest, APageTheStripCannotStoreEndsTheScanAndLeavesNoPage) {
  const SaneOptions feeder{{"source", "Automatic Document Feeder"}, {"resolution", "100"}, {"test-picture", "Grid"}};
  ASSERT_EQ(ScanImageBatch(kDevice, feeder, dir.path()), 0);
  struct Case {
    const char* name;
    bool modeless, smallDisk;
  };
  const Case cases[] = {{"Acquire, file size limit", false, false},
                        {"modeless, file size limit", true, false},
                        {"Acquire, small disk", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.smallDisk) {
      const kestrava::test::FileSizeLimit full(400 * 1024);
      EXPECT_EQ(ScanUntilTheDiskIsFull(feeder, c.modeless, dir.path()), "");
      continue;
    }
    const std::filesystem::path disk = dir / "disk";
    std::filesystem::create_directory(disk);
    const kestrava::test::ChildResult result = kestrava::test::OnASmallDisk(disk, 600 * 1024, [&] {
      IESetTempFolder(disk.string() + "/");
      IETempDiskReserve = 0;
      const std::string problems = ScanUntilTheDiskIsFull(feeder, c.modeless, dir.path());
      if (!problems.empty()) std::cerr << c.name << ": " << problems << "\n";
      return problems.empty();
    });
    EXPECT_NE(result, kestrava::test::ChildResult::Failed);
  }
}

TEST_F(AcquireTest, WithoutADeviceNothingIsScannedOrChosen) {
  PrivateSane empty(false);
  TVavodIvMIO& mio = StripOf(0, -1);
  mio.TWainParams.SelectedSource.clear();
  EXPECT_FALSE(mio.Acquire(0));
  EXPECT_EQ(mio.ErrorText, "No scanner was found.");
  int32_t listed = -1;
  mio.TWainParams.OnSelectSource = [&](const std::vector<TIEAcquireSource>& sources, int32_t) {
    listed = static_cast<int32_t>(sources.size());
    return -1;
  };
  EXPECT_FALSE(mio.ChooseAcquireSource(0));
  EXPECT_EQ(listed, 0);
}

TEST_F(AcquireTest, ChoosingASourceAndTheOtherInterface) {
  TVavodIvMIO& mio = StripOf(0, -1);
  mio.TWainParams.SelectedSource.clear();
  std::vector<std::string> names;
  mio.TWainParams.OnSelectSource = [&](const std::vector<TIEAcquireSource>& sources, int32_t current) {
    for (const TIEAcquireSource& s : sources) names.push_back(s.Name);
    EXPECT_EQ(current, -1);
    return 1;
  };
  EXPECT_TRUE(mio.ChooseAcquireSource(0));
  EXPECT_EQ(names, (std::vector<std::string>{"test:0", "test:1"}));
  EXPECT_EQ(mio.TWainParams.SelectedSource, "test:1");
  EXPECT_FALSE(mio.ChooseAcquireSource(1));
  EXPECT_FALSE(mio.Acquire(1));
  EXPECT_EQ(strip.ImageCount(), 0);
}

TEST_F(AcquireTest, ACancelledDialogScansNothing) {
  TVavodIvMIO& mio = StripOf(0, -1);
  mio.TWainParams.VisibleDialog = true;
  mio.TWainParams.OnShowDialog = [](TIEAcquireDevice&) { return false; };
  EXPECT_FALSE(mio.Acquire(0));
  EXPECT_EQ(strip.ImageCount(), 0);
}

// --- The modeless pair --------------------------------------------------------------------------

TEST_F(AcquireTest, AModelessAcquisitionHandsItsPagesOverWhileTheCallerGoesOn) {
  TVavodIvMIO& mio = StripOf(2, 1);
  SetOptionsByDialog(mio, FeederOptions());
  ASSERT_TRUE(mio.OpenModelessAcquire()) << mio.ErrorText;
  EXPECT_FALSE(mio.OpenModelessAcquire());
  // Acquire does nothing while it is open.
  EXPECT_TRUE(mio.Acquire(0));
  std::vector<int32_t> indices;
  mio.OnAfterAcquireBitmap = [&](TVavodIvMIO&, int32_t index) { indices.push_back(index); };
  EXPECT_TRUE(kestrava::test::PollUntilDone([&] { return mio.PollModelessAcquire(); }));
  EXPECT_FALSE(mio.ModelessAcquireOpen());
  EXPECT_EQ(strip.ImageCount(), 12);
  ASSERT_EQ(indices.size(), 10u);
  for (int32_t k = 0; k < 10; ++k) EXPECT_EQ(indices[size_t(k)], 1 + k);
}

TEST_F(AcquireTest, ClosingAModelessAcquisitionStopsIt) {
  TVavodIvMIO& mio = StripOf(0, -1);
  SetOptionsByDialog(mio, FeederOptions({{"read-delay", "yes"}, {"read-delay-duration", "200000"}}));
  ASSERT_TRUE(mio.OpenModelessAcquire()) << mio.ErrorText;
  mio.CloseModelessAcquire();
  EXPECT_FALSE(mio.ModelessAcquireOpen());
  EXPECT_FALSE(mio.PollModelessAcquire());
  EXPECT_EQ(strip.ImageCount(), 0);
}

}  // namespace
