// What libtiff's tools report of a TIFF file: tiffinfo's directories as texts, the bytes of a
// tag as tiffdump prints them, and the pixels tiff2rgba decodes (as blue, green, red bytes by
// ImageMagick). Used where our files are checked against an outside reader.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace kestrava::test {

// The directories of tiffinfo's report, one text each.
inline std::vector<std::string> TiffInfoDirectories(const std::filesystem::path& file) {
  std::string out;
  RunTool({"tiffinfo", file.string()}, &out, ToolOutput::StdoutAndStderr);
  std::vector<std::string> dirs;
  const std::string marker = "TIFF Directory at offset";
  for (size_t at = out.find(marker); at != std::string::npos;) {
    const size_t next = out.find(marker, at + 1);
    dirs.push_back(out.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return dirs;
}

// The values of tag in directory page as tiffdump prints them (each value as a number); empty
// when the directory has no such tag.
inline std::vector<uint8_t> TiffDumpTagBytes(const std::filesystem::path& file, int32_t page, int32_t tag) {
  std::string out;
  if (RunTool({"tiffdump", "-m", "100000000", file.string()}, &out) != 0) return {};
  std::istringstream lines(out);
  std::string line;
  int32_t directory = -1;
  const std::string wanted = std::to_string(tag) + " (";
  while (std::getline(lines, line)) {
    if (line.rfind("Directory ", 0) == 0) ++directory;
    if (directory != page || line.rfind(wanted, 0) != 0) continue;
    const size_t open = line.find('<'), close = line.rfind('>');
    if (open == std::string::npos || close == std::string::npos) return {};
    std::istringstream values(line.substr(open + 1, close - open - 1));
    std::vector<uint8_t> bytes;
    for (std::string value; values >> value;) bytes.push_back(static_cast<uint8_t>(std::strtol(value.c_str(), nullptr, 0)));
    return bytes;
  }
  return {};
}

// The pixels of directory page as tiff2rgba decodes them, as blue, green, red bytes row by
// row (ImageMagick unpacks tiff2rgba's file); empty when a tool fails.
inline std::vector<unsigned char> Tiff2RgbaPixels(const std::filesystem::path& file, int32_t page,
                                                  const std::filesystem::path& scratch) {
  const std::filesystem::path rgba = scratch / "tiff2rgba.tif", raw = scratch / "tiff2rgba.bgr";
  if (RunTool({"tiff2rgba", "-c", "none", file.string(), rgba.string()}) != 0) return {};
  if (RunTool({"convert", rgba.string() + "[" + std::to_string(page) + "]", "-alpha", "off", "-depth", "8",
               "bgr:" + raw.string()}) != 0)
    return {};
  std::vector<unsigned char> pixels = ReadFileBytes(raw);
  std::filesystem::remove(rgba);
  std::filesystem::remove(raw);
  return pixels;
}

}  // namespace kestrava::test
