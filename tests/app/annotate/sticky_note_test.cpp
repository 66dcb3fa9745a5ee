// Sticky notes and the annotation dialogs' rules without a window: note numbers and names,
// note texts as stored and as the editor shows them, sizes at any zoom, which links a note may
// open, where the dialogs open and what their entries accept.
#include "app/annotate/sticky_note.h"

#include <gtest/gtest.h>

#include <QString>
#include <QUrl>

#include "app/annotate/annotation_dialog_rules.h"

namespace {

TEST(StickyNoteTest, NewNotesTakeTheLowestFreeNumber) {
  const struct {
    const char* name;
    std::vector<std::string> memos;
    std::string marker;
  } cases[] = {
      {"empty page", {}, "=$Note-1$="},
      {"1 and 3 give 2", {"=$Note-1$=a", "text", "=$Note-3$={\\rtf1}"}, "=$Note-2$="},
      {"10 does not take 1", {"=$Note-10$="}, "=$Note-1$="},
      {"1 2 3 give 4", {"=$Note-2$=", "=$Note-1$=", "=$Note-3$="}, "=$Note-4$="},
  };
  for (const auto& c : cases) EXPECT_EQ(FreeNoteMarker(c.memos), c.marker) << c.name;
  std::vector<std::string> full;
  for (int n = 1; n <= 10000; ++n) full.push_back(NoteMarker(n));
  EXPECT_EQ(FreeNoteMarker(full), "") << "every number taken";
}

TEST(StickyNoteTest, NamesAndTextsOfANote) {
  EXPECT_EQ(NoteBodyName("=$Note-12$="), "Note-12");
  EXPECT_EQ(NoteIconName("=$Note-12$="), "Icon-12");
  const TNoteText split = SplitNoteText("=$Note-2$={\\rtf1 a $= b}\n");
  EXPECT_EQ(split.Marker, "=$Note-2$=");
  EXPECT_EQ(split.Content, "{\\rtf1 a $= b}\n");
  EXPECT_TRUE(IsRichNoteContent(split.Content));
  EXPECT_EQ(RichNoteContent(split.Content), "{\\rtf1 a $= b}");
  EXPECT_EQ(SplitNoteText("plain").Marker, "");
  // Plain notes write their line breaks as backslash sequences.
  EXPECT_EQ(PlainNoteContent("first\\r\\nsecond \xc3\xa9"), QString::fromUtf8("first\nsecond \xc3\xa9"));
  EXPECT_EQ(NoteContentFromRtf("{\\rtf1\n\\par x}\n"), "{\\rtf1\r\n\\par x}\r\n");
  EXPECT_EQ(NoteContentFromRtf("{\\rtf1\r\n}"), "{\\rtf1\r\n}\r\n");
}

TEST(StickyNoteTest, NotesKeepTheirScreenSizeAtAnyZoom) {
  const struct {
    double zoom;
    TNoteSizes sizes;
  } cases[] = {{100, {2, 2, 24, 24, 10, 10}}, {50, {4, 4, 48, 48, 20, 20}}, {200, {1, 1, 12, 12, 5, 5}},
               {300, {1, 1, 8, 8, 3, 3}}};
  for (const auto& c : cases) {
    const TNoteSizes s = NoteSizes(c.zoom, c.zoom);
    EXPECT_EQ(std::vector<int32_t>({s.BodyWidth, s.BodyHeight, s.IconWidth, s.IconHeight, s.IconOffsetX, s.IconOffsetY}),
              std::vector<int32_t>({c.sizes.BodyWidth, c.sizes.BodyHeight, c.sizes.IconWidth, c.sizes.IconHeight,
                                    c.sizes.IconOffsetX, c.sizes.IconOffsetY}))
        << c.zoom;
  }
  EXPECT_TRUE(IsCollapsedMemo(2, 2, 400, 400));
  EXPECT_TRUE(IsCollapsedMemo(4, 4, 50, 50));
  EXPECT_FALSE(IsCollapsedMemo(3, 2, 100, 100));
  EXPECT_FALSE(IsCollapsedMemo(40, 20, 100, 100));
}

TEST(StickyNoteTest, OnlyWebAndMailLinksMayBeOpened) {
  const struct {
    const char* address;
    bool allowed;
  } cases[] = {{"http://example.org/a?b=c", true}, {"https://example.org", true}, {"HTTPS://EXAMPLE.ORG", true},
               {"mailto:someone@example.org", true}, {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
               {"ftp://example.org/x", false}, {"smb://host/share", false}, {"x-scheme-handler:run", false},
               {"http://", false}, {"mailto:", false}, {"/usr/bin/xterm", false}};
  for (const auto& c : cases) EXPECT_EQ(NoteLinkAllowed(QUrl(c.address, QUrl::StrictMode)), c.allowed) << c.address;
}

TEST(AnnotationDialogRulesTest, DialogsOpenBesideTheObjectAwayFromTheWindowsEdge) {
  // A main window of 1000 x 800 at (100, 50); the image's origin at (300, 120) on the screen.
  TPlacementInput in;
  in.OriginX = 300, in.OriginY = 120, in.MainLeft = 100, in.MainTop = 50, in.MainWidth = 1000, in.MainHeight = 800;
  in.Width = 100, in.Height = 50;
  const struct {
    const char* name;
    int32_t left, top;
    double zoom;
    TPoint at;
  } cases[] = {
      // Middle (350, 145) in the upper left: right of and below the object.
      {"upper left", 0, 0, 100, {300 + 100 + 10, 120 + 50}},
      // Middle x 300 + 650 = 950 right of 600: left of it (its left edge + 10 - width 200).
      {"right half", 600, 0, 100, {300 + 600 + 10 - 200, 120 + 50}},
      // Middle y 120 + 525 = 645 below 450: above it (its top - height 150).
      {"lower half", 0, 500, 100, {300 + 100 + 10, 120 + 500 - 150}},
      // At 50 % the object covers half the screen pixels.
      {"half zoom", 100, 100, 50, {300 + 100 + 10, 120 + 75}},
  };
  for (const auto& c : cases) {
    in.Left = c.left, in.Top = c.top, in.Zoom = in.ZoomY = c.zoom;
    EXPECT_EQ(PlaceBesideObject(in, 200, 150), c.at) << c.name;
  }
  // The note editor: 24 pixels right of the note, or left of it past the middle; never below
  // the main window's bottom.
  in.Left = 10, in.Top = 20, in.Zoom = in.ZoomY = 100;
  EXPECT_EQ(PlaceNoteEditor(in, 521, 335), (TPoint{300 + 10 + 24, 120 + 20}));
  in.Left = 400, in.Top = 600;
  EXPECT_EQ(PlaceNoteEditor(in, 521, 335), (TPoint{300 + 400 + 24 - 521 - 24, 50 + 800 - 335}));
}

TEST(AnnotationDialogRulesTest, NumberEntriesTakeDigitsAndSizesFallBackToEight) {
  const struct {
    int32_t key, becomes;
  } keys[] = {{'0', '0'}, {'9', '9'}, {8, 8}, {9, 9}, {27, 0}, {'a', 10}, {'-', 10}, {' ', 10}, {'.', 10}};
  for (const auto& k : keys) EXPECT_EQ(FilterNumberKey(k.key), k.becomes) << k.key;
  const struct {
    const char* text;
    int32_t size;
  } sizes[] = {{"12", 12}, {"300", 300}, {"", 8}, {"abc", 8}, {"12pt", 8}, {"1.5", 8}};
  for (const auto& s : sizes) EXPECT_EQ(FontSizeFromText(s.text), s.size) << s.text;
}

}  // namespace
