// A file the document takes stored pages from, rewritten in place by another program while the
// document is open (same inode, new contents): no save takes bytes from it any more. Save says
// which file changed and which pages can no longer be taken from it; it asks before writing
// over the changed file when every page is still held by the window, and writes nothing when a
// page is held nowhere else (a large document whose pages did not all fit the strip's store).
// Every other command that writes the document's pages (extraction, Convert to, append, a copy
// to the page clipboard) says the same of the pages it takes, and writes them from the pages
// held here or, for pages held nowhere else, writes nothing.
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/model/document_state.h"
#include "app/transfer/split_dialog.h"
#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "io/ioparams.h"
#include "io/tiff/tiff_write.h"
#include "tests/app/mail_dialog.h"
#include "tests/app/main_window_fixture.h"
#include "tests/app/mask_dialog.h"
#include "tests/app/open_dialog.h"
#include "tests/app/save_as_dialog.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/same_pixels.h"
#include "tests/support/set_up.h"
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

  // The window's pages (from 0) selected, as clicks with Ctrl select them.
  static void Select(TfrmMain& window, const std::vector<int32_t>& pages) {
    window.VavodIvMView1->DeselectNone();
    window.VavodIvMView1->MultiSelecting = true;
    for (const int32_t page : pages) window.VavodIvMView1->SetSelectedImage(page);
    window.VavodIvMView1->MultiSelecting = false;
    window.ResetMenu();
  }

  // The ten pages of doc.tif (320 x 240) open in a window, then doc.tif rewritten in place with
  // the other program's ten pages; original keeps the user's pages for the comparisons.
  std::unique_ptr<TfrmMain> OpenRewrittenDocument() {
    const std::string document = MakeDocument("doc.tif", 10, 320, 240, false);
    const std::string other = MakeDocument("other.tif", 10, 400, 300, true);
    kestrava::test::RequireSetUp(!document.empty() && !other.empty(), "making the documents with ImageMagick");
    fs::copy_file(document, Original);
    fs::create_directories(Out);
    auto window = Start({document});
    window->Settings.Backup = false;
    RewriteInPlace(document, other);
    return window;
  }

  // document opened in window under a file size limit that leaves the pages after the first
  // ones held only in its file; those pages (from 0).
  static std::vector<int32_t> OpenWithPagesLeftInTheFile(TfrmMain& window, const std::string& document) {
    kestrava::test::FileSizeLimit limit(1200 * 1024);
    EXPECT_TRUE(window.OpenFileEx(document));
    EXPECT_TRUE(WaitUntilLoaded(window));
    return PagesThatFailedToLoad(window.PageCaptions);
  }

  // Pages (from 0) as the messages number them: "2, 5, 6".
  static std::string Numbers(const std::vector<int32_t>& pages) {
    std::string text;
    for (const int32_t page : pages) text += (text.empty() ? "" : ", ") + std::to_string(page + 1);
    return text;
  }

  static std::string PageList(int32_t from, int32_t to) {
    std::string pages;
    for (int32_t page = from; page <= to; ++page) pages += (pages.empty() ? "" : ", ") + std::to_string(page);
    return pages;
  }

  // What a command that writes pages 'pages' of doc.tif into another file asks once the file
  // changed, every page still held by the window.
  static std::string AskedForPages(const std::string& pages) {
    return "Another program changed the file \"doc.tif\" after it was opened here. Page(s) " + pages +
           " can no longer be taken from it; they are written from the pages held here instead. Do you want to write "
           "the pages all the same?";
  }

  // The next message box the window shows (a real one) is answered by answer, once it is up;
  // text receives what it asked. Looked for over a few seconds.
  static void AnswerNextMessageBox(std::string& text, std::function<void(QMessageBox&)> answer, int32_t tries = 500) {
    QTimer::singleShot(10, [&text, answer, tries] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) {
        if (tries > 0) AnswerNextMessageBox(text, answer, tries - 1);
        return;
      }
      text = box->text().toStdString();
      answer(*box);
    });
  }

  static ino_t Inode(const std::string& file) {
    struct stat info {};
    ::stat(file.c_str(), &info);
    return info.st_ino;
  }

  const std::string Original = (Dir / "original.tif").string();
  const fs::path Out = Dir / "out";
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

// The question before a save over the other program's file, asked in the window's own message
// box and answered from the keyboard: Return and Esc answer No and leave that file as it is
// (Return wrote over it); only Yes writes.
TEST_F(ChangedFileTest, ReturnAndEscOnTheQuestionLeaveTheOtherProgramsFileAsItIs) {
  if (!kestrava::test::HaveTiffTools()) GTEST_SKIP() << "needs libtiff's tools";
  const std::string document = MakeDocument("doc.tif", 3, 320, 240, false);
  const std::string other = MakeDocument("other.tif", 3, 400, 300, true);
  ASSERT_FALSE(document.empty() || other.empty()) << "needs ImageMagick";
  // The window as started, with its own message box.
  auto window = std::make_unique<TfrmMain>(Environment({document}));
  window->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->FirstPaintDone; }, kestrava::test::kPatienceMs));
  ASSERT_TRUE(WaitUntilLoaded(*window));
  window->Settings.Backup = false;
  window->btnRotateRight->trigger();
  ASSERT_TRUE(WaitUntilLoaded(*window));
  RewriteInPlace(document, other);
  const std::string question = "Do you want to save the document over the other program's file?";

  struct TAnswer {
    const char* name;
    std::function<void(QMessageBox&)> give;
    bool written;
  };
  const TAnswer answers[] = {
      {"Return", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }, false},
      {"Esc", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }, false},
      {"a click on Yes", [](QMessageBox& box) { QTest::mouseClick(box.button(QMessageBox::Yes), Qt::LeftButton); },
       true},
  };
  for (const TAnswer& answer : answers) {
    SCOPED_TRACE(answer.name);
    std::string asked;
    AnswerNextMessageBox(asked, answer.give);
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_NE(asked.find(question), std::string::npos) << asked;
    EXPECT_EQ(ReadFileBytes(document) == ReadFileBytes(other), !answer.written);
    EXPECT_EQ(window->Doc.Modified, !answer.written);
  }
  ExpectWholePages(document, 3);
}

// Send by E-Mail of the whole document passes the check a save passes: a file another program
// rewrote goes nowhere, and the user hears why (it went out without a word); once the user has
// saved over it, the file goes as saved. Another file moved in under its name is not what goes
// either (the mail took the file by its name): the mail carries the document's file as saved.
TEST_F(ChangedFileTest, TheWholeDocumentByEmailIsNeverTheOtherProgramsFile) {
  if (!kestrava::test::HaveTiffTools() || !kestrava::test::HaveTool("identify")) GTEST_SKIP() << "needs libtiff's tools and ImageMagick";
  auto window = OpenRewrittenDocument();
  const std::string document = (Dir / "doc.tif").string(), other = (Dir / "other.tif").string();
  std::vector<std::vector<unsigned char>> sent;
  kestrava::test::AnswerMailDialog(*window, true, [&sent](const TIEMailMessage& message) {
    for (const std::string& file : message.Attachments) sent.push_back(ReadFileBytes(file));
  });
  window->mnuMail->trigger();
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(Shown, std::vector<std::string>{"Another program changed the file \"doc.tif\" after it was opened here. "
                                            "Nothing has been sent."});

  Shown.clear();
  Answer = QMessageBox::Yes;
  window->btnRotateRight->trigger();
  ASSERT_TRUE(WaitUntilLoaded(*window));
  QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
  ASSERT_FALSE(window->Doc.Modified);
  const std::vector<unsigned char> saved = ReadFileBytes(document);
  Shown.clear();
  window->mnuMail->trigger();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], saved);

  fs::rename(other, document);
  window->mnuMail->trigger();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], saved);
  EXPECT_EQ(Shown, std::vector<std::string>(2, "E-mail has been sent."));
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
  const std::vector<int32_t> notLoaded = OpenWithPagesLeftInTheFile(*window, document);
  ASSERT_FALSE(notLoaded.empty());
  const std::string pages = Numbers(notLoaded);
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
  const std::string pages = Numbers(notTaken);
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

// Extraction of every page into one TIFF file, and of the current page through the save
// dialog: each names the pages and asks; No writes nothing, Yes writes the user's pages from
// those held here, never one of the other program's.
TEST_F(ChangedFileTest, ExtractionAsksAndWritesThePagesHeldHere) {
  if (!kestrava::test::HaveTiffTools() || !kestrava::test::HaveTool("identify")) GTEST_SKIP() << "needs libtiff's tools and ImageMagick";
  auto window = OpenRewrittenDocument();
  const std::string all = (Out / "all.tif").string();
  Answer = QMessageBox::No;
  kestrava::test::AnswerMaskDialog(*window, Out.string() + "/", {"all"});
  window->findChild<QAction*>("mp_TIFF_1all")->trigger();
  EXPECT_EQ(Shown, std::vector<std::string>{AskedForPages(PageList(1, 10))});
  EXPECT_TRUE(fs::is_empty(Out));

  Shown.clear();
  Answer = QMessageBox::Yes;
  kestrava::test::AnswerMaskDialog(*window, Out.string() + "/", {"all"});
  window->findChild<QAction*>("mp_TIFF_1all")->trigger();
  ASSERT_FALSE(Shown.empty());
  EXPECT_EQ(Shown.front(), AskedForPages(PageList(1, 10)));
  ExpectWholePages(all, 10);
  for (int32_t page = 0; page < 10; ++page) EXPECT_TRUE(SamePage(Original, page, all, page)) << page;

  // The current page, page 3, through the save dialog.
  Shown.clear();
  window->VavodIvMView1->SetSelectedImage(2);
  const std::string one = (Out / "three.tif").string();
  QTimer::singleShot(0, window.get(), [&] {
    auto* box = window->SDlg1->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(box, nullptr);
    box->setText(QString::fromStdString(one));
    QMetaObject::invokeMethod(window->SDlg1, "accept");
  });
  window->popExtract->trigger();
  ASSERT_FALSE(Shown.empty());
  EXPECT_EQ(Shown.front(), AskedForPages("3"));
  ExpectWholePages(one, 1);
  EXPECT_TRUE(SamePage(Original, 2, one, 0));
  EXPECT_FALSE(window->Doc.Modified);
}

// Append of pages 2 and 3 to another TIFF file: asked as an extraction; the target keeps its
// own pages, and gets the user's.
TEST_F(ChangedFileTest, AppendAsksAndAppendsThePagesHeldHere) {
  if (!kestrava::test::HaveTiffTools() || !kestrava::test::HaveTool("identify")) GTEST_SKIP() << "needs libtiff's tools and ImageMagick";
  auto window = OpenRewrittenDocument();
  const std::string target = MakeDocument("target.tif", 2, 200, 150, true);
  ASSERT_FALSE(target.empty());
  const std::string targetOriginal = (Dir / "target original.tif").string();
  fs::copy_file(target, targetOriginal);
  Select(*window, {1, 2});
  Answer = QMessageBox::No;
  kestrava::test::ChooseInOpenDialog(*window, *window->mnuAppend, QString::fromStdString(target));
  EXPECT_EQ(Shown, std::vector<std::string>{AskedForPages("2, 3")});
  EXPECT_EQ(ReadFileBytes(target), ReadFileBytes(targetOriginal));

  Shown.clear();
  Answer = QMessageBox::Yes;
  kestrava::test::ChooseInOpenDialog(*window, *window->mnuAppend, QString::fromStdString(target));
  ASSERT_FALSE(Shown.empty());
  EXPECT_EQ(Shown.front(), AskedForPages("2, 3"));
  ExpectWholePages(target, 4);
  for (int32_t page = 0; page < 2; ++page) EXPECT_TRUE(SamePage(targetOriginal, page, target, page)) << page;
  EXPECT_TRUE(SamePage(Original, 1, target, 2));
  EXPECT_TRUE(SamePage(Original, 2, target, 3));
}

// Convert to PDF is a save to another file: asked as Save as asks, and the PDF holds the
// user's pages (its images as pdfimages takes them out).
TEST_F(ChangedFileTest, ConvertToPdfAsksAndWritesThePagesHeldHere) {
  if (!kestrava::test::HaveTool("pdfimages") || !kestrava::test::HaveTool("identify")) GTEST_SKIP() << "needs poppler's tools and ImageMagick";
  auto window = OpenRewrittenDocument();
  const std::string pdf = (Out / "doc.pdf").string();
  const std::string asked = "Another program changed the file \"doc.tif\" after it was opened here. Page(s) " +
                            PageList(1, 10) +
                            " can no longer be taken from it; they are written from the pages held here instead. Do "
                            "you want to save the document all the same?";
  Answer = QMessageBox::No;
  kestrava::test::AnswerTheSaveDialog(*window, pdf);
  window->mnuToPDF->trigger();
  EXPECT_EQ(Shown, std::vector<std::string>{asked});
  EXPECT_FALSE(fs::exists(pdf));

  Shown.clear();
  Answer = QMessageBox::Yes;
  kestrava::test::AnswerTheSaveDialog(*window, pdf);
  window->mnuToPDF->trigger();
  ASSERT_FALSE(Shown.empty());
  EXPECT_EQ(Shown.front(), asked);
  ASSERT_EQ(RunTool({"pdfimages", "-png", pdf, (Out / "image").string()}), 0);
  for (int32_t page = 0; page < 10; ++page) {
    char name[32];
    std::snprintf(name, sizeof name, "image-%03d.png", page);
    EXPECT_TRUE(SamePage(Original, page, (Out / name).string(), 0)) << page;
  }
}

// The page clipboard: pages copied before the file changed are pasted as they were copied; a
// copy after the change names its pages and asks, and puts the user's page on the clipboard.
TEST_F(ChangedFileTest, ThePageClipboardAsksAndCarriesThePagesHeldHere) {
  if (!kestrava::test::HaveTiffTools() || !kestrava::test::HaveTool("identify")) GTEST_SKIP() << "needs libtiff's tools and ImageMagick";
  const std::string document = MakeDocument("doc.tif", 10, 320, 240, false);
  const std::string other = MakeDocument("other.tif", 10, 400, 300, true);
  ASSERT_FALSE(document.empty() || other.empty()) << "needs ImageMagick";
  fs::copy_file(document, Original);
  auto window = Start({document});
  window->Settings.Backup = false;
  window->activateWindow();
  window->VavodIvMView1->setFocus();
  Select(*window, {1});
  QTest::keyClick(window->VavodIvMView1, Qt::Key_C, Qt::ControlModifier);
  EXPECT_TRUE(Shown.empty());
  RewriteInPlace(document, other);
  // Page 2 goes in after page 10, as page 11.
  window->VavodIvMView1->SetSelectedImage(9);
  QTest::keyClick(window->VavodIvMView1, Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 11);
  EXPECT_TRUE(Shown.empty());

  // Page 4 copied now: asked; No puts nothing on the clipboard.
  const QString before = QGuiApplication::clipboard()->text();
  Select(*window, {3});
  Answer = QMessageBox::No;
  QTest::keyClick(window->VavodIvMView1, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(Shown, std::vector<std::string>{AskedForPages("4")});
  EXPECT_EQ(QGuiApplication::clipboard()->text(), before);
  Shown.clear();
  Answer = QMessageBox::Yes;
  QTest::keyClick(window->VavodIvMView1, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(Shown, std::vector<std::string>{AskedForPages("4")});
  window->VavodIvMView1->SetSelectedImage(10);
  QTest::keyClick(window->VavodIvMView1, Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 12);

  // Saved over the changed file: the pasted pages are the user's pages 2 and 4, and they are
  // not named among the pages that come from the changed file.
  Shown.clear();
  QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(Shown, std::vector<std::string>{
                       "Another program changed the file \"doc.tif\" after it was opened here. Page(s) " +
                       PageList(1, 10) +
                       " can no longer be taken from it; they are written from the pages held here instead. Do you "
                       "want to save the document over the other program's file?"});
  ExpectWholePages(document, 12);
  for (int32_t page = 0; page < 10; ++page) EXPECT_TRUE(SamePage(Original, page, document, page)) << page;
  EXPECT_TRUE(SamePage(Original, 1, document, 10));
  EXPECT_TRUE(SamePage(Original, 3, document, 11));
  QGuiApplication::clipboard()->clear();
}

// A large document whose later pages are held only as the changed file stored them: an
// extraction, an append and a copy that take such a page name it and write nothing.
TEST_F(ChangedFileTest, CommandsThatWritePagesHeldOnlyInTheChangedFileWriteNothing) {
  if (!kestrava::test::HaveTiffTools()) GTEST_SKIP() << "needs libtiff's tools";
  const std::string document = MakeDocument("doc.tif", 10, 2400, 1800, false);
  const std::string other = MakeDocument("other.tif", 10, 2000, 1600, true);
  const std::string target = MakeDocument("target.tif", 1, 200, 150, true);
  ASSERT_FALSE(document.empty() || other.empty() || target.empty()) << "needs ImageMagick";
  fs::create_directories(Out);
  const std::vector<unsigned char> targetBefore = ReadFileBytes(target);
  auto window = Start({});
  const std::vector<int32_t> notLoaded = OpenWithPagesLeftInTheFile(*window, document);
  ASSERT_FALSE(notLoaded.empty());
  ASSERT_GT(notLoaded.front(), 0);
  const std::string pages = Numbers(notLoaded);
  window->Settings.Backup = false;
  RewriteInPlace(document, other);
  Shown.clear();
  const auto refused = [](const std::string& pages) {
    return "Another program changed the file \"doc.tif\" after it was opened here. Page(s) " + pages +
           " can no longer be taken from it and are held nowhere else. Nothing has been written.";
  };
  Answer = QMessageBox::Yes;

  kestrava::test::AnswerMaskDialog(*window, Out.string() + "/", {"all"});
  window->findChild<QAction*>("mp_TIFF_1all")->trigger();
  EXPECT_EQ(Shown, std::vector<std::string>{refused(pages)});
  EXPECT_TRUE(fs::is_empty(Out));

  Shown.clear();
  Select(*window, {0, notLoaded.front()});
  kestrava::test::ChooseInOpenDialog(*window, *window->mnuAppend, QString::fromStdString(target));
  EXPECT_EQ(Shown, std::vector<std::string>{refused(std::to_string(notLoaded.front() + 1))});
  EXPECT_EQ(ReadFileBytes(target), targetBefore);

  Shown.clear();
  const QString before = QGuiApplication::clipboard()->text();
  window->CopyPages();
  EXPECT_EQ(Shown, std::vector<std::string>{refused(std::to_string(notLoaded.front() + 1))});
  EXPECT_EQ(QGuiApplication::clipboard()->text(), before);

  // Pages sent by e-mail: no attachment is written, nothing is sent.
  Shown.clear();
  bool sent = false;
  kestrava::test::AnswerMailDialog(*window, false, [&sent](const TIEMailMessage&) { sent = true; });
  window->pop2Mail->trigger();
  EXPECT_FALSE(sent);
  EXPECT_EQ(Shown, std::vector<std::string>{refused(std::to_string(notLoaded.front() + 1))});
  EXPECT_FALSE(window->Doc.Modified);
}

// Another program rewrites the file while the pages of a document just opened are counted
// (its first page shown): the count may be one of the other program's file, so the open is
// refused, saying why, and no page of either file stays in the window.
TEST_F(ChangedFileTest, AnOpenWhoseFileChangesWhileItsPagesAreCountedIsRefused) {
  const std::string document = MakeDocument("doc.tif", 10, 320, 240, false);
  const std::string other = MakeDocument("other.tif", 4, 400, 300, true);
  ASSERT_FALSE(document.empty() || other.empty()) << "needs ImageMagick";
  auto window = Start({});
  window->BeforePagesCounted = [&](const std::atomic<bool>&) {
    kestrava::test::WriteFileBytes(document, ReadFileBytes(other));
  };
  window->OpenFileEx(document);
  ASSERT_TRUE(WaitUntilLoaded(*window));
  EXPECT_EQ(window->VavodIvMView1->ImageCount(), 0);
  EXPECT_TRUE(window->Doc.DocFileName.empty());
  EXPECT_EQ(Shown, std::vector<std::string>{"Could not open file \"" + document +
                                            "\".\nAnother program changed the file \"doc.tif\" after it was opened "
                                            "here."});
}

}  // namespace
