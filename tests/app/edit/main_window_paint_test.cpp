// Editing pages in an outside paint program, with a stand-in program (a Python script using
// Pillow) that records its arguments and saves the BMP file it was given when the test tells it
// to. The test makes the window look at the files itself, so that nothing depends on timing.
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "app/annotate/annotation_password.h"
#include "app/annotate/password_dialogs.h"
#include "app/edit/paint_watch.h"
#include "app/model/user_folders.h"
#include "core/ietempfiles.h"
#include "io/vavodivio.h"
#include "io/vavodivmio.h"
#include "tests/app/annotate/annotated_document.h"
#include "tests/app/main_window_fixture.h"
#include "tests/app/page_documents.h"
#include "tests/support/same_pixels.h"
#include "tests/support/set_up.h"
#include "tests/support/temp_folder_gone.h"
#include "tests/support/tiff_tools.h"
#include "views/vavodivmview.h"

namespace fs = std::filesystem;

namespace {

using kestrava::test::TPageKind;

// The stand-in paint program. Each step waits for the file "go<n>" in the control folder, then
// paints a block and saves the file ("halves" writes its first save in two parts, the second
// after "go2"; "smaller" saves a picture 20 columns and 10 rows smaller), and reports
// "saved<n>".
constexpr char kPaintScript[] = R"(#!/usr/bin/python3
import json, os, sys, time
from PIL import Image
control = os.environ["KESTRAVA_PAINT_CONTROL"]
# Written aside and renamed, so the test never reads a half-written list.
with open(os.path.join(control, "arguments.json.part"), "w") as f:
    json.dump(sys.argv[1:], f)
os.replace(os.path.join(control, "arguments.json.part"), os.path.join(control, "arguments.json"))
with open(os.path.join(control, "starts"), "a") as f:
    f.write("started\n")
path = sys.argv[1]
mode = os.environ.get("KESTRAVA_PAINT_MODE", "twice")
def wait(name):
    while not os.path.exists(os.path.join(control, name)):
        time.sleep(0.02)
def report(name):
    open(os.path.join(control, name), "w").close()
image = Image.open(path).convert("RGB")
wait("go1")
if mode == "smaller":
    image = image.crop((0, 0, image.width - 20, image.height - 10))
image.paste((255, 0, 0), (2, 3, 12, 9))
if mode == "halves":
    image.save(os.path.join(control, "whole.bmp"), "BMP")
    data = open(os.path.join(control, "whole.bmp"), "rb").read()
    with open(path, "wb") as f:
        f.write(data[: len(data) // 2])
        f.flush()
        report("saved1")
        wait("go2")
        f.write(data[len(data) // 2 :])
    report("saved2")
    sys.exit(0)
image.save(path, "BMP")
report("saved1")
wait("go2")
image.paste((0, 0, 255), (20, 10, 30, 20))
image.save(path, "BMP")
report("saved2")
)";

class PaintTest : public MainWindowFixture {
 protected:
  // A document and a paint program whose names hold blanks, quotes, ";" and a leading "-".
  // With lockedFirst the first page carries annotations under the password "abcd".
  std::unique_ptr<TfrmMain> StartWithPages(
      const char* mode = "twice", bool lockedFirst = false,
      const std::function<void(const fs::path&)>& prepare = {}) {
    Control = Dir / "control";
    fs::create_directories(Control);
    Program = Dir / "-paint \"it\"; now";
    std::ofstream(Program) << kPaintScript;
    ::chmod(Program.c_str(), 0755);
    // The old values come back before the new ones are set.
    ModeEnv.reset();
    ControlEnv.reset();
    ControlEnv = std::make_unique<kestrava::test::ScopedEnv>("KESTRAVA_PAINT_CONTROL", Control.string());
    ModeEnv = std::make_unique<kestrava::test::ScopedEnv>("KESTRAVA_PAINT_MODE", mode);
    const fs::path file = Dir / "-my \"odd\"; doc.tif";
    kestrava::test::RequireSetUp(
        lockedFirst ? kestrava::test::WriteAnnotatedDocument(file, {{MakePasswordMarker("abcd")}, {}}, 60, 40)
                    : kestrava::test::WriteTestDocument(file.string(), {{TPageKind::Grey, 60, 40},
                                                                        {TPageKind::Framed, 50, 30},
                                                                        {TPageKind::G4, 40, 30}}),
        "writing the test document");
    if (prepare) prepare(file);
    auto window = Start({file.string()});
    window->Settings.ExtBMP = true;
    window->Settings.BMPPath = Program.string();
    // The test looks itself.
    window->PaintWatch->Timer.setInterval(3600 * 1000);
    Window = window.get();
    return window;
  }

  void Tell(const char* name) { std::ofstream(Control / name).close(); }
  bool Reported(const char* name) {
    return QTest::qWaitFor([&] { return fs::exists(Control / name); }, kestrava::test::kPatienceMs);
  }
  // Two looks: the file stands still between them.
  void Look() {
    Window->Timer1Timer();
    Window->Timer1Timer();
  }
  std::vector<std::string> Arguments() {
    std::ifstream in(Control / "arguments.json");
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> parsed;
    // A JSON list of strings with the escapes the script's writer uses for quotes.
    std::string s = text.str(), item;
    bool inside = false;
    for (size_t k = 0; k < s.size(); ++k) {
      if (!inside && s[k] == '"') {
        inside = true;
        item.clear();
      } else if (inside && s[k] == '\\' && k + 1 < s.size()) {
        item += s[++k];
      } else if (inside && s[k] == '"') {
        inside = false;
        parsed.push_back(item);
      } else if (inside) {
        item += s[k];
      }
    }
    return parsed;
  }
  std::unique_ptr<TIEBitmap> Page(int32_t index) {
    auto image = std::make_unique<TIEBitmap>();
    EXPECT_TRUE(Window->VavodIvMView1->CopyToIEBitmap(index, *image));
    return image;
  }
  // The file as another reader sees it.
  static std::unique_ptr<TIEBitmap> ReadBmp(const std::string& file) {
    auto image = std::make_unique<TIEBitmap>();
    TVavodIvIO io(*image);
    io.LoadFromFile(file);
    return image;
  }
  std::vector<std::string> EditLines() {
    std::vector<std::string> lines;
    for (int32_t k = 0; k < Window->History.Count(); ++k) {
      if (Window->History.GetLines()[static_cast<size_t>(k)].rfind("Edit, ", 0) == 0) lines.push_back(Window->History.GetLines()[static_cast<size_t>(k)]);
    }
    return lines;
  }

  fs::path Control, Program;
  std::unique_ptr<kestrava::test::ScopedEnv> ControlEnv, ModeEnv;
  TfrmMain* Window = nullptr;
};

TEST_F(PaintTest, EverySaveBecomesAnEditOfThePageItWasGivenForEvenAfterAMove) {
  auto window = StartWithPages();
  window->VavodIvMView1ImageSelect(1);
  auto before = Page(1);
  window->mnuEditPage->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(Control / "arguments.json"); }, kestrava::test::kPatienceMs));
  const std::string file = GetDir("mydocuments") + "TIFF_temp/" + std::to_string(window->Handle()) +
                           "/-my \"odd\"; doc-Page2.bmp";
  EXPECT_EQ(Arguments(), std::vector<std::string>{file});
  EXPECT_TRUE(window->History.Empty());

  Tell("go1");
  ASSERT_TRUE(Reported("saved1"));
  Look();
  ASSERT_EQ(EditLines().size(), 1u);
  EXPECT_EQ(EditLines()[0].rfind("Edit, 1-", 0), 0u);
  auto first = Page(1);
  ASSERT_EQ(first->GetPixelFormat(), ie24RGB);
  EXPECT_TRUE(kestrava::test::SamePixels(*first, *ReadBmp(file)));
  EXPECT_EQ(kestrava::test::PixelBytes(*first, 5, 5), (std::vector<uint8_t>{0, 0, 255}));
  EXPECT_EQ(kestrava::test::PixelBytes(*first, 40, 25), kestrava::test::PixelBytes(*before, 40, 25));
  // A second Edit while the program runs starts nothing more.
  window->popEdit->trigger();

  // The page moves to the front; the next save goes to it there.
  window->MoveFromTo(1, 0);
  Tell("go2");
  ASSERT_TRUE(Reported("saved2"));
  Look();
  ASSERT_EQ(EditLines().size(), 2u);
  EXPECT_EQ(EditLines()[1].rfind("Edit, 0-", 0), 0u) << EditLines()[1];
  auto second = Page(0);
  EXPECT_TRUE(kestrava::test::SamePixels(*second, *ReadBmp(file)));
  EXPECT_EQ(kestrava::test::PixelBytes(*second, 25, 15), (std::vector<uint8_t>{255, 0, 0}));
  EXPECT_EQ(Page(1)->GetWidth(), 60);  // the page now second is not touched

  std::ifstream starts(Control / "starts");
  EXPECT_EQ(std::count(std::istreambuf_iterator<char>(starts), std::istreambuf_iterator<char>(), '\n'), 1);

  window->mnuUndoClick();
  window->mnuUndoClick();
  window->mnuUndoClick();
  EXPECT_TRUE(window->History.Empty());
  EXPECT_TRUE(kestrava::test::SamePixels(*Page(1), *before));
}

// The program saves a picture of another size for the first page (60 x 40, with map coordinates
// written by exiftool and two boxes): it becomes the page as another picture. The box that fits
// stays where it lies, the one beyond the new edges is moved inside, the map coordinates of the
// old picture go (tiffdump); Undo gives the page, its boxes and its map coordinates back.
TEST_F(PaintTest, APictureOfAnotherSizeBecomesThePageAndKeepsItsObjectsOnIt) {
  if (!kestrava::test::HaveTools({"tiffdump", "exiftool"}))
    GTEST_SKIP() << "needs tiffdump and exiftool";
  // The first page carries the two boxes in its file.
  auto window = StartWithPages("smaller", false, [](const fs::path& file) {
    kestrava::test::RequireSetUp(kestrava::test::WriteAnnotatedDocument(
                                     file, {{"", {{2, 2, 11, 9}, {45, 20, 54, 35}}}, {}}, 60, 40),
                                 "writing the annotated document");
    kestrava::test::RequireSetUp(
        kestrava::test::RunTool({"exiftool", "-q", "-overwrite_original", "-PixelScale=0.5 0.5 0",
                                 "-ModelTiePoint=0 0 0 100 200 0", file.string()}) == 0,
        "giving the first page map coordinates");
  });
  window->VavodIvMView1ImageSelect(0);
  const std::vector<TRect> drawn =
      kestrava::test::AnnotationRects(*window->VavodIvMView1->GetMIO().GetParams(0));
  ASSERT_EQ(drawn, (std::vector<TRect>{{2, 2, 11, 9}, {45, 20, 54, 35}}));

  window->mnuEditPage->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(Control / "arguments.json"); },
                              kestrava::test::kPatienceMs));
  Tell("go1");
  ASSERT_TRUE(Reported("saved1"));
  Look();
  ASSERT_EQ(EditLines().size(), 1u);
  EXPECT_EQ(Page(0)->GetWidth(), 40);
  EXPECT_EQ(Page(0)->GetHeight(), 30);
  const std::vector<TRect> inside = {{2, 2, 11, 9}, {30, 14, 39, 29}};
  EXPECT_EQ(kestrava::test::AnnotationRects(*window->VavodIvMView1->GetMIO().GetParams(0)), inside);
  const fs::path changed = Dir / "changed.tif", undone = Dir / "undone.tif";
  ASSERT_TRUE(window->SaveAsTo(changed.string()));
  EXPECT_EQ(kestrava::test::AnnotationRects(changed, 0), inside);
  EXPECT_TRUE(kestrava::test::TiffDumpTagNumbers(changed, 0, 33550).empty());
  EXPECT_TRUE(kestrava::test::TiffDumpTagNumbers(changed, 0, 33922).empty());

  window->mnuUndoClick();
  EXPECT_EQ(Page(0)->GetWidth(), 60);
  ASSERT_TRUE(window->SaveAsTo(undone.string()));
  EXPECT_EQ(kestrava::test::AnnotationRects(undone, 0), drawn);
  EXPECT_FALSE(kestrava::test::TiffDumpTagNumbers(undone, 0, 33550).empty());
  Tell("go2");
}

TEST_F(PaintTest, ADeletedPageIsLeftAloneAndAFileWrittenInTwoPartsIsTakenOnlyWhole) {
  {
    auto window = StartWithPages("halves");
    window->VavodIvMView1ImageSelect(2);
    window->mnuEditPage->trigger();
    Tell("go1");
    ASSERT_TRUE(Reported("saved1"));
    Look();
    Look();
    EXPECT_TRUE(EditLines().empty());
    Tell("go2");
    ASSERT_TRUE(Reported("saved2"));
    Look();
    ASSERT_EQ(EditLines().size(), 1u);
    EXPECT_EQ(kestrava::test::PixelBytes(*Page(2), 5, 5), (std::vector<uint8_t>{0, 0, 255}));
    window->Doc.Modified = false;  // closes without asking
  }
  fs::remove_all(Control);
  auto window = StartWithPages();
  window->VavodIvMView1ImageSelect(0);
  auto second = Page(1);
  window->mnuEditPage->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(Control / "arguments.json"); }, kestrava::test::kPatienceMs));
  window->Delete1Click(window->mnuDelete);
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 2);
  const int32_t lines = window->History.Count();
  Tell("go1");
  ASSERT_TRUE(Reported("saved1"));
  Look();
  EXPECT_EQ(window->History.Count(), lines);
  EXPECT_TRUE(kestrava::test::SamePixels(*Page(0), *second));
  Tell("go2");
}

// A save of the paint program that comes while no backup for Undo can be written (the temporary
// folder gone) leaves the page as it was and says so; the program's next save is taken.
TEST_F(PaintTest, ASaveWhoseUndoBackupCannotBeWrittenLeavesThePageAsItWas) {
  auto window = StartWithPages();
  window->VavodIvMView1ImageSelect(1);
  auto before = Page(1);
  window->mnuEditPage->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(Control / "arguments.json"); }, kestrava::test::kPatienceMs));
  Tell("go1");
  ASSERT_TRUE(Reported("saved1"));
  {
    const kestrava::test::TemporaryFolderGone gone(Dir / "gone");
    Look();
  }
  EXPECT_EQ(Shown, std::vector<std::string>{
                       "The backup for Undo of page(s) 2 could not be written: The folder \"" +
                       (Dir / "gone").string() +
                       "\" does not exist. These pages were left as they were."});
  EXPECT_TRUE(kestrava::test::SamePixels(*Page(1), *before));
  EXPECT_TRUE(window->History.Empty());
  EXPECT_FALSE(window->Doc.Modified);
  EXPECT_EQ(window->VavodIvMView1->ImageTopText(1)->Caption, "Page 2");
  Tell("go2");
  ASSERT_TRUE(Reported("saved2"));
  Look();
  ASSERT_EQ(EditLines().size(), 1u);
  EXPECT_EQ(kestrava::test::PixelBytes(*Page(1), 25, 15), (std::vector<uint8_t>{255, 0, 0}));
}

// Each save of the paint program shows the page anew: a locked page whose password the user
// cancelled is not asked for again, whatever the program saves.
TEST_F(PaintTest, ALockedPageComesBackWithoutAskingAgain) {
  auto window = StartWithPages("twice", true);
  int32_t asked = 0;
  window->frmPasswordGet->Ask = [&](TfrmPasswordGet&) {
    ++asked;
    return false;
  };
  window->VavodIvMView1ImageSelect(1);
  window->VavodIvMView1ImageSelect(0);
  ASSERT_EQ(asked, 1);
  window->mnuEditPage->trigger();
  for (const char* step : {"1", "2"}) {
    SCOPED_TRACE(step);
    Tell((std::string("go") + step).c_str());
    ASSERT_TRUE(Reported((std::string("saved") + step).c_str()));
    Look();
    EXPECT_EQ(EditLines().size(), std::string(step) == "1" ? 1u : 2u);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(window->AnnPasswordState, apsLocked);
  }
}

// A save of the paint program that comes while pages are deleted (the delete lets events
// through between the pages) waits for the delete: the page is taken after it, as an edit of
// the page where it stands then, and two Undos give back every page as it was.
TEST_F(PaintTest, ASaveThatComesDuringACommandIsTakenAfterIt) {
  auto window = StartWithPages();
  std::vector<std::unique_ptr<TIEBitmap>> before;
  for (int32_t i = 0; i < 3; ++i) before.push_back(Page(i));
  window->VavodIvMView1ImageSelect(2);
  window->mnuEditPage->trigger();
  Tell("go1");
  ASSERT_TRUE(Reported("saved1"));
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  window->VavodIvMView1->DeselectNone();
  window->VavodIvMView1->MultiSelecting = true;
  window->VavodIvMView1->SetSelectedImage(0);
  window->VavodIvMView1->SetSelectedImage(1);
  window->VavodIvMView1->MultiSelecting = false;
  window->VavodIvMView1->setFocus();
  bool looked = false;
  QTimer::singleShot(0, window.get(), [&] {
    Look();
    looked = true;
  });
  QTest::keyClick(window->windowHandle(), Qt::Key_Delete);
  ASSERT_TRUE(looked);
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 1);
  EXPECT_TRUE(EditLines().empty());
  Look();
  ASSERT_EQ(window->History.Count(), 2);
  EXPECT_EQ(window->History.Last().rfind("Edit, 0-", 0), 0u) << window->History.Last();
  EXPECT_EQ(kestrava::test::PixelBytes(*Page(0), 5, 5), (std::vector<uint8_t>{0, 0, 255}));
  window->mnuUndoClick();
  window->mnuUndoClick();
  ASSERT_EQ(window->VavodIvMView1->ImageCount(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(kestrava::test::SamePixels(*Page(i), *before[static_cast<size_t>(i)])) << i;
  Tell("go2");
}

TEST_F(PaintTest, FileNamesAndWholeFiles) {
  EXPECT_EQ(PaintFileName("/t/9", "/docs/test.tif", "Page", 3), "/t/9/test-Page3.bmp");
  const fs::path& dir = Dir.path();
  TIEBitmap image(7, 5, ie24RGB);
  image.Fill(double(0x336699));
  const std::string whole = (dir / "whole.bmp").string();
  {
    TVavodIvIO io(image);
    io.SaveToFile(whole);
  }
  std::ifstream in(whole, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TIEBitmap read;
  ASSERT_TRUE(ReadWholeBmp(whole, read));
  EXPECT_TRUE(kestrava::test::SamePixels(read, image));
  for (size_t cut : {size_t{10}, size_t{54}, bytes.size() / 2, bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    const std::string part = (dir / "part.bmp").string();
    std::ofstream(part, std::ios::binary) << bytes.substr(0, cut);
    EXPECT_FALSE(ReadWholeBmp(part, read));
  }
  EXPECT_FALSE(ReadWholeBmp(whole, read, 20));
  EXPECT_FALSE(ReadWholeBmp((dir / "none.bmp").string(), read));
}

}  // namespace
