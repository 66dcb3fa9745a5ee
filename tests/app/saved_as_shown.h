// Whether a saved TIFF file holds what the window holds: the file opened again in a strip of its
// own, page by page against the window's pages: pixels, annotation objects (the bytes each side
// builds from its marks, and their tag), resolution, names, description and IPTC title; and
// tiffdump's resolution and page name of each directory as an outside reader sees them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/pages/page_properties.h"
#include "core/iebitmap.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/tiff/ieimagingannot.h"
#include "io/vavodivmio.h"
#include "tests/support/image_oracles.h"
#include "tests/support/tiff_tools.h"
#include "views/vavodivmview.h"

namespace kestrava::test {

// The largest difference of a colour channel between two pictures of one size; -1 when their
// sizes differ.
inline int32_t LargestChannelDifference(TIEBitmap& a, TIEBitmap& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return -1;
  int32_t largest = 0;
  for (int32_t y = 0; y < a.GetHeight(); ++y) {
    for (int32_t x = 0; x < a.GetWidth(); ++x) {
      const TIERGBTriple p = a.GetPixelAsRGB(x, y), q = b.GetPixelAsRGB(x, y);
      largest = std::max({largest, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
    }
  }
  return largest;
}

// The annotation tag a record is written under.
inline int32_t WrittenAnnotationTag(const TIOParamsVals& params) {
  return params.ImagingAnnotTag != 0 ? params.ImagingAnnotTag : 32932;
}

// Every page of the saved file against the window's. Pages the file holds as JPEG may differ by
// what JPEG coding loses (at most jpegTolerance per channel); all others have every colour.
inline void ExpectSavedAsTheWindowHolds(TfrmMain& window, const std::filesystem::path& saved,
                                        int32_t jpegTolerance = 40) {
  TIEMViewStore reopened;
  TVavodIvMIO& read = reopened.GetMIO();
  read.LoadFromFileTIFF(saved.string());
  ASSERT_FALSE(read.Aborting) << read.ErrorText;
  TVavodIvMView& strip = *window.VavodIvMView1;
  ASSERT_EQ(reopened.ImageCount(), strip.ImageCount());
  const std::vector<std::string> directories = TiffDumpDirectories(saved);
  ASSERT_EQ(directories.size(), static_cast<size_t>(strip.ImageCount())) << "tiffdump reads every page";
  for (int32_t i = 0; i < strip.ImageCount(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    const TIOParamsVals& shown = *strip.GetMIO().GetParams(i);
    const TIOParamsVals& file = *read.GetParams(i);
    const TPageProperties& properties = window.PageProperties[i];
    TIEBitmap inWindow, inFile;
    ASSERT_TRUE(strip.CopyToIEBitmap(i, inWindow));
    ASSERT_TRUE(reopened.CopyToIEBitmap(i, inFile));
    // Colours compared, whatever pixel format each side keeps them in.
    const int32_t difference = LargestChannelDifference(inWindow, inFile);
    EXPECT_GE(difference, 0) << "sizes differ";
    EXPECT_LE(difference, file.TIFF_Compression == ioTIFF_JPEG ? jpegTolerance : 0);
    // The annotation objects, notes and their texts, passwords' markers: the marks as bytes.
    const int32_t shownMarks = const_cast<TIOParamsVals&>(shown).GetImagingAnnot().CountMarks();
    EXPECT_EQ(const_cast<TIOParamsVals&>(file).GetImagingAnnot().CountMarks(), shownMarks);
    if (shownMarks > 0) {
      EXPECT_EQ(const_cast<TIOParamsVals&>(file).GetImagingAnnot().BuildTagData(),
                const_cast<TIOParamsVals&>(shown).GetImagingAnnot().BuildTagData());
      EXPECT_EQ(WrittenAnnotationTag(file), WrittenAnnotationTag(shown));
    }
    const std::string& directory = directories[static_cast<size_t>(i)];
    EXPECT_EQ(TiffDumpTagIn(directory, 32932).has_value() || TiffDumpTagIn(directory, 32933).has_value(),
              shownMarks > 0);
    EXPECT_EQ(file.DpiX, properties.PageDpiX);
    EXPECT_EQ(file.DpiY, properties.PageDpiY);
    const std::vector<double> xResolution = TiffDumpNumbersIn(directory, 282);
    ASSERT_EQ(xResolution.size(), 1u);
    EXPECT_NEAR(xResolution[0], properties.PageDpiX, 0.5);
    EXPECT_EQ(file.TIFF_PageName, properties.PageName);
    EXPECT_EQ(TiffDumpTagIn(directory, 285).has_value(), !properties.PageName.empty());
    EXPECT_EQ(file.TIFF_DocumentName, properties.PageDocumentName);
    EXPECT_EQ(file.TIFF_ImageDescription, properties.PageDescription);
    TPageProperties fileProperties;
    ReadTIFFParameters(const_cast<TIOParamsVals&>(file), {}, fileProperties);
    EXPECT_EQ(fileProperties.PageIPTCTitle, properties.PageIPTCTitle);
  }
}

// The pixels of every page the window shows, in the form PillowPagePixels gives them.
inline std::vector<std::string> ShownPagePixels(TfrmMain& window) {
  std::vector<std::string> shown;
  TVavodIvMView& strip = *window.VavodIvMView1;
  for (int32_t page = 0; page < strip.ImageCount(); ++page) {
    TIEBitmap pixels;
    if (!strip.CopyToIEBitmap(page, pixels))
      ADD_FAILURE() << "page " << page + 1 << " cannot be read";
    shown.push_back(RgbPixelsWithSize(pixels));
  }
  return shown;
}

// The pages of a saved file as outside readers see them: as many as pages, each of the size
// tiffinfo reads and with the pixels Pillow decodes that pages holds (PillowPagePixels' form).
inline void ExpectPagesAsTiffinfoAndPillowRead(const std::filesystem::path& file,
                                               const std::vector<std::string>& pages) {
  const std::vector<std::string> directories = TiffInfoDirectories(file);
  ASSERT_EQ(directories.size(), pages.size());
  for (size_t k = 0; k < pages.size(); ++k) {
    const std::string& expected = pages[k];
    const size_t blank = expected.find(' '), end = expected.find('\n');
    const std::string size = "Image Width: " + expected.substr(0, blank) +
                             " Image Length: " + expected.substr(blank + 1, end - blank - 1);
    EXPECT_NE(directories[k].find(size), std::string::npos) << "page " << k + 1 << ": " << size;
    EXPECT_TRUE(PillowPagePixels(file.string(), static_cast<int32_t>(k)) == expected)
        << "page " << k + 1;
  }
}

}  // namespace kestrava::test
