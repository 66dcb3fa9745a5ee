// The PostScript writer: the header and its page count, the lines of each kind of page, the
// data counts, comment texts that cannot break out of their line, and refused pages; and, as a
// table over pixel formats and compressions, documents saved through the multi-page component
// that Ghostscript renders page by page back to the source pixels.
#include "io/formats/postscript.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "io/formats/format_codecs.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/vavodivmio.h"
#include "tests/io/formats/document_pages.h"
#include "tests/io/io_test_support.h"

namespace kestrava::test {
namespace {

// Copies the whole stream from its start, wherever its position is, so it can be called between
// two writes.
std::string Text(TMemoryStream& stream) {
  return {static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size())};
}

// The search moves on by one character, so overlapping matches count too. An empty part would
// count once for each position, giving the length plus one.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Fixture for calling the writer directly. The parameters and the abort flag last for the whole
// test, so a loop over cases has to set again whatever an earlier case may have changed.
class PostScriptWriter : public IOUnitTest {
 protected:
  // Writes a complete document of one page. The writer also changes the fixture's parameters,
  // which tests can inspect afterwards.
  std::string OnePage(TIEBitmap& image) {
    TMemoryStream stream;
    WritePostScript(stream, image, params, Progress());
    return Text(stream);
  }
  // Connects the flag on each call but does not clear it, so an abort from an earlier page stays
  // visible.
  TIEProgressInfo& Progress() {
    progress.Aborting = &aborting;
    return progress;
  }
  TIOParamsVals params;
  TIEProgressInfo progress;
  bool aborting = false;
};

TEST_F(PostScriptWriter, TheHeaderCountsThePagesInAFixedWidthLine) {
  TMemoryStream stream;
  std::unique_ptr<TIEPSWriterContext> context = BeginPostScript(stream, params);
  const std::string header = Text(stream);
  // The match covers the whole text, so nothing may stand before, between or after these lines.
  // The page count is 0 with five blanks, a field of six characters.
  EXPECT_TRUE(std::regex_match(header, std::regex("%!PS-Adobe-3\\.0\r\n%%Creator: Kestrava\r\n%%Title: No Title\r\n"
                                                  "%%CreationDate: [A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} "
                                                  "[0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\r\n"
                                                  "%%DocumentData: Clean7Bit\r\n%%LanguageLevel: 2\r\n"
                                                  "%%Pages: 0     \r\n%%BoundingBox: 0 0 594 841\r\n"
                                                  "%%EndComments\r\n")))
      << header;
  TIEBitmap page(8, 2, ie1g);
  page.Fill(1);
  for (int32_t n = 1; n <= 10; ++n) {
    AddPostScriptPage(*context, stream, page, params, Progress());
    const std::string text = Text(stream);
    // One digit and five blanks, or two digits and four, always fill six characters, so the count
    // in the header can grow without moving the bytes after it.
    const std::string line = "%%Pages: " + std::to_string(n) + std::string(n < 10 ? 5 : 4, ' ') + "\r\n";
    EXPECT_NE(text.find(line), std::string::npos) << n;
    if (n == 3) { EXPECT_NE(text.find("\r\n%%Page: 3 3\r\n"), std::string::npos); }
  }
  // The context is handed over here, so no page can be added through it afterwards.
  EndPostScript(std::move(context), stream);
  EXPECT_FALSE(aborting);
  // The colon and blank keep the "%%Pages: " line of the header out of this count.
  EXPECT_EQ(Count(Text(stream), "%%Page: "), 10u);
}

TEST_F(PostScriptWriter, AnA4BilevelPageIsPlacedAtTheTopLeft) {
  auto page = MakeDocumentPage(ie1g, 2480, 3508);
  const std::string ps = OnePage(*page);
  ASSERT_FALSE(aborting);
  // At 300 dpi, 2480 pixels are 595.2 points and 3508 are 841.92, written as 595 and 841.
  // PostScript's y axis points upwards, so the origin moves to the top of the paper at 842 and the
  // negative height makes the rows run down.
  EXPECT_NE(ps.find("%%Page: 1 1\r\n0 842 translate\r\n595 -841 scale\r\n2480 3508 1\r\n[ 2480 0 0 3508 0 0 ]\r\n"
                    "currentfile /ASCII85Decode filter << /K -1 /BlackIs1 true /Columns 2480 /Rows 3508 "
                    "/EndOfLine false /Uncompressed true /EncodedByteAlign false /EndOfBlock false >> "
                    "/CCITTFaxDecode filter\r\n%%BeginData:      "),
            std::string::npos);
  // The expected ending is 43 characters long, so this compares the very end of the document and
  // allows nothing after %%EOF.
  EXPECT_EQ(ps.substr(ps.size() - 43), "~>\r\n%%EndData\r\nshowpage\r\n%%Trailer\r\n%%EOF\r\n");
}

TEST_F(PostScriptWriter, EachKindOfPageHasItsDataSourceAndACorrectDataCount) {
  struct Case {
    const char* name;
    TIEPixelFormat format;
    uint8_t compression;
    TIOJPEGColorSpace jpegSpace;
    std::string lines;  // from the bits per component to the image operator
    // Run-length colour has one block for each channel of each row: 3 rows * 3 channels = 9. The
    // other kinds use one block for the whole page.
    size_t endMarkers;  // ASCII85 blocks of the page
  };
  // Compression 0 is run length, 2 is Group 3 and 3 is JPEG. JPEG does not apply to bilevel pages,
  // which get Group 4 (/K -1) instead.
  const Case cases[] = {
      {"BilevelRunLength", ie1g, 0, ioJPEG_YCBCR,
       "5 3 1\r\n[ 5 0 0 3 0 0 ]\r\ncurrentfile /ASCII85Decode filter /RunLengthDecode filter\r\n", 1},
      {"BilevelGroup3", ie1g, 2, ioJPEG_YCBCR, "currentfile /ASCII85Decode filter << /K 1 /BlackIs1 true", 1},
      {"BilevelJpegIsGroup4", ie1g, 3, ioJPEG_YCBCR, "currentfile /ASCII85Decode filter << /K -1 ", 1},
      {"ColourRunLengthIsThreeBlocksARow", ie24RGB, 0, ioJPEG_YCBCR,
       "5 3 8\r\n[ 5 0 0 3 0 0 ]\r\n/rstr 5 string def\r\n/gstr 5 string def\r\n/bstr 5 string def\r\n"
       "{currentfile /ASCII85Decode filter /RunLengthDecode filter rstr readstring pop}\r\n"
       "{currentfile /ASCII85Decode filter /RunLengthDecode filter gstr readstring pop}\r\n"
       "{currentfile /ASCII85Decode filter /RunLengthDecode filter bstr readstring pop}\r\ntrue 3\r\n",
       9},
      {"ColourJpeg", ie24RGB, 3, ioJPEG_YCBCR,
       "currentfile /ASCII85Decode filter << >> /DCTDecode filter\r\nfalse 3\r\n%%BeginData:", 1},
      {"GreyJpegDeclaresOneComponent", ie24RGB, 3, ioJPEG_GRAYSCALE, "/DCTDecode filter\r\nfalse 1\r\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    params.PS_Compression = c.compression;
    params.JPEG_ColorSpace = c.jpegSpace;
    // Starts from 1 so that the 8 expected after a colour page can only come from the writer.
    params.BitsPerSample = 1;
    auto page = MakeDocumentPage(c.format, 5, 3);
    const std::string ps = OnePage(*page);
    EXPECT_FALSE(aborting);
    EXPECT_NE(ps.find(c.lines), std::string::npos) << ps;
    EXPECT_EQ(Count(ps, "~>\r\n"), c.endMarkers);
    EXPECT_EQ(params.BitsPerSample, c.format == ie1g ? 1 : 8);
    // Follows the format of the bitmap and not the data written: the grey JPEG declares one
    // component in the file, yet 3 is reported.
    EXPECT_EQ(params.SamplesPerPixel, c.format == ie1g ? 1 : 3);
    // The count covers the operator line and the data, up to the %%EndData line.
    std::smatch count;
    ASSERT_TRUE(std::regex_search(ps, count, std::regex("%%BeginData:      ([0-9]+) ASCII Bytes\r\n")));
    const size_t dataStart = static_cast<size_t>(count.position(0) + count.length(0));
    // Measures from the first byte after the count's own line, so the stated number has to match
    // the output byte for byte.
    EXPECT_EQ(ps.find("%%EndData\r\n") - dataStart, std::stoul(count[1]));
  }
}

TEST_F(PostScriptWriter, TitlesStayOnTheirCommentLine) {
  struct Case {
    const char* title;
    const char* line;
  };
  // A harmless title is written as it stands. Otherwise it becomes a PostScript string in
  // parentheses, with a backslash before the parenthesis and octal codes for line breaks and bytes
  // above 127: 0xC3 is \303 and 0xA9 is \251.
  const Case cases[] = {
      {"Scan (draft)", "%%Title: Scan (draft)\r\n"},
      {"(x", "%%Title: (\\(x)\r\n"},
      {"a\r\nshowpage b", "%%Title: (a\\015\\012showpage b)\r\n"},
      {"R\xC3\xA9sum\xC3\xA9", "%%Title: (R\\303\\251sum\\303\\251)\r\n"},
  };
  TIEBitmap page(8, 2, ie1g);
  page.Fill(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    params.PS_Title = c.title;
    const std::string ps = OnePage(page);
    EXPECT_NE(ps.find(c.line), std::string::npos) << ps;
  }
}

// A refused page must leave the document as it was after its header, with neither page data nor a
// higher page count.
TEST_F(PostScriptWriter, RefusedPagesSetTheAbortFlagAndWriteNothing) {
  struct Case {
    const char* name;
    TIEPixelFormat format;
    int32_t width;
    int32_t paperHeight;
  };
  const Case cases[] = {
      {"GreyImage", ie8g, 10, 842},
      {"CmykImage", ieCMYK, 10, 842},
      {"NoPixels", ie1g, 0, 842},
      {"PaperWithoutHeight", ie24RGB, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag belongs to the fixture, so without this reset the first refusal would make the
    // later cases pass.
    aborting = false;
    params.PS_PaperHeight = c.paperHeight;
    // The width serves as the height too, so the case without pixels is 0 by 0.
    TIEBitmap page(c.width, c.width, c.format);
    TMemoryStream stream;
    std::unique_ptr<TIEPSWriterContext> context = BeginPostScript(stream, params);
    const int64_t header = stream.Size();
    AddPostScriptPage(*context, stream, page, params, Progress());
    EXPECT_TRUE(aborting);
    EXPECT_EQ(stream.Size(), header);
    EXPECT_NE(Text(stream).find("%%Pages: 0     \r\n"), std::string::npos);
  }
  TMemoryStream stream;
  // Ending without a context is allowed and writes no trailer.
  EndPostScript(nullptr, stream);
  EXPECT_EQ(stream.Size(), 0);
}

// --- Ghostscript over a table of pages ------------------------------------------------------------

struct PageCase {
  const char* name;
  TIEPixelFormat format;
  uint8_t compression;
  bool lossless;
};

// Grey pages appear here although the writer refuses them when called directly, as these pages go
// through the multi-page component.
constexpr PageCase kPages[] = {
    {"BilevelRunLength", ie1g, 0, true}, {"BilevelGroup4", ie1g, 1, true},  {"BilevelGroup3", ie1g, 2, true},
    {"GreyRunLength", ie8g, 0, true},    {"GreyJpeg", ie8g, 3, false},      {"ColourRunLength", ie24RGB, 0, true},
    {"ColourJpeg", ie24RGB, 3, false},
};

// Pages of 200 x 150 pixels at 300 dpi on paper of 48 x 36 points.
constexpr int32_t kPageWidth = 200, kPageHeight = 150, kPaperWidth = 48, kPaperHeight = 36;

// The parameter is the file extension under which the document is saved.
class PostScriptOracles : public IOUnitTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    IOUnitTest::SetUp();
    IEInstallFormatCodecs();
    KESTRAVA_REQUIRE_TOOL("gs");
  }
  TempDir dir;
};

TEST_P(PostScriptOracles, GhostscriptRendersEveryPageBackToItsPixels) {
  TIEMViewStore strip;
  TVavodIvMIO& mio = strip.GetMIO();
  for (const PageCase& c : kPages) {
    // Inserting at the current count appends, so page numbers follow the order of the table.
    const int32_t at = strip.ImageCount();
    ASSERT_TRUE(strip.InsertImage(at));
    // The index is also passed to the page maker. The comparison below rebuilds each source page
    // from the same index, so both calls must agree.
    ASSERT_TRUE(strip.SetImage(at, *MakeDocumentPage(c.format, kPageWidth, kPageHeight, at)));
    TIOParamsVals& p = *mio.GetParams(at);
    p.PS_PaperWidth = kPaperWidth;
    p.PS_PaperHeight = kPaperHeight;
    p.PS_Compression = c.compression;
    p.JPEG_Quality = 95;
  }
  const std::filesystem::path file = dir / (std::string("doc.") + GetParam());
  mio.SaveToFile(file.string());
  ASSERT_FALSE(mio.Aborting);

  // Plain multi-page PostScript, whatever the extension, counting its pages in its comments.
  std::string text;
  {
    const std::vector<unsigned char> bytes = ReadFileBytes(file);
    text.assign(bytes.begin(), bytes.end());
  }
  EXPECT_EQ(text.rfind("%!PS-Adobe-3.0\r\n", 0), 0u);
  // The blank after the number keeps a longer number that begins with the same digits from
  // matching.
  EXPECT_NE(text.find("%%Pages: " + std::to_string(std::size(kPages)) + " "), std::string::npos);
  EXPECT_EQ(Count(text, "\r\n%%Page: "), std::size(kPages));
  // Bytes above 127 fail whether char is signed or not: they are negative in one case and above
  // the limit in the other.
  EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return c > 0 && c < 0x7F; }));

  std::string out;
  // Paper size and resolution repeat the page constants, and the fixed media option keeps the
  // document from choosing another size. Each page becomes a file numbered from 1.
  ASSERT_EQ(RunTool({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=ppmraw", "-r300",
                     "-dDEVICEWIDTHPOINTS=" + std::to_string(kPaperWidth),
                     "-dDEVICEHEIGHTPOINTS=" + std::to_string(kPaperHeight), "-dFIXEDMEDIA",
                     "-sOutputFile=" + (dir / "page-%d.ppm").string(), file.string()},
                    &out),
            0)
      << out;
  // One file more than the table has rows would mean that the document shows an extra page.
  EXPECT_FALSE(std::filesystem::exists(dir / ("page-" + std::to_string(std::size(kPages) + 1) + ".ppm")));
  for (size_t i = 0; i < std::size(kPages); ++i) {
    const PageCase& c = kPages[i];
    SCOPED_TRACE(c.name);
    const std::optional<PnmImage> rendered = ReadPnmFile(dir / ("page-" + std::to_string(i + 1) + ".ppm"));
    ASSERT_TRUE(rendered.has_value());
    auto source = MakeDocumentPage(c.format, kPageWidth, kPageHeight, static_cast<int32_t>(i));
    const PixelDistance d = CompareRendering(*rendered, *source);
    ASSERT_FALSE(d.sizeDiffers);
    if (c.lossless) {
      // Bilevel and run-length pages must come back with no pixel changed.
      EXPECT_EQ(d.largest, 0);
    } else {
      EXPECT_LT(d.mean, 12.0);  // JPEG of sharp colour edges
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Extensions, PostScriptOracles, ::testing::Values("ps", "eps"));

}  // namespace
}  // namespace kestrava::test
