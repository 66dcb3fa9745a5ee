// The print dialog off-screen, from the main window: copies printed to PDF files collated and
// uncollated (page order read back with pdfinfo and pdftoppm), selected pages in the order of
// the selection list, the unit switch and the arrow steps of the edits, the key filters, the
// settings written back, and annotations printed with a known password and left out of a page
// that stays locked; the window's "DPI" option handed to the print strip and the preview; the
// printer set-up dialog working on the dialog's printer; a page that cannot be read is not
// printed blank; grey pages go into a PDF file as their own grey samples in every size mode
// (pdfimages, ImageMagick's compare); a PDF file is printed beside the chosen file and takes its
// place only whole, so that a failed print or a full disk leaves the file as it was.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <sstream>

#include "annotations/ievect.h"
#include "annotations/ievectobjects.h"
#include "annotations/imagingannot_objects.h"
#include "app/annotate/password_dialogs.h"
#include "app/model/messages.h"
#include "app/print/print_dialog.h"
#include "core/iebitmap.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "tests/app/main_window_fixture.h"
#include "tests/app/page_documents.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/folder_contents.h"
#include "tests/support/no_room.h"
#include "tests/support/pnm_image.h"
#include "tests/support/same_pixels.h"
#include "views/vavodivmview.h"

namespace {

using kestrava::test::FolderContents;
using kestrava::test::HaveTools;
using kestrava::test::PnmImage;
using kestrava::test::ReadFileBytes;
using kestrava::test::ReadPnmFile;
using kestrava::test::RunTool;
using kestrava::test::WriteDeepGreyPage;

class PrintWindow : public MainWindowFixture {
 protected:
  // A document of pages of the given greys (60 x 80 pixels at 20 dpi: 3 x 4 inches), page
  // annotated: a black filled box over the middle of that page, locked by password when given.
  std::string MakeDocument(const std::vector<uint8_t>& greys, int32_t annotated = -1, const std::string& password = {},
                           int32_t dpi = 20) {
    TIEMViewStore strip;
    for (int32_t i = 0; i < static_cast<int32_t>(greys.size()); ++i) {
      TIEBitmap page(60, 80, ie8g);
      page.Fill(greys[static_cast<size_t>(i)]);
      strip.InsertImage(i);
      strip.SetImage(i, page);
      TIOParamsVals& p = *strip.GetMIO().GetParams(i);
      p.SetDpiX(dpi);
      p.SetDpiY(dpi);
      p.BitsPerSample = 8;
      p.SamplesPerPixel = 1;
      p.TIFF_PhotometInterpret = ioTIFF_BLACKISZERO;
      p.TIFF_Compression = ioTIFF_LZW;
      if (i == annotated) {
        TIEVectObjects layer;
        const int32_t box = layer.AddObjectFromTemplate();
        layer.SetObjKind(box, vokBox);
        layer.SetObjBrushStyle(box, bsSolid);
        layer.SetObjBrushColor(box, clBlack);
        layer.SetObjPenColor(box, clBlack);
        layer.SetObjRect(box, TRect{20, 30, 40, 50});
        if (!password.empty()) {
          const int32_t marker = layer.AddObjectFromTemplate();
          layer.SetObjKind(marker, vokText);
          layer.SetObjRect(marker, TRect{-1000, -1000, -990, -990});
          layer.SetObjText(marker, "$pw$" + password);
        }
        BuildFromVectObjects(p.GetImagingAnnot(), &layer);
      }
    }
    const std::string file = (Dir / "document.tif").string();
    strip.GetMIO().SaveToFileTIFF(file);
    EXPECT_FALSE(strip.GetMIO().Aborting);
    return file;
  }

  // A document (name, in the test folder) of a page of each format, width x height pixels at
  // dpiX x dpiY (20 dpi unless given), drawn by draw; each page is stored in its own kind: 1-bit
  // with G4, grey (8 or 16 bits) and colour with LZW.
  std::string MakeDocumentOf(const std::string& name, const std::vector<TIEPixelFormat>& formats, int32_t width,
                             int32_t height, const std::function<void(TIEBitmap& page)>& draw, int32_t dpiX = 20,
                             int32_t dpiY = 20) {
    TIEMViewStore strip;
    for (int32_t i = 0; i < static_cast<int32_t>(formats.size()); ++i) {
      const TIEPixelFormat format = formats[static_cast<size_t>(i)];
      TIEBitmap page(width, height, format);
      draw(page);
      strip.InsertImage(i);
      strip.SetImage(i, page);
      TIOParamsVals& p = *strip.GetMIO().GetParams(i);
      p.SetDpiX(dpiX);
      p.SetDpiY(dpiY);
      p.BitsPerSample = format == ie1g ? 1 : format == ie16g ? 16 : 8;
      p.SamplesPerPixel = format == ie24RGB ? 3 : 1;
      p.TIFF_PhotometInterpret = format == ie24RGB ? ioTIFF_RGB : ioTIFF_BLACKISZERO;
      p.TIFF_Compression = format == ie1g ? ioTIFF_G4FAX : ioTIFF_LZW;
    }
    const std::string file = (Dir / name).string();
    strip.GetMIO().SaveToFileTIFF(file);
    EXPECT_FALSE(strip.GetMIO().Aborting);
    return file;
  }

  // Runs act on the print dialog of the window's Print command (all pages, or the selected
  // ones), printing to PDF files job0.pdf, job1.pdf ... in the test folder.
  void WithPrintDialog(TfrmMain& window, int32_t preselect, const std::function<void(TfrmPrint&)>& act) {
    bool shown = false;
    window.ShowPrintDialog = [&](TfrmPrint& dialog) {
      dialog.PdfFileName = [this](int32_t job) { return (Dir / ("job" + std::to_string(job) + ".pdf")).string(); };
      dialog.ShowMessage = [this](const QString& text) { Shown.push_back(text.toStdString()); };
      dialog.CB_Printers->setCurrentIndex(dialog.CB_Printers->count() - 1);
      dialog.CB_PrintersChange();
      dialog.show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog, kestrava::test::kPatienceMs));
      act(dialog);
      dialog.hide();
      shown = true;
    };
    if (preselect == 0) {
      window.mnuPrint->trigger();
    } else {
      window.popPrint->trigger();
    }
    EXPECT_TRUE(shown);
  }

  // Selects these pages of the window's strip, in this order, and no other.
  static void SelectPages(TVavodIvMView& strip, std::initializer_list<int32_t> pages) {
    strip.DeselectNone();
    strip.MultiSelecting = true;
    for (const int32_t page : pages) strip.SetSelectedImage(page);
    strip.MultiSelecting = false;
  }

  // The grey in the middle of every page of a PDF (drawn at 10 dpi), in page order.
  std::vector<int> PageGreys(const std::string& pdf) {
    std::string info;
    EXPECT_EQ(RunTool({"pdfinfo", pdf}, &info), 0);
    const size_t at = info.find("Pages:");
    const int pages = at == std::string::npos ? 0 : std::stoi(info.substr(at + 6));
    std::vector<int> greys;
    for (int page = 1; page <= pages; ++page) {
      const std::string stem = (Dir / "shown").string();
      EXPECT_EQ(RunTool({"pdftoppm", "-r", "10", "-gray", "-f", std::to_string(page), "-l", std::to_string(page),
                         "-singlefile", pdf, stem}),
                0);
      const std::optional<PnmImage> image = ReadPnmFile(stem + ".pgm");
      greys.push_back(image ? image->At(image->width / 2, image->height / 2)[0] : -1);
    }
    return greys;
  }
};

// Greys that pdftoppm gives back within a step or two.
constexpr uint8_t kFirst = 40, kSecond = 200;

bool Near(int grey, int expected) { return std::abs(grey - expected) <= 3; }

TEST_F(PrintWindow, CollatedCopiesAreJobsOfEveryPageAndUncollatedCopiesOneJobPageByPage) {
  if (!HaveTools({"pdfinfo", "pdftoppm"})) GTEST_SKIP() << "poppler tools missing";
  auto window = Start({MakeDocument({kFirst, kSecond})});
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 2);
  WithPrintDialog(*window, 0, [](TfrmPrint& dialog) {
    dialog.CB1->setCurrentIndex(0);
    dialog.ECopies->setText("3");
    EXPECT_TRUE(dialog.CB_Collate->isEnabled());
    dialog.CB_Collate->setChecked(true);
    QTest::mouseClick(dialog.btnPrint, Qt::LeftButton);
  });
  for (int job = 0; job < 3; ++job) {
    const std::vector<int> greys = PageGreys((Dir / ("job" + std::to_string(job) + ".pdf")).string());
    ASSERT_EQ(greys.size(), 2u) << job;
    EXPECT_TRUE(Near(greys[0], kFirst) && Near(greys[1], kSecond)) << greys[0] << " " << greys[1];
  }
  std::filesystem::remove(Dir / "job1.pdf");
  std::filesystem::remove(Dir / "job2.pdf");

  WithPrintDialog(*window, 0, [](TfrmPrint& dialog) {
    dialog.ECopies->setText("3");
    dialog.CB_Collate->setChecked(false);
    QTest::mouseClick(dialog.btnPrint, Qt::LeftButton);
  });
  const std::vector<int> greys = PageGreys((Dir / "job0.pdf").string());
  ASSERT_EQ(greys.size(), 6u);
  for (int k = 0; k < 6; ++k) EXPECT_TRUE(Near(greys[static_cast<size_t>(k)], k < 3 ? kFirst : kSecond)) << k << ": " << greys[static_cast<size_t>(k)];
  EXPECT_FALSE(std::filesystem::exists(Dir / "job1.pdf"));
}

// A page that could not be read has only a picture standing in for it: the print leaves it out
// and says so (it printed the stand-in picture), and the file holds the other pages. The print
// strip and the preview show it as it prints: an empty sheet captioned "Not printed" in the
// strip, and in the preview a sheet that reads "Not printed" (tesseract reads it; the sheet was
// blank) with a tip that says why (they showed the stand-in picture as a page to print).
TEST_F(PrintWindow, APageThatCouldNotBeReadIsLeftOutAndNamed) {
  if (!HaveTools({"pdfinfo", "pdftoppm", "tesseract"})) GTEST_SKIP() << "poppler tools or tesseract missing";
  const std::string file = MakeDocument({kFirst, 120, kSecond});
  ASSERT_TRUE(kestrava::test::SetTiffPageTag(file, 1, 259, 12345));
  auto window = Start({file});
  ASSERT_EQ(window->VavodIvMView1->ImageInfoText(1)->Caption, "Unreadable");
  // The open has said once that the page could not be read; the print says what it left out.
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_TRUE(Shown[0].starts_with("Page(s) 2 could not be read:")) << Shown[0];
  Shown.clear();
  const std::string leftOut = "Page(s) 2 could not be read: they are left out.";
  // The preview's pixels other than the white sheet and the black of its margin lines.
  const auto drawn = [](const QImage& preview) {
    int32_t count = 0;
    for (int y = 0; y < preview.height(); ++y)
      for (int x = 0; x < preview.width(); ++x) count += qGray(preview.pixel(x, y)) % 255 != 0 ? 1 : 0;
    return count;
  };
  WithPrintDialog(*window, 0, [&](TfrmPrint& dialog) {
    TVavodIvMView& strip = *dialog.VavodIvMView1;
    EXPECT_EQ(strip.ImageInfoText(0)->Caption, "60 x 80");
    EXPECT_EQ(strip.ImageInfoText(1)->Caption, "Not printed");
    TIEBitmap sheet;
    ASSERT_TRUE(strip.CopyToIEBitmap(1, sheet));
    TIEBitmap white(sheet.GetWidth(), sheet.GetHeight(), sheet.GetPixelFormat());
    white.Fill(clWhite);
    EXPECT_TRUE(kestrava::test::SamePixels(sheet, white));
    EXPECT_GT(drawn(dialog.PreviewImage()), 0) << "page 1 is drawn";
    EXPECT_TRUE(dialog.VavodIvView1->toolTip().isEmpty());
    const QPoint centre(strip.ImageX(1) - strip.GetViewX() + strip.GetThumbWidth() / 2,
                        strip.ImageY(1) - strip.GetViewY() + strip.GetThumbHeight() / 2);
    QTest::mouseClick(strip.viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    ASSERT_EQ(strip.SelectedImage(), 1);
    ASSERT_FALSE(dialog.PreviewImage().isNull());
    const std::string preview = (Dir / "preview.png").string();
    ASSERT_TRUE(dialog.PreviewImage().save(QString::fromStdString(preview)));
    std::string read;
    RunTool({"env", "OMP_THREAD_LIMIT=1", "tesseract", preview, "stdout", "-l", "eng"}, &read);
    EXPECT_NE(read.find("Not printed"), std::string::npos) << read;
    EXPECT_EQ(dialog.VavodIvView1->toolTip().toStdString(), leftOut);
    QTest::mouseClick(dialog.btnPrint, Qt::LeftButton);
  });
  EXPECT_EQ(Shown, std::vector<std::string>{leftOut});
  const std::vector<int> greys = PageGreys((Dir / "job0.pdf").string());
  ASSERT_EQ(greys.size(), 2u);
  EXPECT_TRUE(Near(greys[0], kFirst) && Near(greys[1], kSecond)) << greys[0] << " " << greys[1];
}

TEST_F(PrintWindow, OneCopyOfOnePageCannotBeCollatedAndPrintsOnePage) {
  if (!HaveTools({"pdfinfo", "pdftoppm"})) GTEST_SKIP() << "poppler tools missing";
  auto window = Start({MakeDocument({kFirst})});
  WithPrintDialog(*window, 0, [](TfrmPrint& dialog) {
    dialog.ECopies->setText("1");
    EXPECT_FALSE(dialog.CB_Collate->isEnabled());
    dialog.ECopies->setText("4");
    EXPECT_FALSE(dialog.CB_Collate->isEnabled()) << "a document of one page";
    dialog.ECopies->setText("1");
    QTest::mouseClick(dialog.btnPrint, Qt::LeftButton);
  });
  EXPECT_EQ(PageGreys((Dir / "job0.pdf").string()).size(), 1u);
}

TEST_F(PrintWindow, SelectedPagesPrintInTheOrderOfTheSelectionList) {
  if (!HaveTools({"pdfinfo", "pdftoppm"})) GTEST_SKIP() << "poppler tools missing";
  auto window = Start({MakeDocument({10, 60, 110, 160, 210})});
  SelectPages(*window->VavodIvMView1, {1, 4});
  WithPrintDialog(*window, 1, [](TfrmPrint& dialog) {
    EXPECT_EQ(dialog.CB2->currentIndex(), 1);
    EXPECT_EQ(dialog.SelectionList, (std::vector<int32_t>{4, 1}));
    QTest::mouseClick(dialog.btnPrint, Qt::LeftButton);
  });
  const std::vector<int> greys = PageGreys((Dir / "job0.pdf").string());
  ASSERT_EQ(greys.size(), 2u);
  EXPECT_TRUE(Near(greys[0], 210)) << greys[0];
  EXPECT_TRUE(Near(greys[1], 60)) << greys[1];
}

// The user changes the selection in the print dialog's own strip (a click on page 3, a
// Ctrl+click on page 1): "Selected pages" prints those pages, in the order they were chosen,
// not the pages selected in the window.
TEST_F(PrintWindow, SelectedPagesAreThoseOfThePrintStrip) {
  if (!HaveTools({"pdfinfo", "pdftoppm"})) GTEST_SKIP() << "poppler tools missing";
  auto window = Start({MakeDocument({10, 60, 110, 160, 210})});
  SelectPages(*window->VavodIvMView1, {1, 4});
  WithPrintDialog(*window, 1, [](TfrmPrint& dialog) {
    TVavodIvMView& strip = *dialog.VavodIvMView1;
    EXPECT_TRUE(strip.IsSelected(1) && strip.IsSelected(4)) << "the window's selection is shown";
    const auto click = [&](int32_t page, Qt::KeyboardModifiers modifiers) {
      const QPoint centre(strip.ImageX(page) - strip.GetViewX() + strip.GetThumbWidth() / 2,
                          strip.ImageY(page) - strip.GetViewY() + strip.GetThumbHeight() / 2);
      QTest::mouseClick(strip.viewport(), Qt::LeftButton, modifiers, centre);
    };
    strip.EnsureVisible(2);
    click(2, Qt::NoModifier);
    strip.EnsureVisible(0);
    click(0, Qt::ControlModifier);
    ASSERT_EQ(strip.MultiSelectedImagesCount(), 2);
    QTest::mouseClick(dialog.btnPrint, Qt::LeftButton);
  });
  const std::vector<int> greys = PageGreys((Dir / "job0.pdf").string());
  ASSERT_EQ(greys.size(), 2u);
  EXPECT_TRUE(Near(greys[0], 110)) << greys[0];
  EXPECT_TRUE(Near(greys[1], 10)) << greys[1];
}

// No room for a large picture while the print runs: a 16-bit grey page of 48 MB cannot be made
// the 24 bits (72 MB) it is drawn in. The print stops and says why; no PDF file of a blank page
// is left, and a file that stood under the chosen name is as it was.
TEST_F(PrintWindow, APageThatCannotBeDrawnIsNotPrintedBlank) {
  const std::string file = (Dir / "large.tif").string();
  ASSERT_TRUE(WriteDeepGreyPage(file, 100));
  auto window = Start({file});
  TIEBitmap shown;
  ASSERT_TRUE(window->VavodIvMView1->CopyToIEBitmap(0, shown));
  ASSERT_EQ(shown.GetPixelFormat(), ie16g);
  for (const bool fileThere : {false, true}) {
    SCOPED_TRACE(fileThere ? "over a file" : "a new file");
    Shown.clear();
    const std::vector<unsigned char> old = {'%', 'P', 'D', 'F', ' ', 'o', 'l', 'd'};
    if (fileThere) kestrava::test::WriteFileBytes(Dir / "job0.pdf", old);
    const std::vector<std::string> before = FolderContents(Dir.path());
    WithPrintDialog(*window, 0, [](TfrmPrint& dialog) {
      kestrava::test::NoRoomForLargePictures full;
      QTest::mouseClick(dialog.btnPrint, Qt::LeftButton);
    });
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_NE(Shown[0].find("could not be drawn at"), std::string::npos) << Shown[0];
    EXPECT_EQ(FolderContents(Dir.path()), before);
    if (fileThere) {
      EXPECT_EQ(ReadFileBytes(Dir / "job0.pdf"), old);
    }
  }
}

// A PDF file is printed into a new file beside the chosen one, which it replaces only once the
// job has ended and the file is whole: while the job runs the chosen file is as it was (a kill
// then would leave it so); afterwards it is the whole print, qpdf finds it sound and it keeps
// its permissions. When the disk fills up (a limit on the size of files written) the print says
// so, and the file is the one printed before, byte for byte.
TEST_F(PrintWindow, APdfFileTakesThePlaceOfTheChosenFileOnlyWhole) {
  if (!HaveTools({"pdfinfo", "qpdf"})) GTEST_SKIP() << "poppler tools or qpdf missing";
  auto window = Start({MakeDocument({kFirst, kSecond}, 1)});
  const std::filesystem::path chosen = Dir / "job0.pdf";
  const std::vector<unsigned char> old = {'%', 'P', 'D', 'F', ' ', 'o', 'l', 'd'};
  kestrava::test::WriteFileBytes(chosen, old);
  std::filesystem::permissions(chosen, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
  const std::vector<std::string> before = FolderContents(Dir.path());
  // What the folder holds when the job renders its second page (the annotated one).
  std::optional<std::vector<std::string>> during;
  std::vector<unsigned char> chosenDuring;
  WithPrintDialog(*window, 0, [&](TfrmPrint& dialog) {
    dialog.CB_annotations->setChecked(true);
    dialog.AnnotationsUnlocked = [&](TIEVectObjects&, bool) {
      if (!during) {
        during = FolderContents(Dir.path());
        chosenDuring = ReadFileBytes(chosen);
      }
      return true;
    };
    QTest::mouseClick(dialog.btnPrint, Qt::LeftButton);
    // The printer's set-up shows the file chosen.
    EXPECT_EQ(dialog.Printer().outputFileName().toStdString(), chosen.string());
  });
  EXPECT_TRUE(Shown.empty());
  ASSERT_TRUE(during.has_value());
  EXPECT_EQ(chosenDuring, old);
  EXPECT_EQ(during->size(), before.size() + 1);
  std::string out;
  EXPECT_EQ(RunTool({"qpdf", "--check", chosen.string()}, &out), 0) << out;
  ASSERT_EQ(RunTool({"pdfinfo", chosen.string()}, &out), 0);
  const size_t pages = out.find("Pages:");
  ASSERT_NE(pages, std::string::npos) << out;
  EXPECT_EQ(std::stoi(out.substr(pages + 6)), 2) << out;
  EXPECT_EQ(std::filesystem::status(chosen).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
  EXPECT_EQ(FolderContents(Dir.path()), before);

  const std::vector<unsigned char> printed = ReadFileBytes(chosen);
  WithPrintDialog(*window, 0, [&](TfrmPrint& dialog) {
    kestrava::test::FileSizeLimit full(static_cast<int64_t>(printed.size() / 2));
    QTest::mouseClick(dialog.btnPrint, Qt::LeftButton);
  });
  EXPECT_EQ(Shown, std::vector<std::string>{
                       "Error writing the file \"job0.pdf\".\nThe file is larger than a file may "
                       "be in the folder \"" +
                       Dir.path().string() +
                       "\". Nothing was printed to it, and a file of that name is left as it "
                       "was."});
  EXPECT_EQ(ReadFileBytes(chosen), printed);
  EXPECT_EQ(FolderContents(Dir.path()), before);
}

// In English and in German the print says why it refuses, in the chosen language: margins that
// leave nothing of the page refuse the print, and the preview's tip says so, naming the page's
// size in inches; a PDF file the disk has no room for (a limit on file sizes stands in for a full
// disk) names the folder, and the file chosen is left as it was.
TEST_F(PrintWindow, ItsRefusalsAreSaidInTheChosenLanguage) {
  struct Language {
    bool german;
    std::string margins;  // %s the page's size
    std::string full;     // %d the folder
  };
  const Language languages[] = {
      {false, "The margins leave nothing of the %s in page to print on.",
       "Error writing the file \"job0.pdf\".\nThe file is larger than a file may be in the folder "
       "\"%d\". Nothing was "
       "printed to it, and a file of that name is left as it was."},
      {true, "Die Ränder lassen von der %s Zoll großen Seite nichts zum Bedrucken übrig.",
       "Fehler beim Schreiben der Datei \"job0.pdf\".\nDie Datei ist größer, als eine Datei im "
       "Ordner \"%d\" sein "
       "darf. Es wurde nichts in sie gedruckt, und eine Datei dieses Namens bleibt, wie sie war."},
  };
  const std::string document = MakeDocument({kFirst, kSecond});
  for (const Language& l : languages) {
    SCOPED_TRACE(l.german ? "German" : "English");
    auto window = Start({document});
    if (l.german) {
      ASSERT_NO_FATAL_FAILURE(SpeakGerman(*window));
    }
    const std::filesystem::path chosen = Dir / "job0.pdf";
    const std::vector<unsigned char> old = {'%', 'P', 'D', 'F', ' ', 'o', 'l', 'd'};
    kestrava::test::WriteFileBytes(chosen, old);
    const std::vector<std::string> before = FolderContents(Dir.path());
    Shown.clear();
    WithPrintDialog(*window, 0, [&](TfrmPrint& dialog) {
      // The page's size in inches, three digits at most, with the language's decimal separator.
      const int dpi = dialog.Printer().resolution();
      const QRect paper = dialog.Printer().pageLayout().fullRectPixels(dpi);
      const auto inches = [&](int pixels) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3g", double(pixels) / dpi);
        return ReplaceAll(text, ".", l.german ? "," : ".");
      };
      const std::string refused =
          ReplaceAll(l.margins, "%s", inches(paper.width()) + " x " + inches(paper.height()));
      for (QLineEdit* margin : {dialog.E1, dialog.E2, dialog.E3, dialog.E4}) margin->setText("30");
      EXPECT_EQ(dialog.VavodIvView1->toolTip().toStdString(), refused);
      QTest::mouseClick(dialog.btnPrint, Qt::LeftButton);
      EXPECT_EQ(Shown, std::vector<std::string>{refused});
      for (QLineEdit* margin : {dialog.E1, dialog.E2, dialog.E3, dialog.E4}) margin->setText("0");
      Shown.clear();
      kestrava::test::FileSizeLimit full(1024);
      QTest::mouseClick(dialog.btnPrint, Qt::LeftButton);
    });
    EXPECT_EQ(Shown, std::vector<std::string>{ReplaceAll(l.full, "%d", Dir.path().string())});
    EXPECT_EQ(ReadFileBytes(chosen), old);
    EXPECT_EQ(FolderContents(Dir.path()), before);
  }
}

// The images of a PDF as pdfimages lists them, one "<width>x<height> <colour> <bits> <encoding>"
// each ("image" is stored without loss, "jpeg" is not).
std::vector<std::string> PdfImages(const std::string& pdf) {
  std::string listing;
  EXPECT_EQ(RunTool({"pdfimages", "-list", pdf}, &listing), 0);
  // After the two lines of the heading: page, number, type, width, height, colour, components,
  // bits, encoding.
  std::istringstream lines(listing);
  std::string line;
  std::vector<std::string> images;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    int page = 0, number = 0, width = 0, height = 0, components = 0, bits = 0;
    std::string type, colour, encoding;
    if (fields >> page >> number >> type >> width >> height >> colour >> components >> bits >> encoding) {
      images.push_back(std::to_string(width) + "x" + std::to_string(height) + " " + colour + " " +
                       std::to_string(bits) + " " + encoding);
    }
  }
  return images;
}

// A PDF file takes each page in its own pixels: a page of more dots an inch than the printer's,
// at its normal size, goes in as its 60 x 80 pixels, not reduced to the printer's. Grey pages are
// written in grey (8-bit grey samples); a page that its annotations are drawn into is colour,
// and the printer's colour mode is left as it was.
TEST_F(PrintWindow, APdfFileTakesEachPageInItsOwnPixelsAndGreyPagesAsGrey) {
  if (!HaveTools({"pdfinfo", "pdftoppm", "pdfimages"})) GTEST_SKIP() << "poppler tools missing";
  auto window = Start({MakeDocument({kFirst, kSecond}, 1, {}, 4800)});
  const auto printed = [&](bool annotations) {
    QPrinter::ColorMode after = QPrinter::GrayScale;
    int32_t printerDpi = 0;
    WithPrintDialog(*window, 0, [&](TfrmPrint& dialog) {
      dialog.CB1->setCurrentIndex(0);
      dialog.CB_annotations->setChecked(annotations);
      dialog.Printer().setColorMode(QPrinter::Color);
      printerDpi = dialog.Printer().resolution();
      QTest::mouseClick(dialog.btnPrint, Qt::LeftButton);
      after = dialog.Printer().colorMode();
    });
    EXPECT_LT(printerDpi, 4800);
    EXPECT_EQ(after, QPrinter::Color);
    return PdfImages((Dir / "job0.pdf").string());
  };
  EXPECT_EQ(printed(false), (std::vector<std::string>{"60x80 gray 8 image", "60x80 gray 8 image"}));
  // The page its annotations are drawn into is colour; the other stays grey beside it.
  EXPECT_EQ(printed(true), (std::vector<std::string>{"60x80 gray 8 image", "60x80 rgb 8 jpeg"}));
}

// A job of a grey, a colour and a black-and-white page printed to a PDF file on A5 paper: every
// page is on A5, the grey page goes in as its own grey samples (DeviceGray, without loss) and
// the black-and-white page as one bit a pixel although the colour page beside them is colour;
// qpdf finds the file sound.
TEST_F(PrintWindow, APdfFileKeepsEachPagesKindBesideColourPagesOnThePaperChosen) {
  if (!HaveTools({"pdfinfo", "pdfimages", "qpdf"})) GTEST_SKIP() << "poppler tools or qpdf missing";
  const std::string file = MakeDocumentOf("mixed.tif", {ie8g, ie24RGB, ie1g}, 60, 80, [](TIEBitmap& page) {
    const TIEPixelFormat format = page.GetPixelFormat();
    for (int32_t y = 0; y < 80; ++y) {
      uint8_t* row = page.GetScanline(y);
      if (format == ie1g) std::fill(row, row + 8, 0);
      for (int32_t x = 0; x < 60; ++x) {
        const uint8_t grey = static_cast<uint8_t>((x * 4 + y * 3) % 256);
        if (format == ie8g) row[x] = grey;
        if (format == ie24RGB) row[3 * x] = grey, row[3 * x + 1] = 40, row[3 * x + 2] = 200;
        if (format == ie1g && (x / 3 + y / 5) % 2 == 0) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
  });
  auto window = Start({file});
  WithPrintDialog(*window, 0, [](TfrmPrint& dialog) {
    dialog.CB1->setCurrentIndex(0);
    dialog.CB_annotations->setChecked(false);
    dialog.Printer().setPageSize(QPageSize(QPageSize::A5));
    QTest::mouseClick(dialog.btnPrint, Qt::LeftButton);
  });
  const std::string pdf = (Dir / "job0.pdf").string();
  std::string out;
  EXPECT_EQ(RunTool({"qpdf", "--check", pdf}, &out), 0) << out;
  ASSERT_EQ(RunTool({"pdfinfo", "-f", "1", "-l", "3", pdf}, &out), 0);
  for (int page = 1; page <= 3; ++page) {
    const size_t at = out.find("Page    " + std::to_string(page) + " size:");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.substr(at, out.find('\n', at) - at), "Page    " + std::to_string(page) + " size:  420 x 595 pts (A5)");
  }
  EXPECT_EQ(PdfImages(pdf), (std::vector<std::string>{"60x80 gray 8 image", "60x80 rgb 8 jpeg", "60x80 gray 1 image"}));
  // The grey page's samples as they are in the document.
  const std::string stem = (Dir / "image").string();
  ASSERT_EQ(RunTool({"pdfimages", "-f", "1", "-l", "1", pdf, stem}), 0);
  std::optional<PnmImage> grey = ReadPnmFile(stem + "-000.pgm");
  if (!grey) grey = ReadPnmFile(stem + "-000.ppm");
  ASSERT_TRUE(grey.has_value());
  ASSERT_EQ(grey->width, 60);
  ASSERT_EQ(grey->height, 80);
  int differing = 0;
  for (int32_t y = 0; y < 80; ++y)
    for (int32_t x = 0; x < 60; ++x) differing += grey->At(x, y)[0] != (x * 4 + y * 3) % 256;
  EXPECT_EQ(differing, 0);
}

// Grey pages go into a PDF file as their own grey samples, without loss, in every size mode:
// pdfimages finds grey images stored without JPEG, and ImageMagick finds no pixel of them off
// the page's. A 16-bit page goes in as its high bytes (the PDF writer takes 8 bits a sample);
// its samples are bytes doubled (v x 257), so that its reduction to 8 bits is v however it is
// rounded.
TEST_F(PrintWindow, GreyPagesGoIntoAPdfFileAsTheirOwnSamplesInEverySizeMode) {
  if (!HaveTools({"pdfimages", "compare"})) GTEST_SKIP() << "poppler tools or ImageMagick missing";
  // Two letter-size pages: 8-bit and 16-bit grey.
  const std::string file = MakeDocumentOf("grey.tif", {ie8g, ie16g}, 170, 220, [](TIEBitmap& page) {
    for (int32_t y = 0; y < 220; ++y) {
      uint8_t* row = page.GetScanline(y);
      for (int32_t x = 0; x < 170; ++x) {
        const auto grey = static_cast<uint8_t>((x * 7 + y * 3 + x * y % 13) % 256);
        if (page.GetPixelFormat() == ie8g) {
          row[x] = grey;
        } else {
          row[2 * x] = row[2 * x + 1] = grey;
        }
      }
    }
  });
  auto window = Start({file});
  const char* const modes[] = {"normal", "fit to page", "stretch to page", "specified size"};
  for (int32_t mode = 0; mode < 4; ++mode) {
    SCOPED_TRACE(modes[mode]);
    WithPrintDialog(*window, 0, [mode](TfrmPrint& dialog) {
      dialog.CB1->setCurrentIndex(mode);
      dialog.E5->setText("3");
      dialog.E6->setText("5");
      QTest::mouseClick(dialog.btnPrint, Qt::LeftButton);
    });
    const std::string pdf = (Dir / "job0.pdf").string();
    EXPECT_EQ(PdfImages(pdf), (std::vector<std::string>{"170x220 gray 8 image", "170x220 gray 8 image"}));
    const std::string stem = (Dir / "image").string();
    ASSERT_EQ(RunTool({"pdfimages", "-png", pdf, stem}), 0);
    for (int page = 0; page < 2; ++page) {
      std::string differing;
      RunTool({"compare", "-metric", "AE", file + "[" + std::to_string(page) + "]",
               stem + "-00" + std::to_string(page) + ".png", "null:"},
              &differing, kestrava::test::ToolOutput::Stderr);
      EXPECT_EQ(differing, "0") << "page " << page + 1;
    }
  }
}

// Where the picture of a page lies on its sheet, in inches from the sheet's top left corner: the
// rows and columns of a drawing of the sheet (dpi dots an inch) where the page's grey shows.
struct TSheetBox {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
};
constexpr int kFaxGrey = 100;
TSheetBox PictureBox(int32_t width, int32_t height, double dpi, const std::function<int(int32_t x, int32_t y)>& grey) {
  int32_t left = width, top = height, right = -1, bottom = -1;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      if (std::abs(grey(x, y) - kFaxGrey) <= 30) {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x + 1);
        bottom = std::max(bottom, y + 1);
      }
  return {left / dpi, top / dpi, right / dpi, bottom / dpi};
}

void ExpectBoxNear(const TSheetBox& box, const TSheetBox& expected, double tolerance) {
  EXPECT_NEAR(box.Left, expected.Left, tolerance);
  EXPECT_NEAR(box.Top, expected.Top, tolerance);
  EXPECT_NEAR(box.Right, expected.Right, tolerance);
  EXPECT_NEAR(box.Bottom, expected.Bottom, tolerance);
}

// A fax page of 1728 x 1100 pixels at 204 x 98 dpi is 8.47 x 11.22 inches, upright. Printed to
// a PDF file on A4 paper (8.27 x 11.69 inches) with margins of a quarter inch, centred, it keeps
// those proportions in every size mode, on upright paper, with the window's "DPI" option off
// (the page keeps its pixels) and on (its pixels are made square): the picture lies where the
// inches say in the sheet pdftoppm draws, and in the preview, which shows the sheet the same.
TEST_F(PrintWindow, APageOfOblongPixelsPrintsInItsOwnProportionsInEverySizeMode) {
  if (!HaveTools({"pdfinfo", "pdftoppm", "pdfimages"})) GTEST_SKIP() << "poppler tools missing";
  const std::string file = MakeDocumentOf(
      "fax.tif", {ie8g}, 1728, 1100, [](TIEBitmap& page) { page.Fill(kFaxGrey); }, 204, 98);
  constexpr double kA4Width = 210 / 25.4, kA4Height = 297 / 25.4;
  struct Mode {
    const char* name;
    TSheetBox picture;  // inches, as much of it as lies on the sheet
  };
  // The area inside the margins is 7.768 x 11.193 inches.
  const Mode modes[] = {
      // 8.471 x 11.224 inches centred: wider than the sheet, a little taller than the area.
      {"normal", {0, 0.2342, kA4Width, 0.2342 + 11.2245}},
      // The width limits: 7.768 x 10.293 inches.
      {"fit to page", {0.25, 0.6999, 0.25 + 7.7677, 0.6999 + 10.2931}},
      {"stretch to page", {0.25, 0.25, kA4Width - 0.25, kA4Height - 0.25}},
      {"specified size", {2.1339, 3.3464, 2.1339 + 4, 3.3464 + 5}},
  };
  for (const bool squarePixels : {false, true}) {
    SCOPED_TRACE(squarePixels ? "DPI on" : "DPI off");
    auto window = Start({});
    window->Settings.DPI = squarePixels;
    ASSERT_TRUE(window->OpenFileEx(file));
    ASSERT_TRUE(WaitUntilLoaded(*window));
    if (!squarePixels) {
      ASSERT_EQ(window->VavodIvMView1->ImageOriginalHeight(0), 1100);
    }
    TSettings& s = window->Settings;
    s.Pr_Units = 0;
    s.Pr_TopMargin = s.Pr_LeftMargin = s.Pr_RightMargin = s.Pr_BottomMargin = "0.25";
    s.Pr_Width = "4";
    s.Pr_Height = "5";
    s.Pr_Position = 5;
    for (int32_t mode = 0; mode < 4; ++mode) {
      SCOPED_TRACE(modes[mode].name);
      s.Pr_Size = mode;
      WithPrintDialog(*window, 0, [&](TfrmPrint& dialog) {
        EXPECT_EQ(dialog.Printer().pageLayout().orientation(), QPageLayout::Portrait);
        dialog.Printer().setPageSize(QPageSize(QPageSize::A4));
        dialog.PrintPreview(nullptr);
        const QImage preview = dialog.PreviewImage();
        EXPECT_LT(preview.width(), preview.height());
        // The preview's sheet in inches of the paper.
        const double dots = preview.width() / kA4Width;
        ExpectBoxNear(PictureBox(preview.width(), preview.height(), dots,
                                 [&](int32_t x, int32_t y) { return qGray(preview.pixel(x, y)); }),
                      modes[mode].picture, 3 / dots);
        QTest::mouseClick(dialog.btnPrint, Qt::LeftButton);
      });
      const std::string pdf = (Dir / "job0.pdf").string();
      std::string info;
      ASSERT_EQ(RunTool({"pdfinfo", pdf}, &info), 0);
      const size_t at = info.find("Page size:");
      ASSERT_NE(at, std::string::npos) << info;
      double paperWidth = 0, paperHeight = 0;
      std::string by;
      std::istringstream(info.substr(at + 10)) >> paperWidth >> by >> paperHeight;
      EXPECT_NEAR(paperWidth, kA4Width * 72, 1) << info;
      EXPECT_NEAR(paperHeight, kA4Height * 72, 1) << info;
      if (!squarePixels) {
        EXPECT_EQ(PdfImages(pdf), std::vector<std::string>{"1728x1100 gray 8 image"});
      }
      const std::string stem = (Dir / "sheet").string();
      ASSERT_EQ(RunTool({"pdftoppm", "-r", "40", "-gray", "-singlefile", pdf, stem}), 0);
      const std::optional<PnmImage> sheet = ReadPnmFile(stem + ".pgm");
      ASSERT_TRUE(sheet.has_value());
      ExpectBoxNear(PictureBox(sheet->width, sheet->height, 40, [&](int32_t x, int32_t y) { return sheet->At(x, y)[0]; }),
                    modes[mode].picture, 0.06);
    }
  }
}

TEST_F(PrintWindow, UnitsStepsKeysAndTheSettingsWrittenBack) {
  auto window = Start({MakeDocument({kFirst, kSecond})});
  window->Settings.Pr_TopMargin = "1";
  window->Settings.Pr_LeftMargin = "1.234";
  window->Settings.Pr_RightMargin = "0";
  window->Settings.Pr_Units = 0;
  window->Settings.Pr_Position = 7;
  WithPrintDialog(*window, 0, [](TfrmPrint& dialog) {
    EXPECT_TRUE(dialog.SpeedButtons[6]->isChecked());
    QTest::mouseClick(dialog.RB2, Qt::LeftButton);
    EXPECT_EQ(dialog.UnitsCode, 3);
    EXPECT_EQ(dialog.E1->text(), "2.54");
    QTest::mouseClick(dialog.RB1, Qt::LeftButton);
    EXPECT_EQ(dialog.E1->text(), "1");
    // Up on 1.234: cut to 1.23, then a hundredth more.
    QTest::mouseClick(dialog.UpDowns[1]->Up, Qt::LeftButton);
    EXPECT_EQ(dialog.E2->text(), "1.24");
    QTest::mouseClick(dialog.UpDowns[2]->Down, Qt::LeftButton);
    EXPECT_EQ(dialog.E3->text(), "0");
    // One separator, digits only.
    dialog.E4->clear();
    QTest::keyClicks(dialog.E4, "1.2.3a,4");
    EXPECT_EQ(dialog.E4->text(), "1.234");
    dialog.ECopies->clear();
    QTest::keyClicks(dialog.ECopies, "2.5");
    EXPECT_EQ(dialog.ECopies->text(), "25");
    // The size edits follow the size mode.
    dialog.CB1->setCurrentIndex(3);
    EXPECT_TRUE(dialog.E5->isEnabled());
    dialog.CB1->setCurrentIndex(1);
    EXPECT_FALSE(dialog.E5->isEnabled());
    QTest::mouseClick(dialog.SpeedButtons[2], Qt::LeftButton);
    QTest::mouseClick(dialog.RB2, Qt::LeftButton);
    dialog.E7->clear();
  });
  EXPECT_EQ(window->Settings.Pr_Units, 1);
  EXPECT_EQ(window->Settings.Pr_TopMargin, "2.54");
  EXPECT_EQ(window->Settings.Pr_LeftMargin, "3.15");
  EXPECT_EQ(window->Settings.Pr_Position, 3);
  EXPECT_EQ(window->Settings.Pr_Size, 1);
  EXPECT_EQ(window->Settings.Pr_Gamma, "");
}

TEST_F(PrintWindow, PreviewIsRedrawnOnEveryChange) {
  auto window = Start({MakeDocument({kFirst, kSecond})});
  WithPrintDialog(*window, 0, [](TfrmPrint& dialog) {
    dialog.E1->setText("0");
    dialog.E2->setText("0");
    dialog.E3->setText("0");
    dialog.E4->setText("0");
    dialog.CB1->setCurrentIndex(2);
    const QImage stretched = dialog.PreviewImage();
    ASSERT_FALSE(stretched.isNull());
    // Stretched over the whole page: the page's grey in a corner.
    EXPECT_LT(qGray(stretched.pixel(3, 3)), 128);
    dialog.CB1->setCurrentIndex(0);
    QTest::mouseClick(dialog.SpeedButtons[8], Qt::LeftButton);
    const QImage normal = dialog.PreviewImage();
    EXPECT_EQ(qGray(normal.pixel(3, 3)), 255) << "3 x 4 inches at the bottom right leave the top left white";
    EXPECT_LT(qGray(normal.pixel(normal.width() - 3, normal.height() - 3)), 128);
  });
}

TEST_F(PrintWindow, TheDpiOptionReachesThePrintStripAndThePreview) {
  auto window = Start({MakeDocument({kFirst})});
  for (const bool dpi : {false, true}) {
    window->Settings.DPI = dpi;
    WithPrintDialog(*window, 0, [dpi](TfrmPrint& dialog) {
      EXPECT_EQ(dialog.VavodIvMView1->GetMIO().AutoAdjustDPI, dpi);
      EXPECT_EQ(dialog.PrintView->IO().AutoAdjustDPI, dpi);
    });
  }
}

TEST_F(PrintWindow, PrinterSetUpWorksOnTheDialogsPrinterAndThePreviewFollowsIt) {
  auto window = Start({MakeDocument({kFirst})});
  WithPrintDialog(*window, 0, [this](TfrmPrint& dialog) {
    dialog.Printer().setOutputFileName(QString::fromStdString((Dir / "setup.pdf").string()));
    for (QLineEdit* margin : {dialog.E1, dialog.E2, dialog.E3, dialog.E4}) margin->setText("0");
    dialog.CB1->setCurrentIndex(2);
    // A page of 3 x 4 inches: a portrait printer page.
    ASSERT_EQ(dialog.Printer().pageLayout().orientation(), QPageLayout::Portrait);
    const QSize portrait = dialog.PreviewImage().size();
    ASSERT_LT(portrait.width(), portrait.height());

    // Cancelled: the page turned meanwhile on the dialog's printer shows in the preview.
    QPrinter* setUp = nullptr;
    QTimer::singleShot(0, [&] {
      auto* setup = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
      if (setup == nullptr) return;
      setUp = setup->printer();
      setUp->setPageOrientation(QPageLayout::Landscape);
      setup->reject();
    });
    QTest::mouseClick(dialog.btnSetup, Qt::LeftButton);
    ASSERT_NE(setUp, nullptr) << "no set-up dialog";
    EXPECT_EQ(setUp, &dialog.Printer());
    const QSize landscape = dialog.PreviewImage().size();
    EXPECT_GT(landscape.width(), landscape.height());

    // OK: the choice shows the printer the set-up left, the PDF file here.
    bool accepted = false;
    QTimer::singleShot(0, [&] {
      auto* setup = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
      if (setup == nullptr) return;
      accepted = true;
      setup->accept();
    });
    QTest::mouseClick(dialog.btnSetup, Qt::LeftButton);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(dialog.CB_Printers->currentIndex(), dialog.CB_Printers->count() - 1);
    EXPECT_EQ(dialog.Printer().outputFormat(), QPrinter::PdfFormat);
    EXPECT_FALSE(dialog.PreviewImage().isNull());
  });
}

TEST_F(PrintWindow, LargeThumbnailsLeaveTheSettingsAndThePrintGroupTheRoomTheyNeed) {
  auto window = Start({MakeDocument({kFirst, kSecond})});
  window->Settings.ThSize = 300;
  WithPrintDialog(*window, 0, [](TfrmPrint& dialog) {
    QApplication::processEvents();
    auto* print = dialog.findChild<QGroupBox*>("Gr4");
    ASSERT_NE(print, nullptr);
    const auto inDialog = [&](QWidget* widget) { return QRect(widget->mapTo(&dialog, QPoint()), widget->size()); };
    EXPECT_FALSE(inDialog(print).intersects(inDialog(dialog.VavodIvView1))) << "the preview lies over the settings";
    EXPECT_TRUE(dialog.rect().contains(inDialog(print)));
    std::vector<QRect> taken;
    for (QWidget* control : std::initializer_list<QWidget*>{dialog.CB2, dialog.findChild<QLabel*>("L8"), dialog.ECopies,
                                                            dialog.UpDown8, dialog.CB_Collate, dialog.Image1,
                                                            dialog.CB_annotations}) {
      ASSERT_NE(control, nullptr);
      const QRect at = control->geometry();
      const QString name = control->objectName();
      EXPECT_TRUE(print->contentsRect().contains(at)) << name.toStdString();
      EXPECT_GE(at.width(), control->minimumSizeHint().width()) << name.toStdString();
      EXPECT_GE(at.height(), control->minimumSizeHint().height()) << name.toStdString();
      for (const QRect& other : taken) EXPECT_FALSE(at.intersects(other)) << name.toStdString();
      taken.push_back(at);
    }
  });
}

TEST_F(PrintWindow, AnnotationsPrintWithAKnownPasswordAndALockedPagePrintsWithout) {
  if (!HaveTools({"pdfinfo", "pdftoppm"})) GTEST_SKIP() << "poppler tools missing";
  auto window = Start({MakeDocument({255}, 0, "secret")});
  const auto printed = [&](bool annotations) {
    WithPrintDialog(*window, 0, [annotations](TfrmPrint& dialog) {
      dialog.CB1->setCurrentIndex(0);
      QTest::mouseClick(dialog.SpeedButtons[4], Qt::LeftButton);
      dialog.CB_annotations->setChecked(annotations);
      QTest::mouseClick(dialog.btnPrint, Qt::LeftButton);
    });
    return PageGreys((Dir / "job0.pdf").string()).at(0);
  };
  // Locked: the password request is cancelled, the page prints as it is.
  int asked = 0;
  window->frmPasswordGet->Ask = [&](TfrmPasswordGet&) {
    ++asked;
    return false;
  };
  EXPECT_EQ(printed(true), 255);
  EXPECT_GE(asked, 1);
  // Known: printed with the box, without asking.
  window->Doc.DocumentPasswords.Add("secret");
  asked = 0;
  EXPECT_LT(printed(true), 60);
  EXPECT_EQ(asked, 0);
  // Not asked for: the page alone.
  EXPECT_EQ(printed(false), 255);
}

}  // namespace
