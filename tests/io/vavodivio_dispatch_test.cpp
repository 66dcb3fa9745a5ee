// Load and save dispatch: by extension, by content and by format identifier, from streams and
// memory; parameters-only reads checked against libtiff's tiffinfo; formats that are recognised
// but have no codec yet; stream headers; plug-in formats; the image as source text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/iestreams.h"
#include "io/iodetect.h"
#include "io/ioregistry.h"
#include "io/vavodivio.h"
#include "tests/io/io_test_support.h"

namespace kestrava::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Drives the component's load, save, parameter-read and export routes over a three-page TIFF made
// by ImageMagick, and checks the outcome through pixels, the parameter record, raw bytes and what
// libtiff's tools print. SetUp builds that file in a temporary folder, so a test may overwrite or
// extend it without touching another. Components made in one test share the finish counter, which
// has to be zeroed wherever a count per component is wanted. The plug-in tests build on the same
// fixture and register a four-byte format, small enough for the expected output to be written out
// by hand.
class DispatchTest : public IOUnitTest {
 protected:
  void SetUp() override {
    IOUnitTest::SetUp();
    if (!HaveTool("convert") || !HaveTool("tiffcp") || !HaveTool("tiffinfo"))
      GTEST_SKIP() << "ImageMagick and libtiff's tools are needed";
    // Three pages of different sizes and colours, LZW, 200 x 100 dpi.
    threePages_ = Path("three.tif");
    // The widths 40, 50 and 10 all differ, so a width alone tells which page was read. The unequal
    // densities would show a swap of the horizontal and vertical resolution.
    ASSERT_TRUE(Convert({"-size", "40x30", "xc:white", "-size", "50x20", "xc:black", "-size", "10x10",
                         "xc:gray50", "-depth", "8", "-compress", "lzw", "-units", "PixelsPerInch",
                         "-density", "200x100", threePages_}));
  }
  std::string Path(const std::string& name) { return (dir_ / name).string(); }
  // Counts the finish reports of io.
  void CountFinishes(TVavodIvIO& io) {
    // The handler refers to the fixture's counter, so components it is set on add to the same
    // number. Setting it again on one component replaces the handler and does not count twice.
    io.OnFinishWork = [this](TVavodIvIO&) { ++finishes_; };
  }
  TempDir dir_;
  std::string threePages_;
  int finishes_ = 0;
};

TIERGBTriple Pixel(TIEBitmap& image, int32_t x, int32_t y) { return image.GetPixelAsRGB(x, y); }

TEST_F(DispatchTest, LoadFromFileChoosesTheReaderByExtension) {
  // Only the case of the extension differs from the registered one, so this load also shows that
  // the match ignores case.
  const std::string upper = Path("scan.TIF");
  std::filesystem::copy_file(threePages_, upper);
  TVavodIvIO io;
  io.AutoAdjustDPI = false;  // the file's own pixels and resolutions
  CountFinishes(io);
  std::vector<int32_t> progress;
  io.OnProgress = [&](TVavodIvIO&, int32_t percent) { progress.push_back(percent); };
  io.LoadFromFile(upper);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(finishes_, 1);
  // This must stop the test on an empty list, because back() on an empty vector is undefined.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  // The reference is used again after the second load below, so the test relies on the component
  // loading into the same bitmap object.
  TIEBitmap& image = *io.GetIEBitmap();
  EXPECT_EQ(image.GetWidth(), 40);
  EXPECT_EQ(image.GetHeight(), 30);
  EXPECT_EQ(Pixel(image, 5, 5), (TIERGBTriple{255, 255, 255}));
  EXPECT_EQ(io.Params().FileType, ioTIFF);
  EXPECT_EQ(io.Params().FileName, upper);
  EXPECT_EQ(io.Params().DpiX, 200);
  EXPECT_EQ(io.Params().DpiY, 100);

  // The page index counts from zero: 1 picks the black page, 50 wide. The 3 returned is the number
  // of pages in the file, not the page loaded.
  io.Params().SetPageIndex(1);
  EXPECT_EQ(io.LoadFromFileTIFF(upper), 3);
  EXPECT_EQ(image.GetWidth(), 50);
  EXPECT_EQ(Pixel(image, 5, 5), (TIERGBTriple{0, 0, 0}));
}

TEST_F(DispatchTest, ContentAndIdentifierRoutes) {
  // The extension says nothing of TIFF, so the file routes have to go by the content or by the
  // identifier passed in.
  const std::string disguised = Path("scan.dat");
  std::filesystem::copy_file(threePages_, disguised);
  const Bytes bytes = ReadFileBytes(threePages_);
  struct Case {
    const char* name;
    std::function<void(TVavodIvIO&)> load;
  };
  // The lambdas below capture by reference and run later, in the loop, so the stream has to live
  // outside the table. The stream cases refill it just before loading and so do not depend on the
  // case before.
  TMemoryStream stream;
  // An identifier of 0 asks for detection, so those cases must end with ioTIFF in the record just
  // like the ones that name it.
  const Case cases[] = {
      {"by content", [&](TVavodIvIO& io) { io.LoadFromFileByContent(disguised); }},
      {"as format", [&](TVavodIvIO& io) { io.LoadFromFileAsFormat(disguised, ioTIFF); }},
      {"stream", [&](TVavodIvIO& io) { FillStream(stream, bytes); io.LoadFromStream(stream); }},
      {"stream as 0", [&](TVavodIvIO& io) { FillStream(stream, bytes); io.LoadFromStreamAsFormat(stream, 0); }},
      {"stream as TIFF", [&](TVavodIvIO& io) { FillStream(stream, bytes); io.LoadFromStreamAsFormat(stream, ioTIFF); }},
      {"memory, detected", [&](TVavodIvIO& io) { io.LoadFromMemory(bytes.data(), int64_t(bytes.size()), 0); }},
      {"memory as TIFF", [&](TVavodIvIO& io) { io.LoadFromMemory(bytes.data(), int64_t(bytes.size()), ioTIFF); }},
  };
  for (const Case& c : cases) {
    TVavodIvIO io;
    finishes_ = 0;
    CountFinishes(io);
    c.load(io);
    EXPECT_FALSE(io.Aborting) << c.name;
    EXPECT_EQ(finishes_, 1) << c.name;
    EXPECT_EQ(io.GetIEBitmap()->GetWidth(), 40) << c.name;
    EXPECT_EQ(io.Params().FileType, ioTIFF) << c.name;
  }
}

TEST_F(DispatchTest, RefusalsSetTheAbortFlagAndReportFinish) {
  const std::string unknown = Path("scan.xyz");
  // The content is a valid TIFF, so the refusal comes from the extension alone: LoadFromFile does
  // not fall back to the content.
  std::filesystem::copy_file(threePages_, unknown);
  TMemoryStream wmf;
  FillStream(wmf, {1, 0, 9, 0, 0, 3, 100, 0, 0, 0, 0, 0, 20, 0, 0, 0, 0, 0, 1, 2, 3, 4});
  // Two of the cases below read this stream and neither refills it, so the second starts wherever
  // the first left the position.
  TMemoryStream noise;
  FillStream(noise, Bytes(64, 0x5A));
  struct Case {
    const char* name;
    std::function<void(TVavodIvIO&)> call;
  };
  const Case cases[] = {
      {"unregistered extension", [&](TVavodIvIO& io) { io.LoadFromFile(unknown); }},
      {"empty name", [&](TVavodIvIO& io) { io.LoadFromFile(""); }},
      {"missing file", [&](TVavodIvIO& io) { io.LoadFromFile(Path("missing.tif")); }},
      {"video by name", [&](TVavodIvIO& io) { io.LoadFromFile(Path("clip.avi")); }},
      {"unregistered identifier", [&](TVavodIvIO& io) { io.LoadFromFileAsFormat(threePages_, 99); }},
      {"PostScript has no reader", [&](TVavodIvIO& io) { io.LoadFromFileAsFormat(Path("a.ps"), ioPS); }},
      {"metafile stream", [&](TVavodIvIO& io) { io.LoadFromStream(wmf); }},
      {"unknown stream", [&](TVavodIvIO& io) { io.LoadFromStream(noise); }},
      {"annotation stream", [&](TVavodIvIO& io) { io.LoadFromStreamAsFormat(noise, ioIEV); }},
  };
  for (const Case& c : cases) {
    TVavodIvIO io;
    finishes_ = 0;
    CountFinishes(io);
    c.call(io);
    // A refusal still reports its finish, exactly once, so a caller waiting for that report is not
    // left hanging. The component is new, so a width of 0 means that no image was stored.
    EXPECT_TRUE(io.Aborting) << c.name;
    EXPECT_EQ(finishes_, 1) << c.name;
    EXPECT_EQ(io.GetIEBitmap()->GetWidth(), 0) << c.name;
  }
}

// Formats that detection recognises but that no codec reads yet: every route refuses them.
TEST_F(DispatchTest, RecognisedFormatsWithoutCodecAreRefused) {
  const char* names[] = {"a.png", "a.gif", "a.bmp", "a.pcx", "a.tga", "a.ppm", "a.psd", "a.ico", "a.jp2", "a.dcx"};
  for (const char* name : names) {
    const std::string file = Path(name);
    ASSERT_TRUE(Convert({"-size", "8x6", "xc:red", file})) << name;
    // Checking the detection first proves that the refusals below come from the lack of a codec
    // and not from an unrecognised file. The type found is then passed to the routes that take an
    // identifier.
    const TIOFileType type = IEFindFileFormat(file, true);
    ASSERT_NE(type, ioUnknown) << name << " is recognised";
    const Bytes bytes = ReadFileBytes(file);
    TMemoryStream stream;
    // The table is rebuilt for each name because its lambdas refer to this round's file, type and
    // bytes.
    const std::function<void(TVavodIvIO&)> routes[] = {
        [&](TVavodIvIO& io) { io.LoadFromFile(file); },
        [&](TVavodIvIO& io) { io.LoadFromFileByContent(file); },
        [&](TVavodIvIO& io) { io.LoadFromFileAsFormat(file, type); },
        [&](TVavodIvIO& io) { FillStream(stream, bytes); io.LoadFromStream(stream); },
        [&](TVavodIvIO& io) { io.LoadFromMemory(bytes.data(), int64_t(bytes.size()), type); },
    };
    for (const auto& route : routes) {
      TVavodIvIO io;
      finishes_ = 0;
      CountFinishes(io);
      route(io);
      EXPECT_TRUE(io.Aborting) << name;
      EXPECT_EQ(finishes_, 1) << name;
      EXPECT_EQ(io.GetIEBitmap()->GetWidth(), 0) << name;
    }
    // A parameters-only read of such a file keeps the name but leaves the type unknown, which is
    // how the caller can tell that nothing was read.
    TVavodIvIO io;
    io.ReadParamsFromFile(file);
    EXPECT_EQ(io.Params().FileType, ioUnknown) << name;
    EXPECT_EQ(io.Params().FileName, file) << name;
  }
}

// ---------------------------------------------------------------------------------------------
// Parameters only

// The fields tiffinfo prints for each page: width, length, compression scheme, resolution.
struct TiffInfoPage {
  int32_t width = 0;
  int32_t height = 0;
  std::string compression;
  // These are the numbers as printed, in the file's own unit despite the field names: 80 dots per
  // centimetre stays 80 here.
  int32_t dpiX = 0;
  int32_t dpiY = 0;
};

// Reads tiffinfo's text line by line. A line with width and length opens a new page, and the
// compression and resolution lines after it fill in the last page opened. If the tool fails, the
// test is marked as failed but goes on with whatever was printed, so callers check the list before
// indexing it.
std::vector<TiffInfoPage> TiffInfo(const std::string& file) {
  std::string out;
  EXPECT_EQ(RunTool({"tiffinfo", file}, &out), 0);
  std::vector<TiffInfoPage> pages;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    TiffInfoPage page;
    int x = 0;
    int y = 0;
    // A blank in the format matches any run of white space, including none, so the indentation
    // does not matter. The line counts only if both numbers convert, and the page is new for every
    // line, so a partial match leaves nothing behind.
    if (std::sscanf(line.c_str(), " Image Width: %d Image Length: %d", &page.width, &page.height) == 2) {
      pages.push_back(page);
    } else if (pages.empty()) {
      // Lines ahead of the first page have nowhere to go, and back() on the empty list would be
      // undefined.
      continue;
    } else if (const size_t at = line.find("Compression Scheme: "); at != std::string::npos) {
      // 20 is the length of the label searched for, including its final blank, so only the
      // scheme's name is kept.
      pages.back().compression = line.substr(at + 20);
    } else if (std::sscanf(line.c_str(), " Resolution: %d, %d", &x, &y) == 2) {
      pages.back().dpiX = x;
      pages.back().dpiY = y;
    }
  }
  return pages;
}

TEST_F(DispatchTest, ParametersOnlyAgreeWithTiffinfoAndDecodeNothing) {
  const std::string g4 = Path("g4.tif");
  const std::string g4BigEndian = Path("g4mm.tif");
  // Bilevel data for Group 4, with the resolution in centimetres to exercise the conversion to
  // dots per inch.
  ASSERT_TRUE(Convert({"-size", "64x16", "xc:white", "-fill", "black", "-draw", "rectangle 4,4 20,10", "-monochrome",
                       "-compress", "group4", "-units", "PixelsPerCentimeter", "-density", "80", g4}));
  // The same page again with big-endian byte order, which must give the same record.
  ASSERT_EQ(RunTool({"tiffcp", "-B", g4, g4BigEndian}), 0);
  const std::string packbits = Path("packbits.tif");
  ASSERT_EQ(RunTool({"tiffcp", "-c", "packbits", threePages_, packbits}), 0);
  // The keys are spelled as tiffinfo prints them. A scheme not listed here fails the assertion
  // below before at() could throw.
  const std::map<std::string, TIOTIFFCompression> schemes = {
      {"LZW", ioTIFF_LZW}, {"CCITT Group 4", ioTIFF_G4FAX}, {"PackBits", ioTIFF_PACKBITS}};

  for (const std::string& file : {threePages_, g4, g4BigEndian, packbits}) {
    const std::vector<TiffInfoPage> pages = TiffInfo(file);
    ASSERT_FALSE(pages.empty());
    for (size_t page = 0; page < pages.size(); ++page) {
      TVavodIvIO io;
      CountFinishes(io);
      // The index has to be set before the read, since it selects the page whose fields go into
      // the record.
      io.Params().SetPageIndex(int32_t(page));
      io.ReadParamsFromFile(file);
      const TIOParamsVals& p = io.Params();
      SCOPED_TRACE(file + " page " + std::to_string(page));
      EXPECT_FALSE(io.Aborting);
      EXPECT_EQ(p.FileType, ioTIFF);
      EXPECT_EQ(p.FileName, file);
      EXPECT_EQ(p.ImageCount, int32_t(pages.size()));
      EXPECT_EQ(p.Width, pages[page].width);
      EXPECT_EQ(p.Height, pages[page].height);
      ASSERT_TRUE(schemes.count(pages[page].compression)) << pages[page].compression;
      EXPECT_EQ(p.TIFF_Compression, schemes.at(pages[page].compression));
      // tiffinfo prints the stored numbers; the record holds dots per inch.
      const double perInch = file == g4 || file == g4BigEndian ? 2.54 : 1.0;
      // The tolerance covers rounding to a whole number: 80 per centimetre is 80 * 2.54 = 203.2
      // per inch, so a record of 203 passes.
      EXPECT_NEAR(p.DpiX, pages[page].dpiX * perInch, 1);
      EXPECT_NEAR(p.DpiY, pages[page].dpiY * perInch, 1);
      EXPECT_EQ(io.GetIEBitmap()->GetWidth(), 0) << "no pixel was decoded";
    }
  }
  EXPECT_GT(finishes_, 0);
}

TEST_F(DispatchTest, ParametersOnlyFailuresLeaveFileTypeZero) {
  const std::string png = Path("png.jpg");
  // The "png:" prefix overrides the extension, which gives a file named as a JPEG with PNG
  // content.
  ASSERT_TRUE(Convert({"-size", "4x4", "xc:blue", "png:" + png}));
  for (const std::string& file : {png, Path("missing.tif"), std::string()}) {
    TVavodIvIO io;
    finishes_ = 0;
    CountFinishes(io);
    // The type is preset so that ioUnknown afterwards shows the failed read cleared it, rather
    // than a default that was never touched.
    io.Params().FileType = ioTIFF;
    io.ReadParamsFromFile(file);
    EXPECT_EQ(io.Params().FileType, ioUnknown) << file;
    EXPECT_EQ(io.Params().FileName, file);
    EXPECT_EQ(finishes_, 1);
  }
  // Content that says TIFF but is cut short.
  Bytes cut = ReadFileBytes(threePages_);
  // 60 bytes keep the 8-byte TIFF header, so the content still looks like a TIFF, but there is no
  // complete page behind it.
  cut.resize(60);
  const std::string truncated = Path("cut.tif");
  WriteFileBytes(truncated, cut);
  TVavodIvIO io;
  io.ReadParamsFromFileAsFormat(truncated, ioTIFF);
  EXPECT_EQ(io.Params().FileType, ioUnknown);
}

TEST_F(DispatchTest, ParametersFromStreamKeepThePosition) {
  const Bytes bytes = ReadFileBytes(threePages_);
  // Offsets inside a TIFF count from its own start, so with five bytes in front the reader has to
  // add the stream's starting position to them.
  Bytes shifted(5, 0x11);
  shifted.insert(shifted.end(), bytes.begin(), bytes.end());
  TMemoryStream stream;
  FillStream(stream, shifted);
  stream.Seek(5, soBeginning);
  TVavodIvIO io;
  io.ReadParamsFromStream(stream);
  // The position goes back to where the read began, so the caller can load the image from the same
  // stream without seeking.
  EXPECT_EQ(stream.Position(), 5);
  EXPECT_EQ(io.Params().FileType, ioTIFF);
  EXPECT_EQ(io.Params().ImageCount, 3);
  EXPECT_EQ(io.Params().Width, 40);
  EXPECT_EQ(io.Params().FileName, "") << "a stream read keeps the name as it was";
}

// ---------------------------------------------------------------------------------------------
// Saving

TEST_F(DispatchTest, SaveToFileWritesTiffThatLibtiffReads) {
  TVavodIvIO source;
  source.AutoAdjustDPI = false;
  source.LoadFromFile(threePages_);
  ASSERT_FALSE(source.Aborting);
  // All four names lead to the TIFF writer. The source is loaded once and saved repeatedly, and
  // its record follows the latest save.
  for (const char* name : {"out.tif", "out.TIFF", "out.fax", "out.xif"}) {
    const std::string file = Path(name);
    source.SaveToFile(file);
    ASSERT_FALSE(source.Aborting) << name;
    EXPECT_EQ(source.Params().FileType, ioTIFF);
    EXPECT_EQ(source.Params().FileName, file);
    const std::vector<TiffInfoPage> pages = TiffInfo(file);
    // Only the first of the three pages was loaded, so the saved file has one.
    ASSERT_EQ(pages.size(), 1u) << name;
    EXPECT_EQ(pages[0].width, 40);
    EXPECT_EQ(pages[0].height, 30);
    TVavodIvIO back;
    back.LoadFromFileAsFormat(file, ioTIFF);
    EXPECT_FALSE(back.Aborting);
    // The bottom right pixel of the 40 x 30 image.
    EXPECT_EQ(Pixel(*back.GetIEBitmap(), 39, 29), (TIERGBTriple{255, 255, 255}));
  }
}

// A page inserted into a TIFF file on disk lands at TIFF_ImageIndex (libtiff's view), the
// component's file name and type stay those of its last load; a file that is not a TIFF, or no
// image, is refused with the file left alone.
TEST_F(DispatchTest, InsertPageIntoTIFFFilePutsThePageAtTheIndex) {
  TIEBitmap page(24, 18, ie24RGB);
  page.Fill(clRed);
  // The component works on the caller's bitmap, so the load that follows replaces the red page
  // with the file's first one. That is why the page is allocated and filled a second time.
  TVavodIvIO io(page);
  io.LoadFromFile(threePages_);  // the component's own name and type, to see that they stay
  page.Allocate(24, 18, ie24RGB);
  page.Fill(clRed);
  CountFinishes(io);
  // Set after the load, this index no longer selects a page to read but the place where the new
  // page goes. The return value is the new page count.
  io.Params().SetPageIndex(1);
  EXPECT_EQ(io.InsertPageIntoTIFFFile(threePages_), 4);
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(finishes_, 1);
  EXPECT_EQ(io.Params().FileName, threePages_);
  EXPECT_EQ(io.Params().FileType, ioTIFF);
  const std::vector<TiffInfoPage> pages = TiffInfo(threePages_);
  ASSERT_EQ(pages.size(), 4u);
  // The 24-wide page sits at index 1 and the old pages after it move up by one. The size assertion
  // above keeps the loop within these four entries.
  const int32_t widths[] = {40, 24, 50, 10};
  for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(pages[i].width, widths[i]) << i;

  const std::string notTiff = Path("not.tif");
  const Bytes before = {'k', 'e', 'e', 'p'};
  WriteFileBytes(notTiff, before);
  EXPECT_EQ(io.InsertPageIntoTIFFFile(notTiff), 0);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(ReadFileBytes(notTiff), before);
  // The counter is not reset in this test, so the refused insertion brings it to 2.
  EXPECT_EQ(finishes_, 2);

  // With the image freed there is nothing to insert: the result is 0 and the file keeps its four
  // pages.
  page.FreeImage(true);
  EXPECT_EQ(io.InsertPageIntoTIFFFile(threePages_), 0);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(TiffInfo(threePages_).size(), 4u);
}

TEST_F(DispatchTest, SavesThatCannotBeDoneLeaveFilesAlone) {
  TVavodIvIO io;
  io.LoadFromFile(threePages_);
  const Bytes before = {'k', 'e', 'e', 'p'};
  for (const char* name : {"x.png", "x.iev", "x.lyr", "x.ps"}) {
    const std::string kept = Path(name);
    // The file exists beforehand with known bytes, so a save that opened and emptied it before
    // refusing would show.
    WriteFileBytes(kept, before);
    finishes_ = 0;
    CountFinishes(io);
    io.SaveToFile(kept);
    EXPECT_TRUE(io.Aborting) << name;
    EXPECT_EQ(finishes_, 1) << name;
    EXPECT_EQ(ReadFileBytes(kept), before) << name;
  }
  io.SaveToFile(Path("x.abc"));
  EXPECT_TRUE(io.Aborting);
  io.SaveToFile("");
  EXPECT_TRUE(io.Aborting);
  for (const char* name : {"x.abc", "x.iev"}) EXPECT_FALSE(std::filesystem::exists(Path(name) + "1")) << name;
  EXPECT_FALSE(std::filesystem::exists(Path("x.abc")));
  // Nothing but the files written above is left in the folder (no half-written siblings).
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) entries += entry.is_regular_file();
  // The five are three.tif from SetUp and the four files written in the loop.
  EXPECT_EQ(entries, 5);

  for (TIOFileType type : {ioRAWPIXELS, ioIEV, ioLYR, ioALL, ioCUR, ioDICOM}) {
    TMemoryStream stream;
    io.SaveToStreamAsFormat(stream, type);
    EXPECT_TRUE(io.Aborting) << type;
    // A refusal must come before the first byte is written, or the caller's stream would be left
    // with a fragment.
    EXPECT_EQ(stream.Size(), 0) << type;
  }
}

// ---------------------------------------------------------------------------------------------
// Stream headers

TEST_F(DispatchTest, TiffStreamHeadersFrameEachImage) {
  TVavodIvIO io;
  io.LoadFromFile(threePages_);
  io.StreamHeaders = true;
  TMemoryStream stream;
  io.SaveToStreamTIFF(stream);
  ASSERT_FALSE(io.Aborting);
  // The end of the first framed image, used below both to check the stored length and as the place
  // where the second header begins.
  const int64_t first = stream.Size();
  // The second image comes from the 50-wide page, so the widths tell the two apart when they are
  // read back.
  io.Params().SetPageIndex(1);
  io.LoadFromFile(threePages_);
  io.SaveToStreamTIFF(stream);
  const Bytes bytes = StreamBytes(stream);
  ASSERT_GT(bytes.size(), 12u);
  // The length is given because the literal holds zero bytes; without it the string would end
  // after "TIFF".
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), std::string("TIFF\0\0\0\0", 8));
  // The length is stored with its low byte first: 0x2C, 0x01, 0, 0 would be 300. The top byte is
  // widened before the shift so that it cannot overflow a signed int. The value leaves out the
  // header itself, 8 bytes of tag and 4 of length, hence the 12 below.
  const uint32_t length = bytes[8] | bytes[9] << 8 | bytes[10] << 16 | uint32_t(bytes[11]) << 24;
  EXPECT_EQ(int64_t(length), first - 12);

  TVavodIvIO reader;
  reader.StreamHeaders = true;
  stream.Seek(0, soBeginning);
  EXPECT_EQ(reader.LoadFromStreamTIFF(stream), 1);
  EXPECT_FALSE(reader.Aborting);
  EXPECT_EQ(reader.GetIEBitmap()->GetWidth(), 40);
  // The reader has to stop exactly at the end of the framed image, because the next load takes its
  // header from the current position.
  EXPECT_EQ(stream.Position(), first);
  reader.LoadFromStream(stream);  // the "TIFF" tag is recognised too
  EXPECT_FALSE(reader.Aborting);
  EXPECT_EQ(reader.GetIEBitmap()->GetWidth(), 50);
  EXPECT_EQ(stream.Position(), stream.Size());

  // Without headers the data at the position is a header, not a TIFF.
  TVavodIvIO plain;
  stream.Seek(0, soBeginning);
  plain.LoadFromStreamTIFF(stream);
  EXPECT_TRUE(plain.Aborting);
}

TEST_F(DispatchTest, TiffAfterOtherDataReadsBackAtItsPosition) {
  TVavodIvIO io;
  io.AutoAdjustDPI = false;
  io.LoadFromFile(threePages_);
  TMemoryStream stream;
  const Bytes prefix(33, 0x77);
  stream.WriteBuffer(prefix.data(), int64_t(prefix.size()));
  io.SaveToStreamAsFormat(stream, ioTIFF);
  ASSERT_FALSE(io.Aborting);
  // Both detection and the reader work from the current position, so the 33 bytes in front must
  // neither be examined nor shift the TIFF's offsets.
  stream.Seek(33, soBeginning);
  TVavodIvIO reader;
  reader.AutoAdjustDPI = false;
  reader.LoadFromStream(stream);
  EXPECT_FALSE(reader.Aborting);
  EXPECT_EQ(reader.GetIEBitmap()->GetWidth(), 40);
  EXPECT_EQ(reader.GetIEBitmap()->GetHeight(), 30);
}

TEST_F(DispatchTest, TiffStreamHeaderIsCheckedAndItsLengthBounded) {
  TVavodIvIO io;
  io.LoadFromFile(threePages_);
  io.StreamHeaders = true;
  TMemoryStream stream;
  io.SaveToStreamTIFF(stream);
  Bytes bytes = StreamBytes(stream);

  // Only the tag is damaged and the TIFF behind it is whole, so a refusal proves that the tag is
  // compared.
  bytes[0] = 'X';
  FillStream(stream, bytes);
  TVavodIvIO wrongTag;
  wrongTag.StreamHeaders = true;
  EXPECT_EQ(wrongTag.LoadFromStreamTIFF(stream), 0);
  EXPECT_TRUE(wrongTag.Aborting);
  EXPECT_EQ(wrongTag.GetIEBitmap()->GetWidth(), 0);

  // The tag is restored so that the length is the only thing wrong. A length beyond the data is
  // cut to what is left: the load succeeds and ends at the end of the stream.
  bytes[0] = 'T';
  bytes[8] = bytes[9] = bytes[10] = bytes[11] = 0xFF;  // a length far past the end
  FillStream(stream, bytes);
  TVavodIvIO huge;
  huge.StreamHeaders = true;
  huge.LoadFromStreamTIFF(stream);
  EXPECT_FALSE(huge.Aborting);
  EXPECT_EQ(stream.Position(), stream.Size());
}

// ---------------------------------------------------------------------------------------------
// Plug-in formats and source text

// A plug-in format "TXT3": content "T3" followed by width and height bytes; written as that.
class PlugInTest : public DispatchTest {
 protected:
  static constexpr TIOFileType kType = 120;
  void SetUp() override {
    DispatchTest::SetUp();
    // A skip in the base SetUp returns from that function only, so without this check the
    // registration below would still run.
    if (IsSkipped()) return;
    auto record = std::make_unique<TIEFileFormatInfo>();
    record->FileType = kType;
    record->Extensions = "TXT3";
    // The size goes into the record in both modes, but the bitmap is allocated only for a real
    // load, which keeps a parameters-only read free of pixels. The bytes T, 3, 7, 5 give width 7
    // and height 5.
    record->Reader = [](TStream& s, TIEBitmap& image, TIOParamsVals& params, bool preview, TIEProgressInfo&) {
      uint8_t b[4] = {};
      s.ReadBuffer(b, 4);
      params.Width = b[2];
      params.Height = b[3];
      if (!preview) image.Allocate(b[2], b[3], ie24RGB);
    };
    // The writer holds a pointer to the fixture, so it may be called only while that fixture is
    // alive.
    record->Writer = [this](TStream& s, TIEBitmap& image, TIOParamsVals&, TIEProgressInfo&) {
      writtenFormat_ = image.GetPixelFormat();
      // Width and height get one byte each, so images written through this format must stay within
      // 255 x 255 to read back correctly.
      const uint8_t b[4] = {'T', '3', uint8_t(image.GetWidth()), uint8_t(image.GetHeight())};
      s.WriteBuffer(b, 4);
      // The temporary vector lives until the end of the statement, long enough for the write to
      // use its data.
      if (payload_ > 0) s.WriteBuffer(Bytes(size_t(payload_), 0xAB).data(), payload_);
    };
    record->Test = [](TStream& s, TIOFileType) {
      uint8_t b[2] = {};
      const bool match = s.Read(b, 2) == 2 && b[0] == 'T' && b[1] == '3';
      // Detection must not consume what it examines: after a match the stream stands at the T
      // again, where the reader expects to begin.
      s.Seek(-2, soCurrent);
      return match;
    };
    IERegisterFileFormat(std::move(record));
  }
  // Set by the writer to the format it was handed; ieNone means that the writer has not run.
  TIEPixelFormat writtenFormat_ = ieNone;
  // The number of filler bytes the writer adds after the four fixed ones, used to make an export
  // long enough to wrap.
  int64_t payload_ = 0;
};

TEST_F(PlugInTest, ReadWriteAndDetectThroughTheRecord) {
  // An 8-bit grey image, so that the conversion made for the plug-in writer can be seen.
  TIEBitmap image(7, 5, ie8g);
  TVavodIvIO io(image);
  const std::string file = Path("a.txt3");
  io.SaveToFile(file);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(ReadFileBytes(file), (Bytes{'T', '3', 7, 5}));
  EXPECT_EQ(writtenFormat_, ie24RGB) << "a plug-in writer gets 24-bit data";
  EXPECT_EQ(image.GetPixelFormat(), ie8g) << "on a copy: the image keeps its format";
  EXPECT_EQ(io.Params().FileType, kType);

  TVavodIvIO back;
  back.LoadFromFile(file);
  EXPECT_FALSE(back.Aborting);
  EXPECT_EQ(back.GetIEBitmap()->GetWidth(), 7);
  EXPECT_EQ(back.Params().FileType, kType);

  TMemoryStream stream;
  // A stream has no name to go by, so this load finds the format through the record's Test
  // function.
  FillStream(stream, {'T', '3', 2, 9});
  back.LoadFromStream(stream);
  EXPECT_EQ(back.GetIEBitmap()->GetHeight(), 9);
  back.ReadParamsFromFile(file);
  EXPECT_EQ(back.Params().FileType, kType);
  EXPECT_EQ(back.Params().Width, 7);

  TMemoryStream out;
  io.SaveToStreamAsFormat(out, kType);
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(StreamBytes(out), (Bytes{'T', '3', 7, 5}));
}

TEST_F(PlugInTest, SourceTextOfTheEncodedImage) {
  TIEBitmap image(1, 2, ie24RGB);
  TVavodIvIO io(image);
  // Exports the image in the given mode and returns the file's text. Mode 0 gives a Pascal
  // constant named after the file, with blanks and dots turned into underscores, mode 1 a list of
  // hexadecimal bytes and mode 2 Base64.
  auto exported = [&](const std::string& name, uint8_t mode) {
    const std::string file = Path(name);
    io.ExportAsSourceCode(file, kType, mode);
    const Bytes bytes = ReadFileBytes(file);
    return std::string(bytes.begin(), bytes.end());
  };
  // Four bytes: T, 3, width 1, height 2.
  EXPECT_EQ(exported("my image.v1.pas", 0),
            "const\n"
            "  my_image_v1_pas_Size = 4;\n"
            "  my_image_v1_pas : array [0..my_image_v1_pas_Size-1] of byte = (\n"
            "    $54,$33,$01,$02);\n");
  EXPECT_EQ(exported("data.h", 1), "\\\\ Size=4\n0x54,0x33,0x01,0x02\n");
  // The first three bytes, 54 33 01, become VDMB. The single byte left over, 02, becomes Ag and
  // two padding signs.
  EXPECT_EQ(exported("data.b64", 2), "VDMBAg==\n");

  // Long data: a line is written once it exceeds 70 characters (18 items of 4 characters).
  payload_ = 36;
  const std::string pascal = exported("long.pas", 0);
  std::vector<std::string> lines;
  std::istringstream in(pascal);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Three lines of declaration, then 4 + 36 = 40 bytes split into lines of 18, 18 and 4.
  ASSERT_EQ(lines.size(), 3u + 3u);
  // 17 items make 68 characters and the 18th brings them to 72, past the limit of 70. The
  // indentation of 4 is not part of that count.
  EXPECT_EQ(lines[3].size(), 4u + 18 * 4);
  EXPECT_EQ(lines[5], "    $AB,$AB,$AB,$AB);");
}

TEST_F(PlugInTest, SourceTextInAsynchronousModeIsWrittenOnTheWorker) {
  TIEBitmap image(3, 4, ie24RGB);
  TVavodIvIO io(image);
  io.Asynchronous = true;
  CountFinishes(io);
  const std::string file = Path("async.h");
  io.ExportAsSourceCode(file, kType, 1);
  // The file, the abort flag and the counter are settled only once the worker has ended, so
  // nothing may be checked before this.
  io.WaitForIOThreads();
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(finishes_, 1) << "one finish for the whole export";
  const Bytes bytes = ReadFileBytes(file);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "\\\\ Size=4\n0x54,0x33,0x03,0x04\n");

  // Mode 4 is not supported, and the refusal arrives as it does for a good export: through the
  // abort flag and one more finish report.
  io.ExportAsSourceCode(Path("bad.txt"), kType, 4);
  io.WaitForIOThreads();
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(finishes_, 2);
}

TEST_F(PlugInTest, TextPictureOfA24BitImage) {
  TIEBitmap image(4, 2, ie24RGB);
  // Pixels not set below stay black. The others have three equal channels, so their order within
  // the value does not matter.
  image.Fill(0);
  image.SetPixel24(1, 0, 0xFFFFFF);
  image.SetPixel24(2, 0, 0x808080);
  image.SetPixel24(3, 1, 0x404040);
  TVavodIvIO io(image);
  const std::string file = Path("picture.txt");
  // Mode 3 draws the pixels themselves, one character for each and a line for each row, with
  // darker pixels getting the heavier characters.
  io.ExportAsSourceCode(file, 0, 3);
  const Bytes bytes = ReadFileBytes(file);
  // Black, white (one past the table: the brightest character), grey 128 (4.52), grey 64 (2.26).
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "W :W\nWWW#\n");

  // The text picture needs 24-bit data; an 8-bit grey image is refused before a file is created.
  TIEBitmap grey(2, 2, ie8g);
  TVavodIvIO notRgb(grey);
  notRgb.ExportAsSourceCode(Path("grey.txt"), 0, 3);
  EXPECT_TRUE(notRgb.Aborting);
  EXPECT_FALSE(std::filesystem::exists(Path("grey.txt")));
}

}  // namespace
}  // namespace kestrava::test
