// Test helpers for the TIFF writer: drawn images of every pixel format, pages written into
// memory, and libtiff's tools as oracles (tiffinfo for warnings, tiffcp -c none for the stored
// samples, tiff2rgba for the colours a reader sees, tiffdump for the tags as stored).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/ieprogress.h"
#include "io/ioparams.h"
#include "io/tiff/tiff_write.h"
#include "platform/tstream.h"
#include "tests/io/tiff/tiff_fixture.h"
#include "tests/support/test_support.h"

namespace kestrava::test {



// ---------------------------------------------------------------------------------------------
// Drawn images

// An image of the format with content that codes like a document or a photograph: text-like
// strokes for bilevel pages, gradients with blocks and noise for the others. Seeded, so two
// calls give the same pixels.
inline std::unique_ptr<TIEBitmap> DrawImage(TIEPixelFormat format, int32_t width, int32_t height,
                                            uint32_t seed = 1) {
  auto image = std::make_unique<TIEBitmap>(width, height, format);
  Lcg rng(seed);
  if (format == ie1g) {
    const BilevelPage page = DrawTextPage(width, height, seed);
    for (int32_t y = 0; y < height; ++y) std::memcpy(image->GetScanline(y), page.Row(y).data(), page.stride);
    return image;
  }
  if (format == ie8p) {
    // Colours in no order, none of them black, so no entry is a grey level of its index.
    for (int32_t i = 0; i < 256; ++i)
      image->SetPaletteColor(i, TIERGBTriple{uint8_t(40 + rng.Next(216)), uint8_t(rng.Next(256)), uint8_t(i)});
  }
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = image->GetScanline(y);
    for (int32_t x = 0; x < width; ++x) {
      // Blocks of flat colour (runs for PackBits and LZW) over gradients, with some noise.
      const bool flat = ((x / 32) + (y / 32)) % 3 == 0;
      const uint32_t noise = flat ? 0 : rng.Next(8);
      const uint32_t a = flat ? 200 : uint32_t(x * 255 / std::max(1, width - 1)) + noise;
      const uint32_t b = flat ? 60 : uint32_t(y * 255 / std::max(1, height - 1));
      const uint32_t c = flat ? 130 : uint32_t((x ^ y) & 0xFF);
      switch (format) {
        case ie8p:
          row[x] = uint8_t(flat ? 7 : (x / 4 + y / 4 * 13 + noise) & 0xFF);
          break;
        case ie8g:
          row[x] = uint8_t(a);
          break;
        case ie16g:
          reinterpret_cast<uint16_t*>(row)[x] = uint16_t(a * 251 + b + noise * 3);
          break;
        case ie24RGB:
          row[3 * x] = uint8_t(c);
          row[3 * x + 1] = uint8_t(b);
          row[3 * x + 2] = uint8_t(a);
          break;
        case ieCMYK:
          row[4 * x] = uint8_t(a);
          row[4 * x + 1] = uint8_t(b);
          row[4 * x + 2] = uint8_t(c);
          row[4 * x + 3] = uint8_t(255 - (a + b) / 8);
          break;
        case ieRGB48: {
          auto* p = reinterpret_cast<uint16_t*>(row) + 3 * x;
          p[0] = uint16_t(a * 257 + noise);
          p[1] = uint16_t(b * 250 + noise * 5);
          p[2] = uint16_t(c * 256 + 255 - noise);
          break;
        }
        default:
          break;
      }
    }
  }
  return image;
}

// Gives an ie24RGB image an alpha channel that is not fully opaque.
inline void AddAlphaRamp(TIEBitmap& image) {
  TIEBitmap* alpha = image.GetAlphaChannel();
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    uint8_t* row = alpha->GetScanline(y);
    for (int32_t x = 0; x < image.GetWidth(); ++x) row[x] = uint8_t((x * 7 + y * 3) & 0xFF);
  }
  alpha->Full = false;
}

// ---------------------------------------------------------------------------------------------
// Writing

// A memory stream whose writes fail once `budget` bytes have been written (a full disk): a
// write that does not fit writes nothing.
class FailingStream : public TMemoryStream {
 public:
  explicit FailingStream(int64_t budget) : budget_(budget) {}
  int64_t Write(const void* buffer, int64_t count) override {
    if (count > budget_) return 0;
    budget_ -= count;
    return TMemoryStream::Write(buffer, count);
  }

 private:
  int64_t budget_;
};

inline std::vector<uint8_t> StreamBytes(TMemoryStream& stream) {
  const auto* p = static_cast<const uint8_t*>(stream.Memory());
  return {p, p + stream.Size()};
}

struct WriteResult {
  std::vector<uint8_t> bytes;
  int32_t pages = 0;
  bool aborted = false;
};

// Writes a page into a new file, or inserts it into `existing`, in memory.
inline WriteResult WriteToMemory(TIEBitmap* image, TIOParamsVals& params,
                                 const std::vector<uint8_t>* existing = nullptr) {
  TMemoryStream stream;
  if (existing != nullptr) {
    stream.WriteBuffer(existing->data(), int64_t(existing->size()));
    stream.SetPosition(0);
  }
  WriteResult result;
  TIEProgressInfo progress;
  progress.Aborting = &result.aborted;
  result.pages = WriteTiffPage(stream, existing != nullptr, image, params, progress);
  result.bytes = StreamBytes(stream);
  return result;
}

inline void SaveBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
  WriteFileBytes(file, std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

// ---------------------------------------------------------------------------------------------
// Oracles

// tiffinfo -D (reads every strip) with its warnings and errors.
inline std::string TiffInfo(const std::filesystem::path& file) {
  std::string out;
  RunTool({"tiffinfo", "-D", file.string()}, &out, ToolOutput::StdoutAndStderr);
  return out;
}

// True when a libtiff tool warned or failed. Warnings about private tags libtiff has no name
// for (the Windows rating and "XP" texts, imaging annotations) are allowed when listed.
inline bool HasLibtiffComplaint(const std::string& toolOutput, const std::vector<uint32_t>& knownPrivateTags = {}) {
  std::istringstream lines(toolOutput);
  std::string line;
  while (std::getline(lines, line)) {
    const bool complaint = line.find("Warning") != std::string::npos || line.find("rror") != std::string::npos ||
                           line.find("Unknown") != std::string::npos;
    const bool allowed = std::any_of(knownPrivateTags.begin(), knownPrivateTags.end(), [&line](uint32_t tag) {
      return line.find("Unknown field with tag " + std::to_string(tag) + " ") != std::string::npos;
    });
    if (complaint && !allowed) return true;
  }
  return false;
}

// Page `page` decoded by libtiff and written uncompressed: the stored samples.
inline std::optional<TiffPage> DecodedPage(const TempDir& dir, const std::filesystem::path& file, int page = 0) {
  const auto out = dir / "decoded.tif";
  std::filesystem::remove(out);
  if (RunTool({"tiffcp", "-c", "none", file.string() + "," + std::to_string(page), out.string()}) != 0)
    return std::nullopt;
  return ParseStoredPage(ReadFileBytes(out));
}

inline std::vector<uint8_t> JoinStrips(const TiffPage& page) {
  std::vector<uint8_t> all;
  for (const auto& s : page.strips) all.insert(all.end(), s.begin(), s.end());
  return all;
}

// The colours libtiff's RGBA reader gives for page `page`: 4 bytes per pixel, rows from the
// top (alpha premultiplied, as that reader delivers it). tiff2rgba converts every page and
// stores them uncompressed, so picking the page afterwards loses nothing.
inline std::vector<uint8_t> RGBAPixels(const TempDir& dir, const std::filesystem::path& file, int page = 0) {
  const auto all = dir / "rgba_all.tif";
  const auto out = dir / "rgba_out.tif";
  std::filesystem::remove(all);
  std::filesystem::remove(out);
  if (RunTool({"tiff2rgba", "-c", "none", file.string(), all.string()}) != 0) return {};
  if (RunTool({"tiffcp", all.string() + "," + std::to_string(page), out.string()}) != 0) return {};
  const auto rgba = ParseStoredPage(ReadFileBytes(out));
  return rgba ? JoinStrips(*rgba) : std::vector<uint8_t>{};
}

// One entry as tiffdump prints it.
struct DumpedTag {
  std::string type;
  uint32_t count = 0;
  std::string values;  // the text between < and >
};

// The IFDs of a file as tiffdump prints them: for each IFD, every tag number with each of its
// entries (a tag listed twice shows up twice). Entry lines read "Name (number) TYPE (n)
// count<values>" for known tags (names may hold blanks) and "number (0xhex) TYPE (n)
// count<values>" for others; they are taken apart from the right.
inline std::vector<std::multimap<uint32_t, DumpedTag>> TiffDump(const std::filesystem::path& file) {
  std::string out;
  RunTool({"tiffdump", file.string()}, &out, ToolOutput::StdoutAndStderr);
  std::vector<std::multimap<uint32_t, DumpedTag>> ifds;
  std::istringstream lines(out);
  std::string line;
  auto digits = [](const std::string& t) { return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos; };
  while (std::getline(lines, line)) {
    if (line.rfind("Directory ", 0) == 0) ifds.emplace_back();
    const size_t open = line.find('<');
    const size_t close = line.rfind('>');
    if (ifds.empty() || open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream head(line.substr(0, open));
    std::vector<std::string> words;
    for (std::string w; head >> w;) words.push_back(w);
    // ... name (number) TYPE (n) count
    if (words.size() < 5) continue;
    const std::string count = words[words.size() - 1];
    const std::string type = words[words.size() - 3];
    const std::string number = words[words.size() - 4];
    if (!digits(count) || number.size() < 3 || number.front() != '(' || number.back() != ')') continue;
    const std::string inner = number.substr(1, number.size() - 2);
    const std::string tag = inner.rfind("0x", 0) == 0 ? words[words.size() - 5] : inner;
    if (!digits(tag)) continue;
    ifds.back().emplace(uint32_t(std::stoul(tag)),
                        DumpedTag{type, uint32_t(std::stoul(count)), line.substr(open + 1, close - open - 1)});
  }
  return ifds;
}

// ---------------------------------------------------------------------------------------------
// The stored forms of the writer: pixel format, compression and layout asked for, and the tags
// that must come out.

struct StorageCase {
  const char* name;
  TIEPixelFormat format;
  TIOTIFFCompression compression;
  int32_t bits, samples;
  TIOTIFFPhotometInterpret photometric;
  bool alpha;
  // Expected tags.
  uint16_t compressionTag;
  uint16_t photometricTag;
  const char* bitsTag;  // BitsPerSample values as tiffdump prints them
  int32_t fillOrder = 1;
  int32_t zipChoice = 1;
};

// Sizes that give every format two strips or more (about 1 MB of rows); bilevel pages need an
// A4 page at 300 dpi for that, which only the fax codings, whose coders restart per strip, get.
inline std::pair<int32_t, int32_t> PageSize(const StorageCase& c) {
  switch (c.format) {
    case ie1g:
      return c.photometricTag == 0 && c.fillOrder == 1 ? std::pair{2480, 3508} : std::pair{1728, 1100};
    case ie8g:
    case ie8p:
      return {1100, 1000};
    case ie16g:
      return {800, 700};
    case ieCMYK:
      return {600, 450};
    case ieRGB48:
      return {500, 360};
    default:
      return {700, 520};
  }
}

inline const StorageCase kStorageCases[] = {
    {"Bilevel_None", ie1g, ioTIFF_UNCOMPRESSED, 1, 1, ioTIFF_BLACKISZERO, false, 1, 1, "1"},
    {"Bilevel_ModifiedHuffman", ie1g, ioTIFF_CCITT1D, 1, 1, ioTIFF_BLACKISZERO, false, 2, 0, "1"},
    {"Bilevel_G3_1D", ie1g, ioTIFF_G3FAX1D, 1, 1, ioTIFF_BLACKISZERO, false, 3, 0, "1"},
    {"Bilevel_G3_2D", ie1g, ioTIFF_G3FAX2D, 1, 1, ioTIFF_BLACKISZERO, false, 3, 0, "1"},
    {"Bilevel_G4", ie1g, ioTIFF_G4FAX, 1, 1, ioTIFF_BLACKISZERO, false, 4, 0, "1"},
    {"Bilevel_G4_FillOrder2", ie1g, ioTIFF_G4FAX, 1, 1, ioTIFF_BLACKISZERO, false, 4, 0, "1", 2},
    {"Bilevel_G3_2D_FillOrder2", ie1g, ioTIFF_G3FAX2D, 1, 1, ioTIFF_BLACKISZERO, false, 3, 0, "1", 2},
    {"Bilevel_LZW", ie1g, ioTIFF_LZW, 1, 1, ioTIFF_BLACKISZERO, false, 5, 1, "1"},
    {"Bilevel_PackBits", ie1g, ioTIFF_PACKBITS, 1, 1, ioTIFF_BLACKISZERO, false, 32773, 1, "1"},
    {"Bilevel_Deflate", ie1g, ioTIFF_ZIP, 1, 1, ioTIFF_BLACKISZERO, false, 32946, 1, "1"},
    {"Grey8_None", ie8g, ioTIFF_UNCOMPRESSED, 8, 1, ioTIFF_BLACKISZERO, false, 1, 1, "8"},
    {"Grey8_LZW", ie8g, ioTIFF_LZW, 8, 1, ioTIFF_BLACKISZERO, false, 5, 1, "8"},
    {"Grey8_PackBits", ie8g, ioTIFF_PACKBITS, 8, 1, ioTIFF_BLACKISZERO, false, 32773, 1, "8"},
    {"Grey8_Deflate", ie8g, ioTIFF_DEFLATE, 8, 1, ioTIFF_BLACKISZERO, false, 32946, 1, "8"},
    {"Palette8_None", ie8p, ioTIFF_UNCOMPRESSED, 8, 1, ioTIFF_RGBPALETTE, false, 1, 3, "8"},
    {"Palette8_LZW", ie8p, ioTIFF_LZW, 8, 1, ioTIFF_RGBPALETTE, false, 5, 3, "8"},
    {"Palette8_PackBits", ie8p, ioTIFF_PACKBITS, 8, 1, ioTIFF_RGBPALETTE, false, 32773, 3, "8"},
    {"Palette8_Deflate", ie8p, ioTIFF_ZIP, 8, 1, ioTIFF_RGBPALETTE, false, 32946, 3, "8"},
    {"Grey16_None", ie16g, ioTIFF_UNCOMPRESSED, 16, 1, ioTIFF_BLACKISZERO, false, 1, 1, "16"},
    {"Grey16_LZW", ie16g, ioTIFF_LZW, 16, 1, ioTIFF_BLACKISZERO, false, 5, 1, "16"},
    {"Grey16_Deflate", ie16g, ioTIFF_ZIP, 16, 1, ioTIFF_BLACKISZERO, false, 32946, 1, "16"},
    {"RGB_None", ie24RGB, ioTIFF_UNCOMPRESSED, 8, 3, ioTIFF_RGB, false, 1, 2, "8 8 8"},
    {"RGB_LZW", ie24RGB, ioTIFF_LZW, 8, 3, ioTIFF_RGB, false, 5, 2, "8 8 8"},
    {"RGB_PackBits", ie24RGB, ioTIFF_PACKBITS, 8, 3, ioTIFF_RGB, false, 32773, 2, "8 8 8"},
    {"RGB_Deflate_Fast", ie24RGB, ioTIFF_ZIP, 8, 3, ioTIFF_RGB, false, 32946, 2, "8 8 8", 1, 0},
    {"RGB_Deflate_Default", ie24RGB, ioTIFF_ZIP, 8, 3, ioTIFF_RGB, false, 32946, 2, "8 8 8", 1, 1},
    {"RGB_Deflate_Best", ie24RGB, ioTIFF_DEFLATE, 8, 3, ioTIFF_RGB, false, 32946, 2, "8 8 8", 1, 2},
    {"RGBA_None", ie24RGB, ioTIFF_UNCOMPRESSED, 8, 3, ioTIFF_RGB, true, 1, 2, "8 8 8 8"},
    {"RGBA_LZW", ie24RGB, ioTIFF_LZW, 8, 3, ioTIFF_RGB, true, 5, 2, "8 8 8 8"},
    {"RGBA_PackBits", ie24RGB, ioTIFF_PACKBITS, 8, 3, ioTIFF_RGB, true, 32773, 2, "8 8 8 8"},
    {"CMYK_None", ieCMYK, ioTIFF_UNCOMPRESSED, 8, 4, ioTIFF_CMYK, false, 1, 5, "8 8 8 8"},
    {"CMYK_LZW", ieCMYK, ioTIFF_LZW, 8, 4, ioTIFF_CMYK, false, 5, 5, "8 8 8 8"},
    {"CMYK_PackBits", ieCMYK, ioTIFF_PACKBITS, 8, 4, ioTIFF_CMYK, false, 32773, 5, "8 8 8 8"},
    {"RGB48_None", ieRGB48, ioTIFF_UNCOMPRESSED, 16, 3, ioTIFF_RGB, false, 1, 2, "16 16 16"},
    {"RGB48_LZW", ieRGB48, ioTIFF_LZW, 16, 3, ioTIFF_RGB, false, 5, 2, "16 16 16"},
    {"RGB48_Deflate", ieRGB48, ioTIFF_ZIP, 16, 3, ioTIFF_RGB, false, 32946, 2, "16 16 16"},
};

inline void PrintTo(const StorageCase& c, std::ostream* os) { *os << c.name; }

// The case's image at its page size, with its alpha channel.
inline std::unique_ptr<TIEBitmap> DrawCaseImage(const StorageCase& c) {
  const auto [w, h] = PageSize(c);
  auto image = DrawImage(c.format, w, h);
  if (c.alpha) AddAlphaRamp(*image);
  return image;
}

// The parameters that ask for the case's stored form.
inline void AskFor(const StorageCase& c, TIOParamsVals& params) {
  params.TIFF_Compression = c.compression;
  params.BitsPerSample = c.bits;
  params.SamplesPerPixel = c.samples;
  params.TIFF_PhotometInterpret = c.photometric;
  params.TIFF_FillOrder = c.fillOrder;
  params.TIFF_ZIPCompression = c.zipChoice;
}

}  // namespace kestrava::test
