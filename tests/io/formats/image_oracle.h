// Outside oracles for the raster-format tests: pictures saved by Pillow in a given mode and
// format, and Pillow's and ImageMagick's decode of a file as raw samples, compared pixel by
// pixel with an image of the program. Header-only: the test programs are built from
// *_test.cpp files alone.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "tests/support/test_support.h"

namespace kestrava::test::oracle {

using Bytes = std::vector<uint8_t>;

inline constexpr char kPython[] = "/usr/bin/python3";

#define KESTRAVA_NEED_PILLOW() \
  if (!::kestrava::test::HavePillow()) GTEST_SKIP() << "Pillow not available"
#define KESTRAVA_NEED_TOOL(tool) \
  if (!::kestrava::test::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed"

// A test picture of the mode (1, L, I (16-bit grey), P, RGB, RGBA, PA with a palette of `colors`
// entries) and size, saved in the format with Pillow's save keywords (a Python dict literal).
// The picture has gradients in every channel, so that rows and columns are told apart.
inline constexpr char kSaveScript[] = R"(
import sys
from PIL import Image
mode, w, h, fmt, out, colors, options = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5], int(sys.argv[6]), eval(sys.argv[7])
im = Image.new("RGBA", (w, h))
px = im.load()
for y in range(h):
    for x in range(w):
        px[x, y] = (x * 255 // max(w - 1, 1), y * 255 // max(h - 1, 1), (x * 7 + y * 13) % 256,
                    255 if (x + y) % 5 else (x * 40 + y) % 255)
if mode == "I":
    im = im.convert("L").point(lambda v: v * 257, "I")
elif mode in ("P", "PA"):
    im = im.convert("RGB").quantize(colors)
    if mode == "PA":
        im.info["transparency"] = 1
elif mode != "RGBA":
    im = im.convert(mode)
im.save(out, fmt, **options)
)";

inline bool PillowSave(const std::string& mode, int width, int height, const std::string& format,
                       const std::filesystem::path& file, const std::string& options = "{}",
                       int colors = 256) {
  return RunTool({kPython, "-c", kSaveScript, mode, std::to_string(width), std::to_string(height), format,
                  file.string(), std::to_string(colors), options}) == 0;
}

// Raw samples of a decoded file.
struct Decoded {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;
  Bytes samples;
  bool ok() const { return width > 0 && height > 0; }
};

// Pillow's decode of frame `frame` converted to mode (RGB, RGBA, L or I;16B).
inline constexpr char kDecodeScript[] = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
im.seek(int(sys.argv[3]))
mode = sys.argv[2]
if mode == "I;16B":
    im = im.convert("I") if im.mode not in ("I;16", "I;16B", "I") else im
    data = b"".join(int(v).to_bytes(2, "big") for v in im.getdata())
else:
    im = im.convert(mode)
    data = im.tobytes()
sys.stdout.buffer.write(b"%d %d\n" % im.size + data)
)";

inline Decoded ParseDecoded(const std::string& out, int32_t channels) {
  Decoded d;
  std::istringstream head(out.substr(0, out.find('\n')));
  head >> d.width >> d.height;
  const size_t at = out.find('\n') + 1;
  d.channels = channels;
  d.samples.assign(out.begin() + static_cast<std::ptrdiff_t>(at), out.end());
  if (d.samples.size() != static_cast<size_t>(d.width) * d.height * channels) d = {};
  return d;
}

inline int32_t ChannelsOf(const std::string& mode) {
  if (mode == "RGB") return 3;
  if (mode == "RGBA") return 4;
  if (mode == "I;16B") return 2;
  return 1;
}

inline Decoded PillowDecode(const std::filesystem::path& file, const std::string& mode = "RGB", int frame = 0) {
  std::string out;
  if (RunTool({kPython, "-c", kDecodeScript, file.string(), mode, std::to_string(frame)}, &out) != 0) return {};
  return ParseDecoded(out, ChannelsOf(mode));
}

// ImageMagick's decode of one frame as 8-bit RGB (or RGBA). Frames of an animation come at
// their own size, or composed on the logical screen as a viewer shows them (coalesce).
inline Decoded MagickDecode(const std::filesystem::path& file, bool alpha = false, int frame = 0,
                            bool coalesce = false) {
  const std::string name = file.string() + "[" + std::to_string(frame) + "]";
  std::string size;
  if (RunTool({"identify", "-format", coalesce ? "%W %H\n" : "%w %h\n", name}, &size) != 0) return {};
  std::vector<std::string> args = {"convert", name};
  if (coalesce) {
    args = {"convert", file.string(), "-coalesce"};
    if (frame > 0) args.insert(args.end(), {"-delete", "0-" + std::to_string(frame - 1)});
    args.insert(args.end(), {"-delete", "1--1"});
  }
  args.insert(args.end(), {"-depth", "8", alpha ? "rgba:-" : "rgb:-"});
  std::string out;
  if (RunTool(args, &out) != 0) return {};
  return ParseDecoded(size.substr(0, size.find('\n')) + "\n" + out, alpha ? 4 : 3);
}

// The image's pixels against the decode: colours of every pixel (tolerance per channel), and
// the alpha channel when the decode has one (a missing alpha channel counts as 255).
inline ::testing::AssertionResult SamePixelsAs(TIEBitmap& image, const Decoded& expected, int tolerance = 0) {
  if (!expected.ok()) return ::testing::AssertionFailure() << "the oracle decoded nothing";
  if (image.GetWidth() != expected.width || image.GetHeight() != expected.height)
    return ::testing::AssertionFailure() << "size " << image.GetWidth() << "x" << image.GetHeight() << ", expected "
                                         << expected.width << "x" << expected.height;
  const int32_t n = expected.channels;
  for (int32_t y = 0; y < expected.height; ++y) {
    for (int32_t x = 0; x < expected.width; ++x) {
      const uint8_t* e = &expected.samples[(static_cast<size_t>(y) * expected.width + x) * n];
      const TIERGBTriple c = image.GetPixelAsRGB(x, y);
      int got[4] = {c.r, c.g, c.b, image.HasAlphaChannel() ? image.GetAlphaChannel()->GetScanline(y)[x] : 255};
      if (n == 1) got[0] = c.r;
      for (int k = 0; k < n && k < 4; ++k) {
        if (std::abs(got[k] - e[k]) > tolerance)
          return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") channel " << k << ": " << got[k]
                                               << ", expected " << int(e[k]);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Colour and alpha per pixel; the colour of a fully transparent pixel is not compared.
inline ::testing::AssertionResult SameVisiblePixels(TIEBitmap& image, const Decoded& rgba) {
  if (!rgba.ok() || rgba.channels != 4 || image.GetWidth() != rgba.width || image.GetHeight() != rgba.height)
    return ::testing::AssertionFailure() << "no decode of the same size";
  for (int32_t y = 0; y < rgba.height; ++y)
    for (int32_t x = 0; x < rgba.width; ++x) {
      const uint8_t* e = &rgba.samples[(static_cast<size_t>(y) * rgba.width + x) * 4];
      const uint8_t a = image.HasAlphaChannel() ? image.GetAlphaChannel()->GetScanline(y)[x] : 255;
      const TIERGBTriple c = image.GetPixelAsRGB(x, y);
      if (a != e[3] || (a != 0 && (c.r != e[0] || c.g != e[1] || c.b != e[2])))
        return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << "): " << int(c.r) << " " << int(c.g)
                                             << " " << int(c.b) << " " << int(a) << ", expected " << int(e[0]) << " "
                                             << int(e[1]) << " " << int(e[2]) << " " << int(e[3]);
    }
  return ::testing::AssertionSuccess();
}

}  // namespace kestrava::test::oracle
