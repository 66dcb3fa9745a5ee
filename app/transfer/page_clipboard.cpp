// The page clipboard's texts and rules (see page_clipboard.h).
#include "app/transfer/page_clipboard.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <set>

#include "app/model/user_folders.h"

namespace {

constexpr std::string_view kNameMiddle = "-Kestrava-";
// Digits allowed in each number of a page file name.
constexpr size_t kMaxWindowDigits = 10;
constexpr size_t kMaxBatchDigits = 10;
// Nine digits fit an int32_t, so the index needs no range check, unlike the ten-digit window and
// batch numbers.
constexpr size_t kMaxIndexDigits = 9;
// The sum is 10 + 1 + 10 + 10 + 9 + 4 = 44. The header derives the byte limit of a list from it,
// so changing a digit limit or the middle text stops the build until the header's constant
// follows.
static_assert(static_cast<size_t>(kLongestPageFileName) ==
              kMaxWindowDigits + 1 + kMaxBatchDigits + kNameMiddle.size() + kMaxIndexDigits + std::string_view(".tif").size());
// Wheel events per page step.
constexpr int32_t kWheelEventsPerStep = 6;
// Mouse movements with the button held before a drag starts.
constexpr int32_t kDragMoves = 10;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Takes 1 to maxDigits digits from the front of text into value (64 bits); false when there are
// none or too many.
bool TakeNumber(std::string_view& text, size_t maxDigits, uint64_t& value) {
  size_t n = 0;
  while (n < text.size() && IsDigit(text[n])) ++n;
  // A run that is too long is refused whole, not cut: the digits left over would otherwise be read
  // as the next part.
  if (n == 0 || n > maxDigits) return false;
  value = 0;
  // The result is not checked because the run holds digits only, and the callers' limits of at
  // most 10 digits fit 64 bits.
  std::from_chars(text.data(), text.data() + n, value);
  text.remove_prefix(n);
  return true;
}

// Like TakeNumber, it shortens text only on success, so calls chained with && read a name from
// left to right.
bool TakeText(std::string_view& text, std::string_view expected) {
  if (!text.starts_with(expected)) return false;
  text.remove_prefix(expected.size());
  return true;
}

// The lines of a text, split at LF, each without a CR before it.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    // Without a further LF, end is npos and substr takes all that is left. The views point into
    // the caller's text and must not outlive it.
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    // After a final LF the text is empty and the loop ends, so "a\r\nb\r\n" gives two lines,
    // without an empty third.
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

// PageFileParts reads this form back: window 7, batch 2, index 0 of a TIFF give
// "7-2-Kestrava-0.tif". The two must change together.
std::string PageFileName(uint32_t window, uint32_t batch, int32_t index, bool tiff) {
  return std::to_string(window) + "-" + std::to_string(batch) + std::string(kNameMiddle) + std::to_string(index) +
         (tiff ? ".tif" : ".bmp");
}

std::string PageListText(const std::vector<std::string>& names, bool withMarker) {
  std::string text;
  if (withMarker) text = std::string(kClipboardMarker) + "\r\n";
  for (const std::string& name : names) text += name + "\r\n";
  return text;
}

// Only the start is compared, so a true result does not mean that a page file is named;
// ReadPageList decides that line by line.
bool IsPageClipboardText(std::string_view text) { return text.starts_with(kClipboardMarker); }

std::optional<TPageFileParts> PageFileParts(std::string_view name) {
  uint64_t window = 0, batch = 0, index = 0;
  std::string_view rest = name;
  // Comparing all of rest with the extension is what rules out trailing text, and the comparison
  // is case-sensitive.
  if (!TakeNumber(rest, kMaxWindowDigits, window) || !TakeText(rest, "-") ||
      !TakeNumber(rest, kMaxBatchDigits, batch) || !TakeText(rest, kNameMiddle) ||
      !TakeNumber(rest, kMaxIndexDigits, index) || (rest != ".tif" && rest != ".bmp"))
    return std::nullopt;
  constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();
  // Ten digits reach beyond 32 bits: 4294967296 is refused here instead of being wrapped to 0 by
  // the cast, which would name another window.
  if (window > kMax32 || batch > kMax32) return std::nullopt;
  return TPageFileParts{static_cast<uint32_t>(window), static_cast<uint32_t>(batch), static_cast<int32_t>(index),
                        rest == ".tif"};
}

bool IsPageFileName(std::string_view line) { return PageFileParts(line).has_value(); }

TPageList ReadPageList(std::string_view text) {
  TPageList list;
  // Measured and counted before anything else is done with the lines.
  if (static_cast<int64_t>(text.size()) > kMaxPageListBytes ||
      std::count(text.begin(), text.end(), '\n') + (text.ends_with('\n') ? 0 : 1) > kMaxPageListLines) {
    list.TooLong = true;
    return list;
  }
  // The set holds views into text, which is enough during the call; Names gets copies, so the list
  // can outlive the text.
  std::set<std::string_view> seen;
  for (const std::string_view line : Lines(text)) {
    if (line.empty() || line == kClipboardMarker) continue;
    if (!IsPageFileName(line)) {
      ++list.Skipped;
      continue;
    }
    // Duplicates are found by spelling and are not counted as skipped. Names that differ only in
    // leading zeros both stay, and DraggedPages merges them by index.
    if (seen.insert(line).second) list.Names.emplace_back(line);
  }
  return list;
}

TPageDropKind ClassifyPageDrop(const TPageList& list, uint32_t window) {
  if (list.Names.empty()) return TPageDropKind::None;
  // The optional is read without a test, which relies on Names holding only names that
  // PageFileParts accepts, as ReadPageList ensures. The first name decides for the whole list.
  return PageFileParts(list.Names.front())->Window == window ? TPageDropKind::OwnPages : TPageDropKind::OtherWindow;
}

std::vector<int32_t> DraggedPages(const TPageList& list, uint32_t window, int32_t pageCount) {
  std::set<int32_t> pages;
  for (const std::string& name : list.Names) {
    const std::optional<TPageFileParts> parts = PageFileParts(name);
    // Names of other windows in a mixed list drop out here. The index has no lower check, as it is
    // parsed from digits and cannot be negative.
    if (parts && parts->Window == window && parts->Index < pageCount) pages.insert(parts->Index);
  }
  return {pages.begin(), pages.end()};
}

// From is a page's place at the time of its move, not its original one, so the moves must be
// applied in order. With 5 pages, target 3 and pages 0 and 1 dragged, the moves are 0 to 3 and
// again 0 to 3, because page 1 has slid to place 0; the order becomes 2, 3, 0, 1, 4.
std::vector<TPageMove> DragMoves(int32_t pageCount, int32_t target, const std::vector<int32_t>& dragged) {
  std::vector<TPageMove> moves;
  if (target < 0 || target >= pageCount) return moves;
  // Each page carries its mark while pages move, as the strip's per-page tags do.
  std::vector<bool> marked(static_cast<size_t>(pageCount), false);
  for (const int32_t page : dragged) {
    if (page >= 0 && page < pageCount) marked[static_cast<size_t>(page)] = true;
  }
  // A page that has moved is marked no longer.
  const auto move = [&](int32_t from) {
    marked.erase(marked.begin() + from);
    // Target is the index after the removal, so the page ends exactly there from either side.
    marked.insert(marked.begin() + target, false);
    moves.push_back({from, target});
  };
  for (size_t pass = 0; pass < dragged.size(); ++pass) {
    // The search stops before target. A dragged page at target slides one place left when another
    // is moved there, and a later pass then brings it back.
    const auto found = std::find(marked.begin(), marked.begin() + target, true);
    if (found != marked.begin() + target) move(static_cast<int32_t>(found - marked.begin()));
  }
  for (size_t pass = 0; pass < dragged.size(); ++pass) {
    // Taking the last marked page first keeps the old order, as each move to target pushes the
    // earlier arrivals right: with target 1 and pages 3 and 4 of 5 dragged, 4 and then 3 go in,
    // giving 0, 3, 4, 1, 2. Passes that find no mark do nothing.
    for (int32_t k = pageCount - 1; k > target; --k) {
      if (marked[static_cast<size_t>(k)]) {
        move(k);
        break;
      }
    }
  }
  return moves;
}

std::vector<TPageMove> InsertionMoves(int32_t pageCount, int32_t insertion,
                                      const std::vector<int32_t>& dragged) {
  std::vector<TPageMove> moves;
  if (insertion < 0 || insertion > pageCount) return moves;
  // The set sorts the pages and drops duplicates; the binary search and the end positions below
  // need both.
  std::set<int32_t> unique;
  for (const int32_t page : dragged) {
    if (page >= 0 && page < pageCount) unique.insert(page);
  }
  const std::vector<int32_t> pages(unique.begin(), unique.end());
  const auto before =
      static_cast<int32_t>(std::lower_bound(pages.begin(), pages.end(), insertion) - pages.begin());
  // The pages from before the place, the last first: each moves up to its end, across pages
  // that are not dragged, and the pages in front of it have not moved yet.
  for (int32_t i = before - 1; i >= 0; --i) {
    // With 5 pages, insertion 3 and pages 0, 1, 4 dragged, before is 2: page 1 goes to 3 - 2 + 1 =
    // 2, then page 0 to 1.
    const int32_t to = insertion - before + i;
    if (pages[static_cast<size_t>(i)] != to) moves.push_back({pages[static_cast<size_t>(i)], to});
  }
  // The pages from the place on, the first first: each moves down to its end, and the pages
  // behind it have not moved yet.
  for (auto j = static_cast<size_t>(before); j < pages.size(); ++j) {
    // In the same example page 4 has j = 2 and goes to 3 + 2 - 2 = 3, so the order ends as 2, 0,
    // 1, 4, 3.
    const int32_t to = insertion + static_cast<int32_t>(j) - before;
    if (pages[j] != to) moves.push_back({pages[j], to});
  }
  return moves;
}

std::vector<TPageMove> OwnPagesDropMoves(int32_t pageCount, int32_t pageAtPoint,
                                         int32_t insertingPoint,
                                         const std::vector<int32_t>& dragged) {
  if (pageAtPoint >= 0) return DragMoves(pageCount, pageAtPoint, dragged);
  return InsertionMoves(pageCount, insertingPoint, dragged);
}

int32_t OtherPagesDropTarget(int32_t pageAtPoint, int32_t insertingPoint) {
  return pageAtPoint >= 0 ? pageAtPoint : insertingPoint;
}

bool PagesMayBePasted(const TPasteConditions& conditions) {
  return conditions.DocMode == dmNormal && conditions.Idle && conditions.AnnPasswordState != 1;
}

bool PasteEnabled(const TClipboardFacts& clipboard, const TPasteConditions& conditions) {
  const bool pictureOrObjects =
      (clipboard.Picture || clipboard.Objects) && conditions.PageSelected && PagesMayBePasted(conditions);
  // No selected page is asked for here, unlike for a picture or objects, so a page list can be
  // pasted into an empty window.
  const bool pages = clipboard.Text && clipboard.PageList && PagesMayBePasted(conditions);
  return pictureOrObjects || pages;
}

bool PastePictureAsArea(int32_t pictureWidth, int32_t pictureHeight, int32_t pageWidth, int32_t pageHeight) {
  // Both comparisons are strict: a picture as wide as the page replaces it, however low it is.
  return pictureWidth < pageWidth && pictureHeight < pageHeight;
}

void TStripDragCounter::MouseDown(bool leftButtonOnThumbnail) {
  // 0 means not armed and 1 armed with no movement yet. Another press leaves the count as it is.
  if (leftButtonOnThumbnail) Counter = 1;
}

void TStripDragCounter::MouseUp() { Counter = 0; }

bool TStripDragCounter::MouseMove() {
  // The press sets 1 and nine movements raise it to 10, so the tenth finds the limit and starts
  // the drag. The reset to 0 makes it start once per press.
  const bool start = Counter == kDragMoves;
  if (start) Counter = 0;
  if (Counter > 0 && ++Counter > kDragMoves) Counter = 0;
  return start;
}

int32_t TStripWheelCounter::Wheel(int32_t delta) {
  // Events are counted whatever their direction; the delta of the sixth alone sets the step, and a
  // zero delta there uses up the count without a step.
  if (++Counter < kWheelEventsPerStep) return 0;
  Counter = 0;
  return delta > 0 ? -1 : delta < 0 ? 1 : 0;
}

int32_t WheelStepTarget(int32_t current, int32_t step, int32_t pageCount) {
  const int32_t target = current + step;
  // The -1 also covers a zero step and a negative current page, so a caller has one value to test.
  return step != 0 && current >= 0 && target >= 0 && target < pageCount ? target : -1;
}

std::string StripHintName(int32_t selectedCount, int32_t pageAtPointer, int32_t currentPage, TDocMode mode) {
  if (selectedCount == 0 || pageAtPointer < 0 || mode == dmViewOnly) return {};
  // MsgHint1 needs normal mode and the pointer on the current page while it is the only one
  // selected.
  if (pageAtPointer == currentPage && selectedCount == 1) return mode == dmNormal ? "MsgHint1" : "MsgHint3";
  return "MsgHint3";
}
