// Square pixels after a load: pages whose two resolutions differ (fax pages above all) are
// stretched to the larger resolution, with their transparency; equal or wild resolutions and a
// switched-off adjustment leave the file's pixels as they are; the multi-page loader does the
// same page by page.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "io/iomviewstore.h"
#include "io/tiff/ieimagingannot.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "tests/core/scoped_value.h"
#include "tests/io/io_test_support.h"
#include "tests/support/same_pixels.h"

namespace kestrava::test {
namespace {

class AdjustDPITest : public IOUnitTest {
 protected:
  // Writes a page of the format with a pattern of its own, at the resolutions.
  std::string WritePage(const std::string& name, TIEPixelFormat format, int32_t w, int32_t h, int32_t dpiX,
                        int32_t dpiY, bool alpha = false) {
    TIEBitmap image(w, h, format);
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = image.GetScanline(y);
      for (int32_t i = 0; i < image.GetRowLen(); ++i) row[i] = uint8_t(y * 29 + i * 13 + (i * y) % 5);
    }
    if (alpha) {
      TIEBitmap* a = image.GetAlphaChannel();
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) a->GetScanline(y)[x] = uint8_t(x * 5 + y);
      a->Full = false;
    }
    TVavodIvIO io(image);
    io.Params().SetDpiX(dpiX);
    io.Params().SetDpiY(dpiY);
    // Stored as the image is: bilevel pages in Group 4.
    io.Params().BitsPerSample = format == ie1g ? 1 : 8;
    io.Params().SamplesPerPixel = format == ie24RGB ? 3 : 1;
    if (format == ie1g) io.Params().TIFF_Compression = ioTIFF_G4FAX;
    const std::string file = (dir_.path() / name).string();
    io.SaveToFile(file);
    EXPECT_FALSE(io.Aborting) << name;
    return file;
  }

  TempDir dir_;
};

TEST_F(AdjustDPITest, PixelsBecomeSquareByTheLargerResolution) {
  struct Case {
    const char* name;
    TIEPixelFormat format;
    int32_t w, h, dpiX, dpiY;
    bool adjust, filtered;
    int32_t wantW, wantH, wantDpiX, wantDpiY;
    TIEPixelFormat wantFormat;
    int64_t bytesLimit = int64_t{2} << 30;
  };
  const Case cases[] = {
      // A landscape page grows in height, any other shrinks in width.
      {"landscape fax", ie1g, 1728, 1100, 200, 100, true, false, 1728, 2200, 200, 200, ie1g},
      {"portrait", ie1g, 1000, 2000, 200, 100, true, false, 500, 2000, 100, 100, ie1g},
      {"portrait, finer across", ie8g, 300, 400, 100, 300, true, false, 900, 400, 300, 300, ie8g},
      {"colour, landscape with the finer resolution down", ie24RGB, 60, 40, 150, 300, true, false,
       60, 20, 150, 150, ie24RGB},
      {"filtered grey", ie8g, 40, 30, 200, 100, true, true, 40, 60, 200, 200, ie24RGB},
      {"equal resolutions", ie1g, 1728, 1100, 200, 200, true, false, 1728, 1100, 200, 200, ie1g},
      {"switched off", ie1g, 1728, 1100, 200, 100, false, false, 1728, 1100, 200, 100, ie1g},
      // 64 rows at 2 dpi across 60000 dpi would be almost two million rows: left alone.
      {"wild resolutions", ie8g, 64, 32, 60000, 2, true, false, 64, 32, 60000, 2, ie8g},
      // 2000 columns at 80 dpi across 4 dpi down would be 100 columns: left alone as well.
      {"shrinking past the ratio limit", ie1g, 2000, 3000, 80, 4, true, false, 2000, 3000, 80, 4,
       ie1g},
      // A resolution the file does not give (stored as 0): the default for both, the pixels as
      // stored.
      {"one resolution not given", ie1g, 1728, 2200, 0, 98, true, false, 1728, 2200, 300, 300,
       ie1g},
      {"over the byte limit", ie8g, 40, 30, 200, 100, true, true, 40, 30, 200, 100, ie8g,
       40 * 60 * 3 - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A byte limit below the filtered case's 40 x 60 x 3 bytes leaves that page alone.
    ScopedValue<int64_t> limit(IEMaxSquarePixelsBytes, c.bytesLimit);
    const std::string file = WritePage("page" + std::to_string(&c - cases) + ".tif", c.format, c.w, c.h, c.dpiX, c.dpiY);
    TVavodIvIO original;
    original.AutoAdjustDPI = false;
    original.Params().IsNativePixelFormat = true;
    original.LoadFromFile(file);
    ASSERT_FALSE(original.Aborting);

    TVavodIvIO io;
    io.Params().IsNativePixelFormat = true;
    io.AutoAdjustDPI = c.adjust;
    io.FilteredAdjustDPI = c.filtered;
    io.LoadFromFile(file);
    ASSERT_FALSE(io.Aborting);
    TIEBitmap& image = *io.GetIEBitmap();
    EXPECT_EQ(image.GetWidth(), c.wantW);
    EXPECT_EQ(image.GetHeight(), c.wantH);
    EXPECT_EQ(int(image.GetPixelFormat()), int(c.wantFormat));
    EXPECT_EQ(io.Params().Width, c.wantW);
    EXPECT_EQ(io.Params().Height, c.wantH);
    EXPECT_EQ(io.Params().DpiX, c.wantDpiX);
    EXPECT_EQ(io.Params().DpiY, c.wantDpiY);
    EXPECT_EQ(io.Params().LoadChangedPixels, c.wantW != c.w || c.wantH != c.h);
    EXPECT_EQ(io.Params().DpiDefaulted, c.dpiX == 0);
    if (c.filtered || image.GetWidth() <= 0) continue;
    TIEBitmap& source = *original.GetIEBitmap();
    for (int32_t y = 0; y < c.wantH; y += 7)
      for (int32_t x = 0; x < c.wantW; x += 3)
        ASSERT_EQ(PixelBytes(image, x, y), PixelBytes(source, x * c.w / c.wantW, y * c.h / c.wantH)) << x << "," << y;
  }
}

// The annotation marks of a page follow its pixels into the square grid, whichever component
// loads it: a 40 x 30 page at 200 x 100 dpi, 60 rows at 200 x 200, with a box over rows 6 to 11
// (rows 12 to 23 of the new grid) and a level line on row 20 (row 41, where its centre goes).
// Switched off, the marks stay as stored. The record says the pixels are no longer the file's
// when the load changed them, and only then: a component that read a fax page and then a
// square one says so of the fax page alone.
TEST_F(AdjustDPITest, AnnotationMarksFollowThePixelsAndTheRecordSaysTheyChanged) {
  TIEBitmap page(40, 30, ie8g);
  page.Fill(200);
  TVavodIvIO writer(page);
  writer.Params().SetDpiX(200);
  writer.Params().SetDpiY(100);
  writer.Params().BitsPerSample = 8;
  writer.Params().SamplesPerPixel = 1;
  TIEImagingAnnot& marks = writer.Params().GetImagingAnnot();
  TIEImagingObject& box = marks.AddMark();
  box.SetKind(ieiaHollowRect);
  box.SetBounds({4, 6, 13, 11});
  TIEImagingObject& line = marks.AddMark();
  line.SetKind(ieiaStraightLine);
  line.SetBounds({0, 20, 39, 20});
  line.Points = {{0, 0}, {39, 0}};
  const std::string fax = (dir_.path() / "annotated.tif").string();
  writer.SaveToFile(fax);
  ASSERT_FALSE(writer.Aborting);
  const std::string square = WritePage("square.tif", ie8g, 40, 30, 300, 300);

  struct TCase {
    const char* Name;
    bool Adjust;
    TRect Box, Line;
  };
  const TCase cases[] = {{"made square", true, {4, 12, 13, 23}, {0, 41, 39, 41}},
                         {"as stored", false, {4, 6, 13, 11}, {0, 20, 39, 20}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVavodIvIO io;
    io.AutoAdjustDPI = c.Adjust;
    io.LoadFromFile(fax);
    ASSERT_FALSE(io.Aborting);
    ASSERT_EQ(io.GetIEBitmap()->GetHeight(), c.Adjust ? 60 : 30);
    TIEImagingAnnot& read = io.Params().GetImagingAnnot();
    ASSERT_EQ(read.CountMarks(), 2);
    EXPECT_EQ(read.GetMark(0).GetBounds(), c.Box);
    EXPECT_EQ(read.GetMark(1).GetBounds(), c.Line);
    EXPECT_EQ(read.GetMark(1).Points, (std::vector<TPoint>{{0, 0}, {39, 0}}));
    EXPECT_EQ(io.Params().LoadChangedPixels, c.Adjust);
    io.LoadFromFile(square);
    ASSERT_FALSE(io.Aborting);
    EXPECT_FALSE(io.Params().LoadChangedPixels) << "the next load reads the file's own pixels";

    TIEMViewStore strip;
    TVavodIvMIO& mio = strip.GetMIO();
    mio.AutoAdjustDPI = c.Adjust;
    mio.LoadFromFileTIFF(fax);
    mio.LoadFromFileTIFF(square);
    ASSERT_FALSE(mio.Aborting);
    ASSERT_EQ(strip.ImageCount(), 2);
    EXPECT_EQ(mio.GetParams(0)->GetImagingAnnot().GetMark(0).GetBounds(), c.Box);
    EXPECT_EQ(mio.GetParams(0)->GetImagingAnnot().GetMark(1).GetBounds(), c.Line);
    EXPECT_EQ(mio.GetParams(0)->LoadChangedPixels, c.Adjust);
    EXPECT_FALSE(mio.GetParams(1)->LoadChangedPixels);
  }
}

TEST_F(AdjustDPITest, TransparencyIsStretchedWithThePage) {
  const std::string file = WritePage("alpha.tif", ie24RGB, 40, 30, 200, 100, true);
  TVavodIvIO io;
  io.LoadFromFile(file);
  ASSERT_FALSE(io.Aborting);
  TIEBitmap& image = *io.GetIEBitmap();
  ASSERT_EQ(image.GetHeight(), 60);
  ASSERT_TRUE(image.HasAlphaChannel());
  TIEBitmap* alpha = image.GetAlphaChannel();
  ASSERT_EQ(alpha->GetWidth(), 40);
  ASSERT_EQ(alpha->GetHeight(), 60);
  EXPECT_FALSE(alpha->Full);
  for (int32_t y = 0; y < 60; ++y)
    for (int32_t x = 0; x < 40; ++x) ASSERT_EQ(alpha->GetScanline(y)[x], uint8_t(x * 5 + y / 2)) << x << "," << y;
}

// A fax page of the libtiff pictures, 1728 x 1082 at 204 x 98 dpi: 2252 rows at 204 x 204.
TEST_F(AdjustDPITest, FaxPageFromOutsideBecomesSquare) {
  const std::filesystem::path fax = SharedCorpusDir() / "tiff" / "libtiffpic" / "fax2d.tif";
  if (!std::filesystem::exists(fax)) GTEST_SKIP() << "no " << fax;
  TVavodIvIO original;
  original.AutoAdjustDPI = false;
  original.LoadFromFile(fax.string());
  TVavodIvIO io;
  io.LoadFromFile(fax.string());
  ASSERT_FALSE(io.Aborting);
  TIEBitmap& image = *io.GetIEBitmap();
  ASSERT_EQ(image.GetWidth(), 1728);
  ASSERT_EQ(image.GetHeight(), 2252);
  EXPECT_EQ(io.Params().DpiX, 204);
  EXPECT_EQ(io.Params().DpiY, 204);
  TIEBitmap& source = *original.GetIEBitmap();
  const size_t bytes = size_t(1728 / 8);
  std::vector<uint8_t> want(bytes);
  for (int32_t y = 0; y < 2252; ++y) {
    std::memcpy(want.data(), source.GetScanline(y * 1082 / 2252), bytes);
    ASSERT_EQ(std::memcmp(image.GetScanline(y), want.data(), bytes), 0) << "row " << y;
  }
}

TEST_F(AdjustDPITest, MultiPageLoadMakesEachPageSquareThroughItsRecord) {
  const std::string fax = WritePage("fax.tif", ie24RGB, 40, 30, 200, 100, true);
  const std::string square = WritePage("square.tif", ie8g, 40, 30, 300, 300);
  TIEMViewStore strip;
  TVavodIvMIO& mio = strip.GetMIO();
  mio.NativePixelFormat = true;
  mio.LoadFromFileTIFF(fax);
  mio.LoadFromFileTIFF(square);
  ASSERT_FALSE(mio.Aborting);
  ASSERT_EQ(strip.ImageCount(), 2);

  TIEBitmap page;
  ASSERT_TRUE(strip.CopyToIEBitmap(0, page));
  EXPECT_EQ(page.GetWidth(), 40);
  EXPECT_EQ(page.GetHeight(), 60);
  ASSERT_TRUE(page.HasAlphaChannel());
  EXPECT_EQ(page.GetAlphaChannel()->GetHeight(), 60);
  EXPECT_EQ(page.GetAlphaChannel()->GetScanline(59)[7], uint8_t(7 * 5 + 29));
  const TIOParamsVals& faxParams = *mio.GetParams(0);
  EXPECT_EQ(faxParams.DpiY, 200);
  EXPECT_EQ(faxParams.EXIF_YResolution, 200);  // set through the record's setter
  EXPECT_EQ(faxParams.Height, 60);

  ASSERT_TRUE(strip.CopyToIEBitmap(1, page));
  EXPECT_EQ(page.GetHeight(), 30);
  EXPECT_EQ(mio.GetParams(1)->DpiY, 300);

  // Switched off, the page keeps the file's rows.
  TIEMViewStore other;
  other.GetMIO().AutoAdjustDPI = false;
  other.GetMIO().LoadFromFileTIFF(fax);
  ASSERT_TRUE(other.CopyToIEBitmap(0, page));
  EXPECT_EQ(page.GetHeight(), 30);
  EXPECT_EQ(other.GetMIO().GetParams(0)->DpiY, 100);
}

}  // namespace
}  // namespace kestrava::test
