// Turning the object layer with its page, and about each object's centre.
#include <gtest/gtest.h>

#include "annotations/ievectobjects.h"
#include "core/iebitmap.h"

namespace {

int32_t Add(TIEVectObjects& layer, TIEVObjectKind kind, TRect rect) {
  const int32_t h = layer.AddObjectFromTemplate();
  layer.SetObjKind(h, kind);
  layer.SetObjRect(h, rect);
  return h;
}

TEST(RotateObjects, AQuarterTurnAboutTheImageMovesAndOrdersABox) {
  TIEVectObjects layer;
  const int32_t box = Add(layer, vokBox, {10, 20, 30, 40});
  const int32_t line = Add(layer, vokLine, {10, 20, 30, 40});
  layer.RotateObjects(1, 90, 200, 100);
  // (x, y) goes to (y, 2 x (200 div 2) - x); the box is put in order, the line keeps its ends.
  EXPECT_EQ(layer.GetObjRect(box), (TRect{20, 170, 40, 190}));
  EXPECT_EQ(layer.GetObjRect(line), (TRect{20, 190, 40, 170}));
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
  // The image is 201 x 120: odd and even sides, turned 90 then back by 270 on the turned
  // image (120 x 201), and likewise 270 then 90, and 180 twice.
  struct Turn {
    double first, back;
  };
  for (const Turn turn : {Turn{90, 270}, Turn{270, 90}, Turn{180, 180}}) {
    SCOPED_TRACE(turn.first);
    TIEVectObjects layer;
    const int32_t box = Add(layer, vokBox, {10, 20, 60, 45});
    const int32_t line = Add(layer, vokLine, {190, 5, 3, 100});
    const int32_t poly = Add(layer, vokPolyline, {40, 50, 90, 110});
    const TPoint points[] = {{0, 0}, {10, 5}, {20, 30}};
    layer.SetObjPolylinePoints(poly, points);
    const int32_t picture = Add(layer, vokBitmap, {100, 10, 139, 29});
    TIEBitmap image(4, 2, ie24RGB);
    image.Fill(clWhite);
    image.SetPixelRGB(0, 0, 0x123456);
    const TIERGBTriple marked = image.GetPixelAsRGB(0, 0);
    layer.SetObjBitmap(picture, &image);
    const TIEVObjectRecord before = *layer.GetObjRecord(poly);
    const int32_t w = 201, h = 120;
    const bool quarter = turn.first != 180;
    layer.RotateObjects(1, turn.first, w, h);
    EXPECT_EQ(layer.GetObjBitmap(picture)->GetWidth(), quarter ? 2 : 4);
    layer.RotateObjects(1, turn.back, quarter ? h : w, quarter ? w : h);
    EXPECT_EQ(layer.GetObjRect(box), (TRect{10, 20, 60, 45}));
    EXPECT_EQ(layer.GetObjRect(line), (TRect{190, 5, 3, 100}));
    EXPECT_EQ(layer.GetObjRect(picture), (TRect{100, 10, 139, 29}));
    EXPECT_EQ(layer.GetObjRect(poly), (TRect{before.Left, before.Top, before.Right, before.Bottom}));
    TIEBitmap* back = layer.GetObjBitmap(picture);
    ASSERT_EQ(back->GetWidth(), 4);
    ASSERT_EQ(back->GetHeight(), 2);
    EXPECT_EQ(back->GetPixelAsRGB(0, 0), marked);
    EXPECT_EQ(back->GetPixelAsRGB(3, 1), image.GetPixelAsRGB(3, 1));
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
