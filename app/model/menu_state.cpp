// Menu and tool-bar state (see menu_state.h). ResetMenu decides in steps, a later step
// overriding an earlier one: captions, outside tools, the current page, the selection, the
// document, the restrictions of busy and read-only states, and the finishing rules.
#include "app/model/menu_state.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <span>

#include "app/model/messages.h"
#include "app/model/user_folders.h"

namespace {

using Names = std::initializer_list<std::string_view>;

// The page commands that need a page whose image is in.
constexpr std::string_view kPageCommands[] = {
    "mnuResize",          "mnuResizePage",       "mnuDeskew",      "popDeskew",      "mnuRotateLeft",
    "mnuRotateRight",     "mnuRotate180",        "mnuRotatePLeft", "mnuRotatePRight", "mnuRotateP180",
    "btnRotateLeft",      "btnRotateRight",      "btnRotate180",   "mnuExtractSelected", "mnuExtractSelected2",
    "mnuAppend",          "mnuDelete",           "btnDelete",      "popDelete",      "mnuUnbookletV",
    "mnuUnbookletH",      "mnuUnbookletV2",      "mnuUnbookletH2", "btnUnbookletV",  "btnUnbookletH"};

// What no command may start while the document is busy or may not be changed.
constexpr std::string_view kChangeCommands[] = {
    "mnuMerge",        "popCutPage",      "mnuTIFF",         "mnuSaveAs",       "btnSaveAs",      "mnuSave",
    "btnSave",         "mnuScan",         "btnScan",         "mnuResize",       "mnuResizePage",  "mnuDeskew",
    "popDeskew",       "mnuRotateLeft",   "mnuRotateRight",  "mnuRotate180",    "mnuRotatePLeft", "mnuRotatePRight",
    "mnuRotateP180",   "btnRotateLeft",   "btnRotateRight",  "btnRotate180",    "mnuUnbookletV",  "mnuUnbookletH",
    "mnuUnbookletV2",  "mnuUnbookletH2",  "btnUnbookletV",   "btnUnbookletH",   "mnuAppend",      "mnuDelete",
    "btnDelete",       "popDelete",       "popUndo",         "mnuLoad",         "popLoad",        "mnuEditPage",
    "popEdit",         "annLoad",         "mnuInsertBefore", "mnuInsertAfter",  "btnInsertBefore", "btnInsertAfter",
    "mnuMoveLeft",     "mnuMoveRight",    "btnMoveLeft",     "btnMoveRight"};

// What view-only mode takes away besides the changes.
constexpr std::string_view kViewOnlyDisabled[] = {"mnuPrint",      "mnuMail",       "mnuStamp",  "mnuBarStamp",   "mnuOCR_main",
                                     "mnuExtractSelected", "mnuExtractAll", "mnuConvert", "mnuSplit", "mnuScan",
                                     "btnScan",       "mnuSelectScanner", "popCopyPage", "popCutPage"};

// The page view's pop-up items that change the document or its annotations: off while the
// document is busy or may not be changed.
constexpr std::string_view kViewPopupChanges[] = {
    "popUndo2",          "popCut",     "popCrop",       "annEdit",   "annResizePage", "annLoad",       "annSetPassword",
    "annRemovePassword", "annCombine", "annCombineAll", "annDelete", "annDeleteAll",  "annProperties"};

// text with its first "%f" replaced.
std::string ReplaceFirst(std::string text, std::string_view placeholder, std::string_view value) {
  const size_t at = text.find(placeholder);
  // A text without the placeholder comes back unchanged. The inserted value is not searched again,
  // so a placeholder inside it would stay.
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
  return text;
}

// A language missing from the map counts as not installed.
bool OcrLanguage(const TOutsideTools& tools, std::string_view suffix) {
  const auto found = tools.OcrLanguages.find(std::string(suffix));
  return found != tools.OcrLanguages.end() && found->second;
}

// Collects the state of one ResetMenu call. The steps write into the same maps and the last write
// to an item wins, so the order in which they are called is part of the result. An item that no
// step sets reads as disabled.
class TStateBuilder {
 public:
  explicit TStateBuilder(const TMenuInputs& in) : In(in) {}

  // Wraps the list in a span so that lists and the constant tables share one loop. The span is
  // valid only during the call, which is as long as it is used.
  void Set(Names items, bool enabled) { Set(std::span<const std::string_view>(items.begin(), items.size()), enabled); }
  void Set(std::span<const std::string_view> items, bool enabled) {
    for (std::string_view item : items) State.Enabled[std::string(item)] = enabled;
  }
  void Set(std::string_view item, bool enabled) { State.Enabled[std::string(item)] = enabled; }
  bool Get(std::string_view item) const { return State.IsEnabled(std::string(item)); }
  void Caption(std::string_view item, std::string text) { State.Captions[std::string(item)] = std::move(text); }

  // The annotation tools switched together: in normal mode enabled or disabled; otherwise
  // their state stays and the hand tool is checked by the flag.
  void SetA(bool enabled) {
    // Outside normal mode the tools get no entry in Enabled from here, so a call with false only
    // unchecks the hand tool.
    if (In.DocMode == dmNormal) {
      for (std::string_view tool : kAnnotationTools) Set(tool, enabled);
      State.AnnotationTools = enabled;
    } else {
      State.HandChecked = enabled;
    }
  }

  void Captions();
  void OutsideTools();
  void CurrentPage();
  void Selection();
  void Document();
  void Restrictions();
  void Finish();

  TMenuState State;

 private:
  // Loading is left out because commands on pages already read stay available while the rest come
  // in. Finish() handles the few items that loading must switch off.
  bool BusyOtherThanLoading() const { return In.Busy != TDocumentBusy::Idle && In.Busy != TDocumentBusy::Loading; }

  // Held by reference, so the inputs must outlive the builder; ResetMenu keeps both within one
  // call.
  const TMenuInputs& In;
};

void TStateBuilder::Captions() {
  Caption("mnuRotateLeft", MsgText("mnu_RotatePagesLeft"));
  Caption("mnuRotateRight", MsgText("mnu_RotatePagesRight"));
  Caption("mnuRotate180", MsgText("mnu_RotatePages180"));
  for (std::string_view item : {"mnuEditPage", "popEdit", "annEdit"}) Caption(item, MsgText("mnu_EditPage"));
  Caption("mnuResize", MsgText("mnu_ResizePages"));
  Caption("annResizePage", MsgText("mnu_ResizePage"));
  Caption("mnuDelete", MsgText("mnu_RemovePages"));
  Caption("annPropertiesM", MsgText("AnnProperties"));
  Caption("annProperties", MsgText("AnnProperties"));
  // The extraction formats: each of the four twins of an item reads alike.
  const auto extraction = [&](std::string_view stem, const std::string& text) {
    // The stem "ss_BMP" becomes "ss_BMP_1sel", "ss_BMP_1all", "ss_BMP_2sel" and "ss_BMP_2all".
    for (std::string_view twin : {"_1sel", "_1all", "_2sel", "_2all"}) Caption(std::string(stem) + std::string(twin), text);
  };
  for (std::string_view format : {"BMP", "GIF", "JPEG", "PCX", "PNG", "PXM", "TGA"}) {
    extraction("ss_" + std::string(format), ReplaceFirst(MsgText("mnu_SetOfFiles"), "%f", format));
  }
  for (std::string_view format : {"PDF", "TIFF"}) {
    extraction("mp_" + std::string(format), ReplaceFirst(MsgText("mnu_MultiFile"), "%f", format));
    extraction("sp_" + std::string(format), ReplaceFirst(MsgText("mnu_SetOfSingleFiles"), "%f", format));
  }
  // Copies of items elsewhere read like the item itself.
  const auto copy = [&](std::string_view target, std::string_view source) {
    // Records only the two names, without looking up the source's text, so the order of these
    // entries against the captions above does not matter.
    State.CaptionCopies.emplace_back(std::string(target), std::string(source));
  };
  // The first row spells out std::pair because it fixes the element type for the plain braces
  // after it. A row moved to the front must carry it too.
  for (auto [target, source] : {std::pair{"popCopyPage", "mnuCopy"}, {"popPastePage", "mnuPaste"},
                                {"popCutPage", "mnuCut"}, {"popDeskew", "mnuDeskew"},
                                {"mnuExtractAll2", "mnuExtractAll"}, {"mnuExtractSelected2", "mnuExtractSelected"},
                                {"mnuUnbookletV2", "mnuUnbookletV"}, {"mnuUnbookletH2", "mnuUnbookletH"},
                                {"mnuOCR_ann", "mnuOCR_main"}, {"mnuOCR_pg", "mnuOCR_main"}}) {
    copy(target, source);
  }
  // The item names are built from the same suffixes in CurrentPage(), so "de" stands for
  // "mnuOCR_de", "mnuOCR_de_ann" and "mnuOCR_de_pg" in both places.
  for (std::string_view language : kOcrLanguageItems) {
    const std::string item = "mnuOCR_" + std::string(language);
    copy(item + "_ann", item);
    copy(item + "_pg", item);
  }
  copy("mnuOCR_barcode_ann", "mnuOCR_barcode");
  copy("mnuOCR_barcode_pg", "mnuOCR_barcode");
}

void TStateBuilder::OutsideTools() {
  // The barcode items follow the area selection alone; no later step touches them.
  const bool barcode = In.AreaSelected && In.Tools.Barcode;
  Set({"mnuOCR_barcode", "mnuOCR_barcode_ann", "mnuOCR_barcode_pg"}, barcode);
}

void TStateBuilder::CurrentPage() {
  // Without a ready page this step switches off everything it governs, and the later steps build
  // on that.
  const bool ready = In.CurrentPageReady;
  State.StripPopup = ready;
  State.ViewPopup = ready;
  // These follow the page alone, so they can be on while every language below them is off.
  Set({"mnuOCR_main", "mnuOCR_ann", "mnuOCR_pg"}, ready);
  for (std::string_view language : kOcrLanguageItems) {
    const bool on = ready && OcrLanguage(In.Tools, language);
    const std::string item = "mnuOCR_" + std::string(language);
    Set(item, on);
    Set(item + "_ann", on);
    Set(item + "_pg", on);
  }
  SetA(ready);
  Set(kPageCommands, ready);
  // The indices count from 0: with three pages and CurrentPage 2, the previous button is on and
  // the next button is off, as 2 is not below 3 - 1.
  Set("btnPreviousPage", ready && In.CurrentPage >= 1);
  Set("btnNextPage", ready && In.CurrentPage < In.PageCount - 1);
  Set({"btn100", "mnu100"}, ready && In.Zoom != 100);
  Set({"btnAZ", "mnuAZ"}, ready && !In.AutoFit);
  // The ends of kZoomList are the limits. At 500 zooming in is off, at 5 zooming out is off, and a
  // zoom beyond either end counts like the end itself.
  Set({"btnZoomIn", "mnuZoomIn"}, ready && kZoomList[9] > In.Zoom);
  Set({"btnZoomOut", "mnuZoomOut"}, ready && !(kZoomList[0] >= In.Zoom));
  // Without a page the box shows 100% and is disabled, whatever zoom the inputs still carry.
  State.Zoom = ready ? ZoomBoxFor(In.Zoom) : ZoomBoxFor(100);
  State.Zoom.Enabled = ready;
  State.ClearPageView = !ready;
}

void TStateBuilder::Selection() {
  const int32_t selected = In.SelectedCount;
  Set({"mnuLoad", "popLoad", "mnuEditPage", "popEdit"}, selected == 1);
  Set({"annLoad", "annEdit"}, selected >= 1);
  // Loading into a page marked empty reads as an insertion, otherwise as a replacement. With
  // nothing selected the mark is ignored.
  const std::string load = MsgText(selected >= 1 && In.CurrentPageEmptyMark ? "MsgInsert2" : "MsgReplace2");
  for (std::string_view item : {"mnuLoad", "popLoad", "annLoad"}) Caption(item, load);
  Set({"popCopyPage", "popCutPage", "mnuInsertBefore", "mnuInsertAfter", "btnInsertBefore", "btnInsertAfter"},
      selected >= 1);
  // Whether there is room to move is judged by the current page, not by the ends of the selection.
  Set({"mnuMoveLeft", "btnMoveLeft"}, selected >= 1 && In.CurrentPage >= 1);
  Set({"mnuMoveRight", "btnMoveRight"}, selected >= 1 && In.CurrentPage < In.PageCount - 1);
  // A multi-page file made from the selection needs at least two selected pages. The items for all
  // pages are not touched here.
  Set({"mp_TIFF_1sel", "mp_PDF_1sel", "mp_TIFF_2sel", "mp_PDF_2sel"}, selected >= 2);
}

void TStateBuilder::Document() {
  const bool pages = In.PageCount > 0;
  // Opening is offered only while there are no pages, so a document has to be closed before
  // another is opened.
  Set({"mnuTIFF", "mnuOpen", "btnOpen", "mnuRecent"}, !pages);
  Set({"mnuClose", "btnClose", "mnuSaveAs", "btnSaveAs"}, pages);
  // A document whose file cannot be written back keeps Save: it says why and offers Save as.
  Set({"mnuSave", "btnSave"}, pages && !In.NewDocument && In.Modified);
  // Finish() copies this result to the print button and the pop-up print items, so the printer is
  // checked in one place.
  Set("mnuPrint", pages && In.PrinterInstalled);
  Set({"mnuMerge", "mnuExtractAll", "mnuExtractAll2", "mnuConvert", "mnuStamp", "mnuBarStamp", "mnuMail", "popMail",
       "pop2Mail"},
      pages);
}

void TStateBuilder::Restrictions() {
  // Applies to any activity except loading, and to every mode but the normal one even when idle.
  // It has to follow the steps above, since it withdraws commands they enabled.
  if (BusyOtherThanLoading() || In.DocMode != dmNormal) {
    Set(kChangeCommands, false);
    // The strip's menu opens here even when the current page is not ready; view-only mode closes
    // it again in Finish().
    State.StripPopup = true;
    // Overrides the insert wording that Selection() may have chosen.
    for (std::string_view item : {"mnuLoad", "popLoad", "annLoad"}) Caption(item, MsgText("MsgReplace2"));
    State.DialogsEditable = false;
    // Called for the busy case alone. In a read-only mode that is idle, SetA(false) would uncheck
    // the hand tool that CurrentPage() has just checked.
    if (BusyOtherThanLoading()) SetA(false);
  } else {
    // Scanning needs no open document, so it is on even with no pages.
    Set({"mnuScan", "btnScan"}, true);
    State.DialogsEditable = true;
  }
}

void TStateBuilder::Finish() {
  if (In.PageCount == 1) Set("popDelete", false);
  // Without pages both counts are 0, which leaves the item off.
  Set("mnuSelectAll", In.SelectedCount != In.PageCount);
  Set("mnuDeselectAll", In.SelectedCount >= 1);
  // SetA(false) also switches off the hand and area tools in normal mode, so these two must be
  // enabled after it. Swapping the lines would leave the page without them.
  if (In.AnnPasswordState == 1 || In.CurrentPageKeptAsStored) {
    SetA(false);
    Set({"btnSelectArea", "btnHand"}, true);
  }
  // Has to come after Restrictions(), which sets the flag to true in the normal idle state.
  if (In.CurrentPageKeptAsStored) State.DialogsEditable = false;
  Set("mnuSplit", In.CurrentPage >= 0 && In.TiffDocument);
  Set({"mnuTIFFProperties", "popTIFFProperties", "pop2TIFFProperties"}, In.TiffDocument);
  // Takes back what the selection counts allowed a few lines above.
  if (In.DocMode != dmNormal) Set({"mnuSelectAll", "mnuDeselectAll"}, false);
  // This test includes loading, unlike BusyOtherThanLoading(): a document can be neither printed
  // nor closed while its pages are still coming in.
  if (In.Busy != TDocumentBusy::Idle) Set({"mnuPrint", "mnuClose", "btnClose"}, false);
  // Restrictions() lets loading pass, so saving a half-read document is prevented here.
  if (In.Busy == TDocumentBusy::Loading) Set({"mnuSave", "btnSave", "mnuSaveAs", "btnSaveAs"}, false);
  // Comes after the split and print items are decided, because it overrides both. It also closes
  // the strip's menu that Restrictions() opened for every mode but the normal one.
  if (In.DocMode == dmViewOnly) {
    Set(kViewOnlyDisabled, false);
    State.StripPopup = false;
    State.ViewPopup = false;
  }
  // The page view's menu is refreshed with the menus: its page items are open unless the
  // document is busy or may not be changed.
  if (BusyOtherThanLoading() || In.DocMode != dmNormal) {
    Set(kViewPopupChanges, false);
  } else {
    Set({"annResizePage", "annEdit", "annLoad"}, true);
  }
  // The twins are copied last, so that they take the final state of their source. In view-only
  // mode popCopyPage has just been switched off, and mnuCopy and btnCopy follow it; an earlier
  // copy would leave them on.
  Set({"mnuCopy", "btnCopy"}, Get("popCopyPage"));
  Set("mnuCut", Get("popCutPage"));
  Set({"btnPrint", "popPrint", "pop2Print"}, Get("mnuPrint"));
}

}  // namespace

// The suffixes of the menu items. This array and the next are read by the same index, so a
// language must be added to or moved in both at once: "cz" at index 7 belongs to "ces".
const std::string_view kOcrLanguageItems[11] = {"en", "de", "fr", "es", "it", "pt", "pl", "cz", "nl", "se", "rus"};
// The base names of the language data files, so "ces" is looked for as "ces.traineddata".
const std::string_view kOcrLanguageCodes[11] = {"eng", "deu", "fra", "spa", "ita", "por",
                                                "pol", "ces", "nld", "swe", "rus"};

// SetA switches this whole list together. It contains btnHand and btnSelectArea, which Finish()
// enables again for pages whose annotations stay closed.
const std::string_view kAnnotationTools[13] = {"btnAnnFH",    "btnAnnHL",      "btnAnnLine",    "btnAnnBox",
                                               "btnAnnFBox",  "btnAnnText",    "btnAnnTextBox", "btnAnnNote",
                                               "btnAnnImage", "btnHand",       "btnSelectArea", "btnSelectObj",
                                               "btnStamp"};

const TToolbarDock kToolbarDocks[4] = {{"TBDockT", "TBToolbar1", TDockSide::Top},
                                       {"TBDockTL", "TBToolbar2", TDockSide::Top},
                                       {"TBDockTR", "TBToolbar3", TDockSide::Top},
                                       {"TBDockR", "TBToolbar4", TDockSide::Right}};

// The order is the order of the flags given to ToolbarVisibility. Moving a name would make a
// stored flag show or hide a different button.
const std::string_view kToolbarButtons[17] = {
    "btnOpen",       "btnSave",      "btnSaveAs",      "btnClose",        "btnCopy",        "btnPaste",
    "btnUndo",       "btnScan",      "btnPrint",       "btnRotateLeft",   "btnRotate180",   "btnRotateRight",
    "btnInsertBefore", "btnInsertAfter", "btnMoveLeft", "btnMoveRight", "btnDelete"};

// Pairs each flag with the button at the same index. btnExit has no flag and is always reported as
// hidden.
std::map<std::string, bool> ToolbarVisibility(const std::array<bool, 17>& visible) {
  std::map<std::string, bool> shown;
  for (size_t i = 0; i < visible.size(); ++i) shown[std::string(kToolbarButtons[i])] = visible[i];
  shown["btnExit"] = false;
  return shown;
}

// Must stay in ascending order: ZoomBoxFor searches it with upper_bound, and CurrentPage() takes
// the first and last entries as the zoom limits.
const int32_t kZoomList[10] = {5, 10, 25, 50, 75, 100, 200, 300, 400, 500};

// The folder from the environment comes first, ahead of the usual install folders. An empty
// variable counts as unset, and the folders are not checked for existence here.
std::vector<std::string> TessdataFolders() {
  std::vector<std::string> folders;
  if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix != nullptr && *prefix != '\0') {
    folders.emplace_back(prefix);
  }
  for (const char* folder : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
                             "/usr/share/tessdata"}) {
    folders.emplace_back(folder);
  }
  return folders;
}

// A language is available when the engine is installed and one of the folders holds its data file.
// Without the engine no data file is looked for and every language is entered as false.
TOutsideTools FindOutsideTools(const std::vector<std::string>& tessdataFolders) {
  TOutsideTools tools;
  const bool engine = !FindProgram("tesseract").empty();
  for (size_t i = 0; i < std::size(kOcrLanguageItems); ++i) {
    bool found = false;
    for (const std::string& folder : tessdataFolders) {
      // With an error code, a folder that cannot be read counts as lacking the file instead of
      // throwing an exception.
      std::error_code ec;
      if (engine && std::filesystem::is_regular_file(
                        std::filesystem::path(folder) / (std::string(kOcrLanguageCodes[i]) + ".traineddata"), ec)) {
        found = true;
        break;
      }
    }
    tools.OcrLanguages[std::string(kOcrLanguageItems[i])] = found;
  }
  tools.Barcode = !FindProgram("zbarimg").empty();
  return tools;
}

// Builds the zoom list with the current zoom in its sorted place. In the default rounding mode
// 62.5 becomes 62, which is not in the list and goes between 50 and 75, so the box has 11 items
// and index 4. A zoom of 100 is already there and gives index 5 of 10.
TZoomBox ZoomBoxFor(double zoom) {
  const int32_t whole = static_cast<int32_t>(std::nearbyint(zoom));
  std::vector<int32_t> values(std::begin(kZoomList), std::end(kZoomList));
  if (std::find(values.begin(), values.end(), whole) == values.end()) {
    values.insert(std::upper_bound(values.begin(), values.end(), whole), whole);
  }
  TZoomBox box;
  for (int32_t value : values) box.Items.push_back(std::to_string(value) + "%");
  // The search cannot fail, because the value was inserted above if it was missing.
  box.ItemIndex = static_cast<int32_t>(std::find(values.begin(), values.end(), whole) - values.begin());
  return box;
}

// Uses find because operator[] would add the missing item and cannot be called on a const map.
bool TMenuState::IsEnabled(const std::string& item) const {
  const auto found = Enabled.find(item);
  return found != Enabled.end() && found->second;
}

// The order of the calls is fixed. Restrictions() must see what the page, selection and document
// steps enabled, and Finish() reads settled values when it copies them to twin items.
TMenuState ResetMenu(const TMenuInputs& in) {
  TStateBuilder builder(in);
  builder.Captions();
  builder.OutsideTools();
  builder.CurrentPage();
  builder.Selection();
  builder.Document();
  builder.Restrictions();
  builder.Finish();
  return builder.State;
}

// Holds just the entries that depend on one or several selected pages. Every other item would read
// as disabled, so this is an addition to the state from ResetMenu and no replacement for it.
TMenuState StripPopupState(bool onePageSelected) {
  TMenuState state;
  const auto caption = [&](const char* item, const char* one, const char* several) {
    state.Captions[item] = MsgText(onePageSelected ? one : several);
  };
  caption("mnuRotatePLeft", "mnu_RotatePageLeft", "mnu_RotatePagesLeft");
  caption("mnuRotatePRight", "mnu_RotatePageRight", "mnu_RotatePagesRight");
  caption("mnuRotateP180", "mnu_RotatePage180", "mnu_RotatePages180");
  caption("mnuResizePage", "mnu_ResizePage", "mnu_ResizePages");
  caption("popDelete", "mnu_RemovePage", "mnu_RemovePages");
  state.Enabled["popExtract"] = onePageSelected;
  return state;
}

std::string StatusHintText(std::string_view hint) {
  // A hint can hold two texts divided by the first bar: "Open|Opens a file" gives "Opens a file"
  // here and "Open" in ToolTipText. A hint without a bar serves as both.
  const size_t bar = hint.find('|');
  const std::string_view text = bar == std::string_view::npos ? hint : hint.substr(bar + 1);
  return text.size() == 4 ? std::string() : std::string(text);
}

// With no bar, find returns npos and substr then takes the whole hint.
std::string ToolTipText(std::string_view hint) { return std::string(hint.substr(0, hint.find('|'))); }

// The comparison is strict: a text of width 96 does not fit a pane of 100, but fits one of 101.
bool HintFits(int32_t textWidth, int32_t paneWidth) { return textWidth + 4 < paneWidth; }
