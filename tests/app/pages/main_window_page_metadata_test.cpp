// What a page carries besides its pixels, through the window's commands and Ctrl+S, read by
// outside programs: the tags that describe the document (who made it, with what, when, where,
// its rights, its names, XMP and IPTC, texts of tags the program does not know) stay through
// every command that writes the page's pixels anew, on a Group 4 page, a fax page whose pixels
// the window made square and a JPEG page (tiffdump, exiftool); a page's EXIF and GPS blocks
// come back with the fields they held and no other (exiftool), a GPS block without an EXIF
// block included. A page whose file gives a resolution that cannot be used keeps its stored
// grid (pixels are made square only from two usable resolutions within the ratio limit), and
// one made square is saved with one resolution for both axes. A step that changes a page's
// grid takes the rest of the page along: a quarter turn swaps its resolutions, a resize scales
// its objects and a crop moves them by its corner (those wholly outside go), and their Undo takes
// both back; an Undo takes away the objects its step made, wherever they were moved since.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/main_window.h"
#include "app/stamps/stamp_dialog.h"
#include "core/iebitmap.h"
#include "io/vavodivio.h"
#include "tests/app/fax_pages.h"
#include "tests/app/file_info_dialog.h"
#include "tests/app/page_documents.h"
#include "tests/app/page_view_fixture.h"
#include "tests/support/exiftool_json.h"
#include "tests/support/image_oracles.h"
#include "tests/support/mixed_tiff.h"
#include "tests/support/set_up.h"
#include "tests/support/tiff_tools.h"

namespace {

namespace fs = std::filesystem;
using kestrava::test::RequireSetUp;
using kestrava::test::RunTool;

class PageMetadataTest : public PageViewFixture {
 protected:
  void SetUp() override {
    if (!kestrava::test::HaveTools(
            {"convert", "tiffcp", "tiffset", "tiffdump", "tiffinfo", "exiftool"}))
      GTEST_SKIP() << "needs ImageMagick, libtiff's tools and exiftool";
  }

  std::unique_ptr<TfrmMain> Open(const fs::path& file) {
    auto window = StartOn(file.string());
    window->Settings.Backup = false;
    window->activateWindow();
    RequireSetUp(QTest::qWaitForWindowActive(window.get()), "the window active");
    return window;
  }

  // Tools > Batch Stamp with a picture on every page, into the picture or as objects.
  void StampAllPages(bool asAnnotation) {
    TIEBitmap picture(40, 24, ie24RGB);
    picture.Fill(0x0000FF);
    const std::string file = (Dir / "stamp.png").string();
    TVavodIvIO io(picture);
    io.SaveToFile(file);
    Window->ShowStampDialog = [&](TStampDialog& dialog) {
      auto& batch = static_cast<TfrmStamp&>(dialog);
      batch.ChooseFile = [&](const std::vector<TFileFilter>&, int32_t, const std::string&) {
        return file;
      };
      QTest::mouseClick(batch.btnSelect, Qt::LeftButton);
      dialog.RB_All->setChecked(true);
      (asAnnotation ? dialog.RB_AsAnnotation : dialog.RB_AsImage)->setChecked(true);
      QTest::mouseClick(dialog.btnStart, Qt::LeftButton);
      dialog.btnClose->click();
    };
    Window->mnuStampClick();
  }
};

// --- Descriptive tags ---------------------------------------------------------------------

// The tags a page is given by tiffset and exiftool, by number, and how tiffdump shows each.
struct TTagged {
  int32_t Tag;
  const char* Value;
};
constexpr TTagged kDescriptiveTags[] = {
    {269, "Minutes of the board"},  // DocumentName
    {270, "Signed copy"},           // ImageDescription
    {271, "Scanmaker"},             // Make
    {272, "SM 9000"},               // Model
    {285, "Page of minutes"},       // PageName
    {305, "ScanSoft 4.1"},          // Software
    {306, "2024:01:02 03:04:05"},   // DateTime
    {315, "Ann Author"},            // Artist
    {316, "scanner7"},              // HostComputer
    {337, "Laser 5"},               // TargetPrinter: a text tag the program holds no field for
    {33432, "(c) Someone"},         // Copyright
};
// What exiftool reads of the XMP and IPTC blocks it wrote into the first page.
const std::pair<const char*, const char*> kBlockFields[] = {{"XMP-dc:Title", "Minutes"},
                                                            {"IPTC:ObjectName", "Board minutes"},
                                                            {"IPTC:ApplicationRecordVersion", "4"}};
// Tags of numbers that describe a page, compared as tiffdump prints them: PageNumber, which the
// Group 4 page holds and the fax page does not, WhitePoint and PrimaryChromaticities.
constexpr int32_t kNumberTags[] = {297, 318, 319};

// A document of a Group 4 page at 200 dpi, a standard fax page (204 x 98 dpi, which the window
// makes square) and a JPEG page, each with every descriptive tag.
fs::path MakeTaggedDocument(const fs::path& folder) {
  const fs::path g4 = folder / "g4.tif", made = folder / "made.tif", jpeg = folder / "jpeg.tif",
                 document = folder / "tagged.tif";
  RequireSetUp(RunTool({"convert", "-size", "600x400", "xc:white", "-fill", "black", "-draw",
                        kestrava::test::MixedWords(600, 400, 3), "-monochrome", "-compress",
                        "Group4", "-density", "200", "-units", "PixelsPerInch", g4.string()}) == 0,
               "drawing the Group 4 page");
  const fs::path fax = kestrava::test::MakeFax(folder, kestrava::test::kFaxKinds[0]);
  RequireSetUp(RunTool({"convert", "-size", "320x240", "gradient:red-blue", "-swirl", "60",
                        "-depth", "8", "-type", "TrueColor", "-density", "150", "-units",
                        "PixelsPerInch", made.string()}) == 0,
               "drawing the colour page");
  RequireSetUp(RunTool({"tiffcp", "-c", "jpeg", "-r", "16", made.string(), jpeg.string()}) == 0,
               "coding the JPEG page");
  RequireSetUp(
      RunTool({"tiffcp", g4.string(), fax.string(), jpeg.string(), document.string()}) == 0,
      "joining the pages");
  const auto tiffset = [&](int32_t page, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"tiffset", "-d", std::to_string(page)});
    arguments.push_back(document.string());
    RequireSetUp(RunTool(arguments) == 0, "tagging with tiffset");
  };
  for (int32_t page = 0; page < 3; ++page) {
    for (const TTagged& t : kDescriptiveTags) tiffset(page, {"-s", std::to_string(t.Tag), t.Value});
    tiffset(page, {"-s", "318", "0.3127", "0.329"});
    tiffset(page, {"-s", "319", "0.64", "0.33", "0.3", "0.6", "0.15", "0.06"});
  }
  tiffset(0, {"-s", "297", "1", "3"});
  tiffset(1, {"-u", "297"});
  // exiftool writes these blocks into the first page.
  RequireSetUp(RunTool({"exiftool", "-q", "-overwrite_original", "-XMP-dc:Title=Minutes",
                        "-IPTC:ObjectName=Board minutes", "-IPTC:ApplicationRecordVersion=4",
                        document.string()}) == 0,
               "writing XMP and IPTC with exiftool");
  return document;
}

// Every page of the saved file carries each tag as the original does (Software and DateTime
// may name this program and the save, but are there), no page number it did not hold, and its
// XMP and IPTC fields, the IPTC record's version among them.
void ExpectDescriptiveTags(const fs::path& original, const fs::path& saved,
                           const std::vector<int32_t>& pages) {
  const std::vector<std::string> was = kestrava::test::TiffDumpDirectories(original);
  const std::vector<std::string> is = kestrava::test::TiffDumpDirectories(saved);
  ASSERT_EQ(is.size(), was.size());
  std::string info;
  EXPECT_EQ(RunTool({"tiffinfo", saved.string()}, &info), 0);
  EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
  for (const int32_t page : pages) {
    SCOPED_TRACE("page " + std::to_string(page + 1));
    const std::string& before = was[static_cast<size_t>(page)];
    const std::string& after = is[static_cast<size_t>(page)];
    for (const TTagged& t : kDescriptiveTags) {
      ASSERT_TRUE(kestrava::test::TiffDumpTagIn(before, t.Tag)) << "the original has tag " << t.Tag;
      if (t.Tag == 305 || t.Tag == 306) {
        EXPECT_TRUE(kestrava::test::TiffDumpTagIn(after, t.Tag)) << "tag " << t.Tag;
      } else {
        EXPECT_EQ(kestrava::test::TiffDumpTagIn(after, t.Tag),
                  kestrava::test::TiffDumpTagIn(before, t.Tag))
            << "tag " << t.Tag;
      }
    }
    for (const int32_t tag : kNumberTags)
      EXPECT_EQ(kestrava::test::TiffDumpNumbersIn(after, tag),
                kestrava::test::TiffDumpNumbersIn(before, tag))
          << "tag " << tag;
  }
  const QJsonObject json = kestrava::test::ExifToolJson({"-G1", "-a"}, saved.string());
  for (const auto& [key, value] : kBlockFields)
    EXPECT_EQ(kestrava::test::JsonText(json, key), value) << key;
}

TEST_F(PageMetadataTest, ThePagesDescriptiveTagsStayThroughEveryCommandThatWritesItsPixels) {
  const fs::path original = MakeTaggedDocument(Dir.path());
  struct TCase {
    const char* Name;
    std::function<void(TfrmMain&)> Run;
    std::vector<int32_t> Pages;  // the pages it changed
  };
  const TCase cases[] = {
      {"Page > Rotate right on every page",
       [](TfrmMain& w) {
         w.mnuSelectAll->trigger();
         w.mnuRotateRight->trigger();
       },
       {0, 1, 2}},
      {"Page > Resize of every page",
       [](TfrmMain& w) {
         w.mnuSelectAll->trigger();
         ResizeSelected(300, 200)(w);
       },
       {0, 1, 2}},
      {"a stamp into every page", [this](TfrmMain&) { StampAllPages(false); }, {0, 1, 2}},
      {"a text on the fax page",
       [this](TfrmMain& w) {
         ClickPage(1);
         ASSERT_NO_FATAL_FAILURE(TypeText(At(200, 200), At(600, 300), "Seen"));
         ClickTool(w.btnSelectObj);
       },
       {1}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path file = Dir / "doc.tif";
    fs::copy_file(original, file, fs::copy_options::overwrite_existing);
    {
      auto window = Open(file);
      ASSERT_NE(window->VavodIvMView1->ImageOriginalHeight(1), kestrava::test::kFaxKinds[0].Height)
          << "the fax page's pixels are made square";
      c.Run(*window);
      ClickPage(2);
      ASSERT_TRUE(window->Doc.Modified);
      QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
      ASSERT_FALSE(window->Doc.Modified);
    }
    ExpectDescriptiveTags(original, file, c.Pages);
  }
}

// --- EXIF and GPS ------------------------------------------------------------------------

// A Group 4 page with a GPS block holding a position (and how it was found, whether it was
// corrected) and, when asked, an EXIF block with its version, the time it was taken and the
// order of its colour components, as exiftool writes them.
fs::path MakeGpsPage(const fs::path& folder, bool withExif) {
  const fs::path page = folder / (withExif ? "exif and gps.tif" : "gps.tif");
  RequireSetUp(
      RunTool({"convert", "-size", "400x300", "xc:white", "-fill", "black", "-draw",
               kestrava::test::MixedWords(400, 300, 5), "-monochrome", "-compress", "Group4",
               "-density", "200", "-units", "PixelsPerInch", page.string()}) == 0,
      "drawing the page");
  std::vector<std::string> tool = {"exiftool",
                                   "-q",
                                   "-overwrite_original",
                                   "-GPSLatitude=48 51 24",
                                   "-GPSLatitudeRef=N",
                                   "-GPSLongitude=2 21 3",
                                   "-GPSLongitudeRef=E",
                                   "-GPSProcessingMethod=GPS",
                                   "-GPSDifferential#=1"};
  if (withExif)
    tool.insert(tool.end(),
                {"-ExifIFD:ExifVersion=0230", "-ExifIFD:DateTimeOriginal=2021:05:06 07:08:09",
                 "-ExifIFD:ComponentsConfiguration#=1 2 3 0"});
  tool.push_back(page.string());
  RequireSetUp(RunTool(tool) == 0, "writing the page's blocks with exiftool");
  return page;
}

// The fields exiftool lists of a file (group and name), but for those of the file itself and
// of exiftool's own reckoning.
std::vector<std::string> ListedFields(const fs::path& file) {
  std::vector<std::string> keys;
  const QJsonObject json = kestrava::test::ExifToolJson({"-G1", "-a", "-n"}, file.string());
  for (const QString& key : json.keys()) {
    const std::string name = key.toStdString();
    if (name.rfind("File:", 0) == 0 || name.rfind("System:", 0) == 0 ||
        name.rfind("ExifTool:", 0) == 0 || name.rfind("Composite:", 0) == 0)
      continue;
    keys.push_back(name);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

TEST_F(PageMetadataTest, ASaveWritesTheExifAndGpsFieldsAPageHeldAndNoOther) {
  struct TCase {
    const char* Name;
    bool WithExif;
    std::function<void(TfrmMain&)> Run;
    std::vector<std::string> Added;  // the fields the change adds
  };
  const auto text = [this](TfrmMain& w) {
    ASSERT_NO_FATAL_FAILURE(TypeText(At(40, 40), At(200, 90), "Seen"));
    ClickTool(w.btnSelectObj);
  };
  const auto pageName = [](TfrmMain& w) {
    kestrava::test::ChangeInFileInfo(
        w, [](TfrmProperties& d) { kestrava::test::TypeInto(d.E6, "first"); });
  };
  const TCase cases[] = {
      {"a text on a page with EXIF and GPS blocks", true, text, {}},
      {"a text on a page with a GPS block alone", false, text, {}},
      {"a page name on a page with EXIF and GPS blocks", true, pageName, {"IFD0:PageName"}},
      {"a page name on a page with a GPS block alone", false, pageName, {"IFD0:PageName"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path original = MakeGpsPage(Dir.path(), c.WithExif);
    const std::vector<std::string> before = ListedFields(original);
    const QJsonObject originalJson =
        kestrava::test::ExifToolJson({"-G1", "-a", "-n"}, original.string());
    std::vector<const char*> kept = {"GPS:GPSLatitude",         "GPS:GPSLongitude",
                                     "GPS:GPSLatitudeRef",      "GPS:GPSLongitudeRef",
                                     "GPS:GPSProcessingMethod", "GPS:GPSDifferential"};
    if (c.WithExif)
      kept.insert(kept.end(), {"ExifIFD:DateTimeOriginal", "ExifIFD:ExifVersion",
                               "ExifIFD:ComponentsConfiguration"});
    for (const char* key : kept)
      ASSERT_FALSE(kestrava::test::JsonText(originalJson, key).empty()) << key;
    const fs::path file = Dir / "doc.tif";
    fs::copy_file(original, file, fs::copy_options::overwrite_existing);
    {
      auto window = Open(file);
      c.Run(*window);
      QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
      ASSERT_FALSE(window->Doc.Modified);
    }
    std::vector<std::string> after = ListedFields(file);
    std::vector<std::string> added, lost;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(added));
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                        std::back_inserter(lost));
    EXPECT_EQ(lost, std::vector<std::string>{}) << "fields the page held";
    // The text's annotation tag; and the IPTC block the open gives every page, which names the
    // file the page came from as its source when it names none.
    std::erase_if(added, [](const std::string& key) {
      return key == "IFD0:WangAnnotation" || key.rfind("IPTC:", 0) == 0;
    });
    EXPECT_EQ(added, c.Added);
    const QJsonObject json = kestrava::test::ExifToolJson({"-G1", "-a", "-n"}, file.string());
    for (const char* key : kept)
      EXPECT_EQ(kestrava::test::JsonText(json, key), kestrava::test::JsonText(originalJson, key))
          << key;
  }
}

// Spoils the GPS block (and the EXIF block) a page of MakeGpsPage holds, as damaged or hostile
// files hold them: the latitude as the text "48.5"; a latitude of 48/0 30/0 0/0; the latitude
// and longitude as SHORTs, the altitude as text and a time of 25/0 61/0 99/0; an exposure time
// of 1/0. The values go where the block held those of its own entries (the file is little-endian,
// as ImageMagick and exiftool write it).
constexpr char kSpoilGps[] = R"(
import struct, sys
path, how = sys.argv[1], sys.argv[2]
data = bytearray(open(path, 'rb').read())
assert data[:2] == b'II'
def entries(ifd):
    n = struct.unpack_from('<H', data, ifd)[0]
    return {struct.unpack_from('<H', data, ifd + 2 + 12 * k)[0]: ifd + 2 + 12 * k for k in range(n)}
main = entries(struct.unpack_from('<I', data, 4)[0])
def block(tag):
    return entries(struct.unpack_from('<I', data, main[tag] + 8)[0])
def spoil(entry, kind, count, values):
    struct.pack_into('<HI', data, entry + 2, kind, count)
    if len(values) <= 4:
        data[entry + 8:entry + 8 + len(values)] = values
    else:
        at = struct.unpack_from('<I', data, entry + 8)[0]
        data[at:at + len(values)] = values
gps = block(34853)
if how == 'text latitude':
    spoil(gps[2], 2, 5, b'48.5\0')
elif how == 'zero denominators':
    spoil(gps[2], 5, 3, struct.pack('<6I', 48, 0, 30, 0, 0, 0))
elif how == 'wrong types':
    spoil(gps[2], 3, 3, struct.pack('<3H', 48, 30, 0))
    spoil(gps[4], 3, 3, struct.pack('<3H', 2, 21, 3))
    spoil(gps[6], 2, 4, b'100\0')
    spoil(gps[7], 5, 3, struct.pack('<6I', 25, 0, 61, 0, 99, 0))
elif how == 'exposure of 1/0':
    spoil(block(34665)[33434], 5, 1, struct.pack('<2I', 1, 0))
open(path, 'wb').write(data)
)";

// A page whose GPS or EXIF fields cannot be read as their types, a text added and Ctrl+S: each
// such field is saved as the file stored it, never as a value the file did not hold (a latitude
// of 0, the equator, or 48/1 from 48/0); exiftool reads the same fields before and after.
TEST_F(PageMetadataTest, ExifAndGpsFieldsThatCannotBeReadAsTheirTypesAreSavedAsStored) {
  struct TCase {
    const char* Spoil;
    std::vector<const char*> Fields;  // the fields spoilt
  };
  const TCase cases[] = {
      {"text latitude", {"GPS:GPSLatitude"}},
      {"zero denominators", {"GPS:GPSLatitude"}},
      {"wrong types",
       {"GPS:GPSLatitude", "GPS:GPSLongitude", "GPS:GPSAltitude", "GPS:GPSTimeStamp"}},
      {"exposure of 1/0", {"ExifIFD:ExposureTime"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Spoil);
    const fs::path page = MakeGpsPage(Dir.path(), true);
    RequireSetUp(
        RunTool({"exiftool", "-q", "-overwrite_original", "-GPSAltitude=100", "-GPSAltitudeRef=0",
                 "-GPSTimeStamp=10:20:30", "-ExifIFD:ExposureTime=1/100", page.string()}) == 0,
        "adding an altitude, a time and an exposure");
    RequireSetUp(
        RunTool({kestrava::test::kDebianPython, "-c", kSpoilGps, page.string(), c.Spoil}) == 0,
        "spoiling the blocks");
    const QJsonObject before = kestrava::test::ExifToolJson({"-G1", "-a", "-n"}, page.string());
    for (const char* key : c.Fields)
      ASSERT_TRUE(before.contains(key)) << key << " as exiftool reads it spoilt";
    const fs::path file = Dir / "doc.tif";
    fs::copy_file(page, file, fs::copy_options::overwrite_existing);
    {
      auto window = Open(file);
      ASSERT_NO_FATAL_FAILURE(TypeText(At(40, 40), At(200, 90), "Seen"));
      ClickTool(window->btnSelectObj);
      QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
      ASSERT_FALSE(window->Doc.Modified);
    }
    const QJsonObject after = kestrava::test::ExifToolJson({"-G1", "-a", "-n"}, file.string());
    // Each field of the two blocks with its value as exiftool gives it (in JSON).
    const auto fields = [](const QJsonObject& json) {
      std::vector<std::string> listed;
      for (const QString& key : json.keys()) {
        if (!key.startsWith("GPS:") && !key.startsWith("ExifIFD:")) continue;
        const QJsonArray value{json.value(key)};
        listed.push_back(key.toStdString() + "=" +
                         QJsonDocument(value).toJson(QJsonDocument::Compact).toStdString());
      }
      return listed;
    };
    EXPECT_EQ(fields(after), fields(before));
  }
}

// --- Resolutions ----------------------------------------------------------------------------

// Changes the XResolution of a little-endian one-page TIFF written by tiffcp, as damaged or odd
// files hold it: 0, 0/0, 1/1000, a negative SRATIONAL, a DOUBLE that is no number or infinite,
// or no entry at all.
constexpr char kSpoilXResolution[] = R"(
import struct, sys
path, how = sys.argv[1], sys.argv[2]
data = bytearray(open(path, 'rb').read())
ifd = struct.unpack_from('<I', data, 4)[0]
n = struct.unpack_from('<H', data, ifd)[0]
at = [k for k in range(n) if struct.unpack_from('<H', data, ifd + 2 + 12 * k)[0] == 282][0]
entry = ifd + 2 + 12 * at
value = struct.unpack_from('<I', data, entry + 8)[0]
if how == 'missing':
    rest = data[entry + 12:ifd + 2 + 12 * n + 4]
    data[entry:entry + len(rest)] = rest
    struct.pack_into('<H', data, ifd, n - 1)
elif how in ('nan', 'infinite'):
    struct.pack_into('<HI', data, entry + 2, 12, 1)
    struct.pack_into('<d', data, value, float('nan') if how == 'nan' else float('inf'))
elif how == 'negative':
    struct.pack_into('<HI', data, entry + 2, 10, 1)
    struct.pack_into('<ii', data, value, -204, 1)
else:
    struct.pack_into('<II', data, value, *{'zero': (0, 1), 'zero over zero': (0, 0), 'thousandth': (1, 1000)}[how])
open(path, 'wb').write(data)
)";

// A one-page file of the kind at 204 x 98 dpi, made by ImageMagick and tiffcp.
fs::path MakeFaxResolutionPage(const fs::path& folder, const std::string& kind) {
  const fs::path made = folder / "made.tif", page = folder / (kind + ".tif");
  const bool colour = kind == "jpeg", grey = kind == "grey";
  std::vector<std::string> convert = {"convert", "-size", "800x600"};
  if (colour) {
    convert.insert(convert.end(),
                   {"gradient:red-blue", "-swirl", "60", "-depth", "8", "-type", "TrueColor"});
  } else if (grey) {
    convert.insert(convert.end(), {"gradient:gray20-white", "-colorspace", "Gray", "-depth", "8",
                                   "-type", "Grayscale"});
  } else {
    convert.insert(convert.end(),
                   {"xc:white", "-fill", "black", "-draw", kestrava::test::MixedWords(800, 600, 2),
                    "-monochrome", "-depth", "1"});
  }
  convert.push_back(made.string());
  RequireSetUp(RunTool(convert) == 0, "drawing the page");
  const std::vector<std::string> coding = kind == "g3"   ? std::vector<std::string>{"-c", "g3:1d"}
                                          : kind == "g4" ? std::vector<std::string>{"-c", "g4"}
                                          : colour
                                              ? std::vector<std::string>{"-c", "jpeg", "-r", "16"}
                                              : std::vector<std::string>{"-c", "lzw"};
  std::vector<std::string> copy = {"tiffcp"};
  copy.insert(copy.end(), coding.begin(), coding.end());
  copy.insert(copy.end(), {made.string(), page.string()});
  RequireSetUp(RunTool(copy) == 0, "coding the page");
  for (const auto& [tag, value] :
       {std::pair{"282", "204"}, std::pair{"283", "98"}, std::pair{"296", "2"}})
    RequireSetUp(RunTool({"tiffset", "-s", tag, value, page.string()}) == 0,
                 "setting the resolution");
  return page;
}

TEST_F(PageMetadataTest, APageWhoseResolutionCannotBeUsedKeepsItsStoredGrid) {
  if (!kestrava::test::HavePythonModules("struct")) GTEST_SKIP() << "needs python3";
  const char* spoilt[] = {"zero", "missing",  "zero over zero", "negative",
                          "nan",  "infinite", "thousandth"};
  for (const char* kind : {"g3", "g4", "grey", "jpeg"}) {
    for (const char* how : spoilt) {
      SCOPED_TRACE(std::string(kind) + ", XResolution " + how);
      const fs::path file = MakeFaxResolutionPage(Dir.path(), kind);
      RequireSetUp(RunTool({kestrava::test::kDebianPython, "-c", kSpoilXResolution, file.string(),
                            how}) == 0,
                   "spoiling the resolution");
      {
        auto window = Open(file);
        ASSERT_EQ(window->VavodIvMView1->ImageOriginalWidth(0), 800) << "the stored columns";
        ASSERT_EQ(window->VavodIvMView1->ImageOriginalHeight(0), 600) << "the stored rows";
        window->mnuTIFFProperties->trigger();
        EXPECT_TRUE(window->frmProperties->L_DPI_Default->isVisibleTo(window->frmProperties))
            << "File Info says the resolution is the default";
        window->frmProperties->close();
        ASSERT_NO_FATAL_FAILURE(TypeText(At(100, 100), At(300, 160), "Seen"));
        ClickTool(window->btnSelectObj);
        QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
        ASSERT_FALSE(window->Doc.Modified);
      }
      const kestrava::test::TSheet saved = kestrava::test::SheetOf(file);
      EXPECT_EQ(saved.Width, 800);
      EXPECT_EQ(saved.Height, 600);
      EXPECT_EQ(saved.DpiX, 300) << "the program's default";
      EXPECT_EQ(saved.DpiY, 300);
    }
  }
}

// Resolutions of 80 and 1 pixels per centimetre are further apart than the square grid may
// stretch a page either way: the page keeps its stored grid. Resolutions of 80 and 98 pixels
// per centimetre are made square: the page is saved as the sheet it was, with one resolution
// for both axes (the exact one of the axis whose pixels stayed).
TEST_F(PageMetadataTest, APageIsMadeSquareOnlyWithinTheRatioLimitAndThenHasOneResolution) {
  struct TCase {
    const char* Name;
    int32_t XPerCm, YPerCm;
    bool Square;
  };
  const TCase cases[] = {{"80 x 1 per cm", 80, 1, false}, {"80 x 98 per cm", 80, 98, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path file = MakeFaxResolutionPage(Dir.path(), "g4");
    for (const auto& [tag, value] :
         {std::pair{"282", c.XPerCm}, std::pair{"283", c.YPerCm}, std::pair{"296", 3}})
      RequireSetUp(RunTool({"tiffset", "-s", tag, std::to_string(value), file.string()}) == 0,
                   "setting the resolution");
    {
      auto window = Open(file);
      const bool square = window->VavodIvMView1->ImageOriginalWidth(0) != 800 ||
                          window->VavodIvMView1->ImageOriginalHeight(0) != 600;
      EXPECT_EQ(square, c.Square);
      ASSERT_NO_FATAL_FAILURE(TypeText(At(100, 100), At(300, 160), "Seen"));
      ClickTool(window->btnSelectObj);
      QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
      ASSERT_FALSE(window->Doc.Modified);
    }
    const kestrava::test::TSheet saved = kestrava::test::SheetOf(file);
    ASSERT_GT(saved.Width, 0);
    const double dpiX = c.XPerCm * 2.54, dpiY = c.YPerCm * 2.54;
    if (c.Square) {
      EXPECT_EQ(saved.DpiX, saved.DpiY) << "one resolution for both axes";
      EXPECT_NEAR(saved.WidthInches(), 800 / dpiX, 1 / dpiX);
      EXPECT_NEAR(saved.HeightInches(), 600 / dpiY, 1 / saved.DpiY);
    } else {
      EXPECT_EQ(saved.Width, 800);
      EXPECT_EQ(saved.Height, 600);
      EXPECT_NEAR(saved.DpiX, dpiX, 0.01);
      EXPECT_NEAR(saved.DpiY, dpiY, 0.01);
    }
  }
}

// --- The page's grid ----------------------------------------------------------------------

// A fax page of 204 x 98 dpi whose pixels the window keeps as stored, turned right by a
// quarter: its columns become rows and the resolutions change places with them, so that it is
// the sheet it was, on its side (tiffinfo). Undo gives back the resolutions it had.
TEST_F(PageMetadataTest, AQuarterTurnSwapsThePagesResolutions) {
  const kestrava::test::TFaxKind& fax = kestrava::test::kFaxKinds[0];
  const fs::path file = kestrava::test::MakeFax(Dir.path(), fax);
  // The option cleared by a user of the program: it has written its settings once.
  Open(file).reset();
  kestrava::test::SetAutoAdjustDpi(Dir.path(), false);
  const fs::path turned = Dir / "turned.tif", back = Dir / "back.tif";
  {
    auto window = Open(file);
    ASSERT_EQ(window->VavodIvMView1->ImageOriginalHeight(0), fax.Height) << "the pixels as stored";
    window->mnuRotateRight->trigger();
    ASSERT_TRUE(window->SaveAsTo(turned.string()));
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(window->History.Empty());
    ASSERT_TRUE(window->SaveAsTo(back.string()));
  }
  const kestrava::test::TSheet was = kestrava::test::SheetOf(file),
                               is = kestrava::test::SheetOf(turned),
                               undone = kestrava::test::SheetOf(back);
  EXPECT_EQ(is.Width, fax.Height);
  EXPECT_EQ(is.Height, fax.Width);
  EXPECT_EQ(is.DpiX, fax.DpiY);
  EXPECT_EQ(is.DpiY, fax.DpiX);
  EXPECT_NEAR(is.WidthInches(), was.HeightInches(), 0.01);
  EXPECT_NEAR(is.HeightInches(), was.WidthInches(), 0.01);
  EXPECT_EQ(undone.Width, was.Width);
  EXPECT_EQ(undone.DpiX, was.DpiX);
  EXPECT_EQ(undone.DpiY, was.DpiY);
}

// The same fax page, its pixels kept as stored, resized to half and the resize undone: the page
// comes back on its own grid, 1728 x 1100 at 204 x 98 dpi with its stored pixels (Pillow reads
// the file saved), not made square from its two resolutions on the way back.
TEST_F(PageMetadataTest, AnUndoGivesAPageOfTwoResolutionsBackOnItsOwnGrid) {
  const kestrava::test::TFaxKind& fax = kestrava::test::kFaxKinds[0];
  const fs::path file = kestrava::test::MakeFax(Dir.path(), fax);
  Open(file).reset();
  kestrava::test::SetAutoAdjustDpi(Dir.path(), false);
  const fs::path back = Dir / "back.tif";
  {
    auto window = Open(file);
    ResizeSelected(fax.Width / 2, fax.Height / 2)(*window);
    ASSERT_EQ(window->VavodIvMView1->ImageOriginalWidth(0), fax.Width / 2);
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(window->History.Empty());
    EXPECT_EQ(window->VavodIvMView1->ImageOriginalWidth(0), fax.Width);
    EXPECT_EQ(window->VavodIvMView1->ImageOriginalHeight(0), fax.Height);
    ASSERT_TRUE(window->SaveAsTo(back.string()));
  }
  const kestrava::test::TSheet was = kestrava::test::SheetOf(file),
                               undone = kestrava::test::SheetOf(back);
  EXPECT_EQ(undone.Width, was.Width);
  EXPECT_EQ(undone.Height, was.Height);
  EXPECT_EQ(undone.DpiX, was.DpiX);
  EXPECT_EQ(undone.DpiY, was.DpiY);
  EXPECT_TRUE(kestrava::test::PillowPagePixels(back.string(), 0) ==
              kestrava::test::PillowPagePixels(file.string(), 0))
      << "the stored pixels";
}

// A box drawn on a 400 x 300 page, and one near its corner: Page > Resize to half scales both
// with the pixels; a crop to an area moves the box by the area's corner and leaves out the one
// wholly outside it. Undo gives the page its objects where they were. Read by our reader from
// the files the window saves.
TEST_F(PageMetadataTest, AResizeOrACropTakesThePagesObjectsAlongAndItsUndoBringsThemBack) {
  const TRect box{100, 60, 199, 119}, corner{360, 260, 389, 289};
  // The boxes as drawn, and the corner of the area cropped to, as the window took them.
  std::vector<TRect> drawn;
  TPoint cropCorner{};
  // A box on the page resized to half: its edges where the edges of its pixels go.
  const auto halved = [](const TRect& r) {
    const auto edge = [](int32_t p) { return int32_t(std::nearbyint(p / 2.0)); };
    return TRect{edge(r.Left), edge(r.Top), std::max(edge(r.Left), edge(r.Right + 1) - 1),
                 std::max(edge(r.Top), edge(r.Bottom + 1) - 1)};
  };
  struct TCase {
    const char* Name;
    std::function<void(TfrmMain&)> Run;
    std::function<std::vector<TRect>()> Expected;  // the objects on the saved page
  };
  const TCase cases[] = {
      {"resized to half", [](TfrmMain& w) { ResizeSelected(200, 150)(w); },
       [&] {
         return std::vector<TRect>{halved(drawn[0]), halved(drawn[1])};
       }},
      {"cropped to an area",
       [&](TfrmMain& w) {
         SelectWithMouse({80, 40}, {279, 199});
         cropCorner = {View->GetSelectionMask()->GetX1(), View->GetSelectionMask()->GetY1()};
         w.mnuCrop->trigger();
       },
       // The box near the page's corner lies outside the area: it goes.
       [&] {
         const TRect& r = drawn[0];
         return std::vector<TRect>{{r.Left - cropCorner.X, r.Top - cropCorner.Y,
                                    r.Right - cropCorner.X, r.Bottom - cropCorner.Y}};
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto window = StartWith(
        {{kestrava::test::TPageKind::Grey, 400, 300}, {kestrava::test::TPageKind::Grey, 100, 80}});
    window->Settings.Backup = false;
    ClickPage(0);
    for (const TRect& r : {box, corner}) {
      ClickTool(window->btnAnnBox);
      Drag(At(r.Left, r.Top), At(r.Right, r.Bottom));
    }
    ClickTool(window->btnSelectObj);
    drawn = kestrava::test::AnnotationRects(*window->VavodIvMView1->GetMIO().GetParams(0));
    ASSERT_EQ(drawn.size(), 2u);
    c.Run(*window);
    ClickPage(1);
    const fs::path changed = Dir / "changed.tif", undone = Dir / "undone.tif";
    ASSERT_TRUE(window->SaveAsTo(changed.string()));
    EXPECT_EQ(kestrava::test::AnnotationRects(changed, 0), c.Expected());
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(window->SaveAsTo(undone.string()));
    EXPECT_EQ(kestrava::test::AnnotationRects(undone, 0), drawn);
  }
}

// Tools > Batch Stamp as objects on page 1, the stamp dragged elsewhere, page 2 shown and page 1
// again, Ctrl+Z: the stamp goes with its step, where it was dragged to; the box drawn before the
// stamp stays (window and saved file).
TEST_F(PageMetadataTest, AnUndoTakesAwayTheObjectsItsStepMadeWhereverTheyWereMoved) {
  auto window = StartWith(
      {{kestrava::test::TPageKind::Grey, 400, 300}, {kestrava::test::TPageKind::Grey, 100, 80}});
  window->Settings.Backup = false;
  ClickPage(0);
  ClickTool(window->btnAnnBox);
  Drag(At(20, 20), At(80, 60));
  ClickTool(window->btnSelectObj);
  ClickPage(1);
  ClickPage(0);
  const std::vector<TRect> before =
      kestrava::test::AnnotationRects(*window->VavodIvMView1->GetMIO().GetParams(0));
  ASSERT_EQ(before.size(), 1u);
  StampAllPages(true);
  ClickPage(0);
  ASSERT_EQ(View->ObjectCount(), 2) << "the box and the stamp";
  const int32_t stamp = View->GetObjectHandle(1);
  const TRect placed = View->GetObjRect(stamp);
  ClickTool(window->btnSelectObj);
  const QPoint inside = At((placed.Left + placed.Right) / 2, (placed.Top + placed.Bottom) / 2);
  Click(inside);
  Drag(inside, inside + QPoint(60, 50));
  ASSERT_NE(View->GetObjRect(stamp), placed) << "the stamp was dragged";
  ClickPage(1);
  ClickPage(0);
  QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(window->History.Empty());
  EXPECT_EQ(kestrava::test::AnnotationRects(*window->VavodIvMView1->GetMIO().GetParams(0)), before);
  EXPECT_EQ(View->ObjectCount(), 1);
  const fs::path saved = Dir / "saved.tif";
  ASSERT_TRUE(window->SaveAsTo(saved.string()));
  EXPECT_EQ(kestrava::test::AnnotationRects(saved, 0), before);
}

}  // namespace
namespace {

// A palette page with its artist and document named, divided into halves: the second half is
// coded as the page was, as the first half is (a palette page), and keeps the tags that
// describe it; its
// pixels are the right half of the page's (Pillow reads both files), also once a resize of it
// is undone.
TEST_F(PageMetadataTest, ADividedPagesSecondHalfIsCodedAndDescribedAsThePageWas) {
  const std::string mixed = kestrava::test::MakeMixedTiff(Dir.path());
  constexpr int32_t kPalettePage = 3;
  ASSERT_EQ(kestrava::test::MixedPageKind(kPalettePage), kestrava::test::TMixedKind::Palette);
  for (const auto& [tag, text] : {std::pair{"315", "Painter"}, std::pair{"269", "Atlas"}})
    RequireSetUp(
        RunTool({"tiffset", "-d", std::to_string(kPalettePage), "-s", tag, text, mixed}) == 0,
        "naming the page's artist and document");
  const fs::path halves = Dir / "halves.tif";
  {
    auto window = Open(mixed);
    ClickThumbnail(*window, kPalettePage);
    window->mnuUnbookletV->trigger();
    ASSERT_EQ(window->VavodIvMView1->ImageCount(), kestrava::test::kMixedPages + 1);
    ClickThumbnail(*window, kPalettePage + 1);
    TIEBitmap half;
    ASSERT_TRUE(window->VavodIvMView1->CopyToIEBitmap(kPalettePage + 1, half));
    const std::string before = kestrava::test::RgbPixelsWithSize(half);
    ResizeSelected(half.GetWidth() / 2, half.GetHeight() / 2)(*window);
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(window->VavodIvMView1->CopyToIEBitmap(kPalettePage + 1, half));
    EXPECT_TRUE(kestrava::test::RgbPixelsWithSize(half) == before)
        << "the half's pixels after the Undo";
    ASSERT_TRUE(window->SaveAsTo(halves.string()));
  }
  const std::vector<std::string> saved = kestrava::test::TiffDumpDirectories(halves.string());
  ASSERT_EQ(saved.size(), size_t{kestrava::test::kMixedPages + 1});
  const std::string& second = saved[kPalettePage + 1];
  // Coded as the first half is, a palette page.
  const std::string& first = saved[kPalettePage];
  EXPECT_EQ(kestrava::test::TiffDumpNumbersIn(second, 262), std::vector<double>{3})
      << "a palette page";
  for (const int32_t tag : {258, 259, 262})
    EXPECT_EQ(kestrava::test::TiffDumpNumbersIn(second, tag),
              kestrava::test::TiffDumpNumbersIn(first, tag))
        << "tag " << tag;
  EXPECT_EQ(kestrava::test::TiffDumpText(kestrava::test::TiffDumpTagIn(second, 315).value_or("")),
            std::string("Painter") + '\0');
  EXPECT_EQ(kestrava::test::TiffDumpText(kestrava::test::TiffDumpTagIn(second, 269).value_or("")),
            std::string("Atlas") + '\0');
  EXPECT_EQ(kestrava::test::TiffDumpText(kestrava::test::TiffDumpTagIn(first, 269).value_or("")),
            std::string("Atlas") + '\0')
      << "the first half";
  EXPECT_EQ(kestrava::test::TiffDumpText(
                kestrava::test::TiffDumpTagIn(
                    kestrava::test::TiffDumpDirectories(mixed)[kPalettePage], 269)
                    .value_or("")),
            std::string("Atlas") + '\0')
      << "the made page";
  // Pillow: the second half is the right half of the page as stored.
  const std::string whole = kestrava::test::PillowPagePixels(mixed, kPalettePage),
                    right = kestrava::test::PillowPagePixels(halves.string(), kPalettePage + 1);
  int32_t width = 0, height = 0, halfWidth = 0, halfHeight = 0;
  ASSERT_EQ(std::sscanf(whole.c_str(), "%d %d", &width, &height), 2);
  ASSERT_EQ(std::sscanf(right.c_str(), "%d %d", &halfWidth, &halfHeight), 2);
  ASSERT_EQ(halfWidth, width / 2);
  ASSERT_EQ(halfHeight, height);
  const size_t wholeData = whole.find('\n') + 1, rightData = right.find('\n') + 1;
  bool same = true;
  for (int32_t y = 0; y < height && same; ++y)
    same = whole.compare(wholeData + (size_t(y) * width + width / 2) * 3, size_t(halfWidth) * 3,
                         right, rightData + size_t(y) * halfWidth * 3, size_t(halfWidth) * 3) == 0;
  EXPECT_TRUE(same) << "the second half's pixels";
}

// A page named and described (its document, page name, description and artist with tiffset; an
// XMP packet of its creator and tool, IPTC of record version 4 with a title, headline, caption,
// the caption's writer, author and keywords with exiftool), divided and saved with Ctrl+S: the
// first half keeps all of it; the second keeps the document's description, the XMP packet and
// the IPTC datasets as the page held them, and starts without the page's own name, titles and
// notes (tiffdump for the tags and the packet, exiftool for the IPTC block of each page).
TEST_F(PageMetadataTest, ADividedPagesSecondHalfKeepsItsDescriptionButNotThePagesOwnTexts) {
  const fs::path file = Dir / "sheet.tif";
  RequireSetUp(RunTool({"convert", "-size", "320x240", "gradient:red-blue", "-depth", "8", "-type",
                        "TrueColor", "-compress", "lzw", file.string()}) == 0,
               "drawing the page");
  for (const TTagged& t : {TTagged{269, "Atlas"}, TTagged{270, "Signed copy"},
                           TTagged{285, "Pages 4 and 5"}, TTagged{315, "Painter"}})
    RequireSetUp(RunTool({"tiffset", "-s", std::to_string(t.Tag), t.Value, file.string()}) == 0,
                 "tagging with tiffset");
  RequireSetUp(RunTool({"exiftool", "-q", "-overwrite_original", "-XMP-dc:Creator=Ann",
                        "-XMP-xmp:CreatorTool=Scan7", "-IPTC:ApplicationRecordVersion=4",
                        "-IPTC:ObjectName=Board minutes", "-IPTC:Headline=Minutes",
                        "-IPTC:Caption-Abstract=Signed copy", "-IPTC:Writer-Editor=Clerk",
                        "-IPTC:By-line=Bob", "-IPTC:Keywords=board", file.string()}) == 0,
               "writing XMP and IPTC with exiftool");
  const std::vector<double> packet = kestrava::test::TiffDumpTagNumbers(file, 0, 700);
  ASSERT_FALSE(packet.empty());
  {
    auto window = Open(file);
    window->mnuUnbookletV->trigger();
    ASSERT_EQ(window->VavodIvMView1->ImageCount(), 2);
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_FALSE(window->Doc.Modified);
  }
  const std::vector<std::string> halves = kestrava::test::TiffDumpDirectories(file);
  ASSERT_EQ(halves.size(), 2u);
  struct TText {
    int32_t Tag;
    bool Second;  // the second half holds it too
  };
  for (const TText& t :
       {TText{269, true}, TText{315, true}, TText{270, false}, TText{285, false}}) {
    EXPECT_TRUE(kestrava::test::TiffDumpTagIn(halves[0], t.Tag))
        << "the first half's tag " << t.Tag;
    EXPECT_EQ(kestrava::test::TiffDumpTagIn(halves[1], t.Tag).has_value(), t.Second)
        << "the second half's tag " << t.Tag;
  }
  for (const std::string& half : halves)
    EXPECT_EQ(kestrava::test::TiffDumpNumbersIn(half, 700), packet) << "the XMP packet";
  // exiftool names the IPTC block of the first page "IPTC", that of the second "IPTC2".
  const QJsonObject json = kestrava::test::ExifToolJson({"-G1", "-a", "-n"}, file.string());
  struct TDataset {
    const char* Name;
    const char* Value;
    bool Second;
  };
  const TDataset datasets[] = {
      {"ApplicationRecordVersion", "4", true},
      {"By-line", "Bob", true},
      {"Keywords", "board", true},
      {"ObjectName", "Board minutes", false},
      {"Headline", "Minutes", false},
      {"Caption-Abstract", "Signed copy", false},
      {"Writer-Editor", "Clerk", false},
  };
  for (const TDataset& d : datasets) {
    const std::string first = std::string("IPTC:") + d.Name,
                      second = std::string("IPTC2:") + d.Name;
    EXPECT_EQ(kestrava::test::JsonText(json, first.c_str()), d.Value) << first;
    EXPECT_EQ(kestrava::test::JsonText(json, second.c_str()), d.Second ? d.Value : "") << second;
    EXPECT_EQ(json.contains(QString::fromStdString(second)), d.Second) << second;
  }
}

// A document of two pages, the first with an IPTC source naming another file (exiftool), both
// turned and saved as another file: the page whose source named the document's file (the open
// gave it that name) names the new file in the file written, the other keeps its source
// (exiftool).
TEST_F(PageMetadataTest, SaveAsUnderANewNameGivesThePagesOfTheDocumentsFileTheNewNameAsSource) {
  const fs::path file = Dir / "letter.tif", renamed = Dir / "renamed.tif";
  RequireSetUp(RunTool({"convert", "-size", "200x150", "xc:white", "xc:gray", "-depth", "8",
                        "-compress", "lzw", file.string()}) == 0,
               "drawing the pages");
  RequireSetUp(RunTool({"exiftool", "-q", "-overwrite_original", "-IPTC:Source=other.tif",
                        file.string()}) == 0,
               "naming the first page's source");
  {
    auto window = Open(file);
    window->mnuSelectAll->trigger();
    window->mnuRotateRight->trigger();
    ASSERT_TRUE(window->SaveAsTo(renamed.string()));
    EXPECT_EQ(window->PageProperties[1].PageIPTCSource, "renamed.tif");
  }
  const QJsonObject json = kestrava::test::ExifToolJson({"-G1", "-a"}, renamed.string());
  EXPECT_EQ(kestrava::test::JsonText(json, "IPTC:Source"), "other.tif");
  EXPECT_EQ(kestrava::test::JsonText(json, "IPTC2:Source"), "renamed.tif");
}

}  // namespace
