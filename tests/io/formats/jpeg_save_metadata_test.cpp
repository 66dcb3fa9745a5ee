// JPEG saves of the input/output component carry the metadata of the parameter record, as
// exiftool reads it: the EXIF fields, the resolution (JFIF, EXIF and the Photoshop resolution
// resource), the IPTC datasets and the XMP packet; a loaded file's metadata is replaced by what
// was edited, with one EXIF block and no stale packet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/iebitmap.h"
#include "core/iemarkers.h"
#include "core/iexmp.h"
#include "io/formats/format_codecs.h"
#include "io/ioparams.h"
#include "io/tiff/exif_block.h"
#include "io/vavodivio.h"
#include "tests/io/formats/jpeg_fixture.h"
#include "tests/io/io_test_support.h"
#include "tests/io/photoshop_resources.h"

namespace kestrava::test {
namespace {

using jpeg::Segments;

const std::string kPacket =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
    "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
    "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>"
    "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Harbour survey</rdf:li></rdf:Alt></dc:title>"
    "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";

class JpegSaveMetadata : public IOUnitTest {
 protected:
  void SetUp() override {
    IOUnitTest::SetUp();
    if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool not installed";
    IEInstallFormatCodecs();
  }
  std::string Path(const std::string& name) { return (dir_ / name).string(); }

  // exiftool's values of the tags, one a line, as numbers where a tag has a printed form.
  static std::string Exiftool(const std::string& file, const std::vector<std::string>& tags) {
    std::vector<std::string> argv = {"exiftool", "-s3", "-n"};
    argv.insert(argv.end(), tags.begin(), tags.end());
    argv.push_back(file);
    std::string out;
    EXPECT_EQ(RunTool(argv, &out), 0);
    return out;
  }

  static int ExifMarkers(const std::string& file) {
    int count = 0;
    for (const jpeg::Segment& s : Segments(ReadFileBytes(file)))
      count += s.code == jpeg::kAPP1 && IEIsEXIFBlock(s.data);
    return count;
  }

  TempDir dir_;
};

TEST_F(JpegSaveMetadata, ExiftoolReadsWhatTheRecordHolds) {
  TVavodIvIO io;
  io.GetIEBitmap()->Allocate(64, 48, ie24RGB);
  io.GetIEBitmap()->Fill(0x3080C0);
  TIOParamsVals& params = io.Params();
  params.SetDpiX(200);
  params.SetDpiY(150);
  params.EXIF_HasEXIFData = true;
  params.EXIF_Make = "Orlenby Scanners";
  params.EXIF_Model = "DS-40";
  params.EXIF_YCbCrPositioning = 1;  // a tag the EXIF standard requires of JPEG files
  params.IPTC_Info.AddStringItem(2, 120, "Harbour at dawn");
  params.XMP_Info = kPacket;
  // A Photoshop resolution resource from an earlier file takes the record's resolution.
  params.JPEG_MarkerList.AddMarker(
      kJpegMarkerAPP13, photoshop::Marker({photoshop::Resource(photoshop::kResolution, "", photoshop::Resolution(72, 72))}));
  const std::string file = Path("meta.jpg");
  io.SaveToFileJpeg(file);
  ASSERT_FALSE(io.Aborting);

  EXPECT_EQ(Exiftool(file, {"-EXIF:Make", "-EXIF:Model", "-EXIF:XResolution", "-EXIF:YResolution", "-EXIF:ResolutionUnit",
                            "-JFIF:XResolution", "-JFIF:YResolution", "-Photoshop:XResolution", "-Photoshop:YResolution",
                            "-IPTC:Caption-Abstract", "-XMP-dc:Title"}),
            "Orlenby Scanners\nDS-40\n200\n150\n2\n200\n150\n200\n150\nHarbour at dawn\nHarbour survey\n");
  std::string packet;
  ASSERT_EQ(RunTool({"exiftool", "-b", "-XMP", file}, &packet), 0);
  EXPECT_EQ(packet, kPacket);
  EXPECT_EQ(ExifMarkers(file), 1);
  // No errors, warnings or minor warnings in exiftool's check of the file's structure.
  EXPECT_EQ(Exiftool(file, {"-validate", "-warning", "-error"}), "0 0 0\n");
}

// A file written by exiftool, loaded, edited and saved again: the edits replace the file's
// metadata; the IPTC digest resource that came with the IPTC datasets stays beside them.
TEST_F(JpegSaveMetadata, ALoadedFilesMetadataIsReplacedByTheEdits) {
  const std::string original = Path("original.jpg");
  ASSERT_TRUE(Convert({"-size", "80x60", "gradient:red-blue", "-density", "72", "-units", "PixelsPerInch", original}));
  ASSERT_EQ(RunTool({"exiftool", "-q", "-overwrite_original", "-EXIF:Make=Old maker", "-XMP-dc:Title=Old title",
                     "-IPTC:Caption-Abstract=Old caption", "-Photoshop:IPTCDigest=new", original}),
            0);
  TVavodIvIO io;
  io.AutoAdjustDPI = false;
  io.LoadFromFileJpeg(original);
  ASSERT_FALSE(io.Aborting);
  TIOParamsVals& params = io.Params();
  ASSERT_TRUE(params.EXIF_HasEXIFData);
  ASSERT_EQ(params.EXIF_Make, "Old maker");
  const std::string digest = Exiftool(original, {"-Photoshop:IPTCDigest"});
  ASSERT_NE(digest, "");
  const int32_t caption = params.IPTC_Info.IndexOf(2, 120);
  ASSERT_GE(caption, 0);

  params.EXIF_Make = "New maker";
  params.SetDpiX(300);
  params.SetDpiY(300);
  params.IPTC_Info.SetStringItem(caption, "New caption");
  params.XMP_Info.clear();
  const std::string saved = Path("saved.jpg");
  io.SaveToFileJpeg(saved);
  ASSERT_FALSE(io.Aborting);

  EXPECT_EQ(Exiftool(saved, {"-EXIF:Make", "-JFIF:XResolution", "-IPTC:Caption-Abstract"}),
            "New maker\n300\nNew caption\n");
  EXPECT_EQ(Exiftool(saved, {"-XMP:all"}), "");
  EXPECT_EQ(ExifMarkers(saved), 1);
  // The digest of the old datasets now tells Photoshop that another program changed them.
  EXPECT_EQ(Exiftool(saved, {"-Photoshop:IPTCDigest"}), digest);
}

}  // namespace
}  // namespace kestrava::test
