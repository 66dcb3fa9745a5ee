// Tests of skew detection and deskew: the Hough transform on drawn lines (precision, angle
// window, ties, wide pages) and against its pixel-by-pixel definition, the detected angle of text
// pages that Pillow draws in several fonts and layouts and turns by random angles (1-bit and
// grey), the Shen-Castan edge map, and the straightening and crop of RotateAndCrop.
#include "processing/iedeskew.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/iebits.h"
#include "processing/vavodivproc.h"
#include "tests/support/image_oracles.h"
#include "tests/processing/shen_castan_reference.h"
#include "tests/support/same_pixels.h"

namespace {

using namespace kestrava::test;

// A white 1-bit page.
std::unique_ptr<TIEBitmap> WhitePage(int32_t width, int32_t height) {
  auto page = std::make_unique<TIEBitmap>(width, height, ie1g);
  page->Fill(1);
  return page;
}

void SetBlack(TIEBitmap& page, int32_t x, int32_t y) { IESetBit(page.GetScanline(y), x, false); }

// A one-pixel line through the page's centre at the angle (degrees, positive falling towards the
// right), from margin to width - margin.
void DrawLine(TIEBitmap& page, double degrees, int32_t margin = 10) {
  const double slope = std::tan(degrees * std::numbers::pi / 180);
  const double cx = page.GetWidth() / 2.0, cy = page.GetHeight() / 2.0;
  for (int32_t x = margin; x < page.GetWidth() - margin; ++x) {
    const auto y = static_cast<int32_t>(std::lround(cy + (x - cx) * slope));
    if (y >= 0 && y < page.GetHeight()) SetBlack(page, x, y);
  }
}

TEST(HoughSkew, ADrawnLineIsFoundAtEachPrecision) {
  struct Case {
    double line, precision, expected;
  };
  const Case cases[] = {
      {3.4, 0.1, 3.4},  {3.4, 0.25, 3.4},  // 0.25 is cut to 0.2: steps of a fifth
      {3.4, 1.0, 3.0},  {-7.0, 1.0, -7.0}, {-11.3, 0.1, -11.3}, {0.0, 0.1, 0.0},
      {3.4, 0.05, 0.0},  // cut to 0.0: out of range
      {3.4, 1.1, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("line " + std::to_string(c.line) + " precision " + std::to_string(c.precision));
    auto page = WhitePage(700, 300);
    DrawLine(*page, c.line);
    EXPECT_NEAR(IEHoughSkewAngle(*page, {}, 30, c.precision), c.expected, 1e-9);
  }
}

TEST(HoughSkew, TheWindowLimitsTheSearchAndEqualPeaksGiveTheSmallestAngle) {
  auto steep = WhitePage(300, 300);
  DrawLine(*steep, 40);
  EXPECT_NEAR(IEHoughSkewAngle(*steep, {}, 180, 1.0), 40, 1e-9);
  EXPECT_LT(std::abs(IEHoughSkewAngle(*steep, {}, 30, 1.0)), 15.0 + 1e-9);
  auto vertical = WhitePage(50, 200);
  for (int32_t y = 5; y < 195; ++y) SetBlack(*vertical, 20, y);
  EXPECT_NEAR(IEHoughSkewAngle(*vertical, {}, 180, 1.0), -90, 1e-9);
  // One black pixel votes once in every row: the first searched row wins.
  auto dot = WhitePage(40, 30);
  SetBlack(*dot, 7, 3);
  EXPECT_NEAR(IEHoughSkewAngle(*dot, {}, 30, 0.1), -15, 1e-9);
  EXPECT_NEAR(IEHoughSkewAngle(*dot, {}, 180, 0.5), -90, 1e-9);
}

TEST(HoughSkew, ArgumentsOutOfRangeAndPagesWithoutBlackGiveZero) {
  auto page = WhitePage(200, 100);
  DrawLine(*page, 5);
  EXPECT_EQ(IEHoughSkewAngle(*page, {}, 0, 0.1), 0);
  EXPECT_EQ(IEHoughSkewAngle(*page, {}, -1, 0.1), 0);
  EXPECT_EQ(IEHoughSkewAngle(*page, {}, 181, 0.1), 0);
  EXPECT_EQ(IEHoughSkewAngle(*WhitePage(200, 100), {}, 30, 0.1), 0);
  TIEBitmap colour(200, 100, ie24RGB);
  colour.Fill(0);
  EXPECT_EQ(IEHoughSkewAngle(colour, {}, 30, 0.1), 0);
  TIEBitmap empty;
  EXPECT_EQ(IEDetectSkew(empty, 0, 30, 0.1, false), 0);
}

TEST(HoughSkew, VotesOfWideAndCornerPixelsStayInTheAccumulator) {
  // 40000 pixels across: the fixed-point products pass the 32-bit range.
  auto wide = WhitePage(40000, 720);
  DrawLine(*wide, 1.0, 0);
  EXPECT_NEAR(IEHoughSkewAngle(*wide, {}, 30, 1.0), 1.0, 1e-9);
  // Corner pixels round their votes up to two cells beyond the nominal row ends.
  for (const auto& size : {std::pair{7, 5}, std::pair{1, 1}, std::pair{2, 9}, std::pair{64, 1}}) {
    auto corners = WhitePage(size.first, size.second);
    for (int32_t x : {0, size.first - 1})
      for (int32_t y : {0, size.second - 1}) SetBlack(*corners, x, y);
    IEHoughSkewAngle(*corners, {}, 180, 0.1);
  }
}

// v / 2^17 to nearest, halves away from zero.
int64_t FixedRound(int64_t v) { return v < 0 ? -FixedRound(-v) : (v >> 17) + ((v & 0x1FFFF) >= 0x10000 ? 1 : 0); }

// The transform as its votes and its search are defined, pixel by pixel. A black pixel votes once
// in an angle row at rho = R(sin x (y - cy)) + R(cos x (x - cx)) in 17-bit fixed point, and a
// row scores the sum of the squares of its cells. With steps finer than a degree, the whole
// degrees are voted by the pixels of every fourth column (by all when those are all white), and
// every step within a degree of the two highest whole degrees at least two degrees apart by all
// pixels; the first highest of those rows gives the angle. The transform under test must agree
// with it exactly.
double PixelByPixelSkew(TIEBitmap& page, int32_t angleRange, double precision) {
  precision = std::trunc(precision * 10) / 10;
  const auto steps = static_cast<int32_t>(std::nearbyint(1 / precision));
  const int32_t n = angleRange * steps / 2, first = 90 * steps - n, end = 90 * steps + n;
  const int32_t W = page.GetWidth(), H = page.GetHeight(), cx = W / 2, cy = H / 2;
  std::vector<int64_t> sinT(1800), cosT(1800);
  double theta = 0;
  for (size_t k = 0; k < sinT.size(); ++k, theta += (1.0 / steps) * 0.0174532925194444) {
    sinT[k] = static_cast<int64_t>(std::sin(theta) * 131072);
    cosT[k] = static_cast<int64_t>(std::cos(theta) * 131072);
  }
  std::vector<std::pair<int32_t, int32_t>> black;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      if (!IEGetBit(page.GetScanline(y), x)) black.emplace_back(x, y);
  const auto score = [&](int32_t row, int32_t columnStep) {
    std::map<int64_t, int64_t> cells;
    for (const auto& [x, y] : black)
      if (x % columnStep == 0) ++cells[FixedRound(sinT[size_t(row)] * (y - cy)) + FixedRound(cosT[size_t(row)] * (x - cx))];
    double sum = 0;
    for (const auto& [rho, count] : cells) sum += double(count) * double(count);
    return sum;
  };
  std::map<int32_t, double> scores;
  const auto best = [&](const auto& admits) {
    int32_t found = -1;
    for (const auto& [row, rowScore] : scores)
      if (admits(row) && (found < 0 || rowScore > scores[found])) found = row;
    return found;
  };
  const int32_t columnStep = steps == 1 || std::none_of(black.begin(), black.end(), [](auto p) { return p.first % 4 == 0; }) ? 1 : 4;
  for (int32_t row = first; row < end; ++row)
    if (row % steps == 0) scores[row] = score(row, columnStep);
  if (scores.empty()) return 0;
  const int32_t top = best([](int32_t) { return true; });
  const int32_t second = best([&](int32_t row) { return std::abs(row - top) >= 2 * steps; });
  const auto near = [&](int32_t row) {
    return std::abs(row - top) <= steps || (second >= 0 && std::abs(row - second) <= steps);
  };
  scores.clear();
  for (int32_t row = first; row < end; ++row)
    if (near(row)) scores[row] = score(row, 1);
  const int32_t found = best(near);
  return scores[found] == 0 ? 0 : double(found) / steps - 90;
}

TEST(HoughSkew, TheAngleIsThatOfThePixelByPixelVote) {
  // Pages whose runs of black pixels take every form: noise with random row padding, long rules,
  // solid black (its padding bits black too), drawn thick lines, text-like blocks; widths that
  // are not whole bytes; searches that take one or several passes over the page.
  const auto noise = [](int32_t w, int32_t h, uint32_t seed, int density) {
    auto page = WhitePage(w, h);
    FillRandomBytes(*page, seed);
    std::mt19937 rng(seed);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        if (int(rng() % 100) >= density) IESetBit(page->GetScanline(y), x, true);
    return page;
  };
  const auto lines = [](int32_t w, int32_t h, double degrees, int32_t thickness) {
    auto page = WhitePage(w, h);
    for (int32_t t = 0; t < thickness; ++t)
      for (int32_t offset : {-h / 3, 0, h / 4}) {
        const double slope = std::tan(degrees * std::numbers::pi / 180);
        for (int32_t x = 0; x < w; ++x) {
          const auto y = static_cast<int32_t>(std::lround(h / 2.0 + offset + t + (x - w / 2.0) * slope));
          if (y >= 0 && y < h) SetBlack(*page, x, y);
        }
      }
    return page;
  };
  const auto blocks = [](int32_t w, int32_t h, uint32_t seed) {
    auto page = WhitePage(w, h);
    std::mt19937 rng(seed);
    for (int32_t top = 4; top + 12 < h; top += 16)
      for (int32_t x = 3 + int32_t(rng() % 5); x + 9 < w; x += 7 + int32_t(rng() % 9))
        page->FillRect(x, top + int32_t(rng() % 3), x + 1 + int32_t(rng() % 8), top + 9 + int32_t(rng() % 3), 0);
    return page;
  };
  struct Case {
    const char* name;
    std::unique_ptr<TIEBitmap> page;
  };
  std::vector<Case> cases;
  cases.push_back({"raw noise 61 x 37", noise(61, 37, 1, 100)});
  cases.push_back({"sparse noise 203 x 151", noise(203, 151, 2, 4)});
  cases.push_back({"dense noise 200 x 100", noise(200, 100, 3, 45)});
  cases.push_back({"thick lines at 2.3 degrees 301 x 97", lines(301, 97, 2.3, 4)});
  cases.push_back({"thin lines at -8.6 degrees 130 x 250", lines(130, 250, -8.6, 1)});
  cases.push_back({"level rules 97 x 40", lines(97, 40, 0, 3)});
  cases.push_back({"text-like blocks 245 x 181", blocks(245, 181, 4)});
  auto black = WhitePage(13, 11);
  black->Fill(0);
  cases.push_back({"solid black 13 x 11", std::move(black)});
  cases.push_back({"wide sparse noise 1201 x 9", noise(1201, 9, 5, 2)});
  // Wide enough that the rows of a search of half a turn are voted in several groups.
  cases.push_back({"very wide sparse noise 12001 x 7", noise(12001, 7, 6, 1)});
  struct Search {
    int32_t range;
    double precision;
  };
  const Search searches[] = {{30, 0.1}, {180, 0.5}, {180, 1.0}, {7, 0.3}, {180, 0.1}};
  for (Case& c : cases) {
    for (const Search& s : searches) {
      SCOPED_TRACE(std::string(c.name) + ", range " + std::to_string(s.range) + " step " + std::to_string(s.precision));
      std::vector<int32_t> reported;
      const TIEProgressEvent onProgress = [&reported](void*, int32_t percent) { reported.push_back(percent); };
      EXPECT_EQ(IEHoughSkewAngle(*c.page, TIEProcProgress(nullptr, &onProgress), s.range, s.precision),
                PixelByPixelSkew(*c.page, s.range, s.precision));
      // One report after each row, Trunc(y x 100 / H), in row order.
      const int32_t H = c.page->GetHeight();
      ASSERT_EQ(reported.size(), size_t(H));
      for (int32_t y = 0; y < H; ++y) EXPECT_EQ(reported[size_t(y)], int32_t(std::trunc(y * (100.0 / H))));
    }
  }
}

TEST(HoughSkew, AProgressHandlerMayMeasureAnotherPage) {
  // The transform keeps its work memory on the thread for the next one: a transform run from
  // inside another's progress report must not share it.
  auto outer = WhitePage(400, 300);
  DrawLine(*outer, 4.3);
  auto inner = WhitePage(300, 350);
  DrawLine(*inner, -6.8);
  const double outerAlone = IEHoughSkewAngle(*outer, {}, 30, 0.1), innerAlone = IEHoughSkewAngle(*inner, {}, 30, 0.1);
  ASSERT_NE(outerAlone, innerAlone);
  double innerAngle = 0;
  int reports = 0;
  const TIEProgressEvent onProgress = [&](void*, int32_t) {
    if (++reports == 100) innerAngle = IEHoughSkewAngle(*inner, {}, 30, 0.1);
  };
  EXPECT_EQ(IEHoughSkewAngle(*outer, TIEProcProgress(nullptr, &onProgress), 30, 0.1), outerAlone);
  EXPECT_EQ(innerAngle, innerAlone);
}

// Text pages drawn by Pillow (tests/support/text_pages.py), one per "font,layout,size,angle,bits"
// item, each turned counter-clockwise by the angle (degrees) at the scale (1: a 680 x 880 page)
// and, with bits 1, cut at 128; they come back as ie1g or as ie24RGB grey pages.
std::vector<std::unique_ptr<TIEBitmap>> DrawTextPages(const std::vector<std::string>& items, double scale = 1) {
  std::string list;
  for (const std::string& item : items) list += (list.empty() ? "" : ";") + item;
  const std::string script = "import sys; sys.path.insert(0, '" + (SourceDir() / "tests/support").string() +
                             "'); import text_pages; text_pages.main(sys.argv[1], sys.argv[-1], " +
                             std::to_string(scale) + ")";
  std::vector<uint8_t> bytes;
  std::vector<std::unique_ptr<TIEBitmap>> result;
  if (!RunPythonOracle(script, {std::vector<uint8_t>(list.begin(), list.end())}, bytes)) return result;
  size_t at = 0;
  for (const std::string& item : items) {
    const bool bits = item.back() == '1';
    int32_t w = 0, h = 0;
    if (at + 8 > bytes.size()) return {};
    std::memcpy(&w, &bytes[at], 4);
    std::memcpy(&h, &bytes[at + 4], 4);
    at += 8;
    if (at + size_t(w) * size_t(h) > bytes.size()) return {};
    auto image = std::make_unique<TIEBitmap>(w, h, bits ? ie1g : ie24RGB);
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = image->GetScanline(y);
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t v = bytes[at++];
        if (bits) {
          IESetBit(row, x, v >= 128);
        } else {
          std::memset(row + 3 * x, v, 3);
        }
      }
    }
    result.push_back(std::move(image));
  }
  return result;
}

// The angle of an item: turned counter-clockwise, its lines rise towards the right, so its skew
// is the negative.
double SkewOf(const std::string& item) {
  size_t comma = 0;
  for (int i = 0; i < 3; ++i) comma = item.find(',', comma) + 1;
  return -std::stod(item.substr(comma));
}

bool HavePillow() { return HavePythonModules("PIL"); }

TEST(DetectSkew, PagesAtRandomAnglesAreMeasuredWithinHalfAStep) {
  if (!HavePillow()) GTEST_SKIP() << "Pillow not installed";
  // Every font and layout, black-and-white and grey pages in turn, at angles from -14 to 14
  // degrees off the 0.1 degree grid, drawn as A4 pages at 300 dpi.
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(RunPythonOracle("import sys; sys.path.insert(0, '" + (SourceDir() / "tests/support").string() +
                                  "'); import text_pages; open(sys.argv[-1], 'w').write(';'.join("
                                  "text_pages.random_items(2541, 14)))",
                              {}, bytes));
  std::vector<std::string> items;
  for (size_t from = 0; from < bytes.size();) {
    size_t to = from;
    while (to < bytes.size() && bytes[to] != ';') ++to;
    items.emplace_back(bytes.begin() + ptrdiff_t(from), bytes.begin() + ptrdiff_t(to));
    from = to + 1;
  }
  ASSERT_EQ(items.size(), 14u);
  const auto drawn = DrawTextPages(items, 3.6);
  ASSERT_EQ(drawn.size(), items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(items[i]);
    TIEBitmap before;
    before.Assign(drawn[i].get());
    TVavodIvProc proc;
    proc.AttachBitmap(drawn[i].get());
    EXPECT_NEAR(proc.DetectSkewAngle(0, 30, 0.1, false), SkewOf(items[i]), 0.05 + 1e-9);
    EXPECT_TRUE(SamePixels(before, *drawn[i]));
  }
}

TEST(DetectSkew, ScaledWorkImagesAndEdgeMapsOfBlackAndWhitePages) {
  if (!HavePillow()) GTEST_SKIP() << "Pillow not installed";
  const std::vector<std::string> items = {"serif,column,16,3.7,1", "sans,letter,18,-8.1,0"};
  const auto drawn = DrawTextPages(items);
  ASSERT_EQ(drawn.size(), items.size());
  struct Run {
    size_t page;
    int32_t workWidth;
    bool edgeDetect1Bit;
  };
  // The 1-bit page by each route (edge map at its own size, nearest stretch, grey resample and
  // edge map); the grey page through the linear resample.
  for (const Run& run : {Run{0, 0, true}, Run{0, 400, false}, Run{0, 400, true}, Run{1, 400, false}}) {
    SCOPED_TRACE(items[run.page] + " width " + std::to_string(run.workWidth) + (run.edgeDetect1Bit ? " edges" : ""));
    const double angle = IEDetectSkew(*drawn[run.page], run.workWidth, 30, 0.1, run.edgeDetect1Bit);
    EXPECT_NEAR(angle, SkewOf(items[run.page]), 0.2 + 1e-9);
  }
}

TEST(DetectSkew, PagesWithoutContentGiveZero) {
  TIEBitmap colour(120, 90, ie24RGB);
  colour.Fill(0xFFFFFF);
  TVavodIvProc proc;
  proc.AttachBitmap(&colour);
  EXPECT_EQ(proc.DetectSkewAngle(0, 30, 0.1, false), 0);
  auto white = WhitePage(120, 90);
  proc.AttachBitmap(white.get());
  EXPECT_EQ(proc.DetectSkewAngle(0, 30, 0.1, true), 0);
  EXPECT_EQ(proc.DetectSkewAngle(50, 30, 0.1, false), 0);
}

// Black pixels of a 1-bit image.
std::vector<std::pair<int32_t, int32_t>> BlackPixels(TIEBitmap& image) {
  std::vector<std::pair<int32_t, int32_t>> black;
  for (int32_t y = 0; y < image.GetHeight(); ++y)
    for (int32_t x = 0; x < image.GetWidth(); ++x)
      if (!IEGetBit(image.GetScanline(y), x)) black.emplace_back(x, y);
  return black;
}

TEST(EdgeDetect, TheEdgesOfAFilledRectangleFollowItsBorder) {
  TIEBitmap picture(90, 70, ie24RGB);
  picture.Fill(0xFFFFFF);
  const int32_t left = 20, top = 15, right = 64, bottom = 50;
  for (int32_t y = top; y <= bottom; ++y)
    for (int32_t x = left; x <= right; ++x) picture.SetPixelRGB(x, y, 0x203040);
  TVavodIvProc proc(true);
  proc.AttachBitmap(&picture);
  proc.EdgeDetect(7, 0, 0.99, 0.9, true);
  ASSERT_EQ(picture.GetPixelFormat(), ie1g);
  ASSERT_EQ(picture.GetWidth(), 90);
  ASSERT_EQ(picture.GetHeight(), 70);
  std::string caption;
  proc.GetUndoCaption(0, caption);
  EXPECT_EQ(caption, "EdgeDetect");
  const auto black = BlackPixels(picture);
  ASSERT_FALSE(black.empty());
  // Every edge pixel lies within two pixels of the border, and each side has edge pixels.
  int sides[4] = {};
  for (const auto& [x, y] : black) {
    const int32_t dx = std::min(std::abs(x - left), std::abs(x - right));
    const int32_t dy = std::min(std::abs(y - top), std::abs(y - bottom));
    const bool nearVertical = dx <= 2 && y >= top - 2 && y <= bottom + 2;
    const bool nearHorizontal = dy <= 2 && x >= left - 2 && x <= right + 2;
    EXPECT_TRUE(nearVertical || nearHorizontal) << x << "," << y;
    if (nearVertical) ++sides[std::abs(x - left) <= 2 ? 0 : 1];
    if (nearHorizontal) ++sides[std::abs(y - top) <= 2 ? 2 : 3];
  }
  for (int side : sides) EXPECT_GT(side, 20);
  proc.Undo();
  EXPECT_EQ(picture.GetPixelFormat(), ie24RGB);
}

TEST(EdgeDetect, TheEdgeMapIsThatOfTheStepsOverWholePlanes) {
  // Pictures of every kind the detector meets: a page of grey text blocks on a shaded ground,
  // colour noise, a black area wide enough that the filtered values under it come near 0, a
  // white page, and pictures smaller than the padding; with the settings of the deskew and the
  // editor and with other windows (one wider than the border), thinning, smoothing factors on
  // both sides of the one below which the window sums are taken anew, and no hysteresis.
  const auto blocks = [](int32_t w, int32_t h) {
    auto page = std::make_unique<TIEBitmap>(w, h, ie24RGB);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) page->SetPixelRGB(x, y, uint32_t(0xE0E0E0 - 0x010101 * ((x + y) / 16)));
    std::mt19937 rng(7);
    for (int32_t top = 6; top + 12 < h; top += 15)
      for (int32_t x = 5 + int32_t(rng() % 5); x + 9 < w; x += 7 + int32_t(rng() % 9))
        page->FillRect(x, top, x + 1 + int32_t(rng() % 6), top + 8, TColor(0x101010 * (rng() % 6)));
    return page;
  };
  const auto noise = [](int32_t w, int32_t h) {
    auto page = std::make_unique<TIEBitmap>(w, h, ie24RGB);
    FillRandomBytes(*page, uint32_t(w * 31 + h));
    return page;
  };
  const auto darkArea = [](int32_t w, int32_t h) {
    auto page = std::make_unique<TIEBitmap>(w, h, ie24RGB);
    page->Fill(0xFFFFFF);
    page->FillRect(20, 10, w - 30, h - 15, 0);
    page->FillRect(w / 2, h / 2, w / 2 + 3, h / 2 + 2, 0x808080);
    return page;
  };
  const auto white = [](int32_t w, int32_t h) {
    auto page = std::make_unique<TIEBitmap>(w, h, ie24RGB);
    page->Fill(0xFFFFFF);
    return page;
  };
  std::vector<std::pair<std::string, std::unique_ptr<TIEBitmap>>> pictures;
  pictures.emplace_back("blocks", blocks(171, 133));
  pictures.emplace_back("noise", noise(97, 61));
  pictures.emplace_back("dark area", darkArea(260, 190));
  pictures.emplace_back("white", white(64, 40));
  pictures.emplace_back("small blocks", blocks(23, 19));
  pictures.emplace_back("small noise", noise(5, 3));
  struct Settings {
    int32_t window, thin;
    double ratio, smoothing;
    bool hysteresis;
  };
  const Settings settings[] = {{7, 0, 0.99, 0.9, true},  {7, 2, 0.99, 0.9, true},  {3, 0, 0.95, 0.7, true},
                               {9, 3, 0.8, 0.95, true},  {5, 0, 0.99, 0.2, true},  {61, 0, 0.9, 0.9, true},
                               {1, 0, 0.99, 0.9, false}, {0, 0, 0.99, 0.9, true},  {7, 0, 0.99, 0.5, false}};
  for (const auto& [name, picture] : pictures)
    for (const Settings& s : settings) {
      SCOPED_TRACE(name + ", window " + std::to_string(s.window) + ", thinning " + std::to_string(s.thin) +
                   ", smoothing " + std::to_string(s.smoothing));
      TIEBitmap edges, expected;
      IEEdgeDetectShenCastan(*picture, edges, s.window, s.thin, s.ratio, s.smoothing, s.hysteresis);
      ReferenceShenCastan(*picture, expected, s.window, s.thin, s.ratio, s.smoothing, s.hysteresis);
      EXPECT_TRUE(SamePixels(edges, expected));
    }
}

TEST(EdgeDetect, TheCodeForAnyProcessorGivesTheSameMap) {
  // Where the processor has 256-bit vectors the detector runs code written for them; the code for
  // the others must give the same map: text-like grey blocks, the same with one coloured pixel in
  // each row (the grey rows are copied 16 pixels at a time, a coloured pixel anywhere sends the
  // row through the grey weights), and noise; with windows summed with vectors (one and two
  // groups of eight columns), sliding down the columns, and in order.
  auto blocks = std::make_unique<TIEBitmap>(150, 110, ie24RGB);
  blocks->Fill(0xE8E8E8);
  std::mt19937 rng(3);
  for (int32_t top = 5; top + 10 < 110; top += 13)
    for (int32_t x = 4 + int32_t(rng() % 4); x + 8 < 150; x += 6 + int32_t(rng() % 8))
      blocks->FillRect(x, top, x + 1 + int32_t(rng() % 5), top + 7, TColor(0x202020 * (rng() % 5)));
  auto spotted = std::make_unique<TIEBitmap>();
  spotted->Assign(blocks.get());
  for (int32_t y = 0; y < 110; ++y) spotted->SetPixelRGB((y * 7) % 150, y, 0xE8E8E9 + 0x10000 * uint32_t(y % 3));
  TIEBitmap noise(70, 50, ie24RGB);
  FillRandomBytes(noise, 11);
  struct Settings {
    int32_t window;
    double smoothing;
  };
  const Settings settings[] = {{7, 0.9}, {13, 0.95}, {61, 0.9}, {5, 0.2}};
  const bool saved = IEEdgeDetectWideVectors;
  for (const bool wide : {true, false}) {
    IEEdgeDetectWideVectors = wide;
    for (TIEBitmap* picture : {blocks.get(), spotted.get(), &noise})
      for (const Settings& s : settings) {
        SCOPED_TRACE(std::string(wide ? "wide" : "plain") + ", picture " + std::to_string(picture->GetWidth()) +
                     (picture == spotted.get() ? " spotted" : "") + ", window " + std::to_string(s.window) +
                     ", smoothing " + std::to_string(s.smoothing));
        TIEBitmap edges, expected;
        IEEdgeDetectShenCastan(*picture, edges, s.window, 0, 0.99, s.smoothing, true);
        ReferenceShenCastan(*picture, expected, s.window, 0, 0.99, s.smoothing, true);
        EXPECT_TRUE(SamePixels(edges, expected));
      }
  }
  IEEdgeDetectWideVectors = saved;
}

TEST(EdgeDetect, ImagesSmallerThanThePaddingWrapAround) {
  for (const auto& size : {std::pair{1, 1}, std::pair{5, 3}, std::pair{1, 40}, std::pair{30, 2}}) {
    TIEBitmap picture(size.first, size.second, ie24RGB);
    FillRandomBytes(picture, uint32_t(size.first * 7 + size.second));
    IEEdgeDetectShenCastan(picture, picture, 7, 2, 0.99, 0.9, true);
    EXPECT_EQ(picture.GetPixelFormat(), ie1g);
    EXPECT_EQ(picture.GetWidth(), size.first);
    EXPECT_EQ(picture.GetHeight(), size.second);
  }
}

TEST(RotateAndCrop, TheContentSizeIsTheRectangleWhoseTurnedBoxIsThePage) {
  struct Case {
    int32_t width, height;
    double angle;
    int32_t slack;  // small pages admit other rectangles whose boxes round to the same size
  };
  for (const Case& c : {Case{1000, 700, 5, 2}, Case{680, 880, -12.5, 2}, Case{300, 2000, 0.6, 2},
                        Case{500, 400, 200, 2}, Case{64, 64, 30, 4}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.angle));
    const double a = c.angle * std::numbers::pi / 180, cs = std::abs(std::cos(a)), sn = std::abs(std::sin(a));
    const auto box = [&](double w, double h) {
      return std::pair{static_cast<int32_t>(w * cs + h * sn), static_cast<int32_t>(w * sn + h * cs)};
    };
    const auto [W, H] = box(c.width, c.height);
    int32_t w = 0, h = 0;
    IERotatedContentSize(W, H, c.angle, w, h);
    EXPECT_NEAR(w, c.width, c.slack);
    EXPECT_NEAR(h, c.height, c.slack);
    const auto [turnedW, turnedH] = box(w, h);
    EXPECT_NEAR(turnedW, W, 1);
    EXPECT_NEAR(turnedH, H, 1);
  }
  int32_t w = 0, h = 0;
  IERotatedContentSize(300, 200, 0, w, h);  // the first pair within a pixel
  EXPECT_EQ(w, 299);
  EXPECT_EQ(h, 199);
  IERotatedContentSize(300, 200, 45, w, h);  // only a square page turned by 45 degrees fits
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

TEST(RotateAndCrop, StraightensAPageWithOneUndoEntryAndKeepsItWholeWhenNothingFits) {
  if (!HavePillow()) GTEST_SKIP() << "Pillow not installed";
  const auto drawn = DrawTextPages({"serif,columns,16,0,0", "serif,columns,16,-6.4,0"});
  ASSERT_EQ(drawn.size(), 2u);
  TIEBitmap& page = *drawn[1];
  TIEBitmap before;
  before.Assign(&page);
  TVavodIvProc proc(true);
  proc.SetUndoLimit(5);
  proc.AttachBitmap(&page);
  const double angle = proc.DetectSkewAngle(0, 30, 0.1, false);
  ASSERT_NEAR(angle, 6.4, 0.1 + 1e-9);
  proc.RotateAndCrop(angle, true, 0);
  EXPECT_NEAR(page.GetWidth(), drawn[0]->GetWidth(), 3);
  EXPECT_NEAR(page.GetHeight(), drawn[0]->GetHeight(), 3);
  EXPECT_NEAR(proc.DetectSkewAngle(0, 30, 0.1, false), 0, 0.1 + 1e-9);
  ASSERT_EQ(proc.UndoCount(), 1);
  std::string caption;
  proc.GetUndoCaption(0, caption);
  EXPECT_EQ(caption, "RotateAndCrop");
  proc.Undo();
  EXPECT_TRUE(SamePixels(page, before));

  TIEBitmap oblong(60, 30, ie24RGB);
  oblong.Fill(0);
  proc.AttachBitmap(&oblong);
  proc.RotateAndCrop(45, false, 0);
  EXPECT_GT(oblong.GetWidth(), 60);
  EXPECT_GT(oblong.GetHeight(), 30);
}

}  // namespace
