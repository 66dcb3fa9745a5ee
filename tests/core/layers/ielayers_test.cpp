// Tests of the layer model: the layer record's defaults and rotation, the current layer with
// selectable-only stepping, removing with mask layers, clearing, hit tests (transparent pixels,
// rotated layers), merging (opaque, widened, masked, half transparent) and flattening.
#include <gtest/gtest.h>

#include <memory>

#include "core/iebitmap.h"
#include "core/layers/ielayers.h"

namespace {

// Small solid-colour bitmaps are stacked in a TIELayers, layer fields are set directly, an
// operation runs, and sizes, pixels, alpha and indexes are read back. Images are handed over as
// unique_ptr, so the collection owns them and the tests reach them again through GetLayer and
// GetBitmap. Index 0 is the bottom of the stack and a higher index lies above it. Every test
// builds its own collection, so no state passes from one to the next.
std::unique_ptr<TIEBitmap> Filled(int32_t w, int32_t h, TColor colour) {
  auto image = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  image->Fill(colour);
  return image;
}

// The triple's fields run blue, green, red, so a pixel filled with clRed compares equal to {0, 0,
// 255} and one filled with clBlue to {255, 0, 0}.
TIERGBTriple At(TIEBitmap& image, int32_t x, int32_t y) { return image.GetPixelAsRGB(x, y); }

TEST(Layer, RotationStoresWholeTurnsAsZero) {
  TIELayers layers;
  TIELayer& layer = *layers.GetLayer(0);
  layer.SetRotate(720.0);
  EXPECT_EQ(layer.GetRotate(), 0.0);
  layer.SetRotate(-360.0);
  EXPECT_EQ(layer.GetRotate(), 0.0);
  // An angle past a full turn that is no exact multiple of 360 is stored as given; it is not
  // reduced to 0.5.
  layer.SetRotate(360.5);
  EXPECT_EQ(layer.GetRotate(), 360.5);
}

TEST(Layer, ShownSizeFallsBackToTheImage) {
  TIELayers layers(nullptr, Filled(30, 20, clWhite));
  TIELayer& layer = *layers.GetLayer(0);
  EXPECT_EQ(layer.GetWidth(), 30);
  // Width sets the shown size and leaves the 30-pixel bitmap alone. The factor is 60 / 30 = 2, so
  // view x 30 maps to bitmap x 15. Height is not set and still comes from the image.
  layer.Width = 60;
  EXPECT_EQ(layer.GetWidth(), 60);
  EXPECT_EQ(layer.GetHeight(), 20);
  EXPECT_EQ(layer.ViewToBitmapX(30), 15);  // shown twice as wide
  EXPECT_EQ(layer.BitmapToViewX(15), 30);
}

TEST(Layer, AssignSharesUserDataAndKeepsIdentity) {
  TIELayers layers(nullptr, Filled(4, 4, clRed));
  layers.LayersAdd();
  TIELayer& a = *layers.GetLayer(0);
  TIELayer& b = *layers.GetLayer(1);
  a.UserData = std::make_shared<std::vector<uint8_t>>(3, 7);
  a.PosX = 5;
  a.SetRotate(30);
  // Layer b starts with the background fill, so equal pixels below show that the red image was
  // taken over. Comparing the shared_ptrs compares addresses: a copy of the three bytes would
  // fail. The 30 degree rotation is not carried along.
  b.Assign(a);
  EXPECT_EQ(b.PosX, 5);
  EXPECT_EQ(b.UserData, a.UserData);
  EXPECT_EQ(b.GetRotate(), 0.0);
  EXPECT_NE(b.Guid, a.Guid);
  EXPECT_EQ(At(*b.GetBitmap(), 1, 1), At(*a.GetBitmap(), 1, 1));
}

TEST(Layers, AddShapesLikeTheWorkingImageAndFillsTheBackground) {
  TIELayers layers(nullptr, std::make_unique<TIEBitmap>(12, 8, ie8g));
  EXPECT_EQ(layers.LayersAdd(), 1);
  EXPECT_EQ(layers.GetCurrentLayerIndex(), 1);
  // The added layer became the current one, so the working image is now the new layer's bitmap and
  // no longer the one passed to the constructor.
  TIEBitmap& image = *layers.GetWorkingImage();
  EXPECT_EQ(image.GetWidth(), 12);
  EXPECT_EQ(image.GetPixelFormat(), ie8g);
  EXPECT_EQ(image.GetPixel_ie8(3, 3), 255);  // white
}

TEST(Layers, SelectableOnlyStepsDownToASelectableLayer) {
  TIELayers layers(nullptr, Filled(4, 4, clWhite));
  for (int i = 0; i < 3; ++i) layers.LayersAdd();
  layers.GetLayer(3)->Selectable = false;
  layers.SetCurrentLayer(0);
  layers.LayersSelectableOnly = true;
  // Layer 3 is not selectable, so the request moves down to the next selectable layer, index 2.
  layers.SetCurrentLayer(3);
  EXPECT_EQ(layers.GetCurrentLayerIndex(), 2);
  // No layer has index 9; the current layer is 2 afterwards as well.
  layers.SetCurrentLayer(9);
  EXPECT_EQ(layers.GetCurrentLayerIndex(), 2);
}

TEST(Layers, RemoveTakesTheMaskAlongAndKeepsTheCurrentLayer) {
  TIELayers layers(nullptr, Filled(4, 4, clWhite));
  for (int i = 0; i < 3; ++i) layers.LayersAdd();
  layers.GetLayer(2)->IsMask = true;
  TIELayer* third = layers.GetLayer(3);
  layers.SetCurrentLayer(3);
  // Layer 2 is the mask directly above layer 1 and goes with it, so the former layer 3 drops to
  // index 1. It is still the same object, and the current index follows it from 3 to 1.
  layers.LayersRemove(1);
  ASSERT_EQ(layers.LayersCount(), 2);
  EXPECT_EQ(layers.GetCurrentLayerIndex(), 1);
  EXPECT_EQ(layers.GetLayer(1), third);
  layers.LayersRemove(1);
  layers.LayersRemove(0);  // never the last layer
  EXPECT_EQ(layers.LayersCount(), 1);
  EXPECT_THROW(layers.GetLayer(1), std::out_of_range);
}

TEST(Layers, ClearResetsLayerZeroAndFillsItWithTheBackground) {
  TIELayers layers(nullptr, Filled(6, 5, clRed));
  TIELayer& base = *layers.GetLayer(0);
  const TGUID guid = base.Guid;
  TIEBitmap* image = base.GetBitmap();
  base.Visible = false;
  base.Transparency = 10;
  base.PosX = 3;
  layers.LayersAdd();
  // Clearing keeps the layer 0 object, its Guid and its bitmap object with the 6 x 5 size, which
  // is why base and image may still be used below. The fields return to their defaults and the red
  // pixels are painted over.
  layers.LayersClear();
  ASSERT_EQ(layers.LayersCount(), 1);
  EXPECT_EQ(layers.GetLayer(0), &base);
  EXPECT_TRUE(base.Visible);
  EXPECT_EQ(base.Transparency, 255);
  EXPECT_EQ(base.PosX, 0);
  EXPECT_FALSE(base.ShowBox);
  EXPECT_TRUE(base.Locked);
  EXPECT_EQ(base.Guid, guid);
  EXPECT_EQ(base.GetBitmap(), image);
  EXPECT_EQ(image->GetWidth(), 6);
  EXPECT_EQ(At(*image, 5, 4), (TIERGBTriple{255, 255, 255}));
}

TEST(Layers, FindLayerAtSkipsTransparentPixelsUnlessAsked) {
  TIELayers layers(nullptr, Filled(20, 20, clWhite));
  layers.LayersAdd();
  TIELayer& top = *layers.GetLayer(1);
  // The whole channel is made opaque first, so that (5, 5) is the one transparent pixel. The view
  // rectangles set below match the image size, so a view point and its pixel have the same
  // coordinates.
  top.GetBitmap()->GetAlphaChannel()->Fill(255);
  top.GetBitmap()->SetAlpha(5, 5, 0);
  layers.GetLayer(0)->ViewRect = {0, 0, 19, 19};
  top.ViewRect = {0, 0, 19, 19};
  EXPECT_EQ(layers.FindLayerAt(5, 5, true), 0);
  EXPECT_EQ(layers.FindLayerAt(6, 5, true), 1);
  layers.SelectTranspLayers = true;
  EXPECT_EQ(layers.FindLayerAt(5, 5, true), 1);
  EXPECT_EQ(layers.FindLayerAt(30, 5, true), -1);
  top.Visible = false;
  EXPECT_EQ(layers.FindLayerAt(6, 5, true), 0);
}

TEST(Layers, PointInRotatedLayerFollowsItsCorners) {
  TIELayers layers(nullptr, Filled(20, 20, clWhite));
  layers.LayersAdd();
  TIELayer& layer = *layers.GetLayer(1);
  layer.ViewRect = {0, 0, 10, 10};
  EXPECT_TRUE(layers.IsPointInLayer(10, 10, 1));  // edges included
  layer.SetRotate(45);
  // A diamond around (10, 10).
  const TPoint diamond[4] = {{10, 0}, {20, 10}, {10, 20}, {0, 10}};
  std::copy(std::begin(diamond), std::end(diamond), layer.RotatedCorners);
  // Once rotated, the corners decide and not ViewRect: (15, 10) lies outside the rectangle but
  // inside the diamond, while (1, 1) lies inside the rectangle but 9 + 9 = 18 from the centre,
  // beyond the diamond's 10.
  EXPECT_TRUE(layers.IsPointInLayer(15, 10, 1));
  EXPECT_FALSE(layers.IsPointInLayer(1, 1, 1));
  EXPECT_FALSE(layers.IsPointInLayer(5, 5, -1));
}

TEST(Layers, MergingAnOpaqueLayerGivesItsPixelsWithoutAlpha) {
  TIELayers layers(nullptr, Filled(100, 100, clBlue));
  layers.LayersAdd(Filled(50, 50, clRed));
  layers.GetLayer(1)->PosX = 10;
  layers.GetLayer(1)->PosY = 10;
  TIEBitmap target;
  // The red layer covers x and y from 10 to 59, so (60, 60) is the first diagonal pixel past it
  // that shows blue again. It stays within the lower layer, so the size does not grow and no alpha
  // is needed.
  layers.LayersMergeTo(0, 1, target);
  ASSERT_EQ(target.GetWidth(), 100);
  ASSERT_EQ(target.GetHeight(), 100);
  EXPECT_EQ(target.GetPixelFormat(), ie24RGB);
  EXPECT_FALSE(target.HasAlphaChannel());
  EXPECT_EQ(At(target, 10, 10), (TIERGBTriple{0, 0, 255}));
  EXPECT_EQ(At(target, 59, 59), (TIERGBTriple{0, 0, 255}));
  EXPECT_EQ(At(target, 60, 60), (TIERGBTriple{255, 0, 0}));
}

TEST(Layers, MergingALayerBeyondTheRightEdgeWidensWithTransparentBackground) {
  TIELayers layers(nullptr, Filled(100, 100, clBlue));
  layers.LayersAdd(Filled(50, 20, clRed));
  layers.GetLayer(1)->PosX = 80;
  TIEBitmap target;
  // The upper layer ends at 80 + 50 = 130. Pixel (120, 50) is right of the lower layer and below
  // the 20 rows of the upper one, so it gets the background colour with alpha 0.
  TIELayers::MergeTwoLayers(*layers.GetLayer(0), *layers.GetLayer(1), nullptr, false, clLime, rfNone, target);
  ASSERT_EQ(target.GetWidth(), 130);
  ASSERT_TRUE(target.HasAlphaChannel());
  EXPECT_EQ(At(target, 120, 50), (TIERGBTriple{0, 255, 0}));
  EXPECT_EQ(target.GetAlpha(120, 50), 0);
  EXPECT_EQ(target.GetAlpha(120, 10), 255);
  EXPECT_EQ(At(target, 120, 10), (TIERGBTriple{0, 0, 255}));  // the red upper layer
  EXPECT_EQ(At(target, 50, 50), (TIERGBTriple{255, 0, 0}));   // the blue lower layer
}

// The merge tells where the lower layer's pixels went: a layer past its right or bottom edge
// leaves them at the corner, one past its left or top edge moves them right or down.
TEST(Layers, MergeTellsWhereTheLowerLayerLandedAndTheSizeItGrewTo) {
  // The merged width is max(100, X + 30) - min(0, X), and the height follows the same way from 80
  // and 20. For X = -12 that is 100 + 12 = 112, and the lower layer starts at x = 12.
  const struct {
    const char* Name;
    int32_t X, Y;                  // the upper layer (30 x 20) on the lower (100 x 80)
    int32_t Width, Height;         // the merged size
    int32_t LowerX, LowerY;        // where the lower layer's top left pixel lies in it
  } cases[] = {
      {"inside", 10, 10, 100, 80, 0, 0},
      {"past the right and bottom edges", 90, 70, 120, 90, 0, 0},
      {"past the left edge", -12, 5, 112, 80, 12, 0},
      {"past the top and left edges", -5, -7, 105, 87, 5, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TIELayers layers(nullptr, Filled(100, 80, clBlue));
    layers.LayersAdd(Filled(30, 20, clRed));
    layers.GetLayer(1)->PosX = c.X;
    layers.GetLayer(1)->PosY = c.Y;
    const std::optional<TPoint> lower = layers.LayersMerge(0, 1, true);
    // An empty result means that no merge was made; the assertion stops here before the optional
    // is dereferenced.
    ASSERT_TRUE(lower.has_value());
    EXPECT_EQ(lower->X, c.LowerX);
    EXPECT_EQ(lower->Y, c.LowerY);
    TIEBitmap& merged = *layers.GetLayer(0)->GetBitmap();
    ASSERT_EQ(merged.GetWidth(), c.Width);
    ASSERT_EQ(merged.GetHeight(), c.Height);
    // The lower layer's first pixel is blue where the upper one does not cover it.
    const int32_t x = c.X <= 0 && c.Y <= 0 ? c.LowerX + 99 : c.LowerX;
    // At (-5, -7) the upper layer covers the merged pixels 0 to 29 by 0 to 19, which hides the
    // lower corner at (5, 7). The lower layer's top right pixel at x = 5 + 99 = 104 is read
    // instead.
    EXPECT_EQ(At(merged, x, c.LowerY), (TIERGBTriple{255, 0, 0}));
  }
}

// A merge too large to make leaves every layer as it was.
TEST(Layers, AMergeThatCannotBeMadeLeavesTheLayers) {
  TIELayers layers(nullptr, Filled(10, 10, clBlue));
  layers.LayersAdd(Filled(5, 5, clRed));
  // Adding the layer's width of 5 to this position goes past INT32_MAX, so the merged width would
  // not fit an int32_t.
  layers.GetLayer(1)->PosX = INT32_MAX - 2;
  EXPECT_FALSE(layers.LayersMerge(0, 1, true).has_value());
  ASSERT_EQ(layers.LayersCount(), 2);
  EXPECT_EQ(layers.GetLayer(0)->GetBitmap()->GetWidth(), 10);
  EXPECT_EQ(layers.GetLayer(1)->PosX, INT32_MAX - 2);
}

TEST(Layers, MergingThroughAMaskAndTransparency) {
  TIELayers layers(nullptr, Filled(10, 1, clBlack));
  layers.LayersAdd(Filled(10, 1, clWhite));
  layers.LayersAdd(std::make_unique<TIEBitmap>(10, 1, ie8g));
  TIELayer& mask = *layers.GetLayer(2);
  mask.IsMask = true;
  // Mask value 0 hides the upper layer and 255 shows it. The mask at index 2 takes effect although
  // the merge below names only layers 0 and 1.
  for (int32_t x = 0; x < 10; ++x) mask.GetBitmap()->SetPixel_ie8(x, 0, x < 5 ? 0 : 255);
  TIEBitmap target;
  layers.LayersMergeTo(0, 1, target);
  EXPECT_EQ(At(target, 2, 0).r, 0);    // masked out: the lower layer shows
  EXPECT_EQ(At(target, 7, 0).r, 255);  // the upper layer
  layers.GetLayer(1)->Transparency = 128;
  // Merging into a target leaves the layers in place, so the same pair can be merged again and the
  // result replaces the earlier one. Pixel 7 has mask value 255, so the transparency alone weakens
  // it.
  layers.LayersMergeTo(0, 1, target);
  // a2 = 128/255, b = 1 - a2: (255 a2 + 0 b) / 1 rounds to 128.
  EXPECT_EQ(At(target, 7, 0).r, 128);
}

TEST(Layers, MergeReplacesBothLayersAtTheLowerIndex) {
  TIELayers layers(nullptr, Filled(40, 40, clWhite));
  layers.LayersAdd(Filled(10, 10, clRed));
  layers.LayersAdd(Filled(10, 10, clBlue));
  layers.GetLayer(1)->PosX = 5;
  layers.GetLayer(2)->PosX = 12;
  layers.GetLayer(2)->PosY = 3;
  // The layers span x from 5 to 21 and y from 0 to 12, hence 17 x 13 pixels placed at (5, 0). The
  // merged layer becomes current, where index 2 was before.
  layers.LayersMerge(1, 2, true);
  ASSERT_EQ(layers.LayersCount(), 2);
  TIELayer& merged = *layers.GetLayer(1);
  EXPECT_EQ(merged.PosX, 5);
  EXPECT_EQ(merged.PosY, 0);
  EXPECT_EQ(merged.GetBitmap()->GetWidth(), 17);
  EXPECT_EQ(merged.GetBitmap()->GetHeight(), 13);
  EXPECT_EQ(layers.GetCurrentLayerIndex(), 1);
  layers.LayersMergeAll();
  EXPECT_EQ(layers.LayersCount(), 1);
  EXPECT_EQ(At(*layers.GetLayer(0)->GetBitmap(), 13, 4), (TIERGBTriple{255, 0, 0}));  // the upper, blue layer
  EXPECT_EQ(At(*layers.GetLayer(0)->GetBitmap(), 6, 1), (TIERGBTriple{0, 0, 255}));
}

TEST(Layers, FlattenDrawsEveryLayerOnTheBackground) {
  TIELayers layers(nullptr, Filled(20, 10, clWhite));
  layers.LayersAdd(Filled(8, 8, clRed));
  layers.GetLayer(1)->PosX = 16;
  layers.GetLayer(1)->PosY = 4;
  // The result reaches to 16 + 8 = 24 and 4 + 8 = 12. Pixel (20, 8) exists only in the red layer,
  // and (22, 1) lies in neither layer.
  layers.LayersFlatten();
  ASSERT_EQ(layers.LayersCount(), 1);
  TIEBitmap& flat = *layers.GetLayer(0)->GetBitmap();
  EXPECT_EQ(flat.GetWidth(), 24);
  EXPECT_EQ(flat.GetHeight(), 12);
  EXPECT_EQ(At(flat, 20, 8), (TIERGBTriple{0, 0, 255}));
  EXPECT_EQ(At(flat, 22, 1), (TIERGBTriple{255, 255, 255}));  // background
}

TEST(Layers, SyncSizeEnlargesSmallerLayers) {
  TIELayers layers(nullptr, Filled(10, 10, clWhite));
  layers.LayersAdd(Filled(15, 5, clRed));
  layers.LayersSync = true;
  // The common size takes the largest width and the largest height separately: 15 from the red
  // layer, 10 from the base. The red layer keeps its 5 rows opaque and gains 5 transparent ones
  // below.
  layers.LayersSyncSize();
  EXPECT_EQ(layers.GetLayersWidth(), 15);
  EXPECT_EQ(layers.GetLayersHeight(), 10);
  TIEBitmap& small = *layers.GetLayer(1)->GetBitmap();
  EXPECT_EQ(small.GetHeight(), 10);
  EXPECT_EQ(small.GetAlpha(3, 8), 0);
  EXPECT_EQ(small.GetAlpha(3, 2), 255);
}

}  // namespace
