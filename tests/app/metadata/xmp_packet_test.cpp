// DICOM fields in XMP packets: reading an element by its tags, the packet of a page without
// one, and storing into packets of other writers, checked with exiftool and xmllint.
#include "app/metadata/xmp_packet.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/exiftool_json.h"
#include "tests/support/test_support.h"

namespace {

using kestrava::test::ExifToolJson;
using kestrava::test::JsonText;
using kestrava::test::RunTool;
using kestrava::test::TempDir;

// One element looked up by its tag in a piece of text. The tag is given without angle brackets;
// expected is the decoded text, and it is empty both for an empty element and for one that isn't
// found.
struct TagCase {
  const char* name;
  const char* text;
  const char* tag;
  const char* expected;
};

// Tag names match in any case, but the value keeps its own. The closing tag counts only after the
// opening one, so "</a>x<a>y" gives nothing. Decimal and hexadecimal references become UTF-8:
// &#252; and &#xFC; both give the bytes C3 BC. References that name no usable character, such as
// &#0; and the surrogate &#xD800;, stay as they are written, as do unknown names like &nbsp;. An
// opening tag with attributes doesn't match.
const TagCase kTagCases[] = {
    {"Plain", "<a>x</a>", "a", "x"},
    {"TagInAnotherCaseValueInItsOwn", "<DICOM:PATIENTNAME>MiXed Case</DICOM:PATIENTNAME>", "dicom:patientname",
     "MiXed Case"},
    {"FirstElementOfSeveral", "<a>1</a><a>2</a>", "a", "1"},
    {"ClosingTagFirst", "</a>x<a>y", "a", ""},
    {"ElementMissing", "<b>x</b>", "a", ""},
    {"ClosingTagMissing", "<a>x", "a", ""},
    {"EmptyElement", "<a></a>", "a", ""},
    {"NothingTrimmed", "<a> x </a>", "a", " x "},
    {"Entities", "<a>x &lt; y &amp;&gt; &quot;z&quot; &apos;&#252;&#xFC;&#X1F600;</a>", "a",
     "x < y &> \"z\" '\xC3\xBC\xC3\xBC\xF0\x9F\x98\x80"},
    {"UnknownEntitiesStay", "<a>&nbsp; & &#0; &#xD800; &#;</a>", "a", "&nbsp; & &#0; &#xD800; &#;"},
    {"AttributesOnTheTagAreNotTheTag", "<a id=\"1\">x</a>", "a", ""},
};

class XmlTagValueTest : public ::testing::TestWithParam<TagCase> {};

TEST_P(XmlTagValueTest, FindsTheFirstElement) {
  EXPECT_EQ(XmlTagValue(GetParam().text, GetParam().tag), GetParam().expected);
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, XmlTagValueTest, ::testing::ValuesIn(kTagCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The values stand in field order, which is also the order of the elements in a built packet. The
// twelfth, the series date, is N/A, the text for an empty date; no value is an empty string, so a
// lost field shows up in every comparison.
TDICOMValues Sample() {
  return {"Doe^John", "ID 7", "1950-03-03", "male", "S1", "Dr. Who", "Chest", "2020-01-02",
          "5",        "CT",   "Axial",      "N/A",  "General Hospital", "Acme"};
}

TEST(BuildDICOMPacket, OneLineWithEveryField) {
  TDICOMValues values;
  // Fields left empty still get an element. The dates are given as N/A here, and the builder
  // writes that text as it is.
  values[dfPatientDOB] = values[dfStudyDateTime] = values[dfSeriesDateTime] = "N/A";
  // Spaces and line breaks at both ends are trimmed, so this is stored as Doe.
  values[dfPatientName] = "  Doe \r\n";
  // The begin attribute holds the UTF-8 byte order mark, the bytes EF BB BF. The whole text is
  // compared, so a changed order, quote or space between elements fails here.
  EXPECT_EQ(BuildDICOMPacket(values),
            "<?xpacket begin=\"\xEF\xBB\xBF\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
            "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
            "<rdf:Description rdf:about=\"\" xmlns:DICOM=\"http://ns.adobe.com/DICOM/\">"
            "<DICOM:PatientName>Doe</DICOM:PatientName><DICOM:PatientID></DICOM:PatientID>"
            "<DICOM:PatientDOB>N/A</DICOM:PatientDOB><DICOM:PatientSex></DICOM:PatientSex>"
            "<DICOM:StudyID></DICOM:StudyID><DICOM:StudyPhysician></DICOM:StudyPhysician>"
            "<DICOM:StudyDescription></DICOM:StudyDescription><DICOM:StudyDateTime>N/A</DICOM:StudyDateTime>"
            "<DICOM:SeriesNumber></DICOM:SeriesNumber><DICOM:SeriesModality></DICOM:SeriesModality>"
            "<DICOM:SeriesDescription></DICOM:SeriesDescription><DICOM:SeriesDateTime>N/A</DICOM:SeriesDateTime>"
            "<DICOM:EquipmentInstitution></DICOM:EquipmentInstitution>"
            "<DICOM:EquipmentManufacturer></DICOM:EquipmentManufacturer>"
            "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>");
}

TEST(MergeDICOMIntoPacket, APageWithoutPacketGetsItsOwn) {
  // A packet of nothing but white space counts as no packet.
  for (const char* none : {"", " \r\n\t"}) EXPECT_EQ(MergeDICOMIntoPacket(none, Sample()), BuildDICOMPacket(Sample()));
}

TEST(MergeDICOMIntoPacket, OurOwnPacketTakesTheNewValuesInPlace) {
  TDICOMValues before = Sample();
  // The old value is stored escaped, so the merge has to replace the escaped text as a whole.
  // Equality with a freshly built packet shows that nothing of it is left and that no element
  // moved.
  before[dfPatientName] = "Old <name>";
  TDICOMValues after = Sample();
  after[dfSeriesModality] = "MR & CT";
  EXPECT_EQ(MergeDICOMIntoPacket(BuildDICOMPacket(before), after), BuildDICOMPacket(after));
}

TEST(MergeDICOMIntoPacket, TextThatIsNoXMPIsReplaced) {
  // In turn: plain text, XML that is never closed, well-formed XML without an RDF element, and a
  // lone DICOM element outside any RDF. In each case the old text is dropped, even the patient
  // name in the last one.
  for (const char* junk : {"not xml at all", "<x:xmpmeta xmlns:x='adobe:ns:meta/'><a>", "<a><b/></a>",
                           "<DICOM:PatientName>x</DICOM:PatientName>"})
    EXPECT_EQ(MergeDICOMIntoPacket(junk, Sample()), BuildDICOMPacket(Sample())) << junk;
}

// Packets of other writers: what stays, where the fields go, and what is read back.
struct MergeCase {
  const char* name;
  const char* packet;
  // Texts the merged packet holds (in this order) ...
  std::vector<std::string> holds;
  // ... and does not hold.
  std::vector<std::string> lacks;
};

const char kRDF[] = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>";
const char kEnd[] = "</rdf:RDF></x:xmpmeta>";

// Missing fields go right before the closing tag of the description that declares the DICOM
// namespace. If none does, a new description is added with the same rdf:about, here uuid:1.
// Properties are matched by namespace, not prefix: with d bound to DICOM, two attributes change in
// place, keeping their quotes, and the self-closing tag is opened for the other twelve fields.
// Where RDF is the default namespace, the new description declares the rdf prefix itself. A
// PatientName inside e:Box is no property of the page, so it stays and a real one is added.
const MergeCase kMergeCases[] = {
    {"MissingFieldsJoinTheDICOMDescription",
     "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
     "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
     " <rdf:Description rdf:about='' xmlns:DICOM='http://ns.adobe.com/DICOM/'>\n"
     "  <DICOM:PatientName>Old</DICOM:PatientName>\n </rdf:Description>\n"
     " <rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/'>\n"
     "  <xmp:CreatorTool>Tool</xmp:CreatorTool>\n </rdf:Description>\n</rdf:RDF></x:xmpmeta>\n   \n"
     "<?xpacket end='w'?>",
     {"<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n",
      "  <DICOM:PatientName>Doe^John</DICOM:PatientName>\n <DICOM:PatientID>ID 7</DICOM:PatientID>",
      "<DICOM:EquipmentManufacturer>Acme</DICOM:EquipmentManufacturer></rdf:Description>\n"
      " <rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/'>\n"
      "  <xmp:CreatorTool>Tool</xmp:CreatorTool>\n </rdf:Description>\n</rdf:RDF></x:xmpmeta>\n   \n"
      "<?xpacket end='w'?>"},
     {"Old"}},
    {"WithoutTheNamespaceTheFieldsGetADescription",
     "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
     "<rdf:Description rdf:about='uuid:1' xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:format>image/tiff</dc:format>"
     "</rdf:Description></rdf:RDF></x:xmpmeta>",
     {"<dc:format>image/tiff</dc:format></rdf:Description>"
      "<rdf:Description rdf:about=\"uuid:1\" xmlns:DICOM=\"http://ns.adobe.com/DICOM/\">"
      "<DICOM:PatientName>Doe^John</DICOM:PatientName>",
      "</DICOM:EquipmentManufacturer></rdf:Description></rdf:RDF></x:xmpmeta>"},
     {}},
    {"AttributePropertiesChangeWhereTheyAre",
     "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
     "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:d=\"http://ns.adobe.com/DICOM/\"\n"
     "   xmp:CreatorTool=\"Scanner\" d:PatientName='Old' d:SeriesModality = \"XA\"/></rdf:RDF></x:xmpmeta>",
     {"xmp:CreatorTool=\"Scanner\" d:PatientName='Doe^John' d:SeriesModality = \"CT\">"
      "<d:PatientID>ID 7</d:PatientID>",
      "<d:EquipmentManufacturer>Acme</d:EquipmentManufacturer></rdf:Description></rdf:RDF>"},
     {"d:SeriesModality>", "d:PatientName>", "Old", "XA"}},
    {"AnEmptyRDFElementIsOpened",
     "<x:xmpmeta xmlns:x='adobe:ns:meta/'><RDF xmlns='http://www.w3.org/1999/02/22-rdf-syntax-ns#'/></x:xmpmeta>",
     {"<RDF xmlns='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about=\"\" "
      "xmlns:DICOM=\"http://ns.adobe.com/DICOM/\" xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">",
      "</rdf:Description></RDF></x:xmpmeta>"},
     {}},
    {"NestedNamesAreNoProperties",
     "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
     "<rdf:Description rdf:about='' xmlns:DICOM='http://ns.adobe.com/DICOM/' xmlns:e='urn:e'>"
     "<e:Box><DICOM:PatientName>Inside</DICOM:PatientName></e:Box></rdf:Description></rdf:RDF></x:xmpmeta>",
     {"<e:Box><DICOM:PatientName>Inside</DICOM:PatientName></e:Box><DICOM:PatientName>Doe^John</DICOM:PatientName>"},
     {}},
};

class MergeTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeTest, KeepsThePacketAndStoresEveryField) {
  const std::string merged = MergeDICOMIntoPacket(GetParam().packet, Sample());
  size_t at = 0;
  for (const std::string& part : GetParam().holds) {
    const size_t found = merged.find(part, at);
    ASSERT_NE(found, std::string::npos) << part << "\nin\n" << merged;
    // The next search starts behind this match, so the parts must follow one another without
    // overlapping.
    at = found + part.size();
  }
  // The whole packet is searched, so an old value may not survive beside the new one. In the
  // attribute case this also shows that no d:PatientName element was added next to the attribute.
  for (const std::string& part : GetParam().lacks) EXPECT_EQ(merged.find(part), std::string::npos) << part;
  // Reading goes by the same rules as storing: in the nested case it must return Doe^John and not
  // Inside.
  EXPECT_EQ(ReadDICOMValues(merged), Sample()) << merged;
  // Stored twice, the packet stays as it is.
  EXPECT_EQ(MergeDICOMIntoPacket(merged, Sample()), merged);
}

INSTANTIATE_TEST_SUITE_P(Cases, MergeTest, ::testing::ValuesIn(kMergeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadDICOMValues, ReadsOurPacketsAndFallsBackToTagsOnOtherText) {
  TDICOMValues values = Sample();
  // The text needs escaping in the packet and holds a CR LF break, which is stored as literal
  // characters.
  values[dfStudyDescription] = "a < b & \"c\" 'd'\r\nline two \xC3\xBC";
  const TDICOMValues read = ReadDICOMValues(BuildDICOMPacket(values));
  // An XML reader gives line breaks as line feeds.
  TDICOMValues expected = values;
  // XML parsing turns the CR LF pair into a single line feed, so this is the one field that
  // differs from what was stored.
  expected[dfStudyDescription] = "a < b & \"c\" 'd'\nline two \xC3\xBC";
  EXPECT_EQ(read, expected);
  // Not well-formed: each element by its tags.
  const TDICOMValues tags = ReadDICOMValues("<DICOM:PatientName>A &amp; B</DICOM:PatientName><DICOM:PatientSex>x");
  // The PatientSex element is never closed, which makes the text unreadable as XML. The search by
  // tags still decodes the entity in the name, and gives an empty text for the element without a
  // closing tag.
  EXPECT_EQ(tags[dfPatientName], "A & B");
  EXPECT_EQ(tags[dfPatientSex], "");
}

// Checks the packets with tools that share no code with the reader under test, so an error made
// alike in storing and reading would still be noticed.
class MergeOracleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the tests needn't check for the
    // tools themselves.
    if (!kestrava::test::HaveTools({"exiftool", "xmllint"})) GTEST_SKIP() << "exiftool or xmllint missing";
  }
  std::string Write(const std::string& name, const std::string& packet) {
    const std::string file = (Dir / name).string();
    // Binary mode keeps CR LF as it is on every platform. The stream is a temporary that closes at
    // the end of this statement, so the file is complete before a tool opens it.
    std::ofstream(file, std::ios::binary) << packet;
    return file;
  }
  TempDir Dir;
};

// A packet exiftool wrote with properties of four namespaces keeps all of them; the DICOM
// fields, with characters that need escaping, read back as given in exiftool and the packet is
// well-formed for xmllint.
TEST_F(MergeOracleTest, ExiftoolPacketKeepsItsPropertiesAndReadsTheFields) {
  const std::string original = (Dir / "original.xmp").string();
  // Two DICOM fields are there already and must be replaced in exiftool's own layout; the other
  // twelve have to be added. The result is asserted because everything after it needs this file.
  ASSERT_EQ(RunTool({"exiftool", "-q", "-o", original, "-XMP-dc:Title=The title", "-XMP-xmp:CreatorTool=Scan 1.0",
                     "-XMP-dc:Description=A page", "-XMP-photoshop:Headline=Front", "-XMP-DICOM:PatientName=Old",
                     "-XMP-DICOM:StudyID=Old study"}),
            0);
  const auto bytes = kestrava::test::ReadFileBytes(original);
  const std::string packet(bytes.begin(), bytes.end());

  TDICOMValues values = Sample();
  // Covers a two-byte UTF-8 letter, both kinds of quotes, angle brackets and an ampersand.
  values[dfPatientName] = "M\xC3\xBCller <Anna> & \"Bob\" 'C'";
  values[dfStudyDescription] = "first line\r\nsecond line";
  values[dfPatientSex] = "";
  const std::string merged = Write("merged.xmp", MergeDICOMIntoPacket(packet, values));
  EXPECT_EQ(RunTool({"xmllint", "--noout", merged}), 0);

  QJsonObject before = ExifToolJson({"-XMP:all", "--XMP-DICOM:all"}, original);
  EXPECT_EQ(before.size(), 5);  // the toolkit and the four properties
  // The DICOM group is left out on both sides, since it is meant to change. The objects are
  // compared by key and value, so a property that is lost, altered or added fails.
  EXPECT_EQ(ExifToolJson({"-XMP:all", "--XMP-DICOM:all"}, merged), before);

  // The date format makes exiftool print dates as they are stored, year first with hyphens. N/A is
  // no date and comes through unchanged.
  const QJsonObject dicom = ExifToolJson({"-XMP-DICOM:all", "-d", "%Y-%m-%d"}, merged);
  EXPECT_EQ(JsonText(dicom, "PatientName"), values[dfPatientName]);
  EXPECT_EQ(JsonText(dicom, "StudyID"), "S1");
  // Exiftool hands back the CR LF as stored, unlike ReadDICOMValues, which returns a line feed.
  EXPECT_EQ(JsonText(dicom, "StudyDescription"), values[dfStudyDescription]);
  EXPECT_EQ(JsonText(dicom, "PatientBirthDate"), "1950-03-03");
  EXPECT_EQ(JsonText(dicom, "SeriesDateTime"), "N/A");
  EXPECT_EQ(JsonText(dicom, "EquipmentManufacturer"), "Acme");
  // One packet: one xpacket header, one xmpmeta.
  const std::string text = MergeDICOMIntoPacket(packet, values);
  // The first and the last match at the same position mean that there is no second one.
  EXPECT_EQ(text.find("<?xpacket begin"), text.rfind("<?xpacket begin"));
  EXPECT_EQ(text.find("<x:xmpmeta"), text.rfind("<x:xmpmeta"));
}

TEST_F(MergeOracleTest, OurPacketReadsInExiftool) {
  TDICOMValues values = Sample();
  values[dfSeriesDescription] = "x < y & z";
  const std::string file = Write("ours.xmp", BuildDICOMPacket(values));
  EXPECT_EQ(RunTool({"xmllint", "--noout", file}), 0);
  const QJsonObject dicom = ExifToolJson({"-XMP-DICOM:all", "-d", "%Y-%m-%d"}, file);
  // Pairs exiftool's tag names with the fields. They equal the element names except for the birth
  // date, which the packet calls PatientDOB.
  const std::pair<const char*, TDICOMField> names[] = {
      {"PatientName", dfPatientName},        {"PatientID", dfPatientID},
      {"PatientBirthDate", dfPatientDOB},    {"PatientSex", dfPatientSex},
      {"StudyID", dfStudyID},                {"StudyPhysician", dfStudyPhysician},
      {"StudyDescription", dfStudyDescription}, {"StudyDateTime", dfStudyDateTime},
      {"SeriesNumber", dfSeriesNumber},      {"SeriesModality", dfSeriesModality},
      {"SeriesDescription", dfSeriesDescription}, {"SeriesDateTime", dfSeriesDateTime},
      {"EquipmentInstitution", dfEquipmentInstitution}, {"EquipmentManufacturer", dfEquipmentManufacturer},
  };
  // One tag for each field and no more; the loop alone would not notice an extra one.
  EXPECT_EQ(dicom.size(), 14);
  for (const auto& [name, field] : names) EXPECT_EQ(JsonText(dicom, name), values[field]) << name;
}

}  // namespace
