// The bitmaps handed to the recognisers: the depth each page format is written in (read by
// ImageMagick), and files that are only ever made anew.
#include "app/recognise/tool_bitmap.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/iebitmap.h"
#include "tests/support/test_support.h"
#include "tests/support/view_units.h"

namespace {

using kestrava::test::RunTool;
using kestrava::test::TempDir;

class ToolBitmap : public ::testing::Test {
 protected:
  // The view units start once before the first test of the suite and stop after the last, so the
  // tests share them.
  static void SetUpTestSuite() { kestrava::test::StartViewUnits(); }
  static void TearDownTestSuite() { kestrava::test::StopViewUnits(); }
};

TEST_F(ToolBitmap, PagesKeepTheirDepthOrBecomeColour) {
  if (!kestrava::test::HaveTool("identify")) GTEST_SKIP() << "ImageMagick missing";
  struct Case {
    TIEPixelFormat format;
    int bitsPerPixel;
  };
  // Formats ie1g, ie8g and ie24RGB keep their depth; ie8p and ie16g are turned into 24-bit colour.
  const Case cases[] = {{ie1g, 1}, {ie8g, 8}, {ie24RGB, 24}, {ie8p, 24}, {ie16g, 24}};
  TempDir dir;
  for (const Case& c : cases) {
    // At 1 bit, a width of 37 does not fill whole bytes, so row padding is exercised too.
    TIEBitmap image(37, 11, c.format);
    image.Fill(0);
    ToRecogniserFormat(image);
    const std::string file = WriteToolBitmap(image, dir.path().string() + "/", "7");
    ASSERT_FALSE(file.empty()) << int(c.format);
    const std::string name = std::filesystem::path(file).filename().string();
    EXPECT_TRUE(name.starts_with("7-") && name.ends_with("_tmp.bmp")) << name;
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask leaves only the permission bits: the owner may read and write, nobody else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::vector<unsigned char> bytes = kestrava::test::ReadFileBytes(file);
    ASSERT_GT(bytes.size(), 30u);
    // A BMP stores its bit count in bytes 28 and 29, low byte first, so 24 is 0x18 then 0x00. The
    // size check above keeps both reads in range.
    EXPECT_EQ(bytes[28] | bytes[29] << 8, c.bitsPerPixel) << int(c.format);
    std::string out;
    ASSERT_EQ(RunTool({"identify", "-format", "%w %h", file}, &out), 0);
    EXPECT_EQ(out, "37 11");
  }
}

TEST_F(ToolBitmap, FailsWhereNoNewFileCanBeMade) {
  TIEBitmap image(4, 4, ie24RGB);
  // Failure is reported as an empty name.
  EXPECT_EQ(WriteToolBitmap(image, "/nonexistent-folder/", "x"), "");
}

}  // namespace
