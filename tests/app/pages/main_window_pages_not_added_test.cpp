// Commands that add pages, through the window, while the temporary folder that holds the pages
// has room for a small page and not for a large one (a limit on the size of the files written,
// at the end of the room the page store has set aside): a page goes in only once its pixels
// are stored. A page they cannot be stored for is not added (no page without a picture, no undo
// line and no modified mark for it), the pages that went in stay with their undo line, and one
// message names the pages not added, the folder and the cause. Saved, the document holds the
// pages the strip shows (tiffinfo reads their sizes, ImageMagick their pixels); an Undo takes
// the pages that went in out again.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QToolBar>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <regex>

#include "app/model/reason_text.h"
#include "core/iebitmap.h"
#include "core/ietempfiles.h"
#include "core/ievirtualimagelist.h"
#include "tests/app/file_drop.h"
#include "tests/app/open_dialog.h"
#include "tests/app/page_documents.h"
#include "tests/app/page_view_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/image_oracles.h"
#include "tests/support/tiff_tools.h"
#include "views/vavodivmview.h"

namespace {

namespace fs = std::filesystem;
using kestrava::test::TPageKind;
using kestrava::test::TTestPage;

// A page of 7,500 bytes in the store, and one of 120,000: the room left takes the first and
// not the second.
const TTestPage kSmall{TPageKind::Grey, 100, 75};
const TTestPage kLarge{TPageKind::Grey, 400, 300};

class PagesNotAddedTest : public PageViewFixture {
 protected:
  // A page of a file, as the test knows it: the file and the page (from 0).
  struct TPageOf {
    std::string File;
    int32_t Page;
  };

  std::string Document(const std::string& name, const std::vector<TTestPage>& pages) {
    const std::string file = (Dir / name).string();
    kestrava::test::RequireSetUp(kestrava::test::WriteTestDocument(file, pages), "writing " + name);
    return file;
  }

  // The sizes of the pages of a saved file, as tiffinfo reads them ("100x75").
  static std::vector<std::string> SavedSizes(const fs::path& file) {
    std::vector<std::string> sizes;
    const std::regex size("Image Width: (\\d+) Image Length: (\\d+)");
    for (const std::string& directory : kestrava::test::TiffInfoDirectories(file)) {
      std::smatch found;
      sizes.push_back(
          std::regex_search(directory, found, size) ? found[1].str() + "x" + found[2].str() : "?");
    }
    return sizes;
  }
};

TEST_F(PagesNotAddedTest, APageWhosePixelsCannotBeStoredIsNotAdded) {
  if (!kestrava::test::HaveTools({"convert", "tiffinfo"}))
    GTEST_SKIP() << "needs ImageMagick and libtiff's tools";
  // The document: a small page first (a new page takes its size) and two large ones. The file
  // merged or dropped: a small page and two large ones; the second file of a merge of two: a
  // small page, which would have found room.
  const std::vector<TTestPage> pages = {kSmall, kLarge, kLarge};
  const std::string more = Document("more.tif", {kSmall, kLarge, kLarge});
  const std::string last = Document("last.tif", {kSmall});
  const auto quoted = [](const std::string& file) { return "\"" + file + "\""; };
  const std::string folder = IETempPath();
  const std::string cause = "The file is larger than a file may be on its disk.";
  const std::string notAdded = "\". " + cause + " These pages were not added.";
  const std::string inFolder = " could not be stored in the temporary folder \"" + folder;
  struct Case {
    const char* name;
    std::function<void(TfrmMain&)> prepare;  // with room
    std::function<void(TfrmMain&)> command;  // with room for a small page only
    std::vector<TPageOf> after;              // the pages afterwards, in order
    std::vector<std::string> bottoms;        // the captions under them
    std::vector<std::string> lines;          // the undo log, as patterns
    std::string message;
    int64_t limit = -1;  // the limit when not the end of the store's room
  };
  const std::string doc = "pages.tif";
  const auto own = [&](int32_t page) { return TPageOf{(Dir / doc).string(), page}; };
  const auto none = [](TfrmMain&) {};
  const Case cases[] = {
      {"a new page inserted from the tool bar",
       none,
       [](TfrmMain& w) { ClickToolBar(w, w.btnInsertAfter); },
       {own(0), own(1), own(2)},
       {doc, doc, doc},
       {},
       "The picture of page(s) 2" + inFolder + notAdded},
      {"three copied pages pasted with Ctrl+V",
       [](TfrmMain& w) {
         w.mnuSelectAll->trigger();
         w.mnuCopy->trigger();
         w.VavodIvMView1ImageSelect(0);
       },
       [](TfrmMain& w) { QTest::keyClick(w.VavodIvMView1, Qt::Key_V, Qt::ControlModifier); },
       {own(0), own(0), own(1), own(2)},
       {doc, "INSERTED", doc, doc},
       {"NewDroppedPage, \\d+, Page=1"},
       "The picture of page(s) 2, 3 of the list" + inFolder + notAdded},
      {"a file merged with File > Merge",
       none,
       [&](TfrmMain& w) {
         kestrava::test::ChooseInOpenDialog(w, *w.mnuMerge, QString::fromStdString(quoted(more)));
       },
       {own(0), own(1), own(2), {more, 0}},
       {doc, doc, doc, "more.tif"},
       {"Merge, \\d+, Start=2, Finish=3, " + more},
       "The picture of page(s) 2, 3 of more.tif" + inFolder + notAdded},
      {"two files merged with File > Merge",
       none,
       [&](TfrmMain& w) {
         kestrava::test::ChooseInOpenDialog(
             w, *w.mnuMerge, QString::fromStdString(quoted(more) + " " + quoted(last)));
       },
       {own(0), own(1), own(2), {more, 0}},
       {doc, doc, doc, "more.tif"},
       {"Merge, \\d+, Start=2, Finish=3, " + more},
       "The picture of page(s) 2, 3 of more.tif" + inFolder + notAdded +
           " The files after it were not merged: last.tif."},
      {"a file dropped on the strip",
       [](TfrmMain& w) { w.Settings.FPanel_Merge = true; },
       [&](TfrmMain& w) {
         kestrava::test::DropFiles(w.VavodIvMView1->viewport(), {more});
         QApplication::processEvents();
         WaitUntilLoaded(w);
       },
       {own(0), own(1), own(2), {more, 0}},
       {doc, doc, doc, "more.tif"},
       {"Merge, \\d+, Start=2, Finish=3, " + more},
       "The picture of page(s) 2, 3 of more.tif" + inFolder + notAdded},
      {"two files dropped on the strip to be merged",
       [](TfrmMain& w) { w.Settings.FPanel_Merge = true; },
       [&](TfrmMain& w) {
         kestrava::test::DropFiles(w.VavodIvMView1->viewport(), {more, last});
         QApplication::processEvents();
         WaitUntilLoaded(w);
       },
       {own(0), own(1), own(2), {more, 0}},
       {doc, doc, doc, "more.tif"},
       {"Merge, \\d+, Start=2, Finish=3, " + more},
       "The picture of page(s) 2, 3 of more.tif" + inFolder + notAdded +
           " The files after it were not merged: last.tif."},
      // In an empty window (the document closed), with no room at all for the new page.
      {"File > New",
       [](TfrmMain& w) { w.mnuClose->trigger(); },
       [](TfrmMain& w) { w.mnuTIFF->trigger(); },
       {},
       {},
       {},
       "The picture of page(s) 1" + inFolder + notAdded,
       16},
  };
  // Each case in a window of its own; a case that fails goes on to the next.
  const auto check = [&](const Case& c) {
    QGuiApplication::clipboard()->clear();
    auto window = StartWith(pages);
    ClickPage(0);
    c.prepare(*window);
    // Every page lies below the end of what the store uses, with no free room among them; the
    // limit is the end of the room the store has set aside, which a small page fits into.
    const TIEVirtualImageList& store = window->VavodIvMView1->Images();
    ASSERT_TRUE(store.GetFreeBlocks().empty());
    if (c.limit < 0) {
      const int64_t room = store.GetPlannedSize() - store.GetEndPosition();
      ASSERT_GE(room, 100 * 75);
      ASSERT_LT(room, 400 * 300);
    }
    Shown.clear();
    {
      const kestrava::test::FileSizeLimit full(c.limit >= 0 ? c.limit : store.GetPlannedSize());
      c.command(*window);
    }
    EXPECT_EQ(Shown, std::vector<std::string>{c.message});
    EXPECT_EQ(window->Doc.Busy, TDocumentBusy::Idle);

    // Every page in the strip has its picture and its captions.
    TVavodIvMView& strip = *window->VavodIvMView1;
    ASSERT_EQ(strip.ImageCount(), static_cast<int32_t>(c.after.size()));
    for (int32_t i = 0; i < strip.ImageCount(); ++i) {
      TIEBitmap picture;
      EXPECT_TRUE(strip.CopyToIEBitmap(i, picture)) << "page " << i + 1;
      EXPECT_EQ(strip.ImageTopText(i)->Caption, "Page " + std::to_string(i + 1));
      EXPECT_EQ(strip.ImageBottomText(i)->Caption, c.bottoms[static_cast<size_t>(i)])
          << "page " << i + 1;
    }
    const std::vector<std::string> lines = window->History.GetLines();
    ASSERT_EQ(lines.size(), c.lines.size());
    for (size_t k = 0; k < lines.size(); ++k)
      EXPECT_TRUE(std::regex_match(lines[k], std::regex(c.lines[k]))) << lines[k];
    EXPECT_EQ(window->Doc.Modified, !c.lines.empty());

    // Saved, the document holds the pages the strip shows, each with the picture of its file.
    if (c.after.empty()) return;
    const fs::path saved = Dir / "saved.tif";
    fs::remove(saved);
    ASSERT_TRUE(window->SaveAsTo(saved.string()));
    std::vector<std::string> sizes;
    for (const TPageOf& page : c.after)
      sizes.push_back(SavedSizes(page.File).at(static_cast<size_t>(page.Page)));
    EXPECT_EQ(SavedSizes(saved), sizes);
    for (size_t k = 0; k < c.after.size(); ++k) {
      const std::string expected =
          kestrava::test::MagickPagePixels(c.after[k].File, c.after[k].Page);
      ASSERT_FALSE(expected.empty());
      EXPECT_TRUE(kestrava::test::MagickPagePixels(saved.string(), static_cast<int32_t>(k)) ==
                  expected)
          << "page " << k + 1;
    }

    // The pages that went in go again with their undo line.
    if (c.lines.empty()) return;
    window->mnuUndo->trigger();
    EXPECT_EQ(strip.ImageCount(), static_cast<int32_t>(pages.size()));
    EXPECT_TRUE(window->History.Empty());
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check(c);
  }
}

// The Undo of a Delete adds the page back holding the pixels it put into the store for it
// before any page changed: it needs no room beyond them. Here the store has room for them (the
// place the deleted page left) and cannot grow: a white page of the first page's size, made
// for the page first, would find no room.
TEST_F(PagesNotAddedTest, AnUndoOfDeleteAddsThePageBackWithTheRoomOfItsPixels) {
  if (!kestrava::test::HaveTools({"convert", "tiffinfo"}))
    GTEST_SKIP() << "needs ImageMagick and libtiff's tools";
  auto window = StartWith({kLarge, kSmall, kLarge});
  const fs::path original = Dir / "original.tif";
  fs::copy_file(Dir / "pages.tif", original, fs::copy_options::overwrite_existing);
  ClickPage(1);
  QTest::keyClick(window->VavodIvMView1, Qt::Key_Delete);
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 2);
  // The deleted page left its place free: among the pages, or at the end of what the store
  // uses when it was the last one stored (the pages load in any order). The room the store has
  // set aside past what it uses does not hold a white 24-bit page of 400 x 300.
  const TIEVirtualImageList& store = window->VavodIvMView1->Images();
  int64_t largest = 0;
  for (const auto& [at, size] : store.GetFreeBlocks()) largest = std::max(largest, size);
  const int64_t room = store.GetPlannedSize() - store.GetEndPosition();
  ASSERT_GE(std::max(largest, room), 100 * 75);
  ASSERT_LT(room, 400 * 300 * 3);
  const int64_t limit = store.GetPlannedSize();
  Shown.clear();
  {
    const kestrava::test::FileSizeLimit full(limit);
    QTest::keyClick(window->VavodIvMView1, Qt::Key_Z, Qt::ControlModifier);
  }
  EXPECT_EQ(Shown, std::vector<std::string>{});
  EXPECT_TRUE(window->History.Empty());
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 3);
  const fs::path saved = Dir / "saved.tif";
  ASSERT_TRUE(window->SaveAsTo(saved.string()));
  EXPECT_EQ(SavedSizes(saved), SavedSizes(original));
  for (int32_t page = 0; page < 3; ++page) {
    const std::string expected = kestrava::test::MagickPagePixels(original.string(), page);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(kestrava::test::MagickPagePixels(saved.string(), page) == expected)
        << "page " << page + 1;
  }
}

}  // namespace
