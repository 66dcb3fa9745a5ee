// A seeded random walk through the window on a document of Group 4, grey LZW (predictor 2),
// RGB JPEG and 4-bit palette pages made by ImageMagick and tiffcp, and a Group 3 fax page of
// 204 x 98 dpi made with tiffcp and tiffset. Every page carries descriptive tags (set by
// tiffset), one page a resolution that cannot be used (0 across, 72 down), and the first page
// an EXIF and a GPS block, or in one walk in two a GPS block alone, map coordinates (GeoTIFF's
// pixel scale and tie point), XMP and IPTC (set by exiftool). One walk in three runs with "Auto
// adjust DPI" off, so the fax page keeps its two resolutions.
//
// The steps, in an order and on pages a std::mt19937 picks: page commands (turns, deletes,
// inserts, moves, divisions, resizes, deskews, crops and cuts of areas), annotation edits
// (boxes, texts, lines, notes, stamps; moved, resized and deleted), passwords, File Info
// changes (resolutions of JPEG pages among them), batch stamps, turns (quarter turns the most),
// mirrors, crops and resizes in the page editor, pictures of another program pasted over a page
// (at times right after its resolution, name or IPTC title was changed in File Info) or
// floating over it (at times pasted with the view zoomed in and scrolled by keys or scroll bars,
// dragged, stretched by a grip past the page's edges) until a click beside it, a save or a page
// command puts it in, the page of the map coordinates turned, saved and turned back, looks at
// another page and back, Undos (some right after a stamp, an edit or a paste), Saves and Saves
// as. In one walk in two the temporary folder fills part of the way and empties again: commands
// and Undos are refused then, an Undo of several pages at times after some of them have found
// room.
//
// The walk keeps a model of what each step must leave (tests/app/pages/walk_model.h): each
// step tells it what the command does to which pages, from what the command is for (a turn
// swaps the resolutions, a resize keeps each page's proportions and scales its objects, a crop
// moves them by its corner, a picture pasted over a page moves those beyond its edges just
// inside and keeps the page's description as File Info shows it, a floating picture put in past
// the page's edges grows the page with its pixels and objects in their places on the sheet, an
// Undo takes its own step's objects back wherever they were moved), and the model
// takes a step back on Undo keeping what was done since. After every step the
// window's pages (their number, sizes, objects, passwords, resolutions, names and IPTC titles),
// its undo log, its object edits and its modified mark are the model's; after every save the
// window and the saved file are held against the model and against each other, page by page:
// size and resolutions, names, IPTC title, annotation objects with their texts and places,
// password, the pixels the model knows (decoded by Pillow, over libtiff, as well as by our
// reader; JPEG pages written again within what libtiff's own encoder moves them), the
// descriptive tags, EXIF and GPS fields, XMP creators and IPTC datasets as Pillow reads them,
// the map coordinates while the pixels lie in their stored grid (tiffdump), and for pages whose
// pixels are their file's own the stored image data and the stored tags the window does not
// show.
// libtiff's tools read every page. Every step is logged, and a failing seed prints the walk as
// the list of what the user did.
//
// The seeds CI runs were chosen so that each of these faults, put back into the program, fails
// one of them at least. Since the walk took up floating pictures dragged, stretched and pasted
// zoomed in, pictures pasted over a page after a File Info change, the map round trip and more
// quarter turns in the page editor, which gave every seed another walk, these were put back one
// at a time and tried over the CI seeds (each fails two of them at least; the seeds that failed
// are named):
//   - a floating picture reaching past the page's edge told as no change of the page's grid
//     (seeds 22 and 27, the program stopping at its own check that a step's grid fits its
//     pixels; also 602 and 609);
//   - a picture pasted over a page taking its description from the record its file was read
//     into, not from what File Info shows (seeds 22, 49 and 50);
//   - the map coordinates not put back by an Undo that turns a page back after a save (seeds
//     49, 603 and 623; also 608);
//   - the page editor telling a quarter turn the wrong way round (seeds 60, 614 and 630);
//   - the page editor's Apply of a quarter turn dropped (seeds 22, 27, 46, 50 and 60).
// Since the walk took up the page editor and pasted pictures, these were put back one at a time
// and tried over the CI seeds as they were then (the first seed that failed is named, the seeds
// after it were not all tried):
//   - the page editor's turns and crops leaving the page's objects where they were (seed 22);
//   - map coordinates never dropped when the pixels leave their grid (seed 8);
//   - a picture pasted over a page dropping the page's descriptive tags, XMP and IPTC (seed 27);
//   - a floating paste not put into its page before a save (seed 8);
//   - the second half of a divided page without the page's XMP and IPTC (seed 22);
//   - a quarter turn keeping the two resolutions on their axes (seed 46; not 8, 22, 27, 34, 49);
//   - a resize leaving the page's objects at their old places (seed 27; not 8, 22, 34);
//   - a crop leaving the page's objects where they were (seed 8);
//   - a GPS block written only beside an EXIF block (seeds 8, 22 and 27, every one tried).
// The rest of the list was tried so (four times over where few seeds catch it) with the walk
// as it was before; the seeds named there are of that walk, and these faults have not been put
// back since:
//   - descriptive tags written only beside an EXIF block (every seed);
//   - a field missing from the EXIF block written as 0 (seeds 46, 49 and 60);
//   - a resolution that cannot be used replaced on its own axis, and the page's pixels made
//     square from the value put in its place (every seed);
//   - an Undo of a resize or a crop leaving the objects drawn since on the grid it undoes
//     (seeds 49 and 50);
//   - a resize of several pages with the proportions kept giving every page the first one's
//     (seeds 22, 27, 34, 50 and 60);
//   - Edit > Cut with an area selected cutting the whole page (seeds 49, 50 and 60);
//   - an Undo knowing its step's objects by their bytes only, so that a stamp moved and left
//     stays (seed 46);
//   - an Undo reading the page it keeps with "Auto adjust DPI", so that a page of two
//     resolutions comes back made square (seeds 27 and 34);
//   - the second half of a divided page coded and described as the page after it (seeds 27,
//     34, 46 and 60);
//   - an Undo of a step that changed a page's pixels taking with it the objects given to the
//     page since (seeds 49, 50 and 60);
//   - an Undo of several pages refused for room part of the way putting back the pages that
//     found room (seeds 22 and 34);
//   - a page written with its stored image data losing the stored tags the window does not
//     show (every seed).
// Faults found by earlier walks (the fax page's stored rows written under the window's
// resolutions, a resolution set in File Info encoding a JPEG page again, a command whose new
// pixels find no room changing the page all the same, a Divide refused for every page leaving
// another page current, the Undo of a Divide giving a page its objects twice) are held by their
// own tests, as are files handed over by a second start, the window's messages and the memory
// a load takes.
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <regex>
#include <sstream>

#include "annotations/ievect.h"
#include "annotations/ievectobjects.h"
#include "annotations/imagingannot_objects.h"
#include "app/annotate/annotation_password.h"
#include "app/annotate/password_dialogs.h"
#include "app/annotate/sticky_note_dialog.h"
#include "app/pages/apply_to_dialog.h"
#include "app/pages/page_properties.h"
#include "app/pages/properties_dialog.h"
#include "app/pages/resize_dialog.h"
#include "app/stamps/stamp_dialog.h"
#include "core/iebitmap.h"
#include "editor/edit_page.h"
#include "editor/main_ed.h"
#include "io/iomviewstore.h"
#include "io/ioparams.h"
#include "io/tiff/ieimagingannot.h"
#include "io/vavodivmio.h"
#include "platform/ieclipboard.h"
#include "processing/ieclipboard.h"
#include "tests/app/fax_pages.h"
#include "tests/app/file_info_dialog.h"
#include "tests/app/page_view_fixture.h"
#include "tests/app/pages/walk_model.h"
#include "tests/app/pages/walk_pixels.h"
#include "tests/app/save_as_dialog.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/mixed_tiff.h"
#include "tests/support/set_up.h"
#include "tests/support/test_support.h"
#include "tests/support/tiff_tools.h"
#include "tests/support/when_shown.h"
#include "views/vavodivmview.h"

namespace {

namespace fs = std::filesystem;
using kestrava::test::RunTool;
using kestrava::test::TPixelDifference;
using kestrava::test::TRgbPixels;
using kestrava::test::TWalkModel;
using kestrava::test::TWalkObject;
using kestrava::test::TWalkPage;
using kestrava::test::TWalkPixelState;
using kestrava::test::TWalkPixels;
using kestrava::test::TWalkRect;
using kestrava::test::TWalkSkew;

constexpr int32_t kTagWidth = 256, kTagHeight = 257, kTagBitsPerSample = 258, kTagCompression = 259,
                  kTagXResolution = 282, kTagYResolution = 283, kTagArtist = 315,
                  kTagPredictor = 317, kTagPixelScale = 33550, kTagTiePoint = 33922;
constexpr int32_t kCompressionJpeg = 7;
constexpr const char* kPassword = "Walk4pw";

// The fax page that follows the mixed pages: the width and rows of a standard fax at its two
// resolutions.
constexpr int32_t kFaxWidth = 1728, kFaxHeight = 1100, kFaxDpiX = 204, kFaxDpiY = 98;

// How far the mean of a block of a page's pixels may move when the save encodes the page again:
// as JPEG (at least; as far as libtiff's own encoder moves it, see JpegAgain), or into the fewer
// colours of its format (black and white, a palette of 2 to 256 colours). Larger moves are
// content lost: a stamp, a turn, a resize.
constexpr double kJpegBlockLevels = 16;
// Pages of black and white are compared by brightness: grey or colour drawn into them moves a
// block's mean brightness a long way where the whole block falls to one side of the threshold,
// but not from black to white. The save puts a page into black and white at its own mean
// brightness, so a block can move as far as that mean lies from black or from white: on a page
// that a resize made all light grey, a block a little darker than the page's mean becomes
// black (BilevelBlockLevels).
constexpr double kBilevelBlockLevels = 160;
constexpr double kPaletteBlockLevels = 24;
// Our JPEG decoder and libjpeg (under Pillow) round and smooth the colour planes their own way:
// one JPEG stream decoded by both differs by a few levels, far below what a change of content
// moves.
constexpr int32_t kDecodersLevels = 12;

// --- The made document ---

// A one-page Group 3 fax of lines of words, as a fax machine stores it: 1728 x 1100 pixels at
// 204 x 98 dpi, 0 for white. Stops the test when a tool fails.
std::string MakeFaxPage(const fs::path& folder) {
  const std::string drawn = (folder / "fax-drawn.tif").string(),
                    fax = (folder / "fax.tif").string();
  // Drawn white on black and declared min-is-white: the bits of the words are 1, as a fax's are.
  kestrava::test::RequireSetUp(
      RunTool({"convert", "-size", std::to_string(kFaxWidth) + "x" + std::to_string(kFaxHeight),
               "xc:white", "-fill", "black", "-draw",
               kestrava::test::MixedWords(kFaxWidth, kFaxHeight, 12), "-negate", "-monochrome",
               "-depth", "1", "-compress", "none", drawn}) == 0,
      "drawing the fax page with ImageMagick");
  kestrava::test::RequireSetUp(RunTool({"tiffcp", "-c", "g3:1d", drawn, fax}) == 0,
                               "encoding the fax page with tiffcp");
  // Photometric min-is-white, the two resolutions, in inches.
  for (const auto& [tag, value] :
       {std::pair{"262", std::string("0")}, std::pair{"282", std::to_string(kFaxDpiX)},
        std::pair{"283", std::to_string(kFaxDpiY)}, std::pair{"296", std::string("2")}})
    kestrava::test::RequireSetUp(RunTool({"tiffset", "-s", tag, value, fax}) == 0,
                                 "setting the fax page's tags");
  return fax;
}

// The artist each page of the made document names: a tag the window does not show, which a page
// keeps through every change of its pixels, as it keeps the other tags that describe it.
std::string ArtistOf(int32_t origin) { return "Artist of page " + std::to_string(origin + 1); }

// The page of the made document whose resolution cannot be used: no x resolution, 72 dpi
// down. The window shows and writes it at its default resolution and keeps its pixels as stored.
constexpr int32_t kUnusableDpiPage = 11;
constexpr int32_t kDefaultDpi = 300;

// What the first page of the made document holds besides (exiftool): map coordinates (GeoTIFF's
// pixel scale and tie point), which fit only the grid of its pixels as stored, and XMP and IPTC
// naming who made it, which describe the sheet whatever becomes of its pixels.
constexpr const char* kFirstPageCreator = "Creator of page 1";
constexpr const char* kFirstPageByLine = "By-line of page 1";

// The mixed pages and the fax page after them, in one file. Each page names its artist, camera,
// computer, rights and document (tiffset); the first page has a GPS block with a position and,
// unless gpsOnly, an EXIF block with its version and the date it was taken, map coordinates, and
// XMP and IPTC blocks (exiftool).
std::string MakeWalkDocument(const fs::path& folder, bool gpsOnly) {
  const std::string mixed = kestrava::test::MakeMixedTiff(folder);
  const std::string fax = MakeFaxPage(folder);
  const std::string made = (folder / "made.tif").string();
  kestrava::test::RequireSetUp(RunTool({"tiffcp", mixed, fax, made}) == 0,
                               "joining the fax page to the pages");
  // Each page its descriptive tags, and the unusable resolution: one tag a call.
  for (int32_t k = 0; k <= kestrava::test::kMixedPages; ++k) {
    const std::string n = std::to_string(k + 1);
    for (const auto& [tag, text] :
         {std::pair{kTagArtist, ArtistOf(k)}, std::pair{271, "Maker " + n},
          std::pair{272, "Model " + n}, std::pair{316, "Computer " + n},
          std::pair{33432, "Rights of page " + n}, std::pair{269, "Document of page " + n}})
      kestrava::test::RequireSetUp(
          RunTool({"tiffset", "-d", std::to_string(k), "-s", std::to_string(tag), text, made}) == 0,
          "setting a page's descriptive tags with tiffset");
  }
  for (const auto& [tag, value] : {std::pair{"282", "0"}, std::pair{"283", "72"}})
    kestrava::test::RequireSetUp(
        RunTool({"tiffset", "-d", std::to_string(kUnusableDpiPage), "-s", tag, value, made}) == 0,
        "giving a page a resolution that cannot be used");
  std::vector<std::string> exiftool = {"exiftool",
                                       "-q",
                                       "-overwrite_original",
                                       "-GPSLatitude=48.856667",
                                       "-GPSLatitudeRef=N",
                                       "-GPSLongitude=2.350833",
                                       "-GPSLongitudeRef=E",
                                       "-PixelScale=0.5 0.5 0",
                                       "-ModelTiePoint=0 0 0 100 200 0",
                                       std::string("-XMP-dc:Creator=") + kFirstPageCreator,
                                       std::string("-IPTC:By-line=") + kFirstPageByLine};
  if (!gpsOnly)
    exiftool.insert(exiftool.end(), {"-ExifVersion=0232", "-DateTimeOriginal=2026:03:14 15:09:26"});
  exiftool.push_back(made);
  kestrava::test::RequireSetUp(
      RunTool(exiftool) == 0,
      "writing the first page's GPS and EXIF blocks, map coordinates, XMP and IPTC with exiftool");
  return made;
}

// The tags of each page of a TIFF file that describe it, as Pillow reads them: its directory's
// descriptive tags (DocumentName, Make, Model, Artist, HostComputer, Copyright), every field of
// its EXIF and GPS blocks, the creators its XMP names and the datasets of its IPTC block's
// application record, each as "group tag=value".
std::vector<std::vector<std::string>> DescriptiveTags(const fs::path& file) {
  static const char* const kScript = R"(
import re, sys
from PIL import Image
image = Image.open(sys.argv[1])
with open(sys.argv[-1], 'w') as out:
    page = 0
    while True:
        try:
            image.seek(page)
        except EOFError:
            break
        exif = image.getexif()
        out.write('page\n')
        for tag in (269, 271, 272, 315, 316, 33432):
            if tag in exif:
                out.write('ifd %d=%r\n' % (tag, exif[tag]))
        for group, pointer in (('exif', 0x8769), ('gps', 0x8825)):
            for tag, value in sorted(exif.get_ifd(pointer).items()):
                out.write('%s %d=%r\n' % (group, tag, value))
        xmp = image.tag_v2.get(700)
        if xmp is not None:
            xmp = bytes(xmp) if not isinstance(xmp, bytes) else xmp
            for creators in re.findall(rb'<dc:creator>(.*?)</dc:creator>', xmp, re.S):
                for name in re.findall(rb'<rdf:li>(.*?)</rdf:li>', creators, re.S):
                    out.write('xmp creator=%r\n' % name)
        # The IPTC block's datasets, up to the padding that fills its last four bytes.
        iptc = image.tag.tagdata.get(33723, b'')
        at = 0
        while at + 5 <= len(iptc) and iptc[at] == 0x1C:
            record, dataset = iptc[at + 1], iptc[at + 2]
            size = int.from_bytes(iptc[at + 3:at + 5], 'big')
            if size & 0x8000:
                out.write('iptc extended dataset %d:%d\n' % (record, dataset))
                break
            if record == 2:
                out.write('iptc %d=%r\n' % (dataset, iptc[at + 5:at + 5 + size]))
            at += 5 + size
        page += 1
)";
  const std::vector<unsigned char> bytes = kestrava::test::ReadFileBytes(file);
  std::vector<uint8_t> listed;
  if (!kestrava::test::RunPythonOracle(kScript, {std::vector<uint8_t>(bytes.begin(), bytes.end())},
                                       listed))
    return {};
  std::vector<std::vector<std::string>> pages;
  std::istringstream lines(std::string(listed.begin(), listed.end()));
  for (std::string line; std::getline(lines, line);) {
    if (line == "page") {
      pages.emplace_back();
    } else if (!pages.empty()) {
      pages.back().push_back(line);
    }
  }
  return pages;
}

// The kind of a page of the made document.
enum class TMadeKind { G4, Grey, Jpeg, Palette, Fax };
TMadeKind MadeKind(int32_t origin) {
  if (origin >= kestrava::test::kMixedPages) return TMadeKind::Fax;
  switch (kestrava::test::MixedPageKind(origin)) {
    case kestrava::test::TMixedKind::G4:
      return TMadeKind::G4;
    case kestrava::test::TMixedKind::GreyPredictor:
      return TMadeKind::Grey;
    case kestrava::test::TMixedKind::Jpeg:
      return TMadeKind::Jpeg;
    case kestrava::test::TMixedKind::Palette:
      return TMadeKind::Palette;
  }
  return TMadeKind::G4;
}

// --- Reading pages apart ---

// An annotation object as the window or a file holds it.
struct TFoundObject {
  int32_t Kind = 0;
  std::string Text;
  TRect Where{};
};
struct TFoundObjects {
  std::vector<TFoundObject> Objects;  // without the password marker
  bool Password = false;
};
TFoundObjects ObjectsOf(TIOParamsVals& record) {
  TIEVectObjects layer;
  CreateVectObjects(record.GetImagingAnnot(), &layer);
  TFoundObjects found;
  for (int32_t k = 0; k < layer.ObjectCount(); ++k) {
    const int32_t h = layer.GetObjectHandle(k);
    const std::string text = layer.GetObjText(h);
    if (IsPasswordMarker(text)) {
      found.Password = true;
      continue;
    }
    found.Objects.push_back({int32_t{layer.GetObjKind(h)}, text, layer.GetObjRect(h)});
  }
  return found;
}

std::string ObjectText(const TFoundObject& o) {
  std::string text = o.Text.size() > 50 ? o.Text.substr(0, 50) + "..." : o.Text;
  return "kind " + std::to_string(o.Kind) + " (" + std::to_string(o.Where.Left) + "," +
         std::to_string(o.Where.Top) + ")-(" + std::to_string(o.Where.Right) + "," +
         std::to_string(o.Where.Bottom) + ") \"" + text + "\"";
}
std::string ObjectText(const TWalkObject& o) {
  std::ostringstream out;
  out << "kind " << o.Kind << " of step " << o.Step;
  if (o.Where) {
    out << " near (" << std::lround(o.Where->Left) << "," << std::lround(o.Where->Top) << ")-("
        << std::lround(o.Where->Right) << "," << std::lround(o.Where->Bottom) << ") give or take "
        << std::lround(o.Where->Slack);
  }
  if (!o.Text.empty()) out << " showing \"" << o.Text << "\"";
  return out.str();
}

// Whether an object found is the model's: same kind, the model's text among its own (a text box
// keeps rich text around it), and where the model says, give or take its slack.
bool IsTheModels(const TFoundObject& found, const TWalkObject& model, bool texts) {
  if (found.Kind != model.Kind || (texts && found.Text.find(model.Text) == std::string::npos))
    return false;
  if (!model.Where) return true;
  const TWalkRect& w = *model.Where;
  // A side lies where the model has it, give or take the slack; the side that grows may lie
  // further out.
  const auto near = [&w](int32_t side, double at, double expected, double outwards) {
    return std::abs(at - expected) <= w.Slack ||
           (side == w.Grows && (at - expected) * outwards > 0);
  };
  const TRect& r = found.Where;
  return near(0, std::min(r.Left, r.Right), w.Left, -1) &&
         near(2, std::max(r.Left, r.Right), w.Right, 1) &&
         near(1, std::min(r.Top, r.Bottom), w.Top, -1) &&
         near(3, std::max(r.Top, r.Bottom), w.Bottom, 1);
}

// The objects of a page against the model's, each matched once; what is left on either side is
// named. Without texts: a text being typed reaches its object only when the typing ends.
void ExpectObjects(const TFoundObjects& found, const TWalkPage& page, const std::string& where,
                   bool texts = true) {
  EXPECT_EQ(found.Password, page.Password) << where << ": the password marker";
  std::vector<bool> taken(found.Objects.size(), false);
  std::string missing;
  for (const TWalkObject& object : page.Objects) {
    bool matched = false;
    for (size_t k = 0; k < found.Objects.size() && !matched; ++k) {
      if (taken[k] || !IsTheModels(found.Objects[k], object, texts)) continue;
      taken[k] = matched = true;
    }
    if (!matched) missing += "\n    " + ObjectText(object);
  }
  std::string extra;
  for (size_t k = 0; k < found.Objects.size(); ++k) {
    if (!taken[k]) extra += "\n    " + ObjectText(found.Objects[k]);
  }
  EXPECT_TRUE(missing.empty() && extra.empty())
      << where << ": objects the model has and " << where
      << " has not:" << (missing.empty() ? " none" : missing) << "\n  objects " << where
      << " has and the model has not:" << (extra.empty() ? " none" : extra);
}

// The lines of a text that are not empty.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The pages (indices) a message of the window names: "page 3", "page(s) 2, 5".
std::vector<int32_t> PagesNamed(const std::string& message) {
  static const std::regex kPages(R"(page(?:\(s\)|s)? (\d+(?:, \d+)*))");
  std::vector<int32_t> pages;
  for (auto m = std::sregex_iterator(message.begin(), message.end(), kPages);
       m != std::sregex_iterator(); ++m) {
    std::istringstream numbers(std::regex_replace((*m)[1].str(), std::regex(","), " "));
    for (int32_t n = 0; numbers >> n;) pages.push_back(n - 1);
  }
  return pages;
}

class RandomWalkTest : public PageViewFixture, public ::testing::WithParamInterface<uint32_t> {
 protected:
  // A failing seed shows what the user did.
  // With KESTRAVA_WALK_SHOW set, every walk shows itself, each step with the sizes of the
  // window's pages and the model's, and the objects of the page shown.
  void TearDown() override {
    if (!HasFailure() && std::getenv("KESTRAVA_WALK_SHOW") == nullptr) return;
    std::cout << "The walk of seed " << GetParam() << " (\"Auto adjust DPI\" "
              << (AdjustDpi ? "on" : "off") << ", the first page's "
              << (GpsOnly ? "GPS block alone" : "EXIF and GPS blocks") << "):\n";
    for (const std::string& line : Steps) std::cout << line << "\n";
  }

  // --- What the user sees and picks ---

  int32_t Pages() const { return Window->VavodIvMView1->ImageCount(); }
  int32_t ShownPage() const { return Window->VavodIvMView1->SelectedImage(); }
  uint32_t Pick(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(Rng() % n); }
  double Share() { return 0.1 + 0.8 * static_cast<double>(Pick(1000)) / 1000.0; }
  std::string PageNumber(int32_t index) const { return "page " + std::to_string(index + 1); }

  // The pages the user has selected in the strip (the pages a command on the selection takes),
  // and with them the page shown (those File Info reaches).
  std::vector<int32_t> Selected() const {
    std::vector<int32_t> pages;
    for (int32_t i = 0; i < Pages(); ++i) {
      if (Window->VavodIvMView1->IsSelected(i)) pages.push_back(i);
    }
    return pages;
  }
  std::vector<int32_t> SelectedAndShown() const {
    std::vector<int32_t> pages = Selected();
    if (ShownPage() >= 0 && std::find(pages.begin(), pages.end(), ShownPage()) == pages.end())
      pages.push_back(ShownPage());
    std::sort(pages.begin(), pages.end());
    return pages;
  }

  // A drag and a click as a hand makes them: the mouse comes to the point before it presses.
  void HandDrag(QPoint from, QPoint to) {
    Hover(from);
    Drag(from, to);
  }
  void HandClick(QPoint at) {
    Hover(at);
    Click(at);
  }

  // A widget's window in front, with the keys: asked again until it is, for as long as the
  // tests wait for anything (a request can be lost while another window takes the front), so
  // that a slow machine only waits longer.
  static bool Front(QWidget& widget) {
    QElapsedTimer waited;
    waited.start();
    while (!widget.isActiveWindow() && waited.elapsed() < kestrava::test::kPatienceMs) {
      widget.activateWindow();
      static_cast<void>(QTest::qWaitFor([&widget] { return widget.isActiveWindow(); }, 1000));
    }
    return widget.isActiveWindow();
  }
  // A dialog in front before the user types into it: a box the user types into has been
  // entered first (the dialog keeps what it held then for Undo).
  static void InFront(QWidget& dialog) {
    EXPECT_TRUE(Front(dialog)) << "the dialog did not come to the front";
  }

  // The window active again, so that it takes its keys.
  void Activate() { EXPECT_TRUE(Front(*Window)) << "the window did not come to the front"; }

  // Page pixels per window pixel on the page shown, and how far a drag's end may land from the
  // page pixel aimed at.
  double PagePixelsPerWindowPixel() const {
    return 100.0 / std::min(View->GetZoomX(), View->GetZoomY());
  }
  double DragSlack() const { return 2 * PagePixelsPerWindowPixel() + 2; }

  // A point of the page shown, as a share (0..1) of its width and height as the model knows it.
  std::pair<double, double> PagePoint(double x, double y) const {
    const TWalkPage& page = Model.Page(ShownPage());
    return {x * page.State.Width, y * page.State.Height};
  }
  QPoint OnPage(std::pair<double, double> p) const {
    return At(static_cast<int32_t>(p.first), static_cast<int32_t>(p.second));
  }
  bool ShownSizeKnown() const {
    return ShownPage() >= 0 && Model.Page(ShownPage()).State.SizeKnown;
  }

  // The pages of pages that a step changed, as the window tells: all but those its messages name
  // as left as they were; none when a message names no page, or when the step is one that is
  // done whole or not at all (whole) and the window said anything.
  std::vector<int32_t> Done(const std::vector<int32_t>& pages, bool whole = false) const {
    std::vector<int32_t> left;
    for (const std::string& message : Shown) {
      const std::vector<int32_t> named = PagesNamed(message);
      if (named.empty() || whole) return {};
      left.insert(left.end(), named.begin(), named.end());
    }
    std::vector<int32_t> done;
    for (const int32_t page : pages) {
      if (std::find(left.begin(), left.end(), page) == left.end()) done.push_back(page);
    }
    return done;
  }

  // --- The steps: each does what the user does, tells the model, and says what it did ---

  std::string SelectPage() {
    const auto page = static_cast<int32_t>(Pick(static_cast<uint32_t>(Pages())));
    const bool more = Pick(2) == 0 && ShownPage() >= 0 && ShownPage() != page;
    const bool another = page != ShownPage();
    ClickThumbnail(*Window, page, more ? Qt::ControlModifier : Qt::NoModifier);
    if (another) EndObjectEdits();
    return std::string(more ? "Ctrl+click" : "click") + " page " + std::to_string(page + 1) +
           "'s thumbnail";
  }

  // Another page shown, and the page shown before again: the page view's object edits end.
  std::string LookAway() {
    const int32_t shown = ShownPage();
    if (shown < 0 || Pages() < 2) return "(look away passed over: one page)";
    const int32_t other = shown == 0 ? 1 : shown - 1;
    ClickThumbnail(*Window, other);
    ClickThumbnail(*Window, shown);
    EndObjectEdits();
    return "click page " + std::to_string(other + 1) + "'s thumbnail and page " +
           std::to_string(shown + 1) + "'s again";
  }

  std::string SelectAll() {
    Window->mnuSelectAll->trigger();
    return "Edit > Select all";
  }

  // A command of the Page menu on the selected pages.
  std::string Turn() {
    struct TTurn {
      QAction* Item;
      int32_t Quarters;
      const char* Said;
    };
    const TTurn turns[] = {{Window->mnuRotateLeft, 1, "Page > Rotate left"},
                           {Window->mnuRotateRight, 3, "Page > Rotate right"},
                           {Window->mnuRotate180, 2, "Page > Rotate 180"}};
    const TTurn& turn = turns[Pick(3)];
    const std::vector<int32_t> pages = Selected();
    turn.Item->trigger();
    EndObjectEdits();
    if (const std::vector<int32_t> done = Done(pages); !done.empty())
      Model.Turn(done, turn.Quarters);
    return turn.Said;
  }

  std::string Delete() {
    if (Pages() < 5) return "(Delete passed over: few pages left)";
    std::vector<int32_t> pages = Selected();
    if (pages.empty() && ShownPage() >= 0) pages.push_back(ShownPage());
    Window->mnuDelete->trigger();
    // A document keeps one page at least: deleting them all is refused at once.
    if (static_cast<int32_t>(pages.size()) >= Model.Count())
      return "Page > Delete (every page selected)";
    EndObjectEdits();
    if (!Done(pages, true).empty()) Model.Delete(pages);
    return "Page > Delete";
  }

  std::string Insert() {
    const bool after = Pick(2) == 0;
    const int32_t at = std::max(ShownPage(), 0);
    (after ? Window->mnuInsertAfter : Window->mnuInsertBefore)->trigger();
    // A page that finds no room is not inserted, and the page view keeps its object edits.
    if (!Done({at}, true).empty()) {
      EndObjectEdits();
      Model.Insert(after ? at + 1 : at, at);
    }
    return after ? "Page > Insert after" : "Page > Insert before";
  }

  std::string Move() {
    const bool left = Pick(2) == 0;
    const int32_t from = ShownPage();
    (left ? Window->mnuMoveLeft : Window->mnuMoveRight)->trigger();
    const int32_t to = left ? from - 1 : from + 1;
    if (from >= 0 && to >= 0 && to < Model.Count() && !Done({from}, true).empty())
      Model.Move(from, to);
    return left ? "Page > Move left" : "Page > Move right";
  }

  std::string Divide() {
    const std::vector<int32_t> pages = Selected();
    for (const int32_t i : pages) {
      if (!Model.DivideClear(i))
        return "(Divide passed over: an object of " + PageNumber(i) +
               " lies too near the fold or an edge for the model to tell its halves)";
    }
    Window->mnuUnbookletV->trigger();
    EndObjectEdits();
    const std::vector<int32_t> done = Done(pages);
    if (!done.empty()) Model.Divide(done);
    PixelPagesOfStep = static_cast<int32_t>(done.size());
    return "Page > Divide (left and right)";
  }

  std::string Resize() {
    if (!ShownSizeKnown())
      return "(Resize passed over: the model does not know the shown page's size)";
    const TWalkPage& shown = Model.Page(ShownPage());
    const int32_t width = shown.State.Width * static_cast<int32_t>(60 + Pick(30)) / 100;
    // All pages, or the selected ones: each takes the typed width and keeps its own
    // proportions (the dialog keeps them unless told otherwise).
    const bool all = Pick(3) == 0;
    std::vector<int32_t> pages = Selected();
    if (all) {
      pages.clear();
      for (int32_t i = 0; i < Model.Count(); ++i) pages.push_back(i);
    }
    kestrava::test::TWhenShown<TfrmResizeMain> resizing([width, all](TfrmResizeMain& dialog) {
      QRadioButton* choice = all ? dialog.RB1 : dialog.RB2;
      QTest::mouseClick(choice, Qt::LeftButton, {}, QPoint(6, choice->height() / 2));
      dialog.E1->setFocus();
      dialog.E1->selectAll();
      QTest::keyClicks(dialog.E1, QString::number(width));
      QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
    });
    Window->mnuResize->trigger();
    EndObjectEdits();
    // A page its proportions would make 3 pixels high or less stays as it is.
    std::vector<int32_t> resized;
    for (const int32_t i : Done(pages)) {
      const auto size = Model.ResizedSize(i, width);
      if (!size || size->second > 3) resized.push_back(i);
    }
    if (!resized.empty()) Model.Resize(resized, width);
    PixelPagesOfStep = static_cast<int32_t>(resized.size());
    return "Page > Resize to " + std::to_string(width) + " pixels wide, " +
           (all ? "all pages" : "selected pages");
  }

  // An area of the page shown, dragged with the area tool from one page pixel to another, as
  // the page view marks it (both corners inside the area); nullopt when the model does not
  // know the page's size, or when unclear tells that an object lies too near the planned
  // area's edges for the model to tell what the area holds (nothing is dragged then).
  std::optional<TWalkRect> DragArea(bool unclearStops) {
    if (!ShownSizeKnown()) return std::nullopt;
    const auto [x1, y1] = PagePoint(0.05 + 0.4 * Share(), 0.05 + 0.4 * Share());
    const auto [x2, y2] = PagePoint(0.55 + 0.4 * Share(), 0.55 + 0.4 * Share());
    if (unclearStops && !Model.ClearOfEdges(ShownPage(), TWalkRect{x1, y1, x2, y2}, DragSlack()))
      return std::nullopt;
    SelectWithMouse(QPoint(static_cast<int32_t>(x1), static_cast<int32_t>(y1)),
                    QPoint(static_cast<int32_t>(x2), static_cast<int32_t>(y2)));
    const TIEMask& mask = *View->GetSelectionMask();
    if (mask.IsEmpty()) return std::nullopt;
    return TWalkRect{double(mask.GetX1()), double(mask.GetY1()), double(mask.GetX2()),
                     double(mask.GetY2())};
  }

  // Page > Crop of an area of the page shown: the page becomes the area, its objects move by
  // the area's corner, and those wholly outside it go.
  std::string Crop() {
    const std::optional<TWalkRect> area = DragArea(true);
    if (!area)
      return "(Crop passed over: the page's size unknown, or an object near the area's edge)";
    const int32_t page = ShownPage();
    const std::string said = "drag an area of " + PageNumber(page) + " from (" +
                             std::to_string(std::lround(area->Left)) + "," +
                             std::to_string(std::lround(area->Top)) + ") to (" +
                             std::to_string(std::lround(area->Right)) + "," +
                             std::to_string(std::lround(area->Bottom)) + "), Page > Crop";
    Window->mnuCrop->trigger();
    EndObjectEdits();
    if (!Done({page}, true).empty()) {
      Model.Crop(page, static_cast<int32_t>(area->Left), static_cast<int32_t>(area->Top),
                 static_cast<int32_t>(area->Right), static_cast<int32_t>(area->Bottom));
      PixelPagesOfStep = 1;
    }
    return said;
  }

  // Ctrl+X with an area of the page shown selected: the area goes to the clipboard and is left
  // white; the page stays.
  std::string CutArea() {
    if (!DragArea(false)) return "(Cut passed over: the model does not know the shown page's size)";
    const int32_t page = ShownPage();
    Activate();
    QTest::keyClick(Window, Qt::Key_X, Qt::ControlModifier);
    EndObjectEdits();
    if (!Done({page}, true).empty()) {
      Model.CutArea(page);
      PixelPagesOfStep = 1;
    }
    return "drag an area of " + PageNumber(page) + ", Ctrl+X";
  }

  // Deskew straightens the made page drawn askew and leaves the pages of words standing
  // straight (and white ones) as they are; the pictures of the other pages (gradients and
  // swirls) are passed over: whether their lines count as askew is the detection's own
  // judgement.
  std::string Deskew() {
    const std::vector<int32_t> pages = Selected();
    for (const int32_t i : pages) {
      const TWalkPage& page = Model.Page(i);
      if (page.Origin >= 0 && MadeKind(page.Origin) != TMadeKind::G4 &&
          MadeKind(page.Origin) != TMadeKind::Fax)
        return "(Deskew passed over: " + PageNumber(i) + " is a picture)";
      // Words a resize, a stamp or a straightening drew anew stand as straight as the detection
      // judges what they left (a straightening leaves a little, a small page shows its words
      // as blocks), unless the model knows them askew.
      if (page.State.Pixels == TWalkPixels::Drawn && page.State.Skew != TWalkSkew::Askew)
        return "(Deskew passed over: " + PageNumber(i) + "'s words were drawn anew)";
      if (page.State.Skew == TWalkSkew::Unsure)
        return "(Deskew passed over: " + PageNumber(i) + " is a small part of the askew page)";
    }
    Window->frmApplyTo->Ask = [](TfrmApplyTo& dialog) {
      QTest::mouseClick(dialog.RB2, Qt::LeftButton, {}, QPoint(6, dialog.RB2->height() / 2));
      return dialog.RB2->isChecked();
    };
    Window->mnuDeskew->trigger();
    EndObjectEdits();
    const std::vector<int32_t> done = Done(Model.Askew(pages));
    if (!done.empty()) Model.Straighten(done);
    PixelPagesOfStep = static_cast<int32_t>(done.size());
    return "Page > Deskew, selected pages";
  }

  // --- Object edits on the page shown ---

  // A point of the page shown where no object lies, picked by pick (shares of the page's width
  // and height): a press on an object takes hold of it, whatever the tool. The user sees where
  // objects are; so does the walk, from the page view.
  std::optional<std::pair<double, double>> FreeSpot(
      const std::function<std::pair<double, double>()>& pick) {
    for (int32_t attempt = 0; attempt < 10; ++attempt) {
      const auto [x, y] = pick();
      const QPoint at = OnPage(PagePoint(x, y));
      double distance = 0;
      if (View->FindObjectAt(at.x(), at.y(), distance) < 0) return std::pair{x, y};
    }
    return std::nullopt;
  }

  std::string DrawBox() {
    if (!ShownSizeKnown())
      return "(box passed over: the model does not know the shown page's size)";
    const bool filled = Pick(2) == 0;
    const auto spot = FreeSpot([this] { return std::pair{Share(), Share()}; });
    if (!spot) return "(box passed over: no free spot)";
    const auto [x, y] = *spot;
    const double w = 0.1 + 0.3 * Share(), h = 0.1 + 0.3 * Share();
    return Box(filled, x, y, std::min(x + w, 0.95), std::min(y + h, 0.95));
  }
  std::string Box(bool filled, double x1, double y1, double x2, double y2) {
    const auto from = PagePoint(x1, y1), to = PagePoint(x2, y2);
    ClickTool(filled ? Window->btnAnnFBox : Window->btnAnnBox);
    HandDrag(OnPage(from), OnPage(to));
    TWalkObject box;
    box.Kind = vokBox;
    box.Filled = filled;
    box.Where = TWalkRect{from.first, from.second, to.first, to.second, DragSlack()};
    AddObject(box);
    return std::string("draw a ") + (filled ? "filled " : "") + "box on " + PageNumber(ShownPage());
  }

  // The fax page shown and a box drawn in its lower half.
  std::string BoxOnFax() {
    for (int32_t i = 0; i < Model.Count(); ++i) {
      if (Model.Page(i).Origin != kestrava::test::kMixedPages || !Model.Page(i).State.SizeKnown)
        continue;
      if (i != ShownPage()) EndObjectEdits();
      ClickThumbnail(*Window, i);
      const std::string shown = "click " + PageNumber(i) + "'s thumbnail (the fax page), ";
      const auto spot = FreeSpot([this] {
        return std::pair{0.1 + 0.5 * Share(), 0.55 + 0.25 * Share()};
      });
      if (!spot) return shown + "(box passed over: no free spot)";
      return shown + Box(false, spot->first, spot->second, spot->first + 0.3, spot->second + 0.1);
    }
    return "(box on the fax page passed over: no such page)";
  }

  std::string DrawText() {
    if (!ShownSizeKnown())
      return "(text box passed over: the model does not know the shown page's size)";
    const std::string text = "Text " + std::to_string(Steps.size() + 1);
    // Tall enough for a line of text, so that the box keeps the size drawn.
    const TWalkPage& page = Model.Page(ShownPage());
    const auto spot = FreeSpot([this, &page] {
      return std::pair{0.1 + 0.4 * Share(),
                       0.1 + 0.5 * Share() * std::max(0.0, 1 - 80.0 / page.State.Height)};
    });
    if (!spot) return "(text box passed over: no free spot)";
    const auto from = PagePoint(spot->first, spot->second);
    const std::pair<double, double> to{
        from.first + 0.4 * page.State.Width,
        std::min(from.second + std::max(0.3 * page.State.Height, 80.0), page.State.Height - 1.0)};
    ClickTool(Window->btnAnnTextBox);
    HandDrag(OnPage(from), OnPage(to));
    if (!View->IsTextEditing() || View->GetMemoEditor() == nullptr)
      return "draw a text box on " + PageNumber(ShownPage()) + " (no text editor opened)";
    QTest::keyClicks(View->GetMemoEditor(), QString::fromStdString(text));
    TWalkObject memo;
    memo.Kind = vokMemo;
    memo.Text = text;
    memo.Where = TWalkRect{from.first, from.second, to.first, to.second, DragSlack(), 3};
    AddObject(memo);
    return "draw a text box on " + PageNumber(ShownPage()) + " and type \"" + text +
           "\" (left open)";
  }

  std::string DrawFreehand() {
    if (!ShownSizeKnown())
      return "(freehand passed over: the model does not know the shown page's size)";
    const auto spot = FreeSpot([this] { return std::pair{Share(), Share()}; });
    if (!spot) return "(freehand passed over: no free spot)";
    const auto from = PagePoint(spot->first, spot->second), to = PagePoint(Share(), Share());
    ClickTool(Window->btnAnnFH);
    HandDrag(OnPage(from), OnPage(to));
    TWalkObject line;
    line.Kind = vokPolyline;
    line.Where =
        TWalkRect{std::min(from.first, to.first), std::min(from.second, to.second),
                  std::max(from.first, to.first), std::max(from.second, to.second), DragSlack()};
    AddObject(line);
    return "draw freehand on " + PageNumber(ShownPage());
  }

  std::string AddNote() {
    if (!ShownSizeKnown())
      return "(note passed over: the model does not know the shown page's size)";
    const std::string text = "Note " + std::to_string(Steps.size() + 1);
    Window->frmAnnNote->Ask = [text](TfrmAnnNote& editor) {
      QTest::keyClicks(editor.Memo1, QString::fromStdString(text));
      return true;
    };
    const auto spot = FreeSpot([this] { return std::pair{Share(), Share()}; });
    if (!spot) return "(note passed over: no free spot)";
    const auto at = PagePoint(spot->first, spot->second);
    ClickTool(Window->btnAnnNote);
    HandClick(OnPage(at));
    // A note is a text object whose mark is a small square where it was placed.
    TWalkObject note;
    note.Kind = vokMemo;
    note.Text = text;
    note.Where = TWalkRect{at.first, at.second, at.first, at.second, DragSlack() + 2};
    AddObject(note);
    return "add a sticky note \"" + text + "\" on " + PageNumber(ShownPage());
  }

  // The window's own rectangle (as stored: a line from its start to its drawn end) of an
  // object of the page shown that the model has, when exactly one of the window's objects
  // matches it: the user aims at what the page shows.
  std::optional<TRect> WindowRectOf(const TWalkObject& object) const {
    std::optional<TRect> found;
    int32_t matches = 0;
    for (const TFoundObject& o :
         ObjectsOf(*Window->VavodIvMView1->GetMIO().GetParams(ShownPage())).Objects) {
      if (IsTheModels(o, object, false)) {
        found = o.Where;
        ++matches;
      }
    }
    return matches == 1 ? found : std::nullopt;
  }

  // An object of the page shown the user can take, and the point of the window to press: the
  // middle of a filled box, a text box, a picture or a line, a box's left side.
  // The object must be of some size, lie alone around that point, and be the object the page
  // view finds there.
  struct TGrab {
    const TWalkObject* Object = nullptr;
    QPoint At;
    TRect Shown{};  // the window's rectangle of it
  };
  std::vector<TGrab> Grabbable(bool resizable = false, bool stampedOnly = false) const {
    std::vector<TGrab> found;
    if (ShownPage() < 0 || !ShownSizeKnown()) return found;
    const TWalkPage& page = Model.Page(ShownPage());
    const double least = 12 * PagePixelsPerWindowPixel();
    for (const TWalkObject& object : page.Objects) {
      const bool box = object.Kind == vokBox, line = object.Kind == vokLine;
      if (!object.Where || (resizable && !box && !line) || (stampedOnly && !object.Stamped) ||
          !(box || line || object.Kind == vokMemo || object.Kind == vokBitmap))
        continue;
      const std::optional<TRect> shown = WindowRectOf(object);
      if (!shown) continue;
      const double left = std::min(shown->Left, shown->Right),
                   right = std::max(shown->Left, shown->Right),
                   top = std::min(shown->Top, shown->Bottom),
                   bottom = std::max(shown->Top, shown->Bottom);
      if (std::max(right - left, bottom - top) < least ||
          (!line && std::min(right - left, bottom - top) < least))
        continue;
      // A box without a filling is taken by its left side, a quarter of the way down: away
      // from the grips a selected box shows at its corners and the middles of its sides.
      const bool side = box && !object.Filled;
      if (side && bottom - top < 2 * least) continue;
      const double my = side ? top + (bottom - top) / 4 : (top + bottom) / 2;
      const double mx = side ? left : (left + right) / 2;
      if (mx < 0 || my < 0 || mx >= page.State.Width || my >= page.State.Height) continue;
      bool alone = true;
      for (const TWalkObject& other : page.Objects) {
        if (&other == &object) continue;
        // An object the model does not place might lie anywhere.
        const double margin = other.Where ? other.Where->Slack + least : 0;
        if (!other.Where ||
            (mx >= other.Where->Left - margin && mx <= other.Where->Right + margin &&
             my >= other.Where->Top - margin && my <= other.Where->Bottom + margin))
          alone = false;
      }
      if (!alone) continue;
      // A press takes an object when the page pixel under it lies on the object (within a
      // pixel of a box's side or of a line): the window pixel aimed at, or one beside it.
      const QPoint aim = OnPage({mx, my});
      std::optional<QPoint> at;
      for (int32_t k = 0; k < 25 && !at; ++k) {
        const QPoint p = aim + QPoint(k % 5 - 2, k / 5 - 2);
        const double x = View->XScr2Bmp(p.x()), y = View->YScr2Bmp(p.y());
        double off = 0;
        if (side) {
          off = std::abs(x - left) + (y < top || y > bottom ? 10 : 0);
        } else if (line) {
          const double dx = shown->Right - shown->Left, dy = shown->Bottom - shown->Top;
          off = std::abs(dy * (x - shown->Left) - dx * (y - shown->Top)) / std::hypot(dx, dy) +
                (x < left || x > right || y < top || y > bottom ? 10 : 0);
        } else {
          off = x < left || x > right || y < top || y > bottom ? 10 : 0;
        }
        // Away from the grips the object shows once the press has selected it (its corners and
        // the middles of its sides; a line's ends): a press there takes the grip.
        const QPoint a = At(shown->Left, shown->Top), b = At(shown->Right, shown->Bottom);
        std::vector<QPoint> grips = {a, b};
        if (!line) {
          const QPoint c((a.x() + b.x()) / 2, (a.y() + b.y()) / 2);
          grips.insert(grips.end(),
                       {QPoint(b.x(), a.y()), QPoint(a.x(), b.y()), QPoint(a.x(), c.y()),
                        QPoint(b.x(), c.y()), QPoint(c.x(), a.y()), QPoint(c.x(), b.y())});
        }
        const bool onGrip = std::any_of(grips.begin(), grips.end(), [&p](const QPoint& g) {
          return std::abs(g.x() - p.x()) <= 6 && std::abs(g.y() - p.y()) <= 6;
        });
        double distance = 0;
        const int32_t hit = View->FindObjectAt(p.x(), p.y(), distance);
        if (off < 0.7 && !onGrip && hit >= 0 && View->GetObjRect(hit) == *shown) at = p;
      }
      if (at) found.push_back({&object, *at, *shown});
    }
    return found;
  }

  // One of the objects that can be taken: half the time one a stamp made, where there is one
  // (a stamp moved or resized, then its step undone, is what an Undo that knows objects only
  // by their bytes gets wrong).
  const TGrab& PickGrab(const std::vector<TGrab>& objects) {
    std::vector<size_t> stamped;
    for (size_t k = 0; k < objects.size(); ++k) {
      if (objects[k].Object->Stamped) stamped.push_back(k);
    }
    if (!stamped.empty() && Pick(2) == 0)
      return objects[stamped[Pick(static_cast<uint32_t>(stamped.size()))]];
    return objects[Pick(static_cast<uint32_t>(objects.size()))];
  }

  // The page pixels a drag by `by` window pixels has covered at each of its moves, as the page
  // view counts them (four moves, each to a point on the way).
  std::vector<std::pair<double, double>> DragSteps(QPoint by) const {
    std::vector<std::pair<double, double>> steps;
    for (int32_t step = 1; step <= 4; ++step) {
      const QPoint p = by * step / 4;
      steps.emplace_back(std::trunc(p.x() * 100.0 / View->GetZoomX()),
                         std::trunc(p.y() * 100.0 / View->GetZoomY()));
    }
    return steps;
  }

  std::string MoveObject() {
    const std::vector<TGrab> objects = Grabbable();
    if (objects.empty()) return "(move passed over: no object to take)";
    return Move(PickGrab(objects));
  }
  std::string Move(const TGrab& grab) {
    const TWalkObject& object = *grab.Object;
    const QPoint by(static_cast<int32_t>(Pick(41)) - 20, static_cast<int32_t>(Pick(41)) - 20);
    ClickTool(Window->btnSelectObj);
    HandDrag(grab.At, grab.At + by);
    const std::string said = "drag " + ObjectText(object) + " on " + PageNumber(ShownPage()) +
                             " by (" + std::to_string(by.x()) + "," + std::to_string(by.y()) +
                             ") window pixels";
    // The page view keeps the mouse on the page: the drag goes as far as the page's edge.
    const TWalkPage& page = Model.Page(ShownPage());
    const QPoint first = At(0, 0), last = At(page.State.Width, page.State.Height) - QPoint(1, 1);
    const QPoint end(std::clamp((grab.At + by).x(), first.x(), last.x()),
                     std::clamp((grab.At + by).y(), first.y(), last.y()));
    const auto [dx, dy] = DragSteps(end - grab.At).back();
    Model.MoveObject(ShownPage(), object.Serial, dx, dy, DragSlack());
    return said;
  }

  // A box's bottom right corner, or a line's drawn end, dragged outwards by its grip.
  std::string ResizeObject() {
    const std::vector<TGrab> objects = Grabbable(true);
    if (objects.empty()) return "(object resize passed over: no box or line to take)";
    return Resize(PickGrab(objects));
  }
  std::string Resize(const TGrab& grab) {
    const TWalkObject& object = *grab.Object;
    // The grip of the drawn end: the rectangle's second corner, as stored, on the page.
    const TWalkPage& page = Model.Page(ShownPage());
    if (grab.Shown.Right < 0 || grab.Shown.Right >= page.State.Width || grab.Shown.Bottom < 0 ||
        grab.Shown.Bottom >= page.State.Height)
      return "(object resize passed over: the grip lies off the page)";
    ClickTool(Window->btnSelectObj);
    HandClick(grab.At);
    const QPoint grip = At(grab.Shown.Right, grab.Shown.Bottom);
    const QPoint by((object.EndLeft ? -1 : 1) * static_cast<int32_t>(5 + Pick(20)),
                    (object.EndTop ? -1 : 1) * static_cast<int32_t>(5 + Pick(20)));
    HandDrag(grip, grip + by);
    const std::string said = "click " + ObjectText(object) + " on " + PageNumber(ShownPage()) +
                             ", drag its corner grip by (" + std::to_string(by.x()) + "," +
                             std::to_string(by.y()) + ") window pixels";
    // The page view keeps the mouse on the page: the corner goes as far as the page's edge.
    const QPoint first = At(0, 0), last = At(page.State.Width, page.State.Height) - QPoint(1, 1);
    const QPoint end(std::clamp((grip + by).x(), first.x(), last.x()),
                     std::clamp((grip + by).y(), first.y(), last.y()));
    const auto [dx, dy] = DragSteps(end - grip).back();
    Model.ResizeObject(ShownPage(), object.Serial, std::abs(dx), std::abs(dy), DragSlack());
    return said;
  }

  std::string DeleteObject() {
    const std::vector<TGrab> objects = Grabbable();
    if (objects.empty()) return "(object delete passed over: no object to take)";
    const TGrab& grab = PickGrab(objects);
    const TWalkObject& object = *grab.Object;
    ClickTool(Window->btnSelectObj);
    HandClick(grab.At);
    Q_EMIT Window->mnuAnnotations->aboutToShow();
    const bool enabled = Window->annDeleteM->isEnabled();
    Window->annDeleteM->trigger();
    const std::string said = "click " + ObjectText(object) + " on " + PageNumber(ShownPage()) +
                             ", Annotations > Delete" + (enabled ? "" : " (disabled)");
    Model.DeleteObject(ShownPage(), object.Serial);
    return said;
  }

  std::string SetPassword() {
    if (ShownPage() < 0) return "(password passed over: no page shown)";
    if (Model.Page(ShownPage()).Password) return "(password passed over: the page has one)";
    // A password guards objects: a page without any offers none.
    if (Model.Page(ShownPage()).Objects.empty())
      return "(password passed over: no object on the page)";
    Window->frmPasswordSet->Ask = [](TfrmPasswordSet& dialog) {
      for (QLineEdit* entry : {dialog.Edit1, dialog.Edit2}) {
        entry->clear();
        QTest::keyClicks(entry, kPassword);
      }
      return dialog.btnOK->isEnabled();
    };
    Q_EMIT Window->mnuAnnotations->aboutToShow();
    const bool enabled = Window->annSetPasswordM->isEnabled();
    Window->annSetPasswordM->trigger();
    EndObjectEdits();
    Model.SetPassword(ShownPage());
    return "Annotations > Set password on " + PageNumber(ShownPage()) +
           (enabled ? "" : " (disabled)");
  }

  // --- File Info ---

  std::string SetDpi() {
    static const char* const kDpis[] = {"72", "96", "200", "300"};
    const char* dpi = kDpis[Pick(4)];
    const std::vector<int32_t> pages = SelectedAndShown();
    kestrava::test::ChangeInFileInfo(*Window, [dpi](TfrmProperties& d) {
      InFront(d);
      kestrava::test::SetResolution(d, dpi);
    });
    if (!pages.empty() && !Done(pages, true).empty()) Model.SetResolution(pages, std::atoi(dpi));
    return std::string("File Info: ") + dpi + " dpi, Set DPI, selected pages";
  }

  // A JPEG page shown alone, and its resolution changed in File Info.
  std::string JpegDpi() {
    std::vector<int32_t> jpegs;
    for (int32_t i = 0; i < Model.Count(); ++i) {
      if (Model.Page(i).Origin >= 0 && MadeKind(Model.Page(i).Origin) == TMadeKind::Jpeg)
        jpegs.push_back(i);
    }
    if (jpegs.empty()) return "(JPEG resolution passed over: no JPEG page left)";
    const int32_t page = jpegs[Pick(static_cast<uint32_t>(jpegs.size()))];
    if (page != ShownPage()) EndObjectEdits();
    ClickThumbnail(*Window, page);
    return "click " + PageNumber(page) + "'s thumbnail (a JPEG page), " + SetDpi();
  }

  std::string PageName() {
    if (ShownPage() < 0) return "(page name passed over: no page shown)";
    const std::string typed = "p" + std::to_string(Steps.size() + 1);
    const int32_t shown = ShownPage();
    kestrava::test::ChangeInFileInfo(*Window, [typed](TfrmProperties& d) {
      InFront(d);
      kestrava::test::TypeInto(d.E6, QString::fromStdString(typed));
      EXPECT_EQ(QApplication::focusWidget(), d.E6) << "the page name box does not have the keys";
    });
    if (!Done({shown}, true).empty())
      Model.SetText(shown, &TWalkPage::Name, Model.Page(shown).Name + typed);
    return "File Info: \"" + typed + "\" typed at the end of " + PageNumber(shown) + "'s name";
  }

  std::string IptcTitle() {
    if (ShownPage() < 0) return "(IPTC title passed over: no page shown)";
    // A title whose backup finds no room stays typed in the dialog until there is room.
    if (Full) return "(IPTC title passed over: the temporary folder is full)";
    const std::string typed = "T" + std::to_string(Steps.size() + 1);
    const int32_t shown = ShownPage();
    kestrava::test::TypeIptcTitle(*Window, QString::fromStdString(typed));
    if (!Done({shown}, true).empty())
      Model.SetText(shown, &TWalkPage::Title, Model.Page(shown).Title + typed);
    return "File Info > IPTC / DICOM: \"" + typed + "\" typed at the end of " + PageNumber(shown) +
           "'s Document Title, OK";
  }

  // --- Stamps ---

  std::string Stamp() {
    const bool intoImage = Pick(2) == 0;
    const bool objects = !intoImage && Pick(2) == 0;
    const std::string file = objects ? ObjectStamp : Picture;
    const auto anchor = static_cast<size_t>(Pick(9));
    const std::vector<int32_t> pages = Selected();
    std::string said = "(the dialog did not show)";
    Window->ShowStampDialog = [&](TStampDialog& d) {
      auto& dialog = static_cast<TfrmStamp&>(d);
      dialog.ChooseFile = [file](const std::vector<TFileFilter>&, int32_t, const std::string&) {
        return file;
      };
      dialog.show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog, kestrava::test::kPatienceMs));
      QTest::mouseClick(dialog.btnSelect, Qt::LeftButton);
      if (anchor < dialog.RB.size()) QTest::mouseClick(dialog.RB[anchor], Qt::LeftButton);
      for (QRadioButton* choice :
           {dialog.RB_Selected, intoImage ? dialog.RB_AsImage : dialog.RB_AsAnnotation})
        QTest::mouseClick(choice, Qt::LeftButton, {}, QPoint(6, choice->height() / 2));
      QTest::mouseClick(dialog.btnStart, Qt::LeftButton);
      said = dialog.RzStatusPane2->text().toStdString();
      dialog.btnClose->click();
    };
    Window->mnuStamp->trigger();
    // The answer holds this step's choices: no later dialog may take it.
    Window->ShowStampDialog = [](TStampDialog&) {};
    EndObjectEdits();
    if (const std::vector<int32_t> done = Done(pages); !done.empty()) {
      if (intoImage) {
        Model.DrawPixels(done, std::nullopt);
        PixelPagesOfStep = static_cast<int32_t>(done.size());
      } else {
        // The stamp file's box and line, or the picture, placed by the anchor.
        const auto step = static_cast<int32_t>(Steps.size() + 1);
        std::vector<TWalkObject> made;
        if (objects) {
          made = {TWalkObject{0, vokBox, "", std::nullopt, step},
                  TWalkObject{0, vokLine, "", std::nullopt, step}};
        } else {
          made = {TWalkObject{0, vokBitmap, "", std::nullopt, step}};
        }
        for (TWalkObject& object : made) object.Stamped = true;
        const std::vector<int32_t> serials = Model.Stamp(done, made);
        // Where the anchor placed them is the stamp's own matter: the model takes it from the
        // page (the stamp's objects come last on it) and follows them from there.
        for (size_t k = 0; k < done.size(); ++k) {
          const std::vector<TFoundObject> found =
              ObjectsOf(*Window->VavodIvMView1->GetMIO().GetParams(done[k])).Objects;
          if (found.size() < made.size()) continue;
          for (size_t m = 0; m < made.size(); ++m) {
            const TFoundObject& placed = found[found.size() - made.size() + m];
            if (placed.Kind != made[m].Kind) continue;
            const TRect& r = placed.Where;
            Model.PlaceObject(
                done[k], serials[k * made.size() + m],
                TWalkRect{double(std::min(r.Left, r.Right)), double(std::min(r.Top, r.Bottom)),
                          double(std::max(r.Left, r.Right)), double(std::max(r.Top, r.Bottom)), 1},
                r.Right < r.Left, r.Bottom < r.Top);
          }
        }
      }
    }
    Activate();
    said = std::string("Tools > Batch Stamp: ") + fs::path(file).filename().string() +
           " at anchor " + std::to_string(anchor + 1) +
           (intoImage ? " into the image" : " as annotation") + " of the selected pages: " + said;
    // Half the time the user nudges a stamp just placed on the page shown, looks at another
    // page and comes back, and takes the stamp back: its Undo must find the stamp where it
    // was moved to.
    // (Not while the folder is full, nor after a message: the Undo is told by the window's.)
    if (!intoImage && !Full && Shown.empty() && Pick(2) == 0) {
      const std::vector<TGrab> objects = Grabbable(false, true);
      if (!objects.empty()) {
        const TGrab& grab = objects[Pick(static_cast<uint32_t>(objects.size()))];
        const bool resizable = grab.Object->Kind == vokBox || grab.Object->Kind == vokLine;
        // One after the other (the operands of + may be evaluated in any order).
        said += "; then " + (resizable && Pick(2) == 0 ? Resize(grab) : Move(grab));
        said += "; then " + LookAway();
        said += "; then " + Undo();
      }
    }
    return said;
  }

  // --- Pictures from the clipboard ---

  // A picture of width x height as another program puts it on the clipboard (a PNG): bands of
  // colour across and down with a grid of squares over them, unlike any page of the made
  // document, so that a picture lost, moved or turned shows in every block. The model knows its
  // pixels by the number returned.
  int32_t PictureOnClipboard(int32_t width, int32_t height) {
    TRgbPixels picture;
    picture.Width = width;
    picture.Height = height;
    picture.Rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    const auto number = static_cast<int32_t>(Pictures.size());
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        uint8_t* rgb = picture.Rgb.data() + (static_cast<size_t>(y) * size_t(width) + size_t(x)) * 3;
        rgb[0] = static_cast<uint8_t>((x * 3 + number * 50) % 256);
        rgb[1] = static_cast<uint8_t>((y * 5 + 90) % 256);
        rgb[2] = ((x / 12 + y / 12) % 2) == 0 ? 40 : 220;
      }
    }
    const QImage image(picture.Rgb.data(), width, height, width * 3, QImage::Format_RGB888);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    EXPECT_TRUE(IESetClipboardItems(
        {{IEPngClipboardFormat, std::vector<uint8_t>(png.begin(), png.end())}}));
    Pictures.push_back(std::move(picture));
    return number;
  }
  static std::string SizeText(int32_t width, int32_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
  }

  // A picture at least as large as the page shown one way pasted with Ctrl+V: it becomes the
  // page's picture, and the page keeps what describes it. Half the time taken back at once.
  std::string PastePicture() {
    if (!ShownSizeKnown())
      return "(picture paste passed over: the model does not know the shown page's size)";
    const int32_t page = ShownPage();
    const TWalkPixelState& shown = Model.Page(page).State;
    int32_t width = std::max(1, shown.Width * static_cast<int32_t>(80 + Pick(41)) / 100),
            height = std::max(1, shown.Height * static_cast<int32_t>(80 + Pick(41)) / 100);
    // Smaller both ways it would float over the page instead.
    if (width < shown.Width && height < shown.Height) (Pick(2) == 0 ? width : height) += shown.Width;
    if (!Model.PastableOver(page, width, height))
      return "(picture paste passed over: an object of " + PageNumber(page) +
             " lies too near the picture's edges for the model to tell where it goes)";
    const int32_t picture = PictureOnClipboard(width, height);
    Activate();
    QTest::keyClick(Window, Qt::Key_V, Qt::ControlModifier);
    EndObjectEdits();
    if (!Done({page}, true).empty()) {
      Model.PastePicture(page, picture, width, height);
      PixelPagesOfStep = 1;
    }
    std::string said = "a picture of " + SizeText(width, height) + " on the clipboard, Ctrl+V on " +
                       PageNumber(page);
    if (!Full && Shown.empty() && Pick(2) == 0) said += "; then " + Undo();
    return said;
  }

  // The page shown described anew in File Info (its resolution, its name or its IPTC title),
  // then a picture pasted over it: the page keeps the description as File Info showed it.
  std::string DescribedPaste() {
    if (ShownPage() < 0) return "(described paste passed over: no page shown)";
    static constexpr std::string (RandomWalkTest::*kDescribe[])() = {
        &RandomWalkTest::SetDpi, &RandomWalkTest::PageName, &RandomWalkTest::IptcTitle};
    std::string said = (this->*kDescribe[Pick(3)])();
    // A change the window refused leaves the page as it was: the paste is another step.
    if (!Shown.empty()) return said;
    return said + "; then " + PastePicture();
  }

  // The page of the map coordinates shown and turned, the document saved (the coordinates go:
  // the turn moved the pixels out of their grid), the turn taken back (the pixels are in their
  // grid again, and the coordinates back), and saved again, at times after a picture pasted
  // into the page (which leaves its grid as it is).
  std::string MapRoundTrip() {
    if (Full) return "(map round trip passed over: the temporary folder is full)";
    int32_t mapped = -1;
    for (int32_t i = 0; i < Model.Count(); ++i) {
      if (Model.Page(i).TagsOf >= 0 && MadeMapped[static_cast<size_t>(Model.Page(i).TagsOf)] &&
          Model.Page(i).State.GridAsLoaded)
        mapped = i;
    }
    if (mapped < 0) return "(map round trip passed over: no page in the grid of its coordinates)";
    if (mapped != ShownPage()) EndObjectEdits();
    ClickThumbnail(*Window, mapped);
    std::string said = "click " + PageNumber(mapped) + "'s thumbnail (its map coordinates), ";
    // One after the other (the operands of + may be evaluated in any order).
    said += Turn();
    said += ", " + Save();
    if (!Shown.empty()) return said;
    // The saved file is held against the model before the Undo changes the window.
    if (SavedFile) {
      ExpectSavedFile(*SavedFile);
      SavedFile.reset();
    }
    said += ", " + Undo();
    if (!Shown.empty()) return said;
    return said + ", " + (Pick(2) == 0 ? FloatPicture(true) : Save());
  }

  // --- Pictures floating over the page ---

  // Where a picture floats over the page shown: its top left corner and the size it is shown
  // at, in page pixels.
  struct TFloat {
    int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  };
  void ExpectFloatsAt(const TFloat& f, const std::string& after) const {
    if (View->LayersCount() != 2) {
      ADD_FAILURE() << "after " << after << " no picture floats over the page";
      return;
    }
    const TIELayer& layer = *View->GetLayer(1);
    EXPECT_TRUE(layer.PosX == f.Left && layer.PosY == f.Top && layer.GetWidth() == f.Width &&
                layer.GetHeight() == f.Height)
        << "after " << after << " the picture floats at " << layer.PosX << "," << layer.PosY
        << " shown " << SizeText(layer.GetWidth(), layer.GetHeight()) << ", not at " << f.Left
        << "," << f.Top << " shown " << SizeText(f.Width, f.Height);
  }
  // The page view's zoom as a drag reads it: window pixels per page pixel.
  double ZoomRateX() const { return View->GetZoomX() / 100; }
  double ZoomRateY() const { return View->GetZoomY() / 100; }
  // The page pixels a drag of by window pixels moves a picture's edge by, as the page view
  // counts them.
  std::pair<int32_t, int32_t> DraggedBy(QPoint by) const {
    return {static_cast<int32_t>(std::lround(by.x() / ZoomRateX())),
            static_cast<int32_t>(std::lround(by.y() / ZoomRateY()))};
  }

  // The page view zoomed in with "+" to 100 % or more and scrolled with the keys (End, Right) or
  // a scroll bar: it shows the part of the page the keys or the bar took it to, and the scroll
  // bars show where that is.
  std::string ZoomAndScroll() {
    Activate();
    // A text being typed takes "+" as a character: the user zooms with the menu then.
    const bool typing = View->IsTextEditing();
    const auto zoomIn = [this, typing] {
      if (typing) {
        Window->mnuZoomIn->trigger();
      } else {
        QTest::keyClick(Window, Qt::Key_Plus);
      }
    };
    int32_t presses = 0;
    for (; presses < 12 && View->GetZoomX() < 100; ++presses) zoomIn();
    for (auto more = static_cast<int32_t>(Pick(2)); more > 0; --more, ++presses) zoomIn();
    QApplication::processEvents();
    std::string said = std::string(typing ? "View > Zoom In " : "\"+\" ") +
                       std::to_string(presses) + " times (" +
                       std::to_string(std::lround(View->GetZoomX())) + " %)";
    const int32_t lastX = std::max(0, View->GetExtentX() - View->GetClientWidth()),
                  lastY = std::max(0, View->GetExtentY() - View->GetClientHeight());
    int32_t x = View->GetViewX(), y = View->GetViewY();
    View->setFocus();
    const uint32_t way = Pick(3);
    if (way < 2) {
      // End goes to the bottom of the page; each Right a step of the window's to the right.
      const bool end = way == 0 || Pick(2) == 0;
      const auto rights = static_cast<int32_t>(way == 1 ? 1 + Pick(6) : Pick(4));
      if (end) {
        QTest::keyClick(View, Qt::Key_End);
        y = lastY;
      }
      for (int32_t k = 0; k < rights; ++k) {
        QTest::keyClick(View, Qt::Key_Right);
        x = std::min(x + TfrmMain::ScrollStep, lastX);
      }
      said += std::string(end ? ", End" : "") + ", Right " + std::to_string(rights) + " times";
    } else {
      // A click on each scroll bar's track past its slider moves it by what the view shows.
      const auto clicks = static_cast<int32_t>(1 + Pick(3));
      for (int32_t k = 0; k < clicks; ++k) {
        View->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        View->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        x = std::min(x + View->horizontalScrollBar()->pageStep(), lastX);
        y = std::min(y + View->verticalScrollBar()->pageStep(), lastY);
      }
      said += ", " + std::to_string(clicks) + " clicks on each scroll bar's track";
    }
    QApplication::processEvents();
    EXPECT_EQ(View->GetViewX(), x) << said << ": where the view shows the page from across";
    EXPECT_EQ(View->GetViewY(), y) << said << ": where the view shows the page from down";
    EXPECT_EQ(View->horizontalScrollBar()->value(), View->GetViewX())
        << said << ": the horizontal scroll bar";
    EXPECT_EQ(View->verticalScrollBar()->value(), View->GetViewY())
        << said << ": the vertical scroll bar";
    return said;
  }
  std::string FitView() {
    Window->mnuAZ->trigger();
    QApplication::processEvents();
    return "View > Auto-Fit Zoom";
  }

  // The floating picture dragged by the middle of what the view shows of it: the window keeps
  // it on the page (one wider or higher than the page at the page's right or bottom edge, past
  // its left or top).
  std::string MoveFloating(TFloat& f) {
    const QRect port = View->viewport()->rect();
    const QRect shown =
        QRect(At(f.Left, f.Top), At(f.Left + f.Width, f.Top + f.Height) - QPoint(1, 1))
            .intersected(port);
    if (shown.width() < 16 || shown.height() < 16)
      return "(picture drag passed over: too little of it shows)";
    const QPoint from = shown.center();
    if (View->FindLayerAt(from.x(), from.y(), true) != 1)
      return "(picture drag passed over: the view finds no picture there)";
    const QPoint by((static_cast<int32_t>(Pick(201)) - 100) * port.width() / 300,
                    (static_cast<int32_t>(Pick(201)) - 100) * port.height() / 300);
    HandDrag(from, from + by);
    const auto [dx, dy] = DraggedBy(by);
    const TWalkPixelState& page = Model.Page(ShownPage()).State;
    f.Left = std::min(std::max(f.Left + dx, 0), page.Width - f.Width);
    f.Top = std::min(std::max(f.Top + dy, 0), page.Height - f.Height);
    return "drag the picture by (" + std::to_string(by.x()) + "," + std::to_string(by.y()) +
           ") window pixels, to " + std::to_string(f.Left) + "," + std::to_string(f.Top);
  }

  // The floating picture stretched by its lower right grip: larger or smaller, at times past
  // the page's right or bottom edge (as far as the view reaches).
  std::string StretchFloating(TFloat& f) {
    const QRect port = View->viewport()->rect();
    const QPoint corner = At(f.Left, f.Top),
                 grip = At(f.Left + f.Width, f.Top + f.Height) - QPoint(1, 1);
    if (!port.contains(grip) || grip.x() - corner.x() < 12 || grip.y() - corner.y() < 12)
      return "(picture stretch passed over: its grip does not show, or it shows too small)";
    const TWalkPixelState& page = Model.Page(ShownPage()).State;
    const auto edge = [this](int32_t start, int32_t size, int32_t pageSize) {
      return Pick(3) == 0 ? pageSize + 1 + static_cast<int32_t>(Pick(std::max(1, pageSize / 3)))
                          : start + size * static_cast<int32_t>(50 + Pick(100)) / 100;
    };
    const QPoint aim = At(edge(f.Left, f.Width, page.Width), edge(f.Top, f.Height, page.Height));
    const QPoint to(std::clamp(aim.x(), 0, port.width() - 1),
                    std::clamp(aim.y(), 0, port.height() - 1));
    HandDrag(grip, to);
    const auto [dx, dy] = DraggedBy(to - grip);
    f.Width = std::max(f.Width + dx, 1);
    f.Height = std::max(f.Height + dy, 1);
    return "drag the picture's lower right grip by (" + std::to_string(to.x() - grip.x()) + "," +
           std::to_string(to.y() - grip.y()) + ") window pixels, to " + SizeText(f.Width, f.Height);
  }

  // A point of the page shown beside the floating picture, where the view shows the page: a
  // click there puts the picture into the page.
  std::optional<QPoint> BesideFloating(const TFloat& f) {
    const TWalkPixelState& page = Model.Page(ShownPage()).State;
    const QRect port = View->viewport()->rect();
    const QPoint grip = At(f.Left + f.Width, f.Top + f.Height);
    std::vector<QPoint> spots;
    for (const double sx : {0.02, 0.5, 0.98}) {
      for (const double sy : {0.02, 0.5, 0.98}) {
        const auto x = static_cast<int32_t>(sx * (page.Width - 1)),
                   y = static_cast<int32_t>(sy * (page.Height - 1));
        const QPoint at = At(x, y);
        // Clear of the picture and of its grips, as the user sees them.
        const bool onPicture = x >= f.Left - 2 && x <= f.Left + f.Width + 1 && y >= f.Top - 2 &&
                               y <= f.Top + f.Height + 1;
        const bool nearGrips =
            std::abs(at.x() - grip.x()) <= 20 && std::abs(at.y() - grip.y()) <= 20;
        if (!onPicture && !nearGrips && port.contains(at) &&
            View->FindLayerAt(at.x(), at.y(), true) == 0)
          spots.push_back(at);
      }
    }
    if (spots.empty()) return std::nullopt;
    return spots[Pick(static_cast<uint32_t>(spots.size()))];
  }

  // A picture smaller than the page shown both ways pasted with Ctrl+V: it floats over the page
  // where the page view shows its top left corner (at times with the view zoomed in and
  // scrolled, and then reaching past the page's edges at times). The user may drag it and
  // stretch it by its lower right grip (past the page's right and bottom edges at times), then
  // puts it into the page with a click on the page beside it, a save (Ctrl+S, at times Save as)
  // or a page command (a turn): what the window showed is what the page gets, grown to hold it
  // where it reaches past the page. Half the time taken back afterwards. A black and white page
  // takes the picture in black and white, which the model does not follow; nor does it follow
  // how a stretch resamples the picture. Plain: no zoom, drag or stretch, and put in by a save.
  std::string FloatingPaste() { return FloatPicture(false); }
  std::string FloatPicture(bool plain) {
    if (Full) return "(floating paste passed over: the temporary folder is full)";
    if (!ShownSizeKnown())
      return "(floating paste passed over: the model does not know the shown page's size)";
    const int32_t page = ShownPage();
    const TWalkPixelState& shown = Model.Page(page).State;
    if (shown.Width < 4 || shown.Height < 4) return "(floating paste passed over: a tiny page)";
    const bool zoomed = !plain && Pick(3) == 0;
    std::string said = zoomed ? ZoomAndScroll() + ", " : "";
    const int32_t width = std::max(1, shown.Width * static_cast<int32_t>(20 + Pick(50)) / 100),
                  height = std::max(1, shown.Height * static_cast<int32_t>(20 + Pick(50)) / 100);
    const int32_t picture = PictureOnClipboard(width, height);
    const bool bilevel = View->GetIEBitmap()->GetPixelFormat() == ie1g;
    // It floats at the page pixel the view shows at its top left corner.
    TFloat f{static_cast<int32_t>(std::lround(View->GetViewX() * 100.0 / View->GetZoomX())),
             static_cast<int32_t>(std::lround(View->GetViewY() * 100.0 / View->GetZoomY())), width,
             height};
    Activate();
    QTest::keyClick(Window, Qt::Key_V, Qt::ControlModifier);
    said += "a picture of " + SizeText(width, height) + " on the clipboard, Ctrl+V on " +
            PageNumber(page);
    if (!Shown.empty() || View->LayersCount() != 2) {
      if (zoomed) said += ", " + FitView();
      return said + " (nothing floats)";
    }
    ExpectFloatsAt(f, "the paste");
    said += " (it floats at " + std::to_string(f.Left) + "," + std::to_string(f.Top) + ")";
    EndObjectEdits();
    if (zoomed) said += "; then " + FitView();
    for (auto k = static_cast<int32_t>(plain ? 0 : Pick(3)); k > 0; --k) {
      said += "; then " + (Pick(2) == 0 ? MoveFloating(f) : StretchFloating(f));
      ExpectFloatsAt(f, said);
    }
    const bool stretched = f.Width != width || f.Height != height;
    Model.PutFloating(page, stretched ? kestrava::test::kUnknownPixels : picture, f.Left, f.Top,
                      f.Width, f.Height, bilevel);
    PixelPagesOfStep = 1;
    const uint32_t way = plain ? 0 : Pick(3);
    const std::optional<QPoint> beside = way == 1 ? BesideFloating(f) : std::nullopt;
    if (beside) {
      HandClick(*beside);
      said += "; then click the page beside it";
      if (Pick(2) == 0) said += "; then " + Save();
    } else if (way == 2) {
      said += "; then " + Turn();
    } else {
      said += "; then " + (Pick(4) == 0 ? SaveAs() : Save());
    }
    if (Shown.empty() && Pick(2) == 0) {
      // The file holds the page as it was saved: it is held against the window and the model
      // before the Undo takes the picture back out of both.
      if (SavedFile) {
        ExpectSavedFile(*SavedFile);
        SavedFile.reset();
      }
      said += "; then " + Undo();
    }
    return said;
  }

  // --- The page editor ---

  // A drag with the left button on the page editor's page, from one image pixel to another.
  static void EditorDrag(TfrmMainEd& editor, QPoint from, QPoint to) {
    QWidget* port = editor.IE1->viewport();
    const auto send = [&editor, port](QEvent::Type type, QPoint pixel, Qt::MouseButton button,
                                      Qt::MouseButtons held) {
      const QPoint at(editor.IE1->XBmp2Scr(pixel.x()), editor.IE1->YBmp2Scr(pixel.y()));
      QMouseEvent event(type, QPointF(at), QPointF(port->mapToGlobal(at)), button, held,
                        Qt::NoModifier);
      QApplication::sendEvent(port, &event);
    };
    send(QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int32_t step = 1; step <= 4; ++step)
      send(QEvent::MouseMove, from + (to - from) * step / 4, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
  }
  static void ClickEditorButton(TfrmMainEd& editor, const char* name) {
    QWidget* button = editor.TBToolbar1->widgetForAction(editor.Action(name));
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
  }

  // The page shown edited in the page editor: one or two of its quarter turns (the most of
  // them), half turns and mirrors, a crop to an area dragged with its selection tool, a resize
  // to a width typed into its dialog, the second of two turns or mirrors at times taken back
  // with the editor's own Undo; then Apply. The page follows as it follows the Page menu: its
  // objects, resolutions and map coordinates.
  std::string PageEditor() {
    if (Full) return "(page editor passed over: the temporary folder is full)";
    if (!ShownSizeKnown())
      return "(page editor passed over: the model does not know the shown page's size)";
    const int32_t page = ShownPage();
    std::string said = "Page > Edit page on " + PageNumber(page) + ":";
    // The editor takes one page: with several selected its menu entry is off, and the user
    // clicks the page's thumbnail to have it alone.
    if (!Window->mnuEditPage->isEnabled()) {
      ClickThumbnail(*Window, page);
      said = "click " + PageNumber(page) + "'s thumbnail, " + said;
    }
    if (!Window->mnuEditPage->isEnabled())
      return said + " (passed over: Page > Edit page is off)";
    using TOp = TWalkModel::TGridOp;
    std::vector<TOp> ops;
    kestrava::test::TWhenShown<TfrmMainEd> editing([&](TfrmMainEd& editor) {
      int32_t width = Model.Page(page).State.Width, height = Model.Page(page).State.Height;
      for (int32_t k = 1 + static_cast<int32_t>(Pick(2)); k > 0; --k) {
        const uint32_t pick = Pick(9);
        // Quarter turns each way twice as often as the other changes.
        const uint32_t kind = pick < 4 ? pick / 2 : pick - 2;
        if (kind < 3) {
          static const std::pair<const char*, int32_t> kTurns[] = {
              {"btn90anticlock", 1}, {"btn90clock", 3}, {"btn180", 2}};
          const auto& [button, quarters] = kTurns[kind];
          ClickEditorButton(editor, button);
          ops.push_back({TOp::TKind::Turn, quarters});
          if (quarters != 2) std::swap(width, height);
          said += std::string(" ") + button;
        } else if (kind < 5) {
          const char* item = kind == 3 ? "mnuFlip" : "mnuMirror";
          editor.Action(item)->trigger();
          ops.push_back({TOp::TKind::Mirror, 0, kind == 3 ? 1 : 0});
          said += std::string(" ") + item;
        } else if (kind == 5 && ops.empty()) {
          // An area dragged with the selection tool, kept clear of the objects' edges.
          const double slack = 2 * 100.0 / editor.IE1->GetZoom() + 2;
          const auto x1 = static_cast<int32_t>((0.05 + 0.4 * Share()) * width),
                     y1 = static_cast<int32_t>((0.05 + 0.4 * Share()) * height),
                     x2 = static_cast<int32_t>((0.55 + 0.4 * Share()) * width),
                     y2 = static_cast<int32_t>((0.55 + 0.4 * Share()) * height);
          if (!Model.ClearOfEdges(page, TWalkRect{double(x1), double(y1), double(x2), double(y2)},
                                  slack))
            continue;
          EditorDrag(editor, QPoint(x1, y1), QPoint(x2, y2));
          const TIEMask& mask = *editor.IE1->GetSelectionMask();
          if (mask.IsEmpty()) continue;
          const TOp crop{TOp::TKind::Crop, 0, 0, mask.GetX1(), mask.GetY1(),
                         mask.GetX2() - mask.GetX1() + 1, mask.GetY2() - mask.GetY1() + 1};
          editor.mnuMEditClick();
          editor.Action("mnuCrop")->trigger();
          ops.push_back(crop);
          width = crop.Width;
          height = crop.Height;
          said += " an area from (" + std::to_string(crop.Left) + "," + std::to_string(crop.Top) +
                  ") of " + SizeText(crop.Width, crop.Height) + " dragged, mnuCrop";
        } else {
          const int32_t newWidth = width * static_cast<int32_t>(60 + Pick(30)) / 100;
          const auto newHeight =
              static_cast<int32_t>(std::nearbyint(double(newWidth) * height / width));
          if (newWidth < 4 || newHeight < 4) continue;
          kestrava::test::TWhenShown<TfrmResizeMain> resizing([newWidth](TfrmResizeMain& d) {
            d.E1->setFocus();
            d.E1->selectAll();
            QTest::keyClicks(d.E1, QString::number(newWidth));
            QTest::mouseClick(d.btnOK, Qt::LeftButton);
          });
          editor.Action("mnuResize")->trigger();
          EXPECT_TRUE(resizing.Shown) << "the editor's resize dialog did not show";
          ops.push_back({TOp::TKind::Resize, 0, 0, 0, 0, newWidth, newHeight});
          width = newWidth;
          height = newHeight;
          said += " mnuResize to " + std::to_string(newWidth) + " wide";
        }
      }
      if (ops.size() == 2 && ops.back().Kind != TOp::TKind::Crop &&
          ops.back().Kind != TOp::TKind::Resize && Pick(3) == 0) {
        ClickEditorButton(editor, "btnUndo");
        ops.pop_back();
        said += " btnUndo";
      }
      if (ops.empty()) {
        editor.Action("mnuExit")->trigger();
        said += " mnuExit";
        return;
      }
      ClickEditorButton(editor, "btnApply");
      said += " btnApply";
    });
    Window->mnuEditPage->trigger();
    EXPECT_TRUE(editing.Shown) << "the page editor did not show";
    EndObjectEdits();
    if (!ops.empty() && !Done({page}, true).empty()) {
      Model.EditGrid(page, ops);
      PixelPagesOfStep = 1;
    }
    if (!Full && Shown.empty() && !ops.empty() && Pick(2) == 0) said += "; then " + Undo();
    return said;
  }

  // --- Undo and saves ---

  std::string Undo() {
    Activate();
    const bool objectEdit = Model.ObjectEdits() > 0;
    QTest::keyClick(Window, Qt::Key_Z, Qt::ControlModifier);
    // An Undo that says it could not put its pages back changes nothing; one of a step shows
    // the page anew.
    if (Shown.empty()) Model.Undo();
    if (!objectEdit) EndObjectEdits();
    return objectEdit ? "Ctrl+Z (an object edit)" : "Ctrl+Z";
  }

  std::string Save() {
    if (Full) return "(Ctrl+S passed over: the temporary folder is full)";
    Activate();
    QTest::keyClick(Window, Qt::Key_S, Qt::ControlModifier);
    WaitUntilLoaded(*Window);
    if (Window->SaveFailed) return "Ctrl+S (failed)";
    Model.Saved();
    SavedFile = Window->Doc.DocFileName;
    return "Ctrl+S";
  }

  std::string SaveAs() {
    if (Full) return "(Save as passed over: the temporary folder is full)";
    const std::string name = (Dir / ("walk" + std::to_string(Steps.size() + 1) + ".tif")).string();
    kestrava::test::SaveAsThroughTheDialog(*Window, name);
    WaitUntilLoaded(*Window);
    Activate();
    if (Window->SaveAsFailed)
      return "File > Save as " + fs::path(name).filename().string() + " (failed)";
    Model.Saved();
    SavedFile = name;
    return "File > Save as " + fs::path(name).filename().string();
  }

  // --- The model's side of object edits ---

  void AddObject(TWalkObject object) {
    object.Step = static_cast<int32_t>(Steps.size() + 1);
    Model.AddObject(ShownPage(), object);
  }
  // The page view's object edits last while the page stays shown: a step that shows a page anew
  // (a command on the pages, another page chosen, an Undo of a step) ends them.
  void EndObjectEdits() { Model.EndObjectEdits(); }

  // count steps, each picked by its weight; in some walks the temporary folder fills at one
  // step and empties at a later one.
  void Walk(int32_t count) {
    struct TStep {
      int32_t Weight;
      std::string (RandomWalkTest::*Run)();
    };
    const TStep steps[] = {
        {5, &RandomWalkTest::SelectPage},   {2, &RandomWalkTest::SelectAll},
        {2, &RandomWalkTest::LookAway},     {3, &RandomWalkTest::Turn},
        {1, &RandomWalkTest::Delete},       {1, &RandomWalkTest::Insert},
        {2, &RandomWalkTest::Move},         {1, &RandomWalkTest::Divide},
        {1, &RandomWalkTest::Resize},       {1, &RandomWalkTest::Deskew},
        {3, &RandomWalkTest::DrawBox},      {1, &RandomWalkTest::BoxOnFax},
        {2, &RandomWalkTest::DrawText},     {1, &RandomWalkTest::DrawFreehand},
        {2, &RandomWalkTest::AddNote},      {2, &RandomWalkTest::MoveObject},
        {1, &RandomWalkTest::DeleteObject}, {1, &RandomWalkTest::ResizeObject},
        {1, &RandomWalkTest::Crop},         {1, &RandomWalkTest::CutArea},
        {1, &RandomWalkTest::SetPassword},  {1, &RandomWalkTest::SetDpi},
        {1, &RandomWalkTest::JpegDpi},      {1, &RandomWalkTest::PageName},
        {1, &RandomWalkTest::IptcTitle},    {1, &RandomWalkTest::Stamp},
        {3, &RandomWalkTest::PageEditor},   {1, &RandomWalkTest::PastePicture},
        {1, &RandomWalkTest::DescribedPaste}, {3, &RandomWalkTest::FloatingPaste},
        {1, &RandomWalkTest::MapRoundTrip}, {6, &RandomWalkTest::Undo},
        {2, &RandomWalkTest::Save},         {1, &RandomWalkTest::SaveAs},
    };
    int32_t total = 0;
    for (const TStep& step : steps) total += step.Weight;
    const TStep undo{1, &RandomWalkTest::Undo};
    // In one walk in two the temporary folder fills part of the way, at a step picked at random
    // or right after the first step that changed the pixels of several pages. At a random step
    // every file stops at a size that lets nothing through, or only the backups of small pages
    // and the property backups, or at the size the page store has then; after a step of several
    // pages always at the store's size (pages' pixels fit into the room it has left, and no
    // more: an Undo of those pages finds room for some of them, or all, or none).
    constexpr int32_t kAfterSeveralPages = -2;
    int32_t fullFrom = -1, fullUntil = -1;
    int64_t fullBytes = 0;
    bool fullAfterSeveralPages = false;
    if (Pick(2) == 0) {
      fullFrom = Pick(2) == 0 ? kAfterSeveralPages
                              : static_cast<int32_t>(Pick(static_cast<uint32_t>(count)));
      fullUntil = fullFrom + 4 + static_cast<int32_t>(Pick(8));
      // -1: the size the page store has taken: pixels fit where it has room left, and no more.
      static const int64_t kLimits[] = {16, 24 << 10, 160 << 10, -1};
      fullBytes = kLimits[Pick(4)];
    }
    for (int32_t k = 0; k < count; ++k) {
      if (fullFrom == kAfterSeveralPages && PixelPagesOfStep > 1) {
        fullUntil += k - fullFrom;
        fullFrom = k;
        fullAfterSeveralPages = true;
        fullBytes = -1;
      }
      if (k == fullFrom) {
        // What the window does in the background ends first: where the folder fills is where
        // the walk is, not where that work had come to.
        WaitUntilLoaded(*Window);
        QCoreApplication::processEvents();
        if (fullBytes < 0) fullBytes = Window->VavodIvMView1->Images().GetPlannedSize();
        Full.emplace(fullBytes);
        Steps.push_back("   (the temporary folder fills: no file grows past " +
                        std::to_string(fullBytes) + " bytes)");
      }
      if (k == fullUntil && Full) {
        Full.reset();
        Steps.push_back("   (the temporary folder has room again)");
      }
      auto chosen = static_cast<int32_t>(Pick(static_cast<uint32_t>(total)));
      const TStep* step = steps;
      while (chosen >= step->Weight) chosen -= (step++)->Weight;
      // The user first tries to undo the last step on the full folder: always when that step
      // changed the pixels of several pages, else half the time.
      if (k == fullFrom && (Pick(2) == 0 || fullAfterSeveralPages)) step = &undo;
      Shown.clear();
      PixelPagesOfStep = 0;
      const std::string did = (this->*step->Run)();
      QCoreApplication::processEvents();
      std::string line = std::to_string(k + 1) + ". " + did + "  [" + std::to_string(Pages()) +
                         " pages, " + PageNumber(ShownPage()) + " shown, " +
                         std::to_string(Window->History.Count()) + " undo lines]";
      for (const std::string& message : Shown) line += "\n     the window said: " + message;
      if (std::getenv("KESTRAVA_WALK_SHOW") != nullptr) line += Shows();
      Steps.push_back(line);
      ExpectWindowFollowsTheModel();
      ASSERT_FALSE(HasFailure()) << line;
      if (SavedFile) {
        ExpectSavedFile(*SavedFile);
        SavedFile.reset();
        ASSERT_FALSE(HasFailure()) << line;
      }
    }
    Full.reset();
  }

  // What KESTRAVA_WALK_SHOW adds to a step's line: the objects of the page shown, the object
  // edits Undo would take, and each page's size in the window and in the model.
  std::string Shows() const {
    std::string line;
    if (ShownPage() >= 0) {
      line += "\n     objects:";
      for (const TFoundObject& o :
           ObjectsOf(*Window->VavodIvMView1->GetMIO().GetParams(ShownPage())).Objects)
        line += " " + ObjectText(o);
      line += ", " + std::to_string(View->GetObjUndoCount()) + " object edits";
    }
    line += "\n     sizes (window/model):";
    for (int32_t i = 0; i < Pages(); ++i) {
      line += " " + std::to_string(Window->VavodIvMView1->ImageOriginalWidth(i)) + "x" +
              std::to_string(Window->VavodIvMView1->ImageOriginalHeight(i)) + "/" +
              std::to_string(Model.Page(i).State.Width) + "x" +
              std::to_string(Model.Page(i).State.Height);
    }
    return line;
  }

  // --- Checks ---

  // After every step: the window's pages in number and size, its undo log, its object edits and
  // its modified mark are the model's, and each page has the objects (their texts aside),
  // password, resolutions, name and IPTC title the model says.
  void ExpectWindowFollowsTheModel() {
    ASSERT_EQ(Pages(), Model.Count()) << "pages";
    for (int32_t i = 0; i < Pages(); ++i) {
      const TWalkPage& page = Model.Page(i);
      EXPECT_GT(Window->VavodIvMView1->ImageOriginalWidth(i) *
                    Window->VavodIvMView1->ImageOriginalHeight(i),
                0)
          << PageNumber(i) << " holds no pixels";
      if (page.State.SizeKnown) {
        EXPECT_EQ(Window->VavodIvMView1->ImageOriginalWidth(i), page.State.Width)
            << PageNumber(i) << "'s width";
        EXPECT_EQ(Window->VavodIvMView1->ImageOriginalHeight(i), page.State.Height)
            << PageNumber(i) << "'s height";
      }
      ExpectObjects(ObjectsOf(*Window->VavodIvMView1->GetMIO().GetParams(i)), page,
                    "the window's " + PageNumber(i), false);
      const TPageProperties& held = Window->PageProperties[i];
      EXPECT_EQ(held.PageDpiX, page.DpiX) << PageNumber(i) << "'s x resolution";
      EXPECT_EQ(held.PageDpiY, page.DpiY) << PageNumber(i) << "'s y resolution";
      EXPECT_EQ(held.PageName, page.Name) << PageNumber(i) << "'s name";
      EXPECT_EQ(held.PageIPTCTitle, page.Title) << PageNumber(i) << "'s IPTC title";
    }
    EXPECT_EQ(Window->History.Count(), Model.UndoLines()) << "lines of the undo log";
    EXPECT_EQ(View->GetObjUndoCount(), Model.ObjectEdits()) << "object edits Undo takes first";
    EXPECT_EQ(Window->Doc.Modified, Model.Modified) << "the modified mark";
  }

  std::string Describe(int32_t index) const {
    const TWalkPage& page = Model.Page(index);
    std::string said = PageNumber(index) + " (";
    said +=
        page.Origin >= 0 ? "made page " + std::to_string(page.Origin + 1) : "a page the walk made";
    const kestrava::test::TWalkPixelMap& map = page.State.Map;
    if (page.State.Pixels == TWalkPixels::Loaded &&
        (map.Xx != 1 || map.Yy != 1 || map.X0 != 0 || map.Y0 != 0))
      said += ", its pixels turned or cut";
    if (page.State.Pixels == TWalkPixels::Drawn) said += ", pixels drawn anew";
    if (page.State.Pixels == TWalkPixels::Loaded && page.State.Picture >= 0)
      said += ", a picture pasted over it";
    if (!page.State.Overlays.empty())
      said += ", " + std::to_string(page.State.Overlays.size()) + " picture(s) pasted into it";
    if (page.State.Pixels == TWalkPixels::White) said += ", white";
    if (page.StoredImageData()) said += ", stored image data kept";
    if (page.DpiX != page.LoadedDpiX || page.DpiY != page.LoadedDpiY)
      said +=
          ", resolutions set to " + std::to_string(page.DpiX) + " x " + std::to_string(page.DpiY);
    if (!page.Objects.empty()) said += ", " + std::to_string(page.Objects.size()) + " object(s)";
    if (page.Password) said += ", a password";
    if (!page.Touched) said += ", untouched";
    return said + ")";
  }

  // The page's pixels in the window against the model's, and against a file's page decoded by
  // Pillow; tolerance: how far apart the two may lie and why.
  struct TTolerance {
    int32_t Largest = 0;
    double Block = 0;
    std::string Why = "lossless";
    bool Brightness = false;  // compared by brightness alone
  };
  // A page the save encodes again as JPEG: its blocks may move about as far as libtiff's own
  // encoder moves them at the page's quality (a quarter more and three levels, for the two
  // encoders' rounding), at least as far as kJpegBlockLevels.
  TTolerance JpegAgain(int32_t index, const TRgbPixels& window) const {
    const int32_t quality = Window->VavodIvMView1->GetMIO().GetParams(index)->TIFF_JPEGQuality;
    const TRgbPixels libtiff = kestrava::test::LibtiffJpegOf(window, quality);
    EXPECT_FALSE(libtiff.Rgb.empty()) << "libtiff's encoder did not give the page back";
    const double moved = kestrava::test::Difference(window, libtiff).BlockLargest;
    std::ostringstream why;
    why << "encoded again as JPEG at quality " << quality << ", which moves a block by " << moved
        << " through libtiff's encoder";
    return {255, std::max(kJpegBlockLevels, moved * 1.25 + 3), why.str()};
  }
  static void ExpectClose(const TRgbPixels& a, const TRgbPixels& b, const TTolerance& t,
                          const std::string& what) {
    ExpectClose(kestrava::test::Difference(a, b, t.Brightness), t, what);
  }
  static void ExpectClose(const TPixelDifference& d, const TTolerance& t, const std::string& what) {
    EXPECT_TRUE(d.SameSize && d.Largest <= t.Largest && d.BlockLargest <= t.Block)
        << what << ": " << d.Text() << " (allowed: " << t.Largest << ", of a block " << t.Block
        << ", " << t.Why << ")";
  }
  // How far a block of the window's page may move when the save puts the page into black and
  // white at its mean brightness: a pixel darker than the mean becomes black, one as bright or
  // brighter white, so no pixel moves further than the mean lies from black or from white (a
  // pixel or two of slack for the save's own grey weights and rounding).
  static double BilevelBlockLevels(const TRgbPixels& window) {
    const size_t count = static_cast<size_t>(window.Width) * static_cast<size_t>(window.Height);
    if (count == 0) return kBilevelBlockLevels;
    double sum = 0;
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* rgb = window.Rgb.data() + i * 3;
      sum += (299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2]) / 1000.0;
    }
    const double mean = sum / static_cast<double>(count);
    return std::max(kBilevelBlockLevels, std::max(mean, 255 - mean) + 2);
  }
  // Two decodings of one page's pixels, as the window holds them and as a file's page: JPEG
  // decoders apart; a page the walk drew anew and whose save encodes it again as JPEG or into
  // the fewer colours of its format moves more.
  TTolerance Between(int32_t index, const TRgbPixels& window, bool fileIsJpeg, bool sameStoredData,
                     const std::optional<TTolerance>& jpegAgain) const {
    const TWalkPage& page = Model.Page(index);
    const TPageProperties& held = Window->PageProperties[index];
    if (fileIsJpeg && sameStoredData)
      return {kDecodersLevels, kDecodersLevels, "one JPEG stream, two decoders"};
    if (fileIsJpeg) return jpegAgain ? *jpegAgain : JpegAgain(index, window);
    if (page.State.Pixels == TWalkPixels::Drawn && held.PageSamplesPerPixel == 1 &&
        held.PageBitsPerSample == 1)
      return {255, BilevelBlockLevels(window), "drawn pixels put into black and white", true};
    if (page.State.Pixels == TWalkPixels::Drawn && held.PageSamplesPerPixel == 1)
      return {255, kPaletteBlockLevels, "drawn pixels put into the page's fewer colours"};
    return {};
  }

  // After a save: the window, and the saved file, against the model and against each other.
  void ExpectSavedFile(const std::string& file) {
    SCOPED_TRACE("the file saved, " + fs::path(file).filename().string());
    const std::vector<TPagePixels> pixels = WindowPixels();
    ExpectWindowHoldsTheModel(pixels);
    ExpectFileHoldsTheModel(file, pixels);
    ExpectLibtiffReadsEveryPage(file);
  }

  // A page's pixels as the window holds them, and as the model says they are (where it knows).
  struct TPagePixels {
    TRgbPixels Window;
    std::optional<TRgbPixels> Expected;
    bool RowSlack = false;
  };
  std::vector<TPagePixels> WindowPixels() {
    std::vector<TPagePixels> pages(static_cast<size_t>(Pages()));
    for (int32_t i = 0; i < Pages(); ++i) {
      TPagePixels& p = pages[static_cast<size_t>(i)];
      TIEBitmap image;
      EXPECT_TRUE(Window->VavodIvMView1->CopyToIEBitmap(i, image)) << PageNumber(i);
      p.Window = kestrava::test::RgbOf(image);
      TRgbPixels expected;
      if (kestrava::test::ExpectedPixels(Model.Page(i), MadePixels, Pictures, expected,
                                         p.RowSlack))
        p.Expected = std::move(expected);
    }
    return pages;
  }

  void ExpectWindowHoldsTheModel(const std::vector<TPagePixels>& pixels) {
    for (int32_t i = 0; i < Pages(); ++i) {
      SCOPED_TRACE("the window's " + Describe(i));
      const TWalkPage& page = Model.Page(i);
      const TPageProperties& held = Window->PageProperties[i];
      EXPECT_EQ(held.PageDpiX, page.DpiX);
      EXPECT_EQ(held.PageDpiY, page.DpiY);
      EXPECT_EQ(held.PageName, page.Name);
      EXPECT_EQ(held.PageIPTCTitle, page.Title);
      ExpectObjects(ObjectsOf(*Window->VavodIvMView1->GetMIO().GetParams(i)), page, "the window");
      const TPagePixels& p = pixels[static_cast<size_t>(i)];
      if (!p.Expected) continue;
      // Our decoder against Pillow's on the JPEG pages.
      const bool jpeg =
          page.State.Pixels == TWalkPixels::Loaded && MadeKind(page.Origin) == TMadeKind::Jpeg;
      ExpectClose(
          kestrava::test::DifferenceFromModel(page, MadePixels, Pictures, *p.Expected, p.RowSlack,
                                              p.Window),
          jpeg ? TTolerance{kDecodersLevels, kDecodersLevels, "one JPEG stream, two decoders"}
               : TTolerance{},
          "the pixels against the model's");
    }
  }

  // A saved page's descriptive tags against its made page's, as Pillow reads both: the tags of
  // its directory that describe it all kept, its EXIF block no field the made page lacked and
  // the version and date it had, its GPS block and XMP the made page's, its IPTC block the made
  // page's datasets with the title the model has (the record's version and the source, which
  // the program sets, aside).
  void ExpectTagsOf(const std::vector<std::string>& saved, const TWalkPage& page) const {
    const std::vector<std::string>& made = MadeTags[static_cast<size_t>(page.TagsOf)];
    const auto group = [](const std::vector<std::string>& lines, const std::string& name) {
      std::vector<std::string> in;
      for (const std::string& line : lines) {
        if (line.rfind(name + " ", 0) == 0) in.push_back(line);
      }
      return in;
    };
    EXPECT_EQ(group(saved, "ifd"), group(made, "ifd")) << "the tags that describe the page";
    EXPECT_EQ(group(saved, "gps"), group(made, "gps")) << "the GPS block";
    const std::vector<std::string> exif = group(saved, "exif"), madeExif = group(made, "exif");
    for (const std::string& line : exif) {
      EXPECT_TRUE(std::find(madeExif.begin(), madeExif.end(), line) != madeExif.end())
          << "an EXIF field the made page did not hold: " << line;
    }
    for (const std::string& line : madeExif) {
      if (line.rfind("exif 36864=", 0) == 0 || line.rfind("exif 36867=", 0) == 0) {
        EXPECT_TRUE(std::find(exif.begin(), exif.end(), line) != exif.end())
            << "the EXIF field lost: " << line;
      }
    }
    EXPECT_EQ(group(saved, "xmp"), group(made, "xmp")) << "the XMP's creators";
    const auto iptc = [&group](const std::vector<std::string>& lines) {
      std::vector<std::string> in = group(lines, "iptc");
      std::erase_if(in, [](const std::string& line) {
        return line.rfind("iptc 0=", 0) == 0 || line.rfind("iptc 5=", 0) == 0 ||
               line.rfind("iptc 115=", 0) == 0;
      });
      return in;
    };
    EXPECT_EQ(iptc(saved), iptc(made)) << "the IPTC block's datasets";
    std::vector<std::string> titles;
    for (const std::string& line : saved) {
      if (line.rfind("iptc 5=", 0) == 0) titles.push_back(line);
    }
    EXPECT_EQ(titles, page.Title.empty() ? std::vector<std::string>{}
                                         : std::vector<std::string>{"iptc 5=b'" + page.Title + "'"})
        << "the IPTC block's title";
  }

  // Page by page, with tiffdump, Pillow and our reader: the directory's size and resolutions
  // (the page as large in inches as the model's), the annotation tags, the stored image data of
  // a page whose pixels are its file's own, the objects, names and title our reader finds, and
  // the pixels against the model's and the window's.
  void ExpectFileHoldsTheModel(const std::string& file, const std::vector<TPagePixels>& pixels) {
    const std::vector<std::string> dumped = kestrava::test::TiffDumpDirectories(file);
    ASSERT_EQ(static_cast<int32_t>(dumped.size()), Model.Count()) << "tiffdump's directories";
    const std::vector<TRgbPixels> decoded = kestrava::test::PillowPages(file);
    ASSERT_EQ(static_cast<int32_t>(decoded.size()), Model.Count()) << "pages Pillow decodes";
    const std::vector<std::vector<std::string>> tags = DescriptiveTags(file);
    ASSERT_EQ(static_cast<int32_t>(tags.size()), Model.Count()) << "pages whose tags Pillow reads";
    TIEMViewStore strip;
    // Read as the window reads it: with the window's "Auto adjust DPI".
    strip.GetMIO().AutoAdjustDPI = Window->Settings.DPI;
    strip.GetMIO().LoadFromFileTIFF(file);
    ASSERT_EQ(strip.ImageCount(), Model.Count()) << "pages our reader reads";
    const std::vector<unsigned char> bytes = kestrava::test::ReadFileBytes(file);
    const std::vector<std::string> directories = kestrava::test::DirectoriesWithoutOffsets(file);
    ASSERT_EQ(static_cast<int32_t>(directories.size()), Model.Count());
    const TDefaultCompressions defaults{Window->Settings.DefColorCompression,
                                        Window->Settings.DefGrayCompression,
                                        Window->Settings.DefBWCompression};
    for (int32_t i = 0; i < Model.Count(); ++i) {
      SCOPED_TRACE("the file's " + Describe(i));
      const TWalkPage& page = Model.Page(i);
      const std::string& directory = dumped[static_cast<size_t>(i)];
      const auto number = [&directory](int32_t tag) {
        const std::vector<double> values = kestrava::test::TiffDumpNumbersIn(directory, tag);
        return values.size() == 1 ? values[0] : -1.0;
      };
      const auto width = static_cast<int32_t>(number(kTagWidth)),
                 height = static_cast<int32_t>(number(kTagHeight));
      const double dpiX = number(kTagXResolution), dpiY = number(kTagYResolution);
      const bool jpeg = number(kTagCompression) == kCompressionJpeg;
      const std::vector<unsigned char> strips = kestrava::test::TiffStripBytesIn(directory, bytes);
      const bool sameStoredData =
          page.Origin >= 0 && strips == MadeStrips[static_cast<size_t>(page.Origin)];

      // A page the window made square at its load may be kept as its file stores it while
      // nothing about it changed; once anything did, it is written as the window holds it:
      // pixels, resolutions and objects in one grid.
      const bool keptAsStored = page.AdjustedAtLoad && width == kFaxWidth && height == kFaxHeight;
      if (keptAsStored) {
        EXPECT_TRUE(page.State.AsLoaded && page.Objects.empty() && !page.Password &&
                    page.DpiX == page.LoadedDpiX && page.DpiY == page.LoadedDpiY)
            << "written with its stored rows and resolutions, though the window's page changed "
               "since the load";
        EXPECT_EQ(dpiX, kFaxDpiX);
        EXPECT_EQ(dpiY, kFaxDpiY);
        EXPECT_TRUE(sameStoredData) << "not its stored image data";
      } else {
        if (page.State.SizeKnown) {
          EXPECT_EQ(width, page.State.Width) << "tiffdump's width";
          EXPECT_EQ(height, page.State.Height) << "tiffdump's height";
        }
        // A page as it was loaded may keep its stored directory (an untouched one does, checked
        // below), a resolution that cannot be used among it; once anything about it changed, it
        // is written at the resolution the window shows.
        const bool asLoaded = page.StoredImageData() && page.DpiX == page.LoadedDpiX &&
                              page.DpiY == page.LoadedDpiY && page.Name.empty() &&
                              page.Title.empty() && page.Objects.empty() && !page.Password;
        const bool storedResolution = page.Origin == kUnusableDpiPage && dpiX == 0 && dpiY == 72;
        EXPECT_TRUE(!storedResolution || asLoaded)
            << "the stored resolution that cannot be used written for a page changed since";
        if (!storedResolution) {
          EXPECT_EQ(dpiX, page.DpiX) << "tiffdump's x resolution";
          EXPECT_EQ(dpiY, page.DpiY) << "tiffdump's y resolution";
        }
      }
      if (page.State.SizeKnown && dpiX > 0 && dpiY > 0) {
        EXPECT_NEAR(width / dpiX, double(page.State.Width) / page.DpiX, 0.01) << "inches wide";
        EXPECT_NEAR(height / dpiY, double(page.State.Height) / page.DpiY, 0.01) << "inches high";
      }
      if (!page.Touched && page.Origin >= 0) {
        EXPECT_EQ(Lines(directories[static_cast<size_t>(i)]),
                  Lines(MadeDirectories[static_cast<size_t>(page.Origin)]))
            << "an untouched page with a directory of its own";
      }
      if (page.TagsOf >= 0) ExpectTagsOf(tags[static_cast<size_t>(i)], page);
      if (page.StoredImageData()) {
        EXPECT_TRUE(sameStoredData)
            << "its pixels are its file's own, but the file's image data is not the made page's:"
            << " compression " << number(kTagCompression) << ", " << number(kTagBitsPerSample)
            << " bits, predictor " << number(kTagPredictor) << ", " << strips.size()
            << " bytes of strips, the made page's "
            << MadeStrips[static_cast<size_t>(page.Origin)].size();
      }
      EXPECT_EQ(kestrava::test::TiffDumpTagIn(directory, kAnnotTagProtected).has_value(),
                page.Password)
          << "the protected annotation tag";
      EXPECT_EQ(kestrava::test::TiffDumpTagIn(directory, kAnnotTagStandard).has_value(),
                !page.Password && !page.Objects.empty())
          << "the annotation tag";
      // Map coordinates fit only the grid they were stored for: they stay while the page's
      // pixels lie in it, and go once a step moved them into another.
      const bool mapped = page.TagsOf >= 0 && MadeMapped[static_cast<size_t>(page.TagsOf)] &&
                          page.State.GridAsLoaded;
      for (const int32_t tag : {kTagPixelScale, kTagTiePoint}) {
        EXPECT_EQ(kestrava::test::TiffDumpTagIn(directory, tag).has_value(), mapped)
            << "the map coordinates' tag " << tag;
      }

      // Our reader: objects and properties, and a size as the window's.
      TIOParamsVals& record = *strip.GetMIO().GetParams(i);
      TPageProperties read;
      ReadTIFFParameters(record, defaults, read);
      ExpectObjects(ObjectsOf(record), page, "the file");
      EXPECT_EQ(read.PageName, page.Name);
      EXPECT_EQ(read.PageIPTCTitle, page.Title);
      if (page.State.SizeKnown) {
        EXPECT_EQ(strip.ImageOriginalWidth(i), page.State.Width) << "the width our reader reads";
        EXPECT_EQ(strip.ImageOriginalHeight(i), page.State.Height) << "the height our reader reads";
      }

      // Pixels: Pillow's against the model's and the window's, and ours against the window's.
      const TRgbPixels& pillow = decoded[static_cast<size_t>(i)];
      TIEBitmap reread;
      ASSERT_TRUE(strip.CopyToIEBitmap(i, reread));
      const TPagePixels& held = pixels[static_cast<size_t>(i)];
      const TRgbPixels& window = held.Window;
      std::optional<TTolerance> jpegAgain;
      if (jpeg && !sameStoredData) jpegAgain = JpegAgain(i, window);
      if (keptAsStored) {
        ExpectClose(
            kestrava::test::Difference(MadePixels[static_cast<size_t>(page.Origin)], pillow), {},
            "Pillow's pixels against the made page's");
      } else {
        if (held.Expected) {
          const TTolerance t = jpegAgain ? *jpegAgain : TTolerance{};
          ExpectClose(kestrava::test::DifferenceFromModel(page, MadePixels, Pictures, *held.Expected,
                                                          held.RowSlack, pillow),
                      t, "Pillow's pixels against the model's");
        }
        ExpectClose(window, pillow, Between(i, window, jpeg, sameStoredData, jpegAgain),
                    "Pillow's pixels against the window's");
      }
      ExpectClose(window, kestrava::test::RgbOf(reread),
                  Between(i, window, jpeg && !sameStoredData, false, jpegAgain),
                  "our reader's pixels against the window's");
    }
  }

  // libtiff's tools read every page of the file without an error.
  void ExpectLibtiffReadsEveryPage(const std::string& file) {
    // Read apart: libtiff's warnings on standard error can fall into the middle of a line.
    std::string listed, warned;
    EXPECT_EQ(RunTool({"tiffinfo", file}, &listed), 0);
    RunTool({"tiffinfo", file}, &warned, kestrava::test::ToolOutput::Stderr);
    // Pages only: an EXIF or GPS block is listed as a directory within its page's.
    int32_t directories = 0;
    for (size_t at = listed.find("=== TIFF directory"); at != std::string::npos;
         at = listed.find("=== TIFF directory", at + 1))
      ++directories;
    EXPECT_EQ(directories, Pages()) << "tiffinfo's directories";
    EXPECT_EQ(warned.find("rror"), std::string::npos) << warned;
    std::string decoded;
    const fs::path rgba = Dir / "tiff2rgba.tif";
    EXPECT_EQ(RunTool({"tiff2rgba", "-c", "none", file, rgba.string()}, &decoded,
                      kestrava::test::ToolOutput::StdoutAndStderr),
              0)
        << decoded;
    EXPECT_EQ(decoded.find("rror"), std::string::npos) << decoded;
    fs::remove(rgba);
  }

  std::mt19937 Rng;
  std::vector<std::string> Steps;  // what the walk did, one line a step
  TWalkModel Model;
  std::vector<TRgbPixels> MadePixels;                  // the made pages as Pillow decodes them
  std::vector<std::vector<unsigned char>> MadeStrips;  // and their stored image data
  std::vector<std::string> MadeDirectories;            // and directories, as tiffdump prints them
  std::vector<std::vector<std::string>> MadeTags;      // and descriptive tags, EXIF and GPS
  std::vector<bool> MadeMapped;                        // and whether they have map coordinates
  std::vector<TRgbPixels> Pictures;                    // the pictures pasted
  std::optional<kestrava::test::FileSizeLimit> Full;   // while the temporary folder is full
  std::optional<std::string> SavedFile;                // the file the step saved
  int32_t PixelPagesOfStep = 0;                        // the pages whose pixels it changed
  bool AdjustDpi = true;                               // the window's "Auto adjust DPI"
  bool GpsOnly = false;                                // the first page has no EXIF block
  std::string Picture, ObjectStamp;                    // the stamps
};

TEST_P(RandomWalkTest, TheWindowAndItsSavedFilesHoldWhatTheModelSays) {
  if (!kestrava::test::HaveTools(
          {"tiffcp", "tiffset", "tiffdump", "tiffinfo", "tiff2rgba", "convert", "exiftool"}) ||
      !kestrava::test::HavePythonModules("PIL"))
    GTEST_SKIP() << "needs libtiff's tools, ImageMagick, exiftool and Pillow";
  // One walk in three runs with "Auto adjust DPI" off: the fax page is shown and kept at its
  // two resolutions. In one walk in two the first page has a GPS block and no EXIF block.
  std::mt19937 draw(GetParam());
  const bool adjust = draw() % 3 != 0;
  GpsOnly = draw() % 2 == 0;
  const std::string made = MakeWalkDocument(Dir.path(), GpsOnly);
  Picture = (Dir / "stamp.png").string();
  ASSERT_EQ(RunTool({"convert", "-size", "36x18", "gradient:blue-green", Picture}), 0);
  {
    TIEVectObjects layer;
    const int32_t box = layer.AddObjectFromTemplate();
    layer.SetObjKind(box, vokBox);
    layer.SetObjRect(box, TRect{0, 0, 29, 14});
    const int32_t line = layer.AddObjectFromTemplate();
    layer.SetObjKind(line, vokLine);
    layer.SetObjRect(line, TRect{0, 14, 29, 0});
    ObjectStamp = (Dir / "approved.iev").string();
    ASSERT_TRUE(layer.SaveObjectsToFile(ObjectStamp));
  }

  if (!adjust) {
    // A first start writes the settings the option is one of.
    Start({});
    kestrava::test::SetAutoAdjustDpi(Dir.path(), false);
  }

  // The model of the document as loaded, from Pillow and tiffdump: each page at its stored size
  // and resolutions (the program's default for both where one cannot be used), the fax page's
  // rows stretched so that its pixels are square when "Auto adjust DPI" is on.
  MadePixels = kestrava::test::PillowPages(made);
  ASSERT_EQ(MadePixels.size(), size_t{kestrava::test::kMixedPages + 1});
  MadeDirectories = kestrava::test::DirectoriesWithoutOffsets(made);
  for (const std::string& directory : kestrava::test::TiffDumpDirectories(made))
    MadeMapped.push_back(kestrava::test::TiffDumpTagIn(directory, kTagPixelScale).has_value());
  ASSERT_EQ(MadeMapped.size(), MadePixels.size());
  ASSERT_TRUE(MadeMapped[0]) << "the first page's map coordinates";
  MadeTags = DescriptiveTags(made);
  ASSERT_EQ(MadeTags.size(), MadePixels.size()) << "the made pages' tags, as Pillow reads them";
  for (const std::vector<std::string>& tags : MadeTags)
    ASSERT_EQ(std::count_if(tags.begin(), tags.end(),
                            [](const std::string& t) { return t.rfind("ifd ", 0) == 0; }),
              6)
        << "a made page lacks a descriptive tag";
  ASSERT_EQ(std::count_if(MadeTags[0].begin(), MadeTags[0].end(),
                          [](const std::string& t) { return t.rfind("gps ", 0) == 0; }),
            5)
      << "the first page's GPS block";
  for (const std::string& line : {std::string("xmp creator=b'") + kFirstPageCreator + "'",
                                 std::string("iptc 80=b'") + kFirstPageByLine + "'"})
    ASSERT_TRUE(std::find(MadeTags[0].begin(), MadeTags[0].end(), line) != MadeTags[0].end())
        << "the first page's XMP and IPTC: " << line;
  for (int32_t k = 0; k < static_cast<int32_t>(MadePixels.size()); ++k) {
    MadeStrips.push_back(kestrava::test::TiffStripBytes(made, k));
    const auto dpi = [&](int32_t tag) {
      return static_cast<int32_t>(
          std::lround(kestrava::test::TiffDumpTagNumbers(made, k, tag).at(0)));
    };
    int32_t dpiX = dpi(kTagXResolution), dpiY = dpi(kTagYResolution);
    if (dpiX < 2 || dpiY < 2) dpiX = dpiY = kDefaultDpi;
    const TRgbPixels& pixels = MadePixels[static_cast<size_t>(k)];
    const bool adjusted = adjust && dpiX != dpiY;
    const int32_t height =
        adjusted ? static_cast<int32_t>(int64_t{pixels.Height} * dpiX / dpiY) : pixels.Height;
    Model.AddLoadedPage(k, pixels.Width, height, dpiX, adjusted ? dpiX : dpiY, k == 0, adjusted);
  }

  const fs::path document = Dir / "walk.tif";
  fs::copy_file(made, document);
  auto window = StartOn(document.string());
  window->Settings.Backup = false;
  // The bitmap editor, as the program hands it pages.
  window->EditPageRoutine = ::EditPage;
  window->frmPasswordGet->Ask = [](TfrmPasswordGet& dialog) {
    dialog.Edit1->setText(kPassword);
    return true;
  };
  Activate();
  ClickThumbnail(*window, 0);
  ExpectWindowFollowsTheModel();
  ExpectWindowHoldsTheModel(WindowPixels());
  ASSERT_FALSE(HasFailure()) << "the window does not show the made document as the model has it";
  AdjustDpi = adjust;

  Rng.seed(GetParam());
  Walk(static_cast<int32_t>(25 + Pick(16)));
  if (HasFailure()) return;

  // Another page shown stores what is pending for the page left, then the last save.
  const int32_t last = ShownPage();
  ClickThumbnail(*window, last == 0 ? 1 : 0);
  EndObjectEdits();
  Shown.clear();
  Steps.push_back("then: click " + PageNumber(last == 0 ? 1 : 0) + "'s thumbnail, " + Save());
  for (const std::string& message : Shown) Steps.push_back("     the window said: " + message);
  EXPECT_FALSE(window->SaveFailed);
  ExpectWindowFollowsTheModel();
  ASSERT_TRUE(SavedFile.has_value());
  ExpectSavedFile(*SavedFile);
}

// The seeds KESTRAVA_WALK_SEEDS names, a list of seeds and ranges ("1-60", "8,22,600-674"): a
// change to the walk, or to the program, is tried on many more walks than CI runs. None when it
// is not set, or when an item is neither (said on standard error).
std::vector<uint32_t> SeedsAsked() {
  std::vector<uint32_t> seeds;
  const char* asked = std::getenv("KESTRAVA_WALK_SEEDS");
  if (asked == nullptr) return seeds;
  static const std::regex kItem(R"(\s*(\d{1,9})(?:\s*-\s*(\d{1,9}))?\s*)");
  std::istringstream items(asked);
  for (std::string item; std::getline(items, item, ',');) {
    std::smatch m;
    if (!std::regex_match(item, m, kItem)) {
      std::cerr << "KESTRAVA_WALK_SEEDS: \"" << item << "\" is neither a seed nor a range\n";
      return {};
    }
    const auto first = static_cast<uint32_t>(std::stoul(m[1].str()));
    const auto last = m[2].matched ? static_cast<uint32_t>(std::stoul(m[2].str())) : first;
    for (uint32_t seed = first; seed <= last; ++seed) seeds.push_back(seed);
  }
  return seeds;
}

// Each seed is one walk, the same on every machine (std::mt19937's numbers are fixed by the
// standard). The seeds CI runs (which fault each catches: at the top of this file), and those
// KESTRAVA_WALK_SEEDS asks for.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomWalkTest,
                         ::testing::Values(8u, 22u, 27u, 34u, 46u, 49u, 50u, 60u, 603u, 614u,
                                           623u, 630u));
INSTANTIATE_TEST_SUITE_P(Asked, RandomWalkTest, ::testing::ValuesIn(SeedsAsked()));

}  // namespace
