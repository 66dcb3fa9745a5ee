// Tests of the box-average reduction of black-and-white pages: a 1-bit A4 page at 300 dpi
// reduced to a 1000-pixel-high view, against Pillow's box and bilinear resize of the same page.
// The reduction centres cell j on source position j x f (Pillow on (j + 0.5) x f) and counts
// the pixels of both ends of its span, so Pillow is given the source region moved by half a
// cell; the strokes of the page (7-pixel period, 3.5-pixel cells) are a hard case for both.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/ieresamplebox.h"
#include "tests/support/test_support.h"

namespace {

using kestrava::test::ReadFileBytes;
using kestrava::test::RunTool;
using kestrava::test::TempDir;

constexpr char kPython[] = "/usr/bin/python3";
constexpr int32_t kPageWidth = 2480, kPageHeight = 3508;

// A page of text-like lines: words of vertical strokes on white.
void DrawTextPage(TIEBitmap& page) {
  page.Fill(1);
  std::mt19937 random(42);
  for (int32_t line = 300; line + 40 < kPageHeight - 300; line += 60) {
    int32_t x = 250;
    while (true) {
      const int32_t word = 40 + static_cast<int32_t>(random() % 160);
      if (x + word > kPageWidth - 250) break;
      for (int32_t s = x; s < x + word; s += 7) page.FillRect(s, line, s + 2, line + 29, 0);
      x += word + 25;
    }
  }
}

// The page as a binary PBM file (1 = black there, so the bits are inverted).
void WritePbm(TIEBitmap& page, const std::string& file) {
  std::ofstream out(file, std::ios::binary);
  out << "P4\n" << page.GetWidth() << " " << page.GetHeight() << "\n";
  const int32_t bytes = (page.GetWidth() + 7) / 8;
  std::vector<char> row(static_cast<size_t>(bytes));
  for (int32_t y = 0; y < page.GetHeight(); ++y) {
    const uint8_t* bits = page.GetScanline(y);
    for (int32_t i = 0; i < bytes; ++i) row[size_t(i)] = static_cast<char>(~bits[i]);
    out.write(row.data(), bytes);
  }
}

double MeanDifference(TIEBitmap& ours, const std::vector<unsigned char>& theirs) {
  double sum = 0;
  for (int32_t y = 0; y < ours.GetHeight(); ++y) {
    const uint8_t* row = ours.GetScanline(y);
    for (int32_t x = 0; x < ours.GetWidth(); ++x) {
      sum += std::abs(int(row[3 * x]) - int(theirs[size_t(y) * size_t(ours.GetWidth()) + size_t(x)]));
    }
  }
  return sum / (double(ours.GetWidth()) * ours.GetHeight());
}

TEST(BoxAverage, A4PageAgreesWithPillowOnAverage) {
  if (RunTool({kPython, "-c", "import PIL"}) != 0) GTEST_SKIP() << "Pillow not available";
  TIEBitmap page(kPageWidth, kPageHeight, ie1g);
  DrawTextPage(page);
  const int32_t h = 1000, w = kPageWidth * h / kPageHeight;
  TIEBitmap reduced(w, h, ie24RGB);
  IEResampleBoxAverage(page, 0, 0, reduced, kPageHeight - 1, kPageWidth - 1);

  TempDir dir;
  const std::string pbm = (dir / "page.pbm").string();
  WritePbm(page, pbm);
  const std::string script =
      "import sys\nfrom PIL import Image\n"
      "im = Image.open(sys.argv[1]).convert('L')\n"
      "w, h = int(sys.argv[2]), int(sys.argv[3])\n"
      "W, H = im.size\n"
      "fx, fy = W / w, H / h\n"
      "pad = Image.new('L', (W + 4, H + 4), 255)\n"
      "pad.paste(im, (2, 2))\n"
      "box = (2 - fx / 2, 2 - fy / 2, 2 - fx / 2 + W, 2 - fy / 2 + H)\n"
      "pad.resize((w, h), Image.BOX, box=box).save(sys.argv[4] + '.box.pgm')\n"
      "pad.resize((w, h), Image.BILINEAR, box=box).save(sys.argv[4] + '.bilinear.pgm')\n";
  const std::string out = (dir / "out").string();
  ASSERT_EQ(RunTool({kPython, "-c", script, pbm, std::to_string(w), std::to_string(h), out}), 0);
  const struct {
    const char* kind;
    double limit;
  } oracles[] = {{".box.pgm", 7.0}, {".bilinear.pgm", 5.0}};
  for (const auto& [kind, limit] : oracles) {
    std::vector<unsigned char> pgm = ReadFileBytes(out + kind);
    const size_t pixels = size_t(w) * size_t(h);
    ASSERT_GE(pgm.size(), pixels);
    pgm.erase(pgm.begin(), pgm.end() - static_cast<ptrdiff_t>(pixels));  // drop the PGM header
    const double mean = MeanDifference(reduced, pgm);
    EXPECT_LT(mean, limit) << kind;
    RecordProperty(std::string("mean_difference") + kind, std::to_string(mean));
  }
}

TEST(BoxAverage, RefusesOtherFormatsAndEmptyImages) {
  TIEBitmap grey(4, 4, ie8g);
  TIEBitmap dest(2, 2, ie24RGB);
  dest.Fill(0x123456);
  IEResampleBoxAverage(grey, 0, 0, dest, 3, 3);
  TIEBitmap empty;
  IEResampleBoxAverage(empty, 0, 0, dest, 3, 3);
  EXPECT_EQ(dest.GetScanline(1)[3], 0x12);
}

}  // namespace
