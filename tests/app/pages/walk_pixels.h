// Pixels for the random walk's checks, as 8-bit RGB: every page of a TIFF file decoded by Pillow
// (libtiff underneath), a page of the window through our own conversion, and the pixels the
// walk's model says a page shows (its made page's pixels or a picture pasted over it, turned,
// mirrored and cut, with the pictures pasted into it on top; or white); and how far two such
// pictures lie apart.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "tests/app/pages/walk_model.h"
#include "tests/support/image_oracles.h"
#include "tests/support/test_support.h"

namespace kestrava::test {

struct TRgbPixels {
  int32_t Width = 0, Height = 0;
  std::vector<uint8_t> Rgb;  // rows one after the other, red, green, blue
  // Of the model's pixels, when not empty: 1 where the model does not know the pixel (the page
  // was drawn anew around a picture pasted into it).
  std::vector<uint8_t> Unknown;

  const uint8_t* At(int32_t x, int32_t y) const {
    return Rgb.data() +
           (static_cast<size_t>(y) * static_cast<size_t>(Width) + static_cast<size_t>(x)) * 3;
  }
};

// Every page of a TIFF file as Pillow decodes it, in RGB; empty when Pillow cannot read it.
inline std::vector<TRgbPixels> PillowPages(const std::filesystem::path& file) {
  static const char* const kScript = R"(
import sys
from PIL import Image
image = Image.open(sys.argv[1])
with open(sys.argv[-1], 'wb') as out:
    page = 0
    while True:
        try:
            image.seek(page)
        except EOFError:
            break
        rgb = image.convert('RGB')
        out.write(b'%d %d\n' % rgb.size)
        out.write(rgb.tobytes())
        page += 1
)";
  const std::vector<unsigned char> bytes = ReadFileBytes(file);
  std::vector<uint8_t> decoded;
  if (!RunPythonOracle(kScript, {std::vector<uint8_t>(bytes.begin(), bytes.end())}, decoded))
    return {};
  std::vector<TRgbPixels> pages;
  for (size_t at = 0; at < decoded.size();) {
    const size_t line =
        std::find(decoded.begin() + static_cast<std::ptrdiff_t>(at), decoded.end(), '\n') -
        decoded.begin();
    TRgbPixels page;
    if (line >= decoded.size() ||
        std::sscanf(std::string(decoded.begin() + static_cast<std::ptrdiff_t>(at),
                                decoded.begin() + static_cast<std::ptrdiff_t>(line))
                        .c_str(),
                    "%d %d", &page.Width, &page.Height) != 2)
      return {};
    const size_t size = static_cast<size_t>(page.Width) * static_cast<size_t>(page.Height) * 3;
    if (decoded.size() - line - 1 < size) return {};
    page.Rgb.assign(decoded.begin() + static_cast<std::ptrdiff_t>(line + 1),
                    decoded.begin() + static_cast<std::ptrdiff_t>(line + 1 + size));
    pages.push_back(std::move(page));
    at = line + 1 + size;
  }
  return pages;
}

// The pixels as libtiff's JPEG encoder gives them back: written by Pillow as an uncompressed
// TIFF, encoded by tiffcp at the quality (YCbCr with its colour planes halved both ways, as
// libtiff does for RGB) into one strip of the whole page, as the program writes a JPEG page,
// decoded by Pillow. Empty when a tool fails. The strip's height matters: a JPEG image codes a
// last row of 16-row blocks that holds only a row or two of the page with the rest filled in,
// and a block there moves much further than in strips of 16 rows (over 20 levels against 4 on
// a page of hard colour edges 434 rows high).
inline TRgbPixels LibtiffJpegOf(const TRgbPixels& pixels, int32_t quality) {
  static const char* const kScript = R"(
import subprocess, sys, tempfile, os
from PIL import Image
data = open(sys.argv[1], 'rb').read()
line = data.index(b'\n')
width, height = map(int, data[:line].split())
image = Image.frombytes('RGB', (width, height), data[line + 1:])
with tempfile.TemporaryDirectory() as folder:
    plain, coded = os.path.join(folder, 'plain.tif'), os.path.join(folder, 'coded.tif')
    image.save(plain, compression=None)
    quality = open(sys.argv[2]).read().strip()
    subprocess.run(['tiffcp', '-c', 'jpeg:' + quality, '-r', str(height), plain, coded], check=True)
    back = Image.open(coded).convert('RGB')
    with open(sys.argv[-1], 'wb') as out:
        out.write(b'%d %d\n' % back.size)
        out.write(back.tobytes())
)";
  std::string header = std::to_string(pixels.Width) + " " + std::to_string(pixels.Height) + "\n";
  std::vector<uint8_t> input(header.begin(), header.end());
  input.insert(input.end(), pixels.Rgb.begin(), pixels.Rgb.end());
  std::vector<uint8_t> decoded;
  TRgbPixels back;
  const std::string q = std::to_string(quality);
  if (!RunPythonOracle(kScript, {input, std::vector<uint8_t>(q.begin(), q.end())}, decoded))
    return back;
  const auto line = std::find(decoded.begin(), decoded.end(), '\n');
  if (line == decoded.end() || std::sscanf(std::string(decoded.begin(), line).c_str(), "%d %d",
                                           &back.Width, &back.Height) != 2)
    return TRgbPixels{};
  back.Rgb.assign(line + 1, decoded.end());
  if (back.Rgb.size() != static_cast<size_t>(back.Width) * static_cast<size_t>(back.Height) * 3)
    return TRgbPixels{};
  return back;
}

// A picture of ours in RGB, through our own conversion to 24-bit colour.
inline TRgbPixels RgbOf(TIEBitmap& image) {
  TIEBitmap colour;
  colour.Assign(&image);
  colour.SetPixelFormat(ie24RGB);
  TRgbPixels rgb;
  rgb.Width = colour.GetWidth();
  rgb.Height = colour.GetHeight();
  rgb.Rgb.resize(static_cast<size_t>(rgb.Width) * static_cast<size_t>(rgb.Height) * 3);
  uint8_t* out = rgb.Rgb.data();
  for (int32_t y = 0; y < rgb.Height; ++y) {
    const uint8_t* row = colour.GetScanline(y);
    // Our 24-bit rows hold blue, green, red.
    for (int32_t x = 0; x < rgb.Width; ++x, out += 3) {
      out[0] = row[x * 3 + 2];
      out[1] = row[x * 3 + 1];
      out[2] = row[x * 3];
    }
  }
  return rgb;
}

// How far two pictures of one size lie apart: the largest difference of a channel, the largest
// difference of a channel's mean over a block of kBlock x kBlock pixels (encoding a page again
// as JPEG or into fewer colours moves single pixels a long way but keeps the blocks' means
// close; a turn, a stamp or a resize lost does not), and the first pixel that differs.
struct TPixelDifference {
  bool SameSize = true;
  int32_t Largest = 0;
  double BlockLargest = 0;
  int32_t FirstX = -1, FirstY = -1;

  std::string Text() const {
    if (!SameSize) return "the sizes differ";
    return "largest difference " + std::to_string(Largest) + " (first at " +
           std::to_string(FirstX) + "," + std::to_string(FirstY) + "), of an 8 x 8 block's mean " +
           std::to_string(BlockLargest);
  }
};

// With luminance: the pixels' brightness alone is compared (a page of colours written in black
// and white keeps no more than that). Pixels a does not know are left out, and so is the mean of
// a block that holds some of them: the blocks' means stay close because a coding spreads a
// block's error over all its pixels, and the mean of a few of them (those along a picture's
// edge, where the error is largest) is no such mean. Their pixels still count for Largest.
inline TPixelDifference Difference(const TRgbPixels& a, const TRgbPixels& b,
                                   bool luminance = false) {
  constexpr int32_t kBlock = 8;
  TPixelDifference d;
  if (a.Width != b.Width || a.Height != b.Height) {
    d.SameSize = false;
    return d;
  }
  if (a.Rgb == b.Rgb) return d;
  const int32_t columns = (a.Width + kBlock - 1) / kBlock, rows = (a.Height + kBlock - 1) / kBlock;
  std::vector<int64_t> sums(static_cast<size_t>(columns) * static_cast<size_t>(rows) * 3, 0);
  std::vector<int32_t> counts(static_cast<size_t>(columns) * static_cast<size_t>(rows), 0);
  std::vector<uint8_t> partial(counts.size(), 0);
  for (int32_t y = 0; y < a.Height; ++y) {
    for (int32_t x = 0; x < a.Width; ++x) {
      const size_t block = static_cast<size_t>((y / kBlock) * columns + x / kBlock);
      if (!a.Unknown.empty() &&
          a.Unknown[static_cast<size_t>(y) * static_cast<size_t>(a.Width) + size_t(x)] != 0) {
        partial[block] = 1;
        continue;
      }
      ++counts[block];
      const uint8_t* p = a.At(x, y);
      const uint8_t* q = b.At(x, y);
      const auto brightness = [](const uint8_t* rgb) {
        return (299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2]) / 1000;
      };
      for (size_t c = 0; c < 3; ++c) {
        const int32_t diff = luminance ? brightness(p) - brightness(q) : int32_t{p[c]} - q[c];
        if (diff != 0 && d.FirstX < 0) {
          d.FirstX = x;
          d.FirstY = y;
        }
        d.Largest = std::max(d.Largest, std::abs(diff));
        sums[block * 3 + c] += diff;
      }
    }
  }
  for (size_t block = 0; block < counts.size(); ++block) {
    if (partial[block] != 0) continue;
    for (size_t c = 0; c < 3; ++c)
      d.BlockLargest = std::max(d.BlockLargest, std::abs(static_cast<double>(sums[block * 3 + c])) /
                                                    std::max(counts[block], 1));
  }
  return d;
}

// What the newest picture pasted into the page that covers the page's pixel (x, y) shows there:
// its pixel, or none known (Covered, with no Pixel) where the model does not know its pixels.
struct TOverlaid {
  bool Covered = false;
  const uint8_t* Pixel = nullptr;
};
inline TOverlaid OverlayPixel(const TWalkPixelState& s, const std::vector<TRgbPixels>& pictures,
                              int32_t x, int32_t y) {
  for (auto o = s.Overlays.rbegin(); o != s.Overlays.rend(); ++o) {
    const auto [px, py] = o->Map.Source(x, y);
    if (px < 0 || py < 0 || px >= o->Width || py >= o->Height) continue;
    if (o->Picture == kUnknownPixels) return {true, nullptr};
    return {true, pictures[static_cast<size_t>(o->Picture)].At(px, py)};
  }
  return {};
}

// The pixels the model says a page shows, where it knows them (a page of loaded pixels, a
// picture pasted over it or a white one, and the pictures pasted into it): from made, the pages
// of the made document as Pillow decodes them, and pictures, the walk's pictures. Where the
// model knows only the pictures pasted into the page, the other pixels are marked unknown, and
// so are those of the pictures whose pixels it does not know.
// A page whose pixels the window made square at the load shows the rows of its stored picture
// stretched to the loaded height, each loaded row the stored row at its share of the height;
// rowSlack (set for those) lets a row be the stored row beside that one, whichever a stretch
// rounds to.
inline bool ExpectedPixels(const TWalkPage& page, const std::vector<TRgbPixels>& made,
                           const std::vector<TRgbPixels>& pictures, TRgbPixels& expected,
                           bool& rowSlack) {
  const TWalkPixelState& s = page.State;
  const bool base = s.Pixels != TWalkPixels::Drawn;
  const bool pictureKnown =
      std::any_of(s.Overlays.begin(), s.Overlays.end(),
                  [](const TWalkOverlay& o) { return o.Picture != kUnknownPixels; });
  if (!s.SizeKnown || (!base && !pictureKnown)) return false;
  const bool fromMade = s.Pixels == TWalkPixels::Loaded && s.Picture < 0;
  if (fromMade && (page.Origin < 0 || page.Origin >= static_cast<int32_t>(made.size())))
    return false;
  const TRgbPixels* source = nullptr;
  if (s.Pixels == TWalkPixels::Loaded)
    source = fromMade ? &made[static_cast<size_t>(page.Origin)]
                      : &pictures[static_cast<size_t>(s.Picture)];
  expected.Width = s.Width;
  expected.Height = s.Height;
  rowSlack = fromMade && page.AdjustedAtLoad;
  const size_t count = static_cast<size_t>(s.Width) * static_cast<size_t>(s.Height);
  expected.Rgb.assign(count * 3, 255);
  expected.Unknown.assign(count, base ? 0 : 1);
  for (int32_t y = 0; y < s.Height; ++y) {
    for (int32_t x = 0; x < s.Width; ++x) {
      const size_t at = static_cast<size_t>(y) * static_cast<size_t>(s.Width) + size_t(x);
      if (const TOverlaid pasted = OverlayPixel(s, pictures, x, y); pasted.Covered) {
        expected.Unknown[at] = pasted.Pixel == nullptr ? 1 : 0;
        if (pasted.Pixel != nullptr)
          std::copy_n(pasted.Pixel, 3, expected.Rgb.begin() + static_cast<std::ptrdiff_t>(at * 3));
        continue;
      }
      if (source == nullptr) continue;
      auto [sx, sy] = s.Map.Source(x, y);
      if (rowSlack) sy = static_cast<int32_t>(int64_t{sy} * source->Height / page.LoadedHeight);
      if (sx < 0 || sy < 0 || sx >= source->Width || sy >= source->Height) return false;
      std::copy_n(source->At(sx, sy), 3, expected.Rgb.begin() + static_cast<std::ptrdiff_t>(at * 3));
    }
  }
  return true;
}

// The model's pixels against a page's. For a page stretched at the load, each of the page's
// pixels is held against the nearest of its stored row and the rows beside it, whichever a
// stretch rounds to: the model's pixels so chosen are then held against the page's as any, so
// that a page the save coded with loss is measured as such a page is (by its blocks' means).
inline TPixelDifference DifferenceFromModel(const TWalkPage& page,
                                            const std::vector<TRgbPixels>& made,
                                            const std::vector<TRgbPixels>& pictures,
                                            const TRgbPixels& expected, bool rowSlack,
                                            const TRgbPixels& actual) {
  const TPixelDifference d = Difference(expected, actual);
  if (!rowSlack || !d.SameSize || d.Largest == 0) return d;
  const TRgbPixels& source = made[static_cast<size_t>(page.Origin)];
  const auto apart = [](const uint8_t* a, const uint8_t* b) {
    int32_t most = 0;
    for (size_t c = 0; c < 3; ++c) most = std::max(most, std::abs(int32_t{a[c]} - b[c]));
    return most;
  };
  TRgbPixels nearest = expected;
  for (int32_t y = 0; y < actual.Height; ++y) {
    for (int32_t x = 0; x < actual.Width; ++x) {
      if (OverlayPixel(page.State, pictures, x, y).Covered) continue;
      const auto [sx, my] = page.State.Map.Source(x, y);
      const auto row = static_cast<int32_t>(int64_t{my} * source.Height / page.LoadedHeight);
      uint8_t* chosen = nearest.Rgb.data() + (static_cast<size_t>(y) * size_t(actual.Width) +
                                              static_cast<size_t>(x)) * 3;
      for (const int32_t shift : {-1, 1}) {
        const int32_t sy = row + shift;
        if (sy < 0 || sy >= source.Height) continue;
        if (apart(source.At(sx, sy), actual.At(x, y)) < apart(chosen, actual.At(x, y)))
          std::copy_n(source.At(sx, sy), 3, chosen);
      }
    }
  }
  return Difference(nearest, actual);
}

}  // namespace kestrava::test
