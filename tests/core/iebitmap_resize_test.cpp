// Tests of size and alignment changes, canvas resizing and rectangle moves of the image
// container, in memory, in a temporary file and in a platform bitmap, and of failed
// allocations leaving the image as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "scoped_value.h"
#include "iebitmap_places.h"

namespace {

using kestrava::test::MakeImageIn;
using kestrava::test::Place;
using kestrava::test::PlaceHolds;
using kestrava::test::PlaceName;
using kestrava::test::ScopedValue;

using Pixel = std::vector<uint8_t>;

// The stored bytes of pixel (x, y); a 1-bit pixel as one byte 0 or 1.
Pixel PixelAt(TIEBitmap& image, int32_t x, int32_t y) {
  const uint8_t* row = image.GetScanline(y);
  // An empty result equals no expected pixel, so a row that cannot be had is counted as a
  // mismatch.
  if (row == nullptr) return {};
  // The leftmost pixel is the highest bit: x = 10 lies in byte 1 and is shifted down by 7 - 2 = 5.
  if (image.GetBitCount() == 1) return {static_cast<uint8_t>((row[x >> 3] >> (7 - (x & 7))) & 1)};
  const size_t n = static_cast<size_t>(image.GetBitCount() / 8);
  return Pixel(row + x * n, row + (x + 1) * n);
}

// A pixel that depends on its position, so that shifted or clipped content shows. Bytes never
// form a float NaN, so that ie32f samples compare as bytes too.
Pixel PatternPixel(TIEPixelFormat format, int32_t x, int32_t y) {
  if (format == ie1g) return {static_cast<uint8_t>((x * 7 + y * 13) % 3 == 0)};
  Pixel p(static_cast<size_t>(IEBitsPerPixel[format] / 8));
  // The mask limits each byte to 0 to 63. At (3, 1) the first byte is 33 + 29 + 1 = 63 and the
  // second, 68, wraps to 4. With bit 0x40 clear in the top byte, a float's exponent cannot be all
  // ones.
  for (size_t k = 0; k < p.size(); ++k) p[k] = static_cast<uint8_t>((x * 11 + y * 29 + k * 5 + 1) & 0x3F);
  return p;
}

void DrawPattern(TIEBitmap& image) {
  const TIEPixelFormat format = image.GetPixelFormat();
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    // Rows are taken pinned and released together after the last one, so no row pointer may be
    // used once ReleaseFileRegions has run.
    uint8_t* row = image.GetPinnedScanline(y);
    for (int32_t x = 0; x < image.GetWidth(); ++x) {
      const Pixel p = PatternPixel(format, x, y);
      if (format == ie1g) {
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
        // Sets or clears a single bit and keeps its seven neighbours, which belong to other
        // pixels: x = 10 gives the mask 0x20 in byte 1.
        row[x >> 3] = p[0] ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit);
      } else {
        std::memcpy(row + x * p.size(), p.data(), p.size());
      }
    }
  }
  image.ReleaseFileRegions();
}

// A 1-bit pixel needs its own case, because 1 / 8 is 0 and would give an empty pixel that matches
// nothing PixelAt returns for a readable row.
Pixel Zero(TIEPixelFormat format) { return Pixel(format == ie1g ? 1 : IEBitsPerPixel[format] / 8, 0); }

// Counts the pixels of image that differ from the expectation of (x, y).
template <class Expect>
int32_t Mismatches(TIEBitmap& image, Expect expect) {
  // Returning a count gives one failure per check instead of one per pixel. An image without rows
  // yields 0, so callers check the size separately.
  int32_t bad = 0;
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    for (int32_t x = 0; x < image.GetWidth(); ++x) {
      if (PixelAt(image, x, y) != expect(x, y)) ++bad;
    }
  }
  return bad;
}

constexpr TIEPixelFormat kAllFormats[] = {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ieRGB48, ieCIELab, ie32RGB};
constexpr Place kPlaces[] = {Place::Memory, Place::File, Place::PlatformBitmap};

// --- SetWidth and SetHeight -----------------------------------------------------------------

class SetSize : public ::testing::TestWithParam<std::tuple<TIEPixelFormat, Place>> {};

TEST_P(SetSize, KeepsTheTopLeftClearsNewAreaAndCarriesPaletteAndAlpha) {
  const auto [format, place] = GetParam();
  if (!PlaceHolds(place, format)) GTEST_SKIP() << "a platform bitmap cannot hold the format";
  struct Case {
    const char* name;
    bool width;  // SetWidth, else SetHeight
    int32_t value;
  };
  // The starting size is 37 x 23. In the 1-bit format the pixels 37 to 39 gained by "Wider" share
  // a byte with the old pixels 32 to 36, so clearing the new area by whole bytes would not be
  // enough.
  const Case cases[] = {{"Wider", true, 50}, {"Narrower", true, 9}, {"Taller", false, 31},
                        {"Lower", false, 4}, {"NarrowerThanOneByte", true, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = MakeImageIn(place, 37, 23, format);
    ASSERT_NE(image, nullptr);
    DrawPattern(*image);
    image->SetPaletteColor(5, TIERGBTriple{1, 2, 3});
    // The alpha channel is left out for platform bitmaps. After the resize this pointer serves
    // only as a flag and the channel is fetched again, since its storage may have been replaced.
    TIEBitmap* alpha = place == Place::PlatformBitmap ? nullptr : image->GetAlphaChannel();
    if (alpha != nullptr) DrawPattern(*alpha);
    const TIEBitmapLocation location = image->GetLocation();

    ASSERT_TRUE(c.width ? image->SetWidth(c.value) : image->SetHeight(c.value));
    EXPECT_EQ(image->GetWidth(), c.width ? c.value : 37);
    EXPECT_EQ(image->GetHeight(), c.width ? 23 : c.value);
    EXPECT_EQ(image->GetPixelFormat(), format);
    EXPECT_EQ(image->GetLocation(), location);
    EXPECT_FALSE(image->Full);
    auto expect = [&](TIEPixelFormat f) {
      // Old pixels stay at their coordinates and the rest is zero. The format is captured by value
      // because the returned function outlives the parameter of the outer one.
      return [f](int32_t x, int32_t y) { return x < 37 && y < 23 ? PatternPixel(f, x, y) : Zero(f); };
    };
    EXPECT_EQ(Mismatches(*image, expect(format)), 0);
    if (format == ie8p) {
      TIERGBTriple entry;
      image->GetPaletteColor(5, entry);
      EXPECT_EQ(entry, (TIERGBTriple{1, 2, 3}));
    }
    if (alpha != nullptr) {
      ASSERT_TRUE(image->HasAlphaChannel());
      TIEBitmap& a = *image->GetAlphaChannel();
      EXPECT_EQ(a.GetWidth(), image->GetWidth());
      EXPECT_EQ(a.GetHeight(), image->GetHeight());
      EXPECT_EQ(Mismatches(a, expect(ie8g)), 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SetSize,
    ::testing::Combine(::testing::ValuesIn(kAllFormats), ::testing::ValuesIn(kPlaces)),
    [](const auto& info) {
      // The parameter is a tuple of format and place, and both go into the name to keep the
      // combinations apart.
      return "Format" + std::to_string(std::get<0>(info.param)) + "_" + PlaceName(std::get<1>(info.param));
    });

TEST(SetSizeEmpty, AnEmptyImageOnlyRecordsTheValueUntilBothSidesAreKnown) {
  TIEBitmap image;
  ASSERT_TRUE(image.SetWidth(12));
  EXPECT_EQ(image.GetWidth(), 12);
  EXPECT_TRUE(image.IsEmpty());
  // With a format, the second side allocates.
  ASSERT_FALSE(image.Allocate(0, 5, ie8g));
  ASSERT_TRUE(image.SetWidth(12));
  ASSERT_TRUE(image.SetHeight(5));
  EXPECT_FALSE(image.IsEmpty());
  EXPECT_EQ(image.GetRowLen(), 12);
  EXPECT_EQ(Mismatches(image, [](int32_t, int32_t) { return Pixel{0}; }), 0);
  // A negative width is refused and the recorded width stays.
  EXPECT_FALSE(image.SetWidth(-1));
  EXPECT_EQ(image.GetWidth(), 12);
}

TEST(SetSizeWrapped, ACallersBlockIsCopiedNeverFreedOrChanged) {
  std::vector<uint8_t> block(8 * 4);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i);
  const std::vector<uint8_t> original = block;
  TIEBitmap image;
  image.EncapsulateMemory(block.data(), 8, 4, ie8g, true, true);
  // The wider rows do not fit the caller's block, so the image moves to storage of its own. The
  // Fill that follows must then leave the block untouched.
  ASSERT_TRUE(image.SetWidth(10));
  image.Fill(200);
  EXPECT_EQ(block, original);
  // The wrapped block's row order survives the copy.
  TIEBitmap again;
  again.EncapsulateMemory(block.data(), 8, 4, ie8g, true, true);
  ASSERT_TRUE(again.SetWidth(10));
  // Each byte of the block holds its own index, so row 1 starts with 8. Had the copy turned the
  // rows upside down, 16 would stand here.
  EXPECT_EQ(again.GetScanline(1)[0], 8);
  EXPECT_EQ(again.GetScanline(1)[9], 0);
}

// --- ResizeCanvas -----------------------------------------------------------------------------

class ResizeCanvas : public ::testing::TestWithParam<std::tuple<TIEPixelFormat, Place>> {};

TEST_P(ResizeCanvas, PlacesTheContentByAlignmentAndFillsTheBorder) {
  const auto [format, place] = GetParam();
  struct Case {
    const char* name;
    int32_t width, height, horizontal, vertical;
    // Centring halves the difference and drops the fraction towards zero: 10 to 15 wide gives 2,
    // and 10 to 5 gives -2, not -3. End alignment uses the full difference, as 15 - 10 = 5.
    // Negative values mean that the content is cut at the left or top.
    int32_t x, y;  // where the old top left lands
  };
  // The old image is 10 x 6.
  const Case cases[] = {
      {"GrowCentre", 15, 9, 1, 1, 2, 1},         {"GrowEnd", 15, 9, 2, 2, 5, 3},
      {"GrowStart", 15, 9, 0, 0, 0, 0},          {"ShrinkCentre", 5, 3, 1, 1, -2, -1},
      {"ShrinkEnd", 4, 2, 2, 2, -6, -4},         {"WiderAndLowerMixed", 13, 3, 1, 2, 1, -3},
      {"UnknownAlignmentIsStart", 12, 8, 7, -1, 0, 0},
  };
  // Fill values and the stored pixel they give.
  const double fill = format == ie24RGB ? 0x123456 : format == ie1g ? 1 : 77;
  // In ie24RGB the highest byte of the fill value is stored first. The other two formats have a
  // single sample and take the value as it is.
  const Pixel filled = format == ie24RGB ? Pixel{0x12, 0x34, 0x56} : format == ie1g ? Pixel{1} : Pixel{77};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = MakeImageIn(place, 10, 6, format);
    ASSERT_NE(image, nullptr);
    DrawPattern(*image);
    TIEBitmap* alpha = place == Place::PlatformBitmap ? nullptr : image->GetAlphaChannel();
    if (alpha != nullptr) DrawPattern(*alpha);

    // The 9 is the fill value for the alpha channel's border, separate from the one for the image.
    ASSERT_TRUE(image->ResizeCanvas(c.width, c.height, fill, 9, c.horizontal, c.vertical));
    ASSERT_EQ(image->GetWidth(), c.width);
    ASSERT_EQ(image->GetHeight(), c.height);
    auto expect = [&](TIEPixelFormat f, const Pixel& border) {
      return [&, f, border](int32_t x, int32_t y) {
        // Maps a new position back to the old image: with "GrowEnd", x = 5 comes from column 0 and
        // x = 4 gives -1, which is border.
        const int32_t sx = x - c.x, sy = y - c.y;
        return sx >= 0 && sx < 10 && sy >= 0 && sy < 6 ? PatternPixel(f, sx, sy) : border;
      };
    };
    EXPECT_EQ(Mismatches(*image, expect(format, filled)), 0);
    if (alpha != nullptr) {
      EXPECT_EQ(Mismatches(*image->GetAlphaChannel(), expect(ie8g, Pixel{9})), 0);
    }
  }
}

// These formats have 1, 8 and 24 bits, which a platform bitmap can hold, so the test needs no skip
// for the place.
INSTANTIATE_TEST_SUITE_P(
    Formats, ResizeCanvas,
    ::testing::Combine(::testing::Values(ie1g, ie8g, ie24RGB), ::testing::ValuesIn(kPlaces)),
    [](const auto& info) {
      return "Format" + std::to_string(std::get<0>(info.param)) + "_" + PlaceName(std::get<1>(info.param));
    });

// --- MoveRect -----------------------------------------------------------------------------------

TEST(MoveRect, MovesTheClippedRectangleAndFillsWhereItWas) {
  struct Case {
    const char* name;
    // Both corners belong to the rectangle. dx and dy are not distances but the position where the
    // corner (x1, y1) lands: "Apart" moves (1, 1) to (6, 2).
    int32_t x1, y1, x2, y2, dx, dy;
  };
  const Case cases[] = {
      {"Apart", 1, 1, 4, 3, 6, 2},
      {"OverlapDownRight", 2, 2, 7, 5, 4, 3},
      {"OverlapUpLeft", 4, 3, 9, 6, 2, 1},
      {"SourcePartlyOutside", -3, -2, 4, 3, 6, 4},
      {"TargetPartlyOutside", 0, 0, 5, 5, 9, 6},
      {"TargetBeforeTheImage", 3, 3, 8, 6, -2, -1},
      {"TargetOutsideOnlyFills", 0, 0, 3, 3, 20, 20},
      {"EmptyRectangleDoesNothing", 5, 5, 4, 4, 0, 0},
  };
  constexpr int32_t W = 12, H = 8;
  for (const TIEPixelFormat format : {ie1g, ie8g, ie24RGB}) {
    for (const Place place : {Place::Memory, Place::File}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " format " + std::to_string(format) + " " + PlaceName(place));
        auto image = MakeImageIn(place, W, H, format);
        ASSERT_NE(image, nullptr);
        DrawPattern(*image);
        // The model: every pixel of the clipped rectangle is filled, then moved by (dx - x1,
        // dy - y1) where the target is inside the image.
        std::vector<Pixel> model(W * H);
        for (int32_t y = 0; y < H; ++y)
          for (int32_t x = 0; x < W; ++x) model[y * W + x] = PatternPixel(format, x, y);
        // Pattern bytes never exceed 0x3F, so 0x40 cannot be mistaken for old content in the 8-bit
        // and 24-bit images.
        const Pixel filled = format == ie24RGB ? Pixel{0, 0, 0x40} : format == ie1g ? Pixel{1} : Pixel{0x40};
        const double fill = format == ie1g ? 1 : 0x40;
        auto inRect = [&](int32_t x, int32_t y) { return x >= c.x1 && x <= c.x2 && y >= c.y1 && y <= c.y2; };
        for (int32_t y = 0; y < H; ++y)
          for (int32_t x = 0; x < W; ++x)
            if (inRect(x, y)) model[y * W + x] = filled;
        // A second pass after all the filling, because moved pixels win where source and target
        // overlap. In "OverlapDownRight" the pixel (4, 3) is filled first and then receives the
        // old (2, 2). The values come from the pattern, not from the model, so no overwritten
        // pixel is read.
        for (int32_t y = 0; y < H; ++y) {
          for (int32_t x = 0; x < W; ++x) {
            // The offset is measured from the unclipped corner. In "SourcePartlyOutside" x1 is -3
            // and dx is 6, so column 0 goes to column 9.
            const int32_t tx = x + c.dx - c.x1, ty = y + c.dy - c.y1;
            if (inRect(x, y) && tx >= 0 && tx < W && ty >= 0 && ty < H)
              model[ty * W + tx] = PatternPixel(format, x, y);
          }
        }
        ASSERT_TRUE(image->MoveRect(c.x1, c.y1, c.x2, c.y2, c.dx, c.dy, fill));
        EXPECT_EQ(Mismatches(*image, [&](int32_t x, int32_t y) { return model[y * W + x]; }), 0);
      }
    }
  }
}

// --- SetBitAlignment ----------------------------------------------------------------------------

TEST(SetBitAlignment, LaysMemoryRowsOutAgainAndLeavesOtherPlacesAlone) {
  struct Case {
    const char* name;
    Place place;
    int32_t bits;
    bool result;
    // Five bytes are rounded up to the alignment: 5 for 8 bits, 6 for 16 and 16 for 128. Where the
    // change is refused the row keeps its 8 bytes from 32-bit alignment.
    int32_t rowLen;  // of a 5-pixel ie8g image afterwards
  };
  const Case cases[] = {
      {"MemoryBytes", Place::Memory, 8, true, 5},        {"Memory16", Place::Memory, 16, true, 6},
      {"Memory128", Place::Memory, 128, true, 16},       {"ZeroRefused", Place::Memory, 0, false, 8},
      {"NotWholeBytesRefused", Place::Memory, 12, false, 8},
      {"FileKeepsItsLayout", Place::File, 8, false, 8},  {"PlatformKeepsItsLayout", Place::PlatformBitmap, 8, false, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = MakeImageIn(c.place, 5, 3, ie8g);
    ASSERT_NE(image, nullptr);
    DrawPattern(*image);
    image->Fill(255);
    // Marks columns 1 and 2 of row 1, so rows copied with the wrong length would show as shifted
    // pixels.
    image->FillRect(1, 1, 2, 1, 3);
    // Unlike a change of size, after which Full is false, a new alignment must leave the flag as
    // it was.
    const bool full = image->Full;
    EXPECT_EQ(image->SetBitAlignment(c.bits), c.result);
    EXPECT_EQ(image->GetRowLen(), c.rowLen);
    EXPECT_EQ(Mismatches(*image, [](int32_t x, int32_t y) { return Pixel{uint8_t(y == 1 && x >= 1 && x <= 2 ? 3 : 255)}; }), 0);
    EXPECT_EQ(image->Full, full);
  }
  TIEBitmap empty;  // a new image starts in the file location, but has no rows to keep
  // Accepted although an image with rows in a file refuses it; the value is kept and used by the
  // Allocate below, giving rows of 5 bytes instead of 8.
  EXPECT_TRUE(empty.SetBitAlignment(8));
  ASSERT_TRUE(empty.Allocate(5, 3, ie8g));
  EXPECT_EQ(empty.GetRowLen(), 5);
}

// --- Failed allocations ---------------------------------------------------------------------------

TEST(ResizeFailure, NoStorageLeavesSizeAndPixelsAsTheyWere) {
  // With the file fallback and segmented allocation switched off, a block over the limit has
  // nowhere else to go and the allocation fails. The starting image needs 20 * 20 = 400 bytes and
  // fits below 4096.
  ScopedValue<bool> noFile(IEFileFallback, false);
  ScopedValue<bool> noSegments(IESegmentedAllocation, false);
  ScopedValue<int64_t> limit(IEPixelBlockLimit, int64_t{4096});
  auto image = MakeImageIn(Place::Memory, 20, 20, ie8g);
  ASSERT_NE(image, nullptr);
  DrawPattern(*image);
  image->GetAlphaChannel()->Fill(200);
  // Runs after each failed call on the same image, so damage done by one attempt would not be
  // hidden by a fresh start.
  auto unchanged = [&] {
    EXPECT_EQ(image->GetWidth(), 20);
    EXPECT_EQ(image->GetHeight(), 20);
    EXPECT_EQ(Mismatches(*image, [](int32_t x, int32_t y) { return PatternPixel(ie8g, x, y); }), 0);
    EXPECT_EQ(image->GetAlphaChannel()->GetWidth(), 20);
  };
  // 400 x 20 pixels need 8000 bytes, over the limit of 4096, and the same holds for the height
  // below. The canvas of 300 x 300 needs 90000.
  EXPECT_FALSE(image->SetWidth(400));
  unchanged();
  EXPECT_FALSE(image->SetHeight(400));
  unchanged();
  EXPECT_FALSE(image->ResizeCanvas(300, 300, 0, 0, 1, 1));
  unchanged();
  // An alignment of 4096 bytes makes 20 rows take 81920 bytes, so this fails for lack of storage
  // and not because the value is invalid.
  EXPECT_FALSE(image->SetBitAlignment(4096 * 8));
  unchanged();
}

}  // namespace
