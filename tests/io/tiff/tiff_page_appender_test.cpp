// A page written with its stored image data under a directory made anew from its record
// (AppendRetaggedStoredPage), as libtiff's tiffdump reads the result: the record's tags are
// what the record says (one it leaves empty is gone), every other stored tag stays as it
// stands, but for those that may point into the stored file.
#include "io/tiff/tiff_page_appender.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/iestreams.h"
#include "io/ioparams.h"
#include "io/tiff/tiff_handler.h"
#include "io/tiff/tiff_ifd.h"
#include "tests/io/tiff/tiff_read_support.h"
#include "tests/support/test_support.h"
#include "tests/support/tiff_tools.h"

namespace kestrava::test {
namespace {

TEST(TiffPageAppenderTest, ARetaggedPageKeepsTheStoredTagsItsRecordHoldsNoFieldFor) {
  if (!HaveTiffTools() || !HaveTool("convert"))
    GTEST_SKIP() << "libtiff tools or ImageMagick missing";
  TempDir dir;
  const std::filesystem::path plain = dir / "plain.tif", page = dir / "page.tif",
                              written = dir / "written.tif";
  ASSERT_EQ(RunTool({"convert", "-size", "64x32", "xc:white", "-fill", "black", "-draw",
                     "rectangle 8,8 40,20", "-monochrome", "-depth", "1", plain.string()}),
            0);
  ASSERT_EQ(RunTool({"tiffcp", "-c", "g4", plain.string(), page.string()}), 0);
  ASSERT_EQ(RunTool({"tiffset", "-s", "305", "Scanner", page.string()}), 0);
  ASSERT_EQ(RunTool({"tiffset", "-s", "285", "Old name", page.string()}), 0);

  // Private tags of every kind: values of their own, and 32-bit integers that, for all a reader
  // can tell, are offsets into the file (this one is the offset of the page's own directory).
  TIETIFFHandler handler(page.string());
  ASSERT_EQ(handler.CountPages(), 1);
  TIETIFFTagList& tags = *handler.Page(0);
  ASSERT_TRUE(handler.SetTagValue(tags, 65000, int64_t{8}, tftLong));
  ASSERT_TRUE(handler.SetTagValue(tags, 65001, int64_t{-5}, tftSLong));
  ASSERT_TRUE(handler.SetTagValue(tags, 65002, std::string("note"), tftAscii));
  ASSERT_TRUE(handler.SetTagValue(tags, 65003, int64_t{7}, tftShort));
  ASSERT_TRUE(handler.SetTagValue(tags, 65004, 2.5, tftDouble));
  TMemoryStream stored;
  ASSERT_TRUE(handler.SaveToStream(stored));

  // The record the window holds, read from the page: the page name cleared, a document name
  // given, a resolution.
  const std::vector<uint8_t> bytes(static_cast<const uint8_t*>(stored.Memory()),
                                   static_cast<const uint8_t*>(stored.Memory()) + stored.Size());
  TiffRead read = ReadTiffBytes(bytes, TiffReadOptions().ParametersOnly());
  ASSERT_FALSE(read.aborted);
  TIOParamsVals& params = *read.params;
  params.TIFF_PageName.clear();
  params.TIFF_DocumentName = "Letters";
  params.DpiX = params.DpiY = 150;
  TMemoryStream out;
  TIFFChainView chain(out, 0);
  uint32_t last = 0;
  ASSERT_TRUE(AppendRetaggedStoredPage(chain, stored, params, true, last));
  out.SaveToFile(written.string());

  const std::vector<std::string> directories = TiffDumpDirectories(written);
  ASSERT_EQ(directories.size(), 1u);
  struct TCase {
    int32_t Tag;
    std::optional<std::string> Value;  // as tiffdump prints it; none: no such tag
  };
  const TCase cases[] = {
      {305, std::string("Scanner\\0")},  // a stored tag the record does not write
      {285, std::nullopt},               // the record's, left empty
      {269, std::string("Letters\\0")},  // the record's
      {282, std::string("150")},
      {65000, std::nullopt},  // may point into the stored file
      {65001, std::nullopt},
      {65002, std::string("note\\0")},
      {65003, std::string("7")},
      {65004, std::string("2.5")},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TiffDumpTagIn(directories[0], c.Tag), c.Value) << "tag " << c.Tag;
  EXPECT_EQ(TiffStripBytes(written, 0), TiffStripBytes(page, 0));
  EXPECT_EQ(RunTool({"tiffcmp", page.string(), written.string()}), 0) << "the pixels as stored";
}

}  // namespace
}  // namespace kestrava::test
