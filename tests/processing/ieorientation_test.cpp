// Tests of turning images upright from their EXIF orientation, checked against Pillow's own
// orientation handling.
#include "processing/ieorientation.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/iebits.h"
#include "tests/support/test_support.h"

namespace {

using kestrava::test::RunTool;

// Pillow's result for each orientation of a 4 x 3 image whose pixels are 0..11 in row order:
// "orientation width height pixels...".
struct Oriented {
  // Size after turning: orientations 5 to 8 swap the sides, giving 3 x 4.
  int32_t width = 0;
  int32_t height = 0;
  std::vector<int> source;  // for each output pixel in row order, the input pixel index
};

// Since input pixel i has the value i, the printed output pixels are themselves the source
// indices. Entry o - 1 belongs to orientation o. The result is empty when Python fails or does not
// print exactly eight lines, and the caller then skips its test.
std::vector<Oriented> PillowOrientations() {
  const char* script =
      "from PIL import Image, ImageOps\n"
      "for o in range(1, 9):\n"
      "    im = Image.new('L', (4, 3)); im.putdata(list(range(12)))\n"
      "    im.getexif()[0x0112] = o\n"
      "    out = ImageOps.exif_transpose(im)\n"
      "    print(out.width, out.height, *list(out.getdata()))\n";
  std::string out;
  if (RunTool({"/usr/bin/python3", "-c", script}, &out) != 0) return {};
  std::vector<Oriented> result;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    Oriented o;
    fields >> o.width >> o.height;
    // Stops when the line runs out, so the number of pixels needs no separate count.
    for (int v; fields >> v;) o.source.push_back(v);
    result.push_back(o);
  }
  return result.size() == 8 ? result : std::vector<Oriented>{};
}

// A pixel value of format f that identifies input pixel i (or, for 1 bit, one bit of it).
void WriteIdentity(TIEBitmap& image) {
  // Integer division makes this 0 for 1-bit images, which selects the bit branch below.
  const int32_t bytes = image.GetBitCount() / 8;
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    uint8_t* row = image.GetScanline(y);
    for (int32_t x = 0; x < image.GetWidth(); ++x) {
      const int i = y * image.GetWidth() + x;
      if (bytes == 0) {
        IESetBit(row, x, (i * 5 + 3) % 7 < 3);
      } else {
        // The pixel index goes in the high four bits and the byte number in the low four. With 12
        // pixels the largest index gives 11 x 16 = 176, so nothing wraps and both misplaced pixels
        // and swapped bytes show up.
        for (int32_t b = 0; b < bytes; ++b) row[x * bytes + b] = static_cast<uint8_t>(i * 16 + b);
      }
    }
  }
}

// Recomputes the values of WriteIdentity for input pixel source; the two formulas must change
// together.
bool PixelIs(TIEBitmap& image, int32_t x, int32_t y, int source) {
  const int32_t bytes = image.GetBitCount() / 8;
  const uint8_t* row = image.GetScanline(y);
  if (bytes == 0) return IEGetBit(row, x) == ((source * 5 + 3) % 7 < 3);
  for (int32_t b = 0; b < bytes; ++b) {
    if (row[x * bytes + b] != static_cast<uint8_t>(source * 16 + b)) return false;
  }
  return true;
}

TEST(ExifOrientation, MatchesPillowForEveryValueAndFormat) {
  const std::vector<Oriented> expected = PillowOrientations();
  if (expected.empty()) GTEST_SKIP() << "Pillow is not available";
  const TIEPixelFormat formats[] = {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ieRGB48, ieCIELab, ie32RGB};
  for (TIEPixelFormat format : formats) {
    for (int orientation = 1; orientation <= 8; ++orientation) {
      SCOPED_TRACE("format " + std::to_string(format) + " orientation " + std::to_string(orientation));
      const Oriented& want = expected[static_cast<size_t>(orientation - 1)];
      // A new image for each orientation, because the turn happens in place.
      TIEBitmap image(4, 3, format);
      WriteIdentity(image);
      TIEBitmap* alpha = image.GetAlphaChannel();
      for (int32_t y = 0; y < 3; ++y) {
        // Alpha holds the bare pixel index, so it can be compared directly with Pillow's source
        // index.
        for (int32_t x = 0; x < 4; ++x) alpha->GetScanline(y)[x] = static_cast<uint8_t>(y * 4 + x);
      }
      IEApplyExifOrientation(&image, orientation);
      // The size checks are fatal because the loops below read rows and columns of the expected
      // size.
      ASSERT_EQ(image.GetWidth(), want.width);
      ASSERT_EQ(image.GetHeight(), want.height);
      ASSERT_EQ(image.GetPixelFormat(), format);
      ASSERT_TRUE(image.HasAlphaChannel());
      // Fetched again, as the turn may have given the image another alpha bitmap.
      alpha = image.GetAlphaChannel();
      ASSERT_EQ(alpha->GetWidth(), want.width);
      for (int32_t y = 0; y < want.height; ++y) {
        for (int32_t x = 0; x < want.width; ++x) {
          const int source = want.source[static_cast<size_t>(y * want.width + x)];
          EXPECT_TRUE(PixelIs(image, x, y, source)) << "at " << x << "," << y;
          EXPECT_EQ(alpha->GetScanline(y)[x], source) << "alpha at " << x << "," << y;
        }
      }
    }
  }
}

TEST(ExifOrientation, OtherValuesChangeNothingAndThePaletteStays) {
  for (int orientation : {0, 1, 9, -3}) {
    TIEBitmap image(4, 3, ie8g);
    WriteIdentity(image);
    IEApplyExifOrientation(&image, orientation);
    EXPECT_EQ(image.GetWidth(), 4);
    // Index 3 is the top-right pixel, which the orientations 2 to 8 would all move away from (3,
    // 0).
    EXPECT_TRUE(PixelIs(image, 3, 0, 3));
  }
  TIEBitmap palette(4, 3, ie8p);
  palette.SetPaletteColor(5, {1, 2, 3});
  // Turning moves palette indices; entry 5 itself must keep its colour.
  IEApplyExifOrientation(&palette, 6);
  TIERGBTriple c;
  palette.GetPaletteColor(5, c);
  EXPECT_EQ(c, (TIERGBTriple{1, 2, 3}));
}

TEST(ExifOrientation, QuarterTurnOfAFileImage) {
  // 100 x 50 turned by orientation 6 (a clockwise quarter turn): the former left column, read
  // bottom to top, becomes the top row.
  TIEBitmap image;
  // A threshold of 0 sends the pixels to a file, which the location check below confirms before
  // the turn is tried.
  image.MemoryThreshold = 0;
  ASSERT_TRUE(image.Allocate(100, 50, ie24RGB));
  ASSERT_EQ(image.GetLocation(), ieFile);
  for (int32_t y = 0; y < 50; ++y) {
    uint8_t* row = image.GetScanline(y);
    // Column 0 carries its row number, 0 to 49, and the other columns 200, so the two cannot be
    // confused.
    for (int32_t x = 0; x < 300; ++x) row[x] = static_cast<uint8_t>(x / 3 == 0 ? y : 200);
  }
  IEApplyExifOrientation(&image, 6);
  ASSERT_EQ(image.GetWidth(), 50);
  ASSERT_EQ(image.GetHeight(), 100);
  const uint8_t* top = image.GetScanline(0);
  // Output x = 0 comes from the bottom row, 49, and x = 49 from row 0.
  for (int32_t x = 0; x < 50; ++x) EXPECT_EQ(top[3 * x], 49 - x);
  // The second output row is the former column 1, which held 200 throughout.
  EXPECT_EQ(image.GetScanline(1)[0], 200);
}

}  // namespace
