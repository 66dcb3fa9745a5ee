// Outside oracles for the image operations. A short numpy or Pillow script: the inputs go to
// files named on the script's command line (sys.argv[1..n]), the script writes its answer to the
// file named last, and the test reads it back (Debian's python3, which has numpy and Pillow).
// ImageMagick's convert: an image goes in and comes back as raw pixels of its own format.
#pragma once

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "tests/support/test_support.h"

namespace kestrava::test {

inline constexpr char kDebianPython[] = "/usr/bin/python3";

// The pixels of page `page` of a file as ImageMagick reads them: 8-bit RGB, rows packed; empty
// when it cannot read them.
inline std::string MagickPagePixels(const std::string& file, int32_t page) {
  std::string out;
  if (RunTool({"convert", file + "[" + std::to_string(page) + "]", "-depth", "8", "rgb:-"}, &out) != 0) return {};
  return out;
}

// The pixels of page `page` of a file as Pillow decodes them: 8-bit RGB, rows packed, after
// "width height\n"; empty when it cannot read them.
inline std::string PillowPagePixels(const std::string& file, int32_t page) {
  const std::string script =
      "import sys\nfrom PIL import Image\n"
      "image = Image.open(sys.argv[1])\nimage.seek(int(sys.argv[2]))\nrgb = image.convert('RGB')\n"
      "sys.stdout.buffer.write(b'%d %d\\n' % rgb.size + rgb.tobytes())\n";
  std::string out;
  if (RunTool({kDebianPython, "-c", script, file, std::to_string(page)}, &out) != 0) return {};
  return out;
}

// A picture's pixels in the form PillowPagePixels gives them.
inline std::string RgbPixelsWithSize(TIEBitmap& image) {
  std::string out =
      std::to_string(image.GetWidth()) + " " + std::to_string(image.GetHeight()) + "\n";
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    for (int32_t x = 0; x < image.GetWidth(); ++x) {
      const TIERGBTriple p = image.GetPixelAsRGB(x, y);
      out += {static_cast<char>(p.r), static_cast<char>(p.g), static_cast<char>(p.b)};
    }
  }
  return out;
}

// True when Debian's python3 can import the modules (e.g. "numpy" or "numpy, PIL").
inline bool HavePythonModules(const std::string& modules) {
  return RunTool({kDebianPython, "-c", "import " + modules}) == 0;
}

// Runs the script with the inputs as files; true with output holding the file the script wrote.
inline bool RunPythonOracle(const std::string& script, const std::vector<std::vector<uint8_t>>& inputs,
                            std::vector<uint8_t>& output) {
  TempDir dir;
  std::vector<std::string> argv = {kDebianPython, "-c", script};
  for (size_t i = 0; i < inputs.size(); ++i) {
    const auto file = dir / ("in" + std::to_string(i));
    WriteFileBytes(file, std::vector<unsigned char>(inputs[i].begin(), inputs[i].end()));
    argv.push_back(file.string());
  }
  const auto out = dir / "out";
  argv.push_back(out.string());
  if (RunTool(argv) != 0) return false;
  const std::vector<unsigned char> bytes = ReadFileBytes(out);
  output.assign(bytes.begin(), bytes.end());
  return true;
}

// The pixel bytes of an image of whole-byte pixels, rows one after the other without padding.
inline std::vector<uint8_t> PackedPixels(TIEBitmap& image) {
  const size_t rowBytes = static_cast<size_t>(image.GetWidth()) * static_cast<size_t>(image.GetBitCount() / 8);
  std::vector<uint8_t> bytes;
  bytes.reserve(rowBytes * static_cast<size_t>(image.GetHeight()));
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    const uint8_t* row = image.GetScanline(y);
    bytes.insert(bytes.end(), row, row + rowBytes);
  }
  return bytes;
}

// The pixels of a 1-bit image, one byte (0 or 1) per pixel, rows one after the other.
inline std::vector<uint8_t> UnpackedBits(TIEBitmap& image) {
  std::vector<uint8_t> bytes;
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    const uint8_t* row = image.GetScanline(y);
    for (int32_t x = 0; x < image.GetWidth(); ++x) bytes.push_back((row[x >> 3] >> (7 - (x & 7))) & 1);
  }
  return bytes;
}

// Fills every byte of every row (padding too) and the palette from a seeded generator.
inline void FillRandomBytes(TIEBitmap& image, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    uint8_t* row = image.GetScanline(y);
    for (int32_t i = 0; i < image.GetRowLen(); ++i) row[i] = static_cast<uint8_t>(rng());
  }
  for (int32_t i = 0; i < image.GetPaletteLength(); ++i) image.SetPaletteColor(i, TIERGBTriple{uint8_t(rng()), 0, 0});
}

// ImageMagick's raw form of each pixel format: an input/output prefix and the sample depth.
// Formats of 4-byte pixels travel as "rgba", of 3-byte pixels as "rgb": the operations that
// move whole pixels do not look inside them.
struct TIEMagickRaw {
  const char* prefix;
  int depth;
};
inline TIEMagickRaw MagickRawOf(TIEPixelFormat format) {
  switch (format) {
    case ie8g:
    case ie8p: return {"gray", 8};
    case ie16g: return {"gray", 16};
    case ie24RGB:
    case ieCIELab: return {"rgb", 8};
    case ieRGB48: return {"rgb", 16};
    default: return {"rgba", 8};
  }
}

// The image after each list of convert operations (e.g. {"-rotate", "90"}), all in one run of
// convert, read back in the image's format (1-bit images go in as PBM). False when convert
// fails.
inline bool MagickConvertEach(TIEBitmap& image, const std::vector<std::vector<std::string>>& operations,
                              std::vector<std::unique_ptr<TIEBitmap>>& results) {
  TempDir dir;
  const TIEPixelFormat format = image.GetPixelFormat();
  const TIEMagickRaw raw = MagickRawOf(format);
  std::vector<std::string> argv = {"convert"};
  if (format == ie1g) {
    const std::string head = "P4\n" + std::to_string(image.GetWidth()) + " " + std::to_string(image.GetHeight()) + "\n";
    std::vector<unsigned char> pbm(head.begin(), head.end());
    const size_t rowBytes = size_t(image.GetWidth() + 7) / 8;
    for (int32_t y = 0; y < image.GetHeight(); ++y) {
      const uint8_t* row = image.GetScanline(y);
      for (size_t i = 0; i < rowBytes; ++i) pbm.push_back(static_cast<uint8_t>(~row[i]));  // PBM: 1 is black
    }
    WriteFileBytes(dir / "in.pbm", pbm);
    argv.push_back((dir / "in.pbm").string());
  } else {
    const std::vector<uint8_t> bytes = PackedPixels(image);
    WriteFileBytes(dir / "in.raw", std::vector<unsigned char>(bytes.begin(), bytes.end()));
    argv.insert(argv.end(), {"-size", std::to_string(image.GetWidth()) + "x" + std::to_string(image.GetHeight()),
                             "-depth", std::to_string(raw.depth), "-endian", "LSB",
                             std::string(raw.prefix) + ":" + (dir / "in.raw").string()});
  }
  const auto outName = [&](size_t i) { return dir / ("out" + std::to_string(i)); };
  for (size_t i = 0; i < operations.size(); ++i) {
    argv.insert(argv.end(), {"(", "+clone"});
    argv.insert(argv.end(), operations[i].begin(), operations[i].end());
    // 1-bit results come back as 8-bit grey (ImageMagick's PBM writer is slow).
    if (format == ie1g) argv.insert(argv.end(), {"-depth", "8"});
    argv.insert(argv.end(), {"-print", "%w %h\\n", "-write",
                             (format == ie1g ? std::string("gray") : std::string(raw.prefix)) + ":" + outName(i).string(),
                             "+delete", ")"});
  }
  argv.push_back("null:");
  std::string dims;
  if (RunTool(argv, &dims) != 0) return false;
  const char* text = dims.c_str();
  results.clear();
  for (size_t i = 0; i < operations.size(); ++i) {
    int32_t w = 0, h = 0, used = 0;
    if (std::sscanf(text, "%d %d%n", &w, &h, &used) != 2) return false;
    text += used;
    auto result = std::make_unique<TIEBitmap>();
    if (!result->Allocate(w, h, format)) return false;
    image.CopyPaletteTo(result.get());
    const std::vector<unsigned char> bytes = ReadFileBytes(outName(i));
    const size_t rowBytes = size_t(w) * size_t(std::max(IEBitsPerPixel[format] / 8, 1));
    if (bytes.size() != rowBytes * size_t(h)) return false;
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = result->GetScanline(y);
      const unsigned char* in = bytes.data() + size_t(y) * rowBytes;
      if (format != ie1g) {
        std::memcpy(row, in, rowBytes);
        continue;
      }
      std::memset(row, 0, size_t(result->GetRowLen()));
      for (int32_t x = 0; x < w; ++x)
        if (in[x] >= 128) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    results.push_back(std::move(result));
  }
  return true;
}

// The same for one list of operations.
inline bool MagickConvert(TIEBitmap& image, const std::vector<std::string>& operations, TIEBitmap& result) {
  std::vector<std::unique_ptr<TIEBitmap>> results;
  if (!MagickConvertEach(image, {operations}, results)) return false;
  result.Assign(results[0].get());
  return true;
}

}  // namespace kestrava::test
