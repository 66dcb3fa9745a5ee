// Texts of TIFF tags: written as UTF-8 with their terminating zero, as tiffdump shows the bytes
// and exiftool reads them, and read as UTF-8 when their bytes are well-formed UTF-8, else as
// Windows-1252, the code page older writers stored them in.
#include <gtest/gtest.h>

#include <string>

#include "io/ioparams.h"
#include "tests/io/tiff/tiff_read_support.h"
#include "tests/io/tiff/tiff_write_support.h"
#include "tests/support/exiftool_json.h"
#include "tests/support/tiff_tools.h"

namespace kestrava::test {
namespace {

// Every text tag that a page's record fills: in the page's IFD, its EXIF IFD and its GPS IFD.
struct TextTag {
  const char* group;  // exiftool's group and name of the tag
  const char* name;
  uint16_t tag;
  std::string TIOParamsVals::*field;
};

const TextTag kTextTags[] = {
    {"IFD0", "DocumentName", 269, &TIOParamsVals::TIFF_DocumentName},
    {"IFD0", "ImageDescription", 270, &TIOParamsVals::TIFF_ImageDescription},
    {"IFD0", "Make", 271, &TIOParamsVals::EXIF_Make},
    {"IFD0", "Model", 272, &TIOParamsVals::EXIF_Model},
    {"IFD0", "PageName", 285, &TIOParamsVals::TIFF_PageName},
    {"IFD0", "Software", 305, &TIOParamsVals::EXIF_Software},
    {"IFD0", "Artist", 315, &TIOParamsVals::EXIF_Artist},
    {"IFD0", "Copyright", 33432, &TIOParamsVals::EXIF_Copyright},
    {"ExifIFD", "RelatedSoundFile", 40964, &TIOParamsVals::EXIF_RelatedSoundFile},
    {"ExifIFD", "ImageUniqueID", 42016, &TIOParamsVals::EXIF_ImageUniqueID},
    {"GPS", "GPSMapDatum", 18, &TIOParamsVals::EXIF_GPSMapDatum},
};

TEST(TiffTexts, AreWrittenAsUtf8) {
  if (!HaveTiffTools() || !HaveTool("exiftool")) GTEST_SKIP() << "needs libtiff's tools and exiftool";
  struct Case {
    const char* name;
    std::string given;   // the record's text
    std::string stored;  // what the file holds before the terminating zero
  };
  const Case cases[] = {
      {"ASCII", "Total due", "Total due"},
      {"letters of Windows-1252", "Angebot Müller", "Angebot Müller"},
      {"letters Windows-1252 lacks", "Seite 1 - Ελλάδα", "Seite 1 - Ελλάδα"},
      // Three bytes and the zero fit in the entry itself.
      {"one euro sign", "€", "€"},
      {"characters beyond 16 bits", "Notiz \xF0\x9F\x93\x8E", "Notiz \xF0\x9F\x93\x8E"},
      // Bytes a record took from a file as they were: the characters they read as.
      {"bytes that are no UTF-8", "M\xFCller \x80", "Müller €"},
  };
  TempDir dir;
  const auto image = DrawImage(ie8g, 16, 16);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIOParamsVals params;
    params.EXIF_HasEXIFData = true;
    params.EXIF_GPSVersionID = "2.2.0.0";
    for (const TextTag& t : kTextTags) params.*t.field = c.given;
    const auto file = dir / "texts.tif";
    SaveBytes(file, WriteToMemory(image.get(), params).bytes);

    const QJsonObject exif = ExifToolJson({"-G1"}, file.string());
    for (const TextTag& t : kTextTags) {
      SCOPED_TRACE(t.name);
      EXPECT_EQ(JsonText(exif, (std::string(t.group) + ":" + t.name).c_str()), c.stored);
      // The bytes and their count: the UTF-8 bytes and one zero.
      if (std::string(t.group) == "IFD0") {
        EXPECT_EQ(TiffDumpTagText(file, 0, t.tag), c.stored + '\0');
      }
    }
    const TiffRead read = ReadTiffFile(file, TiffReadOptions().ParametersOnly());
    ASSERT_FALSE(read.aborted);
    for (const TextTag& t : kTextTags) EXPECT_EQ(read.params.get()->*t.field, c.stored) << t.name;
  }
}

// Bytes of other writers, in every text tag of a page and its EXIF and GPS IFDs: well-formed
// UTF-8 as it is; any other bytes, also those that are almost UTF-8, each as its Windows-1252
// character.
TEST(TiffTexts, AreReadAsUtf8WhenWellFormedElseAsWindows1252) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"ASCII", "Total due", "Total due"},
      {"UTF-8", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC", "Grüße €"},
      {"UTF-8 beyond 16 bits", "\xF0\x9F\x93\x8E", "\xF0\x9F\x93\x8E"},
      {"Windows-1252", "Gr\xFC\xDF" "e \x80", "Grüße €"},
      {"Windows-1252 that starts like UTF-8", "\xC3" "A", "ÃA"},
      {"UTF-8 cut short at the end", "Caf\xC3", "CafÃ"},
      {"an over-long form", "\xC0\xAF", "À¯"},
      {"a surrogate", "\xED\xA0\x80", "í\xC2\xA0€"},
      {"UTF-8 beside Windows-1252: all of it Windows-1252", "\xC3\xA9 M\xFCller", "Ã© Müller"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiffBuilder b;
    std::vector<TiffBuilder::Entry> exif, gps = {b.Bytes(0, 1, {2, 2, 0, 0})}, page;
    for (const TextTag& t : kTextTags) {
      const std::string group = t.group;
      (group == "IFD0" ? page : group == "ExifIFD" ? exif : gps).push_back(b.Ascii(t.tag, c.bytes));
    }
    const uint32_t exifIFD = b.AddIFD(exif);
    const uint32_t gpsIFD = b.AddIFD(gps);
    const uint32_t strip = b.Data(std::vector<uint8_t>(8, 0x80));
    for (TiffBuilder::Entry& e : b.Page(8, 1, 8, 1, 1, 1, strip, 8)) page.push_back(e);
    page.push_back(b.Long(34665, {exifIFD}));
    page.push_back(b.Long(34853, {gpsIFD}));
    b.Link(-1, b.AddIFD(page));
    const TiffRead read = ReadTiffBytes(b.bytes, TiffReadOptions().ParametersOnly());
    ASSERT_FALSE(read.aborted);
    for (const TextTag& t : kTextTags) EXPECT_EQ(read.params.get()->*t.field, c.text) << t.name;
  }
}

}  // namespace
}  // namespace kestrava::test
