// Running a short numpy or Pillow script as an outside oracle for the image operations: the
// inputs go to files named on the script's command line (sys.argv[1..n]), the script writes its
// answer to the file named last, and the test reads it back. Uses Debian's python3, which has
// numpy and Pillow.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "tests/support/test_support.h"

namespace kestrava::test {

inline constexpr char kDebianPython[] = "/usr/bin/python3";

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

}  // namespace kestrava::test
