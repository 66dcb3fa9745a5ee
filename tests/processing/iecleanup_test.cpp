// Tests of black-and-white conversion and page cleanup: thresholds, ordered dithering and
// Floyd-Steinberg exact against short Python versions of their formulas, isolated pixels, kFill
// on salt-and-pepper noise, the dominant colour, cropping to content (with and without
// content, and on faint colour scans), crops, and the colour-count operations.
#include "processing/iecleanup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/iebitmap.h"
#include "core/iebits.h"
#include "processing/vavodivproc.h"
#include "tests/support/image_oracles.h"

namespace {

using namespace kestrava::test;

// A grey ramp with noise, as a colour picture: every threshold and diffusion path is used.
void FillScan(TIEBitmap& image) {
  // x counts bytes, not pixels, so the ramp climbs 6 per pixel with up to 63 of noise on top. The
  // cast wraps at 256: at byte 128 of the first row the ramp alone is back to 0.
  FillRandomBytes(image, 7);
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    uint8_t* row = image.GetScanline(y);
    for (int32_t x = 0; x < image.GetWidth() * 3; ++x) row[x] = static_cast<uint8_t>((row[x] % 64) + x * 2 + y);
  }
}

// The size is fixed at 45 by 31 and has to match the test's picture. Bytes come blue, green, red,
// hence the weight 21 on index 2. The five results are written one after another, a byte per
// pixel. The diffusion runs even rows left to right and odd rows back, and d turns the shares with
// it: 7/16 ahead, 5/16 below, 3/16 below and behind, 1/16 below and ahead. Shares that would leave
// the row are dropped.
constexpr char kBlackAndWhiteScript[] = R"(
import sys, math, numpy as np
w, h = 45, 31
a = np.frombuffer(open(sys.argv[1], 'rb').read(), np.uint8).reshape(h, w, 3).astype(np.int64)
grey = (a[..., 2] * 21 + a[..., 1] * 71 + a[..., 0] * 8) // 100
out = []
out.append(grey >= 100)
avg = [sum(int(v) for v in (a[y, :, c].sum() // w for y in range(h))) // h for c in (2, 1, 0)]
out.append(grey >= (avg[0] * 21 + avg[1] * 71 + avg[2] * 8) // 100)
p = np.bincount(grey.ravel(), minlength=256) / (w * h)
ht = -sum(v * math.log(v) for v in p if v > 0)
best, score = None, None
for t in range(1, 256):
    P = p[:t].sum()
    if not (0 < P < 1): continue
    hb = -sum(v * math.log(v) for v in p[:t] if v > 0)
    s = math.log(P - P * P) + hb / P + (ht - hb) / (1 - P)
    if score is None or s > score: best, score = t, s
out.append(grey >= best if best is not None else np.ones_like(grey, bool))
m = [[0,32,8,40,2,34,10,42],[48,16,56,24,50,18,58,26],[12,44,4,36,14,46,6,38],[60,28,52,20,62,30,54,22],
     [3,35,11,43,1,33,9,41],[51,19,59,27,49,17,57,25],[15,47,7,39,13,45,5,37],[63,31,55,23,61,29,53,21]]
bright = np.all(a >= 251, -1)
level = np.where(bright, 64, grey >> 2)
out.append(np.array([[level[y, x] > m[x % 8][y % 8] for x in range(w)] for y in range(h)]))
fs = np.zeros((h, w), bool)
cur, nxt = [0.0] * w, [0.0] * w
for y in range(h):
    nxt = [0.0] * w
    d = 1 if y % 2 == 0 else -1
    for x in (range(w) if d == 1 else range(w - 1, -1, -1)):
        v = grey[y, x] + cur[x]
        o = 255 if math.floor(v + 0.5) >= 128 else 0
        fs[y, x] = o == 255
        e = v - o
        nxt[x] += 5 * e / 16
        if 0 <= x + d < w:
            cur[x + d] += 7 * e / 16
            nxt[x + d] += e / 16
        if 0 <= x - d < w:
            nxt[x - d] += 3 * e / 16
    cur = nxt
out.append(fs)
open(sys.argv[2], 'wb').write(b''.join(x.astype(np.uint8).tobytes() for x in out))
)";

TEST(BlackAndWhite, ThresholdsDitherAndDiffusionAgreeWithPython) {
  if (!HavePythonModules("numpy")) GTEST_SKIP() << "numpy not available";
  TIEBitmap picture(45, 31, ie24RGB);
  FillScan(picture);
  std::vector<uint8_t> expected;
  ASSERT_TRUE(RunPythonOracle(kBlackAndWhiteScript, {PackedPixels(picture)}, expected));
  struct Case {
    const char* name;
    void (*run)(TVavodIvProc&);
  };
  // Kept in the order in which the script appends its results, as each is found by index. A
  // threshold of -1 asks for the average and -2 for the maximum entropy.
  const Case cases[] = {
      {"threshold 100", [](TVavodIvProc& p) { p.ConvertToBWThreshold(100); }},
      {"average", [](TVavodIvProc& p) { p.ConvertToBWThreshold(-1); }},
      {"maximum entropy", [](TVavodIvProc& p) { p.ConvertToBWThreshold(-2); }},
      {"ordered", [](TVavodIvProc& p) { p.ConvertTo(2, false); }},
      {"Floyd-Steinberg", [](TVavodIvProc& p) { p.ConvertToBW_FloyedSteinberg(); }},
  };
  const size_t each = size_t(45) * 31;
  ASSERT_EQ(expected.size(), each * std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    TIEBitmap image;
    // Each conversion turns the attached bitmap into a 1-bit one, so each case needs its own copy
    // of the colour picture.
    image.Assign(&picture);
    TVavodIvProc proc;
    proc.AttachBitmap(&image);
    cases[i].run(proc);
    ASSERT_EQ(image.GetPixelFormat(), ie1g);
    // With 45 * 31 = 1395 pixels for each result, case 2 is compared with bytes 2790 to 4184.
    EXPECT_EQ(UnpackedBits(image), std::vector<uint8_t>(expected.begin() + i * each, expected.begin() + (i + 1) * each));
  }
}

TEST(BlackAndWhite, DitherEdgeCases) {
  TIEBitmap grey(16, 16, ie24RGB);
  grey.Fill(0x808080);
  TVavodIvProc proc;
  proc.AttachBitmap(&grey);
  proc.ConvertTo(2, false);  // level 32: exactly the matrix cells below 32 are white
  int32_t whites = 0;
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) whites += IEGetBit(grey.GetScanline(y), x);
  // 0x80 >> 2 is 32, and half of the 64 cells hold less than that, so each of the four 8 x 8 tiles
  // has 32 white pixels.
  EXPECT_EQ(whites, 128);
  TIERGBTriple palette[2] = {{9, 9, 9}, {9, 9, 9}};
  TIEBitmap colour(4, 4, ie24RGB);
  colour.Fill(0x123456);
  proc.AttachBitmap(&colour);
  // The nines in the palette show that the call writes its own colours, black at 0 and white at 1.
  proc.ConvertToPalette(2, palette, true);
  EXPECT_EQ(palette[0], (TIERGBTriple{0, 0, 0}));
  EXPECT_EQ(palette[1], (TIERGBTriple{255, 255, 255}));
}

TEST(BlackAndWhite, ColourCountsAndExpansion) {
  // Fewer colours than asked for: every colour is kept.
  TIEBitmap few(8, 2, ie24RGB);
  for (int32_t x = 0; x < 8; ++x) {
    // Eight different colours, from 0 to 0x70E150, and white make nine, well under the 256 asked
    // for.
    few.SetPixelRGB(x, 0, uint32_t(x) * 0x102030);
    few.SetPixelRGB(x, 1, 0xFFFFFF);
  }
  TIEBitmap before;
  before.Assign(&few);
  TVavodIvProc proc;
  proc.AttachBitmap(&few);
  proc.ConvertTo(256, false);
  for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(few.GetPixelAsRGB(x, 0), before.GetPixelAsRGB(x, 0));
  // 13 pixels wide: the last 5 come from the second byte.
  TIEBitmap bits(13, 2, ie1g);
  std::memset(bits.GetScanline(0), 0, 4);
  std::memset(bits.GetScanline(1), 0, 4);
  IESetBit(bits.GetScanline(0), 12, true);
  IESetBit(bits.GetScanline(1), 3, true);
  proc.AttachBitmap(&bits);
  int finished = 0;
  // Attached only now, so the count leaves out the conversion of the first picture.
  proc.OnFinishWork = [&](TVavodIvProc&) { ++finished; };
  proc.ConvertTo24Bit();
  ASSERT_EQ(bits.GetPixelFormat(), ie24RGB);
  EXPECT_EQ(bits.GetPixelAsRGB(12, 0), (TIERGBTriple{255, 255, 255}));
  EXPECT_EQ(bits.GetPixelAsRGB(11, 0), (TIERGBTriple{0, 0, 0}));
  EXPECT_EQ(bits.GetPixelAsRGB(3, 1), (TIERGBTriple{255, 255, 255}));
  proc.ConvertTo24Bit();  // not 1-bit any more: nothing, no finish event
  EXPECT_EQ(finished, 1);
}

// A 1-bit page from rows of '#' (black) and '.' (white).
void Draw(TIEBitmap& page, const std::vector<std::string>& rows) {
  // There must be at least one row, and none may be longer than the first, which sets the width.
  // Clearing the full row length also puts any padding bits at zero.
  page.Allocate(int32_t(rows[0].size()), int32_t(rows.size()), ie1g);
  for (size_t y = 0; y < rows.size(); ++y) {
    std::memset(page.GetScanline(int32_t(y)), 0, size_t(page.GetRowLen()));
    for (size_t x = 0; x < rows[y].size(); ++x) IESetBit(page.GetScanline(int32_t(y)), int32_t(x), rows[y][x] == '.');
  }
}

// The reverse of Draw, so that a result is compared and printed in the same notation as the page
// that went in.
std::vector<std::string> Picture(TIEBitmap& page) {
  std::vector<std::string> rows;
  for (int32_t y = 0; y < page.GetHeight(); ++y) {
    std::string row;
    for (int32_t x = 0; x < page.GetWidth(); ++x) row += IEGetBit(page.GetScanline(y), x) ? '.' : '#';
    rows.push_back(row);
  }
  return rows;
}

// A black pixel goes when its 3 x 3 neighbourhood, itself included, holds at most two black
// pixels: singles and pairs go, the middle of three stays, a 2 x 2 block stays.
TEST(Cleanup, IsolatedPixelsGoAndGroupsStay) {
  TIEBitmap page;
  Draw(page, {"............",
              ".#....##....",
              "..........##",
              "......###.##",
              "..#.........",
              ".#.........."});
  // In the row of three, each end sees two black pixels and goes, while the middle sees three and
  // stays. That needs counts from the page as it was: with the left end already cleared, the
  // middle would see only two and go too.
  IERemoveIsolatedPixels(page, 0, 0, 12, 6, 2, 0);
  EXPECT_EQ(Picture(page), (std::vector<std::string>{"............",
                                                      "............",
                                                      "..........##",
                                                      ".......#..##",
                                                      "............",
                                                      "............"}));
}

TEST(Cleanup, KFillRemovesSaltAndPepperAndKeepsStrokes) {
  TIEBitmap page;
  Draw(page, {"................",
              "..#.............",
              "........####....",
              "........#.##....",
              "........####....",
              "........####....",
              "....#...........",
              "................"});
  // Both colours are cleaned: the single black pixels at (2, 1) and (4, 6) turn white and the
  // white hole at (9, 3) turns black, while the corners of the block have to stay.
  IEKFill(page, false, 2);
  EXPECT_EQ(Picture(page), (std::vector<std::string>{"................",
                                                      "................",
                                                      "........####....",
                                                      "........####....",
                                                      "........####....",
                                                      "........####....",
                                                      "................",
                                                      "................"}));
}

TEST(Cleanup, DominantColourAndFill) {
  TIEBitmap page(10, 4, ie1g);
  page.Fill(1);
  page.FillRect(0, 0, 4, 3, 0);
  TVavodIvProc proc;
  proc.AttachBitmap(&page);
  TIERGBTriple colour{1, 2, 3};
  // Both corners of FillRect are included, so 5 x 4 = 20 of the 40 pixels are black. At this tie
  // the answer is white.
  EXPECT_DOUBLE_EQ(proc.GetDominantColor(colour), 50);
  EXPECT_EQ(colour, (TIERGBTriple{255, 255, 255}));
  proc.Fill(0x00FF00);  // no red: black
  EXPECT_DOUBLE_EQ(proc.GetDominantColor(colour), 100);
  EXPECT_EQ(colour, (TIERGBTriple{0, 0, 0}));
  // Wide pages are counted by words and bytes: the share is the count of white pixels.
  for (const int32_t width : {203, 64, 71}) {
    TIEBitmap noise(width, 5, ie1g);
    FillRandomBytes(noise, uint32_t(width));
    int64_t whites = 0;
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < width; ++x) whites += IEGetBit(noise.GetScanline(y), x);
    const double share = double(std::max(whites, width * 5 - whites)) * 100 / (width * 5);
    EXPECT_DOUBLE_EQ(IEDominantColor(noise, colour), share) << width;
  }
  // An 8-bit grey picture gets -1, which no real share can be.
  TIEBitmap grey(3, 3, ie8g);
  EXPECT_EQ(IEDominantColor(grey, colour), -1);
  TIEBitmap rgb(4, 1, ie24RGB);
  for (int32_t x = 0; x < 4; ++x) rgb.SetPixelRGB(x, 0, x == 2 ? 0x0000FF : 0x00FF00);
  EXPECT_DOUBLE_EQ(IEDominantColor(rgb, colour), 75);
  EXPECT_EQ(colour, (TIERGBTriple{0, 255, 0}));
}

TEST(Cleanup, CropToContentOnPagesWithAndWithoutContent) {
  struct Case {
    const char* name;
    uint32_t paper, ink;  // packed RGB
    bool drawn;
    TRect expected;
    int32_t width, height;  // after cropping
  };
  // The rectangle includes its right and bottom edges: columns 5 to 20 and rows 3 to 11 make 16 by
  // 9. Where nothing is cropped it is the whole page, 0 to 39 by 0 to 29, and not an empty one.
  const Case cases[] = {
      {"a page with a box", 0xFFFFFF, 0x000000, true, {5, 3, 20, 11}, 16, 9},
      {"an empty page", 0xFFFFFF, 0x000000, false, {0, 0, 39, 29}, 40, 30},
      {"a faint colour scan", 0xF4EEDC, 0xC8B48C, true, {0, 0, 39, 29}, 40, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap page(40, 30, ie24RGB);
    page.Fill(0);
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 40; ++x) page.SetPixelRGB(x, y, c.paper);
    if (c.drawn)
      for (int32_t y = 3; y <= 11; ++y)
        for (int32_t x = 5; x <= 20; ++x) page.SetPixelRGB(x, y, c.ink);
    TVavodIvProc proc(true);
    proc.AttachBitmap(&page);
    TRect rect;
    // The corner pixel lies outside the box in each case and so gives the paper colour.
    proc.CropToContent(185, true, rect, page.GetPixelAsRGB(0, 0));
    EXPECT_EQ(rect, c.expected);
    EXPECT_EQ(page.GetWidth(), c.width);
    EXPECT_EQ(page.GetHeight(), c.height);
    // Only a crop that changes the page leaves an undo step; a width still at 40 marks the cases
    // without one.
    EXPECT_EQ(proc.UndoCount(), c.width == 40 ? 0 : 1);
  }
}

TEST(Cleanup, CropsKeepTheirAlphaAndRefuseEmptyBoxes) {
  TIEBitmap image(8, 6, ie24RGB);
  image.Fill(0xFFFFFF);
  // Alpha is 200 in a 3 x 3 block and 0 around it, so this also checks that partly transparent
  // pixels do not count as border.
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x) image.SetAlpha(x, y, (x >= 2 && x <= 4 && y >= 1 && y <= 3) ? 200 : 0);
  TVavodIvProc proc(true);
  proc.AttachBitmap(&image);
  proc.Crop(0, 0, 7, 5);  // the whole image: nothing
  EXPECT_EQ(proc.UndoCount(), 0);
  proc.CropTransparentBorder();
  EXPECT_EQ(image.GetWidth(), 3);
  EXPECT_EQ(image.GetHeight(), 3);
  EXPECT_EQ(image.GetAlpha(0, 0), 200);
  // Unlike CropToContent, this crop leaves no undo step.
  EXPECT_EQ(proc.UndoCount(), 0);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 3; ++x) image.SetAlpha(x, y, 0);
  proc.CropTransparentBorder();  // nothing opaque: kept
  EXPECT_EQ(image.GetWidth(), 3);
  // On the 3 x 3 image the box shrinks to columns 0 to 1 and rows 1 to 2, both ends included,
  // which leaves 2 by 2.
  proc.Crop(-5, 1, 1, 99);  // limited to the image
  EXPECT_EQ(image.GetWidth(), 2);
  EXPECT_EQ(image.GetHeight(), 2);
}

}  // namespace
