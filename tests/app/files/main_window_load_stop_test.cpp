// An open that stops before its pages are all in: ESC pressed once while the pages of a long
// document come in stops the open (and that open only, also when the key's release is lost),
// and a temporary disk that cannot take the pages stops the load with a message naming what it
// needs, the pages not loaded kept as their file stores them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "app/files/page_loader.h"
#include "app/main_window.h"
#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "io/ioparams.h"
#include "io/tiff/tiff_write.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "tests/app/main_window_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/test_support.h"
#include "views/vavodivmview.h"

namespace {

class LoadStopTest : public MainWindowFixture {
 protected:
  // A TIFF of the pages, each written by our writer with its compression.
  static void WritePages(const std::string& file, std::vector<TIEBitmap*> pages, TIOTIFFCompression compression) {
    for (size_t i = 0; i < pages.size(); ++i) {
      TIOParamsVals params;
      params.TIFF_Compression = compression;
      params.TIFF_ImageIndex = static_cast<int32_t>(i);
      bool aborting = false;
      TIEProgressInfo progress;
      progress.Aborting = &aborting;
      ASSERT_EQ(WriteTiffPageFile(file, i > 0, pages[i], params, progress), static_cast<int32_t>(i + 1));
    }
  }
};

// A document of 200 small pages: ESC pressed once after the first pages are in stops the
// load, and the pages it had added are gone again. (The workers stop within the page they are
// reading, at its next progress report, which the page loader's own tests show on a large
// page; a window test of that would wait on workers of the lowest priority on a busy machine.)
TEST_F(LoadStopTest, EscapeStopsTheLoadOfALongDocument) {
  const std::string file = (Dir / "long.tif").string();
  {
    TIEBitmap page(64, 48, ie1g);
    page.Fill(0);
    std::vector<TIEBitmap*> list(200, &page);
    WritePages(file, list, ioTIFF_G4FAX);
  }
  auto window = Start({});
  ASSERT_TRUE(window->OpenFileEx(file));
  const auto loaded = [&] {
    int32_t count = 0;
    for (const auto& caption : window->PageCaptions) count += caption.Loading ? 0 : 1;
    return count;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return loaded() >= 5; }, kestrava::test::kPatienceMs));
  // The workers hand every page over through the window's event loop, which does not run
  // until the key has been handled: the load cannot end before ESC reaches it.
  ASSERT_TRUE(window->LoadingPages());
  QTest::keyPress(window.get(), Qt::Key_Escape);
  QTest::keyRelease(window.get(), Qt::Key_Escape);
  ASSERT_TRUE(WaitUntilLoaded(*window));
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 0);
  EXPECT_EQ(Shown, std::vector<std::string>{"Aborted by user."});
}

// ESC stops a long open, and the message saying so opens before the key comes up: its release
// goes to the window under the message, which takes no keys then, and never arrives. The status
// bar no longer counts the pages when the message shows, and the next open is not stopped by
// the key the window still thought held.
TEST_F(LoadStopTest, AStopEndsWithItsOpenAlsoWhenTheKeysReleaseIsLost) {
  const std::string file = (Dir / "long.tif").string(), small = (Dir / "small.tif").string();
  {
    TIEBitmap page(64, 48, ie1g);
    page.Fill(0);
    std::vector<TIEBitmap*> list(200, &page);
    WritePages(file, list, ioTIFF_G4FAX);
    WritePages(small, {&page, &page}, ioTIFF_G4FAX);
  }
  auto window = Start({});
  std::string statusWhenStopped = "(no message)";
  window->ShowMessage = [&](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
    Shown.push_back(text.toStdString());
    if (Shown.size() == 1) {
      statusWhenStopped = window->RzGlyph1->text().toStdString();
      // A message box of its own, modal as the real one; the key comes up while it is open.
      QDialog box(window.get());
      QTimer::singleShot(0, &box, [&] {
        QTest::keyRelease(window->windowHandle(), Qt::Key_Escape);
        box.accept();
      });
      box.exec();
    }
    return QMessageBox::Ok;
  };
  ASSERT_TRUE(window->OpenFileEx(file));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->VavodIvMView1->SelectedImage() == 0; }, kestrava::test::kPatienceMs));
  ASSERT_TRUE(window->LoadingPages());
  // Through the window system, as a real key press comes.
  QTest::keyPress(window->windowHandle(), Qt::Key_Escape);
  ASSERT_TRUE(WaitUntilLoaded(*window));
  ASSERT_EQ(Shown, std::vector<std::string>{"Aborted by user."});
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 0);
  EXPECT_EQ(statusWhenStopped, "");

  ASSERT_TRUE(window->OpenFileEx(small));
  ASSERT_TRUE(WaitUntilLoaded(*window));
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 2);
  EXPECT_EQ(Shown.size(), 1u) << Shown.back();
}

// One large page: ESC while its worker reads it ends the open at once, as the key is handled,
// not when the page has been read (the window's key handling had asked for the abort first,
// and the open then waited for the page's hand-over).
TEST_F(LoadStopTest, EscapeEndsTheOpenWhileItsOnePageIsRead) {
  const std::string file = (Dir / "large.png").string();
  ASSERT_EQ(kestrava::test::RunTool({"/usr/bin/python3", "-c",
                                     "import sys\nfrom PIL import Image\n"
                                     "Image.new('RGB', (8000, 8000), (200, 120, 40)).save(sys.argv[1])",
                                     file}),
            0)
      << "needs Pillow";
  auto window = Start({});
  ASSERT_TRUE(window->OpenFileEx(file));
  ASSERT_TRUE(window->LoadingPages());
  ASSERT_EQ(window->PageCaptions.size(), 1u);
  ASSERT_TRUE(window->PageCaptions[0].Loading);
  QTest::keyPress(window.get(), Qt::Key_Escape);
  QTest::keyRelease(window.get(), Qt::Key_Escape);
  // The stop is posted by the key's handling: it runs with the events already queued, before
  // any page could be handed over (that needs the worker to finish and post its step).
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(window->Doc.Busy, TDocumentBusy::Idle);
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 0);
  EXPECT_EQ(Shown, std::vector<std::string>{"Aborted by user."});
  ASSERT_TRUE(WaitUntilLoaded(*window));
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 0);
}

// Six colour pages of 200 x 200 with the strip's temporary file held to 300 KB: the pages that
// fit are loaded, the others are marked as not read and the user hears why; once there is room
// again a save writes those pages as the file stores them.
TEST_F(LoadStopTest, AFullTemporaryDiskMarksThePagesNotLoaded) {
  if (!kestrava::test::HaveTool("tiffcmp")) GTEST_SKIP() << "needs libtiff's tools";
  const std::string file = (Dir / "colour.tif").string(), original = (Dir / "original.tif").string();
  {
    std::vector<std::unique_ptr<TIEBitmap>> pages;
    std::vector<TIEBitmap*> list;
    for (int32_t i = 0; i < 6; ++i) {
      pages.push_back(std::make_unique<TIEBitmap>(200, 200, ie24RGB));
      pages.back()->Fill(40.0 * i);
      list.push_back(pages.back().get());
    }
    WritePages(file, list, ioTIFF_LZW);
  }
  std::filesystem::copy_file(file, original);
  auto window = Start({});
  {
    kestrava::test::FileSizeLimit limit(300 * 1024);
    ASSERT_TRUE(window->OpenFileEx(file));
    ASSERT_TRUE(WaitUntilLoaded(*window));
  }
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 6);
  const std::vector<int32_t> failed = PagesThatFailedToLoad(window->PageCaptions);
  ASSERT_FALSE(failed.empty());
  EXPECT_LT(failed.size(), 6u);
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0].rfind("The temporary folder \"", 0), 0u) << Shown[0];
  EXPECT_NE(Shown[0].find(" MB of temporary space."), std::string::npos) << Shown[0];
  EXPECT_NE(Shown[0].find(std::to_string(failed.back() + 1) + " could not be loaded"), std::string::npos) << Shown[0];
  for (const int32_t page : failed) EXPECT_TRUE(window->VavodIvMView1->GetMIO().IsPageUnreadable(page)) << page;

  window->Settings.Backup = false;
  window->SetModifiedMark(true, -1);
  Answer = QMessageBox::Yes;
  ASSERT_TRUE(window->mnuSaveClick());
  EXPECT_EQ(kestrava::test::RunTool({"tiffcmp", original, file}), 0);
}

// A picture that becomes a new document (an animated GIF of six frames) on a temporary disk
// with room for four of them: its frames keep no stored form to be saved from, so those that
// find no room are not added. The note on the new document and the message naming the frames
// left out are both shown, in one box; every page the document has is a picture.
TEST_F(LoadStopTest, AFullTemporaryDiskIsToldAlsoWhenThePictureBecomesANewDocument) {
  const std::string file = (Dir / "frames.gif").string();
  ASSERT_EQ(kestrava::test::RunTool({"/usr/bin/python3", "-c",
                                     "import sys\nfrom PIL import Image\n"
                                     "frames = [Image.effect_noise((400, 400), 60 + 10 * i).convert('P') for i in range(6)]\n"
                                     "frames[0].save(sys.argv[1], save_all=True, append_images=frames[1:])",
                                     file}),
            0)
      << "needs Pillow";
  auto window = Start({});
  {
    kestrava::test::FileSizeLimit limit(1700 * 1024);
    ASSERT_TRUE(window->OpenFileEx(file));
    ASSERT_TRUE(WaitUntilLoaded(*window));
  }
  // The frames come in on three workers: those before the first one left out are in.
  const int32_t count = window->VavodIvMView1->ImageCount();
  EXPECT_GE(count, 1);
  EXPECT_LT(count, 6);
  EXPECT_TRUE(PagesThatFailedToLoad(window->PageCaptions).empty());
  for (int32_t i = 0; i < count; ++i) {
    TIEBitmap page;
    EXPECT_TRUE(window->VavodIvMView1->CopyToIEBitmap(i, page)) << "page " << i + 1;
  }
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0].rfind("A new multipage TIFF file \"", 0), 0u) << Shown[0];
  std::string left;
  for (int32_t i = count; i < 6; ++i) left += (left.empty() ? "" : ", ") + std::to_string(i + 1);
  EXPECT_NE(Shown[0].find("\nThe picture of page(s) " + left +
                          " of frames.gif could not be stored in the temporary folder \""),
            std::string::npos)
      << Shown[0];
}

}  // namespace
