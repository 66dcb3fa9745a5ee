// The page editor's turns, flips, crops and resizes take the rest of the page along as the Page
// menu's commands do: a page of 620 x 431 with a box and a line drawn on it and map coordinates
// (GeoTIFF pixel scale and tie point, written by exiftool) is changed in the editor and applied;
// its objects lie where its pixels went (in the window and in the saved file), the map
// coordinates of the old grid are gone (tiffdump), and Ctrl+Z gives back the objects and the map
// coordinates as they were, with an object drawn since carried back into the old grid. A quarter
// turn of a large page the machine has no room for is refused in the editor with a message,
// and the edits before it stay the editor's; with room it reaches the page and the file.
#include <QAction>
#include <QTest>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/pages/resize_dialog.h"
#include "editor/edit_page.h"
#include "editor/main_ed.h"
#include "io/ioparams.h"
#include "io/vavodivmio.h"
#include "processing/vavodivproc.h"
#include "tests/app/page_view_fixture.h"
#include "tests/editor/editor_fixture.h"
#include "tests/support/image_oracles.h"
#include "tests/support/no_room.h"
#include "tests/support/set_up.h"
#include "tests/support/tiff_tools.h"
#include "tests/support/when_shown.h"

namespace {

namespace fs = std::filesystem;
using kestrava::test::RequireSetUp;
using kestrava::test::RunTool;

constexpr int32_t kWidth = 620, kHeight = 431;
constexpr int32_t kPixelScaleTag = 33550, kTiePointTag = 33922;

// Where a rectangle of the page goes, corner by corner (lines keep their direction), for the
// page's own pixel moves: a quarter turn left or right, top and bottom exchanged, a crop, a
// resize to half.
using TMove = std::function<TPoint(TPoint)>;
TRect Moved(const TRect& r, const TMove& move, bool line) {
  const TPoint a = move({r.Left, r.Top}), b = move({r.Right, r.Bottom});
  if (line) return {a.X, a.Y, b.X, b.Y};
  return {std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
}

class EditorGridTest : public PageViewFixture {
 protected:
  void SetUp() override {
    if (!kestrava::test::HaveTools({"tiffdump", "exiftool"}))
      GTEST_SKIP() << "needs tiffdump and exiftool";
  }

  // The document: the page with its map coordinates, and a small second page.
  fs::path MakeDocument() {
    const fs::path file = Dir / "map.tif";
    RequireSetUp(kestrava::test::WriteTestDocument(
                     file.string(), {{kestrava::test::TPageKind::Grey, kWidth, kHeight},
                                     {kestrava::test::TPageKind::Grey, 100, 80}}),
                 "writing the document");
    RequireSetUp(RunTool({"exiftool", "-q", "-overwrite_original", "-PixelScale=0.5 0.5 0",
                          "-ModelTiePoint=0 0 0 100 200 0", file.string()}) == 0,
                 "giving the page map coordinates with exiftool");
    return file;
  }

  // A window on a copy of the document, its first page selected for the editor.
  std::unique_ptr<TfrmMain> StartOnCopyOf(const fs::path& original) {
    const fs::path file = Dir / "doc.tif";
    fs::copy_file(original, file, fs::copy_options::overwrite_existing);
    auto window = StartOn(file.string());
    window->Settings.Backup = false;
    window->EditPageRoutine = EditPage;
    ClickPage(0);
    return window;
  }

  static bool HasMapTags(const fs::path& file) {
    return !kestrava::test::TiffDumpTagNumbers(file, 0, kPixelScaleTag).empty() &&
           !kestrava::test::TiffDumpTagNumbers(file, 0, kTiePointTag).empty();
  }
};

TEST_F(EditorGridTest, TheEditorsTurnsFlipsCropsAndResizesTakeThePagesObjectsAndMapAlong) {
  const TRect box{100, 60, 199, 119};
  const TRect line{300, 200, 420, 330};
  struct TCase {
    const char* Name;
    std::function<void(TfrmMainEd&)> Edit;
    int32_t Width, Height;  // of the page edited
    TMove Move;             // where a page pixel went
    int32_t Slack = 0;      // a resize rounds edges
  };
  const TCase cases[] = {
      {"turned a quarter left", [](TfrmMainEd& e) { ClickToolButton(e, "btn90anticlock"); },
       kHeight, kWidth,
       [](TPoint p) {
         return TPoint{p.Y, kWidth - 1 - p.X};
       }},
      {"turned a quarter right", [](TfrmMainEd& e) { ClickToolButton(e, "btn90clock"); }, kHeight,
       kWidth,
       [](TPoint p) {
         return TPoint{kHeight - 1 - p.Y, p.X};
       }},
      {"flipped top to bottom", [](TfrmMainEd& e) { e.Action("mnuFlip")->trigger(); }, kWidth,
       kHeight,
       [](TPoint p) {
         return TPoint{p.X, kHeight - 1 - p.Y};
       }},
      {"cropped to an area",
       [](TfrmMainEd& e) {
         e.IE1->Select(80, 40, 459, 349);
         e.mnuMEditClick();
         e.Action("mnuCrop")->trigger();
       },
       380, 310,
       [](TPoint p) {
         return TPoint{p.X - 80, p.Y - 40};
       }},
      {"resized to half",
       [](TfrmMainEd& e) {
         kestrava::test::WhenShown<TfrmResizeMain>([](TfrmResizeMain& d) {
           d.E1->clear();
           QTest::keyClicks(d.E1, "310");
           d.accept();
         });
         e.Action("mnuResize")->trigger();
       },
       310, 216,
       [](TPoint p) {
         return TPoint{p.X / 2, p.Y / 2};
       },
       1},
      {"turned left, flipped, the flip undone",
       [](TfrmMainEd& e) {
         ClickToolButton(e, "btn90anticlock");
         e.Action("mnuFlip")->trigger();
         ClickToolButton(e, "btnUndo");
       },
       kHeight, kWidth,
       [](TPoint p) {
         return TPoint{p.Y, kWidth - 1 - p.X};
       }},
  };
  const fs::path original = MakeDocument();
  ASSERT_TRUE(HasMapTags(original));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto window = StartOnCopyOf(original);
    ClickTool(window->btnAnnBox);
    Drag(At(box.Left, box.Top), At(box.Right, box.Bottom));
    ClickTool(window->btnAnnLine);
    Drag(At(line.Left, line.Top), At(line.Right, line.Bottom));
    ClickTool(window->btnSelectObj);
    const std::vector<TRect> drawn =
        kestrava::test::AnnotationRects(*window->VavodIvMView1->GetMIO().GetParams(0));
    ASSERT_EQ(drawn.size(), 2u);

    EditWith(window->mnuEditPage, [&](TfrmMainEd& editor) {
      c.Edit(editor);
      editor.Action("mnuApply")->trigger();
    });
    ASSERT_EQ(window->VavodIvMView1->ImageOriginalWidth(0), c.Width);
    ASSERT_EQ(window->VavodIvMView1->ImageOriginalHeight(0), c.Height);
    const std::vector<TRect> expected = {Moved(drawn[0], c.Move, false),
                                         Moved(drawn[1], c.Move, true)};
    const auto expectObjects = [&](const std::vector<TRect>& objects,
                                   const std::vector<TRect>& want) {
      ASSERT_EQ(objects.size(), want.size());
      for (size_t k = 0; k < want.size(); ++k) {
        SCOPED_TRACE("object " + std::to_string(k));
        EXPECT_NEAR(objects[k].Left, want[k].Left, c.Slack);
        EXPECT_NEAR(objects[k].Top, want[k].Top, c.Slack);
        EXPECT_NEAR(objects[k].Right, want[k].Right, c.Slack);
        EXPECT_NEAR(objects[k].Bottom, want[k].Bottom, c.Slack);
      }
    };
    expectObjects(kestrava::test::AnnotationRects(*window->VavodIvMView1->GetMIO().GetParams(0)),
                  expected);
    // An object drawn on the page as it is now, in its corner.
    ClickPage(0);
    ClickTool(window->btnAnnBox);
    Drag(At(10, 10), At(49, 29));
    ClickTool(window->btnSelectObj);
    std::vector<TRect> now =
        kestrava::test::AnnotationRects(*window->VavodIvMView1->GetMIO().GetParams(0));
    ASSERT_EQ(now.size(), 3u);
    const TRect later = now[2];

    ClickPage(1);
    const fs::path changed = Dir / "changed.tif", undone = Dir / "undone.tif";
    ASSERT_TRUE(window->SaveAsTo(changed.string()));
    expectObjects(kestrava::test::AnnotationRects(changed, 0), {expected[0], expected[1], later});
    EXPECT_FALSE(HasMapTags(changed)) << "the map coordinates of the old grid are gone";

    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(window->VavodIvMView1->ImageOriginalWidth(0), kWidth);
    ASSERT_TRUE(window->SaveAsTo(undone.string()));
    std::vector<TRect> back = kestrava::test::AnnotationRects(undone, 0);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0], drawn[0]);
    EXPECT_EQ(back[1], drawn[1]);
    // The object drawn since lies where the edit's pixels go back to: at the pixels of the old
    // page that came to lie under it.
    const TPoint a = c.Move({back[2].Left, back[2].Top}),
                 b = c.Move({back[2].Right, back[2].Bottom});
    EXPECT_NEAR(std::min(a.X, b.X), later.Left, c.Slack + 1);
    EXPECT_NEAR(std::min(a.Y, b.Y), later.Top, c.Slack + 1);
    EXPECT_NEAR(std::max(a.X, b.X), later.Right, c.Slack + 1);
    EXPECT_NEAR(std::max(a.Y, b.Y), later.Bottom, c.Slack + 1);
    EXPECT_TRUE(HasMapTags(undone)) << "the map coordinates come back with the page";
  }
}

// A grey page of 1600 x 1900 pixels at 13 x 100 dpi, light at the top and dark at the bottom,
// made square at the load (12307 x 1900): the editor holds it as a 24-bit picture of 67 MB,
// larger than NoRoomForLargePictures leaves room for. Turned a quarter right with room, it
// reaches the page and the saved file (tiffinfo, Pillow). Turned without room, after a flip
// made with room, the turn is refused in the editor with a message that names the memory: the
// editor keeps the flip (marked, its Undo step the last), the window has nothing marked and
// its page is as it was, and the flip applied then is what reaches the page and the file.
TEST_F(EditorGridTest, AQuarterTurnWithoutRoomIsRefusedInTheEditorAndTheEditBeforeItIsKept) {
  if (!kestrava::test::HaveTools({"convert", "tiffinfo"}) ||
      !kestrava::test::HavePythonModules("PIL"))
    GTEST_SKIP() << "needs ImageMagick, libtiff's tools and Pillow";
  constexpr int32_t kSquareWidth = 12307, kSquareHeight = 1900;
  const fs::path original = Dir / "tall.tif";
  RequireSetUp(RunTool({"convert", "-size", "1600x1900", "gradient:white-black", "-colorspace",
                        "Gray", "-depth", "8", "-units", "PixelsPerInch", "-density", "13x100",
                        "-compress", "lzw", original.string()}) == 0,
               "writing the page with ImageMagick");
  // The page as Pillow reads it: its size, then the mean grey of its outer rows and columns.
  const auto edges = [](const fs::path& file) {
    const std::string script =
        "import sys\nfrom PIL import Image, ImageStat\n"
        "g = Image.open(sys.argv[1]).convert('L')\nw, h = g.size\n"
        "m = lambda box: round(ImageStat.Stat(g.crop(box)).mean[0])\n"
        "print(w, h, m((0, 0, w, 8)), m((0, h - 8, w, h)), m((0, 0, 8, h)), m((w - 8, 0, w, h)))\n";
    std::string out;
    RunTool({kestrava::test::kDebianPython, "-c", script, file.string()}, &out);
    return out;
  };
  const auto tiffSize = [](const fs::path& file) {
    const std::vector<std::string> pages = kestrava::test::TiffInfoDirectories(file);
    if (pages.size() != 1) return std::string("pages: ") + std::to_string(pages.size());
    const size_t at = pages[0].find("Image Width:");
    return at == std::string::npos ? std::string()
                                   : pages[0].substr(at, pages[0].find('\n', at) - at);
  };
  struct TCase {
    const char* Name;
    bool Room;
    int32_t Width, Height;  // of the page applied
    const char* Pillow;     // width, height, mean of top, bottom, left and right edges
    const char* TiffInfo;
  };
  const TCase cases[] = {
      // Turned right, the light top becomes the right edge.
      {"with room", true, kSquareHeight, kSquareWidth, "1900 12307 127 127 0 254\n",
       "Image Width: 1900 Image Length: 12307"},
      // Flipped top to bottom, the turn refused.
      {"without room", false, kSquareWidth, kSquareHeight, "12307 1900 0 254 127 127\n",
       "Image Width: 12307 Image Length: 1900"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto window = StartOnCopyOf(original);
    window->Settings.PageConvert = false;
    ASSERT_EQ(window->VavodIvMView1->ImageOriginalWidth(0), kSquareWidth);
    ASSERT_EQ(window->VavodIvMView1->ImageOriginalHeight(0), kSquareHeight);
    Shown.clear();
    std::vector<std::string> said;
    EditWith(window->mnuEditPage, [&](TfrmMainEd& editor) {
      editor.ShowMessage = [&](QMessageBox::Icon, const QString& text,
                               QMessageBox::StandardButtons) {
        said.push_back(text.toStdString());
        return QMessageBox::Ok;
      };
      ASSERT_EQ(editor.Image().GetPixelFormat(), ie24RGB);
      if (c.Room) {
        ClickToolButton(editor, "btn90clock");
      } else {
        editor.Action("mnuFlip")->trigger();
        const int32_t steps = editor.IE1->Proc().UndoCount();
        const TPagesLeft before = PagesLeft();
        {
          const kestrava::test::NoRoomForLargePictures full;
          ClickToolButton(editor, "btn90clock");
        }
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0].rfind(
                      "The picture was not turned: there is not enough memory for its turned copy "
                      "(about 67 MB).",
                      0),
                  0u)
            << said[0];
        EXPECT_TRUE(said[0].ends_with(" The picture is as it was.")) << said[0];
        EXPECT_EQ(editor.Image().GetWidth(), kSquareWidth) << "the picture is as it was";
        EXPECT_EQ(editor.IE1->Proc().UndoCount(), steps) << "the turn left no step to undo";
        EXPECT_TRUE(editor.windowTitle().endsWith('*')) << "the flip is still the editor's";
        EXPECT_TRUE(editor.Action("mnuApply")->isEnabled());
        EXPECT_TRUE(Shown.empty());
        ExpectPagesAsBefore(before, PagesLeft());
        EXPECT_FALSE(window->windowTitle().contains('*'));
      }
      editor.Action("mnuApply")->trigger();
    });
    EXPECT_TRUE(Shown.empty()) << Shown.front();
    EXPECT_EQ(said.size(), c.Room ? 0u : 1u);
    EXPECT_EQ(window->VavodIvMView1->ImageOriginalWidth(0), c.Width);
    EXPECT_EQ(window->VavodIvMView1->ImageOriginalHeight(0), c.Height);
    EXPECT_EQ(window->History.Count(), 1);
    EXPECT_TRUE(window->Doc.Modified);
    const fs::path saved = Dir / "saved.tif";
    fs::remove(saved);
    ASSERT_TRUE(window->SaveAsTo(saved.string()));
    EXPECT_EQ(tiffSize(saved), c.TiffInfo);
    EXPECT_EQ(edges(saved), c.Pillow);
  }
}

}  // namespace
