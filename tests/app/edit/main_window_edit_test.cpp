// Editing a page through the window with a stand-in for the bitmap editor: the Edit items and
// the double click reach it for the selected page, an applied edit becomes the page's image as an
// undoable "Edit" step, a cancelled one leaves the page alone, the editor's bounds are
// remembered, and the window's menus and hints follow the editor while it is open.
#include <fcntl.h>
#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QStatusTipEvent>
#include <QTest>

#include <filesystem>
#include <functional>
#include <new>

#include "app/pages/page_properties.h"
#include "core/iefilebuffer.h"
#include "core/ietempfiles.h"
#include "io/vavodivmio.h"
#include "platform/tstream.h"
#include "tests/app/main_window_fixture.h"
#include "tests/app/page_documents.h"
#include "tests/core/scoped_value.h"
#include "tests/support/same_pixels.h"
#include "tests/support/set_up.h"
#include "tests/support/tiff_tools.h"
#include "views/vavodivmview.h"

namespace {

using kestrava::test::TPageKind;

class EditPageTest : public MainWindowFixture {
 protected:
  std::unique_ptr<TfrmMain> StartWithPages() {
    const std::string file = (Dir / "pages.tif").string();
    kestrava::test::RequireSetUp(kestrava::test::WriteTestDocument(
        file, {{TPageKind::Grey, 60, 40}, {TPageKind::G4, 120, 90}, {TPageKind::Jpeg, 50, 30}}), "writing the test document");
    auto window = Start({file});
    window->EditPageRoutine = [this](TEditorHost& host, const TEditorRequest& request) {
      return StandIn(host, request);
    };
    return window;
  }

  static std::unique_ptr<TIEBitmap> Page(TfrmMain& window, int32_t index) {
    auto image = std::make_unique<TIEBitmap>();
    EXPECT_TRUE(window.VavodIvMView1->CopyToIEBitmap(index, *image));
    return image;
  }

  // Like the editor: takes the selected page as colour, paints a black block in its top-left
  // corner and applies (Apply set: puts it into the page before it closes) or closes without
  // applying.
  TEditorResult StandIn(TEditorHost& host, const TEditorRequest& request) {
    Requests.push_back(request);
    Pages.push_back(host.SelectedPage());
    MenusLockedWhileOpen = !MenuBar->actions().isEmpty() && !MenuBar->actions().front()->isEnabled();
    std::string hint;
    host.SetHintPane([&](const std::string& text) { hint = text; });
    QStatusTipEvent tip("a hint of the window");
    QApplication::sendEvent(Window, &tip);
    HintInEditor = hint;
    host.SetHintPane({});

    TEditorResult result;
    TIEBitmap page;
    EXPECT_TRUE(host.CopyPageImage(host.SelectedPage(), page));
    Edited = std::make_unique<TIEBitmap>(page.GetWidth(), page.GetHeight(), ie24RGB);
    Edited->Fill(double(clWhite));
    Edited->FillRect(0, 0, 9, 9, double(clBlack));
    if (Apply && host.PutEditedPage(host.SelectedPage(), *Edited,
                                    TPageGridChange(page.GetWidth(), page.GetHeight())))
      result.Tag = 1;
    result.Bounds = {30, 40, 700, 500};
    return result;
  }

  QWidget* Window = nullptr;
  QMenuBar* MenuBar = nullptr;
  bool Apply = true;
  std::vector<TEditorRequest> Requests;
  std::vector<int32_t> Pages;
  std::unique_ptr<TIEBitmap> Edited;
  bool MenusLockedWhileOpen = false;
  std::string HintInEditor;
};

// An edit that stops on an error of the libraries below the window says its cause from the
// message table, in English and in German, not the library's English words ("Stream write
// error", "Not enough free space for temporary files in ..."): memory that cannot be had, a
// write the system refuses for a full disk (/dev/full), a temporary file refused at the disk's
// reserve, which names the temporary folder. The page stays as it was.
TEST_F(EditPageTest, AnEditStoppedByAnErrorOfTheLibrariesIsSaidByItsCause) {
  const std::string temporary = std::filesystem::path(IETempPath()).parent_path().string();
  struct Case {
    const char* name;
    std::function<void()> fail;
    std::string english, german;  // the cause
  };
  const std::vector<uint8_t> bytes(4096, 1);
  const Case cases[] = {
      {"no memory", [] { throw std::bad_alloc(); }, "There is not enough memory.",
       "Es ist nicht genug Arbeitsspeicher frei."},
      {"a full disk",
       [&] {
         THandleStream full(::open("/dev/full", O_WRONLY | O_CLOEXEC), true);
         full.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
       },
       "The disk is full.", "Der Datenträger ist voll."},
      {"the temporary disk's reserve",
       [] {
         const kestrava::test::ScopedValue<int64_t> reserve(IETempDiskReserve, int64_t{1} << 60);
         TIETemporaryFileStream file(IETempPath());
         file.SetSize(1 << 20);
       },
       "The temporary folder \"" + temporary +
           "\" has no room left: the rest of its disk is kept free for the system.",
       "Der temporäre Ordner \"" + temporary +
           "\" hat keinen Platz mehr: Der Rest seines Datenträgers bleibt für das "
           "System frei."},
  };
  for (const bool german : {false, true}) {
    auto window = StartWithPages();
    if (german) {
      ASSERT_NO_FATAL_FAILURE(SpeakGerman(*window));
    }
    const auto before = Page(*window, 0);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (german ? ", German" : ", English"));
      window->EditPageRoutine = [&c](TEditorHost&, const TEditorRequest&) -> TEditorResult {
        c.fail();
        return {};
      };
      Shown.clear();
      window->mnuEditPage->trigger();
      EXPECT_EQ(Shown, std::vector<std::string>{
                           (german ? "Die Seite konnte nicht bearbeitet werden: " + c.german
                                   : "The page could not be edited: " + c.english)});
      EXPECT_TRUE(kestrava::test::SamePixels(*Page(*window, 0), *before));
      EXPECT_TRUE(window->History.Empty());
    }
  }
}

TEST_F(EditPageTest, AnAppliedEditBecomesThePageAndUndoGivesItBack) {
  auto window = StartWithPages();
  Window = window.get();
  MenuBar = window->menuBar();
  window->VavodIvMView1ImageSelect(1);
  auto before = Page(*window, 1);
  window->popEdit->trigger();

  ASSERT_EQ(Pages, std::vector<int32_t>{1});
  EXPECT_FALSE(Requests.front().Bounds);  // nothing remembered yet
  EXPECT_TRUE(MenusLockedWhileOpen);
  EXPECT_TRUE(window->menuBar()->actions().front()->isEnabled());
  EXPECT_EQ(HintInEditor, "a hint of the window");
  EXPECT_EQ(window->History.Last().rfind("Edit, 1-", 0), 0u) << window->History.Last();
  auto after = Page(*window, 1);
  EXPECT_TRUE(kestrava::test::SamePixels(*after, *Edited));
  EXPECT_EQ(window->VavodIvMView1->ImageTopText(1)->Caption, "Page 2*");
  EXPECT_TRUE(window->Doc.Modified);
  // A black-and-white page edited as colour takes the default colour compression.
  EXPECT_EQ(window->PageProperties[1].PageSamplesPerPixel, 3);
  EXPECT_EQ(window->PageProperties[1].PageCompression,
            GetDefCompression(pkColor, {window->Settings.DefColorCompression, window->Settings.DefGrayCompression,
                                        window->Settings.DefBWCompression}));
  // The bounds the editor handed back are remembered and given to it next time.
  EXPECT_EQ(SettingValue("EL"), 30);
  EXPECT_EQ(SettingValue("EH"), 500);
  window->annEdit->trigger();
  ASSERT_EQ(Requests.size(), 2u);
  ASSERT_TRUE(Requests.back().Bounds);
  EXPECT_EQ(*Requests.back().Bounds, (TScreenRect{30, 40, 700, 500}));

  window->mnuUndoClick();
  window->mnuUndoClick();
  auto undone = Page(*window, 1);
  EXPECT_TRUE(kestrava::test::SamePixels(*undone, *before));
  EXPECT_TRUE(window->History.Empty());
}

// The pixels of a page as tiff2rgba gives them: blue, green, red bytes row by row.
std::vector<unsigned char> BgrPixels(TIEBitmap& page) {
  std::vector<unsigned char> pixels;
  for (int32_t y = 0; y < page.GetHeight(); ++y)
    for (int32_t x = 0; x < page.GetWidth(); ++x) {
      const TIERGBTriple p = page.GetPixelAsRGB(x, y);
      pixels.insert(pixels.end(), {p.b, p.g, p.r});
    }
  return pixels;
}

// A grey page edited as colour, the edit undone and the document saved, with the edit saved
// before the undo or not, and with the page turned (saved or not) before the edit: the page is
// stored as it was, grey and without loss.
TEST_F(EditPageTest, AnUndoneEditStoresThePageAsItWas) {
  for (const char* tool : {"tiffinfo", "tiff2rgba", "convert"})
    if (!kestrava::test::HaveTool(tool)) GTEST_SKIP() << tool;
  const std::string file = (Dir / "pages.tif").string();
  const std::vector<std::string> grey = {"Compression Scheme: LZW", "Samples/Pixel: 1", "Bits/Sample: 8", "min-is-black"};
  const std::vector<std::string> bilevel = {"Compression Scheme: CCITT Group 4", "Samples/Pixel: 1", "Bits/Sample: 1"};
  const struct {
    const char* Name;
    int32_t Page;
    bool Turn, SaveTurn, SaveEdit;
    const std::vector<std::string>& Expected;
  } cases[] = {
      {"edit saved", 0, false, false, true, grey},
      {"edit unsaved", 0, false, false, false, grey},
      {"edit saved after a saved turn", 0, true, true, true, grey},
      {"edit saved after an unsaved turn", 0, true, false, true, grey},
      {"edit unsaved after an unsaved turn", 0, true, false, false, grey},
      {"black and white, edit saved after an unsaved turn", 1, true, false, true, bilevel},
      {"black and white, edit unsaved after an unsaved turn", 1, true, false, false, bilevel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto window = StartWithPages();
    Window = window.get();
    MenuBar = window->menuBar();
    window->VavodIvMView1ImageSelect(c.Page);
    if (c.Turn) {
      window->mnuRotateLeftClick(window->mnuRotate180);
      if (c.SaveTurn) {
        ASSERT_TRUE(window->mnuSaveClick());
      }
    }
    const std::vector<unsigned char> original = BgrPixels(*Page(*window, c.Page));
    window->popEdit->trigger();
    ASSERT_EQ(window->History.Last().rfind("Edit, " + std::to_string(c.Page) + "-", 0), 0u) << window->History.Last();
    if (c.SaveEdit) {
      ASSERT_TRUE(window->mnuSaveClick());
      EXPECT_NE(kestrava::test::TiffInfoDirectories(file).at(c.Page).find("JPEG"), std::string::npos);
    }
    window->mnuUndoClick();
    ASSERT_TRUE(window->mnuSaveClick());
    const std::string page = kestrava::test::TiffInfoDirectories(file).at(c.Page);
    for (const std::string& expected : c.Expected)
      EXPECT_NE(page.find(expected), std::string::npos) << expected << "\n" << page;
    EXPECT_TRUE(kestrava::test::Tiff2RgbaPixels(file, c.Page, Dir.path()) == original);
  }
}

TEST_F(EditPageTest, ACancelledEditLeavesThePage) {
  auto window = StartWithPages();
  Window = window.get();
  MenuBar = window->menuBar();
  Apply = false;
  window->VavodIvMView1ImageSelect(2);
  auto before = Page(*window, 2);
  window->mnuEditPage->trigger();

  ASSERT_EQ(Pages, std::vector<int32_t>{2});
  auto after = Page(*window, 2);
  EXPECT_TRUE(kestrava::test::SamePixels(*after, *before));
  EXPECT_TRUE(window->History.Empty());
  EXPECT_FALSE(window->Doc.Modified);
  EXPECT_EQ(SettingValue("EW"), 700);
}

TEST_F(EditPageTest, EveryEditItemAndTheDoubleClickReachTheEditor) {
  auto window = StartWithPages();
  Window = window.get();
  MenuBar = window->menuBar();
  Apply = false;
  window->VavodIvMView1ImageSelect(0);
  for (QAction* item : {window->mnuEditPage, window->popEdit, window->annEdit}) {
    SCOPED_TRACE(item->objectName().toStdString());
    EXPECT_EQ(item->text().toStdString(), "Edit the page...");
    item->trigger();
  }
  window->VavodIvMView1->OnDblClick(*window->VavodIvMView1);
  EXPECT_EQ(Pages, (std::vector<int32_t>{0, 0, 0, 0}));

}

}  // namespace
