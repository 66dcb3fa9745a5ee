// Tests of the platform bitmap: the byte layout of each format as QImage reads it back, and
// the colour tables.
#include "platform/tbitmap.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <cstring>
#include <vector>

namespace {

TEST(TBitmap, RowBytesHaveTheLayoutOfTheirFormat) {
  struct Case {
    const char* name;
    TPixelFormat format;
    std::vector<uint8_t> bytes;  // written at the start of row 1
    QColor expected;             // pixel (0, 1) as QImage reads it
  };
  const Case cases[] = {
      {"24 bit is blue, green, red", pf24bit, {10, 20, 30}, QColor(30, 20, 10)},
      {"32 bit is blue, green, red, alpha", pf32bit, {10, 20, 30, 255}, QColor(30, 20, 10, 255)},
      {"1 bit set is white", pf1bit, {0x80}, QColor(255, 255, 255)},
      {"1 bit is most significant first", pf1bit, {0x7F}, QColor(0, 0, 0)},
      {"8 bit indexes an all-black table", pf8bit, {200}, QColor(0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap bitmap;
    ASSERT_TRUE(bitmap.SetPixelFormat(c.format));
    ASSERT_TRUE(bitmap.SetSize(5, 3));
    EXPECT_EQ(bitmap.RowBytes() % 4, 0);
    EXPECT_EQ(bitmap.ScanLine(1), bitmap.ScanLine(0) + bitmap.RowBytes());
    std::memcpy(bitmap.ScanLine(1), c.bytes.data(), c.bytes.size());
    EXPECT_EQ(bitmap.Image().pixelColor(0, 1), c.expected);
  }
}

TEST(TBitmap, ColourTablesFollowTheFormat) {
  TBitmap bitmap;
  EXPECT_TRUE(bitmap.GetColorTable().empty());  // pfDevice
  ASSERT_TRUE(bitmap.SetPixelFormat(pf1bit));
  ASSERT_TRUE(bitmap.SetSize(4, 4));
  const std::vector<TRGBQuad> mono = bitmap.GetColorTable();
  ASSERT_EQ(mono.size(), 2u);
  EXPECT_EQ(mono[1], (TRGBQuad{255, 255, 255, 0}));

  ASSERT_TRUE(bitmap.SetPixelFormat(pf8bit));
  ASSERT_EQ(bitmap.GetColorTable().size(), 256u);
  const TRGBQuad entries[] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
  bitmap.SetColorTable(entries);
  bitmap.ScanLine(0)[0] = 1;
  EXPECT_EQ(bitmap.Image().pixelColor(0, 0), QColor(6, 5, 4));
  EXPECT_EQ(bitmap.GetColorTable()[0], entries[0]);

  ASSERT_TRUE(bitmap.SetSize(8, 2));  // resizing keeps the table
  EXPECT_EQ(bitmap.GetColorTable()[1], entries[1]);
  ASSERT_TRUE(bitmap.SetPixelFormat(pf24bit));
  EXPECT_TRUE(bitmap.GetColorTable().empty());
}

TEST(TBitmap, OutsideRowsAndEmptySizes) {
  TBitmap bitmap;
  ASSERT_TRUE(bitmap.SetPixelFormat(pf24bit));
  ASSERT_TRUE(bitmap.SetSize(3, 2));
  EXPECT_EQ(bitmap.ScanLine(-1), nullptr);
  EXPECT_EQ(bitmap.ScanLine(2), nullptr);
  ASSERT_TRUE(bitmap.SetSize(0, 5));
  EXPECT_EQ(bitmap.GetWidth(), 0);
  EXPECT_EQ(bitmap.ScanLine(0), nullptr);
}

}  // namespace
