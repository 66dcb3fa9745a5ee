// The annotation commands' rules on a layer of objects: notes are never burnt in, travel to the
// clipboard collapsed and without their marker, go into an annotation file as a plain memo, and
// pasted note bodies do not stay selected; the properties dialog follows the object.
#include <gtest/gtest.h>

#include "annotations/ievectobjects.h"
#include "app/annotate/annotation_commands.h"

namespace {

// A page's objects: a box, a note (body and icon) and a line.
struct NotePage {
  NotePage() {
    // The layer order Box, Body, Icon, Line matters to the tests: the lists expected from
    // BurnInObjects name the box before the line, with the two note parts lying between them.
    Box = Add(vokBox, {10, 10, 59, 39}, "", "");
    // Body and icon are tied by the number in their names, Note-2 and Icon-2. The body's text
    // repeats its name as a marker, =$Note-2$=, ahead of the RTF content, and its rectangle is
    // only 2 by 2 pixels since both edges count.
    Body = Add(vokMemo, {100, 100, 101, 101}, "Note-2", "=$Note-2$={\\rtf1 hello}");
    Icon = Add(vokBitmap, {90, 90, 113, 113}, "Icon-2", "");
    Line = Add(vokLine, {5, 5, 80, 5}, "", "");
  }
  int32_t Add(TIEVObjectKind kind, TRect rect, const std::string& name, const std::string& text) {
    const int32_t h = Layer.AddObjectFromTemplate();
    Layer.SetObjKind(h, kind);
    Layer.SetObjRect(h, rect);
    Layer.SetObjName(h, name);
    // An empty text leaves the object with whatever text the template gave it.
    if (!text.empty()) Layer.SetObjText(h, text);
    return h;
  }
  TIEVectObjects Layer;
  int32_t Box, Body, Icon, Line;
};

TEST(AnnotationCommands, BurnInLeavesNotesOut) {
  NotePage page;
  // With true the whole layer is asked for and the handle plays no part, so -1 will do. With false
  // the answer is the given object alone, or an empty list when it is half of a note or no object
  // at all.
  EXPECT_EQ(BurnInObjects(page.Layer, true, -1), (std::vector<int32_t>{page.Box, page.Line}));
  EXPECT_EQ(BurnInObjects(page.Layer, false, page.Line), (std::vector<int32_t>{page.Line}));
  EXPECT_TRUE(BurnInObjects(page.Layer, false, page.Icon).empty());
  EXPECT_TRUE(BurnInObjects(page.Layer, false, page.Body).empty());
  EXPECT_TRUE(BurnInObjects(page.Layer, false, -3).empty());
  EXPECT_FALSE(AllObjectsBelongToNotes(page.Layer));
  // Handles stay valid while other objects are removed, so the line can still be removed by its
  // own handle after the box.
  page.Layer.RemoveObject(page.Box);
  page.Layer.RemoveObject(page.Line);
  EXPECT_TRUE(AllObjectsBelongToNotes(page.Layer));
  EXPECT_TRUE(BurnInObjects(page.Layer, true, -1).empty());
}

// A page read from a file has note bodies without names until they are drawn: their marker
// tells them; a memo that only mentions a marker is an ordinary text.
TEST(AnnotationCommands, ANoteBodyNotYetNamedIsKnownByItsMarker) {
  NotePage page;
  // With the icon gone and the name cleared, only the marker in the text is left to show that the
  // memo is a note's body.
  page.Layer.RemoveObject(page.Icon);
  page.Layer.SetObjName(page.Body, "");
  // The marker here even names the page's own note, but it stands in the middle of the text; it
  // counts only at the start.
  const int32_t text = page.Add(vokMemo, {20, 50, 90, 70}, "", "see =$Note-2$= below");
  const int32_t marked = page.Add(vokText, {20, 80, 90, 90}, "", "=$Note-3$=");
  EXPECT_TRUE(IsNoteObject(page.Layer, page.Body));
  EXPECT_FALSE(IsNoteObject(page.Layer, text));
  EXPECT_FALSE(IsNoteObject(page.Layer, marked)) << "only a memo is a note body";
  EXPECT_EQ(BurnInObjects(page.Layer, true, -1), (std::vector<int32_t>{page.Box, page.Line, text, marked}));
  EXPECT_TRUE(BurnInObjects(page.Layer, false, page.Body).empty());
  for (const int32_t h : {page.Box, page.Line, text, marked}) page.Layer.RemoveObject(h);
  EXPECT_TRUE(AllObjectsBelongToNotes(page.Layer));
}

TEST(AnnotationCommands, ACopiedNoteTravelsAsACollapsedMemoWithoutItsMarker) {
  NotePage page;
  // Selecting the icon is enough to copy the note: its body is found through the matching name and
  // supplies the text.
  page.Layer.SelectObject(page.Icon);
  page.Layer.SelectObject(page.Box);
  TIEVectObjects scratch;
  CopyObjectsForClipboard(page.Layer, scratch);
  ASSERT_EQ(scratch.ObjectCount(), 2);
  // The note comes first in the copy although the box was added to the page first.
  const int32_t note = scratch.GetObjectHandle(0);
  EXPECT_EQ(scratch.GetObjKind(note), vokMemo);
  EXPECT_EQ(scratch.GetObjText(note), "{\\rtf1 hello}");
  // The body stood at 100,100, so the copy lies ten pixels further right and down; the box below
  // keeps its place.
  EXPECT_EQ(scratch.GetObjLeft(note), 110);
  EXPECT_EQ(scratch.GetObjTop(note), 110);
  EXPECT_EQ(scratch.GetObjWidth(note), 2);
  EXPECT_EQ(scratch.GetObjHeight(note), 2);
  const int32_t box = scratch.GetObjectHandle(1);
  EXPECT_EQ(scratch.GetObjKind(box), vokBox);
  EXPECT_EQ(scratch.GetObjRect(box), page.Layer.GetObjRect(page.Box));
  // An icon without its body copies nothing.
  page.Layer.RemoveObject(page.Body);
  TIEVectObjects alone;
  // The box is still selected from the first copy. Without this it would be copied too and the
  // count would be 1.
  page.Layer.UnselectAllObjects();
  page.Layer.SelectObject(page.Icon);
  CopyObjectsForClipboard(page.Layer, alone);
  EXPECT_EQ(alone.ObjectCount(), 0);
}

TEST(AnnotationCommands, AnObjectGoesIntoAnAnnotationFileAtTheOrigin) {
  NotePage page;
  TIEVectObjects line;
  ASSERT_TRUE(CopyObjectForFile(page.Layer, page.Line, line));
  EXPECT_EQ(line.GetObjLeft(0), 0);
  EXPECT_EQ(line.GetObjTop(0), 0);
  // Moving to the origin keeps the size: the line ran from 5 to 80 with both ends counted, so 80 -
  // 5 + 1 = 76.
  EXPECT_EQ(line.GetObjWidth(0), 76);
  TIEVectObjects note;
  ASSERT_TRUE(CopyObjectForFile(page.Layer, page.Icon, note));
  ASSERT_EQ(note.ObjectCount(), 1);
  EXPECT_EQ(note.GetObjKind(0), vokMemo);
  EXPECT_EQ(note.GetObjText(0), "{\\rtf1 hello}");
  // Of size 0: its right and bottom edges lie one pixel before its left and top ones.
  EXPECT_EQ(note.GetObjRecord(0)->Right, -1);
  EXPECT_EQ(note.GetObjRecord(0)->Bottom, -1);
  TIEVectObjects none;
  EXPECT_FALSE(CopyObjectForFile(page.Layer, -3, none));
  EXPECT_FALSE(CopyObjectForFile(page.Layer, 99, none));
}

TEST(AnnotationCommands, PastedNoteBodiesAreUnselectedAndTheLastOtherObjectStaysCurrent) {
  TIEVectObjects layer;
  // Each object is selected as it is added, so the layer starts with all four selected, as after a
  // paste.
  const auto add = [&](TIEVObjectKind kind, TRect rect) {
    const int32_t h = layer.AddObjectFromTemplate();
    layer.SetObjKind(h, kind);
    layer.SetObjRect(h, rect);
    layer.SelectObject(h);
    return h;
  };
  const int32_t box = add(vokBox, {0, 0, 9, 9});
  add(vokMemo, {20, 20, 21, 21});
  // At 20 by 10 pixels this is an ordinary memo, between two collapsed ones of 2 by 2. It must
  // stay selected, and its handle must be returned although a collapsed memo follows it.
  const int32_t memo = add(vokMemo, {30, 30, 49, 39});
  add(vokMemo, {40, 40, 41, 41});
  EXPECT_EQ(UnselectCollapsedMemos(layer), memo);
  EXPECT_EQ(layer.SelectedCount(), 2);
  EXPECT_TRUE(layer.IsSelected(box));
  layer.UnselectAllObjects();
  // With nothing selected there is no object to make current, and -1 says so.
  EXPECT_EQ(UnselectCollapsedMemos(layer), -1);
}

TEST(AnnotationCommands, ThePropertiesDialogFollowsTheObject) {
  const struct {
    TIEVObjectKind Kind;
    TBrushStyle Brush;
    bool Highlight;
    int32_t Dialog;
  } cases[] = {
      {vokLine, bsSolid, false, 8},  {vokPolyline, bsClear, false, 6}, {vokBox, bsClear, false, 9},
      {vokBox, bsSolid, true, 7},    {vokBox, bsSolid, false, 10},     {vokBox, bsClear, true, 9},
      {vokMemo, bsClear, false, 11}, {vokMemo, bsSolid, false, 12},    {vokText, bsSolid, false, 0},
      {vokBitmap, bsSolid, false, 0},
  };
  // Highlight counts only with a solid brush: a solid box gives 7 with it and 10 without, while a
  // clear box gives 9 either way. A memo gives 11 or 12 by its brush; text and bitmap give 0.
  for (const auto& c : cases) EXPECT_EQ(AnnotationDialogKind(c.Kind, c.Brush, c.Highlight), c.Dialog) << int(c.Kind);
}

TEST(AnnotationCommands, NoteAndMarkerNames) {
  EXPECT_EQ(NoteBodyNameOf("Icon-7"), "Note-7");
  EXPECT_EQ(NoteNameFromIcon("Icon-7"), "Note-7");
  EXPECT_EQ(NoteNameFromIcon("Box"), "");
  EXPECT_TRUE(BelongsToNote("Note-1"));
  // The name must begin with the note prefix; finding it further on is not enough.
  EXPECT_FALSE(BelongsToNote("My Note-1"));
  EXPECT_TRUE(HoldsPasswordMarker("$pw%abc"));
  // A leading space is accepted here, whereas FindAnnotationPassword does not take such a text for
  // a marker.
  EXPECT_TRUE(HoldsPasswordMarker(" $pw$abc"));
  EXPECT_FALSE(HoldsPasswordMarker("$pw abc"));
  EXPECT_EQ(NoteContent("=$Note-3$=text"), "text");
  EXPECT_EQ(NoteContent("plain"), "plain");
}

}  // namespace
