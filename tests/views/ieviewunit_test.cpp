// Tests of the view unit: once started, drawing with a zoom filter resamples through that filter
// of the processing library (colour pages, grey and palette pages as colour, pages of 16 bits a
// sample as their 8-bit picture, black-and-white pages enlarged as grey or kept black and white
// by the projections); stopped, it draws nearest-neighbour again. And the start-up the program
// runs: the registered hooks start the units the views stand on and stop them again.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/ieresamplebox.h"
#include "io/iocodecs.h"
#include "io/iolzw.h"
#include "io/ioregistry.h"
#include "processing/ieresample.h"
#include "tests/support/heap_peak.h"
#include "tests/support/view_units.h"
#include "views/ieviewunit.h"

namespace {

constexpr int32_t kX = 2, kY = 1;  // where the drawing lands in the destination
constexpr uint8_t kUntouched = 0x5A;

struct FilterCase {
  TIEPixelFormat format;
  TResampleFilter filter;
  int32_t width, height;  // the drawn size, from a 7 x 5 source
};

class ViewUnitFilter : public ::testing::TestWithParam<FilterCase> {
 protected:
  void SetUp() override { IEViewUnitStartup(); }
  void TearDown() override { IEViewUnitShutdown(); }
};

void FillPattern(TIEBitmap& source) {
  for (int32_t y = 0; y < source.GetHeight(); ++y) {
    uint8_t* row = source.GetScanline(y);
    for (int32_t i = 0; i < source.GetRowLen(); ++i) row[i] = static_cast<uint8_t>(i * 53 + y * 97);
  }
}

// The drawn rectangle equals the filter's resample of the whole source at the drawn size, and
// nothing around it is written.
TEST_P(ViewUnitFilter, DrawingEqualsTheFiltersResample) {
  const FilterCase& c = GetParam();
  TIEBitmap source(7, 5, c.format);
  FillPattern(source);
  for (int32_t i = 0; c.format == ie8p && i < 256; ++i) {
    source.SetPaletteColor(i, TIERGBTriple{uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3)});
  }
  TIEBitmap drawn(c.width + 4, c.height + 3, ie24RGB);
  drawn.Fill(TColor(kUntouched * 0x010101));
  source.DrawToTIEBitmap(drawn, nullptr, nullptr, kX, kY, c.width, c.height, 0, 0, 7, 5, false, false, 255, c.filter);

  const bool projection = c.filter == rfProjectBW || c.filter == rfProjectWB;
  TIEBitmap expected(c.width, c.height, c.format == ie1g && projection ? ie1g : ie24RGB);
  if (c.format == ie1g) {
    IEResampleFilterRGB24(source, expected, c.filter);
  } else if (c.format == ie24RGB) {
    IEResample(source, expected, c.filter);
  } else if (c.format == ie16g || c.format == ieRGB48) {  // as the 8-bit picture the row kernels draw
    TIEBitmap picture(7, 5, ie24RGB);
    source.DrawToTIEBitmap(picture, nullptr, nullptr, 0, 0, 7, 5, 0, 0, 7, 5, false, false, 255, rfNone);
    IEResample(picture, expected, c.filter);
  } else {  // grey and palette pages are smoothed as their colour picture
    TIEBitmap colour;
    colour.Assign(&source);
    ASSERT_TRUE(colour.ConvertToPixelFormat(ie24RGB));
    IEResample(colour, expected, c.filter);
  }
  for (int32_t y = 0; y < drawn.GetHeight(); ++y) {
    for (int32_t x = 0; x < drawn.GetWidth(); ++x) {
      const bool inside = x >= kX && x < kX + c.width && y >= kY && y < kY + c.height;
      const TIERGBTriple want = inside ? expected.GetPixelAsRGB(x - kX, y - kY) : TIERGBTriple{kUntouched, kUntouched, kUntouched};
      ASSERT_EQ(drawn.GetPixelAsRGB(x, y), want) << x << "," << y;
    }
  }
  if (c.format == ie8g || c.format == ie8p) {  // the stretch used for thumbnails alike
    TIEBitmap stretched(c.width, c.height, ie24RGB);
    source.StretchRectTo(stretched, 0, 0, c.width, c.height, 0, 0, 7, 5, c.filter, 0);
    for (int32_t y = 0; y < c.height; ++y) {
      for (int32_t x = 0; x < c.width; ++x) ASSERT_EQ(stretched.GetPixelAsRGB(x, y), expected.GetPixelAsRGB(x, y));
    }
  }
}

std::vector<FilterCase> FilterCases() {
  std::vector<FilterCase> cases;
  for (int f = rfTriangle; f <= rfProjectWB; ++f) {
    const auto filter = static_cast<TResampleFilter>(f);
    cases.push_back({ie24RGB, filter, 17, 12});  // 250 %
    cases.push_back({ie24RGB, filter, 3, 2});    // about a third
    cases.push_back({ie1g, filter, 17, 12});     // reductions of black and white are box averages
  }
  // Grey is resampled as grey and made colour after: every filter, enlarged and reduced.
  for (int f = rfTriangle; f <= rfProjectWB; ++f) {
    cases.push_back({ie8g, static_cast<TResampleFilter>(f), 17, 12});
    cases.push_back({ie8g, static_cast<TResampleFilter>(f), 3, 2});
  }
  cases.push_back({ie8p, rfFastLinear, 3, 2});
  cases.push_back({ie8p, rfLanczos3, 17, 12});
  // 16 bits a sample are smoothed as their 8-bit picture.
  for (const TIEPixelFormat format : {ie16g, ieRGB48}) {
    cases.push_back({format, rfFastLinear, 3, 2});
    cases.push_back({format, rfTriangle, 17, 12});
    cases.push_back({format, rfLanczos3, 3, 2});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryFilter, ViewUnitFilter, ::testing::ValuesIn(FilterCases()), [](const auto& info) {
  const FilterCase& c = info.param;
  const char* kind = c.format == ie1g     ? "bits"
                     : c.format == ie8g    ? "grey"
                     : c.format == ie8p    ? "palette"
                     : c.format == ie16g   ? "grey16"
                     : c.format == ieRGB48 ? "colour48"
                                           : "colour";
  return std::string(kind) + "_filter" + std::to_string(c.filter) + "_" +
         std::to_string(c.width) + "x" + std::to_string(c.height);
});

// A part of a grey image is drawn as that part of its colour picture is, at every filter that
// keeps it grey.
TEST(ViewUnit, APartOfAGreyImageIsDrawnAsItsColourPicture) {
  IEViewUnitStartup();
  TIEBitmap grey(41, 29, ie8g);
  FillPattern(grey);
  TIEBitmap colour;
  colour.Assign(&grey);
  ASSERT_TRUE(colour.ConvertToPixelFormat(ie24RGB));
  for (int f = rfTriangle; f <= rfBicubic; ++f) {
    const auto filter = static_cast<TResampleFilter>(f);
    for (const auto& [w, h] : {std::pair{9, 7}, std::pair{50, 33}}) {
      TIEBitmap drawn(w, h, ie24RGB), expected(w, h, ie24RGB);
      grey.DrawToTIEBitmap(drawn, nullptr, nullptr, 0, 0, w, h, 5, 3, 30, 21, false, false, 255, filter);
      colour.DrawToTIEBitmap(expected, nullptr, nullptr, 0, 0, w, h, 5, 3, 30, 21, false, false, 255, filter);
      for (int32_t y = 0; y < h; ++y) {
        ASSERT_EQ(std::memcmp(drawn.GetScanline(y), expected.GetScanline(y), size_t(w) * 3), 0)
            << "filter " << f << ", " << w << "x" << h << ", row " << y;
      }
    }
  }
  IEViewUnitShutdown();
}

// A large grey page drawn small (its thumbnail, the page fitted to the window) is read where it
// lies: neither a copy of it nor a colour picture of it is made on the way.
TEST(ViewUnit, AGreyPageIsDrawnSmallWithoutACopyOfIt) {
  if (!kestrava::test::HeapPeak::Available()) GTEST_SKIP() << "no heap meter in this build";
  IEViewUnitStartup();
  TIEBitmap page(2400, 1800, ie8g);
  FillPattern(page);
  const int64_t pageBytes = int64_t{page.GetRowLen()} * page.GetHeight();
  for (TResampleFilter filter : {rfFastLinear, rfBilinear, rfTriangle, rfLanczos3}) {
    TIEBitmap thumbnail(120, 90, ie24RGB);
    kestrava::test::HeapPeak peak;
    page.DrawToTIEBitmap(thumbnail, nullptr, nullptr, 0, 0, 120, 90, 0, 0, 2400, 1800, false, false, 255, filter);
    EXPECT_LT(peak.Peak(), pageBytes / 4) << "filter " << int(filter);
  }
  IEViewUnitShutdown();
}

TEST(ViewUnit, StoppedTheDrawingIsNearestNeighbourAgain) {
  IEViewUnitStartup();
  IEViewUnitShutdown();
  EXPECT_EQ(IEDrawResampler, nullptr);
  TIEBitmap bits(4, 4, ie1g);
  bits.Fill(0);
  bits.FillRect(2, 0, 3, 3, 1);
  TIEBitmap grey(16, 4, ie24RGB);
  bits.DrawToTIEBitmap(grey, nullptr, nullptr, 0, 0, 16, 4, 0, 0, 4, 4, false, false, 255, rfFastLinear);
  for (int32_t x = 0; x < 16; ++x) EXPECT_EQ(grey.GetScanline(1)[3 * x], x >= 8 ? 255 : 0) << x;
}

// Every unit a view needs is up between the start and the stop: the resampler, the format
// registry with the codecs of both input/output libraries, the LZW coders.
TEST(ViewUnit, TheProgramsStartUpStartsTheUnitsAndTheStopEndsThem) {
  kestrava::test::StartViewUnits();
  EXPECT_NE(IEDrawResampler, nullptr);
  EXPECT_GT(IEFileFormatCount(), 0);
  EXPECT_NE(IEFormatCodec(ioTIFF).Read, nullptr);
  EXPECT_NE(IEFormatCodec(ioPNG).Write, nullptr);
  EXPECT_NE(IEGlobalTIFFLZWDecompress, nullptr);
  kestrava::test::StopViewUnits();
  EXPECT_EQ(IEDrawResampler, nullptr);
  EXPECT_EQ(IEFileFormatCount(), 0);
  EXPECT_EQ(IEFormatCodec(ioPNG).Write, nullptr);
  EXPECT_EQ(IEGlobalTIFFLZWDecompress, nullptr);
}

}  // namespace
