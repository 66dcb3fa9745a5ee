// What sample values mean beyond the page's layout: alpha that is associated with the colours
// (8 and 16 bits alike), signed samples, and 16-bit samples stored with FillOrder 2. Each file
// is built entry by entry and restored by tiffcp in several layouts (compressed, separate
// planes, tiles); Pillow's decode of the same file is the oracle.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>

#include "tests/io/tiff/tiff_read_support.h"

namespace kestrava::test {
namespace {

constexpr int32_t kWidth = 21;
constexpr int32_t kHeight = 18;

// The layouts every source is stored in by tiffcp: from the source with contiguous samples,
// and (tiffcp cannot split 16-bit samples into planes itself) from the same pixels built with
// separate planes.
struct Layout {
  bool planar;
  std::vector<std::string> tiffcp;
};
const Layout kLayouts[] = {
    {false, {"-c", "none"}},
    {false, {"-c", "lzw:2"}},
    {false, {"-c", "packbits", "-t", "-w", "16", "-l", "16"}},
    {true, {"-c", "zip"}},
};

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

// A premultiplied RGBA pixel of 16-bit samples: alpha a, each colour a fraction of a.
std::array<uint32_t, 4> Premultiplied16(int32_t x, int32_t y) {
  if (x == 0 && y == 0) return {257, 257, 257, 1799};  // 1, 1, 1 over alpha 7 on the 8-bit scale
  const uint32_t a = uint32_t(x * 65535 / (kWidth - 1));
  return {a * uint32_t(y) / (kHeight - 1), a / 2, a * uint32_t(x % 5) / 4, a};
}

// A page of kWidth x kHeight pixels of `samples` samples of `bits` bits (pixels holding them
// contiguous, little-endian), stored contiguous or as separate planes in one strip each.
std::vector<uint8_t> Page(uint32_t bits, uint32_t samples, uint32_t photometric, const std::vector<uint8_t>& pixels,
                          std::vector<TiffBuilder::Entry> extra, bool planar) {
  TiffBuilder b;
  extra.push_back(b.ShortArray(258, std::vector<uint32_t>(samples, bits)));
  if (!planar) return OnePage(kWidth, kHeight, bits, samples, photometric, 1, pixels, extra);
  const size_t unit = bits / 8, stride = unit * samples;
  std::vector<uint32_t> offsets, counts;
  for (size_t p = 0; p < samples; ++p) {
    std::vector<uint8_t> plane;
    for (size_t i = p * unit; i < pixels.size(); i += stride) plane.insert(plane.end(), &pixels[i], &pixels[i] + unit);
    offsets.push_back(b.Data(plane));
    counts.push_back(uint32_t(plane.size()));
  }
  std::vector<TiffBuilder::Entry> entries = {
      b.Long(256, {kWidth}),  b.Long(257, {kHeight}),      b.Short(259, {1}),        b.Short(262, {photometric}),
      b.LongArray(273, offsets), b.Short(277, {samples}), b.Long(278, {kHeight}), b.LongArray(279, counts),
      b.Short(284, {2})};
  entries.insert(entries.end(), extra.begin(), extra.end());
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& c) { return a.tag < c.tag; });
  b.AddIFD(entries);
  return b.bytes;
}

// Stores the same pixels in every layout, reads every copy with the program and with Pillow,
// and hands both to check.
void ForEachLayout(uint32_t bits, uint32_t samples, uint32_t photometric, const std::vector<uint8_t>& pixels,
                   const std::vector<TiffBuilder::Entry>& extra,
                   const std::function<void(const TiffRead&, const PillowImage&)>& check, bool wantMask = false) {
  if (!HaveTool("tiffcp")) GTEST_SKIP() << "tiffcp missing";
  TempDir dir;
  for (const bool planar : {false, true})
    WriteFileBytes(dir / (planar ? "planar.tif" : "contig.tif"), Page(bits, samples, photometric, pixels, extra, planar));
  for (const Layout& layout : kLayouts) {
    std::string name = layout.planar ? "planar " : "";
    for (const std::string& a : layout.tiffcp) name += a + " ";
    SCOPED_TRACE(name);
    const auto file = dir / (TestName(name) + ".tif");
    std::vector<std::string> argv = {"tiffcp"};
    argv.insert(argv.end(), layout.tiffcp.begin(), layout.tiffcp.end());
    argv.insert(argv.end(), {(dir / (layout.planar ? "planar.tif" : "contig.tif")).string(), file.string()});
    ASSERT_EQ(RunTool(argv), 0);
    const auto oracle = PillowDecode(file);
    if (!oracle) GTEST_SKIP() << "Pillow missing";
    ASSERT_EQ(oracle->width, kWidth);
    ASSERT_EQ(oracle->height, kHeight);
    const TiffRead r = ReadTiffFile(file, TiffReadOptions().Native().WantMask(wantMask));
    ASSERT_FALSE(r.aborted);
    check(r, *oracle);
  }
}

// Associated alpha: the colours are divided by the alpha as Pillow does, and the alpha goes
// into the mask, at 16 bits as at 8.
TEST(TiffReadSampleMeaning, AssociatedAlphaIsDividedOutAtEveryDepth) {
  for (const uint32_t bits : {8u, 16u}) {
    SCOPED_TRACE(std::to_string(bits) + " bits");
    std::vector<uint8_t> pixels;
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x)
        for (const uint32_t v : Premultiplied16(x, y)) {
          if (bits == 16)
            Put16(pixels, v);
          else
            pixels.push_back(uint8_t(v >> 8));
        }
    ForEachLayout(
        bits, 4, 2, pixels, {TiffBuilder().Short(338, {1})},
        [&](const TiffRead& r, const PillowImage& oracle) {
          ASSERT_EQ(oracle.mode, "RGBA");
          ASSERT_TRUE(r.mask);
          for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
              const int64_t* want = &oracle.values[size_t(y * kWidth + x) * 4];
              const TIERGBTriple c = r.image->GetPixelAsRGB(x, y);
              const uint8_t alpha = r.mask->GetPixel(x, y);
              ASSERT_EQ(alpha, want[3]) << x << "," << y;
              // Pillow divides the high bytes of 16-bit samples, the reader whole samples: the
              // fewer levels alpha has in a byte, the further Pillow's colour may lie off.
              const int tolerance = bits == 16 ? 1 + 512 / std::max<int>(alpha, 1) : 0;
              ASSERT_NEAR(c.r, want[0], tolerance) << x << "," << y;
              ASSERT_NEAR(c.g, want[1], tolerance) << x << "," << y;
              ASSERT_NEAR(c.b, want[2], tolerance) << x << "," << y;
            }
          EXPECT_EQ(r.image->GetPixelAsRGB(0, 0), (TIERGBTriple{36, 36, 36}));
        },
        true);
  }
}

// Signed samples are shown offset by half their range: the lowest value black, zero mid-grey,
// the highest white, so that a slightly negative value lies next to zero.
TEST(TiffReadSampleMeaning, SignedSamplesAreOffsetByHalfTheRange) {
  std::vector<uint8_t> pixels;
  std::vector<int32_t> values;
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      const int32_t v = (x == 0 && y == 0) ? -32768 : (x == 1 && y == 0) ? -1 : (x - 10) * 3000 + y * 17;
      values.push_back(v);
      Put16(pixels, uint32_t(v) & 0xFFFF);
    }
  TiffBuilder b;
  ForEachLayout(16, 1, 1, pixels, {b.Short(339, {2})},
                [&](const TiffRead& r, const PillowImage& oracle) {
                  ASSERT_EQ(r.image->GetPixelFormat(), ie16g);
                  for (int32_t y = 0; y < kHeight; ++y) {
                    const auto* row = reinterpret_cast<const uint16_t*>(r.image->GetScanline(y));
                    for (int32_t x = 0; x < kWidth; ++x) {
                      const int64_t want = oracle.values[size_t(y * kWidth + x)];
                      ASSERT_EQ(want, values[size_t(y * kWidth + x)]);
                      ASSERT_EQ(row[x], want + 32768) << x << "," << y;
                    }
                  }
                });
  // At 8 bits, which Pillow does not read, the same rule on the values the file was built from.
  std::vector<uint8_t> bytes;
  for (int32_t v : values) bytes.push_back(uint8_t(int8_t(v / 300)));
  const TiffRead r = ReadTiffBytes(OnePage(kWidth, kHeight, 8, 1, 1, 1, bytes, {b.Short(339, {2})}),
                                   TiffReadOptions().Native());
  ASSERT_FALSE(r.aborted);
  ASSERT_EQ(r.image->GetPixelFormat(), ie8g);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x)
      ASSERT_EQ(r.image->GetScanline(y)[x], int8_t(bytes[size_t(y * kWidth + x)]) + 128) << x << "," << y;
}

// A 16-bit page written with FillOrder 2 holds every byte bit-reversed, uncompressed as
// compressed; the reader restores the values as Pillow does.
TEST(TiffReadSampleMeaning, FillOrder2SixteenBitSamplesAreRestored) {
  std::vector<uint8_t> pixels;
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) Put16(pixels, uint32_t(x * 3001 + y * 257 + 0x0102));
  // tiffcp keeps the page's FillOrder and stores every copy with its bytes bit-reversed.
  ForEachLayout(16, 1, 1, pixels, {TiffBuilder().Short(266, {2})}, [&](const TiffRead& r, const PillowImage& oracle) {
    ASSERT_EQ(r.image->GetPixelFormat(), ie16g);
    for (int32_t y = 0; y < kHeight; ++y) {
      const auto* row = reinterpret_cast<const uint16_t*>(r.image->GetScanline(y));
      for (int32_t x = 0; x < kWidth; ++x) ASSERT_EQ(row[x], oracle.values[size_t(y * kWidth + x)]) << x << "," << y;
    }
  });
}

}  // namespace
}  // namespace kestrava::test
