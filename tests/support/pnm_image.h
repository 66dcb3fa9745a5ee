// Reading the binary PNM files that outside renderers write (pdftoppm, Ghostscript's pgmraw and
// ppmraw devices), for the tests that compare rendered pages with the images they show.
// Header-only and independent of the program's own readers.
#pragma once

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace kestrava::test {

struct PnmImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 0;         // 1 for P4 and P5, 3 for P6
  int32_t bytesPerSample = 1;   // 2 for a maximum value above 255
  std::vector<uint8_t> pixels;  // rows top first; P4 bits become 0 (black) and 255 (white);
                                // 16-bit samples as stored, most significant byte first

  const uint8_t* At(int32_t x, int32_t y) const {
    return pixels.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
                               static_cast<size_t>(channels) * static_cast<size_t>(bytesPerSample);
  }
};

// A P4, P5 or P6 file with samples of 8 bits (maximum 255) or 16 bits (maximum 65535); nothing
// for anything else or a short file.
inline std::optional<PnmImage> ReadPnmFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t at = 0;
  const auto token = [&]() {
    for (;;) {
      while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
      if (at < bytes.size() && bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
        continue;
      }
      break;
    }
    const size_t start = at;
    while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
    return bytes.substr(start, at - start);
  };
  const std::string magic = token();
  if (magic != "P4" && magic != "P5" && magic != "P6") return std::nullopt;
  PnmImage image;
  image.width = std::stoi(token());
  image.height = std::stoi(token());
  if (magic != "P4") {
    const int maximum = std::stoi(token());
    if (maximum != 255 && maximum != 65535) return std::nullopt;
    image.bytesPerSample = maximum == 255 ? 1 : 2;
  }
  ++at;  // the single white-space character before the samples
  image.channels = magic == "P6" ? 3 : 1;
  const size_t samples = static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * image.channels *
                         static_cast<size_t>(image.bytesPerSample);
  if (magic == "P4") {
    const size_t rowBytes = (static_cast<size_t>(image.width) + 7) / 8;
    if (bytes.size() < at + rowBytes * static_cast<size_t>(image.height)) return std::nullopt;
    image.pixels.resize(samples);
    for (int32_t y = 0; y < image.height; ++y)
      for (int32_t x = 0; x < image.width; ++x) {
        const auto byte = static_cast<uint8_t>(bytes[at + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) / 8]);
        image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)] =
            (byte >> (7 - x % 8)) & 1 ? 0 : 255;
      }
    return image;
  }
  if (bytes.size() < at + samples) return std::nullopt;
  image.pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at + samples));
  return image;
}

}  // namespace kestrava::test
