// Turning the object layer with its page, and about each object's centre.
#include <gtest/gtest.h>

#include "annotations/ievectobjects.h"
#include "core/iebitmap.h"
#include "tests/annotations/iev_objects.h"

namespace {

int32_t Add(TIEVectObjects& layer, TIEVObjectKind kind, TRect rect) {
  const int32_t h = layer.AddObjectFromTemplate();
  layer.SetObjKind(h, kind);
  layer.SetObjRect(h, rect);
  return h;
}

TEST(RotateObjects, APageTurnMapsPixelOntoPixel) {
  // The pixel (x, y) of a W x H page: 90 degrees (y, W - 1 - x), 180 (W - 1 - x, H - 1 - y),
  // 270 (H - 1 - y, x); a box is put in order after, a line keeps its ends.
  struct Case {
    double angle;
    TRect box, line;
  };
  const Case cases[] = {
      {90, {20, 169, 40, 189}, {20, 189, 40, 169}},
      {-270, {20, 169, 40, 189}, {20, 189, 40, 169}},
      {180, {169, 59, 189, 79}, {189, 79, 169, 59}},
      {270, {59, 10, 79, 30}, {79, 10, 59, 30}},
      {-90, {59, 10, 79, 30}, {79, 10, 59, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    TIEVectObjects layer;
    const int32_t box = Add(layer, vokBox, {10, 20, 30, 40});
    const int32_t line = Add(layer, vokLine, {10, 20, 30, 40});
    layer.RotateObjects(1, c.angle, 200, 100);
    EXPECT_EQ(layer.GetObjRect(box), c.box);
    EXPECT_EQ(layer.GetObjRect(line), c.line);
  }
  // The page's corner pixels go to the turned page's corners: nothing leaves the page.
  TIEVectObjects layer;
  const int32_t corners = Add(layer, vokLine, {0, 0, 199, 99});
  layer.RotateObjects(1, 90, 200, 100);
  EXPECT_EQ(layer.GetObjRect(corners), (TRect{0, 199, 99, 0}));
}

TEST(RotateObjects, TextTurnsItsFont) {
  TIEVectObjects layer;
  const int32_t text = Add(layer, vokText, {0, 0, 50, 20});
  layer.RotateObjects(1, 90, 100, 100);
  ASSERT_TRUE(layer.GetObjRecord(text)->Font.has_value());
  EXPECT_EQ(layer.GetObjRecord(text)->Font->lfEscapement, 900);
  layer.RotateObjects(1, 270, 100, 100);
  EXPECT_EQ(layer.GetObjRecord(text)->Font->lfEscapement, 0);
}

TEST(RotateObjects, APageTurnAndItsReverseGiveEveryObjectBack) {
  // Turned one way on the page, then back on the turned page: every object of every kind where
  // it was, on pages of even and odd sides.
  struct Turn {
    double first, back;
  };
  struct Page {
    int32_t w, h;
  };
  for (const Page page : {Page{201, 120}, Page{200, 120}, Page{200, 101}, Page{199, 99}}) {
    for (const Turn turn : {Turn{90, 270}, Turn{270, 90}, Turn{180, 180}, Turn{90, -90}}) {
      SCOPED_TRACE(std::to_string(page.w) + " x " + std::to_string(page.h) + ", " + std::to_string(turn.first));
      TIEVectObjects layer;
      for (int kind = vokLine; kind <= vokLineLabel; ++kind) {
        if (kind != vokBitmap) layer.AddObjectCopy(kestrava::test::TestRecord(static_cast<TIEVObjectKind>(kind), kind));
      }
      const int32_t edge = Add(layer, vokBox, {0, 0, page.w - 1, page.h - 1});
      const int32_t picture = Add(layer, vokBitmap, {100, 10, 139, 29});
      TIEBitmap image(4, 2, ie24RGB);
      image.Fill(clWhite);
      image.SetPixelRGB(0, 0, 0x123456);
      const TIERGBTriple marked = image.GetPixelAsRGB(0, 0);
      layer.SetObjBitmap(picture, &image);
      std::vector<TIEVObjectRecord> before;
      for (int32_t i = 0; i < layer.ObjectCount(); ++i) before.push_back(*layer.GetObjRecord(layer.GetObjectHandle(i)));
      const bool quarter = turn.first != 180;
      layer.RotateObjects(1, turn.first, page.w, page.h);
      EXPECT_EQ(layer.GetObjRect(edge), quarter ? (TRect{0, 0, page.h - 1, page.w - 1}) : (TRect{0, 0, page.w - 1, page.h - 1}));
      EXPECT_EQ(layer.GetObjBitmap(picture)->GetWidth(), quarter ? 2 : 4);
      layer.RotateObjects(1, turn.back, quarter ? page.h : page.w, quarter ? page.w : page.h);
      for (int32_t i = 0; i < layer.ObjectCount(); ++i) {
        const TIEVObjectRecord& r = *layer.GetObjRecord(layer.GetObjectHandle(i));
        SCOPED_TRACE(r.Kind);
        EXPECT_EQ((TRect{r.Left, r.Top, r.Right, r.Bottom}), (TRect{before[i].Left, before[i].Top, before[i].Right, before[i].Bottom}));
        EXPECT_EQ(r.Points, before[i].Points);
        EXPECT_EQ(r.PointsOrigin, before[i].PointsOrigin);
        EXPECT_EQ(r.AnglePoints, before[i].AnglePoints);
      }
      TIEBitmap* back = layer.GetObjBitmap(picture);
      ASSERT_EQ(back->GetWidth(), 4);
      ASSERT_EQ(back->GetHeight(), 2);
      EXPECT_EQ(back->GetPixelAsRGB(0, 0), marked);
      EXPECT_EQ(back->GetPixelAsRGB(3, 1), image.GetPixelAsRGB(3, 1));
    }
  }
}

TEST(RotateObjects, OtherModesTurnEachObjectAboutItsCentre) {
  TIEVectObjects layer;
  const int32_t box = Add(layer, vokBox, {10, 10, 30, 20});
  layer.RotateObjects(0, 90, 0, 0);
  // Centre (20, 15): the 21 x 11 box becomes 11 x 21 about it.
  EXPECT_EQ(layer.GetObjRect(box), (TRect{15, 5, 25, 25}));
}

}  // namespace
