// Tests of the filtered resample and its neighbours: every filter against Pillow (with the
// source box that gives Pillow this resample's corner-to-corner scale) or ImageMagick, the
// kernels' special cases, the size rules of the component, projections, the box average and
// the alpha channel.
#include "processing/ieresample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/iebitmap.h"
#include "core/iebits.h"
#include "processing/vavodivproc.h"
#include "tests/support/image_oracles.h"

namespace {

using namespace kestrava::test;

void FillSmooth(TIEBitmap& image) {
  for (int32_t y = 0; y < image.GetHeight(); ++y)
    for (int32_t x = 0; x < image.GetWidth(); ++x) {
      const auto r = static_cast<uint8_t>(128 + 100 * std::sin(x / 6.0 + y / 23.0));
      const auto g = static_cast<uint8_t>(128 + 100 * std::cos(y / 5.0));
      const auto b = static_cast<uint8_t>((x * 3 + y) % 256);
      image.SetPixelRGB(x, y, uint32_t(r) << 16 | uint32_t(g) << 8 | b);
    }
}

double Psnr(TIEBitmap& a, TIEBitmap& b) {
  double sum = 0;
  int64_t n = 0;
  for (int32_t y = 0; y < a.GetHeight(); ++y)
    for (int32_t x = 0; x < a.GetWidth(); ++x) {
      const TIERGBTriple p = a.GetPixelAsRGB(x, y), q = b.GetPixelAsRGB(x, y);
      for (const int d : {p.r - q.r, p.g - q.g, p.b - q.b}) sum += double(d) * d;
      n += 3;
    }
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(n) / sum);
}

// Pillow's resize for each job "width height filter scale": scale "corners" maps destination
// pixel i onto source position i x (sw - 1) / (dw - 1), the two-pass filter's scale, through a
// source box that reaches outside the picture (so the picture is first mirrored outward, as the
// filter mirrors at its edges); "edges" is Pillow's own edge-to-edge scale. The results are
// written one after the other.
constexpr char kPillowResize[] = R"(
import sys, numpy as np
from PIL import Image
w, h = int(sys.argv[2]), int(sys.argv[3])
a = np.frombuffer(open(sys.argv[1], 'rb').read(), np.uint8).reshape(h, w, 3)
m = 24
img = Image.fromarray(np.pad(a, ((m, m), (m, m), (0, 0)), mode='reflect')[..., ::-1].copy())
out = b''
for job in sys.argv[4].split(';'):
    dw, dh, filt, scale = job.split()
    dw, dh = int(dw), int(dh)
    if scale == 'corners':
        kx, ky = (w - 1) / (dw - 1), (h - 1) / (dh - 1)
        x0, y0 = m + 0.5 - 0.5 * kx, m + 0.5 - 0.5 * ky
        box = (x0, y0, x0 + dw * kx, y0 + dh * ky)
    else:
        box = (m, m, m + w, m + h)
    out += img.resize((dw, dh), getattr(Image, filt), box=box).tobytes('raw', 'BGR')
open(sys.argv[5], 'wb').write(out)
)";

struct PillowJob {
  int32_t w, h;
  std::string filter;
  bool cornerScale;
};

bool PillowResizeEach(TIEBitmap& image, const std::vector<PillowJob>& jobs, std::vector<std::unique_ptr<TIEBitmap>>& results) {
  TempDir dir;
  const std::vector<uint8_t> bytes = PackedPixels(image);
  WriteFileBytes(dir / "in", std::vector<unsigned char>(bytes.begin(), bytes.end()));
  std::string list;
  for (const PillowJob& job : jobs) {
    list += (list.empty() ? "" : ";") + std::to_string(job.w) + " " + std::to_string(job.h) + " " + job.filter +
            (job.cornerScale ? " corners" : " edges");
  }
  if (RunTool({kDebianPython, "-c", kPillowResize, (dir / "in").string(), std::to_string(image.GetWidth()),
               std::to_string(image.GetHeight()), list, (dir / "out").string()}) != 0)
    return false;
  const std::vector<unsigned char> out = ReadFileBytes(dir / "out");
  size_t at = 0;
  for (const PillowJob& job : jobs) {
    auto result = std::make_unique<TIEBitmap>(job.w, job.h, ie24RGB);
    const size_t rowBytes = size_t(job.w) * 3;
    if (out.size() < at + rowBytes * size_t(job.h)) return false;
    for (int32_t y = 0; y < job.h; ++y, at += rowBytes) std::memcpy(result->GetScanline(y), out.data() + at, rowBytes);
    results.push_back(std::move(result));
  }
  return true;
}

TEST(ResampleFilters, EveryFilterAgreesWithPillowOrImageMagick) {
  if (!HaveTool("convert") || !HavePythonModules("PIL, numpy")) GTEST_SKIP() << "ImageMagick or Pillow missing";
  // Pillow takes the two-pass filter's corner-to-corner scale through its source box; the
  // area and fast routines scale edge to edge as Pillow does by itself, and they average where
  // they shrink (Pillow's BOX). ImageMagick scales edge to edge only, so against the two-pass
  // filters its pictures sit up to half a destination pixel apart and the PSNR is lower.
  struct Case {
    TResampleFilter filter;
    const char* shrinkOracle;  // Pillow filter, or ImageMagick's when magick is set
    const char* growOracle;
    bool magick;
    bool cornerScale;
    double minShrink, minGrow;
  };
  const Case cases[] = {
      {rfTriangle, "BILINEAR", "BILINEAR", false, true, 42, 45},
      {rfLanczos3, "LANCZOS", "LANCZOS", false, true, 42, 45},
      {rfNearest, "BOX", "BOX", false, true, 40, 60},
      {rfLinear, "BILINEAR", "BILINEAR", false, true, 42, 45},
      {rfHermite, "Hermite", "Hermite", true, false, 26, 39},
      {rfBell, "Quadratic", "Quadratic", true, false, 26, 39},
      {rfBSpline, "Spline", "Spline", true, false, 26, 39},
      {rfMitchell, "Mitchell", "Mitchell", true, false, 26, 39},
      {rfBilinear, "BOX", "BILINEAR", false, false, 30, 30},
      {rfBicubic, "BOX", "BICUBIC", false, false, 30, 30},
      {rfFastLinear, "BOX", "BILINEAR", false, false, 28, 28},
  };
  TIEBitmap picture(160, 120, ie24RGB);
  FillSmooth(picture);
  struct Size {
    int32_t w, h;
    const char* name;
  };
  const Size sizes[] = {{40, 30, "shrink"}, {247, 181, "grow"}};
  // All oracle pictures in one run of Pillow and one of ImageMagick.
  std::vector<PillowJob> pillowJobs;
  std::vector<std::vector<std::string>> magickJobs;
  for (const Size& size : sizes) {
    for (const Case& c : cases) {
      const std::string oracle = size.w < picture.GetWidth() ? c.shrinkOracle : c.growOracle;
      if (c.magick) {
        magickJobs.push_back({"-filter", oracle, "-resize", std::to_string(size.w) + "x" + std::to_string(size.h) + "!"});
      } else {
        pillowJobs.push_back({size.w, size.h, oracle, c.cornerScale});
      }
    }
  }
  std::vector<std::unique_ptr<TIEBitmap>> pillow, magick;
  ASSERT_TRUE(PillowResizeEach(picture, pillowJobs, pillow));
  ASSERT_TRUE(MagickConvertEach(picture, magickJobs, magick));
  size_t nextPillow = 0, nextMagick = 0;
  for (const Size& size : sizes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(size.name) + " with filter " + std::to_string(c.filter));
      TIEBitmap ours(size.w, size.h, ie24RGB);
      IEResampleBitmap(picture, ours, c.filter);
      TIEBitmap& theirs = c.magick ? *magick[nextMagick++] : *pillow[nextPillow++];
      const double psnr = Psnr(ours, theirs);
      RecordProperty(std::string(size.name) + "_filter" + std::to_string(c.filter) + "_psnr", std::to_string(psnr));
      EXPECT_GE(psnr, size.w < picture.GetWidth() ? c.minShrink : c.minGrow);
    }
  }
}

TEST(ResampleFilters, SizesFollowTheArgumentRules) {
  struct Case {
    int32_t w, h;  // arguments
    int32_t ew, eh;  // expected size, 0 x 0 for nothing made
  };
  const Case cases[] = {{-1, 300, 600, 300}, {-1, -1, 0, 0}, {-200, 0, 200, 200}, {0, 0, 400, 200},
                        {5, -1, 5, 2}, {-1, 2000000000, 0, 0}};
  TIEBitmap image(400, 200, ie8g);
  image.Fill(9);
  TVavodIvProc proc;
  proc.AttachBitmap(&image);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "," + std::to_string(c.h));
    TIEBitmap dest;
    proc.ResampleTo(dest, c.w, c.h, rfTriangle);
    EXPECT_EQ(dest.GetWidth(), c.ew);
    EXPECT_EQ(dest.GetHeight(), c.eh);
  }
  // The current size as arguments: nothing, no undo entry.
  proc.AutoUndo = true;
  proc.Resample(400, 200, rfLanczos3);
  EXPECT_EQ(proc.UndoCount(), 0);
  proc.Resample(100, -1, rfLanczos3);
  EXPECT_EQ(image.GetWidth(), 100);
  EXPECT_EQ(image.GetHeight(), 50);
  EXPECT_EQ(image.GetPixel_ie8(50, 25), 9);
  std::string caption;
  proc.GetUndoCaption(0, caption);
  EXPECT_EQ(caption, "Resample 100,-1");
}

TEST(ResampleFilters, SmallCasesAndKernelEdges) {
  // 2 x 1 to 3 x 1 with the triangle: the ends stay, the middle is the truncated mean.
  TIEBitmap two(2, 1, ie8g), three(3, 1, ie8g);
  two.GetScanline(0)[0] = 10;
  two.GetScanline(0)[1] = 21;
  IEResampleFilterGray8(two, three, rfTriangle);
  EXPECT_EQ(three.GetPixel_ie8(0, 0), 10);
  EXPECT_EQ(three.GetPixel_ie8(1, 0), 15);
  EXPECT_EQ(three.GetPixel_ie8(2, 0), 21);
  // A single pixel is left alone by IEResample and copied by IEResampleBitmap.
  TIEBitmap one(1, 1, ie24RGB), dest(4, 4, ie24RGB), same(1, 1, ie24RGB);
  one.SetPixelRGB(0, 0, 0x123456);
  dest.Fill(0);
  IEResample(one, dest, rfLanczos3);
  EXPECT_EQ(dest.GetPixelAsRGB(2, 2).r, 0);
  IEResampleBitmap(one, same, rfLanczos3);
  EXPECT_EQ(same.GetPixelAsRGB(0, 0).r, 0x12);
  // Negative lobes are cut at 0 and 255.
  TIEBitmap edge(8, 1, ie8g), wide(30, 1, ie8g);
  for (int32_t x = 0; x < 8; ++x) edge.GetScanline(0)[x] = x < 4 ? 0 : 255;
  IEResampleFilterGray8(edge, wide, rfLanczos3);
  for (int32_t x = 0; x < 30; ++x) EXPECT_TRUE(wide.GetPixel_ie8(x, 0) <= 255);
  EXPECT_EQ(wide.GetPixel_ie8(0, 0), 0);
  EXPECT_EQ(wide.GetPixel_ie8(29, 0), 255);
  EXPECT_DOUBLE_EQ(IEFilterLanczos3(0), 1);
  EXPECT_DOUBLE_EQ(IEFilterBox(0.5), 1);
  EXPECT_DOUBLE_EQ(IEFilterBox(-0.5), 0);
  EXPECT_DOUBLE_EQ(IEFilterMitchell(0), 16.0 / 18);
}

TEST(ResampleFilters, BlackAndWhitePagesKeepTheirStrokesOrBecomeGrey) {
  TIEBitmap page(64, 32, ie1g);
  page.Fill(1);
  for (int32_t y = 0; y < 32; ++y) IESetBit(page.GetScanline(y), 21, false);  // a one-pixel black line
  struct Case {
    TResampleFilter filter;
    TIEPixelFormat format;
    bool lineKept;
  };
  const Case cases[] = {{rfProjectBW, ie1g, true}, {rfProjectWB, ie1g, false}, {rfLanczos3, ie24RGB, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.filter));
    TIEBitmap half(32, 16, ie1g);
    IEResampleBitmap(page, half, c.filter);
    ASSERT_EQ(half.GetPixelFormat(), c.format);
    bool dark = false;
    for (int32_t x = 0; x < 32; ++x) dark = dark || half.GetPixelAsRGB(x, 8).r < 200;
    EXPECT_EQ(dark, c.lineKept);
  }
  // The box average: white 255, black 0, in grey.
  TIEBitmap white(16, 16, ie1g), black(16, 16, ie1g), grey(5, 3, ie24RGB);
  white.Fill(1);
  black.Fill(0);
  IEResampleBoxAverage(white, 0, 0, grey, 15, 15);
  EXPECT_EQ(grey.GetPixelAsRGB(4, 2), (TIERGBTriple{255, 255, 255}));
  IEResampleBoxAverage(black, 0, 0, grey, 15, 15);
  EXPECT_EQ(grey.GetPixelAsRGB(0, 0), (TIERGBTriple{0, 0, 0}));
}

TEST(ResampleFilters, AnAlphaChannelIsResampledAlong) {
  TIEBitmap image(20, 10, ie24RGB);
  image.Fill(0);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 20; ++x) image.SetAlpha(x, y, x < 10 ? 0 : 255);
  TIEBitmap dest(40, 5, ie24RGB);
  IEResampleBitmap(image, dest, rfTriangle);
  ASSERT_TRUE(dest.HasAlphaChannel());
  EXPECT_EQ(dest.GetAlphaChannel()->GetWidth(), 40);
  EXPECT_EQ(dest.GetAlpha(0, 2), 0);
  EXPECT_EQ(dest.GetAlpha(39, 2), 255);
}

}  // namespace
