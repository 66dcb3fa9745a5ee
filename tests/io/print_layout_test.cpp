// Where a printed image goes: the placements of a letter page with half-inch margins in every
// size mode and position (of a page of oblong pixels too), the device pixels they become, the
// preview page of a printer page, and the devices and margins that leave nothing to print on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/print_layout.h"

namespace kestrava::test {
namespace {

// Checks the arithmetic that puts an image on a printed page: IEPlaceOnPage turns page, margins,
// size mode and position into a rectangle in inches, IEPrintDeviceRect turns that into device
// pixels, and IEPreviewPage scales a printer page into a box on screen. Success is an empty
// TIEReason; a refusal carries a kind and sometimes numbers. Letter is the base placement, which
// the other helpers copy and alter, so changing its page or margins shifts the expected values in
// both case tables.
TIEPrintPlacement Letter(int32_t sizeMode, int32_t vertical, int32_t horizontal) {
  TIEPrintPlacement p;
  p.PageWidth = 8.5;
  p.PageHeight = 11;
  p.MarginLeft = p.MarginTop = p.MarginRight = p.MarginBottom = 0.5;
  p.SizeMode = sizeMode;
  p.VerticalPosition = vertical;
  p.HorizontalPosition = horizontal;
  return p;
}

// Rectangles are written as x, y, width, height from the page's top left corner. imageDpiY stands
// last with a default so that rows with square pixels can leave it out.
struct PlacementCase {
  const char* name;
  TIEPrintPlacement placement;
  int32_t imageWidth, imageHeight;
  double imageDpi;
  TIEPrintRect inches;
  TIEDeviceRect pixels;  // at 600 dpi
  double imageDpiY = 0;  // 0: imageDpi
};

TIEPrintPlacement Specified(double width, double height, int32_t vertical, int32_t horizontal) {
  TIEPrintPlacement p = Letter(iepsSpecified, vertical, horizontal);
  p.SpecifiedWidth = width;
  p.SpecifiedHeight = height;
  return p;
}

const PlacementCase kPlacements[] = {
    // 8.5 x 11 inches centred in a 7.5 x 10 area reaches over the margins on both sides.
    {"NormalSizeCentredFillsThePage", Letter(iepsNormal, 1, 1), 1700, 2200, 200, {0, 0, 8.5, 11}, {0, 0, 5100, 6600}},
    // The width limits: 7.5 / (1700 / 600) is below 10 / (2200 / 600).
    {"FitKeepsTheAspectWidthLimited", Letter(iepsFit, 1, 1), 1700, 2200, 200,
     {0.5, 0.5 + (10 - 7.5 * 22 / 17) / 2, 7.5, 7.5 * 22 / 17}, {300, 388, 4500, 5823}},
    {"FitTopLeft", Letter(iepsFit, 0, 0), 1700, 2200, 200, {0.5, 0.5, 7.5, 7.5 * 22 / 17}, {300, 300, 4500, 5823}},
    {"StretchFillsTheArea", Letter(iepsStretch, 2, 2), 10, 10, 72, {0.5, 0.5, 7.5, 10}, {300, 300, 4500, 6000}},
    {"SpecifiedSizeRightEdgeOnTheRightMargin", Specified(2, 3, 0, 2), 10, 10, 72, {6, 0.5, 2, 3}, {3600, 300, 1200, 1800}},
    {"SpecifiedSizeBottomCentre", Specified(2, 3, 2, 1), 10, 10, 72, {3.25, 7.5, 2, 3}, {1950, 4500, 1200, 1800}},
    // A fax page of 1728 x 1100 pixels at 204 x 98 dpi is 8.47 x 11.22 inches, upright; fitted
    // into the 7.5 x 10 inch area it keeps those proportions (the width limits).
    {"NormalSizeOfOblongPixelsIsTheirInches", Letter(iepsNormal, 0, 0), 1728, 1100, 204,
     {0.5, 0.5, 1728.0 / 204, 1100.0 / 98}, {300, 300, 5082, 6734}, 98},
    {"FitOfOblongPixelsKeepsTheirProportionsInInches", Letter(iepsFit, 0, 0), 1728, 1100, 204,
     {0.5, 0.5, 7.5, 7.5 * (1100.0 / 98) / (1728.0 / 204)}, {300, 300, 4500, 5963}, 98},
    // A resolution of 1 or less prints one image pixel per device pixel.
    {"NoResolutionTakesTheDevices", Letter(iepsNormal, 0, 0), 600, 1200, 1, {0.5, 0.5, 1, 2}, {300, 300, 600, 1200}},
    {"PositionAboveTwoIgnoresTheMargin", Letter(iepsNormal, 3, 3), 200, 200, 100, {0, 0, 2, 2}, {0, 0, 1200, 1200}},
    {"UnknownSizeModeDrawsNothing", Letter(7, 0, 0), 200, 200, 100, {0.5, 0.5, 0, 0}, {300, 300, 0, 0}},
};

class PlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTest, InchesAndDevicePixels) {
  const PlacementCase& c = GetParam();
  TIEPrintRect placed;
  const double imageDpiY = c.imageDpiY > 0 ? c.imageDpiY : c.imageDpi;
  ASSERT_TRUE(IEPlaceOnPage(c.placement, c.imageWidth, c.imageHeight, c.imageDpi, imageDpiY, 600, 600, placed).Empty());
  // The expected inches are computed in floating point, perhaps in another order of operations, so
  // they get a tolerance; the device pixels are integers and must match exactly.
  EXPECT_NEAR(placed.X, c.inches.X, 1e-9);
  EXPECT_NEAR(placed.Y, c.inches.Y, 1e-9);
  EXPECT_NEAR(placed.Width, c.inches.Width, 1e-9);
  EXPECT_NEAR(placed.Height, c.inches.Height, 1e-9);
  EXPECT_EQ(IEPrintDeviceRect(placed, 600, 600), c.pixels);
}

// The case name becomes part of the test name, so GoogleTest needs it unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Letter, PlacementTest, ::testing::ValuesIn(kPlacements),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlacementTest, FitWorkedExampleIsSevenAndAHalfBy9706AtHalfAnInchBy0647) {
  TIEPrintRect placed;
  ASSERT_TRUE(IEPlaceOnPage(Letter(iepsFit, 1, 1), 1700, 2200, 200, 200, 600, 600, placed).Empty());
  EXPECT_NEAR(placed.Width, 7.5, 0.0005);
  EXPECT_NEAR(placed.Height, 9.706, 0.0005);
  EXPECT_NEAR(placed.X, 0.5, 0.0005);
  EXPECT_NEAR(placed.Y, 0.647, 0.0005);
}

struct RefusalCase {
  const char* name;
  TIEPrintPlacement placement;
  int32_t deviceDpi;
  TIEReasonKind says;
  std::vector<int64_t> numbers;  // the page in thousandths of an inch, for margins that leave nothing
};

TIEPrintPlacement WithPage(double width, double height) {
  TIEPrintPlacement p = Letter(iepsNormal, 1, 1);
  p.PageWidth = width;
  p.PageHeight = height;
  return p;
}

TIEPrintPlacement WithMargins(double left, double top, double right, double bottom) {
  TIEPrintPlacement p = Letter(iepsNormal, 1, 1);
  p.MarginLeft = left;
  p.MarginTop = top;
  p.MarginRight = right;
  p.MarginBottom = bottom;
  return p;
}

// Margins that use up the page exactly are refused too: 4.25 + 4.25 = 8.5 leaves a width of 0,
// while 6 + 6 = 12 exceeds the height of 11. Only these refusals carry numbers, 8.5 x 11 inches as
// 8500 and 11000.
const RefusalCase kRefusals[] = {
    {"DeviceWithoutResolution", Letter(iepsNormal, 1, 1), 0, TIEReasonKind::PrinterNoResolution, {}},
    {"PageWithoutWidth", WithPage(0, 11), 600, TIEReasonKind::PrinterNoPageSize, {}},
    {"PageWithoutHeight", WithPage(8.5, 0), 600, TIEReasonKind::PrinterNoPageSize, {}},
    {"MarginsAsWideAsThePage", WithMargins(4.25, 0.5, 4.25, 0.5), 600, TIEReasonKind::NoPrintableArea, {8500, 11000}},
    {"MarginsTallerThanThePage", WithMargins(0.5, 6, 0.5, 6), 600, TIEReasonKind::NoPrintableArea, {8500, 11000}},
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, SaysWhyAndPlacesNothing) {
  const RefusalCase& c = GetParam();
  // Starts out non-zero, so the zeros checked below prove that a refusal clears the size and does
  // not merely leave the rectangle alone.
  TIEPrintRect placed{1, 1, 1, 1};
  const TIEReason why = IEPlaceOnPage(c.placement, 100, 100, 100, 100, c.deviceDpi, c.deviceDpi, placed);
  EXPECT_EQ(why.Kind, c.says) << why.Text;
  EXPECT_EQ(why.Numbers, c.numbers);
  EXPECT_EQ(placed.Width, 0);
  EXPECT_EQ(placed.Height, 0);
}

INSTANTIATE_TEST_SUITE_P(Devices, RefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// The numbers fit a box reduced by 5 pixels each way, to 400 x 500. The smaller ratio wins: 500 /
// 6600 = 0.0758 is below 400 / 5100 = 0.0784. The width is then 5100 x 0.0758 = 386.4, cut to 386,
// and the resolution 600 x 0.0758 = 45.5, cut to 45.
TEST(PreviewPageTest, LetterAt600DpiInA405By505BoxIs386By500) {
  TIEPreviewPage page;
  ASSERT_TRUE(IEPreviewPage(405, 505, {5100, 6600, 600, 600}, page).Empty());
  EXPECT_EQ(page.Width, 386);
  EXPECT_EQ(page.Height, 500);
  EXPECT_DOUBLE_EQ(page.Factor, 500.0 / 6600);
  EXPECT_EQ(page.DpiX, 45);
  EXPECT_EQ(page.DpiY, 45);
}

// Here 400 / 6600 is the smaller ratio, and 5100 x 400 / 6600 = 309.1 gives the height of 309.
TEST(PreviewPageTest, LandscapePageIsLimitedByTheWidth) {
  TIEPreviewPage page;
  ASSERT_TRUE(IEPreviewPage(405, 505, {6600, 5100, 600, 600}, page).Empty());
  EXPECT_EQ(page.Width, 400);
  EXPECT_EQ(page.Height, 309);
}

// A zero on one axis is enough for a refusal, even when the other axis is valid.
TEST(PreviewPageTest, PrinterWithoutSizeOrResolutionAndTinyBoxesAreRefused) {
  TIEPreviewPage page;
  EXPECT_EQ(IEPreviewPage(405, 505, {0, 6600, 600, 600}, page).Kind, TIEReasonKind::PrinterNoPageSize);
  EXPECT_EQ(IEPreviewPage(405, 505, {5100, 6600, 0, 600}, page).Kind, TIEReasonKind::PrinterNoResolution);
  EXPECT_EQ(IEPreviewPage(5, 5, {5100, 6600, 600, 600}, page).Kind, TIEReasonKind::PreviewTooSmall);
  EXPECT_EQ(page.Width, 0);
}

}  // namespace
}  // namespace kestrava::test
