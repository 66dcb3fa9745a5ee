// Writing documents, checked by outside tools: TIFF pages as the page properties say
// (tiffinfo) with the pixels shown (tiff2rgba), DCX read by Pillow, PDF by qpdf, pdfinfo and
// pdfimages, PostScript by Ghostscript; backup names; and the faults a save must survive with
// the previous file intact: an abort, a full disk, a folder the user may not write, and the
// program killed at any moment of a save.
#include "app/files/document_save.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <thread>

#include "app/pages/page_properties.h"
#include "core/iebitmap.h"
#include "io/formats/format_codecs.h"
#include "io/iocount.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/iounit.h"
#include "io/vavodivmio.h"
#include "tests/support/child_process.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/image_oracles.h"
#include "tests/support/folder_contents.h"
#include "tests/support/test_support.h"
#include "tests/support/tiff_tools.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrava::test;

// One page of a test document: its image as loaded, the record as the reader left it, and
// the properties the user gave it.
struct TPageSpec {
  TIEPixelFormat Format;
  int32_t Width, Height;
  TIOTIFFPhotometInterpret LoadedPhotometric;
  TPageProperties Properties;
};

TPageProperties Properties(TIOTIFFCompression compression, TIOTIFFPhotometInterpret photometric, int32_t bits,
                           int32_t samples, int32_t dpiX, int32_t dpiY, std::string name = {}) {
  TPageProperties p;
  p.PageCompression = compression;
  p.PagePhotometric = photometric;
  p.PageBitsPerSample = bits;
  p.PageSamplesPerPixel = samples;
  p.PageDpiX = dpiX;
  p.PageDpiY = dpiY;
  p.PageName = std::move(name);
  return p;
}

// A picture that differs from page to page and from row to row.
void Draw(TIEBitmap& image, int32_t seed) {
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    for (int32_t x = 0; x < image.GetWidth(); ++x) {
      const auto v = static_cast<uint8_t>(x * 7 + y * 3 + seed * 29);
      switch (image.GetPixelFormat()) {
        case ie1g: {
          uint8_t& byte = image.GetScanline(y)[x / 8];
          const auto bit = static_cast<uint8_t>(0x80 >> (x % 8));
          byte = ((x / 3 + y / 2 + seed) % 3 == 0) ? (byte | bit) : (byte & ~bit);
          break;
        }
        case ie8g:
        case ie8p: image.GetScanline(y)[x] = image.GetPixelFormat() == ie8p ? v % 4 : v; break;
        default: image.SetPixel24(x, y, v | uint32_t(255 - v) << 8 | uint32_t(seed * 40) << 16); break;
      }
    }
  }
  if (image.GetPixelFormat() == ie8p) {
    for (int32_t i = 0; i < 4; ++i) image.SetPaletteColor(i, TIERGBTriple{uint8_t(i * 60), uint8_t(200 - i * 50), 30});
  }
}

// The images of a PDF as `pdfimages -list` names them (empty when it cannot read the file).
struct PdfImage {
  std::string Width, Height, Color, Bits, Encoding;
};
std::vector<PdfImage> PdfImages(const fs::path& file) {
  std::string out;
  std::vector<PdfImage> images;
  if (RunTool({"pdfimages", "-list", file.string()}, &out) != 0) return images;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string page, num, type, comp;
    PdfImage image;
    if (fields >> page >> num >> type >> image.Width >> image.Height >> image.Color >> comp >> image.Bits >>
            image.Encoding &&
        type == "image")
      images.push_back(image);
  }
  return images;
}

class DocumentSaveTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    IEInitVavodIvIOUnit();
    IEInstallFormatCodecs();
  }
  static void TearDownTestSuite() { IEFinalizeVavodIvIOUnit(); }

  DocumentSaveTest() : Strip(false), MIO(Strip.GetMIO()) {}

  // Puts the pages into the strip with their records and properties.
  void AddPages(const std::vector<TPageSpec>& layouts) {
    for (const TPageSpec& layout : layouts) {
      const int32_t i = Strip.ImageCount();
      TIEBitmap image(layout.Width, layout.Height, layout.Format);
      image.Fill(0);
      Draw(image, i);
      ASSERT_TRUE(Strip.InsertImage(i));
      ASSERT_TRUE(Strip.SetImage(i, image));
      TIOParamsVals& record = *MIO.GetParams(i);
      record.BitsPerSample = layout.Format == ie1g ? 1 : 8;
      record.SamplesPerPixel = layout.Format == ie24RGB ? 3 : 1;
      record.TIFF_PhotometInterpret = layout.LoadedPhotometric;
      Pages.SetArray(i + 1);
      Pages[i] = layout.Properties;
    }
  }

  // Pages of a simple kind: 1-bit and colour in turn.
  void AddSimplePages(int32_t count, int32_t width = 48, int32_t height = 32) {
    std::vector<TPageSpec> layouts;
    for (int32_t i = 0; i < count; ++i) {
      if (i % 2 == 0) {
        layouts.push_back({ie1g, width, height, ioTIFF_WHITEISZERO,
                         Properties(ioTIFF_G4FAX, ioTIFF_WHITEISZERO, 1, 1, 200, 200)});
      } else {
        layouts.push_back(
            {ie24RGB, width, height, ioTIFF_RGB, Properties(ioTIFF_LZW, ioTIFF_RGB, 8, 3, 100, 100)});
      }
    }
    AddPages(layouts);
  }

  TSaveOutcome Save(const fs::path& file, TSaveWriter writer = TSaveWriter::ByExtension, bool backup = false) {
    return WriteDocument(MIO, file.string(), writer, {}, backup, nullptr, AbortRequested);
  }

  // The strip's page i as 24-bit pixels, blue-green-red rows.
  std::vector<uint8_t> ShownPixels(int32_t i) {
    TIEBitmap image;
    EXPECT_TRUE(Strip.CopyToIEBitmap(i, image));
    image.ConvertToPixelFormat(ie24RGB);
    return PackedPixels(image);
  }

  TempDir Dir;
  TIEMViewStore Strip;
  TVavodIvMIO& MIO;
  TPagePropertyList Pages;
  bool AbortRequested = false;
};

TEST(DocumentSaveNames, BackupNames) {
  TempDir dir;
  const std::string report = (dir / "report.tif").string();
  EXPECT_EQ(MakeBackupName(report), (dir / "report_BAK.tif").string());
  WriteFileBytes(dir / "report_BAK.tif", {1});
  EXPECT_EQ(MakeBackupName(report), (dir / "report_BAK1.tif").string());
  WriteFileBytes(dir / "report_BAK1.tif", {1});
  EXPECT_EQ(MakeBackupName(report), (dir / "report_BAK2.tif").string());
  EXPECT_EQ(MakeBackupName((dir / "no extension").string()), (dir / "no extension_BAK").string());
  EXPECT_EQ(MakeBackupName((dir / "v1.2" / "scan.TIFF").string()), (dir / "v1.2" / "scan_BAK.TIFF").string());
  // A dangling link holds its name too.
  fs::create_symlink(dir / "gone", dir / "a_BAK.tif");
  EXPECT_EQ(MakeBackupName((dir / "a.tif").string()), (dir / "a_BAK1.tif").string());
}

TEST(DocumentSaveNames, SaveAsDialogAndWhatTheNameMeans) {
  const TSaveAsDialogSetup general = SaveAsDialogSetup("/docs/scan.tif", TSaveAsKind::Document, false);
  EXPECT_EQ(general.FileName, "scan");
  ASSERT_EQ(general.Filters.size(), 4u);
  EXPECT_EQ(general.Filters[0].Description, "Multipage DCX");
  EXPECT_EQ(general.Filters[3].Patterns, "*.tif;*.tiff");
  EXPECT_EQ(general.FilterIndex, 4);
  EXPECT_EQ(SaveAsDialogSetup("/docs/fax.dcx", TSaveAsKind::Document, true).FilterIndex, 1);
  const TSaveAsDialogSetup pdf = SaveAsDialogSetup("/docs/scan.tif", TSaveAsKind::PDF, false);
  EXPECT_EQ(pdf.FileName, "scan.pdf");
  ASSERT_EQ(pdf.Filters.size(), 1u);
  EXPECT_EQ(pdf.Filters[0].Patterns, "*.pdf");
  EXPECT_EQ(SaveAsDialogSetup("/docs/scan.tif", TSaveAsKind::EPS, false).FileName, "scan.eps");

  EXPECT_EQ(WithFilterExtension("/d/out", general.Filters[3]), "/d/out.tif");
  EXPECT_EQ(WithFilterExtension("/d/out", general.Filters[0]), "/d/out.dcx");
  EXPECT_EQ(WithFilterExtension("/d/out.tiff", general.Filters[0]), "/d/out.tiff");

  struct Keeps {
    bool dcxDocument;
    const char* target;
    bool keeps;
  };
  const Keeps cases[] = {{false, "a.tif", true},  {false, "a.TIFF", true}, {false, "a.dcx", false},
                         {false, "a.pdf", false}, {true, "a.dcx", true},   {true, "a.tif", false},
                         {true, "a.eps", false},  {false, "a.fax", false}};
  for (const Keeps& c : cases) EXPECT_EQ(SaveAsKeepsDocument(c.dcxDocument, c.target), c.keeps) << c.target;
}

// Each page as tiffinfo reads it: compression, photometric, samples, resolution and names
// as the page properties say; tiff2rgba's pixels equal what the strip shows.
TEST_F(DocumentSaveTest, TiffPagesAsThePropertiesSay) {
  if (!HaveTiffTools() || !HaveTool("convert")) GTEST_SKIP() << "needs libtiff's tools and ImageMagick";
  TPageProperties named = Properties(ioTIFF_PACKBITS, ioTIFF_WHITEISZERO, 1, 1, 300, 300, "First page");
  named.PageDocumentName = "Contract 7";
  named.PageDescription = "signed copy";
  AddPages({
      // A 1-bit page read with a palette is written as BlackIsZero.
      {ie1g, 70, 40, ioTIFF_RGBPALETTE, named},
      // Resolution 0 is written as 72.
      {ie8g, 50, 30, ioTIFF_BLACKISZERO, Properties(ioTIFF_LZW, ioTIFF_BLACKISZERO, 8, 1, 0, 0)},
      {ie24RGB, 40, 20, ioTIFF_RGB, Properties(ioTIFF_PACKBITS, ioTIFF_RGB, 8, 3, 150, 100)},
      // A palette page the user set to RGB becomes a colour page.
      {ie8p, 30, 20, ioTIFF_RGBPALETTE, Properties(ioTIFF_LZW, ioTIFF_RGB, 8, 3, 96, 96)},
      {ie1g, 33, 17, ioTIFF_WHITEISZERO, Properties(ioTIFF_G3FAX2D, ioTIFF_WHITEISZERO, 1, 1, 204, 196)},
      {ie24RGB, 32, 32, ioTIFF_RGB, Properties(ioTIFF_JPEG, ioTIFF_YCBCR, 8, 3, 72, 72)},
  });
  PreparePagesForTIFF(Strip, MIO, Pages, nullptr);
  EXPECT_EQ(Pages[1].PageDpiX, 72);
  EXPECT_EQ(Pages[1].PageDpiY, 72);
  EXPECT_EQ(Pages[0].PagePhotometric, ioTIFF_BLACKISZERO);
  const fs::path file = Dir / "doc.tif";
  ASSERT_EQ(Save(file).Result, TSaveResult::Saved);

  struct Expect {
    const char* compression;
    const char* photometric;
    const char* bitsAndSamples;
    const char* resolution;
  };
  const Expect expects[] = {
      {"PackBits", "min-is-black", "Bits/Sample: 1", "Resolution: 300, 300 pixels/inch"},
      {"LZW", "min-is-black", "Samples/Pixel: 1", "Resolution: 72, 72 pixels/inch"},
      {"PackBits", "RGB color", "Samples/Pixel: 3", "Resolution: 150, 100 pixels/inch"},
      {"LZW", "RGB color", "Samples/Pixel: 3", "Resolution: 96, 96 pixels/inch"},
      {"CCITT Group 3", "min-is-white", "Bits/Sample: 1", "Resolution: 204, 196 pixels/inch"},
      {"JPEG", "YCbCr", "Samples/Pixel: 3", "Resolution: 72, 72 pixels/inch"},
  };
  const std::vector<std::string> dirs = TiffInfoDirectories(file);
  ASSERT_EQ(dirs.size(), std::size(expects));
  for (size_t i = 0; i < dirs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(dirs[i].find(std::string("Compression Scheme: ") + expects[i].compression), std::string::npos) << dirs[i];
    EXPECT_NE(dirs[i].find(std::string("Photometric Interpretation: ") + expects[i].photometric), std::string::npos)
        << dirs[i];
    EXPECT_NE(dirs[i].find(expects[i].bitsAndSamples), std::string::npos) << dirs[i];
    EXPECT_NE(dirs[i].find(expects[i].resolution), std::string::npos) << dirs[i];
  }
  EXPECT_NE(dirs[0].find("PageName: First page"), std::string::npos) << dirs[0];
  EXPECT_NE(dirs[0].find("DocumentName: Contract 7"), std::string::npos) << dirs[0];
  EXPECT_NE(dirs[0].find("ImageDescription: signed copy"), std::string::npos) << dirs[0];
  std::string dump;
  ASSERT_EQ(RunTool({"tiffdump", file.string()}, &dump), 0);
  EXPECT_NE(dump.find("DocumentName (269) ASCII (2) 11<Contract 7\\0>"), std::string::npos) << dump;

  // The pixels libtiff decodes are those shown; JPEG is lossy and left out.
  const fs::path rgba = Dir / "rgba.tif";
  ASSERT_EQ(RunTool({"tiff2rgba", "-c", "none", file.string(), rgba.string()}), 0);
  for (int32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const fs::path raw = Dir / ("page" + std::to_string(i) + ".bgr");
    ASSERT_EQ(RunTool({"convert", rgba.string() + "[" + std::to_string(i) + "]", "-alpha", "off", "-depth", "8",
                       "bgr:" + raw.string()}),
              0);
    const std::vector<unsigned char> decoded = ReadFileBytes(raw);
    const std::vector<uint8_t> shown = ShownPixels(i);
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), shown.begin(), shown.end()));
  }
}

TEST_F(DocumentSaveTest, ForcedFormatReplacesEveryPagesOwn) {
  if (!HaveTiffTools()) GTEST_SKIP() << "needs libtiff's tools";
  AddSimplePages(3);
  TForcedFormat forced;
  SetForceCompression(5, 4, forced);  // LZW, 8-bit RGB
  PreparePagesForTIFF(Strip, MIO, Pages, &forced);
  const fs::path file = Dir / "forced.tif";
  ASSERT_EQ(Save(file).Result, TSaveResult::Saved);
  const std::vector<std::string> dirs = TiffInfoDirectories(file);
  ASSERT_EQ(dirs.size(), 3u);
  for (const std::string& dir : dirs) {
    EXPECT_NE(dir.find("Compression Scheme: LZW"), std::string::npos) << dir;
    EXPECT_NE(dir.find("Photometric Interpretation: RGB color"), std::string::npos) << dir;
    EXPECT_NE(dir.find("Samples/Pixel: 3"), std::string::npos) << dir;
  }
}

TEST_F(DocumentSaveTest, DcxReadByPillow) {
  if (!HavePythonModules("PIL")) GTEST_SKIP() << "needs Pillow";
  AddSimplePages(3, 41, 23);
  const fs::path file = Dir / "doc.dcx";
  ASSERT_EQ(Save(file).Result, TSaveResult::Saved);
  // Per frame: width and height as text, then its red-green-blue bytes.
  const std::string script =
      "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nout = open(sys.argv[2], 'wb')\n"
      "for i in range(im.n_frames):\n  im.seek(i)\n  out.write(b'%d %d\\n' % im.size)\n"
      "  out.write(im.convert('RGB').tobytes())\n";
  std::vector<uint8_t> answer;
  const std::vector<unsigned char> bytes = ReadFileBytes(file);
  ASSERT_TRUE(RunPythonOracle(script, {std::vector<uint8_t>(bytes.begin(), bytes.end())}, answer));
  std::vector<uint8_t> expected;
  for (int32_t i = 0; i < 3; ++i) {
    const std::string size = "41 23\n";
    expected.insert(expected.end(), size.begin(), size.end());
    std::vector<uint8_t> bgr = ShownPixels(i);
    for (size_t p = 0; p + 2 < bgr.size(); p += 3) std::swap(bgr[p], bgr[p + 2]);
    expected.insert(expected.end(), bgr.begin(), bgr.end());
  }
  EXPECT_EQ(answer, expected);
}

TEST_F(DocumentSaveTest, PdfPagesMeasureTheImageAtItsResolution) {
  if (!HaveTools({"qpdf", "pdfinfo", "pdfimages"})) GTEST_SKIP() << "needs qpdf and poppler-utils";
  AddPages({
      {ie1g, 2480, 3508, ioTIFF_WHITEISZERO, Properties(ioTIFF_G4FAX, ioTIFF_WHITEISZERO, 1, 1, 300, 300)},
      // Resolution 0 is taken as 72.
      {ie24RGB, 150, 100, ioTIFF_RGB, Properties(ioTIFF_LZW, ioTIFF_RGB, 8, 3, 0, 0)},
      {ie8g, 200, 100, ioTIFF_BLACKISZERO, Properties(ioTIFF_LZW, ioTIFF_BLACKISZERO, 8, 1, 200, 100)},
  });
  PreparePagesForPDF(Strip, MIO, Pages);
  const fs::path file = Dir / "copy.pdf";
  ASSERT_EQ(Save(file).Result, TSaveResult::Saved);
  std::string out;
  EXPECT_EQ(RunTool({"qpdf", "--check", file.string()}, &out), 0) << out;
  ASSERT_EQ(RunTool({"pdfinfo", "-f", "1", "-l", "3", file.string()}, &out), 0);
  EXPECT_NE(out.find("Pages:           3"), std::string::npos) << out;
  EXPECT_NE(out.find("Page    1 size:  595 x 842 pts"), std::string::npos) << out;
  EXPECT_NE(out.find("Page    2 size:  150 x 100 pts"), std::string::npos) << out;
  EXPECT_NE(out.find("Page    3 size:  72 x 72 pts"), std::string::npos) << out;
  EXPECT_NE(out.find("Creator:         Kestrava v.2.9 by Orlenby"), std::string::npos) << out;
  std::vector<std::string> encodings;
  for (const PdfImage& image : PdfImages(file)) encodings.push_back(image.Width + "x" + image.Height + " " + image.Encoding);
  EXPECT_EQ(encodings, (std::vector<std::string>{"2480x3508 ccitt", "150x100 jpeg", "200x100 image"}));
}

// Grey and palette pages go into a PDF without loss (LZW) unless they are JPEG pages; colour
// pages go as JPEG. The images pdfimages takes out of the file are the pages shown.
TEST_F(DocumentSaveTest, GreyAndPalettePagesGoIntoAPdfWithoutLoss) {
  if (!HaveTools({"qpdf", "pdfimages", "convert"})) GTEST_SKIP() << "needs qpdf, poppler-utils and ImageMagick";
  AddPages({
      {ie8g, 90, 60, ioTIFF_BLACKISZERO, Properties(ioTIFF_LZW, ioTIFF_BLACKISZERO, 8, 1, 100, 100)},
      {ie8p, 70, 50, ioTIFF_RGBPALETTE, Properties(ioTIFF_PACKBITS, ioTIFF_RGBPALETTE, 8, 1, 100, 100)},
      {ie8g, 90, 60, ioTIFF_BLACKISZERO, Properties(ioTIFF_JPEG, ioTIFF_BLACKISZERO, 8, 1, 100, 100)},
      {ie24RGB, 90, 60, ioTIFF_RGB, Properties(ioTIFF_LZW, ioTIFF_RGB, 8, 3, 100, 100)},
  });
  PreparePagesForPDF(Strip, MIO, Pages);
  const fs::path file = Dir / "levels.pdf";
  ASSERT_EQ(Save(file).Result, TSaveResult::Saved);
  std::string out;
  EXPECT_EQ(RunTool({"qpdf", "--check", file.string()}, &out), 0) << out;
  std::vector<std::string> images;
  for (const PdfImage& image : PdfImages(file)) images.push_back(image.Color + " " + image.Bits + " " + image.Encoding);
  // pdfimages names a stream it decodes without loss (LZW here) "image".
  EXPECT_EQ(images, (std::vector<std::string>{"gray 8 image", "rgb 8 image", "gray 8 jpeg", "rgb 8 jpeg"}));
  for (int32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const std::string number = std::to_string(i + 1);
    const fs::path prefix = Dir / ("page" + number);
    ASSERT_EQ(RunTool({"pdfimages", "-png", "-f", number, "-l", number, file.string(), prefix.string()}), 0);
    const fs::path extracted = Dir / ("page" + number + "-000.png");
    const fs::path raw = Dir / ("page" + number + ".bgr");
    std::string said;
    ASSERT_EQ(RunTool({"convert", extracted.string(), "-depth", "8", "bgr:" + raw.string()}, &said), 0) << said;
    const std::vector<unsigned char> decoded = ReadFileBytes(raw);
    const std::vector<uint8_t> shown = ShownPixels(i);
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), shown.begin(), shown.end()));
  }
}

TEST_F(DocumentSaveTest, PostScriptRenderedByGhostscript) {
  if (!HaveTool("gs")) GTEST_SKIP() << "needs Ghostscript";
  AddSimplePages(3);
  const fs::path file = Dir / "doc.ps";
  ASSERT_EQ(Save(file).Result, TSaveResult::Saved);
  std::string out;
  ASSERT_EQ(RunTool({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=bbox", file.string()}, &out,
                    ToolOutput::StdoutAndStderr),
            0)
      << out;
  size_t pages = 0;
  for (size_t at = out.find("%%HiResBoundingBox"); at != std::string::npos; at = out.find("%%HiResBoundingBox", at + 1))
    ++pages;
  EXPECT_EQ(pages, 3u) << out;
  EXPECT_EQ(out.find("Error"), std::string::npos) << out;
}

TEST_F(DocumentSaveTest, BackupsKeepEachPreviousFileWhole) {
  AddSimplePages(2);
  const fs::path file = Dir / "report.tif";
  const std::vector<unsigned char> first = {'f', 'i', 'r', 's', 't'};
  WriteFileBytes(file, first);
  TSaveOutcome outcome = Save(file, TSaveWriter::TIFF, true);
  ASSERT_EQ(outcome.Result, TSaveResult::Saved);
  EXPECT_EQ(outcome.BackupName, (Dir / "report_BAK.tif").string());
  const std::vector<unsigned char> second = ReadFileBytes(file);
  outcome = Save(file, TSaveWriter::TIFF, true);
  ASSERT_EQ(outcome.Result, TSaveResult::Saved);
  EXPECT_EQ(outcome.BackupName, (Dir / "report_BAK1.tif").string());
  EXPECT_EQ(ReadFileBytes(Dir / "report_BAK.tif"), first);
  EXPECT_EQ(ReadFileBytes(Dir / "report_BAK1.tif"), second);
  EXPECT_EQ(CountTiffPagesInFile(file.string()), 2);
  // A new file has nothing to back up.
  outcome = Save(Dir / "fresh.tif", TSaveWriter::TIFF, true);
  EXPECT_EQ(outcome.Result, TSaveResult::Saved);
  EXPECT_EQ(outcome.BackupName, "");
  EXPECT_EQ(FolderContents(Dir.path()),
            (std::vector<std::string>{"fresh.tif", "report.tif", "report_BAK.tif", "report_BAK1.tif"}));
}

// A backup is no more readable than the file it keeps (the umask would make it 0644), and is
// made from the file as it was opened.
TEST_F(DocumentSaveTest, BackupsKeepTheModeOfTheFile) {
  AddSimplePages(1);
  for (const fs::perms mode : {fs::perms(0600), fs::perms(0640), fs::perms(0604), fs::perms(0660)}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const fs::path file = Dir / "private.tif";
    WriteFileBytes(file, {'o', 'l', 'd'});
    fs::permissions(file, mode);
    const TSaveOutcome outcome = Save(file, TSaveWriter::TIFF, true);
    ASSERT_EQ(outcome.Result, TSaveResult::Saved);
    ASSERT_EQ(outcome.BackupName, (Dir / "private_BAK.tif").string());
    EXPECT_EQ(fs::status(outcome.BackupName).permissions(), mode);
    EXPECT_EQ(ReadFileBytes(outcome.BackupName), (std::vector<unsigned char>{'o', 'l', 'd'}));
    fs::remove(outcome.BackupName);
  }
  // No helper file is left behind.
  EXPECT_EQ(FolderContents(Dir.path()), std::vector<std::string>{"private.tif"});
}

// ESC in the middle of the pages, and a name no writer takes: the previous file as it was, and
// no backup copy of it (it was never replaced).
TEST_F(DocumentSaveTest, AbortAndUnknownFormatLeaveThePreviousFile) {
  AddSimplePages(6);
  const fs::path file = Dir / "doc.tif";
  const std::vector<unsigned char> old = {'o', 'l', 'd'};
  WriteFileBytes(file, old);
  MIO.OnProgress = [this](TVavodIvMIO& sender, int32_t percent) {
    if (percent >= 40 && percent < 100) {
      AbortRequested = true;
      sender.Aborting = true;
    }
  };
  EXPECT_EQ(Save(file, TSaveWriter::TIFF, true).Result, TSaveResult::Aborted);
  EXPECT_EQ(ReadFileBytes(file), old);
  EXPECT_EQ(FolderContents(Dir.path()), (std::vector<std::string>{"doc.tif"}));
  MIO.OnProgress = nullptr;
  AbortRequested = false;
  EXPECT_EQ(Save(Dir / "doc.jpg").Result, TSaveResult::Failed);
  EXPECT_EQ(FolderContents(Dir.path()), (std::vector<std::string>{"doc.tif"}));
}

// A file-size limit stands in for a full disk: the write fails saying that the folder has no
// room, and the previous file stays; a backup that does not fit stops the save before anything
// else is written.
TEST_F(DocumentSaveTest, FullDiskLeavesThePreviousFile) {
  AddSimplePages(4, 300, 300);
  const fs::path file = Dir / "doc.tif";
  const std::vector<unsigned char> old(60000, 'o');
  WriteFileBytes(file, old);
  // A limit on file sizes gives EFBIG, a full disk ENOSPC: each is said as what it is.
  const auto tooLargeIn = [](const fs::path& folder) {
    return "The file is larger than a file may be in the folder \"" + folder.string() + "\".";
  };
  const auto noRoomIn = [](const fs::path& folder) {
    return "The folder \"" + folder.string() + "\" has no room for the file: the disk is full.";
  };
  {
    FileSizeLimit limit(100000);
    const TSaveOutcome outcome = Save(file, TSaveWriter::TIFF, false);
    EXPECT_EQ(outcome.Result, TSaveResult::Failed);
    EXPECT_EQ(outcome.Error, tooLargeIn(Dir.path()));
  }
  EXPECT_EQ(ReadFileBytes(file), old);
  EXPECT_EQ(FolderContents(Dir.path()), std::vector<std::string>{"doc.tif"});
  {
    FileSizeLimit limit(30000);
    const TSaveOutcome outcome = Save(file, TSaveWriter::TIFF, true);
    EXPECT_EQ(outcome.Result, TSaveResult::Failed);
    EXPECT_FALSE(outcome.Error.empty());
  }
  EXPECT_EQ(ReadFileBytes(file), old);
  EXPECT_EQ(FolderContents(Dir.path()), std::vector<std::string>{"doc.tif"});

  // A real small disk, where the superuser may mount one.
  const fs::path disk = Dir / "disk";
  fs::create_directory(disk);
  const ChildResult result = OnASmallDisk(disk, 64 * 1024, [&] {
    const fs::path onDisk = disk / "doc.tif";
    WriteFileBytes(onDisk, std::vector<unsigned char>(20000, 'd'));
    const TSaveOutcome outcome = Save(onDisk, TSaveWriter::TIFF, false);
    return outcome.Result == TSaveResult::Failed && outcome.Error == noRoomIn(disk) &&
           ReadFileBytes(onDisk) == std::vector<unsigned char>(20000, 'd') && FolderContents(disk).size() == 1;
  });
  EXPECT_NE(result, ChildResult::Failed);
}

// A save whose backup copy fits but whose file does not deletes the copy again: the file is as
// it was. On a real small disk (where the superuser may mount one) the room it took is there for
// the next save once the user has freed some: that save, of a backup copy and the file, fits
// only without the first copy, and the folder then holds the file and one backup copy.
TEST_F(DocumentSaveTest, AFailedSaveGivesTheRoomOfItsBackupCopyBack) {
  AddSimplePages(4, 300, 300);
  const fs::path measured = Dir / "measured.tif";
  ASSERT_EQ(Save(measured, TSaveWriter::TIFF).Result, TSaveResult::Saved);
  constexpr int64_t kPage = 4096;
  const auto pages = [&](int64_t bytes) { return (bytes + kPage - 1) / kPage * kPage; };
  const int64_t written = pages(static_cast<int64_t>(fs::file_size(measured)));
  const std::vector<unsigned char> old(5 * kPage, 'o');
  // Room for the file, one backup copy and the new file, with two pages to spare; the filler
  // takes more than those two.
  const int64_t room = 2 * pages(static_cast<int64_t>(old.size())) + written + 2 * kPage;
  const fs::path disk = Dir / "disk";
  fs::create_directory(disk);
  const ChildResult result = OnASmallDisk(disk, room, [&] {
    const fs::path onDisk = disk / "doc.tif";
    WriteFileBytes(onDisk, old);
    WriteFileBytes(disk / "filler", std::vector<unsigned char>(3 * kPage, 'f'));
    const TSaveOutcome failed = Save(onDisk, TSaveWriter::TIFF, true);
    if (failed.Result != TSaveResult::Failed || !failed.BackupName.empty() || ReadFileBytes(onDisk) != old ||
        FolderContents(disk) != std::vector<std::string>{"doc.tif", "filler"})
      return false;
    fs::remove(disk / "filler");
    const TSaveOutcome saved = Save(onDisk, TSaveWriter::TIFF, true);
    return saved.Result == TSaveResult::Saved && saved.BackupName == (disk / "doc_BAK.tif").string() &&
           ReadFileBytes(disk / "doc_BAK.tif") == old &&
           FolderContents(disk) == std::vector<std::string>{"doc.tif", "doc_BAK.tif"};
  });
  if (result == ChildResult::Skipped) GTEST_SKIP() << "a small disk needs the right to mount";
  EXPECT_EQ(result, ChildResult::Passed);

  // A limit on file sizes: the copy fits, the file does not.
  const std::vector<unsigned char> small(1000, 's');
  ASSERT_GT(fs::file_size(measured), 2 * small.size());
  const fs::path file = Dir / "doc.tif";
  WriteFileBytes(file, small);
  {
    FileSizeLimit limit(static_cast<int64_t>(2 * small.size()));
    const TSaveOutcome outcome = Save(file, TSaveWriter::TIFF, true);
    EXPECT_EQ(outcome.Result, TSaveResult::Failed);
    EXPECT_EQ(outcome.BackupName, "");
  }
  EXPECT_EQ(ReadFileBytes(file), small);
  EXPECT_FALSE(fs::exists(Dir / "doc_BAK.tif"));
}

// A folder the user may not write: the save fails with a reason and nothing changes. (The
// superuser may write anywhere, so it tries as somebody else.)
TEST_F(DocumentSaveTest, ReadOnlyFolderLeavesThePreviousFile) {
  AddSimplePages(2);
  const fs::path folder = Dir / "locked";
  fs::create_directory(folder);
  const fs::path file = folder / "doc.tif";
  const std::vector<unsigned char> old = {'o', 'l', 'd'};
  WriteFileBytes(file, old);
  ::chmod(file.c_str(), 0644);
  ::chmod(folder.c_str(), 0555);
  ::chmod(Dir.path().c_str(), 0755);
  const auto attempt = [&] {
    const TSaveOutcome outcome = Save(file, TSaveWriter::TIFF, true);
    return outcome.Result == TSaveResult::Failed && !outcome.Error.empty();
  };
  if (geteuid() == 0) {
    EXPECT_TRUE(AsOtherUser(attempt));
  } else {
    EXPECT_TRUE(attempt());
  }
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(ReadFileBytes(file), old);
  EXPECT_EQ(FolderContents(folder), std::vector<std::string>{"doc.tif"});
}

// The program killed at random moments while it saves a 200-page document over itself, with
// backups on: the document always opens with every page, and every backup there is holds
// every page too.
TEST_F(DocumentSaveTest, KilledDuringSavesTheDocumentAlwaysOpensWhole) {
  constexpr int32_t kPages = 200;
  constexpr int kKills = 12;
  AddSimplePages(kPages, 40, 24);
  const fs::path file = Dir / "document.tif";
  ASSERT_EQ(Save(file, TSaveWriter::TIFF).Result, TSaveResult::Saved);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(Save(file, TSaveWriter::TIFF).Result, TSaveResult::Saved);
  const auto saveTime = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  std::mt19937 random(20261213);
  int killedMidWrite = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE(kill);
    {
      // The child says when it runs, so that however long a busy machine takes to start it, the
      // kill lands somewhere within its first three saves.
      int running[2];
      ASSERT_EQ(::pipe(running), 0);
      KilledChild child([&] {
        const char started = 1;
        if (::write(running[1], &started, 1) != 1) return;
        for (;;) Save(file, TSaveWriter::TIFF, true);
      });
      ::close(running[1]);
      char started = 0;
      const bool childRuns = ::read(running[0], &started, 1) == 1;
      ::close(running[0]);
      ASSERT_TRUE(childRuns);
      std::this_thread::sleep_for(std::chrono::microseconds(random() % (3 * saveTime.count() + 1)));
      child.Kill();
    }
    ASSERT_EQ(CountTiffPagesInFile(file.string()), kPages);
    bool helperLeft = false;
    for (const auto& entry : fs::directory_iterator(Dir.path())) {
      const std::string name = entry.path().filename();
      // Helper files of a killed save start with a dot; the next save removes them.
      helperLeft = helperLeft || name.starts_with(".");
      if (name.starts_with("document_BAK")) {
        EXPECT_EQ(CountTiffPagesInFile(entry.path().string()), kPages) << name;
      }
    }
    killedMidWrite += helperLeft ? 1 : 0;
  }
  // The kills did land while files were being written.
  EXPECT_GT(killedMidWrite, 0);
  // Opened whole: every page decodes.
  TIEMViewStore reopened(false);
  reopened.GetMIO().LoadFromFileTIFF(file.string());
  EXPECT_FALSE(reopened.GetMIO().Aborting) << reopened.GetMIO().ErrorText;
  ASSERT_EQ(reopened.ImageCount(), kPages);
  for (int32_t i = 0; i < kPages; ++i) EXPECT_FALSE(reopened.GetMIO().IsPageUnreadable(i)) << i;
}

}  // namespace
