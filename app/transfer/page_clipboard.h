// The page clipboard without a window: the text that names copied or dragged pages, how a text
// read back from the clipboard or from a drop is judged (it is outside input: any program can
// put text on the clipboard or drag it here), and the small rules of the commands around it:
// when Paste is offered, how dragged pages are moved within the strip, where a drop lands, when
// a mouse gesture on the strip becomes a drag, the strip's hints and its wheel stepping.
//
// A page list names one page file per line (window + "-" + batch + "-Kestrava-" + index +
// ".tif" or ".bmp"), each line ended by CR LF; a copy puts the marker line "Kestrava-Clipboard"
// first, a drag does not. The files themselves live in the page folder (page_files.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/settings.h"
#include "app/model/user_folders.h"

// The private format that carries a page list beside the plain text (clipboard and drags).
inline constexpr char kPageListMimeType[] = "application/x-kestrava-page-list";
// The format of annotation objects of the page view on the clipboard.
inline constexpr char kObjectsClipboardFormat[] = "VAVODIV VECT";

// The name of a page file: window + "-" + batch + "-Kestrava-" + index + (".tif" for a page
// of a TIFF document, ".bmp" otherwise).
std::string PageFileName(uint32_t window, uint32_t batch, int32_t index, bool tiff);

// The lines of a page list, each ended by CR LF; with the marker line first for a copy.
std::string PageListText(const std::vector<std::string>& names, bool withMarker);

// A text is a page-clipboard text for pasting only when the marker stands at its very first
// character.
bool IsPageClipboardText(std::string_view text);

// A line names a page file: digits (1 to 10), "-", digits (1 to 10), "-Kestrava-", digits (1 to
// 9), ".tif" or ".bmp", and nothing else; no folder, no link, no other file can be named.
bool IsPageFileName(std::string_view line);

// The parts of a page file name that IsPageFileName accepts; nothing for any other text and
// for a window or batch number beyond 32 bits.
struct TPageFileParts {
  uint32_t Window = 0;
  uint32_t Batch = 0;
  int32_t Index = 0;
  bool Tiff = false;
};
std::optional<TPageFileParts> PageFileParts(std::string_view name);

// The most lines a page list is read with. A copy names one line per page, and no document
// the strip can hold comes near it; a longer text is refused whole instead of keeping the
// window busy with lines that cannot all be pages.
inline constexpr int32_t kMaxPageListLines = 100000;
// The longest page file name IsPageFileName accepts, and the most bytes a list of
// kMaxPageListLines lines holds: the marker line, then names of that length, each line ended
// by CR LF. A larger text cannot be a list the program wrote: it is refused by its size alone,
// before it is read where the clipboard tells the size first.
inline constexpr int64_t kLongestPageFileName = 44;
inline constexpr int64_t kMaxPageListBytes =
    std::string_view(kClipboardMarker).size() + 2 + int64_t{kMaxPageListLines - 1} * (kLongestPageFileName + 2);

// The page files a text names: its lines (ended by LF or CR LF) that are page file names, in
// order, without duplicates; the marker line and every other line are passed over (counted in
// Skipped, empty lines not). A text of more than kMaxPageListLines lines or kMaxPageListBytes
// bytes names nothing and is TooLong.
struct TPageList {
  std::vector<std::string> Names;
  int32_t Skipped = 0;
  bool TooLong = false;
};
TPageList ReadPageList(std::string_view text);

// What a drop of a page list is: pages of this window (the first named page file was written
// by window), pages of another window, or nothing to do (no page file named).
enum class TPageDropKind : uint8_t { None, OwnPages, OtherWindow };
TPageDropKind ClassifyPageDrop(const TPageList& list, uint32_t window);

// The pages a drop of this window's own list names: the indices of its names written by
// window that lie within the document, ascending, each once.
std::vector<int32_t> DraggedPages(const TPageList& list, uint32_t window, int32_t pageCount);

// One move of a page within the strip, as the undo log records it ("MoveFromTo").
struct TPageMove {
  int32_t From = 0;
  int32_t To = 0;
};
// The moves that bring dragged pages to target, in the order they are made. First the dragged
// pages before target, each in turn moved to target (they end in their old order, the last of
// them at target, the page that was at target just before them); then the dragged pages after
// target, each moved to target from the last (they end in their old order from target on, that
// page just after them). A dragged page at target stays. Nothing for a target outside the
// pages.
std::vector<TPageMove> DragMoves(int32_t pageCount, int32_t target, const std::vector<int32_t>& dragged);

// The moves that bring dragged pages in front of the page at insertion (after the last page
// for the page count): they end there in their old order, between the pages that were before
// and after that place. Each page is moved once, from where it lies to where it ends (a page
// from before the place ends one index lower than the place, as taking it out shifts the place
// left); a page already where it ends is not moved. Nothing for a place outside 0 .. count.
std::vector<TPageMove> InsertionMoves(int32_t pageCount, int32_t insertion,
                                      const std::vector<int32_t>& dragged);

// The moves of a drop of this window's pages, from the page under the drop point (-1 when
// none) and the insertion index at the point (TVavodIvMView::InsertingPoint): onto a page they
// move to it (DragMoves); in a gap between thumbnails or past the last one they go in at the
// insertion index (InsertionMoves).
std::vector<TPageMove> OwnPagesDropMoves(int32_t pageCount, int32_t pageAtPoint,
                                         int32_t insertingPoint,
                                         const std::vector<int32_t>& dragged);
// Pages of another window go in at the page under the point, else at the insertion index.
int32_t OtherPagesDropTarget(int32_t pageAtPoint, int32_t insertingPoint);

// The clipboard as Paste and its enabling see it.
struct TClipboardFacts {
  bool Picture = false;  // an image that other programs or the area copy put there
  bool Objects = false;  // annotation objects of the page view
  bool Text = false;
  bool PageList = false;  // the text is a page-clipboard text (IsPageClipboardText)
};
// The state of the document that Paste depends on.
struct TPasteConditions {
  TDocMode DocMode = dmNormal;
  bool PageSelected = false;
  bool Idle = true;  // no open, save, merge or paste is running
  int32_t AnnPasswordState = 0;  // 1: the page's annotations are locked
};
// Pages of a page list may be pasted: normal mode, idle, and the page shown not locked. No
// page needs to be selected: pages can be pasted into an empty window.
bool PagesMayBePasted(const TPasteConditions& conditions);
// The paste items are enabled: a picture or annotation objects, with a page selected and
// pages allowed; or a page-clipboard text that may be pasted.
bool PasteEnabled(const TClipboardFacts& clipboard, const TPasteConditions& conditions);

// A picture smaller than the page shown in both directions is pasted as an area over it;
// any other picture replaces the page.
bool PastePictureAsArea(int32_t pictureWidth, int32_t pictureHeight, int32_t pageWidth, int32_t pageHeight);

// The drag gesture on the strip: the left button going down on a thumbnail arms it; the tenth
// mouse movement after that, with the button still held, starts the drag.
class TStripDragCounter {
 public:
  void MouseDown(bool leftButtonOnThumbnail);
  void MouseUp();
  // One mouse movement; true when the drag starts now.
  bool MouseMove();
  int32_t Value() const { return Counter; }

 private:
  int32_t Counter = 0;
};

// Wheel stepping over the strip: every sixth wheel event moves one page, to the previous page
// for a positive delta and to the next for a negative one.
class TStripWheelCounter {
 public:
  // -1, +1 or 0 (no step this time).
  int32_t Wheel(int32_t delta);

 private:
  int32_t Counter = 0;
};
// The page a wheel step leads to, or -1 when it would leave the pages.
int32_t WheelStepTarget(int32_t current, int32_t step, int32_t pageCount);

// The hint for the pointer over the strip: the message name ("MsgHint1", "MsgHint3") or empty
// to clear the pane. selectedCount counts the selected pages (the current one included);
// pageAtPointer is -1 off the thumbnails.
std::string StripHintName(int32_t selectedCount, int32_t pageAtPointer, int32_t currentPage, TDocMode mode);
