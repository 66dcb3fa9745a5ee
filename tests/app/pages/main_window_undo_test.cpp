// Undo through the window on a document made by libtiff's and ImageMagick's tools (Group 4
// pages of words, grey LZW pages with a horizontal predictor, colour JPEG pages, 4-bit palette
// pages): each page command and each change of the File Info dialog, undone, leaves a document
// whose Save as writes every directory as the file had it, tag for tag (tiffdump), with the
// same stored strip bytes. A page put back as it was is written as it is stored: no predictor
// lost, no palette widened, no JPEG page encoded again, no metadata added.
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <filesystem>
#include <functional>
#include <sstream>

#include "app/pages/properties_dialog.h"
#include "tests/app/file_info_dialog.h"
#include "tests/app/main_window_fixture.h"
#include "tests/app/save_as_dialog.h"
#include "tests/support/mixed_tiff.h"
#include "tests/support/set_up.h"
#include "tests/support/tiff_tools.h"
#include "views/vavodivmview.h"

namespace {

namespace fs = std::filesystem;
using kestrava::test::NextEntry;
using kestrava::test::RunTool;
using kestrava::test::SetResolution;
using kestrava::test::TypeInto;

constexpr int32_t kPages = kestrava::test::kMixedPages;
using kestrava::test::DirectoriesWithoutOffsets;

class UndoThroughTheWindowTest : public MainWindowFixture {
 protected:
  // The window on a copy of the document, active, so that it takes Ctrl+Z.
  std::unique_ptr<TfrmMain> OpenCopy(const std::string& document) {
    const fs::path copy = Dir / "doc.tif";
    fs::copy_file(document, copy, fs::copy_options::overwrite_existing);
    auto window = Start({copy.string()});
    window->Settings.Backup = false;
    window->activateWindow();
    kestrava::test::RequireSetUp(QTest::qWaitForWindowActive(window.get()), "the window active");
    return window;
  }

  using TCommand = std::function<void(TfrmMain&)>;

  // The user clicks a page's thumbnail, and further ones with Ctrl.
  static void SelectPages(TfrmMain& window, const std::vector<int32_t>& pages) {
    for (size_t k = 0; k < pages.size(); ++k) ClickThumbnail(window, pages[k], k == 0 ? Qt::NoModifier : Qt::ControlModifier);
  }

  static TCommand OnPages(std::vector<int32_t> pages, const char* item) {
    return [pages, item](TfrmMain& w) {
      SelectPages(w, pages);
      w.Action(item)->trigger();
    };
  }

  // File Info on the page: the apply-to question answered with "Apply to selected pages", the
  // change made, the dialog closed.
  static TCommand InFileInfo(int32_t page, std::function<void(TfrmProperties&)> change) {
    return [page, change](TfrmMain& w) {
      SelectPages(w, {page});
      kestrava::test::ChangeInFileInfo(w, change);
    };
  }
};

TEST_F(UndoThroughTheWindowTest, EveryStepUndoneSavesTheDocumentAsItsFileHoldsIt) {
  if (!kestrava::test::HaveTools({"tiffcp", "tiffdump", "convert"})) GTEST_SKIP() << "needs libtiff's tools and ImageMagick";
  const std::string document = kestrava::test::MakeMixedTiff(Dir.path());
  const std::string picture = (Dir / "picture.png").string();
  ASSERT_EQ(RunTool({"convert", "-size", "70x50", "gradient:red-blue", picture}), 0);
  const std::vector<std::string> original = DirectoriesWithoutOffsets(document);
  ASSERT_EQ(original.size(), size_t{kPages});
  ASSERT_NE(original[1].find("Predictor (317)"), std::string::npos) << original[1];

  struct Case {
    const char* name;
    TCommand command;
  };
  const Case cases[] = {
      {"turn right", OnPages({2, 5}, "mnuRotateRight")},
      {"turn over", OnPages({3}, "mnuRotate180")},
      {"delete", OnPages({1, 4}, "mnuDelete")},
      {"insert before", OnPages({6}, "mnuInsertBefore")},
      {"insert after", OnPages({11}, "mnuInsertAfter")},
      {"move right", OnPages({2}, "mnuMoveRight")},
      {"move left", OnPages({7}, "mnuMoveLeft")},
      {"divide", OnPages({10}, "mnuUnbookletV")},
      {"replace",
       [picture](TfrmMain& w) {
         SelectPages(w, {6});
         EXPECT_TRUE(w.ReplacePage(picture, 0));
       }},
      {"resize",
       [](TfrmMain& w) {
         SelectPages(w, {3, 6});
         TfrmMain::TResizeRequest request;
         request.Width = 90;
         request.Height = 60;
         request.Filter = rfBicubic;
         w.Resize(request);
       }},
      {"deskew",
       [](TfrmMain& w) {
         SelectPages(w, {0});
         w.Deskew(false);
       }},
      {"resolution of one page", InFileInfo(1, [](TfrmProperties& d) { SetResolution(d, "200"); })},
      {"resolution of a JPEG page", InFileInfo(10, [](TfrmProperties& d) { SetResolution(d, "96"); })},
      {"compression of a JPEG page", InFileInfo(2, [](TfrmProperties& d) { NextEntry(d.ComB2); })},
      {"colours of a grey page", InFileInfo(5, [](TfrmProperties& d) { NextEntry(d.ComB3); })},
      {"colours of a palette page", InFileInfo(3, [](TfrmProperties& d) { NextEntry(d.ComB3); })},
      {"page name", InFileInfo(1, [](TfrmProperties& d) { TypeInto(d.E6, "renamed"); })},
      {"document name", InFileInfo(4, [](TfrmProperties& d) { TypeInto(d.E4, "a new name"); })},
      {"description", InFileInfo(8, [](TfrmProperties& d) { TypeInto(d.E5, "described"); })},
      {"position", InFileInfo(9, [](TfrmProperties& d) { TypeInto(d.E2, "12"); })},
      {"two fields in one visit", InFileInfo(6,
                                             [](TfrmProperties& d) {
                                               TypeInto(d.E6, "one");
                                               TypeInto(d.E4, "two");
                                             })},
      {"IPTC title",
       [](TfrmMain& w) {
         SelectPages(w, {7});
         kestrava::test::TypeIptcTitle(w, "Title");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = OpenCopy(document);
    c.command(*window);
    ASSERT_GT(window->History.Count(), 0);
    while (!window->History.Empty()) {
      const int32_t lines = window->History.Count();
      QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
      ASSERT_LT(window->History.Count(), lines) << window->History.Last();
    }
    const fs::path undone = Dir / "undone.tif";
    fs::remove(undone);
    kestrava::test::SaveAsThroughTheDialog(*window, undone.string());
    ASSERT_TRUE(fs::exists(undone));
    EXPECT_TRUE(Shown.empty()) << Shown.front();
    const std::vector<std::string> saved = DirectoriesWithoutOffsets(undone);
    ASSERT_EQ(saved.size(), original.size());
    for (int32_t page = 0; page < kPages; ++page) {
      EXPECT_EQ(saved[static_cast<size_t>(page)], original[static_cast<size_t>(page)]) << "page " << page + 1;
      EXPECT_EQ(kestrava::test::TiffStripBytes(undone, page), kestrava::test::TiffStripBytes(document, page))
          << "page " << page + 1;
    }
    Shown.clear();
  }
}

}  // namespace
