// Tests of rotation and mirroring: quarter turns and flips of every pixel format pixel-exact
// against ImageMagick, the 1-bit block transpose against its definition at awkward sizes, and
// any-angle rotation by each kernel against ImageMagick and Pillow (size within a pixel,
// interior PSNR). Every kernel says whether it turned the picture: without memory for the new
// picture it leaves the picture as it was and says no.
#include "processing/ierotate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/iebitmap.h"
#include "processing/vavodivproc.h"
#include "tests/core/scoped_value.h"
#include "tests/support/image_oracles.h"
#include "tests/support/same_pixels.h"

namespace {

using namespace kestrava::test;

TEST(QuarterTurns, EveryPixelFormatMatchesImageMagick) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick not installed";
  struct Operation {
    const char* name;
    void (*run)(TVavodIvProc&);
    std::vector<std::string> magick;
  };
  const Operation operations[] = {
      {"rotate -90 plain", [](TVavodIvProc& p) { p.Rotate(-90, false, 0); }, {"-rotate", "90"}},
      {"rotate 90 plain", [](TVavodIvProc& p) { p.Rotate(90, false, 0); }, {"-rotate", "270"}},
      {"rotate 180 plain", [](TVavodIvProc& p) { p.Rotate(180, false, 0); }, {"-rotate", "180"}},
      {"rotate 270 smooth", [](TVavodIvProc& p) { p.Rotate(270, true, 0); }, {"-rotate", "90"}},
      {"rotate -450 smooth", [](TVavodIvProc& p) { p.Rotate(-450, true, 2); }, {"-rotate", "90"}},
      {"flip", [](TVavodIvProc& p) { p.Flip(1); }, {"-flip"}},
      {"flop", [](TVavodIvProc& p) { p.Flip(0); }, {"-flop"}},
  };
  const TIEPixelFormat formats[] = {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ieRGB48, ieCIELab, ie32RGB};
  for (TIEPixelFormat format : formats) {
    TIEBitmap picture(37, 19, format);  // whole vector blocks of every size and pixels beside them
    FillRandomBytes(picture, format);
    std::vector<std::vector<std::string>> magick;
    for (const Operation& op : operations) magick.push_back(op.magick);
    std::vector<std::unique_ptr<TIEBitmap>> theirs;
    ASSERT_TRUE(MagickConvertEach(picture, magick, theirs));
    for (size_t i = 0; i < std::size(operations); ++i) {
      SCOPED_TRACE(std::string(operations[i].name) + " of format " + std::to_string(format));
      TIEBitmap ours;
      ours.Assign(&picture);
      TVavodIvProc proc;
      proc.AttachBitmap(&ours);
      operations[i].run(proc);
      EXPECT_TRUE(SamePixels(ours, *theirs[i]));
    }
  }
}

TEST(QuarterTurns, BlocksAndTilesAtAwkwardSizesFollowTheDefinition) {
  // 1-bit images turn in 8 x 8 bit blocks, the others in square tiles of up to 64 pixels, the
  // pixels of 3 and 6 bytes moved as 4 and 8 but at the rows' ends; pixels of 3 and 4 bytes in
  // vector blocks of 8 x 8 with AVX2 or 4 x 4 with SSSE3 (of 1 byte 16 x 16) in tiles of 128
  // source rows by 1024 columns where the processor has the instructions, the rest of the rows
  // and columns one pixel at a time (every way the machine has is run). The turn's rows are not
  // cleared before it writes them: the clockwise turns go into an image of the turned size whose
  // every byte was set before (its rows are kept), and the bytes past the pixels of each row must
  // come out 0 as from a cleared image.
  const int32_t sizes[][2] = {{1, 1},   {1, 9},    {9, 1},    {2, 2},    {8, 8},    {17, 13},
                              {64, 3},  {3, 64},   {150, 70}, {65, 129}, {16, 256}, {19, 270}, {270, 19}, {1033, 17}};
  const int32_t vectors = IEQuarterTurnVectors;
  for (TIEPixelFormat format : {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ieCIELab, ie32RGB, ieRGB48})
    for (const auto& size : sizes) {
      const int32_t w = size[0], h = size[1];
      TIEBitmap source(w, h, format);
      FillRandomBytes(source, uint32_t(w * 100 + h));
      for (const auto& [clockwise, vector] :
           {std::pair{false, 2}, {true, 2}, {false, 1}, {true, 1}, {false, 0}, {true, 0}}) {
        IEQuarterTurnVectors = vector;
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (clockwise ? " cw" : " ccw") + " format " +
                     std::to_string(format) + " vectors " + std::to_string(vector));
        TIEBitmap dest;
        if (clockwise) {
          ASSERT_TRUE(dest.Allocate(h, w, format));
          for (int32_t y = 0; y < w; ++y) std::memset(dest.GetScanline(y), 0xA5, size_t(dest.GetRowLen()));
        }
        const bool turned = IERotate90(source, dest, clockwise);
        IEQuarterTurnVectors = vectors;
        ASSERT_TRUE(turned);
        ASSERT_EQ(dest.GetWidth(), h);
        ASSERT_EQ(dest.GetHeight(), w);
        for (int32_t y = 0; y < h; ++y)
          for (int32_t x = 0; x < w; ++x) {
            const int32_t dx = clockwise ? h - 1 - y : y, dy = clockwise ? x : w - 1 - x;
            ASSERT_EQ(PixelBytes(dest, dx, dy), PixelBytes(source, x, y)) << x << "," << y;
          }
        const int32_t bits = IEBitsPerPixel[format];
        const auto used = size_t(int64_t(h) * bits / 8);
        for (int32_t y = 0; y < w; ++y) {
          const uint8_t* row = dest.GetScanline(y);
          // The bits of a 1-bit row's last byte past its last pixel, and every byte after it.
          if (bits == 1 && h % 8 != 0) {
            ASSERT_EQ(row[used] & (0xFF >> (h % 8)), 0) << "row " << y;
          }
          for (size_t i = used + (bits == 1 && h % 8 != 0 ? 1 : 0); i < size_t(dest.GetRowLen()); ++i)
            ASSERT_EQ(row[i], 0) << "row " << y << " byte " << i;
        }
      }
    }
}

// A smooth colour picture: rotation oracles differ by sub-pixel placement, which a smooth
// picture turns into small differences only.
void FillSmooth(TIEBitmap& image) {
  for (int32_t y = 0; y < image.GetHeight(); ++y)
    for (int32_t x = 0; x < image.GetWidth(); ++x) {
      const auto r = static_cast<uint8_t>(128 + 100 * std::sin(x / 9.0));
      const auto g = static_cast<uint8_t>(128 + 100 * std::cos(y / 7.0));
      const auto b = static_cast<uint8_t>((x + y) * 255 / (image.GetWidth() + image.GetHeight()));
      image.SetPixelRGB(x, y, uint32_t(r) << 16 | uint32_t(g) << 8 | b);
    }
}

// PSNR of the central half of two ie24RGB images, the second's centre placed on the first's
// and then shifted by up to two pixels each way to the best match: the oracles place the turned
// picture up to a pixel apart.
double InteriorPsnr(TIEBitmap& a, TIEBitmap& b) {
  double best = 0;
  for (int32_t sy = -2; sy <= 2; ++sy)
    for (int32_t sx = -2; sx <= 2; ++sx) {
      const int32_t ox = (b.GetWidth() - a.GetWidth()) / 2 + sx, oy = (b.GetHeight() - a.GetHeight()) / 2 + sy;
      double sum = 0;
      int64_t n = 0;
      for (int32_t y = a.GetHeight() / 4; y < a.GetHeight() * 3 / 4; ++y)
        for (int32_t x = a.GetWidth() / 4; x < a.GetWidth() * 3 / 4; ++x) {
          const TIERGBTriple p = a.GetPixelAsRGB(x, y), q = b.GetPixelAsRGB(x + ox, y + oy);
          for (const int d : {p.r - q.r, p.g - q.g, p.b - q.b}) sum += double(d) * d;
          n += 3;
        }
      const double mse = sum / double(n);
      best = std::max(best, mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse));
    }
  return best;
}

// Pillow's bicubic rotation by each angle (expanded), each result as "w h\n" and its pixels.
constexpr char kPillowRotate[] = R"(
import sys
from PIL import Image
w, h = int(sys.argv[2]), int(sys.argv[3])
img = Image.frombytes('RGB', (w, h), open(sys.argv[1], 'rb').read(), 'raw', 'BGR')
out = b''
for angle in sys.argv[4].split():
    r = img.rotate(float(angle), resample=Image.BICUBIC, expand=True)
    out += b'%d %d\n' % r.size + r.tobytes('raw', 'BGR')
open(sys.argv[5], 'wb').write(out)
)";

bool PillowRotateEach(TIEBitmap& image, const std::vector<double>& angles, std::vector<std::unique_ptr<TIEBitmap>>& results) {
  TempDir dir;
  const std::vector<uint8_t> bytes = PackedPixels(image);
  WriteFileBytes(dir / "in", std::vector<unsigned char>(bytes.begin(), bytes.end()));
  std::string list;
  for (double angle : angles) list += std::to_string(angle) + " ";
  if (RunTool({kDebianPython, "-c", kPillowRotate, (dir / "in").string(), std::to_string(image.GetWidth()),
               std::to_string(image.GetHeight()), list, (dir / "out").string()}) != 0)
    return false;
  const std::vector<unsigned char> out = ReadFileBytes(dir / "out");
  auto at = out.begin();
  for (size_t i = 0; i < angles.size(); ++i) {
    const auto newline = std::find(at, out.end(), '\n');
    int32_t w = 0, h = 0;
    if (newline == out.end() || std::sscanf(std::string(at, newline).c_str(), "%d %d", &w, &h) != 2) return false;
    auto result = std::make_unique<TIEBitmap>(w, h, ie24RGB);
    const size_t rowBytes = size_t(w) * 3;
    at = newline + 1;
    if (size_t(out.end() - at) < rowBytes * size_t(h)) return false;
    for (int32_t y = 0; y < h; ++y, at += ptrdiff_t(rowBytes)) std::memcpy(result->GetScanline(y), &*at, rowBytes);
    results.push_back(std::move(result));
  }
  return true;
}

TEST(AnyAngle, EachKernelAgreesWithImageMagickAndPillow) {
  if (!HaveTool("convert") || !HavePythonModules("PIL")) GTEST_SKIP() << "ImageMagick or Pillow missing";
  // The sizes follow each kernel's own formula: the three shears add up to three pixels, the
  // interpolating kernels measure the box from the outer pixel centres (up to three pixels
  // less). Where the sizes differ by an odd count the pictures sit half a pixel apart, which
  // holds the PSNR near 33 dB; at -8.5 degrees bicubic equals Pillow's and bilinear reaches 51 dB.
  struct Kernel {
    const char* name;
    bool antialias;
    int32_t mode;
    int32_t sizeSlack;
    double minPsnr;
  };
  const Kernel kernels[] = {{"three shears", true, 0, 3, 33}, {"bilinear", true, 1, 3, 33},
                            {"bicubic", true, 2, 3, 33}, {"nearest", false, 0, 3, 31}};
  TIEBitmap picture(120, 90, ie24RGB);
  FillSmooth(picture);
  const std::vector<double> angles = {17.0, -8.5, 33.0};
  std::vector<std::vector<std::string>> magickJobs;
  for (double angle : angles) magickJobs.push_back({"-background", "black", "-rotate", std::to_string(-angle)});
  std::vector<std::unique_ptr<TIEBitmap>> magicks, pillows;
  ASSERT_TRUE(MagickConvertEach(picture, magickJobs, magicks));
  ASSERT_TRUE(PillowRotateEach(picture, angles, pillows));
  for (size_t a = 0; a < angles.size(); ++a) {
    const double angle = angles[a];
    TIEBitmap& magick = *magicks[a];
    TIEBitmap& pillow = *pillows[a];
    for (const Kernel& k : kernels) {
      SCOPED_TRACE(std::string(k.name) + " at " + std::to_string(angle));
      TIEBitmap ours;
      ours.Assign(&picture);
      TVavodIvProc proc;
      proc.AttachBitmap(&ours);
      proc.Rotate(angle, k.antialias, k.mode, clBlack);
      for (TIEBitmap* oracle : {&magick, &pillow}) {
        EXPECT_LE(std::abs(ours.GetWidth() - oracle->GetWidth()), k.sizeSlack);
        EXPECT_LE(std::abs(ours.GetHeight() - oracle->GetHeight()), k.sizeSlack);
        const double psnr = InteriorPsnr(ours, *oracle);
        RecordProperty(std::string(k.name) + "_" + std::to_string(int(angle * 10)) +
                           (oracle == &magick ? "_magick" : "_pillow"), std::to_string(psnr));
        EXPECT_GE(psnr, k.minPsnr);
      }
    }
  }
}

// Each kernel of TVavodIvProc::Rotate (with an alpha channel, turned in step with the picture)
// at quarter, half and other angles, with room and with no block of memory or temporary file
// to be had for the new picture.
TEST(AnyAngle, EveryKernelSaysWhetherItTurnedThePicture) {
  struct Kernel {
    const char* name;
    bool antialias;
    int32_t mode;
    TIEPixelFormat format;
  };
  const Kernel kernels[] = {{"nearest", false, 0, ie8g},        {"nearest", false, 0, ie24RGB},
                            {"three shears", true, 0, ie24RGB}, {"bilinear", true, 1, ie24RGB},
                            {"bicubic", true, 2, ie24RGB},      {"quick 1-bit", true, 0, ie1g}};
  for (const Kernel& k : kernels) {
    for (const double angle : {90.0, 180.0, -90.0, 17.0}) {
      for (const bool room : {true, false}) {
        SCOPED_TRACE(std::string(k.name) + " of " + std::to_string(k.format) + " at " +
                     std::to_string(angle) + (room ? " with room" : " without room"));
        TIEBitmap picture(41, 23, k.format);
        FillRandomBytes(picture, 7);
        picture.GetAlphaChannel()->Fill(128);
        TIEBitmap before;
        before.Assign(&picture);
        TVavodIvProc proc;
        proc.AttachBitmap(&picture);
        proc.AutoUndo = true;
        bool turned = false;
        {
          ScopedValue<bool> noFile(IEFileFallback, room);
          ScopedValue<int64_t> limit(IEPixelBlockLimit, room ? int64_t{-1} : int64_t{0});
          turned = proc.Rotate(angle, k.antialias, k.mode, clBlack);
        }
        EXPECT_EQ(turned, room);
        if (room) {
          const bool across = std::abs(angle) == 90;
          EXPECT_EQ(picture.GetWidth() == 23 && picture.GetHeight() == 41, across);
          EXPECT_EQ(picture.GetAlphaChannel()->GetWidth(), picture.GetWidth());
          EXPECT_EQ(proc.UndoCount(), 1);
        } else {
          EXPECT_TRUE(SamePixels(picture, before));
          EXPECT_EQ(picture.GetAlphaChannel()->GetWidth(), 41);
          EXPECT_EQ(proc.UndoCount(), 0);
        }
      }
    }
  }
}

}  // namespace
