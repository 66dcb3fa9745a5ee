// The bitmap editor's window-free rules: the page kind, where the window opens, the median
// split of the white balance, the image information's size texts, and the drawing surface's
// pens on every pixel format it paints on.
#include <gtest/gtest.h>

#include "core/iebitmap.h"
#include "editor/editor_canvas.h"
#include "editor/editor_rules.h"

namespace {

// Tables of inputs and worked results are run through the editor's calculation functions, and the
// last test paints on bitmaps in memory and counts the pixels. The table loops use EXPECT with the
// case's name or values in the message, so one failing row does not hide the rows after it.
TEST(EditorRules, PageKindFollowsPageConvertAndTheSamples) {
  struct Case {
    bool pageConvert;
    int32_t samples, bits;
    TEditorPageKind kind;
  };
  // Page convert decides first and gives {0, 2} even for a 1-bit page. Without it, three or four
  // samples give the same kind, and a single sample is judged by its bits: 1 gives {1, 0}, 8 and
  // 16 give {2, 1}.
  const Case cases[] = {{true, 1, 1, {0, 2}},  {false, 3, 8, {0, 2}}, {false, 4, 8, {0, 2}},
                        {false, 1, 1, {1, 0}}, {false, 1, 8, {2, 1}}, {false, 1, 16, {2, 1}}};
  for (const Case& c : cases) {
    EXPECT_EQ(EditorPageKind(c.pageConvert, c.samples, c.bits), c.kind) << c.pageConvert << c.samples << c.bits;
  }
}

TEST(EditorRules, PlacementMovesWindowsOutsideTheScreensBack) {
  const TScreenRect primary{0, 30, 1920, 1050};
  const std::vector<TScreenRect> areas = {primary, {1920, 0, 1280, 1024}};
  struct Case {
    const char* name;
    std::optional<TScreenRect> stored;
    TScreenRect placed;
  };
  // Rectangles are left, top, width, height. A window ending at -900 + 800 = -100, or starting at
  // 3300 past the last edge at 1920 + 1280 = 3200, goes 50 pixels inside the primary area's
  // corner, to (50, 80). One that is too low keeps its x and moves to the area's top, 30. A
  // remembered size is kept.
  const Case cases[] = {
      {"inside", TScreenRect{100, 200, 800, 600}, {100, 200, 800, 600}},
      {"on the second screen", TScreenRect{2000, 100, 800, 600}, {2000, 100, 800, 600}},
      {"left of every screen", TScreenRect{-900, 200, 800, 600}, {50, 80, 800, 600}},
      {"right of every screen", TScreenRect{3300, 200, 800, 600}, {50, 80, 800, 600}},
      {"below every screen", TScreenRect{100, 1200, 800, 600}, {100, 30, 800, 600}},
      {"nothing remembered", std::nullopt, {50, 80, 787, 613}},
  };
  for (const Case& c : cases) EXPECT_EQ(EditorPlacement(c.stored, areas, primary, 787, 613), c.placed) << c.name;
}

TEST(EditorRules, MedianSplitIndexBalancesTheCounts) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int64_t>> counts;
    int32_t index;
  };
  // The expected index fits the lowest level at which the running count reaches half the total.
  // With 3, 1 and 3 the total is 7: level 0 has 3, below 3.5, and level 128 brings it to 4.
  const Case cases[] = {{"one level", {{77, 10}}, 77},
                        {"two equal halves", {{10, 5}, {200, 5}}, 10},
                        {"heavier top", {{10, 4}, {200, 6}}, 200},
                        {"three levels", {{0, 3}, {128, 1}, {255, 3}}, 128},
                        {"no counts", {}, 0}};
  for (const Case& c : cases) {
    std::array<int64_t, 256> counts{};
    for (const auto& [level, n] : c.counts) counts[static_cast<size_t>(level)] = n;
    EXPECT_EQ(MedianSplitIndex(counts), c.index) << c.name;
  }
}

TEST(EditorRules, PageBoxEntries) {
  // The page number typed counts from 1 and the result from 0.
  EXPECT_EQ(PageBoxTarget("Pg. 4 of 9", "Pg. %n1 of %n2", 1, 9), 3);
  EXPECT_EQ(PageBoxTarget("Seite 4 von 9", "Seite %n1 von %n2", 1, 9), 3);  // a translated text
  // This number does not fit 32 bits and gives no target instead of a wrapped page.
  EXPECT_EQ(PageBoxTarget("99999999999", "Pg. %n1 of %n2", 1, 9), std::nullopt);
}

// Sizes beyond 32 bits and the bits per sample count in the information text.
TEST(EditorRules, UncompressedSizeIsCountedInSixtyFourBits) {
  EXPECT_EQ(UncompressedSize(100000, 100000, 3, 16), int64_t{60000000000});
  // Rows are rounded up to whole bytes: 9 bits take 2 bytes, times 2 rows is 4. Packing all 18
  // bits together would give 3.
  EXPECT_EQ(UncompressedSize(9, 2, 1, 1), 4);
  EXPECT_EQ(UncompressedSizeText(1023), "1023 Bytes");
  EXPECT_EQ(UncompressedSizeText(1024), "1 KB (1024 Bytes)");
  EXPECT_EQ(UncompressedSizeText(60000000000), "57220 MB (60000000000 Bytes)");
  EXPECT_EQ(ImageInfoLines(10, 10, 1, 4, false, 2)[5], "Color depth: 16 colors (4 bit)");
  EXPECT_EQ(ImageInfoLines(10, 10, 1, 16, false, 2)[5], "Color depth: 65536 colors (16 bit)");
  EXPECT_EQ(ImageInfoLines(10, 10, 3, 16, true, 2)[5], "Color depth: 48 bit True Color");
}

// A pen's tip is as wide as the pen on every format it paints on; rectangles take both corners.
TEST(EditorCanvas, PensAreTheirWidthAcrossOnEveryFormat) {
  for (TIEPixelFormat format : {ie1g, ie8g, ie8p, ie16g, ie24RGB, ie32RGB, ieRGB48}) {
    SCOPED_TRACE(int(format));
    TIEBitmap image(40, 30, format);
    if (format == ie8p) {
      // A grey ramp gives the palette both a black and a white entry, which the pens and the
      // comparisons below rely on.
      for (int i = 0; i < 256; ++i) image.SetPaletteColor(i, TIERGBTriple{uint8_t(i), uint8_t(i), uint8_t(i)});
    }
    TEditorCanvas canvas(image);
    ASSERT_TRUE(canvas.CanPaint());
    for (int32_t width = 1; width <= 6; ++width) {
      canvas.PenWidth = 1;
      // Redrawing the rectangle wipes the line of the previous width, so the counts see one line
      // at a time.
      canvas.Rectangle(0, 0, 39, 29);  // white inside, a black edge
      canvas.PenWidth = width;
      canvas.MoveTo(5, 15);
      canvas.LineTo(34, 15);
      int32_t rows = 0, columns = 0;
      for (int32_t y = 1; y < 29; ++y) rows += canvas.GetPixel(20, y) == clBlack;
      for (int32_t x = 1; x < 39; ++x) columns += canvas.GetPixel(x, 15) == clBlack;
      EXPECT_EQ(rows, width) << width;
      // From 5 to 34 is a distance of 29. Width 1 covers both end points, 30 pixels, and each
      // further pixel of width lengthens the line by one.
      EXPECT_EQ(columns, 29 + width) << width;
    }
    EXPECT_EQ(canvas.GetPixel(0, 0), clBlack);
    EXPECT_EQ(canvas.GetPixel(39, 29), clBlack);
  }
  TIEBitmap lab(4, 4, ieCIELab);
  EXPECT_FALSE(TEditorCanvas(lab).CanPaint());
}

}  // namespace
