// Test helpers for the page-chain code: multi-page documents made by libtiff's and
// ImageMagick's tools, libtiff's view of each page (tiffinfo's tag listing with the EXIF and
// GPS sub-directories, tiff2rgba's pixels), and small hand-made pages for the builder of the
// reader's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/io/tiff/tiff_read_support.h"
#include "tests/support/test_support.h"

namespace kestrava::test {

// The standard error of a program (its standard output is dropped).
inline std::string ToolErrors(const std::vector<std::string>& argv) {
  std::string err;
  RunTool(argv, &err, ToolOutput::Stderr);
  return err;
}

#define KESTRAVA_REQUIRE_TIFF_TOOLS() \
  if (!HaveTiffTools()) GTEST_SKIP() << "libtiff tools not installed"

// libtiff's view of a file: one text per directory of the main chain (its tags and those of its
// EXIF and GPS sub-directories as tiffinfo prints them, without the lines that name offsets or
// directory numbers, which change whenever pages move), and the warnings and errors reported.
struct TiffInfo {
  std::vector<std::string> pages;
  std::vector<std::string> problems;
};

inline TiffInfo ReadTiffInfo(const std::filesystem::path& file) {
  TiffInfo info;
  std::string out;
  RunTool({"tiffinfo", file.string()}, &out);
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("=== TIFF directory", 0) == 0) {
      info.pages.emplace_back();
      continue;
    }
    // The Interoperability link is listed as a plain number: its offset.
    if (info.pages.empty() || line.find("ffset") != std::string::npos ||
        line.find("JpegInterchangeFormat:") != std::string::npos || line.find("Tag 40965:") != std::string::npos)
      continue;
    if (const size_t at = line.find(" within directory "); at != std::string::npos) line.erase(at);
    info.pages.back() += line + "\n";
  }
  std::istringstream errors(ToolErrors({"tiffinfo", file.string()}));
  while (std::getline(errors, line))
    if (!line.empty()) info.problems.push_back(line);
  return info;
}

// The problems libtiff reports for file that it did not report for any of the sources.
inline std::vector<std::string> NewProblems(const std::filesystem::path& file,
                                            const std::vector<std::filesystem::path>& sources) {
  std::vector<std::string> known;
  for (const auto& source : sources) {
    const TiffInfo info = ReadTiffInfo(source);
    known.insert(known.end(), info.problems.begin(), info.problems.end());
  }
  std::vector<std::string> fresh;
  for (const std::string& p : ReadTiffInfo(file).problems) {
    // libtiff names the file in some messages.
    std::string general = p;
    const std::string name = file.string();
    if (const size_t at = general.find(name); at != std::string::npos) general.erase(at, name.size());
    bool seen = false;
    for (std::string k : known) {
      for (const auto& source : sources)
        if (const size_t at = k.find(source.string()); at != std::string::npos) k.erase(at, source.string().size());
      seen = seen || k == general;
    }
    if (!seen) fresh.push_back(p);
  }
  return fresh;
}

// The pixels of the first page of a file as tiff2rgba decodes them: the RGBA samples of its
// uncompressed output, with the size in front.
inline std::vector<uint8_t> FirstPageRGBA(const TempDir& dir, const std::filesystem::path& file) {
  const auto rgba = dir / "page-rgba.tif";
  std::filesystem::remove(rgba);
  if (RunTool({"tiff2rgba", "-c", "none", file.string(), rgba.string()}) != 0) return {};
  const auto decoded = ParseStoredPage(ReadFileBytes(rgba));
  if (!decoded) return {};
  std::vector<uint8_t> pixels{uint8_t(decoded->width), uint8_t(decoded->width >> 8), uint8_t(decoded->height),
                              uint8_t(decoded->height >> 8)};
  for (const auto& strip : decoded->strips) pixels.insert(pixels.end(), strip.begin(), strip.end());
  return pixels;
}

// The same for any page, taken out of its file by tiffcp.
inline std::vector<uint8_t> PageRGBA(const TempDir& dir, const std::filesystem::path& file, int page) {
  const auto single = dir / "page-single.tif";
  std::filesystem::remove(single);
  if (RunTool({"tiffcp", file.string() + "," + std::to_string(page), single.string()}) != 0) return {};
  return FirstPageRGBA(dir, single);
}

// A page of a file.
struct PageRef {
  std::filesystem::path file;
  int index = 0;
};

// Every page of file is, to libtiff, the page listed for it: the same tags and sub-directories
// (tiffinfo) and the same pixels (tiff2rgba), and reading file brings no complaint that
// reading the sources did not.
inline void ExpectPages(const TempDir& dir, const std::filesystem::path& file, const std::vector<PageRef>& sources) {
  const TiffInfo info = ReadTiffInfo(file);
  ASSERT_EQ(info.pages.size(), sources.size());
  std::vector<std::filesystem::path> files;
  for (const PageRef& s : sources) files.push_back(s.file);
  const auto problems = NewProblems(file, files);
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
  for (size_t i = 0; i < sources.size(); ++i) {
    const TiffInfo source = ReadTiffInfo(sources[i].file);
    ASSERT_LT(size_t(sources[i].index), source.pages.size());
    EXPECT_EQ(info.pages[i], source.pages[size_t(sources[i].index)]) << "tags of page " << i;
    const auto expected = PageRGBA(dir, sources[i].file, sources[i].index);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(PageRGBA(dir, file, int(i)), expected) << "pixels of page " << i;
  }
}

// A document of five pages, each stored differently: RGB LZW with predictor (64 x 48),
// bilevel Group 4 (40 x 30), grey Deflate (50 x 20), RGB PackBits in 16 x 16 tiles, RGB JPEG
// in strips of 16 rows. The single-page sources stay beside it as p0.tif ... p4.tif.
struct TiffDocument {
  std::filesystem::path file;
  std::vector<std::filesystem::path> pages;
};

inline TiffDocument MakeTiffDocument(const TempDir& dir, const std::string& name = "doc.tif",
                                     const std::vector<std::string>& byteOrder = {}) {
  const auto rgb = dir / "src-rgb.tif";
  const auto bilevel = dir / "src-bilevel.tif";
  const auto grey = dir / "src-grey.tif";
  RunTool({"convert", "-size", "64x48", "gradient:red-blue", "-depth", "8", rgb.string()});
  RunTool({"convert", "-size", "40x30", "pattern:checkerboard", "-monochrome", "-depth", "1", bilevel.string()});
  RunTool({"convert", "-size", "50x20", "gradient:white-black", "-colorspace", "gray", "-depth", "8", grey.string()});
  const std::vector<std::vector<std::string>> ways = {
      {"-c", "lzw:2", rgb.string()},
      {"-c", "g4", bilevel.string()},
      {"-c", "zip", grey.string()},
      {"-c", "packbits", "-t", "-w", "16", "-l", "16", rgb.string()},
      {"-c", "jpeg", "-r", "16", rgb.string()},
  };
  TiffDocument doc;
  doc.file = dir / name;
  std::vector<std::string> all{"tiffcp"};
  all.insert(all.end(), byteOrder.begin(), byteOrder.end());
  for (size_t i = 0; i < ways.size(); ++i) {
    const auto page = dir / (name + ".p" + std::to_string(i) + ".tif");
    std::vector<std::string> argv{"tiffcp"};
    argv.insert(argv.end(), byteOrder.begin(), byteOrder.end());
    argv.insert(argv.end(), ways[i].begin(), ways[i].end());
    argv.push_back(page.string());
    EXPECT_EQ(RunTool(argv), 0) << "tiffcp page " << i;
    doc.pages.push_back(page);
    all.push_back(page.string());
  }
  all.push_back(doc.file.string());
  EXPECT_EQ(RunTool(all), 0) << "tiffcp document";
  return doc;
}

// A single RGB page with EXIF and GPS sub-directories written by exiftool; empty path when
// exiftool is missing.
inline std::filesystem::path MakeExifGpsPage(const TempDir& dir, const std::string& name = "exif.tif") {
  if (!HaveTool("exiftool")) return {};
  const auto file = dir / name;
  RunTool({"convert", "-size", "32x24", "gradient:green-yellow", "-depth", "8", file.string()});
  RunTool({"exiftool", "-q", "-overwrite_original", "-Make=Kestrava", "-Model=TestCam", "-ExposureTime=1/125",
           "-FNumber=5.6", "-ISO=200", "-DateTimeOriginal=2024:01:02 03:04:05", "-GPSLatitude=48.5",
           "-GPSLatitudeRef=N", "-GPSLongitude=11.25", "-GPSLongitudeRef=E", "-GPSAltitude=520",
           "-InteropIndex=R98", file.string()});
  return file;
}

// The entries of a grey 8 x 2 page of a hand-made file, with one strip of 16 bytes.
inline std::vector<TiffBuilder::Entry> GreyPage(const TiffBuilder& b, uint32_t strip) {
  return b.Page(8, 2, 8, 1, 1, 1, strip, 16);
}

// A hand-made file of n grey pages, the strip of page i filled with the byte i.
inline std::vector<uint8_t> GreyPages(int n, bool littleEndian = true) {
  TiffBuilder b(littleEndian);
  std::vector<uint32_t> ifds;
  for (int i = 0; i < n; ++i) {
    const uint32_t strip = b.Data(std::vector<uint8_t>(16, uint8_t(i)));
    ifds.push_back(b.AddIFD(GreyPage(b, strip)));
  }
  for (int i = 0; i + 1 < n; ++i) b.Link(i, ifds[size_t(i) + 1]);
  return b.bytes;
}

// Changes the version number of a hand-made file (444 HD Photo, 43 BigTIFF).
inline void SetMagic(TiffBuilder& b, bool littleEndian, uint16_t magic) {
  b.bytes[2] = uint8_t(littleEndian ? magic : magic >> 8);
  b.bytes[3] = uint8_t(littleEndian ? magic >> 8 : magic);
}

}  // namespace kestrava::test
