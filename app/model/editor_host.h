// The hand-over between the main window and the bitmap page editor. The editor library sits
// above the window's library, so the window reaches it only through what is declared here: the
// window implements TEditorHost (what the editor reads and changes of the document, the settings
// and the window), and calls the editor's entry point, a TEditPageRoutine, for the selected
// page. Nothing here needs a window; the window is named only as the editor's owner.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/model/page_grid.h"
#include "app/model/window_placement.h"
#include "core/iebitmap.h"
#include "platform/tcolor.h"

class QWidget;

class TEditorHost {
 public:
  virtual ~TEditorHost() = default;

  // --- The document's pages (indices from 0) ---
  virtual int32_t PageCount() = 0;
  // The selected page, -1 when none is.
  virtual int32_t SelectedPage() = 0;
  // A copy of the page's image in its own pixel format; false when the page has none.
  virtual bool CopyPageImage(int32_t page, TIEBitmap& image) = 0;
  // The page's samples per pixel and bits per sample as it was loaded.
  virtual int32_t PageSamplesPerPixel(int32_t page) = 0;
  virtual int32_t PageBitsPerSample(int32_t page) = 0;
  // Puts an edited image into the page as an undoable step ("Edit" line and a backup of the
  // image it replaces), refreshes its thumbnail and its size text, shows it again (without
  // asking for the password of protected annotations) and marks the page and the document
  // modified. grid: how the editor's turns, mirrors, crops and resizes led from the page's
  // image as it took it to this one; the page's objects, resolutions and turn (and so whether
  // it keeps the orientation it tells viewers) follow it as they follow the page commands.
  // False when the page could not take it (its backup could not be written, or its pixels found
  // no room): the page is as it was and the user has been told what failed; the edit stays the
  // editor's.
  virtual bool PutEditedPage(int32_t page, TIEBitmap& image, const TPageGridChange& grid) = 0;
  // Selects the page in the strip and shows it in the page view without asking for the
  // password of protected annotations (they stay locked).
  virtual void SelectPageQuietly(int32_t page) = 0;

  // --- Settings ---
  // "ZoomFilter": the resampling filter of zooming (0 none), also the resize default.
  virtual int32_t ZoomFilter() = 0;
  // "MainBackgr": the page view's background.
  virtual TColor MainBackground() = 0;
  // "PageConvert": every page is edited as a colour page.
  virtual bool PageConvert() = 0;
  // "TxtInit": the template of new text layers.
  virtual std::string TxtInit() = 0;
  virtual void SetTxtInit(const std::string& descriptor) = 0;

  // --- The window's texts and looks ---
  // The open document's file name without its folder.
  virtual std::string DocumentFileName() = 0;
  // The caption of the window's Exit command and of its own resize command.
  virtual std::string ExitCaption() = 0;
  virtual std::string ResizeCaption() = 0;
  // The hint of one of the window's buttons ("btnZoomIn", "btnZoomOut", "btn100", "btnAZ",
  // "btnPreviousPage", "btnNextPage").
  virtual std::string ButtonHint(std::string_view button) = 0;
  // The page strip's background colour.
  virtual TColor StripBackground() = 0;
  // While the editor is open the window's hints go to the editor's hint pane: writer shows a
  // text there; an empty writer when the editor closes.
  virtual void SetHintPane(std::function<void(const std::string&)> writer) = 0;
};

// What the window hands the editor for one page.
struct TEditorRequest {
  // The remembered bounds ("EL", "ET", "EW", "EH") and "EMaximized"; unset when any is missing.
  std::optional<TScreenRect> Bounds;
  bool Maximized = false;
  // The window that opens the editor: the editor is its window, shown over it, and hands the
  // keys back to it when it closes. nullptr: the editor is a window of its own.
  QWidget* Owner = nullptr;
};

// What the editor hands back when it closes.
struct TEditorResult {
  // 1: the user applied the edit and the page took it (through PutEditedPage, before the
  // editor closed); 0: the page stays.
  int32_t Tag = 0;
  // The bounds to remember: the restored bounds when the editor was maximised.
  TScreenRect Bounds;
  bool Maximized = false;
};

// The editor's entry point: shows the editor modally for the host's selected page.
using TEditPageRoutine = std::function<TEditorResult(TEditorHost& host, const TEditorRequest& request)>;
