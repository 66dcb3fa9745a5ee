// Opening documents in the main window off-screen, as a user does: a TIFF of each kind (written
// by ImageMagick and libtiff's tiffcp, the example document, files of the shared corpus), DCX,
// JPEG and the other formats; every page reaches the strip and shows in the page view with the
// pixels ImageMagick reads. Also: merging a second file, ESC during a load, closing with and
// without changes, read-only files and the edit lock, the New command, a damaged page that
// becomes a marked placeholder, and the memory a large page costs the window.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "annotations/ievect.h"
#include "annotations/imagingannot_objects.h"
#include "app/main_window.h"
#include "app/annotate/password_dialogs.h"
#include "app/files/document_open.h"
#include "app/files/file_dialogs.h"
#include "app/pages/properties_dialog.h"
#include "core/iebitmap.h"
#include "core/iefilebuffer.h"
#include "core/ietempfiles.h"
#include "io/formats/jpeg2000.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/tiff/ieimagingannot.h"
#include "io/vavodivmio.h"
#include "tests/app/main_window_fixture.h"
#include "tests/app/open_dialog.h"
#include "tests/app/preview_drawing.h"
#include "tests/core/scoped_value.h"
#include "tests/support/bomb_files.h"
#include "tests/support/heap_peak.h"
#include "tests/support/machine_figures.h"
#include "tests/support/test_support.h"
#include "views/vavodivmview.h"
#include "views/vavodivview.h"

namespace {

using kestrava::test::HaveTool;
using kestrava::test::HaveTools;
using kestrava::test::RunTool;
using kestrava::test::SharedCorpusDir;
using kestrava::test::ChooseInOpenDialog;

// The pixels of an image as 8-bit RGB, rows packed, as ImageMagick's "rgb:" output.
std::string RGBPixels(TIEBitmap& image) {
  std::string out;
  out.reserve(static_cast<size_t>(image.GetWidth()) * image.GetHeight() * 3);
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    for (int32_t x = 0; x < image.GetWidth(); ++x) {
      const TIERGBTriple c = image.GetPixelAsRGB(x, y);
      out += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
    }
  }
  return out;
}

// Calls `painted` for every paint event of the widget it watches.
class TPaintWatch : public QObject {
 public:
  explicit TPaintWatch(std::function<void()> painted) : painted_(std::move(painted)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted_();
    return false;
  }

 private:
  std::function<void()> painted_;
};

class OpenDocumentTest : public MainWindowFixture {
 protected:
  OpenDocumentTest() { Answer = QMessageBox::No; }

  // A shown window without a document; arguments are the command line's switches.
  std::unique_ptr<TfrmMain> Window(std::vector<std::string> arguments = {}) {
    return Start(std::move(arguments), Answer);
  }

  // Opens file and waits until every page is in; false when the open did not start.
  static bool Open(TfrmMain& window, const std::string& file) {
    return window.OpenFileEx(file) && WaitUntilLoaded(window);
  }

  // Opens file through File > Open and its dialog.
  static void OpenThroughDialog(TfrmMain& window, const std::string& file) {
    ChooseInOpenDialog(window, *window.mnuOpen, QString::fromStdString(file));
  }

  // Merges the files named as the merge dialog's name box takes them and waits for their pages.
  static void MergeFiles(TfrmMain& window, const QString& names) {
    ChooseInOpenDialog(window, *window.Action("mnuMerge"), names);
  }

  std::string Made(const std::string& name, std::vector<std::string> command) {
    const std::string file = (Dir / name).string();
    // 8-bit samples unless the arguments say otherwise, so that no rounding of 16-bit ones
    // stands between the program and the oracle.
    command.insert(command.begin(), {"convert", "-depth", "8"});
    // A last argument such as "BMP3:" is ImageMagick's format prefix of the file.
    const auto prefix = [](const std::string& a) {
      return a.size() > 1 && a.back() == ':' &&
             std::all_of(a.begin(), a.end() - 1, [](char c) { return std::isupper(c) || std::isdigit(c); });
    };
    if (!command.empty() && prefix(command.back()))
      command.back() += file;
    else
      command.push_back(file);
    return RunTool(command) == 0 ? file : std::string();
  }

  // Ten pages of the size ("320x320") in one TIFF written by tiffcp, 3 bytes a pixel; empty
  // when the tools failed.
  std::string TenPages(const std::string& name, const std::string& size) {
    const std::string page = Made(name + "-page.tif", {"-size", size, "gradient:navy-gold", "-compress", "lzw"});
    const std::string file = (Dir / (name + ".tif")).string();
    std::vector<std::string> command{"tiffcp"};
    command.insert(command.end(), 10, page);
    command.push_back(file);
    return !page.empty() && RunTool(command) == 0 ? file : std::string();
  }

  // Every page is in the strip with its size, and selecting it shows ImageMagick's pixels of
  // that page in the page view.
  void ExpectPagesAsImageMagickReadsThem(TfrmMain& window, const std::string& file, int32_t pages) {
    TVavodIvMView& strip = *window.VavodIvMView1;
    ASSERT_EQ(strip.ImageCount(), pages);
    for (int32_t i = 0; i < pages; ++i) {
      SCOPED_TRACE("page " + std::to_string(i));
      std::string oracle;
      ASSERT_EQ(RunTool({"convert", file + "[" + std::to_string(i) + "]", "-depth", "8", "rgb:-"},
                        &oracle),
                0);
      std::string size;
      ASSERT_EQ(
          RunTool({"identify", "-format", "%w x %h", file + "[" + std::to_string(i) + "]"}, &size),
          0);
      EXPECT_EQ(strip.ImageInfoText(i)->Caption, size);
      window.VavodIvMView1ImageSelect(i);
      TIEBitmap& shown = *window.VavodIv1->GetIEBitmap();
      EXPECT_EQ(std::to_string(shown.GetWidth()) + " x " + std::to_string(shown.GetHeight()), size);
      EXPECT_TRUE(RGBPixels(shown) == oracle) << "the page view differs from ImageMagick";
    }
  }
};

TEST_F(OpenDocumentTest, OpensEveryKindOfDocumentWithEveryPageShown) {
  if (!HaveTool("convert") || !HaveTool("tiffcp")) GTEST_SKIP() << "needs ImageMagick and tiffcp";
  struct Case {
    std::string name;
    std::vector<std::string> command;  // ImageMagick's arguments before the file name
    int32_t pages;
    bool newDocument;  // becomes a new TIFF document (not a document of its own)
  };
  const Case cases[] = {
      {"lzw.tif",
       {"-size", "31x17", "xc:rgb(200,30,90)", "-size", "20x40", "gradient:blue-yellow",
        "-compress", "lzw"},
       2,
       false},
      {"grey.tif",
       {"-size", "40x30", "gradient:", "-colorspace", "gray", "-depth", "8", "-compress", "zip"},
       1,
       false},
      {"grey4.tif",
       {"-size", "30x20", "gradient:", "-colorspace", "gray", "-depth", "4"},
       1,
       false},
      {"jpeg.tif",
       {"-size", "32x24", "gradient:red-blue", "-compress", "jpeg", "-quality", "100"},
       1,
       false},
      {"palette1.tif",
       {"-size", "24x16", "xc:white", "-fill", "black", "-draw", "rectangle 2,2 10,10", "-type",
        "palette"},
       1,
       false},
      // Two bits of palette: the colours stay.
      {"palette2.tif",
       {"-size", "24x16", "xc:red", "-fill", "blue", "-draw", "rectangle 2,2 10,10", "-fill",
        "lime", "-draw", "rectangle 12,2 20,10", "-type", "palette"},
       1,
       false},
      {"two.dcx", {"-size", "30x20", "xc:red", "-size", "25x35", "xc:blue"}, 2, false},
      {"photo.png", {"-size", "30x20", "gradient:green-white"}, 1, true},
      {"photo.bmp", {"-size", "30x20", "gradient:green-white"}, 1, true},
      // Palettes of 16 and of two colours other than black and white keep their colours.
      {"palette4.bmp", {"-size", "30x20", "gradient:green-white", "-colors", "16", "-type", "palette", "BMP3:"}, 1, true},
      {"palette1.bmp",
       {"-size", "30x20", "xc:red", "-fill", "blue", "-draw", "rectangle 0,0 9,9", "-type", "palette", "-colors", "2", "BMP3:"},
       1,
       true},
      {"photo.pcx", {"-size", "30x20", "xc:orange"}, 1, true},
      {"photo.ppm", {"-size", "30x20", "gradient:"}, 1, true},
      {"frames.gif",
       {"-size", "30x20", "xc:red", "-size", "30x20", "xc:blue", "-size", "30x20", "xc:lime"},
       3,
       true},
  };
  auto window = Window();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shown.clear();
    const std::string file = Made(c.name, c.command);
    ASSERT_FALSE(file.empty());
    ASSERT_TRUE(Open(*window, file));
    ExpectPagesAsImageMagickReadsThem(*window, file, c.pages);
    EXPECT_EQ(window->Doc.NewDocument, c.newDocument);
    if (c.newDocument) {
      EXPECT_EQ(window->Doc.DocFileName,
                (Dir / std::filesystem::path(c.name).stem()).string() + ".tif");
      ASSERT_EQ(Shown.size(), 1u);
      EXPECT_EQ(Shown[0].find(c.pages > 1 ? "A new multipage TIFF file" : "A new TIFF file"), 0u)
          << Shown[0];
    } else {
      EXPECT_EQ(window->Doc.DocFileName, file);
      EXPECT_TRUE(Shown.empty());
    }
    ASSERT_TRUE(window->Clear1Click());
  }
}

TEST_F(OpenDocumentTest, OpensGroupFourFilesOfTiffcpTheCorpusAndTheExample) {
  if (!HaveTool("convert") || !HaveTool("tiffcp")) GTEST_SKIP() << "needs ImageMagick and tiffcp";
  const std::string bilevel =
      Made("bilevel.tif", {"-size", "64x48", "xc:white", "-fill", "black", "-draw",
                           "rectangle 5,5 40,30", "-size", "40x60", "pattern:checkerboard", "-type",
                           "bilevel", "-depth", "1", "-compress", "none"});
  ASSERT_FALSE(bilevel.empty());
  std::vector<std::string> files;
  for (const char* compression : {"g4", "g3:2d", "packbits"}) {
    const std::string out =
        (Dir / (std::string("tiffcp-") + compression[0] + compression[1] + ".tif")).string();
    ASSERT_EQ(RunTool({"tiffcp", "-c", compression, bilevel, out}), 0);
    files.push_back(out);
  }
  files.push_back(KESTRAVA_EXAMPLE_DOCUMENT);
  const std::filesystem::path corpus = SharedCorpusDir() / "tiff" / "libtiffpic";
  for (const char* name : {"fax2d.tif", "jello.tif", "cramps.tif", "strike.tif"}) {
    if (std::filesystem::exists(corpus / name)) files.push_back((corpus / name).string());
  }
  auto window = Window({"/r"});  // the corpus is not ours to lock
  // Fax pages keep their pixels as stored, as ImageMagick shows them.
  window->Settings.DPI = false;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    std::string count;
    ASSERT_EQ(RunTool({"identify", "-format", "%n\n", file}, &count), 0);
    ASSERT_TRUE(Open(*window, file));
    ExpectPagesAsImageMagickReadsThem(*window, file, std::stoi(count));
    ASSERT_TRUE(window->Clear1Click());
  }
}

// Icons and cursors of icotool open through File > Open and its dialog, every image of the file
// a page, as ImageMagick reads them (the parameters-only read that counts the pages counted none
// for images not stored as PNG, and the open was refused).
TEST_F(OpenDocumentTest, IconsAndCursorsOpenThroughFileOpenWithEveryImageAPage) {
  if (!HaveTool("convert") || !HaveTool("icotool")) GTEST_SKIP() << "needs ImageMagick and icotool";
  const std::string smooth = Made("smooth.png", {"-size", "16x16", "gradient:red-blue"});
  const std::string few = Made("few.png", {"-size", "32x32", "xc:khaki", "-fill", "navy", "-draw", "rectangle 3,4 20,9"});
  const std::string bilevel = Made("bilevel.png", {"-size", "24x24", "xc:white", "-fill", "black", "-draw",
                                                   "rectangle 2,3 9,20", "-monochrome"});
  ASSERT_FALSE(smooth.empty() || few.empty() || bilevel.empty());
  const std::string icon = (Dir / "three.ico").string(), cursor = (Dir / "two.cur").string();
  ASSERT_EQ(RunTool({"icotool", "-c", "-o", icon, smooth, few, bilevel}), 0);
  ASSERT_EQ(RunTool({"icotool", "-c", "--cursor", "--hotspot-x=2", "--hotspot-y=3", "-o", cursor, few, bilevel}), 0);
  auto window = Window();
  for (const auto& [file, pages] : {std::pair{icon, 3}, std::pair{cursor, 2}}) {
    SCOPED_TRACE(file);
    ASSERT_NO_FATAL_FAILURE(OpenThroughDialog(*window, file));
    ExpectPagesAsImageMagickReadsThem(*window, file, pages);
    EXPECT_TRUE(window->Doc.NewDocument);
    ASSERT_TRUE(window->Clear1Click());
  }
}

// A picture becomes a new document beside itself when its folder may be written, else in
// "TIFF_files" of the documents folder (a picture on a disc, or in another user's folder).
TEST_F(OpenDocumentTest, APictureBecomesADocumentInAFolderThatTakesNewFiles) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser may write into any folder";
  if (!HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
  const std::filesystem::path writable = Dir / "pictures", locked = Dir / "disc";
  for (const auto& folder : {writable, locked}) {
    std::filesystem::create_directories(folder);
    ASSERT_FALSE(Made((folder / "photo.png").string(), {"-size", "30x20", "gradient:green-white"}).empty());
  }
  ::chmod(locked.c_str(), 0555);
  auto window = Window();
  const std::pair<std::filesystem::path, std::filesystem::path> cases[] = {
      {writable / "photo.png", writable / "photo.tif"},
      {locked / "photo.png", Dir / "Documents" / "TIFF_files" / "photo.tif"},
  };
  for (const auto& [picture, document] : cases) {
    SCOPED_TRACE(picture.string());
    ASSERT_NO_FATAL_FAILURE(OpenThroughDialog(*window, picture.string()));
    EXPECT_TRUE(window->Doc.NewDocument);
    EXPECT_EQ(window->Doc.DocFileName, document.string());
    ASSERT_TRUE(window->Clear1Click());
  }
  ::chmod(locked.c_str(), 0755);
}

// A GIF of one frame smaller than its logical screen (50 x 50 at 25, 0 on 75 x 50, written by
// ImageMagick) opens as the screen with the frame in its place, with the colours Pillow shows.
TEST_F(OpenDocumentTest, AOneFrameGifOpensAsItsLogicalScreen) {
  if (!HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
  const std::string file = Made("lone.gif", {"-size", "50x50", "gradient:red-blue", "-colors", "16", "-repage",
                                             "75x50+25+0"});
  ASSERT_FALSE(file.empty());
  std::string pillow;
  ASSERT_EQ(RunTool({"/usr/bin/python3", "-c",
                     "import sys\nfrom PIL import Image\n"
                     "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGB').tobytes())",
                     file},
                    &pillow),
            0)
      << "needs Pillow";
  auto window = Window();
  ASSERT_TRUE(Open(*window, file));
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 1);
  EXPECT_EQ(window->PageCaptions[0].Width, 75);
  EXPECT_EQ(window->PageCaptions[0].Height, 50);
  TIEBitmap page;
  ASSERT_TRUE(window->VavodIvMView1->CopyToIEBitmap(0, page));
  EXPECT_TRUE(RGBPixels(page) == pillow) << "the page differs from Pillow's";
}

// A DICOM file that declares 100,000 or 1,000,000 frames and holds the data of two opens with
// those two pages, and the user hears how many frames it declares and how many it holds.
TEST_F(OpenDocumentTest, ADicomFileDeclaringMoreFramesThanItHoldsSaysSo) {
  namespace bomb = kestrava::test::bomb;
  for (const int32_t declared : {100000, 1000000}) {
    SCOPED_TRACE(declared);
    // Two frames of 8 x 8 16-bit samples, of which 8 bits are stored.
    bomb::Bytes bytes = bomb::DicomHead("1.2.840.10008.1.2.1", 8);
    bomb::Bytes frames;
    const std::string count = std::to_string(declared);
    bomb::DicomElement(frames, 0x0028, 0x0008, "IS", bomb::Bytes(count.begin(), count.end()));
    bytes.insert(bytes.end() - 4, frames.begin(), frames.end());
    bytes.insert(bytes.end(), {'O', 'W', 0, 0});
    bomb::Le32(bytes, 2 * 8 * 8 * 2);
    for (int32_t i = 0; i < 2 * 8 * 8; ++i) bomb::Le16(bytes, uint32_t(i % 200));
    const std::string file = (Dir / "frames.dcm").string();
    kestrava::test::WriteFileBytes(file, bytes);
    Shown.clear();
    auto window = Window();
    ASSERT_TRUE(Open(*window, file));
    EXPECT_EQ(window->VavodIvMView1->ImageCount(), 2);
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_NE(Shown[0].find("\"frames.dcm\" declares " + count + " frames but holds data for 2 of them"),
              std::string::npos)
        << Shown[0];
  }
}

TEST_F(OpenDocumentTest, SecondFileIsMergedIntoTheOpenDocument) {
  if (!HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
  const std::string first = Made("first.tif", {"-size", "10x10", "xc:red", "xc:lime", "xc:blue"});
  const std::string second = Made("second.tif", {"-size", "20x10", "xc:black", "xc:white"});
  auto window = Window();
  ASSERT_TRUE(Open(*window, first));
  window->VavodIvMView1ImageSelect(1);
  ASSERT_TRUE(Open(*window, second));
  TVavodIvMView& strip = *window->VavodIvMView1;
  ASSERT_EQ(strip.ImageCount(), 5);
  // The merged pages follow the document's, the last page is shown, the document is changed
  // and keeps its name.
  EXPECT_EQ(strip.SelectedImage(), 4);
  EXPECT_EQ(window->VavodIv1->GetIEBitmap()->GetWidth(), 20);
  EXPECT_EQ(window->Doc.DocFileName, first);
  EXPECT_TRUE(window->Doc.Modified);
  EXPECT_EQ(window->windowTitle(), "Kestrava [first.tif*]");
  EXPECT_EQ(strip.ImageBottomText(2)->Caption, "first.tif");
  EXPECT_EQ(strip.ImageBottomText(3)->Caption, "second.tif");
  EXPECT_EQ(strip.ImageTopText(4)->Caption, "Page 5");
  EXPECT_EQ(strip.ImageInfoText(3)->Caption, "20 x 10");
  EXPECT_EQ(window->PageProperties.Count(), 5);
  EXPECT_EQ(window->PageProperties[4].PageIPTCSource, "second.tif");
}

TEST_F(OpenDocumentTest, EscapeUndoesAnOpenAndAMerge) {
  if (!HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
  const std::string first = Made("first.tif", {"-size", "10x10", "xc:red", "xc:lime", "xc:blue"});
  const std::string second =
      Made("second.tif", {"-size", "20x10", "xc:black", "xc:white", "xc:gray"});
  auto window = Window();
  // ESC held down while the pages arrive.
  QTest::keyPress(window.get(), Qt::Key_Escape);
  ASSERT_TRUE(Open(*window, first));
  QTest::keyRelease(window.get(), Qt::Key_Escape);
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 0);
  EXPECT_EQ(window->Doc.DocFileName, "");
  EXPECT_EQ(window->windowTitle(), "Kestrava");
  EXPECT_FALSE(TDocumentLock::LockedElsewhere(first));
  ASSERT_EQ(Shown, std::vector<std::string>{"Aborted by user."});

  Shown.clear();
  ASSERT_TRUE(Open(*window, first));
  window->VavodIvMView1ImageSelect(1);
  QTest::keyPress(window.get(), Qt::Key_Escape);
  ASSERT_TRUE(Open(*window, second));
  QTest::keyRelease(window.get(), Qt::Key_Escape);
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 3);
  EXPECT_EQ(window->VavodIvMView1->SelectedImage(), 1);
  EXPECT_EQ(window->PageProperties.Count(), 3);
  EXPECT_FALSE(window->Doc.Modified);
  EXPECT_EQ(window->Doc.DocFileName, first);
  EXPECT_EQ(Shown, std::vector<std::string>{"Aborted by user."});
  // The status bar counts the document's pages again.
  EXPECT_TRUE(window->RzGlyph1->text().startsWith("Pg. 2 of 3")) << window->RzGlyph1->text().toStdString();
}

// Two files chosen at once for Page > Merge that cannot be read: the document stays as it was,
// with its page selected, and the status bar counts its pages.
TEST_F(OpenDocumentTest, AMergeOfSeveralFilesThatAddsNothingLeavesTheDocumentAsItWas) {
  if (!HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
  const std::string document = Made("doc.tif", {"-size", "10x10", "xc:red", "xc:lime"});
  for (const char* name : {"bad1.tif", "bad2.tif"}) std::ofstream(Dir / name) << "not a picture";
  auto window = Window();
  ASSERT_TRUE(Open(*window, document));
  window->VavodIvMView1ImageSelect(1);
  const QString status = window->RzGlyph1->text();
  ASSERT_TRUE(status.startsWith("Pg. 2 of 2")) << status.toStdString();
  window->Doc.LastDir = Dir.path().string();
  QTimer::singleShot(0, window.get(), [&] {
    auto* name = window->OpenVavodIvDialog2->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText("\"bad1.tif\" \"bad2.tif\"");
    QMetaObject::invokeMethod(window->OpenVavodIvDialog2, "accept");
  });
  window->Action("mnuMerge")->trigger();
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 2);
  EXPECT_EQ(window->VavodIvMView1->SelectedImage(), 1);
  EXPECT_EQ(window->RzGlyph1->text(), status);
  EXPECT_FALSE(window->Doc.Modified);
}

// ImageMagick's drawing of a letter page: one-pixel lines, 13 pixels apart, and a line of small
// text.
std::vector<std::string> ThinLetterDrawing() {
  std::vector<std::string> drawing = {"-size", "1240x1754", "xc:white", "-fill", "black", "-stroke", "black"};
  for (int y = 40; y < 1700; y += 13) {
    drawing.insert(drawing.end(), {"-draw", "line 60," + std::to_string(y) + " 1180," + std::to_string(y)});
  }
  drawing.insert(drawing.end(), {"-stroke", "none", "-pointsize", "14", "-draw", "text 80,1730 'Thin letters'"});
  return drawing;
}

// The thumbnail of page as the strip draws it now, inside the frame of a selected page.
QImage StripThumbnail(TVavodIvMView& strip, int32_t page) {
  strip.EnsureVisible(page);
  const QImage shown = strip.Render();
  constexpr int32_t kFrame = 6;
  const QRect box(strip.ImageX(page) - strip.GetViewX() + kFrame, strip.ImageY(page) - strip.GetViewY() + kFrame,
                  strip.GetThumbWidth() - 2 * kFrame, strip.GetThumbHeight() - 2 * kFrame);
  return shown.copy(box).convertToFormat(QImage::Format_RGB32);
}

// A page merged in (one file, or several at once) gets the thumbnail the same page gets when its
// file is opened: reduced with smoothing, so that the thin lines of a letter page stay as grey
// lines instead of vanishing or turning black. Black-and-white, grey and palette letters.
TEST_F(OpenDocumentTest, MergedPagesHaveTheThumbnailsOfOpenedPages) {
  if (!HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
  const std::vector<std::string> drawing = ThinLetterDrawing();
  struct Case {
    const char* Name;
    std::vector<std::string> Form;
  };
  const Case cases[] = {{"g4.tif", {"-monochrome", "-compress", "Group4"}},
                        {"grey.png", {"-colorspace", "Gray"}},
                        {"palette.gif", {"-fill", "red", "-draw", "rectangle 0,0 30,30"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> command = drawing;
    command.insert(command.end(), c.Form.begin(), c.Form.end());
    const std::string letter = Made(c.Name, command);
    ASSERT_FALSE(letter.empty());
    std::vector<std::string> copies;
    for (const char* copy : {"one", "two", "three"}) {
      copies.push_back(std::string(copy) + std::filesystem::path(letter).extension().string());
      std::filesystem::copy_file(letter, Dir / copies.back(), std::filesystem::copy_options::overwrite_existing);
    }
    auto window = Window();
    window->resize(900, 700);
    ASSERT_TRUE(Open(*window, letter));
    TVavodIvMView& strip = *window->VavodIvMView1;
    const QImage opened = StripThumbnail(strip, 0);
    // Smoothed, the lines are greys between black and white.
    int greys = 0;
    for (int y = 0; y < opened.height(); ++y)
      for (int x = 0; x < opened.width(); ++x) greys += qGray(opened.pixel(x, y)) > 40 && qGray(opened.pixel(x, y)) < 215;
    ASSERT_GT(greys, opened.width() * opened.height() / 10) << "the opened page's thumbnail is not smoothed";
    window->Doc.LastDir = Dir.path().string();
    MergeFiles(*window, QString::fromStdString("\"" + copies[0] + "\""));
    ASSERT_EQ(strip.ImageCount(), 2);
    MergeFiles(*window, QString::fromStdString("\"" + copies[1] + "\" \"" + copies[2] + "\""));
    ASSERT_EQ(strip.ImageCount(), 4);
    for (int32_t page = 1; page < 4; ++page)
      EXPECT_EQ(StripThumbnail(strip, page), StripThumbnail(strip, 0)) << "page " << page + 1;
    ASSERT_TRUE(window->Clear1Click());
  }
}

// A page of 16 bits a sample gets the thumbnail of the same page at 8 bits, opened and merged
// in: smoothed, so that its thin lines and letters stay. Grey and colour LZW pages, the 16-bit
// ones made by ImageMagick from the 8-bit ones (the high byte of each sample is the 8-bit one).
TEST_F(OpenDocumentTest, PagesOfSixteenBitsASampleHaveTheThumbnailsOfEightBitPages) {
  if (!HaveTools({"convert", "tiffinfo"})) GTEST_SKIP() << "needs ImageMagick and libtiff's tools";
  struct Case {
    const char* Name;
    std::vector<std::string> Form;
    TIEPixelFormat Format;  // of the 16-bit page
  };
  const Case cases[] = {{"grey", {"-colorspace", "Gray", "-alpha", "off", "-type", "Grayscale"}, ie16g},
                        {"colour", {"-fill", "red", "-draw", "rectangle 0,0 30,30", "-type", "TrueColor"}, ieRGB48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> command = ThinLetterDrawing();
    command.insert(command.end(), c.Form.begin(), c.Form.end());
    command.insert(command.end(), {"-compress", "lzw"});
    const std::string eight = Made(std::string(c.Name) + "8.tif", command);
    ASSERT_FALSE(eight.empty());
    const std::string sixteen = Made(std::string(c.Name) + "16.tif", {eight, "-depth", "16", "-compress", "lzw"});
    ASSERT_FALSE(sixteen.empty());
    std::string info;
    ASSERT_EQ(RunTool({"tiffinfo", sixteen}, &info), 0);
    ASSERT_NE(info.find("Bits/Sample: 16"), std::string::npos) << info;

    auto window = Window();
    window->resize(900, 700);
    TVavodIvMView& strip = *window->VavodIvMView1;
    ASSERT_TRUE(Open(*window, eight));
    const QImage expected = StripThumbnail(strip, 0);
    ASSERT_TRUE(window->Clear1Click());
    ASSERT_TRUE(Open(*window, sixteen));
    TIEBitmap page;
    ASSERT_TRUE(strip.CopyToIEBitmap(0, page));
    ASSERT_EQ(page.GetPixelFormat(), c.Format);
    EXPECT_EQ(StripThumbnail(strip, 0), expected) << "opened";
    window->Doc.LastDir = Dir.path().string();
    MergeFiles(*window, QString::fromStdString("\"" + std::string(c.Name) + "16.tif\""));
    ASSERT_EQ(strip.ImageCount(), 2);
    EXPECT_EQ(StripThumbnail(strip, 1), expected) << "merged";
    ASSERT_TRUE(window->Clear1Click());
  }
}

TEST_F(OpenDocumentTest, CloseAsksOnlyForChangesAndEndsALoadUnderWay) {
  if (!HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
  const std::string file = Made("doc.tif", {"-size", "10x10", "xc:red", "xc:lime", "xc:blue"});
  auto window = Window();
  ASSERT_TRUE(Open(*window, file));
  ASSERT_TRUE(window->Clear1Click());
  EXPECT_TRUE(Shown.empty());
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 0);

  ASSERT_TRUE(Open(*window, file));
  window->SetModifiedMark(true, 1);
  Answer = QMessageBox::Cancel;
  EXPECT_FALSE(window->Clear1Click());
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 3);
  EXPECT_TRUE(TDocumentLock::LockedElsewhere(file));
  Answer = QMessageBox::No;
  EXPECT_TRUE(window->Clear1Click());
  EXPECT_EQ(Shown.size(), 2u);
  EXPECT_EQ(window->windowTitle(), "Kestrava");
  EXPECT_FALSE(TDocumentLock::LockedElsewhere(file));

  // A close while the pages are still coming.
  ASSERT_TRUE(window->OpenFileEx(file));
  EXPECT_TRUE(window->Clear1Click());
  EXPECT_FALSE(window->LoadingPages());
  QTest::qWait(50);
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 0);
  EXPECT_EQ(window->Doc.Busy, TDocumentBusy::Idle);
}

TEST_F(OpenDocumentTest, ReadOnlyFilesAndTheEditLock) {
  if (!HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
  const std::string file = Made("doc.tif", {"-size", "10x10", "xc:red"});
  struct stat before {};
  ::stat(file.c_str(), &before);
  {
    auto window = Window();
    ASSERT_TRUE(Open(*window, file));
    EXPECT_EQ(window->Doc.WriteProtected, wpNone);
    // Held locked while open: another instance sees the document as read-only.
    EXPECT_TRUE(TDocumentLock::LockedElsewhere(file));
    auto other = Window();
    ASSERT_TRUE(Open(*other, file));
    EXPECT_EQ(other->Doc.WriteProtected, wpHeldElsewhere);
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(
        Shown[0],
        "The file \"doc.tif\" is read-only. You can view it, but changes cannot be saved to it.");
    // Save stays offered for the change: it says why it cannot write the file and offers Save
    // as (the save tests follow it).
    other->SetModifiedMark(true, 0);
    EXPECT_TRUE(other->mnuSave->isEnabled());
  }
  // The lock went with the windows and never touched the file.
  EXPECT_FALSE(TDocumentLock::LockedElsewhere(file));
  struct stat after {};
  ::stat(file.c_str(), &after);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  ::chmod(file.c_str(), 0444);
  Shown.clear();
  {
    auto window = Window();
    ASSERT_TRUE(Open(*window, file));
    EXPECT_EQ(window->Doc.WriteProtected, wpReadOnlyFile);
    EXPECT_EQ(Shown.size(), 1u);
  }
  // In read-only mode no warning comes.
  Shown.clear();
  {
    auto window = Window({"/r"});
    ASSERT_TRUE(Open(*window, file));
    EXPECT_EQ(window->windowTitle(), "Kestrava (ReadOnly) [doc.tif]");
    EXPECT_TRUE(Shown.empty());
  }
}

TEST_F(OpenDocumentTest, MissingOrUnreadableFileLeavesTheDocumentAsItWas) {
  if (!HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
  const std::string file = Made("doc.tif", {"-size", "10x10", "xc:red", "xc:blue"});
  std::ofstream(Dir / "junk.tif") << "no image in here";
  auto window = Window();
  ASSERT_TRUE(Open(*window, file));
  std::filesystem::create_directory(Dir / "folder.tif");
  const std::pair<std::string, std::string> cases[] = {
      {(Dir / "junk.tif").string(), "It is not in a format this program reads, or it is damaged."},
      {(Dir / "missing.tif").string(), "There is no such file."},
      {(Dir / "folder.tif").string(), "It is not a file (a folder, a link or a device)."},
  };
  for (const auto& [bad, reason] : cases) {
    SCOPED_TRACE(bad);
    Shown.clear();
    EXPECT_FALSE(window->OpenFileEx(bad));
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(Shown[0], "Could not open file \"" + bad + "\".\n" + reason);
    EXPECT_EQ(window->VavodIvMView1->ImageCount(), 2);
    EXPECT_EQ(window->Doc.DocFileName, file);
    EXPECT_EQ(window->Doc.Busy, TDocumentBusy::Idle);
  }
}

TEST_F(OpenDocumentTest, DamagedPageBecomesAMarkedPlaceholder) {
  if (!HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
  const std::string file =
      Made("damaged.tif", {"-size", "30x20", "xc:red", "xc:lime", "xc:blue", "xc:black"});
  ASSERT_TRUE(kestrava::test::BreakTiffPageStrip(file, 2));
  auto window = Window();
  ASSERT_TRUE(Open(*window, file));
  TVavodIvMView& strip = *window->VavodIvMView1;
  ASSERT_EQ(strip.ImageCount(), 4);
  EXPECT_EQ(strip.ImageInfoText(2)->Caption, "Unreadable");
  EXPECT_EQ(strip.ImageInfoText(3)->Caption, "30 x 20");
  // The page shows the placeholder, not another page's image.
  TIEBitmap placeholder;
  MakeErrorPlaceholder(placeholder);
  window->VavodIvMView1ImageSelect(2);
  EXPECT_EQ(RGBPixels(*window->VavodIv1->GetIEBitmap()), RGBPixels(placeholder));
  EXPECT_EQ(PagesThatFailedToLoad(window->PageCaptions), std::vector<int32_t>{2});
  ASSERT_TRUE(window->Clear1Click());
  EXPECT_TRUE(PagesThatFailedToLoad(window->PageCaptions).empty());

  // A real file whose only page this program refuses (LZW of the old kind).
  const std::filesystem::path refused = SharedCorpusDir() / "tiff" / "libtiffpic" / "quad-lzw.tif";
  if (!std::filesystem::exists(refused)) return;
  auto viewer = Window({"/r"});
  ASSERT_TRUE(Open(*viewer, refused.string()));
  ASSERT_EQ(viewer->VavodIvMView1->ImageCount(), 1);
  EXPECT_EQ(viewer->VavodIvMView1->ImageInfoText(0)->Caption, "Unreadable");
  EXPECT_EQ(PagesThatFailedToLoad(viewer->PageCaptions), std::vector<int32_t>{0});
}

// Pages whose data cannot be read (a broken strip, a compression not read here) are said once
// when the open ends, all of them and why, in the program's language.
TEST_F(OpenDocumentTest, PagesThatCannotBeReadAreSaidOnceWithWhy) {
  if (!HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
  const std::string file = Made("damaged.tif", {"-size", "30x20", "xc:red", "xc:lime", "xc:blue", "xc:black",
                                                "xc:white", "-compress", "zip"});
  ASSERT_TRUE(kestrava::test::BreakTiffPageStrip(file, 1));
  ASSERT_TRUE(kestrava::test::BreakTiffPageStrip(file, 3));
  ASSERT_TRUE(kestrava::test::SetTiffPageTag(file, 4, 259, 34712));
  const std::pair<bool, std::string> languages[] = {
      {false,
       "Page(s) 2, 4, 5 could not be read: their data is damaged, or coded in a way this program does not read. They "
       "are marked as not read. A TIFF or DCX save keeps them as the file stores them."},
      {true,
       "Seite(n) 2, 4, 5 konnten nicht gelesen werden: Ihre Daten sind beschädigt oder auf eine Weise codiert, die "
       "dieses Programm nicht liest. Sie sind als nicht gelesen markiert. Eine Speicherung als TIFF oder DCX behält sie "
       "so, wie die Datei sie enthält."},
  };
  for (const auto& [german, said] : languages) {
    auto window = Window();
    if (german) {
      ASSERT_NO_FATAL_FAILURE(SpeakGerman(*window));
    }
    Shown.clear();
    ASSERT_TRUE(Open(*window, file));
    EXPECT_EQ(PagesThatFailedToLoad(window->PageCaptions), (std::vector<int32_t>{1, 3, 4}));
    EXPECT_EQ(Shown, std::vector<std::string>{said});
  }
}

TEST_F(OpenDocumentTest, PageShowsItsAnnotationObjectsUnlessTheyAreLocked) {
  // Page 1 carries a box, page 2 a box and a password marker; written by the program's own
  // writer with the annotations built from objects.
  const std::string file = (Dir / "annotated.tif").string();
  {
    TIEMViewStore strip;
    for (int32_t i = 0; i < 2; ++i) {
      strip.InsertImage(i);
      TIEBitmap page(60, 40, ie24RGB);
      page.Fill(clWhite);
      strip.SetImage(i, page);
      TIEVectObjects layer;
      const int32_t box = layer.AddObjectFromTemplate();
      layer.SetObjKind(box, vokBox);
      layer.SetObjRect(box, TRect{5, 5, 30, 20});
      if (i == 1) {
        const int32_t marker = layer.AddObjectFromTemplate();
        layer.SetObjKind(marker, vokText);
        layer.SetObjRect(marker, TRect{1, 1, 10, 10});
        layer.SetObjText(marker, "$pw$secret");
      }
      BuildFromVectObjects(strip.GetMIO().GetParams(i)->GetImagingAnnot(), &layer);
    }
    strip.GetMIO().SaveToFileTIFF(file);
    ASSERT_FALSE(strip.GetMIO().Aborting) << strip.GetMIO().ErrorText;
  }
  auto window = Window();
  ASSERT_TRUE(Open(*window, file));
  TVavodIvVect& view = *window->VavodIv1;
  window->VavodIvMView1ImageSelect(0);
  ASSERT_EQ(view.ObjectCount(), 1);
  EXPECT_EQ(view.GetObjRect(view.GetObjectHandle(0)), (TRect{5, 5, 30, 20}));
  EXPECT_FALSE(view.GetObjectsHidden());
  EXPECT_EQ(window->AnnPasswordState, apsNone);

  view.SetObjectMouseMode(vmmSelect);
  int32_t asked = 0;
  window->frmPasswordGet->Ask = [&](TfrmPasswordGet&) {
    ++asked;
    return false;
  };
  window->VavodIvMView1ImageSelect(1);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(view.ObjectCount(), 2);
  EXPECT_TRUE(view.GetObjectsHidden());
  EXPECT_EQ(window->AnnPasswordState, apsLocked);
  EXPECT_EQ(view.GetObjectMouseMode(), 0);

  // Entered before on this document: the page opens.
  window->Doc.DocumentPasswords.Add("secret");
  window->VavodIvMView1ImageSelect(0);
  window->VavodIvMView1ImageSelect(1);
  EXPECT_FALSE(view.GetObjectsHidden());
  EXPECT_EQ(window->AnnPasswordState, apsUnlocked);

  // Closing forgets the passwords and the objects.
  ASSERT_TRUE(window->Clear1Click());
  EXPECT_EQ(view.ObjectCount(), 0);
  EXPECT_TRUE(window->Doc.DocumentPasswords.empty());
}

TEST_F(OpenDocumentTest, NewDocumentHasOneEmptyPage) {
  auto window = Window();
  window->mnuTIFF->trigger();
  TVavodIvMView& strip = *window->VavodIvMView1;
  ASSERT_EQ(strip.ImageCount(), 1);
  EXPECT_EQ(strip.SelectedImage(), 0);
  EXPECT_EQ(strip.ImageTopText(0)->Caption, " New Empty Page 1");
  TIEBitmap& page = *window->VavodIv1->GetIEBitmap();
  EXPECT_EQ(page.GetWidth(), 200);
  EXPECT_EQ(page.GetHeight(), 300);
  EXPECT_EQ(page.GetPixelAsRGB(100, 150), (TIERGBTriple{255, 255, 255}));
  EXPECT_TRUE(window->Doc.NewDocument);
  EXPECT_FALSE(window->Doc.Modified);
  EXPECT_EQ(std::filesystem::path(window->Doc.DocFileName).filename(), "untitled.tiff");
  EXPECT_EQ(window->PageProperties.Count(), 1);
  EXPECT_EQ(window->PageProperties[0].PageDpiX, 72);
  EXPECT_EQ(window->PageProperties[0].PagePhotometric, ioTIFF_RGB);
  EXPECT_FALSE(window->mnuSave->isEnabled());
  // The properties of the new page are shown at once; Close takes them away.
  TfrmProperties& properties = *window->frmProperties;
  EXPECT_TRUE(properties.isVisible());
  EXPECT_EQ(properties.E_WH->text(), "200 x 300 pixels");
  EXPECT_EQ(properties.ComB3->currentText(), "RGB True Color (24 Bit)");
  ASSERT_TRUE(window->Clear1Click());
  EXPECT_FALSE(properties.isVisible());
}


// A document whose chain of pages breaks off (the eighth page's directory lies past the end of
// the file) opens with the pages found, and says so before anything can be saved; the whole
// document opens without a word.
TEST_F(OpenDocumentTest, ADocumentWhosePageChainBreaksOffIsReportedWithThePagesFound) {
  if (!HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
  std::vector<std::string> pages = {"-size", "10x10"};
  for (int32_t i = 0; i < 8; ++i) pages.push_back("xc:rgb(" + std::to_string(i * 30) + ",0,0)");
  const std::string file = Made("cut.tif", pages);
  auto window = Window();
  ASSERT_TRUE(Open(*window, file));
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 8);
  EXPECT_TRUE(Shown.empty()) << Shown.front();
  ASSERT_TRUE(window->Clear1Click());

  std::vector<unsigned char> bytes = kestrava::test::ReadFileBytes(file);
  const auto u16 = [&](size_t at) { return size_t(bytes[at] | bytes[at + 1] << 8); };
  const auto u32 = [&](size_t at) { return size_t(u16(at) | u16(at + 2) << 16); };
  size_t ifd = u32(4);
  for (int32_t page = 0; page < 6; ++page) ifd = u32(ifd + 2 + 12 * u16(ifd));
  const size_t link = ifd + 2 + 12 * u16(ifd);
  for (size_t b = 0; b < 4; ++b) bytes[link + b] = static_cast<unsigned char>(0x7FFFFFF0u >> (8 * b));
  kestrava::test::WriteFileBytes(file, bytes);
  ASSERT_TRUE(Open(*window, file));
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 7);
  EXPECT_EQ(Shown, std::vector<std::string>{
                       "The document \"cut.tif\" is damaged: only 7 page(s) could be found. A save keeps only these pages."});
}

// The walk of a long document's chain held by the window's hook until the test opens it (or a
// stop ends it), and whether the walk has begun.
class TCountGate {
 public:
  void Hold(TfrmMain& window) {
    window.BeforePagesCounted = [this](const std::atomic<bool>& stopped) {
      std::unique_lock<std::mutex> guard(lock_);
      begun_ = true;
      // The stop flag is set without this lock: looked at again every few milliseconds.
      while (!open_ && !stopped) changed_.wait_for(guard, std::chrono::milliseconds(5));
    };
  }
  bool Begun() {
    std::lock_guard<std::mutex> guard(lock_);
    return begun_;
  }
  void Open() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void Close() {
    std::lock_guard<std::mutex> guard(lock_);
    open_ = begun_ = false;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool begun_ = false, open_ = false;
};

// The first page of a TIFF document is shown as soon as it is read, from its own directory: while
// the rest of the chain is walked (held here), the strip holds that page alone, the page view has
// drawn it and the window answers (a zoom). Once the walk ends, the other pages come in their
// places with their thumbnails' sizes, paging shows them, every page keeps its stored form (a
// save writes them as the file holds them) and the first page's record counts the document's
// pages. ESC or a close during the walk ends the open as during a load.
TEST_F(OpenDocumentTest, TheFirstPageOfATiffDocumentIsShownBeforeItsPagesAreCounted) {
  if (!HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
  std::vector<std::string> pages = {"-size", "30x20"};
  for (int32_t i = 0; i < 24; ++i) pages.push_back("xc:rgb(" + std::to_string(i * 10) + ",0,0)");
  pages.insert(pages.end(), {"-type", "TrueColor", "-compress", "lzw"});
  const std::string file = Made("long.tif", pages);
  ASSERT_FALSE(file.empty());
  auto window = Window();
  TCountGate gate;
  gate.Hold(*window);
  int32_t pagesWhenDrawn = -1;
  TPaintWatch watch([&] {
    if (pagesWhenDrawn < 0 && window->VavodIvMView1->SelectedImage() == 0)
      pagesWhenDrawn = window->VavodIvMView1->ImageCount();
  });
  window->VavodIv1->viewport()->installEventFilter(&watch);
  ASSERT_TRUE(window->OpenFileEx(file));
  ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Begun() && window->FirstPagePainted(); }, kestrava::test::kPatienceMs));
  EXPECT_EQ(pagesWhenDrawn, 1);
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 1);
  EXPECT_TRUE(window->LoadingPages());
  EXPECT_EQ(window->VavodIv1->GetIEBitmap()->GetPixelAsRGB(5, 5).r, 0);
  const double zoom = window->VavodIv1->GetZoom();
  window->mnuZoomIn->trigger();
  EXPECT_GT(window->VavodIv1->GetZoom(), zoom);
  gate.Open();
  ASSERT_TRUE(WaitUntilLoaded(*window));
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 24);
  EXPECT_TRUE(Shown.empty()) << Shown.front();
  EXPECT_FALSE(window->ProgressBar1->isVisible());
  for (int32_t i = 0; i < 24; ++i) {
    SCOPED_TRACE("page " + std::to_string(i));
    EXPECT_FALSE(window->PageCaptions[size_t(i)].Loading);
    EXPECT_EQ(window->VavodIvMView1->ImageInfoText(i)->Caption, "30 x 20");
    TIEBitmap page;
    ASSERT_TRUE(window->VavodIvMView1->CopyToIEBitmap(i, page));
    ASSERT_EQ(page.GetPixelFormat(), ie24RGB);
    EXPECT_EQ(page.GetPixel24(5, 5).r, i * 10);
    EXPECT_TRUE(window->VavodIvMView1->GetMIO().WritesStoredPage(i));
  }
  EXPECT_EQ(window->VavodIvMView1->GetMIO().GetParams(0)->ImageCount, 24);
  window->btnNextPageClick();
  window->btnNextPageClick();
  EXPECT_EQ(window->VavodIvMView1->SelectedImage(), 2);
  EXPECT_EQ(window->VavodIv1->GetIEBitmap()->GetPixelAsRGB(5, 5).r, 20);

  // ESC while the chain is walked.
  ASSERT_TRUE(window->Clear1Click());
  gate.Close();
  ASSERT_TRUE(window->OpenFileEx(file));
  ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Begun(); }, kestrava::test::kPatienceMs));
  QTest::keyPress(window.get(), Qt::Key_Escape);
  ASSERT_TRUE(WaitUntilLoaded(*window));
  QTest::keyRelease(window.get(), Qt::Key_Escape);
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 0);
  EXPECT_EQ(window->Doc.DocFileName, "");
  EXPECT_FALSE(TDocumentLock::LockedElsewhere(file));
  EXPECT_EQ(Shown, std::vector<std::string>{"Aborted by user."});

  // The document closed, then the window, while the chain is walked.
  Shown.clear();
  for (const bool wholeWindow : {false, true}) {
    SCOPED_TRACE(wholeWindow ? "window closed" : "document closed");
    gate.Close();
    ASSERT_TRUE(window->OpenFileEx(file));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Begun(); }, kestrava::test::kPatienceMs));
    if (wholeWindow) {
      // The window goes (the walk stopped and its thread joined), as during a load.
      EXPECT_TRUE(window->close());
      EXPECT_FALSE(window->isVisible());
      EXPECT_FALSE(window->LoadingPages());
    } else {
      EXPECT_TRUE(window->Clear1Click());
      EXPECT_FALSE(window->LoadingPages());
      QTest::qWait(50);
      EXPECT_EQ(window->VavodIvMView1->ImageCount(), 0);
      EXPECT_EQ(window->Doc.Busy, TDocumentBusy::Idle);
    }
    EXPECT_TRUE(Shown.empty()) << Shown.front();
  }
}

// A TIFF file of one page that cannot be read (no width in its directory), and a BigTIFF file,
// opened into an empty window: refused as before, although the first page of a TIFF file is
// read before its pages are counted, and the window stays without a document.
TEST_F(OpenDocumentTest, ATiffFileWithoutAReadablePageIsRefused) {
  if (!HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
  const std::string file = Made("nowidth.tif", {"-size", "10x10", "xc:red"});
  ASSERT_FALSE(file.empty());
  std::vector<unsigned char> bytes = kestrava::test::ReadFileBytes(file);
  ASSERT_EQ(bytes[0], 'I');
  const auto u16 = [&](size_t at) { return size_t(bytes[at] | bytes[at + 1] << 8); };
  const size_t ifd = u16(4) | u16(6) << 16;
  for (size_t k = 0; k < u16(ifd); ++k) {
    const size_t entry = ifd + 2 + 12 * k;
    if (u16(entry) == 256) bytes[entry + 1] = 0xFE;  // ImageWidth becomes a private tag
  }
  kestrava::test::WriteFileBytes(file, bytes);
  const std::string big = (Dir / "big.tif").string();
  kestrava::test::WriteFileBytes(big, {'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  auto window = Window();
  for (const std::string& bad : {file, big}) {
    SCOPED_TRACE(bad);
    Shown.clear();
    window->OpenFileEx(bad);
    ASSERT_TRUE(WaitUntilLoaded(*window));
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(Shown[0], "Could not open file \"" + bad + "\".\nIt is not in a format this program reads, or it is damaged.");
    EXPECT_EQ(window->VavodIvMView1->ImageCount(), 0);
    EXPECT_EQ(window->Doc.DocFileName, "");
  }
}

// Writes the hostile documents of DocumentsTooLargeForTheStripAreRefusedAsTheLibraryRefusesThem:
// kind, output file.
constexpr char kHostileScript[] = R"(
import struct, sys
kind, out = sys.argv[1], sys.argv[2]

def tiff(pages, width, height):
    # Little-endian, 8-bit grey pages whose one strip is the same 16 bytes after the header.
    entries = lambda: [(256, 4, width), (257, 4, height), (258, 3, 8), (259, 3, 1), (262, 3, 1),
                       (273, 4, 8), (277, 3, 1), (278, 4, height), (279, 4, 16)]
    data = bytearray(b"II*\0" + struct.pack("<I", 24) + bytes(16))
    size = 2 + 12 * 9 + 4
    for p in range(pages):
        at = len(data)
        data += struct.pack("<H", 9)
        for tag, kind_, value in entries():
            data += struct.pack("<HHI", tag, kind_, 1) + (struct.pack("<HH", value, 0) if kind_ == 3 else struct.pack("<I", value))
        data += struct.pack("<I", at + size if p + 1 < pages else 0)
    open(out, "wb").write(data)

if kind == "huge":
    tiff(1, 36000, 36000)
elif kind == "shared":
    tiff(1000, 1000, 1000)
elif kind == "gif":
    from PIL import Image
    frames = [Image.new("P", (300, 300), i % 200) for i in range(1000)]
    frames[0].save(out, save_all=True, append_images=frames[1:], duration=40, disposal=1, optimize=False, format="GIF")
elif kind == "dicom":
    from pydicom.dataset import Dataset, FileMetaDataset
    from pydicom.uid import ExplicitVRLittleEndian, generate_uid
    ds = Dataset()
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.file_meta = meta
    ds.SOPClassUID, ds.SOPInstanceUID = meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID
    ds.Rows, ds.Columns, ds.SamplesPerPixel = 64, 64, 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 8, 8, 7, 0
    ds.NumberOfFrames = 2147483647
    ds.PixelData = bytes(4096)
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(out, write_like_original=False)
)";

// Documents whose pages declare more than the strip's store can take (the temporary disk, or
// memory, beyond the reserves given here): a thousand pages sharing one strip, a 36,000 x 36,000
// page, a thousand-frame GIF. The window refuses each before its first page, with the message
// the library's own load gives, and keeps its document. (Frames declared in the billions over
// the data of one are the one page their data gives.)
TEST_F(OpenDocumentTest, DocumentsTooLargeForTheStripAreRefusedAsTheLibraryRefusesThem) {
  if (!HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
  const std::string kept = Made("kept.tif", {"-size", "10x10", "xc:red", "xc:blue"});
  struct Case {
    const char* kind;
    const char* name;
  };
  const Case cases[] = {{"huge", "huge.tif"}, {"shared", "shared.tif"}, {"gif", "frames.gif"}};
  {
    // About 64 MB of room, on disk and in memory, on a machine of 1 GB.
    constexpr int64_t kRoom = int64_t(64) << 20;
    const kestrava::test::RoomLeft room(kRoom, kRoom, int64_t(1) << 30);
    auto window = Window();
    ASSERT_TRUE(Open(*window, kept));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.kind);
      const std::string file = (Dir / c.name).string();
      if (RunTool({"/usr/bin/python3", "-c", kHostileScript, c.kind, file}) != 0) {
        ADD_FAILURE() << "could not write the document (needs Pillow and pydicom)";
        continue;
      }
      TIEMViewStore strip;
      strip.GetMIO().LoadFromFile(file);
      ASSERT_TRUE(strip.GetMIO().Aborting);
      const std::string library = strip.GetMIO().ErrorText;
      // "The document needs about N MB of temporary space; ...".
      const std::string needs = library.substr(0, library.find(';'));
      ASSERT_NE(needs.find("needs about"), std::string::npos) << library;
      EXPECT_EQ(strip.ImageCount(), 0);

      Shown.clear();
      EXPECT_FALSE(window->OpenFileEx(file));
      ASSERT_EQ(Shown.size(), 1u);
      EXPECT_EQ(Shown[0], "Could not open file \"" + file + "\".\n" + library);
      EXPECT_EQ(window->VavodIvMView1->ImageCount(), 2);
      EXPECT_EQ(window->PageProperties.Count(), 2);
      EXPECT_EQ(window->Doc.DocFileName, kept);
      EXPECT_EQ(window->Doc.Busy, TDocumentBusy::Idle);
    }
  }
  const std::string frames = (Dir / "frames.dcm").string();
  ASSERT_EQ(RunTool({"/usr/bin/python3", "-c", kHostileScript, "dicom", frames}), 0) << "needs pydicom";
  TIEMViewStore strip;
  strip.GetMIO().LoadFromFile(frames);
  EXPECT_FALSE(strip.GetMIO().Aborting) << strip.GetMIO().ErrorText;
  EXPECT_EQ(strip.ImageCount(), 1);
}

// Ten-page documents opened through File > Open on a temporary disk of 128 MB with 120 MB free
// (a small file system held in memory), which keeps a tenth of itself free: one of 3 MB opens
// with every page; one of 115 MB, more than the disk has beyond what it keeps, is refused with
// no page left in the window, saying what is kept. A large disk with as much free keeps its
// quarter of a gigabyte and refuses even the small one.
TEST_F(OpenDocumentTest, TheTemporaryDiskKeepsFreeInProportionToItsSize) {
  if (!HaveTools({"convert", "tiffcp"})) GTEST_SKIP() << "needs ImageMagick and tiffcp";
  // 10 pages of 320 x 320 and of 2000 x 2000 pixels.
  const std::string small = TenPages("small", "320x320"), large = TenPages("large", "2000x2000");
  ASSERT_FALSE(small.empty() || large.empty());
  constexpr int64_t kMB = int64_t{1} << 20;
  struct Case {
    const char* name;
    int64_t diskSize;
    const std::string& file;
    const char* refusal;  // "" when the document opens
  };
  const Case cases[] = {
      {"SmallDiskSmallDocument", 128 * kMB, small, ""},
      {"SmallDiskLargeDocument", 128 * kMB, large,
       "The document needs about 115 MB of temporary space; 120 MB are free, and 12 MB are kept free for the "
       "system. Nothing was loaded."},
      {"LargeDiskSmallDocument", int64_t{1} << 40, small,
       "The document needs about 3 MB of temporary space; 120 MB are free, and 256 MB are kept free for the "
       "system. Nothing was loaded."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const kestrava::test::TemporaryDisk disk(c.diskSize, 120 * kMB);
    // A window of its own: the strip's store keeps the room an earlier open took.
    auto window = Window();
    Shown.clear();
    ASSERT_NO_FATAL_FAILURE(OpenThroughDialog(*window, c.file));
    if (*c.refusal != '\0') {
      ASSERT_EQ(Shown.size(), 1u);
      EXPECT_EQ(Shown[0], "Could not open file \"" + c.file + "\".\n" + c.refusal);
      EXPECT_EQ(window->VavodIvMView1->ImageCount(), 0);
      EXPECT_EQ(window->Doc.DocFileName, "");
      continue;
    }
    EXPECT_TRUE(Shown.empty()) << Shown.front();
    ExpectPagesAsImageMagickReadsThem(*window, c.file, 10);
    EXPECT_EQ(window->Doc.DocFileName, c.file);
  }
}

// In German the refusal reads German from end to end: the frame of the message and the reason
// in it, with the document's figures.
TEST_F(OpenDocumentTest, InGermanADocumentTooLargeForTheTemporaryDiskIsRefusedInGerman) {
  if (!HaveTools({"convert", "tiffcp"})) GTEST_SKIP() << "needs ImageMagick and tiffcp";
  const std::string large = TenPages("large", "2000x2000");
  ASSERT_FALSE(large.empty());
  constexpr int64_t kMB = int64_t{1} << 20;
  const kestrava::test::TemporaryDisk disk(128 * kMB, 120 * kMB);
  auto window = Window();
  ASSERT_NO_FATAL_FAILURE(SpeakGerman(*window));
  Shown.clear();
  ASSERT_NO_FATAL_FAILURE(OpenThroughDialog(*window, large));
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0], "Die Datei \"" + large +
                          "\" konnte nicht geöffnet werden.\nDas Dokument braucht etwa 115 MB temporären Speicherplatz; "
                          "120 MB sind frei, und 12 MB bleiben für das System frei. Es wurde nichts geladen.");
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 0);
}

// A picture of one page whose decode the load budget refuses (a JPEG 2000 code stream of a few
// dozen bytes declaring 8000 x 8000, whose decoder holds about 150 MB for its bands beside the
// page, on a machine reported as 320 MB) is refused with the budget's reason, opened alone or
// merged into a document, and the document stays as it was: no placeholder page and no new
// document for a picture of which nothing was loaded.
TEST_F(OpenDocumentTest, APictureTheLoadBudgetRefusesIsRefusedWithTheReason) {
  const kestrava::test::ScopedValue<int64_t> reported(IEReportedMemory, int64_t(320) << 20);
  const auto write = [&](const std::string& name, uint32_t side) {
    const std::string file = (Dir / name).string();
    const std::vector<uint8_t> bytes = kestrava::test::bomb::Jpeg2000Flat(side, 1);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return file;
  };
  const std::string small = write("small.j2k", 600), huge = write("huge.j2k", 8000);
  auto window = Window();
  for (const bool merged : {false, true}) {
    SCOPED_TRACE(merged ? "merged" : "alone");
    if (merged) {
      ASSERT_TRUE(Open(*window, small));
      ASSERT_EQ(window->VavodIvMView1->ImageCount(), 1);
    }
    const std::string document = window->Doc.DocFileName;
    Shown.clear();
    ASSERT_TRUE(Open(*window, huge));
    ASSERT_EQ(Shown.size(), 1u);
    const std::string reason = "Could not open file \"" + huge + "\".\nThe picture needs about ";
    EXPECT_EQ(Shown[0].rfind(reason, 0), 0u) << Shown[0];
    EXPECT_NE(Shown[0].find("MB of memory to decode;"), std::string::npos) << Shown[0];
    EXPECT_EQ(window->VavodIvMView1->ImageCount(), merged ? 1 : 0);
    EXPECT_EQ(window->PageCaptions.size(), merged ? 1u : 0u);
    EXPECT_EQ(window->Doc.DocFileName, document);
    EXPECT_EQ(window->Doc.Busy, TDocumentBusy::Idle);
    EXPECT_FALSE(window->LoadingPages());
  }
}

// A run-length PCX of side x side pixels in four planes of one bit (16 colours) whose runs can
// fill it: its rows store half a byte a pixel, and it is read as three bytes a pixel.
std::vector<uint8_t> PlanarPcx(uint32_t side) {
  namespace bomb = kestrava::test::bomb;
  const uint32_t line = (side + 15) / 16 * 2;
  bomb::Bytes out = {10, 5, 1, 1};
  for (uint32_t v : {0u, 0u, side - 1, side - 1, 300u, 300u}) bomb::Le16(out, v);
  out.resize(65, 0);
  out.push_back(4);
  bomb::Le16(out, line);
  bomb::Le16(out, 1);
  out.resize(128, 0);
  bomb::Repeat(out, {0xFF, 0x00}, int32_t(int64_t{line} * 4 * side / 63 + 1));
  return out;
}

// A DCX of the pages, each a PCX.
std::vector<uint8_t> Dcx(const std::vector<std::vector<uint8_t>>& pages) {
  namespace bomb = kestrava::test::bomb;
  bomb::Bytes out;
  bomb::Le32(out, 987654321);
  uint32_t at = 4 + 4 * 1024;
  for (const auto& page : pages) {
    bomb::Le32(out, at);
    at += uint32_t(page.size());
  }
  out.resize(4 + 4 * 1024, 0);
  for (const auto& page : pages) bomb::Append(out, page);
  return out;
}

// A DCX of three pages, a small one and two of 8,000 x 8,000 that store 32 MB each and are read
// as 192 MB each, on a machine left with 128 MB of memory and of temporary disk: the document is
// within the strip's room by what it stores, and the load budget refuses each large page as it
// is read. The window loads the small page, marks the two others as not read and says once,
// when the open ends, which pages and why (the reason the library's own load gives), and a DCX
// save keeps their stored bytes.
TEST_F(OpenDocumentTest, PagesTheLoadBudgetRefusesAreNamedWithItsReasonWhenTheOpenEnds) {
  namespace bomb = kestrava::test::bomb;
  const std::string file = (Dir / "large.dcx").string();
  const std::vector<uint8_t> large = PlanarPcx(8000);
  const std::vector<uint8_t> bytes = Dcx({bomb::PcxCutBytes(16), large, large});
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // 128 MB of room in memory and on the temporary disk, on a machine of 1 GB.
  constexpr int64_t kRoom = int64_t(128) << 20;
  const kestrava::test::RoomLeft room(kRoom, kRoom, int64_t(1) << 30);
  std::string library;
  {
    TIEMViewStore strip;
    strip.GetMIO().LoadFromFile(file);
    library = strip.GetMIO().ErrorText;
    EXPECT_EQ(strip.ImageCount(), 3);
    EXPECT_TRUE(strip.GetMIO().IsPageUnreadable(1) && strip.GetMIO().IsPageUnreadable(2));
  }
  auto window = Window();
  Shown.clear();
  ASSERT_TRUE(Open(*window, file));
  // "Page 2: The document needs about N MB of temporary space; M MB are free...".
  const size_t at = library.find("Page 2: The document needs about ");
  ASSERT_NE(at, std::string::npos) << library;
  const std::string reason = library.substr(at, library.find('\n', at) - at);
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0], "Page(s) 2, 3 could not be loaded; they are marked as not read, and a TIFF or DCX save "
                      "keeps them as the file stores them. " + reason) << library;
  TVavodIvMView& strip = *window->VavodIvMView1;
  ASSERT_EQ(strip.ImageCount(), 3);
  ASSERT_EQ(window->PageCaptions.size(), 3u);
  EXPECT_FALSE(window->PageCaptions[0].LoadFailed);
  EXPECT_EQ(strip.ImageOriginalWidth(0), 16);
  for (const int32_t page : {1, 2}) {
    EXPECT_TRUE(window->PageCaptions[size_t(page)].LoadFailed) << page;
    EXPECT_TRUE(strip.GetMIO().WritesStoredDcxPage(page)) << page;
  }
  EXPECT_EQ(window->Doc.DocFileName, file);
}

// A JPEG 2000 picture opened through the window is decoded in bands (here of six rows), in one
// tile, in tiles lower than a band or in tiles taller than a band (a tile at a time), and shows
// every pixel as opj_decompress decodes it.
TEST_F(OpenDocumentTest, AJpeg2000PictureDecodedInBandsShowsAsOpjDecompressDecodesIt) {
  if (!HaveTool("convert") || !HaveTool("opj_compress") || !HaveTool("opj_decompress"))
    GTEST_SKIP() << "needs ImageMagick and OpenJPEG's tools";
  constexpr int32_t kWidth = 300, kHeight = 200;
  const std::string source = Made("drawn.ppm", {"-size", "300x200", "gradient:red-blue", "-swirl", "200"});
  ASSERT_FALSE(source.empty());
  const kestrava::test::ScopedValue<int64_t> band(IEJ2kBandBytes, int64_t{kWidth} * 3 * 4 * 6);
  auto window = Window();
  for (const char* tiles : {"", "64,4", "64,64"}) {
    SCOPED_TRACE(tiles);
    const std::string coded = (Dir / "drawn.j2k").string(), decoded = (Dir / "decoded.ppm").string();
    std::vector<std::string> args = {"opj_compress", "-i", source, "-o", coded, "-n", "2"};
    if (*tiles != 0) args.insert(args.end(), {"-t", tiles});
    ASSERT_EQ(RunTool(args), 0);
    ASSERT_EQ(RunTool({"opj_decompress", "-i", coded, "-o", decoded}), 0);
    std::string oracle;
    ASSERT_EQ(RunTool({"convert", decoded, "-depth", "8", "rgb:-"}, &oracle), 0);
    ASSERT_TRUE(Open(*window, coded));
    ASSERT_EQ(window->VavodIvMView1->ImageCount(), 1);
    window->VavodIvMView1ImageSelect(0);
    TIEBitmap& shown = *window->VavodIv1->GetIEBitmap();
    ASSERT_EQ(shown.GetWidth(), kWidth);
    ASSERT_EQ(shown.GetHeight(), kHeight);
    EXPECT_TRUE(RGBPixels(shown) == oracle) << "the page view differs from opj_decompress";
    ASSERT_TRUE(window->Clear1Click());
  }
}

// A picture whose header declares more than a reader takes for any picture (46,000 x 46,000 in
// three channels) is refused with its size as the page is allocated.
TEST_F(OpenDocumentTest, APictureBeyondTheReadersBoundIsRefusedWithItsSize) {
  const kestrava::test::BombFile files[] = {kestrava::test::bomb::Jpeg2000Huge(46000),
                                            kestrava::test::bomb::PnmCut(46000),
                                            kestrava::test::bomb::Bmp24Cut(46000)};
  auto window = Window();
  for (const auto& bomb : files) {
    SCOPED_TRACE(bomb.name);
    const std::string file = (Dir / bomb.name).string();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bomb.bytes.data()), std::streamsize(bomb.bytes.size()));
    Shown.clear();
    if (window->OpenFileEx(file)) WaitUntilLoaded(*window);
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(Shown[0].rfind("Could not open file \"" + file + "\".\nThe picture is too large: 46000 x 46000 pixels need about ", 0),
              0u)
        << Shown[0];
    EXPECT_EQ(window->VavodIvMView1->ImageCount(), 0);
    EXPECT_EQ(window->Doc.Busy, TDocumentBusy::Idle);
  }
}

// A deflate TIFF of one 8200 x 8200 grey page (67 MB) darkest at the top, lightest at the
// bottom, written by Pillow.
bool WriteGreyRamp(const std::string& file) {
  return RunTool({"/usr/bin/python3", "-c",
                  "import sys\nfrom PIL import Image\n"
                  "Image.linear_gradient('L').resize((8200, 8200)).save(sys.argv[1], compression='tiff_adobe_deflate')",
                  file}) == 0;
}

// A large grey page opened, shown and drawn in the strip and the page view costs the window the
// page and one passing copy: the strip takes the page its worker read, the view's copy of it
// shares its rows, the image-processing component borrows the page only when an operation needs
// it, and the page is drawn small without a colour picture of it (each of these held one more
// page, eight in all, before).
TEST_F(OpenDocumentTest, ALargeGreyPageIsHeldByTheViewAndTheStripOnly) {
  if (!kestrava::test::HeapPeak::Available()) GTEST_SKIP() << "no heap meter in this build";
  constexpr int32_t kSide = 8200;  // 67 MB of grey
  const std::string file = (Dir / "grey.tif").string();
  ASSERT_TRUE(WriteGreyRamp(file)) << "needs Pillow";
  auto window = Window();
  constexpr int64_t kPage = int64_t{kSide} * kSide;
  int64_t peak = 0;
  {
    kestrava::test::HeapPeak meter;
    ASSERT_TRUE(Open(*window, file));
    window->VavodIvMView1->grab();
    window->VavodIv1->grab();
    peak = meter.Peak();
  }
  TIEBitmap& shown = *window->VavodIv1->GetIEBitmap();
  ASSERT_EQ(shown.GetWidth(), kSide);
  EXPECT_EQ(shown.GetPixelFormat(), ie8g);
  EXPECT_LT(shown.GetScanline(0)[0], shown.GetScanline(kSide - 1)[0]);  // dark to light, downwards
  EXPECT_LT(peak, kPage * 5 / 2) << "peak " << (peak >> 20) << " MB for a page of " << (kPage >> 20) << " MB";
}

// A large page is averaged down by its page worker, off the window's thread, and the strip's
// thumbnail and the page view fitted to the window are drawn from that preview, not from the
// page's rows (a page of gigabytes kept the window from answering for seconds while they were
// drawn). A black marker put in place of the preview of the grey ramp shows what each draws.
TEST_F(OpenDocumentTest, ALargePageIsDrawnFromThePreviewItsWorkerMade) {
  const std::string file = (Dir / "ramp.tif").string();
  ASSERT_TRUE(WriteGreyRamp(file)) << "needs Pillow";
  auto window = Window();
  ASSERT_TRUE(Open(*window, file));
  TVavodIvMView& strip = *window->VavodIvMView1;
  const std::shared_ptr<TIEBitmap> page = strip.GetTIEBitmap(0);
  ASSERT_NE(page, nullptr);
  // Only the loading makes a preview: the worker made it before it handed the page over.
  ASSERT_NE(page->GetPreview(), nullptr);
  EXPECT_NEAR(page->GetPreview()->GetPixel_ie8(IEPreviewSide / 2, IEPreviewSide / 2), 128, 4);
  strip.ReleaseBitmap(page.get(), false);
  kestrava::test::ExpectDrawnFromPreview(*window, 0);
}

}  // namespace
