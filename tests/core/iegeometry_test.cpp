// Fitting a size into a box keeping its proportions.
#include "core/iegeometry.h"

#include <gtest/gtest.h>

namespace {

TEST(IEFitSizeInBox, ScalesToTheTighterSideAndTruncates) {
  struct Case {
    const char* name;
    int32_t width, height, boxWidth, boxHeight;
    int32_t fittedWidth, fittedHeight;
  };
  const Case cases[] = {
      {"WiderThanTheBox", 400, 100, 200, 200, 200, 50},
      {"ThinSideStaysOnePixel", 1000, 1, 10, 10, 10, 1},
      // 595 / 2480 is the smaller scale; in floating point 2480 x 595 / 2480 can fall just below 595.
      {"A4At300DpiOnA4Paper", 2480, 3508, 595, 842, 595, 841},
      {"SmallerImageIsEnlarged", 10, 20, 100, 100, 50, 100},
      {"ExactFit", 2400, 3000, 576, 720, 576, 720},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t w = -7, h = -7;
    IEFitSizeInBox(c.width, c.height, c.boxWidth, c.boxHeight, w, h);
    EXPECT_EQ(w, c.fittedWidth);
    EXPECT_EQ(h, c.fittedHeight);
  }
}

TEST(IEFitSizeInBox, AnEmptySizeLeavesTheOutputs) {
  int32_t w = 5, h = 6;
  IEFitSizeInBox(0, 10, 100, 100, w, h);
  IEFitSizeInBox(10, 0, 100, 100, w, h);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 6);
}

}  // namespace
