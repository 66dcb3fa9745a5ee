// A multi-page TIFF document of the page kinds users bring, made by ImageMagick and libtiff's
// tiffcp at test time: Group 4 pages of words, grey LZW pages with a horizontal predictor, RGB
// JPEG pages and 4-bit palette pages, each page of its own size, all at 150 dpi. Used where the
// window's commands are checked against a document they did not write themselves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/set_up.h"
#include "tests/support/test_support.h"

namespace kestrava::test {

inline constexpr int32_t kMixedPages = 12;

// The kind of page k of the document.
enum class TMixedKind { G4, GreyPredictor, Jpeg, Palette };
inline TMixedKind MixedPageKind(int32_t page) { return static_cast<TMixedKind>(page % 4); }

// Rows of black bars of letter height on white: what a page of words looks like, as
// ImageMagick draw commands.
inline std::string MixedWords(int32_t width, int32_t height, int32_t seed) {
  std::string draw;
  uint32_t state = 2463534242u + static_cast<uint32_t>(seed) * 7919u;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  for (int32_t top = height / 10; top + 10 < height - height / 10; top += 20) {
    for (int32_t x = width / 10; x + 30 < width - width / 10;) {
      const auto word = static_cast<int32_t>(12 + next() % 30);
      draw += "rectangle " + std::to_string(x) + "," + std::to_string(top) + " " + std::to_string(x + word) + "," +
              std::to_string(top + 7) + " ";
      x += word + 7;
    }
  }
  return draw;
}

// The twelve pages written into folder as mixed.tif (their parts in folder/parts), returned by
// name: a Group 4 page of words (the first one 600 x 760 and turned by 3 degrees, for Deskew),
// a grey LZW page with predictor 2, an RGB JPEG page and a 4-bit palette page, and again. Stops
// the test when a tool fails.
inline std::string MakeMixedTiff(const std::filesystem::path& folder) {
  const std::filesystem::path parts = folder / "parts";
  std::filesystem::create_directories(parts);
  std::vector<std::string> join = {"tiffcp"};
  for (int32_t k = 0; k < kMixedPages; ++k) {
    const int32_t width = k == 0 ? 600 : 160 + 8 * k, height = k == 0 ? 760 : 100 + 4 * k;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string made = (parts / ("made" + std::to_string(k) + ".tif")).string();
    const std::string page = (parts / ("page" + std::to_string(k) + ".tif")).string();
    const std::vector<std::string> density = {"-density", "150", "-units", "PixelsPerInch"};
    std::vector<std::string> convert = {"convert", "-size", size};
    std::vector<std::string> copy;
    switch (MixedPageKind(k)) {
      case TMixedKind::G4:
        convert.insert(convert.end(), {"xc:white", "-fill", "black", "-draw", MixedWords(width, height, k)});
        if (k == 0) convert.insert(convert.end(), {"-background", "white", "-rotate", "3", "-gravity", "center",
                                                   "-extent", size, "+repage"});
        convert.insert(convert.end(), {"-monochrome", "-compress", "Group4"});
        break;
      case TMixedKind::GreyPredictor:
        convert.insert(convert.end(), {"gradient:gray" + std::to_string(10 * k) + "-white", "-colorspace", "Gray",
                                       "-depth", "8", "-type", "Grayscale"});
        copy = {"tiffcp", "-c", "lzw:2"};
        break;
      case TMixedKind::Jpeg:
        convert.insert(convert.end(), {"gradient:red-blue", "-swirl", std::to_string(30 * k), "-depth", "8", "-type",
                                       "TrueColor"});
        copy = {"tiffcp", "-c", "jpeg", "-r", "16"};
        break;
      case TMixedKind::Palette:
        convert.insert(convert.end(), {"gradient:yellow-navy", "-swirl", std::to_string(20 * k), "-colors", "16",
                                       "-depth", "4", "-type", "Palette"});
        copy = {"tiffcp", "-c", "lzw"};
        break;
    }
    convert.insert(convert.end(), density.begin(), density.end());
    convert.push_back(copy.empty() ? page : made);
    RequireSetUp(RunTool(convert) == 0, "drawing a page with ImageMagick");
    if (!copy.empty()) {
      copy.insert(copy.end(), {made, page});
      RequireSetUp(RunTool(copy) == 0, "encoding a page with tiffcp");
    }
    join.push_back(page);
  }
  const std::string document = (folder / "mixed.tif").string();
  join.push_back(document);
  RequireSetUp(RunTool(join) == 0, "joining the pages with tiffcp");
  return document;
}

// Every directory of a TIFF file as tiffdump prints it, one text each, without what says where
// things lie in the file (the directory's own offset, its strips' or tiles' offsets, and where
// its EXIF and GPS blocks lie).
inline std::vector<std::string> DirectoriesWithoutOffsets(const std::filesystem::path& file) {
  // The strips' and tiles' offsets, and those of the EXIF and GPS blocks.
  constexpr int32_t kTagStripOffsets = 273, kTagTileOffsets = 324, kTagExifIfd = 34665,
                    kTagGpsIfd = 34853;
  std::string out;
  if (RunTool({"tiffdump", "-m", "100000000", file.string()}, &out) != 0) return {};
  std::vector<std::string> directories;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Directory ", 0) == 0) {
      directories.emplace_back();
      continue;
    }
    if (directories.empty()) continue;
    bool offsets = false;
    for (const int32_t tag : {kTagStripOffsets, kTagTileOffsets, kTagExifIfd, kTagGpsIfd})
      // tiffdump names a tag it knows, and gives the number of one it does not.
      offsets = offsets || line.find(" (" + std::to_string(tag) + ") ") != std::string::npos ||
                line.rfind(std::to_string(tag) + " (0x", 0) == 0;
    if (!offsets) directories.back() += line + "\n";
  }
  return directories;
}

}  // namespace kestrava::test
