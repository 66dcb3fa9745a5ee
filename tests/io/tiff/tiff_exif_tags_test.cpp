// The EXIF and GPS field tables, checked field by field against exiftool: every field the
// tables name, given a value of its own, is found by exiftool in its directory under the
// table's tag with the type its form stands for and that value, and comes back unchanged
// through our reader; values that exiftool writes land in the fields the tables name.
#include "io/tiff/tiff_exif_tags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "io/ioparams.h"
#include "tests/io/tiff/tiff_read_support.h"
#include "tests/io/tiff/tiff_write_support.h"

namespace kestrava::test {
namespace {

using F = TIFFExifForm;

// An entry as exiftool's verbose listing shows it: the raw value and "type[count]".
struct ToolEntry {
  std::string value;
  std::string type;
};

// The number of "|" that nest a line of exiftool's verbose listing.
size_t Depth(const std::string& line) {
  const size_t text = line.find_first_not_of(" |");
  return size_t(std::count(line.begin(), line.begin() + ptrdiff_t(std::min(text, line.size())), '|'));
}

// The entries of the EXIF and GPS directories of a file, by directory ("ExifIFD", "GPS") and
// tag, from exiftool -v2, which shows values before any conversion. A directory's entries are
// nested one level deeper than its heading.
std::map<std::string, std::map<uint16_t, ToolEntry>> ToolEntries(const std::filesystem::path& file) {
  std::string out;
  RunTool({"exiftool", "-v2", file.string()}, &out);
  std::map<std::string, std::map<uint16_t, ToolEntry>> entries;
  const std::regex directory(R"(\+ \[(\w+) directory with)");
  const std::regex value(R"(^[ |]*\d+\)\s+\w+ = (.*?)(?: \([-\d/ ]+\))?$)");
  const std::regex tag(R"(- Tag 0x([0-9a-f]{4}) \(\d+ bytes, ([\w\[\]]+))");
  std::map<size_t, std::string> directories;
  std::string pending;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, directory)) {
      directories[Depth(line) + 1] = m[1];
    } else if (std::regex_search(line, m, tag)) {
      entries[directories[Depth(line)]][uint16_t(std::stoul(m[1], nullptr, 16))] = {pending, m[2]};
    } else if (std::regex_search(line, m, value)) {
      pending = m[1];
    }
  }
  return entries;
}

// What one field was given, and how exiftool shows it.
struct Given {
  const TIFFExifField* field;
  ToolEntry expected;
};

std::string Number(double v) {
  std::ostringstream text;
  text << v;
  return text.str();
}

// Gives field k of a table a value of its own and says how exiftool shows it.
Given Give(const TIFFExifField& f, int k, TIOParamsVals& p) {
  const double real = k + 1.25;
  const int32_t whole = k + 2;
  switch (f.Form) {
    case F::ListedRational:
    case F::GivenRational:
      p.*f.Real = real;
      if (f.Form == F::ListedRational) p.AddEXIFTag(f.Tag);
      return {&f, {Number(real), "rational64u[1]"}};
    case F::ListedSignedRational:
      p.*f.Real = -real;
      p.AddEXIFTag(f.Tag);
      return {&f, {Number(-real), "rational64s[1]"}};
    case F::ListedShort:
    case F::GivenShort:
      p.*f.Whole = whole;
      if (f.Form == F::ListedShort) p.AddEXIFTag(f.Tag);
      return {&f, {std::to_string(whole), "int16u[1]"}};
    case F::ListedDimension:
      p.*f.Whole = 70000 + k;
      p.AddEXIFTag(f.Tag);
      return {&f, {std::to_string(70000 + k), "int32u[1]"}};
    case F::ListedUndefinedByte:
      p.*f.Whole = whole;
      p.AddEXIFTag(f.Tag);
      return {&f, {std::to_string(whole), "undef[1]"}};
    case F::RationalTriple:
      for (int i = 0; i < 3; ++i) p.*f.Triple[size_t(i)] = real + i;
      return {&f, {Number(real) + " " + Number(real + 1) + " " + Number(real + 2), "rational64u[3]"}};
    case F::Text: {
      const std::string text = "text " + std::to_string(f.Tag);
      p.*f.Text = text;
      return {&f, {text, "string[" + std::to_string(text.size() + 1) + "]"}};
    }
    case F::InlineText: {
      const std::string letter(1, char('A' + k % 26));
      p.*f.Text = letter;
      return {&f, {letter, "string[2]"}};
    }
    case F::Version:
      p.*f.Text = "0" + std::to_string(200 + k);
      return {&f, {p.*f.Text, "undef[4]"}};
    case F::ISOSpeedRatings:
      p.EXIF_ISOSpeedRatings = {200, 400};
      return {&f, {"200 400", "int16u[2]"}};
    case F::UserComment:
      p.EXIF_UserCommentCode = std::string("UNICODE\0", 8);
      p.EXIF_UserComment = "Comment";
      return {&f, {"", "undef[24]"}};
    case F::GPSVersion:
      p.EXIF_GPSVersionID = "2.2.0.0";
      return {&f, {"2 2 0 0", "int8u[4]"}};
    case F::GPSAltitudeRef:
      p.EXIF_GPSAltitudeRef = "1";
      return {&f, {"1", "int8u[1]"}};
  }
  return {&f, {}};
}

// True when the field holds in `read` what it was given in `given`.
bool SameField(const TIFFExifField& f, const TIOParamsVals& read, const TIOParamsVals& given) {
  switch (f.Form) {
    case F::ListedRational:
    case F::ListedSignedRational:
    case F::GivenRational:
      return read.*f.Real == given.*f.Real;
    case F::ListedShort:
    case F::ListedDimension:
    case F::ListedUndefinedByte:
    case F::GivenShort:
      return read.*f.Whole == given.*f.Whole;
    case F::RationalTriple:
      for (auto member : f.Triple)
        if (read.*member != given.*member) return false;
      return true;
    case F::Text:
    case F::Version:
      return read.*f.Text == given.*f.Text;
    case F::InlineText:
      // Read as stored in the entry: with the terminating zero byte.
      return read.*f.Text == given.*f.Text + std::string(1, '\0');
    case F::ISOSpeedRatings:
      return read.EXIF_ISOSpeedRatings == given.EXIF_ISOSpeedRatings;
    case F::UserComment:
      return read.EXIF_UserComment == given.EXIF_UserComment &&
             read.EXIF_UserCommentCode == given.EXIF_UserCommentCode;
    case F::GPSVersion:
      return read.EXIF_GPSVersionID == given.EXIF_GPSVersionID;
    case F::GPSAltitudeRef:
      return read.EXIF_GPSAltitudeRef == given.EXIF_GPSAltitudeRef;
  }
  return false;
}

TEST(ExifFieldTables, EveryFieldIsWrittenWhereExifToolFindsItAndReadBack) {
  if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool not installed";
  TIOParamsVals p;
  p.EXIF_HasEXIFData = true;
  std::vector<Given> exif, gps;
  for (const auto& [fields, given] : {std::pair{TIFFExifFields(), &exif}, std::pair{TIFFGpsFields(), &gps}}) {
    for (size_t k = 0; k < fields.size(); ++k) given->push_back(Give(fields[k], int(k), p));
  }
  TempDir dir;
  const auto file = dir / "fields.tif";
  auto image = DrawImage(ie8g, 8, 8);
  SaveBytes(file, WriteToMemory(image.get(), p).bytes);

  const auto entries = ToolEntries(file);
  const TiffRead read = ReadTiffFile(file, TiffReadOptions().ParametersOnly());
  ASSERT_FALSE(read.aborted);
  for (const auto& [directory, given] : {std::pair{"ExifIFD", &exif}, std::pair{"GPS", &gps}}) {
    ASSERT_EQ(entries.count(directory), 1u) << directory;
    const auto& found = entries.at(directory);
    for (const auto& [tag, entry] : found) {
      EXPECT_TRUE(std::any_of(given->begin(), given->end(), [tag = tag](const Given& g) { return g.field->Tag == tag; }))
          << directory << " holds tag " << tag << " that no field names";
    }
    for (const Given& g : *given) {
      SCOPED_TRACE(std::string(directory) + " tag " + std::to_string(g.field->Tag));
      const auto entry = found.find(g.field->Tag);
      ASSERT_NE(entry, found.end());
      EXPECT_EQ(entry->second.type, g.expected.type);
      if (!g.expected.value.empty()) {
        EXPECT_EQ(entry->second.value, g.expected.value);
      }
      EXPECT_TRUE(SameField(*g.field, *read.params, p));
    }
  }
}

// Files whose EXIF and GPS directories exiftool wrote (big-endian, in its own layout) give the
// fields the values it stored, whatever the form of the field.
TEST(ExifFieldTables, FieldsExifToolWroteAreRead) {
  if (!HaveTool("exiftool") || !HaveTool("tiffcp")) GTEST_SKIP() << "exiftool or tiffcp not installed";
  TempDir dir;
  const auto plain = dir / "plain.tif", file = dir / "tool.tif";
  auto image = DrawImage(ie8g, 8, 8);
  TIOParamsVals none;
  SaveBytes(plain, WriteToMemory(image.get(), none).bytes);
  ASSERT_EQ(RunTool({"tiffcp", "-B", plain.string(), file.string()}), 0);
  // "#": the number as it is stored, without exiftool's names for values.
  ASSERT_EQ(RunTool({"exiftool", "-q", "-overwrite_original", "-ExposureTime#=0.004", "-FNumber#=5.6",
                     "-ExposureProgram#=3", "-ExifIFD:ISO=100 800", "-ExifVersion=0231",
                     "-DateTimeOriginal=2024:01:02 03:04:05", "-ExposureCompensation#=-0.5",
                     "-ExifImageWidth#=3000", "-FileSource#=3", "-SceneType#=1", "-ExposureMode#=2",
                     "-DigitalZoomRatio#=1.5", "-ImageUniqueID=0123456789abcdef0123456789abcdef",
                     "-UserComment=Hello", "-GPSVersionID=2.3.0.0", "-GPSLatitudeRef=S", "-GPSLatitude#=48.5",
                     "-GPSAltitudeRef#=1", "-GPSAltitude#=12.25", "-GPSTimeStamp=03:04:05.5",
                     "-GPSMapDatum=WGS-84", file.string()}),
            0);
  const TiffRead read = ReadTiffFile(file, TiffReadOptions().ParametersOnly());
  ASSERT_FALSE(read.aborted);
  const TIOParamsVals& p = *read.params;
  EXPECT_TRUE(p.EXIF_HasEXIFData);
  EXPECT_DOUBLE_EQ(p.EXIF_ExposureTime, 0.004);
  EXPECT_DOUBLE_EQ(p.EXIF_FNumber, 5.6);
  EXPECT_EQ(p.EXIF_ExposureProgram, 3);
  EXPECT_EQ(p.EXIF_ISOSpeedRatings, (TIOInt2{100, 800}));
  EXPECT_EQ(p.EXIF_ExifVersion, "0231");
  EXPECT_EQ(p.EXIF_DateTimeOriginal, "2024:01:02 03:04:05");
  EXPECT_DOUBLE_EQ(p.EXIF_ExposureBiasValue, -0.5);
  EXPECT_EQ(p.EXIF_ExifImageWidth, 3000);
  EXPECT_EQ(p.EXIF_FileSource, 3);
  EXPECT_EQ(p.EXIF_SceneType, 1);
  EXPECT_EQ(p.EXIF_ExposureMode, 2);
  EXPECT_DOUBLE_EQ(p.EXIF_DigitalZoomRatio, 1.5);
  EXPECT_EQ(p.EXIF_ImageUniqueID, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(p.EXIF_UserComment, "Hello");
  EXPECT_EQ(p.EXIF_UserCommentCode, std::string("ASCII\0\0\0", 8));
  EXPECT_EQ(p.EXIF_GPSVersionID, "2.3.0.0");
  EXPECT_EQ(p.EXIF_GPSLatitudeRef, std::string("S\0", 2));
  EXPECT_DOUBLE_EQ(p.EXIF_GPSLatitudeDegrees + p.EXIF_GPSLatitudeMinutes / 60 + p.EXIF_GPSLatitudeSeconds / 3600, 48.5);
  EXPECT_EQ(p.EXIF_GPSAltitudeRef, "1");
  EXPECT_DOUBLE_EQ(p.EXIF_GPSAltitude, 12.25);
  EXPECT_DOUBLE_EQ(p.EXIF_GPSTimeStampHour, 3);
  EXPECT_DOUBLE_EQ(p.EXIF_GPSTimeStampMinute, 4);
  EXPECT_DOUBLE_EQ(p.EXIF_GPSTimeStampSecond, 5.5);
  EXPECT_EQ(p.EXIF_GPSMapDatum, "WGS-84");
  // Every number the tables list was listed for writing again.
  for (int32_t tag : {33434, 33437, 34850, 37380, 40962, 41728, 41729, 41986, 41988}) {
    EXPECT_NE(std::find(p.EXIF_Tags.begin(), p.EXIF_Tags.end(), tag), p.EXIF_Tags.end()) << tag;
  }
}

}  // namespace
}  // namespace kestrava::test
