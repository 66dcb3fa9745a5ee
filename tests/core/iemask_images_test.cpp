// Tests of the selection mask working with images: limiting a selection by an 8-bit image,
// copying selected pixels between full-size and box-sized images of every format (in memory
// and in the file location, images smaller than the box included), and writing alpha
// channels from the selection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/iemask.h"
#include "tests/core/iebitmap_places.h"
#include "tests/core/iemask_pattern.h"

namespace {

using namespace kestrava::test;

// Indexed by TIEPixelFormat, so the entries must stay in the order of that enum. If the count
// grows without a new entry here, the missing size is silently 0. Pixels reads ie1g bit by bit and
// does not look it up.
constexpr int32_t kBytesPerPixel[IEPixelFormatCount] = {0, 0, 1, 1, 2, 3, 4, 4, 6, 3, 4};

// Short names for the geometry of the shared pattern mask. The box edges are inclusive, hence the
// + 1 wherever a width or height is derived from them.
constexpr int32_t kMaskWidth = kPatternWidth, kMaskHeight = kPatternHeight;
constexpr int32_t kBoxLeft = kPatternLeft, kBoxTop = kPatternTop, kBoxRight = kPatternRight,
                  kBoxBottom = kPatternBottom;

// Each pixel's bytes (a 1-bit pixel as one byte 0 or 1), [y][x].
using PixelTable = std::vector<std::vector<std::vector<uint8_t>>>;

// Copies the bytes out of the image, so a table taken before an operation can still be compared
// after the image has been overwritten.
PixelTable Pixels(TIEBitmap& image) {
  const TIEPixelFormat format = image.GetPixelFormat();
  PixelTable table(static_cast<size_t>(image.GetHeight()));
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    const uint8_t* row = image.GetScanline(y);
    for (int32_t x = 0; x < image.GetWidth(); ++x) {
      if (format == ie1g) {
        // The leftmost pixel is the highest bit of its byte: x = 0 reads bit 7.
        table[y].push_back({static_cast<uint8_t>((row[x / 8] >> (7 - x % 8)) & 1)});
      } else {
        const int32_t b = kBytesPerPixel[format];
        table[y].emplace_back(row + x * b, row + (x + 1) * b);
      }
    }
  }
  return table;
}

// What a masked copy does to one pixel.
enum class Effect { Nothing, Copy, Blend };

// Pairs a mask depth and an image format with the effect the copy must have on selected pixels.
struct CopyCase {
  const char* name;
  int32_t depth;
  TIEPixelFormat format;
  Effect effect;
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

// A 1-bit mask copies in each listed format except ie32RGB. An 8-bit mask blends the three formats
// with 8-bit samples listed here, copies ie1g, whose pixels have no in-between values, and leaves
// the others untouched. For ie8p the blend works on the stored index bytes themselves.
const CopyCase kCopyCases[] = {
    {"Bit1_RGB24", 1, ie24RGB, Effect::Copy},      {"Bit1_Gray8", 1, ie8g, Effect::Copy},
    {"Bit1_Palette8", 1, ie8p, Effect::Copy},      {"Bit1_BlackWhite", 1, ie1g, Effect::Copy},
    {"Bit1_Gray16", 1, ie16g, Effect::Copy},       {"Bit1_Float", 1, ie32f, Effect::Copy},
    {"Bit1_CMYK", 1, ieCMYK, Effect::Copy},        {"Bit1_RGB48", 1, ieRGB48, Effect::Copy},
    {"Bit1_Lab", 1, ieCIELab, Effect::Copy},       {"Bit1_RGB32", 1, ie32RGB, Effect::Nothing},
    {"Bit8_RGB24", 8, ie24RGB, Effect::Blend},     {"Bit8_Gray8", 8, ie8g, Effect::Blend},
    {"Bit8_Palette8", 8, ie8p, Effect::Blend},     {"Bit8_BlackWhite", 8, ie1g, Effect::Copy},
    {"Bit8_Gray16", 8, ie16g, Effect::Nothing},    {"Bit8_CMYK", 8, ieCMYK, Effect::Nothing},
    {"Bit8_RGB32", 8, ie32RGB, Effect::Nothing},
};

// Sizes of the full-size and the box-sized image: exact, or smaller than the mask and the box
// so that the copy must clip to both.
struct Sizes {
  const char* name;
  int32_t fullWidth, fullHeight, boxWidth, boxHeight;
};

// One image at a time is made too small, so clipping to the full-size image and clipping to the
// box-sized one are tested separately, each as source and as destination.
const Sizes kSizes[] = {
    {"Exact", kMaskWidth, kMaskHeight, kBoxRight - kBoxLeft + 1, kBoxBottom - kBoxTop + 1},
    {"SmallFullSize", 7, 5, kBoxRight - kBoxLeft + 1, kBoxBottom - kBoxTop + 1},
    {"SmallBoxSize", kMaskWidth, kMaskHeight, 4, 3},
};

void PrintTo(const Sizes& s, std::ostream* os) { *os << s.name; }

class MaskedCopy : public ::testing::TestWithParam<std::tuple<CopyCase, Sizes, Place>> {};

// Runs one copy and checks every destination pixel against the rule, pixel by pixel.
void CheckCopy(TIEMask& mask, TIEBitmap& dest, TIEBitmap& source,
               bool destBoxRelative, bool sourceBoxRelative, Effect effect) {
  // Different seeds for source and destination let a copied byte be told from one left alone.
  WriteBytePattern(source, 1);
  WriteBytePattern(dest, 101);
  const PixelTable from = Pixels(source);
  // Starts as the destination before the copy; the loop then changes just the pixels the rule
  // reaches, so stray writes elsewhere show up as differences.
  PixelTable expected = Pixels(dest);
  // A box-relative image has its pixel (0, 0) at the box's top-left corner, while a full-size
  // image shares the mask's coordinates. These offsets turn a mask position into an image position
  // for either kind.
  const int32_t sx0 = sourceBoxRelative ? kBoxLeft : 0, sy0 = sourceBoxRelative ? kBoxTop : 0;
  const int32_t dx0 = destBoxRelative ? kBoxLeft : 0, dy0 = destBoxRelative ? kBoxTop : 0;
  for (int32_t y = kBoxTop; y <= kBoxBottom; ++y)
    for (int32_t x = kBoxLeft; x <= kBoxRight; ++x) {
      const int32_t sx = x - sx0, sy = y - sy0, dx = x - dx0, dy = y - dy0;
      // Upper limits are enough: x and y start at the box corner, so subtracting the offset cannot
      // go below 0 for a box inside the mask.
      if (sx >= source.GetWidth() || sy >= source.GetHeight() || dx >= dest.GetWidth() || dy >= dest.GetHeight())
        continue;
      const int32_t m = MaskWeight(mask, x, y);
      if (m == 0 || effect == Effect::Nothing) continue;
      std::vector<uint8_t>& d = expected[dy][dx];
      const std::vector<uint8_t>& s = from[sy][sx];
      for (size_t c = 0; c < d.size(); ++c) {
        // The difference is scaled by m / 256 and rounded down, also when negative. With d = 200,
        // s = 100 and m = 128 the result is 150; with d = 100 and s = 99 the step is -0.5, rounded
        // to -1, giving 99 where truncation would leave 100.
        d[c] = effect == Effect::Copy
                   ? s[c]
                   : static_cast<uint8_t>(d[c] + static_cast<int>(std::floor((s[c] - d[c]) * m / 256.0)));
      }
    }
  // The last argument asks for alpha as well; being false, it must not give the destination an
  // alpha channel.
  mask.CopyMaskedPixels(dest, source, destBoxRelative, sourceBoxRelative, false);
  EXPECT_EQ(Pixels(dest), expected);
  EXPECT_FALSE(dest.HasAlphaChannel());
}

// Both directions use the same two images. CheckCopy writes fresh patterns into them first, so the
// second run does not depend on the first.
TEST_P(MaskedCopy, SelectedPixelsFollowTheRuleInBothDirections) {
  const auto& [c, sizes, place] = GetParam();
  auto mask = PatternMask(c.depth);
  ASSERT_NE(mask, nullptr);
  // Both images are in the same place, so a file-located source is always paired with a
  // file-located destination.
  auto full = MakeImageIn(place, sizes.fullWidth, sizes.fullHeight, c.format);
  auto box = MakeImageIn(place, sizes.boxWidth, sizes.boxHeight, c.format);
  ASSERT_NE(full, nullptr);
  ASSERT_NE(box, nullptr);
  {
    SCOPED_TRACE("full-size into box-sized");
    CheckCopy(*mask, *box, *full, true, false, c.effect);
  }
  {
    SCOPED_TRACE("box-sized into full-size");
    CheckCopy(*mask, *full, *box, false, true, c.effect);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, MaskedCopy,
                         ::testing::Combine(::testing::ValuesIn(kCopyCases), ::testing::ValuesIn(kSizes),
                                            ::testing::Values(Place::Memory, Place::File)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name + "_" + PlaceName(std::get<2>(info.param));
                         });

TEST(MaskedCopyFormats, DifferentFormatsCopyNothing) {
  auto mask = PatternMask(1);
  // The sizes are equal, so the format is the one thing that can stop the copy.
  TIEBitmap rgb(kMaskWidth, kMaskHeight, ie24RGB), grey(kMaskWidth, kMaskHeight, ie8g);
  WriteBytePattern(rgb, 3);
  WriteBytePattern(grey, 4);
  const PixelTable before = Pixels(grey);
  mask->CopyMaskedPixels(grey, rgb, false, false, false);
  EXPECT_EQ(Pixels(grey), before);
}

TEST(MaskedCopyFormats, AnEmptyMaskOrImageCopiesNothing) {
  TIEMask empty;
  // Allocated but never filled, so the mask has a size and no selected pixel.
  ASSERT_TRUE(empty.AllocateBits(kMaskWidth, kMaskHeight, 1));
  TIEBitmap a(kMaskWidth, kMaskHeight, ie8g), b(kMaskWidth, kMaskHeight, ie8g), none;
  WriteBytePattern(a, 1);
  WriteBytePattern(b, 2);
  const PixelTable before = Pixels(b);
  // Alpha is requested here, and still no channel may appear when nothing is selected.
  empty.CopyMaskedPixels(b, a, false, false, true);
  EXPECT_EQ(Pixels(b), before);
  EXPECT_FALSE(b.HasAlphaChannel());
  auto mask = PatternMask(8);
  mask->CopyMaskedPixels(b, none, false, false, false);
  // The image without pixels is tried as source in the call above and as destination here, this
  // time with alpha requested.
  mask->CopyMaskedPixels(none, a, false, false, true);
  EXPECT_EQ(Pixels(b), before);
}

// --- Alpha from the selection ----------------------------------------------------------------

class SelectionAlpha : public ::testing::TestWithParam<int32_t> {};

TEST_P(SelectionAlpha, SelectedPixelsTakeTheSourceAlphaLimitedByTheMask) {
  const int32_t depth = GetParam();
  auto mask = PatternMask(depth);
  for (bool sourceHasAlpha : {false, true}) {
    SCOPED_TRACE(sourceHasAlpha ? "source with alpha" : "source without alpha");
    TIEBitmap source(kMaskWidth, kMaskHeight, ie24RGB);
    TIEBitmap dest(kBoxRight - kBoxLeft + 1, kBoxBottom - kBoxTop + 1, ie24RGB);
    WriteBytePattern(source, 5);
    // GetAlphaChannel creates the channel when there is none, so it may be called on the source
    // just in the case that wants one.
    if (sourceHasAlpha) WriteBytePattern(*source.GetAlphaChannel(), 77);
    ASSERT_EQ(source.HasAlphaChannel(), sourceHasAlpha);
    // The destination is box-relative and the source full-size, which is why the loop subtracts
    // the box corner for the destination alone.
    mask->WriteSelectionAlpha(dest, source, true, false);
    ASSERT_TRUE(dest.HasAlphaChannel());
    TIEBitmap* alpha = dest.GetAlphaChannel();
    // The channel must not be flagged as full, because the selection does not cover it at full
    // strength.
    EXPECT_FALSE(alpha->Full);
    for (int32_t y = kBoxTop; y <= kBoxBottom; ++y)
      for (int32_t x = kBoxLeft; x <= kBoxRight; ++x) {
        const int32_t m = MaskWeight(*mask, x, y);
        // The condition also avoids calling GetAlphaChannel on a source without alpha, which would
        // create one. Such a source counts as opaque, 255.
        const int32_t a = sourceHasAlpha ? source.GetAlphaChannel()->GetScanline(y)[x] : 255;
        // The smaller of the two values wins: alpha 200 under weight 128 gives 128, and alpha 77
        // under weight 128 stays 77.
        EXPECT_EQ(alpha->GetScanline(y - kBoxTop)[x - kBoxLeft], m == 0 ? 0 : std::min(a, m)) << x << "," << y;
      }
  }
}

TEST_P(SelectionAlpha, CopyingWithAlphaWritesBothAndClipsToSmallImages) {
  auto mask = PatternMask(GetParam());
  TIEBitmap source(kMaskWidth, kMaskHeight, ie8g);
  TIEBitmap dest(3, 2, ie8g);  // smaller than the box
  WriteBytePattern(source, 9);
  WriteBytePattern(dest, 10);
  // With the alpha flag set, one call writes both pixels and alpha, and both must stop at the 3 x
  // 2 destination.
  mask->CopyMaskedPixels(dest, source, true, false, true);
  ASSERT_TRUE(dest.HasAlphaChannel());
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) {
      const int32_t m = MaskWeight(*mask, x + kBoxLeft, y + kBoxTop);
      // The source has no alpha and counts as 255, so the limit is the mask weight alone.
      EXPECT_EQ(dest.GetAlphaChannel()->GetScanline(y)[x], m == 0 ? 0 : m) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, SelectionAlpha, ::testing::Values(1, 8),
                         [](const auto& info) { return std::to_string(info.param) + "bit"; });

// --- Intersection with an image --------------------------------------------------------------

struct IntersectCase {
  // The offset may be negative or put the image wholly outside the mask.
  const char* name;
  int32_t x, y;  // where the image's top-left pixel lies over the mask
};

void PrintTo(const IntersectCase& c, std::ostream* os) { *os << c.name; }

class MaskIntersect : public ::testing::TestWithParam<std::tuple<IntersectCase, int32_t>> {};

TEST_P(MaskIntersect, LimitsTheSelectionWhereTheImageLies) {
  const auto& [c, depth] = GetParam();
  TIEMask mask;
  ASSERT_TRUE(mask.AllocateBits(10, 8, depth));
  // 200 lies between the image's values, so the 8-bit run shows both outcomes: 240 leaves the mask
  // at 200, while 120 lowers it.
  mask.Fill(depth == 1 ? 255 : 200);
  TIEBitmap image(6, 5, ie8g);
  // A zero falls wherever col + i is divisible by 3. The other values depend on the column and
  // wrap at 256: column 4 gives 300, stored as 44, which is still nonzero.
  for (int32_t i = 0; i < 5; ++i)
    for (int32_t col = 0; col < 6; ++col) image.GetScanline(i)[col] = static_cast<uint8_t>((col + i) % 3 == 0 ? 0 : 60 * (col + 1));
  mask.IntersectWithBitmap(image, c.x, c.y, true);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 10; ++x) {
      const int32_t col = x - c.x, row = y - c.y;
      const bool covered = col >= 0 && col < 6 && row >= 0 && row < 5;
      // Mask pixels the image does not cover keep their value; 255 as the limit expresses that,
      // since the minimum then changes nothing.
      const int32_t v = covered ? image.GetScanline(row)[col] : 255;
      if (depth == 8) {
        EXPECT_EQ(mask.GetPixel(x, y), std::min(200, v)) << x << "," << y;
      } else {
        // A 1-bit mask has no partial values, so any nonzero image byte keeps the pixel selected.
        EXPECT_EQ(mask.IsPixelSelected(x, y), v != 0) << x << "," << y;
      }
    }
  // A 1-bit mask that the image leaves whole is still full; 200 never is.
  const bool coversAZero = c.x > -6 && c.x < 10 && c.y > -5 && c.y < 8;
  // Checking for an overlap is enough, because the overlapping part in each of these cases
  // contains a zero. LeftAndAbove, for example, covers image column 3 in row 3, where the sum is
  // 6.
  EXPECT_EQ(mask.Full, depth == 1 && !coversAZero);
  EXPECT_FALSE(mask.IsEmpty());
}

// FarAway uses offsets of 2^30 in both directions, large enough to miss the mask but small enough
// that the test's own subtractions fit in int32_t.
INSTANTIATE_TEST_SUITE_P(Offsets, MaskIntersect,
                         ::testing::Combine(::testing::Values(IntersectCase{"Inside", 2, 1},
                                                              IntersectCase{"PastRightAndBottom", 7, 5},
                                                              IntersectCase{"LeftAndAbove", -3, -2},
                                                              IntersectCase{"FarAway", 1 << 30, -(1 << 30)}),
                                            ::testing::Values(1, 8)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(std::get<1>(info.param)) + "bit";
                         });

TEST(MaskIntersectBox, RecalculatesTheBoxWhenAskedAndAlwaysTheFullFlag) {
  TIEMask mask;
  ASSERT_TRUE(mask.AllocateBits(10, 8, 8));
  mask.Fill(255);
  TIEBitmap opaque(10, 8, ie8g);
  opaque.Fill(255);
  // An image of 255 changes no pixel, so the mask must still count as full afterwards.
  mask.IntersectWithBitmap(opaque, 0, 0, false);
  EXPECT_TRUE(mask.Full);
  TIEBitmap window(10, 8, ie8p);
  window.Fill(0);
  // The corners are inclusive, so the window spans columns 2 to 4 and rows 3 to 5, which is the
  // box expected below.
  window.FillRect(2, 3, 4, 5, 9);
  mask.IntersectWithBitmap(window, 0, 0, false);
  EXPECT_FALSE(mask.Full);
  EXPECT_EQ(mask.GetX1(), 0) << "the box is kept unless asked";
  // Repeating the intersection changes no pixel, as the minimum with the same values is the same
  // again; what changes is the box, now that it is asked for.
  mask.IntersectWithBitmap(window, 0, 0, true);
  EXPECT_EQ(mask.GetX1(), 2);
  EXPECT_EQ(mask.GetY1(), 3);
  EXPECT_EQ(mask.GetX2(), 4);
  EXPECT_EQ(mask.GetY2(), 5);
  // The minimum of 255 and the window's value 9. The ie8p index byte is used directly as the
  // limit.
  EXPECT_EQ(mask.GetPixel(3, 4), 9);
}

TEST(MaskIntersectBox, OtherFormatsChangeNothing) {
  TIEMask mask;
  ASSERT_TRUE(mask.AllocateBits(6, 4, 8));
  mask.Fill(255);
  for (TIEPixelFormat format : {ie24RGB, ie1g, ie16g}) {
    TIEBitmap image(6, 4, format);
    // A zero image would clear the mask if its format were accepted, so an untouched mask shows
    // that the call was ignored.
    image.Fill(0);
    mask.IntersectWithBitmap(image, 0, 0, true);
    EXPECT_TRUE(mask.Full) << static_cast<int>(format);
    EXPECT_EQ(mask.GetPixel(2, 2), 255);
  }
}

}  // namespace
