// The main window showing a colour document at fit: the page view and the thumbnails draw the
// pages reduced through the zoom filter, not pixel by pixel. The oracle is an area-weighted box
// reduction of the page computed here. The pages are a one-pixel checkerboard of two colours
// that follow smooth gradients, far apart (a fine halftone): any averaging reduction gives the
// mean of the two, whatever its exact footprint, while a drawing that picks single pixels lands
// on one or the other, half their distance away.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "annotations/ievect.h"
#include "app/main_window.h"
#include "core/iebitmap.h"
#include "core/iegeometry.h"
#include "core/ieprogress.h"
#include "io/ioparams.h"
#include "io/tiff/tiff_write.h"
#include "tests/app/main_window_fixture.h"
#include "views/vavodivmview.h"
#include "views/vavodivview.h"

namespace {

// Large enough that the page view at fit and the thumbnail reduce it several times over.
constexpr int32_t kPageWidth = 1800, kPageHeight = 1350;
// How far apart the two colours of the checkerboard are in every sample.
constexpr int32_t kContrast = 150;
// Mean difference per sample between the drawing and the box reduction: a filtered drawing
// stays well under it, a pixel-picking one is about kContrast / 2 off.
constexpr double kFilteredTolerance = 10;

// Checkerboard cells alternate between a gradient and the same gradient kContrast brighter;
// the gradients run across, down and diagonally, differently on every page.
void PaintHalftone(TIEBitmap& page, int32_t pageIndex) {
  page.Allocate(kPageWidth, kPageHeight, ie24RGB);
  for (int32_t y = 0; y < kPageHeight; ++y) {
    uint8_t* row = page.GetScanline(y);
    for (int32_t x = 0; x < kPageWidth; ++x) {
      const int32_t across = x * 100 / kPageWidth, down = y * 100 / kPageHeight;
      const int32_t base[3] = {pageIndex == 0 ? across : down, pageIndex == 0 ? down : across, (across + down) / 2};
      const int32_t lift = (x + y) % 2 == 0 ? 0 : kContrast;
      for (int c = 0; c < 3; ++c) row[3 * x + c] = static_cast<uint8_t>(base[c] + lift);
    }
  }
}

// The page reduced to w x h by averaging, for every destination pixel, the source area it
// covers, partly covered pixels weighted by the part covered. Blue, green, red per pixel.
std::vector<double> BoxReduction(TIEBitmap& page, int32_t w, int32_t h) {
  const double fx = double(page.GetWidth()) / w, fy = double(page.GetHeight()) / h;
  std::vector<double> out(size_t(w) * h * 3);
  for (int32_t j = 0; j < h; ++j) {
    const double y0 = j * fy, y1 = (j + 1) * fy;
    for (int32_t i = 0; i < w; ++i) {
      const double x0 = i * fx, x1 = (i + 1) * fx;
      double sum[3] = {}, area = 0;
      for (auto y = int32_t(y0); y < std::min<double>(y1, page.GetHeight()); ++y) {
        const double wy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
        const uint8_t* row = page.GetScanline(y);
        for (auto x = int32_t(x0); x < std::min<double>(x1, page.GetWidth()); ++x) {
          const double wt = wy * (std::min<double>(x + 1, x1) - std::max<double>(x, x0));
          for (int c = 0; c < 3; ++c) sum[c] += wt * row[3 * x + c];
          area += wt;
        }
      }
      for (int c = 0; c < 3; ++c) out[(size_t(j) * w + i) * 3 + c] = sum[c] / area;
    }
  }
  return out;
}

// Mean absolute difference per sample between the w x h area of shot at (left, top) and the
// box reduction of the page to that size.
double DifferenceFromBoxReduction(const QImage& shot, int32_t left, int32_t top, int32_t w, int32_t h,
                                  TIEBitmap& page) {
  const std::vector<double> box = BoxReduction(page, w, h);
  double total = 0;
  for (int32_t j = 0; j < h; ++j) {
    for (int32_t i = 0; i < w; ++i) {
      const QRgb p = shot.pixel(left + i, top + j);
      const double* b = &box[(size_t(j) * w + i) * 3];
      total += std::abs(qBlue(p) - b[0]) + std::abs(qGreen(p) - b[1]) + std::abs(qRed(p) - b[2]);
    }
  }
  return total / (3.0 * w * h);
}

class ColourDocumentAtFit : public MainWindowFixture {};

TEST_F(ColourDocumentAtFit, PageAndThumbnailsAreFilteredReductions) {
  const std::string document = (Dir / "colour.tif").string();
  TIEBitmap pages[2];
  for (int32_t i = 0; i < 2; ++i) {
    PaintHalftone(pages[i], i);
    TIOParamsVals params;
    params.TIFF_ImageIndex = i;
    TIEProgressInfo progress;
    ASSERT_EQ(WriteTiffPageFile(document, i > 0, &pages[i], params, progress), i + 1);
  }
  auto window = Start({document});
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->FirstPagePainted(); }, kestrava::test::kPatienceMs));

  TVavodIvView& view = *window->VavodIv1;
  ASSERT_TRUE(view.GetAutoFit());
  ASSERT_LT(view.GetExtentX(), kPageWidth / 2);
  const QImage shown = view.viewport()->grab().toImage();
  EXPECT_LT(DifferenceFromBoxReduction(shown, view.GetOffsetX(), view.GetOffsetY(), view.GetExtentX(),
                                       view.GetExtentY(), pages[0]),
            kFilteredTolerance);

  TVavodIvMView& strip = *window->VavodIvMView1;
  const QImage thumbnails = strip.viewport()->grab().toImage();
  for (int32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    int32_t w = 0, h = 0;
    IEFitSizeInBox(kPageWidth, kPageHeight, strip.GetThumbWidth() - 2, strip.GetThumbHeight() - 2, w, h);
    const int32_t left = strip.ImageX(i) - strip.GetViewX() + (strip.GetThumbWidth() - w) / 2;
    const int32_t top = strip.ImageY(i) - strip.GetViewY() + (strip.GetThumbHeight() - h) / 2;
    EXPECT_LT(DifferenceFromBoxReduction(thumbnails, left, top, w, h, pages[i]), kFilteredTolerance);
  }
}

}  // namespace
