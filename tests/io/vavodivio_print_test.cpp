// Printing the component's image: pages printed to a PDF file through a painter (checked with
// pdfinfo for the page size and with pdftoppm for where the image lies), the preview page with
// its margin outline, refusals that leave the device untouched, and a picture that cannot be
// made refused with its reason.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "io/vavodivio.h"
#include "platform/tbitmap.h"
#include "platform/tcanvas.h"
#include "tests/support/no_room.h"
#include "tests/support/pnm_image.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_support.h"

namespace kestrava::test {
namespace {

// The printed device: 100 dpi, so that one inch is 100 pixels of a page pdftoppm draws at 100.
constexpr int kDeviceDpi = 100;
constexpr int kRenderDpi = 100;

struct PrintedPage {
  const char* name;
  int32_t imageWidth, imageHeight, imageDpi;
  int32_t sizeMode, vertical, horizontal;
  double specifiedWidth, specifiedHeight;
  // Where the image must lie at kRenderDpi: left, top, right, bottom (exclusive).
  int32_t left, top, right, bottom;
};

// A letter page with half-inch margins.
const PrintedPage kPages[] = {
    {"NormalCentred", 170, 220, 40, 0, 1, 1, 0, 0, 212, 275, 638, 825},
    {"FitCentred", 170, 220, 20, 1, 1, 1, 0, 0, 50, 64, 800, 1035},
    {"SpecifiedTopRight", 10, 10, 72, 3, 0, 2, 2, 3, 600, 50, 800, 350},
    {"StretchBottomLeft", 10, 10, 72, 2, 2, 0, 0, 0, 50, 50, 800, 1050},
};

// The bounding box of the dark pixels of a rendered page.
struct Box {
  int32_t left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

Box DarkBox(const PnmImage& page) {
  Box box;
  for (int32_t y = 0; y < page.height; ++y) {
    for (int32_t x = 0; x < page.width; ++x) {
      if (page.At(x, y)[0] >= 128) continue;
      box.left = std::min(box.left, x);
      box.top = std::min(box.top, y);
      box.right = std::max(box.right, x + 1);
      box.bottom = std::max(box.bottom, y + 1);
    }
  }
  return box;
}

TEST(PrintToPdfTest, PagesAreLetterSizedAndEachImageLiesWhereTheLayoutPutsIt) {
  if (!HaveTools({"pdfinfo", "pdftoppm"})) GTEST_SKIP() << "poppler tools missing";
  EnsureQtApplication<QGuiApplication>();
  TempDir dir;
  const std::string pdf = (dir / "printed.pdf").string();
  {
    QPdfWriter writer(QString::fromStdString(pdf));
    writer.setResolution(kDeviceDpi);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF()));
    QPainter painter(&writer);
    TCanvas canvas(painter);
    ASSERT_EQ(canvas.LogPixelsX(), kDeviceDpi);
    ASSERT_EQ(canvas.HorzRes(), 850);
    ASSERT_EQ(canvas.VertRes(), 1100);
    bool first = true;
    for (const PrintedPage& p : kPages) {
      if (!first) writer.newPage();
      first = false;
      TIEBitmap image(p.imageWidth, p.imageHeight, ie24RGB);
      image.Fill(clBlack);
      TVavodIvIO io(image);
      io.Params().SetDpiX(p.imageDpi);
      io.Params().SetDpiY(p.imageDpi);
      EXPECT_TRUE(io.PrintImage(canvas, 0.5, 0.5, 0.5, 0.5, p.vertical, p.horizontal, p.sizeMode, p.specifiedWidth,
                                p.specifiedHeight, 1))
          << p.name << ": " << io.PrintError.Text;
    }
  }
  std::string info;
  ASSERT_EQ(RunTool({"pdfinfo", "-f", "1", "-l", "4", pdf}, &info), 0);
  EXPECT_NE(info.find("Pages:           4"), std::string::npos) << info;
  for (int page = 1; page <= 4; ++page)
    EXPECT_NE(info.find("Page    " + std::to_string(page) + " size:  612 x 792 pts (letter)"), std::string::npos) << info;

  for (int page = 1; page <= 4; ++page) {
    const PrintedPage& p = kPages[page - 1];
    const std::string stem = (dir / ("page" + std::to_string(page))).string();
    ASSERT_EQ(RunTool({"pdftoppm", "-r", std::to_string(kRenderDpi), "-gray", "-f", std::to_string(page), "-l",
                       std::to_string(page), "-singlefile", pdf, stem}),
              0);
    const std::optional<PnmImage> rendered = ReadPnmFile(stem + ".pgm");
    ASSERT_TRUE(rendered.has_value());
    EXPECT_EQ(rendered->width, 850);
    EXPECT_EQ(rendered->height, 1100);
    const Box box = DarkBox(*rendered);
    // Within a device pixel.
    EXPECT_NEAR(box.left, p.left, 1) << p.name;
    EXPECT_NEAR(box.top, p.top, 1) << p.name;
    EXPECT_NEAR(box.right, p.right, 1) << p.name;
    EXPECT_NEAR(box.bottom, p.bottom, 1) << p.name;
  }
}

// Each printed image as pdfimages lists it: its size and its colour space and bits.
struct ListedImage {
  int32_t page = 0, width = 0, height = 0;
  std::string colour;
  int32_t bits = 0;
};

std::vector<ListedImage> ListImages(const std::string& pdf) {
  std::string listing;
  EXPECT_EQ(RunTool({"pdfimages", "-list", pdf}, &listing), 0);
  std::vector<ListedImage> images;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    ListedImage image;
    int32_t number = 0, components = 0;
    std::string type;
    if (fields >> image.page >> number >> type >> image.width >> image.height >> image.colour >> components >> image.bits)
      images.push_back(image);
  }
  return images;
}

// Every pixel of a rendered page lies within the range of the colours the page drawn in memory
// has within reach pixels of it, widened by tolerance: the same picture in the same place,
// allowing a renderer's smoothing of edges and its rounding of where they fall (and the blur of
// colour edges of the PDF writer's JPEG coding).
int64_t PixelsOutOfReach(const PnmImage& rendered, TBitmap& drawn, int32_t reach, int tolerance) {
  int64_t out = 0;
  for (int32_t y = 0; y < rendered.height; ++y) {
    for (int32_t x = 0; x < rendered.width; ++x) {
      for (int channel = 0; channel < 3; ++channel) {
        int low = 255, high = 0;
        for (int32_t ny = std::max(0, y - reach); ny <= std::min(rendered.height - 1, y + reach); ++ny) {
          for (int32_t nx = std::max(0, x - reach); nx <= std::min(rendered.width - 1, x + reach); ++nx) {
            const int v = drawn.ScanLine(ny)[3 * nx + 2 - channel];  // blue, green, red
            low = std::min(low, v);
            high = std::max(high, v);
          }
        }
        const int v = rendered.At(x, y)[channel];
        if (v < low - tolerance || v > high + tolerance) {
          ++out;
          break;
        }
      }
    }
  }
  return out;
}

// Drawn without a filter, an image goes into the PDF file in its own pixels and layout (a 1-bit
// page as one bit a pixel, also when the page shows it smaller than its pixel size), and the
// page shows what the same layout drawn on a page in memory shows: the same place, size, colours
// and gamma.
TEST(PrintToPdfTest, ImagesGoInTheirOwnPixelsAndShowAsTheLayoutDrawnInMemory) {
  if (!HaveTools({"pdfinfo", "pdftoppm", "pdfimages"})) GTEST_SKIP() << "poppler tools missing";
  EnsureQtApplication<QGuiApplication>();
  // A 1-bit page of 8-pixel squares in a black frame, at 200 dpi (half size on the page).
  TIEBitmap text(400, 500, ie1g);
  text.Fill(1);
  for (int32_t y = 0; y < 500; y += 16)
    for (int32_t x = (y / 16 % 2) * 8; x < 400; x += 16) text.FillRect(x, y, x + 7, y + 7, 0);
  text.FillRect(0, 0, 399, 5, 0);
  text.FillRect(0, 494, 399, 499, 0);
  // A grey ramp, bands of palette colours and RGB blocks.
  TIEBitmap grey(64, 48, ie8g);
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x) grey.SetPixel_ie8(x, y, static_cast<uint8_t>(x * 4 + (y / 12) * 10));
  TIEBitmap palette(300, 200, ie8p);
  const TIERGBTriple colours[] = {{200, 40, 10}, {30, 120, 220}, {250, 250, 250}, {0, 0, 0}};
  for (int32_t i = 0; i < 4; ++i) palette.SetPaletteColor(i, colours[i]);
  for (int32_t y = 0; y < 200; ++y)
    for (int32_t x = 0; x < 300; ++x) palette.SetPixel_ie8(x, y, static_cast<uint8_t>((x / 60 + y / 50) % 4));
  TIEBitmap rgb(640, 480, ie24RGB);
  for (int32_t y = 0; y < 480; ++y)
    for (int32_t x = 0; x < 640; ++x) rgb.SetPixel24(x, y, uint32_t(x / 160 * 80) | uint32_t(y / 160 * 120) << 8 | 0x600000u);
  struct Printed {
    TIEBitmap* image;
    int32_t dpi, vertical, horizontal, sizeMode;
    double width, height, gamma;
    const char* colour;
    int32_t bits;
    int32_t reach;
  };
  const Printed printed[] = {
      {&text, 200, 0, 0, 0, 0, 0, 1, "gray", 1, 1},
      {&grey, 16, 1, 1, 2, 0, 0, 2, "rgb", 8, 1},
      {&palette, 72, 2, 0, 3, 3, 2, 0.5, "rgb", 8, 3},
      {&rgb, 96, 1, 2, 1, 0, 0, 1, "rgb", 8, 3},
  };
  TempDir dir;
  const std::string pdf = (dir / "printed.pdf").string();
  {
    QPdfWriter writer(QString::fromStdString(pdf));
    writer.setResolution(kDeviceDpi);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF()));
    QPainter painter(&writer);
    TCanvas canvas(painter);
    for (size_t i = 0; i < std::size(printed); ++i) {
      if (i > 0) writer.newPage();
      const Printed& p = printed[i];
      TVavodIvIO io(*p.image);
      io.Params().SetDpiX(p.dpi);
      io.Params().SetDpiY(p.dpi);
      io.PrintResampleFilter = rfNone;
      EXPECT_TRUE(io.PrintImage(canvas, 0.5, 0.5, 0.5, 0.5, p.vertical, p.horizontal, p.sizeMode, p.width, p.height,
                                p.gamma))
          << io.PrintError.Text;
    }
  }
  if (HaveTool("qpdf")) {
    EXPECT_EQ(RunTool({"qpdf", "--check", pdf}), 0);
  }
  const std::vector<ListedImage> images = ListImages(pdf);
  ASSERT_EQ(images.size(), std::size(printed));
  for (size_t i = 0; i < std::size(printed); ++i) {
    const Printed& p = printed[i];
    EXPECT_EQ(images[i].page, int32_t(i) + 1);
    EXPECT_EQ(images[i].width, p.image->GetWidth()) << "page " << i + 1;
    EXPECT_EQ(images[i].height, p.image->GetHeight()) << "page " << i + 1;
    EXPECT_EQ(images[i].colour, p.colour) << "page " << i + 1;
    EXPECT_EQ(images[i].bits, p.bits) << "page " << i + 1;
  }
  for (size_t i = 0; i < std::size(printed); ++i) {
    const Printed& p = printed[i];
    TBitmap page;
    ASSERT_TRUE(page.SetPixelFormat(pf24bit));
    ASSERT_TRUE(page.SetSize(850, 1100));
    TCanvas canvas(&page);
    canvas.FillRect(0, 0, 850, 1100);
    TVavodIvIO io(*p.image);
    io.Params().SetDpiX(p.dpi);
    io.Params().SetDpiY(p.dpi);
    io.PrintResampleFilter = rfNone;
    ASSERT_TRUE(io.PrintImageEx(canvas, kDeviceDpi, kDeviceDpi, 8.5, 11, 0.5, 0.5, 0.5, 0.5, p.vertical, p.horizontal,
                                p.sizeMode, p.width, p.height, p.gamma));
    const std::string stem = (dir / ("page" + std::to_string(i + 1))).string();
    const std::string number = std::to_string(i + 1);
    ASSERT_EQ(RunTool({"pdftoppm", "-r", std::to_string(kRenderDpi), "-f", number, "-l", number, "-singlefile", pdf,
                       stem}),
              0);
    const std::optional<PnmImage> rendered = ReadPnmFile(stem + ".ppm");
    ASSERT_TRUE(rendered.has_value());
    ASSERT_EQ(rendered->width, 850);
    ASSERT_EQ(rendered->height, 1100);
    ASSERT_EQ(rendered->channels, 3);
    // The grey and colour pages pass through the PDF writer's JPEG coding.
    EXPECT_EQ(PixelsOutOfReach(*rendered, page, p.reach, p.bits == 1 ? 8 : 24), 0) << "page " << i + 1;
  }
}

TEST(PrintToPdfTest, RefusedPagesDrawNothingAndSayWhy) {
  TBitmap bitmap;
  ASSERT_TRUE(bitmap.SetPixelFormat(pf24bit));
  ASSERT_TRUE(bitmap.SetSize(50, 50));
  TCanvas canvas(&bitmap);
  canvas.FillRect(0, 0, 50, 50);
  TIEBitmap image(10, 10, ie24RGB);
  image.Fill(clBlack);
  TVavodIvIO io(image);
  // Margins of 0.3 inches on a 50-pixel page of 96 dpi leave nothing.
  EXPECT_FALSE(io.PrintImage(canvas, 0.3, 0.1, 0.3, 0.1, 0, 0, 2, 0, 0, 1));
  EXPECT_EQ(io.PrintError.Kind, TIEReasonKind::NoPrintableArea) << io.PrintError.Text;
  EXPECT_FALSE(io.PrintImageEx(canvas, 0, 96, 1, 1, 0, 0, 0, 0, 0, 0, 2, 0, 0, 1));
  EXPECT_EQ(io.PrintError.Kind, TIEReasonKind::PrinterNoResolution) << io.PrintError.Text;
  EXPECT_FALSE(io.PrintImageEx(canvas, 96, 96, 0, 1, 0, 0, 0, 0, 0, 0, 2, 0, 0, 1));
  EXPECT_EQ(io.PrintError.Kind, TIEReasonKind::PrinterNoPageSize) << io.PrintError.Text;
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 50; ++x) ASSERT_EQ(canvas.GetPixel(x, y), clWhite) << x << "," << y;
  EXPECT_TRUE(io.PrintImage(canvas, 0, 0, 0, 0, 0, 0, 2, 0, 0, 1)) << io.PrintError.Text;
  EXPECT_TRUE(io.PrintError.Empty());
  EXPECT_EQ(canvas.GetPixel(25, 25), clBlack);
}

// The picture a page is drawn from cannot be made: a 16-bit grey page of 48 MB goes to the
// device as 24 bits (72 MB), for which neither memory nor the temporary disk has room. The print
// is refused with the reason.
TEST(PrintToPdfTest, APictureThatCannotBeMadeIsRefusedWithTheReason) {
  TBitmap bitmap;
  ASSERT_TRUE(bitmap.SetPixelFormat(pf24bit));
  ASSERT_TRUE(bitmap.SetSize(100, 100));
  TCanvas canvas(&bitmap);
  TIEBitmap image(6000, 4000, ie16g);
  ASSERT_FALSE(image.IsEmpty());
  TVavodIvIO io(image);
  io.PrintResampleFilter = rfNone;
  bool printed = true;
  {
    NoRoomForLargePictures full;
    printed = io.PrintImagePosEx(canvas, 100, 100, 0, 0, 0.5, 0.5, 1);
  }
  EXPECT_FALSE(printed);
  EXPECT_EQ(io.PrintError.Kind, TIEReasonKind::PictureNotDrawn) << io.PrintError.Text;
  EXPECT_EQ(io.PrintError.Numbers, (std::vector<int64_t>{6000, 4000, 50, 50}));
}

TEST(PrintPreviewTest, LetterPageIsDrawnWhiteWithTheImageAndAnInvertedDashedMarginOutline) {
  TIEBitmap image(170, 220, ie24RGB);
  image.Fill(clBlack);
  TVavodIvIO io(image);
  io.Params().SetDpiX(20);
  io.Params().SetDpiY(20);
  TBitmap preview;
  // Fit to the page, top left, one-inch margins.
  ASSERT_TRUE(io.DrawPrintPreview(preview, 405, 505, {5100, 6600, 600, 600}, 1, 1, 1, 1, 0, 0, 1, 0, 0, 1))
      << io.PrintError.Text;
  ASSERT_EQ(preview.GetWidth(), 386);
  ASSERT_EQ(preview.GetHeight(), 500);
  TCanvas canvas(&preview);
  // 45 preview pixels an inch: the margins lie at 45 and 386 - 45, 500 - 45.
  EXPECT_EQ(canvas.GetPixel(5, 5), clWhite);
  EXPECT_EQ(canvas.GetPixel(380, 495), clWhite);
  // The image: 6.5 inches wide from (1, 1) inch.
  EXPECT_EQ(canvas.GetPixel(100, 100), clBlack);
  EXPECT_EQ(canvas.GetPixel(300, 300), clBlack);
  // The outline inverts what lies under it: black over the white page right of the image's
  // bottom, white over the image; dashed, so some of it is left as it was.
  int inverted = 0;
  int kept = 0;
  for (int y = 46; y < 454; ++y) (canvas.GetPixel(340, y) == clBlack ? inverted : kept) += 1;
  EXPECT_GT(inverted, 100) << "the right margin line over the white page";
  EXPECT_GT(kept, 50) << "the gaps of the dashes";
  int whiteOnImage = 0;
  for (int x = 46; x < 330; ++x) whiteOnImage += canvas.GetPixel(x, 45) == clWhite ? 1 : 0;
  EXPECT_GT(whiteOnImage, 100) << "the top margin line over the black image turns white";
  EXPECT_EQ(canvas.GetPixel(200, 44), clWhite) << "nothing above the outline";
}

}  // namespace
}  // namespace kestrava::test
