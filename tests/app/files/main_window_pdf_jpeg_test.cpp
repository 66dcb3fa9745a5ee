// JPEG pages nobody changed, grey and colour alike, go into a PDF written from the window as the
// JPEG data their TIFF file stores, through Save As and Convert to PDF: pdfimages names each
// image's colours and code and extracts its stream, compared with the stored tables and strip as
// tiffdump reports them; qpdf and pdfinfo accept the file, and Ghostscript draws each page as
// Pillow (libtiff) decodes it from the TIFF, within what two decoders of the same data differ
// by. A grey page whose pixels were changed is coded as before, without loss, and goes in as
// stored again once Undo has given its pixels back.
#include <QAction>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/app/main_window_fixture.h"
#include "tests/app/save_as_dialog.h"
#include "tests/io/formats/image_oracle.h"
#include "tests/support/pnm_image.h"
#include "tests/support/tiff_tools.h"

namespace {

namespace fs = std::filesystem;
using kestrava::test::HaveTools;
using kestrava::test::ReadFileBytes;
using kestrava::test::RunTool;

constexpr int32_t kJpegTablesTag = 347;
// Pages of this size at 72 dpi measure as many points, so that Ghostscript at 72 dpi draws
// each image pixel on one pixel of its own.
constexpr int32_t kWidth = 96, kHeight = 64;
// Largest difference of a sample between Ghostscript's and libtiff's decoding of the same JPEG
// data (their inverse transforms may round apart); the picture's fine pattern, coded again,
// differs by tens.
constexpr int32_t kDecodeTolerance = 2;

class MainWindowPdfJpegTest : public MainWindowFixture {
 protected:
  // A 72 dpi grey and a colour picture of a fine pattern as uncompressed TIFF files, drawn by
  // Pillow.
  void SetUp() override {
    MainWindowFixture::SetUp();
    for (const auto& [mode, file] :
         {std::pair{"L", GreyPicture()}, std::pair{"RGB", ColourPicture()}})
      kestrava::test::RequireSetUp(kestrava::test::oracle::PillowSave(mode, kWidth, kHeight, "TIFF",
                                                                      file, "{'dpi': (72, 72)}"),
                                   "drawing the pictures with Pillow");
  }
  fs::path GreyPicture() const { return Dir / "grey.tif"; }
  fs::path ColourPicture() const { return Dir / "colour.tif"; }

  // The JPEG stream of a page of one strip: the page's tables, then the strip after its
  // start-of-image marker.
  static std::vector<unsigned char> OneStripStream(const fs::path& tiff, int32_t page) {
    std::vector<unsigned char> stream =
        kestrava::test::TiffDumpTagBytes(tiff, page, kJpegTablesTag);
    const std::vector<unsigned char> strip = kestrava::test::TiffStripBytes(tiff, page);
    if (stream.size() < 4 || strip.size() < 4) return {};
    stream.resize(stream.size() - 2);  // without the tables' end-of-image marker
    stream.insert(stream.end(), strip.begin() + 2, strip.end());
    return stream;
  }

  // A JPEG stream without an Adobe segment right after its start-of-image marker (which tells
  // readers how to take its components, and is checked by drawing the page).
  static std::vector<unsigned char> WithoutAdobeSegment(std::vector<unsigned char> stream) {
    if (stream.size() > 6 && stream[2] == 0xFF && stream[3] == 0xEE) {
      const size_t length = size_t{stream[4]} << 8 | stream[5];
      if (stream.size() >= 4 + length)
        stream.erase(stream.begin() + 2, stream.begin() + 4 + static_cast<std::ptrdiff_t>(length));
    }
    return stream;
  }

  // Ghostscript's drawing of page (from 1) of the PDF at 72 dpi, grey or colour.
  std::optional<kestrava::test::PnmImage> Drawn(const fs::path& pdf, int32_t page,
                                                bool grey) const {
    const fs::path out = Dir / "drawn.pnm";
    const std::string number = std::to_string(page);
    if (RunTool({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER",
                 grey ? "-sDEVICE=pgmraw" : "-sDEVICE=ppmraw", "-r72", "-dFirstPage=" + number,
                 "-dLastPage=" + number, "-o", out.string(), pdf.string()}) != 0)
      return std::nullopt;
    return kestrava::test::ReadPnmFile(out);
  }

  // The largest difference of a sample between Ghostscript's drawing of page (from 0) of the PDF
  // and Pillow's decoding of that page of the TIFF; -1 when their sizes or colours differ.
  int32_t LargestDifference(const fs::path& pdf, const fs::path& tiff, int32_t page,
                            bool grey) const {
    const std::optional<kestrava::test::PnmImage> drawn = Drawn(pdf, page + 1, grey);
    const kestrava::test::oracle::Decoded decoded =
        kestrava::test::oracle::PillowDecode(tiff, grey ? "L" : "RGB", page);
    if (!drawn || !decoded.ok() || drawn->width != decoded.width ||
        drawn->height != decoded.height || drawn->channels != decoded.channels ||
        drawn->pixels.size() != decoded.samples.size())
      return -1;
    int32_t largest = 0;
    for (size_t i = 0; i < decoded.samples.size(); ++i)
      largest =
          std::max(largest, std::abs(int32_t{drawn->pixels[i]} - int32_t{decoded.samples[i]}));
    return largest;
  }

  // pdfimages' list of the PDF's images.
  static std::string ImageList(const fs::path& pdf) {
    std::string list;
    EXPECT_EQ(RunTool({"pdfimages", "-list", pdf.string()}, &list), 0);
    return list;
  }
  // The line of pdfimages' list for image (from 0) on page (from 1) says this size, colour and
  // code.
  static bool Listed(const std::string& list, int32_t page, int32_t image,
                     const std::string& line) {
    return std::regex_search(list, std::regex("\\n +" + std::to_string(page) + " +" +
                                              std::to_string(image) + " +image +" + line + " "));
  }

  // The user saves the document through a command and its save dialog as pdf.
  static void SaveThrough(TfrmMain& window, QAction* command, const fs::path& pdf) {
    kestrava::test::AnswerTheSaveDialog(window, pdf.string());
    command->trigger();
  }
};

TEST_F(MainWindowPdfJpegTest, UntouchedGreyAndColourJpegPagesGoInAsStored) {
  if (!HaveTools({"tiffcp", "tiffdump", "convert", "pdfimages", "pdfinfo", "qpdf", "gs"}))
    GTEST_SKIP() << "needs libtiff's tools, ImageMagick, poppler, qpdf and Ghostscript";
  const std::string grey = GreyPicture().string(), colour = ColourPicture().string();
  struct Document {
    const char* name;
    std::vector<std::string> make;  // the command that writes the two pictures as JPEG pages
    bool oneStrip;                  // each page one strip under the page's JPEGTables
  };
  const Document documents[] = {
      {"strips of 16 rows, red, green and blue components (tiffcp)",
       {"tiffcp", "-c", "jpeg:r", "-r", "16", grey, colour},
       false},
      {"strips of 16 rows, YCbCr not subsampled (ImageMagick)",
       {"convert", grey, "(", colour, "-colorspace", "YCbCr", "-sampling-factor", "1x1", ")",
        "-compress", "JPEG", "-define", "tiff:rows-per-strip=16"},
       false},
      {"one strip a page (ImageMagick)", {"convert", grey, colour, "-compress", "JPEG"}, true},
      {"one strip a page, YCbCr subsampled (tiffcp)",
       {"tiffcp", "-c", "jpeg", "-r", "64", grey, colour},
       true},
  };
  int32_t n = 0;
  for (const Document& d : documents) {
    SCOPED_TRACE(d.name);
    const fs::path tiff = Dir / ("letter" + std::to_string(n++) + ".tif");
    std::vector<std::string> make = d.make;
    make.push_back(tiff.string());
    ASSERT_EQ(RunTool(make), 0);
    auto window = Start({tiff.string()});
    window->Settings.Backup = false;
    for (QAction* command : {window->mnuSaveAs, window->mnuToPDF}) {
      SCOPED_TRACE(command->objectName().toStdString());
      const fs::path pdf = Dir / "letter.pdf";
      SaveThrough(*window, command, pdf);
      ASSERT_TRUE(fs::exists(pdf));
      EXPECT_EQ(RunTool({"qpdf", "--check", pdf.string()}), 0);
      std::string info;
      ASSERT_EQ(RunTool({"pdfinfo", pdf.string()}, &info), 0);
      EXPECT_NE(info.find("Pages:           2\n"), std::string::npos) << info;
      const std::string list = ImageList(pdf);
      EXPECT_TRUE(Listed(list, 1, 0, "96 +64 +gray +1 +8 +jpeg")) << list;
      EXPECT_TRUE(Listed(list, 2, 1, "96 +64 +rgb +3 +8 +jpeg")) << list;
      if (d.oneStrip) {
        const fs::path raw = Dir / "raw";
        ASSERT_EQ(RunTool({"pdfimages", "-j", pdf.string(), raw.string()}), 0);
        EXPECT_EQ(ReadFileBytes(Dir / "raw-000.jpg"), OneStripStream(tiff, 0));
        EXPECT_EQ(WithoutAdobeSegment(ReadFileBytes(Dir / "raw-001.jpg")), OneStripStream(tiff, 1));
      }
      for (const int32_t page : {0, 1}) {
        SCOPED_TRACE(page);
        const int32_t difference = LargestDifference(pdf, tiff, page, page == 0);
        EXPECT_GE(difference, 0);
        EXPECT_LE(difference, kDecodeTolerance);
      }
      fs::remove(pdf);
    }
  }
}

TEST_F(MainWindowPdfJpegTest, AGreyPageChangedIsCodedWithoutLossUntilUndoGivesItBack) {
  if (!HaveTools({"tiffcp", "pdfimages", "gs"}))
    GTEST_SKIP() << "needs libtiff's tools, poppler and Ghostscript";
  const fs::path tiff = Dir / "letter.tif", pdf = Dir / "letter.pdf";
  ASSERT_EQ(RunTool({"tiffcp", "-c", "jpeg", "-r", "16", GreyPicture().string(), tiff.string()}),
            0);
  auto window = Start({tiff.string()});
  window->Settings.Backup = false;
  window->mnuRotateRight->trigger();
  SaveThrough(*window, window->mnuSaveAs, pdf);
  std::string list = ImageList(pdf);
  EXPECT_TRUE(Listed(list, 1, 0, "64 +96 +gray +1 +8 +image")) << list;
  fs::remove(pdf);

  window->mnuUndo->trigger();
  SaveThrough(*window, window->mnuToPDF, pdf);
  list = ImageList(pdf);
  EXPECT_TRUE(Listed(list, 1, 0, "96 +64 +gray +1 +8 +jpeg")) << list;
  const int32_t difference = LargestDifference(pdf, tiff, 0, true);
  EXPECT_GE(difference, 0);
  EXPECT_LE(difference, kDecodeTolerance);
}

}  // namespace
