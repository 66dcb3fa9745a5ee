// Stamp placement without a window: the anchor arithmetic, burning a stamp into pages of each
// pixel format, annotation stamps of several objects, the stamp submenu's files and the file
// choice's filters.
#include "app/stamps/stamp_placement.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QApplication>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>

#include "annotations/imagingannot_objects.h"
#include "app/stamps/stamp_dialog.h"
#include "core/iebitmap.h"
#include "io/tiff/ieimagingannot.h"
#include "io/vavodivio.h"
#include "tests/support/qt_app.h"
#include "tests/support/set_up.h"
#include "tests/support/stamp_files.h"
#include "tests/support/test_support.h"
#include "tests/support/view_units.h"

namespace {

using kestrava::test::TempDir;

// One row of anchor arithmetic: page size W x H, stamp size w x h, the offsets, and the position
// they must give. The row is read both ways: Left and Top are expected from decoding the offsets,
// and the offsets are expected back from encoding Left and Top.
struct AnchorCase {
  const char* Name;
  int32_t Code, W, H, w, h, OffsetX, OffsetY, Left, Top;
};

TEST(StampPlacementTest, AnchorArithmeticPlacesAndInvertsForEveryCode) {
  // Bottom codes measure from the far edge, so an inward offset is negative: on the A4 row 2480 -
  // 827 - 20 = 1633 and 3508 - 207 - 20 = 3281. Centre codes halve the free space in integers:
  // (1000 - 201) / 2 = 399. With a stamp wider than the page, (100 - 105) / 2 must be -2; rounding
  // down would give -3.
  const AnchorCase cases[] = {
      {"centre of 1000 x 800", 5, 1000, 800, 201, 100, 0, 0, 399, 350},
      {"top left with offsets", 1, 1000, 800, 201, 100, 7, 9, 7, 9},
      {"centre column of a stamp 5 px wider truncates toward zero", 2, 100, 50, 105, 10, 0, 0, -2, 0},
      {"middle row of a stamp 5 px higher", 4, 50, 100, 10, 105, 0, 0, 0, -2},
      {"bottom right 20 px inside, A4", 9, 2480, 3508, 827, 207, -20, -20, 1633, 3281},
      {"bottom right 20 px inside, letter", 9, 2550, 3300, 827, 207, -20, -20, 1703, 3073},
      {"bottom right 20 px inside, small", 9, 300, 200, 100, 50, -20, -20, 180, 130},
      {"top right with its usual barcode offsets", 3, 1000, 800, 230, 88, -20, 20, 750, 20},
      {"bottom centre", 8, 1001, 800, 200, 100, 0, -10, 400, 690},
      {"unknown code anchors top left", 0, 1000, 800, 200, 100, 3, 4, 3, 4},
  };
  for (const AnchorCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const int32_t left = DecodePosX(c.Code, c.W, c.H, c.w, c.h, c.OffsetX, c.OffsetY);
    const int32_t top = DecodePosY(c.Code, c.W, c.H, c.w, c.h, c.OffsetX, c.OffsetY);
    EXPECT_EQ(left, c.Left);
    EXPECT_EQ(top, c.Top);
    // Encoding starts from the decoded position, so both directions must round the centre alike.
    // If one truncated and the other rounded down, the row decoding to -2 would come back with an
    // offset of 1 instead of 0, and a stamp would drift each time its position was stored.
    EXPECT_EQ(EncodePosX(c.Code, c.W, c.H, c.w, c.h, left, top), c.OffsetX);
    EXPECT_EQ(EncodePosY(c.Code, c.W, c.H, c.w, c.h, left, top), c.OffsetY);
  }
  // The X functions use only widths and X values, the Y functions only heights and Y values.
  EXPECT_EQ(DecodePosX(9, 1000, 1, 200, 1, -20, 12345), 780);
  // Here 800 - 100 - 20 = 680. The widths of 1 and the X offset of 12345 are there to spoil the
  // result if an X value ever leaked into the Y calculation.
  EXPECT_EQ(DecodePosY(9, 1, 800, 1, 100, 12345, -20), 680);
}

// Only the last extension counts, and it needs its dot: a name that merely contains .iev before
// another extension is a picture, and a bare "iev" has no extension at all.
TEST(StampPlacementTest, AnnotationFilesAreKnownByTheirExtensionInAnyCase) {
  EXPECT_TRUE(IsAnnotationStampFile("/a/b/stamp.iev"));
  EXPECT_TRUE(IsAnnotationStampFile("STAMP.IEV"));
  EXPECT_FALSE(IsAnnotationStampFile("stamp.iev.bmp"));
  EXPECT_FALSE(IsAnnotationStampFile("iev"));
}

// The rectangle of the pixels of page that differ from white; Left > Right when none does.
bool IsWhite(TIEBitmap& page, int32_t x, int32_t y) {
  const TIERGBTriple c = page.GetPixelAsRGB(x, y);
  return c.r == 255 && c.g == 255 && c.b == 255;
}

// Right and Bottom are inclusive, as in the expected rectangles of the tests, so a 30 pixel wide
// stamp at 150 ends at 179. The box starts inverted, at the page's size and -1, so the first pixel
// that isn't white sets all four sides.
TRect ChangedBox(TIEBitmap& page) {
  TRect box{page.GetWidth(), page.GetHeight(), -1, -1};
  for (int32_t y = 0; y < page.GetHeight(); ++y) {
    for (int32_t x = 0; x < page.GetWidth(); ++x) {
      if (IsWhite(page, x, y)) continue;
      box.Left = std::min(box.Left, x);
      box.Top = std::min(box.Top, y);
      box.Right = std::max(box.Right, x);
      box.Bottom = std::max(box.Bottom, y);
    }
  }
  return box;
}

void WhitePage(TIEBitmap& page, int32_t w, int32_t h, TIEPixelFormat format) {
  // The page is filled as 24-bit colour and converted afterwards, so that white is given once as a
  // colour and the conversion finds its value in each grey or 1-bit format.
  page.Allocate(w, h, ie24RGB);
  page.Fill(clWhite);
  page.SetPixelFormat(format);
}

void BlackStamp(TStampSource& stamp, int32_t w, int32_t h) {
  TIEBitmap picture(w, h, ie24RGB);
  picture.Fill(clBlack);
  stamp.SetImage(picture, rfNone);
}

// One burn on the same page and stamp. Placement holds the anchor code, the X and Y offsets, then
// a width and height, where 0 x 0 means the stamp's own size. Result and Converted go together:
// with KeepGrey false a page that isn't colour turns into ie24RGB and reports it, with KeepGrey
// true the format stays.
struct BurnCase {
  const char* Name;
  TIEPixelFormat Format;
  bool KeepGrey;
  TStampPlacement Placement;
  TIEPixelFormat Result;
  bool Converted;
  TRect Box;        // where the stamp's pixels are
  int32_t W, H;     // the page's size after
};

TEST(StampPlacementTest, BurntInStampsLandWhereTheAnchorSaysInTheirPagesFormat) {
  // A 200 x 150 white page and a black 30 x 20 stamp.
  const BurnCase cases[] = {
      {"colour page, bottom right 20 inside", ie24RGB, false, {9, -20, -20, 0, 0}, ie24RGB, false, {150, 110, 179, 129}, 200, 150},
      {"grey page from the stamp dialog becomes colour", ie8g, false, {5, 0, 0, 0, 0}, ie24RGB, true, {85, 65, 114, 84}, 200, 150},
      {"black-and-white page from the barcode dialog stays 1-bit", ie1g, true, {1, 10, 12, 0, 0}, ie1g, false, {10, 12, 39, 31}, 200, 150},
      {"8-bit grey page from the barcode dialog", ie8g, true, {3, -5, 5, 0, 0}, ie8g, false, {165, 5, 194, 24}, 200, 150},
      {"16-bit grey page from the barcode dialog", ie16g, true, {7, 0, 0, 0, 0}, ie16g, false, {0, 130, 29, 149}, 200, 150},
      {"black-and-white page from the stamp dialog becomes colour", ie1g, false, {1, 0, 0, 0, 0}, ie24RGB, true, {0, 0, 29, 19}, 200, 150},
      {"a size of its own is used", ie24RGB, false, {1, 5, 5, 60, 10}, ie24RGB, false, {5, 5, 64, 14}, 200, 150},
      {"past the right and bottom edges the page grows", ie24RGB, false, {9, 10, 15, 0, 0}, ie24RGB, false, {180, 145, 209, 164}, 210, 165},
      {"past the left and top edges the stamp is cut", ie24RGB, false, {1, -10, -5, 0, 0}, ie24RGB, false, {0, 0, 19, 14}, 200, 150},
  };
  for (const BurnCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIEBitmap page;
    WhitePage(page, 200, 150, c.Format);
    TStampSource stamp;
    BlackStamp(stamp, 30, 20);
    const TStampedPage done = BurnStamp(page, stamp, c.Placement, c.KeepGrey);
    ASSERT_TRUE(done.Done);
    EXPECT_EQ(page.GetPixelFormat(), c.Result);
    EXPECT_EQ(done.Converted, c.Converted);
    EXPECT_EQ(page.GetWidth(), c.W);
    EXPECT_EQ(page.GetHeight(), c.H);
    // The box is taken over the page's size after the burn, so for the growing case this also
    // requires the added strips to be white; black or unset pixels there would widen the box to
    // the page's edge.
    EXPECT_EQ(ChangedBox(page), c.Box);
  }
}

TEST(StampPlacementTest, AGreyStampOnABlackAndWhitePageIsDitheredNotThresholded) {
  TIEBitmap page;
  WhitePage(page, 64, 64, ie1g);
  TIEBitmap grey(32, 32, ie24RGB);
  // A flat mid grey tells the two methods apart: a threshold would turn the whole square black or
  // the whole square white, 1024 or 0 black pixels, while dithering mixes them.
  grey.Fill(0x808080);
  TStampSource stamp;
  stamp.SetImage(grey, rfNone);
  ASSERT_TRUE(BurnStamp(page, stamp, {1, 0, 0, 0, 0}, true).Done);
  ASSERT_EQ(page.GetPixelFormat(), ie1g);
  // The stamp sits at the top left in its own size, so counting the first 32 x 32 pixels covers it
  // exactly. Half of 1024 is 512, and the tolerance accepts 472 to 552.
  int32_t black = 0;
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) black += IsWhite(page, x, y) ? 0 : 1;
  // Half the pixels, give or take the error diffusion's edges.
  EXPECT_NEAR(black, 512, 40);
}

// An annotation file of a box at (10, 10)-(49, 29) and a line from (60, 40) to (89, 59): the
// box around them is 80 x 50.
std::string WriteTwoObjectStamp(const std::filesystem::path& folder) {
  TIEVectObjects layer;
  const int32_t box = layer.AddObjectFromTemplate();
  layer.SetObjKind(box, vokBox);
  layer.SetObjPenColor(box, clBlack);
  layer.SetObjPenWidth(box, 3);
  // The objects deliberately start away from the origin. The stamp's size must come from the box
  // around them, 10 to 89 and 10 to 59 inclusive, and not from the distance to (0, 0), which would
  // give 90 x 60.
  layer.SetObjRect(box, TRect{10, 10, 49, 29});
  const int32_t line = layer.AddObjectFromTemplate();
  layer.SetObjKind(line, vokLine);
  layer.SetObjPenColor(line, clBlack);
  layer.SetObjRect(line, TRect{60, 40, 89, 59});
  const std::string file = (folder / "two.iev").string();
  kestrava::test::RequireSetUp(layer.SaveObjectsToFile(file), "writing the stamp file");
  return file;
}

TEST(StampPlacementTest, AnAnnotationFileOfSeveralObjectsIsOneStampSizedByTheirBox) {
  kestrava::test::EnsureQtApplication<QApplication>();
  TempDir dir;
  TStampSource stamp;
  ASSERT_TRUE(stamp.Load(WriteTwoObjectStamp(dir.path())));
  ASSERT_TRUE(stamp.IsAnnotation());
  EXPECT_EQ(stamp.OwnWidth(), 80);
  EXPECT_EQ(stamp.OwnHeight(), 50);

  // Placed at twice its size, bottom right 10 inside a 400 x 300 page: the box 160 x 100 at
  // (230, 190), each object scaled with it.
  TIEImagingAnnot annotations;
  // The width and height given here replace the stamp's own 80 x 50. The anchor works with the
  // placed size: 400 - 160 - 10 = 230 and 300 - 100 - 10 = 190.
  const TStampPlacement placement{9, -10, -10, 160, 100};
  const TStampedPage done = AddStampObjects(annotations, 400, 300, stamp, placement);
  ASSERT_TRUE(done.Done);
  EXPECT_EQ(done.Rect, (TRect{230, 190, 389, 289}));
  TIEVectObjects stored;
  CreateVectObjects(annotations, &stored);
  ASSERT_EQ(stored.ObjectCount(), 2);
  // Each object is taken relative to the corner of the common box, doubled, then moved to (230,
  // 190). The box object starts at that corner and grows from 40 x 20 to 80 x 40. The line starts
  // 50 right and 30 down, so it lands at 230 + 100 = 330 and 190 + 60 = 250.
  EXPECT_EQ(stored.GetObjRect(stored.GetObjectHandle(0)), (TRect{230, 190, 309, 229}));
  EXPECT_EQ(stored.GetObjRect(stored.GetObjectHandle(1)), (TRect{330, 250, 389, 289}));

  // Burnt in: both objects are drawn, within the placed box.
  TIEBitmap page;
  WhitePage(page, 400, 300, ie24RGB);
  ASSERT_TRUE(BurnStamp(page, stamp, placement, false).Done);
  const TRect changed = ChangedBox(page);
  // The edges get a few pixels of play because drawn pen strokes need not end exactly on the
  // rectangle. The left edge comes from the box object and the right and bottom edges from the
  // line, so both must have been drawn.
  EXPECT_GE(changed.Left, 229);
  EXPECT_LE(changed.Left, 232);
  EXPECT_GE(changed.Right, 387);
  EXPECT_LE(changed.Right, 390);
  EXPECT_GE(changed.Bottom, 287);
  // The line runs from (330, 250) to (389, 289), so its middle is near (360, 270). The box object
  // ends at (309, 229) and can't have coloured this pixel.
  EXPECT_FALSE(IsWhite(page, 360, 270));  // on the line
}

TEST(StampPlacementTest, AnAnnotationStampKeepsThePagesObjectsAndMarker) {
  kestrava::test::EnsureQtApplication<QApplication>();
  kestrava::test::StartViewUnits();
  TempDir dir;
  TIEImagingAnnot annotations;
  {
    // The page starts with a text object carrying a marker and an ordinary box. Adding a stamp has
    // to carry both through unchanged and in order, since the checks below find them by position.
    TIEVectObjects page;
    const int32_t note = page.AddObjectFromTemplate();
    page.SetObjKind(note, vokText);
    page.SetObjText(note, "$pw$secret-marker");
    page.SetObjRect(note, TRect{1, 1, 40, 12});
    const int32_t box = page.AddObjectFromTemplate();
    page.SetObjKind(box, vokBox);
    page.SetObjRect(box, TRect{100, 100, 150, 140});
    BuildFromVectObjects(annotations, &page);
  }
  TIEBitmap picture(20, 10, ie24RGB);
  picture.Fill(clRed);
  const std::string pictureFile = (dir.path() / "red.bmp").string();
  {
    TVavodIvIO io(picture);
    io.SaveToFile(pictureFile);
  }
  TStampSource stamp;
  ASSERT_TRUE(stamp.Load(pictureFile));
  ASSERT_FALSE(stamp.IsAnnotation());
  ASSERT_TRUE(AddStampObjects(annotations, 300, 200, stamp, {5, 0, 0, 0, 0}).Done);
  TIEVectObjects stored;
  CreateVectObjects(annotations, &stored);
  // A picture stamp adds a single bitmap object behind the existing two. Its own 20 x 10 size
  // centred on 300 x 200 gives (300 - 20) / 2 = 140 and (200 - 10) / 2 = 95.
  ASSERT_EQ(stored.ObjectCount(), 3);
  EXPECT_EQ(stored.GetObjText(stored.GetObjectHandle(0)), "$pw$secret-marker");
  EXPECT_EQ(stored.GetObjRect(stored.GetObjectHandle(1)), (TRect{100, 100, 150, 140}));
  const int32_t placed = stored.GetObjectHandle(2);
  EXPECT_EQ(stored.GetObjKind(placed), vokBitmap);
  EXPECT_EQ(stored.GetObjRect(placed), (TRect{140, 95, 159, 104}));
  kestrava::test::StopViewUnits();
}

TEST(StampPlacementTest, AStampThatCannotBeReadIsEmpty) {
  TempDir dir;
  const std::filesystem::path junk = dir.path() / "junk.png";
  std::ofstream(junk) << "not a picture";
  const std::filesystem::path iev = dir.path() / "junk.iev";
  std::ofstream(iev) << "not objects";
  // Four ways to fail: wrong content under a picture extension, wrong content under the annotation
  // extension, a path that doesn't exist, and a folder. Each must leave the source empty, and
  // burning an empty source must report that nothing was done.
  for (const std::filesystem::path& file : {junk, iev, dir.path() / "missing.bmp", dir.path()}) {
    TStampSource stamp;
    EXPECT_FALSE(stamp.Load(file.string())) << file;
    EXPECT_TRUE(stamp.Empty());
    TIEBitmap page;
    WhitePage(page, 10, 10, ie24RGB);
    EXPECT_FALSE(BurnStamp(page, stamp, {}, false).Done);
  }
}

// A stamp file beyond what a stamp may hold is refused before it is placed anywhere, with the
// reason; the bounds hold however the file is made up.
TEST(StampPlacementTest, AStampBeyondItsBoundsIsRefusedWithTheReason) {
  TempDir dir;
  const auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string file = (dir.path() / name).string();
    kestrava::test::WriteFileBytes(file, bytes);
    return file;
  };
  std::vector<uint8_t> cut = kestrava::test::PicturesStamp(3, 50);
  cut.resize(4 + 4 + 8 + 4 + 4 + 30);  // into the first picture
  const std::string large = (dir.path() / "large.iev").string();
  {
    // The stream lives in its own block so that it is closed before the file is resized. Resizing
    // then extends the file to one byte over the limit without the test having to build that
    // content in memory.
    std::ofstream(large) << "IEVQ";
  }
  std::filesystem::resize_file(large, static_cast<uintmax_t>(kMaxStampFileBytes + 1));
  struct Case {
    const char* name;
    std::string file;
    std::string reason;  // what the reason starts with
  };
  // Where a limit is a plain count the file goes just one over it, so a bound that is off by one
  // shows up. Each expected reason is specific to its limit, which proves that the intended check
  // refused the file and not an earlier one.
  const Case cases[] = {
      {"objects", write("boxes.iev", kestrava::test::BoxesStamp(kMaxStampObjects + 1)), "There are more than 10000 objects"},
      {"points", write("line.iev", kestrava::test::PolylineStamp(kMaxStampPolylinePoints + 1)),
       "The polylines have more than 1000000 points"},
      {"pictures", write("pictures.iev", kestrava::test::PicturesStamp(17, 2000)), "The pictures are too large (2000 x 2000)"},
      {"inflating records", write("bomb.iev", kestrava::test::InflatingStamp(kMaxStampObjectDataBytes + (1 << 20))),
       "The object records inflate to more than"},
      {"cut short", write("cut.iev", cut), "A PNG picture ends early"},
      {"a file too large", large, "A stamp file may be at most 64 MB."},
      {"a missing file", (dir.path() / "missing.iev").string(), "There is no such file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TStampSource stamp;
    EXPECT_FALSE(stamp.Load(c.file));
    EXPECT_TRUE(stamp.Empty());
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test; the rest of the message may vary.
    EXPECT_EQ(stamp.LoadError().rfind(c.reason, 0), 0u) << stamp.LoadError();
  }
  // Within the bounds the same kinds of stamp are read.
  TStampSource stamp;
  // Exactly kMaxStampObjects is still allowed, so the limit is inclusive. The same source is
  // loaded several times in a row, each load standing on its own.
  EXPECT_TRUE(stamp.Load(write("fine.iev", kestrava::test::BoxesStamp(kMaxStampObjects)))) << stamp.LoadError();
  EXPECT_TRUE(stamp.Load(write("pictures.iev", kestrava::test::PicturesStamp(3, 50)))) << stamp.LoadError();
  // A set flag stops the read.
  std::atomic<bool> cancel{true};
  // The file has the same bytes that loaded successfully above, so the set flag is the only thing
  // that can make this load fail. It is set before the call, which keeps the result independent of
  // timing.
  EXPECT_FALSE(stamp.Load(write("fine.iev", kestrava::test::BoxesStamp(kMaxStampObjects)), &cancel));
  EXPECT_EQ(stamp.LoadError(), "Stopped");
}

// A picture stamp larger than a stamp may be is refused by its declared size, before it is
// decoded.
TEST(StampPlacementTest, APictureStampBeyondTheBoundIsRefusedBeforeItIsDecoded) {
  kestrava::test::StartViewUnits();
  TempDir dir;
  // A PNG of one pixel whose header then says 9000 x 9000 (its check sum made again).
  const std::string file = (dir.path() / "large.png").string();
  TIEBitmap pixel(1, 1, ie24RGB);
  TMemoryStream written;
  IEVWritePng(written, pixel);
  std::vector<unsigned char> png(static_cast<const uint8_t*>(written.Memory()),
                                 static_cast<const uint8_t*>(written.Memory()) + written.Size());
  // The 8 byte signature and the complete header chunk take 33 bytes: length at 8, type at 12,
  // width at 16, height at 20 and the check sum at 29. The edits below need all of them present.
  ASSERT_GT(png.size(), 33u);
  for (const size_t at : {size_t{16}, size_t{20}}) {
    png[at] = 0, png[at + 1] = 0, png[at + 2] = 0x23, png[at + 3] = 0x28;  // 9000, big-endian
  }
  // A PNG check sum covers the chunk's type and data but not its length: 4 + 13 = 17 bytes from
  // offset 12. It is stored big-endian, highest byte first. Without a matching sum the file could
  // be refused as damaged, and the size check would never be tested.
  const uLong crc = crc32(0, png.data() + 12, 17);
  for (int i = 0; i < 4; ++i) png[29 + static_cast<size_t>(i)] = static_cast<unsigned char>(crc >> (24 - 8 * i));
  kestrava::test::WriteFileBytes(file, png);
  TStampSource stamp;
  EXPECT_FALSE(stamp.Load(file));
  EXPECT_EQ(stamp.LoadError().rfind("The picture is too large: 9000 x 9000 pixels", 0), 0u) << stamp.LoadError();
  kestrava::test::StopViewUnits();
}

TEST(StampPlacementTest, TheStampMenuListsTheFoldersAnnotationFilesByName) {
  TempDir dir;
  // Two names qualify, one of them in upper case. The others must stay out: another extension,
  // .iev followed by a further extension, and, created below, a folder whose name ends in .iev.
  for (const char* name : {"b.iev", "A.IEV", "c.txt", "d.iev.bak"}) std::ofstream(dir.path() / name) << "x";
  std::filesystem::create_directories(dir.path() / "sub.iev");
  std::vector<TStampMenuItem> items;
  const std::string folder = dir.path().string();
  // The second argument is the file in use, given with its full path; the entry for that file is
  // the one that comes back checked.
  ASSERT_TRUE(StampMenuItems(folder, folder + "/b.iev", items));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Caption, "A.IEV");
  EXPECT_EQ(items[0].Hint, folder + "/A.IEV");
  EXPECT_FALSE(items[0].Checked);
  EXPECT_EQ(items[1].Caption, "b.iev");
  EXPECT_TRUE(items[1].Checked);
  // A folder that can't be listed returns false and leaves the caller's list as it was, so the
  // entry put in here must survive.
  items = {{"kept", "kept", false}};
  EXPECT_FALSE(StampMenuItems(folder + "/missing", "", items));
  EXPECT_EQ(items.size(), 1u);
}

TEST(StampPlacementTest, TheStampChoiceOffersAnnotationFilesBesideTheOpenDialogsFormats) {
  const std::vector<TFileFilter> filters = TfrmStamp::StampFilters();
  const std::vector<TFileFilter> open = OpenDialogFilters(false);
  // One entry is new, and the first is widened: it keeps the open dialog's patterns with *.iev put
  // in front. The annotation entry goes in second place, which moves the open dialog's remaining
  // formats down by one, so GIF is expected at index 2.
  ASSERT_EQ(filters.size(), open.size() + 1);
  EXPECT_EQ(filters[0].Patterns, "*.iev;" + open[0].Patterns);
  EXPECT_EQ(filters[1].Description, "Annotations (*.IEV)");
  EXPECT_EQ(filters[1].Patterns, "*.iev");
  EXPECT_EQ(filters[2].Description, "CompuServe GIF (*.GIF)");
}

}  // namespace
