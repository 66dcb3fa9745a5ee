// The state of every menu item and tool button of the main window as a pure function of the
// document and window state. The window registers its actions by name and applies what
// ResetMenu decides to those it has; an item the result does not name keeps its state.
// Beside it: the zoom box's list, the outside tools the Tools menu needs, and the status-bar
// hint rules.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/model/document_state.h"
#include "app/model/settings.h"

// What of the outside tools is installed: the text-recognition engine with the data of each
// language of the Tools menu, and the barcode reader.
struct TOutsideTools {
  std::map<std::string, bool> OcrLanguages;  // by item suffix: "en", "de", ... "rus"
  bool Barcode = false;
};

// The OCR language items of the Tools menu by suffix (mnuOCR_<suffix>), in menu order.
extern const std::string_view kOcrLanguageItems[11];
// The tesseract language of each of those items (its data file is "<code>.traineddata").
extern const std::string_view kOcrLanguageCodes[11];

// Looks for the text-recognition engine ("tesseract" on PATH, and a language's data as
// "<code>.traineddata" in one of tessdataFolders) and the barcode reader ("zbarimg" on PATH).
TOutsideTools FindOutsideTools(const std::vector<std::string>& tessdataFolders);
// Where Debian's tesseract keeps its language data (TESSDATA_PREFIX first when set).
std::vector<std::string> TessdataFolders();

// Everything ResetMenu looks at.
struct TMenuInputs {
  int32_t PageCount = 0;
  int32_t SelectedCount = 0;
  int32_t CurrentPage = -1;      // the page shown, -1 when none
  bool CurrentPageReady = false;  // a page is selected and its image has been read
  bool CurrentPageEmptyMark = false;  // the current page was inserted empty
  TDocMode DocMode = dmNormal;
  TDocumentBusy Busy = TDocumentBusy::Idle;
  bool Modified = false, NewDocument = false;
  int32_t AnnPasswordState = 0;  // 0 none, 1 locked, 2 unlocked
  // The page shown could not be read and is kept as its file stores it: it takes no annotation
  // object and no File Info change, which a save could not write (app/pages/unread_pages.h).
  bool CurrentPageKeptAsStored = false;
  double Zoom = 100;
  bool AutoFit = false;
  bool PrinterInstalled = false;
  bool TiffDocument = false;  // the page properties command is available
  bool AreaSelected = false;  // an area of the page view is selected
  TOutsideTools Tools;
};

// The zoom box: its entries ("5%" ... "500%", with the current zoom added in order when it is
// none of them) and the entry selected.
struct TZoomBox {
  std::vector<std::string> Items;
  int32_t ItemIndex = -1;
  bool Enabled = false;
};
// The ten whole percentages of the zoom list.
extern const int32_t kZoomList[10];
// The list with zoom rounded to a whole number (halves to even) added when it is not in it,
// and that entry selected.
TZoomBox ZoomBoxFor(double zoom);

struct TMenuState {
  // Enabled state by item name; items not named keep theirs.
  std::map<std::string, bool> Enabled;
  // Captions by item name.
  std::map<std::string, std::string> Captions;
  // Captions taken from another item (target, source), after Captions are applied.
  std::vector<std::pair<std::string, std::string>> CaptionCopies;
  // The annotation tool buttons as the last switch left them (enabled), in normal mode only;
  // in read-only and view-only mode the switch leaves them and checks the hand tool instead.
  std::optional<bool> AnnotationTools;
  std::optional<bool> HandChecked;
  bool StripPopup = false;  // the page strip's popup menu opens on right click
  bool ViewPopup = false;   // the page view has its popup menu
  // No page is ready: the page view is cleared and the page texts of the status bar emptied.
  bool ClearPageView = false;
  // The page properties and metadata dialogs accept edits.
  bool DialogsEditable = true;
  TZoomBox Zoom;

  bool IsEnabled(const std::string& item) const;
};

// The annotation tool buttons switched together.
extern const std::string_view kAnnotationTools[13];

TMenuState ResetMenu(const TMenuInputs& in);

// The page strip's pop-up menu as it opens: with exactly one page selected its page items read
// in the singular ("Rotate the page to the left", "Remove the page" ...) and the page can be
// extracted alone; otherwise they read in the plural and single-page extraction is off.
TMenuState StripPopupState(bool onePageSelected);

// The status-bar part of a hint "short|long": the text after the first "|", or the whole hint
// when it has none. A long part of exactly four characters is a file extension kept as data
// (extraction items) and gives nothing.
std::string StatusHintText(std::string_view hint);
// The tool-tip part: the text before the first "|".
std::string ToolTipText(std::string_view hint);
// A text is shown in a status pane only when its width plus 4 is less than the pane's width.
bool HintFits(int32_t textWidth, int32_t paneWidth);

// The tool-bar docks of the main window: each accepts only its own tool bar (by name), at its
// side of the window: the menu bar's and the main and preview tool bars' docks along the top,
// the annotation tool bar's on the right.
enum class TDockSide : uint8_t { Top, Right };
struct TToolbarDock {
  std::string_view Dock;
  std::string_view Toolbar;
  TDockSide Side;
};
extern const TToolbarDock kToolbarDocks[4];

// The main tool bar's buttons that the settings "TB1" to "TB17" show or hide, in that order.
extern const std::string_view kToolbarButtons[17];
// Each of those buttons' visibility from the settings; btnExit is always hidden.
std::map<std::string, bool> ToolbarVisibility(const std::array<bool, 17>& visible);
