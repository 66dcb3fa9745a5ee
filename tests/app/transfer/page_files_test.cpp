// Page files: the private page folder, reserved names, a TIFF page file checked by libtiff's
// tools (tags, annotation bytes, pixels), a BMP page file read by Pillow, hostile files in the
// page folder, and the clean-up of files whose writer is gone.
#include "app/transfer/page_files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "app/pages/page_properties.h"
#include "app/transfer/page_clipboard.h"
#include "core/iebitmap.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/tiff/ieimagingannot.h"
#include "io/vavodivmio.h"
#include "tests/support/image_oracles.h"
#include "tests/support/machine_figures.h"
#include "tests/support/same_pixels.h"
#include "tests/support/test_support.h"
#include "tests/support/tiff_tools.h"
#include "tests/support/view_units.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrava::test;

// Annotation data of a line and a text, different for every seed.
std::vector<uint8_t> AnnotationData(int32_t seed) {
  // The seed moves both the left and the right edge, so the line's box stays 56 by 35 and the
  // second point {56, 35}, counted from the box's corner, still lands on its far corner. Seed 3
  // gives the box {7, 5, 63, 40} and the text "Copy 3".
  TIEImagingAnnot annot;
  TIEImagingObject& line = annot.AddMark();
  line.SetKind(ieiaStraightLine);
  line.SetBounds({4 + seed, 5, 60 + seed, 40});
  line.SetColor1(0x0000FF);
  line.SetLineSize(2);
  line.Points = {{0, 0}, {56, 35}};
  TIEImagingObject& text = annot.AddMark();
  text.SetKind(ieiaTypedText);
  text.SetBounds({2, 2, 70, 20});
  text.Text = "Copy " + std::to_string(seed);
  return annot.BuildTagData();
}

// A page of pattern pixels that tells pages apart.
void DrawPage(TIEBitmap& image, int32_t width, int32_t height, TIEPixelFormat format, int32_t seed) {
  // The pattern is written byte by byte over GetRowLen, not pixel by pixel, so one formula serves
  // 1-bit, 8-bit and 16-bit formats alike. The cast keeps the low 8 bits. With seed 0, byte 2 of
  // row 1 is (2 * 3 + 7) / 3 = 4; with seed 1 it is (2 * 4 + 7) / 3 = 5.
  image.Allocate(width, height, format);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = image.GetScanline(y);
    for (int32_t i = 0; i < image.GetRowLen(); ++i) row[i] = static_cast<uint8_t>((i * (seed + 3) + y * 7) / 3);
  }
  if (format == ie8p) {
    // The three channels differ for nearly every index, for example 200 gives (200, 100, 55), so a
    // reader that took the indices for grey values would produce other pixels.
    for (int32_t i = 0; i < 256; ++i) image.SetPaletteColor(i, TIERGBTriple{uint8_t(i), uint8_t(i / 2), uint8_t(255 - i)});
  }
}

// Each test gets a fresh temporary directory, its page folder, and an empty strip with its
// property list. AddPage keeps strip and list in step, so one page index is valid for both. A file
// then comes from Reserve, which creates the name, followed by WritePageFile, which fills it.
class PageFilesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartViewUnits(); }
  static void TearDownTestSuite() { StopViewUnits(); }

  // Folder is built from Dir, which works because Dir is declared first and members are
  // initialised in the order of declaration. The call also creates the folder, and the result ends
  // in a slash, so the tests append file names directly.
  PageFilesTest() : Folder(PageFolder(Dir.path().string())) {}

  // Appends a page to the strip with its record and properties: the picture given, else one
  // drawn in the format.
  int32_t AddPage(TIEPixelFormat format, TIOTIFFCompression compression, TIOTIFFPhotometInterpret photometric,
                  int32_t bits, int32_t samples, TIEBitmap* picture = nullptr) {
    // The count before the insert is the index of the new page. It also enters the drawn size, so
    // page 0 is 90 by 60 and page 1 is 91 by 61, and a file of the wrong page fails by its size
    // already.
    const int32_t page = Strip.ImageCount();
    TIEBitmap image;
    if (picture == nullptr) DrawPage(image, 90 + page, 60 + page, format, page);
    Strip.InsertImage(page);
    Strip.SetImage(page, picture != nullptr ? *picture : image);
    // This is a reference into the strip's own record, so the page has to be inserted first, and
    // the assignments below change what WritePageFile later finds for the page.
    TIOParamsVals& record = *Strip.GetMIO().GetParams(page);
    record.FileType = ioTIFF;
    record.TIFF_Compression = compression;
    record.TIFF_PhotometInterpret = photometric;
    record.BitsPerSample = bits;
    record.SamplesPerPixel = samples;
    // The list has to grow before Properties[page] is used, and the record has to be complete
    // before ReadTIFFParameters derives the properties from it.
    Properties.SetArray(page + 1);
    ReadTIFFParameters(record, TDefaultCompressions{}, Properties[page]);
    return page;
  }

  std::string Reserve(int32_t page, bool tiff) {
    // The process's own id stands for the window, so the writer of these files counts as running
    // for as long as the test does.
    const TPageFileBatch batch = ReservePageFiles(Folder, static_cast<uint32_t>(::getpid()), {page}, tiff);
    // A function that returns a value can't use the ASSERT macros. The failure is recorded here,
    // and the empty string below avoids calling front() on an empty list.
    EXPECT_EQ(batch.Names.size(), 1u);
    return batch.Names.empty() ? std::string() : batch.Names.front();
  }

  TempDir Dir;
  std::string Folder;
  TIEMViewStore Strip;
  TPagePropertyList Properties;
};

TEST_F(PageFilesTest, TheFolderIsPrivateOrNotUsed) {
  ASSERT_EQ(Folder, Dir.path().string() + "/pages/");
  struct stat info {};
  ASSERT_EQ(::lstat(Folder.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: full access for the owner, none
  // for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // A second call finds the folder already there and accepts it, since it is still private. An
  // empty base directory yields an empty name.
  EXPECT_EQ(PageFolder(Dir.path().string()), Folder);
  EXPECT_EQ(PageFolder(""), "");

  TempDir other;
  // Mode 0755, set explicitly below so that the umask has no say, lets other users list the
  // folder. PageFolder answers with an empty string rather than using it.
  fs::create_directories(other / "open" / "pages");
  ::chmod((other / "open" / "pages").c_str(), 0755);
  EXPECT_EQ(PageFolder((other / "open").string()), "");
  fs::create_directories(other / "linked");
  // The link leads to a folder that was accepted above, so the refusal can come only from the link
  // itself and not from the target's permissions.
  fs::create_directory_symlink(Folder, other / "linked" / "pages");
  EXPECT_EQ(PageFolder((other / "linked").string()), "");
}

TEST_F(PageFilesTest, ReservedNamesAreNewPrivateFilesOfOneBatch) {
  const uint32_t window = 4242;
  const TPageFileBatch batch = ReservePageFiles(Folder, window, {2, 5}, true);
  ASSERT_EQ(batch.Names.size(), 2u);
  // The names follow the order of the page indices given, 2 and then 5, and share the one batch
  // number that the call returns.
  EXPECT_EQ(batch.Names[0], PageFileName(window, batch.Batch, 2, true));
  EXPECT_EQ(batch.Names[1], PageFileName(window, batch.Batch, 5, true));
  EXPECT_LT(batch.Batch, 1410065408u);
  // Reserving already creates the files, empty and with mode 0600. The name is therefore taken
  // before any page data exists.
  for (const std::string& name : batch.Names) {
    struct stat info {};
    ASSERT_EQ(::lstat((Folder + name).c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 0);
  }
  // A folder that is not private takes no files.
  ::chmod(Dir.path().c_str(), 0755);
  // The permissions are checked at the time of reserving too, not just when PageFolder creates the
  // folder. A refusal shows as an empty list of names.
  EXPECT_TRUE(ReservePageFiles(Dir.path().string() + "/", window, {0}, true).Names.empty());
}

TEST_F(PageFilesTest, ATiffPageFileCarriesThePagesPropertiesAndAnnotations) {
  if (!HaveTiffTools() || !HaveTool("convert")) GTEST_SKIP() << "needs libtiff's tools and ImageMagick";
  const int32_t bw = AddPage(ie1g, ioTIFF_G4FAX, ioTIFF_WHITEISZERO, 1, 1);
  const int32_t deep = AddPage(ie16g, ioTIFF_LZW, ioTIFF_BLACKISZERO, 16, 1);
  // The record asks for a palette although the pixels are a 1-bit grey page. The file is expected
  // to say min-is-black, as checked at the end of the loop.
  const int32_t palette = AddPage(ie1g, ioTIFF_PACKBITS, ioTIFF_RGBPALETTE, 1, 1);
  TIOParamsVals& record = *Strip.GetMIO().GetParams(bw);
  const std::vector<uint8_t> annotation = AnnotationData(3);
  record.GetImagingAnnot().ParseTagData(annotation);
  // The tag number is set to 32933 so that the checks can tell whether the writer follows the
  // record: the bytes must appear under 32933, and 32932 must stay absent.
  record.ImagingAnnotTag = 32933;
  TPageProperties& p = Properties[bw];
  // A resolution of 0 is replaced by 72 while writing, in the file and in the properties; the 196
  // beside it stays. This is why WritePageFile gets the properties by a pointer it can write
  // through.
  p.PageDpiX = 0;
  p.PageDpiY = 196;
  p.PageXPosition = 12;
  p.PageYPosition = 34;
  p.PageDocumentName = "Vertrag Nr. 7";
  p.PageName = "Seite zwei";
  // The literal is split before the last "e" because a hex escape takes in every hex digit that
  // follows; unsplit, \x9fe would be read as one escape.
  p.PageDescription = "signiert, gr\xc3\xbc\xc3\x9f" "e";
  p.PageIPTCHeadline = "Headline of the copy";

  for (const int32_t page : {bw, deep, palette}) {
    SCOPED_TRACE(page);
    const std::string name = Reserve(page, true);
    ASSERT_TRUE(WritePageFile(Folder, name, Strip, page, &Properties[page]));
    const fs::path file = Folder + name;
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Writing must leave the mode that reserving gave the file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::vector<std::string> dirs = TiffInfoDirectories(file);
    // The strip holds three pages, yet each file has a single TIFF directory, the one for its own
    // page.
    ASSERT_EQ(dirs.size(), 1u);
    const std::string& dir = dirs[0];

    // libtiff decodes the page's own pixels.
    TIEBitmap shown;
    ASSERT_TRUE(Strip.CopyToIEBitmap(page, shown));
    // The copy is converted to 24-bit RGB to match the packed pixels decoded from the tool's
    // output. The four-iterator form of std::equal also fails when the lengths differ, so a
    // truncated image can't pass.
    shown.ConvertToPixelFormat(ie24RGB);
    const std::vector<unsigned char> decoded = Tiff2RgbaPixels(file, 0, Dir.path());
    const std::vector<uint8_t> expected = PackedPixels(shown);
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), expected.begin(), expected.end()));

    TIEBitmap image;
    TIOParamsVals read;
    ASSERT_TRUE(ReadPageFile(Folder, name, image, read));
    TIEBitmap original;
    // A second copy is taken because the first was converted. This one keeps the page's own format
    // for the comparison with what ReadPageFile returns.
    Strip.CopyToIEBitmap(page, original);
    EXPECT_TRUE(SamePixels(image, original));
    if (page == bw) {
      EXPECT_NE(dir.find("Compression Scheme: CCITT Group 4"), std::string::npos) << dir;
      EXPECT_NE(dir.find("Resolution: 72, 196 pixels/inch"), std::string::npos) << dir;
      EXPECT_NE(dir.find("Position: 12, 34"), std::string::npos) << dir;
      EXPECT_NE(dir.find("DocumentName: Vertrag Nr. 7"), std::string::npos) << dir;
      EXPECT_NE(dir.find("PageName: Seite zwei"), std::string::npos) << dir;
      // tiffinfo shows the text's ASCII part; the UTF-8 bytes come back whole.
      EXPECT_NE(dir.find("ImageDescription: signiert, gr"), std::string::npos) << dir;
      EXPECT_EQ(read.TIFF_ImageDescription, Properties[bw].PageDescription);
      EXPECT_EQ(Properties[bw].PageDpiX, 72);  // made 72 in the properties too
      // The annotations under the protected page's tag, byte for byte; the IPTC record.
      EXPECT_EQ(TiffDumpTagBytes(file, 0, 32933), annotation);
      EXPECT_TRUE(TiffDumpTagBytes(file, 0, 32932).empty());
      EXPECT_FALSE(TiffDumpTagBytes(file, 0, 33723).empty());
      EXPECT_EQ(read.ImagingAnnotTag, 32933);
      EXPECT_EQ(read.GetImagingAnnot().BuildTagData(), annotation);
      EXPECT_EQ(read.TIFF_PageName, "Seite zwei");
    } else if (page == deep) {
      // The page keeps its depth (a 24-bit copy would lose the low byte of every sample).
      EXPECT_NE(dir.find("Bits/Sample: 16"), std::string::npos) << dir;
      EXPECT_EQ(image.GetPixelFormat(), ie16g);
    } else {
      EXPECT_NE(dir.find("Photometric Interpretation: min-is-black"), std::string::npos) << dir;
    }
  }
}

TEST_F(PageFilesTest, APageOfAnotherDocumentIsABmpFileOfTwentyFourBitsUnlessBlackAndWhite) {
  if (!HavePythonModules("PIL")) GTEST_SKIP() << "needs Pillow";
  const int32_t colour = AddPage(ie8p, ioTIFF_LZW, ioTIFF_RGBPALETTE, 8, 1);
  const int32_t bw = AddPage(ie1g, ioTIFF_G4FAX, ioTIFF_WHITEISZERO, 1, 1);
  // Both pages have a palette or fax record, but the mode Pillow reports depends on the pixels:
  // 8-bit palette becomes RGB, 1-bit stays "1".
  for (const auto& [page, mode] : {std::pair{colour, "RGB"}, std::pair{bw, "1"}}) {
    SCOPED_TRACE(page);
    const std::string name = Reserve(page, false);
    ASSERT_TRUE(name.ends_with(".bmp"));
    // Without properties the page is written as BMP, matching the .bmp name reserved above.
    ASSERT_TRUE(WritePageFile(Folder, name, Strip, page, nullptr));
    std::string out;
    ASSERT_EQ(RunTool({kDebianPython, "-c",
                       "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                       "print(im.format, im.mode, '%dx%d' % im.size)",
                       Folder + name},
                      &out),
              0);
    // The two expected lines are "BMP RGB 90x60" and "BMP 1 91x61", each with the newline that
    // print adds.
    EXPECT_EQ(out, std::string("BMP ") + mode + " " + std::to_string(90 + page) + "x" + std::to_string(60 + page) + "\n");
    TIEBitmap image, original;
    TIOParamsVals read;
    ASSERT_TRUE(ReadPageFile(Folder, name, image, read));
    Strip.CopyToIEBitmap(page, original);
    // The original is brought to the depth the file is expected to have, then the image read back
    // is converted to that same format, so the comparison is about pixels and not about formats.
    original.ConvertToPixelFormat(page == bw ? ie1g : ie24RGB);
    image.ConvertToPixelFormat(original.GetPixelFormat());
    EXPECT_TRUE(SamePixels(image, original));
  }
}

TEST_F(PageFilesTest, OnlyRegularPageFilesOfTheFolderAreRead) {
  const int32_t page = AddPage(ie8g, ioTIFF_LZW, ioTIFF_BLACKISZERO, 8, 1);
  const std::string good = Reserve(page, true);
  ASSERT_TRUE(WritePageFile(Folder, good, Strip, page, &Properties[page]));
  // An ordinary TIFF outside the folder, which a link or a crafted name might lead to.
  const fs::path outside = Dir / "outside.tif";
  // The copy is a valid TIFF, so when a link or path to it is refused, the content can't be the
  // reason.
  fs::copy_file(Folder + good, outside);

  const auto named = [](int32_t index) { return PageFileName(99, 1, index, true); };
  fs::create_symlink(outside, Folder + named(1));
  // A hard link is a regular file to lstat, so the file type alone doesn't tell it from a page
  // file; its link count of 2 does.
  ASSERT_EQ(::link(outside.c_str(), (Folder + named(2)).c_str()), 0);
  WriteFileBytes(Folder + named(3), {'n', 'o', ' ', 'T', 'I', 'F', 'F'});
  // Opening a FIFO for reading normally blocks until a writer appears. A reader that opened it
  // that way would hang here instead of failing.
  ASSERT_EQ(::mkfifo((Folder + named(4)).c_str(), 0600), 0);
  fs::create_directory(Folder + named(5));
  {
    const int fd = ::open((Folder + named(6)).c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // A sparse file just over the bound: its size alone refuses it.
    ASSERT_EQ(::ftruncate(fd, MaxPageFileBytes() + 1), 0);
    ::close(fd);
  }
  fs::copy_file(outside, Folder + named(7));
  // Only root can give a file away. For other users the copy keeps its owner, is an ordinary page
  // file, and the table below expects it to be read.
  const bool otherOwner = ::geteuid() == 0 && ::chown((Folder + named(7)).c_str(), 54321, 54321) == 0;

  struct Case {
    const char* name;
    std::string file;
    bool read;
  };
  const Case cases[] = {
      {"the page file", good, true},
      {"a link to a file outside", named(1), false},
      {"a second name of a file outside", named(2), false},
      {"a .tif that holds no TIFF", named(3), false},
      {"a FIFO", named(4), false},
      {"a folder", named(5), false},
      {"an oversized file", named(6), false},
      {"a file of another user", named(7), !otherOwner},
      {"a missing file", named(8), false},
      {"a path out of the folder", "../outside.tif", false},
      {"an absolute path", outside.string(), false},
  };
  // Image and record are new for each case, so a successful read can't leave data behind for the
  // next one.
  for (const Case& c : cases) {
    TIEBitmap image;
    TIOParamsVals params;
    EXPECT_EQ(ReadPageFile(Folder, c.file, image, params), c.read) << c.name;
  }
}

// The names a list gives that are entries of the folder, in the list's order, found with one
// listing of the folder.
TEST_F(PageFilesTest, PresentFilesAreTheListsNamesThatTheFolderHolds) {
  // The files are created in the order 3, 1, 7 and asked for as 7, 2, 3, so the result 7, 3
  // follows the list. Index 2 doesn't exist; index 1 does, but its name carries a path and so is
  // no entry of the folder.
  for (const int32_t index : {3, 1, 7}) WriteFileBytes(Folder + PageFileName(5, 1, index, true), {'x'});
  const std::vector<std::string> names = {PageFileName(5, 1, 7, true), PageFileName(5, 1, 2, true),
                                          PageFileName(5, 1, 3, true), "../" + PageFileName(5, 1, 1, true)};
  EXPECT_EQ(PresentPageFiles(Folder, names),
            (std::vector<std::string>{PageFileName(5, 1, 7, true), PageFileName(5, 1, 3, true)}));
  EXPECT_TRUE(PresentPageFiles(Dir.path().string() + "/missing/", names).empty());
}

// A read can be stopped, and a page the load budget refuses says why.
TEST_F(PageFilesTest, AReadStopsWhenCancelledAndARefusalCarriesTheBudgetsReason) {
  const int32_t page = AddPage(ie8g, ioTIFF_UNCOMPRESSED, ioTIFF_BLACKISZERO, 8, 1);
  const std::string name = Reserve(page, true);
  ASSERT_TRUE(WritePageFile(Folder, name, Strip, page, &Properties[page]));
  TIEBitmap image;
  TIOParamsVals params;
  // The flag is set before the read begins, so the read has to stop without another thread.
  // Percent starts at -1, which makes the 100 checked later a value the read itself stored.
  std::atomic<bool> cancel{true};
  std::atomic<int32_t> percent{-1};
  TPageFileReading reading;
  reading.Cancel = &cancel;
  reading.Percent = &percent;
  EXPECT_FALSE(ReadPageFile(Folder, name, image, params, nullptr, &reading));
  // A cancelled read and a refused one both return false; the empty Refusal tells them apart.
  EXPECT_TRUE(reading.Refusal.Empty());
  cancel = false;
  ASSERT_TRUE(ReadPageFile(Folder, name, image, params, nullptr, &reading));
  EXPECT_EQ(percent, 100);
  EXPECT_EQ(image.GetWidth(), 90 + page);

  // Neither the memory nor the temporary disk can take a page of 64 MB.
  TIEBitmap large(8192, 8192, ie8g);
  large.Fill(200);
  const int32_t big = AddPage(ie8g, ioTIFF_LZW, ioTIFF_BLACKISZERO, 8, 1, &large);
  const std::string bigName = Reserve(big, true);
  ASSERT_TRUE(WritePageFile(Folder, bigName, Strip, big, &Properties[big]));
  // The page needs 8192 * 8192 bytes, which is 64 MB, and the message leaves 65536 - 65520 = 16 MB
  // of temporary room. The limit is set up after WritePageFile, so it bears on the read and not on
  // the writing.
  const kestrava::test::RoomLeft room(int64_t{64} << 20, int64_t{16} << 20);
  TPageFileReading refused;
  EXPECT_FALSE(ReadPageFile(Folder, bigName, image, params, nullptr, &refused));
  EXPECT_EQ(refused.Refusal.Kind, TIEReasonKind::NoTempRoom);
  // rfind with position 0 can match only at the start, so this checks the beginning of the text
  // and leaves its ending open.
  EXPECT_EQ(refused.Refusal.Text.rfind("The document needs about 64 MB of temporary space; 65536 MB are free, and 65520 MB "
                                  "are kept free for the system.",
                                  0),
            0u)
      << refused.Refusal.Text;
}

TEST_F(PageFilesTest, FilesOfWritersThatAreGoneGoUnlessTheClipboardNamesThem) {
  // A real process id that has ended is needed. The child leaves through _exit, which skips the
  // exit handlers inherited from the test process, and waitpid then reaps it; until that, the id
  // would still exist as a zombie.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);
  const auto gone = static_cast<uint32_t>(child), alive = static_cast<uint32_t>(::getpid());
  const std::vector<std::string> names = {PageFileName(gone, 1, 0, true), PageFileName(gone, 1, 1, true),
                                          PageFileName(alive, 2, 0, true), PageFileName(gone, 3, 0, false)};
  for (const std::string& name : names) WriteFileBytes(Folder + name, {1});
  WriteFileBytes(Folder + "notes.txt", {1});
  // The clipboard text names the second file, whose writer is gone, so the text alone keeps it.
  const std::string clipboard = PageListText({names[1]}, true);

  // The two removed are names[0] and names[3], which shows that .bmp files are cleaned up like
  // .tif files. A file whose name isn't a page file's is left alone.
  EXPECT_EQ(RemoveAbandonedPageFiles(Folder, clipboard), 2);
  EXPECT_FALSE(fs::exists(Folder + names[0]));
  EXPECT_TRUE(fs::exists(Folder + names[1]));  // the clipboard's copy can still be pasted
  EXPECT_TRUE(fs::exists(Folder + names[2]));  // its window still runs
  EXPECT_FALSE(fs::exists(Folder + names[3]));
  EXPECT_TRUE(fs::exists(Folder + "notes.txt"));
  // A text that is not a copy's protects nothing.
  EXPECT_EQ(RemoveAbandonedPageFiles(Folder, PageListText({names[1]}, false)), 1);
}

}  // namespace
