// The page clipboard's texts and rules: the text of a copy byte for byte, hostile page lists,
// what a drop is and where it lands, the moves of a drag within the strip, when Paste is
// offered, the drag gesture, wheel stepping and the strip's hints.
#include "app/transfer/page_clipboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace {

TEST(PageClipboardText, CopyOfPagesTwoAndFiveOfWindow1234InBatch77) {
  const std::vector<std::string> names = {PageFileName(1234, 77, 2, true), PageFileName(1234, 77, 5, true)};
  EXPECT_EQ(PageListText(names, true),
            "Kestrava-Clipboard\r\n1234-77-Kestrava-2.tif\r\n1234-77-Kestrava-5.tif\r\n");
  // A drag names the same pages without the marker; a page of another document is a BMP file.
  EXPECT_EQ(PageListText(names, false), "1234-77-Kestrava-2.tif\r\n1234-77-Kestrava-5.tif\r\n");
  EXPECT_EQ(PageFileName(4294967295u, 0, 123456789, false), "4294967295-0-Kestrava-123456789.bmp");
}

TEST(PageClipboardText, OnlyAMarkerAtTheVeryFirstCharacterMakesAPasteableText) {
  struct Case {
    const char* name;
    std::string text;
    bool pasteable;
  };
  const Case cases[] = {
      {"copy", "Kestrava-Clipboard\r\n1-2-Kestrava-3.tif\r\n", true},
      {"marker alone", "Kestrava-Clipboard", true},
      {"blank first", " Kestrava-Clipboard\r\n1-2-Kestrava-3.tif\r\n", false},
      {"marker on the second line", "1-2-Kestrava-3.tif\r\nKestrava-Clipboard\r\n", false},
      {"other case", "kestrava-clipboard\r\n1-2-Kestrava-3.tif\r\n", false},
      {"a drag's list", "1-2-Kestrava-3.tif\r\n", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPageClipboardText(c.text), c.pasteable) << c.name;
}

TEST(PageClipboardText, HostileLinesAreSkippedAndTheGoodOnesKept) {
  const std::string forty(40, '9');
  const std::string text = "Kestrava-Clipboard\r\n"
                           "12-34-Kestrava-5.tif\r\n"
                           "../12-34-Kestrava-6.tif\r\n"
                           "/etc/passwd\r\n"
                           "/tmp/12-34-Kestrava-7.tif\r\n"
                           "12-34-Kestrava-8.tif/../../etc/passwd\r\n" +
                           forty + "-34-Kestrava-9.tif\r\n" + "12-" + forty + "-Kestrava-9.tif\r\n" +
                           "12-34-Kestrava-" + forty + ".tif\r\n"
                           "4294967296-34-Kestrava-1.tif\r\n"    // ten digits, beyond 32 bits
                           "12-34-Kestrava-1234567890.tif\r\n"   // ten digits of index
                           "12-34-Kestrava--1.tif\r\n"
                           "12-34-kestrava-1.tif\r\n"
                           "12-34-Kestrava-1.tiff\r\n"
                           "12-34-Kestrava-1.TIF\r\n"
                           " 12-34-Kestrava-1.tif\r\n"
                           "12-34-Kestrava-1.tif \r\n"
                           "12-34-Kestrava-1.tif\r\r\n"
                           "12-34-Kestrava-\xd9\xa1.tif\r\n"     // an Arabic-Indic digit
                           "12-34-Kestrava-5.tif\r\n"            // a second time
                           "\r\n"
                           "9-1-Kestrava-0.bmp\n"                // LF alone ends a line too
                           "4294967295-1410065407-Kestrava-999999999.tif";
  const TPageList list = ReadPageList(text);
  EXPECT_EQ(list.Names, (std::vector<std::string>{"12-34-Kestrava-5.tif", "9-1-Kestrava-0.bmp",
                                                   "4294967295-1410065407-Kestrava-999999999.tif"}));
  EXPECT_EQ(list.Skipped, 17);
  const std::optional<TPageFileParts> parts = PageFileParts("4294967295-1410065407-Kestrava-999999999.tif");
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->Window, 4294967295u);
  EXPECT_EQ(parts->Batch, 1410065407u);
  EXPECT_EQ(parts->Index, 999999999);
  EXPECT_TRUE(parts->Tiff);
}

// A list is read up to its bound of lines; one line more and none of it is read.
TEST(PageList, ALongerListThanTheBoundIsReadNotAtAll) {
  std::string text = "Kestrava-Clipboard\r\n";
  for (int32_t i = 1; i + 1 < kMaxPageListLines; ++i) text += "9-9-Kestrava-" + std::to_string(i) + ".tif\r\n";
  text += "1-2-Kestrava-0.tif\r\n";
  const TPageList bound = ReadPageList(text);
  EXPECT_FALSE(bound.TooLong);
  ASSERT_EQ(bound.Names.size(), static_cast<size_t>(kMaxPageListLines - 1));
  EXPECT_EQ(bound.Names.back(), "1-2-Kestrava-0.tif");
  // One more line, even one without its line end.
  const TPageList over = ReadPageList(text + "x");
  EXPECT_TRUE(over.TooLong);
  EXPECT_TRUE(over.Names.empty());
  EXPECT_EQ(ClassifyPageDrop(over, 1), TPageDropKind::None);
}

// The bound in bytes holds the longest list the program writes, names of the longest form on
// every line; a text of fewer lines but more bytes is no such list and is not read.
TEST(PageList, ATextLargerThanTheLongestListIsReadNotAtAll) {
  std::string text = "Kestrava-Clipboard\r\n";
  for (int32_t i = 1; i < kMaxPageListLines; ++i)
    text += "4294967295-1410065407-Kestrava-" + std::to_string(900000000 + i) + ".tif\r\n";
  ASSERT_EQ(static_cast<int64_t>(text.size()), kMaxPageListBytes);
  const TPageList longest = ReadPageList(text);
  EXPECT_FALSE(longest.TooLong);
  EXPECT_EQ(longest.Names.size(), static_cast<size_t>(kMaxPageListLines - 1));
  const TPageList wide = ReadPageList("Kestrava-Clipboard\r\n1-2-Kestrava-0.tif\r\n" + std::string(kMaxPageListBytes, 'x'));
  EXPECT_TRUE(wide.TooLong);
  EXPECT_TRUE(wide.Names.empty());
}

TEST(PageDrop, ThisWindowsPagesAnotherWindowsOrNothing) {
  struct Case {
    const char* name;
    std::string text;
    TPageDropKind kind;
  };
  const Case cases[] = {
      {"own pages", "1234-5-Kestrava-0.tif\r\n1234-5-Kestrava-3.tif\r\n", TPageDropKind::OwnPages},
      {"another window", "9876-5-Kestrava-0.tif\r\n", TPageDropKind::OtherWindow},
      // The window number is compared whole, not as the start of the text.
      {"a window whose number begins like ours", "12345-5-Kestrava-0.tif\r\n", TPageDropKind::OtherWindow},
      {"a copy's text", "Kestrava-Clipboard\r\n1234-5-Kestrava-1.bmp\r\n", TPageDropKind::OwnPages},
      {"other text", "Kestrava is great\r\n-Kestrava-\r\n", TPageDropKind::None},
      {"empty", "", TPageDropKind::None},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyPageDrop(ReadPageList(c.text), 1234), c.kind) << c.name;
}

TEST(PageDrop, DraggedPagesAreThisWindowsIndicesWithinTheDocument) {
  // Indices of very different lengths in one list are all read.
  const TPageList list = ReadPageList(
      "7-1-Kestrava-5.tif\r\n7-1-Kestrava-12345.tif\r\n8-1-Kestrava-2.tif\r\n7-1-Kestrava-5.bmp\r\n"
      "7-1-Kestrava-20000.tif\r\n7-1-Kestrava-0.tif\r\n");
  EXPECT_EQ(DraggedPages(list, 7, 20000), (std::vector<int32_t>{0, 5, 12345}));
  EXPECT_EQ(DraggedPages(list, 7, 6), (std::vector<int32_t>{0, 5}));
}

// The order of pages 0 .. count - 1 after the moves.
std::vector<int32_t> Apply(int32_t count, const std::vector<TPageMove>& moves) {
  std::vector<int32_t> pages(static_cast<size_t>(count));
  std::iota(pages.begin(), pages.end(), 0);
  for (const TPageMove& move : moves) {
    const int32_t page = pages[static_cast<size_t>(move.From)];
    pages.erase(pages.begin() + move.From);
    pages.insert(pages.begin() + move.To, page);
  }
  return pages;
}

// A drop of dragged pages at a place (a target page, or an insertion index): the moves made,
// as (from, to), and the order they leave.
struct TDropCase {
  const char* name;
  int32_t count, place;
  std::vector<int32_t> dragged;
  std::vector<std::pair<int32_t, int32_t>> moves;
  std::vector<int32_t> order;
};

void ExpectMoves(const TDropCase& c, const std::vector<TPageMove>& moves) {
  SCOPED_TRACE(c.name);
  std::vector<std::pair<int32_t, int32_t>> made;
  for (const TPageMove& m : moves) made.emplace_back(m.From, m.To);
  EXPECT_EQ(made, c.moves);
  EXPECT_EQ(Apply(c.count, moves), c.order);
}

TEST(PageDrop, DraggedPagesMoveToTheTargetInTwoPasses) {
  const TDropCase cases[] = {
      {"pages 0 and 1 onto page 4", 6, 4, {0, 1}, {{0, 4}, {0, 4}}, {2, 3, 4, 0, 1, 5}},
      {"pages 4 and 5 onto page 1", 6, 1, {4, 5}, {{5, 1}, {5, 1}}, {0, 4, 5, 1, 2, 3}},
      {"from both sides", 6, 2, {0, 4}, {{0, 2}, {4, 2}}, {1, 2, 4, 0, 3, 5}},
      // Pushed past the target by the page from after it, the target page goes back there.
      {"a dragged page at the target stays", 6, 3, {3, 5}, {{5, 3}, {4, 3}}, {0, 1, 2, 3, 5, 4}},
      // Once a page from before has gone past it, the target page lies before the target and
      // goes there as one of those pages.
      {"the target page with pages from both sides",
       6,
       3,
       {1, 3, 5},
       {{1, 3}, {2, 3}, {5, 3}},
       {0, 2, 1, 5, 3, 4}},
      {"onto itself", 6, 3, {3}, {}, {0, 1, 2, 3, 4, 5}},
      {"onto the last page", 4, 3, {0, 1, 2}, {{0, 3}, {0, 3}, {0, 3}}, {3, 0, 1, 2}},
      {"target outside", 6, 6, {0}, {}, {0, 1, 2, 3, 4, 5}},
      {"no target", 6, -1, {0}, {}, {0, 1, 2, 3, 4, 5}},
  };
  for (const TDropCase& c : cases) ExpectMoves(c, DragMoves(c.count, c.place, c.dragged));
}

TEST(PageDrop, PagesGoInAtAnInsertionPlaceInTheirOrder) {
  const TDropCase cases[] = {
      // Taking the page out shifts the place one to the left.
      {"a page from before the place", 4, 3, {0}, {{0, 2}}, {1, 2, 0, 3}},
      {"a page from after the place", 4, 1, {3}, {{3, 1}}, {0, 3, 1, 2}},
      {"the place in front of the page itself", 4, 2, {2}, {}, {0, 1, 2, 3}},
      {"the place behind the page itself", 4, 3, {2}, {}, {0, 1, 2, 3}},
      {"in front of the first page", 4, 0, {2}, {{2, 0}}, {2, 0, 1, 3}},
      {"after the last page", 6, 6, {1}, {{1, 5}}, {0, 2, 3, 4, 5, 1}},
      {"two pages after the last", 6, 6, {3, 5}, {{3, 4}}, {0, 1, 2, 4, 3, 5}},
      {"pages from both sides", 6, 3, {1, 4}, {{1, 2}, {4, 3}}, {0, 2, 1, 4, 3, 5}},
      {"pages from both sides, one beside the place",
       6,
       3,
       {0, 2, 3, 5},
       {{0, 1}, {5, 4}},
       {1, 0, 2, 3, 5, 4}},
      {"pages lying together from before", 6, 5, {0, 1}, {{1, 4}, {0, 3}}, {2, 3, 4, 0, 1, 5}},
      {"pages lying together from after", 6, 1, {3, 4}, {{3, 1}, {4, 2}}, {0, 3, 4, 1, 2, 5}},
      {"a place outside", 6, 7, {0}, {}, {0, 1, 2, 3, 4, 5}},
      {"no place", 6, -1, {0}, {}, {0, 1, 2, 3, 4, 5}},
  };
  for (const TDropCase& c : cases) ExpectMoves(c, InsertionMoves(c.count, c.place, c.dragged));
}

TEST(PageDrop, WhereADropLands) {
  // Onto a thumbnail: that page is the target; in a gap or past the last thumbnail: the
  // insertion index. Another window's pages go in at the page under the point, else at the
  // insertion index.
  const auto order = [](int32_t pageAtPoint, int32_t inserting, std::vector<int32_t> dragged) {
    return Apply(6, OwnPagesDropMoves(6, pageAtPoint, inserting, dragged));
  };
  EXPECT_EQ(order(4, 4, {0, 1}), (std::vector<int32_t>{2, 3, 4, 0, 1, 5}));
  EXPECT_EQ(order(-1, 4, {0, 1}), (std::vector<int32_t>{2, 3, 0, 1, 4, 5}));
  EXPECT_EQ(order(-1, 6, {1}), (std::vector<int32_t>{0, 2, 3, 4, 5, 1}));
  EXPECT_EQ(order(-1, 0, {5}), (std::vector<int32_t>{5, 0, 1, 2, 3, 4}));
  EXPECT_EQ(OtherPagesDropTarget(3, 4), 3);
  EXPECT_EQ(OtherPagesDropTarget(-1, 6), 6);
  EXPECT_EQ(OtherPagesDropTarget(-1, 0), 0);
}

TEST(PasteEnabling, ByWhatTheClipboardHoldsAndTheDocumentsState) {
  const TClipboardFacts pages{false, false, true, true};
  const TClipboardFacts picture{true, false, false, false};
  const TClipboardFacts objects{false, true, false, false};
  const TClipboardFacts text{false, false, true, false};
  const TPasteConditions normal{dmNormal, true, true, 0};
  const TPasteConditions emptyWindow{dmNormal, false, true, 0};
  struct Case {
    const char* name;
    TClipboardFacts clipboard;
    TPasteConditions conditions;
    bool enabled;
  };
  const Case cases[] = {
      {"pages", pages, normal, true},
      {"pages into an empty window", pages, emptyWindow, true},
      {"pages in read-only mode", pages, {dmReadOnly, true, true, 0}, false},
      {"pages while busy", pages, {dmNormal, true, false, 0}, false},
      {"pages on a locked page", pages, {dmNormal, true, true, 1}, false},
      {"pages on an unlocked page", pages, {dmNormal, true, true, 2}, true},
      {"a picture", picture, normal, true},
      {"a picture without a page", picture, emptyWindow, false},
      {"objects", objects, normal, true},
      {"objects in view-only mode", objects, {dmViewOnly, true, true, 0}, false},
      {"other text", text, normal, false},
      {"nothing", {}, normal, false},
  };
  for (const Case& c : cases) EXPECT_EQ(PasteEnabled(c.clipboard, c.conditions), c.enabled) << c.name;
  EXPECT_TRUE(PastePictureAsArea(99, 49, 100, 50));
  EXPECT_FALSE(PastePictureAsArea(100, 49, 100, 50));
  EXPECT_FALSE(PastePictureAsArea(99, 50, 100, 50));
}

TEST(StripGestures, TheDragStartsAtTheTenthMoveWithTheButtonHeld) {
  TStripDragCounter drag;
  for (int32_t move = 0; move < 20; ++move) EXPECT_FALSE(drag.MouseMove()) << "no button: " << move;
  drag.MouseDown(true);
  for (int32_t move = 1; move < 10; ++move) EXPECT_FALSE(drag.MouseMove()) << move;
  EXPECT_TRUE(drag.MouseMove());
  for (int32_t move = 0; move < 20; ++move) EXPECT_FALSE(drag.MouseMove()) << "after the start: " << move;
  // Released before the tenth move, or pressed beside the thumbnails: no drag.
  drag.MouseDown(true);
  for (int32_t move = 1; move < 10; ++move) drag.MouseMove();
  drag.MouseUp();
  EXPECT_FALSE(drag.MouseMove());
  drag.MouseDown(false);
  for (int32_t move = 0; move < 20; ++move) EXPECT_FALSE(drag.MouseMove());
}

TEST(StripGestures, SixWheelEventsStepOnePage) {
  TStripWheelCounter wheel;
  std::vector<int32_t> steps;
  for (int32_t event = 0; event < 12; ++event) steps.push_back(wheel.Wheel(-120));
  EXPECT_EQ(steps, (std::vector<int32_t>{0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}));
  for (int32_t event = 0; event < 5; ++event) EXPECT_EQ(wheel.Wheel(120), 0);
  EXPECT_EQ(wheel.Wheel(120), -1);
  EXPECT_EQ(WheelStepTarget(2, 1, 6), 3);
  EXPECT_EQ(WheelStepTarget(2, -1, 6), 1);
  EXPECT_EQ(WheelStepTarget(5, 1, 6), -1);
  EXPECT_EQ(WheelStepTarget(0, -1, 6), -1);
  EXPECT_EQ(WheelStepTarget(-1, 1, 6), -1);
}

TEST(StripGestures, HintsByPageAndMode) {
  struct Case {
    const char* name;
    int32_t selected, pointer, current;
    TDocMode mode;
    std::string hint;
  };
  const Case cases[] = {
      {"the current page alone", 1, 2, 2, dmNormal, "MsgHint1"},
      {"the current page read-only", 1, 2, 2, dmReadOnly, "MsgHint3"},
      {"the current page view-only", 1, 2, 2, dmViewOnly, ""},
      {"another page", 1, 3, 2, dmNormal, "MsgHint3"},
      {"several selected", 2, 2, 2, dmNormal, "MsgHint3"},
      {"several read-only", 2, 3, 2, dmReadOnly, "MsgHint3"},
      {"several view-only", 2, 3, 2, dmViewOnly, ""},
      {"beside the thumbnails", 1, -1, 2, dmNormal, ""},
      {"nothing selected", 0, 2, -1, dmNormal, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(StripHintName(c.selected, c.pointer, c.current, c.mode), c.hint) << c.name;
}

}  // namespace
