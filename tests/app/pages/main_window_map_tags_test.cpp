// A page's map coordinates (GeoTIFF's pixel scale and tie point, written by exiftool) belong to
// its grid of pixels: a turn takes them away, and the Undo that puts the page back on its grid
// gives them back, also past a save, for every later step that keeps that grid (a picture
// pasted into the page, a page name, an object drawn) as well as for a save alone. tiffdump
// reads the saved page.
#include <QAction>
#include <QTest>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/pages/properties_dialog.h"
#include "tests/app/file_info_dialog.h"
#include "tests/app/page_view_fixture.h"
#include "tests/support/set_up.h"
#include "tests/support/tiff_tools.h"

namespace {

namespace fs = std::filesystem;
using kestrava::test::TPageKind;

constexpr int32_t kPixelScaleTag = 33550, kTiePointTag = 33922;

class MapTagsTest : public PageViewFixture {
 protected:
  void SetUp() override {
    if (!kestrava::test::HaveTools({"tiffdump", "exiftool"}))
      GTEST_SKIP() << "needs tiffdump and exiftool";
  }

  // A Group 4 page of 800 x 600 with map coordinates, and a second page.
  std::unique_ptr<TfrmMain> OpenMap() {
    const fs::path file = Dir / "map.tif";
    kestrava::test::RequireSetUp(
        kestrava::test::WriteTestDocument(file.string(),
                                          {{TPageKind::G4, 800, 600}, {TPageKind::G4, 200, 100}}),
        "writing the document");
    kestrava::test::RequireSetUp(
        kestrava::test::RunTool({"exiftool", "-q", "-overwrite_original", "-PixelScale=0.5 0.5 0",
                                 "-ModelTiePoint=0 0 0 100 200 0", file.string()}) == 0,
        "giving the page map coordinates with exiftool");
    auto window = StartOn(file.string());
    window->Settings.Backup = false;
    File = file;
    return window;
  }

  // The map tags of the saved page 1: its pixel scale and tie point as tiffdump reads them.
  std::vector<std::vector<double>> SavedMap() {
    QTest::keyClick(Window, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(Window->Doc.Modified);
    return {kestrava::test::TiffDumpTagNumbers(File, 0, kPixelScaleTag),
            kestrava::test::TiffDumpTagNumbers(File, 0, kTiePointTag)};
  }

  fs::path File;
};

TEST_F(MapTagsTest, AnUndoPastASaveGivesThePageItsMapForTheStepsAfter) {
  const std::vector<std::vector<double>> map = {{0.5, 0.5, 0}, {0, 0, 0, 100, 200, 0}};
  const std::vector<std::vector<double>> none = {{}, {}};
  const struct {
    const char* Name;
    std::function<void(TfrmMain&)> Turn;
  } turns[] = {
      {"Page > Rotate right", [](TfrmMain& w) { w.mnuRotateRight->trigger(); }},
      {"Page > Rotate 180", [](TfrmMain& w) { w.mnuRotate180->trigger(); }},
  };
  const struct {
    const char* Name;
    std::function<void()> Step;
  } later[] = {
      {"nothing", [] {}},
      {"a picture pasted to float over the page",
       [this] {
         PictureOnClipboard(300, 200);
         QTest::keyClick(View, Qt::Key_V, Qt::ControlModifier);
         ASSERT_EQ(View->LayersCount(), 2);
       }},
      {"a page name",
       [this] {
         kestrava::test::ChangeInFileInfo(
             *Window, [](TfrmProperties& d) { kestrava::test::TypeInto(d.E6, "named"); });
       }},
      {"a box drawn",
       [this] {
         ClickTool(Window->btnAnnBox);
         Drag(At(50, 50), At(149, 99));
         ClickTool(Window->btnSelectObj);
       }},
  };
  for (const auto& turn : turns) {
    for (const auto& step : later) {
      SCOPED_TRACE(std::string(turn.Name) + ", saved, undone, then " + step.Name);
      auto window = OpenMap();
      ClickPage(0);
      turn.Turn(*window);
      EXPECT_EQ(SavedMap(), none) << "the turned page has lost its map";
      QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
      ASSERT_TRUE(window->History.Empty());
      step.Step();
      EXPECT_EQ(SavedMap(), map);
    }
  }
}

// A page whose pixels changed in place before the turn (a picture put into it) is not what its
// file stores, yet the Undo of the turn puts it back on its grid, map and all.
TEST_F(MapTagsTest, APageChangedInPlaceBeforeItsTurnGetsItsMapBackWithTheUndo) {
  auto window = OpenMap();
  ClickPage(0);
  PictureOnClipboard(300, 200);
  QTest::keyClick(View, Qt::Key_V, Qt::ControlModifier);
  QTest::keyClick(View, Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(View->LayersCount(), 1);
  window->mnuRotateLeft->trigger();
  EXPECT_EQ(SavedMap(), (std::vector<std::vector<double>>{{}, {}}));
  QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
  ASSERT_EQ(window->History.Count(), 1) << "the paste stays";
  EXPECT_EQ(SavedMap(), (std::vector<std::vector<double>>{{0.5, 0.5, 0}, {0, 0, 0, 100, 200, 0}}));
}

// Two turns and one Undo: the page is still turned, and still without its map.
TEST_F(MapTagsTest, APageStillTurnedAfterAnUndoStaysWithoutItsMap) {
  auto window = OpenMap();
  ClickPage(0);
  window->mnuRotateRight->trigger();
  window->mnuRotateRight->trigger();
  QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
  ASSERT_EQ(window->History.Count(), 1);
  PictureOnClipboard(300, 200);
  QTest::keyClick(View, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(SavedMap(), (std::vector<std::vector<double>>{{}, {}}));
  QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
  QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
  ASSERT_TRUE(window->History.Empty());
  EXPECT_EQ(SavedMap(), (std::vector<std::vector<double>>{{0.5, 0.5, 0}, {0, 0, 0, 100, 200, 0}}));
}

}  // namespace
