// Tests of the object layer's model: handles and their checks, copies, selection, the shared
// picture table, the accessors with rules of their own, polyline points and units.
#include "annotations/ievectobjects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/iebitmap.h"

namespace {

// A layer that counts its repaints and selection events.
class CountingLayer : public TIEVectObjects {
 public:
  // Goes up by one for each UpdateView call. Tests compare it with a value read just before the
  // call under test, because the calls that build the scene may add to it as well.
  int repaints = 0;
  int selectEvents = 0;

 protected:
  // Both overrides count and do not call the base class, so the tests see when the layer asks for
  // a repaint or reports a selection, and nothing else happens.
  void UpdateView() override { ++repaints; }
  void DoSelectObject() override { ++selectEvents; }
};

// The kind is set after the object is made, so the new object first takes the template's kind and
// the data that kind uses. The rectangle's corners are inclusive: {0, 0, 9, 9} is 10 x 10.
int32_t AddBox(TIEVectObjects& layer, TRect rect) {
  const int32_t h = layer.AddObjectFromTemplate();
  layer.SetObjKind(h, vokBox);
  layer.SetObjRect(h, rect);
  return h;
}

TEST(TIEVectObjects, HandlesStayAndOnlyTheLastSlotIsReused) {
  TIEVectObjects layer;
  const int32_t a = AddBox(layer, {0, 0, 9, 9});
  const int32_t b = AddBox(layer, {0, 0, 9, 9});
  const int32_t c = AddBox(layer, {0, 0, 9, 9});
  EXPECT_EQ((std::vector<int32_t>{a, b, c}), (std::vector<int32_t>{0, 1, 2}));
  layer.RemoveObject(c);
  EXPECT_EQ(layer.AddObjectFromTemplate(), 2);  // the last record's handle comes back
  layer.RemoveObject(a);
  EXPECT_EQ(layer.AddObjectFromTemplate(), 3);  // a slot in the middle stays empty
  // Handles 1, 2 and 3 are alive now and slot 0 is empty. GetObjectHandle counts living objects,
  // so position 0 gives handle 1, and position 3 is already past the end although handle 3 exists.
  EXPECT_EQ(layer.ObjectCount(), 3);
  EXPECT_EQ(layer.GetObjectHandle(0), 1);
  EXPECT_EQ(layer.GetObjectHandle(-1), -1);
  EXPECT_EQ(layer.GetObjectHandle(3), -1);
  // The pointers are compared, so the constant has to resolve to the very record of handle 3, not
  // to an equal one.
  EXPECT_EQ(layer.GetObjRecord(IEV_LAST_OBJECT), layer.GetObjRecord(3));
}

TEST(TIEVectObjects, UnknownHandlesReadEmptyAndChangeNothing) {
  CountingLayer layer;
  const int32_t h = AddBox(layer, {5, 5, 20, 20});
  layer.RemoveObject(h);
  // Covers a handle whose object was removed, handles past the end, and negative ones down to the
  // smallest value, which cannot be negated in 32 bits.
  for (const int32_t bad : {h, 7, 1000000, -3, -4, -1000, INT32_MIN}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(layer.GetObjRecord(bad), nullptr);
    EXPECT_EQ(layer.GetObjWidth(bad), 0);
    EXPECT_EQ(layer.GetObjText(bad), "");
    EXPECT_EQ(layer.GetObjBitmap(bad), nullptr);
    EXPECT_EQ(layer.GetObjKind(bad), vokNone);
    // Read anew for each handle, so that a repaint caused by one bad handle is reported under that
    // handle's trace.
    const int before = layer.repaints;
    layer.SetObjRect(bad, {1, 2, 3, 4});
    layer.SetObjText(bad, "x");
    layer.SetObjPolylinePoints(bad, std::vector<TPoint>{{1, 1}});
    layer.SetObjBitmap(bad, nullptr);
    layer.RemoveObject(bad);
    layer.SelectObject(bad);
    EXPECT_EQ(layer.repaints, before);
  }
  EXPECT_EQ(layer.ObjectCount(), 0);
  EXPECT_EQ(layer.SelectedCount(), 0);
}

TEST(TIEVectObjects, TemplateSettersDoNotRepaintAndObjectSettersDo) {
  CountingLayer layer;
  // The template is not on the page, so changing its pen needs no repaint; the new colour shows up
  // in the objects copied from it afterwards.
  layer.SetObjPenColor(IEV_TEMPLATE, 0x123456);
  EXPECT_EQ(layer.repaints, 0);
  const int32_t h = layer.AddObjectFromTemplate();
  EXPECT_EQ(layer.GetObjPenColor(h), 0x123456u);
  const int before = layer.repaints;
  layer.SetObjPenColor(h, 0x654321);
  EXPECT_EQ(layer.repaints, before + 1);
}

TEST(TIEVectObjects, RectangleAccessors) {
  TIEVectObjects layer;
  const int32_t box = AddBox(layer, {5, 7, 30, 40});
  // Width counts both edge columns, so Right = Left + width - 1: 5 + 10 - 1 = 14.
  layer.SetObjWidth(box, 10);
  EXPECT_EQ(layer.GetObjRect(box).Right, 14);
  EXPECT_EQ(layer.GetObjWidth(box), 10);
  // Setting Left or Top moves the object and keeps its size. The width of 10 puts Right at 109,
  // and below, moving Top from 7 to 0 takes Bottom from 40 to 33.
  layer.SetObjLeft(box, 100);
  EXPECT_EQ(layer.GetObjRect(box), (TRect{100, 7, 109, 40}));
  layer.SetObjTop(box, 0);
  EXPECT_EQ(layer.GetObjRect(box), (TRect{100, 0, 109, 33}));
  // Height follows the same inclusive rule with the top edge fixed: 0 + 5 - 1 = 4.
  layer.SetObjHeight(box, 5);
  EXPECT_EQ(layer.GetObjRect(box).Bottom, 4);

  const int32_t line = layer.AddObjectFromTemplate();
  layer.SetObjKind(line, vokLine);
  // The line runs leftwards, and its corners stay in that order. Its size is still positive: |20 -
  // 50| + 1 = 31 and |30 - 10| + 1 = 21.
  layer.SetObjRect(line, {50, 10, 20, 30});
  EXPECT_EQ(layer.GetObjWidth(line), 31);
  EXPECT_EQ(layer.GetObjHeight(line), 21);
}

TEST(TIEVectObjects, CopiesOrderCornersOnlyForKindsThatKeepAnOrderedRectangle) {
  TIEVectObjects layer;
  TIEVObjectRecord record = *layer.GetObjRecord(IEV_TEMPLATE);
  // Both pairs of corners are the wrong way round, so a kind that orders its rectangle has to swap
  // left with right and top with bottom.
  record.Left = 50;
  record.Top = 60;
  record.Right = 10;
  record.Bottom = 20;
  // For these kinds the corners carry a direction, such as which end of a line comes first, and
  // swapping them would turn the object round.
  for (const TIEVObjectKind kind : {vokLine, vokRuler, vokPolyline, vokLineLabel}) {
    record.Kind = kind;
    const int32_t h = layer.AddObjectCopy(record);
    EXPECT_EQ(layer.GetObjRect(h), (TRect{50, 60, 10, 20})) << int{kind};
  }
  for (const TIEVObjectKind kind : {vokBox, vokEllipse, vokBitmap, vokText, vokMemo, vokAngle}) {
    record.Kind = kind;
    const int32_t h = layer.AddObjectCopy(record);
    EXPECT_EQ(layer.GetObjRect(h), (TRect{10, 20, 50, 60})) << int{kind};
  }
}

TEST(TIEVectObjects, CopiesTakeTheOwnedDataTheirKindUses) {
  TIEVectObjects layer;
  TIEVObjectRecord memo = *layer.GetObjRecord(IEV_TEMPLATE);
  memo.Kind = vokMemo;
  memo.Text = "abc";
  // One entry for each of the three characters of the text, with values that index the two infos
  // set next.
  memo.MemoCharIndex = std::vector<int32_t>{0, 0, 1};
  memo.MemoCharInfos.resize(2);
  memo.Name = "note";
  memo.UserData = {1, 2, 3};
  const int32_t m = layer.AddObjectCopy(memo);
  const TIEVObjectRecord& copy = *layer.GetObjRecord(m);
  EXPECT_EQ(copy.Text, "abc");
  EXPECT_EQ(copy.MemoCharIndex, memo.MemoCharIndex);
  EXPECT_EQ(copy.MemoCharInfos.size(), 2u);
  EXPECT_EQ(copy.Name, "note");
  // User data is the one thing set here that a copy leaves behind.
  EXPECT_TRUE(copy.UserData.empty());
  EXPECT_EQ(copy.BitmapIndex, -1);  // no background picture asked for

  // Starts from the memo's text, font and character data to show that a line's copy drops the text
  // and font. The name belongs to every kind; an unset one becomes an empty string.
  TIEVObjectRecord line = memo;
  line.Kind = vokLine;
  line.Name.reset();
  const TIEVObjectRecord& lineCopy = *layer.GetObjRecord(layer.AddObjectCopy(line));
  EXPECT_FALSE(lineCopy.Text.has_value());
  EXPECT_FALSE(lineCopy.Font.has_value());
  EXPECT_EQ(lineCopy.Name, "");

  // For a text kind an unset text becomes an empty one, so that the copy has a text to read.
  TIEVObjectRecord text = line;
  text.Kind = vokText;
  text.Text.reset();
  EXPECT_EQ(layer.GetObjRecord(layer.AddObjectCopy(text))->Text, "");
}

TEST(TIEVectObjects, TextKindsGetAFontAndAText) {
  TIEVectObjects layer;
  const int32_t box = AddBox(layer, {0, 0, 9, 9});
  EXPECT_EQ(layer.GetObjFontHeight(box), 0);  // a copy keeps only what its kind uses
  // The box has lost its font by now, so changing its kind to a text kind has to fetch one from
  // the template.
  layer.SetObjKind(box, vokMemo);
  EXPECT_EQ(layer.GetObjFontHeight(box), layer.GetObjFontHeight(IEV_TEMPLATE));
  const int32_t line = layer.AddObjectFromTemplate();
  layer.SetObjKind(line, vokLine);
  TIEVObjectRecord record = *layer.GetObjRecord(line);
  // With the font removed by hand as well, the copy starts without one, and SetObjKind has to
  // supply both font and text.
  record.Font.reset();
  const int32_t bare = layer.AddObjectCopy(record);
  EXPECT_EQ(layer.GetObjFontHeight(bare), 0);
  layer.SetObjKind(bare, vokText);
  EXPECT_NE(layer.GetObjFontHeight(bare), 0);
  EXPECT_TRUE(layer.GetObjRecord(bare)->Text.has_value());
}

TEST(TIEVectObjects, TextAndFontRules) {
  CountingLayer layer;
  const int32_t h = layer.AddObjectFromTemplate();
  layer.SetObjKind(h, vokText);
  // The carriage returns go and the line feed stays: five characters become three, and the lone
  // one at the end does not start a new line.
  layer.SetObjText(h, "a\r\nb\r");
  EXPECT_EQ(layer.GetObjText(h), "a\nb");
  const std::string forty(40, 'F');
  layer.SetObjFontName(h, forty);
  // A LOGFONT face name has room for 32 characters including the closing zero, so 31 of the 40 are
  // kept.
  EXPECT_EQ(layer.GetObjFontName(h), forty.substr(0, 31));
  layer.SetObjFontStyles(h, fsBold | fsUnderline);
  EXPECT_EQ(layer.GetObjFontStyles(h), fsBold | fsUnderline);
  // Bold is not stored as a flag but as the font's weight, 700, from which GetObjFontStyles reads
  // it back.
  EXPECT_EQ(layer.GetObjRecord(h)->Font->lfWeight, 700);

  TIEVObjectRecord record = *layer.GetObjRecord(h);
  // The kind has to change too, since a copy of a text kind would be given a font again.
  record.Kind = vokBox;
  record.Font.reset();
  const int32_t bare = layer.AddObjectCopy(record);
  const int before = layer.repaints;
  // Without a font there is nothing to hold the name, so it is dropped, yet the call still
  // repaints once.
  layer.SetObjFontName(bare, "Courier");
  EXPECT_EQ(layer.GetObjFontName(bare), "");
  EXPECT_EQ(layer.repaints, before + 1);

  TFont font;
  font.Name = "Courier";
  font.Height = -20;
  font.Style = fsItalic;
  font.Color = 0x0000FF;
  // Unlike the single font setters, setting a whole font creates one where there was none. Its
  // colour goes into the pen colour, because a LOGFONT has no field for it.
  layer.SetObjFont(bare, font);
  EXPECT_EQ(layer.GetObjFontName(bare), "Courier");
  EXPECT_EQ(layer.GetObjFontHeight(bare), -20);
  EXPECT_EQ(layer.GetObjFontStyles(bare), fsItalic);
  EXPECT_EQ(layer.GetObjPenColor(bare), 0x0000FFu);
}

TEST(TIEVectObjects, SelectionRules) {
  CountingLayer layer;
  const int32_t inside = AddBox(layer, {10, 10, 20, 20});
  // Starts left of the page at -3, which keeps SelectAllObjects from taking it.
  const int32_t left = AddBox(layer, {-3, 10, 20, 20});
  const int32_t fixed = AddBox(layer, {30, 30, 40, 40});
  TIEVObjectRecord record = *layer.GetObjRecord(fixed);
  record.Flags &= static_cast<uint8_t>(~ievfSelectable);
  const int32_t unselectable = layer.AddObjectCopy(record);

  // Of the four objects, inside and fixed are taken; the others fail on their position and on the
  // cleared flag. Valid selection positions are therefore 0 and 1.
  layer.SelectAllObjects();
  EXPECT_EQ(layer.SelectedCount(), 2);
  EXPECT_TRUE(layer.IsSelected(inside));
  EXPECT_FALSE(layer.IsSelected(left));
  EXPECT_FALSE(layer.IsSelected(unselectable));
  EXPECT_EQ(layer.GetSelectedObject(0), inside);
  EXPECT_EQ(layer.GetSelectedObject(2), IEV_NO_OBJECT);
  EXPECT_EQ(layer.GetSelectedObject(-1), IEV_NO_OBJECT);

  const int events = layer.selectEvents;
  layer.UnselectObject(inside);
  EXPECT_EQ(layer.selectEvents, events + 1);
  // Adds to the selection, which still holds fixed. The rectangle's edges count as inside it: the
  // object ends exactly at (20, 20).
  layer.SelectObjectsInRect(IEV_ALL_OBJECTS, 0, 0, 20, 20);
  EXPECT_TRUE(layer.IsSelected(inside));
  layer.RemoveObject(inside);  // a selected object leaves the selection with it
  EXPECT_FALSE(layer.IsSelected(inside));
  EXPECT_EQ(layer.SelectedCount(), 1);
  layer.UnselectAllObjects();
  EXPECT_EQ(layer.SelectedCount(), 0);
}

TEST(TIEVectObjects, FindByNameAndExtent) {
  TIEVectObjects layer;
  EXPECT_EQ(layer.GetObjectsExtent(), (TRect{0, 0, 0, 0}));
  const int32_t lower = AddBox(layer, {0, 0, 9, 9});
  const int32_t upper = AddBox(layer, {0, 0, 99, 9});
  const int32_t line = layer.AddObjectFromTemplate();
  layer.SetObjKind(line, vokLine);
  // Both ends are given in reverse, so the extent must take the larger coordinate of each pair.
  // Its right and bottom lie one past the last pixel: 120 + 1 and 200 + 1.
  layer.SetObjRect(line, {120, 200, 5, 5});
  layer.SetObjName(lower, "Note-1");
  layer.SetObjName(upper, "Note-1");
  // When names repeat, the object added last wins, and the case of the letters matters.
  EXPECT_EQ(layer.FindObjectByName("Note-1"), upper);
  EXPECT_EQ(layer.FindObjectByName("note-1"), -1);
  EXPECT_EQ(layer.GetObjectsExtent(), (TRect{0, 0, 121, 201}));
}

// A 4 x 4 picture whose pixels are the colour with red = seed.
void MakePicture(TIEBitmap& picture, uint8_t seed) {
  picture.Allocate(4, 4, ie24RGB);
  // Red is the low byte of a colour number, so a seed of 7 reads back as {0, 0, 7}, the triple
  // listing blue first.
  picture.Fill(static_cast<double>(seed));
}

TEST(TIEVectObjects, EqualPicturesShareOneEntryWhenSharingIsOn) {
  for (const bool share : {true, false}) {
    SCOPED_TRACE(share);
    TIEVectObjects layer;
    layer.SetShareBitmaps(share);
    TIEBitmap p1;
    TIEBitmap p2;
    // Two separate bitmaps with equal pixels, so sharing has to compare contents and not
    // addresses.
    MakePicture(p1, 7);
    MakePicture(p2, 7);
    const int32_t a = layer.AddObjectFromTemplate();
    const int32_t b = layer.AddObjectFromTemplate();
    layer.SetObjBitmap(a, &p1);
    layer.SetObjBitmap(b, &p2);
    const int32_t ia = layer.GetObjRecord(a)->BitmapIndex;
    const int32_t ib = layer.GetObjRecord(b)->BitmapIndex;
    if (share) {
      EXPECT_EQ(ia, ib);
      EXPECT_EQ(layer.SharedBitmapReferences(ia), 2);
    } else {
      EXPECT_NE(ia, ib);
    }
    // Removing one user must give up just its own reference; the other object's picture has to
    // survive whether or not the entry was shared.
    layer.RemoveObject(a);
    ASSERT_NE(layer.GetObjBitmap(b), nullptr);
    EXPECT_EQ(layer.GetObjBitmap(b)->GetPixel24(1, 1), (TIERGBTriple{0, 0, 7}));
  }
}

TEST(TIEVectObjects, PictureObjectsCopiedFromTheTemplateShareItsPicture) {
  TIEVectObjects layer;
  // Becoming a picture object gives the template a picture at once. The template counts as a user
  // of the entry, so one copy makes two references.
  layer.SetObjKind(IEV_TEMPLATE, vokBitmap);
  const int32_t index = layer.GetObjRecord(IEV_TEMPLATE)->BitmapIndex;
  ASSERT_GE(index, 0);
  const int32_t h = layer.AddObjectFromTemplate();
  EXPECT_EQ(layer.GetObjRecord(h)->BitmapIndex, index);
  EXPECT_EQ(layer.SharedBitmapReferences(index), 2);
  TIEBitmap other;
  MakePicture(other, 3);
  layer.SetObjBitmap(h, &other);
  EXPECT_EQ(layer.SharedBitmapReferences(index), 1);
  // Clearing also resets the picture table to a single entry, number 0, which holds the template's
  // own picture, 64 pixels wide.
  layer.ClearObjects();
  EXPECT_EQ(layer.GetObjRecord(IEV_TEMPLATE)->BitmapIndex, 0);
  ASSERT_NE(layer.GetObjBitmap(IEV_TEMPLATE), nullptr);
  EXPECT_EQ(layer.GetObjBitmap(IEV_TEMPLATE)->GetWidth(), 64);
  EXPECT_EQ(layer.SharedBitmapCount(), 1);
}

TEST(TIEVectObjects, PackingDropsEmptyEntriesAndRenumbers) {
  TIEVectObjects layer;
  TIEBitmap p1, p2;
  MakePicture(p1, 1);
  MakePicture(p2, 2);
  const int32_t a = layer.AddObjectFromTemplate();
  const int32_t b = layer.AddObjectFromTemplate();
  layer.SetObjBitmap(a, &p1);
  layer.SetObjBitmap(b, &p2);
  // The entry of p1 is emptied but keeps its place, so that the index stored for b stays valid
  // until the table is packed.
  layer.SetObjBitmap(a, nullptr);
  EXPECT_EQ(layer.SharedBitmapCount(), 3);  // template, empty, p2
  layer.PackSharedBitmaps();
  EXPECT_EQ(layer.SharedBitmapCount(), 2);
  // Packing moves p2 from entry 2 to entry 1 and must correct the index in b's record along with
  // it.
  EXPECT_EQ(layer.GetObjRecord(b)->BitmapIndex, 1);
  EXPECT_EQ(layer.GetObjBitmap(b)->GetPixel24(0, 0), (TIERGBTriple{0, 0, 2}));
  EXPECT_EQ(layer.FindSharedBitmap(&p2), 1);
  EXPECT_EQ(layer.FindSharedBitmap(&p1), -1);
}

TEST(TIEVectObjects, PolylinePoints) {
  CountingLayer layer;
  const int32_t h = layer.AddObjectFromTemplate();
  layer.SetObjKind(h, vokPolyline);
  // The second point repeats the first and is dropped, which leaves two. The object's rectangle
  // becomes the box around them.
  const std::vector<TPoint> points = {{10, 10}, {10, 10}, {20, 5}};
  layer.SetObjPolylinePoints(h, points);
  EXPECT_EQ(layer.GetObjPolylinePointCount(h), 2);
  EXPECT_EQ(layer.GetObjRect(h), (TRect{10, 5, 20, 10}));
  // Stretched to twice its width, the points lie twice as far from the left edge.
  layer.SetObjRect(h, {10, 5, 30, 10});
  TPoint p;
  ASSERT_TRUE(layer.GetObjPolylinePoint(h, 1, p));
  EXPECT_EQ(p, (TPoint{30, 5}));
  EXPECT_FALSE(layer.GetObjPolylinePoint(h, 2, p));
  const int before = layer.repaints;
  layer.SetObjPolylinePoints(IEV_TEMPLATE, points);
  EXPECT_EQ(layer.repaints, before + 1);  // repaints for the template too
}

TEST(TIEVectObjects, UnitFactors) {
  TIEVectObjects layer;
  double fx = 0, fy = 0;
  // The layer works at 300 dots per inch here, so one pixel is 25.4 / 300 mm.
  layer.ComputeUnitFactors(fx, fy, TIEUnits::ieuMILLIMETERS);
  EXPECT_DOUBLE_EQ(fx, 25.4 / 300);
  EXPECT_DOUBLE_EQ(fy, 25.4 / 300);
  // The scale multiplies the factor of every unit tested after it: a pixel measures 2, and in
  // inches 2 / 300.
  layer.SetMeasureScale(2.0);
  layer.ComputeUnitFactors(fx, fy, TIEUnits::ieuPIXELS);
  EXPECT_DOUBLE_EQ(fx, 2.0);
  layer.SetMUnit(TIEUnits::ieuINCHES);
  EXPECT_DOUBLE_EQ(layer.GetUnitFactorX(), 2.0 / 300);
  // Setting the layer's unit also sets the template's, so rulers made from it later start with
  // that unit.
  EXPECT_EQ(layer.GetObjRecord(IEV_TEMPLATE)->RulerUnit, TIEUnits::ieuINCHES);
}

}  // namespace

namespace {

// An object of the kind over rect with the pen width; the brush clear unless filled.
TIEVObjectRecord& AddKind(TIEVectObjects& layer, TIEVObjectKind kind, TRect rect, bool filled,
                          int32_t penWidth = 1) {
  const int32_t h = layer.AddObjectFromTemplate();
  layer.SetObjKind(h, kind);
  layer.SetObjRect(h, rect);
  layer.SetObjPenWidth(h, penWidth);
  layer.SetObjBrushStyle(h, filled ? bsSolid : bsClear);
  // Gives the layer's own record for writing, so a test can set fields such as LabelBox and
  // AnglePoints directly. The test below keeps these references while it adds more objects, so
  // records must stay where they are in memory.
  return const_cast<TIEVObjectRecord&>(*layer.GetObjRecord(h));
}

TEST(TIEVectObjects, DistancesToObjectsOfEveryShapedKind) {
  TIEVectObjects layer;
  TIEVObjectRecord& clearEllipse = AddKind(layer, vokEllipse, {0, 0, 100, 60}, false);
  TIEVObjectRecord& filledEllipse = AddKind(layer, vokEllipse, {0, 0, 100, 60}, true);
  TIEVObjectRecord& arc = AddKind(layer, vokArc, {0, 0, 100, 60}, true);
  TIEVObjectRecord& ruler = AddKind(layer, vokRuler, {0, 0, 100, 0}, false, 9);
  TIEVObjectRecord& label = AddKind(layer, vokLineLabel, {0, 0, 100, 0}, false);
  // Put away from the line, so that a hit at (140, 0) can come from the box alone: the line ends
  // 40 pixels earlier.
  label.LabelBox = {120, -10, 160, 10};
  const int32_t open = layer.AddObjectFromTemplate();
  layer.SetObjKind(open, vokPolyline);
  // A solid brush on an open polyline does not make its inside a hit: (10, 10) lies within the
  // triangle and is still 10 away from the side along the top.
  layer.SetObjBrushStyle(open, bsSolid);
  const std::vector<TPoint> triangle{{0, 0}, {40, 0}, {0, 40}};
  layer.SetObjPolylinePoints(open, triangle);
  TIEVObjectRecord closed = *layer.GetObjRecord(open);
  closed.PolylineClosed = 1;
  // Stretched to twice its width: the points follow the rectangle.
  closed.Right = 80;
  const TIEVObjectRecord& closedRef = *layer.GetObjRecord(layer.AddObjectCopy(closed));
  TIEVObjectRecord& angle = AddKind(layer, vokAngle, {0, 0, 10, 10}, false);
  // The third point is marked as not set, so the arm from (0, 0) to (50, 0) is the one thing to
  // measure to: (60, 0) is 10 past its end.
  angle.AnglePoints = {TPoint{0, 0}, TPoint{50, 0}, TPoint{IEV_POINT_NOT_SET, 0}};

  struct Case {
    const char* what;
    const TIEVObjectRecord* record;
    TPoint point;
    double distance;
  };
  // Stretching turns the corner (40, 0) of the closed polyline into (80, 0), so (90, 0) is 10
  // away; with the points left unstretched it would be 50.
  const Case cases[] = {
      {"clear ellipse, centre", &clearEllipse, {50, 30}, 30},
      {"clear ellipse, on its left end", &clearEllipse, {0, 30}, 0},
      {"filled ellipse, centre", &filledEllipse, {50, 30}, 0},
      {"arc ignores its brush", &arc, {50, 30}, 30},
      {"ruler: to its line, whatever its pen", &ruler, {50, 7}, 7},
      {"line label: its box", &label, {140, 0}, 0},
      {"open polyline: to its missing side", &*layer.GetObjRecord(open), {10, 10}, 10},
      {"closed, filled polyline: inside", &closedRef, {20, 10}, 0},
      {"closed polyline stretched: outside", &closedRef, {90, 0}, 10},
      {"angle: its placed arm only", &angle, {25, 5}, 5},
      {"angle: beyond the placed arm", &angle, {60, 0}, 10},
  };
  for (const Case& c : cases) {
    // The tolerance lets a distance be one whole pixel off, as rounding may make it, while 0 and
    // the next distances in the table stay well apart.
    EXPECT_NEAR(layer.ObjectDistance(*c.record, c.point.X, c.point.Y), c.distance, 1.01)
        << c.what;
  }
}

TEST(TIEVectObjects, TransparentPicturePixelsAreNotHits) {
  TIEVectObjects layer;
  TIEBitmap picture(4, 4, ie24RGB);
  picture.Fill(double{clWhite});
  TIEBitmap& alpha = *picture.GetAlphaChannel();
  alpha.GetScanline(0)[0] = 0;  // the top-left pixel is transparent
  const int32_t h = layer.AddObjectFromTemplate();
  layer.SetObjKind(h, vokBitmap);
  layer.SetObjRect(h, {100, 100, 139, 139});  // each picture pixel covers 10 x 10
  layer.SetObjBitmap(h, &picture);
  const TIEVObjectRecord& r = *layer.GetObjRecord(h);
  // The point is scaled back to a picture pixel: 105 - 100 = 5, and 5 / 10 gives pixel 0, the
  // transparent one. The answer is then 1000 although the point is inside the rectangle; 115 gives
  // pixel 1, which is opaque.
  EXPECT_EQ(layer.ObjectDistance(r, 105, 105), 1000);
  EXPECT_EQ(layer.ObjectDistance(r, 115, 105), 0);
  EXPECT_EQ(layer.ObjectDistance(r, 139, 139), 0);
  // Outside the rectangle the distance is to its edge, 150 - 139 = 11, and transparency plays no
  // part.
  EXPECT_EQ(layer.ObjectDistance(r, 150, 120), 11);
  // With the alpha test off, the whole rectangle is a hit, the transparent corner included.
  layer.AlphaHitTest = false;
  EXPECT_EQ(layer.ObjectDistance(r, 105, 105), 0);
}

}  // namespace
