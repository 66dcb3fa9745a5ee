// Tests of the view unit: once started, drawing with a zoom filter resamples through the
// processing library's linear filter (colour pages, and black-and-white pages enlarged as grey);
// stopped, it draws nearest-neighbour again.
#include <gtest/gtest.h>

#include <cstring>

#include "core/iebitmap.h"
#include "core/ieresamplebox.h"
#include "processing/ieresample.h"
#include "views/ieviewunit.h"

namespace {

TEST(ViewUnit, FilteredDrawingUsesTheLinearResample) {
  IEViewUnitStartup();
  TIEBitmap colour(5, 4, ie24RGB);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t i = 0; i < 15; ++i) colour.GetScanline(y)[i] = static_cast<uint8_t>(i * 17 + y * 40);
  }
  TIEBitmap drawn(13, 9, ie24RGB);
  colour.DrawToTIEBitmap(drawn, nullptr, nullptr, 0, 0, 13, 9, 0, 0, 5, 4, false, false, 255, rfFastLinear);
  TIEBitmap expected(13, 9, ie24RGB);
  IEResampleFastLinear24(colour, expected);
  for (int32_t y = 0; y < 9; ++y) EXPECT_EQ(std::memcmp(drawn.GetScanline(y), expected.GetScanline(y), 39), 0) << y;

  TIEBitmap bits(4, 4, ie1g);
  bits.Fill(0);
  bits.FillRect(2, 0, 3, 3, 1);
  TIEBitmap grey(16, 4, ie24RGB);
  bits.DrawToTIEBitmap(grey, nullptr, nullptr, 0, 0, 16, 4, 0, 0, 4, 4, false, false, 255, rfFastLinear);
  bool between = false;
  for (int32_t x = 0; x < 16; ++x) {
    const uint8_t v = grey.GetScanline(1)[3 * x];
    between = between || (v != 0 && v != 255);
  }
  EXPECT_TRUE(between);

  IEViewUnitShutdown();
  EXPECT_EQ(IEDrawResampler, nullptr);
  bits.DrawToTIEBitmap(grey, nullptr, nullptr, 0, 0, 16, 4, 0, 0, 4, 4, false, false, 255, rfFastLinear);
  for (int32_t x = 0; x < 16; ++x) EXPECT_EQ(grey.GetScanline(1)[3 * x], x >= 8 ? 255 : 0) << x;
}

}  // namespace
