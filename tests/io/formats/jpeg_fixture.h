// Test helpers for the JPEG codec: JPEG files made at test time by Pillow, Pillow's decode of
// a file as the oracle for pixels, the marker segments of a file, and byte surgery on files
// (component ids, inserted segments, tables split from the image). Header-only: the test
// programs are built from *_test.cpp files alone.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "tests/support/test_support.h"

namespace kestrava::test::jpeg {

using Bytes = std::vector<uint8_t>;

inline constexpr char kPython[] = "/usr/bin/python3";

// A smooth picture (gradients that differ per channel) saved by Pillow: mode "L", "RGB" or
// "CMYK"; options are Pillow's JPEG save keywords as a Python dict literal.
inline constexpr char kMakeScript[] = R"(
import sys
from PIL import Image
mode, w, h, out, options = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], eval(sys.argv[5])
g = Image.linear_gradient("L")
bands = [g.resize((w, h)), g.rotate(90).resize((w, h)), Image.radial_gradient("L").resize((w, h)),
         g.rotate(180).resize((w, h))]
n = {"L": 1, "RGB": 3, "CMYK": 4}[mode]
im = bands[0] if n == 1 else Image.merge(mode, bands[:n])
im.save(out, "JPEG", **options)
)";

// The file decoded by Pillow into mode, optionally through libjpeg's scaling (draft): the size,
// a line feed, then the samples in Pillow's order.
inline constexpr char kDecodeScript[] = R"(
import sys
from PIL import Image, ImageFile
# Truncated data is completed as the library completes it, as other readers do.
ImageFile.LOAD_TRUNCATED_IMAGES = True
im = Image.open(sys.argv[1])
mode = sys.argv[2]
if len(sys.argv) > 4:
    im.draft(mode, (int(sys.argv[3]), int(sys.argv[4])))
if im.mode != mode:
    im = im.convert(mode)
sys.stdout.buffer.write(b"%d %d\n" % im.size + im.tobytes())
)";

#define KESTRAVA_REQUIRE_PILLOW() \
  if (!kestrava::test::HavePillow()) GTEST_SKIP() << "Pillow not available"

inline Bytes PillowJpeg(const std::string& mode, int width, int height,
                        const std::string& options = "{}") {
  TempDir dir;
  const auto file = dir / "made.jpg";
  EXPECT_EQ(RunTool({kPython, "-c", kMakeScript, mode, std::to_string(width),
                     std::to_string(height), file.string(), options}),
            0);
  return ReadFileBytes(file);
}

struct Decoded {
  int32_t width = 0;
  int32_t height = 0;
  Bytes samples;
};

inline Decoded PillowDecode(const Bytes& jpeg, const std::string& mode, int draftWidth = 0,
                            int draftHeight = 0) {
  TempDir dir;
  const auto file = dir / "in.jpg";
  WriteFileBytes(file, jpeg);
  std::vector<std::string> argv = {kPython, "-c", kDecodeScript, file.string(), mode};
  if (draftWidth > 0) {
    argv.push_back(std::to_string(draftWidth));
    argv.push_back(std::to_string(draftHeight));
  }
  std::string out;
  Decoded d;
  if (RunTool(argv, &out) != 0) return d;
  const size_t eol = out.find('\n');
  if (eol == std::string::npos) return d;
  d.width = std::atoi(out.c_str());
  d.height = std::atoi(out.c_str() + out.find(' ') + 1);
  d.samples.assign(out.begin() + static_cast<std::ptrdiff_t>(eol) + 1, out.end());
  return d;
}

// The image's samples in Pillow's order: RGB for ie24RGB, the byte for ie8g, ink amounts for
// ieCMYK (which stores them inverted); any other format gives the rows as they are.
inline Bytes PillowOrder(TIEBitmap& image) {
  Bytes out;
  const int32_t width = image.GetWidth();
  const int32_t bytes = width * image.GetBitCount() / 8;
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    const uint8_t* row = image.GetScanline(y);
    for (int32_t i = 0; i < bytes; ++i) {
      switch (image.GetPixelFormat()) {
        case ie24RGB:
          out.push_back(row[i - i % 3 + 2 - i % 3]);
          break;
        case ieCMYK:
          out.push_back(static_cast<uint8_t>(255 - row[i]));
          break;
        default:
          out.push_back(row[i]);
          break;
      }
    }
  }
  return out;
}

// Largest difference between two sample lists of the same length (256 when the lengths
// differ).
inline int MaxDifference(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size()) return 256;
  int most = 0;
  for (size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(a[i] - b[i]));
  return most;
}

// --- Marker segments ---

inline constexpr uint8_t kSOI = 0xD8;
inline constexpr uint8_t kEOI = 0xD9;
inline constexpr uint8_t kSOS = 0xDA;
inline constexpr uint8_t kDQT = 0xDB;
inline constexpr uint8_t kDHT = 0xC4;
inline constexpr uint8_t kAPP0 = 0xE0;
inline constexpr uint8_t kAPP1 = 0xE1;
inline constexpr uint8_t kAPP2 = 0xE2;
inline constexpr uint8_t kAPP13 = 0xED;
inline constexpr uint8_t kAPP14 = 0xEE;
inline constexpr uint8_t kCOM = 0xFE;

struct Segment {
  uint8_t code = 0;
  size_t offset = 0;  // of the 0xFF
  Bytes data;         // after the length field
};

// The segments from the one after SOI through the first SOS.
inline std::vector<Segment> Segments(const Bytes& jpeg) {
  std::vector<Segment> list;
  size_t pos = 2;
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
    const size_t length = static_cast<size_t>(jpeg[pos + 2] << 8 | jpeg[pos + 3]);
    if (length < 2 || pos + 2 + length > jpeg.size()) break;
    list.push_back({jpeg[pos + 1], pos, Bytes(jpeg.begin() + pos + 4, jpeg.begin() + pos + 2 + length)});
    if (jpeg[pos + 1] == kSOS) break;
    pos += 2 + length;
  }
  return list;
}

inline bool IsSOF(uint8_t code) {
  return code >= 0xC0 && code <= 0xCF && code != kDHT && code != 0xC8 && code != 0xCC;
}

inline Bytes SegmentBytes(uint8_t code, const Bytes& data) {
  const size_t length = data.size() + 2;
  Bytes out = {0xFF, code, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

inline Bytes Text(const std::string& text, bool zero = false) {
  Bytes out(text.begin(), text.end());
  if (zero) out.push_back(0);
  return out;
}

// The file with the segments inserted just before the segment at index before (of Segments).
inline Bytes InsertSegments(const Bytes& jpeg, size_t before, const std::vector<Bytes>& segments) {
  const size_t at = Segments(jpeg).at(before).offset;
  Bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
  for (const Bytes& s : segments) out.insert(out.end(), s.begin(), s.end());
  out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
  return out;
}

// A single-scan file with the component ids of its frame and scan replaced (in order).
inline Bytes WithComponentIds(Bytes jpeg, const Bytes& ids) {
  for (const Segment& s : Segments(jpeg)) {
    const size_t data = s.offset + 4;
    if (IsSOF(s.code)) {
      for (size_t i = 0; i < ids.size(); ++i) jpeg[data + 6 + 3 * i] = ids[i];
    } else if (s.code == kSOS) {
      for (size_t i = 0; i < ids.size(); ++i) jpeg[data + 1 + 2 * i] = ids[i];
    }
  }
  return jpeg;
}

// A single-scan file marked as RGB the way libtiff writes it: component ids 'R', 'G', 'B' and
// no JFIF header (which would declare YCbCr).
inline Bytes AsRGBComponents(const Bytes& jpeg) {
  Bytes out = {0xFF, kSOI};
  const std::vector<Segment> segments = Segments(jpeg);
  for (const Segment& s : segments) {
    if (s.code == kSOS) {
      out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(s.offset), jpeg.end());
      break;
    }
    if (s.code == kAPP0) continue;
    const Bytes segment = SegmentBytes(s.code, s.data);
    out.insert(out.end(), segment.begin(), segment.end());
  }
  return WithComponentIds(out, {'R', 'G', 'B'});
}

// Splits a single-scan file into a tables-only stream (SOI, the DQT and
// DHT segments, EOI) and an abbreviated image stream (everything else).
inline std::pair<Bytes, Bytes> SplitTables(const Bytes& jpeg) {
  Bytes tables = {0xFF, kSOI};
  Bytes image = {0xFF, kSOI};
  for (const Segment& s : Segments(jpeg)) {
    if (s.code == kSOS) {
      image.insert(image.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(s.offset), jpeg.end());
      break;
    }
    Bytes& target = s.code == kDQT || s.code == kDHT ? tables : image;
    const Bytes segment = SegmentBytes(s.code, s.data);
    target.insert(target.end(), segment.begin(), segment.end());
  }
  tables.insert(tables.end(), {0xFF, kEOI});
  return {tables, image};
}

}  // namespace kestrava::test::jpeg
