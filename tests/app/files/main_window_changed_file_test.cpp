// A file the document takes stored pages from, rewritten in place by another program while the
// document is open (same inode, new contents): no save takes bytes from it any more. Save says
// which file changed and which pages can no longer be taken from it; it asks before writing
// over the changed file when every page is still held by the window, and writes nothing when a
// page is held nowhere else (a large document whose pages did not all fit the strip's store).
#include <QMessageBox>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/model/document_state.h"
#include "app/transfer/split_dialog.h"
#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "io/ioparams.h"
#include "io/tiff/tiff_write.h"
#include "tests/app/main_window_fixture.h"
#include "tests/app/open_dialog.h"
#include "tests/app/save_as_dialog.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/same_pixels.h"
#include "tests/support/test_support.h"
#include "tests/support/tiff_tools.h"
#include "views/vavodivmview.h"

namespace {

namespace fs = std::filesystem;
using kestrava::test::ReadFileBytes;
using kestrava::test::RunTool;

class ChangedFileTest : public MainWindowFixture {
 protected:
  // A Group 4 TIFF of pages pages of width x height, page k with a black bar of its own (from
  // the left for a document, from the top for the other program's file), by ImageMagick; empty
  // when it cannot be made.
  std::string MakeDocument(const std::string& name, int32_t pages, int32_t width, int32_t height, bool across) {
    std::vector<std::string> command = {"convert"};
    for (int32_t k = 1; k <= pages; ++k) {
      const int32_t at = 10 + 20 * k, end = height / 2 + 10 * k;
      const std::string bar = across ? "rectangle 10," + std::to_string(at) + " " + std::to_string(end) + "," +
                                           std::to_string(at + 12)
                                     : "rectangle " + std::to_string(at) + ",10 " + std::to_string(at + 12) + "," +
                                           std::to_string(end);
      command.insert(command.end(), {"(", "-size", std::to_string(width) + "x" + std::to_string(height), "xc:white",
                                     "-fill", "black", "-draw", bar, ")"});
    }
    const std::string file = (Dir / name).string();
    command.insert(command.end(), {"-compress", "Group4", file});
    return RunTool(command) == 0 ? file : std::string();
  }

  // True when page a of one file and page b of another have the same pixels by ImageMagick,
  // page a turned by turn degrees first.
  static bool SamePage(const std::string& one, int32_t a, const std::string& other, int32_t b, int turn = 0) {
    std::string out;
    const int result =
        RunTool({"convert", one + "[" + std::to_string(a) + "]", "-rotate", std::to_string(turn), other + "[" +
                 std::to_string(b) + "]", "-compose", "difference", "-composite", "-format", "%[fx:maxima]", "info:"},
                &out);
    return result == 0 && out == "0";
  }

  // Every directory of the file as tiffinfo reads it, with its photometric interpretation, and
  // every page as ImageMagick reads it.
  static void ExpectWholePages(const std::string& file, size_t pages) {
    const std::vector<std::string> dirs = kestrava::test::TiffInfoDirectories(file);
    ASSERT_EQ(dirs.size(), pages);
    for (const std::string& dir : dirs) EXPECT_NE(dir.find("Photometric Interpretation"), std::string::npos) << dir;
    std::string out;
    EXPECT_EQ(RunTool({"identify", "-regard-warnings", file}, &out), 0) << out;
  }

  // The other program writes its file's contents into file, in place.
  static void RewriteInPlace(const std::string& file, const std::string& from) {
    const ino_t before = fs::status(file).type() == fs::file_type::regular ? Inode(file) : 0;
    kestrava::test::WriteFileBytes(file, ReadFileBytes(from));
    ASSERT_EQ(Inode(file), before);
  }

  static ino_t Inode(const std::string& file) {
    struct stat info {};
    ::stat(file.c_str(), &info);
    return info.st_ino;
  }
};

// A small document, every page held by the window: Save says that another program changed the
// file and asks; No leaves the other program's file as it is, Yes writes the user's document
// with every page of its own, none taken from the changed file.
TEST_F(ChangedFileTest, SaveAsksBeforeWritingOverAFileAnotherProgramRewrote) {
  if (!kestrava::test::HaveTiffTools() || !kestrava::test::HaveTool("identify")) GTEST_SKIP() << "needs libtiff's tools and ImageMagick";
  const std::string document = MakeDocument("doc.tif", 10, 320, 240, false);
  const std::string other = MakeDocument("other.tif", 10, 400, 300, true);
  ASSERT_FALSE(document.empty() || other.empty()) << "needs ImageMagick";
  const std::string original = (Dir / "original.tif").string();
  fs::copy_file(document, original);
  auto window = Start({document});
  window->Settings.Backup = false;
  window->btnRotateRight->trigger();
  ASSERT_TRUE(WaitUntilLoaded(*window));
  RewriteInPlace(document, other);

  Answer = QMessageBox::No;
  QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0],
            "Another program changed the file \"doc.tif\" after it was opened here. Page(s) 2, 3, 4, 5, 6, 7, 8, 9, 10 "
            "can no longer be taken from it; they are written from the pages held here instead. Do you want to save "
            "the document over the other program's file?");
  EXPECT_EQ(ReadFileBytes(document), ReadFileBytes(other));
  EXPECT_TRUE(window->Doc.Modified);

  // Split, which splits the file as stored, has nothing to split in it.
  Shown.clear();
  window->mnuSplit->trigger();
  EXPECT_EQ(Shown, std::vector<std::string>{"Another program changed the file \"doc.tif\" after it was opened here. "
                                            "Only a document stored as a TIFF file can be split. Please save it first."});
  EXPECT_FALSE(window->frmSplit->isVisible());

  Shown.clear();
  Answer = QMessageBox::Yes;
  QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(Shown.size(), 1u);
  EXPECT_FALSE(window->Doc.Modified);
  ExpectWholePages(document, 10);
  EXPECT_TRUE(SamePage(original, 0, document, 0, 90));
  for (int32_t page = 1; page < 10; ++page) EXPECT_TRUE(SamePage(original, page, document, page)) << page;

  // The document's file is the one just written: a further save takes its pages from there.
  Shown.clear();
  window->btnRotateRight->trigger();
  ASSERT_TRUE(WaitUntilLoaded(*window));
  QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(Shown.empty());
  EXPECT_TRUE(SamePage(original, 0, document, 0, 180));
  for (int32_t page = 1; page < 10; ++page) EXPECT_TRUE(SamePage(original, page, document, page)) << page;
}

// A large document whose later pages did not fit the strip's store and are held only as the
// file stores them: once another program rewrote the file, neither Save nor Save as writes
// anything, and both name those pages.
TEST_F(ChangedFileTest, SaveWritesNothingWhenPagesAreHeldOnlyInTheChangedFile) {
  if (!kestrava::test::HaveTiffTools()) GTEST_SKIP() << "needs libtiff's tools";
  const std::string document = MakeDocument("doc.tif", 10, 2400, 1800, false);
  const std::string other = MakeDocument("other.tif", 10, 2000, 1600, true);
  ASSERT_FALSE(document.empty() || other.empty()) << "needs ImageMagick";
  auto window = Start({});
  {
    kestrava::test::FileSizeLimit limit(1200 * 1024);
    ASSERT_TRUE(window->OpenFileEx(document));
    ASSERT_TRUE(WaitUntilLoaded(*window));
  }
  const std::vector<int32_t> notLoaded = PagesThatFailedToLoad(window->PageCaptions);
  ASSERT_FALSE(notLoaded.empty());
  std::string pages;
  for (const int32_t page : notLoaded) pages += (pages.empty() ? "" : ", ") + std::to_string(page + 1);
  window->Settings.Backup = false;
  window->btnRotateRight->trigger();
  ASSERT_TRUE(WaitUntilLoaded(*window));
  RewriteInPlace(document, other);
  const std::string expected = "Another program changed the file \"doc.tif\" after it was opened here. Page(s) " +
                               pages + " can no longer be taken from it and are held nowhere else. Nothing has been saved.";

  Shown.clear();
  Answer = QMessageBox::Yes;
  QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0], expected);
  EXPECT_EQ(ReadFileBytes(document), ReadFileBytes(other));
  EXPECT_TRUE(window->Doc.Modified);

  Shown.clear();
  const std::string copy = (Dir / "copy.tif").string();
  kestrava::test::SaveAsThroughTheDialog(*window, copy);
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0], expected);
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(ReadFileBytes(document), ReadFileBytes(other));
}

// Pages merged from another file are taken from that file as it was when merged: rewritten in
// place by another program, it gives no page to the document's save, which says so and writes
// the merged pages from those the window holds.
TEST_F(ChangedFileTest, MergedPagesAreNotTakenFromAMergedFileAnotherProgramRewrote) {
  if (!kestrava::test::HaveTiffTools()) GTEST_SKIP() << "needs libtiff's tools";
  const std::string document = MakeDocument("doc.tif", 3, 320, 240, false);
  const std::string merged = MakeDocument("merged.tif", 3, 300, 200, true);
  const std::string other = MakeDocument("other.tif", 3, 400, 300, false);
  ASSERT_FALSE(document.empty() || merged.empty() || other.empty()) << "needs ImageMagick";
  const std::string original = (Dir / "original.tif").string(), mergedOriginal = (Dir / "merged original.tif").string();
  fs::copy_file(document, original);
  fs::copy_file(merged, mergedOriginal);
  auto window = Start({document});
  window->Settings.Backup = false;
  kestrava::test::ChooseInOpenDialog(*window, *window->mnuMerge, QString::fromStdString(merged));
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 6);
  RewriteInPlace(merged, other);

  Shown.clear();
  Answer = QMessageBox::Yes;
  QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0],
            "Another program changed the file \"merged.tif\" after it was opened here. Page(s) 4, 5, 6 can no longer "
            "be taken from it; they are written from the pages held here instead. Do you want to save the document all "
            "the same?");
  EXPECT_FALSE(window->Doc.Modified);
  ExpectWholePages(document, 6);
  for (int32_t page = 0; page < 3; ++page) EXPECT_TRUE(SamePage(original, page, document, page)) << page;
  for (int32_t page = 0; page < 3; ++page) EXPECT_TRUE(SamePage(mergedOriginal, page, document, page + 3)) << page;
}

// Another program rewrites the file while the pages of a long document are still coming in:
// a page that comes in after that is not taken as the user's (the other program's pages are
// black, the user's white). The open says which pages could not be taken, and a save names them.
TEST_F(ChangedFileTest, PagesThatComeInAfterAnotherProgramRewroteTheFileAreNotTaken) {
  const std::string document = (Dir / "long.tif").string(), other = (Dir / "other.tif").string();
  for (const auto& [file, fill] : {std::pair{document, 1.0}, std::pair{other, 0.0}}) {
    TIEBitmap page(64, 48, ie1g);
    page.Fill(fill);
    for (int32_t i = 0; i < 300; ++i) {
      TIOParamsVals params;
      params.TIFF_Compression = ioTIFF_G4FAX;
      params.TIFF_ImageIndex = i;
      bool aborting = false;
      TIEProgressInfo progress;
      progress.Aborting = &aborting;
      ASSERT_EQ(WriteTiffPageFile(file, i > 0, &page, params, progress), i + 1);
    }
  }
  auto window = Start({});
  ASSERT_TRUE(window->OpenFileEx(document));
  const auto loaded = [&] {
    int32_t count = 0;
    for (const TPageCaption& caption : window->PageCaptions) count += caption.Loading ? 0 : 1;
    return count;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->PageCaptions.size() == 300 && loaded() >= 3; },
                              kestrava::test::kPatienceMs));
  ASSERT_TRUE(window->LoadingPages());
  RewriteInPlace(document, other);
  ASSERT_TRUE(WaitUntilLoaded(*window));
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 300);

  const std::vector<int32_t> notTaken = PagesThatFailedToLoad(window->PageCaptions);
  ASSERT_FALSE(notTaken.empty());
  ASSERT_NE(notTaken.front(), 0);
  std::string pages;
  for (const int32_t page : notTaken) pages += (pages.empty() ? "" : ", ") + std::to_string(page + 1);
  const std::string changed = "Another program changed the file \"long.tif\" after it was opened here. Page(s) " +
                              pages + " can no longer be taken from it and are held nowhere else.";
  EXPECT_EQ(Shown, std::vector<std::string>{changed});
  TIEBitmap first, page;
  ASSERT_TRUE(window->VavodIvMView1->CopyToIEBitmap(0, first));
  for (int32_t k = 1; k < 300; ++k) {
    if (window->PageCaptions[static_cast<size_t>(k)].LoadFailed) continue;
    ASSERT_TRUE(window->VavodIvMView1->CopyToIEBitmap(k, page));
    EXPECT_TRUE(kestrava::test::SamePixels(first, page)) << k;
  }

  Shown.clear();
  window->SetModifiedMark(true, -1);
  QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(Shown, std::vector<std::string>{changed + " Nothing has been saved."});
  EXPECT_EQ(ReadFileBytes(document), ReadFileBytes(other));
}

}  // namespace
