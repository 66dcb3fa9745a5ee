// Metadata of written TIFF pages read by exiftool: the EXIF and GPS sub-IFDs, the EXIF fields
// of the page's IFD, IPTC, XMP and the ICC profile.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "core/ieicc.h"
#include "io/ioparams.h"
#include "tests/io/tiff/tiff_write_support.h"

namespace kestrava::test {
namespace {

// Checks the metadata of a written TIFF page through external tools. A record is filled with EXIF,
// GPS, IPTC, XMP and ICC data, written with a drawn RGB image and saved to a temporary file.
// libtiff's tools then examine the page's directory, and exiftool gives the values, which are
// parsed into a map keyed "Group:Tag". The raw output is kept beside the map, for warnings and for
// repeated tags that the map can't hold. The test is skipped when a tool or the ICC profile is
// absent.
constexpr char kProfile[] = "/usr/share/color/icc/ghostscript/a98.icc";

// exiftool's "Group:Tag" names and values (-s -G1 -a: every tag, with its IFD as group).
std::map<std::string, std::string> ExifTool(const std::filesystem::path& file, std::string* raw = nullptr) {
  std::string out;
  // -n asks for raw numbers instead of words, so Flash reads "16" and not a phrase; the expected
  // values below depend on it. stderr is merged in, so a message printed there reaches raw as
  // well.
  RunTool({"exiftool", "-s", "-G1", "-a", "-n", "-all", "-validate", "-warning", file.string()}, &out, ToolOutput::StdoutAndStderr);
  if (raw != nullptr) *raw = out;
  std::map<std::string, std::string> tags;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // A line reads like "[ExifIFD] FNumber : 5.6". The colon is searched from the bracket on and
    // only the first one splits, so a date such as 2024:05:06 keeps its own colons.
    const size_t close = line.find(']');
    const size_t colon = line.find(':', close);
    if (line.empty() || line[0] != '[' || close == std::string::npos || colon == std::string::npos) continue;
    std::string group = line.substr(1, close - 1);
    std::string name = line.substr(close + 1, colon - close - 1);
    // A text of blanks becomes empty: the first erase takes it all, and npos + 1 wraps to 0 in the
    // second.
    auto trim = [](std::string s) {
      s.erase(0, s.find_first_not_of(' '));
      s.erase(s.find_last_not_of(' ') + 1);
      return s;
    };
    // A repeated tag overwrites the earlier one, so the map keeps only the last of two IPTC
    // keywords.
    tags[trim(group) + ":" + trim(name)] = trim(line.substr(colon + 1));
  }
  return tags;
}

// These values and the table of expected ones in the test belong together: a change to one needs
// the same change in the other.
void FillMetadata(TIOParamsVals& p) {
  p.EXIF_HasEXIFData = true;
  p.EXIF_Make = "Kestrel Optics";
  p.EXIF_Model = "KX-2";
  p.EXIF_Software = "Scanner 1.0";
  p.EXIF_Artist = "A. Writer";
  p.EXIF_Copyright = "(c) Test";
  p.EXIF_DateTime = "2024:05:06 07:08:09";
  p.EXIF_Rating = 4;
  p.EXIF_XPTitle = "Wide title \xC3\xA9";  // e with acute accent
  p.EXIF_ExifVersion = "0230";
  p.EXIF_FlashPixVersion = "0100";
  p.EXIF_DateTimeOriginal = "2024:01:02 03:04:05";
  p.SetEXIFExposureTime(0.004);
  p.SetEXIFFNumber(5.6);
  p.SetEXIFExposureBiasValue(-0.7);
  p.SetEXIFFlash(16);
  p.SetEXIFExifImageWidth(70000);  // past 16 bits
  // exiftool is expected to give "200" alone for this pair.
  p.EXIF_ISOSpeedRatings = {200, 0};
  p.EXIF_WhiteBalance = 1;
  p.EXIF_UserComment = "Comment \xC3\xBC";  // u with diaeresis
  // The count of 8 keeps the zero after the seven letters, as EXIF's character code is 8 bytes
  // long; from the literal alone the string would stop at 7.
  p.EXIF_UserCommentCode = std::string("UNICODE\0", 8);
  p.EXIF_GPSVersionID = "2.2.0.0";
  // Given with its terminating zero, while the longitude's letter comes without: both must read
  // back as one letter.
  p.EXIF_GPSLatitudeRef = std::string("N\0", 2);
  // Read back as decimal degrees: 48 + 30/60 + 15.5/3600 = 48.5043055555556.
  p.EXIF_GPSLatitudeDegrees = 48;
  p.EXIF_GPSLatitudeMinutes = 30;
  p.EXIF_GPSLatitudeSeconds = 15.5;
  p.EXIF_GPSLongitudeRef = "W";
  p.EXIF_GPSLongitudeDegrees = 2;
  p.EXIF_GPSAltitudeRef = "1";
  p.EXIF_GPSAltitude = 12.25;
  p.EXIF_GPSMapDatum = "WGS-84";
  p.IPTC_Info.AddStringItem(2, 5, "Object name");
  p.IPTC_Info.AddStringItem(2, 25, "alpha");
  p.IPTC_Info.AddStringItem(2, 25, "beta");
  p.IPTC_Info.AddStringItem(2, 120, "Caption text");
  p.XMP_Info =
      "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
      "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
      "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:format>image/tiff</dc:format></rdf:Description>"
      "</rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
}

TEST(TiffWriteExifTest, ExifToolReadsTheMetadata) {
  if (!HaveTool("exiftool") || !HaveTool("tiffinfo")) GTEST_SKIP() << "exiftool or libtiff tools not installed";
  const auto profile = ReadFileBytes(kProfile);
  // The profile can't be left out here, since tag 34675 and the profile's class are asserted
  // below.
  if (profile.empty()) GTEST_SKIP() << "no ICC profile at " << kProfile;
  TempDir dir;
  auto image = DrawImage(ie24RGB, 60, 40);
  TIOParamsVals params;
  FillMetadata(params);
  params.GetInputICC().LoadFromBuffer(std::vector<uint8_t>(profile.begin(), profile.end()));
  const auto file = dir / "meta.tif";
  SaveBytes(file, WriteToMemory(image.get(), params).bytes);
  const std::string info = TiffInfo(file);
  // The two listed tags are the Windows rating and XPTitle; any other tag unknown to libtiff still
  // fails the test.
  EXPECT_FALSE(HasLibtiffComplaint(info, {18246, 40091})) << info;

  // tiffdump: the metadata tags and sub-IFD links once each.
  const auto ifds = TiffDump(file);
  // The EXIF and GPS IFDs hang off tags of the page and are not in the chain of pages, so one page
  // gives one directory.
  ASSERT_EQ(ifds.size(), 1u);
  // The dump is a multimap, so a tag written twice is counted as 2 here instead of being merged.
  for (const auto& [tag, entry] : ifds[0]) EXPECT_EQ(ifds[0].count(tag), 1u) << "tag " << tag;
  // Asserted, not just expected: the next check dereferences the entry of 34675, whose count must
  // equal the profile's size in bytes.
  for (uint32_t tag : {274u, 296u, 700u, 33723u, 34665u, 34675u, 34853u}) ASSERT_EQ(ifds[0].count(tag), 1u) << tag;
  EXPECT_EQ(ifds[0].find(34675)->second.count, profile.size());

  std::string raw;
  const auto tags = ExifTool(file, &raw);
  // exiftool's validation finds nothing wrong in the structure (offsets, formats, order). What
  // it may say is about content: tags EXIF requires that the record does not hold, the Windows
  // rating tag, and the pixel size that EXIF keeps for compressed images.
  const char* allowed[] = {"Missing required", "Non-standard IFD0 tag 0x4746", "is not allowed in TIFF"};
  std::istringstream lines(raw);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Warning") == std::string::npos && line.find("Error") == std::string::npos) continue;
    EXPECT_TRUE(std::any_of(std::begin(allowed), std::end(allowed),
                            [&line](const char* a) { return line.find(a) != std::string::npos; }))
        << line;
  }
  // The keys are exiftool's names, not the record's: DateTime is ModifyDate, ExposureBiasValue is
  // ExposureCompensation. Orientation and ResolutionUnit are not set by FillMetadata; they must be
  // in the file all the same.
  const std::map<std::string, std::string> expected = {
      {"IFD0:Make", "Kestrel Optics"},
      {"IFD0:Model", "KX-2"},
      {"IFD0:Software", "Scanner 1.0"},
      {"IFD0:Artist", "A. Writer"},
      {"IFD0:Copyright", "(c) Test"},
      {"IFD0:ModifyDate", "2024:05:06 07:08:09"},
      {"IFD0:Rating", "4"},
      {"IFD0:XPTitle", "Wide title \xC3\xA9"},
      {"IFD0:Orientation", "1"},
      {"IFD0:ResolutionUnit", "2"},
      {"ExifIFD:ExifVersion", "0230"},
      {"ExifIFD:FlashpixVersion", "0100"},
      {"ExifIFD:DateTimeOriginal", "2024:01:02 03:04:05"},
      {"ExifIFD:ExposureTime", "0.004"},
      {"ExifIFD:FNumber", "5.6"},
      {"ExifIFD:ExposureCompensation", "-0.7"},
      {"ExifIFD:Flash", "16"},
      {"ExifIFD:ExifImageWidth", "70000"},
      {"ExifIFD:ISO", "200"},
      {"ExifIFD:WhiteBalance", "1"},
      {"ExifIFD:UserComment", "Comment \xC3\xBC"},
      {"GPS:GPSVersionID", "2 2 0 0"},
      {"GPS:GPSLatitudeRef", "N"},
      {"GPS:GPSLatitude", "48.5043055555556"},
      {"GPS:GPSLongitudeRef", "W"},
      {"GPS:GPSAltitudeRef", "1"},
      {"GPS:GPSAltitude", "12.25"},
      {"GPS:GPSMapDatum", "WGS-84"},
      {"IPTC:ObjectName", "Object name"},
      {"IPTC:Caption-Abstract", "Caption text"},
      {"XMP-dc:Format", "image/tiff"},
      {"ICC-header:ProfileClass", "mntr"},
  };
  for (const auto& [tag, value] : expected) {
    const auto found = tags.find(tag);
    ASSERT_NE(found, tags.end()) << tag << "\n" << raw;
    EXPECT_EQ(found->second, value) << tag;
  }
  // Searched in the raw text because the map holds one value per tag.
  EXPECT_NE(raw.find("alpha"), std::string::npos) << "both IPTC keywords";
  EXPECT_NE(raw.find("beta"), std::string::npos);
  // Values the record does not hold are not written: no empty texts (count 0), no unset
  // camera values.
  EXPECT_EQ(tags.count("GPS:GPSStatus"), 0u);
  EXPECT_EQ(tags.count("GPS:GPSSpeedRef"), 0u);
  EXPECT_EQ(tags.count("ExifIFD:SubSecTime"), 0u);
  EXPECT_EQ(tags.count("ExifIFD:MeteringMode"), 0u);
  EXPECT_EQ(tags.count("IFD0:WhitePoint"), 0u);
  EXPECT_EQ(tags.count("IFD0:PrimaryChromaticities"), 0u);
}

}  // namespace
}  // namespace kestrava::test
