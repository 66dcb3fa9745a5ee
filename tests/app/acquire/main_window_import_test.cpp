// PDF and MDI import through the main window: Ghostscript documents rendered page by page and
// compared with pdftoppm run directly, a renderer that crashes on one page, ESC during an
// import into an edited document, a document locked by a password, the resolution dialog, and
// a stand-in MDI converter.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <fstream>
#include <functional>

#include "annotations/ievect.h"
#include "app/acquire/dpi_dialog.h"
#include "app/acquire/pdf_import.h"
#include "app/model/user_folders.h"
#include "core/iebitmap.h"
#include "core/iefilebuffer.h"
#include "core/ievirtualimagelist.h"
#include "io/ioparams.h"
#include "io/ioparams_dialog.h"
#include "io/vavodivmio.h"
#include "tests/app/main_window_fixture.h"
#include "tests/app/mask_dialog.h"
#include "tests/app/preview_drawing.h"
#include "tests/support/pnm_image.h"
#include "tests/support/test_support.h"
#include "views/vavodivmview.h"

namespace {

using kestrava::test::HaveTools;
using kestrava::test::RunTool;
using kestrava::test::ScopedEnv;

class ImportWindow : public MainWindowFixture {
 protected:
  // A PDF of pages of the paper size, each with its number and a few shapes, made by Ghostscript.
  std::string MakePdf(const std::string& name, int32_t pages, const std::string& paper = "a7") {
    const std::filesystem::path ps = Dir / (name + ".ps");
    std::ofstream out(ps);
    out << "%!PS\n";
    for (int32_t i = 1; i <= pages; ++i) {
      out << "/Helvetica findfont 24 scalefont setfont 20 150 moveto (Page " << i << ") show\n"
          << (i % 3) * 0.3 << " 0.2 0.6 setrgbcolor 30 " << 20 + i * 5 << " 80 40 rectfill showpage\n";
    }
    out.close();
    const std::string pdf = (Dir / (name + ".pdf")).string();
    EXPECT_EQ(RunTool({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-sPAPERSIZE=" + paper,
                       "-o", pdf, ps.string()}),
              0);
    return pdf;
  }

  // An empty window whose resolution dialog picks position index (or leaves it as it is).
  std::unique_ptr<TfrmMain> StartImporting(int32_t index = -1) {
    auto window = Start({});
    window->ShowDpiDialog = [this, index](TfrmDPI& dialog) {
      DialogShown = dialog.CB_DPI->currentIndex();
      if (index >= 0) dialog.CB_DPI->setCurrentIndex(index);
      dialog.reject();
    };
    return window;
  }

  // A renderer first on PATH that notes each run's pages ("first-last") and runs body, then the
  // real pdftoppm (as $REAL) on its arguments: -r DPI -f FIRST -l LAST FILE.
  std::unique_ptr<ScopedEnv> Renderer(const std::string& body) {
    return StandIn("pdftoppm", "REAL='" + FindProgram("pdftoppm") + "'\necho \"$4-$6\" >> '" + (Dir / "runs").string() +
                                   "'\n" + body + "\nexec \"$REAL\" \"$@\"");
  }
  // A renderer that draws the pages before page 2 and crashes inside page 2, after its header
  // and a few rows; each run's pages are noted.
  std::unique_ptr<ScopedEnv> CrashingInPage2() {
    return Renderer("if [ \"$4\" -le 2 ] && [ \"$6\" -ge 2 ]; then\n"
                    "  [ \"$4\" -lt 2 ] && \"$REAL\" -r \"$2\" -f \"$4\" -l 1 \"$7\"\n"
                    "  \"$REAL\" -r \"$2\" -f 2 -l 2 \"$7\" | head -c 5000\n"
                    "  kill -SEGV $$\n"
                    "fi");
  }

  // A PDF of three pages whose page 2 is 200 inches square: at 72 dpi 14400 x 14400 pixels,
  // more than the renderer is asked to draw ("" when Ghostscript fails).
  std::string MakeLargeMiddlePagePdf() {
    const std::filesystem::path ps = Dir / "large.ps";
    std::ofstream(ps) << "%!PS\n"
                      << "<< /PageSize [210 298] >> setpagedevice 0 0 1 setrgbcolor 10 10 50 50 rectfill showpage\n"
                      << "<< /PageSize [14400 14400] >> setpagedevice 10 10 50 50 rectfill showpage\n"
                      << "<< /PageSize [210 298] >> setpagedevice 1 0 0 setrgbcolor 10 10 50 50 rectfill showpage\n";
    const std::string pdf = (Dir / "large.pdf").string();
    return RunTool({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-o", pdf, ps.string()}) == 0
               ? pdf
               : std::string();
  }

  std::vector<std::string> Runs() const {
    std::vector<std::string> lines;
    std::ifstream in(Dir / "runs");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // True when the strip's page index has the samples pdftoppm renders for page of pdf at dpi.
  bool SameAsPdftoppm(TfrmMain& window, int32_t index, const std::string& pdf, int32_t page, int32_t dpi) {
    const std::string base = (Dir / ("oracle" + std::to_string(page))).string();
    if (RunTool({"pdftoppm", "-r", std::to_string(dpi), "-f", std::to_string(page), "-l", std::to_string(page),
                 "-singlefile", pdf, base}) != 0)
      return false;
    const std::optional<kestrava::test::PnmImage> oracle = kestrava::test::ReadPnmFile(base + ".ppm");
    std::filesystem::remove(base + ".ppm");
    TIEBitmap image;
    if (!oracle || oracle->channels != 3 || !window.VavodIvMView1->CopyToIEBitmap(index, image) ||
        image.GetPixelFormat() != ie24RGB || image.GetWidth() != oracle->width || image.GetHeight() != oracle->height)
      return false;
    for (int32_t y = 0; y < image.GetHeight(); ++y) {
      const uint8_t* row = image.GetScanline(y);
      for (int32_t x = 0; x < image.GetWidth(); ++x) {
        const uint8_t* rgb = oracle->At(x, y);
        // Our rows are blue, green, red.
        if (row[x * 3] != rgb[2] || row[x * 3 + 1] != rgb[1] || row[x * 3 + 2] != rgb[0]) return false;
      }
    }
    return true;
  }

  // Which pages of the strip are marked as not read.
  static std::vector<bool> FailedPages(TfrmMain& window) {
    std::vector<bool> failed;
    for (const TPageCaption& caption : window.PageCaptions) failed.push_back(caption.LoadFailed);
    return failed;
  }

  // A stand-in program first on PATH.
  std::unique_ptr<ScopedEnv> StandIn(const std::string& name, const std::string& body) {
    std::filesystem::create_directories(Dir / "bin");
    const std::string script = (Dir / "bin" / name).string();
    std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
    ::chmod(script.c_str(), 0700);
    return std::make_unique<ScopedEnv>("PATH", (Dir / "bin").string() + ":" + std::getenv("PATH"));
  }

  int32_t DialogShown = -1;
};

TEST_F(ImportWindow, PagesEqualPdftoppmAtTheChosenResolution) {
  if (!HaveTools({"gs", "pdftoppm", "tiffinfo"})) GTEST_SKIP() << "poppler, Ghostscript or libtiff tools missing";
  const std::string pdf = MakePdf("twelve", 12);
  auto window = StartImporting(6);
  ASSERT_TRUE(window->OpenFileEx(pdf));
  EXPECT_EQ(DialogShown, 2) << "the default position";
  EXPECT_EQ(SettingValue("DPI_idx"), 6) << "kept although the dialog was cancelled";
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 12);
  // Every page is in the strip's store, read from where the renderer wrote it; the pages in
  // view have their thumbnails, made once each.
  int32_t first = 0, last = -1;
  window->VavodIvMView1->VisibleRange(first, last);
  ASSERT_LT(last, 11);
  EXPECT_EQ(window->VavodIvMView1->Images().ImageCount(), 12);
  window->VavodIvMView1->Render();
  EXPECT_EQ(window->VavodIvMView1->GetThumbnailsMade(), last - first + 1);
  for (int32_t page = 1; page <= 12; ++page) {
    EXPECT_TRUE(SameAsPdftoppm(*window, page - 1, pdf, page, 300)) << "page " << page;
    EXPECT_EQ(window->PageProperties[page - 1].PageDpiX, 300);
  }
  EXPECT_TRUE(window->Doc.Modified);
  EXPECT_TRUE(window->Doc.NewDocument);
  EXPECT_EQ(window->Doc.DocFileName, (Dir / "twelve.tif").string());

  const std::string saved = (Dir / "saved.tif").string();
  ASSERT_TRUE(window->SaveAsTo(saved));
  std::string info;
  ASSERT_EQ(RunTool({"tiffinfo", saved}, &info), 0);
  size_t found = 0, pages = 0;
  for (size_t at = info.find("Resolution: 300, 300 pixels/inch"); at != std::string::npos;
       at = info.find("Resolution: 300, 300 pixels/inch", at + 1))
    ++found;
  for (size_t at = info.find("TIFF Directory"); at != std::string::npos; at = info.find("TIFF Directory", at + 1)) ++pages;
  EXPECT_EQ(pages, 12u);
  EXPECT_EQ(found, 12u) << info.substr(0, 2000);
}

TEST_F(ImportWindow, APageTheRendererCannotDrawKeepsItsPlaceMarkedUnreadable) {
  if (!HaveTools({"gs", "pdftoppm"})) GTEST_SKIP() << "poppler or Ghostscript missing";
  const std::string pdf = MakePdf("three", 3);
  auto path = CrashingInPage2();
  auto window = StartImporting(0);
  ASSERT_TRUE(window->OpenFileEx(pdf));
  EXPECT_EQ(FailedPages(*window), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(window->VavodIvMView1->Images().ImageCount(), 3) << "page 2 is the placeholder alone";
  EXPECT_EQ(window->PageCaptions[0].Width, 210);  // A7 at 72 dpi
  EXPECT_EQ(window->PageCaptions[2].Width, 210);
  // One run for the document; after the crash, one for the pages after the broken page.
  EXPECT_EQ(Runs(), (std::vector<std::string>{"1-3", "3-3"}));
}

// A page the renderer could not draw (it broke off inside the page, or the page is too large to
// draw) is a page that could not be read, with nothing stored of it: its stand-in picture is no
// page. A save into TIFF, DCX or GIF, which has nothing to write for it, is refused before anything
// is written, naming it, as any save of a page it cannot write; a PDF leaves it out once the user
// agrees (pdfinfo); an extraction into TIFF leaves it out and says so (tiffinfo); a turn passes it
// over. Before, its stand-in picture was saved, extracted and turned as a page of the document.
TEST_F(ImportWindow, APageTheRendererCouldNotDrawIsNoPageForAnyCommand) {
  if (!HaveTools({"gs", "pdftoppm", "pdfinfo", "tiffinfo"})) GTEST_SKIP() << "poppler, Ghostscript or libtiff tools missing";
  const std::string refused = "Page(s) 2 could not be read and cannot be written into this file; nothing was saved.";
  const std::string leftOut = "Page(s) 2 could not be read: they are left out.";
  IESetParamsDialog([](TIEParamsDialogRequest&) { return true; });
  struct Case {
    const char* name;
    std::function<std::string()> pdf;
    std::function<std::unique_ptr<ScopedEnv>()> renderer;
  };
  const Case cases[] = {
      {"the renderer broke off", [&] { return MakePdf("three", 3); }, [&] { return CrashingInPage2(); }},
      {"too large to draw", [&] { return MakeLargeMiddlePagePdf(); }, [] { return std::unique_ptr<ScopedEnv>(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = c.pdf();
    ASSERT_FALSE(pdf.empty());
    const auto path = c.renderer();
    const std::filesystem::path out = Dir / std::filesystem::path(pdf).stem();
    std::filesystem::create_directories(out);
    auto window = StartImporting(0);
    ASSERT_TRUE(window->OpenFileEx(pdf));
    ASSERT_EQ(FailedPages(*window), (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(window->VavodIvMView1->GetMIO().LacksOwnImage(1));
    for (const char* name : {"saved.tif", "saved.dcx", "saved.gif"}) {
      SCOPED_TRACE(name);
      Shown.clear();
      EXPECT_FALSE(window->SaveAsTo((out / name).string()));
      EXPECT_EQ(Shown, std::vector<std::string>{refused});
      EXPECT_FALSE(std::filesystem::exists(out / name));
    }
    Shown.clear();
    Answer = QMessageBox::Yes;
    ASSERT_TRUE(window->SaveAsTo((out / "saved.pdf").string()));
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(Shown[0].rfind("Page(s) 2 could not be read", 0), 0u) << Shown[0];
    std::string info;
    ASSERT_EQ(RunTool({"pdfinfo", (out / "saved.pdf").string()}, &info), 0);
    EXPECT_NE(info.find("Pages:           2\n"), std::string::npos) << info;

    Shown.clear();
    kestrava::test::AnswerMaskDialog(*window, out.string() + "/", {"$F-all"});
    window->findChild<QAction*>("mp_TIFF_1all")->trigger();
    ASSERT_FALSE(Shown.empty());
    EXPECT_NE(Shown.back().find(leftOut), std::string::npos) << Shown.back();
    std::string pages;
    ASSERT_EQ(RunTool({"tiffinfo", (out / (out.filename().string() + "-all.tif")).string()}, &pages), 0);
    size_t directories = 0;
    for (size_t at = pages.find("TIFF Directory"); at != std::string::npos; at = pages.find("TIFF Directory", at + 1))
      ++directories;
    EXPECT_EQ(directories, 2u);

    Shown.clear();
    window->VavodIvMView1->SetSelectedImage(1);
    window->btnRotateRight->trigger();
    EXPECT_EQ(Shown, std::vector<std::string>{"Page(s) 2 could not be read: they are left as their file holds them."});
    EXPECT_EQ(window->VavodIvMView1->ImageInfoText(1)->Caption, "Unreadable");
  }
}

// A page of 64 MB or more (here 4800 x 4800 pixels, 66 MB) is read from the renderer's file into
// a file of its own on the temporary disk and taken by the strip as it lies there: the strip's store never holds it (it would then be on
// the disk twice), and a copy of it shares its file. Its reduced preview is made off the
// window's thread as for a page opened, and the thumbnail and the fitted view draw from it.
TEST_F(ImportWindow, ALargePageIsTakenWhereItWasRead) {
  if (!HaveTools({"gs", "pdftoppm"})) GTEST_SKIP() << "poppler or Ghostscript missing";
  const std::filesystem::path ps = Dir / "large.ps";
  std::ofstream(ps) << "%!PS\n"
                    << "<< /PageSize [210 298] >> setpagedevice 0 0 1 setrgbcolor 10 10 50 50 rectfill showpage\n"
                    << "<< /PageSize [4800 4800] >> setpagedevice 0.2 0.5 0.8 setrgbcolor 100 300 4000 2000 rectfill "
                       "1 0 0 setrgbcolor 4000 4500 100 200 rectfill showpage\n";
  const std::string pdf = (Dir / "large.pdf").string();
  ASSERT_EQ(RunTool({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-o", pdf, ps.string()}), 0);
  auto window = StartImporting(0);
  ASSERT_TRUE(window->OpenFileEx(pdf));
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 2);
  EXPECT_EQ(FailedPages(*window), (std::vector<bool>{false, false}));
  const TIEVirtualImageList& store = window->VavodIvMView1->Images();
  EXPECT_EQ(store.ImageCount(), 1) << "the small page alone";
  EXPECT_LT(store.GetPlannedSize(), int64_t{1} << 20) << "the store never made room for the large page";
  TIEBitmap copy;
  ASSERT_TRUE(window->VavodIvMView1->CopyToIEBitmap(1, copy));
  EXPECT_EQ(copy.GetLocation(), ieFile);
  copy.FreeImage(true);
  EXPECT_TRUE(SameAsPdftoppm(*window, 1, pdf, 2, 72));
  EXPECT_TRUE(SameAsPdftoppm(*window, 0, pdf, 1, 72));
  // The preview has the page's blue box where the page has it (row 3500 from the top lies 1300
  // points above the bottom edge, inside the box drawn from 300 to 2300), white above it.
  window->VavodIvMView1ImageSelect(1);
  {
    const std::shared_ptr<TIEBitmap> page = window->VavodIvMView1->GetTIEBitmap(1);
    ASSERT_NE(page, nullptr);
    TIEBitmap* preview = page->GetPreview();
    ASSERT_NE(preview, nullptr) << "the import made no preview of its large page";
    ASSERT_EQ(preview->GetPixelFormat(), ie24RGB);
    const double scale = preview->GetWidth() / 4800.0;
    const TIERGBTriple box = preview->GetPixel24(static_cast<int32_t>(2400 * scale), static_cast<int32_t>(3500 * scale));
    const TIERGBTriple white = preview->GetPixel24(static_cast<int32_t>(2400 * scale), static_cast<int32_t>(600 * scale));
    EXPECT_NEAR(box.r, 51, 2);
    EXPECT_NEAR(box.g, 128, 2);
    EXPECT_NEAR(box.b, 204, 2);
    EXPECT_EQ(white, (TIERGBTriple{255, 255, 255}));
    window->VavodIvMView1->ReleaseBitmap(page.get(), false);
  }
  kestrava::test::ExpectDrawnFromPreview(*window, 1);
}

TEST_F(ImportWindow, PagesTooLargeToRenderAreRefusedWithTheReasonAndTheRestComes) {
  if (!HaveTools({"gs", "pdftoppm"})) GTEST_SKIP() << "poppler or Ghostscript missing";
  // Page 2 is 200 inches square: at 72 dpi 14400 x 14400 pixels, more than the renderer is
  // asked to draw. Nothing of it is rendered; pages 1 and 3 come in their own runs.
  const std::string pdf = MakeLargeMiddlePagePdf();
  ASSERT_FALSE(pdf.empty());
  auto path = Renderer("");
  auto window = StartImporting(0);
  ASSERT_TRUE(window->OpenFileEx(pdf));
  EXPECT_EQ(FailedPages(*window), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(Runs(), (std::vector<std::string>{"1-1", "3-3"}));
  ASSERT_FALSE(Shown.empty());
  EXPECT_NE(Shown.back().find("Page(s) 2 could not be rendered"), std::string::npos) << Shown.back();
  EXPECT_NE(Shown.back().find("At 72 dpi the page is 14400 x 14400 pixels"), std::string::npos) << Shown.back();
}

TEST_F(ImportWindow, ADocumentTheTemporaryDiskCannotTakeIsRefusedBeforeItsFirstPage) {
  if (!HaveTools({"gs", "pdftoppm"})) GTEST_SKIP() << "poppler or Ghostscript missing";
  const std::string pdf = MakePdf("three", 3);
  auto path = Renderer("");
  auto window = StartImporting(0);
  // No disk can keep this much free for the system.
  const int64_t reserve = IETempDiskReserve;
  IETempDiskReserve = int64_t{1} << 60;
  Shown.clear();
  EXPECT_FALSE(window->OpenFileEx(pdf));
  IETempDiskReserve = reserve;
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 0);
  EXPECT_TRUE(Runs().empty()) << "nothing rendered";
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_NE(Shown[0].find("Could not open file \"" + pdf + "\"."), std::string::npos) << Shown[0];
  EXPECT_NE(Shown[0].find("MB of temporary space"), std::string::npos) << Shown[0];
  EXPECT_EQ(window->Doc.Busy, TDocumentBusy::Idle);
}

TEST_F(ImportWindow, PagesTheTemporaryDiskCannotTakeStopTheImportWithTheReason) {
  if (!HaveTools({"gs", "pdftoppm"})) GTEST_SKIP() << "poppler or Ghostscript missing";
  const std::string pdf = MakePdf("a4", 3, "a4");
  // The renderer draws page 1, then waits until the test has filled the temporary disk and
  // stops inside page 2: the run after it, for page 3, finds no room for its page.
  const std::string go = (Dir / "go").string();
  auto path = Renderer("if [ \"$4\" = 1 ]; then\n"
                       "  \"$REAL\" -r \"$2\" -f 1 -l 1 \"$7\"\n"
                       "  while [ ! -e '" + go + "' ]; do sleep 0.05; done\n"
                       "  exit 0\n"
                       "fi");
  auto window = StartImporting(0);
  const int64_t reserve = IETempDiskReserve;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, window.get(), [&] {
    if (window->PageCaptions.empty() || window->PageCaptions[0].Loading) return;
    poll.stop();
    IETempDiskReserve = int64_t{1} << 60;
    std::ofstream(go).close();
  });
  poll.start();
  Shown.clear();
  const bool imported = window->OpenFileEx(pdf);
  IETempDiskReserve = reserve;
  EXPECT_FALSE(imported);
  EXPECT_EQ(Runs(), std::vector<std::string>{"1-3"}) << "no run for pages the disk cannot take";
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 0) << "no page counts as read";
  EXPECT_FALSE(window->Doc.Modified);
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_NE(Shown[0].find("is full: page 3 needs about 2 MB of temporary space. Nothing was imported."),
            std::string::npos)
      << Shown[0];
  EXPECT_EQ(window->Doc.Busy, TDocumentBusy::Idle);
}

TEST_F(ImportWindow, EscRemovesOnlyTheImportsPages) {
  if (!HaveTools({"gs", "pdftoppm", "convert"})) GTEST_SKIP() << "tools missing";
  const std::string document = (Dir / "five.tif").string();
  ASSERT_EQ(RunTool({"convert", "-size", "60x40", "xc:red", "xc:green", "xc:blue", "xc:white", "xc:black", document}), 0);
  const std::string pdf = MakePdf("six", 6);
  // The renderer draws pages 1 and 2, says it has started page 3, then takes long; it would say
  // it had finished if ESC did not stop it.
  const std::string started = (Dir / "page3.started").string(), finished = (Dir / "page3.finished").string();
  auto path = Renderer("if [ \"$4\" -le 3 ] && [ \"$6\" -ge 3 ]; then\n"
                       "  [ \"$4\" -lt 3 ] && \"$REAL\" -r \"$2\" -f \"$4\" -l 2 \"$7\"\n"
                       "  : > '" + started + "'; sleep 30; : > '" + finished + "'; exit 0\n"
                       "fi");
  auto window = Start({document});
  window->ShowDpiDialog = [](TfrmDPI& dialog) { dialog.accept(); };
  // An edit first: the document is modified and its undo log has a line.
  window->VavodIvMView1ImageSelect(1);
  window->Action("mnuRotateLeft")->trigger();
  ASSERT_TRUE(window->Doc.Modified);
  const int32_t lines = window->History.Count();
  const std::string name = window->Doc.DocFileName;
  // The status bar counts the document's pages ("Pg. 2 of 5"), also when the message saying
  // that the import stopped is up.
  const QString status = window->RzGlyph1->text();
  ASSERT_TRUE(status.startsWith("Pg. 2 of 5")) << status.toStdString();
  QString statusAtMessage;
  window->ShowMessage = [&](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
    Shown.push_back(text.toStdString());
    statusAtMessage = window->RzGlyph1->text();
    return QMessageBox::Ok;
  };
  // While page 3 is being rendered: the pages are in a file with no name, so that the
  // temporary folder shows nothing of the import. Then ESC. Afterwards the program holds no
  // more files there than before (the renderer's file went with the import's pages).
  const std::string temp = GetDir("temp");
  const auto entries = [&temp] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(temp)) names.push_back(entry.path().string());
    return names;
  };
  const auto held = [&temp] {
    int32_t files = 0;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd"))
      files += std::filesystem::read_symlink(fd.path(), ec).string().starts_with(temp) ? 1 : 0;
    return files;
  };
  const std::vector<std::string> before = entries();
  const int32_t heldBefore = held();
  std::vector<std::string> during;
  int32_t heldDuring = 0;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, window.get(), [&] {
    if (!std::filesystem::exists(started)) return;
    poll.stop();
    during = entries();
    heldDuring = held();
    QTest::keyClick(window.get(), Qt::Key_Escape);
  });
  poll.start();
  EXPECT_FALSE(window->OpenFileEx(pdf));
  EXPECT_TRUE(std::filesystem::exists(started));
  EXPECT_FALSE(std::filesystem::exists(finished)) << "the renderer was left to finish";
  EXPECT_EQ(during, before);
  EXPECT_EQ(heldDuring, heldBefore + 1) << "the renderer's file";
  EXPECT_EQ(held(), heldBefore);
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 5);
  EXPECT_EQ(window->PageCaptions.size(), 5u);
  EXPECT_EQ(window->PageProperties.Count(), 5);
  EXPECT_EQ(window->History.Count(), lines);
  EXPECT_EQ(window->Doc.DocFileName, name);
  EXPECT_TRUE(window->Doc.Modified);
  EXPECT_EQ(window->Doc.Busy, TDocumentBusy::Idle);
  EXPECT_EQ(Shown, std::vector<std::string>{"Aborted by user."});
  EXPECT_EQ(statusAtMessage, status);
  EXPECT_EQ(window->RzGlyph1->text(), status);
  EXPECT_EQ(window->VavodIvMView1->SelectedImage(), 1);
}

TEST_F(ImportWindow, ImportIntoAnOpenDocumentIsOneMergeLine) {
  if (!HaveTools({"gs", "pdftoppm", "convert"})) GTEST_SKIP() << "tools missing";
  const std::string document = (Dir / "two.tif").string();
  ASSERT_EQ(RunTool({"convert", "-size", "60x40", "xc:red", "xc:green", document}), 0);
  const std::string pdf = MakePdf("three", 3);
  auto window = Start({document});
  window->ShowDpiDialog = [](TfrmDPI& dialog) { dialog.CB_DPI->setCurrentIndex(0); };
  ASSERT_TRUE(window->OpenFileEx(pdf));
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 5);
  EXPECT_EQ(window->Doc.DocFileName, document);
  EXPECT_TRUE(window->Doc.Modified);
  ASSERT_EQ(window->History.Count(), 1);
  window->mnuUndoClick();
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 2);
}

TEST_F(ImportWindow, UnreadableOrLockedDocumentsCouldNotBeOpened) {
  if (!HaveTools({"gs", "pdfinfo", "qpdf"})) GTEST_SKIP() << "tools missing";
  const std::string pdf = MakePdf("plain", 2);
  const std::string locked = (Dir / "locked.pdf").string();
  ASSERT_EQ(RunTool({"qpdf", "--encrypt", "user", "owner", "256", "--", pdf, locked}), 0);
  const std::string junk = (Dir / "junk.pdf").string();
  std::ofstream(junk) << "%PDF-1.4\nnot really\n";
  // Each says why the reader refused it, in the reader's words inside the program's sentence.
  const std::pair<std::string, std::string> cases[] = {
      {locked, "Command Line Error: Incorrect password"},
      {junk, "Syntax Error: Couldn't read xref table"},
  };
  for (const auto& [file, why] : cases) {
    Shown.clear();
    auto window = StartImporting();
    EXPECT_FALSE(window->OpenFileEx(file));
    EXPECT_EQ(Shown, std::vector<std::string>{"Could not open file \"" + file + "\".\nIt could not be read: " + why});
    EXPECT_EQ(DialogShown, -1) << "no resolution asked";
    EXPECT_EQ(window->VavodIvMView1->ImageCount(), 0);
  }
  // In German the program's sentences are German.
  Shown.clear();
  auto window = StartImporting();
  ASSERT_NO_FATAL_FAILURE(SpeakGerman(*window));
  EXPECT_FALSE(window->OpenFileEx(junk));
  EXPECT_EQ(Shown, std::vector<std::string>{"Die Datei \"" + junk +
                                            "\" konnte nicht geöffnet werden.\nSie konnte nicht gelesen werden: Syntax "
                                            "Error: Couldn't read xref table"});
}

TEST_F(ImportWindow, ResolutionDialogOffersTheList) {
  auto window = StartImporting();
  TfrmDPI dialog(window.get());
  ASSERT_EQ(dialog.CB_DPI->count(), 11);
  EXPECT_EQ(dialog.CB_DPI->itemText(0), "72");
  EXPECT_EQ(dialog.CB_DPI->itemText(10), "500");
  dialog.show();
  QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(ImportWindow, MdiDocumentsGoThroughTheConfiguredConverter) {
  if (!HaveTools({"convert"})) GTEST_SKIP() << "ImageMagick missing";
  const std::string mdi = (Dir / "scan 1.mdi").string();
  std::ofstream(mdi) << "MDI";
  {
    auto window = StartImporting();
    EXPECT_FALSE(window->OpenFileEx(mdi));
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_NE(Shown[0].find("no converter for MDI documents is set"), std::string::npos) << Shown[0];
  }
  // The stand-in writes its arguments and a two-page TIFF where -dest says.
  const std::string converter = (Dir / "mdi2tif").string();
  std::ofstream(converter) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << (Dir / "args").string()
                           << "\nconvert -size 30x20 xc:red xc:blue \"$4\"\n";
  ::chmod(converter.c_str(), 0700);
  {
    TSettingsFile file(Dir / "config" / "Orlenby" / "Kestrava.ini");
    file.Load();
    file.OpenKey(kSettingsKeyPath, true)->WriteString("MdiConverter", converter);
    ASSERT_TRUE(file.Save());
  }
  Shown.clear();
  auto window = StartImporting();
  ASSERT_TRUE(window->OpenFileEx(mdi));
  WaitUntilLoaded(*window);
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 2);
  EXPECT_EQ(window->Doc.DocFileName, (Dir / "scan 1.tif").string());
  EXPECT_TRUE(window->Doc.Modified);
  std::ifstream args(Dir / "args");
  std::vector<std::string> lines;
  for (std::string line; std::getline(args, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "-source");
  EXPECT_EQ(lines[1], mdi);
  EXPECT_EQ(lines[2], "-dest");
  EXPECT_TRUE(lines[3].ends_with("/scan 1.tif"));
  EXPECT_EQ(lines[4], "-log");
  EXPECT_EQ(lines[6], "-overwrite");
  EXPECT_EQ(lines[7], "-discardannot");
}

}  // namespace
