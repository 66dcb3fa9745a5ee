// Extracting pages without a window: every kind read back by an outside reader (Pillow for the
// one-file-per-page pictures, tiffinfo, tiffdump and exiftool for TIFF, qpdf and pdfinfo for
// PDF), the document's own file refused whatever name leads to it, backups of existing
// targets, a stop between pages, and the split of a file into a page range checked page by
// page against tiffcp's copy of the same pages.
#include "app/transfer/page_extract.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "app/pages/page_properties.h"
#include "core/iebitmap.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/ioparams_dialog.h"
#include "io/ioregistry.h"
#include "io/tiff/ieimagingannot.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "app/model/regular_file.h"
#include "platform/tstream.h"
#include "tests/app/page_documents.h"
#include "tests/support/image_oracles.h"
#include "tests/support/same_pixels.h"
#include "tests/support/test_support.h"
#include "tests/support/tiff_tools.h"
#include "tests/support/view_units.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrava::test;

// Tag of the imaging annotations.
constexpr int32_t kAnnotationTag = 32932;

class PageExtractTest : public ::testing::Test {
 protected:
  // The view units are started once for the whole suite and stopped after its last test, not for
  // each test.
  static void SetUpTestSuite() { StartViewUnits(); }
  static void TearDownTestSuite() { StopViewUnits(); }

  // The order matters: each page gets its image, then its encoding parameters, and the property
  // list is read from the parameters once they are complete. The texts set by hand come last.
  PageExtractTest() {
    // A black-and-white annotated letter page, a grey page without resolution, a colour page
    // with IPTC title and author, a palette page.
    const std::vector<TTestPage> layouts = {
        {kestrava::test::TPageKind::G4, 120, 90, true}, {kestrava::test::TPageKind::Grey, 100, 80}, {kestrava::test::TPageKind::Jpeg, 110, 70}, {kestrava::test::TPageKind::Palette, 80, 60}};
    for (int32_t i = 0; i < static_cast<int32_t>(layouts.size()); ++i) {
      TIEBitmap image;
      MakePageImage(layouts[static_cast<size_t>(i)], i, image);
      Strip.InsertImage(i);
      Strip.SetImage(i, image);
      TIOParamsVals& p = *Strip.GetMIO().GetParams(i);
      // The page kind serves as index into kPageEncodings, so that table has to keep the order of
      // the enumeration.
      const TPageEncoding& encoding = kPageEncodings[static_cast<size_t>(layouts[static_cast<size_t>(i)].Kind)];
      p.BitsPerSample = encoding.Bits;
      p.SamplesPerPixel = encoding.Samples;
      p.TIFF_PhotometInterpret = encoding.Photometric;
      p.TIFF_Compression = encoding.Compression;
      // The second page has 0 dpi, meaning no resolution. The others get different values across
      // and down, so that a mix-up of the two axes shows in the TIFF resolution and in the PDF
      // paper size.
      p.SetDpiX(i == 1 ? 0 : 200);
      p.SetDpiY(i == 1 ? 0 : 100);
      if (layouts[static_cast<size_t>(i)].Annotated) {
        TIEImagingObject& line = p.GetImagingAnnot().AddMark();
        line.SetKind(ieiaStraightLine);
        // The line's points count from the upper left corner of its bounds: the bounds run from
        // (4, 5) to (60, 40), so the far end lies at 60 - 4 = 56 and 40 - 5 = 35.
        line.SetBounds({4, 5, 60, 40});
        line.Points = {{0, 0}, {56, 35}};
      }
    }
    Properties.SetArray(Strip.ImageCount());
    for (int32_t i = 0; i < Strip.ImageCount(); ++i)
      ReadTIFFParameters(*Strip.GetMIO().GetParams(i), TDefaultCompressions{}, Properties[i]);
    Properties[0].PageName = "Letter page";
    Properties[0].PageDocumentName = "Letters";
    Properties[2].PageIPTCTitle = "Harbour plan";
    Properties[2].PageIPTCAuthor = "Ines Varga";
    Document = (Dir / "letter.tif").string();
    WriteFileBytes(Document, {'d', 'o', 'c'});
  }

  // Pages are indices from 0, while the file names number them from 1: page 0 with the default
  // mask goes to letter-Page-01. The same list goes into the mask context, so that a one-file name
  // lists just the pages written. The argument has been moved away by then, hence the reads from
  // job.Pages.
  TExtractJob Job(TExtractKind kind, std::vector<int32_t> pages, const std::string& mask = "$F-Page-##") {
    TExtractJob job;
    job.Kind = kind;
    job.Pages = std::move(pages);
    job.Folder = Dir.path().string() + "/";
    job.Mask = mask;
    job.Names.DocFileName = Document;
    job.Names.SelectedPages = job.Pages;
    job.Names.PageCount = Strip.ImageCount();
    job.Document.Name = Document;
    return job;
  }

  // Without a step function nothing stops the extraction, and it runs through all pages of the
  // job.
  TExtractResult Extract(const TExtractJob& job, const TExtractStep& step = {}) {
    return ExtractPages(Strip, Properties, IO, job, step);
  }

  // Collects both output streams of a tool in one text, so that an error message turns up in the
  // failed comparison. The exit status is handed out only if the caller passes a place for it.
  static std::string Run(const std::vector<std::string>& argv, int* status = nullptr) {
    std::string out;
    const int rc = RunTool(argv, &out, ToolOutput::StdoutAndStderr);
    if (status != nullptr) *status = rc;
    return out;
  }

  // Members are destroyed in reverse order, so the folder goes last, after the strip and the
  // reader that may have worked with its files.
  TempDir Dir;
  TIEMViewStore Strip;
  TPagePropertyList Properties;
  TVavodIvIO IO;
  std::string Document;
};

TEST_F(PageExtractTest, OneFilePerPageInEveryPictureFormatIsReadByPillow) {
  if (!HavePillow()) GTEST_SKIP() << "Pillow missing";
  struct Case {
    TExtractKind Kind;
    const char* Extension;
    const char* PillowFormat;
  };
  // Pillow reports a file by its own format name, which need not match the extension: the .pxm
  // file counts as PPM.
  const Case cases[] = {{TExtractKind::BMP, ".bmp", "BMP"}, {TExtractKind::GIF, ".gif", "GIF"},
                        {TExtractKind::JPEG, ".jpg", "JPEG"}, {TExtractKind::PCX, ".pcx", "PCX"},
                        {TExtractKind::PNG, ".png", "PNG"},  {TExtractKind::PXM, ".pxm", "PPM"},
                        {TExtractKind::TGA, ".tga", "TGA"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Extension);
    const TExtractResult result = Extract(Job(c.Kind, {0, 2}));
    EXPECT_EQ(result.Written, 2);
    EXPECT_TRUE(result.Failed.empty());
    // Pairs the number in the file name with the expected size: indices 0 and 2 become files 01
    // and 03, and these pages are 120x90 and 110x70.
    for (const auto& [page, size] : std::vector<std::pair<int, std::string>>{{1, "120x90"}, {3, "110x70"}}) {
      const fs::path file = Dir / ("letter-Page-0" + std::to_string(page) + c.Extension);
      // Opening an image in Pillow reads little more than its header; load() makes it decode the
      // pixels too, so a file with damaged data fails here.
      const std::string out = Run({kDebianPython, "-c",
                                   "import sys; from PIL import Image; im = Image.open(sys.argv[1]); im.load(); "
                                   "print('%s %dx%d' % (im.format, im.size[0], im.size[1]))",
                                   file.string()});
      EXPECT_EQ(out, std::string(c.PillowFormat) + " " + size + "\n") << file;
    }
  }
}

TEST_F(PageExtractTest, TiffPagesCarryTheirPropertiesAnnotationsAndIptc) {
  if (!HaveTiffTools() || !HaveTool("exiftool")) GTEST_SKIP() << "libtiff tools or exiftool missing";
  // One file per page, and all pages in one file written in one pass.
  EXPECT_EQ(Extract(Job(TExtractKind::SingleTIFF, {0, 1, 2, 3})).Written, 4);
  TExtractJob all = Job(TExtractKind::MultiTIFF, {0, 1, 2, 3}, "$F-Split-##");
  // With AllPages set the four pages go into one file, whose name lists them joined by hyphens,
  // because a hyphen stands before the # in the mask.
  all.AllPages = true;
  const TExtractResult result = Extract(all);
  EXPECT_EQ(result.Written, 4);
  const fs::path one = Dir / "letter-Split-01-02-03-04.tif";
  ASSERT_TRUE(fs::exists(one));
  const std::vector<std::string> dirs = TiffInfoDirectories(one);
  ASSERT_EQ(dirs.size(), 4u);
  // Expected values in page order: the black-and-white, grey, colour and palette pages of the
  // fixture.
  const char* compressions[] = {"CCITT Group 4", "LZW", "JPEG", "LZW"};
  const char* photometrics[] = {"min-is-white", "min-is-black", "YCbCr", "palette"};
  for (int32_t page = 0; page < 4; ++page) {
    SCOPED_TRACE(page);
    const std::vector<std::string> single = TiffInfoDirectories(Dir / ("letter-Page-0" + std::to_string(page + 1) + ".tif"));
    ASSERT_EQ(single.size(), 1u);
    // Each page is checked twice, in the multi-page file and in its own file, since both ways of
    // writing have to give the same directory entries.
    for (const std::string& dir : {dirs[static_cast<size_t>(page)], single[0]}) {
      EXPECT_NE(dir.find(std::string("Compression Scheme: ") + compressions[page]), std::string::npos) << dir;
      EXPECT_NE(dir.find(std::string("Photometric Interpretation: ") + photometrics[page]), std::string::npos) << dir;
      // A page without a resolution is written at 72 dpi, the others at their own.
      EXPECT_NE(dir.find(page == 1 ? "Resolution: 72, 72 pixels/inch" : "Resolution: 200, 100 pixels/inch"),
                std::string::npos)
          << dir;
    }
  }
  // The page was set up with 0 dpi; after the extraction its entry in the property list also says
  // 72, the resolution the files carry.
  EXPECT_EQ(Properties[1].PageDpiX, 72);
  EXPECT_NE(dirs[0].find("PageName: Letter page"), std::string::npos);
  EXPECT_NE(dirs[0].find("DocumentName: Letters"), std::string::npos);
  // Compares the raw bytes of the annotation tag with those the page's own record builds. The grey
  // page has no annotation, so its directory must lack the tag altogether.
  EXPECT_EQ(TiffDumpTagBytes(one, 0, kAnnotationTag), Strip.GetMIO().GetParams(0)->GetImagingAnnot().BuildTagData());
  EXPECT_TRUE(TiffDumpTagBytes(one, 1, kAnnotationTag).empty());
  const std::string iptc = Run({"exiftool", "-IPTC:All", "-s", "-s", one.string() + ""});
  EXPECT_NE(iptc.find("ObjectName: Harbour plan"), std::string::npos) << iptc;
  EXPECT_NE(iptc.find("By-line: Ines Varga"), std::string::npos) << iptc;
}

// The IPTC texts of a page written as a JPEG or a TIFF file read as typed in exiftool with its
// default settings: the file declares them UTF-8.
TEST_F(PageExtractTest, IptcTextsReadAsTypedInExiftool) {
  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool missing";
  // The city has a letter that Latin-1 also knows, the headline letters that it lacks. Both can be
  // read back correctly only if the texts are stored as UTF-8 and declared as such.
  Properties[2].PageIPTCCity = "Z\xC3\xBCrich";
  Properties[2].PageIPTCHeadline = "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1 \xE2\x82\xAC";  // Greek and the euro sign
  for (const auto& [kind, name] : std::vector<std::pair<TExtractKind, std::string>>{
           {TExtractKind::JPEG, "letter-Page-03.jpg"}, {TExtractKind::SingleTIFF, "letter-Page-03.tif"}}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Extract(Job(kind, {2})).Written, 1);
    const std::string iptc = Run({"exiftool", "-IPTC:CodedCharacterSet", "-IPTC:ObjectName", "-IPTC:City",
                                  "-IPTC:Headline", "-s", "-s", (Dir / name).string()});
    // The output is compared whole, so a missing declaration, a lost field or a wrongly decoded
    // letter each fails the test.
    EXPECT_EQ(iptc, "CodedCharacterSet: UTF8\nObjectName: Harbour plan\nCity: Z\xC3\xBCrich\n"
                    "Headline: \xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1 \xE2\x82\xAC\n");
  }
}

TEST_F(PageExtractTest, PdfPaperIsPixelsAt72PointsPerInchOfThePageResolution) {
  if (!HaveTools({"qpdf", "pdfinfo"})) GTEST_SKIP() << "qpdf or pdfinfo missing";
  EXPECT_EQ(Extract(Job(TExtractKind::SinglePDF, {1, 2})).Written, 2);
  // The underscore before the # also joins the numbers, so the three pages go to
  // letter_01_02_03.pdf.
  EXPECT_EQ(Extract(Job(TExtractKind::MultiPDF, {0, 1, 2}, "$F_##")).Written, 3);
  const fs::path many = Dir / "letter_01_02_03.pdf";
  for (const fs::path& file : {Dir / "letter-Page-02.pdf", Dir / "letter-Page-03.pdf", many}) {
    int status = -1;
    const std::string check = Run({"qpdf", "--check", file.string()}, &status);
    // qpdf ends with status 0 only when it finds neither errors nor warnings, so a file that
    // merely opens with repairs does not pass.
    EXPECT_EQ(status, 0) << file << check;
  }
  // 100 x 80 at 0 dpi (taken as 72), 110 x 70 at 200 x 100 dpi, 120 x 90 at 200 x 100 dpi.
  const std::string single = Run({"pdfinfo", (Dir / "letter-Page-02.pdf").string()});
  EXPECT_NE(single.find("Page size:       100 x 80 pts"), std::string::npos) << single;
  const std::string colour = Run({"pdfinfo", (Dir / "letter-Page-03.pdf").string()});
  // 110 pixels at 200 dpi are 110 * 72 / 200 = 39.6 points and 70 pixels at 100 dpi are 50.4,
  // rounded to 40 x 50.
  EXPECT_NE(colour.find("Page size:       40 x 50 pts"), std::string::npos) << colour;
  EXPECT_NE(colour.find("Title:           Harbour plan"), std::string::npos) << colour;
  EXPECT_NE(colour.find("Author:          Ines Varga"), std::string::npos) << colour;
  EXPECT_NE(colour.find("Creator:         Kestrava v.2.9 by Orlenby"), std::string::npos) << colour;
  // Given a page range, pdfinfo lists the size of each page; without one it shows a single size
  // for the document.
  const std::string pages = Run({"pdfinfo", "-f", "1", "-l", "3", many.string()});
  EXPECT_NE(pages.find("Pages:           3"), std::string::npos) << pages;
  // 120 * 72 / 200 = 43.2 and 90 * 72 / 100 = 64.8, rounded to 43 x 65. Each page keeps its own
  // paper size within the one file.
  EXPECT_NE(pages.find("Page    1 size:  43 x 65 pts"), std::string::npos) << pages;
  EXPECT_NE(pages.find("Page    2 size:  100 x 80 pts"), std::string::npos) << pages;
  EXPECT_NE(pages.find("Page    3 size:  40 x 50 pts"), std::string::npos) << pages;
}

TEST_F(PageExtractTest, TheDocumentsOwnFileIsNeverATarget) {
  const std::vector<unsigned char> before = ReadFileBytes(Document);
  fs::create_directories(Dir / "sub");
  // Writing to this link would write into the document itself, so comparing the names alone is not
  // enough to protect it.
  fs::create_symlink(Document, Dir / "sub" / "link.tif");
  struct Case {
    TExtractKind Kind;
    std::string Folder, Mask;
  };
  const std::string dir = Dir.path().string();
  // The masks have no extension because the kind adds .tif: letter becomes letter.tif, the
  // document, and link becomes link.tif, the symbolic link in the folder sub.
  const Case cases[] = {
      {TExtractKind::MultiTIFF, dir + "/", "letter"},              // the name itself
      {TExtractKind::MultiTIFF, dir + "/sub/../", "letter"},       // another spelling
      {TExtractKind::MultiTIFF, dir + "/sub/", "link"},            // a link
      {TExtractKind::SingleTIFF, dir + "/./", "letter"},           // one file per page
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Folder + c.Mask);
    TExtractJob job = Job(c.Kind, {1});
    job.Folder = c.Folder;
    job.Mask = c.Mask;
    const TExtractResult result = Extract(job);
    EXPECT_EQ(result.Written, 0);
    // A refused target is listed in Refused and counts no written page, and the document's bytes
    // have to be the same as before.
    EXPECT_EQ(result.Refused.size(), 1u);
    EXPECT_EQ(ReadFileBytes(Document), before);
  }
  // The same name in another folder is another file.
  TExtractJob other = Job(TExtractKind::MultiTIFF, {1});
  // The folder sub holds only the link, so letter.tif is a new file there. The refusal goes by the
  // file that a path leads to, not by its last part.
  other.Folder = dir + "/sub/";
  other.Mask = "letter";
  EXPECT_EQ(Extract(other).Written, 1);
}

TEST_F(PageExtractTest, ExistingTargetsAreKeptAsBackupsWhenAsked) {
  // (A one-file target is kept by the window, which announces it before anything is written.)
  for (const TExtractKind kind : {TExtractKind::PNG, TExtractKind::SingleTIFF}) {
    SCOPED_TRACE(static_cast<int>(kind));
    // Index 1 gives number 02. The backup keeps the name and puts _BAK in front of the extension,
    // so it still opens as the same kind of file.
    const fs::path target = Dir / (kind == TExtractKind::PNG ? "old-02.png" : "old-02.tif");
    const fs::path backup = Dir / (kind == TExtractKind::PNG ? "old-02_BAK.png" : "old-02_BAK.tif");
    WriteFileBytes(target, {'o', 'l', 'd'});
    TExtractJob job = Job(kind, {1}, "old-##");
    job.Backup = true;
    EXPECT_EQ(Extract(job).Written, 1);
    EXPECT_EQ(ReadFileBytes(backup), (std::vector<unsigned char>{'o', 'l', 'd'}));
    // The old content was three bytes long, less than any picture file, so a larger size shows
    // that the target was really replaced.
    EXPECT_GT(fs::file_size(target), 3u);
  }
  // Without "Backup" the target is replaced and nothing else is written.
  const fs::path plain = Dir / "plain-02.png";
  WriteFileBytes(plain, {'o', 'l', 'd'});
  EXPECT_EQ(Extract(Job(TExtractKind::PNG, {1}, "plain-##")).Written, 1);
  EXPECT_FALSE(fs::exists(Dir / "plain-02_BAK.png"));
  EXPECT_GT(fs::file_size(plain), 3u);
}

TEST_F(PageExtractTest, AStopKeepsWhatWasWrittenAndCountsPagesNotFiles) {
  if (!HaveTiffTools()) GTEST_SKIP() << "libtiff tools missing";
  // The step function receives the number of pages done so far, and returning false ends the run.
  // It agrees at 0 and 1 and refuses at 2, so exactly two pages are written.
  const auto stopAtThird = [](int32_t done, int32_t) { return done < 2; };
  const TExtractResult each = Extract(Job(TExtractKind::PNG, {0, 1, 2, 3}), stopAtThird);
  EXPECT_TRUE(each.Aborted);
  EXPECT_EQ(each.Written, 2);
  EXPECT_TRUE(fs::exists(Dir / "letter-Page-02.png"));
  EXPECT_FALSE(fs::exists(Dir / "letter-Page-03.png"));
  // A multi-page file stopped after two pages holds those two, complete.
  const TExtractResult one = Extract(Job(TExtractKind::MultiTIFF, {0, 1, 2, 3}, "part"), stopAtThird);
  // Written counts pages: one file was made here, but the result is 2.
  EXPECT_EQ(one.Written, 2);
  EXPECT_EQ(TiffInfoDirectories(Dir / "part.tif").size(), 2u);
  // A target that cannot be written is reported, not counted.
  TExtractJob missing = Job(TExtractKind::MultiTIFF, {0}, "x");
  missing.Folder = (Dir / "no such folder").string() + "/";
  const TExtractResult failed = Extract(missing);
  EXPECT_EQ(failed.Written, 0);
  // A failed file is listed by its name alone, without the folder.
  EXPECT_EQ(failed.Failed, std::vector<std::string>{"x.tif"});
}

TEST_F(PageExtractTest, SplitPartsHoldTheSourcesPagesUnchanged) {
  if (!HaveTiffTools()) GTEST_SKIP() << "libtiff tools missing";
  TempDir dir;
  const fs::path source = dir / "ten.tif";
  std::vector<TTestPage> pages;
  // Each page has a different width, from 60 to 69, and the kinds alternate, so a page that is
  // missing or out of place shows in the comparison. The fifth page also carries an annotation.
  for (int32_t i = 0; i < 10; ++i) pages.push_back({i % 2 == 0 ? kestrava::test::TPageKind::G4 : kestrava::test::TPageKind::Grey, 60 + i, 40, i == 4});
  ASSERT_TRUE(WriteTestDocument(source.string(), pages));
  struct Case {
    int32_t A, B;   // as given, 0-based
    int32_t First, Last;
  };
  // The bounds may come in either order and may lie outside the document: 3 to 0 is read as 0 to
  // 3, 5 to 40 ends at the last page 9, and -2 to 0 starts at page 0.
  const Case cases[] = {{0, 3, 0, 3}, {4, 9, 4, 9}, {3, 0, 0, 3}, {5, 40, 5, 9}, {-2, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.A) + "-" + std::to_string(c.B));
    const fs::path part = dir / "part.tif", expected = dir / "expected.tif";
    std::unique_ptr<THandleStream> file = OpenRegularFile(source.string());
    ASSERT_NE(file, nullptr);
    // The result is the number of pages kept, both ends included: 5 to 40 in a ten-page file gives
    // 9 - 5 + 1 = 5.
    EXPECT_EQ(KeepPageRange(*file, part.string(), c.A, c.B), c.Last - c.First + 1);
    // tiffcp picks pages by numbers from 0 appended to the file name after commas, so the range 3
    // to 0 becomes the source name followed by ,0,1,2,3.
    std::string list = source.string();
    for (int32_t p = c.First; p <= c.Last; ++p) list += "," + std::to_string(p);
    ASSERT_EQ(RunTool({"tiffcp", list, expected.string()}), 0);
    std::string out;
    EXPECT_EQ(RunTool({"tiffcmp", expected.string(), part.string()}, &out), 0) << out;
    EXPECT_EQ(TiffInfoDirectories(part).size(), static_cast<size_t>(c.Last - c.First + 1));
    // Both files are removed so that the next case cannot pass on what this one left behind.
    fs::remove(part);
    fs::remove(expected);
  }
  // Not a TIFF file: nothing is written.
  WriteFileBytes(dir / "text.tif", {'n', 'o'});
  std::unique_ptr<THandleStream> text = OpenRegularFile((dir / "text.tif").string());
  // Two bytes are less than a TIFF header, so no pages are found: the result is 0 and the target
  // is not even created.
  EXPECT_EQ(KeepPageRange(*text, (dir / "none.tif").string(), 0, 1), 0);
  EXPECT_FALSE(fs::exists(dir / "none.tif"));
}

// A five-page TIFF file written by ImageMagick and rewritten by tiffcp (PackBits), the target
// of the appends.
fs::path FivePageTarget(const fs::path& dir) {
  const fs::path made = dir / "made.tif", target = dir / "target.tif";
  // The helper returns a path, and the ASSERT macros work only in functions returning void, so a
  // failing tool is recorded with EXPECT and the function goes on.
  EXPECT_EQ(RunTool({"convert", "-size", "64x48", "gradient:white-black", "xc:red", "pattern:checkerboard",
                     "-size", "30x20", "xc:blue", "plasma:fractal", "-seed", "1", made.string()}),
            0);
  EXPECT_EQ(RunTool({"tiffcp", "-c", "packbits", made.string(), target.string()}), 0);
  return target;
}

TEST_F(PageExtractTest, AppendedPagesFollowTheTargetsOwnPagesUnchanged) {
  if (!HaveTiffTools() || !HaveTool("convert")) GTEST_SKIP() << "libtiff tools or ImageMagick missing";
  const fs::path target = FivePageTarget(Dir.path()), before = Dir / "before.tif";
  // The append changes the target in place, so a copy of the original is kept for comparing its
  // pages afterwards.
  fs::copy_file(target, before);
  TExtractJob job = Job(TExtractKind::MultiTIFF, {0, 2});
  std::unique_ptr<THandleStream> file = OpenRegularFile(target.string());
  ASSERT_NE(file, nullptr);
  const TExtractResult result = AppendPagesToTIFF(Strip, Properties, IO, job, *file, target.string(), {});
  // Gives up the open file before the tools read the result by its name.
  file.reset();
  EXPECT_EQ(result.Written, 2);
  const std::vector<std::string> dirs = TiffInfoDirectories(target);
  ASSERT_EQ(dirs.size(), 7u);
  // The first five pages are the ones the file had.
  const fs::path firstFive = Dir / "first-five.tif";
  // The target now has seven pages and the copy five, so the first five are cut out before the
  // comparison.
  ASSERT_EQ(RunTool({"tiffcp", target.string() + ",0,1,2,3,4", firstFive.string()}), 0);
  std::string out;
  EXPECT_EQ(RunTool({"tiffcmp", before.string(), firstFive.string()}, &out), 0) << out;
  // The new ones carry the document's compression, resolution and annotations.
  EXPECT_NE(dirs[5].find("Compression Scheme: CCITT Group 4"), std::string::npos) << dirs[5];
  EXPECT_NE(dirs[5].find("Resolution: 200, 100 pixels/inch"), std::string::npos) << dirs[5];
  EXPECT_NE(dirs[6].find("Compression Scheme: JPEG"), std::string::npos) << dirs[6];
  // Directories 5 and 6 of the target are pages 0 and 2 of the strip; only the first of these has
  // an annotation.
  EXPECT_EQ(TiffDumpTagBytes(target, 5, kAnnotationTag), Strip.GetMIO().GetParams(0)->GetImagingAnnot().BuildTagData());
  EXPECT_TRUE(TiffDumpTagBytes(target, 6, kAnnotationTag).empty());

  // A file that holds no TIFF data is not touched.
  const fs::path jpeg = Dir / "photo.tif";
  // The jpeg: prefix makes ImageMagick write a JPEG despite the .tif extension, so the append has
  // to judge the file by its content.
  ASSERT_EQ(RunTool({"convert", "-size", "20x20", "xc:green", "jpeg:" + jpeg.string()}), 0);
  const std::vector<unsigned char> bytes = ReadFileBytes(jpeg);
  std::unique_ptr<THandleStream> photo = OpenRegularFile(jpeg.string());
  const TExtractResult refused = AppendPagesToTIFF(Strip, Properties, IO, job, *photo, jpeg.string(), {});
  EXPECT_EQ(refused.Written, 0);
  EXPECT_EQ(refused.Failed, std::vector<std::string>{"photo.tif"});
  EXPECT_EQ(ReadFileBytes(jpeg), bytes);
}

// A page untouched since it was read goes out as its file stores it (a tag the TIFF writer never
// writes shows it was not coded again), with the IPTC source the page gained when it was opened;
// once changed, it is coded again.
TEST_F(PageExtractTest, AnUntouchedPageIsWrittenAsItsFileStoresIt) {
  if (!HaveTiffTools() || !HaveTool("exiftool")) GTEST_SKIP() << "libtiff tools or exiftool missing";
  ASSERT_EQ(Extract(Job(TExtractKind::SingleTIFF, {0}, "stored")).Written, 1);
  const fs::path stored = Dir / "stored.tif";
  // Tag 315 is the Artist tag of TIFF, which tiffinfo prints by that name. It is set after the
  // extraction, so it exists only in this file and reaches an output only when the page is copied
  // from there.
  ASSERT_EQ(RunTool({"tiffset", "-s", "315", "Scanner 7", stored.string()}), 0);
  // The page as a window holds it after opening the file.
  TVavodIvIO reader;
  reader.LoadFromFile(stored.string());
  ASSERT_FALSE(reader.Aborting);
  TIOParamsVals& record = *Strip.GetMIO().GetParams(0);
  record.Assign(reader.Params());
  record.ImagingAnnotTag = reader.Params().ImagingAnnotTag;
  ReadTIFFParameters(record, TDefaultCompressions{}, Properties[0]);
  // These two texts are set in the property list only, not in stored.tif. Finding them in the
  // output shows that the copied page was given its current IPTC data.
  Properties[0].PageIPTCSource = "letter.tif";
  Properties[0].PageIPTCCity = "Z\xC3\xBCrich";
  // The whole file is held in memory and tied to page 0 of the strip; from here on the extraction
  // can take the page from these bytes until PageChanged is called for it.
  auto file = std::make_shared<TMemoryStream>();
  file->LoadFromFile(stored.string());
  Strip.GetMIO().SetStoredPage(0, file, false);

  // The stored page has to come through on all three ways out: as a file of its own, as one page
  // of a multi-page file, and appended to an existing file.
  ASSERT_EQ(Extract(Job(TExtractKind::SingleTIFF, {0}, "single")).Written, 1);
  ASSERT_EQ(Extract(Job(TExtractKind::MultiTIFF, {0, 1}, "both")).Written, 2);
  const fs::path target = FivePageTarget(Dir.path());
  std::unique_ptr<THandleStream> held = OpenRegularFile(target.string());
  ASSERT_NE(held, nullptr);
  TExtractJob append = Job(TExtractKind::MultiTIFF, {0});
  ASSERT_EQ(AppendPagesToTIFF(Strip, Properties, IO, append, *held, target.string(), {}).Written, 1);
  held.reset();
  const std::vector<std::string> both = TiffInfoDirectories(Dir / "both.tif"), appended = TiffInfoDirectories(target);
  ASSERT_EQ(both.size(), 2u);
  ASSERT_EQ(appended.size(), 6u);
  for (const auto& [name, dir] : std::vector<std::pair<std::string, std::string>>{
           {"single.tif", TiffInfoDirectories(Dir / "single.tif").at(0)}, {"both.tif", both[0]}, {"target", appended[5]}}) {
    SCOPED_TRACE(name);
    EXPECT_NE(dir.find("Artist: Scanner 7"), std::string::npos) << dir;
    EXPECT_NE(dir.find("Resolution: 200, 100 pixels/inch"), std::string::npos) << dir;
  }
  // Page 1 has no stored file and is coded from its image, so the Artist tag must not spread to it
  // from its neighbour.
  EXPECT_EQ(both[1].find("Artist:"), std::string::npos);
  std::string out;
  EXPECT_EQ(RunTool({"tiffcmp", stored.string(), (Dir / "single.tif").string()}, &out), 0) << out;
  EXPECT_EQ(TiffDumpTagBytes(Dir / "both.tif", 0, kAnnotationTag), TiffDumpTagBytes(stored, 0, kAnnotationTag));
  for (const fs::path& written : {Dir / "single.tif", Dir / "both.tif", target}) {
    const std::string iptc = Run({"exiftool", "-IPTC:Source", "-IPTC:City", "-s", "-s", written.string()});
    EXPECT_EQ(iptc, "Source: letter.tif\nCity: Z\xC3\xBCrich\n") << written;
  }

  // Changed, the page is coded again from its image.
  Strip.GetMIO().PageChanged(0);
  ASSERT_EQ(Extract(Job(TExtractKind::SingleTIFF, {0}, "changed")).Written, 1);
  const std::vector<std::string> changed = TiffInfoDirectories(Dir / "changed.tif");
  ASSERT_EQ(changed.size(), 1u);
  // The missing Artist tag is the proof that the page was coded again and not copied from the
  // stored file.
  EXPECT_EQ(changed[0].find("Artist:"), std::string::npos) << changed[0];
  EXPECT_NE(changed[0].find("Compression Scheme: CCITT Group 4"), std::string::npos) << changed[0];
  // CCITT Group 4 loses nothing, so the page coded again still has the same pixels as the stored
  // one.
  EXPECT_EQ(RunTool({"tiffcmp", stored.string(), (Dir / "changed.tif").string()}, &out), 0) << out;
}

TEST_F(PageExtractTest, AKilledAppendLeavesTheOldFileOrTheNewOne) {
  if (!HaveTiffTools() || !HaveTool("convert")) GTEST_SKIP() << "libtiff tools or ImageMagick missing";
  const fs::path target = FivePageTarget(Dir.path());
  TExtractJob job = Job(TExtractKind::MultiTIFF, {1, 2, 3});
  // Different delays let the kill fall at different points of an append. The target is not made
  // anew between the rounds, so each round goes on with the file the previous one left.
  for (const int32_t delayMs : {3, 11, 23, 37}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Appends until it is killed.
      while (true) {
        std::unique_ptr<THandleStream> file = OpenRegularFile(target.string());
        // _exit ends the child without running destructors or exit handlers, so it cannot remove
        // the temporary folder that the parent still uses.
        if (file == nullptr) ::_exit(2);
        AppendPagesToTIFF(Strip, Properties, IO, job, *file, target.string(), {});
      }
    }
    ::usleep(static_cast<useconds_t>(delayMs * 1000));
    ::kill(child, SIGKILL);
    // The child must have ended before the file is examined, otherwise it could still be changing
    // it.
    int status = 0;
    ::waitpid(child, &status, 0);
    std::string out;
    // With -D tiffinfo also reads and decodes the image data, so damaged pixels are noticed as
    // well as a broken directory.
    EXPECT_EQ(RunTool({"tiffinfo", "-D", target.string()}, &out, ToolOutput::Stderr), 0);
    // Leaves out the first letter to match both Error and error.
    EXPECT_EQ(out.find("rror"), std::string::npos) << out;
    const size_t pages = TiffInfoDirectories(target).size();
    // Each complete append adds three pages to the first five, so 5, 8 or 20 pages are fine, while
    // 9 would leave a remainder of 1 and reveal a half-finished append.
    EXPECT_EQ((pages - 5) % 3, 0u) << pages;
  }
}

}  // namespace

namespace {

// Options confirmed for all pages of a DCX save: a colour page after a black-and-white first
// page stays colour.
TEST_F(PageExtractTest, OptionsForAllPagesKeepEachPagesPixelLayout) {
  // The handler confirms each request unchanged, in place of a user pressing OK.
  IESetParamsDialog([](TIEParamsDialogRequest&) { return true; });
  TIEMViewStore strip;
  TIEBitmap bw(16, 8, ie1g), colour(16, 8, ie24RGB);
  // The three colour channels have different values, so channels swapped on the way through the
  // file would show in the pixel comparison.
  colour.Fill(0x3366CC);
  strip.InsertImage(0);
  strip.SetImage(0, bw);
  strip.InsertImage(1);
  strip.SetImage(1, colour);
  strip.GetMIO().GetParams(0)->BitsPerSample = 1;
  strip.GetMIO().GetParams(0)->SamplesPerPixel = 1;
  strip.GetMIO().GetParams(1)->BitsPerSample = 8;
  strip.GetMIO().GetParams(1)->SamplesPerPixel = 3;
  // Set on the first page only. After the dialog is confirmed for all pages (-1) the second page
  // must have it too, yet keep its own 8 bits per sample.
  strip.GetMIO().GetParams(0)->PCX_Compression = 0;
  EXPECT_TRUE(strip.GetMIO().DoPreviews(-1, iedpPCX));
  // The handler outlives this test unless it is taken away again, so it is cleared as soon as the
  // dialog has been answered.
  IESetParamsDialog({});
  EXPECT_EQ(strip.GetMIO().GetParams(1)->PCX_Compression, 0);
  EXPECT_EQ(strip.GetMIO().GetParams(1)->BitsPerSample, 8);
  const std::string file = (Dir / "probe.dcx").string();
  strip.GetMIO().SaveToFileDCX(file);
  ASSERT_FALSE(strip.GetMIO().Aborting) << strip.GetMIO().ErrorText;
  TIEMViewStore back;
  back.GetMIO().LoadFromFileDCX(file);
  ASSERT_EQ(back.ImageCount(), 2);
  TIEBitmap page;
  back.CopyToIEBitmap(1, page);
  // Had the first page's layout been passed on with the options, this page would come back in
  // black and white.
  EXPECT_EQ(page.GetPixelFormat(), ie24RGB);
  EXPECT_TRUE(SamePixels(page, colour));
}

}  // namespace
