// Tests of the single-image component's scanning through SANE's "test" backend, with a private
// configuration that lists that backend alone: the image it takes equals scanimage's output for
// the same options, pixel for pixel, whether the component holds its own image, an attached
// view's or a caller's platform bitmap (a deep scan as 8 bits a sample there, or a failure that
// says why); OnAcquireBitmap sees every page of a feeder first and may keep one for itself or
// stop the scan; a jam leaves the image as it was; the modeless pair.
// Also what a caller's platform bitmap means to loads and saves (ImageMagick as the oracle).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/iefilebuffer.h"
#include "io/acquire_device.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "platform/tbitmap.h"
#include "tests/core/scoped_value.h"
#include "tests/io/io_fakes.h"
#include "tests/io/io_test_support.h"
#include "tests/support/sane_backend.h"

namespace {

using kestrava::test::DiffersFromPnm;
using kestrava::test::FeederOptions;
using kestrava::test::PnmImage;
using kestrava::test::PrivateSane;
using kestrava::test::ReadPnmFile;
using kestrava::test::SaneOptions;
using kestrava::test::ScopedValue;
using kestrava::test::ScanImage;
using kestrava::test::ScanImageBatch;
using kestrava::test::ScanOptions;
using kestrava::test::TempDir;

constexpr const char* kDevice = "test:0";

class IOAcquireTest : public kestrava::test::IOUnitTest {
 protected:
  void SetUp() override {
    IOUnitTest::SetUp();
    KESTRAVA_REQUIRE_TOOL("scanimage");
    io.TWainParams.SelectedSource = kDevice;
    io.SetNativePixelFormat(true);
  }

  // The options are set as the user sets them in the dialog over the device.
  void SetOptionsByDialog(const SaneOptions& options) { kestrava::test::SetOptionsByDialog(io.TWainParams, options); }

  // scanimage's page for the options.
  PnmImage Oracle(const SaneOptions& options, const std::string& name = "oracle.pnm") {
    EXPECT_EQ(ScanImage(kDevice, options, dir / name), 0);
    const std::optional<PnmImage> oracle = ReadPnmFile(dir / name);
    EXPECT_TRUE(oracle.has_value());
    return oracle.value_or(PnmImage{});
  }

  // A white grey image to see whether a scan changed it.
  static void MakeWhite(TIEBitmap& image) {
    image.Allocate(3, 2, ie8g);
    image.Fill(255);
  }

  PrivateSane sane;
  TempDir dir;
  TVavodIvIO io;
};

// --- The image equals scanimage's for the same options ------------------------------------------

struct ScanCase {
  const char* name;
  SaneOptions options;
  TIEPixelFormat format;
  int32_t dpi, bits, samples;
};

class IOAcquireOracleTest : public IOAcquireTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(IOAcquireOracleTest, ImageEqualsScanimagePixelForPixel) {
  const ScanCase& c = GetParam();
  SetOptionsByDialog(c.options);
  ASSERT_TRUE(io.Acquire(0)) << io.AcquireError;
  EXPECT_FALSE(io.Aborting);
  TIEBitmap& image = *io.GetIEBitmap();
  EXPECT_EQ(image.GetPixelFormat(), c.format);
  EXPECT_EQ(DiffersFromPnm(image, Oracle(c.options)), "");
  const TIOParamsVals& p = io.Params();
  EXPECT_EQ(p.DpiX, c.dpi);
  EXPECT_EQ(p.DpiY, c.dpi);
  EXPECT_EQ(p.BitsPerSample, c.bits);
  EXPECT_EQ(p.SamplesPerPixel, c.samples);
  EXPECT_EQ(p.Width, image.GetWidth());
  EXPECT_EQ(p.Height, image.GetHeight());
}

INSTANTIATE_TEST_SUITE_P(
    SaneTestBackend, IOAcquireOracleTest,
    ::testing::Values(ScanCase{"BlackAndWhite", ScanOptions("Gray", "1", "100", "Grid"), ie1g, 100, 1, 1},
                      ScanCase{"Grey8", ScanOptions("Gray", "8", "150", "Color pattern"), ie8g, 150, 8, 1},
                      ScanCase{"Grey16", ScanOptions("Gray", "16", "75", "Color pattern"), ie16g, 75, 16, 1},
                      ScanCase{"Colour", ScanOptions("Color", "8", "100", "Color pattern"), ie24RGB, 100, 8, 3},
                      ScanCase{"Colour16", ScanOptions("Color", "16", "50", "Color pattern"), ieRGB48, 50, 16, 3}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return std::string(info.param.name); });

TEST_F(IOAcquireTest, WithoutTheNativeFormatEveryImageButBlackAndWhiteIsColour) {
  io.SetNativePixelFormat(false);
  SetOptionsByDialog(ScanOptions("Gray", "16", "50", "Color pattern"));
  ASSERT_TRUE(io.Acquire(0)) << io.AcquireError;
  EXPECT_EQ(io.GetIEBitmap()->GetPixelFormat(), ie24RGB);
  SetOptionsByDialog(ScanOptions("Gray", "1", "50", "Grid"));
  ASSERT_TRUE(io.Acquire(0)) << io.AcquireError;
  EXPECT_EQ(io.GetIEBitmap()->GetPixelFormat(), ie1g);
}

TEST_F(IOAcquireTest, TheImageOfAnAttachedViewOrPlatformBitmapTakesTheScan) {
  const SaneOptions options = ScanOptions("Color", "8", "60", "Color pattern");
  const PnmImage oracle = Oracle(options);
  SetOptionsByDialog(options);

  kestrava::test::FakeView view;
  io.SetAttachedVavodIv(&view);
  ASSERT_TRUE(io.Acquire(0)) << io.AcquireError;
  EXPECT_EQ(DiffersFromPnm(*view.image, oracle), "");
  EXPECT_GT(view.notifies, 0) << "the view is told of its new image";
  EXPECT_EQ(view.dpiX, 60);

  TBitmap bitmap;
  io.SetAttachedBitmap(&bitmap);
  EXPECT_EQ(io.GetTBitmap(), &bitmap);
  ASSERT_TRUE(io.Acquire(0)) << io.AcquireError;
  ASSERT_EQ(bitmap.GetPixelFormat(), pf24bit);
  TIEBitmap rows;
  rows.EncapsulateTBitmap(&bitmap, false);
  EXPECT_EQ(DiffersFromPnm(rows, oracle), "");
  EXPECT_EQ(view.notifies, 1) << "the view was detached";
}

// scanimage's 16-bit page as 8 bits a sample: the high byte of each.
PnmImage HighBytes(const PnmImage& deep) {
  PnmImage shallow = deep;
  shallow.bytesPerSample = 1;
  shallow.pixels.clear();
  for (size_t i = 0; i < deep.pixels.size(); i += 2) shallow.pixels.push_back(deep.pixels[i]);
  return shallow;
}

// A platform bitmap holds 8 bits a sample at most: a 16-bit grey or 48-bit colour scan goes into
// the caller's bitmap as 8-bit grey or 24-bit colour, the high byte of each of scanimage's
// samples. A bitmap the machine has no memory for fails the scan, saying so, and keeps its
// pixels.
TEST_F(IOAcquireTest, ADeepScanGoesIntoAPlatformBitmapAtEightBitsASample) {
  struct Case {
    const char* name;
    SaneOptions options;
    TPixelFormat format;
  };
  const Case cases[] = {{"Grey16", ScanOptions("Gray", "16", "50", "Color pattern"), pf8bit},
                        {"Colour48", ScanOptions("Color", "16", "50", "Color pattern"), pf24bit}};
  TBitmap bitmap;
  io.SetAttachedBitmap(&bitmap);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PnmImage oracle = HighBytes(Oracle(c.options));
    SetOptionsByDialog(c.options);
    ASSERT_TRUE(io.Acquire(0)) << io.AcquireError;
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(bitmap.GetPixelFormat(), c.format);
    EXPECT_EQ(bitmap.GetWidth(), oracle.width);
    EXPECT_EQ(DiffersFromPnm(*io.GetIEBitmap(), oracle), "");
    EXPECT_EQ(io.Params().BitsPerSample, 8);

    ASSERT_TRUE(bitmap.SetSize(3, 2));
    const ScopedValue<int64_t> memory(IEReportedMemory, 1024);
    EXPECT_FALSE(io.Acquire(0));
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(io.AcquireError, "The scanned page could not be stored in the image.");
    EXPECT_EQ(bitmap.GetWidth(), 3);
    EXPECT_EQ(bitmap.GetHeight(), 2);
  }
  io.SetAttachedBitmap(nullptr);
}

// --- What the caller's handler does ----------------------------------------------------------------

TEST_F(IOAcquireTest, TheHandlerSeesEveryFeederPageFirstAndTheImageKeepsTheLast) {
  ASSERT_EQ(ScanImageBatch(kDevice, FeederOptions(), dir.path()), 0);
  SetOptionsByDialog(FeederOptions());
  std::vector<std::string> differences;
  io.OnAcquireBitmap = [&](TVavodIvIO&, TIEBitmap& image, bool&) {
    const auto page = ReadPnmFile(dir / ("p" + std::to_string(differences.size() + 1) + ".pnm"));
    differences.push_back(page ? DiffersFromPnm(image, *page) : "no page from scanimage");
  };
  ASSERT_TRUE(io.Acquire(0)) << io.AcquireError;
  EXPECT_EQ(differences, std::vector<std::string>(10));
  const auto last = ReadPnmFile(dir / "p10.pnm");
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(DiffersFromPnm(*io.GetIEBitmap(), *last), "");

  // A handler that takes the pages for itself leaves the image alone.
  MakeWhite(*io.GetIEBitmap());
  int32_t taken = 0;
  io.OnAcquireBitmap = [&](TVavodIvIO&, TIEBitmap&, bool& handled) {
    ++taken;
    handled = true;
  };
  ASSERT_TRUE(io.Acquire(0)) << io.AcquireError;
  EXPECT_EQ(taken, 10);
  EXPECT_EQ(io.GetIEBitmap()->GetWidth(), 3);
}

TEST_F(IOAcquireTest, AHandlerThatSetsAbortingStopsTheScan) {
  // The feeder reads its next page only once the handler is done with the one before.
  SetOptionsByDialog(FeederOptions());
  int32_t seen = 0;
  io.OnAcquireBitmap = [&](TVavodIvIO& sender, TIEBitmap&, bool&) {
    ++seen;
    sender.Aborting = true;
  };
  int32_t reports = 0;
  io.OnProgress = [&](TVavodIvIO&, int32_t percent) {
    EXPECT_GE(percent, 0);
    EXPECT_LE(percent, 100);
    ++reports;
  };
  EXPECT_FALSE(io.Acquire(0));
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(io.AcquireError, "Scanning was stopped.");
  EXPECT_EQ(seen, 1);
  EXPECT_GT(reports, 0);
  EXPECT_GT(io.GetIEBitmap()->GetWidth(), 3) << "the page taken before the stop stays";
}

// --- Failures ------------------------------------------------------------------------------------

TEST_F(IOAcquireTest, AJamOrACancelledDialogLeavesTheImageAsItWas) {
  MakeWhite(*io.GetIEBitmap());
  SetOptionsByDialog(FeederOptions({{"read-return-value", "SANE_STATUS_JAMMED"}}));
  EXPECT_FALSE(io.Acquire(0));
  EXPECT_TRUE(io.Aborting);
  EXPECT_NE(io.AcquireError.find("jammed"), std::string::npos) << io.AcquireError;
  EXPECT_EQ(io.GetIEBitmap()->GetWidth(), 3);

  io.TWainParams.OnShowDialog = [](TIEAcquireDevice&) { return false; };
  EXPECT_FALSE(io.Acquire(0));
  EXPECT_EQ(io.AcquireError, "");
  EXPECT_EQ(io.GetIEBitmap()->GetWidth(), 3);

  // Only SANE is there to scan through.
  EXPECT_FALSE(io.Acquire(1));
  PrivateSane empty(false);
  io.TWainParams.SelectedSource.clear();
  EXPECT_FALSE(io.Acquire(0));
  EXPECT_EQ(io.AcquireError, "No scanner was found.");
}

// --- The modeless pair ------------------------------------------------------------------------------

TEST_F(IOAcquireTest, AModelessScanHandsItsPagesOverWhileTheCallerGoesOn) {
  ASSERT_EQ(ScanImageBatch(kDevice, FeederOptions(), dir.path()), 0);
  SetOptionsByDialog(FeederOptions());
  int32_t seen = 0;
  io.OnAcquireBitmap = [&](TVavodIvIO&, TIEBitmap&, bool&) { ++seen; };
  ASSERT_TRUE(io.OpenModelessAcquire()) << io.AcquireError;
  EXPECT_FALSE(io.OpenModelessAcquire());
  // A scan that waits does nothing while it is open.
  EXPECT_TRUE(io.Acquire(0));
  EXPECT_EQ(seen, 0);
  EXPECT_TRUE(kestrava::test::PollUntilDone([&] { return io.PollModelessAcquire(); }));
  EXPECT_FALSE(io.ModelessAcquireOpen());
  EXPECT_EQ(seen, 10);
  const auto last = ReadPnmFile(dir / "p10.pnm");
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(DiffersFromPnm(*io.GetIEBitmap(), *last), "");

  // Closed before it ends, it stops.
  SetOptionsByDialog(FeederOptions({{"read-delay", "yes"}, {"read-delay-duration", "200000"}}));
  ASSERT_TRUE(io.OpenModelessAcquire()) << io.AcquireError;
  io.CloseModelessAcquire();
  EXPECT_FALSE(io.ModelessAcquireOpen());
  EXPECT_FALSE(io.PollModelessAcquire());
}

// --- A caller's platform bitmap ----------------------------------------------------------------------

class IOPlatformBitmapTest : public kestrava::test::IOUnitTest {
 protected:
  TempDir dir;
  TVavodIvIO io;
  TBitmap bitmap;
};

TEST_F(IOPlatformBitmapTest, LoadsWriteIntoTheBitmapAndSavesReadFromIt) {
  KESTRAVA_REQUIRE_TOOL("convert");
  // A TIFF with an alpha channel, and what ImageMagick makes of it without.
  const std::string tiff = (dir / "in.tif").string();
  ASSERT_TRUE(kestrava::test::Convert({"-size", "9x7", "gradient:red-blue", "-depth", "8", "-alpha", "set",
                                       "-channel", "A", "-evaluate", "set", "50%", "+channel", tiff}));
  ASSERT_TRUE(kestrava::test::Convert({tiff, "-alpha", "off", "-depth", "8", (dir / "in.ppm").string()}));
  const auto oracle = ReadPnmFile(dir / "in.ppm");
  ASSERT_TRUE(oracle.has_value());

  io.SetAttachedBitmap(&bitmap);
  EXPECT_EQ(io.GetTBitmap(), &bitmap);
  io.LoadFromFile(tiff);
  ASSERT_FALSE(io.Aborting);
  ASSERT_EQ(bitmap.GetWidth(), 9);
  ASSERT_EQ(bitmap.GetHeight(), 7);
  EXPECT_FALSE(io.GetIEBitmap()->HasAlphaChannel()) << "a platform bitmap holds no alpha";
  TIEBitmap rows;
  rows.EncapsulateTBitmap(&bitmap, false);
  EXPECT_EQ(DiffersFromPnm(rows, *oracle), "");

  // The caller draws on the bitmap at another size; a save writes what it holds now.
  ASSERT_TRUE(bitmap.SetSize(5, 4));
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 5; ++x) {
      uint8_t* pixel = bitmap.ScanLine(y) + 3 * x;
      pixel[0] = uint8_t(40 * x);  // blue
      pixel[1] = uint8_t(60 * y);  // green
      pixel[2] = 200;              // red
    }
  io.Params().SetDefaults();
  EXPECT_EQ(io.Params().Width, 5) << "the record's defaults take the bitmap's size";
  EXPECT_EQ(io.Params().Height, 4);
  const std::string out = (dir / "out.tif").string();
  io.SaveToFile(out);
  ASSERT_FALSE(io.Aborting);
  ASSERT_TRUE(kestrava::test::Convert({out, "-depth", "8", (dir / "out.ppm").string()}));
  const auto saved = ReadPnmFile(dir / "out.ppm");
  ASSERT_TRUE(saved.has_value());
  rows.EncapsulateTBitmap(&bitmap, false);
  EXPECT_EQ(DiffersFromPnm(rows, *saved), "");

  // Detached, the component goes back to an image of its own and leaves the bitmap alone.
  io.SetAttachedBitmap(nullptr);
  EXPECT_EQ(io.GetTBitmap(), nullptr);
  io.LoadFromFile(tiff);
  EXPECT_EQ(bitmap.GetWidth(), 5);
}

}  // namespace
