// Menu and tool-bar state as a table of document states: what each enables and disables, the
// popups, the zoom box and the annotation tools; the status-bar hint rules.
#include "app/model/menu_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "app/model/messages.h"
#include "tests/support/test_support.h"

namespace {

// A loaded TIFF document of `pages` pages showing page `current`, one page selected.
TMenuInputs Loaded(int32_t pages, int32_t current) {
  // Fields not set here keep the defaults of TMenuInputs, and some rows lean on them: "unmodified"
  // never touches Modified, and "zoom at 100 with auto-fit" sets AutoFit alone. A changed default
  // changes what those rows test.
  TMenuInputs in;
  in.PageCount = pages;
  // The count does not grow with `pages`, so Loaded(1, 0) is also a document with all its pages
  // selected, while Loaded(2, 0) needs SelectedCount = 2 for that.
  in.SelectedCount = 1;
  // Counted from zero: Loaded(3, 0) shows the first of three pages and Loaded(3, 2) the last,
  // where btnNextPage must be off.
  in.CurrentPage = current;
  in.CurrentPageReady = true;
  in.TiffDocument = true;
  in.PrinterInstalled = true;
  return in;
}

// Takes the inputs by value, lets the callback edit that copy and returns it, so a row can give
// its base and its differences in one expression without affecting another row.
TMenuInputs With(TMenuInputs in, const std::function<void(TMenuInputs&)>& change) {
  change(in);
  return in;
}

// A row names just the items it cares about. An item in neither list is not checked, so a passing
// row says nothing about it.
struct Case {
  const char* name;
  TMenuInputs in;
  std::vector<std::string> enabled;
  std::vector<std::string> disabled;
};

// Serves as the whole `enabled` list of the "loaded and modified" row, which is why the document
// commands of that same state have a second row. An item added here must be enabled on the first
// of three pages with one page selected.
const std::vector<std::string> kEveryPageCommand = {
    "mnuRotateLeft", "mnuRotateRight", "mnuRotate180", "btnRotateLeft", "mnuResize", "mnuDeskew", "mnuDelete",
    "btnDelete",     "mnuUnbookletV",  "btnUnbookletH", "mnuAppend",    "mnuExtractSelected"};

// Neighbouring rows often differ in one input, so that a failure points at one rule. The barcode
// items, for example, get a row with the reader alone, one with the area alone and one with both,
// and must be enabled in the last case only.
TEST(MenuState, TableOfDocumentStates) {
  const Case cases[] = {
      {"no document", TMenuInputs{},
       {"mnuTIFF", "mnuOpen", "btnOpen", "mnuRecent", "mnuScan", "btnScan"},
       {"mnuSave", "btnSave", "mnuSaveAs", "btnSaveAs", "mnuClose", "btnClose", "mnuPrint", "btnPrint", "mnuMail",
        "mnuStamp", "mnuBarStamp", "mnuExtractAll", "mnuConvert", "mnuMerge", "mnuRotateLeft", "mnuDelete",
        "mnuInsertBefore", "mnuMoveLeft", "mnuSplit", "btnZoomIn", "btn100", "mnuSelectAll", "mnuDeselectAll",
        "mnuOCR_main", "btnAnnLine", "btnHand"}},
      {"reading: the current page is not in yet",
       With(Loaded(5, 0), [](TMenuInputs& in) {
         // The page count and the selection stay as Loaded set them, so mnuDeselectAll remains
         // enabled while the commands that need the page itself are off.
         in.CurrentPageReady = false;
         in.Busy = TDocumentBusy::Loading;
       }),
       {"mnuDeselectAll"},
       {"mnuRotateLeft", "mnuDelete", "btnZoomIn", "btnZoomOut", "mnuAZ", "btn100", "mnuOCR_main", "mnuOCR_pg",
        "mnuSave", "btnSave", "mnuSaveAs", "btnSaveAs", "mnuClose", "btnClose", "mnuPrint", "btnNextPage",
        "btnAnnLine"}},
      {"loaded and modified, first of three pages",
       With(Loaded(3, 0), [](TMenuInputs& in) { in.Modified = true; }),
       kEveryPageCommand,
       {"mnuTIFF", "mnuOpen", "btnOpen", "mnuRecent", "btnMoveLeft", "mnuMoveLeft", "btnPreviousPage"}},
      {"loaded and modified, first of three pages: the document commands",
       With(Loaded(3, 0), [](TMenuInputs& in) { in.Modified = true; }),
       {"mnuSave", "btnSave", "mnuSaveAs", "btnSaveAs", "mnuClose", "btnClose", "mnuPrint", "btnPrint", "popPrint",
        "mnuMail", "mnuMerge", "mnuSplit", "btnMoveRight", "btnNextPage", "mnuSelectAll", "mnuDeselectAll",
        "mnuScan", "btnAnnLine", "btnStamp", "btnHand", "mnuCopy", "btnCopy", "mnuCut", "mnuLoad", "mnuEditPage"},
       {}},
      {"last page", Loaded(3, 2), {"btnMoveLeft", "btnPreviousPage"}, {"btnMoveRight", "mnuMoveRight", "btnNextPage"}},
      {"unmodified: nothing to save", Loaded(3, 1), {"mnuSaveAs"}, {"mnuSave", "btnSave"}},
      {"new document, unmodified", With(Loaded(1, 0), [](TMenuInputs& in) { in.NewDocument = true; }),
       {"mnuSaveAs", "btnSaveAs"}, {"mnuSave", "btnSave"}},
      {"new document, modified: still no file of its own",
       With(Loaded(1, 0), [](TMenuInputs& in) {
         // Modified without NewDocument enables mnuSave, as the loaded row shows, so setting both
         // here proves that NewDocument wins.
         in.NewDocument = true;
         in.Modified = true;
       }),
       {"mnuSaveAs"}, {"mnuSave", "btnSave"}},
      {"no printer: printing off, mail on", With(Loaded(2, 0), [](TMenuInputs& in) { in.PrinterInstalled = false; }),
       {"mnuMail", "popMail", "pop2Mail"}, {"mnuPrint", "btnPrint", "popPrint", "pop2Print"}},
      {"two pages selected", With(Loaded(4, 1), [](TMenuInputs& in) { in.SelectedCount = 2; }),
       {"annEdit", "annLoad", "mp_TIFF_1sel", "mp_PDF_1sel", "mp_TIFF_2sel", "mp_PDF_2sel", "mnuInsertBefore"},
       {"mnuEditPage", "mnuLoad", "popLoad", "popEdit"}},
      {"one page selected: no multi-page extraction", Loaded(4, 1), {"mnuLoad"}, {"mp_TIFF_1sel", "mp_PDF_2sel"}},
      {"every page selected", With(Loaded(2, 0), [](TMenuInputs& in) { in.SelectedCount = 2; }),
       {"mnuDeselectAll"}, {"mnuSelectAll"}},
      {"a single page: the strip's delete goes", Loaded(1, 0), {"mnuDelete", "btnDelete"}, {"popDelete"}},
      {"read-only", With(Loaded(3, 1), [](TMenuInputs& in) {
         in.DocMode = dmReadOnly;
         // Without a change to save, mnuSave would be off anyway and the row would not show that
         // the mode turns it off.
         in.Modified = true;
       }),
       {"mnuPrint", "mnuMail", "mnuExtractAll", "mnuConvert", "mnuClose", "mnuOCR_main"},
       {"mnuSave", "mnuSaveAs", "btnSaveAs", "mnuTIFF", "mnuMerge", "mnuScan", "btnScan", "mnuRotateLeft",
        "mnuDelete", "popDelete", "mnuLoad", "mnuEditPage", "annLoad", "mnuInsertBefore", "btnMoveLeft",
        "btnMoveRight", "popCutPage", "mnuCut", "mnuSelectAll", "mnuDeselectAll", "popUndo"}},
      {"view-only", With(Loaded(3, 1), [](TMenuInputs& in) { in.DocMode = dmViewOnly; }),
       {"mnuClose", "btnNextPage"},
       {"mnuPrint", "btnPrint", "mnuMail", "mnuStamp", "mnuBarStamp", "mnuOCR_main", "mnuExtractSelected",
        "mnuExtractAll", "mnuConvert", "mnuSplit", "mnuScan", "btnScan", "mnuSelectScanner", "popCopyPage",
        "mnuCopy", "btnCopy", "popCutPage", "mnuSaveAs"}},
      {"saving", With(Loaded(3, 1), [](TMenuInputs& in) {
         in.Busy = TDocumentBusy::Saving;
         // Set for the same reason as in the read-only row: Save must be off because of the
         // running save, not for lack of changes.
         in.Modified = true;
       }),
       {"mnuMail", "btnPreviousPage"},
       {"mnuSave", "mnuSaveAs", "mnuClose", "btnClose", "mnuPrint", "btnPrint", "mnuDelete", "mnuTIFF", "btnAnnLine",
        "btnAnnText", "btnStamp", "btnHand", "btnSelectObj"}},
      {"locked annotations on the page", With(Loaded(3, 1), [](TMenuInputs& in) { in.AnnPasswordState = 1; }),
       {"btnSelectArea", "btnHand", "mnuRotateLeft"},
       {"btnAnnLine", "btnAnnFH", "btnAnnText", "btnAnnNote", "btnAnnImage", "btnSelectObj", "btnStamp"}},
      {"unlocked annotations", With(Loaded(3, 1), [](TMenuInputs& in) { in.AnnPasswordState = 2; }),
       {"btnAnnLine", "btnSelectObj", "btnStamp"}, {}},
      {"not a TIFF document: no split", With(Loaded(3, 1), [](TMenuInputs& in) { in.TiffDocument = false; }),
       {"mnuExtractAll"}, {"mnuSplit"}},
      {"English text data only",
       With(Loaded(2, 0), [](TMenuInputs& in) { in.Tools.OcrLanguages = {{"en", true}}; }),
       {"mnuOCR_main", "mnuOCR_en", "mnuOCR_en_ann", "mnuOCR_en_pg"},
       {"mnuOCR_de", "mnuOCR_nl_pg", "mnuOCR_rus_ann"}},
      {"barcode reader without an area", With(Loaded(2, 0), [](TMenuInputs& in) { in.Tools.Barcode = true; }),
       {}, {"mnuOCR_barcode", "mnuOCR_barcode_ann", "mnuOCR_barcode_pg"}},
      {"barcode reader with an area", With(Loaded(2, 0), [](TMenuInputs& in) {
         in.Tools.Barcode = true;
         in.AreaSelected = true;
       }),
       {"mnuOCR_barcode", "mnuOCR_barcode_ann", "mnuOCR_barcode_pg"}, {}},
      {"an area but no barcode reader", With(Loaded(2, 0), [](TMenuInputs& in) { in.AreaSelected = true; }),
       {}, {"mnuOCR_barcode"}},
      {"page view menu: its page items for the page shown", With(Loaded(3, 1), [](TMenuInputs& in) {
         // With two pages selected mnuLoad goes, but annLoad stays, because the page view's items
         // go by the page shown and not by the selection.
         in.SelectedCount = 2;
       }),
       {"annResizePage", "annLoad", "annEdit"}, {"mnuLoad"}},
      {"page view menu while saving", With(Loaded(3, 1), [](TMenuInputs& in) { in.Busy = TDocumentBusy::Saving; }),
       {}, {"annResizePage", "annLoad", "annEdit", "popUndo2", "popCrop", "annDelete"}},
      {"page view menu, read-only", With(Loaded(3, 1), [](TMenuInputs& in) { in.DocMode = dmReadOnly; }),
       {}, {"annResizePage", "annLoad", "popUndo2", "annProperties"}},
      {"zoom at 500", With(Loaded(2, 0), [](TMenuInputs& in) { in.Zoom = 500; }),
       {"btnZoomOut", "mnuZoomOut", "btn100"}, {"btnZoomIn", "mnuZoomIn"}},
      {"zoom at 5", With(Loaded(2, 0), [](TMenuInputs& in) { in.Zoom = 5; }),
       {"btnZoomIn"}, {"btnZoomOut", "mnuZoomOut"}},
      {"zoom at 100 with auto-fit", With(Loaded(2, 0), [](TMenuInputs& in) { in.AutoFit = true; }),
       {"btnZoomIn", "btnZoomOut"}, {"btn100", "mnu100", "btnAZ", "mnuAZ"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both lists are checked against one state. The checks are EXPECT and not ASSERT, so one run
    // reports all the wrong items of a row by name.
    const TMenuState state = ResetMenu(c.in);
    for (const std::string& item : c.enabled) EXPECT_TRUE(state.IsEnabled(item)) << item;
    for (const std::string& item : c.disabled) EXPECT_FALSE(state.IsEnabled(item)) << item;
  }
}

// These four flags do not move together. A page that is not ready closes both popups but leaves
// the dialogs editable; merging keeps both popups open and makes the dialogs read-only.
TEST(MenuState, PopupsDialogsAndThePageView) {
  struct Expect {
    const char* name;
    TMenuInputs in;
    // The rows fill these by position: true, true, false, false for "merging" means both popups
    // open, dialogs not editable, page view kept. Reordering the fields would still compile and
    // would change what the rows say.
    bool stripPopup, viewPopup, dialogsEditable, clearView;
  };
  const Expect cases[] = {
      {"no document", TMenuInputs{}, false, false, true, true},
      {"loaded", Loaded(2, 0), true, true, true, false},
      {"reading", With(Loaded(2, 0), [](TMenuInputs& in) { in.CurrentPageReady = false; }), false, false, true, true},
      {"read-only: the strip's menu still opens", With(Loaded(2, 0), [](TMenuInputs& in) { in.DocMode = dmReadOnly; }),
       true, true, false, false},
      {"view-only: no popup at all", With(Loaded(2, 0), [](TMenuInputs& in) { in.DocMode = dmViewOnly; }), false,
       false, false, false},
      {"merging", With(Loaded(2, 0), [](TMenuInputs& in) { in.Busy = TDocumentBusy::Merging; }), true, true, false,
       false},
  };
  for (const Expect& c : cases) {
    SCOPED_TRACE(c.name);
    const TMenuState state = ResetMenu(c.in);
    EXPECT_EQ(state.StripPopup, c.stripPopup);
    EXPECT_EQ(state.ViewPopup, c.viewPopup);
    EXPECT_EQ(state.DialogsEditable, c.dialogsEditable);
    EXPECT_EQ(state.ClearPageView, c.clearView);
  }
}

// Having no value is a third answer beside true and false: the state has no say about that
// control. An empty value equals neither true nor false, so the EXPECT_EQ lines below also prove
// that a value is there.
TEST(MenuState, AnnotationToolsAreLeftAloneOutsideNormalMode) {
  const TMenuState normal = ResetMenu(Loaded(2, 0));
  EXPECT_EQ(normal.AnnotationTools, true);
  EXPECT_FALSE(normal.HandChecked.has_value());

  const TMenuState readOnly = ResetMenu(With(Loaded(2, 0), [](TMenuInputs& in) { in.DocMode = dmReadOnly; }));
  EXPECT_FALSE(readOnly.AnnotationTools.has_value());
  // Looks into the map itself, because IsEnabled answers yes or no and cannot show that an entry
  // is absent.
  EXPECT_EQ(readOnly.Enabled.count("btnAnnLine"), 0u);  // untouched
  EXPECT_EQ(readOnly.HandChecked, true);
  // Without a document the result is a set false, which differs from the missing value of normal
  // mode.
  const TMenuState readOnlyEmpty = ResetMenu(With(TMenuInputs{}, [](TMenuInputs& in) { in.DocMode = dmReadOnly; }));
  EXPECT_EQ(readOnlyEmpty.HandChecked, false);
}

TEST(MenuState, CaptionsFollowTheSelectionAndTheLanguage) {
  const std::string replace = MsgText("MsgReplace2");
  const std::string insert = MsgText("MsgInsert2");
  // `at` throws for an item without a caption, so a missing entry fails the test too. The
  // temporary state lives until the comparison is done, which keeps the returned reference valid.
  EXPECT_EQ(ResetMenu(TMenuInputs{}).Captions.at("mnuLoad"), replace);
  EXPECT_EQ(ResetMenu(With(Loaded(2, 0), [](TMenuInputs& in) { in.CurrentPageEmptyMark = true; })).Captions.at("popLoad"),
            insert);
  // Read-only mode offers no insertion.
  EXPECT_EQ(ResetMenu(With(Loaded(2, 0), [](TMenuInputs& in) {
              // The same mark gave the insert text just above, so the replace text expected here
              // can come only from the mode.
              in.CurrentPageEmptyMark = true;
              in.DocMode = dmReadOnly;
            })).Captions.at("annLoad"),
            replace);
  const TMenuState state = ResetMenu(Loaded(2, 0));
  EXPECT_EQ(state.Captions.at("ss_JPEG_2all"), "set of JPEG files");
  EXPECT_EQ(state.Captions.at("mp_TIFF_1sel"), "multi-page TIFF file");
  EXPECT_EQ(state.Captions.at("sp_PDF_1all"), "set of single-page PDF files");
  // One page is selected in this state and the text is still the plural one. The wording for a
  // single page comes from StripPopupState, which sets it on popDelete.
  EXPECT_EQ(state.Captions.at("mnuDelete"), MsgText("mnu_RemovePages"));
  // Finds the item whose caption `target` takes over. The pairs hold the target first and the
  // source second, and the first match is returned.
  const auto copied = [&](const std::string& target) {
    for (const auto& [to, from] : state.CaptionCopies) {
      if (to == target) return from;
    }
    // An unknown target gives an empty name, so the comparison fails with a readable message. Both
    // returns must have the same type, hence the spelled-out std::string.
    return std::string();
  };
  EXPECT_EQ(copied("mnuOCR_de_pg"), "mnuOCR_de");
  EXPECT_EQ(copied("popCutPage"), "mnuCut");
}

TEST(MenuState, TheStripMenuSpeaksOfOnePageWhenOneIsSelected) {
  struct Case {
    bool onePage;
    // The second string is a message name, not a text. MsgText turns it into the expected caption
    // in the loop, so rewording a message does not break this test.
    std::map<std::string, std::string> captions;  // item, message
    bool extract;
  };
  const Case cases[] = {
      {true,
       {{"mnuRotatePLeft", "mnu_RotatePageLeft"}, {"mnuRotatePRight", "mnu_RotatePageRight"},
        {"mnuRotateP180", "mnu_RotatePage180"}, {"mnuResizePage", "mnu_ResizePage"}, {"popDelete", "mnu_RemovePage"}},
       true},
      {false,
       {{"mnuRotatePLeft", "mnu_RotatePagesLeft"}, {"mnuRotatePRight", "mnu_RotatePagesRight"},
        {"mnuRotateP180", "mnu_RotatePages180"}, {"mnuResizePage", "mnu_ResizePages"}, {"popDelete", "mnu_RemovePages"}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.onePage);
    const TMenuState state = StripPopupState(c.onePage);
    // The loop below finds missing or wrong captions; the equal size rules out extra ones.
    // Together they pin down the exact set of items that StripPopupState renames.
    EXPECT_EQ(state.Captions.size(), c.captions.size());
    for (const auto& [item, message] : c.captions) EXPECT_EQ(state.Captions.at(item), MsgText(message)) << item;
    EXPECT_EQ(state.IsEnabled("popExtract"), c.extract);
  }
}

TEST(MenuState, ZoomBox) {
  struct ZoomCase {
    double zoom;
    std::string selected;
    size_t count;
    int32_t index;
  };
  // A zoom from the fixed list selects its entry among ten. Another one is rounded and inserted in
  // order, making eleven: 37.6 becomes "38%" at index 3, and 150 lands at 6, right behind "100%"
  // at 5. 750 exceeds the whole list and comes last, at index 10.
  const ZoomCase cases[] = {
      {100, "100%", 10, 5},
      {37.6, "38%", 11, 3},  // between 25% and 50%
      {150, "150%", 11, 6},
      {2.5, "2%", 11, 0},  // halves to even
      {750, "750%", 11, 10},
  };
  for (const ZoomCase& c : cases) {
    SCOPED_TRACE(c.zoom);
    const TZoomBox box = ZoomBoxFor(c.zoom);
    // A wrong count ends the test here, before the list is indexed.
    ASSERT_EQ(box.Items.size(), c.count);
    EXPECT_EQ(box.ItemIndex, c.index);
    EXPECT_EQ(box.Items[static_cast<size_t>(box.ItemIndex)], c.selected);
  }
  // Without a ready page the box shows 100% and is disabled.
  const TMenuState none = ResetMenu(With(Loaded(2, 0), [](TMenuInputs& in) {
    in.CurrentPageReady = false;
    // A zoom that would show as "38%", as the ready page below proves, so the "100%" expected here
    // cannot come from the input.
    in.Zoom = 37.6;
  }));
  EXPECT_FALSE(none.Zoom.Enabled);
  EXPECT_EQ(none.Zoom.Items[static_cast<size_t>(none.Zoom.ItemIndex)], "100%");
  const TMenuState shown = ResetMenu(With(Loaded(2, 0), [](TMenuInputs& in) { in.Zoom = 37.6; }));
  EXPECT_TRUE(shown.Zoom.Enabled);
  EXPECT_EQ(shown.Zoom.Items[static_cast<size_t>(shown.Zoom.ItemIndex)], "38%");
}

// The first bar splits a hint: the tip is the part before it, the status text the rest, so "A|b|c"
// gives "A" and "b|c". Without a bar both get the whole hint. A status text that is a file
// extension is dropped, with or without a bar.
TEST(MenuState, HintParts) {
  struct HintCase {
    const char* hint;
    const char* tip;
    const char* status;
  };
  const HintCase cases[] = {
      {"Open|Opens a document", "Open", "Opens a document"},
      {"Save|", "Save", ""},             // a tool tip only
      {"Plain hint", "Plain hint", "Plain hint"},
      {"BMP|.bmp", "BMP", ""},           // an extraction item's extension never shows
      {".pdf", ".pdf", ""},
      {"A|b|c", "A", "b|c"},
  };
  for (const HintCase& c : cases) {
    SCOPED_TRACE(c.hint);
    EXPECT_EQ(ToolTipText(c.hint), c.tip);
    EXPECT_EQ(StatusHintText(c.hint), c.status);
  }
  // The limit is not the full 100: 95 is the largest value that still fits, and 96 is already too
  // much.
  EXPECT_TRUE(HintFits(95, 100));
  EXPECT_FALSE(HintFits(96, 100));
}

TEST(MenuState, OutsideToolsAreFoundByTheirData) {
  kestrava::test::TempDir dir;
  // One byte is no real language data, so the search can go only by the presence of the file.
  kestrava::test::WriteFileBytes(dir / "eng.traineddata", {1});
  kestrava::test::WriteFileBytes(dir / "deu.traineddata", {1});
  // The first folder does not exist; the search must pass over it and still find the data in the
  // second.
  const TOutsideTools tools = FindOutsideTools({(dir / "missing").string(), dir.path().string()});
  // The expected values depend on the machine: without the program a language is unavailable even
  // though its data file is there.
  const bool engine = kestrava::test::HaveTool("tesseract");
  EXPECT_EQ(tools.OcrLanguages.at("en"), engine);
  EXPECT_EQ(tools.OcrLanguages.at("de"), engine);
  // No French data was written, so this is false with or without the program. The entry must exist
  // all the same, as `at` would throw otherwise.
  EXPECT_FALSE(tools.OcrLanguages.at("fr"));
  EXPECT_EQ(tools.Barcode, kestrava::test::HaveTool("zbarimg"));
}

TEST(MenuState, ToolbarButtonsFollowTheirSettings) {
  // The array starts with indeterminate values, so it must be filled before single settings are
  // switched off.
  std::array<bool, 17> visible;
  visible.fill(true);
  // Indexes run one behind the setting names: index 1 is "TB2" and index 16 is "TB17".
  visible[1] = false;   // "TB2"
  visible[16] = false;  // "TB17"
  const std::map<std::string, bool> shown = ToolbarVisibility(visible);
  EXPECT_TRUE(shown.at("btnOpen"));
  EXPECT_FALSE(shown.at("btnSave"));
  EXPECT_TRUE(shown.at("btnRotate180"));
  EXPECT_FALSE(shown.at("btnDelete"));
  EXPECT_FALSE(shown.at("btnExit"));
  // Settings and buttons do not match one to one: 17 settings give 18 entries, and the two
  // switched off above go with three hidden buttons.
  EXPECT_EQ(shown.size(), 18u);
}

}  // namespace
