// What libtiff's tools report of a TIFF file: tiffinfo's directories as texts, the bytes of a
// tag as tiffdump prints them, and the pixels tiff2rgba decodes (as blue, green, red bytes by
// ImageMagick). Used where our files are checked against an outside reader.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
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

// tiffdump's report of each directory of a file, its lines as they stand; empty when tiffdump
// fails.
inline std::vector<std::string> TiffDumpDirectories(const std::filesystem::path& file) {
  std::string out;
  if (RunTool({"tiffdump", "-m", "100000000", file.string()}, &out) != 0) return {};
  std::istringstream lines(out);
  std::vector<std::string> directories;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Directory ", 0) == 0) directories.emplace_back();
    if (!directories.empty()) directories.back() += line + "\n";
  }
  return directories;
}

// The text between < and > that tiffdump prints for tag in the report of a directory; none
// when the directory has no such tag. tiffdump names the tags it knows ("StripOffsets (273)
// LONG ...") and numbers the others ("32932 (0x80a4) BYTE ...").
inline std::optional<std::string> TiffDumpTagIn(const std::string& directory, int32_t tag) {
  std::istringstream lines(directory);
  const std::string named = " (" + std::to_string(tag) + ") ", numbered = std::to_string(tag) + " (";
  for (std::string line; std::getline(lines, line);) {
    if (line.find(named) == std::string::npos && line.rfind(numbered, 0) != 0) continue;
    const size_t open = line.find('<'), close = line.rfind('>');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    return line.substr(open + 1, close - open - 1);
  }
  return std::nullopt;
}

// The same for tag in directory page of a file.
inline std::optional<std::string> TiffDumpTagValues(const std::filesystem::path& file, int32_t page,
                                                    int32_t tag) {
  const std::vector<std::string> directories = TiffDumpDirectories(file);
  if (page < 0 || page >= static_cast<int32_t>(directories.size())) return std::nullopt;
  return TiffDumpTagIn(directories[static_cast<size_t>(page)], tag);
}

// The numbers tiffdump prints for tag in the report of a directory (bytes, offsets, counts,
// rationals); empty when the directory has no such tag.
inline std::vector<double> TiffDumpNumbersIn(const std::string& directory, int32_t tag) {
  std::istringstream values(TiffDumpTagIn(directory, tag).value_or(""));
  std::vector<double> numbers;
  for (std::string value; values >> value;) numbers.push_back(std::strtod(value.c_str(), nullptr));
  return numbers;
}

// The same for tag in directory page of a file.
inline std::vector<double> TiffDumpTagNumbers(const std::filesystem::path& file, int32_t page, int32_t tag) {
  const std::vector<std::string> directories = TiffDumpDirectories(file);
  if (page < 0 || page >= static_cast<int32_t>(directories.size())) return {};
  return TiffDumpNumbersIn(directories[static_cast<size_t>(page)], tag);
}

// The bytes of an ASCII tag as tiffdump prints them, its terminating zero included:
// printable characters as they are, "\t", "\b", "\r", "\n", "\v", "\0" and three octal
// digits for every other byte.
inline std::string TiffDumpText(const std::string& p) {
  const auto octal = [&](size_t at) { return at < p.size() && p[at] >= '0' && p[at] <= '7'; };
  constexpr std::string_view kEscapes = "tbrnv0", kEscaped("\t\b\r\n\v\0", 6);
  std::string bytes;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '\\' || i + 1 == p.size()) {
      bytes += p[i];
    } else if (octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      bytes += static_cast<char>(std::stoi(p.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else if (const size_t k = kEscapes.find(p[i + 1]); k != std::string_view::npos) {
      bytes += kEscaped[k];
      ++i;
    } else {
      bytes += p[i];  // a backslash of the text itself
    }
  }
  return bytes;
}

// The bytes of an ASCII tag in directory page (TiffDumpText); none when the directory has no
// such tag.
inline std::optional<std::string> TiffDumpTagText(const std::filesystem::path& file, int32_t page,
                                                  int32_t tag) {
  const std::optional<std::string> printed = TiffDumpTagValues(file, page, tag);
  if (!printed) return std::nullopt;
  return TiffDumpText(*printed);
}

// The values of a tag of bytes in directory page as tiffdump prints them; empty when the
// directory has no such tag.
inline std::vector<uint8_t> TiffDumpTagBytes(const std::filesystem::path& file, int32_t page, int32_t tag) {
  std::vector<uint8_t> bytes;
  for (const double value : TiffDumpTagNumbers(file, page, tag))
    bytes.push_back(static_cast<uint8_t>(static_cast<int64_t>(value)));
  return bytes;
}

// The bytes of every strip of a directory tiffdump reported, one after the other, as
// StripOffsets and StripByteCounts place them in the file's bytes; empty when they do not lie
// in them.
inline std::vector<unsigned char> TiffStripBytesIn(const std::string& directory,
                                                   const std::vector<unsigned char>& bytes) {
  const std::vector<double> offsets = TiffDumpNumbersIn(directory, 273);
  const std::vector<double> counts = TiffDumpNumbersIn(directory, 279);
  if (offsets.empty() || offsets.size() != counts.size()) return {};
  std::vector<unsigned char> strips;
  for (size_t k = 0; k < offsets.size(); ++k) {
    const auto at = static_cast<size_t>(offsets[k]), count = static_cast<size_t>(counts[k]);
    if (at > bytes.size() || count > bytes.size() - at) return {};
    strips.insert(strips.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                  bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
  }
  return strips;
}

// The same for directory page of a file.
inline std::vector<unsigned char> TiffStripBytes(const std::filesystem::path& file, int32_t page) {
  const std::vector<std::string> directories = TiffDumpDirectories(file);
  if (page < 0 || page >= static_cast<int32_t>(directories.size())) return {};
  return TiffStripBytesIn(directories[static_cast<size_t>(page)], ReadFileBytes(file));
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
