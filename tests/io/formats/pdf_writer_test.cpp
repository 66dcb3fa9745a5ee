// The PDF image-document writer: the objects it writes for each kind of page, the shared
// resources, the information dictionary and refused input; and, as a table over pixel formats
// and compressions, documents saved through the multi-page component checked by qpdf, pdfinfo,
// pdfimages and pdftoppm, whose rendering at the page's resolution must give back the page.
#include "io/formats/pdf_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "io/formats/format_codecs.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "tests/io/formats/document_pages.h"
#include "tests/io/io_test_support.h"

namespace kestrava::test {
namespace {

std::string PadLeft(int32_t value, size_t width, char fill) {
  const std::string text = std::to_string(value);
  // The comparison comes first because the sizes are unsigned and the subtraction would wrap for a
  // text longer than the width. 7 at width 2 gives "07", and 123 at width 2 stays "123".
  return std::string(width > text.size() ? width - text.size() : 0, fill) + text;
}

std::string Text(TMemoryStream& stream) {
  return {static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size())};
}

// Both members are shared by all calls within a test. The writer reads the parameters and also
// stores the values it really used back into them, so a test that writes several pages has to set
// them again before each one.
class PdfWriter : public IOUnitTest {
 protected:
  // A one-page document of the image with the parameters.
  std::string OnePage(TIEBitmap& image) {
    TMemoryStream stream;
    TIEProgressInfo progress;
    // The writer reports refusal through this pointer to the fixture's flag. Nothing here clears
    // the flag, so a test that expects a refusal resets it itself.
    progress.Aborting = &aborting;
    WritePdf(stream, image, params, progress);
    return Text(stream);
  }
  TIOParamsVals params;
  bool aborting = false;
};

TEST_F(PdfWriter, AnA4BilevelPageFillsThePageWidthFromTheTopLeftCorner) {
  // 2480 x 3508 pixels are A4 at 300 dpi; the paper is the default of the parameters, 595 x 842
  // points.
  auto page = MakeDocumentPage(ie1g, 2480, 3508);
  const std::string pdf = OnePage(*page);
  ASSERT_FALSE(aborting);
  EXPECT_EQ(pdf.substr(0, 15), "%PDF-1.4\n%\xC8\xD2\xF0\xFE\n");
  // Catalog first, right after the header; then resources, image, content, page, tree, info.
  EXPECT_EQ(pdf.find("1 0 obj\n<< /Type /Catalog\n/Pages 6 0 R\n>>\nendobj\n"), 15u);
  EXPECT_NE(pdf.find("2 0 obj\n<< /ProcSet [/PDF /ImageB ]\n/XObject << /lm1 3 0 R\n>>\n>>"), std::string::npos);
  EXPECT_NE(pdf.find("3 0 obj\n<< /Type /XObject\n/Subtype /Image\n/Length "), std::string::npos);
  // The K value of -1 selects pure two-dimensional coding, which is Group 4. Columns and Rows have
  // to repeat the size of the image, because the coded data carries no size and no end-of-block
  // mark.
  EXPECT_NE(pdf.find("/Filter /CCITTFaxDecode\n/DecodeParms << /K -1\n/BlackIs1 true\n/Columns 2480\n/Rows 3508\n"
                     "/EndOfLine false\n/Uncompressed true\n/EncodedByteAlign false\n/EndOfBlock false\n>>\n"
                     "/ColorSpace /DeviceGray\n/BitsPerComponent 1\n/Width 2480\n/Height 3508\n>>\nstream\n"),
            std::string::npos);
  // The image fills the width of 595 points, and its height is 595 * 3508 / 2480 = 841.6, cut to
  // 841. PDF counts upwards from the bottom edge, so the offset 842 - 841 = 1 leaves the spare
  // point below the image and puts its top at the top of the paper.
  EXPECT_NE(pdf.find("stream\nq\n595 0 0 841 0 1 cm\n/lm1 Do\nQ\nendstream"), std::string::npos);
  EXPECT_NE(pdf.find("5 0 obj\n<< /Type /Page\n/Resources 2 0 R\n/MediaBox [0 0 595 842 ]\n/Contents 4 0 R\n"
                     "/Parent 6 0 R\n>>"),
            std::string::npos);
  EXPECT_NE(pdf.find("6 0 obj\n<< /Type /Pages\n/Kids [5 0 R ]\n/Count 1\n>>"), std::string::npos);
  // The date changes from run to run, so only its form is checked: four digits for the year and
  // two each for month, day, hour, minute and second make 14.
  EXPECT_TRUE(std::regex_search(pdf, std::regex("7 0 obj\n<< /CreationDate \\(D:[0-9]{14}\\)\n>>\nendobj\n")));
  // Seven objects and the free entry 0 make eight.
  EXPECT_NE(pdf.find("xref\n0 8\n0000000000 65535 f \n0000000015 00000 n \n"), std::string::npos);
  EXPECT_NE(pdf.find("trailer\n<< /Size 8\n/Root 1 0 R\n/Info 7 0 R\n>>\nstartxref\n"), std::string::npos);
  EXPECT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\n");
  // The writer stores the sample layout of the page in the parameters.
  EXPECT_EQ(params.BitsPerSample, 1);
  EXPECT_EQ(params.SamplesPerPixel, 1);
}

TEST_F(PdfWriter, EveryCompressionGetsItsFilterOrIsStoredAsItIs) {
  struct Case {
    const char* name;
    TIEPixelFormat format;
    int32_t width;
    uint8_t compression;
    TIOJPEGColorSpace jpegSpace;
    int64_t length;          // -1: any
    std::string dictionary;  // what follows the /Length line
    // What PDF_Compression holds after the call. It differs from the request only for a bilevel
    // page asked for as JPEG, where 4 becomes 3. Colour pages with a bilevel-only compression keep
    // the requested number although their samples are stored plain.
    uint8_t compressionAfter;
  };
  // The fixed lengths follow from the row size, with 3 rows in each page. Nine bilevel pixels need
  // 2 bytes, so 2 * 3 = 6; five colour pixels need 15 bytes, so 15 * 3 = 45. Rows are filled up to
  // whole bytes only, not to multiples of four.
  const Case cases[] = {
      {"BilevelUncompressedNinePixelsIsTwoBytesARow", ie1g, 9, 0, ioJPEG_YCBCR, 6,
       "/ColorSpace /DeviceGray\n/BitsPerComponent 1\n/Width 9\n/Height 3\n", 0},
      {"BilevelRunLength", ie1g, 9, 1, ioJPEG_YCBCR, -1, "/Filter [/RunLengthDecode ]\n/ColorSpace /DeviceGray\n", 1},
      {"BilevelJpegBecomesGroup3", ie1g, 9, 4, ioJPEG_YCBCR, -1, "/Filter /CCITTFaxDecode\n/DecodeParms << /K 1\n", 3},
      {"BilevelLzw", ie1g, 9, 5, ioJPEG_YCBCR, -1, "/Filter /LZWDecode\n/ColorSpace /DeviceGray\n", 5},
      {"ColourRunLengthIsStoredAsItIs", ie24RGB, 5, 1, ioJPEG_YCBCR, 45,
       "/ColorSpace /DeviceRGB\n/BitsPerComponent 8\n/Width 5\n", 1},
      {"ColourGroup4IsStoredAsItIs", ie24RGB, 5, 2, ioJPEG_YCBCR, 45, "/ColorSpace /DeviceRGB\n", 2},
      {"ColourGroup3IsStoredAsItIs", ie24RGB, 5, 3, ioJPEG_YCBCR, 45, "/ColorSpace /DeviceRGB\n", 3},
      {"ColourJpeg", ie24RGB, 5, 4, ioJPEG_YCBCR, -1, "/Filter /DCTDecode\n/ColorSpace /DeviceRGB\n", 4},
      {"ColourJpegInGrey", ie24RGB, 5, 4, ioJPEG_GRAYSCALE, -1, "/Filter /DCTDecode\n/ColorSpace /DeviceGray\n", 4},
      {"ColourJpegAskedForCmykIsRgb", ie24RGB, 5, 4, ioJPEG_CMYK, -1, "/Filter /DCTDecode\n/ColorSpace /DeviceRGB\n", 4},
      {"ColourLzw", ie24RGB, 5, 5, ioJPEG_YCBCR, -1, "/Filter /LZWDecode\n/ColorSpace /DeviceRGB\n", 5},
  };
  // The image is object 3 because the catalog and the resources are numbered before it.
  const std::string start = "3 0 obj\n<< /Type /XObject\n/Subtype /Image\n/Length ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    params.PDF_Compression = c.compression;
    params.JPEG_ColorSpace = c.jpegSpace;
    // Set to 1 so that the 8 expected after a colour page can only come from the writer.
    params.BitsPerSample = 1;
    auto page = MakeDocumentPage(c.format, c.width, 3);
    const std::string pdf = OnePage(*page);
    EXPECT_FALSE(aborting);
    const size_t at = pdf.find(start);
    ASSERT_NE(at, std::string::npos);
    // The length value runs from the end of the start text to this newline, and the rest of the
    // dictionary begins one character later.
    const size_t lineEnd = pdf.find('\n', at + start.size());
    if (c.length >= 0) { EXPECT_EQ(pdf.substr(at + start.size(), lineEnd - at - start.size()), std::to_string(c.length)); }
    // Only as many characters as the expected text has are compared, directly after the length
    // line. For pages stored as they are the text begins with /ColorSpace, which also shows that
    // no filter entry was written in between.
    EXPECT_EQ(pdf.substr(lineEnd + 1, c.dictionary.size()), c.dictionary);
    EXPECT_EQ(params.PDF_Compression, c.compressionAfter);
    EXPECT_EQ(params.BitsPerSample, c.format == ie1g ? 1 : 8);
    EXPECT_EQ(params.SamplesPerPixel, c.format == ie1g ? 1 : 3);
  }
}

TEST_F(PdfWriter, UncompressedColourIsRedGreenBlue) {
  params.PDF_Compression = 0;
  TIEBitmap page(2, 1, ie24RGB);
  page.SetPixel24(0, 0, 0x102030);  // stored blue 0x30, green 0x20, red 0x10
  page.SetPixel24(1, 0, 0x405060);
  const std::string pdf = OnePage(page);
  // The bitmap keeps blue first, so the writer has to swap the order within each pixel. The row of
  // two pixels takes exactly six bytes, with no filling before the line end.
  EXPECT_NE(pdf.find("/Height 1\n>>\nstream\n\x10\x20\x30\x40\x50\x60\nendstream"), std::string::npos);
}

TEST_F(PdfWriter, PagesShareOneResourcesDictionary) {
  TIEProgressInfo progress;
  progress.Aborting = &aborting;
  std::unique_ptr<TIEPDFWriterContext> context = BeginPdf(params);
  auto bilevel = MakeDocumentPage(ie1g, 40, 30);
  auto colour = MakeDocumentPage(ie24RGB, 40, 30);
  AddPdfPage(*context, *bilevel, params, progress);
  // The parameters are passed with each page, so one document can mix compressions: the first page
  // keeps the default and this one asks for LZW.
  params.PDF_Compression = 5;
  AddPdfPage(*context, *colour, params, progress);
  // The coded images wait in the spool, not in memory.
  ASSERT_EQ(context->Images.size(), 2u);
  EXPECT_TRUE(context->Images[1]->Data.empty());
  EXPECT_GT(context->Images[1]->Size, 0);
  TMemoryStream stream;
  // The context is given away here, so its images have to be examined before this call.
  EndPdf(std::move(context), stream, params);
  const std::string pdf = Text(stream);
  EXPECT_FALSE(aborting);
  // Each page adds three objects: image, content and page. The first page has 3, 4 and 5, the
  // second 6, 7 and 8; the page tree follows as 9 and the information as 10, so Size is 11 with
  // the free entry.
  EXPECT_NE(pdf.find("/XObject << /lm1 3 0 R\n/lm2 6 0 R\n>>"), std::string::npos);
  EXPECT_NE(pdf.find("/lm2 Do"), std::string::npos);
  EXPECT_NE(pdf.find("5 0 obj\n<< /Type /Page\n/Resources 2 0 R\n"), std::string::npos);
  EXPECT_NE(pdf.find("8 0 obj\n<< /Type /Page\n/Resources 2 0 R\n"), std::string::npos);
  EXPECT_NE(pdf.find("9 0 obj\n<< /Type /Pages\n/Kids [5 0 R 8 0 R ]\n/Count 2\n>>"), std::string::npos);
  EXPECT_NE(pdf.find("/Size 11\n"), std::string::npos);
}

TEST_F(PdfWriter, InformationTextsInOrderAndNonAsciiAsUtf16) {
  params.PDF_Title = "R\xC3\xA9sum\xC3\xA9";  // "Résumé" in UTF-8
  params.PDF_Author = "A (B)";
  params.PDF_Producer = "Kestrava";
  auto page = MakeDocumentPage(ie1g, 8, 8);
  const std::string pdf = OnePage(*page);
  // The length is given because the text contains zero bytes, at which a plain literal would end.
  // Two brackets, two bytes of byte order mark and six characters of two bytes each make 16.
  const std::string title = std::string("(\xFE\xFF\0R\0\xE9\0s\0u\0m\0\xE9)", 16);
  // The plain ASCII texts stay single bytes, with their brackets escaped. Only the title changes
  // to UTF-16, high byte first.
  EXPECT_NE(pdf.find("<< /Title " + title + "\n/Author (A \\(B\\))\n/Producer (Kestrava)\n/CreationDate (D:"),
            std::string::npos);
}

TEST_F(PdfWriter, RefusedPagesSetTheAbortFlagAndAddNothing) {
  struct Case {
    const char* name;
    TIEPixelFormat format;
    int32_t width, height;
    int32_t paperWidth;
  };
  const Case cases[] = {
      {"PaletteImage", ie8p, 10, 10, 595},
      {"NoPixels", ie1g, 0, 0, 595},
      {"PaperWithoutWidth", ie1g, 10, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag is only ever set by a refused page, so it is cleared for each case.
    aborting = false;
    params.PDF_PaperWidth = c.paperWidth;
    TIEBitmap page(c.width, c.height, c.format);
    TIEProgressInfo progress;
    progress.Aborting = &aborting;
    std::unique_ptr<TIEPDFWriterContext> context = BeginPdf(params);
    AddPdfPage(*context, page, params, progress);
    EXPECT_TRUE(aborting);
    EXPECT_TRUE(context->Pages.empty());
    // A document whose single page is refused stays empty; not even the header is written.
    EXPECT_EQ(OnePage(page), "");
  }
  TMemoryStream stream;
  // Ending without a context is allowed and writes nothing.
  EndPdf(nullptr, stream, params);
  EXPECT_EQ(stream.Size(), 0);
}

// --- Outside readers over a table of pages --------------------------------------------------------

// What the outside tools must find on one page.
struct PageCase {
  const char* name;
  TIEPixelFormat format;
  // 0 stores the samples plain, 1 is run length, 2 Group 4, 3 Group 3, 4 JPEG and 5 LZW.
  uint8_t compression;
  TIOJPEGColorSpace jpegSpace;
  const char* filter;  // as qpdf shows it; "" for none
  const char* enc;     // pdfimages' encoding column
  const char* color;   // pdfimages' colour column
  int32_t bpc;
  // Decides how the rendering is judged: equal in every pixel, or near enough on average.
  bool lossless;
};

// Entry i becomes page i + 2 of the document, because the A4 page is put in front. The loops that
// build and check the pages both depend on this order.
constexpr PageCase kPages[] = {
    {"BilevelNone", ie1g, 0, ioJPEG_YCBCR, "", "image", "gray", 1, true},
    {"BilevelRunLength", ie1g, 1, ioJPEG_YCBCR, "[ /RunLengthDecode ]", "image", "gray", 1, true},
    {"BilevelGroup4", ie1g, 2, ioJPEG_YCBCR, "/CCITTFaxDecode", "ccitt", "gray", 1, true},
    {"BilevelGroup3", ie1g, 3, ioJPEG_YCBCR, "/CCITTFaxDecode", "ccitt", "gray", 1, true},
    {"BilevelJpegAsGroup3", ie1g, 4, ioJPEG_YCBCR, "/CCITTFaxDecode", "ccitt", "gray", 1, true},
    {"BilevelLzw", ie1g, 5, ioJPEG_YCBCR, "/LZWDecode", "image", "gray", 1, true},
    {"GreyNone", ie8g, 0, ioJPEG_YCBCR, "", "image", "gray", 8, true},
    {"GreyJpeg", ie8g, 4, ioJPEG_YCBCR, "/DCTDecode", "jpeg", "gray", 8, false},
    {"GreyLzw", ie8g, 5, ioJPEG_YCBCR, "/LZWDecode", "image", "gray", 8, true},
    {"ColourNone", ie24RGB, 0, ioJPEG_YCBCR, "", "image", "rgb", 8, true},
    {"ColourRunLengthStoredAsItIs", ie24RGB, 1, ioJPEG_YCBCR, "", "image", "rgb", 8, true},
    {"ColourJpeg", ie24RGB, 4, ioJPEG_YCBCR, "/DCTDecode", "jpeg", "rgb", 8, false},
    {"ColourLzw", ie24RGB, 5, ioJPEG_YCBCR, "/LZWDecode", "image", "rgb", 8, true},
};

// Pages of 200 x 150 pixels at 300 dpi: 48 x 36 points. pdftoppm smooths every image that it
// draws at less than four times its size (PDFs of other writers too), so the pages are rendered
// at 4 x 300 dpi, where each pixel becomes a square of 4 x 4 with the pixel's exact colour.
constexpr int32_t kPageWidth = 200, kPageHeight = 150, kPaperWidth = 48, kPaperHeight = 36;
// 48 points at 1200 dpi are 800 pixels, four for each of the 200 in the page; 36 points are 600,
// four for each of the 150.
constexpr int32_t kRenderBlocks = 4;

class PdfOracles : public IOUnitTest {
 protected:
  void SetUp() override {
    IOUnitTest::SetUp();
    IEInstallFormatCodecs();
    for (const char* tool : {"qpdf", "pdfinfo", "pdfimages", "pdftoppm"}) KESTRAVA_REQUIRE_TOOL(tool);
  }
  TempDir dir;
};

TEST_F(PdfOracles, EveryPixelFormatAndCompressionReadsBack) {
  TIEMViewStore strip;
  TVavodIvMIO& mio = strip.GetMIO();
  // Page 1: A4 at 300 dpi, the size of a scanned page.
  ASSERT_TRUE(strip.InsertImage(0));
  ASSERT_TRUE(strip.SetImage(0, *MakeDocumentPage(ie1g, 2480, 3508)));
  for (const PageCase& c : kPages) {
    // The count before the insertion is the index of the new last image. It also goes into
    // MakeDocumentPage as the last argument, so the check further down has to pass the same number
    // to get the same page back.
    const int32_t at = strip.ImageCount();
    ASSERT_TRUE(strip.InsertImage(at));
    ASSERT_TRUE(strip.SetImage(at, *MakeDocumentPage(c.format, kPageWidth, kPageHeight, at)));
    // Each image has its own parameters, which is how one file comes to hold a page for every
    // entry of the table.
    TIOParamsVals& p = *mio.GetParams(at);
    p.PDF_PaperWidth = kPaperWidth;
    p.PDF_PaperHeight = kPaperHeight;
    p.PDF_Compression = c.compression;
    p.JPEG_ColorSpace = c.jpegSpace;
    p.JPEG_Quality = 95;
  }
  const std::filesystem::path pdf = dir / "table.pdf";
  mio.SaveToFile(pdf.string());
  ASSERT_FALSE(mio.Aborting);
  // 13 table entries and the A4 page: 14.
  const int32_t pages = strip.ImageCount();

  std::string out;
  // qpdf also returns a nonzero code when it has only warnings, so 0 rules those out too.
  ASSERT_EQ(RunTool({"qpdf", "--check", pdf.string()}, &out), 0) << out;
  EXPECT_NE(out.find("No syntax or stream encoding errors found"), std::string::npos) << out;

  // With a page range pdfinfo prints a size line for each page instead of one for the whole
  // document.
  ASSERT_EQ(RunTool({"pdfinfo", "-f", "1", "-l", std::to_string(pages), pdf.string()}, &out), 0);
  EXPECT_TRUE(std::regex_search(out, std::regex("Pages: +" + std::to_string(pages) + "\n"))) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("Page +1 size: +595 x 842 pts \\(A4\\)"))) << out;
  for (int32_t k = 2; k <= pages; ++k)
    EXPECT_TRUE(std::regex_search(out, std::regex("Page +" + std::to_string(k) + " size: +48 x 36 pts"))) << k;

  ASSERT_EQ(RunTool({"pdfimages", "-list", pdf.string()}, &out), 0);
  std::istringstream lines(out);
  std::string line;
  // The first two lines are the column titles and a dashed rule. In the rows after them column 3
  // is the width, 5 the colour, 7 the bits per component and 8 the encoding.
  std::getline(lines, line);
  std::getline(lines, line);
  std::vector<std::vector<std::string>> rows;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> row;
    for (std::string w; words >> w;) row.push_back(w);
    rows.push_back(row);
  }
  // One image on each page, so the row of page k is rows[k - 1]. A further image anywhere would
  // shift the rows and spoil the lookups below.
  ASSERT_EQ(rows.size(), static_cast<size_t>(pages));
  EXPECT_EQ(rows[0][8], "ccitt");
  EXPECT_EQ(rows[0][3], "2480");

  // Starting at page 2 leaves out the A4 page, which at 1200 dpi would come to about 9917 x 14033
  // pixels.
  ASSERT_EQ(RunTool({"pdftoppm", "-r", std::to_string(300 * kRenderBlocks), "-f", "2", pdf.string(), (dir / "page").string()}), 0);
  for (size_t i = 0; i < std::size(kPages); ++i) {
    const PageCase& c = kPages[i];
    SCOPED_TRACE(c.name);
    const int32_t page = static_cast<int32_t>(i) + 2;
    const std::vector<std::string>& row = rows[static_cast<size_t>(page - 1)];
    ASSERT_GE(row.size(), 9u);
    EXPECT_EQ(row[5], c.color);
    EXPECT_EQ(row[7], std::to_string(c.bpc));
    EXPECT_EQ(row[8], c.enc);
    // The image of page k is object 3k.
    ASSERT_EQ(RunTool({"qpdf", "--show-object=" + std::to_string(3 * page), pdf.string()}, &out), 0);
    // For a stream object qpdf prints the dictionary and not the data, so the search cannot hit
    // image bytes by chance.
    if (*c.filter != 0) {
      EXPECT_NE(out.find(std::string("/Filter ") + c.filter), std::string::npos) << out;
    } else {
      EXPECT_EQ(out.find("/Filter"), std::string::npos) << out;
    }

    // pdftoppm pads the page number to the digits of the page count; 14 pages give two, as in
    // page-02.ppm.
    const std::optional<PnmImage> rendered = ReadPnmFile(dir / ("page-" + PadLeft(page, 2, '0') + ".ppm"));
    ASSERT_TRUE(rendered.has_value());
    // page - 1 is the index at which the image was inserted, so this is the same picture as the
    // one saved.
    auto source = MakeDocumentPage(c.format, kPageWidth, kPageHeight, page - 1);
    const PixelDistance d = CompareRendering(*rendered, *source, kRenderBlocks);
    // The distances mean something only when the rendering has four times the size of the source
    // in both directions.
    ASSERT_FALSE(d.sizeDiffers);
    if (c.lossless) {
      EXPECT_EQ(d.largest, 0);
    } else {
      EXPECT_LT(d.mean, 12.0);  // JPEG of sharp colour edges
    }
  }
}

}  // namespace
}  // namespace kestrava::test
