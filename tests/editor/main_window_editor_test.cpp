// The main window with the real bitmap editor: the Edit item opens it for the selected page in
// the kind of that page, an applied edit comes back as an undoable "Edit" step (a page edited as
// colour takes the default colour compression), and the editor's bounds are remembered, a
// place outside every screen moved to 50 pixels from the work area's corner. Switching pages
// inside the editor never asks for an annotation password, and a turn made in the editor puts
// the page's TIFF orientation upright with its EXIF one (exiftool reads the saved file), on the
// page the turned image is written to and no other, and not for a turn taken back by Undo or
// turns and flips that cancel out (also with the window's page turns), whether the page carries
// its orientation in EXIF data or by the TIFF tag alone (tiffdump and ImageMagick read the saved
// file). An Undo of applied edits refused for room changes no page, in the window or the file.
#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include "app/annotate/password_dialogs.h"
#include "editor/edit_page.h"
#include "editor/main_ed.h"
#include "io/ioparams.h"
#include "io/vavodivmio.h"
#include "tests/app/annotate/annotated_document.h"
#include "tests/app/later_edits.h"
#include "tests/app/main_window_fixture.h"
#include "tests/app/page_documents.h"
#include "tests/app/save_as_dialog.h"
#include "tests/app/saved_as_shown.h"
#include "tests/editor/editor_fixture.h"
#include "tests/io/formats/image_oracle.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/folder_contents.h"
#include "tests/support/image_oracles.h"
#include "tests/support/same_pixels.h"
#include "tests/support/tiff_tools.h"
#include "views/vavodivmview.h"

namespace {

using kestrava::test::TPageKind;
using kestrava::test::TTestPage;

class MainWindowEditorTest : public MainWindowFixture {};

TEST_F(MainWindowEditorTest, AnAppliedEditComesBackAsAnEditStepAndTheBoundsAreKept) {
  const std::string file = (Dir / "pages.tif").string();
  ASSERT_TRUE(kestrava::test::WriteTestDocument(file, {{TPageKind::Grey, 60, 40}, {TPageKind::G4, 48, 32}}));
  auto window = Start({file});
  window->EditPageRoutine = EditPage;
  window->VavodIvMView1ImageSelect(1);
  TIEBitmap before;
  ASSERT_TRUE(window->VavodIvMView1->CopyToIEBitmap(1, before));

  // A black-and-white page edited as it is: the two swatches, turned and applied.
  window->Settings.PageConvert = false;
  ASSERT_FALSE(window->btnSave->isEnabled());
  QRect first;
  EditWith(window->mnuEditPage, [&](TfrmMainEd& editor) {
    first = editor.geometry();
    EXPECT_EQ(editor.PageColorClass, 1);
    EXPECT_FALSE(window->menuBar()->actions().front()->isEnabled());  // the window's menus wait
    editor.Action("btn90anticlock")->trigger();
    editor.Action("mnuApply")->trigger();
  });
  EXPECT_TRUE(window->menuBar()->actions().front()->isEnabled());
  // The tool-bar's Save button comes back for the changed document, as the File menu's item.
  EXPECT_TRUE(window->mnuSave->isEnabled());
  EXPECT_TRUE(window->btnSave->isEnabled());
  ASSERT_EQ(window->History.Count(), 1);
  EXPECT_EQ(window->History.Last().rfind("Edit, 1-", 0), 0u);
  TIEBitmap turned;
  ASSERT_TRUE(window->VavodIvMView1->CopyToIEBitmap(1, turned));
  EXPECT_EQ(turned.GetWidth(), 32);
  EXPECT_EQ(turned.GetHeight(), 48);
  EXPECT_EQ(window->VavodIvMView1->ImageInfoText(1)->Caption, "32 x 48");
  EXPECT_EQ(SettingValue("EL"), first.left());
  EXPECT_EQ(SettingValue("EW"), first.width());
  EXPECT_EQ(SettingValue("EMaximized"), 0);

  // "PageConvert" makes the page a colour page with the default colour compression.
  window->Settings.PageConvert = true;
  EditWith(window->popEdit, [&](TfrmMainEd& editor) {
    EXPECT_EQ(editor.PageColorClass, 0);
    editor.Action("btn90anticlock")->trigger();
    editor.Action("mnuApply")->trigger();
  });
  EXPECT_EQ(window->History.Count(), 2);
  EXPECT_EQ(window->PageProperties[1].PageSamplesPerPixel, 3);
  EXPECT_EQ(window->PageProperties[1].PageCompression,
            GetDefCompression(pkColor, {window->Settings.DefColorCompression, window->Settings.DefGrayCompression,
                                        window->Settings.DefBWCompression}));

  window->mnuUndoClick();
  window->mnuUndoClick();
  TIEBitmap undone;
  ASSERT_TRUE(window->VavodIvMView1->CopyToIEBitmap(1, undone));
  EXPECT_TRUE(kestrava::test::SamePixels(undone, before));
}

// When the page's backup for Undo cannot be written, or the page's new pixels find no room in
// the page store, the window does not take the edit: the editor is told, keeps its image and
// its page, the user is told what failed, and nothing of the backup stays in the temporary
// folder. Once there is room the same edit goes in.
TEST_F(MainWindowEditorTest, AnEditTheWindowCannotTakeStaysInTheEditor) {
  const std::string file = (Dir / "pages.tif").string();
  // The third page makes the store large beside the backup of the first.
  ASSERT_TRUE(kestrava::test::WriteTestDocument(
      file, {{TPageKind::Grey, 60, 40}, {TPageKind::Grey, 60, 40}, {TPageKind::G4, 800, 600}}));
  auto window = Start({file});
  window->EditPageRoutine = EditPage;
  window->VavodIvMView1ImageSelect(0);
  TIEBitmap before;
  ASSERT_TRUE(window->VavodIvMView1->CopyToIEBitmap(0, before));
  const auto pageIs = [&](int32_t width) {
    TIEBitmap page;
    return window->VavodIvMView1->CopyToIEBitmap(0, page) && page.GetWidth() == width;
  };
  struct Full {
    const char* name;
    int64_t bytes;    // no file grows past this
    const char* says;  // what the message says failed
  };
  const Full fulls[] = {
      {"no room for the backup", 64, "The backup for Undo of page(s) 1"},
      // Every page lies below the end of what the store uses: the new pixels go beyond it.
      {"room for the backup only", window->VavodIvMView1->Images().GetEndPosition(), "The new picture of page(s) 1"},
  };
  ASSERT_TRUE(window->VavodIvMView1->Images().GetFreeBlocks().empty());
  std::vector<std::string> asked;
  EditWith(window->mnuEditPage, [&](TfrmMainEd& editor) {
    editor.ShowMessage = [&](QMessageBox::Icon, const QString& text, QMessageBox::StandardButtons) {
      asked.push_back(text.toStdString());
      return QMessageBox::Yes;
    };
    editor.Action("btn90anticlock")->trigger();
    for (const char* command : {"btnNextPg", "mnuApply"}) {
      for (const Full& full : fulls) {
        SCOPED_TRACE(std::string(command) + ", " + full.name);
        Shown.clear();
        const std::vector<std::string> files = kestrava::test::FolderContents(window->TempFolder());
        {
          const kestrava::test::FileSizeLimit limit(full.bytes);
          editor.Action(command)->trigger();
        }
        ASSERT_EQ(Shown.size(), 1u);
        EXPECT_EQ(Shown[0].rfind(full.says, 0), 0u) << Shown[0];
        EXPECT_NE(Shown[0].find("stays in the editor"), std::string::npos) << Shown[0];
        // The cause the file-size limit gives, with the temporary folder.
        const std::string folder = std::filesystem::path(window->TempFolder()).parent_path().string();
        EXPECT_NE(Shown[0].find("The file is larger than a file may be"), std::string::npos) << Shown[0];
        EXPECT_NE(Shown[0].find("folder \"" + folder), std::string::npos) << Shown[0];
        EXPECT_TRUE(editor.isVisible());
        EXPECT_EQ(window->VavodIvMView1->SelectedImage(), 0) << "the editor stays on its page";
        EXPECT_EQ(editor.Image().GetWidth(), 40) << "the editor keeps the edit";
        EXPECT_TRUE(editor.windowTitle().endsWith('*'));
        EXPECT_TRUE(editor.Action("mnuApply")->isEnabled());
        EXPECT_TRUE(pageIs(60)) << "the page is as it was";
        EXPECT_TRUE(window->History.Empty());
        EXPECT_FALSE(window->Doc.Modified);
        EXPECT_EQ(kestrava::test::FolderContents(window->TempFolder()), files) << "no backup stays behind";
      }
    }
    editor.Action("mnuApply")->trigger();
  });
  EXPECT_EQ(window->History.Count(), 1);
  EXPECT_TRUE(pageIs(40));
  window->mnuUndoClick();
  TIEBitmap undone;
  ASSERT_TRUE(window->VavodIvMView1->CopyToIEBitmap(0, undone));
  EXPECT_TRUE(kestrava::test::SamePixels(undone, before));
}

// A grey and a black-and-white page edited with "Convert B/W page to 24-bit RGB" off are saved
// as they were, grey and Group 4; with it on (the default) an edited page becomes a colour page
// with the colour compression, as tiffinfo reads the file.
TEST_F(MainWindowEditorTest, EditedPagesKeepTheirKindUnlessEditedAsColour) {
  if (!kestrava::test::HaveTool("tiffinfo")) GTEST_SKIP() << "tiffinfo";
  const std::string file = (Dir / "pages.tif").string();
  ASSERT_TRUE(kestrava::test::WriteTestDocument(
      file, {{TPageKind::Grey, 60, 40}, {TPageKind::G4, 48, 32}, {TPageKind::Grey, 60, 40}}));
  auto window = Start({file});
  window->EditPageRoutine = EditPage;
  for (const auto& [page, convert] : {std::pair{0, false}, std::pair{1, false}, std::pair{2, true}}) {
    window->Settings.PageConvert = convert;
    window->VavodIvMView1ImageSelect(page);
    EditWith(window->mnuEditPage, [&](TfrmMainEd& editor) {
      editor.Action("btn90anticlock")->trigger();
      editor.Action("mnuApply")->trigger();
    });
  }
  const std::string target = (Dir / "edited").string();
  kestrava::test::SaveAsThroughTheDialog(*window, target);
  const std::vector<std::string> pages = kestrava::test::TiffInfoDirectories(target + ".tif");
  ASSERT_EQ(pages.size(), 3u);
  const std::vector<std::vector<const char*>> expected = {
      {"Bits/Sample: 8", "Samples/Pixel: 1", "min-is-black"},
      {"Bits/Sample: 1", "Compression Scheme: CCITT Group 4"},
      {"Samples/Pixel: 3"}};
  for (size_t i = 0; i < pages.size(); ++i)
    for (const char* text : expected[i]) EXPECT_NE(pages[i].find(text), std::string::npos) << text << "\n" << pages[i];
}

TEST_F(MainWindowEditorTest, ARememberedPlaceOutsideEveryScreenOpensNearTheWorkAreasCorner) {
  const std::string file = (Dir / "pages.tif").string();
  ASSERT_TRUE(kestrava::test::WriteTestDocument(file, {{TPageKind::Grey, 60, 40}}));
  {
    TSettingsFile settings(Dir / "config" / "Orlenby" / "Kestrava.ini");
    settings.Load();
    TSettingsKey& key = *settings.OpenKey(kSettingsKeyPath, true);
    key.WriteInteger("EL", -40000);
    key.WriteInteger("ET", 30);
    key.WriteInteger("EW", 840);
    key.WriteInteger("EH", 720);
    key.WriteBool("EMaximized", false);
    ASSERT_TRUE(settings.Save());
  }
  auto window = Start({file});
  window->EditPageRoutine = EditPage;
  QRect placed;
  EditWith(window->annEdit, [&](TfrmMainEd& editor) { placed = editor.geometry(); });
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(placed.topLeft(), work.topLeft() + QPoint(50, 50));
  EXPECT_EQ(placed.size(), QSize(840, 720));
  EXPECT_TRUE(window->History.Empty());
}

TEST_F(MainWindowEditorTest, SwitchingPagesInTheEditorNeverAsksTheAnnotationPassword) {
  const std::string file = (Dir / "protected.tif").string();
  ASSERT_TRUE(kestrava::test::WriteAnnotatedDocument(file, {{}, {"$pw$abcd"}, {"$pw$abcd"}}));
  auto window = Start({file}, QMessageBox::Yes);
  window->EditPageRoutine = EditPage;
  int32_t asked = 0;
  window->frmPasswordGet->Ask = [&](TfrmPasswordGet&) {
    ++asked;
    return false;
  };
  window->VavodIvMView1ImageSelect(0);
  EditWith(window->mnuEditPage, [&](TfrmMainEd& editor) {
    editor.ShowMessage = [](QMessageBox::Icon, const QString&, QMessageBox::StandardButtons) {
      return QMessageBox::Yes;
    };
    // To a protected page, then an edit kept on the way to the next one (Yes): the edited page
    // goes back into the strip and the next one is shown, neither asking.
    ClickToolButton(editor, "btnNextPg");
    EXPECT_EQ(window->VavodIvMView1->SelectedImage(), 1);
    ClickToolButton(editor, "btn90clock");
    ClickToolButton(editor, "btnNextPg");
    EXPECT_EQ(window->VavodIvMView1->SelectedImage(), 2);
    EXPECT_EQ(window->AnnPasswordState, apsLocked);
    ClickToolButton(editor, "btnPrevPg");
    EXPECT_EQ(window->VavodIvMView1->SelectedImage(), 1);
  });
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(window->VavodIvMView1->ImageInfoText(1)->Caption, "60 x 80");
  // Outside the editor a protected page asks as before.
  window->VavodIvMView1ImageSelect(2);
  EXPECT_EQ(asked, 1);
}

TEST_F(MainWindowEditorTest, ATurnInTheEditorPutsTheTiffOrientationUprightWithTheExifOne) {
  if (!kestrava::test::HaveTool("exiftool")) GTEST_SKIP() << "needs exiftool";
  const std::string file = (Dir / "photo.tif").string();
  ASSERT_TRUE(kestrava::test::WriteTestDocument(file, {{TPageKind::Jpeg, 60, 40}, {TPageKind::Grey, 30, 20}}));
  // The first page says it is a photo to be turned right before it is shown.
  ASSERT_EQ(kestrava::test::RunTool({"exiftool", "-q", "-overwrite_original", "-IFD0:Orientation#=6",
                                     "-ExifIFD:DateTimeOriginal=2026:01:02 03:04:05", file}),
            0);
  auto window = Start({file});
  window->EditPageRoutine = EditPage;
  window->VavodIvMView1ImageSelect(0);
  const TIOParamsVals& params = *window->VavodIvMView1->GetMIO().GetParams(0);
  ASSERT_TRUE(params.EXIF_HasEXIFData);
  ASSERT_EQ(params.TIFF_Orientation, 6);
  EditWith(window->mnuEditPage, [&](TfrmMainEd& editor) {
    ClickToolButton(editor, "btn90clock");
    ClickToolButton(editor, "btnApply");
  });
  EXPECT_EQ(params.EXIF_Orientation, 0);
  EXPECT_EQ(params.TIFF_Orientation, 0);
  ASSERT_TRUE(window->mnuSaveClick());
  // The saved page stands as it is shown; libtiff finds the tag's value valid.
  std::string out;
  ASSERT_EQ(kestrava::test::RunTool({"exiftool", "-s3", "-n", "-IFD0:Orientation", file}, &out), 0);
  EXPECT_EQ(out, "1\n");
  std::string info;
  kestrava::test::RunTool({"tiffinfo", file}, &info, kestrava::test::ToolOutput::StdoutAndStderr);
  EXPECT_EQ(info.find("Bad value"), std::string::npos) << info;
}

// Three pages that each tell a viewer to turn them, saved with the main window's Save button
// after the editor has been opened on the first: tiffdump reads the saved orientations,
// ImageMagick the saved pixels as stored (not turned by their orientation) and gives what each
// page is expected to be. The pages say it in their EXIF data (written by our own writer), or by
// the TIFF tag alone (set by tiffset on pages without EXIF data).
class EditorTurnTest : public MainWindowEditorTest {
 protected:
  enum class TCarrier { Exif, TagAlone };
  using TOperations = std::vector<std::string>;
  struct Case {
    const char* name;
    // In the editor: "Ctrl+..." is typed, a name starting with 'm' triggers the menu item, any
    // other clicks the tool-bar button.
    std::vector<const char*> steps;
    QMessageBox::StandardButton answer;  // to "keep the changes?" on a page switch
    std::vector<int32_t> orientations;  // of each saved page; 1 for upright
    std::vector<TOperations> operations;  // what ImageMagick does to each page to give it
  };

  void Check(const Case& c, const std::string& fileName, TCarrier carrier = TCarrier::Exif,
             const std::vector<int32_t>& orientations = {6, 8, 3}) {
    SCOPED_TRACE(c.name);
    const bool exif = carrier == TCarrier::Exif;
    const std::vector<TTestPage> layout = {{TPageKind::Grey, 60, 40, false, 0, exif ? orientations[0] : 0},
                                           {TPageKind::Grey, 50, 30, false, 0, exif ? orientations[1] : 0},
                                           {TPageKind::Grey, 40, 20, false, 0, exif ? orientations[2] : 0}};
    const std::filesystem::path file = Dir / fileName;
    ASSERT_TRUE(kestrava::test::WriteTestDocument(file.string(), layout));
    for (int32_t page = 0; page < 3; ++page) {
      const int32_t orientation = orientations[size_t(page)];
      if (!exif) {
        ASSERT_EQ(kestrava::test::RunTool({"tiffset", "-d", std::to_string(page), "-s", "274",
                                           std::to_string(orientation), file.string()}),
                  0);
      }
      ASSERT_EQ(kestrava::test::TiffDumpTagNumbers(file, page, 274), std::vector<double>{double(orientation)});
      ASSERT_EQ(kestrava::test::TiffDumpTagNumbers(file, page, 34665).empty(), !exif) << "an EXIF IFD";
    }
    auto window = Start({file.string()});
    window->EditPageRoutine = EditPage;
    window->Settings.PageConvert = false;
    window->VavodIvMView1ImageSelect(0);
    EditWith(window->mnuEditPage, [&](TfrmMainEd& editor) {
      editor.ShowMessage = [&](QMessageBox::Icon, const QString&, QMessageBox::StandardButtons) { return c.answer; };
      // The window the keys go to, as the window manager makes a newly shown window.
      QApplication::setActiveWindow(&editor);
      for (const char* name : c.steps) {
        if (std::string_view(name).starts_with("Ctrl+")) {
          QTest::keySequence(editor.windowHandle(), QKeySequence(name));
        } else if (name[0] == 'm') {
          editor.Action(name)->trigger();
        } else {
          ClickToolButton(editor, name);
        }
      }
    });
    QToolBar* bar = window->findChild<QToolBar*>("TBToolbar2");
    QWidget* save = bar != nullptr ? bar->widgetForAction(window->btnSave) : nullptr;
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(window->btnSave->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_FALSE(window->Doc.Modified) << "saved";
    for (int32_t page = 0; page < 3; ++page) {
      SCOPED_TRACE(page);
      // Upright is 1, written in the EXIF data or in the tag each page held.
      const int32_t orientation = c.orientations[size_t(page)];
      EXPECT_EQ(kestrava::test::TiffDumpTagNumbers(file, page, 274),
                std::vector<double>{double(orientation)});
      TIEBitmap original, expected;
      kestrava::test::MakePageImage(layout[size_t(page)], page, original);
      const TOperations& operations = c.operations[size_t(page)];
      if (operations.empty()) {
        expected.Assign(&original);
      } else {
        ASSERT_TRUE(kestrava::test::MagickConvert(original, operations, expected));
      }
      EXPECT_TRUE(kestrava::test::oracle::SamePixelsAs(expected, kestrava::test::oracle::MagickDecode(file, false, page)));
    }
  }
};

// A turn made in the editor puts upright the page the turned image is written to (on Apply, or
// on the way to another page), whichever page the editor was opened on; every other page keeps
// its own orientation and pixels.
TEST_F(EditorTurnTest, ATurnPutsUprightOnlyThePageTheTurnedImageIsWrittenTo) {
  if (!kestrava::test::HaveTool("tiffdump") || !kestrava::test::HaveTool("convert"))
    GTEST_SKIP() << "needs tiffdump and ImageMagick";
  const Case cases[] = {
      {"another page turned and applied", {"btnNextPg", "btn90clock", "btnApply"}, QMessageBox::Yes,
       {6, 1, 3}, {{}, {"-rotate", "90"}, {}}},
      {"the first page turned and kept on the way to the next", {"btn90clock", "btnNextPg"}, QMessageBox::Yes,
       {1, 8, 3}, {{"-rotate", "90"}, {}, {}}},
      {"a turn dropped on the way, another page negated and applied",
       {"btn90clock", "btnNextPg", "btnNextPg", "mnuNegative", "btnApply"}, QMessageBox::No,
       {6, 8, 3}, {{}, {}, {"-negate"}}},
  };
  for (const Case& c : cases) Check(c, "pages" + std::to_string(&c - cases) + ".tif");
}

// A turn taken back by Undo leaves the page its orientation, whether the edit is applied or
// kept on the way to the next page; a turn made after it still puts the page upright.
TEST_F(EditorTurnTest, ATurnUndoneLeavesThePageItsOrientation) {
  if (!kestrava::test::HaveTool("tiffdump") || !kestrava::test::HaveTool("convert"))
    GTEST_SKIP() << "needs tiffdump and ImageMagick";
  const Case cases[] = {
      {"a turn undone and applied", {"btn90clock", "btnUndo", "btnApply"}, QMessageBox::Yes,
       {6, 8, 3}, {{}, {}, {}}},
      {"a turn and a negative, the turn undone, kept on the way to the next page",
       {"mnuNegative", "btn90clock", "btnUndo", "btnNextPg"}, QMessageBox::Yes,
       {6, 8, 3}, {{"-negate"}, {}, {}}},
      {"a turn undone, then a turn the other way", {"btn90clock", "btnUndo", "btn90anticlock", "btnApply"},
       QMessageBox::Yes, {1, 8, 3}, {{"-rotate", "-90"}, {}, {}}},
  };
  for (const Case& c : cases) Check(c, "undone" + std::to_string(&c - cases) + ".tif");
}

// The pages say how to turn them by the TIFF tag alone, as tiffset leaves them. The path
// typed as the user types it: the next page turned and the turn taken back with Ctrl+Z, applied
// with Ctrl+S, leaves the page its orientation, as do an edit without a turn and turns and flips
// that cancel out; a turn or a flip still in the page puts it upright (no tag), and so does a
// turn made after another was undone.
TEST_F(EditorTurnTest, PagesWithTheTagAloneKeepItUnlessTurned) {
  if (!kestrava::test::HaveTools({"tiffdump", "tiffset", "convert"})) GTEST_SKIP() << "needs libtiff's tools and ImageMagick";
  const Case cases[] = {
      {"the next page turned, undone with Ctrl+Z, applied with Ctrl+S",
       {"btnNextPg", "btn90clock", "Ctrl+Z", "Ctrl+S"}, QMessageBox::Yes, {6, 3, 8}, {{}, {}, {}}},
      {"the next page negated and applied", {"btnNextPg", "mnuNegative", "Ctrl+S"}, QMessageBox::Yes,
       {6, 3, 8}, {{}, {"-negate"}, {}}},
      {"the next page turned right and back left, applied", {"btnNextPg", "btn90clock", "btn90anticlock", "Ctrl+S"},
       QMessageBox::Yes, {6, 3, 8}, {{}, {}, {}}},
      {"the next page turned and applied", {"btnNextPg", "btn90clock", "Ctrl+S"}, QMessageBox::Yes,
       {6, 1, 8}, {{}, {"-rotate", "90"}, {}}},
      {"the next page turned right, flipped, mirrored, turned right, applied",
       {"btnNextPg", "btn90clock", "mnuFlip", "mnuMirror", "btn90clock", "Ctrl+S"}, QMessageBox::Yes, {6, 3, 8},
       {{}, {}, {}}},
      {"the next page flipped and applied", {"btnNextPg", "mnuFlip", "Ctrl+S"}, QMessageBox::Yes, {6, 1, 8},
       {{}, {"-flip"}, {}}},
      {"the next page mirrored and turned right, applied", {"btnNextPg", "mnuMirror", "btn90clock", "Ctrl+S"},
       QMessageBox::Yes, {6, 1, 8}, {{}, {"-flop", "-rotate", "90"}, {}}},
      {"the first page turned, undone, turned the other way and kept on the way to the next",
       {"btn90clock", "Ctrl+Z", "btn90anticlock", "btnNextPg"}, QMessageBox::Yes,
       {1, 3, 8}, {{"-rotate", "-90"}, {}, {}}},
  };
  for (const Case& c : cases) Check(c, "tag" + std::to_string(&c - cases) + ".tif", TCarrier::TagAlone, {6, 3, 8});
}

// A page's turn is one, whoever turns it: the second page turned right by the Page menu and
// turned back in the editor stands as read and keeps its orientation; Undo in the window takes
// the editor's edit back (the page stands turned again, upright when saved), then the turn (its
// orientation again), then one of two half turns made first (upright again: orientation 1 in
// the tag the page held). Saved with the tool-bar's Save button after each: tiffdump reads the
// tag, ImageMagick the pixels as stored.
TEST_F(MainWindowEditorTest, PageCommandsAndTheEditorTurnOnePage) {
  if (!kestrava::test::HaveTools({"tiffdump", "tiffset", "convert"}))
    GTEST_SKIP() << "needs libtiff's tools and ImageMagick";
  const std::vector<TTestPage> layout = {{TPageKind::Grey, 60, 40}, {TPageKind::Grey, 50, 30}};
  const std::string file = (Dir / "pages.tif").string();
  ASSERT_TRUE(kestrava::test::WriteTestDocument(file, layout));
  for (int32_t page = 0; page < 2; ++page) {
    ASSERT_EQ(
        kestrava::test::RunTool({"tiffset", "-d", std::to_string(page), "-s", "274", page == 0 ? "6" : "3", file}),
        0);
  }
  auto window = Start({file});
  window->EditPageRoutine = EditPage;
  window->Settings.PageConvert = false;
  window->Settings.Backup = false;
  TIEBitmap original, turned;
  kestrava::test::MakePageImage(layout[1], 1, original);
  ASSERT_TRUE(kestrava::test::MagickConvert(original, {"-rotate", "90"}, turned));
  const auto saveAndCheck = [&](const std::vector<double>& orientation, TIEBitmap& pixels) {
    QWidget* save = window->findChild<QToolBar*>("TBToolbar2")->widgetForAction(window->btnSave);
    ASSERT_NE(save, nullptr);
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_FALSE(window->Doc.Modified) << "saved";
    EXPECT_EQ(kestrava::test::TiffDumpTagNumbers(file, 0, 274), std::vector<double>{6});
    EXPECT_EQ(kestrava::test::TiffDumpTagNumbers(file, 1, 274), orientation);
    EXPECT_TRUE(kestrava::test::oracle::SamePixelsAs(pixels, kestrava::test::oracle::MagickDecode(file, false, 1)));
  };
  window->VavodIvMView1ImageSelect(1);
  // Two half turns first: the page stands as read, but a save writes it from its pixels, no
  // longer as its file stores it.
  window->mnuRotate180->trigger();
  window->mnuRotate180->trigger();
  window->mnuRotateRight->trigger();
  EditWith(window->mnuEditPage, [&](TfrmMainEd& editor) {
    ClickToolButton(editor, "btn90anticlock");
    ClickToolButton(editor, "btnApply");
  });
  {
    SCOPED_TRACE("turned right, and back in the editor");
    saveAndCheck({3}, original);
  }
  {
    SCOPED_TRACE("the editor's turn undone");
    QTest::keySequence(window->windowHandle(), QKeySequence("Ctrl+Z"));
    saveAndCheck({1}, turned);
  }
  {
    SCOPED_TRACE("the page's turn undone");
    QTest::keySequence(window->windowHandle(), QKeySequence("Ctrl+Z"));
    saveAndCheck({3}, original);
  }
  {
    SCOPED_TRACE("a half turn undone");
    QTest::keySequence(window->windowHandle(), QKeySequence("Ctrl+Z"));
    TIEBitmap halfTurned;
    ASSERT_TRUE(kestrava::test::MagickConvert(original, {"-rotate", "180"}, halfTurned));
    saveAndCheck({1}, halfTurned);
  }
}

// The editor is a window of the main window that opens it, over it, and when it closes, by
// any of its ways, the main window is the active window again: its shortcuts work at once
// (Ctrl+Z takes back the last step, the page turned before the editor opened or the edit
// applied in it) without the user clicking it first.
TEST_F(MainWindowEditorTest, TheKeysGoToTheMainWindowAgainWhenTheEditorCloses) {
  const std::string file = (Dir / "pages.tif").string();
  ASSERT_TRUE(kestrava::test::WriteTestDocument(file, {{TPageKind::Grey, 60, 40}, {TPageKind::Grey, 50, 30}}));
  auto window = Start({file});
  window->EditPageRoutine = EditPage;
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  struct Case {
    const char* name;
    std::vector<const char*> steps;  // tool-bar buttons; "close" is the window's own close
    size_t steps_added;              // to the window's history
  };
  const Case cases[] = {
      {"applied", {"btn90anticlock", "btnApply"}, 1},
      {"left by Exit", {"btn90anticlock", "btnExit"}, 0},
      {"closed as a window", {"close"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window->mnuRotateRight->trigger();
    const size_t before = window->History.Count();
    EditWith(window->mnuEditPage, [&](TfrmMainEd& editor) {
      editor.ShowMessage = [](QMessageBox::Icon, const QString&, QMessageBox::StandardButtons) {
        return QMessageBox::No;
      };
      EXPECT_EQ(editor.parentWidget(), window.get());
      ASSERT_NE(editor.windowHandle(), nullptr);
      EXPECT_EQ(editor.windowHandle()->transientParent(), window->windowHandle());
      // The window the keys go to, as the window manager makes a newly shown window.
      QApplication::setActiveWindow(&editor);
      for (const char* step : c.steps) {
        if (std::string_view(step) == "close") {
          editor.close();
        } else {
          ClickToolButton(editor, step);
        }
      }
    });
    ASSERT_EQ(window->History.Count(), before + c.steps_added);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == window.get(); },
                                kestrava::test::kPatienceMs));
    QWindow* keys = QGuiApplication::focusWindow();
    ASSERT_EQ(keys, window->windowHandle());
    QTest::keySequence(keys, QKeySequence::Undo);
    EXPECT_EQ(window->History.Count(), before + c.steps_added - 1);
  }
}

// An edit in the bitmap editor undone after later edits on its page that no Undo line records
// (an object drawn, a note, a password, an object moved or deleted): the save writes the page
// as the window shows it, the later edit with it.
class EditorLaterEditsTest : public LaterEditsFixture {};

TEST_F(EditorLaterEditsTest, AnEditUndoneAfterLaterEditsIsSavedAsTheWindowShowsIt) {
  if (!kestrava::test::HaveTool("tiffdump")) GTEST_SKIP() << "needs libtiff's tools";
  ExpectLaterEditsKeptThroughUndo({"bitmap editor",
                                   [this] {
                                     Window->EditPageRoutine = EditPage;
                                     Window->Settings.PageConvert = false;
                                     EditWith(Window->mnuEditPage, [](TfrmMainEd& editor) {
                                       editor.Action("btn90anticlock")->trigger();
                                       editor.Action("mnuApply")->trigger();
                                     });
                                   },
                                   1});
}

// Edits applied in the bitmap editor to ten pages, one after another (each page turned, then the
// next page: the edit applied on the way), and undone newest first. Once the temporary folder
// is full part-way (three pages put back, no file grows any more), Ctrl+Z says which page found
// no room and that the pages and the step were left as they were, and they were: the window, and
// a Save as once there is room, hold pages 1 to 7 as edited and 8 to 10 as they were opened
// (tiffinfo's sizes, Pillow's pixels). With room the other edits are undone: saved again, every
// page is the original's.
TEST_F(EditorLaterEditsTest, AnUndoOfAppliedEditsRefusedForRoomChangesNoPageInTheWindowOrTheFile) {
  if (!kestrava::test::HaveTool("tiffinfo") || !kestrava::test::HavePythonModules("PIL"))
    GTEST_SKIP() << "needs libtiff's tools and Pillow";
  auto window = StartWith(std::vector<TTestPage>(10, {TPageKind::Framed, 600, 450}));
  const std::filesystem::path original = Dir / "original.tif";
  std::filesystem::copy_file(Dir / "pages.tif", original);
  std::vector<std::string> originals;
  for (int32_t k = 0; k < 10; ++k)
    originals.push_back(kestrava::test::PillowPagePixels(original.string(), k));
  window->EditPageRoutine = EditPage;
  window->Settings.PageConvert = false;
  window->VavodIvMView1ImageSelect(0);
  EditWith(window->mnuEditPage, [&](TfrmMainEd& editor) {
    editor.ShowMessage = [](QMessageBox::Icon, const QString&, QMessageBox::StandardButtons) {
      return QMessageBox::Yes;
    };
    for (int32_t page = 0; page < 10; ++page) {
      editor.Action("btn90anticlock")->trigger();
      editor.Action(page < 9 ? "btnNextPg" : "mnuApply")->trigger();
    }
  });
  ASSERT_EQ(window->History.Count(), 10);
  const std::vector<std::string> edited = kestrava::test::ShownPagePixels(*window);
  ASSERT_EQ(edited.size(), 10u);
  for (size_t k = 0; k < 10; ++k)
    ASSERT_EQ(edited[k].rfind("450 600\n", 0), 0u) << "page " << k + 1 << " turned";

  for (int32_t undone = 0; undone < 3; ++undone)
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
  ASSERT_EQ(window->History.Count(), 7);
  std::vector<std::string> shown = kestrava::test::ShownPagePixels(*window);
  for (size_t k = 0; k < 10; ++k)
    ASSERT_TRUE(shown[k] == (k < 7 ? edited[k] : originals[k])) << "page " << k + 1;
  Shown.clear();
  {
    const kestrava::test::FileSizeLimit full(64);
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
  }
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_NE(Shown[0].find(
                "The picture of page 7 (about 1 MB) could not be stored in the temporary folder"),
            std::string::npos)
      << Shown[0];
  EXPECT_NE(Shown[0].find("Undo could not put back page(s) 7."), std::string::npos) << Shown[0];
  EXPECT_EQ(window->History.Count(), 7);
  EXPECT_TRUE(kestrava::test::ShownPagePixels(*window) == shown)
      << "the window shows every page as it was";
  const std::filesystem::path refused = Dir / "refused.tif";
  kestrava::test::SaveAsThroughTheDialog(*window, refused.string());
  kestrava::test::ExpectPagesAsTiffinfoAndPillowRead(refused, shown);

  // With room every edit is taken back.
  Shown.clear();
  while (!window->History.Empty() && Shown.empty())
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(Shown.empty());
  EXPECT_TRUE(window->History.Empty());
  const std::filesystem::path undone = Dir / "undone.tif";
  kestrava::test::SaveAsThroughTheDialog(*window, undone.string());
  kestrava::test::ExpectPagesAsTiffinfoAndPillowRead(undone, originals);
}

}  // namespace
