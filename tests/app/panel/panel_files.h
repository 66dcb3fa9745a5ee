// TIFF files for the file panel's tests: pages made by ImageMagick, metadata written by exiftool
// and tiffset, and a page carrying metadata appended by the program's own writer (the outside
// tools keep metadata on the first page only).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/pages/page_properties.h"
#include "core/iebitmap.h"
#include "io/ioparams.h"
#include "io/vavodivio.h"
#include "tests/support/test_support.h"

namespace panel_files {

inline bool HaveTools() { return kestrava::test::HaveTools({"convert", "exiftool", "tiffset", "tiffcp"}); }

// A grey page of that size (pages of them with pages > 1).
inline std::filesystem::path Page(const std::filesystem::path& file, int width = 40, int height = 30,
                                  int pages = 1, const char* compression = "None") {
  std::vector<std::string> argv = {"convert", "-size", std::to_string(width) + "x" + std::to_string(height)};
  for (int i = 0; i < pages; ++i) argv.push_back("xc:gray");
  for (const char* arg : {"-compress", compression}) argv.push_back(arg);
  argv.push_back(file.string());
  EXPECT_EQ(kestrava::test::RunTool(argv), 0) << file;
  return file;
}

// exiftool writes tags (arguments such as "-IPTC:By-line=John") into the file in place.
inline void ExifTool(const std::filesystem::path& file, std::vector<std::string> arguments) {
  std::vector<std::string> argv = {"exiftool", "-q", "-overwrite_original"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  argv.push_back(file.string());
  EXPECT_EQ(kestrava::test::RunTool(argv), 0) << file;
}

// An XMP packet holding one DICOM property.
inline std::string DicomPacket(const std::string& element, const std::string& value) {
  return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
         "xmlns:DICOM=\"http://ns.adobe.com/DICOM/\"><DICOM:" +
         element + ">" + value + "</DICOM:" + element + "></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
}

// exiftool puts the packet in as the file's XMP.
inline void WriteXmp(const std::filesystem::path& file, const std::string& packet) {
  const std::filesystem::path xmp = file.string() + ".xmp";
  std::ofstream(xmp) << packet;
  ExifTool(file, {"-XMP<=" + xmp.string()});
  std::filesystem::remove(xmp);
}

// Appends a page whose IPTC author and XMP packet are given, with the program's own writer.
inline void AppendPage(const std::filesystem::path& file, const std::string& author, const std::string& packet = {}) {
  TIEBitmap image;
  image.Allocate(24, 16, ie24RGB);
  TVavodIvIO io(image);
  TPageProperties page;
  page.PageIPTCAuthor = author;
  UpdateCaptions(page, io.Params());
  io.Params().XMP_Info = packet;
  io.Params().TIFF_ImageIndex = 1000;
  EXPECT_GT(io.InsertPageIntoTIFFFile(file.string()), 1) << file;
}

}  // namespace panel_files
