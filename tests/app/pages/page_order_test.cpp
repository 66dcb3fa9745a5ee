// Inserting, deleting and moving whole pages on a document without a window: strip pages,
// parameter records, captions and properties stay aligned; deletes write their backups and
// stop cleanly between pages; the worked examples of moves.
#include "app/pages/page_order.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/model/undo_log.h"
#include "core/iebitmap.h"
#include "io/iomviewstore.h"
#include "io/iounit.h"
#include "io/ioparams.h"
#include "io/vavodivmio.h"
#include "tests/support/folder_contents.h"
#include "tests/support/test_support.h"

namespace {

using kestrava::test::TempDir;

class PageOrderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { IEInitVavodIvIOUnit(); }
  static void TearDownTestSuite() { IEFinalizeVavodIvIOUnit(); }

  // n pages; page i is (10 + i) x (20 + i) pixels, named "p<i>" in its properties, caption and
  // record.
  void MakePages(int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      TIEBitmap image(10 + i, 20 + i, ie24RGB);
      image.Fill(clWhite);
      Strip.InsertImage(i);
      Strip.SetImage(i, image);
      Strip.GetMIO().GetParams(i)->TIFF_PageName = Name(i);
      Properties.SetArray(i + 1);
      Properties[i].PageName = Name(i);
      Properties[i].PageCompression = i % 2 ? ioTIFF_LZW : ioTIFF_G4FAX;
      Properties[i].PageDpiX = Properties[i].PageDpiY = 100 + i;
      TPageCaption caption;
      caption.Width = 10 + i;
      caption.SourceName = Name(i);
      Captions.push_back(caption);
    }
  }
  static std::string Name(int32_t i) { return "p" + std::to_string(i); }

  // The page names in order, taken from the record, the properties and the caption, which
  // must agree, and from the image width.
  std::vector<std::string> Order() {
    std::vector<std::string> names;
    EXPECT_EQ(Properties.Count(), Strip.ImageCount());
    EXPECT_EQ(static_cast<int32_t>(Captions.size()), Strip.ImageCount());
    for (int32_t i = 0; i < Strip.ImageCount(); ++i) {
      const std::string record = Strip.GetMIO().GetParams(i)->TIFF_PageName;
      EXPECT_EQ(Properties[i].PageName, record) << i;
      EXPECT_EQ(Captions[static_cast<size_t>(i)].SourceName, record) << i;
      if (!record.empty()) {
        EXPECT_EQ(Strip.ImageOriginalWidth(i), 10 + std::stoi(record.substr(1))) << i;
      }
      names.push_back(record.empty() ? "new" : record);
    }
    return names;
  }

  TIEMViewStore Strip{false};
  TPagePropertyList Properties;
  std::vector<TPageCaption> Captions;
  TPageDocument Doc{Strip, Properties, Captions, "doc.tif"};
  TempDir Dir;
};

TEST_F(PageOrderTest, InsertedPagesTakeTheirNeighboursFormat) {
  MakePages(3);
  const int32_t after = InsertEmptyPage(Doc, 2, true, false);
  EXPECT_EQ(after, 3);
  const int32_t before = InsertEmptyPage(Doc, 0, false, false);
  EXPECT_EQ(before, 0);
  Captions[0].SourceName.clear();
  Captions[4].SourceName.clear();
  EXPECT_EQ(Order(), (std::vector<std::string>{"new", "p0", "p1", "p2", "new"}));
  // Before page 0: the size of the old page 0 and its format, empty texts.
  EXPECT_EQ(Strip.ImageOriginalWidth(0), 10);
  EXPECT_EQ(Strip.ImageOriginalHeight(0), 20);
  EXPECT_EQ(Properties[0].PageCompression, ioTIFF_G4FAX);
  EXPECT_EQ(Properties[0].PageDpiX, 100);
  EXPECT_TRUE(Captions[0].NewEmpty);
  // After the last page: the format of the last page, the size of the first.
  EXPECT_EQ(Properties[4].PageCompression, ioTIFF_G4FAX);
  EXPECT_EQ(Properties[4].PageDpiY, 102);
  EXPECT_EQ(Strip.ImageOriginalWidth(4), 10);
  EXPECT_EQ(Strip.GetMIO().GetParams(4)->DpiX, 102);
  // A deleted page beyond the end comes back after the last page, with the plain label.
  EXPECT_EQ(InsertForRestore(Doc, 9), 5);
  EXPECT_FALSE(Captions[5].NewEmpty);
}

TEST_F(PageOrderTest, DeleteBacksUpEachPageAndStopsBetweenPages) {
  MakePages(6);
  std::vector<std::string> temp;
  const std::string folder = Dir.path().string() + "/";
  const std::string key = ReserveBackupKey(folder, {1, 2, 4}, {"_old.tif", "_old.dat"}, temp);
  int32_t asked = 0;
  // The stop is asked after every page: after the second page (4, then 2) the command ends.
  const TDeleteResult result = DeletePages(Doc, {1, 2, 4}, folder, key, [&] { return ++asked == 2; });
  EXPECT_EQ(result.Deleted, (std::vector<int32_t>{2, 4}));
  EXPECT_TRUE(result.NotBackedUp.empty());
  EXPECT_EQ(Order(), (std::vector<std::string>{"p0", "p1", "p3", "p5"}));
  for (const int32_t page : {2, 4}) {
    const std::string token = std::to_string(page) + "-" + key;
    TPageProperties read;
    ASSERT_TRUE(ReadInfoFile(InfoBackupName(folder, token), read));
    EXPECT_EQ(read.PageName, Name(page));
    TIEBitmap image;
    TIOParamsVals params;
    ASSERT_TRUE(ReadImageBackup(ImageBackupName(folder, token), image, params));
    EXPECT_EQ(image.GetWidth(), 10 + page);
    EXPECT_EQ(params.TIFF_PageName, Name(page));
  }

  // Back at their places, ascending, as the undo puts them.
  for (const int32_t page : result.Deleted) {
    const std::string token = std::to_string(page) + "-" + key;
    const int32_t at = InsertForRestore(Doc, page);
    ASSERT_EQ(at, page);
    ASSERT_TRUE(RestorePageFromBackup(Strip, Properties, at, ImageBackupName(folder, token)));
    ASSERT_TRUE(ReadInfoFile(InfoBackupName(folder, token), Properties[at]));
    Captions[static_cast<size_t>(at)].SourceName = Name(page);
  }
  EXPECT_EQ(Order(), (std::vector<std::string>{"p0", "p1", "p2", "p3", "p4", "p5"}));
}

// A page whose backup cannot be written stops the command before any page goes: every page
// stays and is named, and the backups written for the others are removed.
TEST_F(PageOrderTest, ABackupThatCannotBeWrittenDeletesNothing) {
  MakePages(6);
  const TDeleteResult none = DeletePages(Doc, {0, 2}, (Dir / "gone").string() + "/", "1", nullptr);
  EXPECT_TRUE(none.Deleted.empty());
  EXPECT_EQ(none.NotBackedUp, (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(Order(), (std::vector<std::string>{"p0", "p1", "p2", "p3", "p4", "p5"}));
  // A folder where the second page's image backup goes; page 4's backups are written first.
  ASSERT_TRUE(std::filesystem::create_directory(Dir / "2-k_old.tif"));
  const TDeleteResult some = DeletePages(Doc, {1, 2, 4}, Dir.path().string() + "/", "k", nullptr);
  EXPECT_TRUE(some.Deleted.empty());
  EXPECT_EQ(some.NotBackedUp, (std::vector<int32_t>{1, 2, 4}));
  EXPECT_EQ(Order(), (std::vector<std::string>{"p0", "p1", "p2", "p3", "p4", "p5"}));
  EXPECT_EQ(kestrava::test::FolderContents(Dir.path()), (std::vector<std::string>{"2-k_old.tif"}))
      << "page 4's backups removed, the folder in the way left";
}

TEST_F(PageOrderTest, MovesCarryEverythingAlong) {
  MakePages(6);
  MovePage(Doc, 1, 4);
  EXPECT_EQ(Order(), (std::vector<std::string>{"p0", "p2", "p3", "p4", "p1", "p5"}));
  MovePage(Doc, 4, 1);
  EXPECT_EQ(Order(), (std::vector<std::string>{"p0", "p1", "p2", "p3", "p4", "p5"}));
  MovePage(Doc, 0, 1);
  EXPECT_EQ(Order(), (std::vector<std::string>{"p1", "p0", "p2", "p3", "p4", "p5"}));
  MovePage(Doc, 2, 99);
  EXPECT_EQ(Order(), (std::vector<std::string>{"p1", "p0", "p3", "p4", "p5", "p2"}));
  RemovePage(Doc, 0);
  EXPECT_EQ(Order(), (std::vector<std::string>{"p0", "p3", "p4", "p5", "p2"}));
}

}  // namespace
